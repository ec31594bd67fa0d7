// A first-order DC-blocking high-pass that keeps decoded signals from drifting.
#include "adpcm/dc_blocker.h"

#include <algorithm>

namespace sondrel {

void remove_dc(std::span<std::int16_t> samples, DcBlockerState& state, std::int64_t coefficient) {
  constexpr std::int64_t kFeedbackHalf = std::int64_t{1} << (kDcBlockerCoefficientBits - 1);
  constexpr std::int64_t kOutputHalf = std::int64_t{1} << (kDcBlockerFractionBits - 1);
  std::int32_t previousInput = state.previousInput;
  std::int64_t output = state.output;
  for (std::int16_t& sample : samples) {
    // With 16 fraction bits, rounding in the feedback leaves at most 2^-9 LSB of
    // DC error and no limit cycle that could reach the 16-bit output.
    const std::int64_t feedback =
        (coefficient * output + kFeedbackHalf) >> kDcBlockerCoefficientBits;
    output = (std::int64_t{sample - previousInput} << kDcBlockerFractionBits) + feedback;
    previousInput = sample;
    const std::int64_t rounded = (output + kOutputHalf) >> kDcBlockerFractionBits;
    sample = static_cast<std::int16_t>(std::clamp<std::int64_t>(rounded, INT16_MIN, INT16_MAX));
  }
  state.previousInput = previousInput;
  state.output = output;
}

}  // namespace sondrel
