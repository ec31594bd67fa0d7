// Hearing whether a recording was made at 6000 or 8000 Hz from its samples read at 8000.
#include "codecs/rate_detection.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace sondrel {

namespace {

constexpr double kReadRate = 8000;
// 128 ms frames: fine enough (7.8 Hz a bin) to part ringback's 440 and 480 Hz.
constexpr std::size_t kFrameSamples = 1024;
constexpr std::size_t kBins = kFrameSamples / 2 + 1;
constexpr double kBinHz = kReadRate / kFrameSamples;
// One frame is analysed in every two: what the cues measure (medians,
// averages, counts of tones) needs only samples of the sound, and hearing
// must cost next to nothing beside a probe.
constexpr std::size_t kFrameStep = 2 * kFrameSamples;
// The pitch is sought in the band under 2 kHz, where a voice's first
// harmonics lie: its correlation at 4000 lags a second, from a transform of
// half the size.
constexpr std::size_t kPitchBins = kBins / 2 + 1;
constexpr std::size_t kPitchTransform = 2 * (kPitchBins - 1);
constexpr double kPitchLagRate = kReadRate / 2;
constexpr double kRaised = 4.0 / 3.0;  // what reading 6000 Hz samples at 8000 does to a frequency

using Complex = std::complex<float>;

// The transform of real frames of a power of two points, done as a complex
// transform of half as many (even samples real, odd imaginary) and untangled.
// Real and imaginary parts stand in arrays of their own, so that the
// butterflies run several at once; twiddles and the Hann window are made once.
class Fft {
 public:
  explicit Fft(std::size_t points)
      : points_(points),
        half_(points / 2),
        twiddles_(points / 2),
        stageReal_(points / 2),
        stageImaginary_(points / 2),
        untangleReal_(points / 2),
        untangleImaginary_(points / 2),
        reversed_(points / 2),
        window_(points) {
    for (std::size_t i = 0; i < twiddles_.size(); ++i) {
      const double angle =
          -2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(points);
      twiddles_[i] =
          Complex(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
      untangleReal_[i] = twiddles_[i].real();
      untangleImaginary_[i] = twiddles_[i].imag();
    }
    // Each stage's twiddles in the order its butterflies take them.
    std::size_t next = 0;
    for (std::size_t span = 1; span < half_; span *= 2) {
      for (std::size_t k = 0; k < span; ++k) {
        const Complex twiddle = twiddles_[k * (half_ / span)];
        stageReal_[next] = twiddle.real();
        stageImaginary_[next++] = twiddle.imag();
      }
    }
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < half_) ++bits;
    for (std::size_t i = 0; i < half_; ++i) {
      std::size_t reversed = 0;
      for (std::size_t bit = 0; bit < bits; ++bit) reversed |= ((i >> bit) & 1) << (bits - 1 - bit);
      reversed_[i] = reversed;
    }
    for (std::size_t i = 0; i < points; ++i) {
      window_[i] =
          static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                                  static_cast<double>(points)));
    }
  }

  std::size_t points() const { return points_; }
  std::size_t bins() const { return half_ + 1; }
  double bin_hz() const { return kReadRate / static_cast<double>(points_); }

  // Scratch space for one transform.
  struct Work {
    explicit Work(const Fft& fft)
        : input(fft.points()),
          real(fft.points() / 2),
          imaginary(fft.points() / 2),
          bins(fft.bins()) {}
    std::vector<float> input;
    std::vector<float> real;
    std::vector<float> imaginary;
    std::vector<Complex> bins;  // the output
  };

  // Bin k (0 < k < points / 2) of the real transform, from the half-size
  // complex transform of the samples taken in pairs: the transforms of the
  // even and of the odd samples, parted again and put together.
  Complex untangled(const float* real, const float* imaginary, std::size_t k) const {
    const float evenReal = 0.5f * (real[k] + real[half_ - k]);
    const float evenImaginary = 0.5f * (imaginary[k] - imaginary[half_ - k]);
    const float oddReal = 0.5f * (imaginary[k] + imaginary[half_ - k]);
    const float oddImaginary = -0.5f * (real[k] - real[half_ - k]);
    const float cosine = untangleReal_[k];
    const float sine = untangleImaginary_[k];
    return {evenReal + cosine * oddReal - sine * oddImaginary,
            evenImaginary + cosine * oddImaginary + sine * oddReal};
  }

  // Bins 0 to points / 2 of the transform of work.input (points real values).
  void transform(Work& work) const {
    butterflies(work);
    const float* real = work.real.data();
    const float* imaginary = work.imaginary.data();
    std::vector<Complex>& output = work.bins;
    output[0] = Complex(real[0] + imaginary[0], 0.0f);
    output[half_] = Complex(real[0] - imaginary[0], 0.0f);
    for (std::size_t k = 1; k < half_; ++k) output[k] = untangled(real, imaginary, k);
  }

  // The power spectrum of one frame of `samples` under the Hann window, and
  // its energy from bin `firstBin` on.
  double power_of(std::span<const std::int16_t> samples, Work& work, std::span<float> power,
                  std::size_t firstBin) const {
    for (std::size_t i = 0; i < points_; ++i) {
      work.input[i] = window_[i] * static_cast<float>(samples[i]) * (1.0f / 32768.0f);
    }
    butterflies(work);
    // The bins untangled as transform() does, straight into their power.
    const float* real = work.real.data();
    const float* imaginary = work.imaginary.data();
    power[0] = std::norm(Complex(real[0] + imaginary[0], 0.0f));
    power[half_] = std::norm(Complex(real[0] - imaginary[0], 0.0f));
    for (std::size_t k = 1; k < half_; ++k) {
      const Complex bin = untangled(real, imaginary, k);
      power[k] = bin.real() * bin.real() + bin.imag() * bin.imag();
    }
    // Four sums in turn: one alone waits on each addition before the next.
    std::array<double, 4> sums{};
    std::size_t bin = firstBin;
    for (; bin + 4 <= power.size(); bin += 4) {
      for (std::size_t lane = 0; lane < 4; ++lane) sums[lane] += power[bin + lane];
    }
    for (; bin < power.size(); ++bin) sums[0] += power[bin];
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
  }

 private:
  // The complex transform of work.input's even (real) and odd (imaginary)
  // samples, into work.real and work.imaginary.
  void butterflies(Work& work) const {
    float* real = work.real.data();
    float* imaginary = work.imaginary.data();
    for (std::size_t i = 0; i < half_; ++i) {
      real[reversed_[i]] = work.input[2 * i];
      imaginary[reversed_[i]] = work.input[2 * i + 1];
    }
    // The first two stages at once: their twiddles are 1 and -i, and their
    // butterflies, one or two in a row, are too short to run several at once
    // in the general loop, where they took nearly half the time.
    for (std::size_t start = 0; start < half_; start += 4) {
      const float r0 = real[start] + real[start + 1];
      const float i0 = imaginary[start] + imaginary[start + 1];
      const float r1 = real[start] - real[start + 1];
      const float i1 = imaginary[start] - imaginary[start + 1];
      const float r2 = real[start + 2] + real[start + 3];
      const float i2 = imaginary[start + 2] + imaginary[start + 3];
      const float r3 = real[start + 2] - real[start + 3];
      const float i3 = imaginary[start + 2] - imaginary[start + 3];
      real[start] = r0 + r2;
      imaginary[start] = i0 + i2;
      real[start + 2] = r0 - r2;
      imaginary[start + 2] = i0 - i2;
      // (r3 + i i3) times -i is i3 - i r3.
      real[start + 1] = r1 + i3;
      imaginary[start + 1] = i1 - r3;
      real[start + 3] = r1 - i3;
      imaginary[start + 3] = i1 + r3;
    }
    // Each stage's twiddles follow the previous stage's: spans 1 and 2 took 3.
    const float* twiddleReal = stageReal_.data() + 3;
    const float* twiddleImaginary = stageImaginary_.data() + 3;
    for (std::size_t span = 4; span < half_; span *= 2) {
      // Short spans with their length fixed, so that each group's
      // butterflies run together; the rest in the general loop.
      if (span == 4) {
        stage<4>(real, imaginary, span, twiddleReal, twiddleImaginary);
      } else if (span == 8) {
        stage<8>(real, imaginary, span, twiddleReal, twiddleImaginary);
      } else {
        stage<0>(real, imaginary, span, twiddleReal, twiddleImaginary);
      }
      twiddleReal += span;
      twiddleImaginary += span;
    }
  }

  // One stage's butterflies, groups of 2 * span in a row (`Span`: the span
  // when fixed, 0 when not).
  template <std::size_t Span>
  void stage(float* real, float* imaginary, std::size_t span, const float* twiddleReal,
             const float* twiddleImaginary) const {
    const std::size_t length = Span == 0 ? span : Span;
    for (std::size_t start = 0; start < half_; start += 2 * length) {
      butterflies_of_group(real + start, imaginary + start, real + start + length,
                           imaginary + start + length, twiddleReal, twiddleImaginary, length);
    }
  }

  // `count` butterflies in a row. The halves of a group never overlap, nor
  // the twiddles either, which the compiler is told: it then runs several
  // at once, without a check before each group.
  static void butterflies_of_group(float* __restrict lowReal, float* __restrict lowImaginary,
                                   float* __restrict highReal, float* __restrict highImaginary,
                                   const float* __restrict twiddleReal,
                                   const float* __restrict twiddleImaginary, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
      const float oddReal = highReal[k] * twiddleReal[k] - highImaginary[k] * twiddleImaginary[k];
      const float oddImaginary =
          highReal[k] * twiddleImaginary[k] + highImaginary[k] * twiddleReal[k];
      highReal[k] = lowReal[k] - oddReal;
      highImaginary[k] = lowImaginary[k] - oddImaginary;
      lowReal[k] += oddReal;
      lowImaginary[k] += oddImaginary;
    }
  }

  std::size_t points_;
  std::size_t half_;
  std::vector<Complex> twiddles_;  // of the full size, points / 2 of them
  std::vector<float> stageReal_;
  std::vector<float> stageImaginary_;
  // The same twiddles in arrays of their own for the untangling: read as
  // complex values, each was assembled through memory, which stalled.
  std::vector<float> untangleReal_;
  std::vector<float> untangleImaginary_;
  std::vector<std::size_t> reversed_;
  std::vector<float> window_;
};

