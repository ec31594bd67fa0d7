// Sound files for the encoding tests and figures: written and read through libsndfile,
// resampled, the speech fixtures in several forms, and the encoder's round trip.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/conversion_buffers.h"
#include "convert/conversion_result.h"
#include "convert/convert_file.h"

namespace sondrel::testing {

// Writes interleaved samples (full scale ±1) as a sound file of the given kind.
void write_sound(const std::filesystem::path& path, const std::vector<float>& samples, int channels,
                 int rate, int format);

void write_pcm16(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
                 int rate);

// What a file holds, as the library reads it: channels averaged, at its own rate.
std::vector<float> read_mono(const std::filesystem::path& path, int& rate);

std::vector<float> resample(const std::vector<float>& samples, int from, int to);

std::vector<float> to_float(const std::vector<std::int16_t>& samples);

// The 12-bit signal, in 16-bit units, that the standard's decoder is to reproduce.
std::vector<std::int16_t> twelve_bit(const std::vector<float>& samples);

// The standard decoder from its reset state, without the high-pass: --exact.
std::vector<std::int16_t> decode_exact(const std::string& vox);

struct InputForm {
  const char* name;
  int rate;
  int channels;
  int format;
};

inline constexpr InputForm kInputForms[] = {
    {"44.1 kHz stereo 16-bit", 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"48 kHz 24-bit", 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    {"22.05 kHz 32-bit float", 22050, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"8 kHz mono 16-bit", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
};

// The speech fixture as a file of the given form; stereo gets a quieter,
// delayed copy on the right, so that averaging the channels matters.
void write_speech(const std::filesystem::path& path, const std::string& voice,
                  const InputForm& form);

// An input encoded to VOX at `rate` beside it, decoded again with --exact's decoder.
struct RoundTrip {
  ConversionStatus status = ConversionStatus::failed;
  std::size_t voxBytes = 0;
  std::vector<std::int16_t> reference;  // the input at `rate`, in 12 bits
  double snrDb = 0;                     // of the decoded VOX against `reference`
  double multipliedSnrDb = 0;           // the same, decoded by the multiplication rule
};

RoundTrip round_trip(const std::filesystem::path& input, int rate, ConversionBuffers& buffers);

// What a multiplication-rule encoder of the other family makes of `reference`,
// under the same decoder.
double multiplication_rule_snr_db(const std::vector<std::int16_t>& reference);

}  // namespace sondrel::testing
