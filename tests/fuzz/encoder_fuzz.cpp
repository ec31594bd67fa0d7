// Fuzzes the lookahead encoder: any samples, widths, decoders served, fed in
// arbitrary pieces, give bytes that plain decoders of both rules play exactly as the
// search believed, and the same bytes as the whole input fed at once.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "../reference_decoder.h"
#include "../test_support.h"
#include "codecs/lookahead_encoder.h"

namespace {

using sondrel::testing::require;

struct Encoded {
  std::vector<std::uint8_t> bytes;
  std::vector<std::int16_t> standard;
  std::vector<std::int16_t> multiplied;
};

Encoded encode(std::span<const std::int16_t> samples, sondrel::SearchSettings settings,
               std::span<const std::size_t> cuts) {
  Encoded encoded;
  sondrel::LookaheadEncoder encoder(settings);
  encoder.keep_reconstruction(&encoded.standard, &encoded.multiplied);
  std::size_t start = 0;
  for (const std::size_t end : cuts) {
    encoder.encode(samples.subspan(start, end - start), encoded.bytes);
    start = end;
  }
  encoder.finish(encoded.bytes);
  return encoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte chooses the width (1 to 8: wider beams run the same code,
  // only slower) and the decoders; the second where the input is cut; the
  // rest are the samples.
  const std::size_t width = (data[0] & 7u) + 1;
  const auto decoder = static_cast<sondrel::DecoderTarget>((data[0] >> 6) % 3);
  const std::size_t cutEvery = data[1] + 1u;
  std::vector<std::int16_t> samples((size - 2) / 2);
  std::memcpy(samples.data(), data + 2, 2 * samples.size());

  const std::vector<std::size_t> whole = {samples.size()};
  std::vector<std::size_t> pieces;
  for (std::size_t at = cutEvery; at < samples.size(); at += cutEvery) pieces.push_back(at);
  pieces.push_back(samples.size());

  const Encoded once = encode(samples, {width, decoder}, whole);
  require(once.bytes.size() == (samples.size() + 1) / 2);
  require(once.standard == sondrel::testing::reference_twelve_bit(
                               once.bytes, sondrel::testing::reference_difference));
  require(once.multiplied == sondrel::testing::reference_twelve_bit(
                                 once.bytes, sondrel::testing::reference_multiplied_difference));
  require(encode(samples, {width, decoder}, pieces).bytes == once.bytes);
  return 0;
}
