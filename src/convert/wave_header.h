// The 46-byte RIFF WAVE header of the output: 16-bit mono PCM, labelled 8000 Hz.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codecs/stretch.h"

namespace sondrel {

// RIFF header, "fmt " chunk header and the 18-byte format body.
struct WaveHeader {
  std::array<char, 4> riffId{'R', 'I', 'F', 'F'};
  std::uint32_t riffSize = 0;
  std::array<char, 4> waveId{'W', 'A', 'V', 'E'};
  std::array<char, 4> fmtId{'f', 'm', 't', ' '};
  std::uint32_t fmtSize = 18;
  std::uint16_t wFormatTag = 1;  // PCM
  std::uint16_t nChannels = 1;
  std::uint32_t nSamplesPerSec = 8000;  // also for 6000 Hz recordings, which are stretched
  std::uint32_t nAvgBytesPerSec = 16000;
  std::uint16_t nBlockAlign = 2;
  std::uint16_t wBitsPerSample = 16;
  std::uint16_t cbSize = 0;
};

struct DataChunkHeader {
  std::array<char, 4> dataId{'d', 'a', 't', 'a'};
  std::uint32_t dataSize = 0;
};

// 20 bytes of RIFF and "fmt " headers + 18 bytes of format body + 8 bytes of "data" header.
inline constexpr std::size_t kWaveHeaderBytes = 46;
// The RIFF size counts everything after its own field: 46 - 8 header bytes + the data.
inline constexpr std::uint32_t kRiffSizeOverData = kWaveHeaderBytes - 8;
inline constexpr std::uint64_t kMaxDataBytes = UINT32_MAX - kRiffSizeOverData;

// 8000 Hz, the rate every output has, unless a 6000 Hz recording keeps its own.
inline constexpr std::uint32_t kOutputRate = 8000;
WaveHeader make_wave_header(std::uint32_t dataBytes, std::uint32_t sampleRate = kOutputRate);
DataChunkHeader make_data_chunk_header(std::uint32_t dataBytes);

// The header as it stands in the file, all integers little-endian.
std::array<std::byte, kWaveHeaderBytes> serialize_wave_header(const WaveHeader& wave,
                                                              const DataChunkHeader& data);

// Bytes of samples that an input of `inputBytes` bytes of `codesPerByte` codes
// each (2 for ADPCM, 1 for G.711) turns into.
constexpr std::uint64_t data_bytes_for_input(std::uint64_t inputBytes, bool stretch6000,
                                             unsigned codesPerByte = 2) {
  const std::uint64_t codes = codesPerByte * inputBytes;
  return 2 * (stretch6000 ? stretched_sample_count(codes) : codes);
}

}  // namespace sondrel
