// Codes of one stored format into samples, chunk by chunk, carrying the decoder's state.
#include "convert/format_decoder.h"

#include <algorithm>

namespace sondrel {

namespace {

// A byte of ADPCM written low nibble first, with its two codes in the
// standard's order.
std::uint8_t in_standard_order(std::uint8_t byte) {
  return static_cast<std::uint8_t>(byte << 4 | byte >> 4);
}

}  // namespace

std::size_t FormatDecoder::decode_adpcm(std::span<const std::uint8_t> codes,
                                        std::span<std::int16_t> samples, DcBlocker* filter,
                                        bool stretch) {
  // Without the high-pass and the repeats in the loop, the codes are decoded
  // in lanes: the same samples, in less than half the time of one chain.
  if (filter == nullptr && !stretch) {
    return decode_vox_codes_in_lanes(codes, samples, adpcm_, lanes_);
  }
  return decode_vox_chunk(codes, samples, adpcm_, filter, stretch);
}

std::size_t FormatDecoder::decode(std::span<const std::uint8_t> codes,
                                  std::span<std::int16_t> samples, DcBlocker* filter,
                                  bool stretch) {
  switch (format_) {
    case VoxFormat::adpcm:
      return decode_adpcm(codes, samples, filter, stretch);
    case VoxFormat::adpcmLowFirst: {
      // The same codes with each byte's two in the standard's order.
      swapped_.resize(codes.size());
      std::transform(codes.begin(), codes.end(), swapped_.begin(), in_standard_order);
      return decode_adpcm(swapped_, samples, filter, stretch);
    }
    case VoxFormat::mulaw:
    case VoxFormat::alaw:
      return decode_g711_chunk(codes, samples,
                               format_ == VoxFormat::mulaw ? G711Law::mu : G711Law::a, g711_,
                               filter, stretch);
    case VoxFormat::pcm8:
      return decode_pcm8_chunk(codes, samples, pcm_, filter, stretch);
    case VoxFormat::pcm16:
      return decode_pcm16_chunk(codes, samples, pcm_, filter, stretch);
  }
  return 0;
}

}  // namespace sondrel
