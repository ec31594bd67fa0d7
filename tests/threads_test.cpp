// The run's threads: a budget for helper stages, too few threads, failures kept apart.
#include <gtest/gtest.h>
#include <sched.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/job_scheduler.h"
#include "convert/encode_file.h"
#include "convert/pipeline_stage.h"
#include "convert/thread_budget.h"
#include "platform/platform.h"
#include "run_program.h"
#include "test_support.h"

namespace sondrel {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

// Checks that work still gets done when threads are scarce, and that a file that fails reports its
// own cause. The first two tests drive ThreadBudget, PipelineStage and JobScheduler directly. The
// other two run the whole program in a temporary directory and judge it by its exit status and
// messages, and in FewThreads by the files it wrote too. What they expect is worked out in the
// test process: the WAVE bytes by expected_wave_file(), the causes by library_cause().
TEST(ThreadBudget, AHelperStageGetsAThreadOnlyWhileTheBudgetHasOne) {
  struct Case {
    const char* name;
    unsigned budget;
    unsigned jobsRunning;
    std::vector<bool> helpersStarted;  // start() of each helper, in turn
  };
  const Case cases[] = {
      {"one processor, one job: no helper", 1, 1, {false}},
      {"two processors, one job: one helper", 2, 1, {true, false}},
      {"jobs beyond the processors: no helper", 2, 8, {false, false}},
      {"nothing running: the whole budget", 3, 0, {true, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreadBudget budget(c.budget);
    // Running jobs use up the budget first: with a budget of 2, one job leaves one thread for
    // helpers and eight jobs leave none.
    for (unsigned i = 0; i < c.jobsRunning; ++i) budget.job_started();
    std::vector<std::unique_ptr<PipelineStage<std::byte>>> helpers;
    std::vector<bool> started;
    std::string written;
    for (std::size_t i = 0; i < c.helpersStarted.size(); ++i) {
      helpers.push_back(
          std::make_unique<PipelineStage<std::byte>>([&written](std::span<const std::byte> b) {
            written.append(reinterpret_cast<const char*>(b.data()), b.size());
            return 0;
          }));
      // A helper refused a thread stays in the list, because it must still take its chunk below.
      started.push_back(helpers.back()->start(&budget));
    }
    EXPECT_EQ(started, c.helpersStarted);
    // With or without its thread, a helper does its work.
    const std::string chunk = "abc";
    // Each helper is finished before the next gets its chunk, so the appends to `written`, which
    // they share without a lock, do not overlap.
    for (auto& helper : helpers) {
      EXPECT_EQ(helper->submit(std::as_bytes(std::span(chunk))), 0);
      EXPECT_EQ(helper->finish(), 0);
    }
    EXPECT_EQ(written.size(), chunk.size() * helpers.size());
    // Ended helpers give their threads back.
    helpers.clear();
    // With the jobs ended too, the whole budget must be free again. Exactly c.budget takes succeed
    // and one more fails, which shows a thread lost as well as one given back twice.
    for (unsigned i = 0; i < c.jobsRunning; ++i) budget.job_ended();
    for (unsigned i = 0; i < c.budget; ++i) EXPECT_TRUE(budget.try_take()) << i;
    EXPECT_FALSE(budget.try_take());
  }
}

TEST(JobScheduler, AnExceptionInAConversionFailsThatFileWithItsCause) {
  ThreadBudget budget(2);
  JobScheduler scheduler(2, budget, [](const PlannedFile& file, ConversionBuffers&) {
    if (file.inputPath == "b.vox") throw std::runtime_error("no thread to give");
    ConversionResult converted;
    converted.status = ConversionStatus::converted;
    return converted;
  });
  for (const char* name : {"a.vox", "b.vox", "c.vox"}) {
    PlannedFile file;
    file.kind = PlannedFile::Kind::convert;
    file.inputPath = name;
    scheduler.submit(std::move(file));
  }
  scheduler.close();
  std::vector<std::pair<std::string, ConversionResult>> outcomes;
  while (!scheduler.finished()) {
    if (auto outcome = scheduler.take_next(std::chrono::seconds(10))) {
      outcomes.emplace_back(outcome->file.inputPath, outcome->result);
    }
  }
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].second.status, ConversionStatus::converted);
  EXPECT_EQ(outcomes[1].first, "b.vox");
  EXPECT_EQ(outcomes[1].second.status, ConversionStatus::failed);
  EXPECT_EQ(outcomes[1].second.failedStep, FailedStep::internal);
  EXPECT_EQ(outcomes[1].second.failedPath, "b.vox");
  EXPECT_EQ(outcomes[1].second.detail, "no thread to give");
  EXPECT_EQ(outcomes[2].second.status, ConversionStatus::converted);
}

// A run confined to some processors (a container's CPU set, taskset) sizes its
// jobs and helpers by those, not by all the machine has.
TEST(UsableProcessors, AreThoseTheProcessMayRunOn) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned confined = platform::usable_processors();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(confined, 1u);
  EXPECT_EQ(platform::usable_processors(), static_cast<unsigned>(CPU_COUNT(&before)));
}

