// Fitting 6000 Hz recordings to the 8000 Hz output by repeating every third sample.
#include "adpcm/stretch.h"

#include <cassert>

namespace sondrel {

bool g_stretch6000 = false;

std::size_t stretch_6000_to_8000(std::span<const std::int16_t> decoded,
                                 std::span<std::int16_t> output, std::int32_t& repeatCounter) {
  assert(output.size() >= stretched_sample_count(decoded.size(), repeatCounter));
  std::size_t stored = 0;
  for (const std::int16_t sample : decoded) {
    output[stored++] = sample;
    if (++repeatCounter == 3) {
      output[stored++] = sample;
      repeatCounter = 0;
    }
  }
  return stored;
}

}  // namespace sondrel
