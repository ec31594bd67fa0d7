// Encodes raw 16-bit little-endian mono PCM from standard input into VOX bytes on standard output.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "codecs/encoder.h"

int main() {
  std::vector<std::int16_t> samples;
  unsigned char pair[2];
  while (std::fread(pair, 1, 2, stdin) == 2) {
    samples.push_back(static_cast<std::int16_t>(pair[0] | pair[1] << 8));
  }
  std::vector<std::uint8_t> vox(sondrel::encoded_byte_count(samples.size()));
  sondrel::AdpcmState state;
  const std::size_t bytes = sondrel::encode_vox_buffer(samples, vox, state);
  const bool written = std::fwrite(vox.data(), 1, bytes, stdout) == bytes;
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
