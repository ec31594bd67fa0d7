// The bundled examples decoded with --exact, pinned by the SHA-256 of each whole WAVE file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "sha256.h"
#include "test_support.h"

namespace sondrel {
namespace {

using testing::read_file;
using testing::sha256_hex;

struct Example {
  const char* name;  // under examples/, in a folder named by its rate
  bool at6000;
  const char* digest;
};

// What `sondrel --exact` must make of the bundled examples: the SHA-256 of each
// whole WAVE file (the 6000 Hz one with every third sample stored twice). The
// digests come from the reference decoder (reference_decoder.h, with its own
// tables) and wave_header() alone, never from the program: they were made by
// running ExactExamples.TheReferenceDecoderGivesThePinnedDigests with empty
// digests, which prints the ones it computes, and checked with sha256sum.
constexpr Example kExamples[] = {
    {"8000/hold_message.vox", false,
     "a666557ee81dee79da0afa2b5297ea1a4dee902ba0f470b4a987f3f37698762e"},
    {"8000/menu.vox", false, "b91da8a3585f72d6df1b5075cab064f3abe91247240d5b3bfc92a48ff14cf398"},
    {"6000/slow_line.vox", true,
     "e5ad65fccb07e23de52a2e4f4b14020627583d935594b528f81b16a74b08de3b"},
};

std::string example_bytes(const Example& example) {
  return read_file(std::filesystem::path(SONDREL_EXAMPLES_DIR) / example.name);
}

TEST(ExactExamples, TheReferenceDecoderGivesThePinnedDigests) {
  for (const Example& example : kExamples) {
    EXPECT_EQ(sha256_hex(testing::reference_wave_file(example_bytes(example), example.at6000)),
              example.digest)
        << example.name;
  }
}

TEST(ExactExamples, SondrelGivesThePinnedDigests) {
  for (const Example& example : kExamples) {
    SCOPED_TRACE(example.name);
    testing::TemporaryDirectory directory;
    testing::write_file(directory / "in.vox", example_bytes(example));
    std::vector<std::string> arguments = {"--exact", "-q", "in.vox"};
    if (example.at6000) arguments.push_back("6000");
    testing::ProgramOptions options;
    options.workingDirectory = directory.path();
    const auto result = testing::run_sondrel(arguments, options);
    ASSERT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
    EXPECT_EQ(testing::sha256_of_file(directory / "in.wav"), example.digest);
  }
}

}  // namespace
}  // namespace sondrel
