// The progress line's text, timing and erasing, drawn into a file that stands for the terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/progress_line.h"

namespace sondrel {
namespace {

using std::chrono::milliseconds;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// A terminal stand-in whose text can be read back.
class FakeTerminal {
 public:
  FakeTerminal() : file_(std::tmpfile()) {}
  std::FILE* get() const { return file_.get(); }
  std::string text() const {
    std::fflush(file_.get());
    std::rewind(file_.get());
    std::string shown;
    for (int c = std::fgetc(file_.get()); c != EOF; c = std::fgetc(file_.get())) {
      shown.push_back(static_cast<char>(c));
    }
    return shown;
  }

 private:
  std::unique_ptr<std::FILE, FileCloser> file_;
};

constexpr ProgressTiming kAtOnce{milliseconds(0), milliseconds(0)};

TEST(ProgressLine, ABatchOfKnownSizeShowsFilesShareRateAndTimeLeft) {
  FakeTerminal terminal;
  ASSERT_NE(terminal.get(), nullptr);
  ProgressLine line(terminal.get(), kAtOnce);
  line.update(1, 4, 1'000'000, 4'000'000);
  const std::string shown = terminal.text();
  EXPECT_EQ(shown.rfind("\rsondrel: 1 of 4 files, 25% of 4.0 MB, ", 0), 0U) << shown;
  EXPECT_NE(shown.find(" MB/s, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" s left\033[K"), std::string::npos) << shown;
}

TEST(ProgressLine, WhileFilesAreStillBeingFoundOnlyTheCountAndRateShow) {
  FakeTerminal terminal;
  ProgressLine line(terminal.get(), kAtOnce);
  line.update(7, std::nullopt, 500'000, std::nullopt);
  const std::string shown = terminal.text();
  EXPECT_EQ(shown.rfind("\rsondrel: 7 files, ", 0), 0U) << shown;
  EXPECT_EQ(shown.find(" of "), std::string::npos) << shown;
}

TEST(ProgressLine, NothingIsDrawnBeforeTheQuietStartNorErasedThatWasNotDrawn) {
  FakeTerminal terminal;
  ProgressLine line(terminal.get(), {std::chrono::hours(1), milliseconds(0)});
  line.update(1, 2, 10, 20);
  line.erase();
  EXPECT_EQ(terminal.text(), "");
}

TEST(ProgressLine, RedrawsAreSpacedAndEraseClearsTheLineOnce) {
  FakeTerminal terminal;
  ProgressLine line(terminal.get(), {milliseconds(0), std::chrono::hours(1)});
  line.update(1, 3, 10, 30);
  line.update(2, 3, 20, 30);  // within the redraw interval: not drawn
  line.erase();
  line.erase();
  const std::string shown = terminal.text();
  EXPECT_NE(shown.find("1 of 3 files"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("2 of 3 files"), std::string::npos) << shown;
  ASSERT_GE(shown.size(), 4U);
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << "erased once, at the end";
  EXPECT_EQ(shown.find("\r\033[K"), shown.size() - 4);
}

TEST(ProgressLine, NoTerminalNoLine) {
  ProgressLine line(nullptr, kAtOnce);
  EXPECT_FALSE(line.enabled());
  line.update(1, 1, 1, 1);  // must not touch any stream
  line.erase();
}

}  // namespace
}  // namespace sondrel
