// Walking a folder tree for -R: sorted, dot-folders and folder links passed over.
#include "cli/tree_walk.h"

#include <algorithm>

#include "platform/platform.h"

namespace sondrel {

TreeWalk::TreeWalk(std::string root, std::string namePattern, std::string skipFolder,
                   std::string caseBlindPattern,
                   std::function<bool(const std::string&)> takenElsewhere)
    : namePattern_(std::move(namePattern)),
      skipFolder_(std::move(skipFolder)),
      caseBlindPattern_(std::move(caseBlindPattern)),
      takenElsewhere_(std::move(takenElsewhere)),
      pendingRoot_(std::move(root)) {}

std::optional<WalkEntry> TreeWalk::enter(const std::string& path, const std::string& relative) {
  Level level{path, relative, {}, 0};
  // The listing's own types (d_type on Linux) save a stat for each entry.
  if (const int error = platform::list_folder(path, level.entries)) {
    return WalkEntry{path.empty() ? "." : path, relative, error};
  }
  std::sort(level.entries.begin(), level.entries.end(),
            [](const platform::FolderEntry& first, const platform::FolderEntry& second) {
              return first.name < second.name;
            });
  levels_.push_back(std::move(level));
  return std::nullopt;
}

std::optional<WalkEntry> TreeWalk::next() {
  if (pendingRoot_) {
    const std::string root = std::move(*pendingRoot_);
    pendingRoot_.reset();
    if (std::optional<WalkEntry> failed = enter(root, "")) {
      return failed;
    }
  }
  while (!levels_.empty()) {
    // A signal ends the walk; the caller sees it and ends the run.
    if (platform::pending_interrupt() != 0) {
      return std::nullopt;
    }
    Level& level = levels_.back();
    if (level.next == level.entries.size()) {
      levels_.pop_back();
      continue;
    }
    using Type = platform::FolderEntry::Type;
    const std::string name = level.entries[level.next].name;
    Type type = level.entries[level.next].type;
    ++level.next;
    const std::string path = platform::join_path(level.path, name);
    if (type == Type::link) {
      // A link to a file is that file; a link to a folder is never followed.
      type = platform::is_ordinary_file(path) ? Type::file : Type::other;
    }
    if (type == Type::folder) {
      const bool skipped =
          name.front() != '.' && !skipFolder_.empty() && platform::same_file(path, skipFolder_);
      if (skipped) skippedFolder_ = path;
      if (name.front() != '.' && !skipped) {
        if (std::optional<WalkEntry> failed =
                enter(path, platform::join_path(level.relative, name))) {
          return failed;
        }
      }
    } else if (type == Type::file && platform::name_matches(name, namePattern_)) {
      return WalkEntry{path, platform::join_path(level.relative, name), 0};
    } else if (type == Type::file && !caseBlindPattern_.empty() &&
               platform::name_matches(name, caseBlindPattern_) &&
               !(takenElsewhere_ && takenElsewhere_(path))) {
      if (caseOnlyMatches_++ == 0) firstCaseOnlyMatch_ = path;
    }
  }
  return std::nullopt;
}

}  // namespace sondrel