const Fft& frame_fft() {
  static const Fft fft(kFrameSamples);
  return fft;
}

const Fft& pitch_fft() {
  static const Fft fft(kPitchTransform);
  return fft;
}

// Frames of 32 ms, a step of 16: short enough that the quickest DTMF digits
// (40 ms, 30 once raised by 4/3) fill one nearly.
constexpr std::size_t kShortFrameSamples = 256;
constexpr std::size_t kShortFrameStep = 128;

const Fft& short_fft() {
  static const Fft fft(kShortFrameSamples);
  return fft;
}

// ---- Tones ----------------------------------------------------------------

// Tones a telephone line plays alone: test tones, fax and modem answer and
// calling tones, single-frequency dial and ringing tones, the special
// information tones.
constexpr double kSingleTones[] = {1004, 1000, 2100, 1100,  2600,   400,    425, 440,  450,
                                   350,  480,  620,  913.8, 1370.6, 1776.7, 950, 1400, 1800};
// The special information tones: three steps in turn, each at one of its
// frequencies. All three heard at one reading say that reading as a pair
// does: two of them may be notes of a tune (913.8 and 1370.6 Hz are a fifth
// apart), but no scale, however tuned, holds all three within 0.6%.
constexpr std::array<std::array<double, 2>, 3> kInformationSteps = {
    {{913.8, 950}, {1370.6, 1400}, {1776.7, 1800}}};
// DTMF: one of each group at once.
constexpr double kDtmfLow[] = {697, 770, 852, 941};
constexpr double kDtmfHigh[] = {1209, 1336, 1477, 1633};
// Call-progress pairs: dial, ringback, busy and reorder, and the UK's ringing tone.
constexpr std::pair<double, double> kProgressPairs[] = {
    {350, 440}, {440, 480}, {480, 620}, {400, 450}};

// The on and off times, in seconds and in turn from an "on", with which the
// pairs above sound: ringback 2 s on, 4 off; busy 0.5 and 0.5; reorder, on the
// busy tone's pair, 0.25 and 0.25; the UK's ringing tone twice 0.4 on with
// 0.2 off, then 2 off. The dial tone is steady, and has none.
constexpr double kRingbackTimes[] = {2.0, 4.0};
constexpr double kBusyTimes[] = {0.5, 0.5};
constexpr double kReorderTimes[] = {0.25, 0.25};
constexpr double kUkRingingTimes[] = {0.4, 0.2, 0.4, 2.0};
struct Cadence {
  std::size_t pair;  // in kProgressPairs
  std::span<const double> onOff;
};
constexpr Cadence kCadences[] = {
    {1, kRingbackTimes}, {2, kBusyTimes}, {2, kReorderTimes}, {3, kUkRingingTimes}};
// Generators hold each time within a tenth of its standard, as the standards
// ask; read at the other rate every time moves by a third, far outside that.
constexpr double kCadenceTolerance = 0.1;

