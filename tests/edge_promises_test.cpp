// The promises at their edges: links below -o, odd lists, signals while planning, claims.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "run_program.h"
#include "test_support.h"

namespace sondrel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_sondrel;
using testing::TemporaryDirectory;
using testing::write_file;

const std::string kVox = testing::random_vox(300, 11);
const std::string kWave = testing::expected_wave_file(kVox, false);
const std::string kOld = "a file that must stay as it is";
// A studio master: 16-bit stereo at 44100 Hz, which no conversion writes.
const std::string kStudio = std::string(
                                "RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xac\0\0"
                                "\x10\xb1\x02\0\x04\0\x10\0data\x08\0\0\0",
                                44) +
                            std::string(8, '\x11');
const std::string kWaveOfOther = testing::expected_wave_file(testing::random_vox(100, 5), false);

testing::ProgramOptions in_folder(const fs::path& folder) {
  testing::ProgramOptions options;
  options.workingDirectory = folder;
  return options;
}

// What stands at a path before a run, or must stand there after it.
struct Entry {
  std::string path;
  // "vox", "old", "wave", "riff" (a WAVE named as VOX), "text:<bytes>", "folder",
  // "link:<target>"; after a run also "absent"
  std::string what;
};

void create(const fs::path& root, const Entry& entry) {
  const fs::path path = root / entry.path;
  fs::create_directories(path.parent_path());
  if (entry.what == "vox") {
    write_file(path, kVox);
  } else if (entry.what == "old") {
    write_file(path, kOld);
  } else if (entry.what == "wave") {
    write_file(path, kWave);
  } else if (entry.what == "wave-of-other") {
    write_file(path, kWaveOfOther);
  } else if (entry.what == "protected-wave-of-other") {
    write_file(path, kWaveOfOther);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  } else if (entry.what == "studio") {
    write_file(path, kStudio);
  } else if (entry.what == "riff") {
    write_file(path, std::string("RIFF\x24\x10\0\0WAVEfmt ", 16) + kVox);
  } else if (entry.what.starts_with("text:")) {
    write_file(path, entry.what.substr(5));
  } else if (entry.what == "folder") {
    fs::create_directory(path);
  } else if (entry.what.starts_with("link:")) {
    fs::create_symlink(entry.what.substr(5), path);
  }
}

void expect_standing(const fs::path& root, const Entry& entry) {
  SCOPED_TRACE(entry.path);
  const fs::path path = root / entry.path;
  const fs::file_status status = fs::symlink_status(path);
  if (entry.what == "absent") {
    EXPECT_FALSE(fs::exists(status));
  } else if (entry.what == "folder") {
    EXPECT_TRUE(fs::is_directory(status));
  } else if (entry.what.starts_with("link:")) {
    ASSERT_TRUE(fs::is_symlink(status));
    EXPECT_EQ(fs::read_symlink(path).string(), entry.what.substr(5));
  } else {
    ASSERT_TRUE(fs::is_regular_file(status));
    const std::string bytes = read_file(path);
    EXPECT_EQ(bytes, entry.what == "wave"                    ? kWave
                     : entry.what == "old"                   ? kOld
                     : entry.what == "studio"                ? kStudio
                     : entry.what.ends_with("wave-of-other") ? kWaveOfOther
                                                             : kVox);
  }
}

struct OutputRow {
  const char* name;
  std::vector<Entry> before;
  std::vector<std::string> arguments;
  int status;
  std::string standardOutputHolds;  // a line the run must print
  std::vector<Entry> after;         // what must stand afterwards
};

void PrintTo(const OutputRow& row, std::ostream* out) { *out << row.name; }

class OutsideTheOutputFolder : public ::testing::TestWithParam<OutputRow> {};

void run_output_row(const OutputRow& row) {
  TemporaryDirectory directory;
  // A second apart, in the row's order: which of two files is newer, which -u
  // reads, must not hang on whether the clock ticked between them.
  const auto start = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (std::size_t i = 0; i < row.before.size(); ++i) {
    const Entry& entry = row.before[i];
    create(directory.path(), entry);
    if (!entry.what.starts_with("link:")) {
      fs::last_write_time(directory.path() / entry.path,
                          start + std::chrono::seconds(static_cast<long>(i)));
    }
  }
  const auto result = run_sondrel(row.arguments, in_folder(directory.path()));
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, row.status) << result.standardOutput << result.standardError;
  EXPECT_NE(result.standardOutput.find(row.standardOutputHolds), std::string::npos)
      << result.standardOutput;
  for (const Entry& entry : row.after) expect_standing(directory.path(), entry);
}

TEST_P(OutsideTheOutputFolder, NothingIsWrittenThere) { run_output_row(GetParam()); }

const std::string kLinkRefused = "' is a link; outputs are not written through links\a\n";

