// Walking a folder tree for -R: sorted, dot-folders and folder links passed over.
#include "cli/tree_walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace sondrel {

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) {
    return name;
  }
  if (platform::path_separators().find(folder.back()) != std::string_view::npos) {
    return folder + name;
  }
  return folder + platform::path_separators().front() + name;
}

TreeWalk::TreeWalk(std::string root, std::string namePattern, std::string skipFolder)
    : namePattern_(std::move(namePattern)),
      skipFolder_(std::move(skipFolder)),
      pendingRoot_(std::move(root)) {}

std::optional<WalkEntry> TreeWalk::enter(const std::string& path, const std::string& relative) {
  std::error_code error;
  const std::filesystem::path folder =
      path.empty() ? std::filesystem::path(".") : std::filesystem::path(path);
  std::filesystem::directory_iterator entries(folder, error);
  Level level{path, relative, {}, 0};
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    level.names.push_back(entries->path().filename().string());
  }
  if (error) {
    return WalkEntry{path.empty() ? "." : path, relative, error.value()};
  }
  std::sort(level.names.begin(), level.names.end());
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
    Level& level = levels_.back();
    if (level.nextName == level.names.size()) {
      levels_.pop_back();
      continue;
    }
    const std::string name = level.names[level.nextName++];
    const std::string path = join_path(level.path, name);
    const std::string relative = join_path(level.relative, name);
    std::error_code error;
    const std::filesystem::file_status linkStatus = std::filesystem::symlink_status(path, error);
    if (error) {
      continue;  // gone since the listing
    }
    const std::filesystem::file_status status =
        std::filesystem::is_symlink(linkStatus) ? std::filesystem::status(path, error) : linkStatus;
    if (std::filesystem::is_directory(status)) {
      const bool passedOver = std::filesystem::is_symlink(linkStatus) || name.front() == '.' ||
                              (!skipFolder_.empty() && platform::same_file(path, skipFolder_));
      if (!passedOver) {
        if (std::optional<WalkEntry> failed = enter(path, relative)) {
          return failed;
        }
      }
    } else if (std::filesystem::is_regular_file(status) &&
               platform::name_matches(name, namePattern_)) {
      return WalkEntry{path, relative, 0};
    }
  }
  return std::nullopt;
}

}  // namespace sondrel
