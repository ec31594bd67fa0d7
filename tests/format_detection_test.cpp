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

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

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
  std::printf("container signatures on random data: %zu of %zu refused\n", refused, tried);
  EXPECT_EQ(refused, 0u);
}

// ---- The corpus: speech, DTMF, tones, silence, noise and chords, in every format.

// Samples as G.711 bytes, the nearest code for each.
std::vector<std::uint8_t> compress(const std::vector<std::int16_t>& samples, VoxFormat format) {
  const std::string bytes = testing::g711_compress(samples, format);
  return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> encode_adpcm(const std::vector<std::int16_t>& samples, bool standard) {
  std::vector<std::uint8_t> bytes(encoded_byte_count(samples.size()));
  AdpcmState state;
  if (standard) {
    encode_vox_buffer(samples, bytes, state);
  } else {
    encode_with_rule(samples, bytes, state, testing::multiplied_difference);
  }
  return bytes;
}

struct Signal {
  std::string name;
  std::vector<std::int16_t> samples;
};

std::vector<std::int16_t> tones(int rate, std::initializer_list<double> hertz, double amplitude,
                                double seconds) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    double value = 0;
    for (const double f : hertz) value += std::sin(2 * M_PI * f * static_cast<double>(i) / rate);
    samples[i] = static_cast<std::int16_t>(amplitude * value / static_cast<double>(hertz.size()));
  }
  return samples;
}

std::vector<std::int16_t> dtmf_digits(int rate, double seconds) {
  const std::vector<std::pair<double, double>> keys = {{697, 1209}, {770, 1336}, {852, 1477},
                                                       {941, 1633}, {697, 1477}, {852, 1209}};
  std::vector<std::int16_t> samples;
  std::size_t key = 0;
  while (samples.size() < static_cast<std::size_t>(seconds * rate)) {
    const auto [low, high] = keys[key++ % keys.size()];
    const auto tone = tones(rate, {low, high}, 9000, 0.1);
    samples.insert(samples.end(), tone.begin(), tone.end());
    samples.insert(samples.end(), static_cast<std::size_t>(0.05 * rate), 0);
  }
  return samples;
}

std::vector<std::int16_t> noise(int rate, double amplitude, double seconds, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> gauss(0, amplitude);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate));
  double low = 0;
  for (std::int16_t& sample : samples) {
    low = 0.7 * low + 0.3 * gauss(generator);  // room noise leans to the low end
    sample = static_cast<std::int16_t>(std::clamp(low, -32000.0, 32000.0));
  }
  return samples;
}

// 8000 Hz speech brought to 6000 Hz by linear interpolation.
std::vector<std::int16_t> to_6000(const std::vector<std::int16_t>& samples) {
  std::vector<std::int16_t> resampled;
  for (double t = 0; t + 1 < static_cast<double>(samples.size()); t += 4.0 / 3.0) {
    const auto i = static_cast<std::size_t>(t);
    const double fraction = t - static_cast<double>(i);
    resampled.push_back(
        static_cast<std::int16_t>(samples[i] * (1 - fraction) + samples[i + 1] * fraction));
  }
  return resampled;
}

const std::string kReadsAsTwoFormats = "square wave at full scale";

// `samples` times `factor`, clipped to 16 bits: normalised prompts and loud lines.
std::vector<std::int16_t> amplified(std::vector<std::int16_t> samples, double factor) {
  for (std::int16_t& sample : samples) {
    sample = static_cast<std::int16_t>(std::clamp(sample * factor, -32768.0, 32767.0));
  }
  return samples;
}

