// Windowing of the platform layer: window classes, windows, the message queue, the cursor.
#pragma once

#include "platform/win32.h"

// ---- Layer-internal ------------------------------------------------------------------
// Forgets every class, window and queued message (between runs on the headless host).
void UserResetState();
