// The "DINPUT.DLL" module image. (Placeholder until this subsystem's entry points land.)
#include "platform/dinput/dinput.h"
#include "platform/kernel/kernel.h"

const ModuleImage kDInputModule = {"DINPUT.DLL", nullptr, 0};

void DInputResetState() {}