// A run whose user may have only `threadLimit` threads in all still converts
// every file, on the threads it got, and says it got fewer than asked.
TEST(FewThreads, TheRunConvertsEveryFileOnTheThreadsItGets) {
  struct Case {
    const char* name;
    // Counts the main thread too: a limit of 3 leaves at most two of the four threads asked for.
    unsigned threadLimit;
    const char* warning;  // a regular expression
  };
  const Case cases[] = {
      {"not one thread besides the main one", 1,
       "sondrel: warning: the system gave 0 of 4 threads; converting 1 file at a time\n"},
      // Other runs of the same user may hold some of the three.
      {"fewer threads than jobs", 3,
       "sondrel: warning: the system gave [0-2] of 4 threads; converting [12] files? at a "
       "time\n"},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "a thread limit needs another user to run as";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory directory;
    // The program runs as another user than the one who made the directory, and must be able to
    // create its output there.
    fs::permissions(directory.path(), fs::perms::all);
    // A large file, whose helper stages find no thread either, and small ones.
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"large.vox", testing::random_vox(3'000'000, 1)},
        {"small1.vox", testing::random_vox(1000, 2)},
        {"small2.vox", testing::random_vox(1000, 3)},
    };
    for (const auto& [name, bytes] : inputs) testing::write_file(directory / name, bytes);
    testing::ProgramOptions options;
    options.workingDirectory = directory.path();
    options.unprivileged = true;
    options.threadLimit = c.threadLimit;
    // The leak checker needs a thread of its own at exit.
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    const auto result = testing::run_sondrel({"-q", "-j", "4", "*.vox"}, options);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    // regex_match() takes the whole of standard error, so any further message fails the test as
    // well.
    EXPECT_TRUE(std::regex_match(result.standardError, std::regex(c.warning)))
        << result.standardError;
    for (const auto& [name, bytes] : inputs) {
      const fs::path output = directory / (fs::path(name).stem().string() + ".wav");
      EXPECT_EQ(testing::read_file(output), testing::expected_wave_file(bytes, false)) << name;
    }
  }
}

// libsndfile's words for a file it cannot open, read one file at a time.
std::string library_cause(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* sound = sf_open(path.string().c_str(), SFM_READ, &info);
  if (sound != nullptr) {
    sf_close(sound);
    return {};
  }
  // With no file to ask, libsndfile gives the error of the last failed open, which is state shared
  // by the whole process. Parallel opens could therefore pick up each other's cause.
  return sf_strerror(nullptr);
}

