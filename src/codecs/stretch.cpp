// Recordings made at 6000 samples per second: the process-wide setting and the repeats.
#include "codecs/stretch.h"

#include <cassert>

namespace sondrel {

bool g_stretch6000 = false;

std::size_t store_with_repeats(std::span<const std::int16_t> input, std::span<std::int16_t> output,
                               std::int32_t& repeatCounter) {
  assert(output.size() >= input.size() + (input.size() + 2) / 3);
  std::int16_t* out = output.data();
  for (const std::int16_t sample : input) {
    *out++ = sample;
    if (++repeatCounter == 3) {
      *out++ = sample;
      repeatCounter = 0;
    }
  }
  return static_cast<std::size_t>(out - output.data());
}

}  // namespace sondrel
