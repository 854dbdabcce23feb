// The vector loops of the yuv4mpeg2 conversion for the 32-bit layout with blue in the low
// byte, written once over a vector type: SSE2 (one group of 16 pixels a step) and AVX2 (two
// groups side by side, one in each 128-bit half). Included by capture_output.cpp and by
// y4m_avx2.cpp, which is compiled for AVX2; everything here has internal linkage so that
// the AVX2 code never stands in for the SSE2 code.
//
// The planes are stored as usual, or (kAround) with stores that go around the cache, for
// planes that nobody reads soon; those need rows on 16-byte boundaries and an _mm_sfence
// before another thread reads them.
//
// Each pixel is taken as two 16-bit pairs, (blue, red) and (green, unused byte), so that one
// _mm_madd_epi16 weighs two channels at once. The results are exact integers: the same bytes
// as the scalar formulas of capture_output.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

namespace {

// The low 8 bytes of v at to, around the cache where the processor can.
inline void StreamLow8(uint8_t *to, __m128i v) {
#if defined(__x86_64__)
  _mm_stream_si64(reinterpret_cast<long long *>(to), _mm_cvtsi128_si64(v));
#else
  _mm_storel_epi64(reinterpret_cast<__m128i *>(to), v);
#endif
}

struct Sse2Vectors {
  using V = __m128i;
  static constexpr int kGroups = 1;
  // Four pixels at p (and, with two groups, four more at p + 16).
  static V Load(const uint32_t *p) { return _mm_loadu_si128(reinterpret_cast<const V *>(p)); }
  static V Set(int v) { return _mm_set1_epi32(v); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
  static V Madd(V a, V b) { return _mm_madd_epi16(a, b); }
  static V HighBytes16(V a) { return _mm_srli_epi16(a, 8); }
  static V Shift32Right8(V a) { return _mm_srli_epi32(a, 8); }
  static V Shift32Right10(V a) { return _mm_srai_epi32(a, 10); }
  static V Packs32(V a, V b) { return _mm_packs_epi32(a, b); }
  static V Packus16(V a, V b) { return _mm_packus_epi16(a, b); }
  static V DoubleLow8(V a) { return _mm_unpacklo_epi8(a, a); }
  static V DoubleHigh8(V a) { return _mm_unpackhi_epi8(a, a); }
  // 32-bit lanes 0, 2 of a and of b, and lanes 1, 3 of both.
  static V Even(V a, V b) {
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  }
  static V Odd(V a, V b) {
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  }
  // 16 bytes of each group at to + group × stride.
  static void Store16(uint8_t *to, V v, ptrdiff_t) {
    _mm_storeu_si128(reinterpret_cast<V *>(to), v);
  }
  // The low 8 bytes of each group at to + group × stride.
  static void Store8(uint8_t *to, V v, ptrdiff_t) {
    _mm_storel_epi64(reinterpret_cast<V *>(to), v);
  }
  // The same around the cache; to on a 16-byte boundary.
  static void Stream16(uint8_t *to, V v, ptrdiff_t) {
    _mm_stream_si128(reinterpret_cast<V *>(to), v);
  }
  static void Stream8(uint8_t *to, V v, ptrdiff_t) { StreamLow8(to, v); }
};

#if defined(__AVX2__)
struct Avx2Vectors {
  using V = __m256i;
  static constexpr int kGroups = 2;
  static V Load(const uint32_t *p) {
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  }
  static V Set(int v) { return _mm256_set1_epi32(v); }
  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static V Madd(V a, V b) { return _mm256_madd_epi16(a, b); }
  static V HighBytes16(V a) { return _mm256_srli_epi16(a, 8); }
  static V Shift32Right8(V a) { return _mm256_srli_epi32(a, 8); }
  static V Shift32Right10(V a) { return _mm256_srai_epi32(a, 10); }
  static V Packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
  static V Packus16(V a, V b) { return _mm256_packus_epi16(a, b); }
  static V DoubleLow8(V a) { return _mm256_unpacklo_epi8(a, a); }
  static V DoubleHigh8(V a) { return _mm256_unpackhi_epi8(a, a); }
  static V Even(V a, V b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  }
  static V Odd(V a, V b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  }
  static void Store16(uint8_t *to, V v, ptrdiff_t stride) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + stride), _mm256_extracti128_si256(v, 1));
  }
  static void Store8(uint8_t *to, V v, ptrdiff_t stride) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(to), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(to + stride), _mm256_extracti128_si256(v, 1));
  }
  static void Stream16(uint8_t *to, V v, ptrdiff_t stride) {
    _mm_stream_si128(reinterpret_cast<__m128i *>(to), _mm256_castsi256_si128(v));
    _mm_stream_si128(reinterpret_cast<__m128i *>(to + stride), _mm256_extracti128_si256(v, 1));
  }
  static void Stream8(uint8_t *to, V v, ptrdiff_t stride) {
    StreamLow8(to, _mm256_castsi256_si128(v));
    StreamLow8(to + stride, _mm256_extracti128_si256(v, 1));
  }
};
#endif

