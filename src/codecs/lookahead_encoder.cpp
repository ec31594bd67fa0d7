// Encoding into Dialogic VOX bytes by a beam search that looks ahead, for one or both decoding
// rules.
#include "codecs/lookahead_encoder.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>
#include <memory>
#include <utility>

#include "codecs/decoder.h"
#include "codecs/tables.h"

namespace sondrel {

namespace {

// Codes are settled this many at a time, once the search is twice as far on:
// paths that differ that far back have long since merged or lost.
constexpr std::size_t kBlockSteps = 1024;
constexpr std::size_t kRingSteps = 2 * kBlockSteps;
constexpr std::size_t kMaxBeamWidth = 256;

constexpr std::array<std::size_t, kMaxEffort + 1> kBeamWidths = {1, 4, 16, 64};

constexpr std::size_t kStepIndices = kMaxStepIndex + 1;

struct CodeTables {
  std::array<std::array<std::int16_t, 16>, kStepIndices> standard{};
  std::array<std::array<std::int16_t, 16>, kStepIndices> multiplied{};
  std::array<std::array<std::uint8_t, 16>, kStepIndices> nextIndex{};
};

constexpr CodeTables make_tables() {
  CodeTables tables;
  for (std::size_t index = 0; index < kStepIndices; ++index) {
    for (std::uint8_t code = 0; code < 16; ++code) {
      std::int32_t next = static_cast<std::int32_t>(index);
      tables.standard[index][code] = decode_nibble(code, next);
      next = static_cast<std::int32_t>(index);
      tables.multiplied[index][code] = decode_nibble_multiplied(code, next);
      tables.nextIndex[index][code] = static_cast<std::uint8_t>(next);
    }
  }
  return tables;
}

constexpr CodeTables kTables = make_tables();

std::int16_t reconstruct(std::int32_t last, std::int16_t difference) {
  return static_cast<std::int16_t>(std::clamp(last + difference, kSignalMin, kSignalMax));
}

// The 16-bit sample where the decoders' 12-bit signal is compared with it.
std::int32_t twelve_bit_target(std::int16_t sample) {
  return std::clamp((sample + 8) >> 4, kSignalMin, kSignalMax);
}

// A decoder state as one number: distinct states, distinct keys. A rule the
// cost ignores is left out, so that states it alone tells apart are one.
std::uint32_t state_key(std::int32_t standard, std::int32_t multiplied, std::uint32_t stepIndex) {
  return static_cast<std::uint32_t>(standard - kSignalMin) |
         static_cast<std::uint32_t>(multiplied - kSignalMin) << 12 | stepIndex << 24;
}

// Costs stay below this, so that a path's cost plus one step's fits in 32 bits.
constexpr std::int32_t kCostCeiling = std::int32_t{1} << 30;

std::uint32_t hash_of(std::uint32_t key) { return (key * 0x9E3779B1u) >> 16; }

}  // namespace

std::size_t beam_width_for_effort(int effort) {
  return kBeamWidths[static_cast<std::size_t>(std::clamp(effort, 0, kMaxEffort))];
}

std::unique_ptr<AdpcmEncoder> make_adpcm_encoder(int effort, DecoderTarget decoder) {
  if (effort > 0) {
    return std::make_unique<LookaheadEncoder>(
        SearchSettings{beam_width_for_effort(effort), decoder});
  }
  return std::make_unique<NearestCodeEncoder>(
      decoder == DecoderTarget::multiplication ? decode_nibble_multiplied : decode_nibble);
}

LookaheadEncoder::LookaheadEncoder(SearchSettings settings) : settings_(settings) {
  settings_.beamWidth = std::clamp<std::size_t>(settings_.beamWidth, 1, kMaxBeamWidth);
  standardWeight_ = settings_.decoder == DecoderTarget::multiplication ? 0 : 1;
  multipliedWeight_ = settings_.decoder == DecoderTarget::standard ? 0 : 1;
  const std::size_t width = settings_.beamWidth;
  beam_.cost.assign(1, 0);
  beam_.standard.assign(1, 0);
  beam_.multiplied.assign(1, 0);
  beam_.stepIndex.assign(1, 0);
  beam_.origin.assign(1, 0);
  beam_.key.assign(1, state_key(0, 0, 0));
  candidateCost_.resize(16 * width);
  passedIndex_.resize(16 * width);
  kept_.reserve(16 * width);
  std::size_t hashSize = 64;
  while (hashSize < 2 * 16 * width) hashSize *= 2;
  hashStamp_.assign(hashSize, 0);
  hashEntry_.resize(hashSize);
  parent_.resize(kRingSteps * width);
  code_.resize(kRingSteps * width);
  standardTrace_.resize(kRingSteps * width);
  multipliedTrace_.resize(kRingSteps * width);
}

void LookaheadEncoder::keep_reconstruction(std::vector<std::int16_t>* standard,
                                           std::vector<std::int16_t>* multiplied) {
  keptStandard_ = standard;
  keptMultiplied_ = multiplied;
}

void LookaheadEncoder::encode(std::span<const std::int16_t> samples,
                              std::vector<std::uint8_t>& bytes) {
  out_ = &bytes;
  for (const std::int16_t sample : samples) {
    search_step(twelve_bit_target(sample));
  }
  if (!samples.empty()) lastSample_ = samples.back();
}

void LookaheadEncoder::finish(std::vector<std::uint8_t>& bytes) {
  out_ = &bytes;
  if (steps_ % 2 != 0) search_step(twelve_bit_target(lastSample_));
  if (steps_ > settled_) emit_path(settled_, steps_ - 1, bestSlot_);
  settled_ = steps_;
}

// Costs every code from every state of the beam into candidateCost_; returns
// the cheapest.
std::int32_t LookaheadEncoder::score_candidates(std::int32_t target) {
  const std::size_t states = beam_.cost.size();
  std::int32_t cheapest = std::numeric_limits<std::int32_t>::max();
  for (std::size_t state = 0; state < states; ++state) {
    const std::int32_t base = beam_.cost[state];
    const std::int32_t standard = beam_.standard[state];
    const std::int32_t multiplied = beam_.multiplied[state];
    const auto& standardRow = kTables.standard[beam_.stepIndex[state]];
    const auto& multipliedRow = kTables.multiplied[beam_.stepIndex[state]];
    std::int32_t* costs = candidateCost_.data() + 16 * state;
    for (std::size_t code = 0; code < 16; ++code) {
      const std::int32_t standardError =
          std::clamp(standard + standardRow[code], kSignalMin, kSignalMax) - target;
      const std::int32_t multipliedError =
          std::clamp(multiplied + multipliedRow[code], kSignalMin, kSignalMax) - target;
      costs[code] = base + standardWeight_ * standardError * standardError +
                    multipliedWeight_ * multipliedError * multipliedError;
    }
    for (std::size_t code = 0; code < 16; ++code) cheapest = std::min(cheapest, costs[code]);
  }
  return cheapest;
}

// Gathers in passedIndex_ the candidates under the bound; returns how many.
std::size_t LookaheadEncoder::pass_cheapest(std::int32_t cheapest) {
  const std::size_t candidates = 16 * beam_.cost.size();
  // Only the cheapest candidates can survive: twice the beam's width of them,
  // to leave room for the duplicates that merging removes. The last step's
  // spread gives a bound that passes a few more than that, found without a
  // sort; a bound that passes too few is widened.
  const std::size_t room = std::min(2 * settings_.beamWidth, candidates);
  std::size_t passed = 0;
  for (;;) {
    const std::int32_t bound = static_cast<std::int32_t>(std::min<std::int64_t>(
        std::int64_t{cheapest} + spread_, std::numeric_limits<std::int32_t>::max()));
    passed = 0;
    for (std::uint32_t candidate = 0; candidate < candidates; ++candidate) {
      passedIndex_[passed] = candidate;
      passed += candidateCost_[candidate] <= bound ? 1 : 0;
    }
    if (passed >= room) break;
    spread_ = 4 * spread_ + 1;
  }

  return passed;
}

// Fills kept_ with the passed candidates, one for each decoder state.
void LookaheadEncoder::merge_duplicates(std::size_t passed) {
  // Two paths into the same decoder state have the same future: keep the
  // cheaper (the first met, of two as cheap).
  if (++stamp_ == 0) {
    std::fill(hashStamp_.begin(), hashStamp_.end(), 0);
    stamp_ = 1;
  }
  const std::uint32_t mask = static_cast<std::uint32_t>(hashStamp_.size() - 1);
  std::vector<Step>& kept = kept_;
  kept.clear();
  for (std::size_t at = 0; at < passed; ++at) {
    const std::uint32_t candidate = passedIndex_[at];
    const std::size_t state = candidate >> 4;
    const std::size_t code = candidate & 15u;
    const std::uint8_t index = beam_.stepIndex[state];
    // A rule the cost ignores is left out of the key, so that states only it
    // tells apart are one.
    const std::int32_t standard =
        standardWeight_ != 0 ? reconstruct(beam_.standard[state], kTables.standard[index][code])
                             : 0;
    const std::int32_t multiplied =
        multipliedWeight_ != 0
            ? reconstruct(beam_.multiplied[state], kTables.multiplied[index][code])
            : 0;
    const std::uint32_t key = state_key(standard, multiplied, kTables.nextIndex[index][code]);
    const Step step{static_cast<std::uint64_t>(candidateCost_[candidate]) << 32 | key, candidate};
    std::uint32_t slot = hash_of(key) & mask;
    bool merged = false;
    while (hashStamp_[slot] == stamp_) {
      Step& existing = kept[hashEntry_[slot]];
      if (static_cast<std::uint32_t>(existing.order) == key) {
        if (step.order < existing.order ||
            (step.order == existing.order && tie_break(step) < tie_break(existing))) {
          existing = step;
        }
        merged = true;
        break;
      }
      slot = (slot + 1) & mask;
    }
    if (merged) continue;
    hashStamp_[slot] = stamp_;
    hashEntry_[slot] = static_cast<std::uint32_t>(kept.size());
    kept.push_back(step);
  }
}

// Keeps the cheapest distinct states as the next beam, noting each one's
// parent, code and reconstructions in the ring.
void LookaheadEncoder::take_survivors(std::int32_t cheapest) {
  const std::size_t width = settings_.beamWidth;
  std::vector<Step>& kept = kept_;
  // Keys are distinct now, so the order is total: the same states survive
  // whatever way the library partitions, and ties above were settled by the
  // paths' own states, never by where they sit in the beam.
  if (kept.size() > width) {
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(width - 1),
                     kept.end());
    kept.resize(width);
  }
  const auto [cheapestKept, dearestKept] = std::minmax_element(kept.begin(), kept.end());
  // Costs are kept relative to the cheapest path, and a path far behind is
  // held at a ceiling rather than let overflow: it would not survive anyway.
  const std::int32_t best = cost_of(*cheapestKept);
  bestSlot_ = static_cast<std::size_t>(cheapestKept - kept.begin());
  spread_ = 3 * std::int64_t{cost_of(*dearestKept) - cheapest} / 2 + 1;

