// The records behind GDI handles, shared by the device-context code and the font and text
// code of the layer.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"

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

// Resolve handles; null for anything that is not a live object of that kind.
GdiObject *GdiLookupObject(HGDIOBJ handle);
GdiDC *GdiLookupDC(HDC handle);

// Pixel value of a colour in the surface's layout.
DWORD GdiColorToPixel(const GdiSurface &surface, COLORREF color);
// Colour of a pixel value in the surface's layout.
COLORREF GdiPixelToColor(const GdiSurface &surface, DWORD pixel);

// Font code, called by the object code.
// Builds the rasterizer state for a font request; false when no face can be found.
bool GdiOpenFont(GdiObject *font);
void GdiCloseFont(GdiObject *font);
// Forgets cached faces and glyphs (only at process end).
void GdiFontShutdown();
