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

}  // namespace sondrel
