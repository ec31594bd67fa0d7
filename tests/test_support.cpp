// Helpers shared by the tests: temporary directories, file contents, speech fixtures, SNR,
// and the WAVE files the reference decoder makes.
#include "test_support.h"

#include "cli/messages.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>

namespace sondrel::testing {

TemporaryDirectory::TemporaryDirectory() {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate =
        std::filesystem::temp_directory_path() /
        ("sondrel-test-" + std::to_string(entropy()) + std::to_string(entropy()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // Tests may leave read-only directories behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    throw std::runtime_error("cannot read " + path.string());
  }
  if (std::filesystem::is_regular_file(path)) {
    std::string contents(std::filesystem::file_size(path), '\0');
    stream.read(contents.data(), static_cast<std::streamsize>(contents.size()));
    return contents;
  }
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!stream.flush()) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::vector<std::uint8_t> random_bytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> bytes(count);
  std::generate(bytes.begin(), bytes.end(),
                [&] { return static_cast<std::uint8_t>(byte(generator)); });
  return bytes;
}

std::string random_vox(std::size_t count, std::uint32_t seed) {
  // Codes drawn the way a recording's codes fall: mostly small steps of either
  // sign, now and then a large one, so that every code occurs and the sound
  // wanders like a signal rather than clipping like noise.
  std::mt19937 generator(seed);
  std::discrete_distribution<int> magnitude({400, 300, 150, 80, 40, 20, 7, 3});
  std::bernoulli_distribution negative(0.5);
  std::string bytes(count, '\0');
  for (char& byte : bytes) {
    const auto code = [&] { return magnitude(generator) | (negative(generator) ? 8 : 0); };
    const int high = code();
    byte = static_cast<char>(high << 4 | code());
  }
  return bytes;
}

std::vector<std::string> directory_listing(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> speech_fixture_names() {
  return {"english", "german", "french", "spanish", "italian"};
}

std::vector<std::int16_t> load_speech_fixture(const std::string& name) {
  const std::string bytes =
      read_file(std::filesystem::path(SONDREL_FIXTURE_DIR) / "speech" / (name + ".raw"));
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto low = static_cast<std::uint8_t>(bytes[2 * i]);
    const auto high = static_cast<std::uint8_t>(bytes[2 * i + 1]);
    samples[i] = static_cast<std::int16_t>(low | high << 8);
  }
  return samples;
}

double snr_db(const std::vector<std::int16_t>& original, const std::vector<std::int16_t>& decoded) {
  const std::size_t length = std::min(original.size(), decoded.size());
  double signal = 0;
  double noise = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const double error = static_cast<double>(decoded[i]) - original[i];
    signal += static_cast<double>(original[i]) * original[i];
    noise += error * error;
  }
  return 10.0 * std::log10(signal / std::max(noise, 1.0));
}

}  // namespace sondrel::testing

#include "codecs/dc_blocker.h"
#include "codecs/decoder.h"
#include "codecs/encoder.h"
#include "codecs/g711.h"
#include "codecs/tables.h"
#include "reference_decoder.h"

namespace sondrel {

std::size_t decode_vox_buffer(std::span<const std::uint8_t> input, std::span<std::int16_t> output,
                              AdpcmState& state) {
  return decode_vox_chunk(input, output, state, nullptr, g_stretch6000);
}

std::size_t encode_vox_buffer(std::span<const std::int16_t> samples, std::span<std::uint8_t> output,
                              AdpcmState& state) {
  return encode_with_rule(samples, output, state, decode_nibble);
}

}  // namespace sondrel

