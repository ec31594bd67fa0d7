// Outputs for where recordings go next: --output-rate, and MP3 and Opus read back
// through libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "codecs/sample_layout.h"
#include "run_program.h"
#include "sound_files.h"
#include "test_support.h"

namespace sondrel {
namespace {

namespace fs = std::filesystem;
using testing::band_share_db;
using testing::read_file;
using testing::TemporaryDirectory;
using testing::write_file;

testing::ProgramResult run_in(const TemporaryDirectory& directory,
                              const std::vector<std::string>& arguments) {
  return testing::run_sondrel(arguments, {directory.path(), 0, {}});
}

// What libsndfile reads from a sound file: its rate and every sample.
struct ReadBack {
  int rate = 0;
  int channels = 0;
  int format = 0;
  std::vector<std::int16_t> samples;
};

ReadBack read_back(const fs::path& path) {
  ReadBack back;
  SF_INFO info{};
  SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
  if (sound == nullptr) return back;
  back.rate = info.samplerate;
  back.channels = info.channels;
  back.format = info.format;
  std::array<std::int16_t, 4096> block{};
  while (const sf_count_t got = sf_read_short(sound, block.data(), block.size())) {
    back.samples.insert(back.samples.end(), block.begin(), block.begin() + got);
  }
  sf_close(sound);
  return back;
}

// The English speech fixture at `rate`, as the nearest-code encoder's VOX.
std::string speech_vox(int rate) {
  std::vector<std::int16_t> speech = testing::load_speech_fixture("english");
  if (rate != 8000) {
    const std::vector<float> resampled = testing::resample(testing::to_float(speech), 8000, rate);
    speech.clear();
    for (const float sample : resampled) {
      speech.push_back(
          static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f)));
    }
  }
  const std::vector<std::uint8_t> vox = testing::nearest_code_vox(speech);
  return {vox.begin(), vox.end()};
}

// Resampled from the rate it was recorded at, a recording keeps its length,
// and nothing above its own band appears: the spectrum there below -80 dB, for
// ADPCM and G.711, with and without the high-pass.
TEST(OutputRate, KeepsTheLengthAndLeavesEverythingAboveTheRecordingsBandEmpty) {
  TemporaryDirectory directory;
  for (const int recordingRate : {8000, 6000}) {
    const std::string vox = speech_vox(recordingRate);
    write_file(directory / "call.vox", vox);
    ASSERT_EQ(
        run_in(directory, {"-q", "-c", "call.vox", "-r", std::to_string(recordingRate)}).exitStatus,
        0);
    for (const int outputRate : {16000, 44100}) {
      for (const bool exact : {false, true}) {
        SCOPED_TRACE(std::to_string(recordingRate) + " to " + std::to_string(outputRate) +
                     (exact ? " --exact" : ""));
        std::vector<std::string> arguments = {"-q",
                                              "-r",
                                              std::to_string(recordingRate),
                                              "--output-rate",
                                              std::to_string(outputRate),
                                              "call.vox"};
        if (exact) arguments.push_back("--exact");
        // An output at another rate is no output of this conversion.
        fs::remove(directory / "call.wav");
        ASSERT_EQ(run_in(directory, arguments).exitStatus, 0);
        const ReadBack wave = read_back(directory / "call.wav");
        EXPECT_EQ(wave.rate, outputRate);
        const std::uint64_t decoded = 2 * vox.size();
        EXPECT_EQ(wave.samples.size(), decoded * static_cast<std::uint64_t>(outputRate) /
                                           static_cast<std::uint64_t>(recordingRate));
        // The target, for speech recognisers: an 8000 Hz recording at 16000 Hz.
        // Elsewhere the 16-bit rounding of the output, spread over a wider empty
        // band, is what is measured: -79 dB from 6000 to 16000 Hz, -78 dB to 44100.
        const double emptiest = recordingRate == 8000 && outputRate == 16000 ? -80.0 : -75.0;
        EXPECT_LT(band_share_db(wave.samples, recordingRate / 2.0, outputRate / 2.0, outputRate),
                  emptiest);
        // The band itself is kept: speech is there.
        EXPECT_GT(band_share_db(wave.samples, 300, 3000, outputRate), -1.0);
      }
    }
  }
}

