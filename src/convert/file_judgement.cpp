// What the first chunk of a file says it is, and the rate its start sounds recorded at.
#include "convert/file_judgement.h"

#include <algorithm>

#include "convert/format_decoder.h"

namespace sondrel {

FileKind judge_file(std::span<const std::uint8_t> head, const FormatChoice& choice) {
  FileKind kind;
  kind.format = choice.format;
  if (!choice.force) {
    const auto signatureBytes = head.first(std::min(head.size(), kSignatureBytes));
    // A WAVE file of tag 0x17 holds ADPCM, whatever -f says of the raw files.
    if ((kind.labelled = find_labelled_vox(signatureBytes))) {
      kind.format = VoxFormat::adpcm;
      FormatGuess labelled;
      labelled.format = VoxFormat::adpcm;
      labelled.confidence = 1.0;
      kind.guess = labelled;
      return kind;
    }
    kind.container = recognise_container(signatureBytes);
  }
  if (choice.detectFormat) {
    kind.guess = detect_format(head);
    kind.format = kind.guess->format.value_or(VoxFormat::adpcm);
  } else if (choice.checkAdpcm) {
    // Given no format, a file is converted as something other than ADPCM only
    // when its ADPCM reading is noise and that other reading plainly fits: as
    // ADPCM it would be full-scale noise.
    kind.guess = detect_format(head);
    if (converts_as_other_by_default(*kind.guess)) {
      kind.format = *kind.guess->format;
    }
  }
  return kind;
}

RateGuess hear_head(std::span<const std::uint8_t> head, VoxFormat format, bool everything,
                    std::vector<std::int16_t>& scratch, std::size_t& heardBytes) {
  // The bytes that hold kRateHearingSamples samples: two bytes hold
  // samples_in(format, 2) of them.
  const auto hear = [&](std::size_t samples) {
    heardBytes = std::min<std::size_t>(head.size(), samples * 2 / samples_in(format, 2));
    const std::span<const std::uint8_t> heard = head.first(heardBytes);
    scratch.resize(max_decoded_samples(heardBytes));
    scratch.resize(FormatDecoder(format).decode(heard, scratch, nullptr, false));
    return everything ? hear_rate(scratch) : hear_firm_rate(scratch);
  };
  const RateGuess guess = hear(kRateHearingSamples);
  // A lone call-progress pair is timed over a longer start, when there is one.
  if (guess.timeCadence && heardBytes < head.size()) return hear(kCadenceSamples);
  return guess;
}

}  // namespace sondrel
