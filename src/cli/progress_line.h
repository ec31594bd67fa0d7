// The live progress line of a long batch, for a person watching a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sondrel {

// Drawn on standard error only when it is a terminal and the batch has run for
// a second; redrawn in place, and erased before any other line is printed.
class ProgressLine {
 public:
  ProgressLine();
  // `total` and `plannedBytes` are unknown while the files are still being found.
  void update(std::size_t filesDone, std::optional<std::size_t> total, std::uint64_t bytesDone,
              std::optional<std::uint64_t> plannedBytes);
  void erase();
  bool enabled() const { return enabled_; }

 private:
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace sondrel
