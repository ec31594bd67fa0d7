// One VOX file in, one WAVE, FLAC, MP3 or Opus file out, and what became of it.
#include "convert/convert_file.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "codecs/container_signatures.h"
#include "codecs/dc_blocker.h"
#include "codecs/decoder.h"
#include "codecs/g711.h"
#include "codecs/linear_pcm.h"
#include "codecs/pcm_scale.h"
#include "codecs/speculative_decoder.h"
#include "convert/atomic_output.h"
#include "convert/conversion.h"
#include "convert/conversion_steps.h"
#include "convert/file_judgement.h"
#include "convert/format_decoder.h"
#include "convert/pipeline_stage.h"
#include "convert/rate_fitting.h"
#include "convert/sample_sink.h"
#include "convert/wave_header.h"
#include "platform/platform.h"

namespace sondrel {

namespace {

constexpr std::size_t kChunkBytes = kDecodingChunkBytes;
// From this size on, a file is decoded on both cores and its high-pass and
// repeats run on a thread of their own. A smaller file is over before more
// threads pay for themselves.
constexpr std::size_t kLargeFileBytes = 4 * kChunkBytes;
// A chunk shorter than this is decoded in one piece.
constexpr std::size_t kSplitBytes = 16 * kDecoderBlockBytes;
// The length of an input that is a pipe: it ends when it ends.
constexpr std::uint64_t kUnknownLength = UINT64_MAX;
// The data size a WAVE header carries when the length is not known: the
// largest whole number of samples the RIFF size can count.
constexpr std::uint64_t kStreamedDataBytes = kMaxDataBytes & ~std::uint64_t{1};

void ensure_allocated(ConversionBuffers& buffers) {
  if (buffers.input.size() < kChunkBytes) {
    buffers.input.resize(kChunkBytes);
    for (std::vector<std::int16_t>& samples : buffers.samples) {
      // ADPCM stores the most samples per byte of the formats.
      samples.resize(kWaveHeaderSamples + max_decoded_samples(kChunkBytes));
    }
  }
}

// The read stage: the input chunk by chunk, never more than the size it had
// when it was opened, the first chunk already in the job's input buffer. Of a
// file that labels its VOX data, only that data: from `dataOffset` in the first
// chunk, at most `dataBytes`.
class ChunkReader {
 public:
  struct Chunk {
    std::span<const std::uint8_t> codes;
    int error = 0;
  };

  ChunkReader(platform::File& file, std::uint64_t bytes, std::size_t firstBytes,
              std::vector<std::uint8_t>& buffer, std::uint64_t dataOffset = 0,
              std::uint64_t dataBytes = UINT64_MAX)
      : file_(file),
        remaining_(bytes),
        firstBytes_(firstBytes),
        buffer_(buffer),
        dataOffset_(dataOffset),
        dataLeft_(dataBytes) {}

  // The next chunk, or nothing once the input has ended. The first chunk comes
  // even when it is empty: it carries the header.
  std::optional<Chunk> next() {
    if (ended_) {
      return std::nullopt;
    }
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kChunkBytes));
    std::size_t bytesRead = firstBytes_;
    int error = 0;
    if (!first_) {
      error = file_.read(std::as_writable_bytes(std::span(buffer_).first(wanted)), bytesRead);
    }
    // A file that shrank since its size was taken is converted as far as it goes.
    ended_ = error != 0 || bytesRead < wanted || (remaining_ -= bytesRead) == 0;
    std::span<const std::uint8_t> codes = std::span(buffer_).first(error != 0 ? 0 : bytesRead);
    if (first_) {
      codes = codes.subspan(
          static_cast<std::size_t>(std::min<std::uint64_t>(dataOffset_, codes.size())));
    }
    first_ = false;
    if (codes.size() >= dataLeft_) {
      codes = codes.first(static_cast<std::size_t>(dataLeft_));
      ended_ = true;
    }
    dataLeft_ -= codes.size();
    return Chunk{codes, error};
  }

