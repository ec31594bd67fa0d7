// Telling the kinds of data kept as .vox apart by what their decodings sound like.
#include "codecs/format_detection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "codecs/decoder.h"
#include "codecs/g711.h"
#include "codecs/linear_pcm.h"
#include "codecs/lookahead_encoder.h"
#include "codecs/tables.h"

namespace sondrel {

namespace {

constexpr int kPredictorOrder = 8;
constexpr double kFullScale = 32768.0;

// The autocorrelation of the centred signal up to the predictor's order, from
// a quarter of each sample. Most readings' samples are multiples of four
// (G.711's and 8-bit PCM's expansions, and ADPCM at 16 times its 12-bit
// signal), so a quarter loses nothing (16-bit PCM only its two lowest bits,
// far below anything judged) and fits in 14 bits: sixteen products of two fit in 32 bits,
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

// Below this share of samples near the middle, a reading is a signal's sign,
// not the signal: speech has about 0.3 there, a sine 0.11.
constexpr double kFewestNearMiddle = 0.08;
// Below this level (dB from full scale) a reading is near silence, judged by
// where it sits rather than by how its past predicts it.
constexpr double kNearSilenceDb = -60;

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
  // Near silence too: a wave of two samples a period alternates at any level.
  result.neighbourCorrelation = r[0] > 0 ? r[1] / r[0] : 0;
  if (result.levelDb < kNearSilenceDb) {
    // Near silence: plausible when it sits near zero, not at a standing offset.
    result.score = 3.0 - std::max(0.0, offsetDb + 50) / 10 - 5 * result.clippedFraction;
    return result;
  }
  const double neighbourCorrelation = result.neighbourCorrelation;
  result.predictionGainDb = prediction_gain_db(r);
  // Speech and noise spend much of their time near their middle, a tone some
  // of it; a wrong law's reading of quiet G.711 is the sign of the signal at
  // one size, and never there.
  // Counted between whole bounds, which the processor compares many at a time.
  const double nearMiddle = std::sqrt(power) / 4;
  const auto low =
      static_cast<std::int16_t>(std::clamp(std::floor(mean - nearMiddle) + 1, -32768.0, 32767.0));
  const auto high =
      static_cast<std::int16_t>(std::clamp(std::ceil(mean + nearMiddle) - 1, -32768.0, 32767.0));
  std::int32_t middle = 0;
  for (const std::int16_t sample : samples) middle += (sample >= low) & (sample <= high);
  result.nearMiddleFraction = static_cast<double>(middle) / static_cast<double>(samples.size());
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
                 20 * std::max(0.0, -neighbourCorrelation - 0.9) -
                 10 * std::max(0.0, kFewestNearMiddle - result.nearMiddleFraction);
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

// Text uses dozens of letters, signs and blanks: words are a few letters long.
constexpr std::size_t kFewestTextBytes = 16;
constexpr std::size_t kMostBytesABlank = 50;

// A periodic wave's codes may be printable bytes over and over, with a burst of
// others now and then; they hold no blanks.
bool has_blanks(std::span<const std::uint8_t> head) {
  const auto blanks =
      static_cast<std::size_t>(std::count_if(head.begin(), head.end(), [](std::uint8_t byte) {
        return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t';
      }));
  return blanks * kMostBytesABlank >= head.size();
}

std::size_t distinct_bytes(std::span<const std::uint8_t> head) {
  std::array<bool, 256> seen{};
  for (const std::uint8_t byte : head) seen[byte] = true;
  return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), true));
}

// Below this, no decoding is plausible: none of the formats.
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
// What a tie between ADPCM and another reading leaves ADPCM: named, as it is
// converted, but well below the confidence of a plain verdict.
constexpr double kTieConfidence = 0.6;
// The most the order of the nibbles is named with: it rests on drift alone.
constexpr double kDriftConfidence = 0.85;
// A reading whose samples follow from their past this much better than white
// noise's is some sound: white noise, as random bytes read under G.711, stays
// within a tenth of a decibel.
constexpr double kStructuredReadingDb = 1.0;

// What the ADPCM decoder looks at: a second at 8000 Hz, enough for its
// statistics (drift builds up over time), little enough to cost microseconds.
constexpr std::size_t kAdpcmLookBytes = 4096;
// The readings of one byte or two a sample look at half that second (a sound's
// level, prediction and spread settle within it), which halves their cost.
constexpr std::size_t kByteLookBytes = 4096;
// An ADPCM reading this calm (never past its limits, hardly ever at its
// largest steps, no drift) is a recording's: no other reading is looked at.
// That is most files, at the cost of one decoding of half a second.
constexpr double kCalmOverdriven = 0.001;
constexpr double kCalmLargeSteps = 0.1;
constexpr double kCalmWander = 0.05;
constexpr std::size_t kCalmLookBytes = 2048;
// Random bytes show themselves in their first half kilobyte; and at no lag is
// more than about one byte in 256 the byte a lag back, against one in eight.
constexpr std::size_t kFirstLookBytes = 512;
constexpr std::size_t kRepeatingShare = 8;
constexpr double kWhiteNoiseDb = 0.3;
constexpr double kHopelessScore = -3.0;
// An ADPCM reading is noise when its decoder is driven past its limits this
// often, or sits at its largest steps this often, and does not repeat itself.
// Real recordings, however loud or clipped, stay far below the first (an
// encoder never chooses a code that overshoots a limit by more than half a
// step when a smaller one lands nearer) and reach the second only when heavily
// clipped; G.711 and linear PCM read as ADPCM overshoot on a third to three
// quarters of their codes or sit at the largest steps nearly always. What a
// loud periodic wave leaves (every encoder may overshoot on it) repeats.
constexpr double kNoiseOverdriven = 0.1;
constexpr double kNoiseLargeSteps = 0.5;
// Random bytes do both, nearly always: only then is "none of these" sure.
constexpr double kPlainNoiseOverdriven = 0.15;
constexpr double kPlainNoiseLargeSteps = 0.9;
constexpr std::int32_t kLargeStepIndex = 40;
constexpr double kRepeatsItself = 0.94;
// The span and the periods over which repetition is sought: from two samples
// to 20 ms, after the first 256 samples, where a file cut from a longer
// recording settles.
constexpr std::size_t kPeriodicityStart = 256;
constexpr std::size_t kPeriodicitySamples = 768;
constexpr std::size_t kLongestPeriod = 160;
constexpr std::size_t kFewestCompared = 256;
// The pairs over which a lag is first compared, and below what periodicity it
// then gives up: the decoder's repetition is judged against kRepeatsItself
// alone, the other readings' against lower thresholds as well.
constexpr std::size_t kFirstPairs = 128;
constexpr double kDecoderFloor = 0.9;
constexpr double kReadingFloor = 0.8;
static_assert((kPeriodicitySamples - kLongestPeriod) * 1024 * 1024 < INT32_MAX);
// Codes in the wrong order (the nibbles of each byte swapped) still play
// something like the sound, but each swap leaves an error that the decoder
// adds up: the signal drifts. Drift is the power of the means of these
// blocks; a right order keeps it near nothing.
constexpr std::size_t kWanderBlock = 256;
constexpr double kWandersOff = 0.3;
constexpr double kWanderRatio = 3;
constexpr double kClearWanderRatio = 30;
// A run of one byte at least this long at the start is an idle line (A-law
// 0xD5, µ-law 0xFF or 0x7F, or any encoder's silence) and is looked past.
constexpr std::size_t kIdleRunBytes = 32;

// The 12-bit signal of the ADPCM reading, and how its decoder fared.
struct AdpcmReading {
  std::vector<std::int16_t> signal;
  AdpcmTrace trace;
};

