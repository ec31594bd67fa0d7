// The active speech level of a signal (ITU-T P.56 method B) and where its speech starts and ends.
#include "codecs/speech_level.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sondrel {

namespace {

std::uint64_t samples_in(double seconds, double sampleRate) {
  return static_cast<std::uint64_t>(std::ceil(seconds * sampleRate));
}

}  // namespace

ActiveLevelMeter::ActiveLevelMeter(double sampleRate)
    : smoothing_(std::exp(-1 / (sampleRate * kEnvelopeTimeConstant))),
      offsetFeedback_(std::exp(-2 * std::numbers::pi * kOffsetCornerHertz / sampleRate)),
      startLength_(std::max<std::uint64_t>(1, samples_in(kOffsetStartSeconds, sampleRate))),
      hangover_(samples_in(kHangoverSeconds, sampleRate)) {
  start_.reserve(startLength_);
  for (int j = 0; j < kThresholds; ++j) {
    thresholds_[static_cast<std::size_t>(j)] = std::ldexp(1.0, kLowestExponent + j);
  }
  // Nothing before the first sample was active: the hangover has run out.
  sinceAbove_.fill(hangover_);
}

void ActiveLevelMeter::add(std::span<const float> samples) {
  if (!started_) {
    const std::size_t taken = std::min(samples.size(), startLength_ - start_.size());
    start_.insert(start_.end(), samples.begin(),
                  samples.begin() + static_cast<std::ptrdiff_t>(taken));
    samples = samples.subspan(taken);
    if (start_.size() < startLength_) return;
    start();
  }
  measure(samples);
}

void ActiveLevelMeter::start() {
  double sum = 0;
  for (const float sample : start_) sum += sample;
  if (!start_.empty()) previousInput_ = sum / static_cast<double>(start_.size());
  started_ = true;
  std::vector<float> first = std::move(start_);
  start_ = {};
  measure(first);
}

void ActiveLevelMeter::measure(std::span<const float> samples) {
  const double g = smoothing_;
  const double a = offsetFeedback_;
  // Scaled so that the filter passes the band of speech at unity gain, not
  // up to 2 / (1 + a) at the top.
  const double scale = (1 + a) / 2;
  for (const float sample : samples) {
    const double x = scale * (sample - previousInput_) + a * highPassed_;
    previousInput_ = sample;
    highPassed_ = x;
    energy_ += x * x;
    first_ = g * first_ + (1 - g) * std::abs(x);
    second_ = g * second_ + (1 - g) * first_;
    for (std::size_t j = 0; j < thresholds_.size(); ++j) {
      if (second_ >= thresholds_[j]) {
        ++active_[j];
        sinceAbove_[j] = 0;
      } else if (sinceAbove_[j] < hangover_) {
        ++active_[j];
        ++sinceAbove_[j];
      }
    }
  }
  count_ += samples.size();
}

std::optional<ActiveLevel> ActiveLevelMeter::level() const {
  if (!started_) {
    // A signal shorter than the first stretch: measured as it is.
    ActiveLevelMeter whole = *this;
    whole.start();
    return whole.level();
  }
  // From the lowest threshold up, the level over the samples active for it
  // less the threshold falls; the first at or under the margin brackets the
  // level with the one below it.
  struct Point {
    double levelDb;
    double differenceDb;
    double active;
  };
  std::optional<Point> below;
  for (std::size_t j = 0; j < thresholds_.size(); ++j) {
    if (active_[j] == 0) break;  // and none above it is active either
    const auto active = static_cast<double>(active_[j]);
    const double levelDb = 10 * std::log10(energy_ / active);
    const Point point{levelDb, levelDb - 20 * std::log10(thresholds_[j]), active};
    if (point.differenceDb <= kActivityMarginDb) {
      const double total = static_cast<double>(count_);
      if (!below) return ActiveLevel{point.levelDb, point.active / total};
      // Where the difference, taken as straight between the two, meets the margin.
      const double t =
          (below->differenceDb - kActivityMarginDb) / (below->differenceDb - point.differenceDb);
      return ActiveLevel{below->levelDb + t * (point.levelDb - below->levelDb),
                         (below->active + t * (point.active - below->active)) / total};
    }
    below = point;
  }
  return std::nullopt;
}

