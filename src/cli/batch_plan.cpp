// Which files a run converts, in which order, and what each one's output is.
#include "cli/batch_plan.h"

#include <filesystem>
#include <functional>
#include <utility>

#include "cli/case_blind_pattern.h"
#include "convert/conversion_steps.h"
#include "platform/platform.h"

namespace sondrel {

namespace {

// Small blocks waste little on a small batch and cost one allocation per few hundred files.
constexpr std::size_t kNameBlockBytes = std::size_t{16} * 1024;
// Inputs passed over (met before) in one call of next() before it hands control back.
constexpr std::size_t kMostPassedOver = 256;
// Folders whose resolved names are remembered at once.
constexpr std::size_t kMostFoldersKept = 4096;

std::string file_name(const std::string& path) { return path.substr(platform::name_start(path)); }

// A listed name that stays below the output folder when its folders are kept.
bool stays_below(const std::string& path) {
  const std::filesystem::path name = platform::filesystem_path(path);
  if (name.is_absolute() || name.has_root_name() || name.has_root_directory()) {
    return false;
  }
  for (const auto& part : name) {
    if (part == "..") return false;
  }
  return true;
}

// A relative name without its "." folders: find's "./calls/a.vox" keeps its
// folders under -o as "calls/a.vox".
std::string without_dot_folders(const std::string& path) {
  std::string kept;
  std::size_t partStart = 0;
  while (partStart <= path.size()) {
    std::size_t partEnd = partStart;
    while (partEnd < path.size() && !platform::is_path_separator(path[partEnd])) ++partEnd;
    const std::string_view part = std::string_view(path).substr(partStart, partEnd - partStart);
    if (part != "." && !(part.empty() && partEnd < path.size())) {
      kept += path.substr(partStart, std::min(partEnd + 1, path.size()) - partStart);
    }
    partStart = partEnd + 1;
  }
  return kept;
}

}  // namespace

std::string_view OutputClaims::at(std::uint32_t offset) const {
  const std::string& block = names_[offset / kNameBlockBytes];
  return std::string_view(block).substr(offset % kNameBlockBytes);
}

std::uint32_t OutputClaims::store(const std::string& input, const std::string& outputKey) {
  const std::size_t bytes = input.size() + outputKey.size() + 2;
  if (names_.empty() || names_.back().size() + bytes > kNameBlockBytes) {
    names_.emplace_back();
    names_.back().reserve(kNameBlockBytes);
  }
  std::string& block = names_.back();
  const auto offset =
      static_cast<std::uint32_t>((names_.size() - 1) * kNameBlockBytes + block.size());
  block.append(input).push_back('\0');
  block.append(outputKey).push_back('\0');
  return offset;
}

std::unordered_multimap<std::uint64_t, std::uint32_t>::iterator OutputClaims::find(
    const std::string& outputKey, std::string_view& earlierInput) {
  const auto [first, last] = byHash_.equal_range(std::hash<std::string>{}(outputKey));
  for (auto it = first; it != last; ++it) {
    const std::string_view stored = at(it->second);
    earlierInput = stored.substr(0, stored.find('\0'));
    const std::string_view rest = stored.substr(earlierInput.size() + 1);
    if (rest.substr(0, rest.find('\0')) == outputKey) {
      return it;
    }
  }
  return byHash_.end();
}

std::optional<std::string> OutputClaims::claim(const std::string& outputKey,
                                               const std::string& input) {
  std::string_view earlierInput;
  if (find(outputKey, earlierInput) != byHash_.end()) {
    return std::string(earlierInput);
  }
  byHash_.emplace(std::hash<std::string>{}(outputKey), store(input, outputKey));
  return std::nullopt;
}

void OutputClaims::release(const std::string& outputKey, const std::string& input) {
  std::string_view holder;
  const auto found = find(outputKey, holder);
  // The names stay stored: a released claim is rare, and its bytes are few.
  if (found != byHash_.end() && holder == input) {
    byHash_.erase(found);
  }
}

BatchPlanner::BatchPlanner(std::vector<std::string> patterns, PlanSettings settings,
                           std::unique_ptr<NameList> list)
    : settings_(std::move(settings)),
      list_(std::move(list)),
      outputExtensionKey_(
          platform::output_name_key(std::string(output_extension(settings_.outputType)))) {
  std::error_code ignored;
  workingFolder_ = platform::path_name(std::filesystem::current_path(ignored));
  // Each pattern is taken apart once, not for every file the run meets.
  for (std::string& pattern : patterns) {
    RunPattern parts;
    parts.text = std::move(pattern);
    const std::string& text = parts.text;
    parts.literal = platform::names_existing_entry(text) || !platform::has_wildcards(text);
    if (parts.literal) {
      parts.key = name_key(text);
    } else {
      const std::size_t nameStart = platform::name_start(text);
      const std::string folder = text.substr(0, nameStart);
      parts.searchable = !platform::has_wildcards(folder);
      parts.folderKey = name_key(folder + ".");
      parts.name = as_matched(text.substr(nameStart));
    }
    runPatterns_.push_back(std::move(parts));
  }
}

// The folder as the file system knows it, links resolved, so that "a/" and
// "b/" (a link to a) are one folder. A batch meets few folders and many files
// in each: each folder is looked up once.
const std::string& BatchPlanner::folder_identity(const std::string& folder) const {
  if (const auto known = folderIdentities_.find(folder); known != folderIdentities_.end()) {
    return known->second;
  }
  // A run over a tree of many folders meets each folder's files together.
  if (folderIdentities_.size() >= kMostFoldersKept) folderIdentities_.clear();
  const std::string absolute =
      platform::is_absolute_path(folder) ? folder : platform::join_path(workingFolder_, folder);
  std::error_code error;
  const std::filesystem::path resolved =
      std::filesystem::weakly_canonical(platform::filesystem_path(absolute), error);
  // A folder that cannot be looked into is known by its name alone.
  return folderIdentities_.emplace(folder, error ? absolute : platform::path_name(resolved))
      .first->second;
}

// Absolute and with its folder's links resolved, so that "x.vox", "./x.vox",
// "/here/x.vox" and "link-to-here/x.vox" are one name.
std::string BatchPlanner::name_key(const std::string& path) const {
  const std::size_t nameStart = platform::name_start(path);
  return platform::output_name_key(platform::join_path(folder_identity(path.substr(0, nameStart)),
                                                       std::string_view(path).substr(nameStart)));
}

std::string BatchPlanner::output_for(const Candidate& candidate) const {
  if (!settings_.outputFolder) {
    return output_path_for(candidate.inputPath, settings_.naming,
                           output_extension(settings_.outputType));
  }
  std::string kept;
  if (candidate.source == Source::walked) {
    kept = candidate.relative;
  } else if (candidate.source == Source::listed && stays_below(candidate.inputPath)) {
    kept = without_dot_folders(candidate.inputPath);
  } else {
    kept = file_name(candidate.inputPath);
  }
  return platform::join_path(
      *settings_.outputFolder,
      output_path_for(kept, settings_.naming, output_extension(settings_.outputType)));
}

// The pattern as the search takes it: with -i, blind to case where the
// platform's matching is not already.
std::string BatchPlanner::as_matched(const std::string& pattern) const {
  return settings_.ignoreCase && !platform::matching_ignores_case() ? case_blind_pattern(pattern)
                                                                    : pattern;
}

// The pattern that would also take names differing in case, when that is
// worth a note: without -i, where case matters, and where the pattern has letters.
std::string BatchPlanner::case_blind_counterpart(const std::string& pattern) const {
  if (settings_.ignoreCase || platform::matching_ignores_case()) return {};
  std::string blind = case_blind_pattern(pattern);
  return blind == pattern ? std::string() : blind;
}

// Whether a name or a pattern of the run, other than `except`, takes the file
// at `path` as it is spelled. Patterns with wildcards in their folders are not
// looked into: the search and the walk guard what they find.
bool BatchPlanner::a_pattern_takes(const std::string& path, const std::string* except) const {
  const std::size_t nameStart = platform::name_start(path);
  const std::string folderKey = name_key(path.substr(0, nameStart) + ".");
  const std::string name = path.substr(nameStart);
  const std::string key = name_key(path);
  for (const RunPattern& pattern : runPatterns_) {
    if (except != nullptr && pattern.text == *except) continue;
    if (pattern.literal) {
      if (pattern.key == key) return true;
    } else if (pattern.searchable && platform::name_matches(name, pattern.name) &&
               // Folder keys end with a separator, so that a prefix is a folder above.
               (settings_.recursive ? folderKey.starts_with(pattern.folderKey)
                                    : folderKey == pattern.folderKey)) {
      return true;
    }
  }
  return false;
}

// Searches again blind to case: a note tells of the files that only it finds.
void BatchPlanner::count_case_only_matches(const std::string& pattern,
                                           const std::vector<std::string>& found) {
  const std::string blind = case_blind_counterpart(pattern);
  if (blind.empty()) return;
  // What the pattern found is found again: only the rest is looked at.
  const std::unordered_set<std::string> matched(found.begin(), found.end());
  const platform::SearchResult search = platform::find_files(blind, false, &matched);
  if (search.error != 0 || search.files.empty()) return;
  CaseOnlyMatches passedOver{pattern, 0, ""};
  for (const std::string& file : search.files) {
    if (!a_pattern_takes(file, &pattern)) {
      if (passedOver.count++ == 0) passedOver.example = file;
    }
  }
  if (passedOver.count > 0) caseOnlyMatches_.push_back(std::move(passedOver));
}

// The walk passes over the output folder, so that earlier outputs are never
// taken for inputs; files there that the pattern matches, and that are no
// outputs of this kind, may be recordings the user meant: a note counts them.
void BatchPlanner::count_output_folder_matches(const std::string& folder) {
  TreeWalk inside(folder, as_matched(walkName_), "");
  while (std::optional<WalkEntry> entry = inside.next()) {
    if (entry->error != 0 || name_key(entry->path).ends_with(outputExtensionKey_) ||
        a_pattern_takes(entry->path, &walkPattern_)) {
      continue;
    }
    if (walkOutputFolder_.count++ == 0) walkOutputFolder_.example = entry->path;
  }
}

void BatchPlanner::start_pattern(const RunPattern& parts) {
  const std::string& pattern = parts.text;
  if (parts.literal) {
    found_.push_back({pattern, "", Source::named});
    return;
  }
  if (!settings_.recursive) {
    platform::SearchResult search = platform::find_files(as_matched(pattern));
    if (search.error != 0) {
      failures_.push_back(
          {PlannedFile::Kind::searchFailed, pattern, "", "", search.error, search.failedPath});
    } else {
      count_case_only_matches(pattern, search.files);
      if (search.files.empty()) emptyPatterns_.push_back({pattern, search.missingFolder});
    }
    for (std::string& file : search.files) {
      found_.push_back({std::move(file), "", Source::searched});
    }
    return;
  }
  // -R: the folder part names the roots, the last part is matched below them.
  const std::string folder = pattern.substr(0, platform::name_start(pattern));
  walkPattern_ = pattern;
  walkName_ = pattern.substr(folder.size());
  walkFoundAny_ = false;
  walkCaseOnly_ = CaseOnlyMatches{pattern, 0, ""};
  walkOutputFolder_ = OutputFolderMatches{pattern, settings_.outputFolder.value_or(""), 0, ""};
  // With -i the folders are matched as the files are, whatever their case.
  const bool folderAsTyped =
      folder.empty() || (!platform::has_wildcards(folder) && as_matched(folder) == folder);
  if (folderAsTyped) {
    if (!folder.empty() && !platform::names_existing_entry(folder)) {
      emptyPatterns_.push_back({pattern, folder.substr(0, folder.size() - 1)});
      return;
    }
    roots_.push_back(folder);
    return;
  }
  platform::SearchResult search =
      platform::find_files(as_matched(folder.substr(0, folder.size() - 1)), true);
  if (search.error != 0) {
    failures_.push_back(
        {PlannedFile::Kind::searchFailed, pattern, "", "", search.error, search.failedPath});
  }
  for (std::string& root : search.files) {
    // The output folder is never searched, as the walk never enters it.
    if (settings_.outputFolder && platform::same_file(root, *settings_.outputFolder)) {
      count_output_folder_matches(root);
      continue;
    }
    roots_.push_back(std::move(root));
  }
}

std::optional<BatchPlanner::Candidate> BatchPlanner::next_candidate() {
  while (true) {
    if (platform::pending_interrupt() != 0) {
      return std::nullopt;
    }
    if (!failures_.empty()) {
      return std::nullopt;  // next() hands these out first
    }
    if (!found_.empty()) {
      Candidate candidate = std::move(found_.front());
      found_.pop_front();
      return candidate;
    }
    if (walk_) {
      if (std::optional<WalkEntry> entry = walk_->next()) {
        if (entry->error != 0) {
          failures_.push_back(
              {PlannedFile::Kind::searchFailed, walkPattern_, "", "", entry->error, entry->path});
          continue;
        }
        walkFoundAny_ = true;
        return Candidate{std::move(entry->path), std::move(entry->relative), Source::walked};
      }
      if (walkCaseOnly_.count == 0) walkCaseOnly_.example = walk_->first_case_only_match();
      walkCaseOnly_.count += walk_->case_only_matches();
      if (!walk_->skipped_folder().empty()) count_output_folder_matches(walk_->skipped_folder());
      walk_.reset();
    }
    if (!roots_.empty()) {
      walk_.emplace(roots_.front(), as_matched(walkName_), settings_.outputFolder.value_or(""),
                    case_blind_counterpart(walkName_), [this](const std::string& path) {
                      return a_pattern_takes(path, &walkPattern_);
                    });
      roots_.pop_front();
      continue;
    }
    if (!walkPattern_.empty()) {
      if (!walkFoundAny_) {
        emptyPatterns_.push_back({walkPattern_, ""});
      }
      if (walkCaseOnly_.count > 0) {
        caseOnlyMatches_.push_back(std::exchange(walkCaseOnly_, {}));
      }
      if (walkOutputFolder_.count > 0) {
        outputFolderMatches_.push_back(std::exchange(walkOutputFolder_, {}));
      }
      walkPattern_.clear();
    }
    if (nextPattern_ < runPatterns_.size()) {
      start_pattern(runPatterns_[nextPattern_++]);
      continue;
    }
    if (list_ && !list_->first_name_held_nul()) {
      ListedName listed;
      switch (list_->next(listed, listWait_)) {
        case NameList::Wait::name:
          if (listed.error != 0) {
            if (!list_->first_name_held_nul()) {
              failures_.push_back(
                  {PlannedFile::Kind::badName, std::move(listed.name), "", "", listed.error, ""});
            }
            continue;
          }
          return Candidate{std::move(listed.name), "", Source::listed};
        case NameList::Wait::notYet:
          waitingForList_ = true;
          return std::nullopt;
        case NameList::Wait::end:
          break;
      }
    }
    return std::nullopt;
  }
}

std::optional<PlannedFile> BatchPlanner::next(std::chrono::milliseconds listWait) {
  waitingForList_ = false;
  listWait_ = listWait;
  std::size_t passedOver = 0;
  while (true) {
    if (!failures_.empty()) {
      PlannedFile failed = std::move(failures_.front());
      failures_.pop_front();
      return failed;
    }
    std::optional<Candidate> candidate = next_candidate();
    if (!candidate) {
      if (!failures_.empty() && platform::pending_interrupt() == 0) continue;
      return std::nullopt;
    }
    if (std::optional<PlannedFile> planned = plan(*candidate)) {
      return planned;
    }
    // A long run of names that need no work (one name listed a million times)
    // must not keep the lines of finished files from being printed.
    if (++passedOver % kMostPassedOver == 0) {
      waitingForList_ = true;
      return std::nullopt;
    }
  }
}

std::optional<PlannedFile> BatchPlanner::plan(const Candidate& candidate) {
  PlannedFile planned;
  planned.inputPath = candidate.inputPath;
  planned.outputPath = output_for(candidate);
  const std::string inputKey = name_key(planned.inputPath);
  const std::string outputKey = name_key(planned.outputPath);
  // Only a file that will be converted claims its output's name; a file named
  // like its own output, or a name that is no file, claims nothing.
  const bool isFile = known_file(candidate) || platform::is_ordinary_file(planned.inputPath);
  // An input named like an output of the run (x.wav) that is no WAVE file may
  // be a recording: no other input's output may replace it, whichever comes first.
  if (isFile && may_be_a_recording(planned.inputPath, inputKey)) {
    claims_.claim(inputKey, planned.inputPath);
  }
  if (outputKey == inputKey || !isFile) {
    // Named twice on the command line, such a name is reported once; a list's
    // names are not remembered, so that memory stays flat for any list.
    if (candidate.source != Source::listed && !unclaimedInputs_.insert(inputKey).second) {
      return std::nullopt;
    }
    return planned;
  }
  if (named_by_the_run(planned.outputPath, outputKey)) {
    planned.kind = PlannedFile::Kind::collision;
    planned.earlierInput = planned.outputPath;
    planned.outputIsAnInput = true;
    return planned;
  }
  if (std::optional<std::string> earlier = claims_.claim(outputKey, planned.inputPath)) {
    if (platform::same_file(*earlier, planned.inputPath)) {
      return std::nullopt;  // the same file under another spelling
    }
    planned.kind = PlannedFile::Kind::collision;
    planned.outputIsAnInput = name_key(*earlier) == outputKey;
    planned.earlierInput = std::move(*earlier);
  }
  return planned;
}

void BatchPlanner::release_claim(const PlannedFile& file) {
  const std::string outputKey = name_key(file.outputPath);
  // A file named like its own output keeps its name claimed as an input.
  if (outputKey != name_key(file.inputPath)) {
    claims_.release(outputKey, file.inputPath);
  }
}

// Whether an existing file at `path` is one the run's own names and patterns
// take as an input, so that making it an output would replace an input. A list
// cannot be looked ahead in: its names guard their own names once met.
bool BatchPlanner::may_be_a_recording(const std::string& path, const std::string& key) const {
  // An earlier output of this kind of conversion is no recording: running the
  // same command again replaces it. VOX data never tells it is one.
  return key.ends_with(outputExtensionKey_) &&
         judge_existing_file(path, settings_.outputType, settings_.outputRate).kind ==
             ExistingFile::Kind::foreign;
}

bool BatchPlanner::named_by_the_run(const std::string& path, const std::string& key) const {
  // The names and patterns first: they cost no system call.
  return a_pattern_takes(path, nullptr) && platform::is_ordinary_file(path) &&
         may_be_a_recording(path, key);
}

std::optional<std::string> BatchPlanner::claim_again(const PlannedFile& file) {
  return claims_.claim(name_key(file.outputPath), file.inputPath);
}

std::vector<EmptyPattern> BatchPlanner::take_empty_patterns() {
  return std::exchange(emptyPatterns_, {});
}

std::vector<CaseOnlyMatches> BatchPlanner::take_case_only_matches() {
  return std::exchange(caseOnlyMatches_, {});
}

std::vector<OutputFolderMatches> BatchPlanner::take_output_folder_matches() {
  return std::exchange(outputFolderMatches_, {});
}

}  // namespace sondrel
