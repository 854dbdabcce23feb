// The headless host's display: an in-memory screen whose front buffer tests can read. A
// present copies the frame into the host's own memory (the surface may be freed at any
// time) unless the settings say the sinks take it at once, counts it and ends the virtual
// frame at the next vertical blank.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/host/headless/headless_internal.h"

namespace {

struct HeadlessDisplay {
  std::vector<BYTE> frontPixels;
  std::vector<BYTE> frontPalette;
};
HeadlessDisplay gHeadlessDisplay;

} // namespace

void HeadlessWindowChanged(HWND window, const char *title, int, int, bool visible) {
  gHeadless.window = window;
  gHeadless.title = title ? title : "";
  gHeadless.windowVisible = visible;
}

bool HeadlessSetDisplayMode(int width, int height, int bitsPerPixel, HostDisplayFormat *format) {
  if (!gHeadless.config.displayAvailable) return false;
  for (const HeadlessConfig::Mode &m : gHeadless.config.refusedModes)
    if (m.width == width && m.height == height && m.bitsPerPixel == bitsPerPixel) return false;
  switch (bitsPerPixel) {
  case 8:
    *format = {8, 0, 0, 0};
    break;
  case 16:
    *format = gHeadless.config.format16;
    break;
  case 24:
    *format = gHeadless.config.format24;
    break;
  case 32:
    *format = gHeadless.config.format32;
    break;
  default:
    return false;
  }
  format->refreshHz = static_cast<int>(std::lround(gHeadless.config.refreshHz));
  return true;
}

void HeadlessRestoreDisplayMode() {}

void HeadlessPresent(const HostFrame &frame) {
  HeadlessBeforeWrite(gHeadless.front.pixels); // the last lent frame is done with
  gHeadless.front = frame;
  if (gHeadless.config.copyFrontBuffer) {
    size_t bytes = static_cast<size_t>(frame.pitch) * static_cast<size_t>(frame.height);
    gHeadlessDisplay.frontPixels.assign(frame.pixels, frame.pixels + bytes);
    gHeadless.front.pixels = gHeadlessDisplay.frontPixels.data();
  }
  if (frame.palette) {
    gHeadlessDisplay.frontPalette.assign(frame.palette, frame.palette + 256 * 3);
    gHeadless.front.palette = gHeadlessDisplay.frontPalette.data();
  }
  gHeadless.flips++;
  // The flip takes effect at the next vertical blank, and the call returns then (or at once,
  // on a display that does not pace its flips).
  int64_t at = HeadlessNextVblankNs(gHeadless.nowNs);
  if (gHeadless.frameSink) gHeadless.frameSink(gHeadless.front, at);
  if (gHeadless.config.flipWaits) HeadlessAdvanceNs(at - gHeadless.nowNs);
}

void HeadlessSetCursorVisible(bool visible) { gHeadless.cursorVisible = visible; }
int HeadlessLogPixelsY() { return gHeadless.config.logPixelsY; }
HostFrame HeadlessFrontBuffer() { return gHeadless.front; }
void HeadlessSkipDrawing(bool skip) { DDrawSkipFlipChain(skip); }
bool HeadlessFramesWhole() { return !DDrawUndrawnNeeded(); }
long long HeadlessFlipCount() { return gHeadless.flips; }
bool HeadlessWindowVisible() { return gHeadless.windowVisible; }
const char *HeadlessWindowTitle() { return gHeadless.title.c_str(); }
bool HeadlessCursorVisible() { return gHeadless.cursorVisible; }
void HeadlessSetFrameSink(HeadlessFrameSink sink) { gHeadless.frameSink = std::move(sink); }
void HeadlessSetFrameRelease(HeadlessFrameRelease release) {
  gHeadless.frameRelease = std::move(release);
}

void HeadlessBeforeWrite(const BYTE *memory) {
  if (!memory || memory != gHeadless.front.pixels || gHeadless.config.copyFrontBuffer) return;
  if (gHeadless.frameRelease) gHeadless.frameRelease();
  gHeadless.front.pixels = nullptr;
}
