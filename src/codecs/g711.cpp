// G.711 µ-law and A-law: one byte per sample, expanded to 16-bit, with the 6000 Hz repeats.
#include "codecs/g711.h"

#include <cassert>

#include "codecs/dc_blocker.h"

namespace sondrel {

std::size_t decode_g711_chunk(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                              G711Law law, G711State& state, DcBlocker* filter, bool stretch6000) {
  assert(output.size() >= max_g711_samples(input.size()));
  const std::array<std::int16_t, 256>& table =
      law == G711Law::mu ? kMuLawExpansion : kALawExpansion;
  std::int16_t* out = output.data();
  std::int32_t repeatCounter = state.repeatCounter;
  for (const std::uint8_t code : input) {
    std::int16_t sample = table[code];
    if (filter != nullptr) {
      sample = dc_block(*filter, sample);
    }
    *out++ = sample;
    if (stretch6000 && ++repeatCounter == 3) {
      *out++ = sample;
      repeatCounter = 0;
    }
  }
  state.repeatCounter = repeatCounter;
  return static_cast<std::size_t>(out - output.data());
}

}  // namespace sondrel
