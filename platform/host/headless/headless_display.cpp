// Placeholder until the display subsystem lands: no display mode is available.
#include "platform/host/headless/headless_internal.h"

void HeadlessWindowChanged(HWND, const char *, int, int, bool) {}
bool HeadlessSetDisplayMode(int, int, int, HostDisplayFormat *) { return false; }
void HeadlessRestoreDisplayMode() {}
void HeadlessPresent(const HostFrame &) {}
void HeadlessSetCursorVisible(bool visible) { gHeadless.cursorVisible = visible; }
int HeadlessLogPixelsY() { return gHeadless.config.logPixelsY; }
HostFrame HeadlessFrontBuffer() { return gHeadless.front; }
long long HeadlessFlipCount() { return gHeadless.flips; }
bool HeadlessWindowVisible() { return gHeadless.windowVisible; }
const char *HeadlessWindowTitle() { return gHeadless.title.c_str(); }
bool HeadlessCursorVisible() { return gHeadless.cursorVisible; }
void HeadlessSetFrameSink(HeadlessFrameSink sink) { gHeadless.frameSink = std::move(sink); }
