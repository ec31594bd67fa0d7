// What a full disk, a read-only directory, vanishing or changing inputs, kills and odd names do.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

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

// Calls `action` once, as soon as the conversion's temporary file exists.
std::function<void(pid_t)> once_writing(const std::filesystem::path& directory,
                                        std::function<void(pid_t)> action) {
  auto done = std::make_shared<bool>(false);
  return [=](pid_t child) {
    if (!*done && has_temporary_file(directory)) {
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

TEST(Faults, AFullDiskLeavesTheOldOutputAndNoTemporaryFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "skipped: mounting a small tmpfs needs root";
  TemporaryDirectory directory;
  const auto disk = directory / "disk";
  std::filesystem::create_directory(disk);
  TestMount tmpfs("none", disk, "tmpfs", 0, "size=256k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "skipped: this machine does not allow mounting a tmpfs";
  write_file(disk / "a.vox", vox(1, 100000));  // 400 KB of samples into 256 KB of disk
  write_file(disk / "a.wav", "the previous conversion");

  const auto result = run_sondrel({"*.vox"}, {disk, 0, {}});
  EXPECT_EQ(result.standardOutput,
            kBanner + "a.vox -> a.wav : \nWrite 'a.wav' is failed: No space left on device\a\n");
  EXPECT_EQ(result.standardError, "sondrel: 1 of 1 files failed\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(read_file(disk / "a.vox"), vox(1, 100000));
  EXPECT_EQ(read_file(disk / "a.wav"), "the previous conversion");
  EXPECT_EQ(testing::directory_listing(disk), (std::vector<std::string>{"a.vox", "a.wav"}));
}

TEST(Faults, AReadOnlyDirectoryIsReportedAsAnOutputThatCannotBeOpened) {
  TemporaryDirectory directory;
  const auto calls = directory / "calls";
  std::filesystem::create_directory(calls);
  write_file(calls / "a.vox", vox(2, 1000));
  write_file(calls / "a.wav", "the previous conversion");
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
  EXPECT_EQ(read_file(calls / "a.wav"), "the previous conversion");
  EXPECT_EQ(testing::directory_listing(calls), (std::vector<std::string>{"a.vox", "a.wav"}));
}

TEST(Faults, AnInputThatDisappearsAfterTheSearchCostsOnlyThatFile) {
  TemporaryDirectory directory;
  write_file(directory / "a.vox", vox(3, 20'000'000));
  write_file(directory / "b.vox", vox(4, 1000));
  write_file(directory / "c.vox", vox(5, 1000));
  const auto removeB =
      once_writing(directory.path(), [&](pid_t) { std::filesystem::remove(directory / "b.vox"); });
  const auto result = run_sondrel({"*.vox", "--exact"}, {directory.path(), 0, removeB});
  EXPECT_EQ(result.standardOutput,
            kBanner + "a.vox -> a.wav : \n OK.\n" +
                "b.vox -> b.wav : \nOpen 'b.vox' is failed! No such file or directory\a\n" +
                "c.vox -> c.wav : \n OK.\n");
  EXPECT_EQ(result.standardError, "sondrel: 1 of 3 files failed\n");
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
    const std::string contents = vox(6, original);
    write_file(directory / "a.vox", contents);
    const std::size_t changedSize = newSize;
    const auto change = once_writing(directory.path(), [&](pid_t) {
      std::filesystem::resize_file(directory / "a.vox", changedSize);
    });
    const auto result = run_sondrel({"a.vox", "--exact"}, {directory.path(), 0, change});
    ASSERT_EQ(result.exitStatus, 0) << result.standardOutput;
    const std::string wave = read_file(directory / "a.wav");
    std::uint32_t dataBytes = 0;  // little-endian at offset 42
    for (int i = 3; i >= 0; --i) {
      dataBytes =
          dataBytes << 8 | static_cast<std::uint8_t>(wave[42 + static_cast<std::size_t>(i)]);
    }
    ASSERT_EQ(dataBytes % 4, 0u);
    const std::size_t inputBytes = dataBytes / 4;
    EXPECT_LE(inputBytes, original);  // never more than the size measured at the start
    if (newSize < original) {
      EXPECT_LT(inputBytes, original);  // the change came mid-read
    }
    EXPECT_EQ(wave, testing::expected_wave_file(contents.substr(0, inputBytes), false, false));
  }
}

TEST(Faults, AKilledConversionLeavesTheOldOutputUnderItsName) {
  TemporaryDirectory directory;
  write_file(directory / "long.vox", "");
  std::filesystem::resize_file(directory / "long.vox", 200'000'000);
  write_file(directory / "long.wav", "the previous conversion");
  const auto kill = once_writing(directory.path(), [](pid_t child) { ::kill(child, SIGKILL); });
  const auto result = run_sondrel({"long.vox"}, {directory.path(), 0, kill});
  EXPECT_EQ(result.endingSignal, SIGKILL);
  EXPECT_EQ(read_file(directory / "long.wav"), "the previous conversion");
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
  EXPECT_EQ(result.standardError,
            "sondrel: " + std::to_string(blocked) + " of 1000 files failed\n");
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

}  // namespace
}  // namespace sondrel
