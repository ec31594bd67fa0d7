// One audio file in, one VOX (or G.711) file out, and what became of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codecs/format_detection.h"
#include "codecs/lookahead_encoder.h"
#include "convert/conversion_buffers.h"
#include "convert/conversion_result.h"
#include "convert/output_policy.h"

namespace sondrel {

struct EncodingSettings {
  int rate = 8000;                      // of the output: 8000 or 6000
  VoxFormat format = VoxFormat::adpcm;  // or a G.711 law
  double gain = 1;                      // a factor on the signal
  // Scale each file so that its loudest sample sits at -1 dBFS, before `gain`.
  bool normalize = false;
  // Scale each file so that its active speech level (as measured by
  // ActiveLevelMeter) is this many dBov, instead of the peak rule.
  std::optional<double> activeLevelDb = std::nullopt;
  // Leave out the silence at both ends (as SpeechFinder finds it), before resampling.
  bool trim = false;
  // How ADPCM codes are chosen: 0 takes the nearest code for one decoder's
  // rule, as each sample comes; above it, a search that looks ahead.
  int effort = kDefaultEffort;
  DecoderTarget decoder = DecoderTarget::both;
  // A VOX file has no header that tells a conversion output from a recording:
  // whatever stands under the output's name is replaced only with `overwrite`.
  OutputPolicy output = {};
};

// Where --normalize puts the peak: 1 dB below full scale.
inline constexpr double kNormalizedPeakDb = -1.0;

// Encodes the audio file `inputPath` into `outputPath`: channels averaged into
// one, a NaN made silence and an infinity full scale, resampled to the output's
// rate, scaled and clipped to the format's range, encoded from the reset state.
// Replaced samples are counted with the clipped ones. Memory stays the same
// whatever the input's length; --normalize, --level and --trim each read the
// input once more before it is encoded. The output
// appears complete or not at all, as with convert_file(). Prints nothing.
ConversionResult encode_file(const std::string& inputPath, const std::string& outputPath,
                             const EncodingSettings& settings, ConversionBuffers& buffers);

}  // namespace sondrel
