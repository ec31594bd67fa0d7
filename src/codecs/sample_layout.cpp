// What the header of a WAVE, FLAC, MP3 or Ogg Opus file says its samples are.
#include "codecs/sample_layout.h"

#include <array>
#include <string_view>

namespace sondrel {

namespace {

constexpr std::uint16_t kPcmTag = 1;
constexpr std::uint16_t kExtensibleTag = 0xFFFE;
constexpr std::array<std::uint32_t, 2> kConversionRates{6000, 8000};

std::uint32_t little_endian(std::span<const std::uint8_t> bytes, std::size_t offset,
                            std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[offset + i];
  return value;
}

std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t offset,
                         std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[offset + i];
  return value;
}

bool has_text(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view text) {
  if (offset + text.size() > bytes.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (bytes[offset + i] != static_cast<std::uint8_t>(text[i])) return false;
  }
  return true;
}

std::string_view tag_name(std::uint16_t tag) {
  switch (tag) {
    case 3:
      return "floating point";
    case 6:
      return "A-law";
    case 7:
      return "µ-law";
    case 0x11:
      return "IMA ADPCM";
    case 0x17:
      return "OKI ADPCM";
    case 0x55:
      return "MP3";
    default:
      return "";
  }
}

}  // namespace

std::optional<SampleLayout> wave_layout(std::span<const std::uint8_t> head) {
  // "RIFF" size "WAVE", then chunks of an id, a size and a body padded to even.
  const bool riff = has_text(head, 0, "RIFF") || has_text(head, 0, "RF64");
  if (!riff || !has_text(head, 8, "WAVE")) return std::nullopt;
  std::size_t chunk = 12;
  while (chunk + 8 <= head.size()) {
    const std::uint32_t bodyBytes = little_endian(head, chunk + 4, 4);
    const std::size_t body = chunk + 8;
    if (has_text(head, chunk, "fmt ")) {
      // wFormatTag, nChannels, nSamplesPerSec, nAvgBytesPerSec, nBlockAlign, wBitsPerSample.
      if (bodyBytes < 16 || body + 16 > head.size()) return std::nullopt;
      SampleLayout layout;
      layout.formatTag = static_cast<std::uint16_t>(little_endian(head, body, 2));
      layout.channels = little_endian(head, body + 2, 2);
      layout.sampleRate = little_endian(head, body + 4, 4);
      layout.bitsPerSample = little_endian(head, body + 14, 2);
      // An extensible header names its format by a sub-format GUID at body + 24,
      // whose first two bytes are the ordinary tag.
      if (layout.formatTag == kExtensibleTag && bodyBytes >= 40 && body + 26 <= head.size()) {
        layout.formatTag = static_cast<std::uint16_t>(little_endian(head, body + 24, 2));
      }
      return layout;
    }
    const std::size_t next = body + std::size_t{bodyBytes} + (bodyBytes & 1U);
    if (next <= chunk) return std::nullopt;
    chunk = next;
  }
  return std::nullopt;
}

std::optional<SampleLayout> flac_layout(std::span<const std::uint8_t> head) {
  // "fLaC", then the STREAMINFO block: a 4-byte block header and 34 bytes, of
  // which bytes 10 to 13 hold 20 bits of rate, 3 of channels - 1 and 5 of bits - 1.
  constexpr std::size_t kStreamInfo = 8;
  if (!has_text(head, 0, "fLaC") || head.size() < kStreamInfo + 14 || (head[4] & 0x7F) != 0) {
    return std::nullopt;
  }
  const std::uint32_t packed = big_endian(head, kStreamInfo + 10, 4);
  SampleLayout layout;
  layout.sampleRate = packed >> 12;
  layout.channels = ((packed >> 9) & 0x7) + 1;
  layout.bitsPerSample = ((packed >> 4) & 0x1F) + 1;
  return layout;
}

std::optional<FlacLength> flac_length(std::span<const std::uint8_t> head) {
  // STREAMINFO: block sizes (2 + 2 bytes), frame sizes (3 + 3), then 20 bits of
  // rate, 3 of channels, 5 of bits and 36 of the count of samples.
  constexpr std::size_t kStreamInfo = 8;
  if (!flac_layout(head) || head.size() < kStreamInfo + 18) return std::nullopt;
  FlacLength length;
  length.blockSize = big_endian(head, kStreamInfo + 2, 2);
  length.mostFrameBytes = big_endian(head, kStreamInfo + 7, 3);
  length.samples =
      (std::uint64_t{head[kStreamInfo + 13] & 0x0FU} << 32) | big_endian(head, kStreamInfo + 14, 4);
  return length;
}

namespace {

// The checks of a FLAC frame: CRC-8 (polynomial 0x07) over its header and
// CRC-16 (0x8005) over the whole frame, both from 0, most significant bit first.
std::uint8_t flac_crc8(std::span<const std::uint8_t> bytes) {
  unsigned crc = 0;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80U) != 0 ? (crc << 1) ^ 0x07U : crc << 1;
    crc &= 0xFFU;
  }
  return static_cast<std::uint8_t>(crc);
}