// Generators keep these within a few tenths of a percent; the same tones
// raised by 4/3 all lie at least 1.2% from any standard one.
constexpr double kToneTolerance = 0.006;

bool near(double frequency, double standard) {
  return std::abs(frequency - standard) <= kToneTolerance * standard;
}

bool is_single_tone(double frequency) {
  return std::any_of(std::begin(kSingleTones), std::end(kSingleTones),
                     [&](double standard) { return near(frequency, standard); });
}

bool in_group(double frequency, std::span<const double> group) {
  return std::any_of(group.begin(), group.end(),
                     [&](double standard) { return near(frequency, standard); });
}

// Which standard pair two tones are, as a bit: the sixteen DTMF digits, then
// the call-progress pairs; 0 for none.
constexpr unsigned kDtmfDigitBits = 0xFFFFu;
unsigned pair_bit(double low, double high) {
  for (std::size_t row = 0; row < std::size(kDtmfLow); ++row) {
    for (std::size_t column = 0; column < std::size(kDtmfHigh); ++column) {
      if (near(low, kDtmfLow[row]) && near(high, kDtmfHigh[column])) {
        return 1u << (row * std::size(kDtmfHigh) + column);
      }
    }
  }
  for (std::size_t pair = 0; pair < std::size(kProgressPairs); ++pair) {
    if (near(low, kProgressPairs[pair].first) && near(high, kProgressPairs[pair].second)) {
      return 1u << (std::size(kDtmfLow) * std::size(kDtmfHigh) + pair);
    }
  }
  return 0;
}

bool is_tone_pair(double low, double high) {
  if (in_group(low, kDtmfLow) && in_group(high, kDtmfHigh)) return true;
  return std::any_of(std::begin(kProgressPairs), std::end(kProgressPairs), [&](const auto& pair) {
    return near(low, pair.first) && near(high, pair.second);
  });
}

// One or two steady tones found in a frame, at their measured frequencies.
struct FrameTones {
  std::size_t count = 0;  // 0: not a frame of tones
  double low = 0;
  double high = 0;
};

// Whether the frame's tones are standard ones when read at `scale` times
// their true frequency.
// `dtmfOnly`: only DTMF pairs count, whose frequencies no chord or melody
// shares (short frames blur what lies closer together).
bool explained(const FrameTones& tones, double scale, bool dtmfOnly) {
  if (dtmfOnly) {
    return tones.count == 2 && in_group(tones.low / scale, kDtmfLow) &&
           in_group(tones.high / scale, kDtmfHigh);
  }
  if (tones.count == 1) return is_single_tone(tones.low / scale);
  return is_tone_pair(tones.low / scale, tones.high / scale);
}

// The peak's frequency from the bins around it, by a parabola through their
// logarithms (near exact for the Hann window's main lobe).
double peak_frequency(std::span<const float> power, std::size_t bin, double binHz) {
  const double left = std::log(std::max(power[bin - 1], 1e-20f));
  const double centre = std::log(std::max(power[bin], 1e-20f));
  const double right = std::log(std::max(power[bin + 1], 1e-20f));
  const double denominator = left - 2 * centre + right;
  const double offset = denominator < 0 ? 0.5 * (left - right) / denominator : 0;
  return (static_cast<double>(bin) + std::clamp(offset, -0.5, 0.5)) * binHz;
}

constexpr std::size_t kFirstBin = 4;       // ~31 Hz: below it, hum and offset
constexpr std::size_t kPeakHalfWidth = 4;  // the window's main lobe and a little leakage
constexpr double kToneEnergyShare = 0.92;  // a frame of tones holds nearly all its energy there
constexpr double kSecondToneShare = 0.03;  // a second tone at least this against the frame

// The loudest bin from `first` up to, not including, `end`, if louder than `bestPower`.
// Eight bins are scanned at once, each lane keeping its own loudest; the
// loudest of the lanes, the first of them where they tie, is the first
// loudest bin, as one bin at a time finds it.
void loudest_between(std::span<const float> power, std::size_t first, std::size_t end,
                     std::size_t& best, float& bestPower) {
  constexpr std::size_t kLanes = 8;
  std::size_t bin = first;
  if (end - std::min(end, first) >= kLanes) {
    std::array<float, kLanes> lanePower;
    std::array<std::uint32_t, kLanes> laneBin;
    lanePower.fill(-1.0f);
    laneBin.fill(0);
    for (; bin + kLanes <= end; bin += kLanes) {
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        const float value = power[bin + lane];
        const bool louder = value > lanePower[lane];
        lanePower[lane] = louder ? value : lanePower[lane];
        laneBin[lane] = louder ? static_cast<std::uint32_t>(bin + lane) : laneBin[lane];
      }
    }
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      if (lanePower[lane] > bestPower ||
          (lanePower[lane] == bestPower && lanePower[lane] >= 0 && laneBin[lane] < best)) {
        bestPower = lanePower[lane];
        best = laneBin[lane];
      }
    }
  }
  for (; bin < end; ++bin) {
    if (power[bin] > bestPower) {
      bestPower = power[bin];
      best = bin;
    }
  }
}

// The loudest bin, leaving out the peak around `skipCentre` unless it is 0;
// 0 when there is none. The bins on either side of the peak are scanned
// apart, which spares each bin a test of where it lies.
std::size_t loudest_bin(std::span<const float> power, std::size_t skipCentre) {
  std::size_t best = 0;
  float bestPower = -1;
  const std::size_t end = power.size() - 1;
  if (skipCentre == 0) {
    loudest_between(power, kFirstBin, end, best, bestPower);
    return best;
  }
  const std::size_t skipFirst = skipCentre - std::min(skipCentre, kPeakHalfWidth);
  loudest_between(power, kFirstBin, std::max(kFirstBin, skipFirst), best, bestPower);
  loudest_between(power, std::max(kFirstBin, skipCentre + kPeakHalfWidth + 1), end, best,
                  bestPower);
  return best;
}

double energy_around(std::span<const float> power, std::size_t bin) {
  double sum = 0;
  const std::size_t first = std::max(kFirstBin, bin - std::min(bin, kPeakHalfWidth));
  const std::size_t last = std::min(power.size() - 1, bin + kPeakHalfWidth);
  for (std::size_t i = first; i <= last; ++i) sum += power[i];
  return sum;
}