// How well one span of the signal follows itself a period back, at the best
// period: exact from `floor` up, and below it only known to be below. Every
// value is judged against thresholds, the lowest of them `floor`, so a lag
// whose error over its first pairs already keeps it below is given up there:
// noise gives up every lag within a fifth of the span.
double periodicity_at(std::span<const std::int16_t> signal, std::size_t start, double floor) {
  // A quarter of each 12-bit value: ten bits, whose squared differences over
  // the span add up within 32 bits, which the processor takes many at a time.
  std::array<std::int16_t, kPeriodicitySamples> quarters{};
  const std::size_t size = std::min(kPeriodicitySamples, signal.size() - start);
  double mean = 0;
  for (std::size_t i = 0; i < size; ++i) {
    quarters[i] = static_cast<std::int16_t>(signal[start + i] / 4);
    mean += quarters[i];
  }
  mean /= static_cast<double>(size);
  double power = 0;
  for (std::size_t i = 0; i < size; ++i) power += (quarters[i] - mean) * (quarters[i] - mean);
  if (power <= 0) return 1;  // a constant repeats itself
  const std::size_t count = size - kLongestPeriod;
  const std::size_t first = std::min(kFirstPairs, count);
  const std::int16_t* later = quarters.data() + kLongestPeriod;
  // Against the error of two unrelated samples: twice the power.
  const double powerOfCount = power * static_cast<double>(count) / static_cast<double>(size);
  const double mostError = (1 - floor) * 2 * powerOfCount;
  const auto error = [&](const std::int16_t* earlier, std::size_t from, std::size_t to) {
    std::int32_t sum = 0;
    for (std::size_t i = from; i < to; ++i) {
      const std::int32_t difference = later[i] - earlier[i];
      sum += difference * difference;
    }
    return sum;
  };
  std::int64_t least = INT64_MAX;
  for (std::size_t lag = 2; lag <= kLongestPeriod; ++lag) {
    const std::int16_t* earlier = later - lag;
    std::int64_t sum = error(earlier, 0, first);
    if (static_cast<double>(sum) <= mostError) sum += error(earlier, first, count);
    least = std::min(least, sum);
  }
  return std::max(0.0, 1 - static_cast<double>(least) / (2 * powerOfCount));
}

// A signal repeats itself only if it does so throughout: the least of the
// periodicity at its start (after the first 256 samples), middle and end, so
// that a quiet or constant stretch alone does not pass for repetition.
double periodicity(std::span<const std::int16_t> signal, double floor) {
  // Too few samples to compare say nothing of repetition.
  if (signal.size() < kPeriodicityStart + kLongestPeriod + kFewestCompared) return 0;
  const std::size_t last = signal.size() - std::min(signal.size(), kPeriodicitySamples);
  // Once one span does not repeat, the signal does not: the rest is not looked at.
  double least = periodicity_at(signal, kPeriodicityStart, floor);
  for (const std::size_t start : {(kPeriodicityStart + last) / 2, last}) {
    if (start > kPeriodicityStart && least >= kRepeatsItself) {
      least = std::min(least, periodicity_at(signal, start, floor));
    }
  }
  return least;
}

// The periodicity of the changes from sample to sample, which a drift does not hide.
double periodicity_of_changes(std::span<const std::int16_t> signal) {
  std::vector<std::int16_t> changes(signal.size());
  for (std::size_t i = 1; i < signal.size(); ++i) {
    changes[i] = static_cast<std::int16_t>((signal[i] - signal[i - 1]) / 2);
  }
  return periodicity(changes, kDecoderFloor);
}

double wander(std::span<const std::int16_t> signal) {
  // 12-bit values: the sums fit 64 bits exactly, and take one pass.
  std::int64_t total = 0;
  std::int64_t squares = 0;
  std::int64_t blockSquares = 0;  // sum of each block's total squared
  std::size_t blocks = 0;
  for (std::size_t start = 0; start + kWanderBlock <= signal.size(); start += kWanderBlock) {
    std::int32_t blockTotal = 0;
    std::int64_t blockSquaresOfSamples = 0;
    for (std::size_t i = start; i < start + kWanderBlock; ++i) {
      blockTotal += signal[i];
      blockSquaresOfSamples += signal[i] * signal[i];
    }
    total += blockTotal;
    squares += blockSquaresOfSamples;
    blockSquares += std::int64_t{blockTotal} * blockTotal;
    ++blocks;
  }
  if (blocks == 0) return 0;
  const double count = static_cast<double>(blocks * kWanderBlock);
  const double mean = static_cast<double>(total) / count;
  const double power = static_cast<double>(squares) - count * mean * mean;
  // The blocks' means about the mean, each counted for its block's samples.
  const double drift = static_cast<double>(blockSquares) / kWanderBlock - count * mean * mean;
  return power > 0 ? drift / power : 0;
}

// Quiet 8-bit PCM read as ADPCM overdrives less, but drifts as well, which a
// recording loud enough to overdrive its decoder that often never does.
constexpr double kDriftOverdriven = 0.02;
constexpr double kDriftLargeSteps = 0.3;
constexpr double kDriftWander = 0.2;

bool drifts_overdriven(const AdpcmTrace& trace) {
  return trace.overdrivenFraction >= kDriftOverdriven &&
         trace.largeStepFraction >= kDriftLargeSteps && trace.wander >= kDriftWander;
}

bool is_plain_noise(const AdpcmTrace& trace) {
  return trace.overdrivenFraction >= kPlainNoiseOverdriven &&
         trace.largeStepFraction >= kPlainNoiseLargeSteps && trace.periodicity < kRepeatsItself;
}

// An encoder hardly ever overshoots a limit: a reading that never does, however
// often at its largest steps, is a loud recording's (G.711 and linear PCM
// read as ADPCM overshoot on a fiftieth of their codes or more, quiet 8-bit PCM
// included).
constexpr double kLeastNoiseOverdriven = 0.01;

bool is_noise(const AdpcmTrace& trace) {
  return trace.overdrivenFraction >= kLeastNoiseOverdriven &&
         (trace.overdrivenFraction >= kNoiseOverdriven ||
          trace.largeStepFraction >= kNoiseLargeSteps || drifts_overdriven(trace)) &&
         trace.periodicity < kRepeatsItself;
}

// The drift of the reading in one order under the multiplication rule: a file
// encoded for that rule drifts a little under the standard's, in either order.
double wander_multiplied(std::span<const std::uint8_t> bytes, bool lowFirst) {
  std::vector<std::int16_t> signal(2 * bytes.size());
  std::int32_t last = 0;
  std::int32_t stepIndex = 0;
  std::size_t stored = 0;
  for (const std::uint8_t byte : bytes) {
    const auto high = static_cast<std::uint8_t>(byte >> 4);
    const auto low = static_cast<std::uint8_t>(byte & 15u);
    for (const std::uint8_t code : {lowFirst ? low : high, lowFirst ? high : low}) {
      last = std::clamp(last + decode_nibble_multiplied(code, stepIndex), kSignalMin, kSignalMax);
      signal[stored++] = static_cast<std::int16_t>(last);
    }
  }
  return wander(signal);
}

// Decodes as the standard does, counting what the limits cut off. Periodicity
// is sought only where the counts say noise, the one place it decides.
// The decoder's difference and next step index for every step index and code,
// made by the compiler from decode_nibble(): two lookups a code.
struct DecoderTables {
  std::array<std::array<std::int16_t, 16>, kMaxStepIndex + 1> difference{};
  std::array<std::array<std::uint8_t, 16>, kMaxStepIndex + 1> next{};
};

constexpr DecoderTables make_decoder_tables() {
  DecoderTables tables;
  for (std::int32_t index = 0; index <= kMaxStepIndex; ++index) {
    for (std::uint8_t code = 0; code < 16; ++code) {
      std::int32_t nextIndex = index;
      const auto i = static_cast<std::size_t>(index);
      tables.difference[i][code] = decode_nibble(code, nextIndex);
      tables.next[i][code] = static_cast<std::uint8_t>(nextIndex);
    }
  }
  return tables;
}

constexpr DecoderTables kDecoderTables = make_decoder_tables();

// One decoder of an ADPCM reading, keeping its signal and counting its strain.
struct ReadingDecoder {
  explicit ReadingDecoder(AdpcmReading& reading, std::size_t codes) : reading_(reading) {
    reading_.signal.resize(codes);
    out_ = reading_.signal.data();
  }

  void decode(std::uint8_t code) {
    largeSteps_ += stepIndex_ >= kLargeStepIndex ? 1 : 0;
    std::int32_t next = last_ + kDecoderTables.difference[stepIndex_][code];
    if (next > kSignalMax || next < kSignalMin) {
      const std::int32_t limited = std::clamp(next, kSignalMin, kSignalMax);
      overdriven_ += std::abs(next - limited) * 2 > kStepSizes[stepIndex_] ? 1 : 0;
      next = limited;
    }
    stepIndex_ = kDecoderTables.next[stepIndex_][code];
    last_ = next;
    *out_++ = static_cast<std::int16_t>(last_);
  }

