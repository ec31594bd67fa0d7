// Reading --files-from: names one per line, or ended by NUL, streamed as they arrive.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sondrel {

// One name of the list, or why it cannot be taken as one.
struct ListedName {
  std::string name;  // for a failure: the name as it can be shown
  int error = 0;     // platform::kNameHoldsNul or ENAMETOOLONG
};

// Reads one name at a time, so that a list of any length costs one buffer's
// memory, and hands on each complete name as soon as it has arrived.
class NameList {
 public:
  // "-" reads standard input. open_error() tells why a list cannot be read.
  NameList(const std::string& path, char separator);
  int open_error() const { return openError_; }

  enum class Wait { name, notYet, end };
  // The next name, waiting at most `wait` for one to arrive: `notYet` when none
  // has, `end` at the end of the list, after a read error or when a signal came.
  Wait next(ListedName& listed, std::chrono::milliseconds wait);
  int read_error() const { return readError_; }
  // The first name of the list held a NUL byte: not a list of lines at all.
  bool first_name_held_nul() const { return firstNameHeldNul_; }
  std::size_t names_given() const { return namesGiven_; }

 private:
  bool fill(std::chrono::milliseconds wait, bool& arrived);
  std::optional<ListedName> take_name();
  std::optional<ListedName> finish_name(std::size_t end, std::size_t next);

  platform::File file_;
  char separator_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool skipping_ = false;  // inside a name too long to hold, until its end
  std::string skippedStart_;
  bool atEnd_ = false;
  bool firstNameHeldNul_ = false;
  std::size_t namesGiven_ = 0;
  int openError_ = 0;
  int readError_ = 0;
};

// How a name that may hold NUL bytes is shown: each NUL as "\0".
std::string shown_name(const std::string& name);

}  // namespace sondrel
