// Linear PCM kept as .vox: 8-bit unsigned and 16-bit signed little-endian, with the 6000 Hz
// repeats.
#include "codecs/linear_pcm.h"

#include <cassert>

#include "codecs/dc_blocker.h"

namespace sondrel {

namespace {

// Stores one decoded sample, filtered and repeated as the settings ask.
struct SampleSink {
  std::int16_t* out;
  std::int32_t& repeatCounter;
  DcBlocker* filter;
  bool stretch6000;

  void put(std::int16_t sample) {
    if (filter != nullptr) sample = dc_block(*filter, sample);
    *out++ = sample;
    if (stretch6000 && repeats_sample(repeatCounter)) *out++ = sample;
  }
};

}  // namespace

std::size_t decode_pcm8_chunk(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                              LinearPcmState& state, DcBlocker* filter, bool stretch6000) {
  assert(output.size() >= max_linear_pcm_samples(input.size()));
  SampleSink sink{output.data(), state.repeatCounter, filter, stretch6000};
  for (const std::uint8_t byte : input) sink.put(expand_pcm8(byte));
  return static_cast<std::size_t>(sink.out - output.data());
}

std::size_t decode_pcm16_chunk(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                               LinearPcmState& state, DcBlocker* filter, bool stretch6000) {
  assert(output.size() >= max_linear_pcm_samples(input.size()));
  SampleSink sink{output.data(), state.repeatCounter, filter, stretch6000};
  for (const std::uint8_t byte : input) {
    if (!state.lowBytePending) {
      state.lowByte = byte;
      state.lowBytePending = true;
      continue;
    }
    state.lowBytePending = false;
    sink.put(static_cast<std::int16_t>(static_cast<std::uint16_t>(state.lowByte | byte << 8)));
  }
  return static_cast<std::size_t>(sink.out - output.data());
}

}  // namespace sondrel