INSTANTIATE_TEST_SUITE_P(
    Links, OutsideTheOutputFolder,
    ::testing::Values(OutputRow{"a link just below DIR",
                                {{"calls/sub/a.vox", "vox"},
                                 {"elsewhere/a.wav", "old"},
                                 {"out/sub", "link:../elsewhere"}},
                                {"-R", "-o", "out", "calls/*.vox"},
                                1,
                                "Convert 'calls/sub/a.vox' is failed: 'out/sub" + kLinkRefused,
                                {{"elsewhere/a.wav", "old"}, {"out/sub", "link:../elsewhere"}}},
                      OutputRow{"a link two levels below DIR",
                                {{"calls/sub/deep/a.vox", "vox"},
                                 {"elsewhere/a.wav", "old"},
                                 {"out/sub/deep", "link:../../elsewhere"}},
                                {"-R", "-o", "out", "calls/*.vox"},
                                1,
                                "'out/sub/deep" + kLinkRefused,
                                {{"elsewhere/a.wav", "old"}}},
                      OutputRow{"no folder is made through a link below DIR",
                                {{"calls/sub/new/a.vox", "vox"},
                                 {"elsewhere/keep", "old"},
                                 {"out/sub", "link:../elsewhere"}},
                                {"-R", "-o", "out", "calls/*.vox"},
                                1,
                                "'out/sub" + kLinkRefused,
                                {{"elsewhere/new", "absent"}}},
                      OutputRow{"a link below DIR met by a list's kept folders",
                                {{"calls/a.vox", "vox"},
                                 {"elsewhere/a.wav", "old"},
                                 {"out/calls", "link:../elsewhere"},
                                 {"names.txt", "text:calls/a.vox\n"}},
                                {"-o", "out", "--files-from", "names.txt"},
                                1,
                                "'out/calls" + kLinkRefused,
                                {{"elsewhere/a.wav", "old"}}},
                      OutputRow{"a link below DIR when encoding",
                                {{"prompts/sub/a.wav", "wave"},
                                 {"elsewhere/keep", "old"},
                                 {"out/sub", "link:../elsewhere"}},
                                {"-e", "-R", "-o", "out", "prompts/*.wav"},
                                1,
                                "'out/sub" + kLinkRefused,
                                {{"elsewhere/a.vox", "absent"}}},
                      OutputRow{"a link as the output's own name is replaced, not followed",
                                {{"calls/a.vox", "vox"},
                                 {"elsewhere/a.wav", "old"},
                                 {"out/a.wav", "link:../elsewhere/a.wav"}},
                                {"-o", "out", "calls/a.vox"},
                                0,
                                "calls/a.vox -> out/a.wav : \n OK.\n",
                                {{"elsewhere/a.wav", "old"}, {"out/a.wav", "wave"}}},
                      OutputRow{
                          "DIR itself may be a link: the user named it",
                          {{"calls/sub/a.vox", "vox"}, {"real", "folder"}, {"out", "link:real"}},
                          {"-R", "-o", "out", "calls/*.vox"},
                          0,
                          "calls/sub/a.vox -> out/sub/a.wav : \n OK.\n",
                          {{"real/sub/a.wav", "wave"}, {"out", "link:real"}}},
                      OutputRow{"a link in the input's own folder is the user's: followed",
                                {{"real/a.vox", "vox"}, {"calls", "link:real"}},
                                {"calls/a.vox"},
                                0,
                                "calls/a.vox -> calls/a.wav : \n OK.\n",
                                {{"real/a.wav", "wave"}}},
                      OutputRow{"a name too long under a missing DIR fails before DIR is made",
                                {{std::string(253, 'n') + ".v", "vox"}},
                                {"-o", "new", "*.v"},
                                1,
                                ".wav' is failed! File name too long\a\n",
                                {{"new", "absent"}}},
                      OutputRow{"-u never takes an output through a link below DIR for up to date",
                                {{"calls/sub/a.vox", "vox"},
                                 {"elsewhere/a.wav", "old"},
                                 {"out/sub", "link:../elsewhere"}},
                                {"-u", "-R", "-o", "out", "calls/*.vox"},
                                1,
                                "'out/sub" + kLinkRefused,
                                {{"elsewhere/a.wav", "old"}}},
                      OutputRow{"a dry run tells of the link below DIR",
                                {{"calls/sub/a.vox", "vox"},
                                 {"elsewhere/keep", "old"},
                                 {"out/sub", "link:../elsewhere"}},
                                {"-n", "-R", "-o", "out", "calls/*.vox"},
                                1,
                                "'out/sub" + kLinkRefused,
                                {{"elsewhere/a.wav", "absent"}}}));

class InputsAreNeverOutputs : public ::testing::TestWithParam<OutputRow> {};

