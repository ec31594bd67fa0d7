// Writing 16-bit mono samples as a FLAC stream through libsndfile, to any output.
#include "audio/flac_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "audio/sndfile_shared.h"

namespace sondrel {

// What libsndfile's callbacks work on: the output, where the next byte goes,
// how long the stream is, and the first error the output gave.
struct FlacWriter::Stream {
  ByteSink sink;
  sf_count_t position = 0;
  sf_count_t length = 0;
  int error = 0;
  SNDFILE* sound = nullptr;
  // Bytes appended but not yet handed to the sink: libFLAC writes each frame
  // (about a kilobyte) on its own, and a system call for each one costs more
  // than a sixth of the run.
  std::vector<std::byte> pending;
};

namespace {

constexpr std::size_t kPendingBytes = 256 * 1024;

int flush(FlacWriter::Stream& stream) {
  if (stream.error == 0 && !stream.pending.empty()) {
    stream.error = stream.sink.write(stream.pending);
  }
  stream.pending.clear();
  return stream.error;
}

FlacWriter::Stream& stream_of(void* userData) {
  return *static_cast<FlacWriter::Stream*>(userData);
}

sf_count_t stream_length(void* userData) { return stream_of(userData).length; }

sf_count_t seek(sf_count_t offset, int whence, void* userData) {
  FlacWriter::Stream& stream = stream_of(userData);
  const sf_count_t target = seek_target(offset, whence, stream.position, stream.length);
  if (target >= 0) stream.position = target;
  return target;
}

sf_count_t write_bytes(const void* bytes, sf_count_t count, void* userData) {
  FlacWriter::Stream& stream = stream_of(userData);
  if (stream.error != 0) {
    return 0;
  }
  const auto data =
      std::span(static_cast<const std::byte*>(bytes), static_cast<std::size_t>(count));
  // An output that cannot go back keeps what it has: the bytes meant to
  // complete the first block are dropped, and it tells no length and checksum,
  // which a reader of a stream does without. libFLAC goes on regardless of a
  // refused seek, and would otherwise append them to the stream.
  if (stream.position != stream.length && !stream.sink.writeAt) {
    stream.position += count;
    return count;
  }
  if (stream.position == stream.length) {
    stream.pending.insert(stream.pending.end(), data.begin(), data.end());
    if (stream.pending.size() >= kPendingBytes) flush(stream);
  } else if (flush(stream) == 0) {
    stream.error = stream.sink.writeAt(static_cast<std::uint64_t>(stream.position), data);
  }
  if (stream.error != 0) {
    return 0;
  }
  stream.position += count;
  stream.length = std::max(stream.length, stream.position);
  return count;
}

// libsndfile never reads back a stream it writes as FLAC.
sf_count_t refuse_read(void*, sf_count_t, void*) { return 0; }

sf_count_t tell(void* userData) { return stream_of(userData).position; }

}  // namespace

FlacWriter::FlacWriter() : stream_(std::make_unique<Stream>()) {}

FlacWriter::~FlacWriter() {
  if (stream_->sound != nullptr) {
    sf_close(stream_->sound);
  }
}

std::string FlacWriter::open(ByteSink sink, int sampleRate) {
  stream_->sink = std::move(sink);
  SF_VIRTUAL_IO io{stream_length, seek, refuse_read, write_bytes, tell};
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  const std::lock_guard opening(sndfile_opening_lock());
  stream_->sound = sf_open_virtual(&io, SFM_WRITE, &info, stream_.get());
  if (stream_->sound == nullptr) {
    return sf_strerror(nullptr);
  }
  // libFLAC's quickest level: on speech its files are no larger than those of
  // libsndfile's default level (measured on the bundled prompts repeated to
  // 25 MB: 64.8 MB against 65.2 MB), and writing FLAC is what bounds the run.
  double level = 0.0;
  sf_command(stream_->sound, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  return {};
}

int FlacWriter::write(std::span<const std::int16_t> samples) {
  const auto frames = static_cast<sf_count_t>(samples.size());
  if (sf_writef_short(stream_->sound, samples.data(), frames) == frames) {
    return 0;
  }
  return stream_->error != 0 ? stream_->error : EIO;
}

int FlacWriter::finish() {
  SNDFILE* sound = std::exchange(stream_->sound, nullptr);
  const int closed = sf_close(sound);
  flush(*stream_);
  if (stream_->error != 0) {
    return stream_->error;
  }
  return closed == 0 ? 0 : EIO;
}

std::uint64_t FlacWriter::bytes() const { return static_cast<std::uint64_t>(stream_->length); }

}  // namespace sondrel
