// PNG chunk writing, row filtering and the exact-size zlib stream of the picture generators.
#include "png_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

// Builds an RGB PNG in memory whose total length is a size chosen by the caller. StartRgbPng lays
// down the signature and IHDR; the caller may append further chunks before FinishRgbPng filters
// the pixels, compresses them and closes the file. The exact length comes from leaving a variable
// part of the filtered data uncompressed, which DeflateToExactSize tunes by compressing the whole
// input again for each trial split. Failure travels upward as an empty byte sequence.
void PutU32(Bytes &out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(uint8_t(value >> shift));
}

void PutU16(Bytes &out, uint16_t value) {
  out.push_back(uint8_t(value >> 8));
  out.push_back(uint8_t(value));
}

void AppendChunk(Bytes &png, const char *type, const Bytes &data) {
  PutU32(png, uint32_t(data.size()));
  size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  // The CRC covers the type and the data but not the length field, hence the offset taken after
  // the length was written.
  uLong crc = crc32(0L, png.data() + typeAt, uInt(4 + data.size()));
  PutU32(png, uint32_t(crc));
}

Bytes StartRgbPng(uint32_t width, uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutU32(ihdr, width);
  PutU32(ihdr, height);
  ihdr.push_back(8); // bit depth
  ihdr.push_back(2); // colour type RGB
  ihdr.push_back(0); // deflate
  ihdr.push_back(0); // adaptive filtering
  ihdr.push_back(0); // not interlaced
  AppendChunk(png, "IHDR", ihdr);
  return png;
}

static int Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  // The order of the tests settles ties as a, b, c, and decoders repeat it, so it must not change.
  // For a=10, b=20, c=15, p is 15, the distances are 5, 5 and 0, and c is returned.
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

Bytes FilterRgbRows(const std::vector<uint8_t> &rgb, uint32_t width, uint32_t height) {
  const size_t stride = size_t(width) * 3;
  Bytes out;
  out.reserve((stride + 1) * height);
  std::vector<uint8_t> zero(stride, 0), candidate(stride), best(stride);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t *row = rgb.data() + y * stride;
    // The first row has no predecessor, so it is predicted from zeros.
    const uint8_t *up = y ? row - stride : zero.data();
    long bestCost = -1;
    int bestFilter = 0;
    for (int filter = 0; filter < 5; ++filter) {
      long cost = 0;
      for (size_t i = 0; i < stride; ++i) {
        int a = i >= 3 ? row[i - 3] : 0, b = up[i], c = i >= 3 ? up[i - 3] : 0;
        int predicted = 0;
        switch (filter) {
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4:
          predicted = Paeth(a, b, c);
          break;
        default:
          break;
        }
        // The difference wraps modulo 256, which a decoder undoes by adding. A sample of 3
        // predicted as 5 gives 254, which costs 2 as a signed byte.
        candidate[i] = uint8_t(row[i] - predicted);
        cost += std::abs(int(int8_t(candidate[i])));
      }
      // The strict comparison keeps the lowest filter number on a tie.
      if (bestCost < 0 || cost < bestCost) {
        bestCost = cost;
        bestFilter = filter;
        best = candidate;
      }
    }
    out.push_back(uint8_t(bestFilter));
    out.insert(out.end(), best.begin(), best.end());
  }
  return out;
}

// The zlib stream of `raw` with its last `storedTail` bytes in stored blocks.
static Bytes DeflateSplit(const Bytes &raw, size_t storedTail, int level) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
  Bytes out(compressBound(uLong(raw.size())) + 64 + raw.size() / 1000 * 8);
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  size_t head = raw.size() - storedTail;
  zs.next_in = const_cast<Bytef *>(raw.data());
  zs.avail_in = uInt(head);
  if (storedTail > 0) {
    // Flushing first compresses the whole head at `level` and ends it on a byte boundary, so the
    // switch to level 0 affects only the tail.
    deflate(&zs, Z_FULL_FLUSH);
    deflateParams(&zs, 0, Z_DEFAULT_STRATEGY);
    zs.next_in = const_cast<Bytef *>(raw.data() + head);
    zs.avail_in = uInt(storedTail);
  }
  int result = deflate(&zs, Z_FINISH);
  out.resize(result == Z_STREAM_END ? zs.total_out : 0);
  deflateEnd(&zs);
  return out;
}

Bytes DeflateToExactSize(const Bytes &raw, size_t targetSize, int level) {
  // The size grows with the stored tail by a little under one byte per byte: find the
  // smallest tail that reaches the target, then look around it for an exact hit.
  size_t low = 0, high = raw.size();
  // With no stored tail the stream is about as small as it gets; if that already exceeds the
  // target, a tail cannot help.
  if (DeflateSplit(raw, 0, level).size() > targetSize) return {};
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (DeflateSplit(raw, mid, level).size() >= targetSize)
      high = mid;
    else
      low = mid + 1;
  }
  // Block headers and bit padding make the size move unevenly, so the exact hit may lie up to 63
  // bytes to either side of `low`.
  for (size_t spread = 0; spread < 64; ++spread) {
    for (int sign : {-1, 1}) {
      long tail = long(low) + sign * long(spread);
      if (tail < 0 || size_t(tail) > raw.size()) continue;
      Bytes z = DeflateSplit(raw, size_t(tail), level);
      if (z.size() == targetSize) return z;
    }
  }
  return {};
}

Bytes FinishRgbPng(Bytes png, const std::vector<uint8_t> &rgb, uint32_t width, uint32_t height,
                   size_t fileSize) {
  const size_t overhead = 12 + 12; // the IDAT chunk's frame and the whole IEND chunk
  // Also keeps the unsigned subtraction below from wrapping. With only the 33 bytes of StartRgbPng
  // and a `fileSize` of 1000, the zlib stream must be 943 bytes.
  if (png.size() + overhead >= fileSize) return {};
  Bytes z =
      DeflateToExactSize(FilterRgbRows(rgb, width, height), fileSize - png.size() - overhead, 9);
  if (z.empty()) return {};
  AppendChunk(png, "IDAT", z);
  AppendChunk(png, "IEND", {});
  return png;
}
