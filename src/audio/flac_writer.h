// Writing 16-bit mono samples as a FLAC stream through libsndfile, to any output.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace sondrel {

// Where the stream's bytes go. Each function returns an error number, 0 on success.
struct ByteSink {
  // Appends bytes after the last ones written.
  std::function<int(std::span<const std::byte>)> write;
  // Writes bytes at an offset from the stream's start; empty when the output
  // cannot go back (a pipe), and the stream's first block then keeps the
  // "unknown" its length and checksum have until the end.
  std::function<int(std::uint64_t, std::span<const std::byte>)> writeAt;
};

// A FLAC stream being written: created by open(), ended by finish().
class FlacWriter {
 public:
  FlacWriter();
  FlacWriter(const FlacWriter&) = delete;
  FlacWriter& operator=(const FlacWriter&) = delete;
  ~FlacWriter();

  // Empty on success, otherwise libsndfile's own words for why it cannot start.
  std::string open(ByteSink sink, int sampleRate);
  // Encodes the samples; an error number, 0 on success.
  [[nodiscard]] int write(std::span<const std::int16_t> samples);
  // Encodes what is held back and completes the stream's first block; an error number.
  [[nodiscard]] int finish();
  // Bytes of the stream written so far.
  std::uint64_t bytes() const;

  struct Stream;

 private:
  std::unique_ptr<Stream> stream_;
};

}  // namespace sondrel
