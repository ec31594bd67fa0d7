// Sound files for the encoding tests and figures: written and read through libsndfile,
// resampled, the speech fixtures in several forms, and the encoder's round trip.
#include "sound_files.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>

#include "audio/resampler.h"
#include "codecs/decoder.h"
#include "codecs/encoder.h"
#include "convert/encode_file.h"
#include "reference_decoder.h"
#include "test_support.h"

namespace sondrel::testing {

// Writes interleaved samples (full scale ±1) as a sound file of the given kind.
void write_sound(const std::filesystem::path& path, const std::vector<float>& samples, int channels,
                 int rate, int format) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
  sf_close(file);
}

void write_pcm16(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
                 int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
  sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

// What a file holds, as the library reads it: channels averaged, at its own rate.
std::vector<float> read_mono(const std::filesystem::path& path, int& rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  std::vector<float> mono(static_cast<std::size_t>(info.frames));
  for (std::size_t i = 0; i < mono.size(); ++i) {
    float sum = 0;
    for (int channel = 0; channel < info.channels; ++channel) {
      sum +=
          frames[i * static_cast<std::size_t>(info.channels) + static_cast<std::size_t>(channel)];
    }
    mono[i] = sum / static_cast<float>(info.channels);
  }
  rate = info.samplerate;
  return mono;
}

std::vector<float> resample(const std::vector<float>& samples, int from, int to) {
  if (from == to) return samples;
  Resampler resampler(from, to);
  std::vector<float> out;
  resampler.process(samples, out);
  resampler.finish(out);
  return out;
}

std::vector<float> to_float(const std::vector<std::int16_t>& samples) {
  std::vector<float> out(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(),
                 [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
  return out;
}

// The 12-bit signal, in 16-bit units, that the standard's decoder is to reproduce.
std::vector<std::int16_t> twelve_bit(const std::vector<float>& samples) {
  std::vector<std::int16_t> out(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(), [](float s) {
    return static_cast<std::int16_t>(16 * std::clamp(std::lround(s * 2048.0), -2048L, 2047L));
  });
  return out;
}

// The standard decoder from its reset state, without the high-pass: --exact.
std::vector<std::int16_t> decode_exact(const std::string& vox) {
  std::vector<std::int16_t> samples(2 * vox.size());
  AdpcmState state;
  decode_vox_codes(std::span(reinterpret_cast<const std::uint8_t*>(vox.data()), vox.size()),
                   samples, state);
  return samples;
}

// The speech fixture as a file of the given form; stereo gets a quieter,
// delayed copy on the right, so that averaging the channels matters.
void write_speech(const std::filesystem::path& path, const std::string& voice,
                  const InputForm& form) {
  const std::vector<float> left = resample(to_float(load_speech_fixture(voice)), 8000, form.rate);
  std::vector<float> samples;
  for (std::size_t i = 0; i < left.size(); ++i) {
    samples.push_back(left[i]);
    if (form.channels == 2) samples.push_back(i >= 40 ? 0.5f * left[i - 40] : 0.0f);
  }
  write_sound(path, samples, form.channels, form.rate, form.format);
}

RoundTrip round_trip(const std::filesystem::path& input, int rate, ConversionBuffers& buffers) {
  std::filesystem::path output = input;
  output.replace_extension(".vox");
  std::filesystem::remove(output);
  RoundTrip trip;
  trip.status = encode_file(input.string(), output.string(), {.rate = rate}, buffers).status;
  int fileRate = 0;
  const std::vector<float> mono = read_mono(input, fileRate);
  trip.reference = twelve_bit(resample(mono, fileRate, rate));
  const std::string vox = read_file(output);
  trip.voxBytes = vox.size();
  trip.snrDb = snr_db(trip.reference, decode_exact(vox));
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(vox.data()), vox.size());
  std::vector<std::int16_t> played = reference_twelve_bit(bytes, reference_multiplied_difference);
  for (std::int16_t& sample : played) sample = static_cast<std::int16_t>(sample * 16);
  trip.multipliedSnrDb = snr_db(trip.reference, played);
  return trip;
}

double multiplication_rule_snr_db(const std::vector<std::int16_t>& reference) {
  std::string theirs(encoded_byte_count(reference.size()), '\0');
  AdpcmState state;
  encode_with_rule(reference,
                   std::span(reinterpret_cast<std::uint8_t*>(theirs.data()), theirs.size()), state,
                   multiplied_difference);
  return snr_db(reference, decode_exact(theirs));
}

}  // namespace sondrel::testing
