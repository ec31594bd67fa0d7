// The signatures of containers that are refused, and of WAVE files that label VOX data.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "codecs/container_signatures.h"
#include "codecs/g711.h"
#include "test_support.h"

namespace sondrel {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::string le(std::uint32_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
  return text;
}

// A WAVE file whose fmt chunk says `tag` and `channels`, with `before` ahead of it.
std::string wave_of(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                    const std::string& before = "") {
  const std::string format =
      le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate / 2, 4) + le(256, 2) + le(4, 2);
  return "RIFF" + le(1000, 4) + "WAVE" + before + "fmt " + le(16, 4) + format + "data" +
         le(300, 4) + std::string(300, '\x11');
}

TEST(ContainerSignatures, FindsTheVoxDataOfAWaveFileOfFormat0x17Only) {
  struct Case {
    const char* name;
    std::string head;
    std::optional<std::uint64_t> dataOffset;  // nothing: not labelled VOX data
    std::uint32_t rate = 0;
  };
  const std::vector<Case> cases = {
      {"tag 0x17 at 6000 Hz", wave_of(0x17, 1, 6000), 44, 6000},
      {"a chunk before fmt", wave_of(0x17, 1, 8000, "LIST" + le(5, 4) + std::string("abcde\0", 6)),
       58, 8000},
      {"PCM", wave_of(1, 1, 8000), std::nullopt},
      {"two channels", wave_of(0x17, 2, 8000), std::nullopt},
      {"a rate of 0", wave_of(0x17, 1, 0), std::nullopt},
      {"cut before its data chunk", wave_of(0x17, 1, 8000).substr(0, 40), std::nullopt},
      {"RIFF without WAVE", "RIFF" + le(4, 4) + "AVI " + std::string(40, '\0'), std::nullopt},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    const std::optional<LabelledVox> found = find_labelled_vox(bytes_of(entry.head));
    ASSERT_EQ(found.has_value(), entry.dataOffset.has_value());
    if (found) {
      EXPECT_EQ(found->dataOffset, *entry.dataOffset);
      EXPECT_EQ(found->dataBytes, 300u);
      EXPECT_EQ(found->sampleRate, entry.rate);
    }
  }
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

std::vector<std::uint8_t> with_tail(std::vector<std::uint8_t> head, std::size_t tailBytes) {
  const auto tail = testing::random_bytes(tailBytes, 11);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Three MPEG-1 layer III frames of 128 kbit/s at 44.1 kHz: 417 bytes each.
std::vector<std::uint8_t> mpeg_frames(int frames, std::uint8_t thirdByte = 0x90) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < frames; ++i) {
    std::vector<std::uint8_t> frame(417, 0x55);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = thirdByte;
    frame[3] = 0x64;
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  return bytes;
}

TEST(ContainerSignatures, RefusesEachKnownStartAndNoNearMiss) {
  const std::vector<std::tuple<const char*, std::vector<std::uint8_t>, const char*>> cases = {
      {"WAVE", with_tail(bytes_of(std::string("RIFF\x24\0\0\0WAVEfmt ", 16)), 100), "a WAVE file"},
      {"RIFX WAVE", with_tail(bytes_of(std::string("RIFX\0\0\0\x24WAVE", 12)), 100), "a WAVE file"},
      {"RF64 WAVE", with_tail(bytes_of(std::string("RF64\xff\xff\xff\xffWAVE", 12)), 100),
       "a WAVE file"},
      {"WAVE of format 0x17", bytes_of(wave_of(0x17, 1, 8000)),
       "a WAVE file of VOX data (format 0x17)"},
      {"WAVE of format 1", bytes_of(wave_of(1, 1, 8000)), "a WAVE file"},
      {"AIFF",
       with_tail(bytes_of(std::string("FORM\0\0\0\x40"
                                      "AIFF",
                                      12)),
                 100),
       "an AIFF file"},
      {"AIFC",
       with_tail(bytes_of(std::string("FORM\0\0\0\x40"
                                      "AIFC",
                                      12)),
                 100),
       "an AIFF file"},
      {"ID3", with_tail(bytes_of(std::string("ID3\x04\0\0\0\0\x10\x7f", 10)), 100),
       "an MP3 file (ID3 tag)"},
      {"MPEG frames", mpeg_frames(3), "an MP3 file"},
      {"FLAC", with_tail(bytes_of("fLaC"), 100), "a FLAC file"},
      {"Ogg", with_tail(bytes_of(std::string("OggS\0\x02", 6)), 100), "an Ogg file"},
      {"AMR", with_tail(bytes_of("#!AMR\n"), 100), "an AMR file"},
      {".snd",
       with_tail(bytes_of(std::string(".snd\0\0\0\x18\xff\xff\xff\xff\0\0\0\x01", 16)), 100),
       "a Sun audio file (.snd)"},
      {"CAF", with_tail(bytes_of(std::string("caff\0\x01\0\0", 8)), 100), "a CAF file"},
      {"MP4",
       with_tail(bytes_of(std::string("\0\0\0\x20"
                                      "ftypisom\0\0\x02\0",
                                      16)),
                 100),
       "an MP4 file"},
      {"ZIP", with_tail(bytes_of(std::string("PK\x03\x04", 4)), 100), "a ZIP archive"},
      {"voxel model", with_tail(bytes_of(std::string("VOX \x96\0\0\0MAIN", 12)), 100),
       "a voxel model"},
      {"VOX with no version", with_tail(bytes_of(std::string("VOX \0\0\0\0", 8)), 100), nullptr},
      {"VOX with a version too large", with_tail(bytes_of(std::string("VOX \0\0\x01\0", 8)), 100),
       nullptr},
      // Near misses: one byte off, or a signature in the wrong place.
      {"RIFF without WAVE", with_tail(bytes_of(std::string("RIFF\0\0\0\0AVI ", 12)), 100), nullptr},
      {"WAVE too late", with_tail(bytes_of(std::string("xRIFF\0\0\0\0WAVE", 13)), 100), nullptr},
      {"ID3 with a size byte over 0x7f",
       with_tail(bytes_of(std::string("ID3\x04\0\0\0\0\x80\x00", 10)), 100), nullptr},
      {"ID3 of version 9", with_tail(bytes_of(std::string("ID3\x09\0\0\0\0\0\0", 10)), 100),
       nullptr},
      {"two MPEG frames then noise", with_tail(mpeg_frames(2), 100), nullptr},
      {"MPEG frames of a reserved rate", mpeg_frames(3, 0x9C), nullptr},
      {"fLa", with_tail(bytes_of("fLa"), 100), nullptr},
      {"Ogg of an unknown version", with_tail(bytes_of(std::string("OggS\x01\x02", 6)), 100),
       nullptr},
      {".snd with a short header",
       with_tail(bytes_of(std::string(".snd\0\0\0\x08\0\0\0\0\0\0\0\x01", 16)), 100), nullptr},
      {"ftyp in a box too small",
       with_tail(bytes_of(std::string("\0\0\0\x04"
                                      "ftypisom",
                                      12)),
                 100),
       nullptr},
      {"PK without its version", with_tail(bytes_of(std::string("PK\x05\x06", 4)), 100), nullptr},
      // Text: a note, a licence, a list saved on Windows, UTF-8 prose.
      {"a short note", bytes_of("Call back Mrs Hale about the queue 3 prompt, Tue.\n"),
       "a text file"},
      {"a licence",
       bytes_of(repeated("Permission is hereby granted, free of charge, to any person.\n", 20)),
       "a text file"},
      {"CR LF lines", bytes_of(repeated("msg0001.vox\r\n", 30)), "a text file"},
      {"UTF-8 prose",
       bytes_of(repeated("Caf\xC3\xA9 \xE2\x84\x96 5 \xE2\x80\x93 r\xC3\xA9sum\xC3\xA9 ", 20)),
       "a text file"},
      {"text of 16 bytes", bytes_of("queue 3, Tuesday"), "a text file"},
      {"text of 15 bytes", bytes_of("queue 3, Tuesda"), nullptr},
      {"text with a NUL", bytes_of(std::string("queue 3,\0Tuesday evening", 24)), nullptr},
      {"printable bytes without blanks", bytes_of(std::string(300, 'U')), nullptr},
      {"text, then binary past the first 256 bytes",
       with_tail(bytes_of(repeated("a line of text\n", 20)), 4000), "a text file"},
      {"a UTF-8 lead byte without its continuation", bytes_of("caf\xC3 au lait, deux sucres"),
       nullptr},
      {"empty", {}, nullptr},
  };
  for (const auto& [name, head, expected] : cases) {
    SCOPED_TRACE(name);
    const std::optional<std::string_view> found = recognise_container(head);
    if (expected == nullptr) {
      EXPECT_FALSE(found.has_value()) << *found;
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, expected);
    }
  }
}

