// One VOX file in, one WAVE file out, and what became of it.
#include "convert/convert_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "audio/resampler.h"
#include "codecs/container_signatures.h"
#include "codecs/dc_blocker.h"
#include "codecs/decoder.h"
#include "codecs/g711.h"
#include "codecs/pcm_scale.h"
#include "codecs/speculative_decoder.h"
#include "convert/atomic_output.h"
#include "convert/conversion_steps.h"
#include "convert/overlapped_writer.h"
#include "convert/wave_header.h"
#include "platform/platform.h"

namespace sondrel {

namespace {

// Large enough that each write is a big sequential one, small enough to stay in cache.
constexpr std::size_t kChunkBytes = std::size_t{256} * 1024;
// From this size on, a file is decoded on both cores and its high-pass and
// repeats run on a thread of their own. A smaller file is over before more
// threads pay for themselves.
constexpr std::size_t kLargeFileBytes = 4 * kChunkBytes;
// A chunk shorter than this is decoded in one piece.
constexpr std::size_t kSplitBytes = 16 * kDecoderBlockBytes;

std::array<std::byte, kWaveHeaderBytes> header_bytes(std::uint32_t dataBytes,
                                                     std::uint32_t sampleRate) {
  return serialize_wave_header(make_wave_header(dataBytes, sampleRate),
                               make_data_chunk_header(dataBytes));
}

// The header travels in front of the first chunk's samples, in the same write.
constexpr std::size_t kHeaderSamples = kWaveHeaderBytes / sizeof(std::int16_t);
static_assert(kWaveHeaderBytes % sizeof(std::int16_t) == 0);

void ensure_allocated(ConversionBuffers& buffers) {
  if (buffers.input.size() < kChunkBytes) {
    buffers.input.resize(kChunkBytes);
    for (std::vector<std::int16_t>& samples : buffers.samples) {
      // ADPCM stores the most samples per byte of the formats.
      samples.resize(kHeaderSamples + max_decoded_samples(kChunkBytes));
    }
  }
}

void little_endian_samples(std::span<std::int16_t> samples) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::int16_t& sample : samples) {
      const auto bits = static_cast<std::uint16_t>(sample);
      sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits << 8 | bits >> 8));
    }
  }
}

// Hands `sampleCount` samples, stored in `buffer` after the header's room when
// `withHeader`, to the writer: in little-endian order, the header in front.
int submit_samples(OverlappedWriter& writer, std::span<std::int16_t> buffer, bool withHeader,
                   std::size_t sampleCount, std::uint32_t expectedDataBytes,
                   std::uint32_t sampleRate) {
  const std::size_t headerSamples = withHeader ? kHeaderSamples : 0;
  little_endian_samples(buffer.subspan(headerSamples, sampleCount));
  if (withHeader) {
    const auto header = header_bytes(expectedDataBytes, sampleRate);
    std::memcpy(buffer.data(), header.data(), header.size());
  }
  return writer.submit(std::as_bytes(buffer.first(headerSamples + sampleCount)));
}

struct StreamResult {
  ConversionResult outcome;
  std::uint64_t inputBytes = 0;
  std::uint64_t dataBytes = 0;
};

// Turns chunks of one file into samples, in the file's format, carrying the
// decoder's state, the high-pass and the 6000 Hz repeats (or the resampler)
// from chunk to chunk.
class SampleDecoder {
 public:
  SampleDecoder(VoxFormat format, const ConversionSettings& settings, ConversionBuffers& buffers)
      : format_(format),
        stretch6000_(settings.stretch6000 && !settings.resample && !settings.keepRate),
        outputRate_(settings.stretch6000 && settings.keepRate ? 6000 : kOutputRate),
        removeDc_(settings.removeDc),
        dcBlocker_(make_dc_blocker(settings.stretch6000 ? 6000 : 8000)),
        buffers_(buffers) {
    if (settings.stretch6000 && settings.resample) {
      resampler_.emplace(6000, 8000);
      buffers_.resampled.clear();
    }
  }

  // The rate the WAVE file is labelled with.
  std::uint32_t output_rate() const { return outputRate_; }

  // Empty, or why the resampler could not be set up.
  std::string setup_error() const { return resampler_ ? resampler_->error() : std::string(); }

