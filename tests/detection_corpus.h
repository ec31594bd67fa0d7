// A corpus of sound in every format, and what the format detector makes of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sondrel::testing {

struct Signal {
  std::string name;
  std::vector<std::int16_t> samples;
};

// Speech (normalised, clipped, cut), DTMF, tones, silence, noise and chords at `rate`.
std::vector<Signal> corpus_signals(int rate);

// The corpus at 8000 and 6000 Hz, each signal as standard and multiplication-rule
// ADPCM (whole, and cut after its first kilobyte), µ-law and A-law, through the
// detector, and through what a conversion without -f does with its judgement.
struct DetectionSurvey {
  // Encoding to guesses: adpcm, mulaw, alaw, none.
  std::map<std::string, std::array<int, 4>> confusion;
  std::size_t files = 0;  // all but the signal that reads as two formats
  std::size_t correct = 0;
  std::vector<std::string> misses;  // with the detector's scores
  // The signal that reads as two formats, named wrongly and firmly.
  std::vector<std::string> firmlyWrong;
  // Loud prompts, normalised or clipped at the source, named wrongly at all.
  std::vector<std::string> loudMisnamed;
  std::size_t adpcmFiles = 0;
  std::size_t g711Files = 0;
  std::size_t adpcmTakenForG711 = 0;
  std::size_t adpcmWarned = 0;
  std::size_t adpcmConvertedAsG711 = 0;  // without -f: the one mistake that loses sound
  std::size_t g711ConvertedAsSuch = 0;
  std::size_t refused = 0;  // taken for a container
};

DetectionSurvey survey_detection();

}  // namespace sondrel::testing
