// Codes of one stored format into samples, chunk by chunk, carrying the decoder's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/dc_blocker.h"
#include "codecs/decoder.h"
#include "codecs/format_detection.h"
#include "codecs/g711.h"
#include "codecs/linear_pcm.h"
#include "codecs/speculative_decoder.h"

namespace sondrel {

// The chunk a file is read and decoded in: large enough that each write is a
// big sequential one, small enough to stay in cache. A file is judged by its
// first chunk.
inline constexpr std::size_t kDecodingChunkBytes = std::size_t{256} * 1024;

// The format decoder: codes of one format into samples, carrying its state
// from chunk to chunk, with the high-pass and the 6000 Hz repeats in its loop
// when asked. Pure computation, for the program and the browser page alike.
class FormatDecoder {
 public:
  explicit FormatDecoder(VoxFormat format) : format_(format) {}

  VoxFormat format() const { return format_; }

  // Decodes `codes` into `samples`, which must hold max_decoded_samples() of
  // them; returns the samples stored.
  std::size_t decode(std::span<const std::uint8_t> codes, std::span<std::int16_t> samples,
                     DcBlocker* filter, bool stretch);

  // ADPCM only: the state the codes so far left, to be taken over by a
  // decoding of the codes that follow.
  AdpcmState& adpcm_state() { return adpcm_; }

 private:
  std::size_t decode_adpcm(std::span<const std::uint8_t> codes, std::span<std::int16_t> samples,
                           DcBlocker* filter, bool stretch);

  VoxFormat format_;
  AdpcmState adpcm_;
  G711State g711_;
  LinearPcmState pcm_;
  std::vector<std::uint8_t> swapped_;  // low nibble first: the codes put in order
  LaneRuns lanes_;                     // kept, so that a chunk's lanes allocate nothing
};

}  // namespace sondrel
