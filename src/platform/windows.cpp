// Windows implementation of the platform interface, on the C runtime and Win32.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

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
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NO_DATA:  // a pipe whose reader has gone, as Windows and Wine say it
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// UTF-8, as the program holds text, to UTF-16, as Windows takes it, and back.
// Bytes that are not UTF-8 become U+FFFD, which names no file.
std::wstring wide_text(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string utf8_text(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

// The wide functions would take a name only up to its first NUL: another file.
bool holds_nul(std::string_view name) { return name.find('\0') != std::string_view::npos; }

// The path as the wide file functions take it. A path that is long in full gets
// the "\\?\" form, which lifts the MAX_PATH limit of 260 characters: a deep tree
// mirrored under an output folder passes it easily. A path that holds a NUL
// becomes "", which names nothing.
std::wstring wide_path(const std::string& path) {
  if (holds_nul(path)) {
    return {};
  }
  const std::wstring wide = wide_text(path);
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

// A name in capitals, as NTFS and FAT compare names: the same in every locale.
std::wstring in_capitals(const std::wstring& text) {
  std::wstring capitals(text.size(), L'\0');
  const int length = static_cast<int>(text.size());
  if (length > 0 && LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), length,
                                  capitals.data(), length, nullptr, nullptr, 0) != length) {
    return text;
  }
  return capitals;
}

}  // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  // argv holds the arguments in the ANSI code page, with '?' for what it lacks.
  int count = 0;
  LPWSTR* const wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) {
    arguments.push_back(utf8_text(wide[index]));
  }
  LocalFree(wide);
  return arguments;
}

std::filesystem::path filesystem_path(const std::string& name) { return wide_text(name); }

std::string path_name(const std::filesystem::path& path) { return utf8_text(path.native()); }

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

namespace {

// Owns one directory search.
class Search {
 public:
  explicit Search(HANDLE handle) : handle_(handle) {}
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  ~Search() {
    if (found()) FindClose(handle_);
  }
  bool found() const { return handle_ != INVALID_HANDLE_VALUE; }
  // The next entry into `entry`; false at the end, with the reason in GetLastError().
  bool next(WIN32_FIND_DATAW& entry) const { return FindNextFileW(handle_, &entry) != 0; }

 private:
  HANDLE handle_;
};

}  // namespace

SearchResult find_files(const std::string& pattern, bool foldersOnly,
                        const std::unordered_set<std::string>* known) {
  SearchResult result;
  const std::wstring widePattern = wide_text(pattern);
  if (widePattern.size() >= MAX_PATH) {
    result.error = ENAMETOOLONG;
    result.failedPath = pattern;
    return result;
  }
  // The search yields bare names; the pattern's drive and directory go in front.
  const std::size_t nameStart = pattern.find_last_of(path_separators());
  const std::string directory =
      nameStart == std::string::npos ? "" : pattern.substr(0, nameStart + 1);
  WIN32_FIND_DATAW entry{};
  const Search search(FindFirstFileW(widePattern.c_str(), &entry));
  if (!search.found()) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
        error != ERROR_NO_MORE_FILES) {
      result.error = errno_from_win32(error);
      result.failedPath = pattern;
    } else if (!directory.empty() &&
               GetFileAttributesW(wide_path(directory).c_str()) == INVALID_FILE_ATTRIBUTES) {
      result.missingFolder = directory.substr(0, directory.size() - 1);
    }
    return result;
  }
  do {
    // Ordinary files only, as the search's attribute request for them gives:
    // directories (so also "." and ".."), hidden and system entries are passed over.
    const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::wstring_view name = entry.cFileName;
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0 &&
        isFolder == foldersOnly && name != L"." && name != L"..") {
      std::string path = directory + utf8_text(name);
      if (known == nullptr || !known->contains(path)) result.files.push_back(std::move(path));
    }
  } while (search.next(entry));
  return result;
}

