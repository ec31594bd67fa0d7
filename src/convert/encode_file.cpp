// One audio file in, one VOX (or G.711) file out, and what became of it.
#include "convert/encode_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <span>

#include "audio/resampler.h"
#include "audio/sound_file.h"
#include "codecs/encoder.h"
#include "codecs/g711.h"
#include "codecs/pcm_scale.h"
#include "codecs/tables.h"
#include "convert/atomic_output.h"
#include "convert/conversion_steps.h"
#include "platform/platform.h"

namespace sondrel {

namespace {

// Frames read at a time: small enough to stay in cache with every channel.
constexpr std::size_t kFramesPerRead = 8192;
// Most samples one read may resample into: a file at a very low rate is read
// in fewer frames, so that memory stays small whatever the ratio.
constexpr double kMostResampledPerRead = 65536;

// A NaN or an infinity read from a float file stands for silence or for full
// scale. Left as it is, one such sample would reach the resampler's filter and
// spread over some 150 ms, or make the level infinite under --normalize.
float finite_sample(float sample) {
  if (std::isnan(sample)) {
    return 0.0f;
  }
  if (std::isinf(sample)) {
    return sample > 0 ? 1.0f : -1.0f;
  }
  return sample;
}

// The file's signal, mono and at the output's rate, chunk by chunk.
class SignalSource {
 public:
  SignalSource(SoundFile& sound, int rate, ConversionBuffers& buffers)
      : sound_(sound), buffers_(buffers) {
    // A file already at the output's rate passes untouched, sample for sample.
    std::size_t frames = kFramesPerRead;
    if (sound.sample_rate() != rate) {
      resampler_.emplace(sound.sample_rate(), rate);
      const double ratio = static_cast<double>(rate) / sound.sample_rate();
      frames = std::clamp<std::size_t>(static_cast<std::size_t>(kMostResampledPerRead / ratio), 1,
                                       kFramesPerRead);
    }
    buffers_.mono.resize(frames);
  }

  const std::string& setup_error() const {
    static const std::string kNone;
    return resampler_ ? resampler_->error() : kNone;
  }

  // False once everything has come out. A chunk may be empty while the
  // resampler's filter fills.
  bool next(std::span<const float>& chunk) {
    if (ended_) {
      return false;
    }
    const std::size_t frames = sound_.read_mono(buffers_.mono, buffers_.interleaved);
    const auto read = std::span<float>(buffers_.mono).first(frames);
    if (!resampler_) {
      // Each sample read is one sample encoded: the quantiser replaces what is
      // not finite and counts it once, even where its stand-in clips too.
      chunk = read;
      ended_ = frames == 0;
      return !ended_;
    }
    for (float& sample : read) {
      if (!std::isfinite(sample)) {
        sample = finite_sample(sample);
        ++replaced_;
      }
    }
    buffers_.resampled.clear();
    if (frames == 0) {
      resampler_->finish(buffers_.resampled);
      ended_ = true;
    } else {
      resampler_->process(read, buffers_.resampled);
    }
    chunk = buffers_.resampled;
    return true;
  }

  // Samples that were NaN or infinite on their way into the resampler.
  std::uint64_t replaced() const { return replaced_; }

 private:
  SoundFile& sound_;
  ConversionBuffers& buffers_;
  std::optional<Resampler> resampler_;
  std::uint64_t replaced_ = 0;
  bool ended_ = false;
};

// Scales to the format's integer range, rounding and clipping, and encodes.
class SampleEncoder {
 public:
  SampleEncoder(VoxFormat format, double factor, ConversionBuffers& buffers)
      : format_(format), buffers_(buffers) {
    // ADPCM carries a 12-bit signal; G.711 is compressed from 16 bits.
    const double fullScale = format == VoxFormat::adpcm ? -kSignalMin : kSampleFullScale;
    scale_ = factor * fullScale;
    low_ = format == VoxFormat::adpcm ? kSignalMin : -32768;
    high_ = format == VoxFormat::adpcm ? kSignalMax : 32767;
    fullScale_ = fullScale;
  }