std::vector<Signal> corpus_signals(int rate) {
  std::vector<Signal> signals;
  for (const std::string& language : testing::speech_fixture_names()) {
    std::vector<std::int16_t> speech = testing::load_speech_fixture(language);
    if (rate == 6000) speech = to_6000(speech);
    int peak = 1;
    for (const std::int16_t sample : speech) peak = std::max(peak, std::abs(int{sample}));
    const std::vector<std::int16_t> first(
        speech.begin(), speech.begin() + std::min<std::ptrdiff_t>(4 * rate, std::ssize(speech)));
    signals.push_back({language + " normalised to full scale", amplified(first, 32767.0 / peak)});
    signals.push_back(
        {language + " clipped, 12 dB too loud", amplified(first, 4.0 * 32767 / peak)});
    for (const double seconds : {1.0, 2.0, 4.0}) {
      for (const double start : {0.0, 0.5}) {
        const auto from = static_cast<std::size_t>(start * rate);
        const auto count = static_cast<std::size_t>(seconds * rate);
        if (from + count > speech.size()) continue;
        signals.push_back({language + " " + std::to_string(seconds).substr(0, 3) + " s from " +
                               std::to_string(start).substr(0, 3),
                           {speech.begin() + static_cast<std::ptrdiff_t>(from),
                            speech.begin() + static_cast<std::ptrdiff_t>(from + count)}});
      }
    }
  }
  for (const double seconds : {1.0, 3.0}) {
    signals.push_back({"DTMF", dtmf_digits(rate, seconds)});
    for (const double hz : {300.0, 1000.0, 2500.0}) {
      if (hz < rate / 2.0 - 300)
        signals.push_back({"tone " + std::to_string(int(hz)), tones(rate, {hz}, 8000, seconds)});
    }
    signals.push_back(
        {"silence", std::vector<std::int16_t>(static_cast<std::size_t>(seconds * rate), 0)});
    signals.push_back({"quiet room noise", noise(rate, 60, seconds, 1)});
    signals.push_back({"loud line noise", noise(rate, 2500, seconds, 2)});
    signals.push_back({"chord", tones(rate, {261.6, 329.6, 392.0, 523.3}, 12000, seconds)});
    signals.push_back({kReadsAsTwoFormats, amplified(tones(rate, {400}, 8000, seconds), 8)});
    signals.push_back({"low chord", tones(rate, {130.8, 164.8, 196.0}, 6000, seconds)});
  }
  return signals;
}

const char* kFormatNames[] = {"adpcm", "mulaw", "alaw", "none"};

// What a conversion without -f does: only a file whose start clips as ADPCM is
// looked at closer, and only a firm judgement of G.711 changes its format.
bool converted_as_g711(std::span<const std::uint8_t> bytes, const FormatGuess& guess) {
  return may_not_be_adpcm(bytes) && holds_g711_plainly(guess);
}