FrameTones find_tones(std::span<const float> power, double energy, double binHz) {
  FrameTones tones;
  const std::size_t first = loudest_bin(power, 0);
  if (first == 0) return tones;
  const double firstEnergy = energy_around(power, first);
  const std::size_t second = loudest_bin(power, first);
  const double secondEnergy = second == 0 ? 0 : energy_around(power, second);
  if (firstEnergy >= kToneEnergyShare * energy) {
    tones.count = 1;
    tones.low = peak_frequency(power, first, binHz);
    return tones;
  }
  if (secondEnergy >= kSecondToneShare * energy &&
      firstEnergy + secondEnergy >= kToneEnergyShare * energy) {
    tones.count = 2;
    const double a = peak_frequency(power, first, binHz);
    const double b = peak_frequency(power, second, binHz);
    tones.low = std::min(a, b);
    tones.high = std::max(a, b);
  }
  return tones;
}

void count_tones(const FrameTones& tones, RateCues& cues, bool dtmfOnly = false) {
  if (tones.count == 0) return;
  const bool at8000 = explained(tones, 1, dtmfOnly);
  const bool at6000 = explained(tones, kRaised, dtmfOnly);
  if (at8000 && at6000) {
    ++cues.toneFramesBoth;
  } else if (at8000) {
    ++cues.toneFrames8000;
  } else if (at6000) {
    ++cues.toneFrames6000;
  } else {
    ++cues.toneFramesOther;
  }
  if (at8000 != at6000 && tones.count == 2) {
    const double scale = at8000 ? 1 : kRaised;
    cues.tonePairs |= pair_bit(tones.low / scale, tones.high / scale);
  }
  if (tones.count == 1 && at8000 != at6000) {
    const double scale = at8000 ? 1 : kRaised;
    for (std::size_t step = 0; step < kInformationSteps.size(); ++step) {
      for (const double standard : kInformationSteps[step]) {
        if (near(tones.low / scale, standard)) cues.informationTones |= 1u << step;
      }
    }
  }
}

// ---- Voice ----------------------------------------------------------------

constexpr double kLowestPitchHz = 60;
constexpr double kHighestPitchHz = 500;
constexpr double kVoicedCorrelation = 0.5;
// A voice's pitch moves within a frame, which blurs the correlation at one
// period less than at two: the shorter period is taken from this share on.
constexpr double kShorterPeriodShare = 0.8;

