// The web host's display: the full screen is the page's canvas. A frame is converted to
// the canvas's bytes, drawn at the largest size of its own shape that fits the window,
// sharp (a whole-number multiple without smoothing, then smoothed to the final size), and
// the present waits for the browser's next frame, which paces the program at the
// display's rate.
#include <cstring>

#include "platform/host/web/web_internal.h"

namespace {

struct WebDisplay {
  bool fullScreen;
  int width, height;
  int bitsPerPixel;
};
WebDisplay gDisplay;

} // namespace

// The page keeps the frame in a canvas of its own size (Module.invitroFrame) and paints it
// scaled into the visible canvas; it repaints from there when the window changes size.
EM_JS(void, WebShowFrame, (const BYTE *rgba, int width, int height, int presented), {
  Module.invitroShowFrame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height,
                          presented);
});

EM_JS(void, WebShowScreen, (int visible), { Module.invitroShowScreen(visible); });

EM_JS(void, WebSetTitle, (const char *title), { document.title = UTF8ToString(title); });

EM_JS(void, WebShowCursor, (int visible), { Module.canvas.style.cursor = visible ? "" : "none"; });

// Resolves at the browser's next frame, or after a tenth of a second when the page is
// hidden and the browser paints nothing. The page counts the time the program runs
// between two waits.
EM_ASYNC_JS(void, WebWaitForFrame, (), {
  Module.invitroYielded();
  await new Promise(function(resolve) {
    requestAnimationFrame(resolve);
    setTimeout(resolve, 100);
  });
  Module.invitroResumed();
});

void WebWindowChanged(HWND, const char *title, int, int, bool visible) {
  if (title && *title) WebSetTitle(title);
  WebShowScreen(visible && gDisplay.fullScreen);
}

bool WebSetDisplayMode(int width, int height, int bitsPerPixel, HostDisplayFormat *format) {
  if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  gDisplay = {true, width, height, bitsPerPixel};
  gWeb.rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  for (size_t i = 3; i < gWeb.rgba.size(); i += 4)
    gWeb.rgba[i] = 255;
  if (bitsPerPixel == 16)
    *format = {16, 0xF800, 0x07E0, 0x001F};
  else
    *format = {bitsPerPixel, 0xFF0000, 0x00FF00, 0x0000FF};
  WebShowFrame(gWeb.rgba.data(), width, height, 0);
  return true;
}

void WebRestoreDisplayMode() {
  gDisplay.fullScreen = false;
  WebShowScreen(0);
}

void WebPresent(const HostFrame &frame) {
  if (!gDisplay.fullScreen || frame.width != gDisplay.width || frame.height != gDisplay.height ||
      frame.format.bitsPerPixel != gDisplay.bitsPerPixel)
    return;
  BYTE *out = gWeb.rgba.data();
  for (int y = 0; y < frame.height; y++) {
    const BYTE *row = frame.pixels + static_cast<ptrdiff_t>(y) * frame.pitch;
    if (frame.format.bitsPerPixel == 16) {
      for (int x = 0; x < frame.width; x++, out += 4) {
        unsigned p = row[2 * x] | (row[2 * x + 1] << 8);
        out[0] = static_cast<BYTE>(((p >> 11) & 31) * 255 / 31);
        out[1] = static_cast<BYTE>(((p >> 5) & 63) * 255 / 63);
        out[2] = static_cast<BYTE>((p & 31) * 255 / 31);
      }
    } else {
      int step = frame.format.bitsPerPixel / 8; // bytes blue, green, red (, unused)
      for (int x = 0; x < frame.width; x++, out += 4) {
        const BYTE *p = row + x * step;
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
      }
    }
  }
  WebShowFrame(gWeb.rgba.data(), frame.width, frame.height, 1);
  WebWaitForFrame();
  gWeb.yieldedSinceClock = true;
}

void WebSetCursorVisible(bool visible) { WebShowCursor(visible ? 1 : 0); }
