// Encoding of 16-bit samples into Dialogic VOX bytes, tracking the decoder exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/decoder.h"

namespace sondrel {

// A rule that turns a code into a difference and adapts the step index,
// with the signature of decode_nibble.
using DifferenceRule = std::int16_t (*)(std::uint8_t code, std::int32_t& stepIndex);

// Bytes needed for `sampleCount` samples: two codes per byte, the last one padded.
constexpr std::size_t encoded_byte_count(std::size_t sampleCount) { return (sampleCount + 1) / 2; }

// Encodes `samples` with the given rule, choosing for each sample the code whose
// reconstruction comes closest. `output` must hold encoded_byte_count(samples.size())
// bytes. An odd last sample is followed by a code that repeats it. Returns the bytes stored.
std::size_t encode_with_rule(std::span<const std::int16_t> samples, std::span<std::uint8_t> output,
                             AdpcmState& state, DifferenceRule rule);

// Encodes with the standard rule, so that decode_vox_codes reproduces the
// encoder's reconstruction bit for bit.
std::size_t encode_vox_buffer(std::span<const std::int16_t> samples, std::span<std::uint8_t> output,
                              AdpcmState& state);

}  // namespace sondrel
