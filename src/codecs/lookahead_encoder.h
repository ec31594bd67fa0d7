// Encoding into Dialogic VOX bytes by a beam search that looks ahead, for one or both decoding
// rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "codecs/encoder.h"

namespace sondrel {

// Which decoders the codes are chosen for. Decoders of both kinds share the step
// index, which the codes alone drive, and differ only in how they round a code's
// difference: telephony hardware sums shifted steps (standard), most software
// multiplies (multiplication). One code stream can keep both close to the input.
enum class DecoderTarget { standard, multiplication, both };

// How hard --encode looks: 0 is the greedy encoder, which keeps one state and
// takes the nearest code each time; above it, the search keeps this many states.
inline constexpr int kMaxEffort = 3;
inline constexpr int kDefaultEffort = 2;
std::size_t beam_width_for_effort(int effort);

// The encoder for an effort: the nearest code at 0 (for the multiplication
// rule when that is the one target, otherwise the standard's), the search
// above it.
std::unique_ptr<AdpcmEncoder> make_adpcm_encoder(int effort, DecoderTarget decoder);

struct SearchSettings {
  std::size_t beamWidth = 1;  // states kept from one sample to the next, 1 to 256
  DecoderTarget decoder = DecoderTarget::both;
};

// Chooses each code by the summed squared error, against the input, of the
// decoders' reconstructions over the whole path that leads to it, keeping the
// cheapest distinct decoder states. Codes are settled in blocks once every
// surviving path agrees on them (or the cheapest path is taken), so memory
// stays the same for any length of input. Starts from the reset state. The
// output is ordinary VOX bytes, two codes a byte, the first in the high bits.
class LookaheadEncoder final : public AdpcmEncoder {
 public:
  explicit LookaheadEncoder(SearchSettings settings);

  // Takes the next samples (16-bit, compared at the decoders' 12 bits) and
  // appends to `bytes` every byte whose two codes are settled.
  void encode(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& bytes) override;

  // Settles the remaining codes and appends their bytes; an odd last sample's
  // byte ends with a code chosen for that sample again. The encoder is spent.
  void finish(std::vector<std::uint8_t>& bytes) override;

  // For checks: each settled code's reconstruction, as the search computed it
  // for the standard and the multiplication rule (12-bit), appended as codes settle.
  void keep_reconstruction(std::vector<std::int16_t>* standard,
                           std::vector<std::int16_t>* multiplied);

 private:
  // One candidate of a step: its cost above the key of the decoder state it
  // leads to, so that one comparison orders candidates, and which state of
  // the beam and which code it is (state * 16 + code).
  struct Step {
    std::uint64_t order;
    std::uint32_t candidate;

    bool operator<(const Step& other) const { return order < other.order; }
  };
  static std::int32_t cost_of(const Step& step) {
    return static_cast<std::int32_t>(step.order >> 32);
  }
  // Between two paths into one state at one cost: the one whose last state
  // and code are the lesser, which does not depend on the beam's order.
  std::uint64_t tie_break(const Step& step) const {
    return std::uint64_t{beam_.key[step.candidate >> 4]} << 4 | (step.candidate & 15u);
  }

  void search_step(std::int32_t target);
  std::int32_t score_candidates(std::int32_t target);
  std::size_t pass_cheapest(std::int32_t cheapest);
  void merge_duplicates(std::size_t passed);
  void take_survivors(std::int32_t cheapest);
  void settle_block();
  void emit_path(std::size_t fromStep, std::size_t toStep, std::size_t slot);
  void emit_code(std::uint8_t code, std::vector<std::uint8_t>& bytes);

  SearchSettings settings_;
  std::int32_t standardWeight_ = 1;
  std::int32_t multipliedWeight_ = 1;

  // A beam of states: each one's cost so far, both reconstructions, the step
  // index, which state of the block's first step it descends from, and its key.
  struct Beam {
    std::vector<std::int32_t> cost;
    std::vector<std::int16_t> standard;
    std::vector<std::int16_t> multiplied;
    std::vector<std::uint8_t> stepIndex;
    std::vector<std::uint16_t> origin;
    std::vector<std::uint32_t> key;
  };
  Beam beam_;
  std::size_t bestSlot_ = 0;
  // The beam being made for the next step, swapped in when complete.
  Beam next_;

  // Candidates of one step, and the table that finds duplicates among them.
  std::vector<std::int32_t> candidateCost_;
  std::vector<std::uint32_t> passedIndex_;
  std::vector<Step> kept_;
  std::int64_t spread_ = std::numeric_limits<std::int32_t>::max();
  std::vector<std::uint32_t> hashStamp_;
  std::vector<std::uint32_t> hashEntry_;
  std::uint32_t stamp_ = 0;

  // The last steps' choices, a ring of rows of one entry per state: the
  // parent state, the code and the reconstructions it led to.
  std::vector<std::uint16_t> parent_;
  std::vector<std::uint8_t> code_;
  std::vector<std::int16_t> standardTrace_;
  std::vector<std::int16_t> multipliedTrace_;
  std::size_t steps_ = 0;    // samples searched so far
  std::size_t settled_ = 0;  // codes emitted so far

  std::vector<std::uint8_t> pathCodes_;
  std::vector<std::int16_t> pathStandard_;
  std::vector<std::int16_t> pathMultiplied_;
  std::vector<std::uint8_t>* out_ = nullptr;
  int pendingHigh_ = -1;
  std::int16_t lastSample_ = 0;
  std::vector<std::int16_t>* keptStandard_ = nullptr;
  std::vector<std::int16_t>* keptMultiplied_ = nullptr;
};

}  // namespace sondrel
