// The picture drawn on the CPU into the window's own surface: the frame enlarged by a whole
// number (each pixel a block) and then smoothed to the area, as the GL shader draws it, for
// a display whose GL is itself drawn on the CPU. The smoothing is separable: each frame row
// that the area needs is widened once (blocks, with a blend across each block edge), and
// each area row is one widened row, or a blend of two, written past the cache: the window
// system reads the surface, the program does not. A change of the frame can be drawn alone:
// the area pixels that take any of its pixels.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/host/sdl/sdl_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Along one axis, for each pixel of the area: the frame pixel before it, the one after it
// (the same inside a block and at the frame's edges) and the weight of the one after, in
// 256ths.
struct SharpAxis {
  int frame = 0, scale = 0, area = 0; // what it was made for
  std::vector<int32_t> before, after;
  std::vector<uint16_t> weight;
};

struct SdlSharp {
  SharpAxis x, y;
  std::vector<uint16_t> lanes;   // x.weight, each repeated for the four bytes of a pixel
  int pairsEnd;                  // x pixels before it have a frame pixel after x.before
  std::vector<uint32_t> rows[2]; // two widened frame rows
  int rowOf[2];                  // which frame row each holds, -1 for none
};
SdlSharp gSharp;

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The pixel o of the area samples the enlarged frame (frame × scale pixels) at
// (o + 0.5) × enlarged / area − 0.5, between two enlarged pixels; they belong to frame pixels
// before / scale and (before + 1) / scale, and the weight is the fraction, rounded to 256ths.
// False when the axis was already made for these sizes.
bool MakeAxis(int frame, int scale, int area, SharpAxis *axis) {
  if (axis->frame == frame && axis->scale == scale && axis->area == area) return false;
  axis->frame = frame, axis->scale = scale, axis->area = area;
  axis->before.resize(static_cast<size_t>(area));
  axis->after.resize(static_cast<size_t>(area));
  axis->weight.resize(static_cast<size_t>(area));
  int64_t denominator = 2 * static_cast<int64_t>(area);
  auto clamp = [frame](int64_t i) {
    return static_cast<int32_t>(i < 0 ? 0 : i >= frame ? frame - 1 : i);
  };
  for (int o = 0; o < area; o++) {
    int64_t numerator = (2 * static_cast<int64_t>(o) + 1) * frame * scale - area;
    int64_t enlarged = FloorDiv(numerator, denominator);
    int64_t fraction = numerator - enlarged * denominator;
    int32_t before = clamp(FloorDiv(enlarged, scale)), after = clamp(FloorDiv(enlarged + 1, scale));
    int weight = static_cast<int>((fraction * 256 + denominator / 2) / denominator);
    if (before == after || weight == 0) after = before, weight = 0;
    if (weight == 256) before = after, weight = 0;
    axis->before[static_cast<size_t>(o)] = before;
    axis->after[static_cast<size_t>(o)] = after;
    axis->weight[static_cast<size_t>(o)] = static_cast<uint16_t>(weight);
  }
  return true;
}

// a and b blended, b weighing w / 256, each byte rounded.
inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t w) {
  uint32_t redBlue = ((a & 0xFF00FFu) * (256 - w) + (b & 0xFF00FFu) * w + 0x800080u) >> 8;
  uint32_t greenTop = ((a >> 8 & 0xFF00FFu) * (256 - w) + (b >> 8 & 0xFF00FFu) * w + 0x800080u);
  return (redBlue & 0xFF00FFu) | (greenTop & 0xFF00FF00u);
}

#if defined(__SSE2__)
// Four pixels of a and b blended, b weighing the 16-bit lanes of wLow (pixels 0 and 1) and
// of wHigh (2 and 3).
inline __m128i Blend4(__m128i a, __m128i b, __m128i wLow, __m128i wHigh) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), whole = _mm_set1_epi16(256);
  auto part = [&](__m128i x, __m128i y, __m128i w) {
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(x, _mm_sub_epi16(whole, w)), _mm_mullo_epi16(y, w));
    return _mm_srli_epi16(_mm_add_epi16(sum, half), 8);
  };
  return _mm_packus_epi16(part(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), wLow),
                          part(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), wHigh));
}
#endif

void PrepareWidening() {
  const SharpAxis &x = gSharp.x;
  gSharp.lanes.resize(4 * x.weight.size());
  for (size_t o = 0; o < x.weight.size(); o++)
    for (size_t k = 0; k < 4; k++)
      gSharp.lanes[4 * o + k] = x.weight[o];
  // x.before never decreases: the pixels that take the frame's last one end the row.
  gSharp.pairsEnd = x.area;
  while (gSharp.pairsEnd > 0 && x.before[static_cast<size_t>(gSharp.pairsEnd) - 1] >= x.frame - 1)
    gSharp.pairsEnd--;
}

