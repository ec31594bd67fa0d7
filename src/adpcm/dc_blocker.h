// A first-order DC-blocking high-pass that keeps decoded signals from drifting.
#pragma once

#include <cstdint>
#include <span>

namespace sondrel {

// A running sum of differences wanders off when the encoder rounded differently
// or the recording was cut mid-stream; this filter pulls it back to zero. It is
//   y[n] = x[n] - x[n-1] + a * y[n-1],   a = 1 - 2 pi fc / fs,  fc = 5 Hz,
// in integer arithmetic, so that every platform writes the same bytes.
inline constexpr int kDcBlockerFractionBits = 16;     // of the output accumulator
inline constexpr int kDcBlockerCoefficientBits = 28;  // of the feedback coefficient

struct DcBlockerState {
  std::int32_t previousInput = 0;
  std::int64_t output = 0;  // y[n-1], scaled by 2^kDcBlockerFractionBits
};

// The feedback coefficient a for a recording rate, scaled by 2^kDcBlockerCoefficientBits.
constexpr std::int64_t dc_blocker_coefficient(int recordingRate) {
  constexpr double kCornerHz = 5.0;
  constexpr double kTwoPi = 6.283185307179586;
  const double a = 1.0 - kTwoPi * kCornerHz / recordingRate;
  return static_cast<std::int64_t>(a * double(std::int64_t{1} << kDcBlockerCoefficientBits) + 0.5);
}

// Filters `samples` in place, saturating to the 16-bit range. The state carries
// the filter across calls, so a file filtered chunk by chunk comes out the same.
void remove_dc(std::span<std::int16_t> samples, DcBlockerState& state, std::int64_t coefficient);

}  // namespace sondrel
