// Running the built sondrel binary in a directory and collecting what it did.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sondrel::testing {

struct ProgramResult {
  std::string standardOutput;
  std::string standardError;
  int exitStatus = -1;    // -1 when ended by a signal
  int endingSignal = 0;   // the signal that ended it, if any
  bool timedOut = false;  // it was still running at the deadline and was killed
};

struct ProgramOptions {
  std::filesystem::path workingDirectory;
  // Largest file the program may write, in bytes (0: no limit), as `ulimit -f` sets it.
  std::uint64_t fileSizeLimit = 0;
  // Called repeatedly while the program runs, with its process id; for sending signals.
  std::function<void(pid_t)> whileRunning;
  // Signals ignored when the program starts, as nohup or trap '' leave them; every
  // other signal starts with its default action.
  std::vector<int> ignoredSignals = {};
  // Where standard output goes instead of being collected (e.g. /dev/full).
  std::filesystem::path standardOutputPath = {};
  // How that path is opened, as a shell's redirection would: `>` by default,
  // O_APPEND for `>>`, O_RDWR alone for `1<>`.
  int standardOutputFlags = O_WRONLY | O_CREAT | O_TRUNC;
  // The same for standard error (then not collected): `2>>` by default.
  std::filesystem::path standardErrorPath = {};
  int standardErrorFlags = O_WRONLY | O_CREAT | O_APPEND;
  // Run as the unprivileged user "nobody" when the tests run as root, so that
  // permissions apply.
  bool unprivileged = false;
  // Most threads the program's user may have (0: no limit), as `ulimit -u` sets
  // it; with `unprivileged`, so that the limit holds when the tests run as root.
  unsigned threadLimit = 0;
  // Added to the test's own environment, each as NAME=value.
  std::vector<std::string> environment = {};
  // Standard input: this descriptor when set, else the test's own.
  int standardInput = -1;
  // A run still going after this is killed with SIGKILL and reported as timed out.
  std::chrono::seconds deadline{60};
};

ProgramResult run_sondrel(const std::vector<std::string>& arguments, const ProgramOptions& options);

}  // namespace sondrel::testing
