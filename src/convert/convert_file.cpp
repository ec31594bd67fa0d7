// One VOX file in, one WAVE file out, and what became of it.
#include "convert/convert_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "adpcm/dc_blocker.h"
#include "adpcm/decoder.h"
#include "convert/atomic_output.h"
#include "convert/overlapped_writer.h"
#include "convert/wave_header.h"
#include "platform/platform.h"

namespace sondrel {

namespace {

// Large enough that each write is a big sequential one, small enough to stay in cache.
constexpr std::size_t kChunkBytes = std::size_t{256} * 1024;

ConversionResult failure(int status, FailedStep step, const std::string& path, int error) {
  ConversionResult result;
  result.status = status;
  result.failedStep = step;
  result.failedPath = path;
  result.error = error;
  return result;
}

std::array<std::byte, kWaveHeaderBytes> header_bytes(std::uint32_t dataBytes) {
  return serialize_wave_header(make_wave_header(dataBytes), make_data_chunk_header(dataBytes));
}

// The header travels in front of the first chunk's samples, in the same write.
constexpr std::size_t kHeaderSamples = kWaveHeaderBytes / sizeof(std::int16_t);
static_assert(kWaveHeaderBytes % sizeof(std::int16_t) == 0);

void ensure_allocated(ConversionBuffers& buffers) {
  if (buffers.input.size() < kChunkBytes) {
    buffers.input.resize(kChunkBytes);
    for (std::vector<std::int16_t>& samples : buffers.samples) {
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

bool is_own_input(const std::string& inputPath, const std::string& outputPath) {
  return inputPath == outputPath || platform::same_file(inputPath, outputPath);
}

struct StreamResult {
  ConversionResult outcome;
  std::uint64_t inputBytes = 0;
  std::uint64_t dataBytes = 0;
};

// Decodes at most `inputBytes` bytes of `input` into `output`, chunk by chunk, so
// that memory stays the same whatever the size of the file. The header is written
// first with `expectedDataBytes`; `dataBytes` tells whether that held.
StreamResult stream_samples(platform::File& input, std::uint64_t inputBytes,
                            std::uint32_t expectedDataBytes, AtomicOutput& output,
                            const std::string& inputPath, const std::string& outputPath,
                            const ConversionSettings& settings, ConversionBuffers& buffers) {
  StreamResult result;
  AdpcmState state;
  DcBlocker dcBlocker = make_dc_blocker(settings.stretch6000 ? 6000 : 8000);
  // A file of several chunks is decoded into one buffer while the other is written.
  OverlappedWriter writer(output);
  if (inputBytes > kChunkBytes) {
    writer.start();
  }
  std::size_t decodeInto = 0;
  std::uint64_t remaining = inputBytes;
  bool first = true;
  while (first || remaining > 0) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunkBytes));
    std::size_t bytesRead = 0;
    if (const int error =
            input.read(std::as_writable_bytes(std::span(buffers.input).first(wanted)), bytesRead)) {
      result.outcome = failure(kConversionFailed, FailedStep::read, inputPath, error);
      return result;
    }
    const std::span<const std::uint8_t> codes = std::span(buffers.input).first(bytesRead);
    const std::span<std::int16_t> buffer = buffers.samples[decodeInto];
    decodeInto ^= 1;
    const std::size_t headerSamples = first ? kHeaderSamples : 0;
    const std::size_t sampleCount =
        decode_vox_chunk(codes, buffer.subspan(headerSamples), state,
                         settings.removeDc ? &dcBlocker : nullptr, settings.stretch6000);
    little_endian_samples(buffer.subspan(headerSamples, sampleCount));
    if (first) {
      const auto header = header_bytes(expectedDataBytes);
      std::memcpy(buffer.data(), header.data(), header.size());
    }
    if (const int error = writer.submit(std::as_bytes(buffer.first(headerSamples + sampleCount)))) {
      result.outcome = failure(kConversionFailed, FailedStep::write, outputPath, error);
      return result;
    }
    result.inputBytes += bytesRead;
    result.dataBytes += sampleCount * sizeof(std::int16_t);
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
  if (const int error = writer.finish()) {
    result.outcome = failure(kConversionFailed, FailedStep::write, outputPath, error);
  }
  return result;
}

}  // namespace

bool output_is_up_to_date(const std::string& inputPath, const std::string& outputPath) {
  const platform::OutputStanding standing = platform::output_standing(inputPath, outputPath);
  return standing.outputIsFile && !standing.sameFile && standing.notOlder;
}

ConversionResult convert_file(const std::string& inputPath, const std::string& outputPath,
                              const ConversionSettings& settings, ConversionBuffers& buffers) {
  if (is_own_input(inputPath, outputPath)) {
    ConversionResult skipped;
    skipped.status = kSkippedOwnInput;
    return skipped;
  }
  if (settings.skipIfUpToDate && output_is_up_to_date(inputPath, outputPath)) {
    ConversionResult upToDate;
    upToDate.status = kUpToDate;
    return upToDate;
  }

  platform::File input;
  if (const int error = input.open_for_reading(inputPath)) {
    return failure(kInputOpenFailed, FailedStep::openInput, inputPath, error);
  }
  std::uint64_t inputBytes = 0;
  platform::FileTime inputTime;
  if (const int error = input.status(inputBytes, inputTime)) {
    return failure(kInputOpenFailed, FailedStep::read, inputPath, error);
  }
  const std::uint64_t expectedDataBytes = data_bytes_for_input(inputBytes, settings.stretch6000);
  if (expectedDataBytes > kMaxDataBytes) {
    return failure(kInputTooLarge, FailedStep::size, inputPath, 0);
  }

  // A name the file system cannot hold would fail only at the rename, after the
  // whole file was written for nothing.
  if (const int error = platform::check_new_name(outputPath)) {
    return failure(kOutputOpenFailed, FailedStep::openOutput, outputPath, error);
  }
  if (settings.dryRun) {
    ConversionResult wouldConvert;
    wouldConvert.inputBytes = inputBytes;
    wouldConvert.outputBytes = kWaveHeaderBytes + expectedDataBytes;
    return wouldConvert;
  }
  AtomicOutput output(outputPath);
  if (const int error = output.create()) {
    return failure(kOutputOpenFailed, FailedStep::openOutput, outputPath, error);
  }
  ensure_allocated(buffers);
  const StreamResult streamed =
      stream_samples(input, inputBytes, static_cast<std::uint32_t>(expectedDataBytes), output,
                     inputPath, outputPath, settings, buffers);
  if (streamed.outcome.status != kConverted) {
    return streamed.outcome;
  }
  // A file that shrank while it was read gets the sizes of what was written. They
  // fit: no more than the size checked above is ever read.
  if (streamed.dataBytes != expectedDataBytes) {
    const auto dataBytes = static_cast<std::uint32_t>(streamed.dataBytes);
    if (const int error = output.write_at(0, header_bytes(dataBytes))) {
      return failure(kConversionFailed, FailedStep::write, outputPath, error);
    }
  }
  if (settings.keepDate) {
    if (const int error = output.set_modification_time(inputTime)) {
      return failure(kConversionFailed, FailedStep::write, outputPath, error);
    }
  }
  input.close();
  if (const int error = output.close()) {
    return failure(kConversionFailed, FailedStep::close, outputPath, error);
  }
  if (const int error = output.publish()) {
    return failure(kConversionFailed, FailedStep::rename, outputPath, error);
  }
  ConversionResult converted;
  converted.inputBytes = streamed.inputBytes;
  converted.outputBytes = kWaveHeaderBytes + streamed.dataBytes;
  return converted;
}

}  // namespace sondrel
