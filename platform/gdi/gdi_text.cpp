// GDI text output: glyphs placed at whole-pixel advances, their antialiased coverage
// blended in the text colour into the surface, cells filled in opaque mode, underline and
// strike-out drawn as lines, everything clipped to the surface.
#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/gdi/gdi_font.h"
#include "platform/kernel/trace.h"

namespace {

// Blends coverage in one colour into a surface's pixels.
struct Blender {
  const GdiSurface *surface;
  int bytes;
  DWORD textPixel;
  bool byteChannels; // three 8-bit channels at bits 0, 8 and 16 of a 32-bit pixel
  DWORD channelBits; // the bits of the three channels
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
  b.channelBits = all;
  b.byteChannels = b.bytes == 4 && all == 0xFFFFFF;
  for (int i = 0; i < 3; i++) {
    b.channels[i] = GdiChannelOf(masks[i]);
    b.byteChannels = b.byteChannels && b.channels[i].bits == 8 && b.channels[i].shift % 8 == 0;
    b.textChannel[i] =
        static_cast<int>((b.textPixel >> b.channels[i].shift) & ((1u << b.channels[i].bits) - 1));
  }
  return b;
}

// One row of coverage onto count pixels from p on, four pixels at a time where the
// processor has SSE2. Weights run from 0 (the pixel stays) to 256 (the text colour exactly);
// the byte above the channels is kept.
void BlendByteChannels(const Blender &b, BYTE *p, const uint8_t *coverage, int count) {
  int i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(256);
  const __m128i text = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(b.textPixel)), zero);
  const __m128i keep = _mm_set1_epi32(static_cast<int>(~b.channelBits));
  const __m128i solid = _mm_set1_epi32(static_cast<int>(b.textPixel));
  for (; i + 4 <= count; i += 4) {
    uint32_t four;
    std::memcpy(&four, coverage + i, 4);
    if (four == 0) continue;
    if (four == 0xFFFFFFFF) {
      __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 4 * i));
      __m128i out = _mm_or_si128(solid, _mm_and_si128(keep, dst));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 4 * i), out);
      continue;
    }
    __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);
    c = _mm_add_epi16(c, _mm_srli_epi16(c, 7));
    __m128i pairs = _mm_unpacklo_epi16(c, c);
    __m128i weightLow = _mm_unpacklo_epi32(pairs, pairs);
    __m128i weightHigh = _mm_unpackhi_epi32(pairs, pairs);
    __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 4 * i));
    __m128i low = _mm_unpacklo_epi8(dst, zero), high = _mm_unpackhi_epi8(dst, zero);
    low = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(text, weightLow),
                                       _mm_mullo_epi16(low, _mm_sub_epi16(full, weightLow))),
                         8);
    high = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(text, weightHigh),
                                        _mm_mullo_epi16(high, _mm_sub_epi16(full, weightHigh))),
                          8);
    __m128i out = _mm_packus_epi16(low, high);
    out = _mm_or_si128(_mm_andnot_si128(keep, out), _mm_and_si128(keep, dst));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 4 * i), out);
  }
#endif
  const DWORD textRB = b.textPixel & 0xFF00FF, textG = b.textPixel & 0x00FF00;
  for (; i < count; i++) {
    DWORD a = coverage[i];
    if (a == 0) continue;
    a += a >> 7;
    DWORD dst;
    std::memcpy(&dst, p + 4 * i, 4);
    DWORD rb = ((textRB * a + (dst & 0xFF00FF) * (256 - a)) >> 8) & 0xFF00FF;
    DWORD g = ((textG * a + (dst & 0x00FF00) * (256 - a)) >> 8) & 0x00FF00;
    DWORD out = rb | g | (dst & ~b.channelBits);
    std::memcpy(p + 4 * i, &out, 4);
  }
}

// One row of coverage onto count pixels of any layout from p on.
void BlendAnyLayout(const Blender &b, BYTE *p, const uint8_t *coverage, int count) {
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
  int firstRow = std::max(0, -top), lastRow = std::min<int>(g.rows, s.height - top);
  for (int r = firstRow; r < lastRow; r++) {
    const GdiGlyphRow &row = g.rowSpans[r];
    long long x0 = left + row.x;
    long long c0 = std::max<long long>(x0, 0), c1 = std::min<long long>(x0 + row.length, s.width);
    if (c0 >= c1) continue;
    BYTE *p = s.pixels + static_cast<ptrdiff_t>(top + r) * s.pitch + c0 * b.bytes;
    const uint8_t *coverage = font->coverage.data() + row.coverage + (c0 - x0);
    if (b.byteChannels)
      BlendByteChannels(b, p, coverage, static_cast<int>(c1 - c0));
    else
      BlendAnyLayout(b, p, coverage, static_cast<int>(c1 - c0));
  }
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
  const int64_t *pens = GdiLayoutText(font, bytes, length);
  long long width = pens[length];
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
  // From the first glyph whose ink can reach the left edge to the last that can reach the
  // right one.
  const int64_t *first = std::upper_bound(pens, pens + length, -left - font->inkRightmost);
  for (auto i = static_cast<int>(first - pens); i < length; i++) {
    long long here = left + pens[i];
    if (here + font->inkLeftmost >= s.width) break;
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
  long long width = GdiLayoutText(font, reinterpret_cast<const BYTE *>(text), length)[length];
  size->cx = static_cast<LONG>(std::min<long long>(width, INT32_MAX));
  size->cy = font->ascent + font->descent;
  return TRUE;
}