  void finish(bool measureWander, bool seekRepetition) {
    const double codes = std::max<double>(1, static_cast<double>(reading_.signal.size()));
    reading_.trace.overdrivenFraction = static_cast<double>(overdriven_) / codes;
    reading_.trace.largeStepFraction = static_cast<double>(largeSteps_) / codes;
    if (measureWander) reading_.trace.wander = wander(reading_.signal);
    if (seekRepetition && (reading_.trace.overdrivenFraction >= kNoiseOverdriven ||
                           reading_.trace.largeStepFraction >= kNoiseLargeSteps ||
                           drifts_overdriven(reading_.trace))) {
      reading_.trace.periodicity = periodicity(reading_.signal, kDecoderFloor);
    }
  }

 private:
  AdpcmReading& reading_;
  std::int16_t* out_ = nullptr;
  std::int32_t last_ = 0;
  std::size_t stepIndex_ = 0;
  std::size_t overdriven_ = 0;
  std::size_t largeSteps_ = 0;
};

AdpcmReading read_adpcm(std::span<const std::uint8_t> bytes, bool lowFirst,
                        bool measureWander = true, bool seekRepetition = true) {
  AdpcmReading reading;
  ReadingDecoder decoder(reading, 2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    decoder.decode(static_cast<std::uint8_t>(lowFirst ? byte & 15u : byte >> 4));
    decoder.decode(static_cast<std::uint8_t>(lowFirst ? byte >> 4 : byte & 15u));
  }
  decoder.finish(measureWander, seekRepetition);
  return reading;
}

// Both orders' readings of `bytes`, as read_adpcm() gives each, in one loop:
// the two decoders depend on nothing of each other, so the processor runs
// them side by side in about the time of one.
void read_adpcm_both_orders(std::span<const std::uint8_t> bytes, AdpcmReading& standard,
                            AdpcmReading& lowFirst) {
  ReadingDecoder standardDecoder(standard, 2 * bytes.size());
  ReadingDecoder lowFirstDecoder(lowFirst, 2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    const auto high = static_cast<std::uint8_t>(byte >> 4);
    const auto low = static_cast<std::uint8_t>(byte & 15u);
    standardDecoder.decode(high);
    lowFirstDecoder.decode(low);
    standardDecoder.decode(low);
    lowFirstDecoder.decode(high);
  }
  standardDecoder.finish(true, true);
  lowFirstDecoder.finish(true, true);
}

// One pass of the ADPCM decoder that keeps no signal: its strain, and its
// drift summed as wander() sums it (a last, partial block left out).
struct StreamingTrace {
  std::int32_t last = 0;
  std::size_t stepIndex = 0;
  std::size_t overdriven = 0;
  std::size_t largeSteps = 0;
  std::int64_t total = 0;
  std::int64_t squares = 0;
  std::int64_t blockSquares = 0;
  std::int32_t blockTotal = 0;
  std::int64_t blockSquaresOfSamples = 0;
  std::size_t inBlock = 0;
  std::size_t blocks = 0;

  void decode(std::uint8_t code) {
    largeSteps += stepIndex >= kLargeStepIndex ? 1 : 0;
    std::int32_t next = last + kDecoderTables.difference[stepIndex][code];
    // A recording's decoder hardly ever reaches a limit: that work is done only there.
    if (next > kSignalMax || next < kSignalMin) [[unlikely]] {
      const std::int32_t limited = std::clamp(next, kSignalMin, kSignalMax);
      overdriven += std::abs(next - limited) * 2 > kStepSizes[stepIndex] ? 1 : 0;
      next = limited;
    }
    stepIndex = kDecoderTables.next[stepIndex][code];
    last = next;
    blockTotal += last;
    blockSquaresOfSamples += last * last;
    if (++inBlock == kWanderBlock) {
      total += blockTotal;
      squares += blockSquaresOfSamples;
      blockSquares += std::int64_t{blockTotal} * blockTotal;
      blockTotal = 0;
      blockSquaresOfSamples = 0;
      inBlock = 0;
      ++blocks;
    }
  }

  // Only for at least one whole block: RMS after removing the mean, dB below full scale.
  double level_db() const {
    const double count = static_cast<double>(blocks * kWanderBlock);
    const double mean = static_cast<double>(total) / count;
    const double power = static_cast<double>(squares) / count - mean * mean;
    return 10 * std::log10(std::max(power, 1e-9) / (double{kSignalMax} * kSignalMax));
  }

  // Only for at least one whole block.
  double wander() const {
    const double count = static_cast<double>(blocks * kWanderBlock);
    const double mean = static_cast<double>(total) / count;
    const double power = static_cast<double>(squares) - count * mean * mean;
    const double drift = static_cast<double>(blockSquares) / kWanderBlock - count * mean * mean;
    return power > 0 ? drift / power : 0;
  }
};

// The trace of a calm file's other order from its streaming pass. Only a
// strained reading is decoded again to seek repetition.
AdpcmTrace other_order_trace(std::span<const std::uint8_t> bytes, const StreamingTrace& pass) {
  AdpcmTrace trace;
  const double codes = std::max<double>(1, 2 * static_cast<double>(bytes.size()));
  trace.overdrivenFraction = static_cast<double>(pass.overdriven) / codes;
  trace.largeStepFraction = static_cast<double>(pass.largeSteps) / codes;
  if (pass.blocks > 0) trace.wander = pass.wander();
  if (trace.overdrivenFraction >= kNoiseOverdriven || trace.largeStepFraction >= kNoiseLargeSteps ||
      drifts_overdriven(trace)) {
    return read_adpcm(bytes, true).trace;
  }
  return trace;
}

// Whether the ADPCM reading of `bytes` is calm, given up at the first sign
// that it is not: other data strains the decoder within a few dozen codes,
// so that the check costs them next to nothing. The other order of the
// nibbles is decoded in the same pass, for other_order_trace(): each
// decoder waits on its own last step, so that the two run in about the
// time of one.
struct CalmStart {
  bool calm = false;
  double wander = 0;
  double levelDb = 0;
  StreamingTrace otherOrder;
};

CalmStart starts_calm(std::span<const std::uint8_t> bytes) {
  CalmStart start;
  const std::size_t codes = 2 * bytes.size();
  const auto mostOverdriven =
      static_cast<std::size_t>(kCalmOverdriven * static_cast<double>(codes));
  const auto mostLargeSteps =
      static_cast<std::size_t>(kCalmLargeSteps * static_cast<double>(codes));
  StreamingTrace pass;
  StreamingTrace& other = start.otherOrder;
  for (const std::uint8_t byte : bytes) {
    pass.decode(static_cast<std::uint8_t>(byte >> 4));
    other.decode(static_cast<std::uint8_t>(byte & 15u));
    pass.decode(static_cast<std::uint8_t>(byte & 15u));
    other.decode(static_cast<std::uint8_t>(byte >> 4));
    if (pass.overdriven > mostOverdriven || pass.largeSteps > mostLargeSteps) return start;
  }
  if (pass.blocks == 0) return start;
  start.wander = pass.wander();
  start.levelDb = pass.level_db();
  start.calm = start.wander < kCalmWander;
  return start;
}

Plausibility judge_adpcm(const AdpcmReading& reading) {
  std::vector<std::int16_t> samples(reading.signal.size());
  std::transform(reading.signal.begin(), reading.signal.end(), samples.begin(),
                 [](std::int16_t value) { return static_cast<std::int16_t>(value * kSampleGain); });
  return judge(samples, kSignalMax * kSampleGain);
}

// How far the counts of a reading's values are from rising and falling once:
// the sum of the steps between neighbouring values' counts, over twice the
// count of samples (0: one smooth hill; near 1: counts in no order). Every
// sound's values have a smooth spread, which the right table keeps in order
// and a wrong one shuffles: under a wrong G.711 law, each segment's steps are
// reordered and the segments themselves too.
using ValueOrder = std::array<std::uint8_t, 256>;