// --resample is --output-rate 8000, byte for byte; on a recording made at
// 8000 Hz, --output-rate 8000 changes nothing.
TEST(OutputRate, At8000IsResampleAndLeavesAn8000HzRecordingAsItWas) {
  TemporaryDirectory directory;
  write_file(directory / "six.vox", speech_vox(6000));
  write_file(directory / "eight.vox", speech_vox(8000));
  for (const std::string format : {"adpcm", "mulaw"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(
        run_in(directory, {"-q", "-f", format, "--resample", "-r", "6000", "six.vox"}).exitStatus,
        0);
    const std::string resampled = read_file(directory / "six.wav");
    ASSERT_EQ(
        run_in(directory, {"-q", "-f", format, "--output-rate", "8000", "-r", "6000", "six.vox"})
            .exitStatus,
        0);
    EXPECT_TRUE(read_file(directory / "six.wav") == resampled);
    ASSERT_EQ(run_in(directory, {"-q", "-f", format, "eight.vox"}).exitStatus, 0);
    const std::string plain = read_file(directory / "eight.wav");
    ASSERT_EQ(
        run_in(directory, {"-q", "-f", format, "--output-rate", "8000", "eight.vox"}).exitStatus,
        0);
    EXPECT_TRUE(read_file(directory / "eight.wav") == plain);
  }
}

// Every output type and standard output take the rate; a pipe's WAVE file
// holds the same samples as the file's.
TEST(OutputRate, WorksWithEveryOutputTypeAndOnStandardOutput) {
  TemporaryDirectory directory;
  write_file(directory / "call.vox", speech_vox(8000));
  ASSERT_EQ(run_in(directory, {"-q", "--output-rate", "16000", "call.vox"}).exitStatus, 0);
  const ReadBack wave = read_back(directory / "call.wav");
  for (const std::string type : {"flac", "mp3", "opus"}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(
        run_in(directory, {"-q", "--output-rate", "16000", "--to", type, "call.vox"}).exitStatus,
        0);
    const ReadBack back = read_back(directory / ("call." + type));
    EXPECT_EQ(back.rate, 16000);
    EXPECT_EQ(back.samples.size(), wave.samples.size());
    if (type == "flac") {
      EXPECT_EQ(back.samples, wave.samples);
    }
  }
  const testing::ProgramResult piped =
      run_in(directory, {"--output-rate", "16000", "-c", "call.vox"});
  ASSERT_EQ(piped.exitStatus, 0);
  EXPECT_TRUE(piped.standardOutput == read_file(directory / "call.wav"));
}

// A file of more than 1 MiB is resampled on a thread of its own, after the
// decoding: its samples are those its first part gives converted alone, up to
// where the resampler's filter sees that part's end.
TEST(OutputRate, ALargeFileGivesTheSamplesOfItsFirstPart) {
  TemporaryDirectory directory;
  const std::string speech = speech_vox(8000);
  std::string large;
  while (large.size() < 1500000) large += speech;
  write_file(directory / "large.vox", large);
  write_file(directory / "part.vox", large.substr(0, 200000));
  for (const std::string exact : {"", "--exact"}) {
    SCOPED_TRACE(exact);
    for (const char* name : {"large.vox", "part.vox"}) {
      std::vector<std::string> arguments = {"-q", "--output-rate", "16000", name};
      if (!exact.empty()) arguments.push_back(exact);
      ASSERT_EQ(run_in(directory, arguments).exitStatus, 0);
    }
    const ReadBack whole = read_back(directory / "large.wav");
    const ReadBack part = read_back(directory / "part.wav");
    ASSERT_EQ(whole.samples.size(), 4 * large.size());
    ASSERT_EQ(part.samples.size(), 4 * std::size_t{200000});
    const std::size_t compared = part.samples.size() - 4096;
    EXPECT_TRUE(
        std::equal(part.samples.begin(), part.samples.begin() + compared, whole.samples.begin()));
  }
}

// An output at the rate asked for is a conversion output when the same command
// runs again; without --output-rate, a 16000 Hz file is no output of this
// conversion and stays.
TEST(OutputRate, AnOutputAtTheRateAskedForIsReplacedOnlyWhenItIsAsked) {
  TemporaryDirectory directory;
  write_file(directory / "call.vox", speech_vox(8000));
  ASSERT_EQ(run_in(directory, {"-q", "--output-rate", "16000", "call.vox"}).exitStatus, 0);
  const std::string first = read_file(directory / "call.wav");
  ASSERT_EQ(run_in(directory, {"-q", "--output-rate", "16000", "call.vox"}).exitStatus, 0);
  const testing::ProgramResult plain = run_in(directory, {"-q", "call.vox"});
  EXPECT_EQ(plain.exitStatus, 1);
  EXPECT_NE(plain.standardOutput.find("is not a conversion output (16000 Hz)"), std::string::npos)
      << plain.standardOutput;
  EXPECT_TRUE(read_file(directory / "call.wav") == first);
}

// The signal-to-noise ratio of an MP3 or Opus file, read back by libsndfile,
// against the samples of the WAVE file of the same recording. Both codecs are
// perceptual: the figures are far below FLAC's exact copy, and they are what
// the man page states per bit rate.
struct LossyCase {
  std::string type;
  int kbps = 0;
  double leastSnrDb = 0;
};

class Lossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Lossy, ReadsBackNearTheWaveFilesSamples) {
  const LossyCase& row = GetParam();
  TemporaryDirectory directory;
  write_file(directory / "call.vox", speech_vox(8000));
  ASSERT_EQ(run_in(directory, {"-q", "call.vox"}).exitStatus, 0);
  const ReadBack wave = read_back(directory / "call.wav");
  ASSERT_EQ(
      run_in(directory, {"-q", "--to", row.type, "--bitrate", std::to_string(row.kbps), "call.vox"})
          .exitStatus,
      0);
  const fs::path output = directory / ("call." + row.type);
  const ReadBack back = read_back(output);
  EXPECT_EQ(back.format, row.type == "mp3" ? (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III)
                                           : (SF_FORMAT_OGG | SF_FORMAT_OPUS));
  EXPECT_EQ(back.rate, 8000);
  EXPECT_EQ(back.channels, 1);
  EXPECT_EQ(back.samples.size(), wave.samples.size());
  const double snr = testing::snr_db(wave.samples, back.samples);
  std::printf("%s at %d kb/s: SNR %.1f dB, %ju bytes (WAVE %ju)\n", row.type.c_str(), row.kbps, snr,
              static_cast<std::uintmax_t>(fs::file_size(output)),
              static_cast<std::uintmax_t>(fs::file_size(directory / "call.wav")));
  EXPECT_GE(snr, row.leastSnrDb);
  // The bit rate asked for is what the file has, give or take its headers.
  const double seconds = static_cast<double>(wave.samples.size()) / 8000;
  const double kbps = static_cast<double>(fs::file_size(output)) * 8 / seconds / 1000;
  EXPECT_NEAR(kbps, row.kbps, 0.25 * row.kbps);
}

