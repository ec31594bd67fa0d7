// Linear PCM kept as .vox: 8-bit unsigned and 16-bit signed little-endian, with the 6000 Hz
// repeats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/stretch.h"

namespace sondrel {

// 8-bit PCM is unsigned: 128 is the middle, each step 256 of ours.
constexpr std::int16_t expand_pcm8(std::uint8_t byte) {
  return static_cast<std::int16_t>((byte - 128) * 256);
}

// Everything carried from one chunk of a file to the next.
struct LinearPcmState {
  std::int32_t repeatCounter = 0;  // samples since the last repeated one (6000 Hz)
  bool lowBytePending = false;     // 16-bit: a chunk ended between a sample's two bytes
  std::uint8_t lowByte = 0;
};

// Most samples that `inputBytes` bytes can store, in either mode and either width.
constexpr std::size_t max_linear_pcm_samples(std::size_t inputBytes) {
  return most_stretched_samples(inputBytes);
}

struct DcBlocker;

// Expands `input`, passes each sample through `filter` unless it is null, and
// for a recording made at 6000 Hz stores every third sample twice. `output`
// must hold max_linear_pcm_samples(input.size()) samples. Returns the samples stored.
std::size_t decode_pcm8_chunk(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                              LinearPcmState& state, DcBlocker* filter, bool stretch6000);
// As decode_pcm8_chunk(), two bytes a sample, the low byte first; a byte left
// over at the end of a chunk waits in `state` for the next.
std::size_t decode_pcm16_chunk(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                               LinearPcmState& state, DcBlocker* filter, bool stretch6000);

}  // namespace sondrel
