// The "DSOUND.DLL" module image. (Placeholder until this subsystem's entry points land.)
#include "platform/dsound/dsound.h"
#include "platform/kernel/kernel.h"

const ModuleImage kDSoundModule = {"DSOUND.DLL", nullptr, 0};

void DSoundResetState() {}