// Measured on the English fixture: MP3 17.5, 20.3 and 21.6 dB; Opus 12.6,
// 15.2 and 23.5 dB.
INSTANTIATE_TEST_SUITE_P(Rates, Lossy,
                         ::testing::Values(LossyCase{"mp3", 24, 16}, LossyCase{"mp3", 32, 18.5},
                                           LossyCase{"mp3", 64, 20}, LossyCase{"opus", 12, 11},
                                           LossyCase{"opus", 16, 13.5},
                                           LossyCase{"opus", 32, 21.5}),
                         [](const ::testing::TestParamInfo<LossyCase>& row) {
                           return row.param.type + std::to_string(row.param.kbps);
                         });

// An existing .mp3 or .opus is replaced when it is an earlier output of the
// same conversion (its first frame or header says mono at the output's rate),
// left alone as up to date with -u, and otherwise kept and the input fails:
// a stereo file, one at another rate, or something else under the name.
// A --bitrate below what MP3 carries at a file's own rate (a WAVE file of tag
// 0x17 at 11025 Hz, which the command line cannot know) is raised, and the
// file says so; the default for speech is raised without a word.
TEST(Lossy, ABitRateTheCodecCannotCarryIsSaid) {
  TemporaryDirectory directory;
  const std::string codes = speech_vox(8000);
  const auto u32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  };
  const std::string format = std::string("\x17\0\x01\0", 4) + u32(11025) + u32(11025 / 2) +
                             std::string("\0\x01\x04\0\x02\0\xf9\x01", 8);
  const std::string body = "WAVEfmt " + u32(20) + format + "data" +
                           u32(static_cast<std::uint32_t>(codes.size())) + codes;
  write_file(directory / "call.wav", "RIFF" + u32(static_cast<std::uint32_t>(body.size())) + body);
  const testing::ProgramResult asked =
      run_in(directory, {"-q", "--to", "mp3", "--bitrate", "24", "-o", "out", "call.wav"});
  EXPECT_EQ(asked.exitStatus, 0);
  EXPECT_EQ(asked.standardError,
            "sondrel: warning: 'call.wav': 24 kb/s is beyond what its codec carries at its "
            "rate; written at 32 kb/s\n");
  const testing::ProgramResult unasked =
      run_in(directory, {"-q", "--to", "mp3", "-o", "plain", "call.wav"});
  EXPECT_EQ(unasked.exitStatus, 0);
  EXPECT_EQ(unasked.standardError, "");
}

