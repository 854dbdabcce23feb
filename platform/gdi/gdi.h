// GDI of the platform layer: device contexts over surfaces and the display, stock objects,
// brushes, pens, fonts, rectangles and text output.
#pragma once

#include "platform/win32.h"

// GetDeviceCaps indices.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;

// Pens.
constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;

// Background modes and raster operations.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr int R2_BLACK = 1;
constexpr int R2_NOT = 6;
constexpr int R2_COPYPEN = 13;
constexpr int R2_WHITE = 16;

// Text alignment.
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;

// CreateFontA values.
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD DRAFT_QUALITY = 1;
constexpr DWORD PROOF_QUALITY = 2;
constexpr DWORD NONANTIALIASED_QUALITY = 3;
constexpr DWORD ANTIALIASED_QUALITY = 4;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FF_DONTCARE = 0;

// GetObjectType results.
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_FONT = 6;

constexpr COLORREF RGB(int red, int green, int blue) {
  return static_cast<COLORREF>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

struct SIZE {
  LONG cx;
  LONG cy;
};

// A device context for the whole display ("DISPLAY"); null for any other driver name.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const void *devmode);
// FALSE for a handle that is not a device context made by CreateDCA.
BOOL DeleteDC(HDC dc);
// 0 for an unknown index or handle.
int GetDeviceCaps(HDC dc, int index);

// Null for an index that names no stock object.
HGDIOBJ GetStockObject(int index);
// Null when the brush cannot be made.
HBRUSH CreateSolidBrush(COLORREF color);
// Null for a style other than PS_SOLID or PS_NULL, or when the pen cannot be made.
HPEN CreatePen(int style, int width, COLORREF color);
// Null when no face can be found or made, or the em would exceed 1,024 pixels.
// height < 0: character (em) height in pixels; height > 0: cell height; 0: a cell of 16
// pixels. width > 0 scales the glyphs to that average character width. weight 600 and
// above picks the face's bold (emboldened where the family has none); italic picks its
// italic (slanted where it has none). NONANTIALIASED_QUALITY draws without antialiasing,
// every other quality antialiased. Escapement and orientation are taken but the text is
// always drawn horizontally.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outputPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
// Returns the object of the same kind that was selected before; null (and nothing
// changes) for a null or unknown object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// FALSE for a stock object, a null or unknown handle, or an object still selected into a
// device context.
BOOL DeleteObject(HGDIOBJ object);
// 0 for an unknown handle.
DWORD GetObjectType(HGDIOBJ object);

// Each returns the previous value; CLR_INVALID (0xFFFFFFFF) or 0 for an unknown dc.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int mode);
UINT SetTextAlign(HDC dc, UINT align);
BOOL MoveToEx(HDC dc, int x, int y, POINT *previous);
BOOL GetCurrentPositionEx(HDC dc, POINT *position);
BOOL LineTo(HDC dc, int x, int y);
// Fills with the selected brush and outlines with the selected pen; right and bottom
// exclusive, as the platform does.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// Draws the text with the selected font in the text colour at (x, y), or at the current
// position with TA_UPDATECP, which then moves by the text's width. Characters are of the
// platform's single-byte code page; glyphs sit at whole-pixel advances without kerning;
// in OPAQUE mode the cells are first filled with the background colour. FALSE for a bad
// dc, a negative length or a font whose face cannot be opened.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
// The width (the sum of the advances TextOutA uses) and cell height of the text. FALSE for
// a bad dc, a null size or a negative length.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE *size);

// ---- Layer-internal ------------------------------------------------------------------
// The memory a surface device context draws on.
struct GdiSurface {
  BYTE *pixels;
  int width;
  int height;
  LONG pitch;
  int bitsPerPixel; // 8, 16, 24 or 32
  DWORD redMask;
  DWORD greenMask;
  DWORD blueMask;
  bool leftOut; // drawing on it is answered as always but not made (a frame nobody sees)
};
// A device context over a surface's memory (IDirectDrawSurface7::GetDC); null when it
// cannot be made.
HDC GdiCreateSurfaceDC(const GdiSurface &surface);
void GdiDeleteSurfaceDC(HDC dc);
// Deletes every GDI object and forgets the stock objects (between runs on the headless
// host). Font faces found on the system stay cached.
void GdiResetState();
// Live GDI objects (brushes, pens, fonts, device contexts) that are not stock objects.
int GdiLiveObjectCount();
