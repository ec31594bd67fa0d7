// The program's entry: everything but the interrupt handling lives in run_batch.
#include "cli/batch.h"
#include "platform/platform.h"

#include <cstdlib>

int main(int argc, char** argv) {
  sondrel::platform::install_interrupt_handlers();
  const int exitStatus = sondrel::run_batch(argc, argv);
  if (exitStatus >= sondrel::kExitSignalBase) {
    // Ended by a signal: whatever run_batch could flush is out, and the usual
    // flush at exit could wait forever on a stuck pipe.
    std::_Exit(exitStatus);
  }
  return exitStatus;
}