// Area pixels from..to − 1 of a frame row widened. The frame pixel after a pixel's own is
// read with it for every pixel (its weight is 0 inside a block), a pair at a time, except at
// the row's end.
void WidenRow(const uint32_t *in, uint32_t *out, int from, int to) {
  const SharpAxis &x = gSharp.x;
  const int32_t *before = x.before.data();
  int o = from;
#if defined(__SSE2__)
  const uint16_t *lanes = gSharp.lanes.data();
  for (int end = std::min(to, gSharp.pairsEnd); o + 4 <= end; o += 4) {
    auto pair = [&](int k) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + before[o + k]));
    };
    // Pixels 0 and 1, then 2 and 3: their frame pixels before in the low half, after in the high.
    __m128i low = _mm_shuffle_epi32(_mm_unpacklo_epi64(pair(0), pair(1)), _MM_SHUFFLE(3, 1, 2, 0));
    __m128i high = _mm_shuffle_epi32(_mm_unpacklo_epi64(pair(2), pair(3)), _MM_SHUFFLE(3, 1, 2, 0));
    __m128i first = _mm_unpacklo_epi64(low, high), second = _mm_unpackhi_epi64(low, high);
    const auto *w = reinterpret_cast<const __m128i *>(lanes + 4 * o);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o),
                     Blend4(first, second, _mm_loadu_si128(w), _mm_loadu_si128(w + 1)));
  }
#endif
  for (; o < to; o++) {
    auto i = static_cast<size_t>(o);
    out[o] = Blend(in[before[i]], in[x.after[i]], x.weight[i]);
  }
}

// The area pixels along an axis that take any of the frame pixels first..last: those from
// the first whose pixel after is at or past first to the last whose pixel before is at or
// before last (both never decrease), as [*from, *to).
void Affected(const SharpAxis &axis, int first, int last, int *from, int *to) {
  *from = static_cast<int>(std::lower_bound(axis.after.begin(), axis.after.end(), first) -
                           axis.after.begin());
  *to = static_cast<int>(std::upper_bound(axis.before.begin(), axis.before.end(), last) -
                         axis.before.begin());
}

// The widened frame row (area pixels from..to − 1), from the two kept when it is one of
// them.
const uint32_t *Widened(const uint32_t *frame, int rowPixels, int row, int from, int to) {
  for (int i = 0; i < 2; i++)
    if (gSharp.rowOf[i] == row) return gSharp.rows[i].data();
  // Rows are asked for in order: the one kept from further up is not needed again.
  int i = gSharp.rowOf[0] < gSharp.rowOf[1] ? 0 : 1;
  WidenRow(frame + static_cast<ptrdiff_t>(row) * rowPixels, gSharp.rows[i].data(), from, to);
  gSharp.rowOf[i] = row;
  return gSharp.rows[i].data();
}

// One area row: row a, or a and b blended with b weighing w / 256.
void WriteRow(const uint32_t *a, const uint32_t *b, uint32_t w, uint32_t *out, int n) {
  int o = 0;
#if defined(__SSE2__)
  // Up to the first 16-byte boundary one at a time, then four at a time around the cache.
  for (; o < n && reinterpret_cast<uintptr_t>(out + o) % 16 != 0; o++)
    out[o] = w ? Blend(a[o], b[o], w) : a[o];
  __m128i lanes = _mm_set1_epi16(static_cast<short>(w));
  for (; o + 4 <= n; o += 4) {
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + o));
    if (w)
      first =
          Blend4(first, _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + o)), lanes, lanes);
    _mm_stream_si128(reinterpret_cast<__m128i *>(out + o), first);
  }
#endif
  for (; o < n; o++)
    out[o] = w ? Blend(a[o], b[o], w) : a[o];
}

} // namespace

SDL_Rect SdlSharpDraw(const uint32_t *frame, int width, int height, int rowPixels, int scale,
                      uint32_t *out, int outRowPixels, int outWidth, int outHeight,
                      const SDL_Rect *changed) {
  if (width <= 0 || height <= 0 || scale <= 0 || outWidth <= 0 || outHeight <= 0) return {};
  MakeAxis(height, scale, outHeight, &gSharp.y);
  if (MakeAxis(width, scale, outWidth, &gSharp.x)) {
    PrepareWidening();
    for (std::vector<uint32_t> &row : gSharp.rows)
      row.resize(static_cast<size_t>(outWidth));
  }
  SDL_Rect drawn{0, 0, outWidth, outHeight};
  if (changed) {
    int left = std::max(changed->x, 0), top = std::max(changed->y, 0);
    int right = std::min(changed->x + changed->w, width) - 1;
    int bottom = std::min(changed->y + changed->h, height) - 1;
    if (left > right || top > bottom) return {};
    int from, to;
    Affected(gSharp.x, left, right, &from, &to);
    drawn.x = from, drawn.w = to - from;
    Affected(gSharp.y, top, bottom, &from, &to);
    drawn.y = from, drawn.h = to - from;
  }
  gSharp.rowOf[0] = gSharp.rowOf[1] = -1; // a new frame, or another part of it
  const SharpAxis &y = gSharp.y;
  int from = drawn.x, to = drawn.x + drawn.w;
  for (int o = drawn.y; o < drawn.y + drawn.h; o++) {
    auto i = static_cast<size_t>(o);
    const uint32_t *a = Widened(frame, rowPixels, y.before[i], from, to);
    const uint32_t *b = y.weight[i] ? Widened(frame, rowPixels, y.after[i], from, to) : a;
    WriteRow(a + from, b + from, y.weight[i], out + static_cast<ptrdiff_t>(o) * outRowPixels + from,
             drawn.w);
  }
#if defined(__SSE2__)
  _mm_sfence(); // the streamed rows are in memory before the window system is told of them
#endif
  return drawn;
}
