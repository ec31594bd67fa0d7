// Working memory of conversions, kept from one file to the next.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "convert/thread_budget.h"

namespace sondrel {

// A batch allocates once: each job keeps one of these for all its files. The
// sizes do not depend on the size of an input.
struct ConversionBuffers {
  // Decoding.
  std::vector<std::uint8_t> input;
  std::array<std::vector<std::int16_t>, 2> samples;  // one decoded, one being written
  // A large file's samples as decoded, before the high-pass that runs on its own thread.
  std::array<std::vector<std::int16_t>, 2> unfiltered;
  // Resampling and encoding.
  std::vector<float> interleaved;  // frames as read, all channels
  std::vector<float> mono;
  std::vector<float> resampled;
  std::vector<std::int16_t> pcm;
  std::vector<std::uint8_t> encoded;
  // The run's threads, from which a large file's helper stages are taken; with
  // none, a helper stage runs whenever the system gives it a thread.
  ThreadBudget* threads = nullptr;
  // The run's count of input bytes converted so far, for the progress line:
  // a large file adds each chunk as it goes.
  std::atomic<std::uint64_t>* bytesConverted = nullptr;
};

}  // namespace sondrel
