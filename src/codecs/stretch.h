// The one process-wide setting: recordings made at 6000 samples per second.
#pragma once

namespace sondrel {

// Set once from the command line, before the first file. The decoder then stores
// every third sample twice, so that three samples recorded at 6000 Hz last as
// long as four at the 8000 Hz of the output.
extern bool g_stretch6000;

}  // namespace sondrel
