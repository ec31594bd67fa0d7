// Telling the kinds of data kept as .vox apart by what their decodings sound like.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sondrel {

// What a .vox file may hold: 4-bit ADPCM (high nibble first, as the standard
// has it, or low nibble first, as some devices write it), G.711 µ-law or
// A-law, or linear PCM of 8 bits (unsigned) or 16 bits (signed, little-endian).
enum class VoxFormat { adpcm, mulaw, alaw, pcm8, pcm16, adpcmLowFirst };
inline constexpr std::size_t kFormatCount = 6;

// Whole samples that `bytes` bytes of the format hold.
constexpr std::uint64_t samples_in(VoxFormat format, std::uint64_t bytes) {
  switch (format) {
    case VoxFormat::adpcm:
    case VoxFormat::adpcmLowFirst:
      return 2 * bytes;
    case VoxFormat::pcm16:
      return bytes / 2;
    default:
      return bytes;
  }
}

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
  double predictionGainDb = 0;    // how well the past predicts each sample
  double levelDb = 0;             // RMS after removing the mean, dB below full scale
  double clippedFraction = 0;     // samples at the edge of the range
  double nearMiddleFraction = 0;  // samples within a quarter of the RMS of the mean
  double histogramRoughness = 0;  // one byte a sample: how shuffled the counts of values are
  double histogramPeak = 0;       // one byte a sample: the share of the commonest value
  double periodicity = 0;  // 0 to 1: how well it follows itself a period back (sought when it may)
  double neighbourCorrelation = 0;  // of each sample with the one before: -1 at half the rate
  // Sought only where ADPCM would tie with another reading: the share of the
  // power near its strongest one or two frequencies, and where the strongest
  // lies (0 to 1 of half the sampling rate).
  double toneShare = 0;
  double toneAt = 0;
};

// How the ADPCM decoder fares on the bytes. A real encoder keeps its decoder
// inside the range with steps that fit the signal; other data drives it to its
// largest steps and past its limits, unless what it plays repeats.
struct AdpcmTrace {
  double overdrivenFraction = 0;  // codes that pushed past a limit by over half a step
  double largeStepFraction = 0;   // codes taken at the largest steps
  double periodicity = 0;         // 0 to 1: how well the signal follows itself a period back
  double wander = 0;              // share of the power in slow drift, which wrong codes build
  // Sought for a calm tone: how many of its codes come back half a period on
  // with their signs flipped, as this tool's encoder's tones do, against the
  // share that shows it (1 or more: they do).
  double signFlips = 0;
};

struct FormatGuess {
  std::optional<VoxFormat> format;  // nothing: none of these (text, random data...)
  double confidence = 0;            // 0 to 1: how far the best stands above the others
  bool tooShort = false;            // fewer than kFewestDetectionBytes to judge from
  // The ADPCM reading is unlike any sound: no structure, no repetition. Only
  // then is a file converted as something else without -f.
  bool adpcmReadingIsNoise = false;
  std::size_t idleBytes = 0;  // a run of one byte at the start, looked past
  // Another reading that fits about as well as the one named, which a tie
  // between ADPCM and it left unnamed.
  std::optional<VoxFormat> rival;
  AdpcmTrace adpcm;
  std::array<Plausibility, kFormatCount> plausibility{};  // by VoxFormat
};

// Judges the start of a file (up to kDetectionBytes after an idle start are
// used). Works on the bytes alone, never on a name.
FormatGuess detect_format(std::span<const std::uint8_t> head);

// True when the guess is firm enough to act on: a format, or "none of these".
bool is_confident(const FormatGuess& guess);

// Confidence from which a file given without a format is converted as the
// other format it plainly holds, rather than as ADPCM.
inline constexpr double kPlainOtherConfidence = 0.9;
// True when a file given without -f is converted as something other than
// ADPCM: its ADPCM reading is noise and another reading plainly fits.
bool converts_as_other_by_default(const FormatGuess& guess);
// True when a file converted as ADPCM without -f deserves a warning: it is too
// short to tell and its ADPCM reading is noise, or it seems to hold something
// else, or another reading fits it as well.
bool may_hold_other_than_adpcm(const FormatGuess& guess);

}  // namespace sondrel
