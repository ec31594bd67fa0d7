// What a full disk, a read-only directory, vanishing or changing inputs, kills and odd names do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>

#include "run_program.h"
#include "test_support.h"

namespace sondrel {
namespace {

using testing::read_file;
using testing::run_sondrel;
using testing::TemporaryDirectory;
using testing::write_file;

using testing::kBanner;

std::string vox(std::uint32_t seed, std::size_t bytes) { return testing::random_vox(bytes, seed); }

bool has_temporary_file(const std::filesystem::path& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().extension() == ".tmp") return true;
  }
  return false;
}

// Whether `child` holds open a file of no name in `directory`: an output
// made without one, which /proc shows as "#<inode> (deleted)" there.
bool holds_unnamed_file(pid_t child, const std::filesystem::path& directory) {
  std::error_code error;
  const std::string prefix = (std::filesystem::canonical(directory, error) / "#").string();
  if (error) return false;
  const std::filesystem::path descriptors = "/proc/" + std::to_string(child) + "/fd";
  for (std::filesystem::directory_iterator entry(descriptors, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(entry->path(), unreadable).string();
    if (!unreadable && target.starts_with(prefix) && target.ends_with(" (deleted)")) return true;
  }
  return false;
}

// Whether a conversion's output is being written in `directory`: its
// temporary file exists, or the file of no name it is written into.
bool is_writing(pid_t child, const std::filesystem::path& directory) {
  return has_temporary_file(directory) || holds_unnamed_file(child, directory);
}

// Calls `action` once, as soon as the conversion's output is being written.
std::function<void(pid_t)> once_writing(const std::filesystem::path& directory,
                                        std::function<void(pid_t)> action) {
  auto done = std::make_shared<bool>(false);
  return [=](pid_t child) {
    if (!*done && is_writing(child, directory)) {
      *done = true;
      action(child);
    }
  };
}

// A mount made for one test and taken away after it.
class TestMount {
 public:
  TestMount(const std::filesystem::path& source, const std::filesystem::path& target,
            const char* type, unsigned long flags, const char* options)
      : target_(target) {
    mounted_ = ::mount(source.c_str(), target.c_str(), type, flags, options) == 0;
  }
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;
  ~TestMount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path target_;
  bool mounted_ = false;
};

// A disk of 256 KB, a tmpfs mounted for the test; skipped where that cannot be done.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "skipped: mounting a small tmpfs needs root";
    std::filesystem::create_directory(disk);
    tmpfs_ = std::make_unique<TestMount>("none", disk, "tmpfs", 0, "size=256k");
    if (!tmpfs_->mounted()) GTEST_SKIP() << "skipped: this machine does not allow mounting a tmpfs";
  }

  TemporaryDirectory directory;
  const std::filesystem::path disk = directory / "disk";

 private:
  std::unique_ptr<TestMount> tmpfs_;  // unmounted before the directory goes
};

TEST_F(FullDisk, LeavesTheOldOutputAndNoTemporaryFile) {
  write_file(disk / "a.vox", vox(1, 100000));  // 400 KB of samples into 256 KB of disk
  write_file(disk / "a.wav", testing::previous_conversion());

  const auto result = run_sondrel({"*.vox"}, {disk, 0, {}});
  EXPECT_EQ(result.standardOutput,
            kBanner + "a.vox -> a.wav : \nWrite 'a.wav' is failed: No space left on device\a\n");
  EXPECT_TRUE(std::regex_match(result.standardError, std::regex(testing::summary_line(1, 1))));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(read_file(disk / "a.vox"), vox(1, 100000));
  EXPECT_EQ(read_file(disk / "a.wav"), testing::previous_conversion());
  EXPECT_EQ(testing::directory_listing(disk), (std::vector<std::string>{"a.vox", "a.wav"}));
}