TEST_P(InputsAreNeverOutputs, NorAnyFileNoConversionMade) { run_output_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Outputs, InputsAreNeverOutputs,
    ::testing::Values(
        OutputRow{"an output never replaces a recording the run names later",
                  {{"a", "vox"}, {"a.wav", "old"}},
                  {"a", "a.wav"},
                  1,
                  "Convert 'a' is failed: its output 'a.wav' is an input of this run; "
                  "--keep-extension or another -o DIR gives it a name of its own\a\n",
                  {{"a.wav", "old"}}},
        OutputRow{"... or one a pattern of the run matches",
                  {{"a", "vox"}, {"a.wav", "old"}},
                  {"a*"},
                  1,
                  "its output 'a.wav' is an input of this run",
                  {{"a.wav", "old"}}},
        OutputRow{"... or one in a folder below a -R root",
                  {{"calls/sub/a", "vox"}, {"calls/sub/a.wav", "old"}},
                  {"-R", "calls/*"},
                  1,
                  "its output 'calls/sub/a.wav' is an input of this run",
                  {{"calls/sub/a.wav", "old"}}},
        OutputRow{"... or one a list named before",
                  {{"a", "vox"}, {"a.wav", "old"}, {"names", "text:a.wav\na\n"}},
                  {"--files-from", "names"},
                  1,
                  "its output 'a.wav' is an input of this run",
                  {{"a.wav", "old"}}},
        OutputRow{"an earlier output its owner protected from writing is kept",
                  {{"a", "vox"}, {"a.wav", "protected-wave-of-other"}},
                  {"a"},
                  1,
                  "Convert 'a' is failed: 'a.wav' is write-protected; --overwrite replaces it, "
                  "-o DIR writes elsewhere\a\n",
                  {{"a.wav", "protected-wave-of-other"}}},
        OutputRow{"... unless --overwrite is given",
                  {{"a", "vox"}, {"a.wav", "protected-wave-of-other"}},
                  {"--overwrite", "a"},
                  0,
                  "a -> a.wav : \n OK.\n",
                  {{"a.wav", "wave"}}},
        OutputRow{"an earlier output under the name is replaced as ever",
                  {{"a", "vox"}, {"a.wav", "wave-of-other"}},
                  {"a*"},
                  0,
                  "a -> a.wav : \n OK.\n",
                  {{"a.wav", "wave"}}},
        OutputRow{"with -u, an input whose output is up to date keeps its claim on it",
                  {{"x.VOX", "vox"}, {"x.wav", "wave-of-other"}, {"x.vox", "vox"}},
                  {"-u", "x*"},
                  1,
                  "Convert 'x.vox' is failed: its output 'x.wav' belongs to 'x.VOX'",
                  {{"x.wav", "wave-of-other"}}},
        OutputRow{"a refused input leaves the output's name to the next",
                  {{"x.VOX", "riff"}, {"x.vox", "vox"}},
                  {"x.VOX", "x.vox"},
                  1,
                  "x.vox -> x.wav : \n OK.\n",
                  {{"x.wav", "wave"}}},
        OutputRow{"FLAC output never replaces a recording named .flac that a pattern takes",
                  {{"a.vox", "vox"}, {"a.flac", "vox"}},
                  {"--to", "flac", "a.*"},
                  1,
                  "its output 'a.flac' is an input of this run",
                  {{"a.flac", "vox"}}},
        OutputRow{"... or that is named after it",
                  {{"a.vox", "vox"}, {"a.flac", "vox"}},
                  {"--to", "flac", "a.vox", "a.flac"},
                  1,
                  "its output 'a.flac' is an input of this run",
                  {{"a.flac", "vox"}}},
        OutputRow{"... or that stands in the output folder, named",
                  {{"a.vox", "vox"}, {"o/a.flac", "vox"}},
                  {"--to", "flac", "-o", "o", "a.vox", "o/a.flac"},
                  1,
                  "its output 'o/a.flac' is an input of this run",
                  {{"o/a.flac", "vox"}}},
        OutputRow{"... or that is older, with -u",
                  {{"a.flac", "vox"}, {"a.vox", "vox"}},
                  {"-u", "--to", "flac", "a.*"},
                  1,
                  "its output 'a.flac' is an input of this run",
                  {{"a.flac", "vox"}}},
        OutputRow{"... or that --keep-extension would name",
                  {{"a.vox", "vox"}, {"a.vox.flac", "vox"}},
                  {"--to", "flac", "--keep-extension", "a.*"},
                  1,
                  "its output 'a.vox.flac' is an input of this run",
                  {{"a.vox.flac", "vox"}}},
        OutputRow{"encoding never replaces an input, even with --overwrite",
                  {{"a.wav", "wave"}, {"a.vox", "vox"}},
                  {"-e", "--overwrite", "a.*"},
                  1,
                  "its output 'a.vox' is an input of this run",
                  {{"a.vox", "vox"}}},
        OutputRow{"a studio master beside its prompt is not replaced",
                  {{"prompts/beep.wav", "studio"}, {"prompts/beep.vox", "vox"}},
                  {"prompts/*.vox"},
                  1,
                  "Convert 'prompts/beep.vox' is failed: 'prompts/beep.wav' exists and is not a "
                  "conversion output (44100 Hz, 2 channels); --overwrite replaces it\a\n",
                  {{"prompts/beep.wav", "studio"}}},
        OutputRow{"... nor taken for up to date when newer, with -u",
                  {{"prompts/beep.vox", "vox"}, {"prompts/beep.wav", "studio"}},
                  {"-u", "prompts/*.vox"},
                  1,
                  "'prompts/beep.wav' exists and is not a conversion output (44100 Hz, 2 channels)",
                  {{"prompts/beep.wav", "studio"}}},
        OutputRow{"... and replaced with --overwrite",
                  {{"prompts/beep.wav", "studio"}, {"prompts/beep.vox", "vox"}},
                  {"--overwrite", "prompts/*.vox"},
                  0,
                  "prompts/beep.vox -> prompts/beep.wav : \n OK.\n",
                  {{"prompts/beep.wav", "wave"}}},
        OutputRow{"any other file under the output's name is kept too, FLAC included",
                  {{"a.vox", "vox"}, {"a.wav", "old"}, {"b.vox", "vox"}, {"b.flac", "old"}},
                  {"a.vox", "b.vox", "--to", "flac"},
                  1,
                  "'b.flac' exists and is not a conversion output (not a FLAC file)",
                  {{"a.wav", "old"}, {"b.flac", "old"}}},
        OutputRow{"an empty file under the output's name holds nothing to keep",
                  {{"a.vox", "vox"}, {"a.wav", "text:"}},
                  {"a.vox"},
                  0,
                  "a.vox -> a.wav : \n OK.\n",
                  {{"a.wav", "wave"}}}),
    testing::RowTestName{});

