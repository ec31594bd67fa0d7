// Which files a run converts, in which order, and what each one's output is.
#include "cli/batch_plan.h"

#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "platform/platform.h"

namespace sondrel {

namespace {

// Absolute, so that "x.vox", "./x.vox" and "/here/x.vox" are one name.
std::string name_key(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return platform::output_name_key(absolute.empty() ? path : absolute.string());
}

class Planner {
 public:
  explicit Planner(OutputNaming naming) : naming_(naming) {}

  void add_pattern(const std::string& pattern) {
    if (platform::names_existing_entry(pattern) || !platform::has_wildcards(pattern)) {
      add_input(pattern);
      return;
    }
    platform::SearchResult found = platform::find_files(pattern);
    if (found.error != 0) {
      PlannedFile failed;
      failed.kind = PlannedFile::Kind::searchFailed;
      failed.inputPath = pattern;
      failed.error = found.error;
      failed.failedPath = found.failedPath;
      plan_.files.push_back(std::move(failed));
    } else if (found.files.empty()) {
      plan_.emptyPatterns.push_back({pattern, found.missingFolder});
    }
    for (const std::string& file : found.files) {
      add_input(file);
    }
  }

  BatchPlan take() { return std::move(plan_); }

 private:
  void add_input(const std::string& inputPath) {
    const std::string inputKey = name_key(inputPath);
    if (!seenInputs_.insert(inputKey).second) {
      return;
    }
    PlannedFile planned;
    planned.inputPath = inputPath;
    planned.outputPath = output_path_for(inputPath, naming_);
    const std::string outputKey = name_key(planned.outputPath);
    // Only a file that will be converted claims its output's name; a file named
    // like its own output is skipped by the converter and claims nothing.
    if (outputKey != inputKey && platform::is_ordinary_file(inputPath)) {
      const auto [claim, isNew] = claimedOutputs_.try_emplace(outputKey, inputPath);
      if (!isNew) {
        if (platform::same_file(claim->second, inputPath)) {
          return;  // the same file under another spelling
        }
        planned.kind = PlannedFile::Kind::collision;
        planned.earlierInput = claim->second;
      }
    }
    plan_.files.push_back(std::move(planned));
  }

  OutputNaming naming_;
  BatchPlan plan_;
  std::unordered_set<std::string> seenInputs_;
  std::unordered_map<std::string, std::string> claimedOutputs_;  // output key -> input
};

}  // namespace

BatchPlan plan_batch(const std::vector<std::string>& patterns, OutputNaming naming) {
  Planner planner(naming);
  for (const std::string& pattern : patterns) {
    planner.add_pattern(pattern);
  }
  return planner.take();
}

}  // namespace sondrel