std::uint16_t flac_crc16(std::span<const std::uint8_t> bytes) {
  unsigned crc = 0;
  for (const std::uint8_t byte : bytes) {
    crc ^= unsigned{byte} << 8;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000U) != 0 ? (crc << 1) ^ 0x8005U : crc << 1;
    }
    crc &= 0xFFFFU;
  }
  return static_cast<std::uint16_t>(crc);
}

// A frame header read at the start of `bytes`: its first sample and how many
// it holds, or nothing when the bytes are no header whose CRC-8 holds.
struct FlacFrame {
  std::uint64_t firstSample = 0;
  std::uint64_t samples = 0;
};

std::optional<FlacFrame> flac_frame_header(std::span<const std::uint8_t> bytes,
                                           std::uint64_t fixedBlockSize) {
  // Sync (14 bits), a reserved 0, the blocking strategy; block size and rate
  // codes; channels, sample size and a reserved 0; the frame (or, for variable
  // blocks, sample) number in the 1-to-7-byte coding of UTF-8; the block size
  // and the rate where their codes say they follow; CRC-8.
  if (bytes.size() < 6 || bytes[0] != 0xFF || (bytes[1] & 0xFEU) != 0xF8U) return std::nullopt;
  const bool variableBlocks = (bytes[1] & 0x01U) != 0;
  const unsigned sizeCode = bytes[2] >> 4;
  const unsigned rateCode = bytes[2] & 0x0FU;
  if (sizeCode == 0 || rateCode == 15 || (bytes[3] & 0x01U) != 0 || (bytes[3] >> 4) > 10) {
    return std::nullopt;
  }
  std::size_t at = 4;
  const unsigned lead = bytes[at];
  std::size_t extra = 0;
  std::uint64_t number = lead;
  if (lead >= 0x80) {
    if (lead < 0xC0 || lead == 0xFF) return std::nullopt;
    while (((lead << (extra + 1)) & 0x80U) != 0) ++extra;
    number = lead & (0x3FU >> extra);
  }
  if (at + 1 + extra > bytes.size()) return std::nullopt;
  for (std::size_t i = 1; i <= extra; ++i) {
    if ((bytes[at + i] & 0xC0U) != 0x80U) return std::nullopt;
    number = (number << 6) | (bytes[at + i] & 0x3FU);
  }
  at += 1 + extra;
  std::uint64_t blockSize = 0;
  if (sizeCode == 1) {
    blockSize = 192;
  } else if (sizeCode <= 5) {
    blockSize = std::uint64_t{576} << (sizeCode - 2);
  } else if (sizeCode <= 7) {
    const std::size_t width = sizeCode == 6 ? 1 : 2;
    if (at + width > bytes.size()) return std::nullopt;
    blockSize = big_endian(bytes, at, width) + 1U;
    at += width;
  } else {
    blockSize = std::uint64_t{256} << (sizeCode - 8);
  }
  if (rateCode >= 12) at += rateCode == 12 ? 1 : 2;
  if (at >= bytes.size() || flac_crc8(bytes.first(at)) != bytes[at]) return std::nullopt;
  return FlacFrame{variableBlocks ? number : number * fixedBlockSize, blockSize};
}

}  // namespace

bool flac_stream_ends_whole(std::span<const std::uint8_t> tail, const FlacLength& length) {
  // The candidate nearest the end whose CRC-16 holds up to the end is the last
  // frame; a fixed-size frame's number times the stream's block size is its
  // first sample (only the last frame may be shorter).
  constexpr std::size_t kSmallestFrame = 10;
  for (std::size_t at = tail.size() >= kSmallestFrame ? tail.size() - kSmallestFrame + 1 : 0;
       at-- > 0;) {
    if (tail[at] != 0xFF || (tail[at + 1] & 0xFEU) != 0xF8U) continue;
    const std::span<const std::uint8_t> frame = tail.subspan(at);
    const std::optional<FlacFrame> header = flac_frame_header(frame, length.blockSize);
    if (!header || flac_crc16(frame) != 0) continue;
    return length.samples == 0 || header->firstSample + header->samples == length.samples;
  }
  return false;
}

namespace {

// Where an MP3 file's first frame starts: after an ID3v2 tag ("ID3", version,
// flags, then the tag's size in four 7-bit bytes; a footer, flag 0x10, adds
// ten bytes), if it has one.
std::size_t mp3_first_frame(std::span<const std::uint8_t> head) {
  if (!has_text(head, 0, "ID3") || head.size() < 10) return 0;
  std::size_t size = 0;
  for (std::size_t i = 6; i < 10; ++i) size = (size << 7) | (head[i] & 0x7FU);
  return 10 + size + ((head[5] & 0x10U) != 0 ? 10 : 0);
}

}  // namespace

std::optional<std::uint64_t> riff_file_end(std::span<const std::uint8_t> head) {
  if (head.size() < 8) return std::nullopt;
  const std::uint32_t riffBytes = little_endian(head, 4, 4);
  if (riffBytes == 0xFFFFFFFFU) return std::nullopt;
  return std::uint64_t{riffBytes} + 8;
}