 private:
  platform::File& file_;
  std::uint64_t remaining_;
  std::size_t firstBytes_;
  std::vector<std::uint8_t>& buffer_;
  std::uint64_t dataOffset_;
  std::uint64_t dataLeft_;
  bool first_ = true;
  bool ended_ = false;
};

// The write stage: the job's two sample buffers in turn, each made ready by
// the sink (a header in front of the first), and written on a thread of its
// own while the other is filled.
class SampleWriter {
 public:
  SampleWriter(SampleSink& sink, ConversionBuffers& buffers)
      : stage_([&sink](std::span<const std::int16_t> samples) { return sink.write(samples); }),
        sink_(sink),
        buffers_(buffers),
        headerSamples_(sink.header_samples()) {}

  bool start(ThreadBudget* threads) { return stage_.start(threads); }

  // Where the next samples go: the next buffer, after the header's room in the first.
  std::span<std::int16_t> room() {
    return std::span(buffers_.samples[next_]).subspan(headerSamples_);
  }

  // Hands the first `sampleCount` samples of room() over to be written.
  int submit(std::size_t sampleCount) { return write(take(sampleCount)); }

  // The first half of submit(): the first `sampleCount` samples of room(),
  // made ready, and room() the other buffer from now on.
  std::span<const std::int16_t> take(std::size_t sampleCount) {
    const std::span<std::int16_t> buffer =
        std::span(buffers_.samples[next_]).first(headerSamples_ + sampleCount);
    next_ ^= 1;
    sink_.prepare(buffer, headerSamples_);
    headerSamples_ = 0;
    dataBytes_ += sampleCount * sizeof(std::int16_t);
    return buffer;
  }
  // The second half: writes what take() gave.
  int write(std::span<const std::int16_t> buffer) { return stage_.submit(buffer); }

  int finish() { return stage_.finish(); }

  // Bytes of samples handed over so far.
  std::uint64_t data_bytes() const { return dataBytes_; }

 private:
  PipelineStage<std::int16_t> stage_;
  SampleSink& sink_;
  ConversionBuffers& buffers_;
  std::size_t next_ = 0;
  std::size_t headerSamples_;
  std::uint64_t dataBytes_ = 0;
};

// The decode stage and the filter stage: turns chunks of one file into
// samples, in the file's format, carrying the decoder's state, the high-pass
// and the 6000 Hz repeats (or the resampler) from chunk to chunk.
class SampleDecoder {
 public:
  SampleDecoder(VoxFormat format, const RatePlan& plan, const ConversionSettings& settings,
                ConversionBuffers& buffers)
      : formatDecoder_(format),
        stretch6000_(plan.repeat),
        outputRate_(plan.outputRate),
        removeDc_(settings.removeDc),
        dcBlocker_(make_dc_blocker(static_cast<int>(plan.recordingRate == 6000 ? 6000 : 8000))),
        buffers_(buffers) {
    if (plan.resample) {
      resampling_.emplace(plan, buffers);
    }
  }

  // The rate the WAVE file is labelled with.
  std::uint32_t output_rate() const { return outputRate_; }

  // Empty, or why the resampler could not be set up.
  std::string setup_error() const {
    return resampling_ ? resampling_->setup_error() : std::string();
  }

  // Whether the high-pass and the repeats can run on a thread of their own,
  // after decoding: only they carry state that the decoding does not need.
  // The resampling runs there too: it takes more time than the decoding.
  bool can_filter_aside() const { return removeDc_ || resampling_; }
  bool resamples() const { return resampling_.has_value(); }
  // From now on decode() stores the samples as decoded, and filter_aside()
  // turns them, in the same order, into the samples of the output.
  void set_filter_aside() { filterAside_ = true; }
  std::size_t filter_aside(std::span<const std::int16_t> decoded, std::span<std::int16_t> samples) {
    if (!resampling_) {
      return remove_dc_and_repeat(decoded, samples, dcBlocker_,
                                  stretch6000_ ? &asideRepeats_ : nullptr);
    }
    // Given out in pieces (has_more(), more()) before the next chunk comes.
    std::span<const std::int16_t> filtered = decoded;
    if (removeDc_) {
      buffers_.pcm.resize(decoded.size());
      filtered = std::span(buffers_.pcm)
                     .first(remove_dc_and_repeat(decoded, buffers_.pcm, dcBlocker_, nullptr));
    }
    resampling_->take(filtered);
    return resampling_->fit(samples);
  }

