// Telling 4-bit ADPCM, µ-law and A-law apart by what their decodings sound like.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sondrel {

enum class VoxFormat { adpcm, mulaw, alaw };

// How many bytes from the start of a file detection looks at: about three
// seconds of G.711 and six of ADPCM at 8000 Hz, so that it costs next to
// nothing beside a conversion.
inline constexpr std::size_t kDetectionBytes = 24 * 1024;
// Below this, a file says too little to tell (a quarter of a second of G.711).
inline constexpr std::size_t kFewestDetectionBytes = 2000;

// How plausible a decoding is as telephone sound: higher is more plausible.
// Silence near zero, smooth speech, tones and chords score high; the noise,
// clipping and loudness of a wrong decoding score low.
struct Plausibility {
  double score = 0;
  double predictionGainDb = 0;  // how well the past predicts each sample
  double levelDb = 0;           // RMS after removing the mean, dB below full scale
  double clippedFraction = 0;   // samples at the edge of the range
};

struct FormatGuess {
  std::optional<VoxFormat> format;             // nothing: none of the three (text, random data...)
  double confidence = 0;                       // 0 to 1: how far the best stands above the others
  bool tooShort = false;                       // fewer than kFewestDetectionBytes to judge from
  std::array<Plausibility, 3> plausibility{};  // by VoxFormat
};

// Judges the start of a file (up to kDetectionBytes are used). Works on the
// bytes alone, never on a name.
FormatGuess detect_format(std::span<const std::uint8_t> head);

// True when the guess is firm enough to act on: a format, or "none of these".
bool is_confident(const FormatGuess& guess);

// Confidence from which a file given without a format is converted as the
// G.711 law it plainly holds, rather than as ADPCM.
inline constexpr double kPlainG711Confidence = 0.9;
// True when the guess names µ-law or A-law that firmly.
bool holds_g711_plainly(const FormatGuess& guess);

// Codes in a byte: two for ADPCM, one for µ-law and A-law.
constexpr unsigned codes_per_byte(VoxFormat format) { return format == VoxFormat::adpcm ? 2 : 1; }

// A quick look, about a microsecond, at whether the start of a file might not be
// ADPCM at all: decoded as ADPCM, it clips. Real ADPCM recordings almost never
// do; G.711 data, text and random bytes at once.
bool may_not_be_adpcm(std::span<const std::uint8_t> head);

}  // namespace sondrel
