// Helpers shared by the tests: temporary directories, file contents, speech fixtures, SNR,
// and the WAVE files the reference decoder makes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/decoder.h"
#include "codecs/format_detection.h"
#include "codecs/stretch.h"

namespace sondrel {

// One-call decoding for tests: stores every third sample twice when
// g_stretch6000 is set. `output` must hold at least
// max_decoded_samples(input.size()) samples.
std::size_t decode_vox_buffer(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                              AdpcmState& state);

// Encodes with the standard rule, the nearest code for each sample, so that
// decode_vox_codes reproduces the encoder's reconstruction bit for bit.
std::size_t encode_vox_buffer(std::span<const std::int16_t> samples, std::span<std::uint8_t> output,
                              AdpcmState& state);

}  // namespace sondrel

namespace sondrel::testing {

// The first line of every run.
inline const std::string kBanner =
    "Sondrel " SONDREL_VERSION
    ": converts Dialogic VOX (4-bit ADPCM) recordings into 16-bit PCM WAVE files\n";
// The first line of an encoding run.
inline const std::string kEncodeBanner =
    "Sondrel " SONDREL_VERSION
    ": encodes audio files into Dialogic VOX (4-bit ADPCM or G.711) recordings\n";

// A fresh directory under the system's temporary directory, removed with its contents.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets g_stretch6000 for the lifetime of the object.
class StretchMode {
 public:
  explicit StretchMode(bool stretch) : saved_(g_stretch6000) { g_stretch6000 = stretch; }
  StretchMode(const StretchMode&) = delete;
  StretchMode& operator=(const StretchMode&) = delete;
  ~StretchMode() { g_stretch6000 = saved_; }

 private:
  bool saved_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::vector<std::uint8_t> random_bytes(std::size_t count, std::uint32_t seed);
// Random VOX data that decodes like a recording (every code occurs, small steps
// most often), so that it is taken for ADPCM; random_bytes() for any bytes.
std::string random_vox(std::size_t count, std::uint32_t seed);

// Names of the files in a directory, sorted, to see what a run left behind.
std::vector<std::string> directory_listing(const std::filesystem::path& directory);

// The committed speech recordings: 16-bit mono PCM at 8000 Hz.
std::vector<std::string> speech_fixture_names();
std::vector<std::int16_t> load_speech_fixture(const std::string& name);

// Signal-to-noise ratio in dB of `decoded` against `original`, over their common length.
double snr_db(const std::vector<std::int16_t>& original, const std::vector<std::int16_t>& decoded);

// Share of the signal's power between two frequencies, in dB, from a windowed
// DFT of (at most) 8000 samples from its middle.
double band_share_db(const std::vector<std::int16_t>& samples, double lowHz, double highHz,
                     double rate);

}  // namespace sondrel::testing

namespace sondrel::testing {

// Every third sample stored twice: the 6000 Hz stretching, written plainly.
std::vector<std::int16_t> repeat_every_third(const std::vector<std::int16_t>& samples);

// The summary a batch of `files` ends with, as a regular expression: its line,
// then each failure named again.
std::string summary_line(std::size_t files, std::size_t failed);

// The samples of `voxBytes` in `format`: ADPCM from the decoder, the other
// formats written here plainly from their definitions.
std::vector<std::int16_t> reference_samples(const std::string& voxBytes, VoxFormat format);
// What a converted file must hold, built here field by field from those samples;
// `rate` is what its header says.
std::string expected_wave_file(const std::string& voxBytes, bool stretch6000, bool removeDc = true,
                               VoxFormat format = VoxFormat::adpcm, std::uint32_t rate = 8000);

// An earlier output of a conversion, which a new one may replace: a WAVE file
// of 16-bit mono at 8000 Hz whose sample bytes are `samples` (padded to even).
std::string previous_conversion(std::string_view samples = "the previous conversion");
// The same as a FLAC file: the stream's header, then `samples` as bytes.
std::string previous_flac_conversion(std::string_view samples = "the previous conversion");

// Samples as µ-law or A-law bytes: for each, the code whose expansion comes nearest.
std::string g711_compress(const std::vector<std::int16_t>& samples, VoxFormat format);

// A table row's name as a test's: its letters and digits, every other run of
// characters one underscore, none at the ends.
std::string test_name_of(std::string_view rowName);

// Names each case of a parameterised test after its row's `name`.
struct RowTestName {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return test_name_of(info.param.name);
  }
};

// The nearest-code encoder's bytes for `samples`, from the reset state.
std::vector<std::uint8_t> nearest_code_vox(std::span<const std::int16_t> samples);

double median_of(std::vector<double> values);
double worst_of(const std::vector<double>& values);

// The other family of encoders' rule: a multiplication, which rounds
// differently from the standard's sum of shifted steps. Same tables, same
// index adaptation; the signature of decode_nibble.
std::int16_t multiplied_difference(std::uint8_t code, std::int32_t& stepIndex);

// A sine at 8000 samples per second.
std::vector<std::int16_t> test_tone(double hertz, double seconds, double amplitude);

// `count` bytes of random_vox() with a period of an odd number of bytes: a large
// input made quickly, whose repeats never line up with a reader's chunks.
std::string repeated_vox(std::size_t count, std::uint32_t seed);

// Ends a fuzz target at the first check that fails: there, no test framework runs.
inline void require(bool condition) {
  if (!condition) std::abort();
}

// The 46-byte header of a 16-bit mono WAVE file labelled `rate` samples per second.
std::string wave_header(std::uint32_t dataBytes, std::uint32_t rate = 8000);

// What an --exact conversion of ADPCM `vox` holds, made by the reference decoder
// alone (at 6000 Hz every third sample twice), handed to `sink` in pieces so
// that a large file is never held whole.
void reference_wave_pieces(std::string_view vox, bool stretch6000,
                           const std::function<void(std::string_view)>& sink);
std::string reference_wave_file(std::string_view vox, bool stretch6000);

// Empty when the file at `path` holds reference_wave_file(vox, stretch6000);
// otherwise where it first differs. The file is read piece by piece.
std::string reference_wave_mismatch(const std::filesystem::path& path, std::string_view vox,
                                    bool stretch6000);

}  // namespace sondrel::testing
