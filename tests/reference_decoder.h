// The straightforward decoder, one code at a time: the yardstick for the fast one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "codecs/decoder.h"
#include "codecs/tables.h"

namespace sondrel::testing {

inline std::size_t decode_one_code_at_a_time(std::span<const std::uint8_t> input,
                                             std::span<std::int16_t> output, AdpcmState& state) {
  std::size_t stored = 0;
  for (const std::uint8_t byte : input) {
    for (const std::uint8_t code :
         {static_cast<std::uint8_t>(byte >> 4), static_cast<std::uint8_t>(byte & 15u)}) {
      state.last =
          std::clamp(state.last + decode_nibble(code, state.stepIndex), kSignalMin, kSignalMax);
      output[stored++] = static_cast<std::int16_t>(state.last * kSampleGain);
    }
  }
  return stored;
}

}  // namespace sondrel::testing
