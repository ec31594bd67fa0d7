// What became of one conversion, in either direction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/format_detection.h"
#include "codecs/rate_detection.h"

namespace sondrel {

enum class ConversionStatus {
  converted,
  skippedOwnInput,  // the output would be the input itself
  upToDate,         // the output is not older than the input
  failed,           // the result's FailedStep says where
  interrupted,      // a signal arrived; nothing was published
  notVoxData,       // a container or compressed file: refused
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
  // The input is the very file standard error writes.
  inputIsStandardError,
  // An earlier output stands under the output's name, protected from writing by its owner.
  writeProtected,
  // Something no step expected went wrong (the system refused a thread): `detail` says what.
  internal,
};

// What became of one file. On failure, `failedPath` is the file the step was
// working on and `error` an error number that says why.
struct ConversionResult {
  ConversionStatus status = ConversionStatus::converted;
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
  std::string_view refusedAs;           // notVoxData: what the file appears to be
  std::string detail;                   // a library's own words for a failure
  int kbpsAsked = 0;                    // MP3 or Opus: the --bitrate given, 0 for none
  int kbpsWritten = 0;                  // ... and the one written, which the codec carries
  std::uint64_t clippedSamples = 0;     // encoding: clipped to the format's range
  std::uint64_t nonFiniteSamples = 0;   // encoding: NaN or infinite, replaced
  double gainToAvoidClippingDb = 0;     // encoding, when clipped: a --gain that would not
  double peak = 0;                      // encoding: largest sample encoded, 1 = full scale
  // Encoding with --level, when clipped: a --level that would not (set
  // instead of gainToAvoidClippingDb).
  std::optional<double> levelToAvoidClippingDb = std::nullopt;
  // Encoding with --level or --trim: no speech was heard, so the file kept its
  // level (--level) or its length (--trim).
  bool levelKept = false;
  bool lengthKept = false;
};

// A failed conversion: which step, on which file, and why (an error number,
// or a library's own words in `detail`).
inline ConversionResult failed_result(FailedStep step, const std::string& path, int error,
                                      std::string detail = {}) {
  ConversionResult result;
  result.status = ConversionStatus::failed;
  result.failedStep = step;
  result.failedPath = path;
  result.error = error;
  result.detail = std::move(detail);
  return result;
}

// A result that is only a status: skipped, up to date, interrupted.
inline ConversionResult result_with_status(ConversionStatus status) {
  ConversionResult result;
  result.status = status;
  return result;
}

}  // namespace sondrel
