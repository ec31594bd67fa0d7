// Decoding the second half of a buffer before the first half is done, and settling it after.
//
// Why the settled output is exact. The decoder's state is the step index and
// the signal. The step index follows the codes alone, never the signal, so two
// runs over the same bytes that once reach the same step index keep it equal
// from there on. From any start they usually meet within a few bytes, because
// the index is pulled against the same bounds; until they do, blocks are decoded
// again from the true state. From then on each code adds the same difference in
// both runs, so the true signal is the
// speculative one plus a constant D, as long as neither run clamps. A block is
// shifted by D only when that is certain: no speculative sample sits at a
// clamp's bound (where a clamp may have happened) and no shifted sample leaves
// the range (where the true run would clamp). Any other block is decoded again
// from the true state, which the shift or the decoding gives at every block
// start. Once both states are equal, everything after is already right.
#include "codecs/speculative_decoder.h"

#include <algorithm>
#include <cassert>

namespace sondrel {

namespace {

constexpr std::int32_t kLowestSample = kSignalMin * kSampleGain;
constexpr std::int32_t kHighestSample = kSignalMax * kSampleGain;

bool same_state(const AdpcmState& a, const AdpcmState& b) {
  return a.last == b.last && a.stepIndex == b.stepIndex;
}

// Whether adding `offset` to the samples gives what the true run stores: no
// clamp in the speculative run and none in the true one.
bool shift_is_exact(std::span<const std::int16_t> samples, std::int32_t offset) {
  // In 16 bits, which the compiler vectorises twice as wide.
  auto lowest = static_cast<std::int16_t>(kHighestSample);
  auto highest = static_cast<std::int16_t>(kLowestSample);
  for (const std::int16_t sample : samples) {
    lowest = std::min(lowest, sample);
    highest = std::max(highest, sample);
  }
  return samples.empty() ||
         (lowest > kLowestSample && highest < kHighestSample && lowest + offset >= kLowestSample &&
          highest + offset <= kHighestSample);
}

// Whether a speculative sample sits at a bound: the block clipped there, and
// most likely clips from the true state too.
bool reaches_bounds(std::span<const std::int16_t> samples) {
  auto lowest = static_cast<std::int16_t>(kHighestSample);
  auto highest = static_cast<std::int16_t>(kLowestSample);
  for (const std::int16_t sample : samples) {
    lowest = std::min(lowest, sample);
    highest = std::max(highest, sample);
  }
  return lowest <= kLowestSample || highest >= kHighestSample;
}

void shift(std::span<std::int16_t> samples, std::int32_t offset) {
  for (std::int16_t& sample : samples) {
    sample = static_cast<std::int16_t>(sample + offset);
  }
}

}  // namespace

void decode_speculatively(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                          SpeculativeRun& run) {
  run.end = AdpcmState{};
  decode_vox_codes_noting_blocks(input, output, run.end, run.blockStarts);
}

AdpcmState settle_speculation(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                              AdpcmState trueStart, const SpeculativeRun& run) {
  AdpcmState state = trueStart;
  for (std::size_t block = 0; block < run.blockStarts.size(); ++block) {
    const AdpcmState& guessed = run.blockStarts[block];
    if (same_state(state, guessed)) {
      state.last = run.end.last;
      state.stepIndex = run.end.stepIndex;
      return state;
    }
    const std::size_t at = block * kDecoderBlockBytes;
    const auto codes = input.subspan(at, std::min(kDecoderBlockBytes, input.size() - at));
    const auto samples = output.subspan(2 * at, 2 * codes.size());
    const AdpcmState& guessedEnd =
        block + 1 < run.blockStarts.size() ? run.blockStarts[block + 1] : run.end;
    const std::int32_t difference = state.last - guessed.last;
    if (state.stepIndex != guessed.stepIndex) {
      if (reaches_bounds(samples)) {
        decode_vox_codes_clipping(codes, samples, state);
      } else {
        decode_vox_codes(codes, samples, state);
      }
    } else if (shift_is_exact(samples, difference * kSampleGain)) {
      shift(samples, difference * kSampleGain);
      state.last = guessedEnd.last + difference;
      state.stepIndex = guessedEnd.stepIndex;
    } else {
      // A block that reaches the bounds: most often one that clips often.
      decode_vox_codes_clipping(codes, samples, state);
    }
  }
  return state;
}

std::size_t decode_vox_codes_in_lanes(std::span<const std::uint8_t> input,
                                      std::span<std::int16_t> output, AdpcmState& state,
                                      LaneRuns& runs) {
  assert(output.size() >= 2 * input.size());
  constexpr std::size_t kGroupBytes = kDecoderLanes * kDecoderLaneBytes;
  std::array<std::vector<AdpcmState>, kDecoderLanes> blockStarts;
  for (std::size_t lane = 0; lane < kDecoderLanes; ++lane) {
    blockStarts[lane] = std::move(runs.lanes[lane].blockStarts);
  }
  AdpcmState settled = state;
  std::size_t done = 0;
  for (; input.size() - done >= kGroupBytes; done += kGroupBytes) {
    std::array<AdpcmState, kDecoderLanes> states{};
    states[0] = settled;
    decode_vox_lanes(input.subspan(done), output.subspan(2 * done), states, blockStarts,
                     runs.clampAlways, runs.staged);
    settled = states[0];
    for (std::size_t lane = 1; lane < kDecoderLanes; ++lane) {
      runs.lanes[lane].blockStarts.swap(blockStarts[lane]);
      runs.lanes[lane].end = states[lane];
      const std::size_t at = done + lane * kDecoderLaneBytes;
      settled = settle_speculation(input.subspan(at, kDecoderLaneBytes),
                                   output.subspan(2 * at, 2 * kDecoderLaneBytes), settled,
                                   runs.lanes[lane]);
      runs.lanes[lane].blockStarts.swap(blockStarts[lane]);
    }
  }
  decode_vox_codes(input.subspan(done), output.subspan(2 * done), settled);
  for (std::size_t lane = 0; lane < kDecoderLanes; ++lane) {
    runs.lanes[lane].blockStarts = std::move(blockStarts[lane]);
  }
  state.last = settled.last;
  state.stepIndex = settled.stepIndex;
  return 2 * input.size();
}

}  // namespace sondrel
