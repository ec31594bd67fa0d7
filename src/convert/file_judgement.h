// What the first chunk of a file says it is, and the rate its start sounds recorded at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "codecs/container_signatures.h"
#include "codecs/format_detection.h"
#include "codecs/rate_detection.h"

namespace sondrel {

// How the user asked for a file's format to be chosen.
struct FormatChoice {
  VoxFormat format = VoxFormat::adpcm;  // the format given, or ADPCM
  bool detectFormat = false;            // -f auto: each file as it reads
  bool checkAdpcm = false;              // no -f: a closer look at ADPCM that may be no ADPCM
  bool force = false;                   // even a file that starts like a container
};

// What the start of a file says: a container to refuse, the format to decode,
// the guess behind it, and, for a WAVE file that labels VOX data, where that lies.
struct FileKind {
  std::optional<std::string_view> container;
  VoxFormat format = VoxFormat::adpcm;
  std::optional<FormatGuess> guess;
  std::optional<LabelledVox> labelled;
};

FileKind judge_file(std::span<const std::uint8_t> head, const FormatChoice& choice);

// The rate the start of a file sounds recorded at, from its samples as
// decoded without the high-pass; `scratch` holds them, and `heardBytes`
// says how many of the head's bytes gave them. Unless `everything`, only a
// firm rate is heard, and any other is unsure. A lone call-progress pair is
// heard again over up to kCadenceSamples, to time its cadence.
RateGuess hear_head(std::span<const std::uint8_t> head, VoxFormat format, bool everything,
                    std::vector<std::int16_t>& scratch, std::size_t& heardBytes);

}  // namespace sondrel
