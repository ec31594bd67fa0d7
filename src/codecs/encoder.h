// Encoding of 16-bit samples into Dialogic VOX bytes, tracking the decoder exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// An ADPCM encoder: 16-bit samples in, VOX bytes out (two codes a byte, the
// first in the high bits), from the reset state, fed in pieces of any size.
class AdpcmEncoder {
 public:
  virtual ~AdpcmEncoder() = default;
  // Takes the next samples and appends to `bytes` every byte whose two codes
  // are settled.
  virtual void encode(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& bytes) = 0;
  // Appends what is left: an odd last sample's byte ends with a code chosen for
  // that sample again. The encoder is spent.
  virtual void finish(std::vector<std::uint8_t>& bytes) = 0;
};

// Takes for each sample the code whose reconstruction under one rule comes
// closest, as each sample comes.
class NearestCodeEncoder final : public AdpcmEncoder {
 public:
  explicit NearestCodeEncoder(DifferenceRule rule = decode_nibble) : rule_(rule) {}
  void encode(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& bytes) override;
  void finish(std::vector<std::uint8_t>& bytes) override;

 private:
  DifferenceRule rule_;
  AdpcmState state_;
  // A sample that waits for the second code of its byte.
  std::optional<std::int16_t> waiting_;
};

}  // namespace sondrel
