// Converting one file: header bytes, streamed samples, and what happens to files on failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "convert/convert_file.h"
#include "convert/wave_header.h"
#include "platform/platform.h"
#include "test_support.h"

namespace sondrel {
namespace {

using testing::read_file;
using testing::StretchMode;
using testing::TemporaryDirectory;
using testing::write_file;

ConversionResult convert(const std::filesystem::path& input, const std::filesystem::path& output,
                         bool removeDc = true, VoxFormat format = VoxFormat::adpcm) {
  ConversionBuffers buffers;
  ::testing::internal::CaptureStdout();
  const ConversionResult result = convert_file(
      input.string(), output.string(),
      {.removeDc = removeDc, .recordingRate = g_stretch6000 ? 6000 : 8000, .format = format},
      buffers);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the converter prints nothing";
  return result;
}

std::string vox_of_size(std::size_t bytes, std::uint32_t seed = 5) {
  return testing::random_vox(bytes, seed);
}

TEST(WaveHeader, HoldsTheHandComputedBytesForA1000ByteInput) {
  // data size 4000 / 5332 = 2 bytes x (2000 samples, + 666 repeats at 6000 Hz)
  const std::vector<std::tuple<bool, std::size_t, std::vector<std::uint8_t>>> cases = {
      {false, 4046, {0x52, 0x49, 0x46, 0x46, 0xC6, 0x0F, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
                     0x66, 0x6D, 0x74, 0x20, 0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                     0x40, 0x1F, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00,
                     0x00, 0x00, 0x64, 0x61, 0x74, 0x61, 0xA0, 0x0F, 0x00, 0x00}},
      {true, 5378, {0x52, 0x49, 0x46, 0x46, 0xFA, 0x14, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
                    0x66, 0x6D, 0x74, 0x20, 0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                    0x40, 0x1F, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00,
                    0x00, 0x00, 0x64, 0x61, 0x74, 0x61, 0xD4, 0x14, 0x00, 0x00}},
  };
  for (const auto& [stretch, fileBytes, header] : cases) {
    StretchMode mode(stretch);
    TemporaryDirectory directory;
    write_file(directory / "in.vox", vox_of_size(1000));
    ASSERT_EQ(convert(directory / "in.vox", directory / "in.wav").status,
              ConversionStatus::converted);
    const std::string wave = read_file(directory / "in.wav");
    ASSERT_EQ(wave.size(), fileBytes);
    EXPECT_EQ(std::vector<std::uint8_t>(wave.begin(), wave.begin() + 46), header);
  }
}

TEST(ConvertFile, AnEmptyInputGivesAHeaderWithZeroData) {
  for (const bool stretch : {false, true}) {
    StretchMode mode(stretch);
    TemporaryDirectory directory;
    write_file(directory / "empty.vox", "");
    ASSERT_EQ(convert(directory / "empty.vox", directory / "empty.wav").status,
              ConversionStatus::converted);
    const std::string wave = read_file(directory / "empty.wav");
    ASSERT_EQ(wave.size(), 46u);
    EXPECT_EQ(wave.substr(4, 4), std::string("\x26\0\0\0", 4));  // RIFF size 38
    EXPECT_EQ(wave.substr(42, 4), std::string("\0\0\0\0", 4));   // data size 0
  }
}

TEST(WaveHeader, SizeLimitFollowsThe32BitFields) {
  // 4 bytes of samples per input byte at 8000 Hz, 2 x (2n + 2n/3) at 6000 Hz; RIFF adds 38.
  EXPECT_LE(data_bytes_for_input(1073741814, false), kMaxDataBytes);
  EXPECT_GT(data_bytes_for_input(1073741815, false), kMaxDataBytes);
  EXPECT_LE(data_bytes_for_input(805306360, true), kMaxDataBytes);
  EXPECT_GT(data_bytes_for_input(805306361, true), kMaxDataBytes);
}

TEST(ConvertFile, StreamsLargeInputsToTheSameBytesAsOneCallDecoding) {
  // Several chunks and a partial one; from 1 MiB on, the high-pass runs on a
  // thread of its own, and the bytes must not change.
  const std::vector<std::pair<std::size_t, VoxFormat>> inputs = {
      {700001, VoxFormat::adpcm}, {1500001, VoxFormat::adpcm}, {1500001, VoxFormat::mulaw}};
  for (const auto& [bytes, format] : inputs) {
    for (const bool stretch : {false, true}) {
      for (const bool removeDc : {false, true}) {
        StretchMode mode(stretch);
        TemporaryDirectory directory;
        const std::string vox = vox_of_size(bytes, 17);
        write_file(directory / "long.vox", vox);
        const ConversionResult result =
            convert(directory / "long.vox", directory / "long.wav", removeDc, format);
        ASSERT_EQ(result.status, ConversionStatus::converted);
        EXPECT_TRUE(read_file(directory / "long.wav") ==
                    testing::expected_wave_file(vox, stretch, removeDc, format))
            << bytes << " bytes of " << (format == VoxFormat::adpcm ? "ADPCM" : "mu-law")
            << (stretch ? ", 6000 Hz" : ", 8000 Hz") << (removeDc ? ", filtered" : ", exact");
      }
    }
  }
}

TEST(ConvertFile, ALargeFileWithOneHelperThreadGivesTheSameBytes) {
  // Two processors and one file: the high-pass gets the one helper thread,
  // and the writing goes to whichever thread waits on the other, which
  // speech and a signal that clips all the time each choose differently.
  const std::string speechLike = vox_of_size(1500001, 23);
  const std::vector<std::uint8_t> noise = testing::random_bytes(1500001, 29);
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"speech-like codes", speechLike}, {"random bytes", std::string(noise.begin(), noise.end())}};
  for (const auto& [name, vox] : inputs) {
    for (const bool stretch : {false, true}) {
      StretchMode mode(stretch);
      TemporaryDirectory directory;
      write_file(directory / "long.vox", vox);
      ThreadBudget budget(2);
      budget.job_started();
      ConversionBuffers buffers;
      buffers.threads = &budget;
      const ConversionResult result =
          convert_file((directory / "long.vox").string(), (directory / "long.wav").string(),
                       {.recordingRate = stretch ? 6000 : 8000, .force = true}, buffers);
      ASSERT_EQ(result.status, ConversionStatus::converted) << name;
      EXPECT_TRUE(read_file(directory / "long.wav") == testing::expected_wave_file(vox, stretch))
          << name << (stretch ? ", 6000 Hz" : ", 8000 Hz");
      EXPECT_TRUE(budget.try_take()) << "the helper's thread is given back";
    }
  }
}

