// GDI device contexts, stock objects, brushes and pens, and the drawing of lines and
// rectangles into a surface's memory.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/gdi/gdi_internal.h"
#include "platform/host/host.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/trace.h"

namespace {

// Keeps GDI objects and device contexts in one global record and draws lines and boxes with them
// into surface memory. A handle is the address of its record, so a call that takes one first looks
// it up among the live records, and an unknown handle yields the call's failure value. Drawing
// runs from LineTo and Rectangle through colour conversion to Span, which clips to the surface and
// applies the raster operation. Objects count the contexts they are selected into, and that count
// keeps DeleteObject from freeing one in use.
constexpr int kStockCount = DEFAULT_GUI_FONT + 1;

// Stock objects sit inside the record itself, outside the objects list, so they must not reach
// GdiFreeObject. The two counters follow the lengths of the two lists.
struct GdiState {
  GdiObject *objects; // live objects that are not stock objects
  GdiDC *dcs;         // live device contexts
  GdiObject stock[kStockCount];
  bool stockMade;
  int liveObjects;
  int liveDCs;
};
GdiState gGdi;

// ---- Objects ---------------------------------------------------------------------------

void SetStockFont(GdiObject &object, int height, int weight, const char *face) {
  object.kind = GdiKindFont;
  object.font.height = height;
  object.font.weight = weight;
  object.font.quality = DEFAULT_QUALITY;
  // Copies at most one byte less than the field holds; the record starts zeroed, so the last byte
  // stays the terminator.
  std::strncpy(object.font.faceName, face, sizeof object.font.faceName - 1);
}

// The stock objects with the platform's colours; the stock fonts open their faces on
// first use.
void MakeStockObjects() {
  // The work is done once, until GdiResetState clears the flag.
  if (gGdi.stockMade) return;
  gGdi.stockMade = true;
  struct BrushColor {
    int index;
    COLORREF color;
  };
  static constexpr BrushColor kBrushes[] = {
      {WHITE_BRUSH, RGB(255, 255, 255)}, {LTGRAY_BRUSH, RGB(192, 192, 192)},
      {GRAY_BRUSH, RGB(128, 128, 128)},  {DKGRAY_BRUSH, RGB(64, 64, 64)},
      {BLACK_BRUSH, RGB(0, 0, 0)},       {NULL_BRUSH, RGB(0, 0, 0)}};
  for (const BrushColor &b : kBrushes) {
    gGdi.stock[b.index].kind = GdiKindBrush;
    gGdi.stock[b.index].color = b.color;
  }
  gGdi.stock[NULL_BRUSH].hollow = true;
  gGdi.stock[WHITE_PEN].kind = GdiKindPen;
  gGdi.stock[WHITE_PEN].color = RGB(255, 255, 255);
  // The colour stays 0, which is black, and the width stays 0, which PenWidth draws as one pixel.
  gGdi.stock[BLACK_PEN].kind = GdiKindPen;
  gGdi.stock[NULL_PEN].kind = GdiKindPen;
  gGdi.stock[NULL_PEN].hollow = true;
  // The platform's raster fonts, stood in for by outline faces of about the same size.
  SetStockFont(gGdi.stock[OEM_FIXED_FONT], 12, FW_NORMAL, "Terminal");
  SetStockFont(gGdi.stock[ANSI_FIXED_FONT], 12, FW_NORMAL, "Courier");
  SetStockFont(gGdi.stock[ANSI_VAR_FONT], 12, FW_NORMAL, "MS Sans Serif");
  SetStockFont(gGdi.stock[SYSTEM_FONT], 16, FW_BOLD, "System");
  SetStockFont(gGdi.stock[DEVICE_DEFAULT_FONT], 16, FW_BOLD, "System");
  SetStockFont(gGdi.stock[SYSTEM_FIXED_FONT], 15, FW_NORMAL, "Fixedsys");
  SetStockFont(gGdi.stock[DEFAULT_GUI_FONT], -11, FW_NORMAL, "MS Shell Dlg");
  for (int i = 0; i < kStockCount; i++) {
    if (gGdi.stock[i].kind == 0) continue; // index 9 and 15 name nothing
    // Slots without a kind keep magic 0, which is how GdiLookupObject refuses their addresses.
    gGdi.stock[i].magic = kGdiObjectMagic;
    gGdi.stock[i].stock = true;
  }
}

// The index is not checked here; it must lie in 0 to kStockCount - 1.
GdiObject *Stock(int index) {
  MakeStockObjects();
  return &gGdi.stock[index];
}

// ---- Pixels ----------------------------------------------------------------------------

using Channel = GdiChannel;

} // namespace

