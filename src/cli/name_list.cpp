// Reading --files-from: names one per line, or ended by NUL, streamed.
#include "cli/name_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace sondrel {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

NameList::NameList(const std::string& path, char separator)
    : separator_(separator), buffer_(kBufferBytes) {
  if (path == "-") {
    platform::read_standard_input_as_bytes();
    stream_ = std::unique_ptr<std::FILE, StreamCloser>(stdin, StreamCloser{false});
    return;
  }
  errno = 0;
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) {
    openError_ = errno != 0 ? errno : ENOENT;
    return;
  }
  stream_ = std::unique_ptr<std::FILE, StreamCloser>(stream, StreamCloser{true});
}

// Moves what is left to the front and reads more behind it; false at the end.
bool NameList::fill() {
  if (atEnd_ || !stream_) {
    return false;
  }
  std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
  end_ -= start_;
  start_ = 0;
  if (end_ == buffer_.size()) {
    buffer_.resize(buffer_.size() * 2);  // one name longer than the buffer
  }
  errno = 0;
  const std::size_t got =
      std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, stream_.get());
  end_ += got;
  if (got == 0) {
    atEnd_ = true;
    if (std::ferror(stream_.get())) {
      readError_ = errno != 0 ? errno : EIO;
    }
    return false;
  }
  return true;
}

std::optional<std::string> NameList::next() {
  while (true) {
    const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
    const auto stop = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
    const auto found = std::find(begin, stop, separator_);
    if (found != stop) {
      std::string name(begin, found);
      start_ = static_cast<std::size_t>(found - buffer_.begin()) + 1;
      if (name.empty()) {
        continue;  // blank lines name nothing
      }
      return name;
    }
    if (!fill()) {
      if (readError_ != 0 || start_ == end_) {
        return std::nullopt;
      }
      // The last name, without an ending.
      std::string last(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
                       buffer_.begin() + static_cast<std::ptrdiff_t>(end_));
      start_ = end_;
      return last;
    }
  }
}

}  // namespace sondrel
