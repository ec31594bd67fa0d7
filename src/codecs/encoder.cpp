// Encoding of 16-bit samples into Dialogic VOX bytes, tracking the decoder exactly.
#include "codecs/encoder.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>

#include "codecs/tables.h"

namespace sondrel {

namespace {

struct Reconstruction {
  std::int32_t last;
  std::int32_t stepIndex;
};

Reconstruction apply_code(std::uint8_t code, Reconstruction from, DifferenceRule rule) {
  const std::int32_t difference = rule(code, from.stepIndex);
  from.last = std::clamp(from.last + difference, kSignalMin, kSignalMax);
  return from;
}

// Searching all sixteen codes is cheap and never loses to the greedy bit-by-bit choice.
std::uint8_t closest_code(std::int16_t sample, Reconstruction from, DifferenceRule rule) {
  std::uint8_t bestCode = 0;
  std::int32_t bestError = INT32_MAX;
  for (std::uint8_t code = 0; code < 16; ++code) {
    const std::int32_t error = std::abs(apply_code(code, from, rule).last * kSampleGain - sample);
    if (error < bestError) {
      bestError = error;
      bestCode = code;
    }
  }
  return bestCode;
}

}  // namespace

std::size_t encode_with_rule(std::span<const std::int16_t> samples, std::span<std::uint8_t> output,
                             AdpcmState& state, DifferenceRule rule) {
  assert(output.size() >= encoded_byte_count(samples.size()));
  Reconstruction now{state.last, state.stepIndex};
  const auto encode_one = [&](std::int16_t sample) {
    const std::uint8_t code = closest_code(sample, now, rule);
    now = apply_code(code, now, rule);
    return code;
  };
  std::size_t stored = 0;
  for (std::size_t i = 0; i < samples.size(); i += 2) {
    const std::uint8_t high = encode_one(samples[i]);
    const std::uint8_t low = encode_one(i + 1 < samples.size() ? samples[i + 1] : samples[i]);
    output[stored++] = static_cast<std::uint8_t>(high << 4 | low);
  }
  state.last = now.last;
  state.stepIndex = now.stepIndex;
  return stored;
}

void NearestCodeEncoder::encode(std::span<const std::int16_t> samples,
                                std::vector<std::uint8_t>& bytes) {
  if (samples.empty()) {
    return;
  }
  if (waiting_) {
    const std::array<std::int16_t, 2> pair{*waiting_, samples.front()};
    waiting_.reset();
    bytes.push_back(0);
    encode_with_rule(pair, std::span(bytes).last(1), state_, rule_);
    samples = samples.subspan(1);
  }
  const std::size_t even = samples.size() & ~std::size_t{1};
  const std::size_t start = bytes.size();
  bytes.resize(start + encoded_byte_count(even));
  encode_with_rule(samples.first(even), std::span(bytes).subspan(start), state_, rule_);
  if (even < samples.size()) {
    waiting_ = samples.back();
  }
}

void NearestCodeEncoder::finish(std::vector<std::uint8_t>& bytes) {
  if (!waiting_) {
    return;
  }
  const std::int16_t last = *waiting_;
  waiting_.reset();
  bytes.push_back(0);
  encode_with_rule(std::span(&last, 1), std::span(bytes).last(1), state_, rule_);
}

}  // namespace sondrel