// Finds the position and width of a colour mask: 0x07E0 gives shift 5 and bits 6. The mask's set
// bits are expected to be contiguous, as counting stops at the first gap.
GdiChannel GdiChannelOf(DWORD mask) {
  GdiChannel c{0, 0};
  // A zero mask would keep the first loop below running for ever.
  if (!mask) return c;
  while (!(mask & 1)) {
    mask >>= 1;
    c.shift++;
  }
  while (mask & 1) {
    mask >>= 1;
    c.bits++;
  }
  return c;
}

namespace {

// Scales an 8-bit value to the channel's width and moves it into place. For red in 0xF800, 255 >>
// 3 = 31, and 31 << 11 = 0xF800. A channel without bits contributes nothing.
DWORD Pack(Channel c, int value) {
  if (c.bits == 0) return 0;
  DWORD v = c.bits >= 8 ? static_cast<DWORD>(value) << (c.bits - 8)
                        : static_cast<DWORD>(value) >> (8 - c.bits);
  return v << c.shift;
}

int Unpack(Channel c, DWORD pixel) {
  if (c.bits == 0) return 0;
  DWORD v = (pixel >> c.shift) & ((1u << c.bits) - 1);
  if (c.bits >= 8) return static_cast<int>(v >> (c.bits - 8));
  // Replicate the bits downwards so that full scale reads as 255.
  DWORD out = 0;
  // For 5 bits holding 16, two rounds give 16 << 5 | 16 = 528 with 10 bits filled, and 528 >> 2 =
  // 132. Holding 31 they give 1023 >> 2 = 255.
  int filled = 0;
  for (; filled < 8; filled += c.bits)
    out = (out << c.bits) | v;
  return static_cast<int>((out >> (filled - 8)) & 0xFF);
}

// An 8-bit surface without colour masks is taken as 3-3-2 (red, green, blue from the top
// bit down): the layer keeps no palette with a surface's device context.
constexpr DWORD k332Red = 0xE0, k332Green = 0x1C, k332Blue = 0x03;

} // namespace

void GdiSurfaceMasks(const GdiSurface &surface, DWORD *red, DWORD *green, DWORD *blue) {
  *red = surface.redMask;
  *green = surface.greenMask;
  *blue = surface.blueMask;
  // One non-zero mask is enough to take the surface's masks as given; a channel whose mask is zero
  // is then left out of pixels and reads as 0.
  if (*red | *green | *blue) return;
  if (surface.bitsPerPixel == 8) {
    *red = k332Red;
    *green = k332Green;
    *blue = k332Blue;
  } else if (surface.bitsPerPixel == 16) {
    *red = 0xF800;
    *green = 0x07E0;
    *blue = 0x001F;
  } else {
    *red = 0xFF0000;
    *green = 0x00FF00;
    *blue = 0x0000FF;
  }
}

