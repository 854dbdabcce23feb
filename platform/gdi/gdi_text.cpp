// GDI text output: glyphs placed at whole-pixel advances, their antialiased coverage
// blended in the text colour into the surface, cells filled in opaque mode, underline and
// strike-out drawn as lines, everything clipped to the surface.
#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define INVITRO_X86 1
#endif

#include "platform/gdi/gdi_font.h"
#include "platform/kernel/trace.h"

namespace {

// Blends coverage in one colour into a surface's pixels.
struct Blender {
  // Borrowed, so the surface must outlive the blender.
  const GdiSurface *surface;
  int bytes;
  DWORD textPixel;
  bool byteChannels; // three 8-bit channels at bits 0, 8 and 16 of a 32-bit pixel
  DWORD channelBits; // the bits of the three channels
  GdiChannel channels[3];
  int textChannel[3]; // the text colour in each channel's bits
};

// Works out once per call what each pixel needs. The byte path requires three 8-bit channels on
// byte boundaries filling the low 24 bits of a 4-byte pixel; their order does not matter, because
// textPixel is already in the surface's layout.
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
    // For a 5-6-5 green mask of 0x07E0 the shift is 5 and the width 6, so this takes (pixel >> 5)
    // & 63.
    b.textChannel[i] =
        static_cast<int>((b.textPixel >> b.channels[i].shift) & ((1u << b.channels[i].bits) - 1));
  }
  return b;
}

// One row of coverage onto count pixels from p on, four pixels at a time where the
// processor has SSE2. Weights run from 0 (the pixel stays) to 256 (the text colour exactly);
// the byte above the channels is kept.
#ifdef INVITRO_X86
// Eight pixels at a time, on processors with AVX2; returns how many pixels it did.
__attribute__((target("avx2"))) int BlendEight(const Blender &b, BYTE *p, const uint8_t *coverage,
                                               int count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i full = _mm256_set1_epi16(256);
  const __m256i text = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(b.textPixel)), zero);
  const __m256i keep = _mm256_set1_epi32(static_cast<int>(~b.channelBits));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, coverage + i, 8);
    if (eight == 0) continue;
    __m256i c = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(eight)));
    // Turns coverage 0 to 255 into a weight of 0 to 256: 127 stays 127, 128 becomes 129 and 255
    // becomes 256. Without this step full coverage would leave a trace of the old pixel.
    c = _mm256_add_epi32(c, _mm256_srli_epi32(c, 7));
    // Copies each weight into both 16-bit halves of its 32-bit lane; the unpacks below then give
    // four equal weights per pixel. They work within 128-bit halves, just as the unpacks of dst
    // do, so weights and pixels stay paired and the final pack restores the pixel order.
    __m256i pairs = _mm256_or_si256(c, _mm256_slli_epi32(c, 16));
    __m256i weightLow = _mm256_unpacklo_epi32(pairs, pairs);
    __m256i weightHigh = _mm256_unpackhi_epi32(pairs, pairs);
    __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 4 * i));
    __m256i low = _mm256_unpacklo_epi8(dst, zero), high = _mm256_unpackhi_epi8(dst, zero);
    // The weights sum to 256, so a channel's total is at most 255 * 256 = 65280 and fits an
    // unsigned 16-bit lane. Text 200 over 100 at weight 129 gives 25800 + 12700 = 38500, which
    // shifts down to 150.
    low = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(text, weightLow),
                         _mm256_mullo_epi16(low, _mm256_sub_epi16(full, weightLow))),
        8);
    high = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(text, weightHigh),
                         _mm256_mullo_epi16(high, _mm256_sub_epi16(full, weightHigh))),
        8);
    __m256i out = _mm256_packus_epi16(low, high);
    out = _mm256_or_si256(_mm256_andnot_si256(keep, out), _mm256_and_si256(keep, dst));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 4 * i), out);
  }
  return i;
}

