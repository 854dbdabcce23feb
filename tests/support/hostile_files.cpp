/*
 * Builds PNG, BMP and Ogg Vorbis files in memory whose headers claim very large contents. The PNG
 * path sizes its zero-filled image data with FilteredBytes, deflates it in blocks and wraps the
 * parts in chunks with their CRCs. The BMP path fills the caller's ZeroedFile with a calloc'd
 * block and writes just the header and one palette entry. The Ogg path encodes a real signal and
 * then patches the last page in place.
 */
#include "support/hostile_files.h"

#include <ogg/ogg.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/sound_fixtures.h"

namespace {

void PutBigEndian(std::vector<uint8_t> &v, uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8)
    v.push_back(static_cast<uint8_t>(x >> shift));
}

// The CRC covers the type and the body but not the length, so start is taken after the length is
// written. A null body with size 0 adds nothing, which is how IEND is made.
void PutPngChunk(std::vector<uint8_t> &png, const char *type, const uint8_t *body, size_t size) {
  PutBigEndian(png, static_cast<uint32_t>(size));
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), body, body + size);
  uLong crc = crc32(0, png.data() + start, static_cast<uInt>(4 + size));
  PutBigEndian(png, static_cast<uint32_t>(crc));
}

int SamplesPerPixel(int colorType) {
  switch (colorType) {
  case 2:
    return 3;
  case 4:
    return 2;
  case 6:
    return 4;
  default:
    return 1;
  }
}

// Bytes of the filtered image data: every row of every pass is a filter byte and its
// packed samples.
uint64_t FilteredBytes(uint32_t width, uint32_t height, int bitsPerPixel, bool interlaced) {
  // The first pixel of a pass and its steps across and down; a picture that is not interlaced is
  // one pass with steps of 1.
  struct Pass {
    int x0, y0, dx, dy;
  };
  static const Pass kWhole[] = {{0, 0, 1, 1}};
  static const Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const Pass *passes = interlaced ? kAdam7 : kWhole;
  int count = interlaced ? 7 : 1;
  uint64_t total = 0;
  for (int i = 0; i < count; i++) {
    const Pass &p = passes[i];
    // Rounds up, since a partly filled step still holds a pixel. In the pass with x0 = 4 and dx =
    // 8, width 5 gives (5 - 4 + 7) / 8 = 1. The comparison comes first because the unsigned
    // subtraction would wrap for a width below x0.
    uint64_t w = width > static_cast<uint32_t>(p.x0) ? (width - p.x0 + p.dx - 1) / p.dx : 0;
    uint64_t h = height > static_cast<uint32_t>(p.y0) ? (height - p.y0 + p.dy - 1) / p.dy : 0;
    // A pass without pixels has no rows, so it must not count filter bytes either.
    if (w == 0 || h == 0) continue;
    // Each row starts on a whole byte: 10 pixels of 1 bit take 1 + (10 + 7) / 8 = 3 bytes.
    total += h * (1 + (w * bitsPerPixel + 7) / 8);
  }
  return total;
}

} // namespace