// The pitch of a frame from its autocorrelation (the inverse transform of its
// power spectrum), or 0 when the frame is not clearly periodic. The best lag
// is the period, unless a half or a third of it correlates nearly as well:
// then the period is that shorter one, and the best lag spanned two or three.
double pitch_of(std::span<const float> autocorrelation) {
  constexpr auto kShortest = static_cast<std::size_t>(kPitchLagRate / kHighestPitchHz);
  constexpr auto kLongest = static_cast<std::size_t>(kPitchLagRate / kLowestPitchHz);
  // The Hann window tapers the correlation of long lags by this: undone.
  static const auto kTaper = [] {
    std::array<double, kLongest + 2> taper{};
    for (std::size_t lag = 0; lag < taper.size(); ++lag) {
      const double x = static_cast<double>(lag) / static_cast<double>(kPitchTransform);
      taper[lag] = (1 - x) * (2.0 / 3 + std::cos(2 * std::numbers::pi * x) / 3) +
                   std::sin(2 * std::numbers::pi * x) / (2 * std::numbers::pi);
    }
    return taper;
  }();
  const double zeroLag = autocorrelation[0];
  if (zeroLag <= 0) return 0;
  std::array<double, kLongest + 2> correlation{};
  for (std::size_t lag = kShortest - 2; lag < correlation.size(); ++lag) {
    correlation[lag] = autocorrelation[lag] / (zeroLag * std::max(kTaper[lag], 0.1));
  }
  std::size_t bestLag = kShortest;
  for (std::size_t lag = kShortest; lag <= kLongest; ++lag) {
    if (correlation[lag] > correlation[bestLag]) bestLag = lag;
  }
  const double best = correlation[bestLag];
  if (best < kVoicedCorrelation) return 0;
  for (const std::size_t divisor : {std::size_t{3}, std::size_t{2}}) {
    const std::size_t guess = bestLag / divisor;
    if (guess < kShortest + 2) continue;
    std::size_t peak = guess;
    for (std::size_t lag = guess - 2; lag <= guess + 2; ++lag) {
      if (correlation[lag] > correlation[peak]) peak = lag;
    }
    if (correlation[peak] >= kShorterPeriodShare * best) {
      bestLag = peak;
      break;
    }
  }
  const double left = correlation[bestLag - 1];
  const double here = correlation[bestLag];
  const double right = correlation[bestLag + 1];
  const double denominator = left - 2 * here + right;
  const double offset = denominator < 0 ? 0.5 * (left - right) / denominator : 0;
  return kPitchLagRate / (static_cast<double>(bestLag) + std::clamp(offset, -0.5, 0.5));
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The bins from `fromHz` up to, not including, `toHz`.
std::pair<std::size_t, std::size_t> bins_between(double fromHz, double toHz) {
  return {static_cast<std::size_t>(fromHz / kBinHz), static_cast<std::size_t>(toHz / kBinHz)};
}

// Four sums in turn: one alone waits on each addition before the next.
double sum_of(std::span<const float> power, std::pair<std::size_t, std::size_t> bins) {
  std::array<double, 4> sums{};
  std::size_t bin = bins.first;
  for (; bin + 4 <= bins.second; bin += 4) {
    for (std::size_t lane = 0; lane < 4; ++lane) sums[lane] += power[bin + lane];
  }
  for (; bin < bins.second; ++bin) sums[0] += power[bin];
  return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

double decibels(double ratio) { return 10 * std::log10(std::max(ratio, 1e-12)); }

double power_between(std::span<const float> power, double fromHz, double toHz) {
  double sum = 0;
  const auto last = std::min(power.size() - 1, static_cast<std::size_t>(toHz / kBinHz));
  for (auto bin = static_cast<std::size_t>(std::ceil(fromHz / kBinHz)); bin <= last; ++bin) {
    sum += power[bin];
  }
  return sum;
}

// The fundamental against the next two harmonics: a telephone channel's
// high-pass at 300 Hz takes most of a voice's fundamental away.
double fundamental_db(std::span<const float> power, double pitch) {
  const double fundamental = power_between(power, 0.7 * pitch, 1.3 * pitch);
  const double harmonics = power_between(power, 1.7 * pitch, 3.3 * pitch) / 2;
  return decibels((fundamental + 1e-12) / (harmonics + 1e-12));
}

// Frames quieter than this (-60 dBFS) or this far below the loudest say nothing.
constexpr double kQuietestFramePower = 1e-3 * 1e-3;
constexpr double kActiveRangeDb = 40;

// About 0.8 s of voiced sound, in frames every 256 ms.
constexpr std::size_t kFewestVoicedFrames = 6;

// Enough of a voice to judge: voiced frames, a pitch that moves as speech's
// does (music holds its notes), loudness that comes and goes, few steady tones.
bool sounds_like_speech(const RateCues& cues) {
  const std::size_t toneFrames =
      cues.toneFrames8000 + cues.toneFrames6000 + cues.toneFramesBoth + cues.toneFramesOther;
  return cues.voicedFrames >= kFewestVoicedFrames && 2 * cues.voicedFrames >= cues.activeFrames &&
         3 * toneFrames <= cues.activeFrames && cues.pitchMovement >= 0.008 &&
         cues.loudnessSpreadDb >= 6;
}

// The mean square of a frame from its one-sided power spectrum under the Hann
// window (whose squares average 3/8).
double mean_square(double oneSidedEnergy, std::size_t points) {
  const auto n = static_cast<double>(points);
  return oneSidedEnergy / (n * n * 0.375 / 2);
}

// The spread of levels under which a sound may be a run of quick digits.
constexpr double kSteadyLevelDb = 6;

// DTMF pairs lie within 697 to 1633 Hz, and once raised by 4/3 within 929 to
// 2177: a run of digits puts nearly all its energy between these edges (the
// short frames' leakage and the gaps' noise the rest).
constexpr std::pair<double, double> kDtmfBandHz = {600, 2300};
constexpr double kDigitsBandShare = 0.8;

// DTMF again in short frames, for digits too quick for the long ones.
void count_short_tones(std::span<const std::int16_t> samples, double activeFloor, RateCues& cues) {
  const Fft& fft = short_fft();
  Fft::Work work(fft);
  std::vector<float> power(fft.bins());
  RateCues counts;
  for (std::size_t start = 0; start + kShortFrameSamples <= samples.size();
       start += kShortFrameStep) {
    const double energy =
        fft.power_of(samples.subspan(start, kShortFrameSamples), work, power, kFirstBin);
    if (mean_square(energy, kShortFrameSamples) < activeFloor) continue;
    count_tones(find_tones(power, energy, fft.bin_hz()), counts, true);
  }
  if (std::max(counts.toneFrames8000, counts.toneFrames6000) >= 2) {
    cues.toneFrames8000 = counts.toneFrames8000;
    cues.toneFrames6000 = counts.toneFrames6000;
    cues.toneFramesBoth = counts.toneFramesBoth;
    cues.toneFramesOther = counts.toneFramesOther;
    cues.tonePairs = counts.tonePairs;
  }
}

// ---- Cadence --------------------------------------------------------------

// The sound's power in windows of 30 ms every 4 ms: long enough to smooth the
// beating of a pair's two tones (40 Hz for ringback's, 53 once raised), short
// enough to time reorder's quarter seconds (0.19 s read at 6000 Hz) well within
// their tolerance.
constexpr std::size_t kEnvelopeWindow = 240;
constexpr std::size_t kEnvelopeStep = 32;
// Levels against the loudest window: on from 0.6 (the beating's ripple stays
// above it), off under 0.03 (15 dB down), the switch timed where the level
// crosses half. A generator switches its tones at once, so the level passes
// from one to the other within the window and a little more (32 ms); notes
// that swell and fade, tremolo and the tails of a room's reverberation take
// longer, and are no cadence.
constexpr double kOnLevel = 0.6;
constexpr double kOffLevel = 0.03;
constexpr double kSwitchLevel = 0.5;
constexpr std::size_t kLongestSwitchSteps = 8;
// What the envelope's steps and the coding's onsets blur a time by, in samples (8 ms).
constexpr double kTimingSlackSamples = 64;

// When the sound switches between on and off, in samples from its start, with
// whether the first switch turns it on, up to where it first does anything
// else (a level between the two, or a dip or a swell that switches nothing):
// a call's ringing is followed by the answer's speech, and the cycles before
// it stand by themselves.
struct Switches {
  std::vector<double> times;
  bool firstTurnsOn = false;
  // The envelope's step where the sound first did something else, or its
  // count of steps when it never did.
  std::size_t endStep = 0;
};

// The switches of `level` (each window's power) against `loudest`.
Switches switches_against(std::span<const double> level, double loudest) {
  Switches switches;
  switches.endStep = level.size();
  int side = 0;  // 1 on, -1 off, 0 neither yet
  std::size_t between = 0;
  for (std::size_t step = 0; step < level.size(); ++step) {
    const double share = level[step] / loudest;
    const int here = share >= kOnLevel ? 1 : share < kOffLevel ? -1 : 0;
    if (here == 0) {
      if (side != 0 && ++between > kLongestSwitchSteps) {
        switches.endStep = step;
        return switches;
      }
      continue;
    }
    if (side != 0 && here == side && between > 0) {
      switches.endStep = step;
      return switches;
    }
    if (side != 0 && here != side) {
      // Where the level crosses half, between two steps of this switch.
      std::size_t after = step - between;
      while ((level[after] >= kSwitchLevel * loudest) == (here < 0)) ++after;
      const double a = level[after - 1];
      const double b = level[after];
      const double fraction = (kSwitchLevel * loudest - a) / (b - a);
      if (switches.times.empty()) switches.firstTurnsOn = here > 0;
      switches.times.push_back((static_cast<double>(after - 1) + fraction) *
                                   static_cast<double>(kEnvelopeStep) +
                               static_cast<double>(kEnvelopeWindow) / 2);
    }
    side = here;
    between = 0;
  }
  return switches;
}

std::optional<Switches> switches_of(std::span<const std::int16_t> samples) {
  if (samples.size() < kEnvelopeWindow) return std::nullopt;
  // Sums and sums of squares from the start: each window's variance leaves
  // out the offset that a decoder may carry through a gap (one that starts
  // within the codes, or one of the other coding rule's).
  std::vector<double> sums(samples.size() + 1);
  std::vector<double> squares(samples.size() + 1);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double value = samples[i];
    sums[i + 1] = sums[i] + value;
    squares[i + 1] = squares[i] + value * value;
  }
  const std::size_t steps = (samples.size() - kEnvelopeWindow) / kEnvelopeStep + 1;
  std::vector<double> level(steps);
  constexpr auto kWindow = static_cast<double>(kEnvelopeWindow);
  for (std::size_t step = 0; step < steps; ++step) {
    const std::size_t start = step * kEnvelopeStep;
    const double sum = sums[start + kEnvelopeWindow] - sums[start];
    level[step] =
        std::max(0.0, squares[start + kEnvelopeWindow] - squares[start] - sum * sum / kWindow);
  }
  const double loudest = *std::max_element(level.begin(), level.end());
  if (loudest <= 0) return std::nullopt;
  Switches switches = switches_against(level, loudest);
  // Speech louder than the tones before it makes them a level between: they
  // are timed again against the loudest before that.
  const auto before = std::span<const double>(level).first(switches.endStep);
  const double loudestBefore = before.empty() ? 0 : *std::max_element(before.begin(), before.end());
  if (loudestBefore > 0 && loudestBefore < loudest) {
    switches = switches_against(level, loudestBefore);
  }
  return switches;
}

// How many whole cycles of `cadence`, its times multiplied by `scale`, the
// on and off times between `switches` hold from the first, up to the first
// that is not the cadence's next time. What lies before the first switch
// and after the last may have begun or ended outside the samples, and is
// not timed.
std::size_t cadence_cycles(const Switches& switches, const Cadence& cadence, double scale) {
  const std::size_t times = switches.times.size() < 2 ? 0 : switches.times.size() - 1;
  const std::size_t length = cadence.onOff.size();
  std::size_t best = 0;
  for (std::size_t phase = switches.firstTurnsOn ? 0 : 1; phase < length; phase += 2) {
    std::size_t kept = 0;
    while (kept < times) {
      const double measured = switches.times[kept + 1] - switches.times[kept];
      const double expected = cadence.onOff[(phase + kept) % length] * kReadRate * scale;
      if (std::abs(measured - expected) > kCadenceTolerance * expected + kTimingSlackSamples) {
        break;
      }
      ++kept;
    }
    best = std::max(best, kept / length);
  }
  return best;
}

// The whole cycles of its own cadence that a lone call-progress pair keeps at
// the reading its frequencies name; the samples from `samples`' start up to
// kCadenceSamples are timed, and only when the tones asked for it.
std::size_t pair_cycles(std::span<const std::int16_t> samples, const RateCues& cues) {
  if (std::popcount(cues.tonePairs) != 1 || (cues.tonePairs & kDtmfDigitBits) != 0) return 0;
  if ((cues.toneFrames8000 > 0) == (cues.toneFrames6000 > 0)) return 0;
  const auto pair =
      static_cast<std::size_t>(std::countr_zero(cues.tonePairs)) - std::popcount(kDtmfDigitBits);
  if (std::none_of(std::begin(kCadences), std::end(kCadences),
                   [&](const Cadence& cadence) { return cadence.pair == pair; })) {
    return 0;
  }
  const auto switches = switches_of(samples.first(std::min(samples.size(), kCadenceSamples)));
  if (!switches) return 0;
  // Read at 8000 Hz, a recording made at 6000 takes three quarters of the time.
  const double scale = cues.toneFrames8000 > 0 ? 1 : 1 / kRaised;
  std::size_t cycles = 0;
  for (const Cadence& cadence : kCadences) {
    if (cadence.pair == pair) cycles = std::max(cycles, cadence_cycles(*switches, cadence, scale));
  }
  return cycles;
}

}  // namespace

