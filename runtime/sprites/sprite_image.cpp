// Reading image files for sprites: BMP by our own code, every other format through the
// decoder registry; palette expansion; conversion into the screen's pixel format.
#include <cstring>

#include "runtime/core/file_fields.h"
#include "runtime/sprites/sprite_internal.h"

bool IsBmpImage(const ImageSource &file) {
  return file.data && file.size >= 2 && file.data[0] == 'B' && file.data[1] == 'M';
}

// Accepts only uncompressed, bottom-up images whose pixel rows lie wholly inside the file; the row
// readers rely on this and check no bounds themselves. The header may be partly filled when this
// returns false after the size checks.
bool ReadBmpHeader(const ImageSource &file, BmpHeader *header) {
  constexpr size_t kHeaderEnd = 34; // through biCompression
  if (!IsBmpImage(file) || file.size < kHeaderEnd) return false;
  const uint8_t *p = file.data;
  if (ReadU32(p + 30) != 0) return false; // only BI_RGB
  int32_t width = static_cast<int32_t>(ReadU32(p + 18));
  int32_t height = static_cast<int32_t>(ReadU32(p + 22));
  int32_t bitCount = ReadU16(p + 28);
  if (height < 0) return false; // stored top-down
  // The limit on both sides also keeps the row size below within 32 bits: 32,767 pixels of 32 bits
  // are 1,048,544 bits.
  if (width <= 0 || height == 0 || width > INT16_MAX || height > INT16_MAX) return false;
  switch (bitCount) {
  case 1:
  case 4:
  case 8:
  case 16:
  case 24:
  case 32:
    break;
  default:
    return false;
  }
  header->width = width;
  header->height = height;
  header->bitCount = bitCount;
  header->pixelStart = ReadU32(p + 10);
  // The colour table follows the 14-byte file header and the info header, whose size is read here.
  // The offset is not checked against the file; ExpandPaletteImage checks each entry.
  header->colorTable = 14 + static_cast<uint64_t>(ReadU32(p + 14));
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored in
  // 16.
  header->rowBytes = ((width * bitCount + 7) / 8 + 3) & ~3;
  uint64_t pixelEnd = header->pixelStart + static_cast<uint64_t>(header->rowBytes) * height;
  return pixelEnd <= file.size;
}

// Writes 24-bit blue, green, red rows in the file's own order, so the result is still bottom-up.
// The pitch must hold at least 3 bytes per pixel.
void ExpandPaletteImage(const ImageSource &file, const BmpHeader &header, uint8_t *buffer,
                        int32_t pitch) {
  int32_t bits = header.bitCount;
  if (bits != 1 && bits != 4 && bits != 8) return;
  // The colours of every possible pixel value, resolved once.
  uint8_t colors[256][3] = {};
  if (bits == 1) {
    std::memset(colors[1], 255, 3);
  } else {
    for (int i = 0; i < (1 << bits); i++) {
      uint64_t entry = header.colorTable + 4u * i;
      // An entry beyond the end of the file stays black. The fourth byte of an entry is not used.
      if (entry + 3 <= file.size) std::memcpy(colors[i], file.data + entry, 3);
    }
  }
  int32_t perByte = 8 / bits;
  int32_t mask = (1 << bits) - 1;
  for (int32_t y = 0; y < header.height; y++) {
    const uint8_t *in = file.data + header.pixelStart + static_cast<size_t>(y) * header.rowBytes;
    uint8_t *out = buffer + static_cast<size_t>(y) * pitch;
    for (int32_t x = 0; x < header.width; x++) {
      // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0;
      // at 1 bit, x = 10 reads byte 1 shifted by 5.
      int32_t shift = 8 - bits * (x % perByte + 1);
      std::memcpy(out + 3 * x, colors[in[x / perByte] >> shift & mask], 3);
    }
  }
}

// One source pixel as 8-bit blue, green, red.
struct Bgr {
  uint8_t b, g, r;
};

// A 16-bit pixel is read as 5-5-5, and each part is shifted up without filling the low bits, so
// the brightest value, 31, becomes 248.
static Bgr ReadBgr(const uint8_t *pixel, int32_t bitCount) {
  if (bitCount == 16) {
    uint16_t v = ReadU16(pixel);
    return {static_cast<uint8_t>((v & 0x1F) << 3), static_cast<uint8_t>((v >> 5 & 0x1F) << 3),
            static_cast<uint8_t>((v >> 10 & 0x1F) << 3)};
  }
  return {pixel[0], pixel[1], pixel[2]};
}