// The codes of a table in the order of their values, made once by the compiler.
constexpr ValueOrder value_order(const std::array<std::int16_t, 256>& table) {
  ValueOrder byValue{};
  for (std::size_t code = 0; code < 256; ++code) byValue[code] = static_cast<std::uint8_t>(code);
  for (std::size_t i = 1; i < 256; ++i) {  // insertion sort: stable, and fine at compile time
    for (std::size_t k = i; k > 0 && table[byValue[k]] < table[byValue[k - 1]]; --k) {
      const std::uint8_t swapped = byValue[k];
      byValue[k] = byValue[k - 1];
      byValue[k - 1] = swapped;
    }
  }
  return byValue;
}

struct Histogram {
  double roughness = 0;
  double peak = 0;  // the share of the commonest value
};

using ByteCounts = std::array<std::uint32_t, 256>;

// How often each value of a byte comes, in four tallies summed at the end: in
// one, a run of one value would make each count wait for the one before.
ByteCounts count_bytes(std::span<const std::uint8_t> bytes) {
  std::array<ByteCounts, 4> tallies{};
  std::size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    ++tallies[0][bytes[i]];
    ++tallies[1][bytes[i + 1]];
    ++tallies[2][bytes[i + 2]];
    ++tallies[3][bytes[i + 3]];
  }
  for (; i < bytes.size(); ++i) ++tallies[0][bytes[i]];
  ByteCounts counts{};
  for (std::size_t value = 0; value < 256; ++value) {
    counts[value] = tallies[0][value] + tallies[1][value] + tallies[2][value] + tallies[3][value];
  }
  return counts;
}

// The counts of `byteCount` bytes, as count_bytes() gives them: the readings
// of one byte a sample share them, and differ only in the order of the values.
Histogram histogram_roughness(const ByteCounts& counts, std::size_t byteCount,
                              const ValueOrder& byValue) {
  double steps = counts[byValue[0]];
  for (std::size_t k = 1; k < 256; ++k) {
    steps += std::abs(static_cast<double>(counts[byValue[k]]) - counts[byValue[k - 1]]);
  }
  steps += counts[byValue[255]];
  // A smooth hill climbs once and falls once: twice its peak, which is small beside the count.
  const double size = std::max<double>(1, static_cast<double>(byteCount));
  return {steps / (2 * size), *std::max_element(counts.begin(), counts.end()) / size};
}

// Shuffled counts cost a reading of one byte a sample this much score for each
// unit of roughness above the smoothest such reading's: a comparison, since
// few samples make every hill a little rough.
constexpr double kRoughnessWeight = 10;

void weigh_roughness(std::array<Plausibility, kFormatCount>& readings) {
  constexpr std::array kBytewise = {VoxFormat::mulaw, VoxFormat::alaw, VoxFormat::pcm8};
  double smoothest = 2;
  for (const VoxFormat format : kBytewise) {
    smoothest = std::min(smoothest, readings[static_cast<std::size_t>(format)].histogramRoughness);
  }
  for (const VoxFormat format : kBytewise) {
    Plausibility& reading = readings[static_cast<std::size_t>(format)];
    reading.score -= kRoughnessWeight * (reading.histogramRoughness - smoothest);
  }
}

// Whether a reading may repeat itself: one that some of its past predicts, or
// one too quiet for the prediction to be measured. Noise is not searched.
bool may_repeat(const Plausibility& reading) {
  return reading.predictionGainDb >= kStructuredReadingDb || reading.levelDb < kNearSilenceDb;
}

// How well any reading follows itself a period back: centred and brought to
// the range of the ADPCM signal, whose search it shares.
double reading_periodicity(std::span<const std::int16_t> samples) {
  if (samples.empty()) return 0;
  std::int64_t total = 0;
  for (const std::int16_t sample : samples) total += sample;
  const auto mean = static_cast<std::int32_t>(total / static_cast<std::int64_t>(samples.size()));
  std::int32_t largest = 1;
  for (const std::int16_t sample : samples) largest = std::max(largest, std::abs(sample - mean));
  std::vector<std::int16_t> scaled(samples.size());
  // Truncated in floating point, the quotient is the integer division's: it
  // is at most 2047 and the divisor below 2^16, so a quotient that is no
  // whole number lies at least 2^-16 from one, and the division's rounding
  // moves it by less than 2^-40. Unlike the integer division, it is done
  // many samples at a time.
  const double divisor = largest;
  std::transform(samples.begin(), samples.end(), scaled.begin(), [&](std::int16_t sample) {
    return static_cast<std::int16_t>(static_cast<double>((sample - mean) * kSignalMax) / divisor);
  });
  return periodicity(scaled, kReadingFloor);
}

// The readings of one byte a sample (G.711 and 8-bit PCM) and of 16-bit PCM.
std::vector<std::int16_t> expand(std::span<const std::uint8_t> bytes,
                                 const std::array<std::int16_t, 256>& table) {
  std::vector<std::int16_t> samples(bytes.size());
  std::transform(bytes.begin(), bytes.end(), samples.begin(),
                 [&](std::uint8_t code) { return table[code]; });
  return samples;
}

// A reading of one byte a sample without the spread of its values.
Plausibility judge_table(std::span<const std::uint8_t> bytes,
                         const std::array<std::int16_t, 256>& table) {
  return judge(expand(bytes, table), 30000);
}

Plausibility judge_bytewise(std::span<const std::uint8_t> bytes, const ByteCounts& counts,
                            const std::array<std::int16_t, 256>& table, const ValueOrder& byValue,
                            bool seekPeriodicity = false) {
  const std::vector<std::int16_t> samples = expand(bytes, table);
  Plausibility result = judge(samples, 30000);
  const Histogram histogram = histogram_roughness(counts, bytes.size(), byValue);
  result.histogramRoughness = histogram.roughness;
  result.histogramPeak = histogram.peak;
  if (seekPeriodicity && may_repeat(result)) result.periodicity = reading_periodicity(samples);
  return result;
}

constexpr std::array<std::int16_t, 256> kPcm8Expansion = make_expansion_table<expand_pcm8>();
constexpr ValueOrder kMuLawOrder = value_order(kMuLawExpansion);
constexpr ValueOrder kALawOrder = value_order(kALawExpansion);
constexpr ValueOrder kPcm8Order = value_order(kPcm8Expansion);

Plausibility judge_pcm16(std::span<const std::uint8_t> bytes, bool seekPeriodicity = false) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  }
  Plausibility result = judge(samples, 32000);
  if (seekPeriodicity && may_repeat(result)) result.periodicity = reading_periodicity(samples);
  return result;
}

// Random bytes: every reading of the first kilobyte is white noise or
// hopelessly far from sound.
bool plainly_no_sound(std::span<const std::uint8_t> head) {
  const std::span<const std::uint8_t> first = head.first(std::min(head.size(), kFirstLookBytes));
  // Near silence, even off zero, is no noise: its prediction is not measured.
  // A reading that its past predicts is some sound, however implausible.
  const auto no_sound = [](const Plausibility& reading) {
    return reading.levelDb >= kNearSilenceDb &&
           (reading.predictionGainDb < kWhiteNoiseDb ||
            (reading.score < kHopelessScore && reading.predictionGainDb < kStructuredReadingDb));
  };
  return no_sound(judge_table(first, kMuLawExpansion)) &&
         no_sound(judge_table(first, kALawExpansion)) &&
         no_sound(judge_table(first, kPcm8Expansion)) &&
         no_sound(judge_pcm16(head.first(std::min(head.size(), 2 * kFirstLookBytes))));
}

std::size_t idle_start(std::span<const std::uint8_t> head) {
  std::size_t run = 0;
  while (run < head.size() && head[run] == head[0]) ++run;
  // An even count, so that 16-bit samples stay whole: a sample whose low byte
  // is the idle byte may follow.
  run &= ~std::size_t{1};
  return run >= kIdleRunBytes ? run : 0;
}