  const std::size_t row = (steps_ % kRingSteps) * width;
  std::vector<std::int32_t>& cost = next_.cost;
  std::vector<std::int16_t>& standard = next_.standard;
  std::vector<std::int16_t>& multiplied = next_.multiplied;
  std::vector<std::uint8_t>& stepIndex = next_.stepIndex;
  std::vector<std::uint16_t>& origin = next_.origin;
  std::vector<std::uint32_t>& key = next_.key;
  key.resize(kept.size());
  cost.resize(kept.size());
  standard.resize(kept.size());
  multiplied.resize(kept.size());
  stepIndex.resize(kept.size());
  origin.resize(kept.size());
  for (std::size_t slot = 0; slot < kept.size(); ++slot) {
    const std::size_t state = kept[slot].candidate >> 4;
    const std::size_t code = kept[slot].candidate & 15u;
    const std::uint8_t index = beam_.stepIndex[state];
    cost[slot] = std::min(cost_of(kept[slot]) - best, kCostCeiling);
    standard[slot] = reconstruct(beam_.standard[state], kTables.standard[index][code]);
    multiplied[slot] = reconstruct(beam_.multiplied[state], kTables.multiplied[index][code]);
    stepIndex[slot] = kTables.nextIndex[index][code];
    origin[slot] = beam_.origin[state];
    key[slot] = static_cast<std::uint32_t>(kept[slot].order);
    parent_[row + slot] = static_cast<std::uint16_t>(state);
    code_[row + slot] = static_cast<std::uint8_t>(code);
    standardTrace_[row + slot] = standard[slot];
    multipliedTrace_[row + slot] = multiplied[slot];
  }
  std::swap(beam_, next_);
}

