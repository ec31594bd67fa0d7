// One audio file in, one VOX (or G.711) file out, and what became of it.
#include "convert/encode_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <optional>
#include <span>

#include "audio/resampler.h"
#include "audio/sound_file.h"
#include "codecs/container_signatures.h"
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

// The read stage and the resample stage: the file's signal, mono and at the
// output's rate, chunk by chunk.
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
    const std::span<float> read = read_stage();
    if (!resampler_) {
      // Each sample read is one sample encoded: the quantiser replaces what is
      // not finite and counts it once, even where its stand-in clips too.
      chunk = read;
      ended_ = read.empty();
      return !ended_;
    }
    chunk = resample_stage(read);
    return true;
  }

  // Samples that were NaN or infinite on their way into the resampler.
  std::uint64_t replaced() const { return replaced_; }

 private:
  // Frames as read, each the average of its channels: empty at the end.
  std::span<float> read_stage() {
    const std::size_t frames = sound_.read_mono(buffers_.mono, buffers_.interleaved);
    return std::span<float>(buffers_.mono).first(frames);
  }

  // The frames at the output's rate; after the last, what the filter still holds.
  std::span<const float> resample_stage(std::span<float> read) {
    for (float& sample : read) {
      if (!std::isfinite(sample)) {
        sample = finite_sample(sample);
        ++replaced_;
      }
    }
    buffers_.resampled.clear();
    if (read.empty()) {
      resampler_->finish(buffers_.resampled);
      ended_ = true;
    } else {
      resampler_->process(read, buffers_.resampled);
    }
    return buffers_.resampled;
  }

  SoundFile& sound_;
  ConversionBuffers& buffers_;
  std::optional<Resampler> resampler_;
  std::uint64_t replaced_ = 0;
  bool ended_ = false;
};

