// The atomic output file and a stage writing to it on their own: published, dropped, errors
// carried.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <numeric>

#include "convert/atomic_output.h"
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
// program, another run) is not replaced unless replacing was asked for.
TEST(AtomicOutput, PublishingWithoutReplacingLeavesAFileMadeMeanwhile) {
  for (const bool nameTaken : {true, false}) {
    SCOPED_TRACE(nameTaken ? "name taken meanwhile" : "name free");
    TemporaryDirectory directory;
    const auto destination = directory / "prompt.vox";
    {
      AtomicOutput output(destination.string());
      ASSERT_EQ(output.create(), 0);
      ASSERT_EQ(output.write(bytes_of("encoded")), 0);
      if (nameTaken) write_file(destination, "the recording");
      ASSERT_EQ(output.close(), 0);
      EXPECT_EQ(output.publish_without_replacing(), nameTaken ? EEXIST : 0);
    }
    EXPECT_EQ(read_file(destination), nameTaken ? "the recording" : "encoded");
    EXPECT_EQ(testing::directory_listing(directory.path()), std::vector<std::string>{"prompt.vox"});
  }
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
