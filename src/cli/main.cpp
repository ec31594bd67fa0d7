// The program's entry: everything but the interrupt handling lives in run_batch.
#include "cli/batch.h"
#include "platform/platform.h"

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = sondrel::platform::command_line_arguments(argc, argv);
  std::vector<const char*> argumentTexts;
  for (const std::string& argument : arguments) {
    argumentTexts.push_back(argument.c_str());
  }
  sondrel::platform::install_interrupt_handlers();
  const int exitStatus =
      sondrel::run_batch(static_cast<int>(argumentTexts.size()), argumentTexts.data());
  if (exitStatus >= sondrel::kExitSignalBase) {
    // Ended by a signal: whatever run_batch could flush is out, and the usual
    // flush at exit could wait forever on a stuck pipe.
    std::_Exit(exitStatus);
  }
  return exitStatus;
}
