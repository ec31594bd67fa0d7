// The rate a decoding writes at, and the stage that resamples to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "audio/encoded_writer.h"
#include "audio/resampler.h"
#include "convert/conversion_buffers.h"
#include "convert/output_policy.h"

namespace sondrel {

// What becomes of a recording made at 6000 Hz.
enum class RateFitting {
  repeat,    // every third sample stored twice: 8000 Hz, as long as the recording
  resample,  // resampled to 8000 Hz, as long as repeating makes it
  keep,      // labelled 6000 Hz, the samples as decoded
};

// How a file's samples reach the output's rate.
struct RatePlan {
  std::uint32_t recordingRate = 8000;  // the rate the samples are decoded at
  std::uint32_t outputRate = 8000;     // the rate the output is labelled with
  bool repeat = false;                 // 6000 Hz stretched to 8000 by repeating samples
  bool resample = false;               // resampled from recordingRate to outputRate
};

// `recordingRate` is the file's (6000 or 8000, or a rate its own header
// gives); `wantedRate` that of --output-rate, or 0. Without it, a recording
// at 6000 Hz is repeated, resampled to 8000 or kept as `fitting6000` says, and
// any other stays at its rate. A rate that the output's codec cannot carry
// (6000 Hz in MP3 or Opus, 11025 Hz in Opus) is resampled to the lowest it
// carries above it, and to 48000 from above that.
RatePlan plan_rates(std::uint32_t recordingRate, std::uint32_t wantedRate, RateFitting fitting6000,
                    OutputType type);

// What `samples` samples as decoded become at the output.
std::uint64_t fitted_sample_count(std::uint64_t samples, const RatePlan& plan);

// The codec an output type is written with, for those libsndfile writes.
StreamFormat stream_format(OutputType type, int kbps);

// The resampling stage: the decoded samples resampled with libsoxr at its best
// quality, cut or padded with silence at the end to fitted_sample_count(). A
// chunk's samples may become more than one buffer holds: they are given out
// buffer by buffer, and each call resamples only what the next one needs.
class ResampledRate {
 public:
  ResampledRate(const RatePlan& plan, ConversionBuffers& buffers);

  // Empty, or why the resampler could not be set up.
  std::string setup_error() const { return resampler_.error(); }

  // Takes a chunk's decoded samples, which stay where they are until every
  // one has been resampled (has_more() is false).
  void take(std::span<const std::int16_t> decoded);
  // Fills `samples` with what comes next; returns how many it holds.
  std::size_t fit(std::span<std::int16_t> samples);
  // Whether some of the chunk taken has not been resampled yet.
  bool has_more() const { return taken_ < decoded_.size(); }
  // After the last chunk: what the resampler still holds, then the silence
  // that pads the output to its length; 0 once all is given.
  std::size_t finish(std::span<std::int16_t> samples);

 private:
  std::size_t give(std::span<std::int16_t> samples, bool last);

  RatePlan plan_;
  Resampler resampler_;
  ConversionBuffers& buffers_;
  std::span<const std::int16_t> decoded_;
  std::size_t taken_ = 0;
  std::size_t readyFrom_ = 0;  // the first resampled sample not given out yet
  bool flushed_ = false;
  std::uint64_t decodedCount_ = 0;  // at the recording's rate
  std::uint64_t written_ = 0;       // at the output's
};

}  // namespace sondrel