void LookaheadEncoder::search_step(std::int32_t target) {
  const std::int32_t cheapest = score_candidates(target);
  merge_duplicates(pass_cheapest(cheapest));
  take_survivors(cheapest);
  ++steps_;

  if (steps_ - settled_ == kRingSteps) settle_block();
  if (steps_ - settled_ == kBlockSteps) {
    for (std::size_t slot = 0; slot < beam_.origin.size(); ++slot) {
      beam_.origin[slot] = static_cast<std::uint16_t>(slot);
    }
  }
}

// Settles the oldest block along the cheapest path, and drops the states
// whose paths disagree with it: the bytes written can no longer change.
void LookaheadEncoder::settle_block() {
  const std::size_t width = settings_.beamWidth;
  const std::uint16_t anchor = beam_.origin[bestSlot_];
  emit_path(settled_, settled_ + kBlockSteps - 1, anchor);
  settled_ += kBlockSteps;

  const std::size_t row = ((steps_ - 1) % kRingSteps) * width;
  std::size_t kept = 0;
  for (std::size_t slot = 0; slot < beam_.cost.size(); ++slot) {
    if (beam_.origin[slot] != anchor) continue;
    if (slot == bestSlot_) bestSlot_ = kept;
    beam_.cost[kept] = beam_.cost[slot];
    beam_.key[kept] = beam_.key[slot];
    beam_.standard[kept] = beam_.standard[slot];
    beam_.multiplied[kept] = beam_.multiplied[slot];
    beam_.stepIndex[kept] = beam_.stepIndex[slot];
    parent_[row + kept] = parent_[row + slot];
    code_[row + kept] = code_[row + slot];
    standardTrace_[row + kept] = standardTrace_[row + slot];
    multipliedTrace_[row + kept] = multipliedTrace_[row + slot];
    ++kept;
  }
  beam_.cost.resize(kept);
  beam_.standard.resize(kept);
  beam_.multiplied.resize(kept);
  beam_.stepIndex.resize(kept);
  beam_.origin.resize(kept);
  beam_.key.resize(kept);
}

