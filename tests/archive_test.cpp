// Archives end to end: a tree through -R -o, --update, --files-from with odd names, and -j 1
// against -j 4.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>

#include "run_program.h"
#include "test_support.h"

namespace sondrel {
namespace {

using testing::read_file;
using testing::TemporaryDirectory;
using testing::write_file;

// The length depends on the seed, 3017 bytes for 1 and 3051 for 3, so a mix-up of files shows in
// the size as well as the bytes.
std::string vox(std::uint32_t seed) { return testing::random_vox(3000 + seed * 17, seed); }
std::string wav(std::uint32_t seed) { return testing::expected_wave_file(vox(seed), false); }

// The inputs of the tree, each with its seed and the date it was recorded.
const std::vector<std::pair<std::string, std::uint32_t>> kTree = {
    {"calls/2024/01/a.vox", 1},          {"calls/2024/01/b.VOX", 2}, {"calls/2024/02/c.vox", 3},
    {"calls/2024/02/with space.vox", 4}, {"calls/2025/d.vox", 5},    {"calls/top.vox", 6},
    {"calls/.trash/e.vox", 7},           {"calls/locked/f.vox", 8},  {"calls/2024/01/notes.txt", 9},
};

// Puts the recordings a day apart and well in the past, so an output stamped with the time of the
// run, or with another input's date, is noticed.
std::int64_t recorded_at(std::uint32_t seed) { return 1'600'000'000 + seed * 86'400; }

void set_modification_time(const std::filesystem::path& path, std::int64_t seconds) {
  // The first entry is the access time, left as it is; only the second, the modification time, is
  // set.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::int64_t modification_time(const std::filesystem::path& path) {
  // EXPECT is used because an ASSERT cannot return from a function that has a result. The zeroed
  // status then gives time 0.
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mtim.tv_sec;
}

void make_tree(const std::filesystem::path& root) {
  for (const auto& [path, seed] : kTree) {
    std::filesystem::create_directories((root / path).parent_path());
    write_file(root / path, vox(seed));
    // The date is set after the bytes are written, since writing would replace it with the current
    // time.
    set_modification_time(root / path, recorded_at(seed));
  }
  // A loop that a walk following folder links would never leave.
  std::filesystem::create_directory_symlink("..", root / "calls/2025/loop");
  // Everyone may write, so that an unprivileged run can; "locked" no one may read.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // is_directory follows links, so the loop link would count as a folder without the second
    // test.
    if (entry.is_directory() && !entry.is_symlink()) {
      std::filesystem::permissions(entry, std::filesystem::perms::all);
    }
  }
  // The iterator yields what lies below the root but not the root itself, where the output folder
  // has to be created.
  std::filesystem::permissions(root, std::filesystem::perms::all);
  // This has to come last: an ordinary user could no longer write f.vox or walk the tree once the
  // folder is closed.
  std::filesystem::permissions(root / "calls/locked", std::filesystem::perms::none);
}

// Every ordinary file below `folder`, with its bytes.
std::map<std::string, std::string> files_below(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // is_regular_file also follows links, hence the separate test that leaves them out.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      files[entry.path().lexically_relative(folder).string()] = read_file(entry.path());
    }
  }
  return files;
}

// Cuts the elapsed time from the summary, such as "; 0.52 s" at the end of a line, because it
// differs from run to run.
std::string without_seconds(const std::string& text) {
  return std::regex_replace(text, std::regex("; [0-9.]+ s\n"), "\n");
}

testing::ProgramResult run_in(const std::filesystem::path& directory,
                              const std::vector<std::string>& arguments) {
  testing::ProgramOptions options;
  options.workingDirectory = directory;
  options.unprivileged = true;  // so that "locked" stays locked for root too
  return testing::run_sondrel(arguments, options);
}

