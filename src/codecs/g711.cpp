// G.711 µ-law and A-law: one byte per sample, expanded to 16-bit, with the 6000 Hz repeats.
#include "codecs/g711.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "codecs/dc_blocker.h"

namespace sondrel {

namespace {

using CompressionTable = std::array<std::uint8_t, 65536>;

// For every 16-bit sample, the nearest code, found by walking the expansions in
// order beside the samples.
CompressionTable make_compression_table(const std::array<std::int16_t, 256>& expansion) {
  std::vector<int> codes(256);
  std::iota(codes.begin(), codes.end(), 0);
  // By value; of two codes for one value (µ-law's two zeros), the positive one,
  // which has the top bit set, first.
  std::stable_sort(codes.begin(), codes.end(), [&](int left, int right) {
    const auto l = static_cast<std::size_t>(left);
    const auto r = static_cast<std::size_t>(right);
    return expansion[l] != expansion[r] ? expansion[l] < expansion[r] : left > right;
  });
  codes.erase(std::unique(codes.begin(), codes.end(),
                          [&](int left, int right) {
                            return expansion[static_cast<std::size_t>(left)] ==
                                   expansion[static_cast<std::size_t>(right)];
                          }),
              codes.end());
  CompressionTable table{};
  std::size_t next = 0;
  for (int sample = -32768; sample <= 32767; ++sample) {
    const auto value = [&](std::size_t at) {
      return static_cast<int>(expansion[static_cast<std::size_t>(codes[at])]);
    };
    // A tie goes to the smaller magnitude.
    while (next + 1 < codes.size() &&
           (std::abs(value(next + 1) - sample) < std::abs(value(next) - sample) ||
            (std::abs(value(next + 1) - sample) == std::abs(value(next) - sample) &&
             std::abs(value(next + 1)) < std::abs(value(next))))) {
      ++next;
    }
    table[static_cast<std::size_t>(sample + 32768)] = static_cast<std::uint8_t>(codes[next]);
  }
  return table;
}

}  // namespace

std::uint8_t compress_g711(std::int16_t sample, G711Law law) {
  static const CompressionTable kMuLaw = make_compression_table(kMuLawExpansion);
  static const CompressionTable kALaw = make_compression_table(kALawExpansion);
  return (law == G711Law::mu ? kMuLaw : kALaw)[static_cast<std::size_t>(sample + 32768)];
}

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
    if (stretch6000 && repeats_sample(repeatCounter)) {
      *out++ = sample;
    }
  }
  state.repeatCounter = repeatCounter;
  return static_cast<std::size_t>(out - output.data());
}

}  // namespace sondrel