  // From now on each ADPCM chunk is decoded in two halves at once, the second
  // on a thread of its own from a guessed state, settled once the first is done.
  // Only exact decoding at 8000 Hz splits: the high-pass takes the second
  // core's time already, and the repeats cost less in the decoding loop than
  // on a thread of their own.
  // Without a thread for the second half, guessing would only add work.
  void split_decoding(ThreadBudget* threads) {
    if (formatDecoder_.format() == VoxFormat::adpcm && !resampling_ && !removeDc_ &&
        !stretch6000_) {
      speculation_.emplace([this](std::span<const std::uint8_t> codes) {
        decode_speculatively(codes, speculativeSamples_, speculativeRun_);
        return 0;
      });
      if (!speculation_->start(threads)) {
        speculation_.reset();
      }
    }
  }

  std::size_t decode(std::span<const std::uint8_t> codes, std::span<std::int16_t> samples) {
    if (!resampling_ || filterAside_) {
      return decode_samples(codes, samples);
    }
    std::vector<std::int16_t>& decoded = buffers_.pcm;
    decoded.resize(max_decoded_samples(codes.size()));
    decoded.resize(decode_samples(codes, decoded));
    resampling_->take(decoded);
    return resampling_->fit(samples);
  }

  // Resampled to a higher rate, a chunk may give more than one buffer: the
  // samples for the next, and whether there are more.
  bool has_more() const { return resampling_ && resampling_->has_more(); }
  std::size_t more(std::span<std::int16_t> samples) { return resampling_->fit(samples); }

  // After the last chunk: what the rate fitting still holds, a buffer at a
  // time; 0 once all is given.
  std::size_t finish(std::span<std::int16_t> samples) {
    return resampling_ ? resampling_->finish(samples) : 0;
  }

  // Whether samples already decoded from the whole file, without the
  // high-pass or the repeats, can stand in for decoding it: only the
  // high-pass and the repeats are left to do, which without a high-pass
  // the repeats cannot do alone, and the resampler is not asked for.
  bool can_take_decoded() const { return !resampling_ && !filterAside_ && removeDc_; }

  // Takes the file's every sample, decoded as decode() would before its
  // high-pass and repeats, in place of decoding its one chunk.
  void take_decoded(std::span<const std::int16_t> decoded) { decoded_ = decoded; }

 private:
  // Format decoder -> high-pass -> repeats, in one loop unless the high-pass
  // and the repeats run aside.
  std::size_t decode_samples(std::span<const std::uint8_t> codes, std::span<std::int16_t> samples) {
    if (decoded_) {
      // The same samples as the decoding loop's high-pass and repeats give.
      const std::size_t count = remove_dc_and_repeat(*decoded_, samples, dcBlocker_,
                                                     stretch6000_ ? &asideRepeats_ : nullptr);
      decoded_.reset();
      return count;
    }
    if (speculation_ && codes.size() >= kSplitBytes) {
      return decode_in_halves(codes, samples);
    }
    DcBlocker* filter = removeDc_ && !filterAside_ ? &dcBlocker_ : nullptr;
    return formatDecoder_.decode(codes, samples, filter, stretch6000_ && !filterAside_);
  }

  std::size_t decode_in_halves(std::span<const std::uint8_t> codes,
                               std::span<std::int16_t> samples) {
    const std::size_t half = codes.size() / 2;
    const auto second = codes.subspan(half);
    speculativeSamples_ = samples.subspan(2 * half, 2 * second.size());
    static_cast<void>(speculation_->submit(second));
    AdpcmState& state = formatDecoder_.adpcm_state();
    decode_vox_codes(codes.first(half), samples, state);
    static_cast<void>(speculation_->finish());
    state = settle_speculation(second, speculativeSamples_, state, speculativeRun_);
    return 2 * codes.size();
  }