// Returns false, with nothing written, for a pair of depths it cannot convert. An 8-bit target
// takes only 8-bit rows, whose palette indices are copied unchanged.
static bool ConvertRow(const uint8_t *in, uint8_t *out, int32_t width, int32_t bitCount,
                       const SpriteTarget &target) {
  int32_t inStep = bitCount / 8;
  switch (target.depth) {
  case 8:
    if (bitCount != 8) return false;
    std::memcpy(out, in, width);
    return true;
  case 16:
    if (bitCount == 16) {
      for (int32_t x = 0; x < width; x++) {
        uint16_t v = ReadU16(in + 2 * x);
        // Red and green move up one bit to make room for the sixth green bit, which stays 0:
        // 0x7FFF becomes 0xFFDF.
        if (!target.rgb555)
          v = static_cast<uint16_t>((v & 0x7C00) << 1 | (v & 0x3E0) << 1 | (v & 0x1F));
        std::memcpy(out + 2 * x, &v, 2);
      }
      return true;
    }
    if (bitCount != 24 && bitCount != 32) return false;
    for (int32_t x = 0; x < width; x++) {
      const uint8_t *p = in + inStep * x;
      // The low bits of each part are dropped: blue 0x10, green 0x80, red 0xFF gives 0x7E02 as
      // 5-5-5 and 0xFC02 as 5-6-5.
      uint16_t v = target.rgb555
                       ? static_cast<uint16_t>((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3)
                       : static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3);
      std::memcpy(out + 2 * x, &v, 2);
    }
    return true;
  case 24:
  case 32: {
    if (bitCount != 16 && bitCount != 24 && bitCount != 32) return false;
    int32_t outStep = target.depth / 8;
    for (int32_t x = 0; x < width; x++) {
      Bgr c = ReadBgr(in + inStep * x, bitCount);
      uint8_t *q = out + outStep * x;
      q[0] = target.redLow ? c.r : c.b;
      q[1] = c.g;
      q[2] = target.redLow ? c.b : c.r;
      // Only a 32-bit pixel has this byte; at 24 bits it would lie past the row after the last
      // pixel.
      if (outStep == 4) q[3] = 0;
    }
    return true;
  }
  default:
    return false;
  }
}

// Source row 0 of a bottom-up image lands on the last surface row. All rows share one pair of
// depths, so an unsupported pair stops at the first row and leaves the surface untouched.
void ConvertSpritePixels(const SpritePixels &source, const SpriteTarget &target, uint8_t *surface,
                         int32_t surfacePitch) {
  for (int32_t r = 0; r < source.height; r++) {
    int32_t row = source.bottomUp ? source.height - 1 - r : r;
    if (!ConvertRow(source.rows + static_cast<size_t>(r) * source.stride,
                    surface + static_cast<ptrdiff_t>(row) * surfacePitch, source.width,
                    source.bitCount, target))
      return;
  }
}

// Finds the size and format without producing pixels; DecodeSpriteImage must follow before the
// rows are read. A BMP's rows point into the file's data, which must outlive their use.
bool OpenSpriteImage(const ImageSource &file, int32_t screenDepth, SpriteImage *image) {
  *image = SpriteImage{};
  // A file starting with "BM" that fails the header check is refused, not offered to the
  // registered decoders.
  if (IsBmpImage(file)) {
    BmpHeader &header = image->bmp;
    if (!ReadBmpHeader(file, &header)) return false;
    // A 4-bit BMP for a 16-bit screen is already described as 24-bit here, though its rows are
    // expanded only in DecodeSpriteImage.
    bool expand = screenDepth != 8 && header.bitCount <= 8;
    image->pixels = {file.data + header.pixelStart, header.width,    header.height,
                     expand ? 24 : header.bitCount, header.rowBytes, true};
    return true;
  }
  if (!OpenImage(file)) return false;
  uint32_t width = ImageWidth(), height = ImageHeight();
  if (width == 0 || height == 0 || width > INT16_MAX || height > INT16_MAX) {
    CloseImage();
    return false;
  }
  image->pixels = {nullptr, static_cast<int32_t>(width), static_cast<int32_t>(height), 24, 0,
                   false};
  // Set before any decoding: it marks the pixels as coming from the decoder registry, which
  // DecodeSpriteImage and FreeSpriteImage test.
  image->decoded = true;
  return true;
}

// Makes the rows readable: in place for a BMP that needs no expansion, otherwise in a new buffer
// owned by the image. After false the rows must not be used.
bool DecodeSpriteImage(const ImageSource &file, SpriteImage *image) {
  SpritePixels &pixels = image->pixels;
  bool expand = !image->decoded && image->bmp.bitCount <= 8 && pixels.bitCount == 24;
  if (!image->decoded && !expand) return true; // the file's own rows
  int32_t pitch = TemporaryPitch(pixels.width);
  image->buffer = static_cast<uint8_t *>(
      GlobalAlloc(GMEM_FIXED, static_cast<size_t>(pitch) * (pixels.height + 1)));
  if (!image->buffer) return false;
  pixels.rows = image->buffer;
  pixels.stride = pitch;
  if (expand) {
    ExpandPaletteImage(file, image->bmp, image->buffer, pitch);
    return true;
  }
  if (!DecodeImage(image->buffer, pitch, 0)) {
    FreeSpriteImage(image);
    return false;
  }
  return true;
}

// The buffer pointer is cleared so that a second call does not free it twice. Rows that pointed
// into the buffer are invalid afterwards; the file's data is left alone.
void FreeSpriteImage(SpriteImage *image) {
  if (image->decoded) CloseImage(); // an image opened and never decoded
  if (image->buffer) GlobalFree(image->buffer);
  image->buffer = nullptr;
}