  // Whether the high-pass and the repeats can run on a thread of their own,
  // after decoding: only they carry state that the decoding does not need.
  bool can_filter_aside() const { return removeDc_ && !resampler_; }
  // From now on decode() stores the samples as decoded, and filter_aside()
  // turns them, in the same order, into the samples of the output.
  void set_filter_aside() { filterAside_ = true; }
  std::size_t filter_aside(std::span<const std::int16_t> decoded, std::span<std::int16_t> samples) {
    return remove_dc_and_repeat(decoded, samples, dcBlocker_,
                                stretch6000_ ? &asideRepeats_ : nullptr);
  }

  // From now on each ADPCM chunk is decoded in two halves at once, the second
  // on a thread of its own from a guessed state, settled once the first is done.
  // Only exact decoding at 8000 Hz splits: the high-pass takes the second
  // core's time already, and the repeats cost less in the decoding loop than
  // on a thread of their own.
  // Without a thread for the second half, guessing would only add work.
  void split_decoding(ThreadBudget* threads) {
    if (format_ == VoxFormat::adpcm && !resampler_ && !removeDc_ && !stretch6000_) {
      speculation_.emplace([this](std::span<const std::byte> bytes) {
        const std::span<const std::uint8_t> codes(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        decode_speculatively(codes, speculativeSamples_, speculativeRun_);
        return 0;
      });
      if (!speculation_->start(threads)) {
        speculation_.reset();
      }
    }
  }

  std::size_t decode(std::span<const std::uint8_t> codes, std::span<std::int16_t> samples) {
    if (!resampler_) {
      return decode_samples(codes, samples);
    }
    std::vector<std::int16_t>& decoded = buffers_.pcm;
    decoded.resize(max_decoded_samples(codes.size()));
    decoded.resize(decode_samples(codes, decoded));
    decodedCount_ += decoded.size();
    std::vector<float>& rateIn = buffers_.mono;
    rateIn.resize(decoded.size());
    std::transform(decoded.begin(), decoded.end(), rateIn.begin(), unit_float_of);
    resampler_->process(rateIn, buffers_.resampled);
    return take_resampled(samples, false);
  }

  // After the last chunk: what the resampler still holds, cut or padded with
  // silence to the length that repeating samples gives.
  std::size_t finish(std::span<std::int16_t> samples) {
    if (!resampler_) {
      return 0;
    }
    resampler_->finish(buffers_.resampled);
    return take_resampled(samples, true);
  }

 private:
  std::size_t decode_samples(std::span<const std::uint8_t> codes, std::span<std::int16_t> samples) {
    if (speculation_ && codes.size() >= kSplitBytes) {
      return decode_in_halves(codes, samples);
    }
    DcBlocker* filter = removeDc_ && !filterAside_ ? &dcBlocker_ : nullptr;
    const bool stretch = stretch6000_ && !filterAside_;
    if (format_ == VoxFormat::adpcm) {
      return decode_vox_chunk(codes, samples, adpcm_, filter, stretch);
    }
    return decode_g711_chunk(codes, samples, format_ == VoxFormat::mulaw ? G711Law::mu : G711Law::a,
                             g711_, filter, stretch);
  }

  std::size_t decode_in_halves(std::span<const std::uint8_t> codes,
                               std::span<std::int16_t> samples) {
    const std::size_t half = codes.size() / 2;
    const auto second = codes.subspan(half);
    speculativeSamples_ = samples.subspan(2 * half, 2 * second.size());
    static_cast<void>(speculation_->submit(std::as_bytes(second)));
    decode_vox_codes(codes.first(half), samples, adpcm_);
    static_cast<void>(speculation_->finish());
    adpcm_ = settle_speculation(second, speculativeSamples_, adpcm_, speculativeRun_);
    return 2 * codes.size();
  }

  std::size_t take_resampled(std::span<std::int16_t> samples, bool last) {
    const std::uint64_t length = stretched_sample_count(decodedCount_);
    std::vector<float>& ready = buffers_.resampled;
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(length - written_, last ? samples.size() : ready.size()));
    const std::size_t taken = std::min({wanted, ready.size(), samples.size()});
    std::transform(ready.begin(), ready.begin() + static_cast<std::ptrdiff_t>(taken),
                   samples.begin(), sample_of);
    ready.erase(ready.begin(), ready.begin() + static_cast<std::ptrdiff_t>(taken));
    std::size_t count = taken;
    if (last) {
      const std::size_t silence = std::min<std::size_t>(wanted - taken, samples.size() - taken);
      std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(taken), silence, std::int16_t{0});
      count += silence;
    }
    written_ += count;
    return count;
  }

  VoxFormat format_;
  bool stretch6000_;
  std::uint32_t outputRate_;
  bool removeDc_;
  DcBlocker dcBlocker_;
  AdpcmState adpcm_;
  G711State g711_;
  ConversionBuffers& buffers_;
  std::optional<Resampler> resampler_;
  std::uint64_t decodedCount_ = 0;  // at 6000 Hz
  std::uint64_t written_ = 0;       // at 8000 Hz
  bool filterAside_ = false;
  std::int32_t asideRepeats_ = 0;  // codes since the last repeat, when filtering aside
  // The second half of each chunk, decoded on a thread of its own.
  std::span<std::int16_t> speculativeSamples_;
  SpeculativeRun speculativeRun_;
  std::optional<OverlappedWriter> speculation_;
};