TEST(Archive, ATreeIsMirroredDatedAndUpdatedAlikeForAnyNumberOfJobs) {
  std::map<std::string, testing::ProgramResult> firstRuns;
  std::map<std::string, std::map<std::string, std::string>> trees;
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE("-j " + jobs);
    // Each job count gets a fresh tree, so the second round cannot find outputs of the first.
    TemporaryDirectory directory;
    make_tree(directory.path());
    const auto first = run_in(directory.path(), {"-j", jobs, "-R", "-o", "wav", "calls/*.vox"});
    // The locked folder alone makes the status 1, although all five readable matches are
    // converted.
    EXPECT_EQ(first.exitStatus, 1) << first.standardOutput << first.standardError;
    // Sorted, dot-folders passed over, the folder link not followed, the locked
    // folder a failure of its own while the rest goes on; b.VOX is no match.
    EXPECT_EQ(first.standardOutput,
              testing::kBanner + "calls/2024/01/a.vox -> wav/2024/01/a.wav : \n OK.\n" +
                  "calls/2024/02/c.vox -> wav/2024/02/c.wav : \n OK.\n" +
                  "calls/2024/02/with space.vox -> wav/2024/02/with space.wav : \n OK.\n" +
                  "calls/2025/d.vox -> wav/2025/d.wav : \n OK.\n" +
                  "Search 'calls/*.vox' is failed: 'calls/locked': Permission denied\a\n" +
                  "calls/top.vox -> wav/top.wav : \n OK.\n");
    // regex_match must cover the whole text, so any further line on standard error fails the test.
    EXPECT_TRUE(std::regex_match(
        without_seconds(first.standardError),
        std::regex("sondrel: note: 1 file matches 'calls/\\*\\.vox' only when case is ignored "
                   "\\(calls/2024/01/b\\.VOX\\); -i takes it\n" +
                   testing::summary_line(6, 1))))
        << first.standardError;
    const std::map<std::string, std::string> expected = {
        {"2024/01/a.wav", wav(1)}, {"2024/02/c.wav", wav(3)}, {"2024/02/with space.wav", wav(4)},
        {"2025/d.wav", wav(5)},    {"top.wav", wav(6)},
    };
    // Comparing whole maps also proves what is absent: nothing from the dot-folder, b.VOX,
    // notes.txt or the locked folder.
    EXPECT_EQ(files_below(directory / "wav"), expected);
    for (const auto& [path, seed] : kTree) {
      // Drops the six characters of "calls/" and the extension: "calls/2024/01/a.vox" has its dot
      // at 15, so nine characters are kept and the result is "2024/01/a.wav".
      const std::string output = path.substr(6, path.rfind('.') - 6) + ".wav";
      // Inputs that were not converted have no output whose date could be checked.
      if (expected.contains(output)) {
        EXPECT_EQ(modification_time(directory / "wav" / output), recorded_at(seed)) << output;
      }
    }

    // Nothing new: nothing written, nothing printed but the failure.
    const auto unchanged =
        run_in(directory.path(), {"-j", jobs, "-R", "-o", "wav", "-u", "calls/*.vox"});
    EXPECT_EQ(
        unchanged.standardOutput,
        testing::kBanner + "Search 'calls/*.vox' is failed: 'calls/locked': Permission denied\a\n");
    // The five outputs of the first run are all current, and the locked folder still counts as
    // failed.
    EXPECT_NE(unchanged.standardError.find("0 converted, 0 skipped, 5 up to date, 1 failed"),
              std::string::npos)
        << unchanged.standardError;

    // A recording that changed is converted again, and only that one.
    write_file(directory / "calls/2025/d.vox", vox(15));
    const auto changed =
        run_in(directory.path(), {"-j", jobs, "-R", "-o", "wav", "--update", "calls/*.vox"});
    EXPECT_NE(changed.standardOutput.find("calls/2025/d.vox -> wav/2025/d.wav : \n OK.\n"),
              std::string::npos);
    EXPECT_NE(changed.standardError.find("1 converted, 0 skipped, 4 up to date, 1 failed"),
              std::string::npos)
        << changed.standardError;
    // Shows that the old output was really replaced and not just reported as converted.
    EXPECT_EQ(read_file(directory / "wav/2025/d.wav"), wav(15));

    // Kept beyond the loop, because the runs with one and four jobs can be compared only after
    // both are done.
    firstRuns[jobs] = first;
    trees[jobs] = files_below(directory / "wav");
    // An ordinary user cannot empty a folder without permissions, so it is opened again before the
    // temporary directory goes away.
    std::filesystem::permissions(directory / "calls/locked", std::filesystem::perms::owner_all);
  }
  EXPECT_EQ(trees["1"], trees["4"]);
  EXPECT_EQ(without_seconds(firstRuns["1"].standardError),
            without_seconds(firstRuns["4"].standardError));
}