// Decided once during static initialisation. The init call comes first because this may run before
// the compiler's runtime has set up its processor data.
const bool kHaveAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// Each stage goes on from the i the last one left: with AVX2, 15 pixels go as eight, then four,
// then three single ones. Without the x86 paths the last loop does the whole row.
void BlendByteChannels(const Blender &b, BYTE *p, const uint8_t *coverage, int count) {
  int i = 0;
#ifdef INVITRO_X86
  if (kHaveAvx2 && count >= 8) i = BlendEight(b, p, coverage, count);
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(256);
  const __m128i text = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(b.textPixel)), zero);
  const __m128i keep = _mm_set1_epi32(static_cast<int>(~b.channelBits));
  const __m128i solid = _mm_set1_epi32(static_cast<int>(b.textPixel));
  for (; i + 4 <= count; i += 4) {
    uint32_t four;
    std::memcpy(&four, coverage + i, 4);
    if (four == 0) continue;
    // Four fully covered pixels need no arithmetic; the old pixels are loaded just for the byte
    // above the channels.
    if (four == 0xFFFFFFFF) {
      __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 4 * i));
      __m128i out = _mm_or_si128(solid, _mm_and_si128(keep, dst));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 4 * i), out);
      continue;
    }
    __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);
    c = _mm_add_epi16(c, _mm_srli_epi16(c, 7));
    // Weights w0 w1 w2 w3 become w0 w0 w1 w1 and so on, then four copies each, one for each byte
    // of a pixel widened to 16 bits.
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
  // The outer two channels are blended in one multiplication: 16 bits apart, each has room for its
  // product of at most 65280, so neither spills into the other. The middle channel goes
  // separately.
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
    // Full coverage needs no read of the old pixel.
    if (a == 255) {
      WritePixel(p, b.bytes, b.textPixel);
      continue;
    }
    a += a >> 7;
    DWORD dst = ReadPixel(p, b.bytes), out = 0;
    for (int c = 0; c < 3; c++) {
      const GdiChannel &ch = b.channels[c];
      int d = static_cast<int>((dst >> ch.shift) & ((1u << ch.bits) - 1));
      // Moves the old value towards the text's, rounding to nearest. From 31 to 0 at weight 129:
      // (-31 * 129 + 128) >> 8 is -16, giving 15. The result stays between the two values, so it
      // cannot overflow its channel.
      int v = d + (((b.textChannel[c] - d) * a + 128) >> 8);
      out |= static_cast<DWORD>(v) << ch.shift;
    }
    WritePixel(p, b.bytes, out);
  }
}

// Draws the glyph's stored row spans, each clipped to the surface by itself. The pen is 64-bit so
// that a long text starting far outside does not wrap around.
void DrawGlyph(const Blender &b, const GdiFontData *font, const GdiGlyph &g, long long penX,
               int baseline) {
  const GdiSurface &s = *b.surface;
  long long left = penX + g.left;
  int top = baseline - g.top;
  // With top at -3 drawing starts at row 3; with top at 475 on a surface 480 high it stops before
  // row 5.
  int firstRow = std::max(0, -top), lastRow = std::min<int>(g.rows, s.height - top);
  for (int r = firstRow; r < lastRow; r++) {
    const GdiGlyphRow &row = g.rowSpans[r];
    long long x0 = left + row.x;
    // A span of 10 at x0 = -2 is cut to columns 0 to 8 (exclusive), and its coverage is then read
    // from the third byte on.
    long long c0 = std::max<long long>(x0, 0), c1 = std::min<long long>(x0 + row.length, s.width);
    if (c0 >= c1) continue;
    BYTE *p = s.pixels + static_cast<ptrdiff_t>(top + r) * s.pitch + c0 * b.bytes;
    const uint8_t *coverage = font->coverage.data() + row.coverage + (c0 - x0);
    int count = static_cast<int>(c1 - c0);
    // A row not cut on the right may run on into its zero padding while the surface
    // lasts: zero coverage leaves a pixel as it is.
    int grouped = (count + kGdiRowPadding) & ~kGdiRowPadding;
    // A row cut on the right keeps its exact count, because the coverage after it is ink that
    // belongs past the edge.
    if (c1 == x0 + row.length && c0 + grouped <= s.width) count = grouped;
    if (b.byteChannels)
      BlendByteChannels(b, p, coverage, count);
    else
      BlendAnyLayout(b, p, coverage, count);
  }
}

// The call log shows the first 24 characters of a text (which need not end in a NUL).
int LoggedLength(const char *text, int length) { return text ? std::clamp(length, 0, 24) : 0; }

// Narrows a 64-bit position to int for GdiFillBox without wrapping. The values just outside the
// surface, -1 and limit, are kept as ends, so a span wholly to one side comes out empty or off the
// surface.
int Clip(long long v, int limit) { return static_cast<int>(std::clamp<long long>(v, -1, limit)); }

} // namespace

