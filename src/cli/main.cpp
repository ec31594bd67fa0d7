// The program's entry: everything but the interrupt handling lives in run_batch.
#include "cli/batch.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  sondrel::platform::install_interrupt_handlers();
  return sondrel::run_batch(argc, argv);
}
