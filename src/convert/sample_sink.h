// Where decoded samples go: the bytes of a WAVE file, or a FLAC, MP3 or Opus stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "audio/encoded_writer.h"
#include "convert/atomic_output.h"
#include "convert/wave_header.h"

namespace sondrel {

// The header travels in front of the first chunk's samples, in the same write.
inline constexpr std::size_t kWaveHeaderSamples = kWaveHeaderBytes / sizeof(std::int16_t);
static_assert(kWaveHeaderBytes % sizeof(std::int16_t) == 0);

// Where the decoded samples go: the bytes of a WAVE file, or a FLAC stream.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // Room kept in front of the first samples for a header of the sink's own.
  virtual std::size_t header_samples() const = 0;
  // On the decoding's thread: makes `buffer` (the header's room, if any, then
  // the samples) ready to be written.
  virtual void prepare(std::span<std::int16_t> buffer, std::size_t headerSamples) = 0;
  // On the writing's thread: writes a buffer made ready; returns a write's error.
  virtual int write(std::span<const std::int16_t> buffer) = 0;
  // After the last samples, `dataBytes` bytes of them in all: ends the output.
  virtual int finish(std::uint64_t dataBytes) = 0;
  // What the output holds once finished, header included.
  virtual std::uint64_t output_bytes(std::uint64_t dataBytes) const = 0;
};

// A WAVE file: the header in front of the first samples, in the same write,
// and every sample in little-endian order.
class WaveSink final : public SampleSink {
 public:
  WaveSink(AtomicOutput& output, std::uint64_t expectedDataBytes, std::uint32_t sampleRate,
           bool reserved)
      : output_(output),
        expectedDataBytes_(expectedDataBytes),
        sampleRate_(sampleRate),
        reserved_(reserved) {}

  std::size_t header_samples() const override { return kWaveHeaderSamples; }

  void prepare(std::span<std::int16_t> buffer, std::size_t headerSamples) override;

  int write(std::span<const std::int16_t> buffer) override {
    return output_.write(std::as_bytes(buffer));
  }

  // A file that shrank while it was read gets the sizes of what was written.
  // They fit: no more than the size checked before is ever read. So does
  // standard output, when it is a file, after a pipe of a length not known
  // beforehand, unless that was more than a header can count. A pipe keeps
  // what it was given.
  int finish(std::uint64_t dataBytes) override;

  std::uint64_t output_bytes(std::uint64_t dataBytes) const override {
    return kWaveHeaderBytes + dataBytes;
  }

 private:
  AtomicOutput& output_;
  std::uint64_t expectedDataBytes_;
  std::uint32_t sampleRate_;
  bool reserved_;
};

// A FLAC, MP3 or Ogg Opus stream, whose bytes go where the WAVE file's would:
// its encoder takes the samples in the machine's own order, and no header of ours.
class EncodedSink final : public SampleSink {
 public:
  // Empty, or why the stream could not be started.
  std::string open(AtomicOutput& output, std::uint32_t sampleRate, StreamFormat format) {
    ByteSink sink;
    sink.write = [&output](std::span<const std::byte> bytes) { return output.write(bytes); };
    if (output.positional()) {
      sink.writeAt = [&output](std::uint64_t offset, std::span<const std::byte> bytes) {
        return output.write_at(offset, bytes);
      };
    }
    return stream_.open(std::move(sink), static_cast<int>(sampleRate), format);
  }

  std::size_t header_samples() const override { return 0; }
  void prepare(std::span<std::int16_t>, std::size_t) override {}
  int write(std::span<const std::int16_t> buffer) override { return stream_.write(buffer); }
  int finish(std::uint64_t) override { return stream_.finish(); }
  std::uint64_t output_bytes(std::uint64_t) const override { return stream_.bytes(); }
  int kbps() const { return stream_.kbps(); }

 private:
  EncodedWriter stream_;
};

}  // namespace sondrel