// Of the formats in `candidates`, the best by score and how clearly it leads,
// or none when no reading is plausible.
void rank(FormatGuess& guess, std::span<const VoxFormat> candidates) {
  std::vector<VoxFormat> order(candidates.begin(), candidates.end());
  const auto score = [&](VoxFormat format) {
    return guess.plausibility[static_cast<std::size_t>(format)];
  };
  std::sort(order.begin(), order.end(), [&](VoxFormat first, VoxFormat second) {
    return score(first).score > score(second).score;
  });
  const Plausibility& chosen = score(order[0]);
  const double best = chosen.score;
  const double second = order.size() > 1 ? score(order[1]).score : best - 2 * kClearMargin;
  if (best < kPlausibleScore && chosen.predictionGainDb < kStructuredReadingDb) {
    guess.format.reset();
    guess.confidence = std::clamp((kPlausibleScore - best) / kNoneMargin, 0.0, 1.0);
    return;
  }
  guess.format = order[0];
  guess.confidence = std::clamp((best - second) / (2 * kClearMargin), 0.0, 1.0);
  // Below plausibility, a reading that still follows from its past (speech
  // clipped hard at the source does) is the best there is, but not a firm one.
  if (best < kPlausibleScore) guess.confidence = std::min(guess.confidence, kUnclearConfidence);
  // A periodic signal at the edge of the range (a square wave at full scale)
  // decodes into a clean periodic signal under another format too, only quieter:
  // the content cannot tell the two apart, so the guess must not claim to.
  for (const VoxFormat format : order) {
    const Plausibility& other = score(format);
    if (format != order[0] && other.clippedFraction >= kRailFraction &&
        other.predictionGainDb >= kStructuredGainDb &&
        other.predictionGainDb >= chosen.predictionGainDb - kSameStructureDb) {
      guess.confidence = std::min(guess.confidence, kUnclearConfidence);
    }
  }
}

// Whether the other order of the nibbles plainly fails: its decoder strains,
// or it drifts where the standard order does not. Quiet speech (below about
// -35 dBFS) reads alike in both orders, and then the order is not named firmly.
constexpr double kOrderShownWander = 0.1;
constexpr double kOrderShownRatio = 10;

// Below this level (RMS, dB from full scale) the drift of the other order
// shows nothing: a quiet file cut from a longer one drifts in its own order
// while its decoder's steps catch up with the encoder's.
constexpr double kOrderShownLevelDb = -35;

// A steady tone (an IVR beep, a dial tone, a DTMF digit) puts nearly all its
// power at one frequency or two. Its ADPCM codes repeat, so every other
// reading of its bytes repeats too, and would tie with it; but those readings
// of the same codes are a buzz of many harmonics, or a law's scramble of the
// nibbles, never as clean a tone. The share of a reading's power near its
// strongest peaks tells the two apart, where repetition and prediction (a
// short period is predicted exactly by any reading) cannot.
constexpr std::size_t kToneWindow = 1024;
constexpr std::size_t kFewestToneSamples = 256;
// Each peak: its bin and the Hann window's main lobe beside it, and a little
// more for a tremolo's or a fade's sidebands.
constexpr std::size_t kPeakHalfWidth = 3;
constexpr std::size_t kTonePeaks = 2;

struct ToneShape {
  double share = 0;      // of the power, within the strongest kTonePeaks peaks
  double strongest = 0;  // where the strongest peak lies: 0 to 1 of half the rate
};

// The cosine and sine of every kToneWindow-th of a turn, made once: the
// twiddles of every stage and the Hann window of every size up to it.
struct TurnTable {
  std::array<double, kToneWindow> cosine{};
  std::array<double, kToneWindow> sine{};
};

const TurnTable& turn_table() {
  static const TurnTable table = [] {
    TurnTable made;
    for (std::size_t k = 0; k < kToneWindow; ++k) {
      const double angle =
          2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(kToneWindow);
      made.cosine[k] = std::cos(angle);
      made.sine[k] = std::sin(angle);
    }
    return made;
  }();
  return table;
}

// In place, radix 2, of `real` and `imaginary` parts of a power of two
// elements, at most kToneWindow.
void fourier_transform(std::span<double> real, std::span<double> imaginary) {
  const std::size_t n = real.size();
  const TurnTable& turns = turn_table();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(real[i], real[j]);
      std::swap(imaginary[i], imaginary[j]);
    }
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const std::size_t stride = kToneWindow / length;
    const std::size_t half = length / 2;
    for (std::size_t start = 0; start < n; start += length) {
      for (std::size_t k = 0; k < half; ++k) {
        const double cosine = turns.cosine[k * stride];
        const double sine = -turns.sine[k * stride];
        const std::size_t even = start + k;
        const std::size_t odd = even + half;
        const double oddReal = real[odd] * cosine - imaginary[odd] * sine;
        const double oddImaginary = real[odd] * sine + imaginary[odd] * cosine;
        real[odd] = real[even] - oddReal;
        imaginary[odd] = imaginary[even] - oddImaginary;
        real[even] += oddReal;
        imaginary[even] += oddImaginary;
      }
    }
  }
}

// Past a file's first samples (where a cut recording settles), a stretch of
// up to kToneWindow samples, windowed.
ToneShape tone_shape(std::span<const std::int16_t> samples) {
  ToneShape shape;
  std::size_t start = samples.size() >= kPeriodicityStart + kToneWindow ? kPeriodicityStart : 0;
  std::size_t size = kToneWindow;
  while (size > samples.size() - start && size > kFewestToneSamples) size /= 2;
  if (size > samples.size() - start) return shape;
  const std::span<const std::int16_t> stretch = samples.subspan(start, size);
  double mean = 0;
  for (const std::int16_t sample : stretch) mean += sample;
  mean /= static_cast<double>(size);
  const TurnTable& turns = turn_table();
  std::vector<double> real(size);
  std::vector<double> imaginary(size);
  for (std::size_t i = 0; i < size; ++i) {
    const double hann = 0.5 - 0.5 * turns.cosine[i * (kToneWindow / size)];
    real[i] = (stretch[i] - mean) * hann;
  }
  fourier_transform(real, imaginary);
  // The mean's leakage sits in the first bins: left out, as a tone is not there.
  std::vector<double> power(size / 2 + 1);
  double total = 0;
  for (std::size_t k = 2; k <= size / 2; ++k) {
    power[k] = real[k] * real[k] + imaginary[k] * imaginary[k];
    total += power[k];
  }
  if (total <= 0) return shape;
  double within = 0;
  for (std::size_t peak = 0; peak < kTonePeaks; ++peak) {
    const auto highest =
        static_cast<std::size_t>(std::max_element(power.begin(), power.end()) - power.begin());
    if (peak == 0) shape.strongest = static_cast<double>(highest) / static_cast<double>(size / 2);
    const std::size_t from = highest > kPeakHalfWidth ? highest - kPeakHalfWidth : 0;
    const std::size_t to = std::min(power.size() - 1, highest + kPeakHalfWidth);
    for (std::size_t k = from; k <= to; ++k) {
      within += power[k];
      power[k] = 0;
    }
  }
  shape.share = within / total;
  return shape;
}

// A clean tone is this much of its power near its strongest frequencies,
// within the telephone band (up to 3400 Hz at 8000 Hz, of the 4000 there are).
// The ADPCM reading of this encoder's tone keeps 97% to 99.9% there, however
// high and loud; other data read as ADPCM is never calm (below).
constexpr double kCleanToneShare = 0.95;
constexpr double kTelephoneBandTop = 0.85;
// A wrong reading of a tone's codes leaves much more of its power off its
// peaks than the right one does: at least this many times as much. The other
// order of the nibbles plays something like the tone (a quiet tone near half
// the rate, swapped in pairs, is a clean low tone), so it must leave far more.
constexpr double kWrongResidueRatio = 2;
constexpr double kWrongOrderResidueRatio = 5;
// Two clean tones, both nearly all at their peaks, say nothing by the ratio of
// what little they leave: the other order must leave this much at least.
constexpr double kLeastWrongOrderResidue = 0.02;
// Of half the rate.
constexpr double kQuarterRate = 0.5;
constexpr double kNearQuarterRate = 0.1;

// ADPCM codes carry their sign in the top bit of each nibble, and a steady
// tone's decoder, at the same step half a period on, takes the same sizes
// with the other sign: where half a period is a whole number of bytes, the
// bytes come back XOR 0x88, and where it is an odd number of codes, each code
// comes back XOR 8 (exactly so from this tool's default encoder, which looks
// ahead; the nearest code rounds the two halves apart now and then). G.711
// and 8-bit PCM negate a sample by its top bit alone (XOR 0x80) and 16-bit
// PCM by two's complement, so under their tables such bytes are never the
// wave's negation: what they play is no symmetric tone, only what a short
// period (of four bytes or fewer, at most two harmonics) leaves any reading.
// Chance matches one byte in 256 and one code in 16; a fade or a tremolo
// changes some of the codes on the way.
constexpr std::size_t kFlipStart = 128;  // bytes
constexpr std::size_t kFlipBytes = 512;
constexpr std::size_t kLongestFlipLag = 80;  // bytes: half of the longest period sought
constexpr double kByteFlipShare = 0.4;
constexpr double kCodeFlipShare = 0.8;

