// The yuv4mpeg2 vector loops built for AVX2 (this file alone is compiled with -mavx2).
#include "tools/capture/y4m_vectors.h"

int PairRowsAvx2(const uint32_t *top, const uint32_t *bottom, bool twoRows, int x, int w,
                 uint8_t *y0, uint8_t *y1, uint8_t *u, uint8_t *v, bool around) {
  return around ? PairRowsVector<Avx2Vectors, true>(top, bottom, twoRows, x, w, y0, y1, u, v)
                : PairRowsVector<Avx2Vectors, false>(top, bottom, twoRows, x, w, y0, y1, u, v);
}

int DoubledRowAvx2(const uint32_t *row, int x, int sw, uint8_t *y0, uint8_t *y1, uint8_t *u,
                   uint8_t *v, bool around) {
  return around ? DoubledRowVector<Avx2Vectors, true>(row, x, sw, y0, y1, u, v)
                : DoubledRowVector<Avx2Vectors, false>(row, x, sw, y0, y1, u, v);
}