  FormatDecoder formatDecoder_;
  bool stretch6000_;
  std::uint32_t outputRate_;
  bool removeDc_;
  DcBlocker dcBlocker_;
  ConversionBuffers& buffers_;
  std::optional<ResampledRate> resampling_;
  bool filterAside_ = false;
  std::int32_t asideRepeats_ = 0;  // codes since the last repeat, when filtering aside
  // The whole file as decoded for hearing its rate, not yet filtered.
  std::optional<std::span<const std::int16_t>> decoded_;
  // The second half of each chunk, decoded on a thread of its own.
  std::span<std::int16_t> speculativeSamples_;
  SpeculativeRun speculativeRun_;
  std::optional<PipelineStage<std::uint8_t>> speculation_;
};

// Decode -> filter -> write for one file. A file of several chunks is decoded
// into one buffer while the other is written. A large file is also filtered
// on a thread of its own: the decoding and the high-pass each take about as
// long as the writing, and the two cores share the three. Its samples reach
// the writer in the buffers the decoding would use.
class DecodingStages {
 public:
  DecodingStages(SampleDecoder& decoder, SampleWriter& writer, ConversionBuffers& buffers)
      : decoder_(decoder),
        writer_(writer),
        buffers_(buffers),
        filter_([this](std::span<const std::int16_t> decoded) { return filter(decoded); }) {}

  // The run's spare threads go first to the high-pass, then to the writing,
  // then to the second decoder: the order in which, measured on two cores, each
  // saves the most time. Without a thread, the high-pass stays in the decoding
  // loop.
  void start(std::uint64_t inputBytes) {
    const bool large = inputBytes >= kLargeFileBytes;
    filterAside_ = large && decoder_.can_filter_aside() && filter_.start(buffers_.threads);
    if (filterAside_) {
      for (std::vector<std::int16_t>& unfiltered : buffers_.unfiltered) {
        unfiltered.resize(max_decoded_samples(kChunkBytes));
      }
      decoder_.set_filter_aside();
    }
    const bool writerThread = inputBytes > kChunkBytes && writer_.start(buffers_.threads);
    // With the high-pass's thread and none for the writing, the writing goes
    // to whichever of the two threads waits on the other (see decode()).
    writeBehind_ = filterAside_ && !writerThread && !decoder_.resamples();
    if (large) {
      decoder_.split_decoding(buffers_.threads);
    }
  }

  // Decodes one chunk and hands the samples on; returns a write's error.
  int decode(std::span<const std::uint8_t> codes) {
    if (!filterAside_) {
      int error = writer_.submit(decoder_.decode(codes, writer_.room()));
      while (error == 0 && decoder_.has_more()) {
        error = writer_.submit(decoder_.more(writer_.room()));
      }
      return error;
    }
    const std::span<std::int16_t> unfiltered = buffers_.unfiltered[decodeInto_];
    decodeInto_ ^= 1;
    const std::size_t sampleCount = decoder_.decode(codes, unfiltered);
    if (!writeBehind_) {
      return filter_.submit(unfiltered.first(sampleCount));
    }
    // A high-pass that is done before this thread comes has time to spare:
    // it writes the next buffer itself. One still at work is the slower:
    // this thread writes the buffer it filters now once the next is handed
    // over. Speech decodes faster than it is filtered, a signal that clips
    // all the time slower.
    const bool filterWaits = filter_.idle();
    if (const int error = filter_.finish()) {
      return error;
    }
    const std::optional<std::span<const std::int16_t>> ready = take_filtered();
    if (filterWaits && ready) {
      // Written before the high-pass's thread writes the next one.
      if (const int error = writer_.write(*ready)) {
        return error;
      }
    }
    leaveFiltered_ = !filterWaits;
    if (const int error = filter_.submit(unfiltered.first(sampleCount))) {
      return error;
    }
    return ready && !filterWaits ? writer_.write(*ready) : 0;
  }

  // After the last chunk: the resampler's tail, and every stage's work done.
  int finish() {
    if (filterAside_) {
      if (const int error = filter_.finish()) {
        return error;
      }
    }
    if (const std::optional<std::span<const std::int16_t>> ready = take_filtered()) {
      if (const int error = writer_.write(*ready)) {
        return error;
      }
    }
    while (const std::size_t tail = decoder_.finish(writer_.room())) {
      if (const int error = writer_.submit(tail)) {
        return error;
      }
    }
    return writer_.finish();
  }