namespace {

// What measure_cues() measures: everything; everything a verdict can turn
// on, leaving the voice unmeasured where the level and the tones already
// rule speech out (the verdict is then the same, the voice's cues are not);
// or only the tones and the level, which spares each frame the pitch's
// transform and the bands' sums.
enum class Measure { everything, verdict, tones };

// Whether what is known before the voice is measured still lets the sound
// pass as speech (see sounds_like_speech()).
bool may_be_speech(const RateCues& cues) {
  const std::size_t toneFrames =
      cues.toneFrames8000 + cues.toneFrames6000 + cues.toneFramesBoth + cues.toneFramesOther;
  return cues.activeFrames >= kFewestVoicedFrames && 3 * toneFrames <= cues.activeFrames &&
         cues.loudnessSpreadDb >= 6;
}

// The cues of `everything`: the tones and the voice from its first
// kRateHearingSamples, a lone pair's cadence from up to kCadenceSamples.
RateCues measure_cues(std::span<const std::int16_t> everything, Measure measure) {
  RateCues cues;
  const auto samples = everything.first(std::min(everything.size(), kRateHearingSamples));
  const std::size_t frameCount =
      samples.size() < kFrameSamples ? 0 : (samples.size() - kFrameSamples) / kFrameStep + 1;
  cues.frames = frameCount;
  if (frameCount == 0) return cues;
  const Fft& fft = frame_fft();
  Fft::Work work(fft);
  std::vector<float> power(kBins * frameCount);
  std::vector<double> spectralEnergies(frameCount);  // above kFirstBin
  std::vector<double> energies(frameCount);          // the same as a mean square
  for (std::size_t frame = 0; frame < frameCount; ++frame) {
    const std::span<float> framePower(power.data() + frame * kBins, kBins);
    spectralEnergies[frame] = fft.power_of(samples.subspan(frame * kFrameStep, kFrameSamples), work,
                                           framePower, kFirstBin);
    energies[frame] = mean_square(spectralEnergies[frame], kFrameSamples);
  }
  const double loudest = *std::max_element(energies.begin(), energies.end());
  // Silence says nothing, and is the commonest thing a probe hears.
  if (loudest < kQuietestFramePower) return cues;
  const double activeFloor =
      std::max(kQuietestFramePower, loudest * std::pow(10.0, -kActiveRangeDb / 10));
  const auto frame_power = [&](std::size_t frame) {
    return std::span<const float>(power.data() + frame * kBins, kBins);
  };

  // The tones and the level of every frame loud enough to judge.
  const auto dtmfBins = bins_between(kDtmfBandHz.first, kDtmfBandHz.second);
  double dtmfBandEnergy = 0;
  double activeEnergy = 0;
  std::vector<double> levels;
  for (std::size_t frame = 0; frame < frameCount; ++frame) {
    if (energies[frame] < activeFloor) continue;
    ++cues.activeFrames;
    levels.push_back(decibels(energies[frame]));
    count_tones(find_tones(frame_power(frame), spectralEnergies[frame], kBinHz), cues);
    dtmfBandEnergy += sum_of(frame_power(frame), dtmfBins);
    activeEnergy += spectralEnergies[frame];
  }
  if (levels.size() >= 2) {
    std::sort(levels.begin(), levels.end());
    cues.loudnessSpreadDb = levels[levels.size() * 9 / 10] - levels[levels.size() / 10];
  }

  // The voice: the top of the band and the band below it, as shares of each
  // frame, and the pitch of each. For a verdict, measured only while enough
  // voiced frames for speech may still come.
  bool voiceMeasured = false;
  const auto measure_voice = [&] {
    voiceMeasured = true;
    const auto topBins = bins_between(3500, 3800);
    const auto belowTopBins = bins_between(2400, 3200);
    const auto ceilingBins = bins_between(3500, 3750);
    const auto aboveCeilingBins = bins_between(3850, 3970);
    double topShare = 0;
    double belowTopShare = 0;
    double ceilingShare = 0;
    double aboveCeilingShare = 0;
    std::vector<double> pitches;
    std::vector<double> movements;
    std::vector<double> fundamentals;
    const Fft& pitchFft = pitch_fft();
    Fft::Work pitchWork(pitchFft);
    std::vector<float> autocorrelation(kPitchBins);
    double previousPitch = 0;
    const std::size_t fewestVoiced = std::max(kFewestVoicedFrames, (cues.activeFrames + 1) / 2);
    std::size_t activeLeft = cues.activeFrames;
    for (std::size_t frame = 0; frame < frameCount; ++frame) {
      if (energies[frame] < activeFloor) {
        previousPitch = 0;
        continue;
      }
      if (measure == Measure::verdict && cues.voicedFrames + activeLeft < fewestVoiced) break;
      --activeLeft;
      const std::span<const float> framePower = frame_power(frame);
      const double energy = spectralEnergies[frame];
      topShare += sum_of(framePower, topBins) / energy;
      belowTopShare += sum_of(framePower, belowTopBins) / energy;
      ceilingShare += sum_of(framePower, ceilingBins) / energy;
      aboveCeilingShare += sum_of(framePower, aboveCeilingBins) / energy;

      // The autocorrelation is the transform of the power spectrum, which is
      // real and even: the forward transform serves.
      const auto lowBand = framePower.first(kPitchBins);
      std::copy(lowBand.begin(), lowBand.end(), pitchWork.input.begin());
      std::reverse_copy(lowBand.begin() + 1, lowBand.end() - 1,
                        pitchWork.input.begin() + kPitchBins);
      std::fill_n(pitchWork.input.begin(), kFirstBin, 0.0f);
      std::fill_n(pitchWork.input.end() - (kFirstBin - 1), kFirstBin - 1, 0.0f);
      pitchFft.transform(pitchWork);
      for (std::size_t lag = 0; lag < kPitchBins; ++lag) {
        autocorrelation[lag] = pitchWork.bins[lag].real();
      }
      const double pitch = pitch_of(autocorrelation);
      if (pitch == 0) {
        previousPitch = 0;
        continue;
      }
      ++cues.voicedFrames;
      pitches.push_back(pitch);
      fundamentals.push_back(fundamental_db(framePower, pitch));
      if (previousPitch > 0) movements.push_back(std::abs(std::log(pitch / previousPitch)));
      previousPitch = pitch;
    }
    cues.pitchHz = median(pitches);
    cues.pitchMovement = median(movements);
    cues.fundamentalDb = median(fundamentals);
    cues.topBandDb =
        decibels((topShare / static_cast<double>(topBins.second - topBins.first)) /
                 (belowTopShare / static_cast<double>(belowTopBins.second - belowTopBins.first)));
    cues.ceilingDb =
        decibels((ceilingShare / static_cast<double>(ceilingBins.second - ceilingBins.first)) /
                 (aboveCeilingShare /
                  static_cast<double>(aboveCeilingBins.second - aboveCeilingBins.first)));
  };
  if (measure == Measure::everything || (measure == Measure::verdict && may_be_speech(cues))) {
    measure_voice();
  }
  // The quickest DTMF digits slip between long frames: when those named no
  // tones and heard no voice, and the level holds as a run of digits' does
  // (speech's comes and goes), short frames look again.
  // Digits hold their energy in the band of DTMF pairs at either reading,
  // so sound that does not is spared the short frames' many transforms.
  // Without the voice, the short frames look wherever they might have.
  if (std::max(cues.toneFrames8000, cues.toneFrames6000) < 2 &&
      (!voiceMeasured || !sounds_like_speech(cues)) && cues.loudnessSpreadDb < kSteadyLevelDb &&
      dtmfBandEnergy >= kDigitsBandShare * activeEnergy) {
    count_short_tones(samples, activeFloor, cues);
    // Tones counted anew may let the sound pass as speech after all.
    if (measure == Measure::verdict && !voiceMeasured && may_be_speech(cues)) measure_voice();
  }
  cues.cadenceCycles = pair_cycles(everything, cues);
  return cues;
}

}  // namespace