// A list fed to --files-from, through a file or standard input.
struct ListRow {
  const char* name;
  std::string list;
  std::vector<std::string> arguments;  // "--files-from", "names" is added
  int status;
  std::string standardOutput;  // exact, after the banner
  std::string standardErrorHolds;
  std::vector<Entry> after;
};

void PrintTo(const ListRow& row, std::ostream* out) { *out << row.name; }

class ListReader : public ::testing::TestWithParam<ListRow> {};

TEST_P(ListReader, TakesEachNameWholeOrRefusesIt) {
  const ListRow& row = GetParam();
  TemporaryDirectory directory;
  for (const std::string name : {"a.vox", "b.vox", "c\r.vox", "calls/top.vox"}) {
    create(directory.path(), {name, "vox"});
  }
  create(directory.path(), {"out/calls/top.vox", "old"});
  write_file(directory / "names", row.list);
  std::vector<std::string> arguments = row.arguments;
  arguments.insert(arguments.end(), {"--files-from", "names"});
  const auto result = run_sondrel(arguments, in_folder(directory.path()));
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, row.status) << result.standardOutput << result.standardError;
  EXPECT_EQ(result.standardOutput, testing::kBanner + row.standardOutput);
  EXPECT_NE(result.standardError.find(row.standardErrorHolds), std::string::npos)
      << result.standardError;
  for (const Entry& entry : row.after) expect_standing(directory.path(), entry);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Lists, ListReader,
    ::testing::Values(
        ListRow{"names from find keep their folders under -o without its './'",
                "./a.vox\n./calls/./top.vox\n",
                {"-o", "out"},
                0,
                "./a.vox -> out/a.wav : \n OK.\n./calls/./top.vox -> out/calls/top.wav : \n OK.\n",
                "",
                {{"out/a.wav", "wave"}}},
        ListRow{"a NUL inside a line fails that name, and never shortens it",
                "a.vox\ncalls/top.vox\0.x\n"s,
                {"-o", "out"},
                1,
                "a.vox -> out/a.wav : \n OK.\nOpen 'calls/top.vox\\0.x' is failed! The name "
                "holds a NUL byte; lists from find -print0 need -0\a\n",
                "1 failed",
                {{"out/calls/top.vox", "old"}, {"out/a.wav", "wave"}}},
        ListRow{"a list from find -print0 without -0 stops the run",
                "a.vox\0b.vox\0"s,
                {"-o", "out"},
                2,
                "",
                "sondrel: the first name in the list 'names' holds a NUL byte; lists from find "
                "-print0 need -0\nTry 'sondrel --help'\n",
                {{"out/a.wav", "absent"}, {"out/calls/top.vox", "old"}}},
        ListRow{"CR LF line ends, as a list saved on Windows has them",
                "a.vox\r\nb.vox\r\n",
                {},
                0,
                "a.vox -> a.wav : \n OK.\nb.vox -> b.wav : \n OK.\n",
                "",
                {{"a.wav", "wave"}, {"b.wav", "wave"}}},
        ListRow{"with -0 a name ending in CR is reachable",
                "c\r.vox\0"s,
                {"-0"},
                0,
                "c\r.vox -> c\r.wav : \n OK.\n",
                "",
                {{"c\r.wav", "wave"}}},
        ListRow{"a name longer than any path fails without being held",
                std::string(100'000, 'x') + "\na.vox\n",
                {},
                1,
                "Open '" + std::string(64, 'x') +
                    "...' is failed! File name too long\a\na.vox -> a.wav : \n OK.\n",
                "1 failed",
                {{"a.wav", "wave"}}},
        ListRow{"an unterminated name longer than any path",
                std::string(200'000, 'x'),
                {},
                1,
                "Open '" + std::string(64, 'x') + "...' is failed! File name too long\a\n",
                "1 failed",
                {}}));

// An endless first line of NUL bytes, as /dev/zero is, is known for what it is
// without waiting for a line end that never comes.
TEST(ListReader, AnEndlessFirstLineWithANulStopsTheRunAtOnce) {
  testing::TemporaryDirectory directory;
  testing::ProgramOptions options = in_folder(directory.path());
  options.deadline = std::chrono::seconds(20);
  const auto result = run_sondrel({"--files-from", "/dev/zero"}, options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.standardError,
            "sondrel: the first name in the list '/dev/zero' holds a NUL byte; lists from find "
            "-print0 need -0\nTry 'sondrel --help'\n");
}

TEST(ListReader, AListThatIsAFolderIsAUsageError) {
  TemporaryDirectory directory;
  fs::create_directory(directory / "names");
  const auto result = run_sondrel({"--files-from", "names"}, in_folder(directory.path()));
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.standardError.find("'names' is failed: Is a directory"), std::string::npos)
      << result.standardError;
  // The same folder as standard input: no name can be read from it.
  testing::ProgramOptions options = in_folder(directory.path());
  options.standardInput = ::open((directory / "names").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(options.standardInput, 0);
  const auto fromInput = run_sondrel({"--files-from", "-"}, options);
  ::close(options.standardInput);
  EXPECT_EQ(fromInput.exitStatus, 2);
  EXPECT_NE(fromInput.standardError.find("'-' is failed: Is a directory"), std::string::npos)
      << fromInput.standardError;
}

// One end of a socket pair as sondrel's standard input; the test writes the other.
class FeedingSocket {
 public:
  FeedingSocket() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_) != 0) ends_[0] = -1;
  }
  FeedingSocket(const FeedingSocket&) = delete;
  FeedingSocket& operator=(const FeedingSocket&) = delete;
  ~FeedingSocket() {
    close_writing();
    if (ends_[0] >= 0) ::close(ends_[0]);
  }
  int reading_end() const { return ends_[0]; }
  // Writes what the socket takes now; false when it is closed.
  bool write(const std::string& bytes) {
    if (ends_[1] < 0) return false;
    return ::send(ends_[1], bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0 ||
           errno == EAGAIN;
  }
  void close_writing() {
    if (ends_[1] >= 0) ::close(std::exchange(ends_[1], -1));
  }

 private:
  int ends_[2] = {-1, -1};
};

