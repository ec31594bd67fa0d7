// G.711 expansion, container signatures, and format detection over a generated corpus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "codecs/container_signatures.h"
#include "codecs/encoder.h"
#include "codecs/format_detection.h"
#include "codecs/g711.h"
#include "codecs/linear_pcm.h"
#include "detection_corpus.h"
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

TEST(LinearPcm, PiecesOfAnySizeDecodeAsOneAndMatchTheDefinitions) {
  const std::vector<std::uint8_t> bytes = testing::random_bytes(1001, 9);
  const std::string text(bytes.begin(), bytes.end());
  for (const VoxFormat format : {VoxFormat::pcm8, VoxFormat::pcm16}) {
    for (const bool stretch : {false, true}) {
      for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1001}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(format)) + " stretched " +
                     std::to_string(stretch) + " in pieces of " + std::to_string(piece));
        LinearPcmState state;
        std::vector<std::int16_t> decoded;
        for (std::size_t start = 0; start < bytes.size(); start += piece) {
          const auto part = std::span(bytes).subspan(start, std::min(piece, bytes.size() - start));
          std::vector<std::int16_t> out(max_linear_pcm_samples(part.size()));
          out.resize(format == VoxFormat::pcm8
                         ? decode_pcm8_chunk(part, out, state, nullptr, stretch)
                         : decode_pcm16_chunk(part, out, state, nullptr, stretch));
          decoded.insert(decoded.end(), out.begin(), out.end());
        }
        const std::vector<std::int16_t> plain = testing::reference_samples(text, format);
        EXPECT_EQ(decoded, stretch ? testing::repeat_every_third(plain) : plain);
      }
    }
  }
}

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
TEST(FormatDetection, NoConfidentWrongNameAndAdpcmStaysAdpcmByDefault) {
#ifdef SONDREL_SANITIZED_BUILD
  const testing::DetectionSurvey survey = testing::survey_detection(testing::CorpusSize::sanitized);
#else
  const testing::DetectionSurvey survey =
      testing::survey_detection(testing::CorpusSize::representative);
#endif
  std::printf("%s", testing::verdict_table(survey).c_str());
  EXPECT_EQ(survey.adpcmConvertedAsOther, std::vector<std::string>{});
  EXPECT_EQ(survey.wrongAtNinety, std::vector<std::string>{});
  EXPECT_EQ(survey.misnamedLong, std::vector<std::string>{});
  for (const char* g711 : {"mulaw speech", "alaw speech", "mulaw speech with an idle start",
                           "alaw speech with an idle start"}) {
    SCOPED_TRACE(g711);
    const testing::ClassVerdicts& verdicts = survey.classes.at(g711);
    ASSERT_GT(verdicts.long_, 0u);
    EXPECT_GE(verdicts.convertedRight * 100, verdicts.files * 99)
        << verdicts.convertedRight << " of " << verdicts.files;
    EXPECT_EQ(verdicts.silentlyAdpcm, 0u);
  }
  EXPECT_EQ(survey.classes.at("g711 very short").silentlyAdpcm, 0u);
}

TEST(FormatDetection, TextAndRandomDataAreNoneOfTheFormats) {
  std::string text;
  while (text.size() < 20000) text += "Call 0042 from +1 555 0100, 3:04 pm, voicemail left.\n";
  EXPECT_EQ(detect_format(bytes_of(text)).format, std::nullopt);
  std::size_t taken = 0;
  for (std::uint32_t seed = 0; seed < 50; ++seed) {
    taken += detect_format(testing::random_bytes(16000, seed)).format.has_value() ? 1 : 0;
  }
  EXPECT_EQ(taken, 0u) << "random data taken for a format";
  EXPECT_TRUE(detect_format(testing::random_bytes(100, 1)).tooShort);
}

}  // namespace
}  // namespace sondrel
