// The DirectDraw module record and the helpers its object, surface and palette code share.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/layer_helpers.h"

struct DDrawState {
  IDirectDraw7 *objects;        // newest first
  IDirectDrawPalette *palettes; // every live palette
  BYTE framePalette[256 * 3];   // the palette handed to the host with an 8-bit frame
  uint32_t noiseSeed;           // what a lost or restored surface's memory is filled with
  void (*beforeWrite)(const BYTE *memory); // see DDrawSetBeforeWrite
  bool skipFlipChain;    // writes to the flip chain are left out (see DDrawSkipFlipChain)
  bool undrawnNeeded;    // something read or drew over memory that lacks left-out writes
  bool presentedUndrawn; // the last front buffer presented lacks left-out writes
};
extern DDrawState gDDraw;

// Called before the layer writes to a surface's memory, lends it out or frees it.
inline void DDrawBeforeWrite(const IDirectDrawSurface7 *s) {
  if (gDDraw.beforeWrite) gDDraw.beforeWrite(s->pixels);
}

// Writes the whole-surface fill a back buffer still owes to its memory, before the memory is
// read, lent or partly written; nothing when it owes none.
void DDrawPayOwedFill(IDirectDrawSurface7 *surface);
// Whether a write of the rectangle from x, y on covers every pixel of the surface.
inline bool DDrawCoversSurface(const IDirectDrawSurface7 *s, int x, int y, int w, int h) {
  return x == 0 && y == 0 && w == s->width && h == s->height;
}

// Whether the write about to be made to `to` (reading `from`, or null for a fill) is left
// out, as it is while the flip chain's drawing is skipped; `to` then lacks it. A write that
// is made notes whether it depends on memory that lacks one (see DDrawUndrawnNeeded), and
// one that covers every pixel with opaque ones (`covers`) makes `to` whole again.
bool DDrawLeavesOut(IDirectDrawSurface7 *to, const IDirectDrawSurface7 *from, bool covers);

// Fills the memory of a surface with noise: what a lost or restored surface holds.
void DDrawScramble(IDirectDrawSurface7 *surface);
// Makes a surface: memory for width × height pixels of the format, holding noise in video
// memory and zeros in system memory. Null when the memory cannot be had.
IDirectDrawSurface7 *DDrawNewSurface(IDirectDraw7 *owner, DWORD caps, int width, int height,
                                     const DDPIXELFORMAT &format);
// Frees a surface and what it holds, whatever its reference count.
void DDrawFreeSurface(IDirectDrawSurface7 *surface);
// True for a surface whose memory belongs to the display (lost with it).
inline bool DDrawInVideoMemory(const IDirectDrawSurface7 *s) {
  return (s->caps & DDSCAPS_SYSTEMMEMORY) == 0;
}
// Whether a surface's owner may restore it now: a full-screen program needs the
// foreground and, for the flip chain, the display mode.
HRESULT DDrawCanRestore(const IDirectDrawSurface7 *surface);
// Pixel format of a display mode in the host's terms.
DDPIXELFORMAT DDrawFormatOf(int bitsPerPixel, DWORD red, DWORD green, DWORD blue);