namespace sondrel::testing {

namespace {

void append_le(std::string& bytes, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void append_samples(std::string& bytes, std::span<const std::int16_t> samples) {
  for (const std::int16_t sample : samples) {
    append_le(bytes, static_cast<std::uint16_t>(sample), 2);
  }
}

}  // namespace

std::string wave_header(std::uint32_t dataBytes, std::uint32_t rate) {
  std::string header = "RIFF";
  append_le(header, dataBytes + 38, 4);
  header += "WAVEfmt ";
  append_le(header, 18, 4);
  for (const std::uint32_t field : {1u, 1u}) append_le(header, field, 2);  // PCM, mono
  append_le(header, rate, 4);
  append_le(header, 2 * rate, 4);
  for (const std::uint32_t field : {2u, 16u, 0u}) append_le(header, field, 2);
  header += "data";
  append_le(header, dataBytes, 4);
  return header;
}

void reference_wave_pieces(std::string_view vox, bool stretch6000,
                           const std::function<void(std::string_view)>& sink) {
  const std::size_t codes = 2 * vox.size();
  const std::size_t samples = stretch6000 ? codes + codes / 3 : codes;
  sink(wave_header(static_cast<std::uint32_t>(2 * samples)));
  // Pieces of a multiple of three codes, so that each repeat falls inside one.
  constexpr std::size_t kPieceBytes = 3 * 65536;
  AdpcmState state;
  std::vector<std::int16_t> decoded(2 * kPieceBytes);
  std::string piece;
  for (std::size_t at = 0; at < vox.size(); at += kPieceBytes) {
    const std::string_view part = vox.substr(at, kPieceBytes);
    const auto input = std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
    const auto count = decode_one_code_at_a_time(input, decoded, state);
    piece.clear();
    for (std::size_t i = 0; i < count; ++i) {
      append_le(piece, static_cast<std::uint16_t>(decoded[i]), 2);
      if (stretch6000 && i % 3 == 2) append_le(piece, static_cast<std::uint16_t>(decoded[i]), 2);
    }
    sink(piece);
  }
}

std::string reference_wave_file(std::string_view vox, bool stretch6000) {
  std::string file;
  reference_wave_pieces(vox, stretch6000, [&](std::string_view piece) { file += piece; });
  return file;
}

std::string reference_wave_mismatch(const std::filesystem::path& path, std::string_view vox,
                                    bool stretch6000) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return "cannot read " + path.string();
  std::string found;
  std::size_t offset = 0;
  std::string mismatch;
  reference_wave_pieces(vox, stretch6000, [&](std::string_view expected) {
    if (!mismatch.empty()) return;
    found.resize(expected.size());
    stream.read(found.data(), static_cast<std::streamsize>(found.size()));
    found.resize(static_cast<std::size_t>(stream.gcount()));
    const auto [mine, theirs] = std::ranges::mismatch(found, expected);
    if (mine != found.end() || theirs != expected.end()) {
      const auto at = offset + static_cast<std::size_t>(mine - found.begin());
      mismatch = found.size() < expected.size() && mine == found.end()
                     ? "the file ends at byte " + std::to_string(at)
                     : "the file differs at byte " + std::to_string(at);
    }
    offset += expected.size();
  });
  if (mismatch.empty() && stream.peek() != std::ifstream::traits_type::eof()) {
    mismatch = "the file goes on past byte " + std::to_string(offset);
  }
  return mismatch;
}

std::vector<std::int16_t> repeat_every_third(const std::vector<std::int16_t>& samples) {
  std::vector<std::int16_t> stretched;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    stretched.push_back(samples[i]);
    if (i % 3 == 2) stretched.push_back(samples[i]);
  }
  return stretched;
}

std::vector<std::int16_t> reference_samples(const std::string& voxBytes, VoxFormat format) {
  const std::vector<std::uint8_t> input(voxBytes.begin(), voxBytes.end());
  std::vector<std::int16_t> samples;
  switch (format) {
    case VoxFormat::adpcm: {
      samples.resize(2 * input.size());
      AdpcmState state;
      decode_vox_codes(input, samples, state);
      break;
    }
    case VoxFormat::adpcmLowFirst: {
      // The standard's running sum, each byte's low code first.
      std::int32_t last = 0;
      std::int32_t stepIndex = 0;
      for (const std::uint8_t byte : input) {
        for (const std::uint8_t code :
             {static_cast<std::uint8_t>(byte & 15u), static_cast<std::uint8_t>(byte >> 4)}) {
          last = std::clamp(last + reference_difference(code, stepIndex), -2048, 2047);
          samples.push_back(static_cast<std::int16_t>(last * 16));
        }
      }
      break;
    }
    case VoxFormat::mulaw:
    case VoxFormat::alaw:
      // G.711 written plainly from the laws, one byte a sample.
      for (const std::uint8_t byte : input) {
        samples.push_back(format == VoxFormat::mulaw ? expand_mulaw(byte) : expand_alaw(byte));
      }
      break;
    case VoxFormat::pcm8:
      // Unsigned: 128 is silence; each step is 256 in 16 bits.
      for (const std::uint8_t byte : input)
        samples.push_back(static_cast<std::int16_t>((byte - 128) * 256));
      break;
    case VoxFormat::pcm16:
      // Signed, the low byte first; an odd last byte is no sample.
      for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
        samples.push_back(
            static_cast<std::int16_t>(static_cast<std::uint16_t>(input[i] | input[i + 1] << 8)));
      }
      break;
  }
  return samples;
}

std::string expected_wave_file(const std::string& voxBytes, bool stretch6000, bool removeDc,
                               VoxFormat format, std::uint32_t rate) {
  std::vector<std::int16_t> codes = reference_samples(voxBytes, format);
  if (removeDc) {
    DcBlocker filter = make_dc_blocker(stretch6000 || rate == 6000 ? 6000 : 8000);
    for (std::int16_t& sample : codes) sample = dc_block(filter, sample);
  }
  const std::vector<std::int16_t> samples = stretch6000 ? repeat_every_third(codes) : codes;
  std::string file = wave_header(static_cast<std::uint32_t>(2 * samples.size()), rate);
  file.reserve(file.size() + 2 * samples.size());
  append_samples(file, samples);
  return file;
}

std::string previous_conversion(std::string_view samples) {
  std::string data(samples);
  if (data.size() % 2 != 0) data += '\0';
  return wave_header(static_cast<std::uint32_t>(data.size())) + data;
}

