// A codec that reaches up into the command line: the layer check refuses it.
#include "cli/batch.h"
