// The standard Dialogic ADPCM decoder written out plainly, one code at a time, with its own tables.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/decoder.h"

namespace sondrel::testing {

// The standard's step sizes and index changes, written here a second time so that
// a fault in the program's tables cannot hide in the yardstick as well.
inline constexpr std::array<std::int32_t, 49> kReferenceStepSizes = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
inline constexpr std::array<std::int32_t, 8> kReferenceIndexChanges = {-1, -1, -1, -1, 2, 4, 6, 8};

// The difference a code stands for: an eighth of the step always, and the step, its
// half and its quarter for the bits 2, 1 and 0; bit 3 is the sign.
inline std::int32_t reference_difference(std::uint8_t code, std::int32_t& stepIndex) {
  const std::int32_t step = kReferenceStepSizes[static_cast<std::size_t>(stepIndex)];
  std::int32_t magnitude = step >> 3;
  if ((code & 4) != 0) magnitude += step;
  if ((code & 2) != 0) magnitude += step >> 1;
  if ((code & 1) != 0) magnitude += step >> 2;
  stepIndex = std::clamp(stepIndex + kReferenceIndexChanges[code & 7u], 0, 48);
  return (code & 8) != 0 ? -magnitude : magnitude;
}

// The rule most software decoders use: the same step and index change, the
// difference (2 * magnitude + 1) * step / 8 in one multiplication, rounded down.
inline std::int32_t reference_multiplied_difference(std::uint8_t code, std::int32_t& stepIndex) {
  const std::int32_t step = kReferenceStepSizes[static_cast<std::size_t>(stepIndex)];
  const std::int32_t magnitude = (2 * (code & 7) + 1) * step / 8;
  stepIndex = std::clamp(stepIndex + kReferenceIndexChanges[code & 7u], 0, 48);
  return (code & 8) != 0 ? -magnitude : magnitude;
}

// The 12-bit signal that a decoder of the given rule plays from `input`, from
// the reset state, high code first.
inline std::vector<std::int16_t> reference_twelve_bit(std::span<const std::uint8_t> input,
                                                      std::int32_t (*difference)(std::uint8_t,
                                                                                 std::int32_t&)) {
  std::vector<std::int16_t> signal;
  signal.reserve(2 * input.size());
  std::int32_t last = 0;
  std::int32_t stepIndex = 0;
  for (const std::uint8_t byte : input) {
    for (const std::uint8_t code :
         {static_cast<std::uint8_t>(byte >> 4), static_cast<std::uint8_t>(byte & 15u)}) {
      last = std::clamp(last + difference(code, stepIndex), -2048, 2047);
      signal.push_back(static_cast<std::int16_t>(last));
    }
  }
  return signal;
}

// The 12-bit running sum, held to its range, lifted to 16 bits; high code first.
inline std::size_t decode_one_code_at_a_time(std::span<const std::uint8_t> input,
                                             std::span<std::int16_t> output, AdpcmState& state) {
  std::size_t stored = 0;
  for (const std::uint8_t byte : input) {
    for (const std::uint8_t code :
         {static_cast<std::uint8_t>(byte >> 4), static_cast<std::uint8_t>(byte & 15u)}) {
      state.last =
          std::clamp(state.last + reference_difference(code, state.stepIndex), -2048, 2047);
      output[stored++] = static_cast<std::int16_t>(state.last * 16);
    }
  }
  return stored;
}

}  // namespace sondrel::testing
