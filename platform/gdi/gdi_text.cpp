// GDI text output: glyphs placed at whole-pixel advances, their antialiased coverage
// blended in the text colour into the surface, cells filled in opaque mode, underline and
// strike-out drawn as lines, everything clipped to the surface.
#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi_font.h"
#include "platform/kernel/trace.h"

namespace {

// Blends coverage in one colour into a surface's pixels.
struct Blender {
  const GdiSurface *surface;
  int bytes;
  DWORD textPixel;
  bool byteChannels; // three 8-bit channels at bits 0, 8 and 16 of a 32-bit pixel
  GdiChannel channels[3];
  int textChannel[3]; // the text colour in each channel's bits
};

Blender MakeBlender(const GdiSurface &surface, COLORREF color) {
  Blender b{};
  b.surface = &surface;
  b.bytes = surface.bitsPerPixel / 8;
  b.textPixel = GdiColorToPixel(surface, color);
  DWORD masks[3];
  GdiSurfaceMasks(surface, &masks[0], &masks[1], &masks[2]);
  DWORD all = masks[0] | masks[1] | masks[2];
  b.byteChannels = b.bytes == 4 && all == 0xFFFFFF;
  for (int i = 0; i < 3; i++) {
    b.channels[i] = GdiChannelOf(masks[i]);
    b.byteChannels = b.byteChannels && b.channels[i].bits == 8 && b.channels[i].shift % 8 == 0;
    b.textChannel[i] =
        static_cast<int>((b.textPixel >> b.channels[i].shift) & ((1u << b.channels[i].bits) - 1));
  }
  return b;
}

// One row of coverage onto the pixels from p on.
void BlendRow(const Blender &b, BYTE *p, const uint8_t *coverage, int count) {
  if (b.byteChannels) {
    auto *pixel = reinterpret_cast<DWORD *>(p);
    const DWORD textRB = b.textPixel & 0xFF00FF, textG = b.textPixel & 0x00FF00;
    for (int i = 0; i < count; i++) {
      DWORD a = coverage[i];
      if (a == 0) continue;
      if (a == 255) {
        pixel[i] = b.textPixel;
        continue;
      }
      a += a >> 7; // 0 to 256
      DWORD dst;
      std::memcpy(&dst, pixel + i, 4);
      DWORD rb = dst & 0xFF00FF, g = dst & 0x00FF00;
      rb = ((textRB * a + rb * (256 - a)) >> 8) & 0xFF00FF;
      g = ((textG * a + g * (256 - a)) >> 8) & 0x00FF00;
      DWORD out = rb | g;
      std::memcpy(pixel + i, &out, 4);
    }
    return;
  }
  for (int i = 0; i < count; i++, p += b.bytes) {
    int a = coverage[i];
    if (a == 0) continue;
    if (a == 255) {
      GdiWritePixel(p, b.bytes, b.textPixel);
      continue;
    }
    a += a >> 7;
    DWORD dst = GdiReadPixel(p, b.bytes), out = 0;
    for (int c = 0; c < 3; c++) {
      const GdiChannel &ch = b.channels[c];
      int d = static_cast<int>((dst >> ch.shift) & ((1u << ch.bits) - 1));
      int v = d + (((b.textChannel[c] - d) * a + 128) >> 8);
      out |= static_cast<DWORD>(v) << ch.shift;
    }
    GdiWritePixel(p, b.bytes, out);
  }
}

void DrawGlyph(const Blender &b, const GdiFontData *font, const GdiGlyph &g, long long penX,
               int baseline) {
  const GdiSurface &s = *b.surface;
  long long left = penX + g.left;
  int top = baseline - g.top;
  for (int r = 0; r < g.rows; r++) {
    int y = top + r;
    if (y < 0) continue;
    if (y >= s.height) break;
    long long x0 = std::max<long long>(left + g.rowSpans[2 * r], 0);
    long long x1 = std::min<long long>(left + g.rowSpans[2 * r + 1], s.width);
    if (x0 >= x1) continue;
    const uint8_t *coverage = font->coverage.data() + g.offset + static_cast<size_t>(r) * g.width +
                              static_cast<size_t>(x0 - left);
    BYTE *p = s.pixels + static_cast<ptrdiff_t>(y) * s.pitch + x0 * b.bytes;
    BlendRow(b, p, coverage, static_cast<int>(x1 - x0));
  }
}

// The width of the text in whole pixels.
long long TextWidth(GdiFontData *font, const BYTE *text, int length) {
  long long width = 0;
  for (int i = 0; i < length; i++)
    width += GdiGlyphAdvance(font, text[i]);
  return width;
}

int Clip(long long v, int limit) { return static_cast<int>(std::clamp<long long>(v, -1, limit)); }

} // namespace

