// G.711 µ-law and A-law: one byte per sample, expanded to 16-bit, with the 6000 Hz repeats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/stretch.h"

namespace sondrel {

enum class G711Law { mu, a };

// µ-law, from G.711's segment rule: the byte is stored inverted; 3 bits of
// segment and 4 of step give a magnitude of ((2 * step + 33) << segment) - 33 in
// the 14-bit range, here in units of 1/4 so that it fills 16 bits (±32124).
constexpr std::int16_t expand_mulaw(std::uint8_t code) {
  const int inverted = ~code & 0xFF;
  const int segment = (inverted >> 4) & 7;
  const int step = inverted & 0x0F;
  const int magnitude = (((2 * step + 33) << segment) - 33) * 4;
  return static_cast<std::int16_t>((inverted & 0x80) != 0 ? -magnitude : magnitude);
}

// A-law, from G.711's segment rule: even bits are stored inverted (XOR 0x55);
// segment 0 is linear, 2 * step + 1, and segment s > 0 gives (2 * step + 33) <<
// (s - 1), in the 13-bit range, here in units of 1/8 (±32256). The sign bit set
// means positive.
constexpr std::int16_t expand_alaw(std::uint8_t code) {
  const int toggled = code ^ 0x55;
  const int segment = (toggled >> 4) & 7;
  const int step = toggled & 0x0F;
  const int magnitude = (segment == 0 ? 2 * step + 1 : (2 * step + 33) << (segment - 1)) * 8;
  return static_cast<std::int16_t>((toggled & 0x80) != 0 ? magnitude : -magnitude);
}

template <std::int16_t (*kExpand)(std::uint8_t)>
constexpr std::array<std::int16_t, 256> make_expansion_table() {
  std::array<std::int16_t, 256> table{};
  for (int code = 0; code < 256; ++code) {
    table[static_cast<std::size_t>(code)] = kExpand(static_cast<std::uint8_t>(code));
  }
  return table;
}

inline constexpr std::array<std::int16_t, 256> kMuLawExpansion =
    make_expansion_table<expand_mulaw>();
inline constexpr std::array<std::int16_t, 256> kALawExpansion = make_expansion_table<expand_alaw>();

// Everything carried from one chunk of a file to the next.
struct G711State {
  std::int32_t repeatCounter = 0;  // samples since the last repeated one (6000 Hz)
};

// Most samples that expanding `inputBytes` bytes can store, in either mode.
constexpr std::size_t max_g711_samples(std::size_t inputBytes) {
  return most_stretched_samples(inputBytes);
}

// The code whose expansion lies nearest `sample`. That is G.711's own
// quantisation, since each expansion lies in the middle of the interval of
// samples that its code stands for. Zero takes the positive code.
std::uint8_t compress_g711(std::int16_t sample, G711Law law);

struct DcBlocker;
// Expands `input`, passes each sample through `filter` unless it is null, and for
// a recording made at 6000 Hz stores every third sample twice. `output` must hold
// max_g711_samples(input.size()) samples. Returns the samples stored.
std::size_t decode_g711_chunk(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                              G711Law law, G711State& state, DcBlocker* filter, bool stretch6000);

}  // namespace sondrel