namespace {

// '*' and '?' as the Windows search matches them: on UTF-16 units, without
// regard to case.
bool wildcard_match(std::wstring_view name, std::wstring_view pattern) {
  std::size_t n = 0;
  std::size_t p = 0;
  std::size_t starPattern = std::wstring_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      starPattern = p++;
      starName = n;
    } else if (starPattern != std::wstring_view::npos) {
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace

int list_folder(const std::string& path, std::vector<FolderEntry>& entries) {
  const std::string pattern = (path.empty() ? std::string(".") : path) + "\\*";
  WIN32_FIND_DATAW found{};
  const Search search(FindFirstFileW(wide_path(pattern).c_str(), &found));
  if (!search.found()) {
    return errno_from_win32(GetLastError());
  }
  do {
    const std::wstring_view wideName = found.cFileName;
    if (wideName == L"." || wideName == L".." ||
        (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
      continue;
    }
    const DWORD attributes = found.dwFileAttributes;
    entries.push_back({utf8_text(wideName),
                       (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FolderEntry::Type::link
                       : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FolderEntry::Type::folder
                                                                        : FolderEntry::Type::file});
  } while (search.next(found));
  const DWORD error = GetLastError();
  return error == ERROR_NO_MORE_FILES ? 0 : errno_from_win32(error);
}

bool name_matches(const std::string& name, const std::string& pattern) {
  return wildcard_match(in_capitals(wide_text(name)), in_capitals(wide_text(pattern)));
}

bool matching_ignores_case() { return true; }

bool names_existing_entry(const std::string& path) {
  return GetFileAttributesW(wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_link(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool is_ordinary_file(const std::string& path) {
  const std::wstring wide = wide_path(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // NUL, CON and the other device names have attributes in every folder, and
  // so does NUL.wav: only what the system calls a disk file is one.
  const HANDLE handle =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  return onDisk;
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
  // NTFS and FAT hold one file under names that differ only in case.
  std::wstring key = std::filesystem::path(wide_text(path)).lexically_normal().native();
  std::replace(key.begin(), key.end(), L'/', L'\\');
  return utf8_text(in_capitals(key));
}

int check_new_name(const std::string& path) {
  if (holds_nul(path)) {
    return kNameHoldsNul;
  }
  // NTFS and FAT hold names of up to 255 UTF-16 units; the "\\?\" form lifts the
  // limit on the whole path to 32,767.
  const std::size_t nameStart = path.find_last_of(path_separators());
  const std::size_t nameLength =
      wide_text(nameStart == std::string::npos ? path : path.substr(nameStart + 1)).size();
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

// Opens an existing file to read it from start to end.
HANDLE open_to_read(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

bool is_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

int File::open_for_reading(const std::string& path) {
  close();
  if (holds_nul(path)) {
    return kNameHoldsNul;
  }
  const std::wstring wide = wide_path(path);
  if (is_folder(wide)) {
    return EISDIR;
  }
  const HANDLE handle = open_to_read(wide);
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

namespace {

int create_new_file(const std::wstring& path, int& descriptor) {
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return errno_from_win32(GetLastError());
  }
  return adopt(handle, _O_WRONLY | _O_BINARY, descriptor);
}

}  // namespace

int File::create_new(const std::string& path) {
  close();
  return holds_nul(path) ? kNameHoldsNul : create_new_file(wide_path(path), handle_);
}

int File::open_list(const std::string& path) {
  close();
  if (holds_nul(path)) {
    return kNameHoldsNul;
  }
  // A pipe or the console (CON) is welcome here; opening one never waits.
  const std::wstring wide = wide_path(path);
  const HANDLE handle = open_to_read(wide);
  if (handle == INVALID_HANDLE_VALUE) {
    // A folder refuses to open as a file.
    const DWORD error = GetLastError();
    return is_folder(wide) ? EISDIR : errno_from_win32(error);
  }
  return adopt(handle, _O_RDONLY | _O_BINARY, handle_);
}

void File::use_standard_input() {
  close();
  read_standard_input_as_bytes();
  handle_ = _fileno(stdin);
  owned_ = false;
  // Every transfer names its offset: on a file, they go on from where it stands.
  std::uint64_t offset = 0;
  if (ordinary_file_position(offset)) {
    position_ = offset;
  }
}

void File::use_standard_output() {
  close();
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
  handle_ = _fileno(stdout);
  owned_ = false;
  // Every transfer names its offset: on a file, they go on from where it stands.
  std::uint64_t offset = 0;
  if (ordinary_file_position(offset)) {
    position_ = offset;
  }
}

bool File::ordinary_file_position(std::uint64_t& offset) const {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(handle_));
  LARGE_INTEGER position{};
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT) == 0) {
    return false;
  }
  offset = static_cast<std::uint64_t>(position.QuadPart);
  return true;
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

// Creates `folder` and every folder above it that is missing.
int create_folders(const std::string& folder) {
  const DWORD attributes = GetFileAttributesW(wide_path(folder).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
  }
  if (folder.back() == ':') {
    return ENOENT;  // a drive that does not exist
  }
  const std::size_t nameStart = folder.find_last_of(path_separators());
  if (nameStart != std::string::npos && nameStart != 0) {
    if (const int error = create_folders(folder.substr(0, nameStart))) {
      return error;
    }
  }
  if (CreateDirectoryW(wide_path(folder).c_str(), nullptr) == 0 &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return errno_from_win32(GetLastError());
  }
  return 0;
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file_identity(path, information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return FileStamp{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow,
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow,
      from_filetime(information.ftLastWriteTime)};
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
  standing.sameTime = same_stored_time(outputTime, inputTime);
  const DWORD attributes = GetFileAttributesW(wide_path(outputPath).c_str());
  standing.writeProtected =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  standing.stamp = file_stamp(outputPath).value_or(FileStamp{});
  return standing;
}

namespace {

struct FileIdentity {
  bool ordinaryFile = false;
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
};

FileIdentity identity_of_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
      GetFileType(handle) != FILE_TYPE_DISK ||
      GetFileInformationByHandle(handle, &information) == 0) {
    return {};
  }
  return {true, information.dwVolumeSerialNumber, information.nFileIndexHigh,
          information.nFileIndexLow};
}

// Taken before main opens anything, as standard output stood at the start.
const FileIdentity kStandardOutputAtStart = identity_of_handle(GetStdHandle(STD_OUTPUT_HANDLE));
const FileIdentity kStandardErrorAtStart = identity_of_handle(GetStdHandle(STD_ERROR_HANDLE));

bool names_file(const FileIdentity& identity, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION information{};
  return identity.ordinaryFile && file_identity(path, information) &&
         information.dwVolumeSerialNumber == identity.volume &&
         information.nFileIndexHigh == identity.indexHigh &&
         information.nFileIndexLow == identity.indexLow;
}

bool is_same_file(const FileIdentity& identity, HANDLE handle) {
  if (!identity.ordinaryFile) {
    return false;
  }
  const FileIdentity self = identity_of_handle(handle);
  return self.ordinaryFile && self.volume == identity.volume &&
         self.indexHigh == identity.indexHigh && self.indexLow == identity.indexLow;
}

}  // namespace

bool names_standard_output(const std::string& path) {
  return names_file(kStandardOutputAtStart, path);
}

bool names_standard_error(const std::string& path) {
  return names_file(kStandardErrorAtStart, path);
}

bool File::is_standard_output() const {
  return is_same_file(kStandardOutputAtStart, handle_of(handle_));
}

bool File::is_standard_error() const {
  return is_same_file(kStandardErrorAtStart, handle_of(handle_));
}

int File::status(std::uint64_t& bytes, FileTime& modified) const {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(handle_of(handle_), &information) == 0) {
    // Wine refuses this call for a standard handle that it redirected from a
    // file, and answers these two.
    LARGE_INTEGER size{};
    FILETIME written{};
    if (GetFileSizeEx(handle_of(handle_), &size) == 0 ||
        GetFileTime(handle_of(handle_), nullptr, nullptr, &written) == 0) {
      return errno_from_win32(GetLastError());
    }
    bytes = static_cast<std::uint64_t>(size.QuadPart);
    modified = from_filetime(written);
    return 0;
  }
  bytes = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  modified = from_filetime(information.ftLastWriteTime);
  return 0;
}

int File::opened_status(std::uint64_t& bytes, FileTime& modified) const {
  return status(bytes, modified);
}

int File::set_modification_time(const FileTime& modified) {
  const FILETIME time = to_filetime(modified);
  return SetFileTime(handle_of(handle_), nullptr, nullptr, &time) != 0
             ? 0
             : errno_from_win32(GetLastError());
}

namespace {

// One ReadFile or WriteFile moves at most this much.
constexpr std::size_t kMaxTransferBytes = std::size_t{1} << 30;

// The offset a transfer starts at, as ReadFile and WriteFile take it. On a handle
// opened for synchronous I/O the call still waits until it is done; it leaves
// the file pointer after the bytes moved, which nothing here reads.
OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

}  // namespace

int File::read(std::span<std::byte> buffer, std::size_t& bytesRead) {
  const int error = read_at(position_, buffer, bytesRead);
  position_ += bytesRead;
  return error;
}

int File::read_at(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& bytesRead) {
  bytesRead = 0;
  const HANDLE handle = handle_of(handle_);
  while (bytesRead < buffer.size()) {
    const auto wanted = static_cast<DWORD>(std::min(buffer.size() - bytesRead, kMaxTransferBytes));
    OVERLAPPED where = at_offset(offset + bytesRead);
    DWORD got = 0;
    if (ReadFile(handle, buffer.data() + bytesRead, wanted, &got, &where) == 0) {
      const DWORD error = GetLastError();
      // A pipe whose writer has gone has come to its end, as a file does.
      return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : errno_from_win32(error);
    }
    if (got == 0) {
      break;
    }
    bytesRead += got;
  }
  return 0;
}

namespace {

// Writes all of `bytes` from `offset` on; `bytesWritten` tells how far it got.
int write_fully(HANDLE handle, std::uint64_t offset, std::span<const std::byte> bytes,
                std::size_t& bytesWritten) {
  bytesWritten = 0;
  while (bytesWritten < bytes.size()) {
    const auto wanted =
        static_cast<DWORD>(std::min(bytes.size() - bytesWritten, kMaxTransferBytes));
    OVERLAPPED where = at_offset(offset + bytesWritten);
    DWORD put = 0;
    if (WriteFile(handle, bytes.data() + bytesWritten, wanted, &put, &where) == 0) {
      return errno_from_win32(GetLastError());
    }
    if (put == 0) {
      return ENOSPC;
    }
    bytesWritten += put;
  }
  return 0;
}

}  // namespace

int File::write(std::span<const std::byte> bytes) {
  std::size_t bytesWritten = 0;
  const int error = write_fully(handle_of(handle_), position_, bytes, bytesWritten);
  position_ += bytesWritten;
  return error;
}

int File::write_at(std::uint64_t offset, std::span<const std::byte> bytes) {
  std::size_t bytesWritten = 0;
  return write_fully(handle_of(handle_), offset, bytes, bytesWritten);
}

int File::read_some(std::span<std::byte> buffer, std::size_t& bytesRead) {
  bytesRead = 0;
  const auto wanted = static_cast<DWORD>(std::min(buffer.size(), kMaxTransferBytes));
  DWORD got = 0;
  if (ReadFile(handle_of(handle_), buffer.data(), wanted, &got, nullptr) == 0) {
    const DWORD error = GetLastError();
    // A pipe whose writer has gone has come to its end, as a file does.
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : errno_from_win32(error);
  }
  bytesRead = got;
  return 0;
}

int File::wait_readable(std::chrono::milliseconds wait, bool& ready) {
  ready = true;
  const HANDLE handle = handle_of(handle_);
  // Files are always ready; a console read ends with its line.
  if (GetFileType(handle) != FILE_TYPE_PIPE) {
    return 0;
  }
  constexpr auto kLookEvery = std::chrono::milliseconds(10);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    DWORD available = 0;
    // A pipe whose writer has gone fails here: read_some() tells its end.
    if (PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) == 0 || available > 0) {
      return 0;
    }
    if (pending_interrupt() != 0) {
      ready = false;
      return EINTR;
    }
    if (wait.count() >= 0 && std::chrono::steady_clock::now() >= deadline) {
      ready = false;
      return 0;
    }
    Sleep(static_cast<DWORD>(kLookEvery.count()));
  }
}

// Windows allocates as the file grows; nothing to gain here.
int File::reserve(std::uint64_t) { return ENOTSUP; }

int File::resize(std::uint64_t bytes) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
  return SetFileInformationByHandle(handle_of(handle_), FileEndOfFileInfo, &end, sizeof end) != 0
             ? 0
             : errno_from_win32(GetLastError());
}

int File::close() {
  const int handle = std::exchange(handle_, -1);
  const bool owned = std::exchange(owned_, true);
  position_ = 0;
  if (handle < 0 || !owned) {
    return 0;  // standard input stays open for whoever reads it next
  }
  return _close(handle) == 0 ? 0 : errno;
}

namespace {

int replace_at(const std::wstring& from, const std::wstring& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
    return 0;
  }
  const DWORD error = GetLastError();
  // A directory under the output's name refuses the move; say so as POSIX does.
  if (error == ERROR_ACCESS_DENIED && is_folder(to)) {
    return EISDIR;
  }
  return errno_from_win32(error);
}

// MoveFileExW without MOVEFILE_REPLACE_EXISTING fails on a name that is taken,
// in the same step as the rename.
int rename_new_at(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), 0) != 0 ? 0 : errno_from_win32(GetLastError());
}

int remove_at(const std::wstring& path) {
  return DeleteFileW(path.c_str()) != 0 ? 0 : errno_from_win32(GetLastError());
}

}  // namespace