BOOL TextOutA(HDC handle, int x, int y, LPCSTR text, int length) {
  // A true answer ends the call as failed before the handle is resolved or the position moved.
  if (PlatformEntry("TextOutA", nullptr, "%p,%d,%d,\"%.*s\",%d", static_cast<void *>(handle), x, y,
                    LoggedLength(text, length), text ? text : "", length))
    return FALSE;
  GdiDC *dc = GdiLookupDC(handle);
  if (!dc || length < 0 || (!text && length > 0)) return FALSE;
  GdiFontData *font = GdiFontOf(dc->font);
  if (!font) return FALSE;
  const auto *bytes = reinterpret_cast<const BYTE *>(text);
  const int64_t *pens = GdiLayoutText(font, bytes, length);
  // Entry i is the offset of character i from the text's left edge, and the entry after the last
  // character is the whole width.
  long long width = pens[length];
  bool updateCP = (dc->textAlign & TA_UPDATECP) != 0;
  long long originX = updateCP ? dc->position.x : x;
  long long originY = updateCP ? dc->position.y : y;
  // TA_CENTER contains the TA_RIGHT bit, so the masked value is compared whole; testing the single
  // bit would take centred text for right-aligned. TA_BASELINE and TA_BOTTOM below are related in
  // the same way.
  UINT horizontal = dc->textAlign & (TA_RIGHT | TA_CENTER);
  long long left = horizontal == TA_CENTER  ? originX - width / 2
                   : horizontal == TA_RIGHT ? originX - width
                                            : originX;
  int cell = font->ascent + font->descent;
  UINT vertical = dc->textAlign & TA_BASELINE;
  long long top = vertical == TA_BASELINE ? originY - font->ascent
                  : vertical == TA_BOTTOM ? originY - cell
                                          : originY;
  // Done before the drawable test, so a context that merely measures moves its position too. From
  // 100 with width 30, left-aligned text moves it to 130 and right-aligned text to 70; centred
  // text leaves it.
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
  // The rejection above leaves top within a cell and an em of the surface, so it fits an int.
  int cellTop = static_cast<int>(top);
  // The cells are filled before any glyph, since the antialiased edges blend with what is already
  // there.
  if (dc->backgroundMode == OPAQUE)
    GdiFillBox(s, R2_COPYPEN, Clip(left, s.width), cellTop, Clip(left + width, s.width),
               cellTop + cell, GdiColorToPixel(s, dc->backgroundColor));
  Blender blender = MakeBlender(s, dc->textColor);
  int baseline = cellTop + font->ascent;
  // From the first glyph whose ink can reach the left edge to the last that can reach the
  // right one.
  const int64_t *first = std::upper_bound(pens, pens + length, -left - font->inkRightmost);
  // The search found the first pen above -left - inkRightmost: with left -100 and inkRightmost 12,
  // the first above 88. It relies on the pens not decreasing, as does the break below.
  for (auto i = static_cast<int>(first - pens); i < length; i++) {
    long long here = left + pens[i];
    if (here + font->inkLeftmost >= s.width) break;
    // Indexed by unsigned byte, so characters from 128 up do not turn negative. The glyph's own
    // ink box is tested before GdiRenderGlyph is called, so glyphs off the surface are not asked
    // for.
    const GdiGlyph &ink = font->glyphs[bytes[i]];
    if (here + ink.inkRight <= 0 || baseline - ink.inkBottom <= 0) continue;
    if (here + ink.inkLeft >= s.width || baseline - ink.inkTop >= s.height) continue;
    DrawGlyph(blender, font, GdiRenderGlyph(font, bytes[i]), here, baseline);
  }
  DWORD textPixel = GdiColorToPixel(s, dc->textColor);
  // The lines span the full advance width, spaces included, rather than the ink.
  int lineLeft = Clip(left, s.width), lineRight = Clip(left + width, s.width);
  if (font->underline) {
    int lineTop = baseline + font->underlinePosition;
    GdiFillBox(s, R2_COPYPEN, lineLeft, lineTop, lineRight, lineTop + font->underlineThickness,
               textPixel);
  }
  if (font->strikeOut) {
    // The strike-out position counts upwards from the baseline, the underline position downwards.
    int lineTop = baseline - font->strikeOutPosition;
    GdiFillBox(s, R2_COPYPEN, lineLeft, lineTop, lineRight, lineTop + font->strikeOutThickness,
               textPixel);
  }
  return TRUE;
}

// Takes the width from the same layout as TextOutA, so the extent equals the distance text output
// advances by. The context need not be drawable.
BOOL GetTextExtentPoint32A(HDC handle, LPCSTR text, int length, SIZE *size) {
  if (PlatformEntry("GetTextExtentPoint32A", nullptr, "%p,\"%.*s\",%d", static_cast<void *>(handle),
                    LoggedLength(text, length), text ? text : "", length))
    return FALSE;
  GdiDC *dc = GdiLookupDC(handle);
  if (!dc || !size || length < 0 || (!text && length > 0)) return FALSE;
  GdiFontData *font = GdiFontOf(dc->font);
  if (!font) return FALSE;
  long long width = GdiLayoutText(font, reinterpret_cast<const BYTE *>(text), length)[length];
  size->cx = static_cast<LONG>(std::min<long long>(width, INT32_MAX));
  size->cy = font->ascent + font->descent;
  return TRUE;
}