namespace {

int BytesPerPixel(const GdiSurface &surface) { return surface.bitsPerPixel / 8; }

DWORD PixelMask(const GdiSurface &surface) {
  // Shifting a 32-bit value by 32 is undefined, so full-width pixels are handled apart.
  return surface.bitsPerPixel >= 32 ? 0xFFFFFFFFu : (1u << surface.bitsPerPixel) - 1;
}

// The binary raster operation: bit (2·pen + destination) of rop2 − 1 is the result bit.
DWORD ApplyRop2(int rop2, DWORD pen, DWORD dst) {
  // R2_COPYPEN is 13, so the table is 12 (binary 1100): the two pen terms join and the result is
  // the pen. R2_NOT is 6, so the table is 5 (0101) and the result is the inverted destination.
  DWORD table = static_cast<DWORD>(rop2 - 1);
  DWORD out = 0;
  if (table & 1) out |= ~pen & ~dst;
  if (table & 2) out |= ~pen & dst;
  if (table & 4) out |= pen & ~dst;
  if (table & 8) out |= pen & dst;
  return out;
}

// Applies the pen value with the raster operation to a span of one row, clipped to the
// surface.
void Span(const GdiSurface &s, int rop2, int x0, int x1, int y, DWORD value) {
  // x1 is exclusive. All clipping is done before the address is formed, so p does not point
  // outside the surface's rows.
  if (y < 0 || y >= s.height) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, s.width);
  if (x0 >= x1) return;
  int bytes = BytesPerPixel(s);
  // Widened before multiplying, so that on a 64-bit build the offset of a large surface is not
  // limited to 32 bits.
  BYTE *p = s.pixels + static_cast<ptrdiff_t>(y) * s.pitch + static_cast<ptrdiff_t>(x0) * bytes;
  // Same result as the loop below, whose mask is all ones for 4-byte pixels, without a call for
  // every pixel.
  if (rop2 == R2_COPYPEN && bytes == 4) {
    std::fill_n(reinterpret_cast<DWORD *>(p), x1 - x0, value);
    return;
  }
  DWORD mask = PixelMask(s);
  for (int x = x0; x < x1; x++, p += bytes) {
    // A plain copy does not depend on the destination, so the read is saved.
    DWORD dst = rop2 == R2_COPYPEN ? 0 : ReadPixel(p, bytes);
    // The inversions in ApplyRop2 also set bits above the pixel: R2_WHITE gives 0xFFFFFFFF, cut to
    // 0xFFFF at 16 bits.
    WritePixel(p, bytes, ApplyRop2(rop2, value, dst) & mask);
  }
}

} // namespace

// Right and bottom are exclusive, and an empty or inverted box draws nothing. The rows are limited
// here so that a box reaching far outside costs no more than the surface's height; Span limits the
// columns.
void GdiFillBox(const GdiSurface &surface, int rop2, int left, int top, int right, int bottom,
                DWORD value) {
  top = std::max(top, 0);
  bottom = std::min(bottom, surface.height);
  for (int y = top; y < bottom; y++)
    Span(surface, rop2, left, right, y, value);
}

namespace {

void FillBox(GdiDC &dc, int left, int top, int right, int bottom, DWORD value) {
  GdiFillBox(dc.surface, dc.rop2, left, top, right, bottom, value);
}

// A width of 0 draws one pixel wide.
int PenWidth(const GdiObject *pen) { return std::max(pen->penWidth, 1); }

// Counterpart of the increment in SelectObject. Stock objects are not counted on either side.
void Unselect(GdiObject *object) {
  if (object && !object->stock) object->selections--;
}

// For a new context only: it overwrites the selections without giving back their counts. The stock
// objects it selects need none.
void SelectDefaults(GdiDC *dc) {
  dc->brush = Stock(WHITE_BRUSH);
  dc->pen = Stock(BLACK_PEN);
  dc->font = Stock(SYSTEM_FONT);
  dc->textColor = RGB(0, 0, 0);
  dc->backgroundColor = RGB(255, 255, 255);
  dc->backgroundMode = OPAQUE;
  dc->rop2 = R2_COPYPEN;
  dc->textAlign = TA_LEFT | TA_TOP | TA_NOUPDATECP;
  dc->position = {0, 0};
}

// Returns a linked context with default attributes, or null when memory runs out. Its surface is
// left empty; GdiCreateSurfaceDC fills it in, while a display context keeps it so.
GdiDC *NewDC(bool display) {
  auto *dc = new (std::nothrow) GdiDC{};
  if (!dc) return nullptr;
  dc->magic = kGdiDCMagic;
  dc->display = display;
  SelectDefaults(dc);
  dc->nextDC = gGdi.dcs;
  gGdi.dcs = dc;
  gGdi.liveDCs++;
  return dc;
}

// Gives back the selections, so that objects this context held can be deleted afterwards.
void FreeDC(GdiDC *dc) {
  UnlinkObject(gGdi.dcs, dc, &GdiDC::nextDC);
  Unselect(dc->brush);
  Unselect(dc->pen);
  Unselect(dc->font);
  dc->magic = 0;
  gGdi.liveDCs--;
  delete dc;
}

} // namespace