// Emits the codes of steps fromStep..toStep along the path that reaches state
// `slot` at toStep.
void LookaheadEncoder::emit_path(std::size_t fromStep, std::size_t toStep, std::size_t slot) {
  const std::size_t width = settings_.beamWidth;
  const std::size_t length = toStep - fromStep + 1;
  pathCodes_.resize(length);
  pathStandard_.resize(length);
  pathMultiplied_.resize(length);
  for (std::size_t back = 0; back < length; ++back) {
    const std::size_t at = ((toStep - back) % kRingSteps) * width + slot;
    pathCodes_[length - 1 - back] = code_[at];
    pathStandard_[length - 1 - back] = standardTrace_[at];
    pathMultiplied_[length - 1 - back] = multipliedTrace_[at];
    slot = parent_[at];
  }
  for (const std::uint8_t code : pathCodes_) emit_code(code, *out_);
  if (keptStandard_ != nullptr) {
    keptStandard_->insert(keptStandard_->end(), pathStandard_.begin(), pathStandard_.end());
  }
  if (keptMultiplied_ != nullptr) {
    keptMultiplied_->insert(keptMultiplied_->end(), pathMultiplied_.begin(), pathMultiplied_.end());
  }
}

void LookaheadEncoder::emit_code(std::uint8_t code, std::vector<std::uint8_t>& bytes) {
  if (pendingHigh_ < 0) {
    pendingHigh_ = code;
    return;
  }
  bytes.push_back(static_cast<std::uint8_t>(pendingHigh_ << 4 | code));
  pendingHigh_ = -1;
}

}  // namespace sondrel
