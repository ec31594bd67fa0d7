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

// The autocorrelation of the centred signal up to the predictor's order, from
// a quarter of each sample. Every reading's samples are multiples of four
// (G.711's expansions, and ADPCM at 16 times its 12-bit signal), so a quarter
// loses nothing and fits in 14 bits: sixteen products of two fit in 32 bits,
// exactly, which the processor multiplies and adds many at a time. The mean is
// taken out afterwards.
std::array<double, kPredictorOrder + 1> autocorrelation(std::span<const std::int16_t> quarters,
                                                        std::int64_t quarterTotal) {
  constexpr std::size_t kBlock = 16;
  const std::size_t count = quarters.size();
  const double mean = static_cast<double>(quarterTotal) / static_cast<double>(count);
  std::array<double, kPredictorOrder + 1> r{};
  for (std::size_t lag = 0; lag <= kPredictorOrder && lag < count; ++lag) {
    const std::size_t pairs = count - lag;
    const std::int16_t* later = quarters.data() + lag;
    const std::int16_t* earlier = quarters.data();
    std::int64_t products = 0;
    std::size_t i = 0;
    for (; i + kBlock <= pairs; i += kBlock) {
      std::int32_t block = 0;
#pragma GCC unroll 1
      for (std::size_t k = 0; k < kBlock; ++k) block += later[i + k] * earlier[i + k];
      products += block;
    }
    for (; i < pairs; ++i) products += later[i] * earlier[i];
    // The sums of the samples that pair: all but the first `lag`, all but the last.
    std::int64_t laterSum = quarterTotal;
    std::int64_t earlierSum = quarterTotal;
    for (std::size_t k = 0; k < lag; ++k) {
      laterSum -= quarters[k];
      earlierSum -= quarters[count - 1 - k];
    }
    // sum of (x - mean)(y - mean) = sum xy - mean (sum x + sum y) + pairs mean^2
    r[lag] =
        16 * (static_cast<double>(products) - mean * static_cast<double>(laterSum + earlierSum) +
              static_cast<double>(pairs) * mean * mean);
  }
  return r;
}

