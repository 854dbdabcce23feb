// The "DINPUT.DLL" module image: its one exported entry point.
#include "platform/dinput/dinput.h"
#include "platform/kernel/kernel.h"

namespace {
const ModuleExport kDInputExports[] = {
    {"DirectInputCreateEx", reinterpret_cast<FARPROC>(&DirectInputCreateEx)},
};
} // namespace

const ModuleImage kDInputModule = {"DINPUT.DLL", kDInputExports, 1, DInputResetState};
