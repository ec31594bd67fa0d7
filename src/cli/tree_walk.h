// Walking a folder tree for -R: sorted, dot-folders and folder links passed over.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sondrel {

// A file found, or a folder that could not be read (`error` set, `path` the folder).
struct WalkEntry {
  std::string path;      // as it is opened: the root's spelling, then the names below it
  std::string relative;  // below the root, for mirroring the tree elsewhere
  int error = 0;
};

// Yields every ordinary file below `root` whose name matches `namePattern`, one at
// a time, depth first with each folder's entries in sorted order. Folders whose
// name begins with a dot are passed over as '*' passes over dot-files, links to
// folders are not followed so that a loop cannot trap the walk, and the folder
// `skipFolder` (the output folder) is never entered. Memory holds one listing per
// level, never the whole tree.
class TreeWalk {
 public:
  // With `caseBlindPattern`, the walk also counts the files that only it
  // matches: those that `namePattern` passes over because of case alone, unless
  // `takenElsewhere` says the run takes them all the same.
  TreeWalk(std::string root, std::string namePattern, std::string skipFolder,
           std::string caseBlindPattern = {},
           std::function<bool(const std::string&)> takenElsewhere = {});
  std::optional<WalkEntry> next();
  std::size_t case_only_matches() const { return caseOnlyMatches_; }
  const std::string& first_case_only_match() const { return firstCaseOnlyMatch_; }
  // `skipFolder` as the walk met it below the root, if it did.
  const std::string& skipped_folder() const { return skippedFolder_; }

 private:
  struct Level {
    std::string path;                            // "" for the working folder
    std::string relative;                        // "" for the root
    std::vector<platform::FolderEntry> entries;  // sorted by name
    std::size_t next = 0;
  };
  std::optional<WalkEntry> enter(const std::string& path, const std::string& relative);

  std::string namePattern_;
  std::string skipFolder_;
  std::string caseBlindPattern_;
  std::function<bool(const std::string&)> takenElsewhere_;
  std::size_t caseOnlyMatches_ = 0;
  std::string firstCaseOnlyMatch_;
  std::string skippedFolder_;
  std::vector<Level> levels_;
  std::optional<std::string> pendingRoot_;
};

}  // namespace sondrel
