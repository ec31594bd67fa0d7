// A corpus of every kind of .vox users hold, and what detection and a conversion without -f make of
// it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codecs/format_detection.h"

namespace sondrel::testing {

// How much of the corpus to make: the unit tests take a part of every class
// (each signal through one of the encoder settings in turn), a smaller one
// under the sanitizers, and the quality figures all of it (each signal through
// every setting, every level).
enum class CorpusSize { sanitized, representative, full };

// What became of one class of files. Columns of `named`: the formats in
// VoxFormat order, then none.
struct ClassVerdicts {
  std::size_t files = 0;
  std::array<std::size_t, kFormatCount + 1> named{};
  std::size_t wrongAtNinety = 0;   // named wrongly at confidence 0.9 or more
  std::size_t convertedRight = 0;  // without -f: converted as what it holds
  std::size_t convertedWrong = 0;  // without -f: converted as something else
  std::size_t silentlyAdpcm = 0;   // without -f: not ADPCM, converted as ADPCM without a warning
  std::size_t namedRightLong = 0;  // of 1 s or more: named right
  std::size_t long_ = 0;           // of 1 s or more
};

struct DetectionSurvey {
  std::map<std::string, ClassVerdicts> classes;  // by class name, sorted
  std::vector<std::string> wrongAtNinety;        // each such file, with what was said
  std::vector<std::string> adpcmConvertedAsOther;
  std::vector<std::string> misnamedLong;  // variants other than ADPCM and G.711, 1 s or more
};

DetectionSurvey survey_detection(CorpusSize size);

// Pieces of the speech fixtures at `rate`: 1, 2 and 4 s, from the start and from 0.5 s.
std::vector<std::vector<std::int16_t>> speech_pieces(int rate);

// A wave as a signal generator makes it: its phase in floating point (so that a
// sawtooth or square at a period dividing the rate jumps either way at its
// edge), a tremolo if asked, and dither of two uniform halves of the last bit if
// asked. Shapes: sine, square, sawtooth, triangle, a pair of sines.
struct WaveRecipe {
  int shape = 0;
  double hertz = 440;
  double amplitude = 0.5;
  int rate = 8000;
  double seconds = 1;
  bool dither = false;
  double tremoloHertz = 0;  // none at 0
  double tremoloDepth = 0.45;
  double phase = 0;  // of the start, in periods
  std::uint32_t seed = 1;
};
std::vector<std::int16_t> signal_generator_wave(const WaveRecipe& recipe);
// Digits of 100 ms (the recipe's level, tremolo and dither) with gaps of 50 ms, four keys in turn.
std::vector<std::int16_t> signal_generator_dtmf(const WaveRecipe& recipe);

// The samples as `format` holds them: ADPCM by sondrel's own encoder (effort 0)
// or by the textbook comparison encoder, G.711, linear PCM.
std::vector<std::uint8_t> encode_as(VoxFormat format, const std::vector<std::int16_t>& samples,
                                    bool comparison = false);

// The survey as a table, one row a class.
std::string verdict_table(const DetectionSurvey& survey);

}  // namespace sondrel::testing