// The stores of the loops: as usual, or around the cache.
template <class T, bool kAround> void Put16(uint8_t *to, typename T::V v, ptrdiff_t stride) {
  if constexpr (kAround)
    T::Stream16(to, v, stride);
  else
    T::Store16(to, v, stride);
}
template <class T, bool kAround> void Put8(uint8_t *to, typename T::V v, ptrdiff_t stride) {
  if constexpr (kAround)
    T::Stream8(to, v, stride);
  else
    T::Store8(to, v, stride);
}

// 65536 × high + low as one 32-bit pattern: the weights of a 16-bit pair for Madd.
template <class T> typename T::V Weights(int low, int high) {
  return T::Set(
      static_cast<int>(static_cast<uint32_t>(low & 0xFFFF) | static_cast<uint32_t>(high) << 16));
}

template <class T> struct Pairs { typename T::V blueRed, greenX; };

template <class T> Pairs<T> LoadPairs(const uint32_t *p) {
  typename T::V v = T::Load(p);
  return {T::And(v, T::Set(0x00FF00FF)), T::HighBytes16(v)};
}

// (66R + 129G + 25B + 4224) >> 8 of four pixels a group, as 32-bit lanes.
template <class T> typename T::V Luma4(const Pairs<T> &p) {
  typename T::V sum =
      T::Add32(T::Madd(p.blueRed, Weights<T>(25, 66)), T::Madd(p.greenX, Weights<T>(129, 0)));
  return T::Shift32Right8(T::Add32(sum, T::Set(4224)));
}

// Luma of sixteen pixels a group as bytes.
template <class T> typename T::V Luma16(const Pairs<T> *p) {
  return T::Packus16(T::Packs32(Luma4(p[0]), Luma4(p[1])), T::Packs32(Luma4(p[2]), Luma4(p[3])));
}

// Chroma of four blocks a group from their channel sums as 16-bit pairs; `times` multiplies
// the sums (4 when one pixel stands for its whole block).
template <class T>
void Chroma4(const Pairs<T> &sums, int times, typename T::V *u, typename T::V *v) {
  typename T::V offset = T::Set(131584);
  typename T::V uSum = T::Add32(T::Madd(sums.blueRed, Weights<T>(112 * times, -38 * times)),
                                T::Madd(sums.greenX, Weights<T>(-74 * times, 0)));
  typename T::V vSum = T::Add32(T::Madd(sums.blueRed, Weights<T>(-18 * times, 112 * times)),
                                T::Madd(sums.greenX, Weights<T>(-94 * times, 0)));
  *u = T::Shift32Right10(T::Add32(uSum, offset));
  *v = T::Shift32Right10(T::Add32(vSum, offset));
}

// The 2×2 sums of four blocks: eight pixels of the top row (a, b) and of the bottom row.
template <class T>
typename T::V BlockSums(typename T::V topA, typename T::V topB, typename T::V bottomA,
                        typename T::V bottomB) {
  typename T::V a = T::Add16(topA, bottomA), b = T::Add16(topB, bottomB);
  return T::Add16(T::Even(a, b), T::Odd(a, b));
}