// ---- Layer-internal ------------------------------------------------------------------

GdiObject *GdiNewObject(GdiKind kind) {
  // The object is live and counted from here on, before the caller has set its colour or other
  // attributes.
  auto *object = new (std::nothrow) GdiObject{};
  if (!object) return nullptr;
  object->magic = kGdiObjectMagic;
  object->kind = kind;
  object->nextObject = gGdi.objects;
  gGdi.objects = object;
  gGdi.liveObjects++;
  return object;
}

// Does not look at selections: DeleteObject refuses a selected object beforehand, and
// GdiResetState frees the contexts first. The font is closed while its record still exists.
void GdiFreeObject(GdiObject *object) {
  UnlinkObject(gGdi.objects, object, &GdiObject::nextObject);
  if (object->kind == GdiKindFont) GdiCloseFont(object);
  object->magic = 0;
  gGdi.liveObjects--;
  delete object;
}

GdiObject *GdiLookupObject(HGDIOBJ handle) {
  if (!handle) return nullptr;
  auto *object = static_cast<GdiObject *>(handle);
  // Stock slots are told by their address range and need their magic, which is missing before the
  // stock objects are made. Other handles are compared by address, so a stale pointer is not read.
  if (object >= gGdi.stock && object < gGdi.stock + kStockCount)
    return object->magic == kGdiObjectMagic ? object : nullptr;
  for (GdiObject *o = gGdi.objects; o; o = o->nextObject)
    if (o == object) return o;
  return nullptr;
}

// Compares addresses without reading through the handle, so a deleted context's handle or an
// object's handle simply finds nothing.
GdiDC *GdiLookupDC(HDC handle) {
  if (!handle) return nullptr;
  auto *dc = reinterpret_cast<GdiDC *>(handle);
  for (GdiDC *d = gGdi.dcs; d; d = d->nextDC)
    if (d == dc) return d;
  return nullptr;
}

// On a 5-6-5 surface RGB(255, 128, 0) becomes 31 << 11 | 32 << 5 = 0xFC00.
DWORD GdiColorToPixel(const GdiSurface &surface, COLORREF color) {
  DWORD red, green, blue;
  GdiSurfaceMasks(surface, &red, &green, &blue);
  return Pack(GdiChannelOf(red), GetRValue(color)) | Pack(GdiChannelOf(green), GetGValue(color)) |
         Pack(GdiChannelOf(blue), GetBValue(color));
}

// The way back is not exact where bits were dropped: green 128 is stored as 32 in 6 bits and reads
// back as 130.
COLORREF GdiPixelToColor(const GdiSurface &surface, DWORD pixel) {
  DWORD red, green, blue;
  GdiSurfaceMasks(surface, &red, &green, &blue);
  return RGB(Unpack(GdiChannelOf(red), pixel), Unpack(GdiChannelOf(green), pixel),
             Unpack(GdiChannelOf(blue), pixel));
}

HDC GdiCreateSurfaceDC(const GdiSurface &surface) {
  // When PlatformEntry returns true, the call ends at once with its failure value and changes
  // nothing. The other entry points that use it here do the same.
  if (PlatformEntry("GdiCreateSurfaceDC", nullptr, "%dx%d,%d", surface.width, surface.height,
                    surface.bitsPerPixel))
    return nullptr;
  int bpp = surface.bitsPerPixel;
  // The pitch must cover a full row, which also rules out a negative one; Span relies on this to
  // stay inside a row.
  if (!surface.pixels || surface.width <= 0 || surface.height <= 0 ||
      (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) ||
      surface.pitch < static_cast<LONG>(surface.width) * (bpp / 8))
    return nullptr;
  GdiDC *dc = NewDC(false);
  if (!dc) return nullptr;
  // Copies the description and not the pixels, so the surface's memory must stay in place for as
  // long as the context is drawn on.
  dc->surface = surface;
  return reinterpret_cast<HDC>(dc);
}

