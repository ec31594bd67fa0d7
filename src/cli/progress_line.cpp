// The live progress line of a long batch, for a person watching a terminal.
#include "cli/progress_line.h"

#include <cstdio>

#include "platform/platform.h"

namespace sondrel {

namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

}  // namespace

ProgressLine::ProgressLine()
    : enabled_(platform::standard_error_is_terminal()),
      start_(std::chrono::steady_clock::now()),
      lastDrawn_(start_) {}

void ProgressLine::update(std::size_t filesDone, std::optional<std::size_t> total,
                          std::uint64_t bytesDone) {
  const auto now = std::chrono::steady_clock::now();
  if (!enabled_ || now - start_ < kQuietStart || (drawn_ && now - lastDrawn_ < kRedrawEvery)) {
    return;
  }
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double megabytesPerSecond = static_cast<double>(bytesDone) / 1e6 / seconds;
  std::fflush(stdout);
  if (total && filesDone > 0) {
    const double secondsLeft =
        seconds / static_cast<double>(filesDone) * static_cast<double>(*total - filesDone);
    std::fprintf(stderr, "\rsondrel: %zu of %zu files, %.1f MB/s, %.0f s left\033[K", filesDone,
                 *total, megabytesPerSecond, secondsLeft);
  } else {
    std::fprintf(stderr, "\rsondrel: %zu files, %.1f MB/s\033[K", filesDone, megabytesPerSecond);
  }
  std::fflush(stderr);
  drawn_ = true;
  lastDrawn_ = now;
}

void ProgressLine::erase() {
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
  }
}

}  // namespace sondrel
