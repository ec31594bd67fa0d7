// Sample-rate conversion of one mono stream with libsoxr, chunk by chunk.
#include "audio/resampler.h"

#include <soxr.h>

namespace sondrel {

namespace {

soxr_t converter(void* handle) { return static_cast<soxr_t>(handle); }

// Room for what one call can give beyond the input's share: the filter's delay.
constexpr std::size_t kSlack = 4096;

}  // namespace

Resampler::Resampler(double inputRate, double outputRate) : ratio_(outputRate / inputRate) {
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  io.flags |= SOXR_NO_DITHER;
  // Very high quality gives the same bits on Linux and on Windows; lower
  // settings were seen to differ in the last bit.
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t failure = nullptr;
  converter_ = soxr_create(inputRate, outputRate, 1, &failure, &io, &quality, &runtime);
  if (failure != nullptr) {
    error_ = failure;
    converter_ = nullptr;
  }
}

Resampler::~Resampler() {
  if (converter_ != nullptr) {
    soxr_delete(converter(converter_));
  }
}

std::size_t Resampler::run(const float* input, std::size_t inputCount, std::vector<float>& output) {
  const std::size_t before = output.size();
  // libsoxr keeps what does not fit in the room given; ask until it gives less.
  while (true) {
    const std::size_t room =
        static_cast<std::size_t>(static_cast<double>(inputCount) * ratio_) + kSlack;
    const std::size_t at = output.size();
    output.resize(at + room);
    std::size_t taken = 0;
    std::size_t made = 0;
    const soxr_error_t failure = soxr_process(converter(converter_), input, inputCount, &taken,
                                              output.data() + at, room, &made);
    output.resize(at + made);
    if (failure != nullptr || (taken == 0 && made == 0)) {
      break;  // nothing more will come: never spin
    }
    if (input != nullptr) {
      input += taken;
      inputCount -= taken;
    }
    if (inputCount == 0 && made < room) {
      break;
    }
  }
  return output.size() - before;
}

std::size_t Resampler::process(std::span<const float> input, std::vector<float>& output) {
  static const float kNothing = 0;
  // A null input would tell libsoxr that the stream has ended.
  return run(input.empty() ? &kNothing : input.data(), input.size(), output);
}

std::size_t Resampler::finish(std::vector<float>& output) { return run(nullptr, 0, output); }

}  // namespace sondrel