TEST_F(FullDisk, UnderToFlacLeavesTheOldOutputAndNoTemporaryFile) {
  // Random codes decode to noise, which FLAC cannot make much smaller than 800 KB.
  write_file(disk / "a.vox", vox(1, 200000));
  write_file(disk / "a.flac", testing::previous_flac_conversion());

  const auto result = run_sondrel({"--to", "flac", "*.vox"}, {disk, 0, {}});
  EXPECT_EQ(result.standardOutput,
            kBanner + "a.vox -> a.flac : \nWrite 'a.flac' is failed: No space left on device\a\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(read_file(disk / "a.flac"), testing::previous_flac_conversion());
  EXPECT_EQ(testing::directory_listing(disk), (std::vector<std::string>{"a.flac", "a.vox"}));
}

TEST(Faults, AReadOnlyDirectoryIsReportedAsAnOutputThatCannotBeOpened) {
  TemporaryDirectory directory;
  const auto calls = directory / "calls";
  std::filesystem::create_directory(calls);
  write_file(calls / "a.vox", vox(2, 1000));
  write_file(calls / "a.wav", testing::previous_conversion());
  std::unique_ptr<TestMount> readOnly;
  if (::geteuid() == 0) {  // root passes permission checks: make the file system read-only
    readOnly = std::make_unique<TestMount>(calls, calls, nullptr, MS_BIND, nullptr);
    if (!readOnly->mounted() ||
        ::mount(nullptr, calls.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      GTEST_SKIP() << "skipped: this machine does not allow a read-only bind mount";
    }
  } else {
    std::filesystem::permissions(
        calls, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  const auto result = run_sondrel({"calls/*.vox"}, {directory.path(), 0, {}});
  EXPECT_EQ(result.standardOutput,
            kBanner + "calls/a.vox -> calls/a.wav : \nOpen 'calls/a.wav' is failed! " +
                (::geteuid() == 0 ? "Read-only file system" : "Permission denied") + "\a\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(read_file(calls / "a.wav"), testing::previous_conversion());
  EXPECT_EQ(testing::directory_listing(calls), (std::vector<std::string>{"a.vox", "a.wav"}));
}

TEST(Faults, AnInputThatDisappearsAfterTheSearchCostsOnlyThatFile) {
  TemporaryDirectory directory;
  write_file(directory / "a.vox", testing::repeated_vox(20'000'000, 3));
  write_file(directory / "b.vox", vox(4, 1000));
  write_file(directory / "c.vox", vox(5, 1000));
  const auto removeB =
      once_writing(directory.path(), [&](pid_t) { std::filesystem::remove(directory / "b.vox"); });
  const auto result = run_sondrel({"-j", "1", "*.vox", "--exact"}, {directory.path(), 0, removeB});
  EXPECT_EQ(result.standardOutput,
            kBanner + "a.vox -> a.wav : \n OK.\n" +
                "b.vox -> b.wav : \nOpen 'b.vox' is failed! No such file or directory\a\n" +
                "c.vox -> c.wav : \n OK.\n");
  EXPECT_TRUE(std::regex_match(result.standardError, std::regex(testing::summary_line(3, 1))));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(testing::directory_listing(directory.path()),
            (std::vector<std::string>{"a.vox", "a.wav", "c.vox", "c.wav"}));
}

TEST(Faults, AnInputThatShrinksOrGrowsGivesAHeaderThatMatchesTheSamples) {
  const std::size_t original = 16'000'000;
  const std::vector<std::pair<const char*, std::size_t>> changes = {{"shrinks", 2'000'000},
                                                                    {"grows", 20'000'000}};
  for (const auto& [name, newSize] : changes) {
    SCOPED_TRACE(name);
    TemporaryDirectory directory;
    const std::string contents = testing::repeated_vox(original, 6);
    write_file(directory / "a.vox", contents);
    const std::size_t changedSize = newSize;
    const auto change = once_writing(directory.path(), [&](pid_t) {
      std::filesystem::resize_file(directory / "a.vox", changedSize);
    });
    const auto result = run_sondrel({"a.vox", "--exact"}, {directory.path(), 0, change});
    ASSERT_EQ(result.exitStatus, 0) << result.standardOutput;
    std::string header(46, '\0');  // the samples are compared below, piece by piece
    std::ifstream(directory / "a.wav", std::ios::binary).read(header.data(), 46);
    std::uint32_t dataBytes = 0;  // little-endian at offset 42
    for (int i = 3; i >= 0; --i) {
      dataBytes =
          dataBytes << 8 | static_cast<std::uint8_t>(header[42 + static_cast<std::size_t>(i)]);
    }
    ASSERT_EQ(dataBytes % 4, 0u);
    const std::size_t inputBytes = dataBytes / 4;
    EXPECT_LE(inputBytes, original);  // never more than the size measured at the start
    if (newSize < original) {
      EXPECT_LT(inputBytes, original);  // the change came mid-read
    }
    EXPECT_EQ(testing::reference_wave_mismatch(
                  directory / "a.wav", std::string_view(contents).substr(0, inputBytes), false),
              "");
  }
}

TEST(Faults, AKilledConversionLeavesTheOldOutputUnderItsName) {
  TemporaryDirectory directory;
  write_file(directory / "long.vox", "");
  std::filesystem::resize_file(directory / "long.vox", 200'000'000);
  write_file(directory / "long.wav", testing::previous_conversion());
  const auto kill = once_writing(directory.path(), [](pid_t child) { ::kill(child, SIGKILL); });
  const auto result = run_sondrel({"long.vox"}, {directory.path(), 0, kill});
  EXPECT_EQ(result.endingSignal, SIGKILL);
  EXPECT_EQ(read_file(directory / "long.wav"), testing::previous_conversion());
  for (const std::string& name : testing::directory_listing(directory.path())) {
    // Only a kill leaves the temporary file behind; its name says what it is.
    EXPECT_TRUE(name == "long.vox" || name == "long.wav" ||
                (name.rfind(".sondrel-", 0) == 0 && name.ends_with(".tmp")))
        << name;
  }
}

TEST(Faults, AnyNameTheFileSystemAllowsIsConverted) {
  TemporaryDirectory directory;
  const std::string longDirectory = std::string(120, 'd') + "/" + std::string(120, 'e');
  std::filesystem::create_directories(directory / longDirectory);
  const std::vector<std::string> names = {
      "with space.vox",        "quote'and\"double.vox",
      "-leading-dash.vox",     "new\nline.vox",
      "not-utf8-\xff\xfe.vox", longDirectory + "/" + std::string(100, 'f') + ".vox"};
  for (std::uint32_t i = 0; i < names.size(); ++i) write_file(directory / names[i], vox(i, 300));

  const auto searched = run_sondrel({"*.vox"}, {directory.path(), 0, {}});
  const auto searchedDeep = run_sondrel({longDirectory + "/*.vox"}, {directory.path(), 0, {}});
  EXPECT_EQ(searched.exitStatus, 0) << searched.standardOutput;
  EXPECT_EQ(searchedDeep.exitStatus, 0) << searchedDeep.standardOutput;
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    const std::string& console =
        i + 1 < names.size() ? searched.standardOutput : searchedDeep.standardOutput;
    const std::string output = names[i].substr(0, names[i].size() - 4) + ".wav";
    EXPECT_NE(console.find(names[i] + " -> " + output + " : \n OK.\n"), std::string::npos)
        << output;
    EXPECT_EQ(read_file(directory / output), testing::expected_wave_file(vox(i, 300), false))
        << output;
    std::filesystem::remove(directory / output);
  }
  // The same names as a shell passes them, one argument each.
  std::vector<std::string> arguments = {"--"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  const auto named = run_sondrel(arguments, {directory.path(), 0, {}});
  EXPECT_EQ(named.exitStatus, 0) << named.standardOutput;
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    const std::string output = names[i].substr(0, names[i].size() - 4) + ".wav";
    EXPECT_EQ(read_file(directory / output), testing::expected_wave_file(vox(i, 300), false))
        << output;
  }
}

TEST(Faults, ABatchWithSomeFailuresConvertsEveryOtherFileAndCountsTheFailures) {
  TemporaryDirectory directory;
  std::size_t blocked = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string base = "call" + std::to_string(1000 + i);
    write_file(directory / (base + ".vox"), vox(static_cast<std::uint32_t>(i % 5), 200));
    if (i % 7 == 3) {
      std::filesystem::create_directory(directory / (base + ".wav"));
      ++blocked;
    }
  }
  const auto result = run_sondrel({"*.vox"}, {directory.path(), 0, {}});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(
      std::regex_match(result.standardError, std::regex(testing::summary_line(1000, blocked))));
  for (int i = 0; i < 1000; ++i) {
    const auto output = directory / ("call" + std::to_string(1000 + i) + ".wav");
    if (i % 7 == 3) {
      EXPECT_TRUE(std::filesystem::is_directory(output));
    } else {
      ASSERT_EQ(read_file(output),
                testing::expected_wave_file(vox(static_cast<std::uint32_t>(i % 5), 200), false));
    }
  }
  EXPECT_FALSE(has_temporary_file(directory.path()));
}

TEST(Faults, AnInputSwappedForAFifoAfterTheSearchCannotHangTheBatch) {
  TemporaryDirectory directory;
  write_file(directory / "a.vox", testing::repeated_vox(20'000'000, 3));
  write_file(directory / "b.vox", testing::random_vox(1000, 4));
  write_file(directory / "c.vox", testing::random_vox(1000, 5));
  bool swapped = false;
  testing::ProgramOptions options;
  options.workingDirectory = directory.path();
  options.deadline = std::chrono::seconds(20);
  options.whileRunning = [&](pid_t child) {
    if (!swapped && is_writing(child, directory.path())) {
      std::filesystem::remove(directory / "b.vox");
      swapped = ::mkfifo((directory / "b.vox").c_str(), 0644) == 0;
    }
  };
  const auto result = run_sondrel({"-j", "1", "*.vox", "--exact"}, options);
  ASSERT_TRUE(swapped);
  ASSERT_FALSE(result.timedOut) << "the batch hung on the FIFO";
  EXPECT_EQ(result.standardOutput,
            testing::kBanner + "a.vox -> a.wav : \n OK.\n" +
                "b.vox -> b.wav : \nOpen 'b.vox' is failed! Not an ordinary file\a\n" +
                "c.vox -> c.wav : \n OK.\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(read_file(directory / "c.wav"),
            testing::expected_wave_file(testing::random_vox(1000, 5), false, false));
}

TEST(Faults, SigtermEndsARunBlockedOnAStalledStandardOutputWithinASecond) {
  TemporaryDirectory directory;
  // Long names fill the pipe's buffer after a few hundred files.
  for (int i = 0; i < 400; ++i) {
    write_file(directory / (std::string(200, 'n') + std::to_string(1000 + i) + ".vox"), "");
  }
  const auto pipe = directory / "stalled";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);  // open, never read
  ASSERT_GE(reader, 0);
  testing::ProgramOptions options;
  options.workingDirectory = directory.path();
  options.standardOutputPath = pipe;
  options.deadline = std::chrono::seconds(10);
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> sent;
  options.whileRunning = [&](pid_t child) {
    if (!sent && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500)) {
      ::kill(child, SIGTERM);
      sent = std::chrono::steady_clock::now();
    }
  };
  const auto result = run_sondrel({"*.vox"}, options);
  const auto ended = std::chrono::steady_clock::now();
  ::close(reader);
  ASSERT_TRUE(sent.has_value());
  ASSERT_FALSE(result.timedOut) << "SIGTERM did not end a blocked write";
  EXPECT_LT(ended - *sent, std::chrono::seconds(1));
  EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
  EXPECT_FALSE(has_temporary_file(directory.path()));
}

TEST(Faults, EveryTerminatingSignalRemovesTheTemporaryFileAndEndsWith128PlusIt) {
  std::vector<int> signals = {SIGHUP,  SIGQUIT, SIGPIPE,   SIGALRM, SIGUSR1,
                              SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGRTMIN};
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
  for (const int signalNumber : signals) {
    SCOPED_TRACE(::strsignal(signalNumber));
    TemporaryDirectory directory;
    write_file(directory / "long.vox", "");
    std::filesystem::resize_file(directory / "long.vox", 200'000'000);
    write_file(directory / "long.wav", testing::previous_conversion());
    testing::ProgramOptions options;
    options.workingDirectory = directory.path();
    options.whileRunning =
        once_writing(directory.path(), [=](pid_t child) { ::kill(child, signalNumber); });
    const auto result = run_sondrel({"long.vox"}, options);
    EXPECT_EQ(result.endingSignal, 0);
    EXPECT_EQ(result.exitStatus, 128 + signalNumber);
    EXPECT_EQ(read_file(directory / "long.wav"), testing::previous_conversion());
    EXPECT_EQ(testing::directory_listing(directory.path()),
              (std::vector<std::string>{"long.vox", "long.wav"}));
  }
}

TEST(Faults, UnderNohupAHangupDoesNotEndTheRun) {
  TemporaryDirectory directory;
  const std::string vox = testing::repeated_vox(30'000'000, 8);
  write_file(directory / "a.vox", vox);
  testing::ProgramOptions options;
  options.workingDirectory = directory.path();
  options.ignoredSignals = {SIGHUP};
  bool sent = false;
  options.whileRunning =
      once_writing(directory.path(), [&](pid_t child) { sent = ::kill(child, SIGHUP) == 0; });
  const auto result = run_sondrel({"a.vox", "--exact"}, options);
  EXPECT_TRUE(sent);
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
  EXPECT_EQ(testing::reference_wave_mismatch(directory / "a.wav", vox, false), "");
}

TEST(Faults, AWritePastTheFileSizeLimitFailsThatFileAndTheBatchGoesOn) {
  TemporaryDirectory directory;
  write_file(directory / "big.vox", testing::random_vox(100000, 5));
  write_file(directory / "big.wav", testing::previous_conversion());
  write_file(directory / "small.vox", testing::random_vox(1000, 6));
  testing::ProgramOptions options;  // SIGXFSZ keeps its default action, as in a shell
  options.workingDirectory = directory.path();
  options.fileSizeLimit = 50000;
  const auto result = run_sondrel({"*.vox"}, options);
  EXPECT_EQ(result.endingSignal, 0);
  EXPECT_EQ(result.standardOutput,
            testing::kBanner +
                "big.vox -> big.wav : \nWrite 'big.wav' is failed: File too large\a\n" +
                "small.vox -> small.wav : \n OK.\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(read_file(directory / "big.wav"), testing::previous_conversion());
  EXPECT_EQ(read_file(directory / "small.wav"),
            testing::expected_wave_file(testing::random_vox(1000, 6), false));
  EXPECT_EQ(testing::directory_listing(directory.path()),
            (std::vector<std::string>{"big.vox", "big.wav", "small.vox", "small.wav"}));
}

TEST(Faults, SigintDuringAParallelBatchLeavesNoTemporaryFile) {
  TemporaryDirectory directory;
  for (const std::string name : {"a", "b", "c", "d", "e", "f"}) {
    write_file(directory / (name + ".vox"), "");
    std::filesystem::resize_file(directory / (name + ".vox"), 100'000'000);
    write_file(directory / (name + ".wav"),
               testing::previous_conversion("the previous conversion of " + name));
  }
  testing::ProgramOptions options;
  options.workingDirectory = directory.path();
  bool sent = false;
  options.whileRunning = [&](pid_t child) {
    std::size_t writing = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
      writing += entry.path().extension() == ".tmp" ? 1 : 0;
    }
    if (!sent && writing >= 2) {  // at least two conversions under way
      sent = ::kill(child, SIGINT) == 0;
    }
  };
  const auto result = run_sondrel({"-j", "4", "*.vox"}, options);
  ASSERT_TRUE(sent);
  EXPECT_EQ(result.exitStatus, 128 + SIGINT);
  EXPECT_FALSE(has_temporary_file(directory.path()));
  for (const std::string name : {"a", "b", "c", "d", "e", "f"}) {
    const std::string output = read_file(directory / (name + ".wav"));
    // Untouched, or replaced by a complete conversion that finished in time.
    EXPECT_TRUE(output == testing::previous_conversion("the previous conversion of " + name) ||
                output.size() == 400'000'046)
        << name;
  }
}

TEST_F(FullDisk, AnOutputFolderOnItFailsEachFileWithItsCauseAndKeepsTheOldOutputs) {
  std::filesystem::create_directories(disk / "wav");
  for (const std::string name : {"a", "b", "c"}) {
    write_file(directory / (name + ".vox"), vox(9, 100'000));  // 400 KB each into 256 KB
    write_file(disk / "wav" / (name + ".wav"),
               testing::previous_conversion("the previous conversion of " + name));
  }
  const auto result =
      run_sondrel({"-j", "2", "-o", (disk / "wav").string(), "*.vox"}, {directory.path(), 0, {}});
  EXPECT_EQ(result.exitStatus, 1);
  for (const std::string name : {"a", "b", "c"}) {
    const std::string output = (disk / "wav" / (name + ".wav")).string();
    EXPECT_NE(
        result.standardOutput.find("Write '" + output + "' is failed: No space left on device\a\n"),
        std::string::npos)
        << name;
    EXPECT_EQ(read_file(output),
              testing::previous_conversion("the previous conversion of " + name));
  }
  EXPECT_TRUE(std::regex_match(result.standardError, std::regex(testing::summary_line(3, 3))))
      << result.standardError;
  EXPECT_FALSE(has_temporary_file(disk / "wav"));
}

}  // namespace
}  // namespace sondrel