// The encode stage: scales to the format's integer range, rounding and
// clipping, and encodes.
class SampleEncoder {
 public:
  SampleEncoder(const EncodingSettings& settings, double factor, ConversionBuffers& buffers)
      : format_(settings.format), buffers_(buffers) {
    const VoxFormat format = settings.format;
    if (format == VoxFormat::adpcm && settings.effort > 0) {
      search_.emplace(SearchSettings{beam_width_for_effort(settings.effort), settings.decoder});
    } else if (settings.decoder == DecoderTarget::multiplication) {
      greedyRule_ = decode_nibble_multiplied;
    }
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
    if (search_) {
      buffers_.encoded.clear();
      search_->encode(pcm, buffers_.encoded);
      return buffers_.encoded.size();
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
    if (search_) {
      buffers_.encoded.clear();
      search_->finish(buffers_.encoded);
      return buffers_.encoded.size();
    }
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
  // Where clipping starts, 1 = full scale: a sample is rounded to the nearest
  // step, so it clips from half a step above the highest one.
  double clip_limit() const { return (static_cast<double>(high_) + 0.5) / fullScale_; }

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
    return encode_with_rule(samples, buffers_.encoded, adpcm_, greedyRule_);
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
  DifferenceRule greedyRule_ = decode_nibble;
  std::optional<LookaheadEncoder> search_;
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

// A WAVE file of format tag 0x17 is VOX data already: libsndfile reads no such
// file, and the cause it gives would mislead.
bool holds_labelled_vox(platform::File& file) {
  std::array<std::uint8_t, 512> head{};
  std::size_t bytesRead = 0;
  if (file.read_at(0, std::as_writable_bytes(std::span(head)), bytesRead) != 0) return false;
  return find_labelled_vox(std::span(head).first(bytesRead)).has_value();
}

// The input, opened as a file and read as audio.
struct AudioInput {
  platform::File file;
  std::uint64_t bytes = 0;
  platform::FileTime time;
  SoundFile sound;
};

std::optional<ConversionResult> open_audio(const std::string& inputPath, AudioInput& input) {
  if (auto failed = open_input(inputPath, input.file, input.bytes, input.time)) {
    return failed;
  }
  if (std::string why = input.sound.open(input.file, input.bytes); !why.empty()) {
    if (holds_labelled_vox(input.file)) {
      why = "it already holds VOX data (a WAVE file of format 0x17); convert it without --encode";
    }
    return failed_result(FailedStep::readAudio, inputPath, 0, std::move(why));
  }
  return std::nullopt;
}

// Standard input: an ordinary file is read as any other, from where it stands;
// a pipe once, from start to end.
std::optional<ConversionResult> open_standard_input(const std::string& inputPath, bool normalize,
                                                    AudioInput& input) {
  input.file.use_standard_input();
  if (auto refused = refuse_standard_output_as_input(input.file, inputPath)) {
    return refused;
  }
  std::uint64_t start = 0;
  std::string why;
  if (input.file.ordinary_file_position(start)) {
    if (const int error = input.file.status(input.bytes, input.time)) {
      return failed_result(FailedStep::read, inputPath, error);
    }
    input.bytes -= std::min(input.bytes, start);
    why = input.sound.open(input.file, input.bytes, start);
  } else if (normalize) {
    why = "--normalize reads its input twice: standard input needs a file; save it first";
  } else {
    why = input.sound.open_stream(input.file);
  }
  if (!why.empty()) {
    return failed_result(FailedStep::readAudio, inputPath, 0, std::move(why));
  }
  return std::nullopt;
}

// The factor on the signal: the gain, and with --normalize what brings the
// peak to kNormalizedPeakDb, which takes a first pass over the file.
std::optional<ConversionResult> find_factor(AudioInput& input, const std::string& inputPath,
                                            const EncodingSettings& settings,
                                            ConversionBuffers& buffers, double& factor) {
  factor = settings.gain;
  if (!settings.normalize) {
    return std::nullopt;
  }
  const double peak = peak_of(input.sound, settings.rate, buffers);
  if (peak > 0) {
    factor *= std::pow(10.0, kNormalizedPeakDb / 20) / peak;
  }
  if (!input.sound.rewind()) {
    return failed_result(FailedStep::readAudio, inputPath, 0,
                         input.sound.read_error());
  }
  return std::nullopt;
}

// The write stage: the encoded bytes to the output, counted.
int write_stage(AtomicOutput& output, std::span<const std::uint8_t> encoded,
                std::uint64_t& outputBytes) {
  outputBytes += encoded.size();
  return output.write(std::as_bytes(encoded));
}

// Read -> resample -> encode -> write until the input ends (the encoder's
// tail is the caller's, after the read is known good), on the job's own thread: encoding is
// quick beside reading through the library, so more threads would not pay.
std::optional<ConversionResult> run_stages(SignalSource& source, SampleEncoder& encoder,
                                           AtomicOutput& output, const std::string& outputPath,
                                           ConversionBuffers& buffers, std::uint64_t& outputBytes) {
  const auto encoded = [&buffers](std::size_t bytes) {
    return std::span<const std::uint8_t>(buffers.encoded).first(bytes);
  };
  std::span<const float> chunk;
  while (source.next(chunk)) {
    if (const int error = write_stage(output, encoded(encoder.encode(chunk)), outputBytes)) {
      return failed_result(FailedStep::write, outputPath, error);
    }
    if (platform::pending_interrupt() != 0) {
      return result_with_status(ConversionStatus::interrupted);
    }
  }
  return std::nullopt;
}

// The --gain, in tenths of a dB as it is printed, that keeps `loudest` (as
// encoded at `gain`) below `limit`: read back from its printed form, it must
// not clip a single sample.
double gain_below_clipping(double gain, double loudest, double limit) {
  const double gainDb = 20 * std::log10(gain);
  double advisedDb = std::floor((gainDb + 20 * std::log10(limit / loudest)) * 10) / 10;
  const auto clips = [&](double candidateDb) {
    // Rounded to the tenth the message shows, as the option would read it.
    const double printed = std::round(candidateDb * 10) / 10;
    return loudest * std::pow(10.0, (printed - gainDb) / 20) >= limit * (1 - 1e-9);
  };
  for (int step = 0; step < 3 && clips(advisedDb); ++step) advisedDb -= 0.1;
  return std::round(advisedDb * 10) / 10;
}

// What the encoder saw: samples clipped and replaced, the peak, and when some
// clipped, the gain that brings the loudest sample to full scale, a little under.
void note_levels(ConversionResult& result, const SampleEncoder& encoder, const SignalSource& source,
                 double gain) {
  result.clippedSamples = encoder.clipped();
  result.nonFiniteSamples = encoder.replaced() + source.replaced();
  result.peak = encoder.peak();
  if (result.clippedSamples > 0) {
    result.gainToAvoidClippingDb =
        gain_below_clipping(gain, encoder.loudest(), encoder.clip_limit());
  }
}

// Encodes into a new output, published once complete.
ConversionResult write_vox(AudioInput& input, double factor, ConversionResult result,
                           const std::string& inputPath, const std::string& outputPath,
                           const EncodingSettings& settings, ConversionBuffers& buffers) {
  SignalSource source(input.sound, settings.rate, buffers);
  if (!source.setup_error().empty()) {
    return failed_result(FailedStep::resample, inputPath, 0,
                         source.setup_error());
  }
  std::optional<AtomicOutput> output;
  if (auto failed = create_output(output, settings.output, outputPath)) {
    return *failed;
  }
  SampleEncoder encoder(settings, factor, buffers);
  if (auto stopped =
          run_stages(source, encoder, *output, outputPath, buffers, result.outputBytes)) {
    return *stopped;
  }
  if (std::string why = input.sound.read_error(); !why.empty()) {
    return failed_result(FailedStep::readAudio, inputPath, 0, std::move(why));
  }
  // The encoder's last byte, once the input is known to have been read whole.
  // The encoder may move the buffer as it fills it: the view is taken after.
  const std::size_t tailBytes = encoder.finish();
  const auto tail = std::span<const std::uint8_t>(buffers.encoded).first(tailBytes);
  if (const int error = write_stage(*output, tail, result.outputBytes)) {
    return failed_result(FailedStep::write, outputPath, error);
  }
  const bool keepDate = settings.output.keepDate && !settings.output.fromStandardInput;
  const auto keepTime = keepDate ? std::optional(input.time) : std::nullopt;
  if (auto failed =
          finish_output(*output, input.file, keepTime, settings.output.overwrite, outputPath)) {
    return *failed;
  }
  if (buffers.bytesConverted != nullptr) {
    buffers.bytesConverted->fetch_add(input.bytes, std::memory_order_relaxed);
  }
  note_levels(result, encoder, source, settings.gain);
  return result;
}

}  // namespace

ConversionResult encode_file(const std::string& inputPath, const std::string& outputPath,
                             const EncodingSettings& settings, ConversionBuffers& buffers) {
  if (!settings.output.toStandardOutput) {
    // An encoding replaces only with --overwrite, whatever stood there at first.
    bool replaceExisting = false;
    if (auto answer = check_standing(inputPath, outputPath, settings.output, OutputType::vox,
                                     replaceExisting)) {
      return *answer;
    }
  }
  AudioInput input;
  if (auto failed = settings.output.fromStandardInput
                        ? open_standard_input(inputPath, settings.normalize, input)
                        : open_audio(inputPath, input)) {
    return *failed;
  }
  ConversionResult planned;
  planned.format = settings.format;
  planned.inputBytes = input.bytes;
  if (auto answer = check_before_writing(planned, outputPath, settings.output)) {
    return *answer;
  }
  double factor = 1;
  if (auto failed = find_factor(input, inputPath, settings, buffers, factor)) {
    return *failed;
  }
  return write_vox(input, factor, planned, inputPath, outputPath, settings, buffers);
}

}  // namespace sondrel
