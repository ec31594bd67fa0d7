// The one place where POSIX and Windows differ: files, directory search, signals, console.
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sondrel::platform {

// Names, arguments and console text are UTF-8 inside the program on every
// platform; on Windows they meet the system only through its wide (UTF-16)
// functions, so that a name outside the ANSI code page works like any other.

// The program's arguments, its own name first. POSIX gives `argv` as it is;
// Windows reads the wide command line instead of the ANSI `argv`.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// A std::filesystem path for a name as the program holds it, and back: on
// Windows a path made from a narrow string would read it in the ANSI code page.
std::filesystem::path filesystem_path(const std::string& name);
std::string path_name(const std::filesystem::path& path);

// Writes text to standard output or standard error. A file or pipe gets the
// bytes as they are; a Windows console is given the text in UTF-16, which it
// shows whatever its code page is.
void write_text(std::FILE* stream, std::string_view text);

// Characters that end a directory part in a path on this platform.
std::string_view path_separators();
// Whether `character` is one of them.
bool is_path_separator(char character);
// Where the last part of `path`, its own name, starts: just after its last
// separator, 0 if it has none. What comes before is its folder part.
std::size_t name_start(std::string_view path);
// `name` in `folder`: a separator between them unless the folder ends with
// one; `name` alone when the folder is empty.
std::string join_path(std::string_view folder, std::string_view name);

// Characters that make a name a pattern for this platform's search.
bool has_wildcards(std::string_view name);

// True when a bare file name matches a pattern's last part, as this platform's
// search matches it ('*' passes over a leading dot on POSIX).
bool name_matches(const std::string& name, const std::string& pattern);
// Whether this platform's search and name_matches() ignore the case of letters.
bool matching_ignores_case();

// What a search found, or why it could not be done.
struct SearchResult {
  std::vector<std::string> files;
  int error = 0;           // non-zero: the search failed on `failedPath`
  std::string failedPath;  // the folder or pattern the search could not read
  // The pattern's folder part names nothing; not an error, only worth a note.
  std::string missingFolder;
};

// Every ordinary file (after following links) that the pattern matches, with the
// pattern's directory part kept, in the order this platform's search gives them.
// With `foldersOnly`, every folder instead (links to folders included). The
// paths in `known` (as this search spells them) are left out unlooked at: a
// second search over the same folder then asks nothing of what the first found.
SearchResult find_files(const std::string& pattern, bool foldersOnly = false,
                        const std::unordered_set<std::string>* known = nullptr);

// True when the path names any existing entry: file, directory or other.
bool names_existing_entry(const std::string& path);

// True when the path names an ordinary file, after following links.
bool is_ordinary_file(const std::string& path);

// True when the path names a folder, after following links.
bool is_folder(const std::string& path);

// True when the path itself is a link (on Windows, a reparse point), not followed.
bool is_link(const std::string& path);

// True when both paths exist and name the same file.
bool same_file(const std::string& first, const std::string& second);

// A file's modification time, to the nanosecond where the file system keeps it.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  auto operator<=>(const FileTime&) const = default;
};

// One entry of a folder, with what the listing itself says it is.
struct FolderEntry {
  enum class Type { file, folder, link, other };
  std::string name;
  Type type = Type::other;
};

// The entries of a folder ("" is the working folder), without "." and "..",
// hidden and system entries on Windows passed over. Returns an error number.
[[nodiscard]] int list_folder(const std::string& path, std::vector<FolderEntry>& entries);

