// Running the built sondrel binary in a directory and collecting what it did.
#include "run_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "test_support.h"

namespace sondrel::testing {

ProgramResult run_sondrel(const std::vector<std::string>& arguments,
                          const ProgramOptions& options) {
  const TemporaryDirectory captureDirectory;
  const std::string outputFile = (captureDirectory / "stdout").string();
  const std::string errorFile = (captureDirectory / "stderr").string();
  std::vector<std::string> argv = {SONDREL_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argvPointers;
  for (std::string& argument : argv) argvPointers.push_back(argument.data());
  argvPointers.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(options.workingDirectory.c_str()) != 0) {
      ::_exit(125);
    }
    if (options.fileSizeLimit != 0) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::signal(SIGXFSZ, SIG_IGN);
    }
    ::execv(argvPointers[0], argvPointers.data());
    ::_exit(126);
  }
  int waitStatus = 0;
  if (options.whileRunning) {
    while (::waitpid(child, &waitStatus, WNOHANG) == 0) {
      options.whileRunning(child);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  } else {
    ::waitpid(child, &waitStatus, 0);
  }
  ProgramResult result;
  result.standardOutput = read_file(outputFile);
  result.standardError = read_file(errorFile);
  if (WIFEXITED(waitStatus)) result.exitStatus = WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) result.endingSignal = WTERMSIG(waitStatus);
  return result;
}

}  // namespace sondrel::testing