BOOL TextOutA(HDC handle, int x, int y, LPCSTR text, int length) {
  PlatformLogCall("TextOutA", "%p,%d,%d,\"%.24s\",%d", static_cast<void *>(handle), x, y,
                  text && length > 0 ? text : "", length);
  if (PlatformFault("TextOutA")) return FALSE;
  GdiDC *dc = GdiLookupDC(handle);
  if (!dc || length < 0 || (!text && length > 0)) return FALSE;
  GdiFontData *font = GdiFontOf(dc->font);
  if (!font) return FALSE;
  const auto *bytes = reinterpret_cast<const BYTE *>(text);
  long long width = TextWidth(font, bytes, length);
  bool updateCP = (dc->textAlign & TA_UPDATECP) != 0;
  long long originX = updateCP ? dc->position.x : x;
  long long originY = updateCP ? dc->position.y : y;
  UINT horizontal = dc->textAlign & (TA_RIGHT | TA_CENTER);
  long long left = horizontal == TA_CENTER  ? originX - width / 2
                   : horizontal == TA_RIGHT ? originX - width
                                            : originX;
  int cell = font->ascent + font->descent;
  UINT vertical = dc->textAlign & TA_BASELINE;
  long long top = vertical == TA_BASELINE ? originY - font->ascent
                  : vertical == TA_BOTTOM ? originY - cell
                                          : originY;
  if (updateCP && horizontal != TA_CENTER) {
    long long moved = horizontal == TA_RIGHT ? originX - width : originX + width;
    dc->position.x = static_cast<LONG>(std::clamp<long long>(moved, INT32_MIN, INT32_MAX));
  }
  if (!GdiDrawable(*dc) || length == 0) return TRUE;
  const GdiSurface &s = dc->surface;
  // Nothing of the text can reach the surface (ink may overhang the cells by up to an em).
  if (top - font->em >= s.height || top + cell + font->em <= 0 || left - font->em >= s.width ||
      left + width + font->em <= 0)
    return TRUE;
  int cellTop = static_cast<int>(top);
  if (dc->backgroundMode == OPAQUE)
    GdiFillBox(s, R2_COPYPEN, Clip(left, s.width), cellTop, Clip(left + width, s.width),
               cellTop + cell, GdiColorToPixel(s, dc->backgroundColor));
  Blender blender = MakeBlender(s, dc->textColor);
  int baseline = cellTop + font->ascent;
  long long pen = left;
  for (int i = 0; i < length; i++) {
    long long here = pen;
    pen += GdiGlyphAdvance(font, bytes[i]);
    const GdiGlyph &ink = font->glyphs[bytes[i]];
    if (here + ink.inkRight <= 0 || baseline - ink.inkBottom <= 0) continue;
    if (here + ink.inkLeft >= s.width || baseline - ink.inkTop >= s.height) continue;
    DrawGlyph(blender, font, GdiRenderGlyph(font, bytes[i]), here, baseline);
  }
  DWORD textPixel = GdiColorToPixel(s, dc->textColor);
  int lineLeft = Clip(left, s.width), lineRight = Clip(left + width, s.width);
  if (font->underline) {
    int lineTop = baseline + font->underlinePosition;
    GdiFillBox(s, R2_COPYPEN, lineLeft, lineTop, lineRight, lineTop + font->underlineThickness,
               textPixel);
  }
  if (font->strikeOut) {
    int lineTop = baseline - font->strikeOutPosition;
    GdiFillBox(s, R2_COPYPEN, lineLeft, lineTop, lineRight, lineTop + font->strikeOutThickness,
               textPixel);
  }
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC handle, LPCSTR text, int length, SIZE *size) {
  PlatformLogCall("GetTextExtentPoint32A", "%p,\"%.24s\",%d", static_cast<void *>(handle),
                  text && length > 0 ? text : "", length);
  if (PlatformFault("GetTextExtentPoint32A")) return FALSE;
  GdiDC *dc = GdiLookupDC(handle);
  if (!dc || !size || length < 0 || (!text && length > 0)) return FALSE;
  GdiFontData *font = GdiFontOf(dc->font);
  if (!font) return FALSE;
  long long width = TextWidth(font, reinterpret_cast<const BYTE *>(text), length);
  size->cx = static_cast<LONG>(std::min<long long>(width, INT32_MAX));
  size->cy = font->ascent + font->descent;
  return TRUE;
}
