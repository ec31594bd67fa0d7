// Fuzzes the decoder and the high-pass: arbitrary bytes, split into arbitrary chunks, in every
// mode and with the filter run during or after decoding, against a plain one-code-at-a-time
// decoder and filter.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "../reference_decoder.h"
#include "../test_support.h"
#include "codecs/dc_blocker.h"
#include "codecs/decoder.h"
#include "codecs/speculative_decoder.h"
#include "codecs/stretch.h"
#include "codecs/tables.h"

namespace {

using sondrel::testing::require;

std::vector<std::int16_t> decode(std::span<const std::uint8_t> vox,
                                 std::span<const std::size_t> cuts, bool highPass) {
  sondrel::AdpcmState state;
  sondrel::DcBlocker filter = sondrel::make_dc_blocker(sondrel::g_stretch6000 ? 6000 : 8000);
  std::vector<std::int16_t> samples;
  std::size_t start = 0;
  for (std::size_t end : cuts) {
    const auto chunk = vox.subspan(start, end - start);
    std::vector<std::int16_t> out(sondrel::max_decoded_samples(chunk.size()));
    out.resize(sondrel::decode_vox_chunk(chunk, out, state, highPass ? &filter : nullptr,
                                         sondrel::g_stretch6000));
    samples.insert(samples.end(), out.begin(), out.end());
    start = end;
  }
  return samples;
}

// The same samples with the filter run as a pass of its own after decoding, as a large
// file does on two threads: decoded in one set of chunks, filtered in another.
std::vector<std::int16_t> decode_then_filter(std::span<const std::uint8_t> vox,
                                             std::span<const std::size_t> cuts,
                                             std::span<const std::size_t> filterCuts) {
  sondrel::AdpcmState state;
  std::vector<std::int16_t> decoded;
  std::size_t start = 0;
  for (std::size_t end : cuts) {
    const auto chunk = vox.subspan(start, end - start);
    std::vector<std::int16_t> out(2 * chunk.size());
    out.resize(sondrel::decode_vox_codes(chunk, out, state));
    decoded.insert(decoded.end(), out.begin(), out.end());
    start = end;
  }
  sondrel::DcBlocker filter = sondrel::make_dc_blocker(sondrel::g_stretch6000 ? 6000 : 8000);
  std::int32_t repeats = 0;
  std::vector<std::int16_t> samples;
  start = 0;
  for (std::size_t end : filterCuts) {
    const auto part = std::span<const std::int16_t>(decoded).subspan(2 * start, 2 * (end - start));
    std::vector<std::int16_t> out(part.size() + (part.size() + 2) / 3);
    out.resize(sondrel::remove_dc_and_repeat(part, out, filter,
                                             sondrel::g_stretch6000 ? &repeats : nullptr));
    samples.insert(samples.end(), out.begin(), out.end());
    start = end;
  }
  return samples;
}

// The rule and the filter written out plainly, one code at a time: what every faster loop
// must equal. The filter keeps y with 16 fraction bits:
//   y += (x - previous x) - y / 256 (floored) [- y / 1024 (floored) at 6000 Hz],
// and each sample is y rounded to a whole number and saturated to 16 bits.
std::vector<std::int16_t> decode_plainly(std::span<const std::uint8_t> vox, bool highPass) {
  std::int32_t last = 0;
  std::int32_t stepIndex = 0;
  std::int32_t repeatCounter = 0;
  std::int64_t y = 0;
  std::int64_t previousInput = 0;
  std::vector<std::int16_t> samples;
  for (const std::uint8_t byte : vox) {
    for (const std::uint8_t code :
         {static_cast<std::uint8_t>(byte >> 4), static_cast<std::uint8_t>(byte & 15u)}) {
      last = std::clamp(last + sondrel::testing::reference_difference(code, stepIndex),
                        sondrel::kSignalMin, sondrel::kSignalMax);
      auto sample = static_cast<std::int16_t>(last * sondrel::kSampleGain);
      if (highPass) {
        const std::int64_t input = std::int64_t{sample} * 65536;
        const std::int64_t leak = (y >> 8) + (sondrel::g_stretch6000 ? (y >> 10) : 0);
        y = y + (input - previousInput) - leak;
        previousInput = input;
        sample =
            static_cast<std::int16_t>(std::clamp<std::int64_t>((y + 32768) >> 16, -32768, 32767));
      }
      samples.push_back(sample);
      if (sondrel::g_stretch6000 && ++repeatCounter == 3) {
        samples.push_back(sample);
        repeatCounter = 0;
      }
    }
  }
  return samples;
}

// The plain samples decoded as a large file is on two cores: the part after
// `split` from a guessed state while the part before it is decoded, then settled.
std::vector<std::int16_t> decode_in_two_parts(std::span<const std::uint8_t> vox,
                                              std::size_t split) {
  std::vector<std::int16_t> samples(2 * vox.size());
  sondrel::SpeculativeRun run;
  const auto second = std::span(samples).subspan(2 * split);
  sondrel::decode_speculatively(vox.subspan(split), second, run);
  sondrel::AdpcmState state;
  sondrel::decode_vox_codes(vox.first(split), samples, state);
  sondrel::settle_speculation(vox.subspan(split), second, state, run);
  return samples;
}

// The fuzzer's bytes tiled to past the lanes' span (each copy turned by its
// count, so the lanes do not start alike), decoded in lanes in `cuts`-sized
// calls and plainly: the lanes from a guessed state must settle to the same
// samples and state.
bool lanes_give_the_plain_samples(std::span<const std::uint8_t> vox, std::uint32_t random) {
  if (vox.empty()) return true;
  const std::size_t span = sondrel::kDecoderLanes * sondrel::kDecoderLaneBytes;
  std::vector<std::uint8_t> tiled(span + random % (2 * sondrel::kDecoderLaneBytes));
  for (std::size_t i = 0; i < tiled.size(); ++i) {
    tiled[i] = static_cast<std::uint8_t>(vox[i % vox.size()] + i / vox.size());
  }
  std::vector<std::int16_t> plain(2 * tiled.size());
  sondrel::AdpcmState plainState;
  sondrel::decode_vox_codes(tiled, plain, plainState);
  std::vector<std::int16_t> laned(2 * tiled.size());
  sondrel::AdpcmState state;
  sondrel::LaneRuns runs;
  const std::size_t first = random % tiled.size();
  std::size_t stored =
      sondrel::decode_vox_codes_in_lanes(std::span(tiled).first(first), laned, state, runs);
  stored += sondrel::decode_vox_codes_in_lanes(std::span(tiled).subspan(first),
                                               std::span(laned).subspan(stored), state, runs);
  return stored == laned.size() && laned == plain && state.last == plainState.last &&
         state.stepIndex == plainState.stepIndex;
}

}  // namespace