std::optional<SampleLayout> mp3_layout(std::span<const std::uint8_t> head) {
  const std::size_t frame = mp3_first_frame(head);
  // 11 bits of sync, 2 of version (0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1), 2 of layer
  // (1 for layer III), then in the third byte 2 bits of rate index, and in the
  // fourth 2 of channel mode (3 for mono).
  if (frame + 4 > head.size() || head[frame] != 0xFF || (head[frame + 1] & 0xE0) != 0xE0) {
    return std::nullopt;
  }
  const unsigned version = (head[frame + 1] >> 3) & 0x3U;
  const unsigned layer = (head[frame + 1] >> 1) & 0x3U;
  const unsigned rateIndex = (head[frame + 2] >> 2) & 0x3U;
  if (version == 1 || layer != 1 || rateIndex == 3) return std::nullopt;
  constexpr std::array<std::uint32_t, 3> kMpeg1Rates{44100, 48000, 32000};
  const std::uint32_t divisor = version == 3 ? 1 : version == 2 ? 2 : 4;
  SampleLayout layout;
  layout.sampleRate = kMpeg1Rates[rateIndex] / divisor;
  layout.channels = ((head[frame + 3] >> 6) & 0x3U) == 3 ? 1 : 2;
  layout.bitsPerSample = 16;
  return layout;
}

std::optional<std::uint64_t> mp3_stream_end(std::span<const std::uint8_t> head) {
  const std::size_t frame = mp3_first_frame(head);
  // The tag follows the frame header and its side information (9 to 32 bytes
  // by version and channels): looked for over that span.
  for (std::size_t at = frame + 4; at <= frame + 40 && at + 16 <= head.size(); ++at) {
    if (!has_text(head, at, "Info") && !has_text(head, at, "Xing")) continue;
    const std::uint32_t flags = big_endian(head, at + 4, 4);
    if ((flags & 0x2U) == 0) return std::nullopt;
    const std::size_t bytesAt = at + 8 + ((flags & 0x1U) != 0 ? 4 : 0);
    if (bytesAt + 4 > head.size()) return std::nullopt;
    return frame + std::uint64_t{big_endian(head, bytesAt, 4)};
  }
  return std::nullopt;
}

bool ogg_stream_ends_whole(std::span<const std::uint8_t> tail) {
  // "OggS", version, header type (0x04: the stream's last page), granule,
  // serial, sequence, checksum, then the count of segments and their sizes.
  constexpr std::size_t kPageHeader = 27;
  for (std::size_t at = tail.size() >= kPageHeader ? tail.size() - kPageHeader + 1 : 0; at-- > 0;) {
    if (!has_text(tail, at, "OggS")) continue;
    const std::size_t segments = tail[at + 26];
    if (at + kPageHeader + segments > tail.size()) continue;
    std::size_t pageBytes = kPageHeader + segments;
    for (std::size_t i = 0; i < segments; ++i) pageBytes += tail[at + kPageHeader + i];
    if (at + pageBytes == tail.size()) return (tail[at + 5] & 0x04U) != 0;
  }
  return false;
}

std::optional<SampleLayout> opus_layout(std::span<const std::uint8_t> head) {
  // The first Ogg page: "OggS", 22 bytes, the count of its segments and their
  // sizes; its packet is "OpusHead", a version, the channels, the pre-skip (2
  // bytes) and the input's rate (4, little-endian).
  constexpr std::size_t kPageHeader = 27;
  if (!has_text(head, 0, "OggS") || head.size() < kPageHeader) return std::nullopt;
  const std::size_t packet = kPageHeader + head[26];
  if (!has_text(head, packet, "OpusHead") || packet + 16 > head.size()) return std::nullopt;
  SampleLayout layout;
  layout.channels = head[packet + 9];
  layout.sampleRate = little_endian(head, packet + 12, 4);
  layout.bitsPerSample = 16;
  return layout;
}

bool is_conversion_layout(const SampleLayout& layout, std::uint32_t outputRate) {
  bool knownRate = outputRate != 0 && layout.sampleRate == outputRate;
  for (const std::uint32_t rate : kConversionRates)
    knownRate = knownRate || rate == layout.sampleRate;
  return knownRate && layout.channels == 1 && layout.bitsPerSample == 16 &&
         layout.formatTag == kPcmTag;
}

std::string layout_difference(const SampleLayout& layout) {
  std::string difference = std::to_string(layout.sampleRate) + " Hz";
  if (layout.channels != 1) {
    difference += ", " + std::to_string(layout.channels) + " channels";
  }
  if (layout.formatTag != kPcmTag) {
    const std::string_view name = tag_name(layout.formatTag);
    difference += name.empty() ? ", format tag " + std::to_string(layout.formatTag)
                               : ", " + std::string(name);
  } else if (layout.bitsPerSample != 16) {
    difference += ", " + std::to_string(layout.bitsPerSample) + "-bit";
  }
  return difference;
}

}  // namespace sondrel
