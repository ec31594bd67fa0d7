// Encoding audio files into VOX and G.711, and --resample: sound, levels, refusals, lengths.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <regex>
#include <span>
#include <tuple>

#include "audio/resampler.h"
#include "codecs/decoder.h"
#include "codecs/encoder.h"
#include "codecs/g711.h"
#include "codecs/lookahead_encoder.h"
#include "codecs/speech_level.h"
#include "convert/encode_file.h"
#include "convert/wave_header.h"
#include "reference_decoder.h"
#include "run_program.h"
#include "sound_files.h"
#include "test_support.h"

namespace sondrel {
namespace {

namespace fs = std::filesystem;
using testing::band_share_db;
using testing::decode_exact;
using testing::read_file;
using testing::read_mono;
using testing::resample;
using testing::TemporaryDirectory;
using testing::to_float;
using testing::write_pcm16;
using testing::write_sound;

testing::ProgramResult run_in(const TemporaryDirectory& directory,
                              const std::vector<std::string>& arguments) {
  return testing::run_sondrel(arguments, {directory.path(), 0, {}});
}

std::vector<std::int16_t> wave_samples(const std::string& wave) {
  std::vector<std::int16_t> samples((wave.size() - kWaveHeaderBytes) / 2);
  std::memcpy(samples.data(), wave.data() + kWaveHeaderBytes, 2 * samples.size());
  return samples;
}

// Decoding sondrel's VOX with either rule gives back the input, resampled to
// the output's rate, at 15 dB or better (bench/quality_figures prints each
// figure beside a multiplication-rule encoder's).
TEST(Encode, RoundTripsKeepTheSpeechAtBothRates) {
  TemporaryDirectory directory;
  ConversionBuffers buffers;
  for (const std::string& voice : testing::speech_fixture_names()) {
    for (const testing::InputForm& form : testing::kInputForms) {
      const fs::path input = directory / (voice + ".wav");
      testing::write_speech(input, voice, form);
      for (const int rate : {8000, 6000}) {
        SCOPED_TRACE(voice + ", " + form.name + ", " + std::to_string(rate));
        const testing::RoundTrip trip = testing::round_trip(input, rate, buffers);
        ASSERT_EQ(trip.status, ConversionStatus::converted);
        EXPECT_EQ(trip.voxBytes, encoded_byte_count(trip.reference.size()));
        EXPECT_GE(trip.snrDb, 15.0);
        EXPECT_GE(trip.multipliedSnrDb, 15.0);
      }
    }
  }
}

// Worked out by hand from the standard's tables, from the reset state (step 16):
// 40 takes code 7 (+30, index 8, step 34); 100 takes 7 (+63 to 93, index 16,
// step 73); -60 takes 15 (-136 to -43, index 24, step 157); -40 takes 0 (+19 to
// -24, index 23, step 143); 0 takes 0 (+17 to -7, index 22, step 130), and the
// padding code repeats it: 0 (+16). At 8000 Hz nothing is resampled.
TEST(Encode, AKnownInputGivesKnownBytes) {
  TemporaryDirectory directory;
  write_pcm16(directory / "prompt.wav", {40 * 16, 100 * 16, -60 * 16, -40 * 16, 0}, 8000);
  const auto result = run_in(directory, {"-q", "--encode", "--effort", "0", "prompt.wav"});
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
  EXPECT_EQ(read_file(directory / "prompt.vox"), std::string("\x77\xF0\x00", 3));
}

// A prompt made by the nearest-code encoder, decoded with the standard rule and
// encoded again the same way, comes back byte for byte: no resampling at 8000
// Hz, exact scaling, and an encoder whose choices the decoder's output leads it
// back to.
TEST(Encode, DecodingExactlyAndEncodingGivesTheSameBytesBack) {
  TemporaryDirectory directory;
  const std::vector<std::int16_t> voice = testing::load_speech_fixture("german");
  std::string speech(encoded_byte_count(voice.size()), '\0');
  AdpcmState state;
  encode_vox_buffer(voice, std::span(reinterpret_cast<std::uint8_t*>(speech.data()), speech.size()),
                    state);
  testing::write_file(directory / "call.vox", speech);
  ASSERT_EQ(run_in(directory, {"-q", "--exact", "call.vox"}).exitStatus, 0);
  fs::rename(directory / "call.vox", directory / "original.vox");
  const auto encoded = run_in(directory, {"-q", "--encode", "--effort", "0", "call.wav"});
  ASSERT_EQ(encoded.exitStatus, 0) << encoded.standardOutput << encoded.standardError;
  EXPECT_EQ(read_file(directory / "call.vox"), speech);
}

// Whether each code of `vox` is, for the reference decoder (the rule given),
// the first of the codes whose reconstruction comes nearest to its 12-bit
// target, and the odd last target's byte ends with a code chosen for it again.
// Returns the index of the first sample where it is not, or nothing.
std::optional<std::size_t> first_code_not_nearest(std::span<const std::uint8_t> vox,
                                                  std::span<const std::int32_t> targets,
                                                  std::int32_t (*difference)(std::uint8_t,
                                                                             std::int32_t&)) {
  if (vox.size() != (targets.size() + 1) / 2) return 0;
  std::int32_t last = 0;
  std::int32_t stepIndex = 0;
  for (std::size_t i = 0; i < 2 * vox.size(); ++i) {
    const std::int32_t target = targets[std::min(i, targets.size() - 1)];
    const auto reconstruct = [&](std::uint8_t code) {
      std::int32_t index = stepIndex;
      const std::int32_t next = std::clamp(last + difference(code, index), -2048, 2047);
      return std::pair{next, index};
    };
    std::uint8_t nearest = 0;
    for (std::uint8_t code = 1; code < 16; ++code) {
      if (std::abs(reconstruct(code).first - target) <
          std::abs(reconstruct(nearest).first - target)) {
        nearest = code;
      }
    }
    const std::uint8_t byte = vox[i / 2];
    const auto code = static_cast<std::uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 15u);
    if (code != nearest) return i;
    std::tie(last, stepIndex) = reconstruct(code);
  }
  return std::nullopt;
}

// --effort 0 is the nearest-code encoder: each code is the one whose
// reconstruction, under the rule asked for, comes nearest to the input
// quantised to 12 bits, as the reference decoder (with its own tables) plays
// it. At 8000 Hz nothing is resampled, so the targets follow from the input:
// the sample over 16, rounded, or with --normalize the factor that puts the
// peak at -1 dBFS before the gain.
TEST(Encode, EffortZeroTakesTheNearestCodeForTheReferenceDecoder) {
  const struct {
    const char* voice;
    std::vector<std::string> options;
    double gainDb;
    bool normalize;
    std::int32_t (*difference)(std::uint8_t, std::int32_t&);
  } cases[] = {
      {"english", {}, 0, false, testing::reference_difference},
      {"french", {}, 0, false, testing::reference_difference},
      {"german", {}, 0, false, testing::reference_difference},
      {"italian", {}, 0, false, testing::reference_difference},
      {"spanish", {}, 0, false, testing::reference_difference},
      {"english", {"--normalize", "--gain", "-2"}, -2, true, testing::reference_difference},
      {"german",
       {"--decoder", "multiplication"},
       0,
       false,
       testing::reference_multiplied_difference},
  };
  TemporaryDirectory directory;
  for (const auto& [voice, options, gainDb, normalize, difference] : cases) {
    SCOPED_TRACE(std::string(voice) + (options.empty() ? "" : " " + options.front()));
    const std::vector<std::int16_t> samples = testing::load_speech_fixture(voice);
    write_pcm16(directory / "prompt.wav", samples, 8000);
    fs::remove(directory / "prompt.vox");
    std::vector<std::string> arguments = {"-q", "-e", "--effort", "0"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("prompt.wav");
    const auto result = run_in(directory, arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    // The input as read (16-bit over 32768), scaled to 12 bits, rounded and clipped.
    double factor = std::pow(10.0, gainDb / 20);
    if (normalize) {
      double peak = 0;
      for (const std::int16_t sample : samples) {
        peak = std::max(peak, static_cast<double>(std::abs(static_cast<float>(sample) / 32768.0f)));
      }
      factor *= std::pow(10.0, -1.0 / 20) / peak;
    }
    std::vector<std::int32_t> targets;
    for (const std::int16_t sample : samples) {
      const double scaled =
          static_cast<double>(static_cast<float>(sample) / 32768.0f) * (factor * 2048);
      targets.push_back(scaled >= 2047.5    ? 2047
                        : scaled <= -2048.5 ? -2048
                                            : static_cast<std::int32_t>(std::lround(scaled)));
    }
    const std::string vox = read_file(directory / "prompt.vox");
    const std::vector<std::uint8_t> bytes(vox.begin(), vox.end());
    EXPECT_EQ(first_code_not_nearest(bytes, targets, difference), std::nullopt);
  }
}

// The search's bytes depend on the input alone: one file at a time or four at
// once, the same bytes, and each the search's own for the quantised input.
TEST(Encode, TheSearchGivesTheSameBytesWhateverTheJobs) {
  TemporaryDirectory one;
  TemporaryDirectory four;
  for (const std::string& voice : testing::speech_fixture_names()) {
    for (const TemporaryDirectory* directory : {&one, &four}) {
      write_pcm16(directory->path() / (voice + ".wav"), testing::load_speech_fixture(voice), 8000);
    }
  }
  ASSERT_EQ(run_in(one, {"-q", "-e", "-j", "1", "*.wav"}).exitStatus, 0);
  ASSERT_EQ(run_in(four, {"-q", "-e", "-j", "4", "*.wav"}).exitStatus, 0);
  for (const std::string& voice : testing::speech_fixture_names()) {
    SCOPED_TRACE(voice);
    const std::string bytes = read_file(one / (voice + ".vox"));
    EXPECT_EQ(read_file(four / (voice + ".vox")), bytes);
    // At 8000 Hz a 16-bit input is only rounded to the 12 bits.
    std::vector<std::int16_t> samples = testing::load_speech_fixture(voice);
    for (std::int16_t& sample : samples) {
      sample = static_cast<std::int16_t>(
          std::clamp(static_cast<int>(std::lround(sample / 16.0)), -2048, 2047) * 16);
    }
    LookaheadEncoder encoder({beam_width_for_effort(kDefaultEffort), DecoderTarget::both});
    std::vector<std::uint8_t> expected;
    encoder.encode(samples, expected);
    encoder.finish(expected);
    EXPECT_EQ(bytes, std::string(expected.begin(), expected.end()));
  }
}

TEST(Encode, G711OutputIsTheNearestCodeOfEachSample) {
  TemporaryDirectory directory;
  const std::vector<std::int16_t> samples = testing::test_tone(440, 0.25, 12000);
  write_pcm16(directory / "tone.wav", samples, 8000);
  for (const auto& [name, format] :
       {std::pair{"mulaw", VoxFormat::mulaw}, std::pair{"alaw", VoxFormat::alaw}}) {
    SCOPED_TRACE(name);
    fs::remove(directory / "tone.vox");
    const auto result = run_in(directory, {"-q", "-e", "-f", name, "tone.wav"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
    const std::string bytes = read_file(directory / "tone.vox");
    ASSERT_EQ(bytes.size(), samples.size());
    const auto& table = format == VoxFormat::mulaw ? kMuLawExpansion : kALawExpansion;
    const std::string nearest = testing::g711_compress(samples, format);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // Ties may pick either code; the distance must be the nearest one's.
      EXPECT_EQ(std::abs(table[static_cast<std::uint8_t>(bytes[i])] - samples[i]),
                std::abs(table[static_cast<std::uint8_t>(nearest[i])] - samples[i]))
          << "sample " << i;
    }
  }
}

TEST(Encode, CompressionPicksTheNearestCodeForEverySample) {
  for (const G711Law law : {G711Law::mu, G711Law::a}) {
    const auto& table = law == G711Law::mu ? kMuLawExpansion : kALawExpansion;
    for (int sample = -32768; sample <= 32767; ++sample) {
      const int chosen = table[compress_g711(static_cast<std::int16_t>(sample), law)];
      int best = 65536;
      for (const std::int16_t value : table) best = std::min(best, std::abs(value - sample));
      ASSERT_EQ(std::abs(chosen - sample), best) << "sample " << sample;
    }
  }
  EXPECT_EQ(compress_g711(0, G711Law::mu), 0xFF);  // the positive zero
}

// Clipping is a warning on standard error, which -q leaves, with a gain that
// avoids it; the summary counts the files that clipped.
TEST(Encode, ClippingIsAWarningWithTheGainThatAvoidsIt) {
  TemporaryDirectory directory;
  std::vector<float> samples(300, 0.1f);
  std::fill_n(samples.begin() + 100, 100, 1.5f);  // a float file louder than full scale
  write_sound(directory / "loud.wav", samples, 1, 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  write_sound(directory / "quiet.wav", std::vector<float>(300, 0.1f), 1, 8000,
              SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  // 1.5 is 3.52 dB above full scale.
  const std::string warning =
      "sondrel: warning: 'loud.wav': 100 samples clipped; --normalize or --gain -3.6 avoids it\n";
  for (const std::string format : {"adpcm", "mulaw"}) {
    for (const bool quiet : {false, true}) {
      SCOPED_TRACE(format + (quiet ? " -q" : ""));
      fs::remove(directory / "loud.vox");
      fs::remove(directory / "quiet.vox");
      std::vector<std::string> arguments = {"-e", "-f", format, "loud.wav", "quiet.wav"};
      if (quiet) arguments.insert(arguments.begin(), "-q");
      const auto result = run_in(directory, arguments);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.standardOutput, quiet ? ""
                                             : testing::kEncodeBanner +
                                                   "loud.wav -> loud.vox : \n OK.\n" +
                                                   "quiet.wav -> quiet.vox : \n OK.\n");
      const std::string summary = quiet ? "" : "sondrel: 2 files: 2 converted \\(1 clipped\\), ";
      std::string expected = "^";
      expected += std::regex_replace(warning, std::regex("[.()\\-]"), "\\$&");
      expected += summary;
      EXPECT_TRUE(std::regex_search(result.standardError, std::regex(expected)))
          << result.standardError;
    }
  }
  // The gain it names is enough: nothing clips, and nothing is said.
  for (const std::string gain : {"-3.6", "-6"}) {
    fs::remove(directory / "loud.vox");
    const auto lowered = run_in(directory, {"-e", "--gain", gain, "loud.wav"});
    EXPECT_EQ(lowered.standardOutput, testing::kEncodeBanner + "loud.wav -> loud.vox : \n OK.\n");
    EXPECT_EQ(lowered.standardError, "") << gain;
  }
}

// The gain the clipping warning names must avoid the clipping as printed, and
// lie within what --gain takes; otherwise only --normalize is named.
TEST(Encode, TheAdvisedGainAvoidsTheClippingAsPrinted) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    int format;
    bool gainNamed;
    bool clipsInG711;  // G.711 takes 16 bits: a 16-bit file cannot clip there
  };
  std::vector<float> sine(800);
  for (std::size_t i = 0; i < sine.size(); ++i) {
    sine[i] = static_cast<float>(
        32767.0 / 32768 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 8000));
  }
  std::vector<float> square(800);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 20 < 10 ? 32767.0f / 32768 : -1;
  const Case cases[] = {
      {"a 16-bit sine at 0 dBFS", sine, SF_FORMAT_WAV | SF_FORMAT_PCM_16, true, false},
      {"a 16-bit square at full scale", square, SF_FORMAT_WAV | SF_FORMAT_PCM_16, true, false},
      {"a float a little above full scale", std::vector<float>(800, 1.0001f),
       SF_FORMAT_WAV | SF_FORMAT_FLOAT, true, true},
      {"a float near the largest there is", std::vector<float>(800, 3e38f),
       SF_FORMAT_WAV | SF_FORMAT_FLOAT, false, true},
  };
  const std::regex advice("; --normalize or --gain (-?[0-9.]+) avoids it\n");
  for (const Case& c : cases) {
    for (const std::string format : {"adpcm", "mulaw"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + format);
      TemporaryDirectory directory;
      write_sound(directory / "loud.wav", c.samples, 1, 8000, c.format);
      const auto first = run_in(directory, {"-q", "-e", "-f", format, "loud.wav"});
      if (format == "mulaw" && !c.clipsInG711) {
        EXPECT_EQ(first.standardError, "");
        continue;
      }
      std::smatch named;
      const bool gainNamed = std::regex_search(first.standardError, named, advice);
      ASSERT_EQ(gainNamed, c.gainNamed) << first.standardError;
      std::vector<std::string> again = {"-q", "-e", "-f", format, "--overwrite", "loud.wav"};
      if (gainNamed) {
        const double gain = std::stod(named[1].str());
        EXPECT_GE(gain, -96.0);
        again.insert(again.begin() + 1, {"--gain", named[1].str()});
      } else {
        EXPECT_NE(first.standardError.find("clipped; --normalize avoids it\n"), std::string::npos)
            << first.standardError;
        again.insert(again.begin() + 1, "--normalize");
      }
      const auto followed = run_in(directory, again);
      EXPECT_EQ(followed.exitStatus, 0);
      EXPECT_EQ(followed.standardError, "");
    }
  }
}

// Root mean square of `count` samples from `first` on; zero where there are none.
double rms(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t count) {
  double sum = 0;
  for (std::size_t i = first; i < first + count && i < samples.size(); ++i) {
    sum += static_cast<double>(samples[i]) * samples[i];
  }
  return std::sqrt(sum / static_cast<double>(count));
}

// One NaN or infinity in a float file, as an editor's glitch leaves it, must
// stay one sample: the resampler's filter would spread it over some 150 ms, and
// an infinite peak would scale the whole file to silence under --normalize.
TEST(Encode, ANonFiniteSampleIsReplacedAndCountedNotSpread) {
  TemporaryDirectory directory;
  struct Bad {
    const char* name;
    float value;
    double replacement;  // what it stands for: silence or full scale
  };
  const Bad bads[] = {{"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
                      {"+Inf", std::numeric_limits<float>::infinity(), 1},
                      {"-Inf", -std::numeric_limits<float>::infinity(), -1}};
  struct Way {
    std::vector<std::string> options;
    VoxFormat format;
    double level;  // the factor on the signal; 0: set by --normalize
  };
  const Way ways[] = {{{}, VoxFormat::adpcm, 1},
                      {{"-f", "mulaw", "--gain", "-6"}, VoxFormat::mulaw, std::pow(10, -6.0 / 20)},
                      {{"-f", "alaw", "--normalize"}, VoxFormat::alaw, 0},
                      {{"--normalize"}, VoxFormat::adpcm, 0}};
  for (const Bad& bad : bads) {
    for (const int rate : {8000, 44100}) {
      std::vector<float> samples(static_cast<std::size_t>(rate));
      for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(i) /
                                                        static_cast<double>(rate)));
      }
      const std::size_t middle = samples.size() / 2;
      samples[middle] = bad.value;
      write_sound(directory / "tone.wav", samples, 1, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
      int fileRate = 0;
      ASSERT_FALSE(std::isfinite(read_mono(directory / "tone.wav", fileRate)[middle]));
      for (const Way& way : ways) {
        std::string name = std::string(bad.name) + " at " + std::to_string(rate) + " Hz,";
        for (const std::string& option : way.options) name += " " + option;
        SCOPED_TRACE(name);
        fs::remove(directory / "tone.vox");
        std::vector<std::string> arguments = {"-e", "tone.wav"};
        arguments.insert(arguments.begin() + 1, way.options.begin(), way.options.end());
        const auto result = run_in(directory, arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
        EXPECT_EQ(result.standardOutput,
                  testing::kEncodeBanner + "tone.wav -> tone.vox : \n OK.\n");
        EXPECT_EQ(result.standardError,
                  "sondrel: warning: 'tone.wav': 1 sample was not a number or infinite; silence "
                  "or full scale stands in its place\n");

        const std::string bytes = read_file(directory / "tone.vox");
        std::vector<std::int16_t> decoded;
        if (way.format == VoxFormat::adpcm) {
          decoded = decode_exact(bytes);
        } else {
          const auto& table = way.format == VoxFormat::mulaw ? kMuLawExpansion : kALawExpansion;
          for (const char byte : bytes) decoded.push_back(table[static_cast<std::uint8_t>(byte)]);
        }
        ASSERT_GE(decoded.size(), 7900u);
        // The tone keeps the level asked; under --normalize that is between the
        // tone's own peak and a full-scale stand-in's at -1 dBFS.
        const double normalized = std::pow(10, kNormalizedPeakDb / 20);
        const double fullScaleRms = 32768 / std::sqrt(2.0);
        const double quietest =
            (way.level != 0 ? 0.5 * way.level : 0.5 * normalized) * fullScaleRms;
        const double loudest = (way.level != 0 ? 0.5 * way.level : normalized) * fullScaleRms;
        const double before = rms(decoded, 800, 1200);
        EXPECT_GE(20 * std::log10(before / quietest), -0.5) << before;
        EXPECT_LE(20 * std::log10(before / loudest), 0.5) << before;
        // The 150 ms around the bad sample are as loud as the tone before it.
        const std::size_t at = decoded.size() / 2;
        const double around = rms(decoded, at - 600, 1200);
        EXPECT_NEAR(20 * std::log10(around / before), 0, 0.5) << around << " " << before;
        // Without resampling the sample itself is its stand-in, at the level asked.
        if (rate == 8000 && way.format != VoxFormat::adpcm && way.level != 0) {
          EXPECT_NEAR(decoded[at], bad.replacement * way.level * 32768, 0.04 * 32768);
        }
      }
    }
  }
}

TEST(Encode, LevelsPutThePeakWhereAsked) {
  TemporaryDirectory directory;
  // A quiet prompt at 44.1 kHz: the peak is measured after resampling.
  std::vector<float> quiet(44100);
  for (std::size_t i = 0; i < quiet.size(); ++i) {
    quiet[i] =
        0.05f * static_cast<float>(std::sin(2 * M_PI * 700 * static_cast<double>(i) / 44100));
  }
  write_sound(directory / "quiet.wav", quiet, 1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  struct Case {
    bool normalize;
    double gainDb;
    double expectedPeakDb;
  };
  const double quietPeakDb = 20 * std::log10(0.05);
  for (const Case& test : {Case{true, 0, -1}, Case{true, -3, -4}, Case{false, 6, quietPeakDb + 6},
                           Case{false, 0, quietPeakDb}}) {
    for (const VoxFormat format : {VoxFormat::adpcm, VoxFormat::mulaw}) {
      SCOPED_TRACE(std::to_string(test.normalize) + " " + std::to_string(test.gainDb));
      const fs::path output = directory / "quiet.vox";
      fs::remove(output);
      ConversionBuffers buffers;
      const ConversionResult result = encode_file(
          (directory / "quiet.wav").string(), output.string(),
          {.format = format, .gain = std::pow(10, test.gainDb / 20), .normalize = test.normalize},
          buffers);
      ASSERT_EQ(result.status, ConversionStatus::converted);
      EXPECT_NEAR(20 * std::log10(result.peak), test.expectedPeakDb, 0.1);
      EXPECT_EQ(result.clippedSamples, 0u);
    }
  }
}

TEST(Encode, AFileThatIsNotAudioFailsWithTheLibrarysWords) {
  TemporaryDirectory directory;
  testing::write_file(directory / "notes.txt", "call Bob back about the prompts\n");
  SF_INFO info{};
  ASSERT_EQ(sf_open((directory / "notes.txt").string().c_str(), SFM_READ, &info), nullptr);
  const std::string why = sf_strerror(nullptr);
  const auto result = run_in(directory, {"-e", "notes.txt"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardOutput,
            testing::kEncodeBanner +
                "notes.txt -> notes.vox : \nRead 'notes.txt' is failed: " + why + "\a\n");
  EXPECT_FALSE(fs::exists(directory / "notes.vox"));
}

TEST(Encode, AnExistingVoxIsReplacedOnlyWhenAsked) {
  TemporaryDirectory directory;
  write_pcm16(directory / "greeting.wav", testing::test_tone(440, 0.1, 8000), 8000);
  testing::write_file(directory / "greeting.vox", "the original recording");
  const auto refused = run_in(directory, {"-e", "greeting.wav"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.standardOutput.find("Convert 'greeting.wav' is failed: 'greeting.vox' exists; "
                                        "--overwrite replaces it, -o DIR writes elsewhere\a\n"),
            std::string::npos)
      << refused.standardOutput;
  EXPECT_EQ(read_file(directory / "greeting.vox"), "the original recording");
  EXPECT_EQ(testing::directory_listing(directory.path()),
            (std::vector<std::string>{"greeting.vox", "greeting.wav"}));

  const auto elsewhere = run_in(directory, {"-q", "-e", "-o", "out", "greeting.wav"});
  EXPECT_EQ(elsewhere.exitStatus, 0);
  EXPECT_EQ(fs::file_size(directory / "out" / "greeting.vox"), 400u);

  const auto replaced = run_in(directory, {"-q", "-e", "--overwrite", "greeting.wav"});
  EXPECT_EQ(replaced.exitStatus, 0);
  EXPECT_EQ(read_file(directory / "greeting.vox"), read_file(directory / "out" / "greeting.vox"));
}

// Where the file system lacks a rename that never replaces, the output is
// published by a hard link; a temporary name that then cannot be removed is a
// second name of the output, and is reported as such.
TEST(Encode, APublishThatLeavesTheTemporaryNameSaysSo) {
  TemporaryDirectory directory;
  write_pcm16(directory / "greeting.wav", testing::test_tone(440, 0.1, 8000), 8000);
  testing::ProgramOptions options{directory.path(), 0, {}};
  const auto expected = testing::run_sondrel({"-q", "-e", "-o", "plain", "greeting.wav"}, options);
  ASSERT_EQ(expected.exitStatus, 0) << expected.standardError;
  options.environment = {std::string("LD_PRELOAD=") + SONDREL_FAULT_PRELOAD,
                         "SONDREL_FAULT=publish", "ASAN_OPTIONS=verify_asan_link_order=0"};
  const auto result = testing::run_sondrel({"-e", "greeting.wav"}, options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(read_file(directory / "greeting.vox"), read_file(directory / "plain" / "greeting.vox"));
  std::string temporary;
  for (const std::string& name : testing::directory_listing(directory.path())) {
    if (name.ends_with(".tmp")) temporary = name;
  }
  ASSERT_FALSE(temporary.empty());
  EXPECT_NE(result.standardOutput.find("Remove '" + temporary +
                                       "' is failed: Device or resource busy; the output beside "
                                       "it is complete\a\n"),
            std::string::npos)
      << result.standardOutput;
}

TEST(Encode, TwoInputsForOneOutputAreACollision) {
  TemporaryDirectory directory;
  write_pcm16(directory / "menu.wav", testing::test_tone(440, 0.1, 8000), 8000);
  write_pcm16(directory / "menu.WAV", testing::test_tone(880, 0.1, 8000), 8000);
  const auto result = run_in(directory, {"-e", "menu.wav", "menu.WAV"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.standardOutput.find("menu.WAV -> menu.vox : \nConvert 'menu.WAV' is failed: "
                                       "its output 'menu.vox' belongs to 'menu.wav'"),
            std::string::npos)
      << result.standardOutput;
  // The first one's output, untouched by the second.
  EXPECT_EQ(fs::file_size(directory / "menu.vox"), 400u);
}

// A 6000 Hz recording, decoded by repetition and by --resample: the same
// length, and only the resampled one keeps the 3-4 kHz band empty.
TEST(Resample, KeepsTheLengthAndLeavesTheUpperBandEmpty) {
  TemporaryDirectory directory;
  const std::vector<float> speech =
      resample(to_float(testing::load_speech_fixture("english")), 8000, 6000);
  write_sound(directory / "call.wav", speech, 1, 6000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  for (const std::string format : {"adpcm", "mulaw"}) {
    fs::remove(directory / "call.vox");
    ASSERT_EQ(run_in(directory, {"-q", "-e", "-f", format, "call.wav", "6000"}).exitStatus, 0);
    for (const bool exact : {false, true}) {
      SCOPED_TRACE(format + (exact ? " --exact" : ""));
      std::vector<std::string> arguments = {"-q", "-f", format, "-r", "6000", "call.vox"};
      if (exact) arguments.push_back("--exact");
      ASSERT_EQ(run_in(directory, arguments).exitStatus, 0);
      const std::string repeated = read_file(directory / "call.wav");
      arguments.push_back("--resample");
      ASSERT_EQ(run_in(directory, arguments).exitStatus, 0);
      const std::string resampled = read_file(directory / "call.wav");
      ASSERT_EQ(resampled.size(), repeated.size());
      EXPECT_EQ(resampled.substr(0, kWaveHeaderBytes), repeated.substr(0, kWaveHeaderBytes));
      const double repeatedBand = band_share_db(wave_samples(repeated), 3000, 4000, 8000);
      const double resampledBand = band_share_db(wave_samples(resampled), 3000, 4000, 8000);
      EXPECT_GT(repeatedBand, -30.0);
      EXPECT_LT(resampledBand, -60.0);
    }
  }
}

TEST(Resample, IsOnlyForRecordingsMadeAt6000Hz) {
  TemporaryDirectory directory;
  testing::write_file(directory / "call.vox", testing::random_vox(100, 1));
  const auto result = run_in(directory, {"--resample", "call.vox"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.standardError.find("'--resample' is for recordings made at 6000 Hz"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(directory / "call.wav"));
}

// The active speech level of what a VOX (or G.711) file plays, measured on
// this program's own decoder's samples at `rate`.
double played_level_db(const std::string& bytes, VoxFormat format, int rate) {
  std::vector<std::int16_t> decoded;
  if (format == VoxFormat::adpcm) {
    decoded = decode_exact(bytes);
  } else {
    const auto& table = format == VoxFormat::mulaw ? kMuLawExpansion : kALawExpansion;
    for (const char byte : bytes) decoded.push_back(table[static_cast<std::uint8_t>(byte)]);
  }
  ActiveLevelMeter meter(rate);
  meter.add(to_float(decoded));
  const auto level = meter.level();
  return level ? level->levelDb : -999;
}

// Prompts at -26 dBov, whatever their level, rate and channels: the VOX plays
// them there, within 0.5 dB, at both rates and in G.711 too.
TEST(Level, PutsTheSpeechsActiveLevelWhereAsked) {
  struct Way {
    std::vector<std::string> options;
    VoxFormat format;
    int rate;
    double levelDb;
  };
  const Way ways[] = {{{"--level", "-26"}, VoxFormat::adpcm, 8000, -26},
                      {{"--level", "-26", "-r", "6000"}, VoxFormat::adpcm, 6000, -26},
                      {{"--level", "-26", "-f", "mulaw"}, VoxFormat::mulaw, 8000, -26},
                      {{"--level=-19", "--trim"}, VoxFormat::adpcm, 8000, -19},
                      {{"--level", "-40", "-f", "alaw"}, VoxFormat::alaw, 8000, -40}};
  TemporaryDirectory directory;
  for (const std::string& voice : testing::speech_fixture_names()) {
    for (const testing::InputForm& form : testing::kInputForms) {
      const fs::path input = directory / "prompt.wav";
      testing::write_speech(input, voice, form);
      for (const Way& way : ways) {
        std::string name = voice + ", " + form.name + ",";
        for (const std::string& option : way.options) name += " " + option;
        SCOPED_TRACE(name);
        fs::remove(directory / "prompt.vox");
        std::vector<std::string> arguments = {"-q", "-e", "prompt.wav"};
        arguments.insert(arguments.begin() + 2, way.options.begin(), way.options.end());
        const auto result = run_in(directory, arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
        // Speech 19 dB under full scale may clip a peak or two; at 26 none does.
        if (way.levelDb <= -26) {
          EXPECT_EQ(result.standardError, "");
        }
        const std::string bytes = read_file(directory / "prompt.vox");
        EXPECT_NEAR(played_level_db(bytes, way.format, way.rate), way.levelDb, 0.5);
      }
    }
  }
}

// A level that clips is a warning naming the level that would not.
TEST(Level, ClippingNamesTheLevelThatAvoidsIt) {
  TemporaryDirectory directory;
  testing::write_pcm16(directory / "loud.wav", testing::load_speech_fixture("english"), 8000);
  const auto first = run_in(directory, {"-q", "-e", "--level", "-3", "loud.wav"});
  EXPECT_EQ(first.exitStatus, 0);
  std::smatch named;
  const std::regex advice(
      "^sondrel: warning: 'loud.wav': [0-9]+ samples clipped; --level "
      "(-[0-9]+(\\.[0-9])?) avoids it\n$");
  ASSERT_TRUE(std::regex_search(first.standardError, named, advice)) << first.standardError;
  const double advised = std::stod(named[1].str());
  EXPECT_LT(advised, -3);
  EXPECT_GT(advised, -30);
  const auto followed =
      run_in(directory, {"-q", "-e", "--overwrite", "--level", named[1].str(), "loud.wav"});
  EXPECT_EQ(followed.exitStatus, 0);
  EXPECT_EQ(followed.standardError, "");
}

// The fixtures padded with known lengths of silence, digital or a quiet floor,
// at the output's rate and above it: after --trim the VOX holds every sample
// of the words (from the first to the last of 1/1000 of full scale or more)
// and less than 100 ms of silence on either side. Where the words lie in the
// VOX is found by matching its samples against the padded input's.
TEST(Trim, LeavesUnder100msOfSilenceAndEveryWord) {
  const std::size_t before = 5000;  // 625 ms
  const std::size_t after = 7000;   // 875 ms
  TemporaryDirectory directory;
  for (const std::string& voice : testing::speech_fixture_names()) {
    const std::vector<float> speech = to_float(testing::load_speech_fixture(voice));
    const auto loud = [](float sample) { return std::abs(sample) >= 0.001f; };
    const std::size_t wordStart =
        before +
        static_cast<std::size_t>(std::find_if(speech.begin(), speech.end(), loud) - speech.begin());
    const std::size_t wordEnd =
        before + speech.size() -
        static_cast<std::size_t>(std::find_if(speech.rbegin(), speech.rend(), loud) -
                                 speech.rbegin());
    for (const bool floor : {false, true}) {
      std::vector<float> padded(before + speech.size() + after, 0.0f);
      std::uint32_t seed = 1;
      for (float& sample : padded) {
        seed = seed * 1664525u + 1013904223u;
        // About -80 dBov of noise.
        if (floor) sample = 1.7e-4f * (static_cast<float>(seed >> 8) / float(1u << 24) - 0.5f);
      }
      for (std::size_t i = 0; i < speech.size(); ++i) padded[before + i] += speech[i];
      for (const int rate : {8000, 44100}) {
        SCOPED_TRACE(voice + (floor ? ", a floor" : ", digital silence") + ", " +
                     std::to_string(rate) + " Hz");
        const std::vector<float> written = rate == 8000 ? padded : resample(padded, 8000, rate);
        fs::remove(directory / "prompt.vox");
        write_sound(directory / "prompt.wav", written, 1, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        const auto result = run_in(directory, {"-q", "-e", "--trim", "prompt.wav"});
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardError, "");
        const std::vector<std::int16_t> played = decode_exact(read_file(directory / "prompt.vox"));
        ASSERT_GT(played.size(), 3000u);
        ASSERT_LT(played.size(), padded.size());
        // The offset in the padded input at which the VOX starts: where 2000
        // of its samples, well inside the words, match best.
        const std::size_t from = 1000;
        const std::size_t length = 2000;
        std::size_t start = 0;
        double best = -1;
        for (std::size_t offset = 0; offset + from + length <= padded.size() && offset <= wordStart;
             ++offset) {
          double product = 0;
          double energy = 0;
          for (std::size_t i = from; i < from + length; ++i) {
            product += static_cast<double>(played[i]) * padded[offset + i];
            energy += static_cast<double>(padded[offset + i]) * padded[offset + i];
          }
          const double match = energy > 0 ? product / std::sqrt(energy) : 0;
          if (match > best) {
            best = match;
            start = offset;
          }
        }
        const std::size_t end = start + played.size();
        EXPECT_LE(start, wordStart);
        EXPECT_LT(wordStart - start, 800u) << "leading silence of " << wordStart - start;
        EXPECT_GE(end, wordEnd);
        EXPECT_LT(end - wordEnd, 800u) << "trailing silence of " << end - wordEnd;
      }
    }
  }
}

// A file with no speech in it is encoded whole, at its own level, and says so:
// never an empty VOX, never in silence.
TEST(Trim, AFileWithoutSpeechIsEncodedWholeWithAWarning) {
  TemporaryDirectory directory;
  std::vector<std::int16_t> dither(8000);
  for (std::size_t i = 0; i < dither.size(); ++i) {
    dither[i] = static_cast<std::int16_t>(static_cast<int>(i * 7919 % 3) - 1);
  }
  testing::write_pcm16(directory / "silent.wav", std::vector<std::int16_t>(8000, 0), 8000);
  testing::write_pcm16(directory / "dither.wav", dither, 8000);
  struct Case {
    std::vector<std::string> options;
    std::string kept;
  };
  for (const Case& c :
       {Case{{"--trim"}, "nothing is trimmed"},
        Case{{"--level", "-26"}, "its level is left as it is"},
        Case{{"--trim", "--level", "-26"}, "it is encoded whole at its own level"}}) {
    for (const std::string name : {"silent", "dither"}) {
      SCOPED_TRACE(name + " " + c.kept);
      fs::remove(directory / (name + ".vox"));
      std::vector<std::string> arguments = {"-q", "-e", name + ".wav"};
      arguments.insert(arguments.begin() + 2, c.options.begin(), c.options.end());
      const auto result = run_in(directory, arguments);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.standardError,
                "sondrel: warning: '" + name + ".wav': no speech heard, so " + c.kept + "\n");
      const std::string bytes = read_file(directory / (name + ".vox"));
      EXPECT_EQ(bytes.size(), 4000u);
      // At its own level: what plays is the encoder's idling, under -60 dBov.
      double energy = 0;
      const std::vector<std::int16_t> played = decode_exact(bytes);
      for (const std::int16_t sample : played) energy += static_cast<double>(sample) * sample;
      EXPECT_LT(
          10 * std::log10(energy / static_cast<double>(played.size())) - 20 * std::log10(32768.0),
          -60);
    }
  }
}

}  // namespace
}  // namespace sondrel
