// Placeholder until the windowing and keyboard subsystems land.
#include "platform/host/sdl/sdl_internal.h"

void SdlPumpEvents() {}