SpeechFinder::SpeechFinder(double sampleRate)
    : meter_(sampleRate),
      blockLength_(std::max<std::uint64_t>(1, samples_in(kTrimBlockSeconds, sampleRate))),
      margin_(samples_in(kTrimMarginSeconds, sampleRate)),
      steps_(kSteps + 1) {}

namespace {

// The step of a stretch's level: 0 for digital silence (or an offset alone),
// else 1 dB steps from the lowest, the ends taking what lies beyond them.
std::size_t step_of(double sum, double squares, std::uint64_t length, int lowestDb, int steps) {
  const auto n = static_cast<double>(length);
  const double mean = sum / n;
  const double power = squares / n - mean * mean;
  if (!(power > 0)) return 0;
  const double stepDb = std::floor(10 * std::log10(power)) - lowestDb + 1;
  return static_cast<std::size_t>(std::clamp(stepDb, 1.0, static_cast<double>(steps)));
}

}  // namespace

void SpeechFinder::add(std::span<const float> samples) {
  meter_.add(samples);
  for (const float sample : samples) {
    blockSum_ += sample;
    blockSquares_ += static_cast<double>(sample) * sample;
    if (++inBlock_ == blockLength_) close_block();
  }
}

void SpeechFinder::close_block() {
  Step& step = steps_[step_of(blockSum_, blockSquares_, inBlock_, kLowestDb, kSteps)];
  if (step.blocks++ == 0) step.first = blocks_;
  step.last = blocks_;
  ++blocks_;
  inBlock_ = 0;
  blockSum_ = 0;
  blockSquares_ = 0;
}

std::optional<SampleSpan> SpeechFinder::speech() const {
  const std::optional<ActiveLevel> level = meter_.level();
  if (!level || level->levelDb < kQuietestSpeechDb) return std::nullopt;
  // The last stretch, shorter than the others, counts as one of them.
  std::vector<Step> steps = steps_;
  std::uint64_t blocks = blocks_;
  if (inBlock_ > 0) {
    Step& step = steps[step_of(blockSum_, blockSquares_, inBlock_, kLowestDb, kSteps)];
    if (step.blocks++ == 0) step.first = blocks;
    step.last = blocks;
    ++blocks;
  }
  // The floor: the top of the step where a tenth of the stretches is reached.
  const std::uint64_t tenth = (blocks + 9) / 10;
  double floorDb = -std::numeric_limits<double>::infinity();
  std::uint64_t counted = steps[0].blocks;
  for (std::size_t s = 1; s < steps.size() && counted < tenth; ++s) {
    counted += steps[s].blocks;
    floorDb = kLowestDb + static_cast<double>(s);
  }
  const double thresholdDb =
      std::min(level->levelDb - kTrimNearestSpeechDb,
               std::max(level->levelDb - kTrimBelowSpeechDb, floorDb + kTrimAboveFloorDb));
  // Every stretch whose step reaches above the threshold is speech: a step
  // that holds the threshold counts whole, so the rounding keeps more.
  std::optional<std::uint64_t> firstBlock;
  std::uint64_t lastBlock = 0;
  for (std::size_t s = 1; s < steps.size(); ++s) {
    if (steps[s].blocks == 0 || kLowestDb + static_cast<double>(s) <= thresholdDb) continue;
    firstBlock = std::min(firstBlock.value_or(steps[s].first), steps[s].first);
    lastBlock = std::max(lastBlock, steps[s].last);
  }
  const std::uint64_t total = meter_.samples();
  if (!firstBlock) return SampleSpan{0, total};
  const std::uint64_t start = *firstBlock * blockLength_;
  const std::uint64_t end = (lastBlock + 1) * blockLength_;
  return SampleSpan{start > margin_ ? start - margin_ : 0, std::min(total, end + margin_)};
}

}  // namespace sondrel
