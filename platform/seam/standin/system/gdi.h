// GDI as the runtime sees it: the platform layer's own. The Windows build takes the
// system's header under this name instead.
#pragma once

#include "platform/gdi/gdi.h"
