// POSIX implementation of the platform interface.
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>

#include "platform/platform.h"

namespace sondrel::platform {

std::string_view path_separators() { return "/"; }

std::vector<std::string> find_files(const std::string& pattern) {
  glob_t matches{};
  // glob() matches like the shell: '*' passes over names that begin with a dot,
  // and the list comes sorted, so a batch runs in a predictable order.
  const int result = ::glob(pattern.c_str(), 0, nullptr, &matches);
  if (result == GLOB_NOSPACE) {
    ::globfree(&matches);
    throw std::bad_alloc();
  }
  std::vector<std::string> files;
  if (result == 0) {
    files.reserve(matches.gl_pathc);
    for (std::size_t i = 0; i < matches.gl_pathc; ++i) {
      if (is_ordinary_file(matches.gl_pathv[i])) {
        files.emplace_back(matches.gl_pathv[i]);
      }
    }
  }
  ::globfree(&matches);
  return files;
}

bool names_existing_entry(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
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

int File::open_for_reading(const std::string& path) {
  close();
  handle_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return handle_ < 0 ? errno : 0;
}

int File::create_new(const std::string& path) {
  close();
  handle_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return handle_ < 0 ? errno : 0;
}

int File::size(std::uint64_t& bytes) const {
  struct stat status {};
  if (::fstat(handle_, &status) != 0) {
    return errno;
  }
  bytes = static_cast<std::uint64_t>(status.st_size);
  return 0;
}

int File::read(std::span<std::byte> buffer, std::size_t& bytesRead) {
  bytesRead = 0;
  while (bytesRead < buffer.size()) {
    const ssize_t got = ::read(handle_, buffer.data() + bytesRead, buffer.size() - bytesRead);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (got == 0) {
      break;
    }
    bytesRead += static_cast<std::size_t>(got);
  }
  return 0;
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

int File::close() {
  if (handle_ < 0) {
    return 0;
  }
  const int handle = handle_;
  handle_ = -1;
  // A failed close() has still released the descriptor on Linux; retrying could
  // close a descriptor opened since.
  return ::close(handle) == 0 ? 0 : errno;
}

int replace_file(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

namespace {

// Written only by the signal handler, which may touch nothing else.
volatile std::sig_atomic_t receivedSignal = 0;

extern "C" void record_interrupt(int signalNumber) {
  if (receivedSignal == 0) {
    receivedSignal = signalNumber;
  }
}

}  // namespace

void install_interrupt_handlers() {
  struct sigaction action {};
  action.sa_handler = record_interrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // A closed terminal or a reader that went away ends the run like Ctrl-C does:
  // after the temporary file of the conversion in progress is gone.
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    ::sigaction(signalNumber, &action, nullptr);
  }
}

int pending_interrupt() { return receivedSignal; }

}  // namespace sondrel::platform
