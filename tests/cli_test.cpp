// End-to-end runs of the built binary: console bytes, exit statuses and the files left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <regex>

#include "cli/messages.h"
#include "run_program.h"
#include "test_support.h"

namespace sondrel {
namespace {

using testing::read_file;
using testing::run_sondrel;
using testing::TemporaryDirectory;
using testing::write_file;

using testing::kBanner;

std::string vox(std::uint32_t seed, std::size_t bytes = 500) {
  return testing::random_vox(bytes, seed);
}

testing::ProgramResult run_in(const TemporaryDirectory& directory,
                              const std::vector<std::string>& arguments) {
  return run_sondrel(arguments, {directory.path(), 0, {}});
}

std::string converted(const std::string& input, const std::string& output) {
  return input + " -> " + output + " : \n OK.\n";
}

TEST(Cli, WithoutArgumentsPrintsTheUsage) {
  TemporaryDirectory directory;
  const auto result = run_in(directory, {});
  EXPECT_EQ(result.standardOutput,
            kBanner + "\aUsage: Sondrel filename [8000|6000]\nExample: Sondrel *.vox\n");
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(Cli, HelpAndVersionEndWithSuccess) {
  TemporaryDirectory directory;
  const auto version = run_in(directory, {"--version"});
  EXPECT_EQ(version.standardOutput, kBanner + SONDREL_VERSION "\n");
  EXPECT_EQ(version.exitStatus, 0);
  for (const std::string option : {"-h", "--help"}) {
    const auto help = run_in(directory, {"*.vox", option});
    EXPECT_EQ(help.standardOutput.rfind(kBanner + "Usage: Sondrel filename [8000|6000]\n", 0), 0u);
    EXPECT_NE(help.standardOutput.find("Exit status"), std::string::npos);
    EXPECT_EQ(help.exitStatus, 0);
  }
}

TEST(Cli, AnEmptySearchStillReportsTheRate) {
  TemporaryDirectory directory;
  const auto result = run_in(directory, {"*.vox", "6000"});
  EXPECT_EQ(result.standardOutput, kBanner + "nSamplesPerSec = 6000\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(testing::directory_listing(directory.path()), std::vector<std::string>{});
}

TEST(Cli, ConvertsEveryMatchInSortedOrderAndNamesOutputsByTheLastDot) {
  TemporaryDirectory directory;
  const std::vector<std::string> inputs = {"rec.001.vox", "file.VOX", "noext", ".vox", "sub"};
  for (std::uint32_t i = 0; i < inputs.size(); ++i) write_file(directory / inputs[i], vox(i));
  std::filesystem::remove(directory / "sub");
  std::filesystem::create_directory(directory / "sub");

  const auto all = run_in(directory, {"*"});
  EXPECT_EQ(all.standardOutput, kBanner + converted("file.VOX", "file.wav") +
                                    converted("noext", "noext.wav") +
                                    converted("rec.001.vox", "rec.001.wav"));
  EXPECT_EQ(all.exitStatus, 0);
  const auto dotName = run_in(directory, {".vox"});
  EXPECT_EQ(dotName.standardOutput, kBanner + converted(".vox", ".wav"));

  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::string output = inputs[i] == "noext" ? "noext.wav"
                               : inputs[i] == ".vox"
                                   ? ".wav"
                                   : inputs[i].substr(0, inputs[i].rfind('.')) + ".wav";
    EXPECT_EQ(read_file(directory / output), testing::expected_wave_file(vox(i), false)) << output;
    EXPECT_EQ(read_file(directory / inputs[i]), vox(i));
  }
}

TEST(Cli, OutputsLandBesideInputsOfAPatternWithADirectory) {
  TemporaryDirectory directory;
  std::filesystem::create_directory(directory / "calls");
  write_file(directory / "calls" / "a.vox", vox(1));
  write_file(directory / "calls" / "b.vox", vox(2));
  write_file(directory / "a.vox", "an unrelated file of the same name");

  const auto result = run_in(directory, {"calls/*.vox", "6"});
  EXPECT_EQ(result.standardOutput, kBanner + "nSamplesPerSec = 6000\n" +
                                       converted("calls/a.vox", "calls/a.wav") +
                                       converted("calls/b.vox", "calls/b.wav"));
  EXPECT_EQ(read_file(directory / "calls" / "a.wav"), testing::expected_wave_file(vox(1), true));
  EXPECT_EQ(read_file(directory / "calls" / "b.wav"), testing::expected_wave_file(vox(2), true));
  EXPECT_EQ(testing::directory_listing(directory.path()),
            (std::vector<std::string>{"a.vox", "calls"}));
}

TEST(Cli, ExactTurnsTheHighPassOffWhereverItStands) {
  TemporaryDirectory directory;
  write_file(directory / "a.vox", vox(6, 4000));
  const auto filtered = run_in(directory, {"*.vox", "6000"});
  EXPECT_EQ(read_file(directory / "a.wav"), testing::expected_wave_file(vox(6, 4000), true, true));
  const auto exact = run_in(directory, {"*.vox", "6000", "--exact"});
  EXPECT_EQ(exact.standardOutput, filtered.standardOutput);
  EXPECT_EQ(read_file(directory / "a.wav"), testing::expected_wave_file(vox(6, 4000), true, false));
}

TEST(Cli, AFileNamedLikeItsOutputIsSkippedUntouched) {
  TemporaryDirectory directory;
  write_file(directory / "done.wav", "an earlier conversion");
  write_file(directory / "new.vox", vox(4));
  const auto result = run_in(directory, {"*"});
  EXPECT_EQ(
      result.standardOutput,
      kBanner +
          "done.wav -> done.wav : \nSkip 'done.wav': the output would replace the input itself.\n" +
          converted("new.vox", "new.wav"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(read_file(directory / "done.wav"), "an earlier conversion");
}

TEST(Cli, FailuresCostOneFileAndAreCountedInTheExitStatus) {
  TemporaryDirectory directory;
  write_file(directory / "a.vox", vox(1));
  write_file(directory / "b.vox", vox(2));
  write_file(directory / "c.vox", vox(3));
  std::filesystem::create_directory(directory / "b.wav");
  const auto result = run_in(directory, {"*.vox"});
  EXPECT_EQ(result.standardOutput,
            kBanner + converted("a.vox", "a.wav") +
                "b.vox -> b.wav : \nRename 'b.wav' is failed: Is a directory\a\n" +
                converted("c.vox", "c.wav"));
  EXPECT_TRUE(std::regex_match(result.standardError, std::regex(testing::summary_line(3, 1))))
      << result.standardError;
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(testing::directory_listing(directory.path()),
            (std::vector<std::string>{"a.vox", "a.wav", "b.vox", "b.wav", "c.vox", "c.wav"}));
}

TEST(Cli, AFailedWriteLeavesTheOldOutputIntact) {
  TemporaryDirectory directory;
  write_file(directory / "big.vox", vox(5, 100000));
  write_file(directory / "big.wav", testing::previous_conversion());
  const auto result = run_sondrel({"big.vox"}, {directory.path(), 50000, {}});
  EXPECT_EQ(result.standardOutput,
            kBanner + "big.vox -> big.wav : \nWrite 'big.wav' is failed: File too large\a\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(read_file(directory / "big.wav"), testing::previous_conversion());
  EXPECT_EQ(testing::directory_listing(directory.path()),
            (std::vector<std::string>{"big.vox", "big.wav"}));
}

TEST(Cli, AnInterruptRemovesTheTemporaryFileAndEndsWith128PlusTheSignal) {
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    TemporaryDirectory directory;
    write_file(directory / "long.vox", "");
    std::filesystem::resize_file(directory / "long.vox", 200'000'000);
    write_file(directory / "long.wav", testing::previous_conversion());
    bool sent = false;
    const auto sendOnceWriting = [&](pid_t child) {
      if (sent) return;
      for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        if (entry.path().extension() == ".tmp") {
          ::kill(child, signalNumber);
          sent = true;
        }
      }
    };
    const auto result = run_sondrel({"long.vox"}, {directory.path(), 0, sendOnceWriting});
    ASSERT_TRUE(sent);
    EXPECT_EQ(result.exitStatus, 128 + signalNumber);
    EXPECT_EQ(result.standardOutput, kBanner);  // an unfinished file gets no lines
    EXPECT_EQ(read_file(directory / "long.wav"), testing::previous_conversion());
    EXPECT_EQ(testing::directory_listing(directory.path()),
              (std::vector<std::string>{"long.vox", "long.wav"}));
  }
}

}  // namespace
}  // namespace sondrel

namespace sondrel {
namespace {

// Runs a shell command in `directory` with a terminal as its standard output and
// error, and returns what the terminal showed.
std::string run_on_a_terminal(const testing::TemporaryDirectory& directory,
                              const std::string& command) {
  const std::string scriptCommand = "script -qefc '" + command + "' /dev/null";
  const std::string shown = directory.path() / "shown";
  const int status = std::system(("cd '" + directory.path().string() + "' && " + scriptCommand +
                                  " > '" + shown + "' 2>&1 < /dev/null")
                                     .c_str());
  EXPECT_EQ(status, 0);
  return testing::read_file(shown);
}

TEST(Cli, ALongBatchShowsALiveProgressLineOnATerminalOnly) {
  if (std::system("command -v script > /dev/null") != 0) {
    GTEST_SKIP() << "skipped: script (util-linux) is not installed";
  }
  testing::TemporaryDirectory directory;
  testing::write_file(directory / "a.vox", testing::random_vox(4'000'000, 1));
  testing::write_file(directory / "b.vox", testing::random_vox(1000, 2));
  // A slow disk makes the batch outlast the line's quiet start (its timing is
  // checked in-process, in progress_line_test.cpp); here the real terminal
  // test and the order of the lines are what is checked.
  const std::string command = std::string("LD_PRELOAD=") + SONDREL_FAULT_PRELOAD +
                              " SONDREL_FAULT=slow-read ASAN_OPTIONS=verify_asan_link_order=0 " +
                              SONDREL_BINARY + " a.vox b.vox";
  const std::string shown = run_on_a_terminal(directory, command);
  EXPECT_NE(shown.find("\rsondrel: "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" MB/s"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\033[K"), std::string::npos) << "the line is erased";
  EXPECT_NE(shown.find("b.vox -> b.wav : \r\n OK.\r\n"), std::string::npos) << shown;
}

// One large file on a slow disk: the line counts its bytes as they are
// converted, long before the file ends.
TEST(Cli, TheProgressLineCountsTheBytesOfALargeFile) {
  if (std::system("command -v script > /dev/null") != 0) {
    GTEST_SKIP() << "skipped: script (util-linux) is not installed";
  }
  testing::TemporaryDirectory directory;
  testing::write_file(directory / "large.vox", testing::random_vox(4'000'000, 1));
  const std::string command = std::string("LD_PRELOAD=") + SONDREL_FAULT_PRELOAD +
                              " SONDREL_FAULT=slow-read ASAN_OPTIONS=verify_asan_link_order=0 " +
                              SONDREL_BINARY + " large.vox";
  const std::string shown = run_on_a_terminal(directory, command);
  const std::regex line(
      "\rsondrel: 0 of 1 files, ([0-9]+)% of 4\\.0 MB, [0-9.]+ MB/s, [0-9]+ s left");
  std::vector<int> percents;
  for (auto match = std::sregex_iterator(shown.begin(), shown.end(), line);
       match != std::sregex_iterator(); ++match) {
    percents.push_back(std::stoi((*match)[1]));
  }
  ASSERT_FALSE(percents.empty()) << shown;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << shown;
  // Part of the file, neither nothing nor all of it, was shown while it was read.
  EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int percent) {
    return percent > 0 && percent < 100;
  })) << shown;
  EXPECT_NE(shown.find("large.vox -> large.wav : \r\n OK.\r\n"), std::string::npos) << shown;
}

}  // namespace
}  // namespace sondrel

namespace sondrel {
namespace {

// The samples of a WAVE file written by sondrel, after its 46-byte header.
std::vector<std::int16_t> samples_of(const std::string& wave) {
  std::vector<std::int16_t> samples((wave.size() - 46) / 2);
  std::memcpy(samples.data(), wave.data() + 46, samples.size() * 2);
  return samples;
}

std::uint32_t little_endian_at(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

TEST(Cli, KeepRateLabels6000HzAndDropsOnlyTheRepeats) {
  // A small file, and one large enough for the high-pass to run on its own thread.
  for (const std::size_t bytes : {std::size_t{3001}, std::size_t{1'500'001}}) {
    for (const bool exact : {false, true}) {
      SCOPED_TRACE(std::to_string(bytes) + (exact ? " bytes, exact" : " bytes"));
      TemporaryDirectory directory;
      write_file(directory / "r.vox", vox(9, bytes));
      std::vector<std::string> arguments = {"-q", "-o", "kept", "--keep-rate", "r.vox", "6000"};
      if (exact) arguments.insert(arguments.begin(), "--exact");
      ASSERT_EQ(run_in(directory, arguments).exitStatus, 0);
      arguments = {"-q", "-o", "repeated", "r.vox", "6000"};
      if (exact) arguments.insert(arguments.begin(), "--exact");
      ASSERT_EQ(run_in(directory, arguments).exitStatus, 0);

      const std::string kept = read_file(directory / "kept/r.wav");
      EXPECT_EQ(little_endian_at(kept, 24), 6000u) << "nSamplesPerSec";
      EXPECT_EQ(little_endian_at(kept, 28), 12000u) << "nAvgBytesPerSec";
      EXPECT_EQ(little_endian_at(kept, 42), 4 * bytes) << "data size: two samples a byte";
      // The repeated output is the kept one with every third sample stored twice.
      EXPECT_EQ(testing::repeat_every_third(samples_of(kept)),
                samples_of(read_file(directory / "repeated/r.wav")));
    }
  }
  TemporaryDirectory directory;
  write_file(directory / "r.vox", vox(9));
  const auto result = run_in(directory, {"--keep-rate", "--resample", "r.vox", "6000"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.standardError.find("exclude each other"), std::string::npos);
}

}  // namespace
}  // namespace sondrel

namespace sondrel {
namespace {

TEST(Summary, AmountsOfBytesRollOverWhereTheyRound) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 bytes"},          {1, "1 byte"},           {999, "999 bytes"},
      {1000, "1.0 kB"},        {999'949, "999.9 kB"},   {999'950, "1.0 MB"},
      {1'000'000, "1.0 MB"},   {999'950'000, "1.0 GB"}, {1'000'000'000, "1.0 GB"},
      {12'345'678, "12.3 MB"},
  };
  for (const auto& [bytes, shown] : cases) {
    EXPECT_EQ(amount_of_bytes(bytes), shown) << bytes;
  }
}

TEST(Cli, TheBannerComesOnlyWithWorkToReport) {
  TemporaryDirectory directory;
  write_file(directory / "a.vox", vox(1));
  struct Case {
    std::vector<std::string> arguments;
    std::string standardOutput;
  };
  const std::vector<Case> cases = {
      {{"--probe", "-j", "0", "a.vox"}, ""},  // a usage error: standard error alone
      {{"-q", "a.vox"}, ""},
      {{"-q", "--probe", "--exact", "a.vox"}, ""},
      {{"-e", "a.wav", "6000"}, testing::kEncodeBanner},  // no WAVE header field for a VOX output
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    const auto result = run_in(directory, c.arguments);
    EXPECT_EQ(result.standardOutput.substr(0, c.standardOutput.size()), c.standardOutput);
    EXPECT_EQ(result.standardOutput.find("Sondrel"),
              c.standardOutput.empty() ? std::string::npos : 0u);
    EXPECT_EQ(result.standardOutput.find("nSamplesPerSec"), std::string::npos);
  }
}

}  // namespace
}  // namespace sondrel
