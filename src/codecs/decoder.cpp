// The buffer loops of the Dialogic ADPCM decoder, one table lookup per byte.
#include "codecs/decoder.h"

#include <array>
#include <cassert>
#include <cstring>
#include <vector>

#include "codecs/dc_blocker.h"
#include "codecs/stretch.h"

namespace sondrel {

namespace {

constexpr std::size_t kStepIndexCount = kMaxStepIndex + 1;

// The two differences that one byte yields from a given step index. Decoding a
// byte is then one lookup, and the only serial work left per byte is the next
// step index (a second, smaller table) and two additions to the signal.
struct ByteDifferences {
  std::int16_t high;
  std::int16_t low;
};

// The same byte for a signal that clips. Clamping after the first code, adding
// the second code's difference and clamping again is one clamp of
// last + high + low to a range that depends only on the second difference,
//   [kSignalMin + max(0, low), kSignalMax + min(0, low)],
// because the two clamped ranges overlap (|low| < kSignalMax - kSignalMin). The
// signal's chain is then one addition and one clamp per byte, not two of each.
// Twice the size of the table above, so speech, which rarely clips, uses that one.
struct ClampedByte {
  std::int16_t high;
  std::int16_t sum;     // high + low
  std::int16_t lowest;  // the range that the signal after the byte is clamped to
  std::int16_t highest;
};

// Rows are 256 entries apart; a row number is kept premultiplied by 256.
constexpr std::size_t row_of(std::int32_t stepIndex) {
  return static_cast<std::size_t>(stepIndex) * 256;
}

constexpr auto build_byte_differences() {
  std::array<ByteDifferences, kStepIndexCount * 256> table{};
  for (std::int32_t index = 0; index < static_cast<std::int32_t>(kStepIndexCount); ++index) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      std::int32_t adapted = index;
      const std::int16_t high = decode_nibble(static_cast<std::uint8_t>(byte >> 4), adapted);
      const std::int16_t low = decode_nibble(static_cast<std::uint8_t>(byte & 15u), adapted);
      table[row_of(index) + byte] = {high, low};
    }
  }
  return table;
}

constexpr auto build_next_rows() {
  std::array<std::uint16_t, kStepIndexCount * 256> table{};
  for (std::int32_t index = 0; index < static_cast<std::int32_t>(kStepIndexCount); ++index) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      std::int32_t adapted = index;
      decode_nibble(static_cast<std::uint8_t>(byte >> 4), adapted);
      decode_nibble(static_cast<std::uint8_t>(byte & 15u), adapted);
      table[row_of(index) + byte] = static_cast<std::uint16_t>(row_of(adapted));
    }
  }
  return table;
}

constexpr auto build_clamped_bytes(
    const std::array<ByteDifferences, kStepIndexCount * 256>& kByteDifferences) {
  std::array<ClampedByte, kStepIndexCount * 256> table{};
  for (std::size_t entry = 0; entry < table.size(); ++entry) {
    const std::int32_t high = kByteDifferences[entry].high;
    const std::int32_t low = kByteDifferences[entry].low;
    table[entry] = {static_cast<std::int16_t>(high), static_cast<std::int16_t>(high + low),
                    static_cast<std::int16_t>(kSignalMin + std::max(0, low)),
                    static_cast<std::int16_t>(kSignalMax + std::min(0, low))};
  }
  return table;
}

// The tables in one object: a loop that reads them all needs one register
// for their address, which the lanes' loop wants for its chains.
struct DecoderTables {
  std::array<ByteDifferences, kStepIndexCount * 256> differences;
  std::array<std::uint16_t, kStepIndexCount * 256> nextRows;
  std::array<ClampedByte, kStepIndexCount * 256> clamped;
};

// Built one table at a time: each stays within what a compiler evaluates in
// one constant expression.
constexpr std::array<ByteDifferences, kStepIndexCount* 256> kBuiltDifferences =
    build_byte_differences();
constexpr std::array<std::uint16_t, kStepIndexCount* 256> kBuiltNextRows = build_next_rows();
constexpr std::array<ClampedByte, kStepIndexCount* 256> kBuiltClamped =
    build_clamped_bytes(kBuiltDifferences);
constexpr DecoderTables kTables{kBuiltDifferences, kBuiltNextRows, kBuiltClamped};
constexpr const auto& kByteDifferences = kTables.differences;
constexpr const auto& kNextRows = kTables.nextRows;
constexpr const auto& kClampedBytes = kTables.clamped;