void GdiDeleteSurfaceDC(HDC handle) {
  PlatformLogCall("GdiDeleteSurfaceDC", "%p", static_cast<void *>(handle));
  GdiDC *dc = GdiLookupDC(handle);
  // Display contexts are left alone, as DeleteDC in turn refuses surface contexts.
  if (dc && !dc->display) FreeDC(dc);
}

void GdiResetState() {
  // Contexts go first, because FreeDC lowers the counts of the objects they hold, which must still
  // exist.
  while (gGdi.dcs)
    FreeDC(gGdi.dcs);
  while (gGdi.objects) {
    gGdi.objects->selections = 0;
    GdiFreeObject(gGdi.objects);
  }
  // Opened stock faces must be closed before the records below are wiped, since the wipe would
  // lose them.
  for (GdiObject &stock : gGdi.stock)
    if (stock.kind == GdiKindFont) GdiCloseFont(&stock);
  for (GdiObject &stock : gGdi.stock)
    stock = GdiObject{};
  // The next use of a stock object builds them all again, at the same addresses.
  gGdi.stockMade = false;
  gGdi.liveObjects = 0;
  gGdi.liveDCs = 0;
}

int GdiLiveObjectCount() { return gGdi.liveObjects + gGdi.liveDCs; }

// ---- Device contexts -------------------------------------------------------------------

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const void *devmode) {
  (void)device;
  (void)port;
  (void)devmode;
  if (PlatformEntryFor("CreateDCA", driver, nullptr, "%s", driver ? driver : "(null)"))
    return nullptr;
  if (!driver || PlatformCompareNoCase(driver, "DISPLAY") != 0) return nullptr;
  return reinterpret_cast<HDC>(NewDC(true));
}

BOOL DeleteDC(HDC handle) {
  if (PlatformEntry("DeleteDC", nullptr, "%p", static_cast<void *>(handle))) return FALSE;
  GdiDC *dc = GdiLookupDC(handle);
  if (!dc || !dc->display) return FALSE;
  FreeDC(dc);
  return TRUE;
}

int GetDeviceCaps(HDC handle, int index) {
  if (PlatformEntry("GetDeviceCaps", nullptr, "%p,%d", static_cast<void *>(handle), index))
    return 0;
  GdiDC *dc = GdiLookupDC(handle);
  if (!dc) return 0;
  switch (index) {
  case LOGPIXELSX:
  case LOGPIXELSY:
    // 96 dots per inch stands in when the host does not supply a value.
    return gHost && gHost->logPixelsY ? gHost->logPixelsY() : 96;
  case HORZRES:
    return dc->display ? 0 : dc->surface.width; // the layer does not know the display's size
  case VERTRES:
    return dc->display ? 0 : dc->surface.height;
  case BITSPIXEL:
    return dc->display ? 32 : dc->surface.bitsPerPixel;
  default:
    return 0;
  }
}

// ---- Objects ---------------------------------------------------------------------------