// Order-8 linear prediction by Levinson-Durbin on the autocorrelation: the ratio
// of the signal's power to the prediction error's. Speech and tones are well
// predicted; a wrong decoding is close to white noise.
double prediction_gain_db(std::array<double, kPredictorOrder + 1> r) {
  if (r[0] <= 0) return 0;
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

struct Tally {
  std::int64_t total = 0;
  std::size_t clipped = 0;  // samples at `edge` or beyond
};

// In blocks whose sums fit 32 bits, so that the processor takes many at a time.
Tally tally(std::span<const std::int16_t> samples, std::int32_t edge) {
  constexpr std::size_t kBlock = 1024;
  Tally result;
  for (std::size_t start = 0; start < samples.size(); start += kBlock) {
    const std::span<const std::int16_t> block =
        samples.subspan(start, std::min(kBlock, samples.size() - start));
    std::int32_t sum = 0;
    std::int32_t clipped = 0;
    for (const std::int16_t sample : block) {
      sum += sample;
      clipped += (sample >= edge) | (sample <= -edge);
    }
    result.total += sum;
    result.clipped += static_cast<std::size_t>(clipped);
  }
  return result;
}

Plausibility judge(std::span<const std::int16_t> samples, std::int32_t edge) {
  Plausibility result;
  if (samples.empty()) return result;
  const auto [total, clipped] = tally(samples, edge);
  std::vector<std::int16_t> quarters(samples.size());
  std::transform(samples.begin(), samples.end(), quarters.begin(),
                 [](std::int16_t sample) { return static_cast<std::int16_t>(sample >> 2); });
  const double mean = static_cast<double>(total) / static_cast<double>(samples.size());
  const std::array<double, kPredictorOrder + 1> r = autocorrelation(quarters, total / 4);
  const double power = r[0] / static_cast<double>(samples.size());
  result.clippedFraction = static_cast<double>(clipped) / static_cast<double>(samples.size());
  result.levelDb = 10 * std::log10(std::max(power, 1e-3) / (kFullScale * kFullScale));
  const double offsetDb = 20 * std::log10(std::max(std::abs(mean), 1.0) / kFullScale);
  if (result.levelDb < -60) {
    // Near silence: plausible when it sits near zero, not at a standing offset.
    result.score = 3.0 - std::max(0.0, offsetDb + 50) / 10 - 5 * result.clippedFraction;
    return result;
  }
  const double neighbourCorrelation = r[1] / r[0];
  result.predictionGainDb = prediction_gain_db(r);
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

// At least 97 bytes in 100 printable. Sound and random bytes give up the
// other three within a few hundred bytes, so the count stops there.
bool looks_like_text(std::span<const std::uint8_t> head) {
  const std::size_t mostUnprintable = head.size() * 3 / 100;
  std::size_t unprintable = 0;
  for (const std::uint8_t byte : head) {
    const bool printable =
        (byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\r' || byte == '\t';
    if (!printable && ++unprintable > mostUnprintable) return false;
  }
  return true;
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
// The confidence from which a guess is acted on, and one just below it.
constexpr double kFirmConfidence = 0.5;
constexpr double kUnclearConfidence = 0.45;
// A reading whose samples follow from their past this much better than white
// noise's is some sound: white noise, as random bytes read under G.711, stays
// within a tenth of a decibel.
constexpr double kStructuredReadingDb = 1.0;
// How many bytes the first look judges, and how clear its verdict must be, in
// units of a full confidence, to stand without the closer look.
constexpr std::size_t kFirstLookBytes = 1024;
constexpr double kSettledByFirstLook = 2.0;
// For "none of these" to stand on the first look, each reading must be white
// noise (random bytes under G.711) or score this low (random bytes under ADPCM
// clip at once); speech clipped at the source scores near zero.
constexpr double kWhiteNoiseDb = 0.3;
constexpr double kHopelessScore = -3.0;

// The three readings of `head`, judged over the same span of time: ADPCM holds
// two samples a byte, so it is read from the first half.
std::array<Plausibility, 3> judge_readings(std::span<const std::uint8_t> head) {
  std::array<Plausibility, 3> readings{};
  const std::span<const std::uint8_t> adpcmBytes = head.first(head.size() / 2);
  std::vector<std::int16_t> samples(2 * adpcmBytes.size());
  AdpcmState state;
  samples.resize(decode_vox_codes(adpcmBytes, samples, state));  // at 16 times the 12-bit signal
  readings[0] = judge(samples, 2047 * 16);
  samples.resize(head.size());
  for (const auto& [law, index] : {std::pair{G711Law::mu, 1}, std::pair{G711Law::a, 2}}) {
    const auto& table = law == G711Law::mu ? kMuLawExpansion : kALawExpansion;
    std::transform(head.begin(), head.end(), samples.begin(),
                   [&](std::uint8_t code) { return table[code]; });
    readings[static_cast<std::size_t>(index)] = judge(samples, 30000);
  }
  return readings;
}

// A guess, and how clear it is: the best reading's lead, over the second or
// below plausibility, in units of what full confidence needs (1 or more is a
// clear verdict; 0 when something caps the confidence).
struct Verdict {
  FormatGuess guess;
  double howClear = 0;
};

Verdict verdict(const std::array<Plausibility, 3>& readings) {
  FormatGuess guess;
  double howClear = 0;
  guess.plausibility = readings;
  std::array<int, 3> order = {0, 1, 2};
  std::sort(order.begin(), order.end(), [&](int first, int second) {
    return readings[static_cast<std::size_t>(first)].score >
           readings[static_cast<std::size_t>(second)].score;
  });
  const Plausibility& chosen = readings[static_cast<std::size_t>(order[0])];
  const double best = chosen.score;
  const double second = readings[static_cast<std::size_t>(order[1])].score;
  if (best < kPlausibleScore && chosen.predictionGainDb < kStructuredReadingDb) {
    howClear = (kPlausibleScore - best) / kNoneMargin;
    guess.confidence = std::clamp(howClear, 0.0, 1.0);
    return {guess, howClear};
  }
  guess.format = static_cast<VoxFormat>(order[0]);
  howClear = (best - second) / (2 * kClearMargin);
  guess.confidence = std::clamp(howClear, 0.0, 1.0);
  // Below plausibility, a reading that still follows from its past (speech
  // clipped hard at the source does) is the best there is, but not a firm one.
  if (best < kPlausibleScore) {
    guess.confidence = std::min(guess.confidence, kUnclearConfidence);
    howClear = 0;
  }
  // A periodic signal at the edge of the range (a square wave at full scale)
  // decodes into a clean periodic signal under another format too, only quieter:
  // the content cannot tell the two apart, so the guess must not claim to.
  for (const Plausibility& other : readings) {
    if (&other != &chosen && other.clippedFraction >= kRailFraction &&
        other.predictionGainDb >= kStructuredGainDb &&
        other.predictionGainDb >= chosen.predictionGainDb - kSameStructureDb) {
      guess.confidence = std::min(guess.confidence, kUnclearConfidence);
      howClear = 0;
    }
  }
  return {guess, howClear};
}

// Random bytes: every reading is white noise or hopelessly far from sound.
bool plainly_no_sound(const std::array<Plausibility, 3>& readings) {
  return std::all_of(readings.begin(), readings.end(), [](const Plausibility& reading) {
    return reading.predictionGainDb < kWhiteNoiseDb || reading.score < kHopelessScore;
  });
}

}  // namespace

FormatGuess detect_format(std::span<const std::uint8_t> head) {
  head = head.first(std::min(head.size(), kDetectionBytes));
  if (head.size() < kFewestDetectionBytes) {
    FormatGuess guess;
    guess.tooShort = true;
    guess.format = VoxFormat::adpcm;
    return guess;
  }
  if (looks_like_text(head)) {
    FormatGuess guess;
    guess.plausibility = judge_readings(head);
    guess.confidence = 1.0;
    return guess;
  }
  // Most files tell what they are within their first kilobyte; only a verdict
  // that is far from clear there is worth the closer look.
  if (head.size() > kFirstLookBytes) {
    const auto [first, howClear] = verdict(judge_readings(head.first(kFirstLookBytes)));
    if (howClear >= kSettledByFirstLook ||
        (!first.format && howClear >= kFirmConfidence && plainly_no_sound(first.plausibility))) {
      return first;
    }
  }
  return verdict(judge_readings(head)).guess;
}

bool is_confident(const FormatGuess& guess) {
  return !guess.tooShort && guess.confidence >= kFirmConfidence;
}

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
