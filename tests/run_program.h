// Running the built sondrel binary in a directory and collecting what it did.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sondrel::testing {

struct ProgramResult {
  std::string standardOutput;
  std::string standardError;
  int exitStatus = -1;   // -1 when ended by a signal
  int endingSignal = 0;  // the signal that ended it, if any
};

struct ProgramOptions {
  std::filesystem::path workingDirectory;
  // Largest file the program may write, in bytes (0: no limit). Writes beyond it
  // fail with EFBIG, which stands in for a full disk without needing root.
  std::uint64_t fileSizeLimit = 0;
  // Called repeatedly while the program runs, with its process id; for sending signals.
  std::function<void(pid_t)> whileRunning;
};

ProgramResult run_sondrel(const std::vector<std::string>& arguments, const ProgramOptions& options);

}  // namespace sondrel::testing
