// The drawing session: a device context borrowed from a drawing output, with the current
// colour, drawing mode, font and text cursor, and text drawn at the cursor.
#include <cstring>

#include "runtime/text/text.h"
#include "system/gdi.h"

namespace {

constexpr COLORREF kBlack = 0;

bool SessionOpen() { return gText.drawing.dc != nullptr; }

} // namespace

void InitDrawingDefaults() {
  gText.defaultBrush = CreateSolidBrush(kBlack);
  gText.defaultPen = CreatePen(PS_SOLID, 0, kBlack);
}

HDC BeginDrawing(const DrawingOutput *output) {
  // A session still open is closed first, so its output is given back and its brush and pen are
  // deleted before the fields are filled anew. This happens even when output is null.
  EndDrawing();
  if (!output) return nullptr;
  DrawingState &d = gText.drawing;
  d.releaseOutput = output->release;
  d.mode = 0;
  d.dc = output->dc;
  if (!d.dc) return nullptr;
  // With TA_UPDATECP, TextOutA ignores its coordinates, starts at the device context's current
  // position and moves it past the text; DrawString depends on that when it passes 0, 0.
  SetTextAlign(d.dc, TA_UPDATECP);
  d.savedBrush = static_cast<HBRUSH>(SelectObject(d.dc, gText.defaultBrush));
  d.savedPen = static_cast<HPEN>(SelectObject(d.dc, gText.defaultPen));
  d.font = nullptr;
  d.color = kBlack;
  d.brush = CreateSolidBrush(kBlack);
  SetTextColor(d.dc, kBlack);
  return d.dc;
}

void EndDrawing() {
  DrawingState &d = gText.drawing;
  if (!SessionOpen()) return;
  // GDI does not delete a brush or pen that is selected into a device context, so the saved
  // objects go back in before the session's own are deleted.
  SelectObject(d.dc, d.savedBrush);
  SelectObject(d.dc, d.savedPen);
  if (d.brush) {
    DeleteObject(d.brush);
    d.brush = nullptr;
  }
  if (d.pen) {
    DeleteObject(d.pen);
    d.pen = nullptr;
  }
  if (d.releaseOutput) d.releaseOutput();
  d.dc = nullptr;
}

void SelectDrawingFont(HFONT handle) {
  DrawingState &d = gText.drawing;
  if (!SessionOpen()) return;
  if (handle == reinterpret_cast<HFONT>(static_cast<intptr_t>(-1)))
    handle = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  d.font = handle;
  SelectObject(d.dc, handle);
}

void SetDrawingMode(int32_t flags) {
  DrawingState &d = gText.drawing;
  if (!SessionOpen()) return;
  d.mode = flags;
  SetROP2(d.dc, flags & ModeInvert ? R2_NOT : R2_COPYPEN);
  SelectObject(d.dc, flags & ModeHollow ? GetStockObject(NULL_BRUSH) : d.brush);
  SetBkMode(d.dc, flags & ModeTransparentBackground ? TRANSPARENT : OPAQUE);
}

void SetPenColor(int32_t red, int32_t green, int32_t blue) {
  DrawingState &d = gText.drawing;
  if (!SessionOpen()) return;
  // A COLORREF holds red in the low byte, then green, then blue: red 255, green 128, blue 0 gives
  // 32768 + 255 = 0x0080FF.
  d.color = static_cast<COLORREF>(blue) * 65536u + static_cast<COLORREF>(green) * 256u +
            static_cast<COLORREF>(red);
  if (!(d.mode & ModeHollow)) {
    // The new brush is selected before the old one is deleted, and a failed creation leaves the
    // old one in use.
    if (HBRUSH brush = CreateSolidBrush(d.color)) {
      SelectObject(d.dc, brush);
      if (d.brush) DeleteObject(d.brush);
      d.brush = brush;
    }
  }
  if (HPEN pen = CreatePen(PS_SOLID, 0, d.color)) {
    SelectObject(d.dc, pen);
    if (d.pen) DeleteObject(d.pen);
    d.pen = pen;
  }
  SetTextColor(d.dc, d.color);
}

void MoveTextCursor(int32_t x, int32_t y) {
  if (!SessionOpen()) return;
  MoveToEx(gText.drawing.dc, x, y, nullptr);
}

void DrawString(const char *text) {
  if (!SessionOpen() || !text || !*text) return;
  TextOutA(gText.drawing.dc, 0, 0, text, static_cast<int>(std::strlen(text)));
}
