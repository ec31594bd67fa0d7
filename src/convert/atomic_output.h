// An output file that appears under its name complete or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"

namespace sondrel {

// Asks AtomicOutput for standard output instead of a named file.
struct ToStandardOutput {};

// Written to a temporary file in the destination's directory, and renamed over the
// destination only by publish(). Until then the destination is untouched, and the
// temporary file is removed when the object goes away. Operations return an error
// number, 0 on success.
//
// The folders between `trustedFolder` (the output folder the user named, or ""
// when the destination's own folder is what the user named) and the destination
// are entered without following links: an output is never written through a link
// that someone put below the output folder.
class AtomicOutput {
 public:
  explicit AtomicOutput(std::string destinationPath, std::string trustedFolder = {});
  // Standard output, which cannot be taken back: create() only takes it over,
  // write_at() and resize() reach it only when it is an ordinary file (counted
  // from where its position stood), and publishing has nothing to do.
  explicit AtomicOutput(ToStandardOutput);
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;
  ~AtomicOutput();

  // With `makeFolders`, the destination's missing folders are made now, just
  // before the file is: nothing is made for a file that is never written. On
  // failure, failed_path() names the file or folder at fault. An output that
  // will be published without replacing is made without a name where the
  // system can (no temporary name to make and rename away, none left behind
  // by a run that was killed).
  int create(bool makeFolders = false, bool withoutReplacing = false);
  const std::string& failed_path() const { return failedPath_; }
  int write(std::span<const std::byte> bytes) { return file_.write(bytes); }
  int write_at(std::uint64_t offset, std::span<const std::byte> bytes);
  // Whether write_at() and resize() can reach the output: false for a pipe.
  bool positional() const { return !standardOutput_ || standardOutputIsFile_; }
  int reserve(std::uint64_t bytes);
  int resize(std::uint64_t bytes);
  int set_modification_time(const platform::FileTime& time) {
    return standardOutput_ ? 0 : file_.set_modification_time(time);
  }
  // Closing is checked apart from the rename: a network or quota failure can
  // show up only here, and then the data must not be published. A file
  // without a name stays open until it is named, which asks the same first.
  int close() { return unnamed_ ? 0 : file_.close(); }
  int publish();
  // Publishes only if nothing has the destination's name by then: EEXIST otherwise.
  // When the output is in place but its temporary name could not be removed,
  // the error is returned with temporary_left() set.
  int publish_without_replacing();
  bool temporary_left() const { return temporaryLeft_; }
  const std::string& temporary_path() const { return temporaryPath_; }

 private:
  int create_temporary(bool withoutReplacing);

  std::string destinationPath_;
  std::string trustedFolder_;
  std::string folderBelow_;  // between the trusted folder and the destination
  std::string destinationName_;
  std::string temporaryName_;
  std::string temporaryPath_;
  std::string failedPath_;
  platform::OutputFolder folder_;
  platform::File file_;
  bool unnamed_ = false;  // made without a name, named when published
  bool published_ = false;
  bool temporaryLeft_ = false;
  bool standardOutput_ = false;
  bool standardOutputIsFile_ = false;
  std::uint64_t standardOutputStart_ = 0;  // where its position stood when taken over
};

// Name of a temporary file in the directory of `destinationPath`. Short and
// fixed-length, so that it fits wherever the destination's name fits; it starts
// with a dot so that a '*' pattern never picks up a leftover one.
std::string temporary_path_beside(const std::string& destinationPath, std::uint64_t randomBits);

}  // namespace sondrel
