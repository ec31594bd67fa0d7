// What the header of a WAVE, FLAC, MP3 or Ogg Opus file says its samples are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sondrel {

// How many bytes from the start of a file the header is looked for in: the
// format of a WAVE file may follow other chunks.
inline constexpr std::size_t kLayoutBytes = 4096;

struct SampleLayout {
  std::uint32_t sampleRate = 0;
  unsigned channels = 0;
  unsigned bitsPerSample = 0;
  // WAVE only: the format tag (1 for PCM; an extensible header's sub-format).
  std::uint16_t formatTag = 1;
};

// The layout a RIFF WAVE file's "fmt " chunk gives, or nothing when the bytes
// are no little-endian WAVE file or its format lies beyond them.
std::optional<SampleLayout> wave_layout(std::span<const std::uint8_t> head);
// The layout a FLAC stream's STREAMINFO block gives, or nothing.
std::optional<SampleLayout> flac_layout(std::span<const std::uint8_t> head);

// The layout an MP3 file's first frame header gives (after an ID3v2 tag, if
// any), or nothing: its samples count as 16-bit, as they are decoded.
std::optional<SampleLayout> mp3_layout(std::span<const std::uint8_t> head);
// The layout an Ogg Opus stream's identification header gives (its input
// rate), or nothing; its samples count as 16-bit too.
std::optional<SampleLayout> opus_layout(std::span<const std::uint8_t> head);

// How long a RIFF file says it is, from the size at bytes 4 to 7; nothing for
// the largest size, which a header written to a pipe carries, or a head too short.
std::optional<std::uint64_t> riff_file_end(std::span<const std::uint8_t> head);

// The bytes an MP3 stream says it holds, from its first frame's Info (or
// Xing) tag, counted from the start of the file; nothing when it says none.
std::optional<std::uint64_t> mp3_stream_end(std::span<const std::uint8_t> head);

// Bytes of an Ogg stream's end to look at: the longest page there is.
inline constexpr std::size_t kOggPageMostBytes = 65307;
// True when `tail`, the last bytes of an Ogg stream, ends with a whole page
// that closes the stream: a copy cut short ends inside a page, or before it.
bool ogg_stream_ends_whole(std::span<const std::uint8_t> tail);

// What a FLAC stream's STREAMINFO says of its length: the samples it holds
// (0 when the writer could not go back to say), the samples of each frame but
// the last when their size is fixed, and its largest frame in bytes (0 when
// unknown).
struct FlacLength {
  std::uint64_t samples = 0;
  std::uint32_t blockSize = 0;
  std::uint32_t mostFrameBytes = 0;
};
std::optional<FlacLength> flac_length(std::span<const std::uint8_t> head);
// Bytes of a FLAC stream's end to look at when its largest frame is unknown:
// more than a frame of 16-bit mono samples stored as they are, at the largest
// block size a writer of this tool's rates uses.
inline constexpr std::size_t kFlacTailBytes = 65536;
// True when `tail`, the last bytes of a FLAC stream, ends with a whole frame
// (its header and its CRC-16 check) whose last sample is the stream's last,
// where `length` says how many it holds: a copy cut short ends inside a frame,
// or after one that is not the last.
bool flac_stream_ends_whole(std::span<const std::uint8_t> tail, const FlacLength& length);

// True for 16-bit mono linear PCM at a rate this tool writes (8000, or 6000 for
// a recording that kept its rate, or `outputRate` when not 0, the rate of
// --output-rate): what any telephone-recording conversion gives.
bool is_conversion_layout(const SampleLayout& layout, std::uint32_t outputRate = 0);

// How `layout` differs from a conversion's: "44100 Hz, 2 channels".
std::string layout_difference(const SampleLayout& layout);

}  // namespace sondrel
