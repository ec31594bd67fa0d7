// Reading --files-from: names one per line, or ended by NUL, streamed as they arrive.
#include "cli/name_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace sondrel {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
// Longer than any path the system takes, so that a name of the longest path
// still fits whole; a longer one fails without being held.
constexpr std::size_t kLongestName = 16 * 1024;
// What is shown of a name too long to hold.
constexpr std::size_t kShownOfLongName = 64;

}  // namespace

std::string shown_name(const std::string& name) {
  std::string shown;
  shown.reserve(name.size());
  for (const char character : name) {
    if (character == '\0') {
      shown += "\\0";
    } else {
      shown += character;
    }
  }
  return shown;
}

NameList::NameList(const std::string& path, char separator)
    : separator_(separator), buffer_(kBufferBytes) {
  if (path == "-") {
    platform::read_standard_input_as_bytes();
    file_.use_standard_input();
    return;
  }
  openError_ = file_.open_list(path);
}

// Reads more behind what is left; false at the end or on an error. `arrived`
// tells whether anything came within `wait`.
bool NameList::fill(std::chrono::milliseconds wait, bool& arrived) {
  arrived = false;
  if (atEnd_ || !file_.is_open()) {
    return false;
  }
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  bool ready = false;
  int error = file_.wait_readable(wait, ready);
  if (error == 0 && !ready) {
    return true;
  }
  std::size_t got = 0;
  if (error == 0) {
    error = file_.read_some(std::as_writable_bytes(std::span(buffer_).subspan(end_)), got);
  }
  if (error == EINTR) {
    // A signal: the caller looks at it; any other interruption is tried again.
    return platform::pending_interrupt() == 0;
  }
  if (error != 0) {
    readError_ = error;
    atEnd_ = true;
    return false;
  }
  if (got == 0) {
    atEnd_ = true;
    return false;
  }
  arrived = true;
  end_ += got;
  return true;
}

// The name in buffer_[start_, end), with `next` where the one after it starts.
std::optional<ListedName> NameList::finish_name(std::size_t end, std::size_t next) {
  std::size_t nameEnd = end;
  // A list saved on Windows ends its lines with CR LF.
  if (separator_ == '\n' && nameEnd > start_ && buffer_[nameEnd - 1] == '\r') {
    --nameEnd;
  }
  ListedName listed;
  listed.name.assign(buffer_.data() + start_, nameEnd - start_);
  start_ = next;
  if (skipping_) {
    skipping_ = false;
    listed.name = std::exchange(skippedStart_, {}) + "...";
    listed.error = ENAMETOOLONG;
  } else if (listed.name.empty()) {
    return std::nullopt;  // blank lines name nothing
  } else if (listed.name.find('\0') != std::string::npos) {
    listed.error = platform::kNameHoldsNul;
    if (namesGiven_ == 0) firstNameHeldNul_ = true;
  } else if (listed.name.size() > kLongestName) {
    listed.name = listed.name.substr(0, kShownOfLongName) + "...";
    listed.error = ENAMETOOLONG;
  }
  ++namesGiven_;
  return listed;
}

// A complete name from the buffer, if one is there; drops what cannot be held.
std::optional<ListedName> NameList::take_name() {
  while (true) {
    const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
    const auto stop = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
    const auto found = std::find(begin, stop, separator_);
    if (found == stop) {
      // A first line holding a NUL is a list from find -print0 read without
      // -0: that is known at once, however long the line has yet to run.
      if (separator_ == '\n' && namesGiven_ == 0 && std::find(begin, stop, '\0') != stop) {
        ListedName listed;
        listed.name.assign(buffer_.data() + start_, std::min(end_ - start_, kShownOfLongName));
        listed.error = platform::kNameHoldsNul;
        firstNameHeldNul_ = true;
        ++namesGiven_;
        start_ = end_;
        return listed;
      }
      if (end_ - start_ > kLongestName) {
        // Longer than any path: keep only its start to show, and drop the rest
        // up to its end as it arrives.
        if (!skipping_) {
          skippedStart_.assign(buffer_.data() + start_, kShownOfLongName);
          skipping_ = true;
        }
        start_ = end_;
      }
      return std::nullopt;
    }
    const auto foundAt = static_cast<std::size_t>(found - buffer_.begin());
    if (std::optional<ListedName> listed = finish_name(foundAt, foundAt + 1)) {
      return listed;
    }
  }
}

NameList::Wait NameList::next(ListedName& listed, std::chrono::milliseconds wait) {
  // Blank lines arriving without end must not keep the caller from its other work.
  constexpr int kMostReadsPerName = 16;
  for (int reads = 0;; ++reads) {
    if (reads == kMostReadsPerName) {
      return Wait::notYet;
    }
    if (std::optional<ListedName> name = take_name()) {
      listed = std::move(*name);
      return Wait::name;
    }
    if (platform::pending_interrupt() != 0) {
      return Wait::end;
    }
    bool arrived = false;
    const bool more = fill(wait, arrived);
    if (platform::pending_interrupt() != 0) {
      return Wait::end;
    }
    if (more) {
      if (!arrived) {
        return platform::pending_interrupt() != 0 ? Wait::end : Wait::notYet;
      }
      continue;
    }
    // The last name, without an ending.
    if (readError_ == 0 && (start_ < end_ || skipping_)) {
      if (std::optional<ListedName> name = finish_name(end_, end_)) {
        listed = std::move(*name);
        return Wait::name;
      }
    }
    return Wait::end;
  }
}

}  // namespace sondrel
