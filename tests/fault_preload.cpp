// Loaded into sondrel by tests to stand for a system that misbehaves, as
// SONDREL_FAULT says: "publish", a file system without RENAME_NOREPLACE (nor
// files without a name, O_TMPFILE) on which an output's temporary file cannot
// be removed; "slow-read", a disk on which each read of a large file takes a
// tenth of a second.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string_view>

namespace {

bool fault_is(std::string_view fault) {
  const char* chosen = std::getenv("SONDREL_FAULT");
  return chosen != nullptr && fault == chosen;
}

bool is_temporary(std::string_view path) {
  return path.find(".sondrel-") != std::string_view::npos && path.ends_with(".tmp");
}

bool is_large_file(int descriptor) {
  struct stat status {};
  return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
         status.st_size >= 1024 * 1024;
}

}  // namespace

extern "C" int renameat2(int oldFolder, const char* oldPath, int newFolder, const char* newPath,
                         unsigned int flags) {
  if (flags != 0 && fault_is("publish")) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(syscall(SYS_renameat2, oldFolder, oldPath, newFolder, newPath, flags));
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned int));
    va_end(arguments);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && fault_is("publish")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, folder, path, flags, mode));
}

extern "C" int unlinkat(int folder, const char* path, int flags) {
  if (is_temporary(path) && fault_is("publish")) {
    errno = EBUSY;
    return -1;
  }
  return static_cast<int>(syscall(SYS_unlinkat, folder, path, flags));
}

extern "C" int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }

extern "C" ssize_t read(int descriptor, void* buffer, size_t bytes) {
  if (fault_is("slow-read") && is_large_file(descriptor)) {
    ::usleep(100'000);
  }
  return syscall(SYS_read, descriptor, buffer, bytes);
}