HGDIOBJ GetStockObject(int index) {
  if (PlatformEntry("GetStockObject", nullptr, "%d", index)) return nullptr;
  if (index < 0 || index >= kStockCount) return nullptr;
  GdiObject *object = Stock(index);
  // Indices 9 and 15 lie in range but have kind 0, so they give null.
  return object->kind ? object : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  if (PlatformEntry("CreateSolidBrush", nullptr, "0x%06x", color)) return nullptr;
  GdiObject *brush = GdiNewObject(GdiKindBrush);
  if (!brush) return nullptr;
  // Keeps the three colour bytes and drops the top one.
  brush->color = color & 0xFFFFFF;
  return reinterpret_cast<HBRUSH>(brush);
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (PlatformEntry("CreatePen", nullptr, "%d,%d,0x%06x", style, width, color)) return nullptr;
  if (style != PS_SOLID && style != PS_NULL) return nullptr;
  GdiObject *pen = GdiNewObject(GdiKindPen);
  if (!pen) return nullptr;
  pen->color = color & 0xFFFFFF;
  pen->hollow = style == PS_NULL;
  // A negative width is stored as 0 and thus draws one pixel wide.
  pen->penWidth = std::max(width, 0);
  return reinterpret_cast<HPEN>(pen);
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ objectHandle) {
  if (PlatformEntry("SelectObject", nullptr, "%p,%p", static_cast<void *>(handle), objectHandle))
    return nullptr;
  GdiDC *dc = GdiLookupDC(handle);
  GdiObject *object = GdiLookupObject(objectHandle);
  if (!dc || !object) return nullptr;
  // Whatever is neither brush nor pen goes to the font slot, so a new kind of object would need
  // its own case here.
  GdiObject **slot = object->kind == GdiKindBrush ? &dc->brush
                     : object->kind == GdiKindPen ? &dc->pen
                                                  : &dc->font;
  GdiObject *previous = *slot;
  // Selecting the same object again must not count it twice.
  if (previous == object) return previous;
  if (!object->stock) object->selections++;
  Unselect(previous);
  *slot = object;
  return previous;
}

BOOL DeleteObject(HGDIOBJ handle) {
  if (PlatformEntry("DeleteObject", nullptr, "%p", handle)) return FALSE;
  GdiObject *object = GdiLookupObject(handle);
  // An object selected anywhere stays alive, since the contexts hold plain pointers to it.
  if (!object || object->stock || object->selections > 0) return FALSE;
  GdiFreeObject(object);
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ handle) {
  if (PlatformEntry("GetObjectType", nullptr, "%p", handle)) return 0;
  // The kind is returned as it stands, so the GdiKind values have to equal OBJ_PEN, OBJ_BRUSH and
  // OBJ_FONT.
  if (GdiObject *object = GdiLookupObject(handle)) return object->kind;
  if (GdiLookupDC(static_cast<HDC>(handle))) return OBJ_DC;
  return 0;
}

// ---- Attributes ------------------------------------------------------------------------

COLORREF SetTextColor(HDC handle, COLORREF color) {
  if (PlatformEntry("SetTextColor", nullptr, "%p,0x%06x", static_cast<void *>(handle), color))
    return CLR_INVALID;
  GdiDC *dc = GdiLookupDC(handle);
  if (!dc) return CLR_INVALID;
  COLORREF previous = dc->textColor;
  dc->textColor = color & 0xFFFFFF;
  return previous;
}

COLORREF GetTextColor(HDC handle) {
  if (PlatformEntry("GetTextColor", nullptr, "%p", static_cast<void *>(handle))) return CLR_INVALID;
  GdiDC *dc = GdiLookupDC(handle);
  return dc ? dc->textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
  if (PlatformEntry("SetBkColor", nullptr, "%p,0x%06x", static_cast<void *>(handle), color))
    return CLR_INVALID;
  GdiDC *dc = GdiLookupDC(handle);
  if (!dc) return CLR_INVALID;
  COLORREF previous = dc->backgroundColor;
  dc->backgroundColor = color & 0xFFFFFF;
  return previous;
}

int SetBkMode(HDC handle, int mode) {
  if (PlatformEntry("SetBkMode", nullptr, "%p,%d", static_cast<void *>(handle), mode)) return 0;
  GdiDC *dc = GdiLookupDC(handle);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int previous = dc->backgroundMode;
  dc->backgroundMode = mode;
  return previous;
}

int GetBkMode(HDC handle) {
  if (PlatformEntry("GetBkMode", nullptr, "%p", static_cast<void *>(handle))) return 0;
  GdiDC *dc = GdiLookupDC(handle);
  return dc ? dc->backgroundMode : 0;
}

int SetROP2(HDC handle, int mode) {
  if (PlatformEntry("SetROP2", nullptr, "%p,%d", static_cast<void *>(handle), mode)) return 0;
  GdiDC *dc = GdiLookupDC(handle);
  // ApplyRop2 uses rop2 - 1 as a four-bit table, so the modes are exactly 1 to 16.
  if (!dc || mode < R2_BLACK || mode > R2_WHITE) return 0;
  int previous = dc->rop2;
  dc->rop2 = mode;
  return previous;
}

