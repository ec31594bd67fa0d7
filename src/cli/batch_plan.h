// Which files a run converts, in which order, and what each one's output is.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/command_line.h"
#include "cli/name_list.h"
#include "cli/tree_walk.h"
#include "convert/output_policy.h"

namespace sondrel {

// One entry of the run's report, in conversion order.
struct PlannedFile {
  enum class Kind {
    convert,       // hand to the converter; a name that is no file fails there
    collision,     // its output belongs to `earlierInput` in this run
    searchFailed,  // the pattern `inputPath` could not be searched: `error`, on `failedPath`
    badName,       // a listed name that no file can have: `error` says why
  };
  Kind kind = Kind::convert;
  std::string inputPath;
  std::string outputPath;
  std::string earlierInput;
  int error = 0;
  std::string failedPath;
  bool outputIsAnInput = false;  // collision: the output's name is an input of the run
};

// A pattern that matched no ordinary file; `missingFolder` when its folder is missing.
struct EmptyPattern {
  std::string pattern;
  std::string missingFolder;
};

// Files a pattern passed over only because of the case of their letters.
struct CaseOnlyMatches {
  std::string pattern;
  std::size_t count = 0;
  std::string example;  // the first of them
};

// Files in the output folder that a -R pattern would have taken: the walk
// never enters that folder.
struct OutputFolderMatches {
  std::string pattern;
  std::string folder;  // the output folder, as named
  std::size_t count = 0;
  std::string example;  // the first of them
};

struct PlanSettings {
  OutputNaming naming = OutputNaming::replaceExtension;
  std::optional<std::string> outputFolder;  // outputs under it instead of beside their inputs
  bool recursive = false;
  OutputType outputType = OutputType::wave;  // gives the outputs' extension
  bool ignoreCase = false;  // patterns match names whatever the case of their letters
  // --output-rate: an output at this rate is one this kind of conversion makes.
  std::uint32_t outputRate = 0;
};

// Remembers which input made each output of the run. Only this grows with the
// number of files: a hash and the two names, packed.
class OutputClaims {
 public:
  // The input that already made `outputKey`, or nothing after claiming it for `input`.
  std::optional<std::string> claim(const std::string& outputKey, const std::string& input);
  // Gives up the claim of `input` on `outputKey`, if it holds it.
  void release(const std::string& outputKey, const std::string& input);

 private:
  std::unordered_multimap<std::uint64_t, std::uint32_t> byHash_;  // -> offset in names_
  std::vector<std::string> names_;                                // blocks of "input\0outputKey\0"
  std::string_view at(std::uint32_t offset) const;
  // The claim on `outputKey`, if any.
  std::unordered_multimap<std::uint64_t, std::uint32_t>::iterator find(
      const std::string& outputKey, std::string_view& earlierInput);
  std::uint32_t store(const std::string& input, const std::string& outputKey);
};

// Yields the run's files one at a time, in input order: the patterns first (a
// name that exists is taken as it stands, whatever characters it holds; any
// other name with wildcards is searched, or walked with -R), then the names of
// the list, taken literally. An input met twice is converted once. When two
// inputs would give one output, the first keeps it and the later ones are
// collisions, so that no output of the run replaces another.
class BatchPlanner {
 public:
  BatchPlanner(std::vector<std::string> patterns, PlanSettings settings,
               std::unique_ptr<NameList> list);
  // Waits at most `listWait` for the list's next name; nothing at the end of the
  // run's files, when a signal came, or (then waiting_for_list()) while the list
  // has no complete name yet or many names in a row needed no work: call again.
  std::optional<PlannedFile> next(std::chrono::milliseconds listWait = kListWaitForever);
  bool waiting_for_list() const { return waitingForList_; }
  // The list's first name held a NUL byte: it is no list of lines at all.
  bool list_is_nul_separated() const { return list_ && list_->first_name_held_nul(); }
  // An input that made no output gives up its claim on the output's name.
  void release_claim(const PlannedFile& file);
  // For a collision whose earlier input made nothing: claims the output for
  // this file and returns nothing; otherwise the input that holds it now.
  std::optional<std::string> claim_again(const PlannedFile& file);
  static constexpr std::chrono::milliseconds kListWaitForever{-1};
  // Patterns found to match nothing since the last call.
  std::vector<EmptyPattern> take_empty_patterns();
  // Patterns that passed over files because of case alone, since the last call.
  std::vector<CaseOnlyMatches> take_case_only_matches();
  // Patterns that passed over files in the output folder, since the last call.
  std::vector<OutputFolderMatches> take_output_folder_matches();
  // The read error that cut the list short, if any.
  int list_error() const { return list_ ? list_->read_error() : 0; }
  std::size_t list_names_given() const { return list_ ? list_->names_given() : 0; }

 private:
  enum class Source { named, searched, walked, listed };
  struct Candidate {
    std::string inputPath;
    std::string relative;  // below the walk's root
    Source source = Source::named;
  };
  // Found by a search or walk, which only yields ordinary files.
  static bool known_file(const Candidate& candidate) {
    return candidate.source == Source::searched || candidate.source == Source::walked;
  }
  std::optional<Candidate> next_candidate();
  struct RunPattern;
  void start_pattern(const RunPattern& parts);
  std::optional<PlannedFile> plan(const Candidate& candidate);
  std::string output_for(const Candidate& candidate) const;
  std::string name_key(const std::string& path) const;
  const std::string& folder_identity(const std::string& folder) const;
  bool named_by_the_run(const std::string& path, const std::string& key) const;
  bool may_be_a_recording(const std::string& path, const std::string& key) const;
  std::string as_matched(const std::string& pattern) const;
  std::string case_blind_counterpart(const std::string& pattern) const;
  void count_case_only_matches(const std::string& pattern, const std::vector<std::string>& found);
  bool a_pattern_takes(const std::string& path, const std::string* except) const;
  void count_output_folder_matches(const std::string& folder);

  // A pattern of the run, as the checks of what the run takes need it.
  struct RunPattern {
    std::string text;
    bool literal = false;     // a name taken as it stands, never searched
    std::string key;          // literal: the name's key
    std::string folderKey;    // searched, without wildcards in its folders: the folder's key
    std::string name;         // searched: its last part, as matched
    bool searchable = false;  // searched, and its folders hold no wildcards
  };

  std::vector<RunPattern> runPatterns_;
  std::size_t nextPattern_ = 0;
  PlanSettings settings_;
  std::unique_ptr<NameList> list_;
  std::string workingFolder_;
  std::deque<Candidate> found_;
  std::deque<PlannedFile> failures_;
  std::deque<std::string> roots_;  // folders still to walk for the current pattern
  std::string walkPattern_;        // the current pattern, and its last part
  std::string walkName_;
  bool walkFoundAny_ = false;
  bool waitingForList_ = false;
  std::chrono::milliseconds listWait_ = kListWaitForever;
  std::optional<TreeWalk> walk_;
  std::vector<EmptyPattern> emptyPatterns_;
  std::vector<CaseOnlyMatches> caseOnlyMatches_;
  CaseOnlyMatches walkCaseOnly_;  // summed over the current pattern's roots
  std::vector<OutputFolderMatches> outputFolderMatches_;
  OutputFolderMatches walkOutputFolder_;  // summed over the current pattern's roots
  OutputClaims claims_;
  std::unordered_set<std::string> unclaimedInputs_;
  std::string outputExtensionKey_;  // how the outputs' names end, as keys compare
  // Folder as named -> as resolved; bounded, so memory stays flat over any tree.
  mutable std::unordered_map<std::string, std::string> folderIdentities_;
};

}  // namespace sondrel
