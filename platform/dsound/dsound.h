// DirectSound of the platform layer ("DSOUND.DLL"): the device, sound buffers, the mixer.
#pragma once

#include "platform/win32.h"

// ---- Layer-internal ------------------------------------------------------------------
// Releases every device and buffer and closes the audio device (between runs).
void DSoundResetState();
