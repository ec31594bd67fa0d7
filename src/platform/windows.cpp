// Windows implementation of the platform interface, on the C runtime and Win32.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <filesystem>

#include "platform/platform.h"

namespace sondrel::platform {

std::string_view path_separators() { return "\\/:"; }

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

namespace {

// Owns one search of the C runtime.
class FindHandle {
 public:
  explicit FindHandle(intptr_t handle) : handle_(handle) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (handle_ != -1) _findclose(handle_);
  }
  intptr_t get() const { return handle_; }

 private:
  intptr_t handle_;
};

}  // namespace

SearchResult find_files(const std::string& pattern, bool foldersOnly) {
  SearchResult result;
  if (pattern.size() >= MAX_PATH) {
    result.error = ENAMETOOLONG;
    result.failedPath = pattern;
    return result;
  }
  // The search yields bare names; the pattern's drive and directory go in front.
  const std::size_t nameStart = pattern.find_last_of(path_separators());
  const std::string directory =
      nameStart == std::string::npos ? "" : pattern.substr(0, nameStart + 1);
  __finddata64_t entry{};
  const FindHandle search(_findfirst64(pattern.c_str(), &entry));
  if (search.get() == -1) {
    if (errno != ENOENT) {
      result.error = errno;
      result.failedPath = pattern;
    } else if (!directory.empty() &&
               GetFileAttributesA(directory.c_str()) == INVALID_FILE_ATTRIBUTES) {
      result.missingFolder = directory.substr(0, directory.size() - 1);
    }
    return result;
  }
  do {
    // Ordinary files only, as the search's attribute request for them gives:
    // directories (so also "." and ".."), hidden and system entries are passed over.
    const bool isFolder = (entry.attrib & _A_SUBDIR) != 0;
    const std::string_view name = entry.name;
    if ((entry.attrib & (_A_HIDDEN | _A_SYSTEM)) == 0 && isFolder == foldersOnly && name != "." &&
        name != "..") {
      result.files.push_back(directory + entry.name);
    }
  } while (_findnext64(search.get(), &entry) == 0);
  return result;
}

namespace {

// '*' and '?' as the Windows search matches them, without regard to case.
bool wildcard_match(std::string_view name, std::string_view pattern) {
  std::size_t n = 0;
  std::size_t p = 0;
  std::size_t starPattern = std::string_view::npos;
  std::size_t starName = 0;
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool name_matches(const std::string& name, const std::string& pattern) {
  return wildcard_match(name, pattern);
}

bool names_existing_entry(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_ordinary_file(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

bool file_identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
  const HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  return known;
}

// The C runtime's error numbers are what the rest of the program reports.
int errno_from_win32(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EIO;
  }
}

}  // namespace

bool same_file(const std::string& first, const std::string& second) {
  BY_HANDLE_FILE_INFORMATION firstInformation{};
  BY_HANDLE_FILE_INFORMATION secondInformation{};
  return file_identity(first, firstInformation) && file_identity(second, secondInformation) &&
         firstInformation.dwVolumeSerialNumber == secondInformation.dwVolumeSerialNumber &&
         firstInformation.nFileIndexHigh == secondInformation.nFileIndexHigh &&
         firstInformation.nFileIndexLow == secondInformation.nFileIndexLow;
}

std::string output_name_key(const std::string& path) {
  std::string key = std::filesystem::path(path).lexically_normal().string();
  // NTFS and FAT hold one file under names that differ only in case.
  for (char& character : key) {
    character = character == '/'
                    ? '\\'
                    : static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  }
  return key;
}

int check_new_name(const std::string& path) {
  const std::filesystem::path name(path);
  if (name.filename().string().size() > 255) {
    return ENAMETOOLONG;
  }
  // The file functions taking plain paths stop at MAX_PATH characters in all.
  const DWORD fullLength = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  return fullLength >= MAX_PATH ? ENAMETOOLONG : 0;
}

int File::open_for_reading(const std::string& path) {
  close();
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return EISDIR;
  }
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return errno_from_win32(GetLastError());
  }
  // CON, NUL, COM1 and pipes open like files but are not: reading them could wait forever.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return kNotOrdinaryFile;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return EMFILE;
  }
  handle_ = descriptor;
  return 0;
}

int File::create_new(const std::string& path) {
  close();
  handle_ = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
  return handle_ < 0 ? errno : 0;
}