 private:
  int filter(std::span<const std::int16_t> decoded) {
    if (leaveFiltered_) {
      filtered_ = decoder_.filter_aside(decoded, writer_.room());
      return 0;
    }
    int error = writer_.submit(decoder_.filter_aside(decoded, writer_.room()));
    while (error == 0 && decoder_.has_more()) {
      error = writer_.submit(decoder_.more(writer_.room()));
    }
    return error;
  }

  // The samples that the high-pass's thread left in room(), handed to the
  // writer; none when there are none waiting.
  std::optional<std::span<const std::int16_t>> take_filtered() {
    if (!filtered_) {
      return std::nullopt;
    }
    const std::size_t count = *filtered_;
    filtered_.reset();
    return writer_.take(count);
  }

  SampleDecoder& decoder_;
  SampleWriter& writer_;
  ConversionBuffers& buffers_;
  bool filterAside_ = false;
  bool writeBehind_ = false;
  // Set before each buffer is handed to the high-pass: whether it leaves
  // the samples for the decoding's thread to write.
  bool leaveFiltered_ = false;
  std::optional<std::size_t> filtered_;  // samples filtered into room(), not yet taken
  std::size_t decodeInto_ = 0;
  PipelineStage<std::int16_t> filter_;
};

// Runs the file through the stages chunk by chunk, so that memory stays the
// same whatever its size. Counts the bytes read, for the result and for the
// run's progress line, and stops at a signal.
ConversionResult stream_samples(ChunkReader& reader, DecodingStages& stages,
                                std::uint64_t& bytesRead, const std::string& inputPath,
                                const std::string& outputPath, ConversionBuffers& buffers) {
  while (const std::optional<ChunkReader::Chunk> chunk = reader.next()) {
    if (chunk->error != 0) {
      return failed_result(FailedStep::read, inputPath, chunk->error);
    }
    if (const int error = stages.decode(chunk->codes)) {
      return failed_result(FailedStep::write, outputPath, error);
    }
    bytesRead += chunk->codes.size();
    if (buffers.bytesConverted != nullptr) {
      buffers.bytesConverted->fetch_add(chunk->codes.size(), std::memory_order_relaxed);
    }
    if (platform::pending_interrupt() != 0) {
      return result_with_status(ConversionStatus::interrupted);
    }
  }
  if (const int error = stages.finish()) {
    return failed_result(FailedStep::write, outputPath, error);
  }
  return {};
}

FormatChoice format_choice(const ConversionSettings& settings) {
  return {.format = settings.format,
          .detectFormat = settings.detectFormat,
          .checkAdpcm = settings.checkAdpcm,
          .force = settings.force};
}

ConversionSettings settings_for_file(const ConversionSettings& settings, const FileKind& kind) {
  ConversionSettings fileSettings = settings;
  if (kind.labelled) {
    fileSettings.recordingRate = kind.labelled->sampleRate == 6000 ? 6000 : 8000;
  }
  return fileSettings;
}

// Whether `bytes` of `format` hold kRateWarningSamples or more.
bool long_enough_to_warn(std::uint64_t bytes, VoxFormat format) {
  return samples_in(format, bytes) >= kRateWarningSamples;
}

// The result that the file's kind alone gives: what it holds, and whether it is refused.
ConversionResult judged_result(const FileKind& kind, const std::string& inputPath,
                               std::uint64_t inputBytes) {
  ConversionResult judged;
  judged.format = kind.format;
  judged.guess = kind.guess;
  judged.inputBytes = inputBytes;
  if (kind.labelled) {
    judged.labelledRate = kind.labelled->sampleRate;
    judged.inputBytes = std::min(kind.labelled->dataBytes,
                                 inputBytes - std::min(inputBytes, kind.labelled->dataOffset));
  }
  if (kind.container) {
    judged.status = ConversionStatus::notVoxData;
    judged.failedStep = FailedStep::refuse;
    judged.failedPath = inputPath;
    judged.refusedAs = *kind.container;
  }
  return judged;
}