namespace {

// Opens the folder entry at `path` itself, never what a reparse point there
// leads to, and holds it: without FILE_SHARE_DELETE nobody can rename or remove
// it, nor put something else in its place, while the handle is open.
HANDLE open_folder_entry(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A symbolic link or a junction (a mount point): reparse points that name
// another place. Others, such as a cloud file's placeholder, are the folder itself.
bool is_link(DWORD attributes, DWORD reparseTag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (reparseTag == 0 || IsReparseTagNameSurrogate(reparseTag));
}

// What the entry held by `handle`, at `path`, is: 0 for a folder.
int check_folder_entry(HANDLE handle, const std::wstring& path) {
  FILE_ATTRIBUTE_TAG_INFO entry{};
  if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &entry, sizeof entry) == 0) {
    return errno_from_win32(GetLastError());
  }
  if (is_link(entry.FileAttributes, entry.ReparseTag)) {
    return kLinkBelowOutputFolder;
  }
  if ((entry.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return ENOTDIR;
  }
  // The folder's own listing must agree. Wine opens a symbolic link of the host
  // as the folder it leads to, and shows it as a reparse point only here.
  WIN32_FIND_DATAW listed{};
  const Search search(FindFirstFileW(path.c_str(), &listed));
  if (search.found() && is_link(listed.dwFileAttributes, listed.dwReserved0)) {
    return kLinkBelowOutputFolder;
  }
  return 0;
}

// Enters the folder at `path` below the output folder, made first if missing
// and `create` is set, and gives its held handle.
int enter_folder(const std::string& path, bool create, HANDLE& handle) {
  const std::wstring wide = wide_path(path);
  handle = open_folder_entry(wide);
  if (handle == INVALID_HANDLE_VALUE && create && GetLastError() == ERROR_FILE_NOT_FOUND) {
    if (CreateDirectoryW(wide.c_str(), nullptr) == 0 && GetLastError() != ERROR_ALREADY_EXISTS) {
      return errno_from_win32(GetLastError());
    }
    handle = open_folder_entry(wide);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    return errno_from_win32(GetLastError());
  }
  if (const int error = check_folder_entry(handle, wide)) {
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    return error;
  }
  return 0;
}

// The wide path of `name` in `folder`, or why it is no bare name there: it holds
// a NUL, a separator or a stream's ':'.
int path_in(const std::string& folder, const std::string& name, std::wstring& path) {
  if (holds_nul(name)) {
    return kNameHoldsNul;
  }
  if (name.find_first_of(path_separators()) != std::string::npos) {
    return EINVAL;
  }
  path = wide_path(folder + name);
  return 0;
}

// The two names of a rename, both in `folder`.
int paths_in(const std::string& folder, const std::string& from, const std::string& to,
             std::wstring& source, std::wstring& target) {
  if (const int error = path_in(folder, from, source)) {
    return error;
  }
  return path_in(folder, to, target);
}

}  // namespace