  // Encodes `chunk` into buffers.encoded; returns the bytes made. ADPCM stores
  // two samples a byte, so an odd one waits for the next chunk.
  std::size_t encode(std::span<const float> chunk) {
    std::vector<std::int16_t>& pcm = buffers_.pcm;
    pcm.resize(carried_ + chunk.size());
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      pcm[carried_ + i] = quantize(chunk[i]);
    }
    if (format_ != VoxFormat::adpcm) {
      buffers_.encoded.resize(pcm.size());
      const G711Law law = format_ == VoxFormat::mulaw ? G711Law::mu : G711Law::a;
      std::transform(pcm.begin(), pcm.end(), buffers_.encoded.begin(),
                     [law](std::int16_t sample) { return compress_g711(sample, law); });
      return pcm.size();
    }
    const std::size_t even = pcm.size() & ~std::size_t{1};
    const std::size_t made = encode_samples(std::span(pcm).first(even));
    carried_ = pcm.size() - even;
    if (carried_ != 0) {
      pcm[0] = pcm[even];
    }
    return made;
  }

  // The last odd sample, if one waits; its byte's second code repeats it.
  std::size_t finish() {
    if (carried_ == 0) {
      return 0;
    }
    carried_ = 0;
    return encode_samples(std::span(buffers_.pcm).first(1));
  }

  std::uint64_t clipped() const { return clipped_; }
  std::uint64_t replaced() const { return replaced_; }
  double peak() const { return static_cast<double>(peak_) / fullScale_; }
  // The largest finite sample before clipping, 1 = full scale.
  double loudest() const { return loudest_ / fullScale_; }

 private:
  std::int16_t quantize(float sample) {
    const bool replaced = !std::isfinite(sample);
    const double scaled = static_cast<double>(finite_sample(sample)) * scale_;
    long value = 0;
    bool clipped = true;
    if (scaled >= static_cast<double>(high_) + 0.5) {
      value = high_;
    } else if (scaled <= static_cast<double>(low_) - 0.5) {
      value = low_;
    } else {
      clipped = false;
      if (!std::isnan(scaled)) {
        value = std::lround(scaled);
      }
    }
    if (replaced) {
      ++replaced_;
    } else {
      loudest_ = std::max(loudest_, std::abs(scaled));
      if (clipped) ++clipped_;
    }
    peak_ = std::max(peak_, std::abs(value));
    return static_cast<std::int16_t>(format_ == VoxFormat::adpcm ? value * kSampleGain : value);
  }

  std::size_t encode_samples(std::span<const std::int16_t> samples) {
    buffers_.encoded.resize(encoded_byte_count(samples.size()));
    return encode_vox_buffer(samples, buffers_.encoded, adpcm_);
  }

  VoxFormat format_;
  ConversionBuffers& buffers_;
  double scale_ = 1;
  double fullScale_ = 1;
  long low_ = 0;
  long high_ = 0;
  long peak_ = 0;
  double loudest_ = 0;
  std::uint64_t clipped_ = 0;
  std::uint64_t replaced_ = 0;
  std::size_t carried_ = 0;
  AdpcmState adpcm_;
};

// The first pass of --normalize: the loudest sample of the signal that will be
// encoded, 1 being full scale.
double peak_of(SoundFile& sound, int rate, ConversionBuffers& buffers) {
  SignalSource source(sound, rate, buffers);
  double peak = 0;
  std::span<const float> chunk;
  while (source.next(chunk)) {
    for (const float sample : chunk) {
      peak = std::max(peak, static_cast<double>(std::abs(finite_sample(sample))));
    }
    if (platform::pending_interrupt() != 0) {
      break;
    }
  }
  return peak;
}

}  // namespace