// The most of either share, each over its own threshold: 1 or more is a flip.
double sign_flips(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFlipStart + kLongestFlipLag + kFewestCompared) return 0;
  const std::size_t count = std::min(kFlipBytes, bytes.size() - kFlipStart - kLongestFlipLag);
  const std::uint8_t* earlier = bytes.data() + kFlipStart;
  std::size_t mostBytes = 0;
  std::size_t mostCodes = 0;
  for (std::size_t lag = 1; lag <= kLongestFlipLag; ++lag) {
    const std::uint8_t* later = earlier + lag;
    std::size_t sameBytes = 0;
    std::size_t sameCodes = 0;
    for (std::size_t i = 0; i < count; ++i) {
      sameBytes += (later[i] ^ earlier[i]) == 0x88 ? 1 : 0;
      // 2 lag - 1 codes on: this byte's low code against the high code `lag` bytes on.
      sameCodes += ((earlier[i] & 15u) ^ (later[i] >> 4u)) == 8 ? 1 : 0;
    }
    mostBytes = std::max(mostBytes, sameBytes);
    mostCodes = std::max(mostCodes, sameCodes);
  }
  const double total = static_cast<double>(count);
  return std::max(static_cast<double>(mostBytes) / total / kByteFlipShare,
                  static_cast<double>(mostCodes) / total / kCodeFlipShare);
}

std::vector<std::int16_t> pcm16_samples(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  }
  return samples;
}

void note_tone(Plausibility& reading, std::span<const std::int16_t> samples) {
  const ToneShape shape = tone_shape(samples);
  reading.toneShare = shape.share;
  reading.toneAt = shape.strongest;
}

// Whether the ADPCM reading is a calm, clean tone: its decoder never
// overshoots a limit (an encoder does not choose a code that does, and every
// other kind of data read as ADPCM does, on a fiftieth of its codes or more)
// and its power sits at one frequency or two within the band.
bool adpcm_is_clean_tone(const FormatGuess& guess) {
  const Plausibility& adpcm = guess.plausibility[static_cast<std::size_t>(VoxFormat::adpcm)];
  return guess.adpcm.overdrivenFraction < kCalmOverdriven && adpcm.toneShare >= kCleanToneShare &&
         adpcm.toneAt < kTelephoneBandTop;
}

// The tones of every reading, sought only where the ADPCM reading is calm
// (where a tone's repeating codes would make every reading tie with it).
void shape_tones(FormatGuess& guess, std::span<const std::uint8_t> adpcmBytes,
                 std::span<const std::int16_t> standard, std::span<const std::int16_t> lowFirst,
                 std::span<const std::uint8_t> byteBytes,
                 std::span<const std::uint8_t> pcm16Bytes) {
  if (guess.adpcm.overdrivenFraction >= kCalmOverdriven) return;
  const auto reading = [&](VoxFormat format) -> Plausibility& {
    return guess.plausibility[static_cast<std::size_t>(format)];
  };
  note_tone(reading(VoxFormat::adpcm), standard);
  if (!adpcm_is_clean_tone(guess)) return;
  guess.adpcm.signFlips = sign_flips(adpcmBytes);
  // The other order of the nibbles swaps each pair of samples, which plays a
  // tone at f partly at half the rate less f: a tone near a quarter of the
  // rate plays as itself in either order, and a quiet one, a few steps of the
  // decoder high, much as well either way (its drift shows nothing there
  // either). Their other order is left unjudged, and so not ruled out.
  if (std::abs(reading(VoxFormat::adpcm).toneAt - kQuarterRate) >= kNearQuarterRate &&
      reading(VoxFormat::adpcm).levelDb >= kOrderShownLevelDb) {
    note_tone(reading(VoxFormat::adpcmLowFirst), lowFirst);
  }
  note_tone(reading(VoxFormat::mulaw), expand(byteBytes, kMuLawExpansion));
  note_tone(reading(VoxFormat::alaw), expand(byteBytes, kALawExpansion));
  note_tone(reading(VoxFormat::pcm8), expand(byteBytes, kPcm8Expansion));
  note_tone(reading(VoxFormat::pcm16), pcm16_samples(pcm16Bytes));
}

// Whether another reading is plainly not the ADPCM reading's clean tone. The
// other order: only when it leaves far more off its peaks. Any other reading:
// when the codes flip their signs as ADPCM's do, or when it leaves much more
// off its peaks. Near silence, a standing offset read from a wave of two
// bytes a period, is a fair reading of anything, and is never ruled out.
bool plainly_not_the_tone(const FormatGuess& guess, VoxFormat other) {
  if (!adpcm_is_clean_tone(guess)) return false;
  const Plausibility& adpcm = guess.plausibility[static_cast<std::size_t>(VoxFormat::adpcm)];
  const Plausibility& reading = guess.plausibility[static_cast<std::size_t>(other)];
  if (reading.levelDb < kNearSilenceDb || reading.toneShare <= 0) return false;
  const double residue = 1 - adpcm.toneShare;
  if (other == VoxFormat::adpcmLowFirst) {
    return 1 - reading.toneShare > kWrongOrderResidueRatio * residue &&
           1 - reading.toneShare >= kLeastWrongOrderResidue;
  }
  return guess.adpcm.signFlips >= 1 || 1 - reading.toneShare > kWrongResidueRatio * residue;
}

// The strain of the other order, unless it repeats itself: a loud periodic
// wave strains its decoder in its own order too.
bool other_order_strains(const AdpcmTrace& lowFirst) {
  const bool strained = lowFirst.overdrivenFraction >= kNoiseOverdriven ||
                        lowFirst.largeStepFraction >= kNoiseLargeSteps ||
                        drifts_overdriven(lowFirst);
  return strained && lowFirst.periodicity < kRepeatsItself;
}

bool other_order_fails(const AdpcmTrace& lowFirst, double standardWander, double standardLevelDb) {
  return other_order_strains(lowFirst) || (lowFirst.wander >= kOrderShownWander &&
                                           lowFirst.wander >= kOrderShownRatio * standardWander &&
                                           standardLevelDb >= kOrderShownLevelDb);
}

// Strain shows the order, and so does the other order drifting off far
// more than this one; a milder drift is a sign, never proof (a file cut from
// a longer one drifts in its own order while its decoder's steps catch up).
double order_confidence(const AdpcmTrace& lowFirst, double standardWander) {
  const bool driftsOff =
      lowFirst.wander >= kWandersOff && lowFirst.wander >= kClearWanderRatio * standardWander;
  return other_order_strains(lowFirst) || driftsOff ? 1.0 : kDriftConfidence;
}

// A clean tone whose other order is plainly not that tone shows the order too.
double order_confidence(const FormatGuess& guess, const AdpcmTrace& lowFirst,
                        double standardWander) {
  return plainly_not_the_tone(guess, VoxFormat::adpcmLowFirst)
             ? 1.0
             : order_confidence(lowFirst, standardWander);
}

constexpr double kNearHalfTheRate = -0.5;
// A reading this much better predicted than white noise is some sound, if an odd one.
constexpr double kSomeStructureDb = 3;

// A reading that is some sound: one that repeats itself (a tone's, under any
// reading of its bytes), one that its past predicts well, or near silence that
// sits at zero.
// A wrong reading of speech is predicted by no more than about 6 dB.
constexpr double kPredictedSoundDb = 8;

// A reading at its rails this often that nearly repeats is a loud square
// wave, which the other readings of its bytes may play as a clean tone.
constexpr double kRailWaveRepeats = 0.91;

// A reading with some structure that nearly repeats is a wave with a tremolo
// or dither, which the other readings of its bytes may play as well.
constexpr double kNearlyRepeats = 0.85;

bool sounds(const Plausibility& reading) {
  return reading.periodicity >= kRepeatsItself || reading.predictionGainDb >= kPredictedSoundDb ||
         (reading.clippedFraction >= kRailFraction && reading.periodicity >= kRailWaveRepeats) ||
         (reading.predictionGainDb >= kSomeStructureDb && reading.periodicity >= kNearlyRepeats) ||
         (reading.levelDb < kNearSilenceDb && reading.score >= kPlausibleScore);
}

