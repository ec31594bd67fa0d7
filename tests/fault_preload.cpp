// Loaded into sondrel by tests: a file system without RENAME_NOREPLACE on
// which the temporary file of an output cannot be removed.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace {

bool is_temporary(std::string_view path) {
  return path.find(".sondrel-") != std::string_view::npos && path.ends_with(".tmp");
}

}  // namespace

extern "C" int renameat2(int oldFolder, const char* oldPath, int newFolder, const char* newPath,
                         unsigned int flags) {
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(syscall(SYS_renameat2, oldFolder, oldPath, newFolder, newPath, flags));
}

extern "C" int unlinkat(int folder, const char* path, int flags) {
  if (is_temporary(path)) {
    errno = EBUSY;
    return -1;
  }
  return static_cast<int>(syscall(SYS_unlinkat, folder, path, flags));
}

extern "C" int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }
