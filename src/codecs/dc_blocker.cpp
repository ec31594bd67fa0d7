// A first-order DC-blocking high-pass that keeps decoded signals from drifting.
#include "codecs/dc_blocker.h"

#include <array>
#include <cassert>

#include "codecs/stretch.h"

namespace sondrel {

DcBlocker make_dc_blocker(int recordingRate) {
  DcBlocker filter;
  filter.sixThousand = recordingRate == 6000;
  return filter;
}

namespace {

// Samples filtered between two saturation passes: few enough that the rounded
// values stay in the first-level cache.
constexpr std::size_t kFilterBlock = 2048;

// The serial part does only the filter's own chain and the rounding, a few
// samples per turn of the loop; the saturation to 16 bits, which needs no
// order, runs as a loop of its own that the compiler vectorises.
template <bool kSixThousand, bool kRepeat>
std::size_t filter_loop(std::span<const std::int16_t> input, std::int16_t* out, DcBlocker& filter,
                        std::int32_t& repeatCounter) {
  std::int16_t* const start = out;
  // A local copy lets the filter's state live in registers.
  DcBlocker local = filter;
  std::int32_t counter = repeatCounter;
  const auto step = [&local](std::int16_t sample) {
    return dc_block_rounded(
        dc_block_unrounded<kSixThousand>(local, std::int64_t{sample} << kDcBlockerFractionBits));
  };
  std::array<std::int32_t, most_stretched_samples(kFilterBlock)> rounded;
  for (std::size_t at = 0; at < input.size(); at += kFilterBlock) {
    const std::span<const std::int16_t> block =
        input.subspan(at, std::min(kFilterBlock, input.size() - at));
    const std::int16_t* in = block.data();
    const std::int16_t* const end = in + block.size();
    std::int32_t* next = rounded.data();
    const auto one = [&] {
      const std::int32_t value = step(*in++);
      *next++ = value;
      if (kRepeat && repeats_sample(counter)) {
        *next++ = value;
      }
    };
    if constexpr (kRepeat) {
      // Until a group of three starts, then three in, four out.
      while (counter != 0 && in != end) one();
      for (; end - in >= 3; in += 3, next += 4) {
        next[0] = step(in[0]);
        next[1] = step(in[1]);
        next[2] = step(in[2]);
        next[3] = next[2];
      }
    } else {
      for (; end - in >= 4; in += 4, next += 4) {
        next[0] = step(in[0]);
        next[1] = step(in[1]);
        next[2] = step(in[2]);
        next[3] = step(in[3]);
      }
    }
    while (in != end) one();
    const auto count = static_cast<std::size_t>(next - rounded.data());
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = saturated_sample(rounded[i]);
    }
    out += count;
  }
  filter = local;
  repeatCounter = counter;
  return static_cast<std::size_t>(out - start);
}

}  // namespace

std::size_t remove_dc_and_repeat(std::span<const std::int16_t> input,
                                 std::span<std::int16_t> output, DcBlocker& filter,
                                 std::int32_t* repeatCounter) {
  assert(output.size() >=
         (repeatCounter != nullptr ? most_stretched_samples(input.size()) : input.size()));
  std::int32_t noRepeats = 0;
  if (repeatCounter == nullptr) {
    return filter.sixThousand ? filter_loop<true, false>(input, output.data(), filter, noRepeats)
                              : filter_loop<false, false>(input, output.data(), filter, noRepeats);
  }
  return filter.sixThousand
             ? filter_loop<true, true>(input, output.data(), filter, *repeatCounter)
             : filter_loop<false, true>(input, output.data(), filter, *repeatCounter);
}

}  // namespace sondrel
