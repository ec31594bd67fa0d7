// Decoding of Dialogic VOX bytes into 16-bit samples, resumable chunk by chunk.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/stretch.h"
#include "codecs/tables.h"

namespace sondrel {

// Everything the decoder carries from one chunk of a file to the next.
// A default-constructed state is the standard's reset state.
struct AdpcmState {
  std::int32_t last = 0;           // reconstructed 12-bit signal
  std::int32_t stepIndex = 0;      // index into kStepSizes, 0..48
  std::int32_t repeatCounter = 0;  // codes since the last repeated sample (6000 Hz mode)
};

// Difference for one 4-bit code at the given step index; adapts the index.
constexpr std::int16_t decode_nibble(std::uint8_t code, std::int32_t& stepIndex) {
  const std::int32_t step = kStepSizes[static_cast<std::size_t>(stepIndex)];
  const NibbleWeights& weights = kNibbleWeights[code & 15u];
  // The sum of shifted steps is the standard's own rounding; a multiplication
  // rounds differently and makes the signal drift against standard encoders.
  const std::int32_t magnitude = step * weights.fullStep + (step >> 1) * weights.halfStep +
                                 (step >> 2) * weights.quarterStep + (step >> 3);
  stepIndex = std::clamp(stepIndex + kIndexAdjust[code & 7u], kMinStepIndex, kMaxStepIndex);
  return static_cast<std::int16_t>(magnitude * weights.sign);
}

// Difference for one code under the rule most software decodes with, which
// multiplies the step by the code's magnitude and rounds once; adapts the
// index as decode_nibble() does. Its signal drifts against the standard's.
constexpr std::int16_t decode_nibble_multiplied(std::uint8_t code, std::int32_t& stepIndex) {
  const std::int32_t step = kStepSizes[static_cast<std::size_t>(stepIndex)];
  const std::int32_t magnitude = ((2 * (code & 7) + 1) * step) >> 3;
  stepIndex = std::clamp(stepIndex + kIndexAdjust[code & 7u], kMinStepIndex, kMaxStepIndex);
  return static_cast<std::int16_t>(code & 8 ? -magnitude : magnitude);
}

// Most samples that decoding `inputBytes` bytes can store, in either mode.
constexpr std::size_t max_decoded_samples(std::size_t inputBytes) {
  return most_stretched_samples(2 * inputBytes);
}

// Decodes without stretching: exactly two samples per input byte.
// `output` must hold at least 2 * input.size() samples. Returns the samples stored.
std::size_t decode_vox_codes(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                             AdpcmState& state);

// The decoder works in blocks of this many bytes, choosing for each how it
// clamps; the choice never changes a sample.
inline constexpr std::size_t kDecoderBlockBytes = 4096;

// As decode_vox_codes(), for codes likely to clip: from the first block on,
// the clamp is computed every time instead of branched to.
std::size_t decode_vox_codes_clipping(std::span<const std::uint8_t> input,
                                      std::span<std::int16_t> output, AdpcmState& state);

// As decode_vox_codes(), and notes the state at the start of every block of
// kDecoderBlockBytes bytes in `blockStarts`.
std::size_t decode_vox_codes_noting_blocks(std::span<const std::uint8_t> input,
                                           std::span<std::int16_t> output, AdpcmState& state,
                                           std::vector<AdpcmState>& blockStarts);

// Pieces of a long run of codes that are decoded at once, in one loop, and
// the bytes of each piece.
inline constexpr std::size_t kDecoderLanes = 4;
inline constexpr std::size_t kDecoderLaneBytes = 16 * kDecoderBlockBytes;

// Decodes the first kDecoderLanes * kDecoderLaneBytes bytes of `input` as that
// many lanes: lane k from input[k * kDecoderLaneBytes] into
// output[2 * k * kDecoderLaneBytes], starting from states[k], which it leaves
// at the lane's end. Notes each lane's state at the start of each of its
// blocks in blockStarts[k]. The lanes' serial chains overlap in one loop; each
// lane decodes as decode_vox_codes() would from its state.
// `clampAlways` carries, from one call to the next, how the next block
// clamps; `staged` is working memory, kept between calls.
void decode_vox_lanes(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                      std::array<AdpcmState, kDecoderLanes>& states,
                      std::array<std::vector<AdpcmState>, kDecoderLanes>& blockStarts,
                      bool& clampAlways, std::vector<std::int16_t>& staged);

struct DcBlocker;

// Decodes, passes each sample through `filter` unless it is null, and for a
// recording made at 6000 Hz stores every third sample twice (after the filter,
// so that a repeat is an exact copy). `output` must hold at least
// max_decoded_samples(input.size()) samples. Returns the samples stored.
std::size_t decode_vox_chunk(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                             AdpcmState& state, DcBlocker* filter, bool stretch6000);

}  // namespace sondrel
