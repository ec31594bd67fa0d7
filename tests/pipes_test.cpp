// Standard input and output end to end, through a shell's pipes and redirections, and FLAC
// outputs read back through libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>

#include "run_program.h"
#include "sound_files.h"
#include "test_support.h"

namespace sondrel {
namespace {

using testing::read_file;
using testing::TemporaryDirectory;
using testing::write_file;

// What a shell line did: the status sondrel ended with (its `run` function
// writes it down, wherever it stands in a pipeline) and its standard error.
struct ShellResult {
  int status = -1;
  std::string standardError;
};

// Runs `line` in bash in `directory`, where `run` stands for sondrel.
ShellResult run_in_shell(const std::filesystem::path& directory, const std::string& line) {
  const char* binary = std::getenv("SONDREL_TEST_BINARY");
  const std::string script = "cd '" + directory.string() + "' && run() { '" +
                             std::string(binary != nullptr ? binary : SONDREL_BINARY) +
                             "' \"$@\" 2>>stderr.txt; echo $? >status.txt; }; " + line;
  const std::string command = "bash -c \"$SCRIPT\"";
  ::setenv("SCRIPT", script.c_str(), 1);
  const int shellStatus = std::system(command.c_str());
  ::unsetenv("SCRIPT");
  ShellResult result;
  if (shellStatus == -1 || !WIFEXITED(shellStatus)) return result;
  result.status = std::stoi(read_file(directory / "status.txt"));
  result.standardError = read_file(directory / "stderr.txt");
  return result;
}

// Every sample libsndfile reads from a sound file, to its end.
std::vector<std::int16_t> samples_read(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
  if (sound == nullptr) return {};
  std::vector<std::int16_t> samples;
  std::array<std::int16_t, 4096> block{};
  while (const sf_count_t got = sf_read_short(sound, block.data(), block.size())) {
    samples.insert(samples.end(), block.begin(), block.begin() + got);
  }
  sf_close(sound);
  return samples;
}

// The samples of a WAVE file as the reference decoder makes them, past its header.
std::vector<std::int16_t> reference_samples(const std::string& vox) {
  const std::string wave = testing::reference_wave_file(vox, false);
  std::vector<std::int16_t> samples((wave.size() - 46) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto low = static_cast<unsigned char>(wave[46 + 2 * i]);
    const auto high = static_cast<unsigned char>(wave[47 + 2 * i]);
    samples[i] = static_cast<std::int16_t>(low | high << 8);
  }
  return samples;
}

// The data size a WAVE header carries when the length is not known: the
// largest whole number of 16-bit samples whose RIFF size, 38 bytes more, fits
// 32 bits.
constexpr std::uint32_t kLargestDataBytes = (UINT32_MAX - 38) & ~std::uint32_t{1};

enum class Header { exact, largest };

struct PipeCase {
  const char* name;
  std::string line;  // for bash, in a folder with in.vox (and big.vox)
  int status;
  Header header;                // of out.wav, when the run succeeds
  std::string standardError;    // a regular expression for all of it
  std::size_t outputBytes = 0;  // 0: all of it; else only that many first bytes
  bool emptyInput = false;      // in.vox is empty
};

void PrintTo(const PipeCase& row, std::ostream* stream) { *stream << row.name; }

class Pipes : public ::testing::TestWithParam<PipeCase> {};

const std::string kVox = testing::random_vox(300000, 11);  // larger than one chunk

std::vector<PipeCase> pipe_cases() {
  return {
      {"pipe in, pipe out", "cat in.vox | run --exact - | cat >out.wav", 0, Header::largest, ""},
      {"pipe in, file out", "cat in.vox | run --exact - >out.wav", 0, Header::exact, ""},
      {"file in, pipe out", "run --exact - <in.vox | cat >out.wav", 0, Header::exact, ""},
      {"file in, file out", "run --exact - <in.vox >out.wav", 0, Header::exact, ""},
      {"--stdout, pipe out", "run --exact -c in.vox | cat >out.wav", 0, Header::exact, ""},
      {"--stdout, file out", "run --exact --stdout in.vox >out.wav", 0, Header::exact, ""},
      {"standard input read from where it stands",
       "{ head -c 1000 >/dev/null; run --exact - >out.wav; } <skipped.vox", 0, Header::exact, ""},
      {"empty pipe in", "cat in.vox | run --exact - | cat >out.wav", 0, Header::largest, "", 0,
       true},
      {"empty file in", "run --exact - <in.vox | cat >out.wav", 0, Header::exact, "", 0, true},
      {"a consumer that closes early ends the run quietly",
       "run --exact -c big.vox | head -c 100 >out.wav", 141, Header::exact, "", 100},
      {"a consumer that closes early, SIGPIPE ignored",
       "trap '' PIPE; run --exact -c big.vox | head -c 100 >out.wav", 141, Header::exact, "", 100},
      {"--stdout with two inputs", "run -c in.vox skipped.vox >out.wav", 2, Header::exact,
       "sondrel: option '--stdout' takes one input, not 2\nTry 'sondrel --help'\n"},
  };
}

TEST_P(Pipes, OutputHoldsTheSamplesAndNothingElse) {
  const PipeCase& row = GetParam();
  TemporaryDirectory directory;
  const std::string vox = row.emptyInput ? std::string() : kVox;
  write_file(directory / "in.vox", vox);
  write_file(directory / "skipped.vox", std::string(1000, '\x77') + vox);
  std::string big;
  if (row.outputBytes != 0) {
    big = testing::repeated_vox(20'000'000, 3);
    write_file(directory / "big.vox", big);
  }

  const ShellResult result = run_in_shell(directory.path(), row.line);

  EXPECT_EQ(result.status, row.status) << result.standardError;
  EXPECT_TRUE(std::regex_match(result.standardError, std::regex(row.standardError)))
      << result.standardError;
  const std::string output = read_file(directory / "out.wav");
  if (row.status == 2) {
    EXPECT_EQ(output, "");
    return;
  }
  if (row.outputBytes != 0) {
    EXPECT_EQ(
        output,
        testing::reference_wave_file(big.substr(0, 1000), false)
            .substr(0, 46 + 54)
            .replace(0, 46, testing::wave_header(static_cast<std::uint32_t>(4 * big.size()))));
    return;
  }
  const std::string reference = testing::reference_wave_file(vox, false);
  const std::uint32_t dataBytes = row.header == Header::exact
                                      ? static_cast<std::uint32_t>(reference.size() - 46)
                                      : kLargestDataBytes;
  EXPECT_EQ(output.substr(0, 46), testing::wave_header(dataBytes));
  EXPECT_TRUE(output.substr(46) == reference.substr(46)) << "the samples differ";
  // libsndfile reads either header to the end of the samples.
  EXPECT_EQ(samples_read(directory / "out.wav"), reference_samples(vox));
}

INSTANTIATE_TEST_SUITE_P(Cases, Pipes, ::testing::ValuesIn(pipe_cases()), testing::RowTestName());

// FLAC holds the samples the WAVE file would, by default and with --exact,
// as a file and on standard output, whether that is a pipe or a file.
TEST(Flac, HoldsTheWaveFilesSamples) {
  TemporaryDirectory directory;
  write_file(directory / "in.vox", kVox);
  for (const std::string exact : {"", "--exact"}) {
    SCOPED_TRACE(exact.empty() ? "default" : exact);
    const ShellResult result = run_in_shell(
        directory.path(), "rm -f in.wav in.flac && run -q " + exact + " in.vox && run -q " + exact +
                              " --to flac in.vox && run -c --to flac " + exact +
                              " in.vox | cat >piped.flac && run -c --to flac " + exact +
                              " in.vox >redirected.flac");
    ASSERT_EQ(result.status, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    const std::vector<std::int16_t> wave = samples_read(directory / "in.wav");
    ASSERT_EQ(wave.size(), 2 * kVox.size());
    if (!exact.empty()) {
      EXPECT_EQ(wave, reference_samples(kVox));
    }
    for (const char* flac : {"in.flac", "piped.flac", "redirected.flac"}) {
      SF_INFO info{};
      SNDFILE* sound = sf_open((directory / flac).c_str(), SFM_READ, &info);
      ASSERT_NE(sound, nullptr) << flac;
      EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << flac;
      EXPECT_EQ(info.samplerate, 8000) << flac;
      EXPECT_EQ(info.channels, 1) << flac;
      sf_close(sound);
      EXPECT_EQ(samples_read(directory / flac), wave) << flac;
    }
    // The same stream, but a pipe's cannot go back to tell its length.
    EXPECT_EQ(read_file(directory / "redirected.flac"), read_file(directory / "in.flac"));
  }
}

TEST(Flac, AnUpToDateFlacFileIsLeftAndAWaveFileDoesNotCount) {
  TemporaryDirectory directory;
  write_file(directory / "a.vox", testing::random_vox(3000, 1));
  write_file(directory / "b.vox", testing::random_vox(3000, 2));
  testing::ProgramOptions options;
  options.workingDirectory = directory.path();
  ASSERT_EQ(testing::run_sondrel({"-q", "--to", "flac", "a.vox"}, options).exitStatus, 0);
  const std::string earlier = read_file(directory / "a.flac");
  write_file(directory / "b.wav", testing::previous_conversion());
  // Outputs of an earlier run bear their inputs' times.
  std::filesystem::last_write_time(directory / "b.wav",
                                   std::filesystem::last_write_time(directory / "b.vox"));

  const auto result = testing::run_sondrel({"-u", "--to", "flac", "*.vox"}, options);

  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, testing::kBanner + "b.vox -> b.flac : \n OK.\n");
  EXPECT_EQ(read_file(directory / "a.flac"), earlier);
  EXPECT_EQ(read_file(directory / "b.wav"), testing::previous_conversion());
  EXPECT_EQ(samples_read(directory / "b.flac").size(), 2 * std::size_t{3000});
}

TEST(Flac, TwoInputsOfOneOutputCollideAsWaveFilesDo) {
  TemporaryDirectory directory;
  write_file(directory / "x.vox", testing::random_vox(3000, 1));
  write_file(directory / "x.VOX", testing::random_vox(3000, 2));

  testing::ProgramOptions options;
  options.workingDirectory = directory.path();
  const auto result = testing::run_sondrel({"--to", "flac", "x.vox", "x.VOX"}, options);

  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.standardOutput.find("its output 'x.flac' belongs to 'x.vox'"), std::string::npos)
      << result.standardOutput;
  EXPECT_EQ(testing::directory_listing(directory.path()),
            (std::vector<std::string>{"x.VOX", "x.flac", "x.vox"}));
}

// Encoding reads standard input as a pipe for what libsndfile reads from start
// to end, and says what it cannot read that way.
TEST(EncodingFromStandardInput, GivesTheFilesVoxOrSaysWhyNot) {
  TemporaryDirectory directory;
  std::vector<std::int16_t> tone = testing::test_tone(440, 0.7, 8000);
  testing::write_pcm16(directory / "in.wav", tone, 8000);
  testing::write_sound(directory / "in.flac", testing::to_float(tone), 1, 8000,
                       SF_FORMAT_FLAC | SF_FORMAT_PCM_16);

  const ShellResult fromFile = run_in_shell(directory.path(), "run -q -e in.wav");
  ASSERT_EQ(fromFile.status, 0) << fromFile.standardError;
  for (const std::string line : {"cat in.wav | run -e - >piped.vox", "run -e - <in.wav >piped.vox",
                                 "run -e -c in.wav | cat >piped.vox"}) {
    SCOPED_TRACE(line);
    std::filesystem::remove(directory / "piped.vox");
    const ShellResult result = run_in_shell(directory.path(), line);
    EXPECT_EQ(result.status, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(read_file(directory / "piped.vox"), read_file(directory / "in.vox"));
  }

  std::filesystem::remove(directory / "stderr.txt");
  const ShellResult flac = run_in_shell(directory.path(), "cat in.flac | run -e - >piped.vox");
  EXPECT_EQ(flac.status, 1);
  EXPECT_TRUE(std::regex_match(flac.standardError,
                               std::regex("Read 'standard input' is failed: .*from standard input "
                                          "only WAVE, AIFF, AU, W64 and Ogg are read: save it as "
                                          "a file first\a\n")))
      << flac.standardError;
  // A file on standard input is read as any file is.
  std::filesystem::remove(directory / "stderr.txt");
  const ShellResult flacFile = run_in_shell(directory.path(), "run -e - <in.flac >flac.vox");
  EXPECT_EQ(flacFile.status, 0) << flacFile.standardError;
  EXPECT_EQ(read_file(directory / "flac.vox"), read_file(directory / "in.vox"));

  for (const std::string option : {"--normalize", "--level -26", "--trim"}) {
    SCOPED_TRACE(option);
    std::filesystem::remove(directory / "stderr.txt");
    const ShellResult twice =
        run_in_shell(directory.path(), "cat in.wav | run -e " + option + " - >piped.vox");
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.standardError,
              "Read 'standard input' is failed: " + option.substr(0, option.find(' ')) +
                  " reads its input twice: standard input needs a file; "
                  "save it first\a\n");
  }
}

}  // namespace
}  // namespace sondrel
