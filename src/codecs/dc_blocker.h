// A first-order DC-blocking high-pass that keeps decoded signals from drifting.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sondrel {

// A running sum of differences wanders off when the encoder rounded differently
// or the recording was cut mid-stream; this filter pulls it back to zero:
//   y[n] = x[n] - x[n-1] + a * y[n-1]
// with a = 1 - 2^-8 at 8000 Hz (corner 4.97 Hz) and a = 1 - 2^-8 - 2^-10 at
// 6000 Hz (corner 4.66 Hz). The feedback is two shifts, so the filter costs
// almost nothing beside the decoder, and integer arithmetic makes every
// platform write the same bytes.
inline constexpr int kDcBlockerFractionBits = 16;  // of y, kept between samples

struct DcBlocker {
  std::int64_t previousInput = 0;  // x[n-1] scaled by 2^kDcBlockerFractionBits
  std::int64_t output = 0;         // y[n-1] scaled by 2^kDcBlockerFractionBits
  bool sixThousand = false;        // adds the 2^-10 term to the feedback
};

DcBlocker make_dc_blocker(int recordingRate);

// One step of the filter, for an input already scaled by 2^kDcBlockerFractionBits.
// The fraction bits make rounding harmless: any DC error stays below 2^-8 LSB and
// any dead band below 2^-8 LSB, so a constant input decays to an exact 0 and the
// output can hold no limit cycle.
template <bool kSixThousand>
inline std::int64_t dc_block_unrounded(DcBlocker& filter, std::int64_t scaledInput) {
  const std::int64_t y = filter.output;
  // Grouped so that the chain from one y to the next is a shift and a subtraction.
  const std::int64_t withInput = y + (scaledInput - filter.previousInput);
  const std::int64_t withSmallLeak = kSixThousand ? withInput - (y >> 10) : withInput;
  filter.output = withSmallLeak - (y >> 8);
  filter.previousInput = scaledInput;
  return filter.output;
}

// The filter's output rounded to whole samples; it may lie beyond the 16-bit
// range, by less than a factor of two, so it fits 32 bits.
inline std::int32_t dc_block_rounded(std::int64_t unrounded) {
  constexpr std::int64_t kHalf = std::int64_t{1} << (kDcBlockerFractionBits - 1);
  return static_cast<std::int32_t>((unrounded + kHalf) >> kDcBlockerFractionBits);
}

inline std::int16_t saturated_sample(std::int32_t value) {
  return static_cast<std::int16_t>(
      std::min<std::int32_t>(std::max<std::int32_t>(value, INT16_MIN), INT16_MAX));
}

template <bool kSixThousand>
inline std::int16_t dc_block_scaled(DcBlocker& filter, std::int64_t scaledInput) {
  // Saturating off the filter's own chain costs little, and a signal that
  // saturates often does not make a branch mispredict.
  return saturated_sample(dc_block_rounded(dc_block_unrounded<kSixThousand>(filter, scaledInput)));
}

inline std::int16_t dc_block(DcBlocker& filter, std::int16_t input) {
  const std::int64_t scaledInput = std::int64_t{input} << kDcBlockerFractionBits;
  return filter.sixThousand ? dc_block_scaled<true>(filter, scaledInput)
                            : dc_block_scaled<false>(filter, scaledInput);
}

// Filters `input` into `output` and, when `repeatCounter` is given, stores every
// third sample twice, carrying the count across calls: the same samples that a
// decoder given the filter and the 6000 Hz repeats stores. This lets the filter
// run on another thread than the decoding. The filter's state carries across
// calls, so a file filtered chunk by chunk comes out the same. `output` must
// hold most_stretched_samples(input.size()) samples with repeats, input.size()
// without. Returns the samples stored.
std::size_t remove_dc_and_repeat(std::span<const std::int16_t> input,
                                 std::span<std::int16_t> output, DcBlocker& filter,
                                 std::int32_t* repeatCounter);

}  // namespace sondrel