TEST(ConvertFile, ReplacesAnExistingOutputWithNewFilePermissions) {
  TemporaryDirectory directory;
  write_file(directory / "a.vox", vox_of_size(10));
  write_file(directory / "a.wav", testing::previous_conversion(std::string(100000, 'x')));
  ::chmod((directory / "a.wav").c_str(), 0600);
  const mode_t savedMask = ::umask(027);
  const ConversionResult result = convert(directory / "a.vox", directory / "a.wav");
  ::umask(savedMask);
  ASSERT_EQ(result.status, ConversionStatus::converted);
  EXPECT_EQ(read_file(directory / "a.wav"), testing::expected_wave_file(vox_of_size(10), false));
  struct stat status {};
  ASSERT_EQ(::stat((directory / "a.wav").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(testing::directory_listing(directory.path()),
            (std::vector<std::string>{"a.vox", "a.wav"}));
}

struct FailureCase {
  const char* name;
  std::string inputName;
  std::string outputName;
  ConversionStatus status;
  FailedStep step;
  std::string failedName;  // the file the failure names, in the test's directory
  int error;
};

TEST(ConvertFile, FailuresLeaveEveryFileAsItWas) {
  const std::string tooLong(300, 'n');
  const std::vector<FailureCase> cases = {
      {"missing input", "missing.vox", "missing.wav", ConversionStatus::failed,
       FailedStep::openInput, "missing.vox", ENOENT},
      {"input is a directory", "taken", "taken.wav", ConversionStatus::failed,
       FailedStep::openInput, "taken", EISDIR},
      {"input is a FIFO", "fifo", "fifo.wav", ConversionStatus::failed, FailedStep::openInput,
       "fifo", platform::kNotOrdinaryFile},
      {"output directory missing", "a.vox", "nowhere/a.wav", ConversionStatus::failed,
       FailedStep::openOutput, "nowhere/a.wav", ENOENT},
      {"output name too long for the file system", "a.vox", tooLong + ".wav",
       ConversionStatus::failed, FailedStep::openOutput, tooLong + ".wav", ENAMETOOLONG},
      {"output name taken by a directory", "a.vox", "taken", ConversionStatus::failed,
       FailedStep::rename, "taken", EISDIR},
      {"output is the input itself", "self.wav", "self.wav", ConversionStatus::skippedOwnInput,
       FailedStep::none, "", 0},
      {"output is a link to the input", "a.vox", "link.wav", ConversionStatus::skippedOwnInput,
       FailedStep::none, "", 0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory directory;
    write_file(directory / "a.vox", vox_of_size(3000));
    write_file(directory / "self.wav", "not really a wave file");
    std::filesystem::create_directory(directory / "taken");
    write_file(directory / "taken" / "keep", "inside");
    std::filesystem::create_symlink("a.vox", directory / "link.wav");
    ASSERT_EQ(::mkfifo((directory / "fifo").c_str(), 0600), 0);
    const auto before = testing::directory_listing(directory.path());

    const ConversionResult result = convert(directory / c.inputName, directory / c.outputName);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.failedStep, c.step);
    EXPECT_EQ(result.failedPath, c.failedName.empty() ? "" : (directory / c.failedName).string());
    EXPECT_EQ(result.error, c.error) << platform::error_text(result.error);
    EXPECT_EQ(testing::directory_listing(directory.path()), before);
    EXPECT_EQ(read_file(directory / "a.vox"), vox_of_size(3000));
    EXPECT_EQ(read_file(directory / "self.wav"), "not really a wave file");
    EXPECT_EQ(read_file(directory / "taken" / "keep"), "inside");
  }
}

TEST(ConvertFile, RefusesAnInputWhoseWaveFileWouldPassThe32BitSizes) {
  TemporaryDirectory directory;
  const auto input = directory / "huge.vox";
  write_file(input, "");
  std::filesystem::resize_file(input, 1073741815);  // sparse: costs no disk
  const ConversionResult result = convert(input, directory / "huge.wav");
  EXPECT_EQ(result.status, ConversionStatus::failed);
  EXPECT_EQ(result.failedStep, FailedStep::size);
  EXPECT_EQ(result.failedPath, input.string());
  EXPECT_EQ(testing::directory_listing(directory.path()), std::vector<std::string>{"huge.vox"});
}

}  // namespace
}  // namespace sondrel