int check_output_folder(const std::string& path) {
  // Whether this user may write there shows only when an output is made: the
  // access rights of a folder are not told by its attributes.
  const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? ENOTDIR : 0;
}

int OutputFolder::open(const std::string& trusted, const std::string& below, bool create,
                       std::string& failedPath) {
  close();
  if (holds_nul(trusted) || holds_nul(below)) {
    failedPath = trusted + below;
    return kNameHoldsNul;
  }
  // The user's folder, links and all.
  if (!trusted.empty()) {
    const DWORD attributes = GetFileAttributesW(wide_path(trusted).c_str());
    const int error = attributes == INVALID_FILE_ATTRIBUTES
                          ? (create ? create_folders(trusted) : errno_from_win32(GetLastError()))
                      : (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? ENOTDIR
                                                                     : 0;
    if (error != 0) {
      failedPath = trusted;
      return error;
    }
    path_ = trusted;
    if (!is_path_separator(path_.back())) {
      path_ += '\\';
    }
  }
  // Each folder below it, entered as what it is, in the spelling it was given.
  std::size_t start = 0;
  while (start < below.size()) {
    const std::size_t end = std::min(below.find_first_of("\\/", start), below.size());
    const std::string part = below.substr(start, end - start);
    const char separator = end < below.size() ? below[end] : '\\';
    start = end + 1;
    if (part.empty() || part == ".") {
      continue;
    }
    const std::string folder = path_ + part;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // ".." would leave the folder, and "name:stream" is no folder.
    const int error = part == ".." || part.find(':') != std::string::npos
                          ? EINVAL
                          : enter_folder(folder, create, handle);
    if (error != 0) {
      failedPath = folder;
      close();
      return error;
    }
    handles_.push_back(reinterpret_cast<std::intptr_t>(handle));
    path_ = folder + separator;
  }
  return 0;
}

int OutputFolder::create_new(const std::string& name, File& file) const {
  file.close();
  std::wstring path;
  if (const int error = path_in(path_, name, path)) {
    return error;
  }
  return create_new_file(path, file.handle_);
}

int OutputFolder::replace(const std::string& from, const std::string& to) const {
  std::wstring source;
  std::wstring target;
  if (const int error = paths_in(path_, from, to, source, target)) {
    return error;
  }
  return replace_at(source, target);
}

int OutputFolder::rename_without_replacing(const std::string& from, const std::string& to,
                                           bool& leftOver) const {
  leftOver = false;  // the rename is one step
  std::wstring source;
  std::wstring target;
  if (const int error = paths_in(path_, from, to, source, target)) {
    return error;
  }
  return rename_new_at(source, target);
}

// Windows has no files without a name: every output is written under a
// temporary one.
int OutputFolder::create_unnamed(File&) const { return ENOTSUP; }

int OutputFolder::link_unnamed(const File&, const std::string&) const { return ENOTSUP; }

int OutputFolder::remove(const std::string& name) const {
  std::wstring path;
  if (const int error = path_in(path_, name, path)) {
    return error;
  }
  return remove_at(path);
}

OutputFolder::~OutputFolder() { close(); }

void OutputFolder::close() {
  for (const std::intptr_t handle : handles_) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
  }
  handles_.clear();
  path_.clear();
}

