// Running the built sondrel binary in a directory and collecting what it did.
#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "test_support.h"

namespace sondrel::testing {

namespace {

constexpr uid_t kNobody = 65534;

// In the child between fork and exec: only async-signal-safe calls.
void start_signals_as_a_shell_would(const std::vector<int>& ignoredSignals) {
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    const bool ignored = std::find(ignoredSignals.begin(), ignoredSignals.end(), signalNumber) !=
                         ignoredSignals.end();
    ::signal(signalNumber, ignored ? SIG_IGN : SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

ProgramResult run_sondrel(const std::vector<std::string>& arguments,
                          const ProgramOptions& options) {
  const TemporaryDirectory captureDirectory;
  const std::string outputFile = options.standardOutputPath.empty()
                                     ? (captureDirectory / "stdout").string()
                                     : options.standardOutputPath.string();
  const std::string errorFile = options.standardErrorPath.empty()
                                    ? (captureDirectory / "stderr").string()
                                    : options.standardErrorPath.string();
  // Another build can be put to the same tests, e.g. an older one to see a test fail.
  const char* binary = std::getenv("SONDREL_TEST_BINARY");
  std::vector<std::string> argv = {binary != nullptr ? binary : SONDREL_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argvPointers;
  for (std::string& argument : argv) argvPointers.push_back(argument.data());
  argvPointers.push_back(nullptr);
  std::vector<std::string> environment = options.environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    environment.emplace_back(*variable);
  }
  std::vector<char*> environmentPointers;
  for (std::string& variable : environment) environmentPointers.push_back(variable.data());
  environmentPointers.push_back(nullptr);
  const bool dropToNobody = options.unprivileged && ::geteuid() == 0;

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int out = ::open(outputFile.c_str(),
                           options.standardOutputPath.empty() ? O_WRONLY | O_CREAT | O_TRUNC
                                                              : options.standardOutputFlags,
                           0600);
    const int err = ::open(errorFile.c_str(),
                           options.standardErrorPath.empty() ? O_WRONLY | O_CREAT | O_TRUNC
                                                             : options.standardErrorFlags,
                           0600);
    if (options.standardInput >= 0 && ::dup2(options.standardInput, 0) < 0) {
      ::_exit(125);
    }
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(options.workingDirectory.c_str()) != 0) {
      ::_exit(125);
    }
    if (dropToNobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(125);
    }
    // After the change of user, so that the exec itself is not refused.
    if (options.threadLimit != 0) {
      const rlimit limit{options.threadLimit, options.threadLimit};
      ::setrlimit(RLIMIT_NPROC, &limit);
    }
    if (options.fileSizeLimit != 0) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    start_signals_as_a_shell_would(options.ignoredSignals);
    ::execve(argvPointers[0], argvPointers.data(), environmentPointers.data());
    ::_exit(126);
  }
  ProgramResult result;
  int waitStatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + options.deadline;
  while (::waitpid(child, &waitStatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      ::kill(child, SIGKILL);
      ::waitpid(child, &waitStatus, 0);
      break;
    }
    if (options.whileRunning) options.whileRunning(child);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (options.standardOutputPath.empty()) result.standardOutput = read_file(outputFile);
  if (options.standardErrorPath.empty()) result.standardError = read_file(errorFile);
  if (WIFEXITED(waitStatus)) result.exitStatus = WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) result.endingSignal = WTERMSIG(waitStatus);
  return result;
}

}  // namespace sondrel::testing
