// DirectInput 7 of the platform layer ("DINPUT.DLL"): the system keyboard device.
#pragma once

#include "platform/win32.h"

// ---- Layer-internal ------------------------------------------------------------------
// Releases every DirectInput object and clears the keyboard state (between runs).
void DInputResetState();
