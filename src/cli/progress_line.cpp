// The live progress line of a long batch, for a person watching a terminal.
#include "cli/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/messages.h"
#include "platform/platform.h"

namespace sondrel {

ProgressLine::ProgressLine()
    : ProgressLine(platform::standard_error_is_terminal() ? stderr : nullptr, ProgressTiming{}) {}

ProgressLine::ProgressLine(std::FILE* terminal, ProgressTiming timing)
    : terminal_(terminal),
      timing_(timing),
      start_(std::chrono::steady_clock::now()),
      lastDrawn_(start_) {}

void ProgressLine::update(std::size_t filesDone, std::optional<std::size_t> total,
                          std::uint64_t bytesDone, std::optional<std::uint64_t> plannedBytes) {
  const auto now = std::chrono::steady_clock::now();
  if (terminal_ == nullptr || now - start_ < timing_.quietStart ||
      (drawn_ && now - lastDrawn_ < timing_.redrawEvery)) {
    return;
  }
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double megabytesPerSecond = static_cast<double>(bytesDone) / 1e6 / seconds;
  std::fflush(stdout);
  if (total && plannedBytes && *plannedBytes > 0) {
    // Bytes, not files, tell how far a batch is: one large file moves it too.
    const std::uint64_t done = std::min(bytesDone, *plannedBytes);
    const double share = static_cast<double>(done) / static_cast<double>(*plannedBytes);
    std::fprintf(terminal_, "\rsondrel: %zu of %zu files, %.0f%% of %s, %.1f MB/s", filesDone,
                 *total, std::floor(share * 100), amount_of_bytes(*plannedBytes).c_str(),
                 megabytesPerSecond);
    if (done > 0) {
      std::fprintf(terminal_, ", %.0f s left", seconds / share - seconds);
    }
    std::fputs("\033[K", terminal_);
  } else {
    std::fprintf(terminal_, "\rsondrel: %zu files, %.1f MB/s\033[K", filesDone, megabytesPerSecond);
  }
  std::fflush(terminal_);
  drawn_ = true;
  lastDrawn_ = now;
}

void ProgressLine::erase() {
  if (drawn_) {
    std::fputs("\r\033[K", terminal_);
    std::fflush(terminal_);
    drawn_ = false;
  }
}

}  // namespace sondrel
