// The active speech level of a signal (ITU-T P.56 method B) and where its speech starts and ends.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sondrel {

// The method's parameters: the envelope's time constant, the hangover that
// bridges the pauses between words, and the margin between the level and the
// threshold of activity.
inline constexpr double kEnvelopeTimeConstant = 0.03;  // seconds
inline constexpr double kHangoverSeconds = 0.2;
inline constexpr double kActivityMarginDb = 15.9;
// The corner of the high-pass that takes an offset out before anything is
// measured: an offset is no speech, and in the envelope it would count as
// loud. Far under a voice's lowest tones, so the speech is left whole.
inline constexpr double kOffsetCornerHertz = 10;
// The filter starts from the mean of the signal's first stretch, so that an
// offset there from the start, or a click on its first samples, leaves no
// step for it to ring on.
inline constexpr double kOffsetStartSeconds = 0.05;

// The level of the speech while it is active, 0 dB being the RMS of a square
// wave at full scale (1), so dBov; and the share of the samples that were active.
struct ActiveLevel {
  double levelDb = 0;
  double activity = 0;
};

// Measures the active speech level of samples given in any number of pieces.
// A first-order high-pass at kOffsetCornerHertz, started as said above (so
// that a constant gives nothing at all), takes out any offset. The envelope
// of the rectified signal (two smoothings in a row, each with the time
// constant above) is compared with thresholds a factor of 2 apart; a sample
// is active for a threshold while the envelope reaches it, and for the
// hangover after. The level is the energy over the active samples, at the
// threshold that lies the margin below it, interpolated between the two
// thresholds about it. Samples are finite; 1 is full scale.
class ActiveLevelMeter {
 public:
  explicit ActiveLevelMeter(double sampleRate);

  void add(std::span<const float> samples);
  // None when no threshold is reached as speech would (silence, a lone click).
  std::optional<ActiveLevel> level() const;
  std::uint64_t samples() const { return count_ + start_.size(); }

  // The thresholds, from 2^-20 (-120 dB) to 2^4 (+24 dB, for a float signal
  // far above full scale).
  static constexpr int kLowestExponent = -20;
  static constexpr int kThresholds = 25;

 private:
  void start();
  void measure(std::span<const float> samples);

  double smoothing_ = 0;       // the factor on the envelope's last value, per sample
  double offsetFeedback_ = 0;  // the high-pass's factor on its last output
  double previousInput_ = 0;
  double highPassed_ = 0;
  std::size_t startLength_ = 1;
  std::vector<float> start_;  // the first stretch, until it is whole
  bool started_ = false;
  std::uint64_t hangover_ = 0;
  double first_ = 0;  // the envelope: its first smoothing and its second
  double second_ = 0;
  double energy_ = 0;
  std::uint64_t count_ = 0;
  std::array<double, kThresholds> thresholds_{};
  std::array<std::uint64_t, kThresholds> active_{};
  std::array<std::uint64_t, kThresholds> sinceAbove_{};  // samples since the envelope reached it
};

// Speech quieter than this is taken for none: a silent recording holds
// dither (-96 dBov in 16 bits) or the last steps of a 12-bit codec, which a
// level of -26 dBov would raise into a hiss.
inline constexpr double kQuietestSpeechDb = -70;

// What is silence at the ends of a recording: 10 ms stretches whose level (their
// RMS about their mean, so that an offset counts for nothing) lies below
// whichever is higher, 42 dB under the active speech level or 10 dB over the
// recording's floor (the level its quietest tenth of stretches stays under),
// and never closer than 30 dB to the speech level. A margin of 50 ms of it is
// kept next to the speech, so that no soft start or end of a word is lost.
inline constexpr double kTrimBlockSeconds = 0.01;
inline constexpr double kTrimMarginSeconds = 0.05;
inline constexpr double kTrimBelowSpeechDb = 42;
inline constexpr double kTrimAboveFloorDb = 10;
inline constexpr double kTrimNearestSpeechDb = 30;

// The samples to keep: from `first` up to, not including, `end`.
struct SampleSpan {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

// Finds the speech in samples given in any number of pieces, in one pass and
// in memory that does not grow with the signal: the level of each stretch is
// counted in 1 dB steps, with the first and the last stretch of each step.
class SpeechFinder {
 public:
  explicit SpeechFinder(double sampleRate);

  void add(std::span<const float> samples);
  // The part of the signal that holds its speech, with the margin; none when
  // no speech is heard (no level, or one under kQuietestSpeechDb).
  std::optional<SampleSpan> speech() const;
  std::optional<ActiveLevel> level() const { return meter_.level(); }

 private:
  void close_block();

  // Steps of 1 dB from kLowestDb up; a stretch of digital silence has a step
  // of its own, below them all.
  static constexpr int kLowestDb = -150;
  static constexpr int kSteps = 181;  // up to +30 dB
  struct Step {
    std::uint64_t blocks = 0;
    std::uint64_t first = 0;  // block numbers
    std::uint64_t last = 0;
  };

  ActiveLevelMeter meter_;
  std::uint64_t blockLength_ = 1;
  std::uint64_t margin_ = 0;
  std::uint64_t inBlock_ = 0;
  double blockSum_ = 0;
  double blockSquares_ = 0;
  std::uint64_t blocks_ = 0;
  std::vector<Step> steps_;  // kSteps + 1: [0] is digital silence
};

}  // namespace sondrel
