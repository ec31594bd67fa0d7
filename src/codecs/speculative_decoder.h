// Decoding the second half of a buffer before the first half is done, and settling it after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/decoder.h"

namespace sondrel {

// What a run from a guessed state leaves behind: the state at the start of each
// of the decoder's blocks and at the end.
struct SpeculativeRun {
  std::vector<AdpcmState> blockStarts;
  AdpcmState end;
};

// Decodes `input` as decode_vox_codes() does, but from the reset state instead
// of the true one, which is not known yet. `output` must hold 2 * input.size().
void decode_speculatively(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                          SpeculativeRun& run);

// Turns the output of decode_speculatively() into what decoding from
// `trueStart` gives, and returns the state after the last byte.
AdpcmState settle_speculation(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                              AdpcmState trueStart, const SpeculativeRun& run);

}  // namespace sondrel