TEST(ContainerSignatures, NoRecordingIsTakenForText) {
  std::size_t taken = 0;
  for (std::uint32_t seed = 0; seed < 20000; ++seed) {
    const std::size_t size = 16 + seed % 600;
    taken += looks_like_text(bytes_of(testing::random_vox(size, seed))) ? 1 : 0;
  }
  // Quiet G.711 with an offset is all printable bytes when the offset is
  // negative: the blanks between them are what it lacks.
  for (const VoxFormat format : {VoxFormat::mulaw, VoxFormat::alaw}) {
    for (const int offset : {-600, -200, -40, -8, 0, 8, 40, 200}) {
      for (const int noise : {0, 4, 16, 64, 256}) {
        std::vector<std::int16_t> samples;
        std::uint32_t state = static_cast<std::uint32_t>(offset * 31 + noise);
        for (int i = 0; i < 4000; ++i) {
          state = state * 1664525u + 1013904223u;
          const int jitter = noise == 0 ? 0 : static_cast<int>(state >> 16) % (2 * noise) - noise;
          samples.push_back(static_cast<std::int16_t>(offset + jitter));
        }
        const std::string bytes = testing::g711_compress(samples, format);
        taken += looks_like_text(bytes_of(bytes)) ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(taken, 0u);
}

TEST(ContainerSignatures, RandomDataOfAnySizeIsNeverRefused) {
  std::size_t refused = 0;
  std::size_t tried = 0;
  for (std::uint32_t seed = 0; seed < 20000; ++seed) {
    const std::size_t size = seed % 64 == 0 ? seed / 64 : 4096;
    const auto head = testing::random_bytes(size, seed + 1000);
    refused += recognise_container(head).has_value() ? 1 : 0;
    ++tried;
  }
  EXPECT_EQ(refused, 0u) << "of " << tried;
}

// Every class of .vox users hold, each ADPCM signal through both encoder
// families (this project's at every effort and decoder in turn), at both rates.
// The bench's quality figures run the whole corpus; this is a part of every class.

}  // namespace
}  // namespace sondrel
