// One audio file in, one VOX (or G.711) file out, and what became of it.
#include "convert/encode_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "audio/resampler.h"
#include "audio/sound_file.h"
#include "codecs/container_signatures.h"
#include "codecs/g711.h"
#include "codecs/lookahead_encoder.h"
#include "codecs/pcm_scale.h"
#include "codecs/speech_level.h"
#include "codecs/tables.h"
#include "convert/atomic_output.h"
#include "convert/conversion.h"
#include "convert/conversion_steps.h"
#include "platform/platform.h"

namespace sondrel {

namespace {

// Frames read at a time: small enough to stay in cache with every channel.
constexpr std::size_t kFramesPerRead = 8192;
// Most samples one read may resample into: a file at a very low rate is read
// in fewer frames, so that memory stays small whatever the ratio.
constexpr double kMostResampledPerRead = 65536;

// The read stage and the resample stage: the file's signal, mono and at the
// output's rate, chunk by chunk; with a window, only the frames in it.
class SignalSource {
 public:
  SignalSource(SoundFile& sound, int rate, ConversionBuffers& buffers,
               std::optional<SampleSpan> window = std::nullopt)
      : sound_(sound), buffers_(buffers), window_(window) {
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
  // Frames as read, each the average of its channels: empty at the end, or
  // past the window's end. Frames before the window are read and passed over.
  std::span<float> read_stage() {
    for (;;) {
      if (window_ && position_ >= window_->end) return {};
      const std::size_t frames = sound_.read_mono(buffers_.mono, buffers_.interleaved);
      const std::uint64_t start = position_;
      position_ += frames;
      const std::span<float> read = std::span<float>(buffers_.mono).first(frames);
      if (!window_ || frames == 0) return read;
      const std::uint64_t from = std::max(start, window_->first);
      const std::uint64_t to = std::min(position_, window_->end);
      if (from < to) return read.subspan(from - start, to - from);
    }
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
  std::optional<SampleSpan> window_;
  std::uint64_t position_ = 0;  // frames read so far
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
    if (format == VoxFormat::adpcm) {
      adpcm_ = make_adpcm_encoder(settings.effort, settings.decoder);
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
    pcm.resize(chunk.size());
    std::transform(chunk.begin(), chunk.end(), pcm.begin(),
                   [this](float sample) { return quantize(sample); });
    if (format_ != VoxFormat::adpcm) {
      buffers_.encoded.resize(pcm.size());
      const G711Law law = format_ == VoxFormat::mulaw ? G711Law::mu : G711Law::a;
      std::transform(pcm.begin(), pcm.end(), buffers_.encoded.begin(),
                     [law](std::int16_t sample) { return compress_g711(sample, law); });
      return pcm.size();
    }
    buffers_.encoded.clear();
    adpcm_->encode(pcm, buffers_.encoded);
    return buffers_.encoded.size();
  }

  // What the ADPCM encoder still holds, into buffers.encoded; returns the bytes made.
  std::size_t finish() {
    buffers_.encoded.clear();
    if (adpcm_) {
      adpcm_->finish(buffers_.encoded);
    }
    return buffers_.encoded.size();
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
    bool clipped = false;
    const long value = rounded_step(scaled, low_, high_, clipped);
    if (replaced) {
      ++replaced_;
    } else {
      loudest_ = std::max(loudest_, std::abs(scaled));
      if (clipped) ++clipped_;
    }
    peak_ = std::max(peak_, std::abs(value));
    return static_cast<std::int16_t>(format_ == VoxFormat::adpcm ? value * kSampleGain : value);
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
  std::unique_ptr<AdpcmEncoder> adpcm_;  // null for G.711
};

// The first pass of --normalize: the loudest sample of the signal that will be
// encoded, 1 being full scale.
double peak_of(SoundFile& sound, int rate, std::optional<SampleSpan> window,
               ConversionBuffers& buffers) {
  SignalSource source(sound, rate, buffers, window);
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

// A pass over the signal at `rate` (the file's own: as read) within `window`,
// each chunk given to `measure` with what is not finite replaced as the
// encoder replaces it. Stops early on an interrupt, which encoding then meets.
template <typename Measure>
void measure_signal(SoundFile& sound, int rate, std::optional<SampleSpan> window,
                    ConversionBuffers& buffers, Measure& measure) {
  SignalSource source(sound, rate, buffers, window);
  std::vector<float> finite;
  std::span<const float> chunk;
  while (source.next(chunk)) {
    finite.resize(chunk.size());
    std::transform(chunk.begin(), chunk.end(), finite.begin(), finite_sample);
    measure.add(finite);
    if (platform::pending_interrupt() != 0) {
      break;
    }
  }
}

// A WAVE file of format tag 0x17 is VOX data already: libsndfile reads no such
// file, and the cause it gives would mislead.
bool holds_labelled_vox(platform::File& file) {
  std::array<std::uint8_t, 512> head{};
  std::size_t bytesRead = 0;
  if (file.read_at(0, std::as_writable_bytes(std::span(head)), bytesRead) != 0) return false;
  return find_labelled_vox(std::span(head).first(bytesRead)).has_value();
}

// Whether converting the file back, beside itself, would make an output of its
// own name (w.wav gives w.wav), which the conversion skips.
bool decodes_onto_itself(const std::string& inputPath) {
  std::filesystem::path decoded = platform::filesystem_path(inputPath);
  decoded.replace_extension(".wav");
  return platform::output_name_key(platform::path_name(decoded)) ==
         platform::output_name_key(inputPath);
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
std::optional<ConversionResult> run_encoding(SignalSource& source, SampleEncoder& encoder,
                                             AtomicOutput& output, const std::string& outputPath,
                                             ConversionBuffers& buffers,
                                             std::uint64_t& outputBytes) {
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
// clipped, the gain (or with --level, the level) that brings the loudest
// sample to full scale, a little under.
void note_levels(ConversionResult& result, const SampleEncoder& encoder, const SignalSource& source,
                 const EncodingSettings& settings, bool levelled) {
  result.clippedSamples = encoder.clipped();
  result.nonFiniteSamples = encoder.replaced() + source.replaced();
  result.peak = encoder.peak();
  if (result.clippedSamples == 0) return;
  if (levelled) {
    // The level asked moves the loudest sample as a gain would.
    result.levelToAvoidClippingDb = gain_below_clipping(
        std::pow(10.0, *settings.activeLevelDb / 20), encoder.loudest(), encoder.clip_limit());
  } else {
    result.gainToAvoidClippingDb =
        gain_below_clipping(settings.gain, encoder.loudest(), encoder.clip_limit());
  }
}

// The option that makes a file be read more than once, if any.
const char* rereading_option(const EncodingSettings& settings) {
  if (settings.normalize) return "--normalize";
  if (settings.activeLevelDb) return "--level";
  if (settings.trim) return "--trim";
  return nullptr;
}

// The encoding direction: the audio file read through libsndfile, then
// read -> resample -> encode -> write on the job's own thread.
class Encoding final : public ConversionDirection {
 public:
  Encoding(const EncodingSettings& settings, ConversionBuffers& buffers)
      : settings_(settings), buffers_(buffers) {}

  // The input read as audio. Standard input that is an ordinary file is read
  // as any other, from where it stands; a pipe once, from start to end.
  std::optional<ConversionResult> open(const std::string& inputPath) override {
    OpenedInput& input = input_;
    std::string why;
    if (input.lengthKnown) {
      why = sound_.open(input.file, input.bytes, input.start);
      if (!why.empty() && !settings_.output.fromStandardInput && holds_labelled_vox(input.file)) {
        why = "it already holds VOX data (a WAVE file of format 0x17); convert it without --encode";
        if (decodes_onto_itself(inputPath)) {
          why += ", with -o DIR or --keep-extension as its output would replace it";
        }
      }
    } else if (const char* option = rereading_option(settings_)) {
      why = std::string(option) +
            " reads its input twice: standard input needs a file; save it first";
    } else {
      why = sound_.open_stream(input.file);
    }
    if (!why.empty()) {
      return failed_result(FailedStep::readAudio, inputPath, 0, std::move(why));
    }
    return std::nullopt;
  }

  std::optional<ConversionResult> judge(const std::string&, ConversionResult& planned) override {
    planned.format = settings_.format;
    planned.inputBytes = input_.bytes;
    return std::nullopt;
  }

  std::optional<ConversionResult> check(const std::string&, ConversionResult&) override {
    return std::nullopt;
  }

  // With --trim, where the speech lies, from a pass over the file as read.
  // The factor on the signal: the gain, and with --normalize what brings the
  // peak to kNormalizedPeakDb, or with --level what brings the active speech
  // level to the level asked, each from a pass over the signal to encode.
  // Then the stages.
  std::optional<ConversionResult> prepare(const std::string& inputPath) override {
    const auto rewound = [&]() -> std::optional<ConversionResult> {
      if (sound_.rewind()) return std::nullopt;
      return failed_result(FailedStep::readAudio, inputPath, 0, sound_.read_error());
    };
    factor_ = settings_.gain;
    if (settings_.trim) {
      SpeechFinder finder(sound_.sample_rate());
      measure_signal(sound_, sound_.sample_rate(), std::nullopt, buffers_, finder);
      window_ = finder.speech();
      lengthKept_ = !window_.has_value();
      if (auto failed = rewound()) return failed;
    }
    if (settings_.normalize) {
      const double peak = peak_of(sound_, settings_.rate, window_, buffers_);
      if (peak > 0) {
        factor_ *= std::pow(10.0, kNormalizedPeakDb / 20) / peak;
      }
      if (auto failed = rewound()) return failed;
    }
    if (settings_.activeLevelDb) {
      ActiveLevelMeter meter(settings_.rate);
      measure_signal(sound_, settings_.rate, window_, buffers_, meter);
      const std::optional<ActiveLevel> level = meter.level();
      if (level && level->levelDb >= kQuietestSpeechDb) {
        factor_ *= std::pow(10.0, (*settings_.activeLevelDb - level->levelDb) / 20);
        levelled_ = true;
      } else {
        levelKept_ = true;
      }
      if (auto failed = rewound()) return failed;
    }
    source_.emplace(sound_, settings_.rate, buffers_, window_);
    if (!source_->setup_error().empty()) {
      return failed_result(FailedStep::resample, inputPath, 0, source_->setup_error());
    }
    return std::nullopt;
  }

  std::optional<ConversionResult> run_stages(AtomicOutput& output, const std::string& inputPath,
                                             const std::string& outputPath,
                                             ConversionResult& result) override {
    SampleEncoder encoder(settings_, factor_, buffers_);
    if (auto stopped =
            run_encoding(*source_, encoder, output, outputPath, buffers_, result.outputBytes)) {
      return *stopped;
    }
    if (std::string why = sound_.read_error(); !why.empty()) {
      return failed_result(FailedStep::readAudio, inputPath, 0, std::move(why));
    }
    // The encoder's last byte, once the input is known to have been read whole.
    // The encoder may move the buffer as it fills it: the view is taken after.
    const std::size_t tailBytes = encoder.finish();
    const auto tail = std::span<const std::uint8_t>(buffers_.encoded).first(tailBytes);
    if (const int error = write_stage(output, tail, result.outputBytes)) {
      return failed_result(FailedStep::write, outputPath, error);
    }
    if (buffers_.bytesConverted != nullptr) {
      buffers_.bytesConverted->fetch_add(input_.bytes, std::memory_order_relaxed);
    }
    note_levels(result, encoder, *source_, settings_, levelled_);
    result.levelKept = levelKept_;
    result.lengthKept = lengthKept_;
    return std::nullopt;
  }

 private:
  const EncodingSettings& settings_;
  ConversionBuffers& buffers_;
  SoundFile sound_;
  double factor_ = 1;
  std::optional<SampleSpan> window_;  // --trim: the frames that hold speech
  bool levelled_ = false;             // --level found the speech's level
  bool levelKept_ = false;            // --level heard no speech
  bool lengthKept_ = false;           // --trim heard no speech
  std::optional<SignalSource> source_;
};

}  // namespace

ConversionResult encode_file(const std::string& inputPath, const std::string& outputPath,
                             const EncodingSettings& settings, ConversionBuffers& buffers) {
  Encoding encoding(settings, buffers);
  return run_conversion(inputPath, outputPath, settings.output, OutputType::vox, encoding);
}

}  // namespace sondrel