// Eight chroma bytes a group from two vectors of four 32-bit values.
template <class T, bool kAround>
void StoreChroma8(uint8_t *to, typename T::V a, typename T::V b, ptrdiff_t stride) {
  typename T::V words = T::Packs32(a, b);
  Put8<T, kAround>(to, T::Packus16(words, words), stride);
}

// Scale 1: a row pair (bottom = top for the last row of an odd height) from column x on,
// as far as whole steps go; returns the first column left undone.
template <class T, bool kAround>
int PairRowsVector(const uint32_t *top, const uint32_t *bottom, bool twoRows, int x, int w,
                   uint8_t *y0, uint8_t *y1, uint8_t *u, uint8_t *v) {
  constexpr int kStep = 16 * T::kGroups;
  for (; x + kStep <= w; x += kStep) {
    Pairs<T> t[4], b[4];
    for (int i = 0; i < 4; i++) {
      t[i] = LoadPairs<T>(top + x + 4 * i);
      b[i] = LoadPairs<T>(bottom + x + 4 * i);
    }
    Put16<T, kAround>(y0 + x, Luma16(t), 16);
    if (twoRows) Put16<T, kAround>(y1 + x, Luma16(b), 16);
    typename T::V u4[2], v4[2];
    for (int i = 0; i < 2; i++) {
      const Pairs<T> &ta = t[2 * i], &tb = t[2 * i + 1], &ba = b[2 * i], &bb = b[2 * i + 1];
      Pairs<T> sums{BlockSums<T>(ta.blueRed, tb.blueRed, ba.blueRed, bb.blueRed),
                    BlockSums<T>(ta.greenX, tb.greenX, ba.greenX, bb.greenX)};
      Chroma4(sums, 1, &u4[i], &v4[i]);
    }
    StoreChroma8<T, kAround>(u + x / 2, u4[0], u4[1], 8);
    StoreChroma8<T, kAround>(v + x / 2, v4[0], v4[1], 8);
  }
  return x;
}

// Scale 2: one source row doubled into two output rows, from source column x on; returns
// the first source column left undone.
template <class T, bool kAround>
int DoubledRowVector(const uint32_t *row, int x, int sw, uint8_t *y0, uint8_t *y1, uint8_t *u,
                     uint8_t *v) {
  constexpr int kStep = 16 * T::kGroups;
  for (; x + kStep <= sw; x += kStep) {
    Pairs<T> p[4];
    for (int i = 0; i < 4; i++)
      p[i] = LoadPairs<T>(row + x + 4 * i);
    typename T::V luma = Luma16(p);
    typename T::V left = T::DoubleLow8(luma), right = T::DoubleHigh8(luma);
    uint8_t *rows[2] = {y0, y1};
    for (uint8_t *to : rows) {
      Put16<T, kAround>(to + 2 * x, left, 32);
      Put16<T, kAround>(to + 2 * x + 16, right, 32);
    }
    typename T::V u4[4], v4[4];
    for (int i = 0; i < 4; i++)
      Chroma4(p[i], 4, &u4[i], &v4[i]);
    StoreChroma8<T, kAround>(u + x, u4[0], u4[1], 16);
    StoreChroma8<T, kAround>(u + x + 8, u4[2], u4[3], 16);
    StoreChroma8<T, kAround>(v + x, v4[0], v4[1], 16);
    StoreChroma8<T, kAround>(v + x + 8, v4[2], v4[3], 16);
  }
  return x;
}

} // namespace

// The same loops for AVX2 (y4m_avx2.cpp, built only for x86-64); call them only where the
// processor has AVX2.
int PairRowsAvx2(const uint32_t *top, const uint32_t *bottom, bool twoRows, int x, int w,
                 uint8_t *y0, uint8_t *y1, uint8_t *u, uint8_t *v, bool around);
int DoubledRowAvx2(const uint32_t *row, int x, int sw, uint8_t *y0, uint8_t *y1, uint8_t *u,
                   uint8_t *v, bool around);
