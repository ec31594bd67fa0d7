// The rate a decoding writes at, and the stage that resamples to it.
#include "convert/rate_fitting.h"

#include <algorithm>
#include <optional>

#include "codecs/pcm_scale.h"
#include "codecs/stretch.h"

namespace sondrel {

namespace {

// The samples resampled at once: small enough that what comes of them fits
// in cache, large enough that each call to libsoxr pays.
constexpr std::size_t kSliceSamples = 16 * 1024;
constexpr std::uint32_t kHighestCodecRate = 48000;

// sample_of() over a span, in a loop the compiler can vectorise: adding and
// taking away 1.5 * 2^23 rounds a float below 2^22 to the nearest whole
// number, ties to even, as lrint() does in the default rounding mode, so the
// samples are the same; lrint() itself is a call for every sample, which cost
// a third of a conversion to 16000 Hz.
void round_to_samples(std::span<const float> units, std::span<std::int16_t> samples) {
  constexpr float kRounder = 12582912.0f;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // min and max of values, not std::clamp's references: one instruction each.
    const float scaled =
        std::min(std::max(units[i] * kSampleFullScale, -kSampleFullScale), kSampleFullScale - 1);
    samples[i] = static_cast<std::int16_t>((scaled + kRounder) - kRounder);
  }
}

std::optional<StreamCodec> codec_of(OutputType type) {
  switch (type) {
    case OutputType::mp3:
      return StreamCodec::mp3;
    case OutputType::opus:
      return StreamCodec::opus;
    case OutputType::flac:
      return StreamCodec::flac;
    case OutputType::wave:
    case OutputType::vox:
      break;
  }
  return std::nullopt;
}

}  // namespace

RatePlan plan_rates(std::uint32_t recordingRate, std::uint32_t wantedRate, RateFitting fitting6000,
                    OutputType type) {
  RatePlan plan;
  plan.recordingRate = recordingRate;
  plan.outputRate = recordingRate;
  if (wantedRate != 0) {
    plan.outputRate = wantedRate;
  } else if (recordingRate == 6000 && fitting6000 != RateFitting::keep) {
    plan.outputRate = 8000;
    plan.repeat = fitting6000 == RateFitting::repeat;
  }
  if (const std::optional<StreamCodec> codec = codec_of(type); codec && !plan.repeat) {
    const int carried = codec_rate_at_or_above(*codec, static_cast<int>(plan.outputRate));
    plan.outputRate = carried == 0 ? kHighestCodecRate : static_cast<std::uint32_t>(carried);
  }
  plan.resample = !plan.repeat && plan.outputRate != plan.recordingRate;
  return plan;
}

std::uint64_t fitted_sample_count(std::uint64_t samples, const RatePlan& plan) {
  if (plan.repeat) return stretched_sample_count(samples);
  // From 6000 to 8000 Hz this is the length that repeating gives, so that
  // --resample and --output-rate 8000 give the same bytes.
  if (plan.resample) return samples * plan.outputRate / plan.recordingRate;
  return samples;
}

StreamFormat stream_format(OutputType type, int kbps) {
  return {codec_of(type).value_or(StreamCodec::flac), kbps};
}

ResampledRate::ResampledRate(const RatePlan& plan, ConversionBuffers& buffers)
    : plan_(plan), resampler_(plan.recordingRate, plan.outputRate), buffers_(buffers) {
  buffers_.resampled.clear();
}

void ResampledRate::take(std::span<const std::int16_t> decoded) {
  decoded_ = decoded;
  taken_ = 0;
  decodedCount_ += decoded.size();
}

std::size_t ResampledRate::fit(std::span<std::int16_t> samples) {
  std::vector<float>& ready = buffers_.resampled;
  std::vector<float>& rateIn = buffers_.mono;
  const double ratio = static_cast<double>(plan_.outputRate) / plan_.recordingRate;
  while (ready.size() - readyFrom_ < samples.size() && has_more()) {
    const auto room = static_cast<std::size_t>(
        static_cast<double>(samples.size() - (ready.size() - readyFrom_)) / ratio);
    const std::size_t slice =
        std::min(decoded_.size() - taken_, std::clamp<std::size_t>(room, 1, kSliceSamples));
    const auto input = decoded_.subspan(taken_, slice);
    rateIn.resize(slice);
    std::transform(input.begin(), input.end(), rateIn.begin(), unit_float_of);
    resampler_.process(rateIn, ready);
    taken_ += slice;
  }
  return give(samples, false);
}

std::size_t ResampledRate::finish(std::span<std::int16_t> samples) {
  if (!flushed_) {
    resampler_.finish(buffers_.resampled);
    flushed_ = true;
  }
  return give(samples, true);
}

std::size_t ResampledRate::give(std::span<std::int16_t> samples, bool last) {
  const std::uint64_t length = fitted_sample_count(decodedCount_, plan_);
  std::vector<float>& ready = buffers_.resampled;
  const std::size_t held = ready.size() - readyFrom_;
  const std::size_t wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(length - written_, last ? samples.size() : held));
  const std::size_t taken = std::min({wanted, held, samples.size()});
  round_to_samples(std::span(ready).subspan(readyFrom_, taken), samples);
  // What is given is left where it is until the rest is at most half the
  // buffer, so that a chunk given out in pieces is moved only once.
  readyFrom_ += taken;
  if (readyFrom_ == ready.size()) {
    ready.clear();
    readyFrom_ = 0;
  } else if (readyFrom_ >= ready.size() / 2) {
    ready.erase(ready.begin(), ready.begin() + static_cast<std::ptrdiff_t>(readyFrom_));
    readyFrom_ = 0;
  }
  std::size_t count = taken;
  if (last) {
    const std::size_t silence = std::min<std::size_t>(wanted - taken, samples.size() - taken);
    std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(taken), silence, std::int16_t{0});
    count += silence;
  }
  written_ += count;
  return count;
}

}  // namespace sondrel
