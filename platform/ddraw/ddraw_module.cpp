// The "DDRAW.DLL" module image: its one exported entry point.
#include "platform/ddraw/ddraw.h"
#include "platform/kernel/kernel.h"

namespace {
const ModuleExport kDDrawExports[] = {
    {"DirectDrawCreateEx", reinterpret_cast<FARPROC>(&DirectDrawCreateEx)},
};
} // namespace

const ModuleImage kDDrawModule = {"DDRAW.DLL", kDDrawExports, 1, DDrawResetState};
