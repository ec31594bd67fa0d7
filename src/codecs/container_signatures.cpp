// Recognising files that are plainly not raw telephone audio: containers and compressed formats.
#include "codecs/container_signatures.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace sondrel {

namespace {

bool has_at(std::span<const std::uint8_t> head, std::size_t offset, std::string_view text) {
  if (head.size() < offset + text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (head[offset + i] != static_cast<std::uint8_t>(text[i])) return false;
  }
  return true;
}

std::uint32_t big_endian(std::span<const std::uint8_t> head, std::size_t offset) {
  return std::uint32_t{head[offset]} << 24 | std::uint32_t{head[offset + 1]} << 16 |
         std::uint32_t{head[offset + 2]} << 8 | head[offset + 3];
}

std::uint32_t little_endian(std::span<const std::uint8_t> head, std::size_t offset) {
  return std::uint32_t{head[offset + 3]} << 24 | std::uint32_t{head[offset + 2]} << 16 |
         std::uint32_t{head[offset + 1]} << 8 | head[offset];
}

// A voxel model (the other kind of .vox): "VOX " and a small version number.
bool starts_voxel_model(std::span<const std::uint8_t> head) {
  return has_at(head, 0, "VOX ") && head.size() >= 8 && little_endian(head, 4) > 0 &&
         little_endian(head, 4) < 0x10000;
}

// Bytes of the MPEG audio frame whose header starts at `offset`, or 0 when the
// four bytes there are not a valid header (reserved or free-format values).
std::size_t mpeg_frame_bytes(std::span<const std::uint8_t> head, std::size_t offset) {
  if (head.size() < offset + 4) return 0;
  const std::uint32_t header = big_endian(head, offset);
  if ((header >> 21) != 0x7FF) return 0;        // 11 sync bits
  const unsigned version = (header >> 19) & 3;  // 0: 2.5, 2: 2, 3: 1; 1 is reserved
  const unsigned layer = (header >> 17) & 3;    // 1: III, 2: II, 3: I; 0 is reserved
  const unsigned bitrateIndex = (header >> 12) & 15;
  const unsigned rateIndex = (header >> 10) & 3;
  const unsigned padding = (header >> 9) & 1;
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
    return 0;
  }
  constexpr std::array<std::array<unsigned, 16>, 6> kBitrates = {{
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // V1 L1
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // V1 L2
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // V1 L3
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // V2 L1
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // V2 L2, L3
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
  }};
  constexpr std::array<unsigned, 3> kRates = {44100, 48000, 32000};
  const bool version1 = version == 3;
  const unsigned row = version1 ? 3 - layer : (layer == 3 ? 3 : 4);
  const unsigned bitrate = kBitrates[row][bitrateIndex] * 1000;
  const unsigned rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  if (layer == 3) {  // layer I: slots of 4 bytes
    return (12 * bitrate / rate + padding) * 4;
  }
  const unsigned samplesPerFrame = (layer == 1 && !version1) ? 576 : 1152;
  return samplesPerFrame / 8 * bitrate / rate + padding;
}

bool starts_mpeg_frame_chain(std::span<const std::uint8_t> head) {
  std::size_t offset = 0;
  for (int frame = 0; frame < 3; ++frame) {
    const std::size_t bytes = mpeg_frame_bytes(head, offset);
    if (bytes < 4) return false;
    offset += bytes;
  }
  return true;
}

// An ID3v2 tag: "ID3", a major version of 2 to 4, a revision below 0xFF, flags
// with no undefined bit, and a size of four 7-bit bytes.
bool starts_id3_tag(std::span<const std::uint8_t> head) {
  if (!has_at(head, 0, "ID3") || head.size() < 10) return false;
  if (head[3] < 2 || head[3] > 4 || head[4] == 0xFF || (head[5] & 0x0F) != 0) return false;
  return head[6] < 0x80 && head[7] < 0x80 && head[8] < 0x80 && head[9] < 0x80;
}

// An ISO media file (MP4, M4A, 3GP, MOV): its first box is "ftyp", of a size that
// holds at least the major brand and version, with a brand of printable letters.
bool starts_iso_media(std::span<const std::uint8_t> head) {
  if (!has_at(head, 4, "ftyp") || head.size() < 16) return false;
  const std::uint32_t size = big_endian(head, 0);
  if (size < 16 || size > 4096 || size % 4 != 0) return false;
  for (std::size_t i = 8; i < 12; ++i) {
    if (head[i] < 0x20 || head[i] > 0x7E) return false;
  }
  return true;
}

}  // namespace