UINT SetTextAlign(HDC handle, UINT align) {
  if (PlatformEntry("SetTextAlign", nullptr, "%p,%u", static_cast<void *>(handle), align))
    return CLR_INVALID;
  GdiDC *dc = GdiLookupDC(handle);
  // Failure cannot be 0 here, because 0 is the valid alignment TA_LEFT with TA_TOP.
  if (!dc) return CLR_INVALID;
  UINT previous = dc->textAlign;
  dc->textAlign = align;
  return previous;
}

BOOL MoveToEx(HDC handle, int x, int y, POINT *previous) {
  if (PlatformEntry("MoveToEx", nullptr, "%p,%d,%d", static_cast<void *>(handle), x, y))
    return FALSE;
  GdiDC *dc = GdiLookupDC(handle);
  if (!dc) return FALSE;
  // Saved before the overwrite; the caller may pass null if it does not want the old position.
  if (previous) *previous = dc->position;
  dc->position = {x, y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC handle, POINT *position) {
  if (PlatformEntry("GetCurrentPositionEx", nullptr, "%p", static_cast<void *>(handle)))
    return FALSE;
  GdiDC *dc = GdiLookupDC(handle);
  if (!dc || !position) return FALSE;
  *position = dc->position;
  return TRUE;
}

// ---- Lines and rectangles ----------------------------------------------------------------

namespace {

// Cuts the segment a–b to the box; false when nothing of it lies inside (Liang–Barsky).
bool ClipSegment(double box[4], double a[2], double b[2]) {
  // Points on the segment are a + t * d, and t0 to t1 is the part still inside. The box is left,
  // top, right, bottom. With x from 0 to 10, a segment from x = -10 to x = 10 at a constant y
  // inside enters at t = 10 / 20 = 0.5, so a moves to x = 0 and b stays.
  double t0 = 0, t1 = 1, d[2] = {b[0] - a[0], b[1] - a[1]};
  const double p[4] = {-d[0], d[0], -d[1], d[1]};
  const double q[4] = {a[0] - box[0], box[2] - a[0], a[1] - box[1], box[3] - a[1]};
  for (int i = 0; i < 4; i++) {
    // The segment runs parallel to this edge: it is wholly outside or the edge sets no limit, and
    // the division below must be skipped.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double t = q[i] / p[i];
    // Negative p means the segment enters across this edge, which raises the start; positive means
    // it leaves, which lowers the end.
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
  }
  if (t0 > t1) return false;
  double a0 = a[0], a1 = a[1];
  b[0] = a0 + t1 * d[0];
  b[1] = a1 + t1 * d[1];
  a[0] = a0 + t0 * d[0];
  a[1] = a1 + t0 * d[1];
  return true;
}

} // namespace

// Draws from the current position to (x, y), the end point excluded, and moves the
// current position there. Wide pens draw a square of the pen's width at every point.
BOOL LineTo(HDC handle, int x, int y) {
  if (PlatformEntry("LineTo", nullptr, "%p,%d,%d", static_cast<void *>(handle), x, y)) return FALSE;
  GdiDC *dc = GdiLookupDC(handle);
  if (!dc) return FALSE;
  POINT from = dc->position;
  // The position moves even when nothing is drawn, as with a hollow pen or a line outside the
  // surface.
  dc->position = {x, y};
  if (!GdiDrawable(*dc) || dc->pen->hollow) return TRUE;
  DWORD value = GdiColorToPixel(dc->surface, dc->pen->color);
  int width = PenWidth(dc->pen);
  // A width of 3 at x = 10 covers 9 to 11; an even width of 4 covers 8 to 11, one more pixel on
  // the low side.
  int half = width / 2;
  long long px = from.x, py = from.y, ex = x, ey = y;
  // A line reaching far outside the surface is first cut to a margin around it, so that
  // the walk stays short.
  long long w = dc->surface.width, h = dc->surface.height;
  // On a 640 by 480 surface this cuts lines whose two extents add up to more than 4480. The margin
  // lies beyond the range in which the walk below draws, so leaving out the end point of a cut
  // line loses no visible pixel.
  if (std::llabs(ex - px) + std::llabs(ey - py) > 4 * (w + h)) {
    double box[4] = {-2.0 - width, -2.0 - width, static_cast<double>(w + 2 + width),
                     static_cast<double>(h + 2 + width)};
    double a[2] = {static_cast<double>(px), static_cast<double>(py)};
    double b[2] = {static_cast<double>(ex), static_cast<double>(ey)};
    if (!ClipSegment(box, a, b)) return TRUE;
    px = std::llround(a[0]);
    py = std::llround(a[1]);
    ex = std::llround(b[0]);
    ey = std::llround(b[1]);
  }
  // Integer line walk with dy kept negative. From (0, 0) to (3, 1), dx = 3, dy = -1 and error
  // starts at 2; the points drawn are (0, 0), (1, 0) and (2, 1).
  long long dx = std::llabs(ex - px), dy = -std::llabs(ey - py);
  int sx = px < ex ? 1 : -1, sy = py < ey ? 1 : -1;
  long long error = dx + dy;
  // Stopping on reaching the end leaves that point undrawn, so joined segments do not draw it
  // twice, and a line of no length draws nothing.
  while (px != ex || py != ey) {
    // Skips points whose square cannot touch the surface, and keeps the casts to int in range.
    if (px >= -width && py >= -width && px < w + width && py < h + width) {
      int ix = static_cast<int>(px), iy = static_cast<int>(py);
      if (width == 1)
        Span(dc->surface, dc->rop2, ix, ix + 1, iy, value);
      else
        FillBox(*dc, ix - half, iy - half, ix - half + width, iy - half + width, value);
    }
    // Both tests use the error from before either step, so one round can move in x and y together,
    // a diagonal step.
    long long e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      px += sx;
    }
    if (e2 <= dx) {
      error += dx;
      py += sy;
    }
  }
  return TRUE;
}