namespace {

// FILETIME counts 100-nanosecond ticks since 1601.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kUnixEpochInTicks = 116'444'736'000'000'000;

FileTime from_filetime(const FILETIME& time) {
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime) -
      kUnixEpochInTicks;
  return FileTime{ticks / kTicksPerSecond, (ticks % kTicksPerSecond) * 100};
}

FILETIME to_filetime(const FileTime& time) {
  const auto ticks = static_cast<std::uint64_t>(time.seconds * kTicksPerSecond +
                                                time.nanoseconds / 100 + kUnixEpochInTicks);
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

HANDLE handle_of(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

}  // namespace

int modification_time(const std::string& path, FileTime& time) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) == 0) {
    return errno_from_win32(GetLastError());
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return EISDIR;
  }
  time = from_filetime(data.ftLastWriteTime);
  return 0;
}

int create_parent_folders(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) {
    return 0;
  }
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  return error ? EACCES : 0;
}

int File::status(std::uint64_t& bytes, FileTime& modified) const {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(handle_of(handle_), &information) == 0) {
    return errno_from_win32(GetLastError());
  }
  bytes = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  modified = from_filetime(information.ftLastWriteTime);
  return 0;
}

int File::set_modification_time(const FileTime& modified) {
  const FILETIME time = to_filetime(modified);
  return SetFileTime(handle_of(handle_), nullptr, nullptr, &time) != 0
             ? 0
             : errno_from_win32(GetLastError());
}

int File::read(std::span<std::byte> buffer, std::size_t& bytesRead) {
  bytesRead = 0;
  while (bytesRead < buffer.size()) {
    const auto wanted =
        static_cast<unsigned>(std::min<std::size_t>(buffer.size() - bytesRead, INT_MAX));
    const int got = _read(handle_, buffer.data() + bytesRead, wanted);
    if (got < 0) {
      return errno;
    }
    if (got == 0) {
      break;
    }
    bytesRead += static_cast<std::size_t>(got);
  }
  return 0;
}

int File::write(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const auto wanted = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int put = _write(handle_, bytes.data(), wanted);
    if (put < 0) {
      return errno;
    }
    if (put == 0) {
      return ENOSPC;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return 0;
}

int File::write_at(std::uint64_t offset, std::span<const std::byte> bytes) {
  const __int64 position = _telli64(handle_);
  if (position < 0 || _lseeki64(handle_, static_cast<__int64>(offset), SEEK_SET) < 0) {
    return errno;
  }
  const int error = write(bytes);
  if (_lseeki64(handle_, position, SEEK_SET) < 0 && error == 0) {
    return errno;
  }
  return error;
}

int File::close() {
  if (handle_ < 0) {
    return 0;
  }
  const int handle = handle_;
  handle_ = -1;
  return _close(handle) == 0 ? 0 : errno;
}

int replace_file(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
    return 0;
  }
  const DWORD error = GetLastError();
  // A directory under the output's name refuses the move; say so as POSIX does.
  const DWORD targetAttributes = GetFileAttributesA(to.c_str());
  if (error == ERROR_ACCESS_DENIED && targetAttributes != INVALID_FILE_ATTRIBUTES &&
      (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return EISDIR;
  }
  return errno_from_win32(error);
}

int remove_file(const std::string& path) { return _unlink(path.c_str()) == 0 ? 0 : errno; }

namespace {

// Set by the console's control handler, which runs on a thread of its own.
std::atomic<int> receivedSignal{0};

BOOL WINAPI record_interrupt(DWORD controlType) {
  const int signalNumber = controlType == CTRL_C_EVENT       ? SIGINT
                           : controlType == CTRL_BREAK_EVENT ? SIGBREAK
                                                             : 0;
  if (signalNumber == 0) {
    return FALSE;
  }
  int expected = 0;
  receivedSignal.compare_exchange_strong(expected, signalNumber);
  return TRUE;
}

}  // namespace

void install_interrupt_handlers() { SetConsoleCtrlHandler(record_interrupt, TRUE); }

int pending_interrupt() { return receivedSignal.load(); }

// The console's control handler runs on a thread of its own: nothing to steer.
void keep_signals_off_this_thread() {}

bool standard_error_is_terminal() { return _isatty(2) != 0; }

bool standard_output_is_pipe() {
  return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
}

void read_standard_input_as_bytes() { _setmode(_fileno(stdin), _O_BINARY); }

}  // namespace sondrel::platform
