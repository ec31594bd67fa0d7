// Fuzzes the decoder: arbitrary bytes, split into arbitrary chunks, in every mode, against a
// plain one-code-at-a-time decoder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "codecs/dc_blocker.h"
#include "codecs/decoder.h"
#include "codecs/stretch.h"
#include "codecs/tables.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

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

// The rule written out plainly, one code at a time: what every faster loop must equal.
std::vector<std::int16_t> decode_plainly(std::span<const std::uint8_t> vox, bool highPass) {
  std::int32_t last = 0;
  std::int32_t stepIndex = 0;
  std::int32_t repeatCounter = 0;
  sondrel::DcBlocker filter = sondrel::make_dc_blocker(sondrel::g_stretch6000 ? 6000 : 8000);
  std::vector<std::int16_t> samples;
  for (const std::uint8_t byte : vox) {
    for (const std::uint8_t code :
         {static_cast<std::uint8_t>(byte >> 4), static_cast<std::uint8_t>(byte & 15u)}) {
      last = std::clamp(last + sondrel::decode_nibble(code, stepIndex), sondrel::kSignalMin,
                        sondrel::kSignalMax);
      auto sample = static_cast<std::int16_t>(last * sondrel::kSampleGain);
      if (highPass) sample = sondrel::dc_block(filter, sample);
      samples.push_back(sample);
      if (sondrel::g_stretch6000 && ++repeatCounter == 3) {
        samples.push_back(sample);
        repeatCounter = 0;
      }
    }
  }
  return samples;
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
  const std::size_t codes = 2 * vox.size();
  require(once.size() == (sondrel::g_stretch6000 ? codes + codes / 3 : codes));
  return 0;
}