namespace {

// Set by the console's control handler, which runs on a thread of its own.
std::atomic<int> receivedSignal{0};
std::atomic<bool> endAtOnce{false};

BOOL WINAPI record_interrupt(DWORD controlType) {
  const int signalNumber = controlType == CTRL_C_EVENT       ? SIGINT
                           : controlType == CTRL_BREAK_EVENT ? SIGBREAK
                                                             : 0;
  if (signalNumber == 0) {
    return FALSE;
  }
  // There is nothing left to remove: the process ends here, whatever its
  // other threads are blocked in.
  if (endAtOnce.load()) std::_Exit(128 + signalNumber);
  int expected = 0;
  receivedSignal.compare_exchange_strong(expected, signalNumber);
  return TRUE;
}

}  // namespace

void install_interrupt_handlers() { SetConsoleCtrlHandler(record_interrupt, TRUE); }

int pending_interrupt() { return receivedSignal.load(); }

void end_at_once_on_interrupt() {
  endAtOnce.store(true);
  if (const int signalNumber = receivedSignal.load()) std::_Exit(128 + signalNumber);
}

// The console's control handler runs on a thread of its own: nothing to steer.
unsigned usable_processors() {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) != 0) {
    for (; processMask != 0; processMask &= processMask - 1) ++count;
  }
  return count > 0 ? count : std::max(1u, std::thread::hardware_concurrency());
}

void keep_signals_off_this_thread() {}

bool standard_output_is_terminal() { return _isatty(1) != 0; }

bool standard_input_is_terminal() { return _isatty(0) != 0; }

bool standard_error_is_terminal() { return _isatty(2) != 0; }

bool is_broken_pipe(int errorNumber) { return errorNumber == EPIPE; }

bool standard_output_is_pipe() {
  return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
}

void read_standard_input_as_bytes() { _setmode(_fileno(stdin), _O_BINARY); }

void write_text(std::FILE* stream, std::string_view text) {
  // Bytes written to a console are read in its code page, which is rarely UTF-8,
  // and the C runtime may translate or split them on the way. Wide text is
  // shown as it is; the line ends are what text mode writes.
  const HANDLE handle = handle_of(_fileno(stream));
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode) == 0) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  std::fflush(stream);
  std::wstring wide;
  for (const wchar_t character : wide_text(text)) {
    if (character == L'\n') wide += L'\r';
    wide += character;
  }
  std::wstring_view rest = wide;
  DWORD written = 0;
  while (!rest.empty() &&
         WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) !=
             0 &&
         written > 0) {
    rest.remove_prefix(written);
  }
}

}  // namespace sondrel::platform