RateCues measure_rate_cues(std::span<const std::int16_t> samples) {
  return measure_cues(samples, Measure::everything);
}

namespace {

// How sure a cue is, from how far its measure lies beyond the limit that
// parts the two rates, in units where 1 is the smallest margin that the
// corpus of recordings (bench/rate_figures.cpp) leaves on either side: at
// that margin 0.9, and nearer 1 the farther beyond.
double sureness(double beyondLimit) {
  if (beyondLimit <= 0) return 0;
  return std::min(0.99, 1 - 0.1 * std::exp(-(beyondLimit - 1) * 2));
}

// Below the firm confidence: a single tone names a rate, never acts on it.
constexpr double kSingleToneConfidence = 0.75;
constexpr double kSinglePairConfidence = 0.85;
constexpr double kCadencedPairConfidence = 0.95;
constexpr std::size_t kFewestCycles = 2;

RateGuess tone_verdict(const RateCues& cues) {
  const std::size_t named = std::max(cues.toneFrames8000, cues.toneFrames6000);
  // Both readings named, or unknown tones beside the known: unsure.
  if (named < 2 || std::min(cues.toneFrames8000, cues.toneFrames6000) > 0 ||
      3 * cues.toneFramesOther > named) {
    return {};
  }
  // A single standard tone is no firm evidence: with a dozen standard tones
  // and their 4/3 counterparts, a tone at an arbitrary frequency (536 Hz read
  // at 6000 is 402, near 400) matches one often enough. Nor is a single pair:
  // a major third of hold music (B flat and D, or C and E) is the dial tone
  // at the other rate, and two notes of a tune can be one DTMF digit so.
  // Two different digits at one reading (a run of them), or the three steps
  // of the information tones, no tune makes: at each reading only one digit
  // is two notes of the equal-tempered scale, and two call-progress pairs
  // (the dial tone and another) could be two chords.
  // A lone call-progress pair that keeps its own on and off times, read at
  // the rate its frequencies name, for two whole cycles: a chord of hold
  // music would have to land on the pair and pulse to the cadence at once,
  // and neither alone is enough (read at the other rate, both move by 4/3).
  // The dial tone, steady, stays below the firm confidence.
  const bool informationSteps = std::popcount(cues.informationTones) == 3;
  const int digits = std::popcount(cues.tonePairs & kDtmfDigitBits);
  const double confidence = digits >= 2 || informationSteps       ? 0.99
                            : cues.cadenceCycles >= kFewestCycles ? kCadencedPairConfidence
                            : cues.tonePairs != 0                 ? kSinglePairConfidence
                                                                  : kSingleToneConfidence;
  RateGuess guess{cues.toneFrames8000 > 0 ? 8000 : 6000, confidence, RateCue::tones};
  // Time the cadence over more samples when those given hold too few.
  guess.timeCadence = confidence == kSinglePairConfidence &&
                      (cues.tonePairs & kDtmfDigitBits) == 0 && cues.cadenceCycles < kFewestCycles;
  return guess;
}

// A telephone channel passes 300 to 3400 Hz: its high-pass takes the voice's
// fundamental away, and at 8000 Hz its low-pass leaves the top of the band
// empty, while a recording made at 6000 Hz fills that top once read at 8000.
constexpr double kTelephoneFundamentalDb = -9;  // wideband voices measure -6 and up
constexpr double kWidebandFundamentalDb = -7.5;
constexpr double kHighestFundamentalDb = 5;
constexpr double kEmptyTopDb = -8.5;  // telephone at 8000: -10 and below; at 6000: -7 and up
constexpr double kTopMarginDb = 1.8;
// A top filled by the coding's noise stands within about 6 dB of the last
// bins; sound at 6000 Hz mostly 8 and more above them.
constexpr double kNoiseCeilingDb = 6;
constexpr double kCeilingMarginDb = 2;
// Pitch beyond what adult voices have at the other reading: a man's median
// pitch is rarely under 85 Hz (112 once raised by 4/3), a woman's rarely over
// 255 outside children's voices (so 265 and up read as one raised).
constexpr double kLowestRaisedPitchHz = 112;
constexpr double kHighestPlainPitchHz = 265;
constexpr double kPitchMarginHz = 10;

// Either cue alone is fooled by what real lines and voices do: a channel a
// little wider than 3400 Hz fills the top as a 6000 Hz recording does, a low
// pass near 2500 Hz at 6000 empties it as a channel at 8000 does, and a deep
// or a child's voice has the pitch of the other reading. Nor do the two
// together tell: a deep voice recorded at 6000 behind such a low-pass reads
// at 8000 with an empty top and a man's pitch at 8000, and a child's voice at
// 8000 through a wide channel with a full top and the pitch of a woman's
// raised by 4/3; speech played at the other rate's speed before it was
// recorded is, to these measures, that rate. Alone, a cue names a rate at
// kOneCueConfidence; the two agreeing at kBothCuesConfidence: both below
// the firm confidence, so that the voice never moves -r auto off 8000 nor
// warns. Only tones name a rate firmly.
constexpr double kOneCueConfidence = 0.85;
constexpr double kBothCuesConfidence = 0.88;

RateGuess pitch_verdict(const RateCues& cues) {
  if (cues.pitchHz <= kLowestRaisedPitchHz) {
    return {8000, sureness((kLowestRaisedPitchHz - cues.pitchHz) / kPitchMarginHz + 1),
            RateCue::voice};
  }
  if (cues.pitchHz >= kHighestPlainPitchHz) {
    return {6000, sureness((cues.pitchHz - kHighestPlainPitchHz) / kPitchMarginHz + 1),
            RateCue::voice};
  }
  return {};
}

RateGuess band_and_pitch_verdict(const RateCues& cues);

RateGuess voice_verdict(const RateCues& cues) {
  RateGuess guess = band_and_pitch_verdict(cues);
  if (!guess.rate) return guess;
  const RateGuess pitch = pitch_verdict(cues);
  const bool bothAgree = guess.cue == RateCue::bandEdge && pitch.rate == guess.rate;
  guess.confidence =
      std::min(guess.confidence, bothAgree ? kBothCuesConfidence : kOneCueConfidence);
  return guess;
}

RateGuess band_and_pitch_verdict(const RateCues& cues) {
  if (!sounds_like_speech(cues)) return {};
  // An empty top is a channel's edge at 8000 Hz, whatever the fundamental:
  // speech itself never leaves it so empty.
  if (cues.topBandDb < kEmptyTopDb - kTopMarginDb ||
      cues.fundamentalDb <= kTelephoneFundamentalDb) {
    const double beyond = std::abs(cues.topBandDb - kEmptyTopDb) / kTopMarginDb;
    const int rate = cues.topBandDb < kEmptyTopDb ? 8000 : 6000;
    // A voice that the other reading would make unheard of says no.
    if ((rate == 8000 && cues.pitchHz > 300) || (rate == 6000 && cues.pitchHz < 100)) return {};
    double confidence = sureness(beyond);
    // A full top says 6000 only as far as it is sound, not the coding's noise.
    if (rate == 6000) {
      confidence =
          std::min(confidence, sureness((cues.ceilingDb - kNoiseCeilingDb) / kCeilingMarginDb));
    }
    return {rate, confidence, RateCue::bandEdge};
  }
  // A fundamental far above its harmonics is no voice's: the pitch is wrong.
  if (cues.fundamentalDb < kWidebandFundamentalDb || cues.fundamentalDb > kHighestFundamentalDb) {
    return {};
  }
  return pitch_verdict(cues);
}

}  // namespace

