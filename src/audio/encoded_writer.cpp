// Writing 16-bit mono samples as a FLAC, MP3 or Ogg Opus stream through libsndfile, to any output.
#include "audio/encoded_writer.h"

#include "platform/platform.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "audio/sndfile_shared.h"

namespace sondrel {

// What libsndfile's callbacks work on: the output, where the next byte goes,
// how long the stream is, and the first error the output gave.
struct EncodedWriter::Stream {
  ByteSink sink;
  sf_count_t position = 0;
  sf_count_t length = 0;
  int error = 0;
  sf_count_t frames = 0;  // samples written
  SNDFILE* sound = nullptr;
  // Bytes appended but not yet handed to the sink: libFLAC writes each frame
  // (about a kilobyte) on its own, and a system call for each one costs more
  // than a sixth of the run.
  std::vector<std::byte> pending;
};

namespace {

constexpr std::size_t kPendingBytes = 256 * 1024;

int flush(EncodedWriter::Stream& stream) {
  if (stream.error == 0 && !stream.pending.empty()) {
    stream.error = stream.sink.write(stream.pending);
  }
  stream.pending.clear();
  return stream.error;
}

EncodedWriter::Stream& stream_of(void* userData) {
  return *static_cast<EncodedWriter::Stream*>(userData);
}

sf_count_t stream_length(void* userData) { return stream_of(userData).length; }

sf_count_t seek(sf_count_t offset, int whence, void* userData) {
  EncodedWriter::Stream& stream = stream_of(userData);
  const sf_count_t target = seek_target(offset, whence, stream.position, stream.length);
  if (target >= 0) stream.position = target;
  return target;
}

sf_count_t write_bytes(const void* bytes, sf_count_t count, void* userData) {
  EncodedWriter::Stream& stream = stream_of(userData);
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

int format_bits(StreamCodec codec) {
  switch (codec) {
    case StreamCodec::mp3:
      return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case StreamCodec::opus:
      return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case StreamCodec::flac:
      break;
  }
  return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
}

constexpr std::array kMp3Rates{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr std::array kOpusRates{8000, 12000, 16000, 24000, 48000};

template <std::size_t N>
int rate_at_or_above(const std::array<int, N>& rates, int sampleRate) {
  const auto found = std::lower_bound(rates.begin(), rates.end(), sampleRate);
  return found == rates.end() ? 0 : *found;
}

}  // namespace

std::string_view codec_name(StreamCodec codec) {
  switch (codec) {
    case StreamCodec::mp3:
      return "MP3";
    case StreamCodec::opus:
      return "Opus";
    case StreamCodec::flac:
      break;
  }
  return "FLAC";
}

BitrateRange mp3_bitrate_range(int sampleRate) {
  // MPEG 1 above 24000 Hz, with frames of 1152 samples; MPEG 2 and 2.5 below,
  // with 576. libsndfile spreads its levels over 8 to 64 kb/s for MPEG 2.5,
  // 8 to 160 for MPEG 2 and 32 to 320 for MPEG 1.
  constexpr std::array kMpeg1Kbps{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  constexpr std::array kMpeg2Kbps{8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  const bool mpeg1 = sampleRate >= 32000;
  const int highest = mpeg1 ? 320 : sampleRate >= 16000 ? 160 : 64;
  const int frameSamples = mpeg1 ? 1152 : 576;
  // The first frame of the stream holds LAME's info frame, which tells a
  // player the encoder's delay and padding, so that the file plays exactly
  // the recording's samples: it needs a frame of 180 bytes (measured: 168
  // bytes leave it out and the file plays up to 0.2 s longer, shifted).
  constexpr int kInfoFrameBytes = 180;
  const double needed = kInfoFrameBytes * 8.0 * sampleRate / frameSamples / 1000;
  const auto& legal = mpeg1 ? std::span<const int>(kMpeg1Kbps) : std::span<const int>(kMpeg2Kbps);
  const auto lowest =
      std::find_if(legal.begin(), legal.end(), [&](int kbps) { return kbps >= needed - 1e-9; });
  return {lowest == legal.end() ? highest : *lowest, highest};
}

int speech_mp3_kbps(int sampleRate) {
  return std::max(kSpeechMp3Kbps, mp3_bitrate_range(sampleRate).lowest);
}

int codec_rate_at_or_above(StreamCodec codec, int sampleRate) {
  switch (codec) {
    case StreamCodec::mp3:
      return rate_at_or_above(kMp3Rates, sampleRate);
    case StreamCodec::opus:
      return rate_at_or_above(kOpusRates, sampleRate);
    case StreamCodec::flac:
      break;
  }
  return sampleRate;
}

bool codec_takes_rate(StreamCodec codec, int sampleRate) {
  return codec_rate_at_or_above(codec, sampleRate) == sampleRate;
}

EncodedWriter::EncodedWriter() : stream_(std::make_unique<Stream>()) {}

EncodedWriter::~EncodedWriter() {
  if (stream_->sound != nullptr) {
    sf_close(stream_->sound);
  }
}

std::string EncodedWriter::open(ByteSink sink, int sampleRate, StreamFormat format) {
  stream_->sink = std::move(sink);
  SF_VIRTUAL_IO io{stream_length, seek, refuse_read, write_bytes, tell};
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = format_bits(format.codec);
  // A libsndfile built without LAME and mpg123, or without libopus, knows
  // the format but cannot write it.
  if (sf_format_check(&info) == 0) {
    return "this build's libsndfile does not write " + std::string(codec_name(format.codec));
  }
  const std::lock_guard opening(sndfile_opening_lock());
  stream_->sound = sf_open_virtual(&io, SFM_WRITE, &info, stream_.get());
  if (stream_->sound == nullptr) {
    return sf_strerror(nullptr);
  }
  if (format.codec == StreamCodec::flac) {
    // libFLAC's quickest level: on speech its files are no larger than those of
    // libsndfile's default level (measured on the bundled prompts repeated to
    // 25 MB: 64.8 MB against 65.2 MB), and writing FLAC is what bounds the run.
    double level = 0.0;
    sf_command(stream_->sound, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    return {};
  }
  // libsndfile names a lossy stream's bit rate only as a "compression level"
  // from 0 to 1, spread evenly over the encoder's range and cut to a whole
  // number: the level is aimed half a step inside the wanted rate.
  const bool mp3 = format.codec == StreamCodec::mp3;
  const BitrateRange range = mp3 ? mp3_bitrate_range(sampleRate) : kOpusBitrates;
  const int asked = format.kbps != 0 ? format.kbps
                    : mp3            ? speech_mp3_kbps(sampleRate)
                                     : kSpeechOpusKbps;
  const int kbps = std::clamp(asked, range.lowest, range.highest);
  kbps_ = kbps;
  // MP3: kb/s = top - level * (top - bottom), over 8 to 64, 8 to 160 or 32 to
  // 320 kb/s as for mp3_bitrate_range(); Opus: b/s = 6000 + (1 - level) * 250000.
  const double bottom = sampleRate >= 32000 ? 32 : 8;
  const double top = range.highest;
  double level =
      mp3 ? (top - (kbps + 0.5)) / (top - bottom) : 1.0 - (kbps * 1000.0 + 0.5 - 6000.0) / 250000.0;
  level = std::clamp(level, 0.0, 1.0);
  if (sf_command(stream_->sound, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE) {
    return "the encoder refused a bit rate of " + std::to_string(kbps) + " kb/s";
  }
  if (mp3) {
    // A constant rate: the size of a file is known from its length, and every
    // player seeks in it.
    int mode = SF_BITRATE_MODE_CONSTANT;
    if (sf_command(stream_->sound, SFC_SET_BITRATE_MODE, &mode, sizeof mode) != SF_TRUE) {
      return "the MP3 encoder refused a constant bit rate";
    }
  }
  return {};
}

int EncodedWriter::write(std::span<const std::int16_t> samples) {
  const auto frames = static_cast<sf_count_t>(samples.size());
  if (sf_writef_short(stream_->sound, samples.data(), frames) == frames) {
    stream_->frames += frames;
    return 0;
  }
  return stream_->error != 0 ? stream_->error : EIO;
}

int EncodedWriter::finish() {
  SNDFILE* sound = std::exchange(stream_->sound, nullptr);
  const int closed = sf_close(sound);
  flush(*stream_);
  if (stream_->error != 0) {
    return stream_->error;
  }
  // Without a sample the encoders leave nothing, or a stream no reader takes.
  if (stream_->frames == 0) {
    return platform::kNothingToEncode;
  }
  return closed == 0 ? 0 : EIO;
}

std::uint64_t EncodedWriter::bytes() const { return static_cast<std::uint64_t>(stream_->length); }

}  // namespace sondrel