BOOL Rectangle(HDC handle, int left, int top, int right, int bottom) {
  if (PlatformEntry("Rectangle", nullptr, "%p,%d,%d,%d,%d", static_cast<void *>(handle), left, top,
                    right, bottom))
    return FALSE;
  GdiDC *dc = GdiLookupDC(handle);
  if (!dc) return FALSE;
  // Corners may come in either order; the exclusive right and bottom apply after the swap.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (!GdiDrawable(*dc) || left == right || top == bottom) return TRUE;
  int inset = 0;
  if (!dc->pen->hollow) {
    // The outline lies inside the rectangle, the pen's width thick.
    int64_t width = int64_t{right} - left + 1, height = int64_t{bottom} - top + 1;
    // The pen cannot reach past the middle, rounded up. A box 10 wide and 4 high with a pen of 3
    // gets min(3, 11 / 2, 5 / 2) = 2, so the top and bottom strips fill it and the boxes below
    // come out empty. The 64-bit extents keep extreme coordinates from overflowing.
    inset = static_cast<int>(std::min({int64_t{PenWidth(dc->pen)}, width / 2, height / 2}));
    DWORD value = GdiColorToPixel(dc->surface, dc->pen->color);
    FillBox(*dc, left, top, right, top + inset, value);
    FillBox(*dc, left, bottom - inset, right, bottom, value);
    // The sides run between the top and bottom strips, so the corners are not painted again, which
    // a raster operation that reads the destination would show.
    FillBox(*dc, left, top + inset, left + inset, bottom - inset, value);
    FillBox(*dc, right - inset, top + inset, right, bottom - inset, value);
  }
  // The fill starts where the outline ends; with a hollow pen the inset is 0 and it covers the
  // whole rectangle. Both use the context's raster operation.
  if (!dc->brush->hollow)
    FillBox(*dc, left + inset, top + inset, right - inset, bottom - inset,
            GdiColorToPixel(dc->surface, dc->brush->color));
  return TRUE;
}
