// Running out of memory mid-batch: the run ends with status 3 and leaves no partial output.
// A test program of its own, because it replaces the global operator new.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "cli/batch.h"
#include "test_support.h"

namespace {

// Allocations of a conversion's buffers fail while this is set; small ones still work.
bool g_refuseLargeAllocations = false;
constexpr std::size_t kLargeAllocation = 64 * 1024;

}  // namespace

void* operator new(std::size_t bytes) {
  if (g_refuseLargeAllocations && bytes >= kLargeAllocation) throw std::bad_alloc();
  if (void* memory = std::malloc(bytes == 0 ? 1 : bytes)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace sondrel {
namespace {

TEST(OutOfMemory, EndsTheRunWithStatus3AndNoPartialOutput) {
  testing::TemporaryDirectory directory;
  const auto voxBytes = testing::random_bytes(5000, 3);
  testing::write_file(directory / "a.vox", std::string(voxBytes.begin(), voxBytes.end()));
  testing::write_file(directory / "b.vox", std::string(voxBytes.begin(), voxBytes.end()));
  testing::write_file(directory / "a.wav", testing::previous_conversion());
  const auto savedDirectory = std::filesystem::current_path();
  std::filesystem::current_path(directory.path());

  const char* const argv[] = {"sondrel", "*.vox"};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  g_refuseLargeAllocations = true;
  const int status = run_batch(2, argv);
  g_refuseLargeAllocations = false;
  const std::string console = ::testing::internal::GetCapturedStdout();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  std::filesystem::current_path(savedDirectory);

  EXPECT_EQ(status, 3);
  EXPECT_EQ(errors, "Abnormal program termination\n");
  EXPECT_EQ(console.substr(console.find('\n') + 1), "a.vox -> a.wav : \n");
  EXPECT_EQ(testing::read_file(directory / "a.wav"), testing::previous_conversion());
  EXPECT_EQ(testing::directory_listing(directory.path()),
            (std::vector<std::string>{"a.vox", "a.wav", "b.vox"}));
}

}  // namespace
}  // namespace sondrel