// Decodes at most `inputBytes` bytes of `input` into `output`, chunk by chunk, so
// that memory stays the same whatever the size of the file. The first chunk,
// `firstBytes` long, is already in the input buffer. The header is written first
// with `expectedDataBytes`; `dataBytes` tells whether that held.
StreamResult stream_samples(platform::File& input, std::uint64_t inputBytes, std::size_t firstBytes,
                            std::uint32_t expectedDataBytes, AtomicOutput& output,
                            const std::string& inputPath, const std::string& outputPath,
                            SampleDecoder& decoder, ConversionBuffers& buffers) {
  StreamResult result;
  // A file of several chunks is decoded into one buffer while the other is written.
  OverlappedWriter writer(output);
  // A large file is also filtered on a thread of its own: the decoding and the
  // high-pass each take about as long as the writing, and the two cores share
  // the three. Its samples reach the writer in the buffers the decoding would use.
  std::size_t filterInto = 0;
  bool headerFiltered = false;
  std::uint64_t filteredBytes = 0;
  OverlappedWriter filterStage([&](std::span<const std::byte> bytes) {
    const std::span<const std::int16_t> decoded(reinterpret_cast<const std::int16_t*>(bytes.data()),
                                                bytes.size() / sizeof(std::int16_t));
    const std::span<std::int16_t> buffer = buffers.samples[filterInto];
    filterInto ^= 1;
    const bool withHeader = !headerFiltered;
    headerFiltered = true;
    const std::size_t sampleCount =
        decoder.filter_aside(decoded, buffer.subspan(withHeader ? kHeaderSamples : 0));
    filteredBytes += sampleCount * sizeof(std::int16_t);
    return submit_samples(writer, buffer, withHeader, sampleCount, expectedDataBytes,
                          decoder.output_rate());
  });
  // The run's spare threads go first to the high-pass, then to the writing,
  // then to the second decoder: the order in which, measured on two cores, each
  // saves the most time. Without a thread, the high-pass stays in the decoding
  // loop.
  const bool filterAside = inputBytes >= kLargeFileBytes && decoder.can_filter_aside() &&
                           filterStage.start(buffers.threads);
  if (filterAside) {
    for (std::vector<std::int16_t>& unfiltered : buffers.unfiltered) {
      unfiltered.resize(max_decoded_samples(kChunkBytes));
    }
    decoder.set_filter_aside();
  }
  if (inputBytes > kChunkBytes) {
    writer.start(buffers.threads);
  }
  if (inputBytes >= kLargeFileBytes) {
    decoder.split_decoding(buffers.threads);
  }
  std::size_t decodeInto = 0;
  std::uint64_t remaining = inputBytes;
  bool first = true;
  while (first || remaining > 0) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunkBytes));
    std::size_t bytesRead = firstBytes;
    if (!first) {
      if (const int error = input.read(
              std::as_writable_bytes(std::span(buffers.input).first(wanted)), bytesRead)) {
        result.outcome = failed_result(kConversionFailed, FailedStep::read, inputPath, error);
        return result;
      }
    }
    const std::span<const std::uint8_t> codes = std::span(buffers.input).first(bytesRead);
    int error = 0;
    if (filterAside) {
      const std::span<std::int16_t> unfiltered = buffers.unfiltered[decodeInto];
      decodeInto ^= 1;
      const std::size_t sampleCount = decoder.decode(codes, unfiltered);
      error = filterStage.submit(std::as_bytes(unfiltered.first(sampleCount)));
    } else {
      const std::span<std::int16_t> buffer = buffers.samples[decodeInto];
      decodeInto ^= 1;
      const std::size_t sampleCount =
          decoder.decode(codes, buffer.subspan(first ? kHeaderSamples : 0));
      error = submit_samples(writer, buffer, first, sampleCount, expectedDataBytes,
                             decoder.output_rate());
      result.dataBytes += sampleCount * sizeof(std::int16_t);
    }
    if (error != 0) {
      result.outcome = failed_result(kConversionFailed, FailedStep::write, outputPath, error);
      return result;
    }
    result.inputBytes += bytesRead;
    if (buffers.bytesConverted != nullptr) {
      buffers.bytesConverted->fetch_add(bytesRead, std::memory_order_relaxed);
    }
    first = false;
    if (platform::pending_interrupt() != 0) {
      result.outcome.status = kInterrupted;
      return result;
    }
    if (bytesRead < wanted) {
      break;  // the file shrank since its size was taken: convert what is there
    }
    remaining -= bytesRead;
  }
  if (filterAside) {
    if (const int error = filterStage.finish()) {
      result.outcome = failed_result(kConversionFailed, FailedStep::write, outputPath, error);
      return result;
    }
    result.dataBytes = filteredBytes;
  } else if (const std::span<std::int16_t> buffer = buffers.samples[decodeInto];
             const std::size_t tail = decoder.finish(buffer)) {
    if (const int error =
            submit_samples(writer, buffer, false, tail, expectedDataBytes, decoder.output_rate())) {
      result.outcome = failed_result(kConversionFailed, FailedStep::write, outputPath, error);
      return result;
    }
    result.dataBytes += tail * sizeof(std::int16_t);
  }
  if (const int error = writer.finish()) {
    result.outcome = failed_result(kConversionFailed, FailedStep::write, outputPath, error);
  }
  return result;
}

