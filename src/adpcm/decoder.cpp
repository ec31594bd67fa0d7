// The Dialogic ADPCM decoding rule and its buffer loops.
#include "adpcm/decoder.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "adpcm/stretch.h"
#include "adpcm/tables.h"

namespace sondrel {

std::int16_t decode_nibble(std::uint8_t code, std::int32_t& stepIndex) {
  const std::int32_t step = kStepSizes[static_cast<std::size_t>(stepIndex)];
  const NibbleWeights& weights = kNibbleWeights[code & 15u];
  // The sum of shifted steps is the standard's own rounding; a multiplication
  // rounds differently and makes the signal drift against standard encoders.
  const std::int32_t magnitude = step * weights.fullStep + (step >> 1) * weights.halfStep +
                                 (step >> 2) * weights.quarterStep + (step >> 3);
  stepIndex = std::clamp(stepIndex + kIndexAdjust[code & 7u], kMinStepIndex, kMaxStepIndex);
  return static_cast<std::int16_t>(magnitude * weights.sign);
}

namespace {

std::int16_t decode_next_sample(std::uint8_t code, std::int32_t& last, std::int32_t& stepIndex) {
  last = std::clamp(last + decode_nibble(code, stepIndex), kSignalMin, kSignalMax);
  return static_cast<std::int16_t>(last * kSampleGain);
}

}  // namespace

std::size_t decode_vox_codes(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                             AdpcmState& state) {
  assert(output.size() >= 2 * input.size());
  std::int32_t last = state.last;
  std::int32_t stepIndex = state.stepIndex;
  std::size_t stored = 0;
  for (const std::uint8_t byte : input) {
    output[stored++] = decode_next_sample(static_cast<std::uint8_t>(byte >> 4), last, stepIndex);
    output[stored++] = decode_next_sample(static_cast<std::uint8_t>(byte & 15u), last, stepIndex);
  }
  state.last = last;
  state.stepIndex = stepIndex;
  return stored;
}

std::size_t decode_vox_buffer(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                              AdpcmState& state) {
  if (!g_stretch6000) {
    return decode_vox_codes(input, output, state);
  }
  assert(output.size() >= stretched_sample_count(2 * input.size(), state.repeatCounter));
  // Decode through a small block that stays in L1, then stretch it into place.
  constexpr std::size_t kBlockBytes = 512;
  std::array<std::int16_t, 2 * kBlockBytes> decoded{};
  std::size_t stored = 0;
  while (!input.empty()) {
    const auto block = input.first(std::min(kBlockBytes, input.size()));
    const std::size_t decodedCount = decode_vox_codes(block, decoded, state);
    stored += stretch_6000_to_8000(std::span(decoded).first(decodedCount), output.subspan(stored),
                                   state.repeatCounter);
    input = input.subspan(block.size());
  }
  return stored;
}

}  // namespace sondrel
