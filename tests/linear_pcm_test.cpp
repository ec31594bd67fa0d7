// Linear PCM decoding: 8-bit unsigned and 16-bit little-endian, in pieces of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codecs/linear_pcm.h"
#include "test_support.h"

namespace sondrel {
namespace {

TEST(LinearPcm, PiecesOfAnySizeDecodeAsOneAndMatchTheDefinitions) {
  const std::vector<std::uint8_t> bytes = testing::random_bytes(1001, 9);
  const std::string text(bytes.begin(), bytes.end());
  for (const VoxFormat format : {VoxFormat::pcm8, VoxFormat::pcm16}) {
    for (const bool stretch : {false, true}) {
      for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1001}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(format)) + " stretched " +
                     std::to_string(stretch) + " in pieces of " + std::to_string(piece));
        LinearPcmState state;
        std::vector<std::int16_t> decoded;
        for (std::size_t start = 0; start < bytes.size(); start += piece) {
          const auto part = std::span(bytes).subspan(start, std::min(piece, bytes.size() - start));
          std::vector<std::int16_t> out(max_linear_pcm_samples(part.size()));
          out.resize(format == VoxFormat::pcm8
                         ? decode_pcm8_chunk(part, out, state, nullptr, stretch)
                         : decode_pcm16_chunk(part, out, state, nullptr, stretch));
          decoded.insert(decoded.end(), out.begin(), out.end());
        }
        const std::vector<std::int16_t> plain = testing::reference_samples(text, format);
        EXPECT_EQ(decoded, stretch ? testing::repeat_every_third(plain) : plain);
      }
    }
  }
}

}  // namespace
}  // namespace sondrel
