// IDirectDrawSurface7::BltFast: a copy of a rectangle between two surfaces of the same
// pixel size, opaque or leaving out the source's colour-key pixels. No stretching, no
// clipping: a rectangle that does not lie inside both surfaces is refused.
#include <cstdio>
#include <cstring>

#include "platform/ddraw/ddraw_internal.h"
#include "platform/kernel/trace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---- Keyed rows: a pixel equal to the key is left out -------------------------------------
// Each vector step loads 16 bytes of source and destination, keeps the destination where
// the source equals the key and stores the blend back.

template <class Pixel> static void KeyedRowScalar(uint8_t *d, const uint8_t *s, int n, Pixel key) {
  for (int i = 0; i < n; i++) {
    Pixel v;
    std::memcpy(&v, s + i * sizeof(Pixel), sizeof(Pixel));
    if (v != key) std::memcpy(d + i * sizeof(Pixel), &v, sizeof(Pixel));
  }
}

#if defined(__SSE2__)
static inline __m128i Load(const uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
static inline void Store(uint8_t *p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

template <class Pixel> static inline __m128i Splat(Pixel key) {
  if constexpr (sizeof(Pixel) == 4) return _mm_set1_epi32(static_cast<int>(key));
  if constexpr (sizeof(Pixel) == 2) return _mm_set1_epi16(static_cast<short>(key));
  if constexpr (sizeof(Pixel) == 1) return _mm_set1_epi8(static_cast<char>(key));
}

template <class Pixel> static inline __m128i Equal(__m128i a, __m128i b) {
  if constexpr (sizeof(Pixel) == 4) return _mm_cmpeq_epi32(a, b);
  if constexpr (sizeof(Pixel) == 2) return _mm_cmpeq_epi16(a, b);
  if constexpr (sizeof(Pixel) == 1) return _mm_cmpeq_epi8(a, b);
}

// Source where it differs from the key, destination where it equals it.
template <class Pixel> static inline void KeyedVector(uint8_t *d, const uint8_t *s, __m128i k) {
  __m128i source = Load(s), isKey = Equal<Pixel>(source, k);
  Store(d, _mm_or_si128(_mm_andnot_si128(isKey, source), _mm_and_si128(isKey, Load(d))));
}

template <class Pixel> static void KeyedRow(uint8_t *d, const uint8_t *s, int n, Pixel key) {
  constexpr int kPerVector = 16 / sizeof(Pixel);
  __m128i k = Splat(key);
  int i = 0;
  for (; i + 2 * kPerVector <= n; i += 2 * kPerVector) {
    KeyedVector<Pixel>(d + i * sizeof(Pixel), s + i * sizeof(Pixel), k);
    KeyedVector<Pixel>(d + i * sizeof(Pixel) + 16, s + i * sizeof(Pixel) + 16, k);
  }
  for (; i + kPerVector <= n; i += kPerVector)
    KeyedVector<Pixel>(d + i * sizeof(Pixel), s + i * sizeof(Pixel), k);
  KeyedRowScalar<Pixel>(d + i * sizeof(Pixel), s + i * sizeof(Pixel), n - i, key);
}
#else
template <class Pixel> static void KeyedRow(uint8_t *d, const uint8_t *s, int n, Pixel key) {
  KeyedRowScalar<Pixel>(d, s, n, key);
}
#endif

// Any pixel size and a key range low..high, one pixel at a time; also the path for a
// source and destination that overlap within a row, walked in the safe direction.
static void KeyedRowGeneral(uint8_t *d, const uint8_t *s, int n, int bytes, uint32_t low,
                            uint32_t high, bool backwards) {
  for (int j = 0; j < n; j++) {
    int i = backwards ? n - 1 - j : j;
    uint32_t v = ReadPixel(s + i * bytes, bytes);
    if (v < low || v > high) std::memcpy(d + i * bytes, s + i * bytes, bytes);
  }
}

static bool RangeInside(const RECT &r, int width, int height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width &&
         r.bottom <= height;
}

HRESULT IDirectDrawSurface7::BltFast(DWORD x, DWORD y, IDirectDrawSurface7 *source,
                                     RECT *sourceRect, DWORD transfer) {
  // The source is not named: surface addresses differ from run to run, the log must not.
  char rect[64] = "null";
  if (sourceRect && PlatformCallLogEnabled())
    std::snprintf(rect, sizeof rect, "{%d,%d,%d,%d}", static_cast<int>(sourceRect->left),
                  static_cast<int>(sourceRect->top), static_cast<int>(sourceRect->right),
                  static_cast<int>(sourceRect->bottom));
  HRESULT fault;
  if (PlatformEntry("IDirectDrawSurface7::BltFast", &fault, "%u,%u,%s,%#x", x, y, rect, transfer))
    return fault;
  if (!source || (transfer & ~(DDBLTFAST_WAIT | DDBLTFAST_SRCCOLORKEY)) != 0)
    return DDERR_INVALIDPARAMS;
  if (lost || source->lost) return DDERR_SURFACELOST;
  // A locked surface or one whose device context is lent cannot be blitted; waiting would
  // not help, since only this thread could end the lock.
  if (locks || source->locks || dc || source->dc) return DDERR_SURFACEBUSY;
  if (!pixels || !source->pixels) return DDERR_INVALIDOBJECT;
  int bytes = DDrawBytesPerPixel(this);
  if (bytes != DDrawBytesPerPixel(source) || bytes < 1 || bytes > 4)
    return DDERR_INVALIDPIXELFORMAT;
  bool keyed = (transfer & DDBLTFAST_SRCCOLORKEY) != 0;
  if (keyed && !source->hasSourceKey) return DDERR_NOCOLORKEY;

  RECT r = sourceRect ? *sourceRect : RECT{0, 0, source->width, source->height};
  if (!RangeInside(r, source->width, source->height)) return DDERR_INVALIDRECT;
  int w = r.right - r.left, h = r.bottom - r.top;
  if (x > static_cast<DWORD>(width) || y > static_cast<DWORD>(height) ||
      w > width - static_cast<int>(x) || h > height - static_cast<int>(y))
    return DDERR_INVALIDRECT;

  bool covers = !keyed && source != this &&
                DDrawCoversSurface(this, static_cast<int>(x), static_cast<int>(y), w, h);
  if (DDrawLeavesOut(this, source, covers)) return DD_OK;
  DDrawBeforeWrite(this);
  DDrawPayOwedFill(source);
  if (covers)
    fillOwed = false; // every pixel is written over
  else
    DDrawPayOwedFill(this);
  const uint8_t *from = source->pixels + static_cast<ptrdiff_t>(r.top) * source->pitch +
                        static_cast<ptrdiff_t>(r.left) * bytes;
  uint8_t *to = pixels + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * bytes;
  ptrdiff_t fromPitch = source->pitch, toPitch = pitch;
  size_t rowBytes = static_cast<size_t>(w) * bytes;

  // Within one surface the rows are walked so that no source row is overwritten before it
  // is read; a leftward-moving row is copied pixel by pixel from the right.
  bool same = source->pixels == pixels;
  bool upwards = same && to > from;
  bool backwards = same && to > from && to < from + rowBytes;
  if (upwards) {
    from += (h - 1) * fromPitch;
    to += (h - 1) * toPitch;
    fromPitch = -fromPitch;
    toPitch = -toPitch;
  }

  if (!keyed) {
    if (!same && rowBytes == static_cast<size_t>(pitch) && pitch == source->pitch) {
      std::memcpy(to, from, rowBytes * h); // both surfaces' rows are contiguous
      return DD_OK;
    }
    for (int row = 0; row < h; row++, from += fromPitch, to += toPitch) {
      if (same)
        std::memmove(to, from, rowBytes);
      else
        std::memcpy(to, from, rowBytes);
    }
    return DD_OK;
  }

  uint32_t low = source->sourceKey.dwColorSpaceLowValue;
  uint32_t high = source->sourceKey.dwColorSpaceHighValue;
  // One key value that a pixel of this size can hold takes the vector rows.
  uint32_t largest = bytes == 4 ? UINT32_MAX : (1u << (8 * bytes)) - 1;
  bool single = low == high && low <= largest && !backwards && bytes != 3;
  for (int row = 0; row < h; row++, from += fromPitch, to += toPitch) {
    if (!single) {
      KeyedRowGeneral(to, from, w, bytes, low, high, backwards);
    } else if (bytes == 4) {
      KeyedRow<uint32_t>(to, from, w, low);
    } else if (bytes == 2) {
      KeyedRow<uint16_t>(to, from, w, static_cast<uint16_t>(low));
    } else {
      KeyedRow<uint8_t>(to, from, w, static_cast<uint8_t>(low));
    }
  }
  return DD_OK;
}