TEST(FormatDetection, TellsTheCorpusApartAndNeverTakesAdpcmForG711) {
  // rows: true format (adpcm standard, adpcm multiplication, mulaw, alaw); columns: guess
  std::map<std::string, std::array<int, 4>> confusion;
  std::size_t files = 0;
  std::size_t correct = 0;
  std::size_t adpcmTakenForG711 = 0;
  std::size_t adpcmWarned = 0;
  std::size_t adpcmConvertedAsG711 = 0;  // without -f: the one mistake that loses sound
  std::size_t adpcmFiles = 0;
  std::size_t g711Files = 0;
  std::size_t g711ConvertedAsSuch = 0;
  std::size_t refused = 0;
  std::vector<std::string> misses;
  // A candidate clue to the recording rate: how much of the speech's energy
  // lies in its sample-to-sample differences (higher when the same speech is
  // sampled more slowly). Measured here to decide whether --probe may hint.
  std::vector<std::pair<double, int>> rateClue;
  for (const int rate : {8000, 6000}) {
    for (const Signal& signal : corpus_signals(rate)) {
      if (signal.name.find(" s from ") != std::string::npos) {
        double energy = 0;
        double differences = 0;
        for (std::size_t i = 1; i < signal.samples.size(); ++i) {
          energy += static_cast<double>(signal.samples[i]) * signal.samples[i];
          const double step = signal.samples[i] - signal.samples[i - 1];
          differences += step * step;
        }
        rateClue.emplace_back(differences / std::max(energy, 1.0), rate);
      }
      std::vector<std::pair<std::string, std::vector<std::uint8_t>>> encodings = {
          {"adpcm (standard rule)", encode_adpcm(signal.samples, true)},
          {"adpcm (multiplication rule)", encode_adpcm(signal.samples, false)},
          {"mulaw", compress(signal.samples, VoxFormat::mulaw)},
          {"alaw", compress(signal.samples, VoxFormat::alaw)}};
      // A file cut from a longer recording starts with a decoder state that
      // does not match its first codes.
      for (const bool standard : {true, false}) {
        const std::vector<std::uint8_t> whole = encode_adpcm(signal.samples, standard);
        if (whole.size() > 4000) {
          encodings.emplace_back(
              standard ? "adpcm cut (standard rule)" : "adpcm cut (multiplication rule)",
              std::vector<std::uint8_t>(whole.begin() + 1001, whole.end()));
        }
      }
      for (const auto& [encoding, bytes] : encodings) {
        const FormatGuess guess = detect_format(bytes);
        refused += recognise_container(bytes).has_value() ? 1 : 0;
        const VoxFormat truth = encoding.starts_with("adpcm") ? VoxFormat::adpcm
                                : encoding == "mulaw"         ? VoxFormat::mulaw
                                                              : VoxFormat::alaw;
        (truth == VoxFormat::adpcm ? adpcmFiles : g711Files) += 1;
        if (truth == VoxFormat::adpcm) {
          adpcmConvertedAsG711 += converted_as_g711(bytes, guess) ? 1 : 0;
        } else if (converted_as_g711(bytes, guess) && guess.format == truth) {
          ++g711ConvertedAsSuch;
        }
        // A periodic signal at the edge of the range decodes into a clean
        // periodic signal under another format too: the detector may name
        // either, but must not claim a wrong one firmly.
        if (signal.name == kReadsAsTwoFormats) {
          EXPECT_TRUE(guess.format == truth || !is_confident(guess))
              << signal.name << " at " << rate << " as " << encoding << ": " << guess.confidence;
          continue;
        }
        // Loud prompts, normalised or clipped at the source, are common: each
        // must be named right, however unsure the detector is of it.
        if (signal.name.find("normalised") != std::string::npos ||
            signal.name.find("clipped") != std::string::npos) {
          EXPECT_EQ(guess.format, truth) << signal.name << " at " << rate << " as " << encoding;
        }
        const int column = guess.format ? static_cast<int>(*guess.format) : 3;
        ++confusion[encoding][static_cast<std::size_t>(column)];
        ++files;
        if (guess.format == truth) {
          ++correct;
        } else {
          char scores[160];
          std::snprintf(
              scores, sizeof scores, " (scores %.2f %.2f %.2f; gain %.1f dB, level %.1f dB)",
              guess.plausibility[0].score, guess.plausibility[1].score, guess.plausibility[2].score,
              guess.plausibility[static_cast<std::size_t>(truth)].predictionGainDb,
              guess.plausibility[static_cast<std::size_t>(truth)].levelDb);
          misses.push_back(signal.name + " at " + std::to_string(rate) + " as " + encoding + ": " +
                           kFormatNames[column] + scores);
        }
        if (truth == VoxFormat::adpcm) {
          adpcmTakenForG711 += guess.format && *guess.format != VoxFormat::adpcm ? 1 : 0;
          adpcmWarned +=
              may_not_be_adpcm(bytes) && is_confident(guess) && guess.format != VoxFormat::adpcm
                  ? 1
                  : 0;
        }
      }
    }
  }
  std::printf("format detection over %zu files of 1 s or more: %zu correct (%.1f%%)\n", files,
              correct, 100.0 * static_cast<double>(correct) / static_cast<double>(files));
  std::printf("%-30s %8s %8s %8s %8s\n", "encoded as \\ detected as", "adpcm", "mulaw", "alaw",
              "none");
  for (const auto& [encoding, row] : confusion) {
    std::printf("%-30s %8d %8d %8d %8d\n", encoding.c_str(), row[0], row[1], row[2], row[3]);
  }
  for (const std::string& miss : misses) std::printf("  missed: %s\n", miss.c_str());
  std::size_t bestSplit = 0;
  for (const auto& [threshold, ignored] : rateClue) {
    std::size_t right = 0;
    for (const auto& [clue, rate] : rateClue) right += (clue > threshold) == (rate == 6000);
    bestSplit = std::max(bestSplit, right);
  }
  std::printf("rate clue on %zu speech files: the best threshold tells %.1f%% apart\n",
              rateClue.size(),
              100.0 * static_cast<double>(bestSplit) / static_cast<double>(rateClue.size()));
  EXPECT_GE(correct * 100, files * 99);
  std::printf(
      "without -f: %zu of %zu ADPCM files converted as G.711, %zu of %zu G.711 files as "
      "such\n",
      adpcmConvertedAsG711, adpcmFiles, g711ConvertedAsSuch, g711Files);
  EXPECT_EQ(adpcmTakenForG711, 0u);
  EXPECT_EQ(adpcmConvertedAsG711, 0u);
  EXPECT_EQ(adpcmWarned, 0u);
  EXPECT_EQ(refused, 0u) << "a recording taken for a container";
}

TEST(FormatDetection, TextAndRandomDataAreNoneOfTheThree) {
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
