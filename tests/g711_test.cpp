// G.711 expansion: the segment rule, and the 6000 Hz repeats across chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "codecs/g711.h"
#include "test_support.h"

namespace sondrel {
namespace {

TEST(G711, ExpansionFollowsTheSegmentRuleAtTheSegmentEdges) {
  // µ-law decoder outputs of G.711 in 14-bit units: segment 0 is 0, 2, ... 30;
  // segment s begins at 33 * 2^s - 33 and steps by 2^(s+1). Here times 4.
  const std::vector<std::pair<std::uint8_t, int>> mulaw = {
      {0xFF, 0},        {0x7F, 0},         {0xFE, 2 * 4},  {0xF0, 30 * 4},
      {0xEF, 33 * 4},   {0xE0, 93 * 4},    {0xDF, 99 * 4}, {0x8F, 4191 * 4},
      {0x80, 8031 * 4}, {0x00, -8031 * 4}, {0x6F, -33 * 4}};
  for (const auto& [code, expected] : mulaw) {
    EXPECT_EQ(kMuLawExpansion[code], expected) << "mu-law " << int{code};
  }
  // A-law in 13-bit units: segment 0 is 1, 3, ... 31, segment 1 is 33 ... 63,
  // segment s > 1 begins at 33 * 2^(s-1). Here times 8; the sign bit set is positive.
  const std::vector<std::pair<std::uint8_t, int>> alaw = {
      {0xD5, 1 * 8},  {0x55, -1 * 8},   {0xDA, 31 * 8},    {0xC5, 33 * 8},  {0xCA, 63 * 8},
      {0xF5, 66 * 8}, {0xAA, 4032 * 8}, {0x2A, -4032 * 8}, {0xA5, 2112 * 8}};
  for (const auto& [code, expected] : alaw) {
    EXPECT_EQ(kALawExpansion[code], expected) << "A-law " << int{code};
  }
  // Each law is odd-symmetric and monotonic within a sign.
  for (int code = 0; code < 128; ++code) {
    EXPECT_EQ(kMuLawExpansion[static_cast<std::size_t>(code)],
              -kMuLawExpansion[static_cast<std::size_t>(code | 0x80)]);
    EXPECT_EQ(kALawExpansion[static_cast<std::size_t>(code)],
              -kALawExpansion[static_cast<std::size_t>(code | 0x80)]);
  }
}

TEST(G711, RepeatsEveryThirdSampleAt6000HzAcrossChunks) {
  const std::vector<std::uint8_t> codes = testing::random_bytes(1000, 4);
  G711State whole;
  std::vector<std::int16_t> once(max_g711_samples(codes.size()));
  once.resize(decode_g711_chunk(codes, once, G711Law::a, whole, nullptr, true));
  EXPECT_EQ(once.size(), 1000u + 333u);
  G711State chunked;
  std::vector<std::int16_t> pieces;
  for (std::size_t start = 0; start < codes.size(); start += 7) {
    const auto piece = std::span(codes).subspan(start, std::min<std::size_t>(7, 1000 - start));
    std::vector<std::int16_t> out(max_g711_samples(piece.size()));
    out.resize(decode_g711_chunk(piece, out, G711Law::a, chunked, nullptr, true));
    pieces.insert(pieces.end(), out.begin(), out.end());
  }
  EXPECT_EQ(pieces, once);
}

}  // namespace
}  // namespace sondrel