// What the start of a file says: a container to refuse, the format to decode,
// and the guess behind it. Looks closer only where the setting asks for it, or,
// by default, where a quick look says the file may not be ADPCM.
struct FileKind {
  std::optional<std::string_view> container;
  VoxFormat format = VoxFormat::adpcm;
  std::optional<FormatGuess> guess;
};

FileKind judge_file(std::span<const std::uint8_t> head, const ConversionSettings& settings) {
  FileKind kind;
  kind.format = settings.format;
  if (!settings.force) {
    kind.container = recognise_container(head.first(std::min(head.size(), kSignatureBytes)));
  }
  if (settings.detectFormat) {
    kind.guess = detect_format(head);
    kind.format = kind.guess->format.value_or(VoxFormat::adpcm);
  } else if (settings.checkAdpcm && may_not_be_adpcm(head)) {
    kind.guess = detect_format(head);
    // Given no format, a file that plainly holds G.711 is converted as such:
    // as ADPCM it would be full-scale noise.
    if (holds_g711_plainly(*kind.guess)) {
      kind.format = *kind.guess->format;
    }
  }
  return kind;
}

}  // namespace

bool output_is_up_to_date(const std::string& inputPath, const std::string& outputPath,
                          const std::string& outputFolder) {
  const platform::OutputStanding standing = standing_of_output(inputPath, outputPath, outputFolder);
  return standing.outputIsFile && !standing.sameFile && standing.notOlder;
}

