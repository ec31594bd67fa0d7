// The live progress line of a long batch, for a person watching a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace sondrel {

// When the line appears and how often it is redrawn. A batch shorter than the
// quiet start never shows it, so short runs leave the terminal as they found it.
struct ProgressTiming {
  std::chrono::milliseconds quietStart{1000};
  std::chrono::milliseconds redrawEvery{200};
};

// Drawn on standard error only when it is a terminal and the batch has run for
// a second; redrawn in place, and erased before any other line is printed.
class ProgressLine {
 public:
  // On standard error, when it is a terminal.
  ProgressLine();
  ProgressLine(std::FILE* terminal, ProgressTiming timing);
  // `total` and `plannedBytes` are unknown while the files are still being found.
  void update(std::size_t filesDone, std::optional<std::size_t> total, std::uint64_t bytesDone,
              std::optional<std::uint64_t> plannedBytes);
  void erase();
  bool enabled() const { return terminal_ != nullptr; }

 private:
  std::FILE* terminal_;  // null when nobody watches
  ProgressTiming timing_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace sondrel
