// An output file that appears under its name complete or not at all.
#include "convert/atomic_output.h"

#include <cerrno>
#include <cstdio>
#include <random>

namespace sondrel {

std::string temporary_path_beside(const std::string& destinationPath, std::uint64_t randomBits) {
  char name[32];
  std::snprintf(name, sizeof name, ".sondrel-%012llx.tmp",
                static_cast<unsigned long long>(randomBits & 0xFFFFFFFFFFFFull));
  return destinationPath.substr(0, platform::name_start(destinationPath)) + name;
}

AtomicOutput::AtomicOutput(std::string destinationPath, std::string trustedFolder)
    : destinationPath_(std::move(destinationPath)) {
  const std::size_t folderEnd = platform::name_start(destinationPath_);
  destinationName_ = destinationPath_.substr(folderEnd);
  const std::string folder = destinationPath_.substr(0, folderEnd);
  const bool belowTrusted = !trustedFolder.empty() && folder.size() > trustedFolder.size() &&
                            folder.starts_with(trustedFolder) &&
                            (platform::is_path_separator(trustedFolder.back()) ||
                             platform::is_path_separator(folder[trustedFolder.size()]));
  if (belowTrusted) {
    trustedFolder_ = std::move(trustedFolder);
    folderBelow_ = folder.substr(trustedFolder_.size());
  } else {
    trustedFolder_ = folder;
  }
}

AtomicOutput::AtomicOutput(ToStandardOutput) : standardOutput_(true) {}

AtomicOutput::~AtomicOutput() {
  if (!temporaryName_.empty() && !published_) {
    file_.close();
    folder_.remove(temporaryName_);
  }
}

int AtomicOutput::create(bool makeFolders, bool withoutReplacing) {
  if (standardOutput_) {
    file_.use_standard_output();
    standardOutputIsFile_ = file_.ordinary_file_position(standardOutputStart_);
    return 0;
  }
  if (const int error = folder_.open(trustedFolder_, folderBelow_, makeFolders, failedPath_)) {
    return error;
  }
  failedPath_ = destinationPath_;
  return create_temporary(withoutReplacing);
}

namespace {

// Random bits for temporary names. The system's entropy is asked once per
// thread, not once per file: opening it costs more than a small file's whole
// conversion, and the names need only not to meet, which O_EXCL and the
// retries below make sure of whatever the bits are.
std::uint64_t temporary_name_bits() {
  thread_local std::mt19937_64 generator = [] {
    std::random_device entropy;
    std::seed_seq seed{entropy(), entropy(), entropy(), entropy()};
    return std::mt19937_64(seed);
  }();
  return generator();
}

}  // namespace

int AtomicOutput::create_temporary(bool withoutReplacing) {
  // Any failure of an unnamed file falls to a named one, which meets the
  // folder's own refusal, if any, and says it.
  if (withoutReplacing && folder_.create_unnamed(file_) == 0) {
    unnamed_ = true;
    return 0;
  }
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    const std::uint64_t randomBits = temporary_name_bits();
    const std::string candidate = temporary_path_beside("", randomBits);
    error = folder_.create_new(candidate, file_);
    if (error == 0) {
      temporaryName_ = candidate;
      temporaryPath_ = folder_.path() + candidate;
    }
  }
  return error;
}

int AtomicOutput::write_at(std::uint64_t offset, std::span<const std::byte> bytes) {
  if (!positional()) {
    return ESPIPE;
  }
  return file_.write_at(standardOutputStart_ + offset, bytes);
}

int AtomicOutput::reserve(std::uint64_t bytes) {
  if (!positional()) {
    return ESPIPE;
  }
  return file_.reserve(standardOutputStart_ + bytes);
}

int AtomicOutput::resize(std::uint64_t bytes) {
  if (!positional()) {
    return ESPIPE;
  }
  return file_.resize(standardOutputStart_ + bytes);
}

int AtomicOutput::publish() {
  if (standardOutput_) {
    return 0;
  }
  if (unnamed_) return publish_without_replacing();  // made only for that
  const int error = folder_.replace(temporaryName_, destinationName_);
  published_ = error == 0;
  return error;
}

int AtomicOutput::publish_without_replacing() {
  if (standardOutput_) {
    return 0;
  }
  if (unnamed_) {
    const int error = folder_.link_unnamed(file_, destinationName_);
    published_ = error == 0;
    // Named or not, the file is closed: what a close reports was asked
    // before the name was given, and unnamed it is gone.
    file_.close();
    return error;
  }
  const int error =
      folder_.rename_without_replacing(temporaryName_, destinationName_, temporaryLeft_);
  published_ = error == 0 || temporaryLeft_;
  return error;
}

}  // namespace sondrel
