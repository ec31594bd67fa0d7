// Fitting 6000 Hz recordings to the 8000 Hz output by repeating every third sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sondrel {

// Set once from the command line, before the first file; read by the decoder.
extern bool g_stretch6000;

// Samples that stretching `decodedSamples` samples yields, given the counter it starts from.
constexpr std::size_t stretched_sample_count(std::size_t decodedSamples,
                                             std::int32_t repeatCounter) {
  return decodedSamples + (decodedSamples + static_cast<std::size_t>(repeatCounter)) / 3;
}

// Copies `decoded` into `output`, storing every third sample a second time.
// The counter carries the position in the three-sample cycle across calls.
// `output` must hold stretched_sample_count(decoded.size(), repeatCounter) samples.
std::size_t stretch_6000_to_8000(std::span<const std::int16_t> decoded,
                                 std::span<std::int16_t> output, std::int32_t& repeatCounter);

}  // namespace sondrel