std::vector<uint8_t> ClaimingPng(uint32_t width, uint32_t height, int colorType, int bitDepth,
                                 bool interlaced) {
  static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> png(kSignature, kSignature + 8);
  std::vector<uint8_t> header;
  PutBigEndian(header, width);
  PutBigEndian(header, height);
  header.insert(header.end(), {static_cast<uint8_t>(bitDepth), static_cast<uint8_t>(colorType), 0,
                               0, static_cast<uint8_t>(interlaced ? 1 : 0)});
  PutPngChunk(png, "IHDR", header.data(), header.size());
  // Colour type 3 needs a palette ahead of the image data. One entry is enough, because every
  // sample is index 0.
  if (colorType == 3) {
    const uint8_t black[3] = {0, 0, 0};
    PutPngChunk(png, "PLTE", black, 3);
  }
  // All-zero filtered rows, fed to zlib a block at a time.
  uint64_t left = FilteredBytes(width, height, SamplesPerPixel(colorType) * bitDepth, interlaced);
  std::vector<uint8_t> zeros(1 << 20, 0), compressed;
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  uint8_t out[1 << 16];
  int flush;
  do {
    // The block that brings left to 0 is itself sent with Z_FINISH, so a total that is an exact
    // multiple of the block size needs no extra empty round.
    uInt n = static_cast<uInt>(left < zeros.size() ? left : zeros.size());
    left -= n;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = zeros.data();
    z.avail_in = n;
    // A full output buffer means that deflate may hold more, so it is called again until it leaves
    // room.
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      deflate(&z, flush);
      compressed.insert(compressed.end(), out, out + (sizeof out - z.avail_out));
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  PutPngChunk(png, "IDAT", compressed.data(), compressed.size());
  PutPngChunk(png, "IEND", nullptr, 0);
  return png;
}

ZeroedFile::~ZeroedFile() { std::free(data); }

void ClaimingBmp(int32_t width, int32_t height, uint16_t bitCount, ZeroedFile *file) {
  uint32_t colors = bitCount <= 8 ? 1u << bitCount : 0;
  // The palette follows the 54 header bytes, 4 bytes a colour: 62 for 1-bit pictures, 54 for those
  // above 8 bits.
  uint32_t pixelStart = 54 + 4 * colors;
  // Rows are padded to 4 bytes: 33 pixels of 1 bit need 5 bytes and take 8. The sum is done in 64
  // bits because large pictures exceed 32.
  uint64_t rowBytes = ((static_cast<uint64_t>(width) * bitCount + 7) / 8 + 3) & ~uint64_t(3);
  file->size = pixelStart + rowBytes * static_cast<uint64_t>(height);
  // Releases what an earlier call left, so one ZeroedFile can be filled repeatedly. If the
  // allocation fails, data is null and size 0 together.
  std::free(file->data);
  file->data = static_cast<uint8_t *>(std::calloc(file->size, 1));
  if (!file->data) {
    file->size = 0;
    return;
  }
  uint8_t *p = file->data;
  auto put = [p](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++)
      p[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  p[0] = 'B';
  p[1] = 'M';
  put(2, static_cast<uint32_t>(file->size), 4);
  put(10, pixelStart, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, bitCount, 2);
  put(46, colors, 4);
  // Colour 1 of a palette is white, so that a 1-bit picture is not black everywhere.
  if (colors > 1) std::memset(p + 54 + 4, 0xFF, 3);
}

std::vector<uint8_t> ClaimingOgg(long frames, int channels, int rate, int64_t claimedFrames) {
  std::vector<uint8_t> ogg = EncodeVorbis(TestSignal(frames, channels, rate), channels, rate);
  // Find the last page, then rewrite its granule position and checksum.
  size_t last = ogg.size();
  // Steps from page to page: byte 26 of the 27-byte header counts the segments, and the lengths
  // listed after it add up to the body.
  for (size_t at = 0; at + 27 <= ogg.size();) {
    if (std::memcmp(&ogg[at], "OggS", 4) != 0) break;
    size_t segments = ogg[at + 26], body = 0;
    for (size_t k = 0; k < segments; k++)
      body += ogg[at + 27 + k];
    last = at;
    at += 27 + segments + body;
  }
  // No page was found, as when the encoder returned nothing, so there is nothing to patch.
  if (last == ogg.size()) return ogg;
  for (int i = 0; i < 8; i++)
    ogg[last + 6 + i] = static_cast<uint8_t>(static_cast<uint64_t>(claimedFrames) >> (8 * i));
  // The page only borrows pointers into ogg, so the checksum is written straight into the vector.
  // It comes after the granule position because it covers those bytes too.
  ogg_page page;
  page.header = &ogg[last];
  page.header_len = 27 + ogg[last + 26];
  page.body = &ogg[last] + page.header_len;
  page.body_len = static_cast<long>(ogg.size() - last) - page.header_len;
  ogg_page_checksum_set(&page);
  return ogg;
}
