// The live progress line of a long batch, for a person watching a terminal.
#include "cli/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/messages.h"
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
                          std::uint64_t bytesDone, std::optional<std::uint64_t> plannedBytes) {
  const auto now = std::chrono::steady_clock::now();
  if (!enabled_ || now - start_ < kQuietStart || (drawn_ && now - lastDrawn_ < kRedrawEvery)) {
    return;
  }
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double megabytesPerSecond = static_cast<double>(bytesDone) / 1e6 / seconds;
  std::fflush(stdout);
  if (total && plannedBytes && *plannedBytes > 0) {
    // Bytes, not files, tell how far a batch is: one large file moves it too.
    const std::uint64_t done = std::min(bytesDone, *plannedBytes);
    const double share = static_cast<double>(done) / static_cast<double>(*plannedBytes);
    std::fprintf(stderr, "\rsondrel: %zu of %zu files, %.0f%% of %s, %.1f MB/s", filesDone, *total,
                 std::floor(share * 100), amount_of_bytes(*plannedBytes).c_str(),
                 megabytesPerSecond);
    if (done > 0) {
      std::fprintf(stderr, ", %.0f s left", seconds / share - seconds);
    }
    std::fputs("\033[K", stderr);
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