bool looks_like_text(std::span<const std::uint8_t> head) {
  constexpr std::size_t kLookedAt = 256;
  constexpr std::size_t kShortest = 16;
  // Words are rarely longer than this: quiet µ-law or A-law data can be all
  // printable bytes, but hardly ever holds the loud samples that stand where
  // blanks and line ends do, between printable ones.
  constexpr std::size_t kBytesPerBlank = 32;
  if (head.size() < kShortest) return false;
  const std::span<const std::uint8_t> looked = head.first(std::min(head.size(), kLookedAt));
  std::size_t blanks = 0;
  for (std::size_t i = 0; i < looked.size();) {
    const std::uint8_t byte = looked[i];
    if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r') {
      ++blanks;
      ++i;
      continue;
    }
    if (byte >= 0x20 && byte < 0x7F) {
      ++i;
      continue;
    }
    // A UTF-8 sequence: a lead byte and as many continuation bytes as it says.
    const std::size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                               : byte >= 0xE0 && byte <= 0xEF ? 3
                               : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                              : 0;
    if (length == 0) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k == looked.size()) {
        // Cut at the edge of what is looked at: the rest of the file goes on.
        return looked.size() < head.size() && blanks * kBytesPerBlank >= looked.size();
      }
      if ((looked[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return blanks * kBytesPerBlank >= looked.size();
}

std::optional<LabelledVox> find_labelled_vox(std::span<const std::uint8_t> head) {
  if (!has_at(head, 0, "RIFF") || !has_at(head, 8, "WAVE")) return std::nullopt;
  // The chunks: an id, a size, the body padded to an even size.
  std::optional<std::uint32_t> rate;
  for (std::size_t offset = 12; offset + 8 <= head.size();) {
    const std::uint32_t size = little_endian(head, offset + 4);
    const std::size_t body = offset + 8;
    if (has_at(head, offset, "fmt ")) {
      if (size < 16 || body + 16 > head.size()) return std::nullopt;
      const auto tag = static_cast<std::uint16_t>(head[body] | head[body + 1] << 8);
      const auto channels = static_cast<std::uint16_t>(head[body + 2] | head[body + 3] << 8);
      if (tag != kWaveDialogicAdpcmTag || channels != 1) return std::nullopt;
      rate = little_endian(head, body + 4);
      if (*rate == 0) return std::nullopt;
    } else if (has_at(head, offset, "data")) {
      if (!rate) return std::nullopt;
      return LabelledVox{body, size, *rate};
    }
    offset = body + size + (size & 1u);
  }
  return std::nullopt;
}

std::optional<std::string_view> recognise_container(std::span<const std::uint8_t> head) {
  if (starts_voxel_model(head)) return "a voxel model";
  for (const std::string_view riff : {"RIFF", "RIFX", "RF64"}) {
    if (has_at(head, 0, riff) && has_at(head, 8, "WAVE")) {
      return find_labelled_vox(head) ? kLabelledVoxWave : "a WAVE file";
    }
  }
  if (has_at(head, 0, "FORM") && (has_at(head, 8, "AIFF") || has_at(head, 8, "AIFC"))) {
    return "an AIFF file";
  }
  if (starts_id3_tag(head)) return "an MP3 file (ID3 tag)";
  if (starts_mpeg_frame_chain(head)) return kMpegFrames;
  if (has_at(head, 0, "fLaC")) return "a FLAC file";
  if (has_at(head, 0, "OggS") && head.size() > 5 && head[4] == 0 && head[5] <= 7) {
    return "an Ogg file";
  }
  if (has_at(head, 0, "#!AMR")) return "an AMR file";
  // Sun/NeXT audio: a header of at least 24 bytes and a known encoding.
  if (has_at(head, 0, ".snd") && head.size() >= 16 && big_endian(head, 4) >= 24 &&
      big_endian(head, 12) >= 1 && big_endian(head, 12) <= 27) {
    return "a Sun audio file (.snd)";
  }
  if (has_at(head, 0, "caff") && head.size() >= 6 && head[4] == 0 && head[5] == 1) {
    return "a CAF file";
  }
  if (starts_iso_media(head)) return "an MP4 file";
  if (has_at(head, 0, "PK\x03\x04")) return "a ZIP archive";
  if (looks_like_text(head)) return kTextFile;
  return std::nullopt;
}

}  // namespace sondrel
