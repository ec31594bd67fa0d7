// The parts of the platform interface that read the same on every platform.
#include <cstring>

#include "platform/platform.h"

namespace sondrel::platform {

bool is_path_separator(char character) {
  return path_separators().find(character) != std::string_view::npos;
}

std::size_t name_start(std::string_view path) {
  const std::size_t lastSeparator = path.find_last_of(path_separators());
  return lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && !is_path_separator(path.back())) {
    path += path_separators().front();
  }
  path += name;
  return path;
}

bool same_stored_time(const FileTime& first, const FileTime& second) {
  // FAT keeps two-second steps, rounded either way by different systems.
  constexpr std::int64_t kCoarsestStepNanoseconds = 2'000'000'000;
  const std::int64_t apart =
      (first.seconds - second.seconds) * 1'000'000'000 + (first.nanoseconds - second.nanoseconds);
  return apart > -kCoarsestStepNanoseconds && apart < kCoarsestStepNanoseconds;
}

std::string error_text(int errorNumber) {
  switch (errorNumber) {
    case kNotOrdinaryFile:
      return "Not an ordinary file";
    case kPatternTooDeep:
      return "Too many folder levels with wildcards";
    case kLinkBelowOutputFolder:
      return "A link below the output folder; outputs are not written through links";
    case kNameHoldsNul:
      return "The name holds a NUL byte";
    case kNothingToEncode:
      return "No samples: an empty recording makes no FLAC, MP3 or Opus file (a WAVE file "
             "holds none)";
    default:
      return std::strerror(errorNumber);
  }
}

File::File(File&& other) noexcept
    : handle_(other.handle_),
      owned_(other.owned_),
      position_(other.position_),
      opened_(other.opened_) {
  other.handle_ = -1;
  other.opened_ = {};
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    owned_ = other.owned_;
    position_ = other.position_;
    opened_ = other.opened_;
    other.handle_ = -1;
    other.opened_ = {};
  }
  return *this;
}

File::~File() { close(); }

bool is_folder(const std::string& path) {
  std::error_code unreadable;
  return std::filesystem::is_directory(filesystem_path(path), unreadable);
}

}  // namespace sondrel::platform