ConversionResult convert_file(const std::string& inputPath, const std::string& outputPath,
                              const ConversionSettings& settings, ConversionBuffers& buffers) {
  // Two stats tell both whether the output would be the input itself and
  // whether it is up to date.
  const platform::OutputStanding standing =
      standing_of_output(inputPath, outputPath, settings.output.outputFolder);
  if (auto noWork =
          needs_no_work(standing, inputPath, outputPath, settings.output.skipIfUpToDate)) {
    return *noWork;
  }

  platform::File input;
  std::uint64_t inputBytes = 0;
  platform::FileTime inputTime;
  if (auto failed = open_input(inputPath, input, inputBytes, inputTime)) {
    return *failed;
  }
  // The first chunk tells what the file holds before anything is created.
  ensure_allocated(buffers);
  std::size_t firstBytes = 0;
  const std::size_t firstWanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(inputBytes, kChunkBytes));
  if (const int error = input.read(
          std::as_writable_bytes(std::span(buffers.input).first(firstWanted)), firstBytes)) {
    return failed_result(kConversionFailed, FailedStep::read, inputPath, error);
  }
  const FileKind kind = judge_file(std::span(buffers.input).first(firstBytes), settings);
  ConversionResult judged;
  judged.format = kind.format;
  judged.guess = kind.guess;
  judged.inputBytes = inputBytes;
  if (kind.container) {
    judged.status = kNotVoxData;
    judged.failedStep = FailedStep::refuse;
    judged.failedPath = inputPath;
    judged.refusedAs = *kind.container;
    return judged;
  }
  if (settings.probe) {
    return judged;
  }
  const std::uint64_t expectedDataBytes = data_bytes_for_input(
      inputBytes, settings.stretch6000 && !settings.keepRate, codes_per_byte(kind.format));
  if (expectedDataBytes > kMaxDataBytes) {
    ConversionResult tooLarge = failed_result(kConversionFailed, FailedStep::size, inputPath, 0);
    tooLarge.guess = kind.guess;
    return tooLarge;
  }

  // A name the file system cannot hold would fail only at the rename, after the
  // whole file was written for nothing.
  if (const int error = platform::check_new_name(outputPath)) {
    return failed_result(kConversionFailed, FailedStep::openOutput, outputPath, error);
  }
  if (settings.output.dryRun) {
    if (auto link = link_below_output_folder(outputPath, settings.output.outputFolder)) {
      return failed_result(kConversionFailed, FailedStep::linkBelowOutput, *link,
                           platform::kLinkBelowOutputFolder);
    }
    judged.outputBytes = kWaveHeaderBytes + expectedDataBytes;
    return judged;
  }
  AtomicOutput output(outputPath, settings.output.outputFolder);
  if (auto failed = create_output(output, settings.output.createFolders, outputPath)) {
    return *failed;
  }
  output.reserve(kWaveHeaderBytes + expectedDataBytes);
  SampleDecoder decoder(kind.format, settings, buffers);
  if (const std::string why = decoder.setup_error(); !why.empty()) {
    return failed_result(kConversionFailed, FailedStep::resample, inputPath, 0, why);
  }
  const StreamResult streamed =
      stream_samples(input, inputBytes, firstBytes, static_cast<std::uint32_t>(expectedDataBytes),
                     output, inputPath, outputPath, decoder, buffers);
  if (streamed.outcome.status != kConverted) {
    return streamed.outcome;
  }
  // A file that shrank while it was read gets the sizes of what was written. They
  // fit: no more than the size checked above is ever read.
  if (streamed.dataBytes != expectedDataBytes) {
    const auto dataBytes = static_cast<std::uint32_t>(streamed.dataBytes);
    if (const int error = output.write_at(0, header_bytes(dataBytes, decoder.output_rate()))) {
      return failed_result(kConversionFailed, FailedStep::write, outputPath, error);
    }
    // The space reserved for the size the file had is cut back to what was written.
    if (const int error = output.resize(kWaveHeaderBytes + streamed.dataBytes)) {
      return failed_result(kConversionFailed, FailedStep::write, outputPath, error);
    }
  }
  if (auto failed = finish_output(
          output, input, settings.output.keepDate ? std::optional(inputTime) : std::nullopt, true,
          outputPath)) {
    return *failed;
  }
  judged.inputBytes = streamed.inputBytes;
  judged.outputBytes = kWaveHeaderBytes + streamed.dataBytes;
  return judged;
}

}  // namespace sondrel