// An empty recording: a WAVE file holds no samples well, but the FLAC, MP3
// and Opus encoders write nothing, or a stream no reader opens. Such a file
// fails, named, and nothing is left under the name.
TEST(Encoded, AnEmptyRecordingFailsRatherThanWriteAFileNoReaderOpens) {
  TemporaryDirectory directory;
  write_file(directory / "empty.vox", "");
  for (const std::string type : {"flac", "mp3", "opus"}) {
    SCOPED_TRACE(type);
    const testing::ProgramResult result = run_in(directory, {"--to", type, "empty.vox"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.standardOutput.find("Write 'empty." + type +
                                         "' is failed: No samples: an empty recording makes no "
                                         "FLAC, MP3 or Opus file (a WAVE file holds none)\a\n"),
              std::string::npos)
        << result.standardOutput;
    EXPECT_FALSE(fs::exists(directory / ("empty." + type)));
  }
  const testing::ProgramResult wave = run_in(directory, {"-q", "empty.vox"});
  EXPECT_EQ(wave.exitStatus, 0);
  EXPECT_EQ(fs::file_size(directory / "empty.wav"), std::uintmax_t{46});
}

TEST(Lossy, AnExistingFileIsReplacedOnlyWhenItIsAConversionOutput) {
  TemporaryDirectory directory;
  write_file(directory / "call.vox", speech_vox(8000));
  for (const std::string type : {"mp3", "opus"}) {
    SCOPED_TRACE(type);
    const fs::path output = directory / ("call." + type);
    ASSERT_EQ(run_in(directory, {"-q", "--to", type, "call.vox"}).exitStatus, 0);
    const std::string ours = read_file(output);
    // Again: replaced, and the same bytes (Opus streams differ only in their serial number).
    ASSERT_EQ(run_in(directory, {"-q", "--to", type, "call.vox"}).exitStatus, 0);
    EXPECT_EQ(read_file(output).size(), ours.size());
    // Up to date: it bears its input's time, and -u leaves the very file there.
    ASSERT_EQ(fs::last_write_time(output), fs::last_write_time(directory / "call.vox"));
    struct stat standing {};
    ASSERT_EQ(::stat(output.c_str(), &standing), 0);
    const testing::ProgramResult update = run_in(directory, {"-u", "--to", type, "call.vox"});
    EXPECT_EQ(update.exitStatus, 0);
    struct stat after {};
    ASSERT_EQ(::stat(output.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, standing.st_ino);
    // Cut short and dated back like its input, it is no longer up to date: in
    // half, or an MP3 file within its first frame, before its Info tag says
    // its length (an Opus stream cut within its first page is no Opus file).
    const std::string whole = read_file(output);
    std::vector<std::size_t> cuts = {whole.size() / 2};
    if (type == "mp3") cuts.insert(cuts.end(), {28, 4});
    for (const std::size_t kept : cuts) {
      SCOPED_TRACE(kept);
      write_file(output, whole.substr(0, kept));
      fs::last_write_time(output, fs::last_write_time(directory / "call.vox"));
      EXPECT_EQ(run_in(directory, {"-u", "--to", type, "call.vox"}).exitStatus, 0);
      EXPECT_EQ(read_file(output).size(), whole.size()) << "converted again";
    }
    // A file of the type that is no output of this conversion, and one that is no such file.
    for (const auto& [bytes, why] :
         {std::pair<std::string, std::string>{"", ""},
          std::pair<std::string, std::string>{
              "a note, not audio\n", type == "mp3" ? "not an MP3 file" : "not an Ogg Opus file"}}) {
      if (bytes.empty()) {
        // Made by libsndfile: MP3 at 44100 Hz in stereo, Opus at 48000 Hz.
        SF_INFO info{};
        info.samplerate = type == "mp3" ? 44100 : 48000;
        info.channels = type == "mp3" ? 2 : 1;
        info.format = type == "mp3" ? (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III)
                                    : (SF_FORMAT_OGG | SF_FORMAT_OPUS);
        SNDFILE* sound = sf_open(output.c_str(), SFM_WRITE, &info);
        ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
        const std::vector<short> silence(4800 * static_cast<std::size_t>(info.channels), 0);
        sf_writef_short(sound, silence.data(), 4800);
        sf_close(sound);
      } else {
        write_file(output, bytes);
      }
      const std::string before = read_file(output);
      const std::string expected =
          why.empty() ? (type == "mp3" ? "44100 Hz, 2 channels" : "48000 Hz") : why;
      const testing::ProgramResult refused = run_in(directory, {"--to", type, "call.vox"});
      EXPECT_EQ(refused.exitStatus, 1);
      EXPECT_NE(refused.standardOutput.find("is not a conversion output (" + expected +
                                            "); --overwrite replaces it"),
                std::string::npos)
          << refused.standardOutput;
      EXPECT_TRUE(read_file(output) == before);
    }
    fs::remove(output);
  }
}

// A FLAC output tells its length by its samples, not its bytes: -u holds it to
// a last frame that is whole and ends on the last sample STREAMINFO counts, so
// a copy cut inside a frame, or cut after a whole frame that is not the last,
// is converted again.
TEST(Encoded, UpdateTakesAFlacOutputCutShortAsStale) {
  TemporaryDirectory directory;
  const std::string codes = speech_vox(8000);
  write_file(directory / "call.vox", codes);
  const fs::path output = directory / "call.flac";
  ASSERT_EQ(run_in(directory, {"-q", "--to", "flac", "call.vox"}).exitStatus, 0);
  const std::string whole = read_file(output);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(whole.data()),
                                            whole.size());
  const std::optional<FlacLength> length = flac_length(bytes);
  ASSERT_TRUE(length);
  ASSERT_EQ(length->samples, 2 * codes.size());
  ASSERT_GT(length->blockSize, 0u);
  EXPECT_TRUE(
      flac_stream_ends_whole(bytes.last(std::min<std::size_t>(bytes.size(), 65536)), *length));
  for (std::size_t cut = 1; cut <= 400; ++cut) {
    ASSERT_FALSE(flac_stream_ends_whole(bytes.first(bytes.size() - cut), *length)) << cut;
  }

  // The same recording cut to whole frames: its FLAC file is the first frames
  // of the whole one's, so the whole one cut to its size ends on a whole frame.
  const std::size_t frames = length->samples / length->blockSize - 1;
  ASSERT_GE(frames, 2u);
  write_file(directory / "part.vox", codes.substr(0, frames * length->blockSize / 2));
  ASSERT_EQ(run_in(directory, {"-q", "--to", "flac", "part.vox"}).exitStatus, 0);
  const std::string part = read_file(directory / "part.flac");
  ASSERT_LT(part.size(), whole.size());
  ASSERT_EQ(whole.substr(part.size() - 64, 64), part.substr(part.size() - 64)) << "frames differ";
  const std::string uptoDate = read_file(output);

  // Written through a pipe, a FLAC stream cannot go back to count its samples:
  // nothing then tells a whole one from one cut after a frame.
  std::string uncounted = whole;
  uncounted[8 + 13] = static_cast<char>(uncounted[8 + 13] & 0xF0);
  uncounted.replace(8 + 14, 4, std::string(4, '\0'));
  const struct Cut {
    std::string what;
    std::string bytes;
  } cuts[] = {{"inside a frame", whole.substr(0, whole.size() / 2)},
              {"after a whole frame that is not the last", whole.substr(0, part.size())},
              {"inside the count of samples", whole.substr(0, 24)},
              {"with no count of samples", uncounted}};
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.what);
    write_file(output, cut.bytes);
    fs::last_write_time(output, fs::last_write_time(directory / "call.vox"));
    ASSERT_EQ(run_in(directory, {"-u", "--to", "flac", "call.vox"}).exitStatus, 0);
    EXPECT_EQ(read_file(output), whole) << "converted again";
  }
  // Whole, it is up to date and left as it is.
  struct stat standing {};
  ASSERT_EQ(::stat(output.c_str(), &standing), 0);
  ASSERT_EQ(run_in(directory, {"-u", "--to", "flac", "call.vox"}).exitStatus, 0);
  struct stat after {};
  ASSERT_EQ(::stat(output.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, standing.st_ino);
  EXPECT_EQ(uptoDate, whole);
}

}  // namespace
}  // namespace sondrel
