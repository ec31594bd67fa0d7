// Sample-rate conversion of one mono stream with libsoxr, chunk by chunk.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace sondrel {

// Very high quality, and no dither: the same input gives the same samples on
// every run and every platform.
class Resampler {
 public:
  Resampler(double inputRate, double outputRate);
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;
  ~Resampler();

  // Empty, or libsoxr's words for why the converter could not be made.
  const std::string& error() const { return error_; }

  // Converts `input` and appends what comes out to `output`: about
  // input.size() * outputRate / inputRate samples, less at the start while the
  // filter fills. Returns the samples appended.
  std::size_t process(std::span<const float> input, std::vector<float>& output);
  // After the last input: appends what the filter still holds.
  std::size_t finish(std::vector<float>& output);

 private:
  std::size_t run(const float* input, std::size_t inputCount, std::vector<float>& output);

  void* converter_ = nullptr;
  double ratio_;
  std::string error_;
};

}  // namespace sondrel
