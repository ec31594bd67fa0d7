// The one process-wide setting: recordings made at 6000 samples per second.
#include "codecs/stretch.h"

namespace sondrel {

bool g_stretch6000 = false;

}  // namespace sondrel
