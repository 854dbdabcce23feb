// Placeholder until the display subsystem lands: no display mode is available.
#include "platform/host/sdl/sdl_internal.h"

void SdlWindowChanged(HWND, const char *, int, int, bool) {}
bool SdlSetDisplayMode(int, int, int, HostDisplayFormat *) { return false; }
void SdlRestoreDisplayMode() {}
void SdlPresent(const HostFrame &) {}
void SdlSetCursorVisible(bool) {}
int SdlLogPixelsY() { return 96; }
void SdlStopDisplay() {}
