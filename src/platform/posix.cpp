// POSIX implementation of the platform interface.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/platform.h"

namespace sondrel::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::filesystem::path filesystem_path(const std::string& name) { return name; }

std::string path_name(const std::filesystem::path& path) { return path.string(); }

void write_text(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

std::string_view path_separators() { return "/"; }

namespace {

// The system would take such a name only up to the NUL: a different file.
bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?[") != std::string_view::npos;
}

namespace {

// glob() searches each folder level that holds a wildcard by recursion; far
// deeper than any real tree, a pattern could exhaust the stack.
constexpr std::size_t kMaxWildcardFolders = 64;

std::size_t wildcard_folder_depth(std::string_view pattern) {
  std::size_t depth = 0;
  std::size_t level = 0;
  std::size_t start = 0;
  for (std::size_t slash = pattern.find('/'); slash != std::string_view::npos;
       slash = pattern.find('/', start)) {
    ++level;
    if (has_wildcards(pattern.substr(start, slash - start))) depth = level;
    start = slash + 1;
  }
  return depth;
}

// glob() hands its callback no context; each search runs on one thread.
thread_local SearchResult* searchInProgress = nullptr;

extern "C" int record_search_error(const char* path, int error) {
  SearchResult& result = *searchInProgress;
  if (error == ENOENT || error == ENOTDIR) {
    if (result.missingFolder.empty()) result.missingFolder = path;
  } else if (result.error == 0) {
    result.error = error;
    result.failedPath = path;
  }
  return 0;  // go on with the other folders
}

// What the listings of one search said were ordinary files (d_type, not a
// link), as glob() spells their paths: those need no stat of their own after.
struct SearchListings {
  std::unordered_map<void*, std::string> folders;  // each open listing's folder, as glob() named it
  std::unordered_set<std::string> ordinaryFiles;
};
thread_local SearchListings* listingsInProgress = nullptr;

// glob() reads folders through these, so that a signal ends a search of a huge folder.
void* open_searched_folder(const char* path) {
  DIR* folder = ::opendir(path);
  if (folder != nullptr && listingsInProgress != nullptr) {
    listingsInProgress->folders[folder] = path;
  }
  return folder;
}
void close_searched_folder(void* folder) {
  if (listingsInProgress != nullptr) listingsInProgress->folders.erase(folder);
  ::closedir(static_cast<DIR*>(folder));
}
dirent* read_searched_folder(void* folder) {
  if (pending_interrupt() != 0) {
    return nullptr;
  }
  dirent* entry = ::readdir(static_cast<DIR*>(folder));
  if (entry != nullptr && entry->d_type == DT_REG && listingsInProgress != nullptr) {
    // glob() gives a match in the working folder (listed as ".") bare, and
    // any other as its folder, a slash and the name; a path spelled any
    // other way is not found here and gets its stat.
    const std::string& path = listingsInProgress->folders[folder];
    listingsInProgress->ordinaryFiles.insert(path == "." ? std::string(entry->d_name)
                                                         : path + (path.ends_with('/') ? "" : "/") +
                                                               entry->d_name);
  }
  return entry;
}
int stat_searched(const char* path, struct stat* status) { return ::stat(path, status); }
int lstat_searched(const char* path, struct stat* status) { return ::lstat(path, status); }

}  // namespace

// Owns the matches of one glob() call.
class GlobMatches {
 public:
  GlobMatches() = default;
  GlobMatches(const GlobMatches&) = delete;
  GlobMatches& operator=(const GlobMatches&) = delete;
  ~GlobMatches() { ::globfree(&matches_); }
  glob_t* get() { return &matches_; }
  std::span<char*> paths() const { return {matches_.gl_pathv, matches_.gl_pathc}; }

 private:
  glob_t matches_{};
};

SearchResult find_files(const std::string& pattern, bool foldersOnly,
                        const std::unordered_set<std::string>* known) {
  SearchResult result;
  if (wildcard_folder_depth(pattern) > kMaxWildcardFolders) {
    result.error = kPatternTooDeep;
    result.failedPath = pattern;
    return result;
  }
  if (pattern.size() >= PATH_MAX) {
    result.error = ENAMETOOLONG;
    result.failedPath = pattern;
    return result;
  }
  GlobMatches matches;
  glob_t* const search = matches.get();
  search->gl_opendir = open_searched_folder;
  search->gl_readdir = read_searched_folder;
  search->gl_closedir = close_searched_folder;
  search->gl_stat = stat_searched;
  search->gl_lstat = lstat_searched;
  // glob() matches like the shell: '*' passes over names that begin with a dot,
  // and the list comes sorted, so a batch runs in a predictable order.
  searchInProgress = &result;
  SearchListings listings;
  if (!foldersOnly && known == nullptr) listingsInProgress = &listings;
  // A search that leaves out what another found keeps few of its matches:
  // those are sorted alone, as glob() would have placed them among the rest.
  const int flags = (foldersOnly ? GLOB_ONLYDIR : 0) | (known != nullptr ? GLOB_NOSORT : 0);
  const int status = ::glob(pattern.c_str(), flags | GLOB_ALTDIRFUNC, record_search_error, search);
  searchInProgress = nullptr;
  listingsInProgress = nullptr;
  if (status == GLOB_NOSPACE) {
    throw std::bad_alloc();
  }
  if (status == 0) {
    for (const char* path : matches.paths()) {
      if (known != nullptr && known->contains(path)) continue;
      // The listing said so, as a stat after following links would: a
      // file that is not a link is what it is.
      if (listings.ordinaryFiles.contains(path)) {
        result.files.emplace_back(path);
        continue;
      }
      struct stat entry {};
      const bool found = ::stat(path, &entry) == 0;
      if (found && (foldersOnly ? S_ISDIR(entry.st_mode) : S_ISREG(entry.st_mode))) {
        result.files.emplace_back(path);
      }
    }
  }
  if (known != nullptr) {
    std::sort(result.files.begin(), result.files.end(),
              [](const std::string& first, const std::string& second) {
                return std::strcoll(first.c_str(), second.c_str()) < 0;
              });
  }
  return result;
}

int list_folder(const std::string& path, std::vector<FolderEntry>& entries) {
  const std::string folder = path.empty() ? "." : path;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    return errno;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> owner(listing, ::closedir);
  while (true) {
    if (pending_interrupt() != 0) {
      return EINTR;
    }
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      return errno;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {  // some file systems leave it to a stat
      struct stat status {};
      const std::string full = folder + "/" + std::string(name);
      type = ::lstat(full.c_str(), &status) != 0 ? DT_UNKNOWN
             : S_ISLNK(status.st_mode)           ? DT_LNK
             : S_ISDIR(status.st_mode)           ? DT_DIR
             : S_ISREG(status.st_mode)           ? DT_REG
                                                 : DT_UNKNOWN;
    }
    entries.push_back({std::string(name), type == DT_REG   ? FolderEntry::Type::file
                                          : type == DT_DIR ? FolderEntry::Type::folder
                                          : type == DT_LNK ? FolderEntry::Type::link
                                                           : FolderEntry::Type::other});
  }
}

bool name_matches(const std::string& name, const std::string& pattern) {
  return ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
}

bool matching_ignores_case() { return false; }

bool names_existing_entry(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool is_link(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool is_ordinary_file(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool same_file(const std::string& first, const std::string& second) {
  struct stat firstStatus {};
  struct stat secondStatus {};
  // The second is usually an output that does not exist yet: ask about it first.
  return ::stat(second.c_str(), &secondStatus) == 0 && ::stat(first.c_str(), &firstStatus) == 0 &&
         firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
}

namespace {

// Most paths hold no "." or ".." part and no doubled slash: nothing to fold.
bool is_plainly_normal(std::string_view path) {
  if (path.empty() || path.find("//") != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool is_absolute_path(std::string_view path) { return path.starts_with('/'); }

std::string output_name_key(const std::string& path) {
  if (is_plainly_normal(path)) {
    return path;
  }
  return std::filesystem::path(path).lexically_normal().string();
}

namespace {

// The longest name the file system of `folder` holds. A batch asks it of the
// same folder for every file: each thread keeps the last answer, as the limit
// is the file system's and changes only if another is mounted there meanwhile
// (then a name too long for it still fails, when the output is renamed).
long longest_name_in(const std::string& folder) {
  thread_local std::string lastFolder;
  thread_local long lastLimit = 0;
  if (lastLimit != 0 && folder == lastFolder) return lastLimit;
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (limit > 0) {
    lastFolder = folder;
    lastLimit = limit;
  }
  return limit;
}

}  // namespace

int check_new_name(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 && errno == ENAMETOOLONG) {
    return ENAMETOOLONG;
  }
  // Some file systems answer the lookup of a name they could never hold with
  // ENOENT; their limit says it plainly. The folders still to be made will be on
  // the file system of the nearest one that exists: it answers for every part.
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::size_t longestPart = std::filesystem::path(path).filename().string().size();
  while (!folder.empty() && ::stat(folder.c_str(), &status) != 0) {
    longestPart = std::max(longestPart, folder.filename().string().size());
    folder = folder.has_relative_path() ? folder.parent_path() : std::filesystem::path();
  }
  const long longestName = longest_name_in(folder.empty() ? std::string(".") : folder.string());
  if (longestName > 0 && longestPart > static_cast<std::size_t>(longestName)) {
    return ENAMETOOLONG;
  }
  return 0;
}

int File::open_for_reading(const std::string& path) {
  close();
  if (holds_nul(path)) return kNameHoldsNul;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (handle < 0) {
    const int error = errno;
    struct stat status {};
    return error == ENXIO && ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)
               ? kNotOrdinaryFile
               : error;
  }
  handle_ = handle;
  struct stat status {};
  if (::fstat(handle, &status) != 0) {
    const int error = errno;
    close();
    return error;
  }
  if (!S_ISREG(status.st_mode)) {
    close();
    return S_ISDIR(status.st_mode) ? EISDIR : kNotOrdinaryFile;
  }
  // O_NONBLOCK stays: an ordinary file's reads wait for the disk whatever it
  // says. A file system that did answer EAGAIN has it taken off then (read()).
  opened_ = {true, static_cast<std::uint64_t>(status.st_dev),
             static_cast<std::uint64_t>(status.st_ino), static_cast<std::uint64_t>(status.st_size),
             FileTime{static_cast<std::int64_t>(status.st_mtim.tv_sec),
                      static_cast<std::int64_t>(status.st_mtim.tv_nsec)}};
  return 0;
}

int File::create_new(const std::string& path) {
  close();
  if (holds_nul(path)) return kNameHoldsNul;
  handle_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return handle_ < 0 ? errno : 0;
}

int File::open_list(const std::string& path) {
  close();
  if (holds_nul(path)) return kNameHoldsNul;
  // A FIFO is opened without waiting for its writer, then waited on in short
  // steps: a signal that came just before a blocking open would leave the run
  // waiting for good.
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (handle < 0) {
    return errno;
  }
  handle_ = handle;
  struct stat status {};
  if (::fstat(handle, &status) == 0 && S_ISDIR(status.st_mode)) {
    close();
    return EISDIR;
  }
  if (S_ISFIFO(status.st_mode)) {
    // Until a writer has come, the FIFO shows nothing: neither data nor its end.
    pollfd watched{handle, POLLIN, 0};
    int found = 0;
    while ((found = ::poll(&watched, 1, 250)) == 0 || (found < 0 && errno == EINTR)) {
      if (pending_interrupt() != 0) {
        close();
        return EINTR;
      }
    }
  }
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close();
    return error;
  }
  return 0;
}

void File::use_standard_input() {
  close();
  handle_ = 0;
  owned_ = false;
}

void File::use_standard_output() {
  close();
  handle_ = 1;
  owned_ = false;
}

bool File::ordinary_file_position(std::uint64_t& offset) const {
  struct stat status {};
  if (::fstat(handle_, &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  const int flags = ::fcntl(handle_, F_GETFL);
  const off_t position = ::lseek(handle_, 0, SEEK_CUR);
  if (flags < 0 || (flags & O_APPEND) != 0 || position < 0) {
    return false;
  }
  offset = static_cast<std::uint64_t>(position);
  return true;
}

int File::wait_readable(std::chrono::milliseconds wait, bool& ready) {
  pollfd watched{handle_, POLLIN, 0};
  const int found = ::poll(&watched, 1, static_cast<int>(wait.count()));
  if (found < 0) {
    ready = false;
    return errno;
  }
  // The end of a pipe, or an error, is for read_some() to tell.
  ready = found > 0;
  return 0;
}

int File::read_some(std::span<std::byte> buffer, std::size_t& bytesRead) {
  bytesRead = 0;
  const ssize_t got = ::read(handle_, buffer.data(), buffer.size());
  if (got < 0) {
    return errno;
  }
  bytesRead = static_cast<std::size_t>(got);
  return 0;
}

namespace {

FileTime modification_of(const struct stat& status) {
  return FileTime{static_cast<std::int64_t>(status.st_mtim.tv_sec),
                  static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

FileStamp stamp_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::uint64_t>(status.st_size), modification_of(status)};
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return stamp_of(status);
}

OutputStanding output_standing(const std::string& inputPath, const std::string& outputPath) {
  OutputStanding standing;
  struct stat output {};
  struct stat input {};
  // The output is asked about first: when it does not exist, that settles it.
  if (::stat(outputPath.c_str(), &output) != 0 || !S_ISREG(output.st_mode) ||
      ::stat(inputPath.c_str(), &input) != 0) {
    return standing;
  }
  standing.outputIsFile = true;
  standing.sameFile = output.st_dev == input.st_dev && output.st_ino == input.st_ino;
  standing.notOlder = !(modification_of(output) < modification_of(input));
  standing.sameTime = same_stored_time(modification_of(output), modification_of(input));
  // The owner's bit, not access(): the superuser may write anything, and a
  // file its owner protected is still meant to be kept.
  standing.writeProtected = (output.st_mode & S_IWUSR) == 0;
  standing.stamp = stamp_of(output);
  return standing;
}

namespace {

struct FileIdentity {
  bool ordinaryFile = false;
  dev_t device = 0;
  ino_t inode = 0;
};

FileIdentity identity_of_descriptor(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    return {};
  }
  return {true, status.st_dev, status.st_ino};
}

// Taken before main opens anything: were standard output closed, the first file
// the program opens would get its descriptor and look like it.
const FileIdentity kStandardOutputAtStart = identity_of_descriptor(1);
const FileIdentity kStandardErrorAtStart = identity_of_descriptor(2);

bool names_file(const FileIdentity& identity, const std::string& path) {
  struct stat status {};
  return identity.ordinaryFile && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         status.st_dev == identity.device && status.st_ino == identity.inode;
}

bool is_same_file(const FileIdentity& identity, int descriptor) {
  if (!identity.ordinaryFile) {
    return false;
  }
  const FileIdentity self = identity_of_descriptor(descriptor);
  return self.ordinaryFile && self.device == identity.device && self.inode == identity.inode;
}

// The same, for a file whose identity its open already took.
bool is_same_file(const FileIdentity& identity, std::uint64_t device, std::uint64_t inode) {
  return identity.ordinaryFile && static_cast<std::uint64_t>(identity.device) == device &&
         static_cast<std::uint64_t>(identity.inode) == inode;
}

}  // namespace

bool names_standard_output(const std::string& path) {
  return names_file(kStandardOutputAtStart, path);
}

bool names_standard_error(const std::string& path) {
  return names_file(kStandardErrorAtStart, path);
}

bool File::is_standard_output() const {
  return opened_.known ? is_same_file(kStandardOutputAtStart, opened_.device, opened_.inode)
                       : is_same_file(kStandardOutputAtStart, handle_);
}

bool File::is_standard_error() const {
  return opened_.known ? is_same_file(kStandardErrorAtStart, opened_.device, opened_.inode)
                       : is_same_file(kStandardErrorAtStart, handle_);
}

int File::status(std::uint64_t& bytes, FileTime& modified) const {
  struct stat status {};
  if (::fstat(handle_, &status) != 0) {
    return errno;
  }
  bytes = static_cast<std::uint64_t>(status.st_size);
  modified = modification_of(status);
  return 0;
}

int File::opened_status(std::uint64_t& bytes, FileTime& modified) const {
  if (!opened_.known) return status(bytes, modified);
  bytes = opened_.bytes;
  modified = opened_.modified;
  return 0;
}

int File::set_modification_time(const FileTime& modified) {
  const timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(modified.seconds), static_cast<long>(modified.nanoseconds)}};
  return ::futimens(handle_, times) == 0 ? 0 : errno;
}

namespace {

// Repeats a read until `buffer` is full or the end of the file; `readSome(rest,
// done)` reads into `rest`, byte `done` on, and returns what read(2) returns.
template <typename ReadSome>
int read_fully(std::span<std::byte> buffer, std::size_t& bytesRead, ReadSome readSome) {
  bytesRead = 0;
  while (bytesRead < buffer.size()) {
    const ssize_t got = readSome(buffer.subspan(bytesRead), bytesRead);
    if (got < 0 && errno == EINTR) {
      continue;
    }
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

}  // namespace

namespace {

// Standard input may be a pipe that stays silent. A signal that lands just
// before the read would leave the read waiting for good where the handler
// runs late (as under a sanitizer that defers handlers to its next call):
// waiting in short steps gives the handler its turn.
void wait_for_input(int handle) {
  pollfd watched{handle, POLLIN, 0};
  while (::poll(&watched, 1, 250) == 0) {
  }
}

// A file opened for reading keeps O_NONBLOCK, which an ordinary file's reads
// ignore. Should a file system answer EAGAIN all the same, the flag is taken
// off and the read made again: it then waits as any read of a file does.
bool took_off_nonblocking(int handle) {
  const int error = errno;
  if (error != EAGAIN && error != EWOULDBLOCK) return false;
  const int flags = ::fcntl(handle, F_GETFL);
  const bool done =
      flags >= 0 && (flags & O_NONBLOCK) != 0 && ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) == 0;
  if (!done) errno = error;
  return done;
}

}  // namespace

int File::read(std::span<std::byte> buffer, std::size_t& bytesRead) {
  return read_fully(buffer, bytesRead, [this](std::span<std::byte> rest, std::size_t) {
    if (!owned_) wait_for_input(handle_);
    ssize_t got = ::read(handle_, rest.data(), rest.size());
    if (got < 0 && owned_ && took_off_nonblocking(handle_)) {
      got = ::read(handle_, rest.data(), rest.size());
    }
    return got;
  });
}

int File::read_at(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& bytesRead) {
  return read_fully(buffer, bytesRead, [this, offset](std::span<std::byte> rest, std::size_t done) {
    const auto at = static_cast<off_t>(offset + done);
    ssize_t got = ::pread(handle_, rest.data(), rest.size(), at);
    if (got < 0 && owned_ && took_off_nonblocking(handle_)) {
      got = ::pread(handle_, rest.data(), rest.size(), at);
    }
    return got;
  });
}

namespace {

// Repeats a write until every byte is out; `writeSome(bytes, done)` writes from
// byte `done` on and returns what write(2) returns.
template <typename WriteSome>
int write_fully(std::span<const std::byte> bytes, WriteSome writeSome) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = writeSome(bytes.subspan(done), done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put < 0) {
      return errno;
    }
    if (put == 0) {
      return ENOSPC;
    }
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

}  // namespace

int File::write(std::span<const std::byte> bytes) {
  return write_fully(bytes, [this](std::span<const std::byte> rest, std::size_t) {
    return ::write(handle_, rest.data(), rest.size());
  });
}

int File::write_at(std::uint64_t offset, std::span<const std::byte> bytes) {
  return write_fully(bytes, [this, offset](std::span<const std::byte> rest, std::size_t done) {
    return ::pwrite(handle_, rest.data(), rest.size(), static_cast<off_t>(offset + done));
  });
}

int File::reserve(std::uint64_t bytes) {
  // Blocks allocated now are not left to delayed allocation, which a rename
  // over an existing file would otherwise force out all at once.
  return ::fallocate(handle_, 0, 0, static_cast<off_t>(bytes)) == 0 ? 0 : errno;
}

int File::resize(std::uint64_t bytes) {
  return ::ftruncate(handle_, static_cast<off_t>(bytes)) == 0 ? 0 : errno;
}

int File::close() {
  if (handle_ < 0) {
    return 0;
  }
  const int handle = handle_;
  handle_ = -1;
  opened_ = {};
  if (!owned_) {
    owned_ = true;
    return 0;
  }
  // A failed close() has still released the descriptor on Linux; retrying could
  // close a descriptor opened since.
  return ::close(handle) == 0 ? 0 : errno;
}

namespace {

// Enters `name` in the folder `parent` without following a link; with `create`,
// makes it first when it is missing. A descriptor, or minus the error number.
int enter_folder(int parent, const std::string& name, bool create) {
  const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int folder = ::openat(parent, name.c_str(), flags);
  if (folder < 0 && errno == ENOENT && create) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
      return -errno;
    }
    folder = ::openat(parent, name.c_str(), flags);
  }
  if (folder >= 0) {
    return folder;
  }
  const int error = errno;
  struct stat status {};
  if ((error == ENOTDIR || error == ELOOP) &&
      ::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(status.st_mode)) {
    return -kLinkBelowOutputFolder;
  }
  return -error;
}

}  // namespace

OutputFolder::~OutputFolder() { close(); }

void OutputFolder::close() {
  for (const std::intptr_t handle : handles_) {
    if (handle != AT_FDCWD) ::close(static_cast<int>(handle));
  }
  handles_.clear();
}

int OutputFolder::open(const std::string& trusted, const std::string& below, bool create,
                       std::string& failedPath) {
  close();
  if (holds_nul(trusted) || holds_nul(below)) {
    failedPath = trusted + below;
    return kNameHoldsNul;
  }
  path_ = trusted.empty() || trusted.ends_with('/') ? trusted : trusted + "/";
  // The working folder is held by the process already, and the program never
  // changes it: a descriptor opened on "." would name the very same folder,
  // even one renamed meanwhile.
  if (trusted.empty() && below.empty()) {
    handles_.push_back(AT_FDCWD);
    return 0;
  }
  // The folder the user named may itself be a link: it is followed.
  const char* start = trusted.empty() ? "." : trusted.c_str();
  int folder = ::open(start, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 && errno == ENOENT && create) {
    std::error_code error;
    std::filesystem::create_directories(start, error);
    if (error) {
      // The cause is the folder that could not be made, not the missing name.
      failedPath = trusted;
      return error.value();
    }
    folder = ::open(start, O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (folder < 0) {
    failedPath = trusted;
    return errno;
  }
  handles_.push_back(folder);
  std::size_t partStart = 0;
  while (partStart < below.size()) {
    const std::size_t partEnd = std::min(below.find('/', partStart), below.size());
    const std::string part = below.substr(partStart, partEnd - partStart);
    partStart = partEnd + 1;
    if (part.empty() || part == ".") {
      continue;
    }
    path_ += part;
    const int entered = enter_folder(static_cast<int>(handles_.back()), part, create);
    if (entered < 0) {
      failedPath = path_;
      return -entered;
    }
    path_ += '/';
    // Only the innermost folder is needed: the descriptor pins it wherever it moves.
    close();
    handles_.push_back(entered);
  }
  return 0;
}

int check_output_folder(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) return ENOTDIR;
    return ::access(path.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
  }
  if (errno != ENOENT) return errno;
  // The nearest folder that exists must take the rest.
  std::filesystem::path existing = std::filesystem::path(path).parent_path();
  while (!existing.empty() && ::stat(existing.c_str(), &status) != 0) {
    if (errno != ENOENT) return errno;
    existing = existing.parent_path();
  }
  const std::string folder = existing.empty() ? "." : existing.string();
  if (::stat(folder.c_str(), &status) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) return ENOTDIR;
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

int OutputFolder::create_new(const std::string& name, File& file) const {
  file.close();
  file.handle_ = ::openat(static_cast<int>(handles_.back()), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  return file.handle_ < 0 ? errno : 0;
}

int OutputFolder::create_unnamed(File& file) const {
  file.close();
  // The name is given through the descriptor's entry in /proc, the one way
  // a process without special rights can link an open file.
  static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
  if (!linkable) return ENOTSUP;
  const int handle =
      ::openat(static_cast<int>(handles_.back()), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (handle < 0) return errno;
  file.handle_ = handle;
  return 0;
}

int OutputFolder::link_unnamed(const File& file, const std::string& to) const {
  // Closing a copy of the descriptor flushes as the last close would, and
  // reports what it would; nothing is written after it.
  const int copy = ::dup(file.handle_);
  if (copy < 0 || ::close(copy) != 0) return errno;
  const std::string entry = "/proc/self/fd/" + std::to_string(file.handle_);
  return ::linkat(AT_FDCWD, entry.c_str(), static_cast<int>(handles_.back()), to.c_str(),
                  AT_SYMLINK_FOLLOW) == 0
             ? 0
             : errno;
}

int OutputFolder::replace(const std::string& from, const std::string& to) const {
  const int folder = static_cast<int>(handles_.back());
  return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

int OutputFolder::rename_without_replacing(const std::string& from, const std::string& to,
                                           bool& leftOver) const {
  leftOver = false;
  const int folder = static_cast<int>(handles_.back());
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    return errno;
  }
  // A file system without the flag: a hard link is just as exclusive.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) {
    return errno;
  }
  if (::unlinkat(folder, from.c_str(), 0) != 0) {
    leftOver = true;
    return errno;
  }
  return 0;
}

int OutputFolder::remove(const std::string& name) const {
  return ::unlinkat(static_cast<int>(handles_.back()), name.c_str(), 0) == 0 ? 0 : errno;
}

namespace {

// Written only by the signal handler, which may touch nothing else, and read by
// every conversion thread: a lock-free atomic is safe for both, where a
// volatile sig_atomic_t is safe only within the thread the signal interrupts.
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

std::atomic<bool> endAtOnce{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void record_interrupt(int signalNumber) {
  // _Exit is safe in a signal handler; there is nothing left to remove.
  if (endAtOnce.load()) std::_Exit(128 + signalNumber);
  int none = 0;
  receivedSignal.compare_exchange_strong(none, signalNumber);
}

}  // namespace

void install_interrupt_handlers() {
  struct sigaction action {};
  action.sa_handler = record_interrupt;
  // No SA_RESTART: a signal must end a blocking call, such as a write to a
  // terminal or pipe that nobody reads, so that the run can end.
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  // Every signal whose default action ends the process, except the ones a fault
  // raises, which must keep their default: a closed terminal, a reader that went
  // away, a timer or a user's signal all end the run like Ctrl-C does, after the
  // temporary file of the conversion in progress is gone.
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM,
                              SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime) {
    signals.push_back(realTime);
  }
  for (const int signalNumber : signals) {
    // A signal ignored at start (nohup, trap '') was meant to be ignored.
    struct sigaction current {};
    if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(signalNumber, &action, nullptr);
  }
  // Past `ulimit -f` a write then fails with EFBIG: that file fails, the batch goes on.
  ::signal(SIGXFSZ, SIG_IGN);
}

int pending_interrupt() { return receivedSignal.load(); }

void end_at_once_on_interrupt() {
  endAtOnce.store(true);
  // A signal that came before this still ends the run at once.
  if (const int signalNumber = receivedSignal.load()) std::_Exit(128 + signalNumber);
}

unsigned usable_processors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    if (const int count = CPU_COUNT(&mask); count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void keep_signals_off_this_thread() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

bool standard_output_is_terminal() { return ::isatty(1) == 1; }

bool standard_input_is_terminal() { return ::isatty(0) == 1; }

bool standard_error_is_terminal() { return ::isatty(2) == 1; }

bool is_broken_pipe(int errorNumber) { return errorNumber == EPIPE; }

bool standard_output_is_pipe() {
  struct stat status {};
  return ::fstat(1, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

void read_standard_input_as_bytes() {}

}  // namespace sondrel::platform