RateGuess judge_rate(const RateCues& cues) {
  const RateGuess tones = tone_verdict(cues);
  const RateGuess voice = voice_verdict(cues);
  if (tones.rate && voice.rate && tones.rate != voice.rate) return {};
  RateGuess guess = tones.confidence >= voice.confidence ? tones : voice;
  if (guess.confidence < 0.5) return {};
  return guess;
}

RateGuess hear_rate(std::span<const std::int16_t> samples) {
  return judge_rate(measure_cues(samples, Measure::verdict));
}

// The voice never names a rate firmly, so a firm rate is a firm tone verdict
// that the voice does not contradict. The tones measured without the voice
// are those measured with it, except that the short frames may look where a
// voice heard would have kept them from looking, and that only where the
// long frames named no tones firmly: a firm verdict with the voice is firm
// without it, and is then checked with everything measured.
static_assert(kBothCuesConfidence < kFirmRateConfidence && kOneCueConfidence < kFirmRateConfidence);

RateGuess hear_firm_rate(std::span<const std::int16_t> samples) {
  const RateGuess tones = tone_verdict(measure_cues(samples, Measure::tones));
  if (!is_firm(tones)) {
    RateGuess unsure;
    unsure.timeCadence = tones.timeCadence;
    return unsure;
  }
  const RateGuess guess = hear_rate(samples);
  return is_firm(guess) ? guess : RateGuess{};
}

}  // namespace sondrel
