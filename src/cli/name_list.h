// Reading --files-from: names one per line, or ended by NUL, streamed.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sondrel {

// Closes a list file, but never standard input.
struct StreamCloser {
  bool owned = true;
  void operator()(std::FILE* stream) const {
    if (owned) std::fclose(stream);
  }
};

// Reads one name at a time, so that a list of any length costs a buffer's memory.
class NameList {
 public:
  // "-" reads standard input. `error` tells why a file cannot be opened.
  NameList(const std::string& path, char separator);
  int open_error() const { return openError_; }
  // The next name, or nothing at the end of the list or after a read error.
  std::optional<std::string> next();
  int read_error() const { return readError_; }

 private:
  bool fill();

  std::unique_ptr<std::FILE, StreamCloser> stream_;
  char separator_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  int openError_ = 0;
  int readError_ = 0;
};

}  // namespace sondrel
