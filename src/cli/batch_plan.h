// Which files a run converts, in which order, and what each one's output is.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace sondrel {

// One entry of the run's report, in conversion order.
struct PlannedFile {
  enum class Kind {
    convert,       // hand to the converter; a name that is no file fails there
    collision,     // its output is already made from `earlierInput` in this run
    searchFailed,  // the pattern `inputPath` could not be searched: `error`, on `failedPath`
  };
  Kind kind = Kind::convert;
  std::string inputPath;
  std::string outputPath;
  std::string earlierInput;
  int error = 0;
  std::string failedPath;
};

// A pattern that matched no ordinary file; `missingFolder` when its folder is missing.
struct EmptyPattern {
  std::string pattern;
  std::string missingFolder;
};

struct BatchPlan {
  std::vector<PlannedFile> files;
  std::vector<EmptyPattern> emptyPatterns;
};

// A name that exists is taken as it stands, whatever characters it holds; any
// other name with wildcards is searched. An input met twice is converted once.
// When two inputs would give one output, the first keeps it and the later ones
// are collisions, so that no output of the run replaces another.
BatchPlan plan_batch(const std::vector<std::string>& patterns, OutputNaming naming);

}  // namespace sondrel
