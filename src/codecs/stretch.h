// Recordings made at 6000 samples per second: the rule that stretches them, and its sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sondrel {

// A recording made at 6000 Hz is stored at the 8000 Hz of the output by
// storing every third sample twice: three samples recorded last as long as
// four played. Counts the samples of a recording as they are stored; true for
// one that is to be stored a second time.
constexpr bool repeats_sample(std::int32_t& samplesSinceRepeat) {
  if (++samplesSinceRepeat == 3) {
    samplesSinceRepeat = 0;
    return true;
  }
  return false;
}

// What `samples` samples from the start of a recording become.
constexpr std::uint64_t stretched_sample_count(std::uint64_t samples) {
  return samples + samples / 3;
}

// The most that `samples` samples from anywhere in a recording can become: a
// chunk that starts part-way into a group of three may hold one repeat more
// than one that starts a group.
constexpr std::size_t most_stretched_samples(std::size_t samples) {
  return samples + (samples + 2) / 3;
}

// Set once from the command line, before the first file, for the record: no
// conversion reads it (the settings carry the rate); the tests' one-call
// decoder does.
extern bool g_stretch6000;

}  // namespace sondrel