// A name is firm only when every other reading fails. Where another reading of
// one byte or two a sample is some sound too (periodic content is periodic
// under every reading of its bytes), the content cannot tell them apart: the
// name stays, below a plain verdict, and ADPCM named keeps that reading as its rival.
// Speech and noise under their own table spread their values over one hill,
// whose counts a few hundred samples roughen by a tenth or two beyond a
// smooth climb and fall.
constexpr double kMostRoughness = 0.3;

void doubt_where_others_sound(FormatGuess& guess) {
  // A name other than ADPCM's is plain only when its reading is some sound by
  // itself, or spreads its values as a sound does: scoring best among
  // readings that all shuffle their values (a loud wave's codes, few and in
  // no order under any table) shows nothing.
  if (guess.format && guess.format != VoxFormat::adpcm) {
    const Plausibility& chosen = guess.plausibility[static_cast<std::size_t>(*guess.format)];
    if (!sounds(chosen) && chosen.histogramRoughness - chosen.histogramPeak >= kMostRoughness) {
      guess.confidence = std::min(guess.confidence, kDriftConfidence);
    }
  }
  // A reading whose neighbours mostly change sign is a wave near half the
  // sampling rate, which every reading of its bytes is as well: no firm name.
  // A clean ADPCM tone within the band is no such wave, whatever its neighbours do.
  const bool cleanTone = guess.format == VoxFormat::adpcm && adpcm_is_clean_tone(guess);
  if (guess.format && !cleanTone &&
      guess.plausibility[static_cast<std::size_t>(*guess.format)].neighbourCorrelation <
          kNearHalfTheRate) {
    guess.confidence = std::min(guess.confidence, kTieConfidence);
  }
  // "None of these" is firm only when no reading is any sound.
  if (!guess.format) {
    for (const Plausibility& reading : guess.plausibility) {
      if (reading.predictionGainDb >= kSomeStructureDb || sounds(reading)) {
        guess.confidence = std::min(guess.confidence, kUnclearConfidence);
      }
    }
  }
  for (const VoxFormat other :
       {VoxFormat::mulaw, VoxFormat::alaw, VoxFormat::pcm8, VoxFormat::pcm16}) {
    const Plausibility& reading = guess.plausibility[static_cast<std::size_t>(other)];
    // The codes of a clean ADPCM tone repeat, and so every other reading of
    // them: one that is plainly not that tone does not tie with it.
    if (cleanTone && plainly_not_the_tone(guess, other)) continue;
    // So is any reading with some structure, or near silence, whose
    // neighbours mostly change sign, whichever is named (a wave of two
    // samples a period).
    if (guess.format &&
        (reading.predictionGainDb >= kSomeStructureDb || reading.levelDb < kNearSilenceDb) &&
        reading.neighbourCorrelation < kNearHalfTheRate) {
      guess.confidence = std::min(guess.confidence, kTieConfidence);
    }
    // A 16-bit reading of a loud wave whose edges jump either way (a sawtooth
    // at a period dividing the rate) repeats less well, yet is that wave.
    const bool wave16 = other == VoxFormat::pcm16 &&
                        reading.predictionGainDb >= kStructuredReadingDb &&
                        reading.periodicity >= kNearlyRepeats;
    if (guess.format == other || !(sounds(reading) || wave16)) continue;
    // 16-bit PCM, which a wave of one byte a sample can pass for, is then not
    // acted on even by -f auto.
    guess.confidence = std::min(guess.confidence, guess.format && guess.format != VoxFormat::pcm16
                                                      ? kTieConfidence
                                                      : kUnclearConfidence);
    if (guess.format == VoxFormat::adpcm &&
        (!guess.rival ||
         reading.score > guess.plausibility[static_cast<std::size_t>(*guess.rival)].score)) {
      guess.rival = other;
    }
  }
}

// How far apart the counts of the even and the odd bytes are (0 to 1). In
// 16-bit PCM the low bytes spread evenly and the high bytes gather near zero;
// data of one byte a sample (G.711, 8-bit PCM) spreads alike in both.
constexpr double kLeastPcm16Split = 0.25;

double even_odd_split(std::span<const std::uint8_t> bytes) {
  std::array<std::int32_t, 256> difference{};
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    ++difference[bytes[i]];
    --difference[bytes[i + 1]];
  }
  double apart = 0;
  for (const std::int32_t count : difference) apart += std::abs(count);
  return apart / std::max<double>(1, static_cast<double>(bytes.size()));
}

// Whether bytes whose ADPCM reading is calm may still read as something else:
// most of them one value (near silence under some reading), or repeating
// (a tone, under every reading). Then the whole look decides.
constexpr std::size_t kQuickLookBytes = 1024;
constexpr std::size_t kLongestBytePeriod = 160;

// Repetition shows within a few hundred bytes: counted in one byte each,
// which the processor compares many at a time. Whether, at some lag, at least
// one in `share` of the bytes compared is the byte a lag back.
constexpr std::size_t kComparedBytes = 240;

bool bytes_repeat(std::span<const std::uint8_t> bytes, std::size_t share) {
  const std::uint8_t* later = bytes.data() + kLongestBytePeriod;
  for (std::size_t lag = 1; lag <= kLongestBytePeriod; ++lag) {
    const std::uint8_t* earlier = later - lag;
    std::uint8_t same = 0;
    for (std::size_t i = 0; i < kComparedBytes; ++i) {
      same = static_cast<std::uint8_t>(same + (later[i] == earlier[i] ? 1 : 0));
    }
    if (same * share >= kComparedBytes) return true;
  }
  return false;
}

bool may_read_otherwise(std::span<const std::uint8_t> head) {
  const std::span<const std::uint8_t> bytes = head.first(std::min(head.size(), kQuickLookBytes));
  if (bytes.size() < kQuickLookBytes) return true;
  std::array<std::uint32_t, 256> counts{};
  for (const std::uint8_t byte : bytes) ++counts[byte];
  if (*std::max_element(counts.begin(), counts.end()) * 4 >= bytes.size()) return true;
  return bytes_repeat(bytes, 2);
}

// Within this much prediction, the two orders of the nibbles read alike.
constexpr double kSameOrderDb = 1;

// The ADPCM reading is some sound: ADPCM it is, in the order of nibbles that
// does not drift, unless another reading fits as well, which only lowers the
// confidence (ADPCM wins a tie).
void name_adpcm(FormatGuess& guess, std::span<const std::uint8_t> bytes,
                const AdpcmReading& standard, const AdpcmTrace& lowFirst) {
  const Plausibility& adpcm = guess.plausibility[0];
  for (const VoxFormat other :
       {VoxFormat::mulaw, VoxFormat::alaw, VoxFormat::pcm8, VoxFormat::pcm16}) {
    const Plausibility& reading = guess.plausibility[static_cast<std::size_t>(other)];
    const bool fits = reading.score >= kPlausibleScore &&
                      reading.predictionGainDb >= kStructuredReadingDb &&
                      reading.score > adpcm.score - 2 * kClearMargin;
    if (fits && !plainly_not_the_tone(guess, other) &&
        (!guess.rival ||
         reading.score > guess.plausibility[static_cast<std::size_t>(*guess.rival)].score)) {
      guess.rival = other;
    }
  }
  // Each order's drift under the rule that drifts least.
  double standardWander = guess.adpcm.wander;
  double lowFirstWander = lowFirst.wander;
  if (standardWander >= kWandersOff) {
    standardWander = std::min(standardWander, wander_multiplied(bytes, false));
    lowFirstWander = std::min(lowFirstWander, wander_multiplied(bytes, true));
  }
  const double ratio = standardWander / std::max(lowFirstWander, 1e-9);
  // A periodic signal drifts too when its file starts in the middle of it, and
  // its other order repeats as well: that is no sign of the order.
  const bool drifts = standardWander >= kWandersOff && ratio >= kWanderRatio &&
                      !is_noise(lowFirst) &&
                      periodicity_of_changes(standard.signal) < kRepeatsItself;
  if (drifts) {
    guess.format = VoxFormat::adpcmLowFirst;
    // Drift is a sign, never proof: a loud sawtooth cut mid-period drifts
    // in its own order too, so the order is never named firmly.
    guess.confidence =
        std::clamp(std::log(ratio / kWanderRatio) / std::log(kClearWanderRatio / kWanderRatio), 0.0,
                   kDriftConfidence);
  } else {
    guess.format = VoxFormat::adpcm;
    guess.confidence = standardWander >= kWandersOff
                           ? kTieConfidence
                           : order_confidence(guess, lowFirst, guess.adpcm.wander);
  }
  if (guess.rival) guess.confidence = std::min(guess.confidence, kTieConfidence);
  // Loud content with gaps (DTMF, a square wave's edges) strains its decoder
  // in its own order, and in the other one sits at large steps without
  // overshooting: strain shows nothing then, but the other order reading
  // as good a sound does. The standard order is kept, unsure.
  const Plausibility& otherOrder =
      guess.plausibility[static_cast<std::size_t>(VoxFormat::adpcmLowFirst)];
  if (guess.format == VoxFormat::adpcm && !plainly_not_the_tone(guess, VoxFormat::adpcmLowFirst) &&
      (otherOrder.score > adpcm.score - kClearMargin ||
       (otherOrder.score > adpcm.score - 2 * kClearMargin &&
        otherOrder.predictionGainDb > adpcm.predictionGainDb - kSameOrderDb))) {
    guess.confidence = std::min(guess.confidence, kTieConfidence);
  }
}

}  // namespace

