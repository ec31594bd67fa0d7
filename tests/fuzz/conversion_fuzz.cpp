// Fuzzes a whole conversion of arbitrary file contents, checking the WAVE file and the input after
// it.
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../test_support.h"
#include "codecs/container_signatures.h"
#include "codecs/dc_blocker.h"
#include "codecs/decoder.h"
#include "codecs/stretch.h"
#include "convert/convert_file.h"
#include "convert/wave_header.h"

namespace {

using sondrel::testing::require;

// A file that cannot be opened reads as an empty string, so absence has to be checked separately.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The first call makes the folder and silences stdout; later calls return the same path. The
// process id keeps parallel fuzzers out of each other's files.
const std::filesystem::path& directory() {
  static const std::filesystem::path path = [] {
    auto made =
        std::filesystem::temp_directory_path() / ("sondrel-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made);
    std::freopen("/dev/null", "w", stdout);  // the progress lines are not under test
    return made;
  }();
  return path;
}

}  // namespace

// The first byte picks the mode (6000 Hz, high-pass, --force, -r auto); the rest is the
// file's contents. With -r auto the file is converted at the rate heard, from the
// samples decoded to hear it: they must give what decoding at that rate gives.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  sondrel::g_stretch6000 = (data[0] & 1) != 0;
  const bool highPass = (data[0] & 2) != 0;
  const bool force = (data[0] & 4) != 0;
  const bool rateFromContent = (data[0] & 8) != 0;
  const std::string contents(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto input = directory() / "in.vox";
  const auto output = directory() / "in.wav";
  {
    std::ofstream file(input, std::ios::binary | std::ios::trunc);
    file << contents;
  }
  std::filesystem::remove(output);
  static sondrel::ConversionBuffers buffers;
  sondrel::ConversionSettings settings{
      .removeDc = highPass, .recordingRate = sondrel::g_stretch6000 ? 6000 : 8000, .force = force};
  settings.rateFromContent = rateFromContent;
  const auto result = sondrel::convert_file(input.string(), output.string(), settings, buffers);
  const auto head = std::span(data + 1, std::min(size - 1, sondrel::kSignatureBytes));
  if (!force && sondrel::recognise_container(head)) {
    // A file that starts like another format is refused, and nothing is made for it.
    require(result.status == sondrel::ConversionStatus::notVoxData);
    require(!std::filesystem::exists(output));
    require(read_all(input) == contents);
    return 0;
  }
  require(result.status == sondrel::ConversionStatus::converted);

  // The rate given, or under -r auto the one heard.
  const bool at6000 = result.recordingRate == 6000;
  require(rateFromContent || at6000 == sondrel::g_stretch6000);
  std::vector<std::int16_t> samples(sondrel::max_decoded_samples(contents.size()));
  sondrel::AdpcmState state;
  sondrel::DcBlocker filter = sondrel::make_dc_blocker(at6000 ? 6000 : 8000);
  samples.resize(sondrel::decode_vox_chunk(std::span(data + 1, size - 1), samples, state,
                                           highPass ? &filter : nullptr, at6000));
  const auto dataBytes = static_cast<std::uint32_t>(2 * samples.size());
  const auto header = sondrel::serialize_wave_header(sondrel::make_wave_header(dataBytes),
                                                     sondrel::make_data_chunk_header(dataBytes));
  std::string expected(reinterpret_cast<const char*>(header.data()), header.size());
  expected.append(reinterpret_cast<const char*>(samples.data()), dataBytes);  // little-endian host
  require(read_all(output) == expected);
  require(read_all(input) == contents);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory()))
    ++entries;
  require(entries == 2);  // no temporary file left behind
  return 0;
}