TEST(ListReader, EachNameIsConvertedAsSoonAsItsLineArrives) {
  TemporaryDirectory directory;
  write_file(directory / "a.vox", kVox);
  write_file(directory / "b.vox", kVox);
  FeedingSocket list;
  ASSERT_GE(list.reading_end(), 0);
  ASSERT_TRUE(list.write("a.vox\n"));
  bool sawFirstBeforeTheEnd = false;
  testing::ProgramOptions options = in_folder(directory.path());
  options.standardInput = list.reading_end();
  const auto start = std::chrono::steady_clock::now();
  options.whileRunning = [&](pid_t) {
    if (!sawFirstBeforeTheEnd && fs::exists(directory / "a.wav")) {
      sawFirstBeforeTheEnd = true;
      list.write("b.vox\n");
      list.close_writing();
    } else if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
      list.close_writing();  // give up waiting: the list ends, the run with it
    }
  };
  options.deadline = std::chrono::seconds(30);
  const auto result = run_sondrel({"--files-from", "-"}, options);
  EXPECT_TRUE(sawFirstBeforeTheEnd) << "a.vox was converted only once the list had ended";
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(read_file(directory / "b.wav"), kWave);
}

// A run that plans without end, or waits for its list or its input, and gets a signal.
struct SignalRow {
  const char* name;
  std::vector<std::string> arguments;
  std::string feed;  // written to standard input again and again; "" writes nothing
  int signalNumber;
};

void PrintTo(const SignalRow& row, std::ostream* out) { *out << row.name; }

class SignalWhilePlanning : public ::testing::TestWithParam<SignalRow> {};

// Whether `process` has a handler for `signalNumber`, as Linux shows it.
bool catches_signal(pid_t process, int signalNumber) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("SigCgt:")) {
      const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
      return (caught >> (signalNumber - 1)) & 1;
    }
  }
  return false;
}

