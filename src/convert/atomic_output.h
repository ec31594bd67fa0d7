// An output file that appears under its name complete or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"

namespace sondrel {

// Written to a temporary file in the destination's directory, and renamed over the
// destination only by publish(). Until then the destination is untouched, and the
// temporary file is removed when the object goes away. Operations return an error
// number, 0 on success.
class AtomicOutput {
 public:
  explicit AtomicOutput(std::string destinationPath);
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;
  ~AtomicOutput();

  // With `makeFolders`, the destination's missing folders are made, but only
  // once creating the file has shown them missing: folders that exist cost
  // nothing, and nothing is made for a file that is never written.
  int create(bool makeFolders = false);
  int write(std::span<const std::byte> bytes) { return file_.write(bytes); }
  int write_at(std::uint64_t offset, std::span<const std::byte> bytes) {
    return file_.write_at(offset, bytes);
  }
  int reserve(std::uint64_t bytes) { return file_.reserve(bytes); }
  int resize(std::uint64_t bytes) { return file_.resize(bytes); }
  int set_modification_time(const platform::FileTime& time) {
    return file_.set_modification_time(time);
  }
  // Closing is checked apart from the rename: a network or quota failure can
  // show up only here, and then the data must not be published.
  int close() { return file_.close(); }
  int publish();
  // Publishes only if nothing has the destination's name by then: EEXIST otherwise.
  int publish_without_replacing();

  const std::string& temporary_path() const { return temporaryPath_; }

 private:
  int create_temporary();

  std::string destinationPath_;
  std::string temporaryPath_;
  platform::File file_;
  bool published_ = false;
};

// Name of a temporary file in the directory of `destinationPath`. Short and
// fixed-length, so that it fits wherever the destination's name fits; it starts
// with a dot so that a '*' pattern never picks up a leftover one.
std::string temporary_path_beside(const std::string& destinationPath, std::uint64_t randomBits);

}  // namespace sondrel