constexpr bool outside_signal_range(std::int32_t signal) {
  return static_cast<std::uint32_t>(signal - kSignalMin) >
         static_cast<std::uint32_t>(kSignalMax - kSignalMin);
}

enum class HighPass { kOff, kAt8000, kAt6000 };

// How the ±2048 clamp is done. A branch costs nothing while the signal stays
// inside, as speech does; a recording that clips all the time (a loud caller,
// music on hold, data that is not ADPCM) makes it mispredict, and then
// computing the byte's one clamp every time is faster. Both give the same numbers.
enum class Clamp { kBranch, kAlways };

// One loop for every mode, so that the high-pass and the repeats ride along in
// the time the serial step-index chain takes anyway. Returns the samples
// stored; `clamps` counts the bytes that needed the clamp. Kept out of line:
// inlined into the lanes' loop, its registers go to that loop's chains.
template <HighPass kHighPass, bool kStretch, Clamp kClamp>
[[gnu::noinline]] std::size_t decode_loop(std::span<const std::uint8_t> input, std::int16_t* out,
                                          AdpcmState& state, DcBlocker* filter,
                                          std::size_t& clamps) {
  assert(state.stepIndex >= kMinStepIndex && state.stepIndex <= kMaxStepIndex);
  std::int16_t* const start = out;
  std::int32_t last = state.last;
  std::size_t row = row_of(state.stepIndex);
  std::int32_t repeatCounter = state.repeatCounter;
  // A local copy lets the filter's state live in registers.
  DcBlocker localFilter = kHighPass != HighPass::kOff ? *filter : DcBlocker{};
  const auto emit = [&](std::int32_t signal) {
    std::int16_t sample;
    if constexpr (kHighPass != HighPass::kOff) {
      // signal x 16 (the gain) x 2^16 (the filter's fraction bits), in one shift
      static_assert(kSampleGain == 1 << 4);
      const std::int64_t scaledInput = std::int64_t{signal} << (4 + kDcBlockerFractionBits);
      sample = dc_block_scaled<kHighPass == HighPass::kAt6000>(localFilter, scaledInput);
    } else {
      sample = static_cast<std::int16_t>(signal * kSampleGain);
    }
    *out++ = sample;
    if constexpr (kStretch) {
      if (repeats_sample(repeatCounter)) {
        *out++ = sample;
      }
    }
  };
  std::size_t clamped = 0;
  for (const std::uint8_t byte : input) {
    std::int32_t afterHigh;
    std::int32_t afterLow;
    if constexpr (kClamp == Clamp::kBranch) {
      const ByteDifferences differences = kByteDifferences[row + byte];
      row = kNextRows[row + byte];
      afterHigh = last + differences.high;
      afterLow = afterHigh + differences.low;
      // Rare in real recordings: kept off the signal's dependency chain.
      if (outside_signal_range(afterHigh) || outside_signal_range(afterLow)) [[unlikely]] {
        afterHigh = std::clamp(afterHigh, kSignalMin, kSignalMax);
        afterLow = std::clamp(afterHigh + differences.low, kSignalMin, kSignalMax);
        ++clamped;
      }
    } else {
      const ClampedByte differences = kClampedBytes[row + byte];
      row = kNextRows[row + byte];
      const std::int32_t unclampedHigh = last + differences.high;
      const std::int32_t unclampedLow = last + differences.sum;
      afterHigh = std::min(std::max(unclampedHigh, kSignalMin), kSignalMax);
      afterLow = std::min<std::int32_t>(std::max<std::int32_t>(unclampedLow, differences.lowest),
                                        differences.highest);
      // Off the chain, and without a branch: whether this byte needed the clamp.
      clamped +=
          static_cast<std::size_t>(((afterHigh ^ unclampedHigh) | (afterLow ^ unclampedLow)) != 0);
    }
    last = afterLow;
    emit(afterHigh);
    emit(afterLow);
  }
  state.last = last;
  state.stepIndex = static_cast<std::int32_t>(row / 256);
  state.repeatCounter = repeatCounter;
  if constexpr (kHighPass != HighPass::kOff) {
    *filter = localFilter;
  }
  clamps += clamped;
  return static_cast<std::size_t>(out - start);
}