FormatGuess detect_format(std::span<const std::uint8_t> head) {
  FormatGuess guess;
  if (const std::size_t idle = idle_start(head); head.size() - idle >= kFewestDetectionBytes) {
    guess.idleBytes = idle;
    head = head.subspan(idle);
  }
  head = head.first(std::min(head.size(), kDetectionBytes));
  // ADPCM is read over the same span of time as the others: it holds two
  // samples a byte, so from the first half.
  const std::span<const std::uint8_t> adpcmBytes =
      head.first(std::min(head.size() / 2, kAdpcmLookBytes));
  if (head.size() >= kFewestDetectionBytes) {
    // Most files are settled by the first half second of their ADPCM reading.
    // unless the bytes may read as something else, or the other order of the
    // nibbles reads as well.
    const std::span<const std::uint8_t> calmBytes =
        adpcmBytes.first(std::min(adpcmBytes.size(), kCalmLookBytes));
    const CalmStart calm = starts_calm(calmBytes);
    if (calm.calm && !may_read_otherwise(head)) {
      const AdpcmTrace otherOrder = other_order_trace(calmBytes, calm.otherOrder);
      if (other_order_fails(otherOrder, calm.wander, calm.levelDb)) {
        guess.format = VoxFormat::adpcm;
        guess.confidence = order_confidence(otherOrder, calm.wander);
        return guess;
      }
    }
    // Random bytes show themselves in their first kilobyte, read every way.
    // Its ADPCM reading's strain, then whether its bytes repeat (the codes of a
    // loud periodic wave, which strains its decoder too, do), then every other reading.
    const AdpcmReading first = read_adpcm(head.first(kFirstLookBytes / 2), false,
                                          /*measureWander=*/false, /*seekRepetition=*/false);
    if (is_plain_noise(first.trace) && !bytes_repeat(head, kRepeatingShare) &&
        plainly_no_sound(head)) {
      guess.adpcm = first.trace;
      guess.adpcmReadingIsNoise = true;
      guess.confidence = 1.0;
      return guess;
    }
  }
  // The other order is needed by all but a short file or text, where its
  // reading costs next to nothing beside the standard one's.
  AdpcmReading standard;
  AdpcmReading lowFirst;
  read_adpcm_both_orders(adpcmBytes, standard, lowFirst);
  guess.adpcm = standard.trace;
  guess.adpcmReadingIsNoise = is_noise(standard.trace);
  if (head.size() < kFewestDetectionBytes) {
    guess.tooShort = true;
    guess.format = VoxFormat::adpcm;
    // What there is of a short file still shows a noise reading.
    guess.adpcmReadingIsNoise = head.size() >= 64 && guess.adpcmReadingIsNoise;
    return guess;
  }
  // A few printable bytes over and over (what a periodic wave's codes may be) are not text.
  if (looks_like_text(head) && distinct_bytes(head) >= kFewestTextBytes && has_blanks(head)) {
    guess.confidence = 1.0;
    return guess;
  }
  // The other order: strained and not repeating itself, it is ruled out.
  const std::span<const std::uint8_t> byteBytes = head.first(std::min(head.size(), kByteLookBytes));
  const ByteCounts byteCounts = count_bytes(byteBytes);
  guess.plausibility[static_cast<std::size_t>(VoxFormat::adpcm)] = judge_adpcm(standard);
  guess.plausibility[static_cast<std::size_t>(VoxFormat::adpcmLowFirst)] = judge_adpcm(lowFirst);
  guess.plausibility[static_cast<std::size_t>(VoxFormat::mulaw)] =
      judge_bytewise(byteBytes, byteCounts, kMuLawExpansion, kMuLawOrder, /*seekPeriodicity=*/true);
  guess.plausibility[static_cast<std::size_t>(VoxFormat::alaw)] =
      judge_bytewise(byteBytes, byteCounts, kALawExpansion, kALawOrder, /*seekPeriodicity=*/true);
  guess.plausibility[static_cast<std::size_t>(VoxFormat::pcm8)] =
      judge_bytewise(byteBytes, byteCounts, kPcm8Expansion, kPcm8Order, /*seekPeriodicity=*/true);
  guess.plausibility[static_cast<std::size_t>(VoxFormat::pcm16)] =
      judge_pcm16(head.first(std::min(head.size(), 2 * kByteLookBytes)), /*seekPeriodicity=*/true);
  weigh_roughness(guess.plausibility);
  if (!guess.adpcmReadingIsNoise) {
    shape_tones(guess, adpcmBytes, standard.signal, lowFirst.signal, byteBytes,
                head.first(std::min(head.size(), 2 * kByteLookBytes)));
    name_adpcm(guess, adpcmBytes, standard, lowFirst.trace);
    doubt_where_others_sound(guess);
    return guess;
  }
  std::vector<VoxFormat> candidates = {VoxFormat::mulaw, VoxFormat::alaw, VoxFormat::pcm8,
                                       VoxFormat::pcm16};
  if (!is_noise(lowFirst.trace)) candidates.push_back(VoxFormat::adpcmLowFirst);
  rank(guess, candidates);
  // The order of the nibbles is never named firmly (see name_adpcm).
  if (guess.format == VoxFormat::adpcmLowFirst) {
    guess.confidence = std::min(guess.confidence, kDriftConfidence);
  }
  // An ADPCM reading that strains its decoder yet scores as a plausible sound
  // (a loud wave that nearly repeats) has not failed: no other name is firm.
  // G.711 and linear PCM read as ADPCM score far below.
  if (guess.format &&
      guess.plausibility[static_cast<std::size_t>(VoxFormat::adpcm)].score >= kPlausibleScore) {
    guess.confidence = std::min(guess.confidence, kTieConfidence);
  }
  // Nothing else fits, but the ADPCM reading is not plainly random either (a
  // recording clipped hard at the source sits at its largest steps): ADPCM,
  // unsure.
  if (!guess.format && !is_plain_noise(standard.trace)) {
    guess.format = VoxFormat::adpcm;
    guess.confidence = kUnclearConfidence;
  }
  doubt_where_others_sound(guess);
  // 16-bit PCM is named only where its bytes split as its samples do.
  if (guess.format == VoxFormat::pcm16 && even_odd_split(byteBytes) < kLeastPcm16Split) {
    guess.confidence = std::min(guess.confidence, kUnclearConfidence);
  }
  return guess;
}

bool is_confident(const FormatGuess& guess) {
  return !guess.tooShort && guess.confidence >= kFirmConfidence;
}

bool converts_as_other_by_default(const FormatGuess& guess) {
  return !guess.tooShort && guess.adpcmReadingIsNoise && guess.format &&
         *guess.format != VoxFormat::adpcm && guess.confidence >= kPlainOtherConfidence;
}

bool may_hold_other_than_adpcm(const FormatGuess& guess) {
  if (guess.tooShort) return guess.adpcmReadingIsNoise;
  return guess.format != VoxFormat::adpcm || guess.rival.has_value();
}

}  // namespace sondrel
