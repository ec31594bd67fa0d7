// Recordings made at 6000 samples per second: the process-wide setting and the repeats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sondrel {

// Set once from the command line, before the first file. The decoder then stores
// every third sample twice, so that three samples recorded at 6000 Hz last as
// long as four at the 8000 Hz of the output.
extern bool g_stretch6000;

// Copies `input` to `output`, storing every third sample twice and carrying the
// count across calls, as the decoders do in that mode: for samples decoded on
// one thread and stretched on another. `output` must hold input.size() +
// (input.size() + 2) / 3 samples. Returns the samples stored.
std::size_t store_with_repeats(std::span<const std::int16_t> input, std::span<std::int16_t> output,
                               std::int32_t& repeatCounter);

}  // namespace sondrel