TEST_P(SignalWhilePlanning, EndsTheRunWith128PlusTheSignal) {
  const SignalRow& row = GetParam();
  TemporaryDirectory directory;
  write_file(directory / "menu.vox", kVox);
  ASSERT_EQ(::mkfifo((directory / "fifo").c_str(), 0600), 0);
  FeedingSocket input;
  std::atomic<bool> feeding = !row.feed.empty();
  std::thread feeder([&] {
    std::string block;
    while (!row.feed.empty() && block.size() < 64 * 1024) block += row.feed;
    // The test keeps the reading end too: the writes never block, so that the
    // feeding ends when the run has.
    while (feeding && input.write(block)) {
      std::this_thread::yield();
    }
  });
  testing::ProgramOptions options = in_folder(directory.path());
  options.standardInput = input.reading_end();
  const auto start = std::chrono::steady_clock::now();
  bool sent = false;
  options.whileRunning = [&](pid_t child) {
    // Sent once the run catches the signal: a slow start (a sanitizer, a
    // loaded machine) must not meet it before the handler is in place.
    if (!sent && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300) &&
        catches_signal(child, row.signalNumber)) {
      sent = ::kill(child, row.signalNumber) == 0;
    }
  };
  options.deadline = std::chrono::seconds(20);
  const auto result = run_sondrel(row.arguments, options);
  // The feeder stops writing before its socket end is closed under it.
  feeding = false;
  feeder.join();
  input.close_writing();
  ASSERT_TRUE(sent);
  ASSERT_FALSE(result.timedOut) << "the signal was not obeyed";
  EXPECT_EQ(result.exitStatus, 128 + row.signalNumber) << result.standardError;
  EXPECT_EQ(result.standardError.find("Interrupted system call"), std::string::npos)
      << result.standardError;
  EXPECT_EQ(result.standardError.find("nothing matches"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalWhilePlanning,
    ::testing::Values(
        SignalRow{"one name listed without end",
                  {"-o", "out", "--files-from", "-"},
                  "menu.vox\n",
                  SIGTERM},
        SignalRow{"blank lines without end", {"--files-from", "-"}, "\n", SIGINT},
        SignalRow{"missing names without end", {"-q", "--files-from", "-"}, "gone.vox\n", SIGTERM},
        SignalRow{"an endless name", {"-0", "--files-from", "/dev/zero"}, "", SIGTERM},
        SignalRow{"a list FIFO with no writer yet", {"--files-from", "fifo"}, "", SIGINT},
        SignalRow{"a list that sends nothing", {"--files-from", "-"}, "", SIGTERM},
        // Standard input held open and silent: the read itself must give way.
        SignalRow{"standard input that sends nothing", {"-"}, "", SIGTERM},
        SignalRow{"audio on standard input that sends nothing", {"-e", "-"}, "", SIGINT},
        SignalRow{"FLAC out of standard input that sends nothing",
                  {"-c", "--to", "flac", "-"},
                  "",
                  SIGTERM}));

TEST(OutputFolderRoot, AWildcardRootThatIsTheOutputFolderIsNotSearched) {
  TemporaryDirectory directory;
  create(directory.path(), {"calls/a/x.vox", "vox"});
  const std::vector<std::string> arguments = {"-R", "--keep-extension", "-o", "calls/wav",
                                              "calls/*/*"};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto result = run_sondrel(arguments, in_folder(directory.path()));
    EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
    EXPECT_EQ(result.standardOutput,
              testing::kBanner + "calls/a/x.vox -> calls/wav/x.vox.wav : \n OK.\n");
  }
  EXPECT_EQ(testing::directory_listing(directory / "calls/wav"),
            std::vector<std::string>{"x.vox.wav"});
}

// Standard output that is an input: opened as a shell's redirection would.
struct StandardOutputRow {
  const char* name;
  std::vector<std::string> arguments;
  std::string standardInput;   // a file of the folder, or "" for none
  std::string standardOutput;  // the file standard output is opened on
  int openFlags;
  std::string refusedName;  // the name the failure names
  // A batch that names the file is refused before its banner, a usage error.
  bool batch = false;
};

void PrintTo(const StandardOutputRow& row, std::ostream* out) { *out << row.name; }

class StandardOutputThatIsAnInput : public ::testing::TestWithParam<StandardOutputRow> {};

TEST_P(StandardOutputThatIsAnInput, FailsBeforeAByteIsRead) {
  const StandardOutputRow& row = GetParam();
  TemporaryDirectory directory;
  create(directory.path(), {"x.vox", "vox"});
  create(directory.path(), {"x.wav", "wave"});
  fs::create_hard_link(directory / "x.vox", directory / "link.vox");
  testing::ProgramOptions options = in_folder(directory.path());
  options.standardOutputPath = directory / row.standardOutput;
  options.standardOutputFlags = row.openFlags;
  // The shell empties a file that `>` names before the program starts.
  const std::uintmax_t sizeBefore =
      (row.openFlags & O_TRUNC) != 0 ? 0 : fs::file_size(options.standardOutputPath);
  int input = -1;
  if (!row.standardInput.empty()) {
    input = ::open((directory / row.standardInput).c_str(), O_RDONLY);
    options.standardInput = input;
  }
  const auto result = run_sondrel(row.arguments, options);
  if (input >= 0) ::close(input);
  EXPECT_EQ(result.exitStatus, row.batch ? 2 : 1);
  EXPECT_EQ(result.standardError,
            row.batch ? "sondrel: '" + row.refusedName +
                            "' is also standard output: the run's lines would be written into "
                            "it; send them elsewhere (> log)\nTry 'sondrel --help'\n"
                      : "'" + row.refusedName +
                            "' is also standard output; its output would overwrite it\a\n");
  EXPECT_EQ(fs::file_size(options.standardOutputPath), sizeBefore);
}

constexpr int kAppend = O_WRONLY | O_CREAT | O_APPEND;

