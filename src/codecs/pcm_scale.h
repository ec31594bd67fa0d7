// 16-bit samples as floats with full scale at ±1, and back.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sondrel {

// The magnitude that stands for full scale in a 16-bit sample: the most
// negative one.
inline constexpr float kSampleFullScale = 32768.0f;

constexpr float unit_float_of(std::int16_t sample) {
  return static_cast<float>(sample) / kSampleFullScale;
}

// Rounded to the nearest sample, clipped to the 16-bit range.
inline std::int16_t sample_of(float unit) {
  const float scaled = std::clamp(unit * kSampleFullScale, -kSampleFullScale, kSampleFullScale - 1);
  return static_cast<std::int16_t>(std::lrint(scaled));
}

// A NaN or an infinity read from a float file stands for silence or for full
// scale. Left as it is, one such sample would reach a resampler's filter and
// spread over some 150 ms, or make the level infinite under --normalize.
inline float finite_sample(float sample) {
  if (std::isnan(sample)) {
    return 0.0f;
  }
  if (std::isinf(sample)) {
    return sample > 0 ? 1.0f : -1.0f;
  }
  return sample;
}

// A scaled sample rounded to the nearest whole step of [low, high] and held
// there: it clips from half a step beyond either end. NaN gives 0.
inline long rounded_step(double scaled, long low, long high, bool& clipped) {
  clipped = true;
  if (scaled >= static_cast<double>(high) + 0.5) return high;
  if (scaled <= static_cast<double>(low) - 0.5) return low;
  clipped = false;
  return std::isnan(scaled) ? 0 : std::lround(scaled);
}

}  // namespace sondrel
