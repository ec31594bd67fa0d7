// An output file that appears under its name complete or not at all.
#include "convert/atomic_output.h"

#include <cerrno>
#include <cstdio>
#include <random>

namespace sondrel {

std::string temporary_path_beside(const std::string& destinationPath, std::uint64_t randomBits) {
  const std::size_t nameStart = destinationPath.find_last_of(platform::path_separators());
  const std::size_t directoryLength = nameStart == std::string::npos ? 0 : nameStart + 1;
  char name[32];
  std::snprintf(name, sizeof name, ".sondrel-%012llx.tmp",
                static_cast<unsigned long long>(randomBits & 0xFFFFFFFFFFFFull));
  return destinationPath.substr(0, directoryLength) + name;
}

AtomicOutput::AtomicOutput(std::string destinationPath)
    : destinationPath_(std::move(destinationPath)) {}

AtomicOutput::~AtomicOutput() {
  if (!temporaryPath_.empty() && !published_) {
    file_.close();
    platform::remove_file(temporaryPath_);
  }
}

int AtomicOutput::create(bool makeFolders) {
  int error = create_temporary();
  if (error == ENOENT && makeFolders) {
    error = platform::create_parent_folders(destinationPath_);
    error = error != 0 ? error : create_temporary();
  }
  return error;
}

int AtomicOutput::create_temporary() {
  std::random_device entropy;
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    const std::uint64_t randomBits = std::uint64_t{entropy()} << 32 | entropy();
    const std::string candidate = temporary_path_beside(destinationPath_, randomBits);
    error = file_.create_new(candidate);
    if (error == 0) {
      temporaryPath_ = candidate;
    }
  }
  return error;
}

int AtomicOutput::publish() {
  const int error = platform::replace_file(temporaryPath_, destinationPath_);
  published_ = error == 0;
  return error;
}

int AtomicOutput::publish_without_replacing() {
  const int error = platform::rename_without_replacing(temporaryPath_, destinationPath_);
  published_ = error == 0;
  return error;
}

}  // namespace sondrel