INSTANTIATE_TEST_SUITE_P(
    Redirections, StandardOutputThatIsAnInput,
    ::testing::Values(
        StandardOutputRow{
            "sondrel -c x.vox >> x.vox", {"-c", "x.vox"}, "", "x.vox", kAppend, "x.vox"},
        StandardOutputRow{
            "sondrel - < x.vox >> x.vox", {"-"}, "x.vox", "x.vox", kAppend, "standard input"},
        StandardOutputRow{"sondrel -c /dev/stdout >> x.vox",
                          {"-c", "/dev/stdout"},
                          "",
                          "x.vox",
                          kAppend,
                          "/dev/stdout"},
        StandardOutputRow{
            "sondrel -c x.vox 1<> x.vox", {"-c", "x.vox"}, "", "x.vox", O_RDWR, "x.vox"},
        StandardOutputRow{"sondrel -c x.vox > a hard link of x.vox",
                          {"-c", "x.vox"},
                          "",
                          "link.vox",
                          O_WRONLY | O_TRUNC,
                          "x.vox"},
        StandardOutputRow{
            "sondrel -e -c x.wav >> x.wav", {"-e", "-c", "x.wav"}, "", "x.wav", kAppend, "x.wav"},
        StandardOutputRow{"sondrel -c --to flac x.vox >> x.vox",
                          {"-c", "--to", "flac", "x.vox"},
                          "",
                          "x.vox",
                          kAppend,
                          "x.vox"},
        StandardOutputRow{"sondrel x.vox >> x.vox: the banner would land in the recording",
                          {"x.vox"},
                          "",
                          "x.vox",
                          kAppend,
                          "x.vox",
                          true},
        StandardOutputRow{"sondrel --files-from list >> list: its lines would be read as names",
                          {"--files-from", "link.vox"},
                          "",
                          "link.vox",
                          kAppend,
                          "link.vox",
                          true}),
    testing::RowTestName{});

// Standard error that is an input: the run's messages would be written into
// the recording, or the shell emptied it for them.
struct StandardErrorRow {
  const char* name;
  std::vector<std::string> arguments;
  int openFlags;
  bool batch;  // a name of the command line: refused before the banner
};

void PrintTo(const StandardErrorRow& row, std::ostream* out) { *out << row.name; }

class StandardErrorThatIsAnInput : public ::testing::TestWithParam<StandardErrorRow> {};

TEST_P(StandardErrorThatIsAnInput, LeavesTheRecordingAsItWas) {
  const StandardErrorRow& row = GetParam();
  TemporaryDirectory directory;
  create(directory.path(), {"x.vox", "vox"});
  create(directory.path(), {"y.vox", "vox"});
  testing::ProgramOptions options = in_folder(directory.path());
  options.standardErrorPath = directory / "x.vox";
  options.standardErrorFlags = row.openFlags;
  const std::uintmax_t sizeBefore =
      (row.openFlags & O_TRUNC) != 0 ? 0 : fs::file_size(options.standardErrorPath);
  const auto result = run_sondrel(row.arguments, options);
  EXPECT_EQ(result.exitStatus, row.batch ? 2 : 1) << result.standardOutput;
  EXPECT_EQ(fs::file_size(options.standardErrorPath), sizeBefore);
  // What would have gone to standard error is said on standard output.
  if (row.batch) {
    EXPECT_EQ(result.standardOutput,
              "sondrel: 'x.vox' is also standard error: the run's messages would be written into "
              "it; send them elsewhere (2> log)\nTry 'sondrel --help'\n");
  } else {
    EXPECT_NE(result.standardOutput.find(
                  "'x.vox' is also standard error, where the run's messages go; it is not read\a"),
              std::string::npos)
        << result.standardOutput;
    EXPECT_FALSE(fs::exists(directory / "x.wav"));
    EXPECT_TRUE(fs::exists(directory / "y.wav")) << "the other file is converted";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Redirections, StandardErrorThatIsAnInput,
    ::testing::Values(
        StandardErrorRow{"sondrel x.vox y.vox 2>> x.vox", {"x.vox", "y.vox"}, kAppend, true},
        StandardErrorRow{"sondrel -q '*.vox' 2>> x.vox", {"-q", "*.vox"}, kAppend, false},
        StandardErrorRow{"sondrel -q '*.vox' 2> x.vox, which the shell emptied",
                         {"-q", "*.vox"},
                         O_WRONLY | O_TRUNC,
                         false}),
    testing::RowTestName{});

// What -u takes as up to date: an earlier output that bears its input's time
// (within the two seconds a FAT stick keeps) and is whole.
enum class Earlier { whole, cutShort, sizesOfAPipe };

struct UpdateRow {
  const char* name;
  std::vector<std::string> arguments;
  std::chrono::seconds outputAfterInput;
  Earlier earlier;
  bool converted;  // else left as up to date
};

// The earlier output as a run left it: whole, cut short, or written through a
// pipe, whose header carries the largest sizes for want of the real ones.
std::string earlier_output(Earlier state) {
  switch (state) {
    case Earlier::whole:
      return kWaveOfOther;
    case Earlier::cutShort:
      return kWaveOfOther.substr(0, 100);
    case Earlier::sizesOfAPipe: {
      std::string wave = kWaveOfOther;
      wave.replace(4, 4, "\xFF\xFF\xFF\xFF");
      return wave;
    }
  }
  return {};
}

void PrintTo(const UpdateRow& row, std::ostream* out) { *out << row.name; }

class UpToDate : public ::testing::TestWithParam<UpdateRow> {};

TEST_P(UpToDate, OnlyAWholeOutputOfThisVeryInput) {
  const UpdateRow& row = GetParam();
  TemporaryDirectory directory;
  create(directory.path(), {"a.vox", "vox"});
  const std::string earlier = earlier_output(row.earlier);
  write_file(directory / "a.wav", earlier);
  const auto inputTime = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(directory / "a.vox", inputTime);
  fs::last_write_time(directory / "a.wav", inputTime + row.outputAfterInput);
  const auto result = run_sondrel(row.arguments, in_folder(directory.path()));
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
  EXPECT_EQ(read_file(directory / "a.wav"), row.converted ? kWave : earlier);
}

using std::chrono::hours;
using std::chrono::seconds;

INSTANTIATE_TEST_SUITE_P(
    Update, UpToDate,
    ::testing::Values(
        UpdateRow{
            "an output dated like its input", {"-u", "a.vox"}, seconds(0), Earlier::whole, false},
        UpdateRow{"... within a FAT stick's two seconds",
                  {"-u", "a.vox"},
                  seconds(1),
                  Earlier::whole,
                  false},
        UpdateRow{"an input restored from a backup, older than its output",
                  {"-u", "a.vox"},
                  hours(1),
                  Earlier::whole,
                  true},
        UpdateRow{
            "an input newer than its output", {"-u", "a.vox"}, -hours(1), Earlier::whole, true},
        UpdateRow{"an output cut short", {"-u", "a.vox"}, seconds(0), Earlier::cutShort, true},
        UpdateRow{"an output whose header says no length (written through a pipe)",
                  {"-u", "a.vox"},
                  seconds(0),
                  Earlier::sizesOfAPipe,
                  true},
        UpdateRow{"without kept dates, an output not older than its input",
                  {"-u", "--no-keep-date", "a.vox"},
                  hours(1),
                  Earlier::whole,
                  false},
        UpdateRow{"... but not one cut short",
                  {"-u", "--no-keep-date", "a.vox"},
                  hours(1),
                  Earlier::cutShort,
                  true}),
    testing::RowTestName{});

// The README's nightly update, over a folder where two recordings differ only
// in case: the one that loses the output's name fails on every run, never
// counted as up to date.
TEST(NightlyUpdate, ACollisionFailsOnEveryRunUntilResolved) {
  TemporaryDirectory directory;
  create(directory.path(), {"archive/calls/1.VOX", "vox"});
  create(directory.path(), {"archive/calls/1.vox", "vox"});
  create(directory.path(), {"archive/calls/day2/2.vox", "vox"});
  const std::vector<std::string> nightly = {"-R", "-o", "wav", "-u", "-i", "archive/calls/*.vox"};
  const std::string collision =
      "archive/calls/1.vox -> wav/1.wav : \nConvert 'archive/calls/1.vox' is failed: its output "
      "'wav/1.wav' belongs to 'archive/calls/1.VOX' in this run; --keep-extension "
      "gives each its own name, or another -o DIR parts them\a\n";
  const std::string firstNight = "archive/calls/1.VOX -> wav/1.wav : \n OK.\n" + collision +
                                 "archive/calls/day2/2.vox -> wav/day2/2.wav : \n OK.\n";
  for (const std::string& expected : {firstNight, collision}) {
    const auto result = run_sondrel(nightly, in_folder(directory.path()));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardOutput, testing::kBanner + expected);
    EXPECT_NE(result.standardError.find("1 failed"), std::string::npos) << result.standardError;
  }
  const auto resolved =
      run_sondrel({"-R", "-o", "wav", "-u", "-i", "--keep-extension", "archive/calls/*.vox"},
                  in_folder(directory.path()));
  EXPECT_EQ(resolved.exitStatus, 0) << resolved.standardOutput;
  EXPECT_EQ(testing::directory_listing(directory / "wav"),
            (std::vector<std::string>{"1.VOX.wav", "1.vox.wav", "1.wav", "day2"}));
}

// A log read through a pipe keeps the lines of every file done before a signal.
TEST(LogOnAPipe, KeepsTheLinesOfFinishedFilesWhenASignalEndsTheRun) {
  TemporaryDirectory directory;
  create(directory.path(), {"a.vox", "vox"});
  write_file(directory / "b.vox", "");
  fs::resize_file(directory / "b.vox", 200'000'000);  // long enough to be stopped in
  ASSERT_EQ(::mkfifo((directory / "log").c_str(), 0600), 0);
  std::mutex logMutex;
  std::string log;
  std::thread reader([&] {
    const int fifo = ::open((directory / "log").c_str(), O_RDONLY);
    char buffer[4096];
    ssize_t got = 0;
    while (fifo >= 0 && (got = ::read(fifo, buffer, sizeof buffer)) > 0) {
      const std::lock_guard lock(logMutex);
      log.append(buffer, static_cast<std::size_t>(got));
    }
    if (fifo >= 0) ::close(fifo);
  });
  testing::ProgramOptions options = in_folder(directory.path());
  options.standardOutputPath = directory / "log";
  options.standardOutputFlags = O_WRONLY;
  const std::string firstFile = "a.vox -> a.wav : \n OK.\n";
  bool sent = false;
  options.whileRunning = [&](pid_t child) {
    const std::lock_guard lock(logMutex);
    if (!sent && log.find(firstFile) != std::string::npos) sent = ::kill(child, SIGTERM) == 0;
  };
  const auto result = run_sondrel({"-j", "1", "-f", "adpcm", "a.vox", "b.vox"}, options);
  reader.join();
  ASSERT_TRUE(sent) << "the first file's lines never came through the pipe: " << log;
  EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
  EXPECT_EQ(log, testing::kBanner + firstFile);
}

}  // namespace
}  // namespace sondrel
