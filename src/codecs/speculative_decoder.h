// Decoding the second half of a buffer before the first half is done, and settling it after.
#pragma once

#include <array>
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

// What decode_vox_codes_in_lanes() keeps between calls: each lane's run, and
// how the next block clamps.
struct LaneRuns {
  std::array<SpeculativeRun, kDecoderLanes> lanes;
  bool clampAlways = false;
  std::vector<std::int16_t> staged;
};

// Decodes `input` as decode_vox_codes() does, the same samples and state, but
// in lanes of kDecoderLaneBytes: the first from `state`, the others from a
// guessed state, settled
// one after another once the lane before has ended. `output` must hold
// 2 * input.size(). Returns the samples stored.
std::size_t decode_vox_codes_in_lanes(std::span<const std::uint8_t> input,
                                      std::span<std::int16_t> output, AdpcmState& state,
                                      LaneRuns& runs);

}  // namespace sondrel
