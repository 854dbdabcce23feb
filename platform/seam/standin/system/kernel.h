// The kernel services as the runtime sees them (heaps, global memory, the clock, modules,
// process entry and exit), with the base types: the platform layer's own. The Windows build
// takes the system's header under this name instead.
#pragma once

#include "platform/kernel/kernel.h"