// One byte of the lanes' loop: the signals after its two codes, clamped as
// decode_loop() clamps them with a branch. Returns whether the byte needed the clamp.
inline bool decode_byte(std::uint8_t byte, std::int32_t& last, std::size_t& row,
                        std::int32_t& afterHigh) {
  const ByteDifferences differences = kByteDifferences[row + byte];
  row = kNextRows[row + byte];
  afterHigh = last + differences.high;
  std::int32_t afterLow = afterHigh + differences.low;
  bool clamped = false;
  if (outside_signal_range(afterHigh) || outside_signal_range(afterLow)) [[unlikely]] {
    afterHigh = std::clamp(afterHigh, kSignalMin, kSignalMax);
    afterLow = std::clamp(afterHigh + differences.low, kSignalMin, kSignalMax);
    clamped = true;
  }
  last = afterLow;
  return clamped;
}

// The bytes of each lane decoded into the staging buffer at a time: its
// samples stay in the first-level cache, and a run of many jobs holds little.
constexpr std::size_t kStagedBytes = 1024;

// kStagedBytes bytes of every lane from `at`, one byte of each in turn: the
// lanes' chains do not depend on one another, so the processor overlaps them.
// One index and the lanes' fixed distance address them all, so that the
// chains keep their registers. The samples go to `staged`, lane after lane.
// Returns the bytes that needed the clamp.
std::size_t decode_lane_block(const std::uint8_t* in, std::int16_t* staged,
                              std::array<std::int32_t, kDecoderLanes>& lasts,
                              std::array<std::size_t, kDecoderLanes>& rows, std::size_t at) {
  static_assert(kDecoderLanes == 4);
  constexpr std::size_t laneBytes = kDecoderLaneBytes;
  constexpr std::size_t stagedLane = 2 * kStagedBytes;
  std::int32_t last0 = lasts[0], last1 = lasts[1], last2 = lasts[2], last3 = lasts[3];
  std::size_t row0 = rows[0], row1 = rows[1], row2 = rows[2], row3 = rows[3];
  std::size_t clamped = 0;
  const auto one = [&](std::uint8_t byte, std::int16_t* out, std::int32_t& last, std::size_t& row) {
    std::int32_t afterHigh;
    clamped += static_cast<std::size_t>(decode_byte(byte, last, row, afterHigh));
    out[0] = static_cast<std::int16_t>(afterHigh * kSampleGain);
    out[1] = static_cast<std::int16_t>(last * kSampleGain);
  };
  in += at;
  for (std::size_t i = 0; i < kStagedBytes; ++i) {
    one(in[i], staged + 2 * i, last0, row0);
    one(in[i + laneBytes], staged + stagedLane + 2 * i, last1, row1);
    one(in[i + 2 * laneBytes], staged + 2 * stagedLane + 2 * i, last2, row2);
    one(in[i + 3 * laneBytes], staged + 3 * stagedLane + 2 * i, last3, row3);
  }
  lasts = {last0, last1, last2, last3};
  rows = {row0, row1, row2, row3};
  return clamped;
}

constexpr std::size_t kBlockBytes = kDecoderBlockBytes;
// A block with more clamped bytes than this mispredicts enough that the next
// block computes the clamp every time; one with fewer goes back to the branch.
constexpr std::size_t kClampsForAlways = kBlockBytes / 64;

