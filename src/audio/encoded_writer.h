// Writing 16-bit mono samples as a FLAC, MP3 or Ogg Opus stream through libsndfile, to any output.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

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

// What a stream is encoded as: FLAC (lossless), or MP3 or Ogg Opus at a bit rate.
enum class StreamCodec { flac, mp3, opus };

struct StreamFormat {
  StreamCodec codec = StreamCodec::flac;
  // MP3 and Opus: the bit rate in kb/s, 0 for the one for speech; MP3 keeps
  // it constant, Opus varies around it. One outside the codec's range at the
  // stream's rate (mp3_bitrate_range(), kOpusBitrates) is taken to its edge.
  int kbps = 0;
};

// "FLAC", "MP3" or "Opus", for messages.
std::string_view codec_name(StreamCodec codec);

// The bit rates for speech when none is given: MP3 at 32 kb/s and Opus at 16
// kb/s keep a telephone recording's sound (see the man page's figures).
inline constexpr int kSpeechMp3Kbps = 32;
inline constexpr int kSpeechOpusKbps = 16;

struct BitrateRange {
  int lowest = 0;
  int highest = 0;
};

// The bit rates an MP3 stream at `sampleRate` is written at: up to 64 kb/s
// below 16000 Hz (MPEG 2.5), 160 kb/s up to 24000 Hz (MPEG 2) and 320 kb/s
// above (MPEG 1), and from the lowest whose frames hold the info frame that
// makes the file play exactly its samples: 24 kb/s at 8000 Hz, 40 at 16000,
// 56 at 44100. Other rates in between go to the nearest MPEG bit rate.
BitrateRange mp3_bitrate_range(int sampleRate);
// The bit rate for speech at `sampleRate`: kSpeechMp3Kbps, or the lowest the
// rate allows when that is more.
int speech_mp3_kbps(int sampleRate);
// The bit rates libsndfile's Opus encoder takes, for one channel.
inline constexpr BitrateRange kOpusBitrates{6, 256};

// The sample rates each codec can carry, lowest first: MP3 those of MPEG 1, 2
// and 2.5; Opus only 8000, 12000, 16000, 24000 and 48000. FLAC takes any.
bool codec_takes_rate(StreamCodec codec, int sampleRate);
// The lowest rate the codec carries that is not below `sampleRate`, or 0 when
// none is (above 48000 Hz).
int codec_rate_at_or_above(StreamCodec codec, int sampleRate);

// An encoded stream being written: created by open(), ended by finish().
class EncodedWriter {
 public:
  EncodedWriter();
  EncodedWriter(const EncodedWriter&) = delete;
  EncodedWriter& operator=(const EncodedWriter&) = delete;
  ~EncodedWriter();

  // Empty on success, otherwise libsndfile's own words for why it cannot start.
  std::string open(ByteSink sink, int sampleRate, StreamFormat format = {});
  // Encodes the samples; an error number, 0 on success.
  [[nodiscard]] int write(std::span<const std::int16_t> samples);
  // Encodes what is held back and completes the stream's first block; an error number.
  [[nodiscard]] int finish();
  // Bytes of the stream written so far.
  std::uint64_t bytes() const;
  // The bit rate of an MP3 or Opus stream, in kb/s, after open(): the one
  // asked for, unless the codec cannot carry it at the stream's rate.
  int kbps() const { return kbps_; }

  struct Stream;

 private:
  int kbps_ = 0;
  std::unique_ptr<Stream> stream_;
};

}  // namespace sondrel
