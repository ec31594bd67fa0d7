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

namespace {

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

// The path as the wide file functions take it. A path that is long in full gets
// the "\\?\" form, which lifts the MAX_PATH limit of 260 characters: a deep tree
// mirrored under an output folder passes it easily.
std::wstring wide_path(const std::string& path) {
  const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 1)), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  if (wide.starts_with(L"\\\\?\\")) {
    return wide;
  }
  const DWORD fullLength = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (fullLength < MAX_PATH - 12) {  // room for the 8.3 name of a new file
    return wide;
  }
  std::wstring full(fullLength, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), fullLength, full.data(), nullptr);
  full.resize(written);
  if (full.starts_with(L"\\\\")) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

}  // namespace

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

int list_folder(const std::string& path, std::vector<FolderEntry>& entries) {
  const std::string pattern = (path.empty() ? std::string(".") : path) + "\\*";
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(wide_path(pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return errno_from_win32(GetLastError());
  }
  do {
    const std::wstring wideName = found.cFileName;
    if (wideName == L"." || wideName == L".." ||
        (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
      continue;
    }
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wideName.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(std::max(length, 1)), '\0');
    WideCharToMultiByte(CP_ACP, 0, wideName.c_str(), -1, name.data(), length, nullptr, nullptr);
    name.resize(name.size() - 1);
    const DWORD attributes = found.dwFileAttributes;
    entries.push_back({std::move(name),
                       (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FolderEntry::Type::link
                       : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FolderEntry::Type::folder
                                                                        : FolderEntry::Type::file});
  } while (FindNextFileW(search, &found) != 0);
  const DWORD error = GetLastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : errno_from_win32(error);
}

bool name_matches(const std::string& name, const std::string& pattern) {
  return wildcard_match(name, pattern);
}

bool names_existing_entry(const std::string& path) {
  return GetFileAttributesW(wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_ordinary_file(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

bool file_identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
  const HANDLE handle = CreateFileW(wide_path(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  return known;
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

bool is_absolute_path(std::string_view path) {
  return path.starts_with("\\\\") ||
         (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/'));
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
  // NTFS and FAT hold names of up to 255 characters; the "\\?\" form lifts the
  // limit on the whole path to 32,767.
  const std::size_t nameStart = path.find_last_of(path_separators());
  const std::string name = nameStart == std::string::npos ? path : path.substr(nameStart + 1);
  const int nameLength = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0) - 1;
  return nameLength > 255 || wide_path(path).size() >= 32'767 ? ENAMETOOLONG : 0;
}

namespace {

// Hands a Win32 handle to the C runtime, which then owns and closes it.
int adopt(HANDLE handle, int flags, int& descriptor) {
  descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (descriptor < 0) {
    CloseHandle(handle);
    return EMFILE;
  }
  return 0;
}

}  // namespace

int File::open_for_reading(const std::string& path) {
  close();
  const std::wstring wide = wide_path(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return EISDIR;
  }
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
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
  return adopt(handle, _O_RDONLY | _O_BINARY, handle_);
}

int File::create_new(const std::string& path) {
  close();
  const HANDLE handle =
      CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return errno_from_win32(GetLastError());
  }
  return adopt(handle, _O_WRONLY | _O_BINARY, handle_);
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

// Of the ordinary file a path names; EISDIR for a folder.
int modification_time(const std::string& path, FileTime& time) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data) == 0) {
    return errno_from_win32(GetLastError());
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return EISDIR;
  }
  time = from_filetime(data.ftLastWriteTime);
  return 0;
}

}  // namespace

int create_parent_folders(const std::string& path) {
  const std::size_t nameStart = path.find_last_of(path_separators());
  if (nameStart == std::string::npos || nameStart == 0) {
    return 0;
  }
  const std::string parent = path.substr(0, nameStart);
  const DWORD attributes = GetFileAttributesW(wide_path(parent).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
  }
  if (parent.back() == ':') {
    return ENOENT;  // a drive that does not exist
  }
  if (const int error = create_parent_folders(parent)) {
    return error;
  }
  if (CreateDirectoryW(wide_path(parent).c_str(), nullptr) == 0 &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return errno_from_win32(GetLastError());
  }
  return 0;
}

OutputStanding output_standing(const std::string& inputPath, const std::string& outputPath) {
  OutputStanding standing;
  FileTime outputTime;
  FileTime inputTime;
  if (modification_time(outputPath, outputTime) != 0 ||
      modification_time(inputPath, inputTime) != 0) {
    return standing;
  }
  standing.outputIsFile = true;
  standing.sameFile = same_file(inputPath, outputPath);
  standing.notOlder = !(outputTime < inputTime);
  return standing;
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

int File::read_at(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& bytesRead) {
  bytesRead = 0;
  const __int64 position = _telli64(handle_);
  if (position < 0 || _lseeki64(handle_, static_cast<__int64>(offset), SEEK_SET) < 0) {
    return errno;
  }
  const int error = read(buffer, bytesRead);
  if (_lseeki64(handle_, position, SEEK_SET) < 0 && error == 0) {
    return errno;
  }
  return error;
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

// Windows allocates as the file grows; nothing to gain here.
int File::reserve(std::uint64_t) { return ENOTSUP; }

int File::resize(std::uint64_t bytes) { return _chsize_s(handle_, static_cast<__int64>(bytes)); }

int File::close() {
  if (handle_ < 0) {
    return 0;
  }
  const int handle = handle_;
  handle_ = -1;
  return _close(handle) == 0 ? 0 : errno;
}

int replace_file(const std::string& from, const std::string& to) {
  if (MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
    return 0;
  }
  const DWORD error = GetLastError();
  // A directory under the output's name refuses the move; say so as POSIX does.
  const DWORD targetAttributes = GetFileAttributesW(wide_path(to).c_str());
  if (error == ERROR_ACCESS_DENIED && targetAttributes != INVALID_FILE_ATTRIBUTES &&
      (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return EISDIR;
  }
  return errno_from_win32(error);
}

int rename_without_replacing(const std::string& from, const std::string& to) {
  if (MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(), 0) != 0) {
    return 0;
  }
  return errno_from_win32(GetLastError());
}

int remove_file(const std::string& path) {
  return DeleteFileW(wide_path(path).c_str()) != 0 ? 0 : errno_from_win32(GetLastError());
}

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