// The decoding direction: what the first chunk says decides the format, the
// rate and the sizes; then read -> decode -> filter -> write into the sink
// the output type asks for.
class Decoding final : public ConversionDirection {
 public:
  Decoding(const ConversionSettings& settings, ConversionBuffers& buffers)
      : settings_(settings), fileSettings_(settings), buffers_(buffers) {}

  // The input's first chunk, which tells what the file holds before anything
  // is created, in the job's input buffer.
  std::optional<ConversionResult> open(const std::string& inputPath) override {
    OpenedInput& input = input_;
    bytes_ = input.lengthKnown ? input.bytes : kUnknownLength;
    ensure_allocated(buffers_);
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes_, kChunkBytes));
    if (const int error = input.file.read(
            std::as_writable_bytes(std::span(buffers_.input).first(wanted)), firstBytes_)) {
      return failed_result(FailedStep::read, inputPath, error);
    }
    return std::nullopt;
  }

  std::optional<ConversionResult> judge(const std::string& inputPath,
                                        ConversionResult& judged) override {
    const auto head = std::span(buffers_.input).first(firstBytes_);
    kind_ = judge_file(head, format_choice(settings_));
    judged = judged_result(kind_, inputPath, bytes_);
    if (kind_.container) {
      return judged;
    }
    // The decoding's own buffer is free until the decoding starts. A
    // conversion at a given rate hears only for the warning, and only files
    // long enough for a verdict worth one: short files rarely get a confident
    // one, and hearing them would add its cost to every small file of a batch.
    // A WAVE file's header says the rate: nothing to hear.
    if (kind_.labelled) {
      const std::uint32_t labelled = kind_.labelled->sampleRate;
      if (labelled == 6000 || labelled == 8000) {
        judged.heardRate = RateGuess{static_cast<int>(labelled), 1.0};
      }
    } else if (settings_.probe || settings_.rateFromContent ||
               long_enough_to_warn(bytes_ == kUnknownLength ? head.size() : bytes_, kind_.format)) {
      // Only a probe says a rate that is not firm.
      judged.heardRate = hear_head(head, kind_.format, settings_.probe, buffers_.pcm, heardBytes_);
    }
    // Labelled VOX data is at the rate its header gives, 6000 Hz under the
    // same rules as the rate the command line gives; -r auto takes the rate heard.
    fileSettings_ = settings_for_file(settings_, kind_);
    if (settings_.rateFromContent && !kind_.labelled) {
      fileSettings_.recordingRate =
          is_firm(*judged.heardRate) && judged.heardRate->rate == 6000 ? 6000 : 8000;
    }
    judged.recordingRate = fileSettings_.recordingRate;
    if (settings_.probe) {
      return judged;
    }
    // A rate other than 8000 and 6000 that the file's own header gives is the
    // one its samples are at.
    const std::uint32_t labelledRate = kind_.labelled ? kind_.labelled->sampleRate : 0;
    const bool otherRate = labelledRate != 0 && labelledRate != 6000 && labelledRate != 8000;
    plan_ = plan_rates(
        otherRate ? labelledRate : static_cast<std::uint32_t>(fileSettings_.recordingRate),
        settings_.outputRate, settings_.fitting, settings_.outputType);
    expectedDataBytes_ =
        bytes_ == kUnknownLength
            ? kStreamedDataBytes
            : 2 * fitted_sample_count(samples_in(kind_.format, judged.inputBytes), plan_);
    judged.outputBytes = kWaveHeaderBytes + expectedDataBytes_;
    return std::nullopt;
  }

  // The sizes fit the header. FLAC has no such limit; a pipe's length is not
  // known until its end.
  std::optional<ConversionResult> check(const std::string& inputPath,
                                        ConversionResult& judged) override {
    if (fileSettings_.outputType == OutputType::wave && expectedDataBytes_ != kStreamedDataBytes &&
        expectedDataBytes_ > kMaxDataBytes) {
      ConversionResult tooLarge = failed_result(FailedStep::size, inputPath, 0);
      tooLarge.guess = judged.guess;
      return tooLarge;
    }
    return std::nullopt;
  }

  std::optional<ConversionResult> prepare(const std::string& inputPath) override {
    decoder_.emplace(kind_.format, plan_, fileSettings_, buffers_);
    if (const std::string why = decoder_->setup_error(); !why.empty()) {
      return failed_result(FailedStep::resample, inputPath, 0, why);
    }
    return std::nullopt;
  }

  std::optional<ConversionResult> run_stages(AtomicOutput& output, const std::string& inputPath,
                                             const std::string& outputPath,
                                             ConversionResult& result) override {
    std::optional<WaveSink> wave;
    std::optional<EncodedSink> encoded;
    SampleSink* sink = nullptr;
    if (fileSettings_.outputType != OutputType::wave) {
      const StreamFormat format = stream_format(fileSettings_.outputType, settings_.kbps);
      if (const std::string why = encoded.emplace().open(output, decoder_->output_rate(), format);
          !why.empty()) {
        return failed_result(FailedStep::internal, outputPath, 0,
                             std::string(codec_name(format.codec)) + ": " + why);
      }
      sink = &*encoded;
      result.kbpsAsked = settings_.kbps;
      result.kbpsWritten = encoded->kbps();
    } else {
      // A pipe's length is known only at its end. The output of one chunk
      // goes out in one go, which places its blocks as well as a reservation
      // would: for a small file that is a system call that only costs.
      const bool reserved = bytes_ != kUnknownLength && bytes_ > kChunkBytes;
      if (reserved) {
        output.reserve(kWaveHeaderBytes + expectedDataBytes_);
      }
      sink = &wave.emplace(output, expectedDataBytes_, decoder_->output_rate(), reserved);
    }
    ChunkReader reader(input_.file, bytes_, firstBytes_, buffers_.input,
                       kind_.labelled ? kind_.labelled->dataOffset : 0,
                       kind_.labelled ? kind_.labelled->dataBytes : UINT64_MAX);
    std::uint64_t bytesRead = 0;
    std::uint64_t dataBytes = 0;
    {
      // The stages' threads go back to the run's budget as soon as the
      // samples are written, before the sizes are settled and the output published.
      SampleWriter writer(*sink, buffers_);
      DecodingStages stages(*decoder_, writer, buffers_);
      stages.start(bytes_);
      // A file that hearing its rate decoded whole is not decoded again.
      if (heardBytes_ != 0 && bytes_ != kUnknownLength && heardBytes_ == bytes_ &&
          decoder_->can_take_decoded()) {
        decoder_->take_decoded(buffers_.pcm);
      }
      if (ConversionResult streamed =
              stream_samples(reader, stages, bytesRead, inputPath, outputPath, buffers_);
          streamed.status != ConversionStatus::converted) {
        return streamed;
      }
      dataBytes = writer.data_bytes();
    }
    if (const int error = sink->finish(dataBytes)) {
      return failed_result(FailedStep::write, outputPath, error);
    }
    result.inputBytes = bytesRead;
    result.outputBytes = sink->output_bytes(dataBytes);
    return std::nullopt;
  }

 private:
  const ConversionSettings& settings_;
  ConversionSettings fileSettings_;  // with the rate of this file
  ConversionBuffers& buffers_;
  std::uint64_t bytes_ = 0;  // kUnknownLength for a pipe
  std::size_t firstBytes_ = 0;
  FileKind kind_;
  std::size_t heardBytes_ = 0;  // of the first chunk, decoded into buffers_.pcm to hear the rate
  std::uint64_t expectedDataBytes_ = 0;
  RatePlan plan_;
  std::optional<SampleDecoder> decoder_;
};

}  // namespace

ConversionResult convert_file(const std::string& inputPath, const std::string& outputPath,
                              const ConversionSettings& settings, ConversionBuffers& buffers) {
  Decoding decoding(settings, buffers);
  return run_conversion(inputPath, outputPath, settings.output, settings.outputType, decoding);
}

}  // namespace sondrel