TEST(Archive, AListOfOddNamesKeepsItsFoldersBelowTheOutputFolderAndNothingEscapesIt) {
  TemporaryDirectory directory;
  const std::filesystem::path here = directory.path();
  std::filesystem::create_directories(here / "in/sub");
  std::filesystem::create_directories(here / "elsewhere");
  const std::vector<std::pair<std::string, std::uint32_t>> inputs = {{"in/sub/new\nline.vox", 1},
                                                                     {"in/-dash.vox", 2},
                                                                     {"in/rec[1].vox", 3},
                                                                     {"elsewhere/up.vox", 4},
                                                                     {"in/tab\there.vox", 5}};
  for (const auto& [name, seed] : inputs) write_file(here / name, vox(seed));
  // The path depends on the temporary directory, so it is built at run time.
  const std::string absolute = (here / "in/-dash.vox").string();
  // Relative names keep their folders; an absolute one, or one with "..", goes
  // straight into the output folder.
  std::string list = std::string("in/sub/new\nline.vox") + '\0' + absolute + '\0' +
                     "in/rec[1].vox" + '\0' + "in/../elsewhere/up.vox" + '\0' + "in/tab\there.vox" +
                     '\0' + "in/missing.vox" + '\0';
  // Names in the list end with a zero byte, which is why one of them can contain a newline.
  write_file(here / "list0", list);

  // The expected files are stretched because the program is run with the argument 6000.
  const auto at6000 = [](std::uint32_t seed) {
    return testing::expected_wave_file(vox(seed), true);
  };
  // Shows the naming rule: "in/rec[1].vox" keeps its folder as "out/in/rec[1].wav", while
  // "in/../elsewhere/up.vox" becomes "out/up.wav". The brackets are part of the name and not a
  // pattern.
  const std::map<std::string, std::string> expected = {
      {"out/in/sub/new\nline.wav", at6000(1)}, {"out/-dash.wav", at6000(2)},
      {"out/in/rec[1].wav", at6000(3)},        {"out/up.wav", at6000(4)},
      {"out/in/tab\there.wav", at6000(5)},
  };
  std::map<std::string, testing::ProgramResult> runs;
  for (const std::string jobs : {"1", "4"}) {
    SCOPED_TRACE("-j " + jobs);
    // Both rounds share one directory, so the outputs of the first are removed; otherwise they
    // could hide files the second failed to write.
    std::filesystem::remove_all(here / "out");
    testing::ProgramOptions options;
    options.workingDirectory = here;
    runs[jobs] = testing::run_sondrel(
        {"-j", jobs, "-0", "--files-from", "list0", "-o", "out", "6000"}, options);
    // One entry, "in/missing.vox", does not exist. It makes the status 1 but must not stop the
    // entries around it.
    EXPECT_EQ(runs[jobs].exitStatus, 1);
    std::map<std::string, std::string> found;
    for (const auto& [path, bytes] : files_below(here)) {
      // The walk starts above the output folder, so the inputs and the list are left out here and
      // the keys keep their "out/" prefix.
      if (path.starts_with("out/")) found[path] = bytes;
    }
    // EXPECT_TRUE avoids printing whole binary files on a mismatch; the loop below then names the
    // outputs that are missing.
    EXPECT_TRUE(found == expected);
    for (const auto& [path, bytes] : expected) {
      EXPECT_TRUE(found.contains(path)) << path;
    }
  }
  // Output must come in list order even when four jobs finish in another order.
  EXPECT_EQ(runs["1"].standardOutput, runs["4"].standardOutput);
  // The missing input is reported with the output name it would have had, followed by the system's
  // reason.
  EXPECT_NE(runs["1"].standardOutput.find(
                "in/missing.vox -> out/in/missing.wav : \nOpen 'in/missing.vox' is failed! No "
                "such file or directory\a\n"),
            std::string::npos);
}

}  // namespace
}  // namespace sondrel
