// Where decoded samples go: the bytes of a WAVE file, or a FLAC, MP3 or Opus stream.
#include "convert/sample_sink.h"

#include <array>
#include <bit>
#include <cstring>

namespace sondrel {

namespace {

std::array<std::byte, kWaveHeaderBytes> header_bytes(std::uint32_t dataBytes,
                                                     std::uint32_t sampleRate) {
  return serialize_wave_header(make_wave_header(dataBytes, sampleRate),
                               make_data_chunk_header(dataBytes));
}

void little_endian_samples(std::span<std::int16_t> samples) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::int16_t& sample : samples) {
      const auto bits = static_cast<std::uint16_t>(sample);
      sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits << 8 | bits >> 8));
    }
  }
}

}  // namespace

void WaveSink::prepare(std::span<std::int16_t> buffer, std::size_t headerSamples) {
  little_endian_samples(buffer.subspan(headerSamples));
  if (headerSamples != 0) {
    const auto header = header_bytes(static_cast<std::uint32_t>(expectedDataBytes_), sampleRate_);
    std::memcpy(buffer.data(), header.data(), header.size());
  }
}

int WaveSink::finish(std::uint64_t dataBytes) {
  if (dataBytes == expectedDataBytes_ || !output_.positional() || dataBytes > kMaxDataBytes) {
    return 0;
  }
  if (const int error =
          output_.write_at(0, header_bytes(static_cast<std::uint32_t>(dataBytes), sampleRate_))) {
    return error;
  }
  if (!reserved_) {
    return 0;
  }
  // The space reserved for the size the file had is cut back to what was written.
  return output_.resize(kWaveHeaderBytes + dataBytes);
}

}  // namespace sondrel