// Decodes block by block, each with the clamp that the block before it called for.
// With kNoteBlocks, notes the state at each block's start in `blockStarts`.
template <HighPass kHighPass, bool kStretch, bool kNoteBlocks = false>
std::size_t decode_blocks(std::span<const std::uint8_t> input, std::int16_t* out, AdpcmState& state,
                          DcBlocker* filter, std::vector<AdpcmState>* blockStarts = nullptr,
                          bool clampAlways = false) {
  std::int16_t* const start = out;
  for (std::size_t at = 0; at < input.size(); at += kBlockBytes) {
    if constexpr (kNoteBlocks) {
      blockStarts->push_back(state);
    }
    const auto block = input.subspan(at, std::min(kBlockBytes, input.size() - at));
    std::size_t clamps = 0;
    out +=
        clampAlways
            ? decode_loop<kHighPass, kStretch, Clamp::kAlways>(block, out, state, filter, clamps)
            : decode_loop<kHighPass, kStretch, Clamp::kBranch>(block, out, state, filter, clamps);
    clampAlways = clamps > kClampsForAlways;
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace

std::size_t decode_vox_codes(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                             AdpcmState& state) {
  assert(output.size() >= 2 * input.size());
  return decode_blocks<HighPass::kOff, false>(input, output.data(), state, nullptr);
}

std::size_t decode_vox_codes_clipping(std::span<const std::uint8_t> input,
                                      std::span<std::int16_t> output, AdpcmState& state) {
  assert(output.size() >= 2 * input.size());
  return decode_blocks<HighPass::kOff, false>(input, output.data(), state, nullptr, nullptr, true);
}

std::size_t decode_vox_codes_noting_blocks(std::span<const std::uint8_t> input,
                                           std::span<std::int16_t> output, AdpcmState& state,
                                           std::vector<AdpcmState>& blockStarts) {
  assert(output.size() >= 2 * input.size());
  blockStarts.clear();
  return decode_blocks<HighPass::kOff, false, true>(input, output.data(), state, nullptr,
                                                    &blockStarts);
}

void decode_vox_lanes(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                      std::array<AdpcmState, kDecoderLanes>& states,
                      std::array<std::vector<AdpcmState>, kDecoderLanes>& blockStarts,
                      bool& clampAlways, std::vector<std::int16_t>& staged) {
  static_assert(kBlockBytes % kStagedBytes == 0);
  staged.resize(kDecoderLanes * 2 * kStagedBytes);
  constexpr std::size_t laneBytes = kDecoderLaneBytes;
  static_assert(laneBytes % kBlockBytes == 0);
  assert(input.size() >= kDecoderLanes * laneBytes);
  assert(output.size() >= 2 * kDecoderLanes * laneBytes);
  std::array<std::int32_t, kDecoderLanes> last{};
  std::array<std::size_t, kDecoderLanes> row{};
  for (std::size_t lane = 0; lane < kDecoderLanes; ++lane) {
    assert(states[lane].stepIndex >= kMinStepIndex && states[lane].stepIndex <= kMaxStepIndex);
    last[lane] = states[lane].last;
    row[lane] = row_of(states[lane].stepIndex);
    blockStarts[lane].clear();
  }
  for (std::size_t at = 0; at < laneBytes; at += kBlockBytes) {
    for (std::size_t lane = 0; lane < kDecoderLanes; ++lane) {
      states[lane].last = last[lane];
      states[lane].stepIndex = static_cast<std::int32_t>(row[lane] / 256);
      blockStarts[lane].push_back(states[lane]);
    }
    std::size_t clamps = 0;
    if (clampAlways) {
      // A signal that clips all the time: the lanes one after another, each
      // with the clamp computed every time, which four at once have too few
      // registers for.
      for (std::size_t lane = 0; lane < kDecoderLanes; ++lane) {
        const std::size_t from = lane * laneBytes + at;
        decode_loop<HighPass::kOff, false, Clamp::kAlways>(input.subspan(from, kBlockBytes),
                                                           output.data() + 2 * from, states[lane],
                                                           nullptr, clamps);
        last[lane] = states[lane].last;
        row[lane] = row_of(states[lane].stepIndex);
      }
    } else {
      // Staged, then copied: the output's lines were last read by the
      // writing's thread on another processor, and the processor's string
      // copy takes them back whole, where four streams of two-byte stores
      // would each wait for its lines to come back.
      for (std::size_t from = at; from < at + kBlockBytes; from += kStagedBytes) {
        clamps += decode_lane_block(input.data(), staged.data(), last, row, from);
        for (std::size_t lane = 0; lane < kDecoderLanes; ++lane) {
          std::memcpy(output.data() + 2 * (lane * laneBytes + from),
                      staged.data() + 2 * lane * kStagedBytes,
                      2 * kStagedBytes * sizeof(std::int16_t));
        }
      }
    }
    clampAlways = clamps > kDecoderLanes * kClampsForAlways;
  }
  for (std::size_t lane = 0; lane < kDecoderLanes; ++lane) {
    states[lane].last = last[lane];
    states[lane].stepIndex = static_cast<std::int32_t>(row[lane] / 256);
  }
}

namespace {

template <bool kStretch>
std::size_t decode_with_high_pass(std::span<const std::uint8_t> input, std::int16_t* output,
                                  AdpcmState& state, DcBlocker* filter) {
  if (filter == nullptr) {
    return decode_blocks<HighPass::kOff, kStretch>(input, output, state, filter);
  }
  return filter->sixThousand
             ? decode_blocks<HighPass::kAt6000, kStretch>(input, output, state, filter)
             : decode_blocks<HighPass::kAt8000, kStretch>(input, output, state, filter);
}

}  // namespace

std::size_t decode_vox_chunk(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                             AdpcmState& state, DcBlocker* filter, bool stretch6000) {
  assert(output.size() >= max_decoded_samples(input.size()));
  return stretch6000 ? decode_with_high_pass<true>(input, output.data(), state, filter)
                     : decode_with_high_pass<false>(input, output.data(), state, filter);
}

}  // namespace sondrel
