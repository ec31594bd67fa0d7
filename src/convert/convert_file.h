// One VOX file in, one WAVE file out, and what became of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/format_detection.h"
#include "codecs/rate_detection.h"
#include "convert/conversion_buffers.h"
#include "convert/output_policy.h"

namespace sondrel {

inline constexpr int kConverted = 0;
inline constexpr int kSkippedOwnInput = 1;    // the output would be the input itself
inline constexpr int kUpToDate = 2;           // the output is not older than the input
inline constexpr int kConversionFailed = -1;  // the result's FailedStep says where
inline constexpr int kInterrupted = -2;       // a signal arrived; nothing was published
inline constexpr int kNotVoxData = -3;        // a container or compressed file: refused

struct ConversionSettings {
  // Pass the decoded signal through the DC-blocking high-pass; off gives the
  // standard decoder's output bit for bit.
  bool removeDc = true;
  // The recording was made at 6000 Hz: every third sample is stored twice.
  bool stretch6000 = false;
  // -r auto: each file at the rate it is heard at (8000 when unsure), in
  // place of stretch6000.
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
  // With stretch6000: take the recording to 8000 Hz by resampling instead of
  // repeating samples. The output is as long as the repetition makes it.
  bool resample = false;
  // With stretch6000: the WAVE file is labelled 6000 Hz and holds the samples
  // as decoded, neither repeated nor resampled.
  bool keepRate = false;
  // FLAC holds the same samples as the WAVE file would, in less room.
  OutputType outputType = OutputType::wave;
};

// The step of a conversion that failed, for the message that names it.
enum class FailedStep {
  none,
  openInput,
  openOutput,
  read,
  write,
  close,
  rename,
  size,
  refuse,
  readAudio,  // libsndfile could not read the file as audio: `detail` says why
  exists,     // the output's name is taken and replacing was not asked for
  resample,   // libsoxr could not be set up: `detail` says why
  // A folder below the output folder, `failedPath`, is a link: never written through.
  linkBelowOutput,
  // The output is in place, but its temporary name `failedPath` could not be removed.
  removeTemporary,
  // A file that no conversion made stands under the output's name, `failedPath`;
  // `detail` says how it differs from one.
  notAnOutput,
  // The input is the very file standard output writes.
  inputIsStandardOutput,
  // Something no step expected went wrong (the system refused a thread): `detail` says what.
  internal,
};

// What became of one file. On failure, `failedPath` is the file the step was
// working on and `error` an error number that says why.
struct ConversionResult {
  int status = kConverted;
  FailedStep failedStep = FailedStep::none;
  std::string failedPath;
  int error = 0;
  std::uint64_t inputBytes = 0;         // read from the input
  std::uint64_t outputBytes = 0;        // published, header included
  VoxFormat format = VoxFormat::adpcm;  // what the samples were decoded as
  std::optional<FormatGuess> guess;     // when the content was judged
  std::uint32_t labelledRate = 0;       // a WAVE file of tag 0x17: the rate its header gives
  std::optional<RateGuess> heardRate;   // the rate the content sounds recorded at
  int recordingRate = 8000;             // the rate the file was taken at
  std::string_view refusedAs;           // kNotVoxData: what the file appears to be
  std::string detail;                   // a library's own words for a failure
  std::uint64_t clippedSamples = 0;     // encoding: clipped to the format's range
  std::uint64_t nonFiniteSamples = 0;   // encoding: NaN or infinite, replaced
  double gainToAvoidClippingDb = 0;     // encoding, when clipped: a --gain that would not
  double peak = 0;                      // encoding: largest sample encoded, 1 = full scale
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