std::string previous_flac_conversion(std::string_view samples) {
  // "fLaC", then the last metadata block (type 0, STREAMINFO) of 34 bytes:
  // block sizes and frame sizes, then 20 bits of rate (8000), 3 of channels - 1
  // (0), 5 of bits - 1 (15) and 36 of sample count, then an MD5 of zeros.
  std::string flac = "fLaC";
  flac += std::string("\x80\x00\x00\x22", 4);
  flac += std::string("\x10\x00\x10\x00\x00\x00\x00\x00\x00\x00", 10);
  const std::uint32_t packed = (8000U << 12) | (0U << 9) | (15U << 4);
  for (int shift = 24; shift >= 0; shift -= 8) flac += static_cast<char>((packed >> shift) & 0xFF);
  flac += std::string(4 + 16, '\0');
  return flac + std::string(samples);
}

std::string summary_line(std::size_t files, std::size_t failed) {
  // Then each failure named again, the first ten of them, and how many more.
  const std::size_t named = std::min<std::size_t>(failed, kFailuresNamed);
  std::string failures =
      named == 0 ? "" : "(sondrel: failed: [^\n]*\n){" + std::to_string(named) + "}";
  if (failed > named) {
    failures += "sondrel: failed: … and " + std::to_string(failed - named) + " more\n";
  }
  return "sondrel: " + std::to_string(files) + (files == 1 ? " file" : " files") +
         ": \\d+ converted, \\d+ skipped, \\d+ up to date, " + std::to_string(failed) +
         " failed; [^\n]*\n" + failures;
}

std::string g711_compress(const std::vector<std::int16_t>& samples, VoxFormat format) {
  const auto& table = format == VoxFormat::mulaw ? kMuLawExpansion : kALawExpansion;
  std::vector<std::pair<std::int16_t, std::uint8_t>> sorted;
  for (int code = 0; code < 256; ++code) {
    sorted.emplace_back(table[static_cast<std::size_t>(code)], static_cast<std::uint8_t>(code));
  }
  std::sort(sorted.begin(), sorted.end());
  std::string bytes;
  bytes.reserve(samples.size());
  for (const std::int16_t sample : samples) {
    auto above = std::lower_bound(sorted.begin(), sorted.end(), std::pair{sample, std::uint8_t{0}});
    if (above == sorted.end()) --above;
    auto best = above;
    if (above != sorted.begin() &&
        std::abs(std::prev(above)->first - sample) < std::abs(above->first - sample)) {
      best = std::prev(above);
    }
    bytes.push_back(static_cast<char>(best->second));
  }
  return bytes;
}

std::string test_name_of(std::string_view rowName) {
  std::string name;
  for (const char character : rowName) {
    if (std::isalnum(static_cast<unsigned char>(character)) != 0) {
      name += character;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (name.ends_with('_')) name.pop_back();
  return name;
}

std::vector<std::uint8_t> nearest_code_vox(std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> bytes(encoded_byte_count(samples.size()));
  AdpcmState state;
  encode_vox_buffer(samples, bytes, state);
  return bytes;
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double worst_of(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

std::int16_t multiplied_difference(std::uint8_t code, std::int32_t& stepIndex) {
  const std::int32_t step = kStepSizes[static_cast<std::size_t>(stepIndex)];
  const std::int32_t magnitude = ((2 * (code & 7) + 1) * step) >> 3;
  stepIndex = std::clamp(stepIndex + kIndexAdjust[code & 7u], kMinStepIndex, kMaxStepIndex);
  return static_cast<std::int16_t>(code & 8 ? -magnitude : magnitude);
}

std::vector<std::int16_t> test_tone(double hertz, double seconds, double amplitude) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 8000));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(
        amplitude * std::sin(2 * M_PI * hertz * static_cast<double>(i) / 8000.0));
  }
  return samples;
}

std::string repeated_vox(std::size_t count, std::uint32_t seed) {
  const std::string period = random_vox(1'000'003, seed);
  std::string bytes;
  bytes.reserve(count);
  while (bytes.size() < count)
    bytes.append(period, 0, std::min(period.size(), count - bytes.size()));
  return bytes;
}

double band_share_db(const std::vector<std::int16_t>& samples, double lowHz, double highHz,
                     double rate) {
  const std::size_t n = std::min<std::size_t>(samples.size(), 8000);
  const std::size_t start = (samples.size() - n) / 2;
  std::vector<double> windowed(n);
  double total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double hann =
        0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    windowed[i] = hann * samples[start + i];
    total += windowed[i] * windowed[i];
  }
  double band = 0;
  const auto firstBin = static_cast<std::size_t>(lowHz * static_cast<double>(n) / rate);
  const auto lastBin = static_cast<std::size_t>(highHz * static_cast<double>(n) / rate);
  for (std::size_t bin = firstBin; bin < lastBin && bin <= n / 2; ++bin) {
    std::complex<double> sum = 0;
    const double w = -2 * M_PI * static_cast<double>(bin) / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i)
      sum += windowed[i] * std::polar(1.0, w * static_cast<double>(i));
    // Both halves of the spectrum; Parseval: total = sum |X|^2 / n.
    band += 2 * std::norm(sum) / static_cast<double>(n);
  }
  return 10 * std::log10(band / total);
}

}  // namespace sondrel::testing
