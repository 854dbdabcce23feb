// The PNG decoder: libpng over a bounded memory source, writing 3-byte blue, green, red
// pixels. libpng reports errors by a long jump to the read structure's jump buffer, which
// is set both while the header is read and while the rows are read.
#include "runtime/image/png_decoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

struct PngState {
  png_structp pngRead;
  png_infop pngInfo;
  ImageSource source;
  size_t readOffset; // bytes of source already handed to libpng
  png_uint_32 pngWidth;
  png_uint_32 pngHeight;
  int bitDepth;
  int colorType;
  bool registered;
};
static PngState gPng;
static ImageDecoder PngDecoder;

// libpng's messages are not shown: errors end in the long jump, warnings are dropped.
static void PngSilentError(png_structp read, png_const_charp) { png_longjmp(read, 1); }
static void PngSilentWarning(png_structp, png_const_charp) {}

static void PngReadFromMemory(png_structp read, png_bytep destination, size_t length) {
  if (length > gPng.source.size - gPng.readOffset) png_error(read, "read past end of image");
  std::memcpy(destination, gPng.source.data + gPng.readOffset, length);
  gPng.readOffset += length;
}

// Bytes of filtered image data the rows of the opened image take: a filter byte and the
// packed pixels of every row of every pass.
static uint64_t PngFilteredBytes(int interlace) {
  int bitsPerPixel = gPng.bitDepth * png_get_channels(gPng.pngRead, gPng.pngInfo);
  auto rowBytes = [bitsPerPixel](uint64_t width) { return 1 + (width * bitsPerPixel + 7) / 8; };
  if (interlace != PNG_INTERLACE_ADAM7) return gPng.pngHeight * rowBytes(gPng.pngWidth);
  uint64_t total = 0;
  for (int pass = 0; pass < 7; pass++) {
    uint64_t columns = PNG_PASS_COLS(static_cast<uint64_t>(gPng.pngWidth), pass);
    if (columns)
      total += PNG_PASS_ROWS(static_cast<uint64_t>(gPng.pngHeight), pass) * rowBytes(columns);
  }
  return total;
}

// Bytes of compressed image data that the file holds in its IDAT chunks, read from the
// chunk headers up to the end of the file. The IDAT chunks follow one another, so the walk
// stops at the first chunk after them (or at IEND): it goes no further than libpng reads,
// which for a memory image without a length is all that can be trusted.
static uint64_t PngCompressedBytes() {
  const ImageSource &file = gPng.source;
  uint64_t total = 0;
  bool inImageData = false;
  for (uint64_t at = 8; at + 8 <= file.size;) {
    const uint8_t *chunk = file.data + at;
    uint64_t length = png_get_uint_32(chunk);
    bool imageData = std::memcmp(chunk + 4, "IDAT", 4) == 0;
    if ((inImageData && !imageData) || std::memcmp(chunk + 4, "IEND", 4) == 0) break;
    if (imageData) total += std::min(length, file.size - at - 8);
    inImageData = imageData;
    at += 12 + length;
  }
  return total;
}

void PngCloseImage() {
  if (gPng.pngRead) png_destroy_read_struct(&gPng.pngRead, &gPng.pngInfo, nullptr);
  gPng.pngRead = nullptr;
  gPng.pngInfo = nullptr;
}

int32_t PngOpenImage(const ImageSource *image) {
  // The registry closes an image before it opens the next; a caller of these routines may
  // not, so an image opened and never decoded is dropped here as well.
  PngCloseImage();
  if (!image || !image->data || image->size < 8) return 0;
  if (png_sig_cmp(image->data, 0, 8) != 0) return 0;
  gPng.pngRead =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngSilentError, PngSilentWarning);
  if (!gPng.pngRead) return 0;
  gPng.pngInfo = nullptr;
  if (setjmp(png_jmpbuf(gPng.pngRead))) {
    PngCloseImage();
    return 0;
  }
  gPng.source = *image;
  gPng.readOffset = 0;
  png_set_read_fn(gPng.pngRead, nullptr, PngReadFromMemory);
  // No ancillary chunk changes the pixels we ask for, so libpng skips them all while it
  // reads them, rather than allocating and clearing the length a damaged one claims.
  png_set_keep_unknown_chunks(gPng.pngRead, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  gPng.pngInfo = png_create_info_struct(gPng.pngRead);
  if (!gPng.pngInfo) png_error(gPng.pngRead, "no info structure");
  png_read_info(gPng.pngRead, gPng.pngInfo);
  int interlace, compression, filter;
  png_get_IHDR(gPng.pngRead, gPng.pngInfo, &gPng.pngWidth, &gPng.pngHeight, &gPng.bitDepth,
               &gPng.colorType, &interlace, &compression, &filter);
  // zlib makes at most 1,032 bytes of each compressed byte: a file whose image data cannot
  // hold its rows is refused now, before a caller makes room for a picture it claims.
  if (PngFilteredBytes(interlace) > 1032 * PngCompressedBytes())
    png_error(gPng.pngRead, "image data too short for the picture");
  return 1;
}

uint32_t PngImageWidth() { return gPng.pngWidth; }
uint32_t PngImageHeight() { return gPng.pngHeight; }
bool PngImageOpen() { return gPng.pngRead != nullptr; }

int32_t PngDecodeRows(uint8_t *pixels, int32_t pitch, int32_t) {
  if (!gPng.pngRead) return 0;
  // The decoder's own return point for errors met while the rows are read.
  if (setjmp(png_jmpbuf(gPng.pngRead))) {
    PngCloseImage();
    return 0;
  }
  png_structp read = gPng.pngRead;
  bool hasAlpha = (gPng.colorType & PNG_COLOR_MASK_ALPHA) != 0;
  if (gPng.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(read);
    png_set_strip_alpha(read);
  }
  if (gPng.colorType == PNG_COLOR_TYPE_GRAY || gPng.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    if (gPng.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(read);
    png_set_gray_to_rgb(read);
  }
  if (gPng.bitDepth == 16) png_set_strip_16(read);
  png_set_bgr(read);
  // A grey image with a tRNS chunk may gain an alpha channel from its expansion: drop it
  // like every other alpha so that every image comes out at 3 bytes per pixel.
  if (hasAlpha || png_get_valid(read, gPng.pngInfo, PNG_INFO_tRNS)) png_set_strip_alpha(read);
  int passes = png_set_interlace_handling(read);
  png_read_update_info(read, gPng.pngInfo);
  // Rows of any other shape would not fit the caller's 3-byte pixels.
  if (png_get_rowbytes(read, gPng.pngInfo) != static_cast<size_t>(gPng.pngWidth) * 3)
    png_error(read, "output is not 3 bytes per pixel");
  for (int pass = 0; pass < passes; pass++) {
    for (png_uint_32 y = 0; y < gPng.pngHeight; y++) {
      png_bytep row = pixels + static_cast<ptrdiff_t>(y) * pitch;
      png_read_rows(read, &row, nullptr, 1);
    }
  }
  PngCloseImage();
  return 1;
}

void RegisterPngDecoder() {
  if (gPng.registered) return;
  PngDecoder.openImage = PngOpenImage;
  PngDecoder.decodeRows = PngDecodeRows;
  PngDecoder.imageWidth = PngImageWidth;
  PngDecoder.imageHeight = PngImageHeight;
  PngDecoder.closeImage = PngCloseImage;
  PngDecoder.resetDecoder = PngResetState;
  if (RegisterImageDecoder(&PngDecoder)) gPng.registered = true;
}

void PngResetState() {
  PngCloseImage();
  gPng = PngState{};
}
