// The 46-byte RIFF WAVE header of the output: 16-bit mono PCM, labelled 8000 Hz.
#include "convert/wave_header.h"

#include <cstring>

namespace sondrel {

WaveHeader make_wave_header(std::uint32_t dataBytes, std::uint32_t sampleRate) {
  WaveHeader header;
  header.riffSize = dataBytes + kRiffSizeOverData;
  header.nSamplesPerSec = sampleRate;
  header.nAvgBytesPerSec = sampleRate * header.nBlockAlign;
  return header;
}

DataChunkHeader make_data_chunk_header(std::uint32_t dataBytes) {
  DataChunkHeader header;
  header.dataSize = dataBytes;
  return header;
}

namespace {

// Writes field by field, so neither padding nor host byte order reaches the file.
class HeaderWriter {
 public:
  explicit HeaderWriter(std::array<std::byte, kWaveHeaderBytes>& bytes) : bytes_(bytes) {}

  void put(const std::array<char, 4>& id) {
    std::memcpy(bytes_.data() + position_, id.data(), id.size());
    position_ += id.size();
  }

  template <typename Unsigned>
  void put(Unsigned value) {
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
      bytes_[position_++] = static_cast<std::byte>((value >> (8 * i)) & 0xFFu);
    }
  }

 private:
  std::array<std::byte, kWaveHeaderBytes>& bytes_;
  std::size_t position_ = 0;
};

}  // namespace

std::array<std::byte, kWaveHeaderBytes> serialize_wave_header(const WaveHeader& wave,
                                                              const DataChunkHeader& data) {
  std::array<std::byte, kWaveHeaderBytes> bytes{};
  HeaderWriter writer(bytes);
  writer.put(wave.riffId);           // 0
  writer.put(wave.riffSize);         // 4
  writer.put(wave.waveId);           // 8
  writer.put(wave.fmtId);            // 12
  writer.put(wave.fmtSize);          // 16
  writer.put(wave.wFormatTag);       // 20 = 12 + 8, the format body begins
  writer.put(wave.nChannels);        // 22
  writer.put(wave.nSamplesPerSec);   // 24
  writer.put(wave.nAvgBytesPerSec);  // 28
  writer.put(wave.nBlockAlign);      // 32
  writer.put(wave.wBitsPerSample);   // 34
  writer.put(wave.cbSize);           // 36
  writer.put(data.dataId);           // 38 = 20 + 18, the data chunk begins
  writer.put(data.dataSize);         // 42; samples follow at 46
  return bytes;
}

}  // namespace sondrel
