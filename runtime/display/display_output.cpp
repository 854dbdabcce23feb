// The screen's back buffer lent out as a drawing output for text drawing.
#include "runtime/display/display.h"
#include "runtime/display/display_internal.h"

namespace {
DrawingOutput gScreenOutput;
} // namespace

DrawingOutput *ScreenDrawTarget() {
  if (gScreen.backBufferAccess) return nullptr;
  if (!gScreen.backBuffer) return nullptr;
  if (gScreen.backBuffer->GetDC(&gScreen.backBufferAccess) != DD_OK) {
    gScreen.backBufferAccess = nullptr;
    return nullptr;
  }
  gScreenOutput.kind = kScreenOutputKind;
  gScreenOutput.dc = gScreen.backBufferAccess;
  gScreenOutput.release = ReleaseBackBufferAccess;
  return &gScreenOutput;
}

void ResetDrawingOutputState() { gScreenOutput = DrawingOutput{}; }