// What a file under a name is, as far as telling whether it changed: two stamps
// that differ are two files, or one file written in between.
struct FileStamp {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;  // the inode, or the file ID
  std::uint64_t bytes = 0;
  FileTime modified;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the ordinary file under `path`, if one is there.
std::optional<FileStamp> file_stamp(const std::string& path);

// What two stats tell of an input and its output.
struct OutputStanding {
  bool outputIsFile = false;    // an ordinary file stands under the output's name
  bool sameFile = false;        // ... and it is the input itself
  bool notOlder = false;        // ... and it is not older than the input
  bool sameTime = false;        // ... and it bears the input's modification time (below)
  bool writeProtected = false;  // ... and its owner may not write it (the read-only attribute)
  FileStamp stamp;              // ... as it stood when asked
};
OutputStanding output_standing(const std::string& inputPath, const std::string& outputPath);

// Two times that a file system may store as one: an output dated like its
// input on a FAT stick keeps only even seconds of the input's time.
bool same_stored_time(const FileTime& first, const FileTime& second);

// Error number for an entry that exists but is not an ordinary file (FIFO,
// socket, device): reading it could block or never end.
inline constexpr int kNotOrdinaryFile = 100001;
// Error number for a pattern with wildcards nested too deep to search safely.
inline constexpr int kPatternTooDeep = 100002;

// A human-readable cause for an error number.
std::string error_text(int errorNumber);

// True when a path does not depend on the working folder.
bool is_absolute_path(std::string_view path);

// The key under which two output paths name the same file: the path with "." and
// ".." folded away, and without case where the file system ignores it.
std::string output_name_key(const std::string& path);

// ENAMETOOLONG when the file system cannot hold a file of this name, else 0.
[[nodiscard]] int check_new_name(const std::string& path);

// An open file, closed when it goes out of scope. Every operation returns an
// error number, 0 on success.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  // Opens an ordinary file without ever blocking: a FIFO, a socket or a device
  // gives kNotOrdinaryFile, a directory EISDIR.
  [[nodiscard]] int open_for_reading(const std::string& path);
  // Creates a new file that must not exist yet, with the permissions any newly
  // created file gets (the user's umask applies). EEXIST when the name is taken.
  [[nodiscard]] int create_new(const std::string& path);
  // Opens a list of names: unlike open_for_reading, a FIFO or a terminal is
  // welcome, and the open may wait for a writer; EINTR when a signal came
  // meanwhile, EISDIR for a folder.
  [[nodiscard]] int open_list(const std::string& path);
  // Reads standard input from now on; it stays open when this object goes.
  void use_standard_input();
  // Writes standard output from now on, its bytes as they are; it stays open
  // when this object goes.
  void use_standard_output();
  // True when the file is an ordinary file that positional reads and writes
  // reach, with `offset` where its position stands now; false for a pipe, a
  // socket, a terminal, or a file opened for appending, where a positional
  // write would land at the end.
  bool ordinary_file_position(std::uint64_t& offset) const;
  // True when this is the very file that standard output writes, as it stood
  // when the program started: reading it while writing there would read the
  // run's own output, or a file the shell emptied for it.
  bool is_standard_output() const;
  // The same for standard error, where the run's messages go.
  bool is_standard_error() const;
  // The C runtime's descriptor of the file, for a library that reads a pipe
  // itself, knowing it cannot go back.
  int descriptor() const { return handle_; }
  // Reads what has arrived, up to `buffer.size()` bytes, waiting only until
  // something has; `bytesRead` 0 at the end. EINTR when a signal came first.
  [[nodiscard]] int read_some(std::span<std::byte> buffer, std::size_t& bytesRead);
  // Waits at most `wait` until read_some() would not wait; `ready` tells whether
  // it came to that. EINTR when a signal came first.
  [[nodiscard]] int wait_readable(std::chrono::milliseconds wait, bool& ready);
  [[nodiscard]] int status(std::uint64_t& bytes, FileTime& modified) const;
  // The size and time as open_for_reading() found them, where the open had to
  // look at the file anyway (POSIX); elsewhere, as status() says now.
  [[nodiscard]] int opened_status(std::uint64_t& bytes, FileTime& modified) const;
  [[nodiscard]] int set_modification_time(const FileTime& modified);
  // Reads until `buffer` is full or the end of the file; `bytesRead` tells how far it got.
  [[nodiscard]] int read(std::span<std::byte> buffer, std::size_t& bytesRead);
  // Reads as read() does, from `offset` on; the position read() uses is left alone.
  [[nodiscard]] int read_at(std::uint64_t offset, std::span<std::byte> buffer,
                            std::size_t& bytesRead);
  // Writes all of `bytes`; a short write is reported as a full disk.
  [[nodiscard]] int write(std::span<const std::byte> bytes);
  [[nodiscard]] int write_at(std::uint64_t offset, std::span<const std::byte> bytes);
  // Gives the file its final size in allocated blocks before it is written, where
  // the file system can; the bytes read as zeros until written. Only a hint:
  // an error means the file is written as it would have been without it.
  int reserve(std::uint64_t bytes);
  // Cuts the file (or extends it with zeros) to `bytes`.
  [[nodiscard]] int resize(std::uint64_t bytes);
  int close();
  bool is_open() const { return handle_ >= 0; }

 private:
  friend class OutputFolder;
  int handle_ = -1;
  bool owned_ = true;  // false for standard input
  // Windows: where read() and write() go on. Every transfer there names its
  // offset, so that read_at() and write_at() share no file pointer with them.
  std::uint64_t position_ = 0;
  // POSIX: what the open's own look at the file found, so that the checks
  // right after it (is it standard output, how large is it) ask nothing more.
  // The identity of an open file never changes while it is open.
  struct Opened {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t bytes = 0;
    FileTime modified;
  };
  Opened opened_;
};

