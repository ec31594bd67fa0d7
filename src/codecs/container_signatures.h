// Recognising files that are plainly not raw telephone audio: containers and compressed formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sondrel {

// How many bytes from the start of a file the recognition looks at.
inline constexpr std::size_t kSignatureBytes = 8192;

// What the start of a file says it is ("a WAVE file", "an MP3 file", ...), or
// nothing. Only signatures of several bytes at fixed places, checked with their
// own consistency rules, or chains of three MPEG frames, count: raw ADPCM, µ-law
// or A-law data starts with any bytes, so a short or loose signature would
// refuse real recordings.
std::optional<std::string_view> recognise_container(std::span<const std::uint8_t> head);

// A WAVE file whose format tag is 0x17, the registered tag of Dialogic OKI
// ADPCM: VOX data with a label. Where its data lies, and the rate it was made at.
inline constexpr std::uint16_t kWaveDialogicAdpcmTag = 0x17;
struct LabelledVox {
  std::uint64_t dataOffset = 0;
  std::uint64_t dataBytes = 0;
  std::uint32_t sampleRate = 0;
};

// The labelled VOX data of a WAVE file of tag 0x17 whose chunks up to the
// `data` chunk lie within `head`, or nothing.
std::optional<LabelledVox> find_labelled_vox(std::span<const std::uint8_t> head);

// What recognise_container() calls a file of text (a note, a licence, a list).
inline constexpr std::string_view kTextFile = "a text file";
// ... and a chain of MPEG audio frames with no tag before it.
inline constexpr std::string_view kMpegFrames = "an MP3 file";
// ... and a WAVE file whose VOX data find_labelled_vox() finds: it is no other
// audio, and a conversion takes it.
inline constexpr std::string_view kLabelledVoxWave = "a WAVE file of VOX data (format 0x17)";

// True when the start of a file (its first 256 bytes, or the whole of a shorter
// file of at least 16 bytes) is text: printable ASCII or UTF-8, tabs and line
// ends, with blanks between its words.
bool looks_like_text(std::span<const std::uint8_t> head);

}  // namespace sondrel