void write_riff(const fs::path& path, std::uint16_t formatTag, bool withData) {
  // Low byte first, as RIFF wants, whatever the machine's own order: 1 becomes the bytes 01 00.
  auto u16 = [](std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
  auto u32 = [&](std::uint32_t v) {
    return u16(std::uint16_t(v & 0xFFFF)) + u16(std::uint16_t(v >> 16));
  };
  std::string body =
      "WAVEfmt " + u32(16) + u16(formatTag) + u16(1) + u32(8000) + u32(16000) + u16(2) + u16(16);
  if (withData) body += "data" + u32(4) + std::string(4, '\0');
  // The RIFF size counts what follows the size field: 28 bytes without a data chunk, 40 with one.
  testing::write_file(path, "RIFF" + u32(static_cast<std::uint32_t>(body.size())) + body);
}

TEST(EncodeInParallel, EachFailureCarriesItsOwnFilesCause) {
  TemporaryDirectory directory;
  // Four files libsndfile refuses, each for a cause of its own, among four it reads.
  testing::write_file(directory / "b1.wav", std::string(64, 'x') + "\nnotes of the call\n");
  write_riff(directory / "b2.wav", 1, false);
  write_riff(directory / "b3.wav", 0x7777, true);
  testing::write_file(directory / "b4.wav", std::string("FORM\0\0\0\4AIFF", 12));
  std::vector<std::string> causes;
  for (int i = 1; i <= 4; ++i) {
    causes.push_back(library_cause(directory / ("b" + std::to_string(i) + ".wav")));
    ASSERT_FALSE(causes.back().empty()) << i;
  }
  ASSERT_EQ(std::set<std::string>(causes.begin(), causes.end()).size(), 4u);
  for (int i = 1; i <= 4; ++i) {
    const std::string samples = testing::random_vox(4000, static_cast<std::uint32_t>(i));
    testing::write_file(directory / ("g" + std::to_string(i) + ".wav"),
                        testing::expected_wave_file(samples, false));
  }
  // Names built by appending: g++ 12 takes `"literal" + std::string&&` in this
  // loop for an overlapping copy (-Wrestrict), which -Werror would make an error.
  const auto numbered = [](std::string name, int i, const char* end) {
    name += std::to_string(i);
    name += end;
    return name;
  };
  // The race is between encodings on threads of one process: run them so, many
  // times over, all eight at once.
  for (int repetition = 0; repetition < 50; ++repetition) {
    SCOPED_TRACE(numbered("repetition ", repetition, ""));
    std::vector<ConversionResult> results(8);
    {
      std::vector<std::jthread> encodings;
      for (int i = 0; i < 8; ++i) {
        encodings.emplace_back([&, i] {
          const std::string stem = numbered(i < 4 ? "b" : "g", i % 4 + 1, "");
          ConversionBuffers buffers;
          EncodingSettings settings;
          settings.output.overwrite = true;
          results[static_cast<std::size_t>(i)] =
              encode_file((directory / (stem + ".wav")).string(),
                          (directory / (stem + ".vox")).string(), settings, buffers);
        });
      }
    }
    for (int i = 0; i < 4; ++i) {
      const ConversionResult& refused = results[static_cast<std::size_t>(i)];
      EXPECT_EQ(refused.failedStep, FailedStep::readAudio) << i + 1;
      EXPECT_EQ(refused.detail, causes[static_cast<std::size_t>(i)]) << i + 1;
      EXPECT_EQ(results[static_cast<std::size_t>(i + 4)].failedStep, FailedStep::none) << i + 1;
    }
    if (::testing::Test::HasFailure()) break;
  }
  // And the program says each cause against its own file.
  for (int i = 1; i <= 4; ++i) fs::remove(directory / numbered("g", i, ".vox"));
  testing::ProgramOptions options;
  options.workingDirectory = directory.path();
  const auto result = testing::run_sondrel({"-e", "-j", "4", "*.wav"}, options);
  EXPECT_EQ(result.exitStatus, 1);
  for (int i = 1; i <= 4; ++i) {
    std::string line = numbered("Read 'b", i, ".wav' is failed: ");
    line += causes[static_cast<std::size_t>(i - 1)];
    line += "\a\n";
    EXPECT_NE(result.standardOutput.find(line), std::string::npos) << line << result.standardOutput;
  }
}

}  // namespace
}  // namespace sondrel