// Error number for a folder below the output folder that is a link (on Windows,
// a reparse point): outputs are never written through one.
inline constexpr int kLinkBelowOutputFolder = 100003;
// Error number for a name that holds a NUL byte, which no system call can take whole.
inline constexpr int kNameHoldsNul = 100004;
// Error number for an encoded stream (FLAC, MP3, Opus) given no samples at
// all: its encoders write no file that readers open.
inline constexpr int kNothingToEncode = 100005;

// Whether the output folder the user named can take outputs, before any file
// is converted: a folder this user may write in, or, when it is missing, the
// nearest folder above it (it is made with the first output). An error
// number, 0 when it can.
[[nodiscard]] int check_output_folder(const std::string& path);

// The folder an output is written in, held open while the output is made. The
// folder the user named (`trusted`; "" is the working folder) is taken as it is,
// links and all; each part of `below` is then entered from it without following
// links, so that whoever can write below the output folder cannot send an output
// elsewhere, nor swap a folder for a link while the output is being written.
// The names the operations take are bare names in this folder.
class OutputFolder {
 public:
  OutputFolder() = default;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();

  // With `create`, missing folders are made (the trusted one too, with the
  // folders above it), with the permissions any new folder gets. On failure
  // `failedPath` names the folder at fault: kLinkBelowOutputFolder when it is a
  // link, ENOTDIR when it is something else that is no folder.
  [[nodiscard]] int open(const std::string& trusted, const std::string& below, bool create,
                         std::string& failedPath);
  // The folder's path as the user would spell it, ending with a separator ("" for
  // the working folder), for messages.
  const std::string& path() const { return path_; }
  // Creates a new file that must not exist yet, as File::create_new does.
  [[nodiscard]] int create_new(const std::string& name, File& file) const;
  // Creates a file of no name in this folder, which only link_unnamed() names:
  // until then nobody sees it, and it is gone once closed, however the
  // process ends. An error number where this system or file system has no
  // such files; create_new() then makes a named one.
  [[nodiscard]] int create_unnamed(File& file) const;
  // Names the file that create_unnamed() made `to`, only if nothing has that
  // name: EEXIST otherwise, decided in the same step. What closing the file
  // would report (a file system that sends the writes out only then) is
  // asked first, and a failure there leaves it unnamed. The file stays open.
  [[nodiscard]] int link_unnamed(const File& file, const std::string& to) const;
  // Renames `from` over `to`, replacing an existing file in one step.
  [[nodiscard]] int replace(const std::string& from, const std::string& to) const;
  // Renames `from` to `to` only if nothing has that name: EEXIST otherwise,
  // decided in the same step. If the rename had to be made as a new name and
  // the removal of the old one, and the removal failed, `leftOver` is set and
  // its error returned: `to` is in place, and `from` names it too.
  [[nodiscard]] int rename_without_replacing(const std::string& from, const std::string& to,
                                             bool& leftOver) const;
  int remove(const std::string& name) const;

 private:
  void close();
  std::string path_;
  // POSIX: one descriptor, the folder's own. Windows: a handle of every folder
  // entered below the trusted one, held so that none can be renamed meanwhile.
  std::vector<std::intptr_t> handles_;
};

// After this, the signals that would end the process (Ctrl-C and Ctrl-Break on
// Windows) are recorded for pending_interrupt() instead, so that the work in
// progress can clean up first; a signal ignored at start stays ignored, and a
// write past the file size limit fails with EFBIG instead of ending the run.
void install_interrupt_handlers();
// The signal number of the first interrupt received, or 0.
int pending_interrupt();
// For a run that leaves nothing to clean up (its one output is standard
// output): from now on an interrupt ends the process at once with 128 plus
// its number, even inside a blocking read that a library retries on its own.
void end_at_once_on_interrupt();
// The processors this process may run on: those of its affinity mask (a
// container's cpuset, `taskset`, `start /affinity`), not all the machine has,
// so a run sized by them never holds more threads than can run at once.
unsigned usable_processors();

// Worker threads call this so that signals reach the main thread, whose
// blocking calls they then interrupt.
void keep_signals_off_this_thread();

// Standard input gives its bytes as they are (no CR LF translation on Windows).
void read_standard_input_as_bytes();

// The error number of a write to a pipe or socket whose reader has gone.
bool is_broken_pipe(int errorNumber);

// True when standard output is a pipe or socket, where a write can wait forever
// for a reader that is stuck.
bool standard_output_is_pipe();

// True when `path` names the very file standard output writes (an ordinary
// file), as it stood when the program started.
bool names_standard_output(const std::string& path);
// The same for standard error.
bool names_standard_error(const std::string& path);

// True when standard output is a terminal, where audio data would only garble it.
bool standard_output_is_terminal();
// True when standard input is a terminal, where no recording comes from.
bool standard_input_is_terminal();

// True when standard error is a terminal, where a live progress line belongs.
bool standard_error_is_terminal();

}  // namespace sondrel::platform
