// The "DDRAW.DLL" module image. (Placeholder until this subsystem's entry points land.)
#include "platform/ddraw/ddraw.h"
#include "platform/kernel/kernel.h"

const ModuleImage kDDrawModule = {"DDRAW.DLL", nullptr, 0};

void DDrawResetState() {}