// The first byte picks the mode and seeds the chunk sizes; the rest is VOX data.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const std::span<const std::uint8_t> vox(data + 1, size - 1);
  sondrel::g_stretch6000 = (control & 1) != 0;
  const bool highPass = (control & 2) != 0;

  const std::size_t whole[] = {vox.size()};
  std::vector<std::size_t> cuts;
  std::uint32_t random = control * 2654435761u + 1;
  for (std::size_t at = 0; at < vox.size();) {
    random = random * 1103515245u + 12345u;
    at = std::min(vox.size(), at + (random >> 16) % 37);
    cuts.push_back(at);
  }
  const auto once = decode(vox, whole, highPass);
  require(once == decode_plainly(vox, highPass));
  require(decode(vox, cuts, highPass) == once);
  if (!highPass && !sondrel::g_stretch6000) {
    require(decode_in_two_parts(vox, std::min<std::size_t>(vox.size(), random % 9000)) == once);
    // A quarter megabyte a run: only one input in eight.
    if ((control & 0x1C) == 0x1C) require(lanes_give_the_plain_samples(vox, random));
  }
  if (highPass) {
    // The filter's chunks end where the decoder's do not: every other cut, moved on by one.
    std::vector<std::size_t> filterCuts;
    for (std::size_t i = 1; i < cuts.size(); i += 2) {
      filterCuts.push_back(std::min(vox.size(), cuts[i] + 1));
    }
    filterCuts.push_back(vox.size());
    require(decode_then_filter(vox, cuts, filterCuts) == once);
  }
  const std::size_t codes = 2 * vox.size();
  require(once.size() == (sondrel::g_stretch6000 ? codes + codes / 3 : codes));
  return 0;
}
