// The records behind GDI handles, shared by the device-context code and the font and text
// code of the layer.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/layer_helpers.h"

struct GdiFontData; // rasterizer state of a font, owned by the font code

enum GdiKind : uint32_t {
  GdiKindBrush = OBJ_BRUSH,
  GdiKindPen = OBJ_PEN,
  GdiKindFont = OBJ_FONT,
};

struct GdiFontRequest {
  int height;
  int width;
  int weight;
  bool italic;
  bool underline;
  bool strikeOut;
  DWORD quality;
  char faceName[32];
};

struct GdiObject {
  uint32_t magic; // kGdiObjectMagic while alive
  GdiKind kind;
  bool stock;
  int selections; // device contexts it is selected into
  COLORREF color; // brush, pen
  bool hollow;    // NULL_BRUSH, PS_NULL
  int penWidth;
  GdiFontRequest font;
  GdiFontData *fontData;
  GdiObject *nextObject; // list of live objects
};
constexpr uint32_t kGdiObjectMagic = 0x47444930; // "GDI0"

struct GdiDC {
  uint32_t magic; // kGdiDCMagic while alive
  bool display;   // made by CreateDCA("DISPLAY"): measures, draws nothing
  GdiSurface surface;
  GdiObject *brush;
  GdiObject *pen;
  GdiObject *font;
  COLORREF textColor;
  COLORREF backgroundColor;
  int backgroundMode;
  int rop2;
  UINT textAlign;
  POINT position;
  GdiDC *nextDC;
};
constexpr uint32_t kGdiDCMagic = 0x47444344; // "GDCD"

// A new live object of a kind, zero but for its kind; null when memory runs out.
GdiObject *GdiNewObject(GdiKind kind);
// Unlinks and frees an object (closing a font's rasterizer state).
void GdiFreeObject(GdiObject *object);

// Resolve handles; null for anything that is not a live object of that kind.
GdiObject *GdiLookupObject(HGDIOBJ handle);
GdiDC *GdiLookupDC(HDC handle);

// True for a device context with memory to draw on whose drawing is made.
inline bool GdiDrawable(const GdiDC &dc) {
  return !dc.display && dc.surface.pixels && !dc.surface.leftOut && dc.surface.width > 0 &&
         dc.surface.height > 0;
}

// A colour channel of a pixel layout: its lowest bit and its width.
struct GdiChannel {
  int shift;
  int bits;
};
GdiChannel GdiChannelOf(DWORD mask);
// The colour masks of a surface; an 8-bit surface without masks is laid out 3-3-2.
void GdiSurfaceMasks(const GdiSurface &surface, DWORD *red, DWORD *green, DWORD *blue);
// Applies value with a raster operation to the box (right and bottom exclusive), clipped to
// the surface.
void GdiFillBox(const GdiSurface &surface, int rop2, int left, int top, int right, int bottom,
                DWORD value);

// Pixel value of a colour in the surface's layout.
DWORD GdiColorToPixel(const GdiSurface &surface, COLORREF color);
// Colour of a pixel value in the surface's layout.
COLORREF GdiPixelToColor(const GdiSurface &surface, DWORD pixel);

// Font code, called by the object code.
// Builds the rasterizer state for a font request; false when no face can be found.
bool GdiOpenFont(GdiObject *font);
void GdiCloseFont(GdiObject *font);
// Closes the cached faces, FreeType and the face lookup; run at process end (registered when
// the lookup is first used). No font may be drawn with after it.
void GdiFontShutdown();
