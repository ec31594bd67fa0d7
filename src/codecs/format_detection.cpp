// Telling 4-bit ADPCM, µ-law and A-law apart by what their decodings sound like.
#include "codecs/format_detection.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "codecs/decoder.h"
#include "codecs/g711.h"

namespace sondrel {

namespace {

constexpr int kPredictorOrder = 8;
constexpr double kFullScale = 32768.0;

// Order-8 linear prediction by Levinson-Durbin on the autocorrelation: the ratio
// of the signal's power to the prediction error's. Speech and tones are well
// predicted; a wrong decoding is close to white noise.
double prediction_gain_db(const std::vector<double>& centred, double& neighbourCorrelation) {
  std::array<double, kPredictorOrder + 1> r{};
  for (int lag = 0; lag <= kPredictorOrder; ++lag) {
    for (std::size_t i = static_cast<std::size_t>(lag); i < centred.size(); ++i) {
      r[static_cast<std::size_t>(lag)] += centred[i] * centred[i - static_cast<std::size_t>(lag)];
    }
  }
  neighbourCorrelation = 0;
  if (r[0] <= 0) return 0;
  neighbourCorrelation = r[1] / r[0];
  r[0] *= 1.0 + 1e-9;  // a touch of white noise keeps the recursion stable
  std::array<double, kPredictorOrder + 1> a{};
  double error = r[0];
  for (int m = 1; m <= kPredictorOrder; ++m) {
    double acc = r[static_cast<std::size_t>(m)];
    for (int j = 1; j < m; ++j) {
      acc -= a[static_cast<std::size_t>(j)] * r[static_cast<std::size_t>(m - j)];
    }
    const double k = acc / error;
    std::array<double, kPredictorOrder + 1> next = a;
    next[static_cast<std::size_t>(m)] = k;
    for (int j = 1; j < m; ++j) {
      next[static_cast<std::size_t>(j)] =
          a[static_cast<std::size_t>(j)] - k * a[static_cast<std::size_t>(m - j)];
    }
    a = next;
    error *= 1 - k * k;
    if (error <= r[0] * 1e-6) {
      error = r[0] * 1e-6;
      break;
    }
  }
  return 10 * std::log10(r[0] / error);
}

Plausibility judge(std::span<const std::int16_t> samples, std::int32_t edge) {
  Plausibility result;
  if (samples.empty()) return result;
  double sum = 0;
  std::size_t clipped = 0;
  for (const std::int16_t sample : samples) {
    sum += sample;
    clipped += std::abs(static_cast<std::int32_t>(sample)) >= edge ? 1 : 0;
  }
  const double mean = sum / static_cast<double>(samples.size());
  std::vector<double> centred(samples.size());
  double power = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    centred[i] = samples[i] - mean;
    power += centred[i] * centred[i];
  }
  power /= static_cast<double>(samples.size());
  result.clippedFraction = static_cast<double>(clipped) / static_cast<double>(samples.size());
  result.levelDb = 10 * std::log10(std::max(power, 1e-3) / (kFullScale * kFullScale));
  const double offsetDb = 20 * std::log10(std::max(std::abs(mean), 1.0) / kFullScale);
  if (result.levelDb < -60) {
    // Near silence: plausible when it sits near zero, not at a standing offset.
    result.score = 3.0 - std::max(0.0, offsetDb + 50) / 10 - 5 * result.clippedFraction;
    return result;
  }
  double neighbourCorrelation = 0;
  result.predictionGainDb = prediction_gain_db(centred, neighbourCorrelation);
  // A wrong decoding turns the many small codes of a telephone signal into large
  // values: it is loud, noisy and clips much of the time. The right one is
  // smoother, and quieter unless the recording itself was made loud: prompts
  // normalised to full scale sit near -16 dB and speech clipped at the source
  // near -8 dB, with a tenth of their samples at the edge or less. So loudness
  // counts fully only beyond that, and lightly as a tie-breaker below it.
  result.score = std::min(result.predictionGainDb, 30.0) / 5 -
                 8 * std::max(0.0, result.clippedFraction - 0.12) -
                 std::max(0.0, result.levelDb + 7) / 2 - std::max(0.0, result.levelDb + 4) -
                 std::max(0.0, result.levelDb + 15) / 20 - std::max(0.0, offsetDb + 20) / 10 +
                 std::clamp((-20 - result.levelDb) / 10, 0.0, 1.0) -
                 // Telephone sound has nothing near half the sampling rate; a
                 // decoding whose neighbours mostly change sign is no such sound.
                 20 * std::max(0.0, -neighbourCorrelation - 0.9);
  return result;
}

bool looks_like_text(std::span<const std::uint8_t> head) {
  std::size_t printable = 0;
  for (const std::uint8_t byte : head) {
    printable += (byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\r' || byte == '\t';
  }
  return printable * 100 >= head.size() * 97;
}

// Below this, no decoding is plausible: none of the three formats.
constexpr double kPlausibleScore = 0.1;
// How far below that the best must be for "none of these" to be sure.
constexpr double kNoneMargin = 0.3;
// The best must stand this far above the second to be taken.
constexpr double kClearMargin = 0.4;
// A decoding that sits at the edge this often, yet is this well predicted and
// within this much of the chosen one, is a reading as good as the chosen one.
constexpr double kRailFraction = 0.3;
constexpr double kStructuredGainDb = 15;
constexpr double kSameStructureDb = 3;
// Below the confidence from which a guess is acted on.
constexpr double kUnclearConfidence = 0.45;

}  // namespace

FormatGuess detect_format(std::span<const std::uint8_t> head) {
  FormatGuess guess;
  head = head.first(std::min(head.size(), kDetectionBytes));
  if (head.size() < kFewestDetectionBytes) {
    guess.tooShort = true;
    guess.format = VoxFormat::adpcm;
    return guess;
  }
  // The same span of time under each format: ADPCM holds two samples a byte.
  const std::span<const std::uint8_t> adpcmBytes = head.first(head.size() / 2);
  std::vector<std::int16_t> samples(2 * adpcmBytes.size());
  AdpcmState state;
  samples.resize(decode_vox_codes(adpcmBytes, samples, state));  // at 16 times the 12-bit signal
  guess.plausibility[0] = judge(samples, 2047 * 16);
  samples.resize(head.size());
  for (const auto& [law, index] : {std::pair{G711Law::mu, 1}, std::pair{G711Law::a, 2}}) {
    const auto& table = law == G711Law::mu ? kMuLawExpansion : kALawExpansion;
    std::transform(head.begin(), head.end(), samples.begin(),
                   [&](std::uint8_t code) { return table[code]; });
    guess.plausibility[static_cast<std::size_t>(index)] = judge(samples, 30000);
  }
  std::array<int, 3> order = {0, 1, 2};
  std::sort(order.begin(), order.end(), [&](int first, int second) {
    return guess.plausibility[static_cast<std::size_t>(first)].score >
           guess.plausibility[static_cast<std::size_t>(second)].score;
  });
  const double best = guess.plausibility[static_cast<std::size_t>(order[0])].score;
  const double second = guess.plausibility[static_cast<std::size_t>(order[1])].score;
  if (looks_like_text(head) || best < kPlausibleScore) {
    guess.format = std::nullopt;
    guess.confidence =
        looks_like_text(head) ? 1.0 : std::clamp((kPlausibleScore - best) / kNoneMargin, 0.0, 1.0);
    return guess;
  }
  guess.format = static_cast<VoxFormat>(order[0]);
  guess.confidence = std::clamp((best - second) / (2 * kClearMargin), 0.0, 1.0);
  // A periodic signal at the edge of the range (a square wave at full scale)
  // decodes into a clean periodic signal under another format too, only quieter:
  // the content cannot tell the two apart, so the guess must not claim to.
  const Plausibility& chosen = guess.plausibility[static_cast<std::size_t>(order[0])];
  for (const Plausibility& other : guess.plausibility) {
    if (&other != &chosen && other.clippedFraction >= kRailFraction &&
        other.predictionGainDb >= kStructuredGainDb &&
        other.predictionGainDb >= chosen.predictionGainDb - kSameStructureDb) {
      guess.confidence = std::min(guess.confidence, kUnclearConfidence);
    }
  }
  return guess;
}

bool is_confident(const FormatGuess& guess) { return !guess.tooShort && guess.confidence >= 0.5; }

bool holds_g711_plainly(const FormatGuess& guess) {
  return !guess.tooShort && guess.format && *guess.format != VoxFormat::adpcm &&
         guess.confidence >= kPlainG711Confidence;
}

bool may_not_be_adpcm(std::span<const std::uint8_t> head) {
  // A quarter of a second of G.711, random bytes or text, read as ADPCM, drives
  // the signal into its limits within a few dozen bytes.
  constexpr std::size_t kQuickLookBytes = 256;
  head = head.first(std::min(head.size(), kQuickLookBytes));
  if (head.size() < 64) return false;
  std::array<std::int16_t, 2 * kQuickLookBytes> samples{};
  AdpcmState state;
  const std::size_t count = decode_vox_codes(head, samples, state);
  std::size_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i) {
    clipped += samples[i] >= 2047 * 16 || samples[i] <= -2048 * 16 ? 1 : 0;
  }
  return clipped * 100 > count;
}

}  // namespace sondrel