ConversionResult encode_file(const std::string& inputPath, const std::string& outputPath,
                             const EncodingSettings& settings, ConversionBuffers& buffers) {
  const platform::OutputStanding standing =
      standing_of_output(inputPath, outputPath, settings.output.outputFolder);
  if (auto noWork =
          needs_no_work(standing, inputPath, outputPath, settings.output.skipIfUpToDate)) {
    return *noWork;
  }
  // Through a link below the output folder, what stands there is not ours to
  // judge: creating the output fails on the link.
  if (!settings.overwrite && !link_below_output_folder(outputPath, settings.output.outputFolder) &&
      (standing.outputIsFile || platform::names_existing_entry(outputPath))) {
    return failed_result(kConversionFailed, FailedStep::exists, outputPath, EEXIST);
  }

  platform::File input;
  std::uint64_t inputBytes = 0;
  platform::FileTime inputTime;
  if (auto failed = open_input(inputPath, input, inputBytes, inputTime)) {
    return *failed;
  }
  SoundFile sound;
  if (std::string why = sound.open(input, inputBytes); !why.empty()) {
    return failed_result(kConversionFailed, FailedStep::readAudio, inputPath, 0, std::move(why));
  }
  if (const int error = platform::check_new_name(outputPath)) {
    return failed_result(kConversionFailed, FailedStep::openOutput, outputPath, error);
  }
  ConversionResult result;
  result.format = settings.format;
  result.inputBytes = inputBytes;
  if (settings.output.dryRun) {
    if (auto link = link_below_output_folder(outputPath, settings.output.outputFolder)) {
      return failed_result(kConversionFailed, FailedStep::linkBelowOutput, *link,
                           platform::kLinkBelowOutputFolder);
    }
    return result;
  }

  double factor = settings.gain;
  if (settings.normalize) {
    const double peak = peak_of(sound, settings.rate, buffers);
    if (peak > 0) {
      factor *= std::pow(10.0, kNormalizedPeakDb / 20) / peak;
    }
    if (!sound.rewind()) {
      return failed_result(kConversionFailed, FailedStep::readAudio, inputPath, 0,
                           sound.read_error());
    }
  }
  SignalSource source(sound, settings.rate, buffers);
  if (!source.setup_error().empty()) {
    return failed_result(kConversionFailed, FailedStep::resample, inputPath, 0,
                         source.setup_error());
  }

  AtomicOutput output(outputPath, settings.output.outputFolder);
  if (auto failed = create_output(output, settings.output.createFolders, outputPath)) {
    return *failed;
  }
  SampleEncoder encoder(settings.format, factor, buffers);
  const auto write = [&](std::size_t bytes) {
    result.outputBytes += bytes;
    return output.write(std::as_bytes(std::span(buffers.encoded).first(bytes)));
  };
  std::span<const float> chunk;
  while (source.next(chunk)) {
    if (const int error = write(encoder.encode(chunk))) {
      return failed_result(kConversionFailed, FailedStep::write, outputPath, error);
    }
    if (platform::pending_interrupt() != 0) {
      result.status = kInterrupted;
      return result;
    }
  }
  if (std::string why = sound.read_error(); !why.empty()) {
    return failed_result(kConversionFailed, FailedStep::readAudio, inputPath, 0, std::move(why));
  }
  if (const int error = write(encoder.finish())) {
    return failed_result(kConversionFailed, FailedStep::write, outputPath, error);
  }
  if (auto failed = finish_output(
          output, input, settings.output.keepDate ? std::optional(inputTime) : std::nullopt,
          settings.overwrite, outputPath)) {
    return *failed;
  }
  if (buffers.bytesConverted != nullptr) {
    buffers.bytesConverted->fetch_add(inputBytes, std::memory_order_relaxed);
  }
  result.clippedSamples = encoder.clipped();
  result.nonFiniteSamples = encoder.replaced() + source.replaced();
  result.peak = encoder.peak();
  if (result.clippedSamples > 0) {
    // The gain that brings the loudest sample to full scale, a little under.
    const double headroomDb = 20 * std::log10(settings.gain) - 20 * std::log10(encoder.loudest());
    result.gainToAvoidClippingDb = std::floor(headroomDb * 10) / 10;
  }
  return result;
}

}  // namespace sondrel
