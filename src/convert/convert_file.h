// One VOX file in, one WAVE, FLAC, MP3 or Opus file out, and what became of it.
#pragma once

#include <cstdint>
#include <string>

#include "codecs/format_detection.h"
#include "convert/conversion_buffers.h"
#include "convert/conversion_result.h"
#include "convert/output_policy.h"
#include "convert/rate_fitting.h"

namespace sondrel {

struct ConversionSettings {
  // Pass the decoded signal through the DC-blocking high-pass; off gives the
  // standard decoder's output bit for bit.
  bool removeDc = true;
  // The rate the recording was made at: 8000, or 6000, which `fitting` takes
  // to the output.
  int recordingRate = 8000;
  RateFitting fitting = RateFitting::repeat;
  // --output-rate: every file resampled from its own rate to this one, in
  // place of `fitting`; 0 leaves the rate to `fitting`.
  std::uint32_t outputRate = 0;
  // -r auto: each file at the rate it is heard at (8000 when unsure), in
  // place of recordingRate.
  bool rateFromContent = false;
  OutputPolicy output = {};
  // What the files hold, for the whole batch, unless detectFormat is set.
  VoxFormat format = VoxFormat::adpcm;
  // Judge each file's format from its content.
  bool detectFormat = false;
  // With the format taken on trust: look closer at a file that may not be it.
  bool checkAdpcm = false;
  // Convert even a file that starts like a container or compressed format.
  bool force = false;
  // Only say what each file holds: nothing is created.
  bool probe = false;
  // FLAC holds the same samples as the WAVE file would, in less room.
  OutputType outputType = OutputType::wave;
  // MP3 and Opus: the bit rate, in kb/s; 0 for the one for speech.
  int kbps = 0;
};

// Converts `inputPath` into `outputPath`. An existing output is replaced only when
// the whole new file has been written and closed; on every failure it is left as
// it was and no temporary file remains. Prints nothing. Throws std::bad_alloc when
// the buffers cannot be had. With standard input or output in the settings, the
// paths only name them in the result.
//
// A WAVE file on standard output carries exact sizes when the input's length is
// known beforehand; otherwise (a pipe) the largest sizes the format allows,
// which readers take as "to the end", and an output that is an ordinary file
// gets its exact sizes once the samples are written.
ConversionResult convert_file(const std::string& inputPath, const std::string& outputPath,
                              const ConversionSettings& settings, ConversionBuffers& buffers);

}  // namespace sondrel
