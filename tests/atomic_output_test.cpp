// The atomic output file and a stage writing to it on their own: published, dropped, errors
// carried.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <numeric>

#include "convert/atomic_output.h"
#include "convert/conversion_steps.h"
#include "convert/pipeline_stage.h"
#include "test_support.h"

namespace sondrel {
namespace {

using testing::read_file;
using testing::TemporaryDirectory;
using testing::write_file;

std::span<const std::byte> bytes_of(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(AtomicOutput, PublishedReplacesTheDestinationAndDroppedLeavesIt) {
  for (const bool publish : {true, false}) {
    SCOPED_TRACE(publish ? "published" : "dropped");
    TemporaryDirectory directory;
    const auto destination = directory / "out.wav";
    write_file(destination, "the old file");
    {
      AtomicOutput output(destination.string());
      ASSERT_EQ(output.create(), 0);
      ASSERT_EQ(output.write(bytes_of("the new ")), 0);
      ASSERT_EQ(output.write(bytes_of("file")), 0);
      EXPECT_EQ(read_file(destination), "the old file");  // nothing shows before publishing
      ASSERT_EQ(output.close(), 0);
      if (publish) {
        ASSERT_EQ(output.publish(), 0);
      }
    }
    EXPECT_EQ(read_file(destination), publish ? "the new file" : "the old file");
    EXPECT_EQ(testing::directory_listing(directory.path()), std::vector<std::string>{"out.wav"});
  }
}

// A file that appears under the name while the output is being written (another
// program, another run) is not replaced unless replacing was asked for;
// whether the output was made with a temporary name or none, nothing of it
// stays behind.
TEST(AtomicOutput, PublishingWithoutReplacingLeavesAFileMadeMeanwhile) {
  for (const bool unnamed : {false, true}) {
    for (const bool nameTaken : {true, false}) {
      SCOPED_TRACE(std::string(unnamed ? "made without a name, " : "made with a temporary name, ") +
                   (nameTaken ? "name taken meanwhile" : "name free"));
      TemporaryDirectory directory;
      const auto destination = directory / "prompt.vox";
      {
        AtomicOutput output(destination.string());
        ASSERT_EQ(output.create(false, unnamed), 0);
        ASSERT_EQ(output.write(bytes_of("encoded")), 0);
        // A file made without a name shows nowhere while it is written.
        EXPECT_EQ(testing::directory_listing(directory.path()).size(), unnamed ? 0u : 1u);
        if (nameTaken) write_file(destination, "the recording");
        ASSERT_EQ(output.close(), 0);
        EXPECT_EQ(output.publish_without_replacing(), nameTaken ? EEXIST : 0);
      }
      EXPECT_EQ(read_file(destination), nameTaken ? "the recording" : "encoded");
      EXPECT_EQ(testing::directory_listing(directory.path()),
                std::vector<std::string>{"prompt.vox"});
    }
  }
}

TEST(AtomicOutput, AnOutputMadeWithoutANameAndDroppedLeavesNothing) {
  TemporaryDirectory directory;
  {
    AtomicOutput output((directory / "out.wav").string());
    ASSERT_EQ(output.create(false, true), 0);
    ASSERT_EQ(output.write(bytes_of("never published")), 0);
    ASSERT_EQ(output.close(), 0);
  }
  EXPECT_TRUE(testing::directory_listing(directory.path()).empty());
}

// Lowers this process's file size limit for a while; writes past it fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedHandler_);
  }

 private:
  rlimit saved_{};
  void (*savedHandler_)(int) = nullptr;
};

// An earlier output judged replaceable before the work, then changed under the
// name while the conversion ran (an editor saving a master there): judged
// again before it is replaced.
TEST(FinishOutput, AFileChangedUnderTheNameMeanwhileIsJudgedAgain) {
  const std::string earlier = testing::expected_wave_file(testing::random_vox(100, 5), false);
  const std::string other = testing::expected_wave_file(testing::random_vox(200, 6), false);
  // 16-bit stereo at 44100 Hz, which no conversion writes.
  const std::string studio = std::string(
                                 "RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xac\0\0"
                                 "\x10\xb1\x02\0\x04\0\x10\0data\x08\0\0\0",
                                 44) +
                             std::string(8, '\x11');
  struct Case {
    const char* name;
    std::string meanwhile;  // written under the name after the judgement; "" for nothing
    bool published;
  };
  const Case cases[] = {
      {"left as it was", "", true},
      {"a studio master saved over it", studio, false},
      {"another conversion output saved over it", other, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory directory;
    const std::string input = (directory / "a.vox").string();
    const std::string destination = (directory / "a.wav").string();
    write_file(input, testing::random_vox(300, 1));
    write_file(destination, earlier);
    Replacing replacing;
    ASSERT_EQ(check_standing(input, destination, OutputPolicy{}, OutputType::wave, replacing),
              std::nullopt);
    ASSERT_TRUE(replacing.allowed);
    std::optional<AtomicOutput> output;
    ASSERT_EQ(create_output(output, OutputPolicy{}, destination), std::nullopt);
    ASSERT_EQ(output->write(bytes_of("the new file")), 0);
    if (!c.meanwhile.empty()) {
      // Another inode, as an editor's save gives.
      std::filesystem::remove(destination);
      write_file(destination, c.meanwhile);
    }
    platform::File inputFile;
    ASSERT_EQ(inputFile.open_for_reading(input), 0);
    const auto failed =
        finish_output(*output, inputFile, std::nullopt, replacing, destination, OutputType::wave);
    if (c.published) {
      EXPECT_EQ(failed, std::nullopt);
      EXPECT_EQ(read_file(destination), "the new file");
    } else {
      ASSERT_TRUE(failed.has_value());
      EXPECT_EQ(failed->failedStep, FailedStep::notAnOutput);
      EXPECT_EQ(failed->detail, "44100 Hz, 2 channels");
      EXPECT_EQ(read_file(destination), c.meanwhile);
    }
  }
}

TEST(WritingStage, WritesInOrderAndCarriesAWriteErrorToTheNextSubmit) {
  TemporaryDirectory directory;
  std::vector<std::string> chunks;
  for (char letter = 'a'; letter < 'e'; ++letter) chunks.emplace_back(40'000, letter);
  for (const bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "past the file size limit" : "plain");
    const auto destination = directory / (limited ? "limited.wav" : "plain.wav");
    AtomicOutput output(destination.string());
    ASSERT_EQ(output.create(), 0);
    std::optional<FileSizeLimit> limit;
    if (limited) limit.emplace(100'000);  // the third chunk crosses it
    PipelineStage<std::byte> writer(
        [&output](std::span<const std::byte> bytes) { return output.write(bytes); });
    ASSERT_TRUE(writer.start(nullptr));
    std::vector<int> submitted;
    for (const std::string& chunk : chunks) submitted.push_back(writer.submit(bytes_of(chunk)));
    const int finished = writer.finish();
    limit.reset();
    if (!limited) {
      EXPECT_EQ(submitted, (std::vector<int>{0, 0, 0, 0}));
      EXPECT_EQ(finished, 0);
      ASSERT_EQ(output.close(), 0);
      ASSERT_EQ(output.publish(), 0);
      EXPECT_EQ(read_file(destination),
                std::accumulate(chunks.begin(), chunks.end(), std::string()));
    } else {
      // The third write fails; the fourth submit hears of it and hands nothing over.
      EXPECT_EQ(submitted, (std::vector<int>{0, 0, 0, EFBIG}));
      EXPECT_EQ(finished, EFBIG);
    }
  }
}

}  // namespace
}  // namespace sondrel
