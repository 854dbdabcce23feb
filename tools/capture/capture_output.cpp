// Writers of the capture tool.
#include "tools/capture/capture_output.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/layer_helpers.h"

#if defined(__SSE2__)
#include "tools/capture/y4m_vectors.h"
#endif

namespace {

// An 8-bit channel from a pixel value and the channel's mask.
uint8_t Channel(uint32_t pixel, uint32_t mask) {
  // A zero mask has no lowest bit: countr_zero would give 32, and shifting a 32-bit value by 32 is
  // undefined.
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  uint32_t v = (pixel & mask) >> shift;
  // A channel wider than 8 bits keeps its top 8: 1023 of a 10-bit channel becomes 1023 >> 2 = 255.
  if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
  // Replicate the top bits so that a full channel becomes 255.
  uint32_t out = v << (8 - bits);
  // In a 5-bit channel, 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
  out |= out >> bits;
  return static_cast<uint8_t>(out);
}

// Writes byte by byte, lowest first, so the result does not depend on the machine's byte order:
// 44100 (0xAC44) is stored as 44 AC 00 00.
void PutLE32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// One row of the front buffer as red, green, blue, scaled horizontally by a whole number;
// black outside the frame.
void FrameRowToRgb(const HostFrame &frame, int sourceRow, int screenWidth, int scale,
                   uint8_t *out) {
  // The whole output row is cleared first, so the early return below and the columns right of a
  // narrower frame need no code of their own to be black.
  std::memset(out, 0, static_cast<size_t>(screenWidth) * scale * 3);
  if (!frame.pixels || sourceRow >= frame.height) return;
  int bytes = (frame.format.bitsPerPixel + 7) / 8;
  int w = frame.width < screenWidth ? frame.width : screenWidth;
  const BYTE *src = frame.pixels + static_cast<ptrdiff_t>(sourceRow) * frame.pitch;
  bool blueLow32 = bytes == 4 && frame.format.redMask == 0xFF0000 &&
                   frame.format.greenMask == 0xFF00 && frame.format.blueMask == 0xFF;
  uint8_t *d = out;
  // In memory such a pixel is the bytes blue, green, red and one unused, so three byte copies
  // replace the masks and shifts of the general loop.
  if (blueLow32 && scale == 1) {
    for (int x = 0; x < w; x++) {
      d[3 * x] = src[4 * x + 2];
      d[3 * x + 1] = src[4 * x + 1];
      d[3 * x + 2] = src[4 * x];
    }
    return;
  }
  for (int x = 0; x < w; x++, src += bytes) {
    uint8_t rgb[3];
    uint32_t v = ReadPixel(src, bytes);
    // A one-byte pixel is an index into a palette of three bytes per entry; without a palette the
    // index itself serves as a grey level.
    if (bytes == 1) {
      const BYTE *entry = frame.palette ? frame.palette + v * 3 : nullptr;
      for (int c = 0; c < 3; c++)
        rgb[c] = entry ? entry[c] : static_cast<uint8_t>(v);
    } else {
      rgb[0] = Channel(v, frame.format.redMask);
      rgb[1] = Channel(v, frame.format.greenMask);
      rgb[2] = Channel(v, frame.format.blueMask);
    }
    for (int sx = 0; sx < scale; sx++, d += 3)
      std::memcpy(d, rgb, 3);
  }
}

void FrameToRgb(const HostFrame &frame, int screenWidth, int screenHeight, int scale,
                RgbImage *out) {
  out->width = screenWidth * scale;
  out->height = screenHeight * scale;
  out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
  size_t rowBytes = static_cast<size_t>(out->width) * 3;
  // Integer division picks the source row: at scale 2, output rows 0 and 1 both come from source
  // row 0, and each is converted afresh.
  for (int y = 0; y < out->height; y++)
    FrameRowToRgb(frame, y / scale, screenWidth, scale,
                  &out->rgb[static_cast<size_t>(y) * rowBytes]);
}

bool WritePng(const std::string &path, const RgbImage &image, int compressionLevel,
              std::string *error) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // With no handlers given, libpng reports an error by jumping back to the setjmp below. Both
  // structures are made before it and stay unchanged while libpng can still jump, so their values
  // hold after the jump.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Cleared so that the message below carries a system reason only when a call after this point
  // set one; libpng can also fail for reasons of its own.
  errno = 0;
  // A failed write (libpng's error return) leaves no partial file behind.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    std::remove(path.c_str());
    *error = "cannot write " + path + (errno ? ": " + std::string(std::strerror(errno)) : "");
    return false;
  }
  png_init_io(png, file);
  // The level trades file size against time and leaves the pixels alike; OnVblank passes 1 for the
  // frames of a sequence and 6 for screenshots.
  png_set_compression_level(png, compressionLevel);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; y++)
    png_write_row(png, const_cast<png_bytep>(&image.rgb[static_cast<size_t>(y) * image.width * 3]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // The last buffered bytes may reach the disk only here, so a full disk can first show as a
  // failed close; the file is then removed as after any other failure.
  bool ok = std::fclose(file) == 0;
  if (!ok) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(path.c_str());
  }
  return ok;
}

namespace {

// BT.601 studio range: luma of one pixel, chroma from the sums of a 2×2 block's channels.
int Luma(int r, int g, int b) { return (66 * r + 129 * g + 25 * b + 4224) >> 8; }
// The shift by 10 takes off 8 bits for the weights and 2 for the four summed pixels; 131584 is 128
// × 1024 plus 512 for rounding. The weights add up to 0, so any grey gives 128. Four pure blue
// pixels give (112 × 1020 + 131584) >> 10 = 240 and four yellow ones 16, so the result fits a byte
// without clamping.
int ChromaU(int sr, int sg, int sb) { return (-38 * sr - 74 * sg + 112 * sb + 131584) >> 10; }
int ChromaV(int sr, int sg, int sb) { return (112 * sr - 94 * sg - 18 * sb + 131584) >> 10; }

int Red(uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
int Green(uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
int Blue(uint32_t p) { return static_cast<int>(p & 0xFF); }

// Pointers into one buffer that the caller owns. Rows are packed without padding, so width and
// chromaWidth are also the distances between rows.
struct Y4mPlanes {
  uint8_t *y, *u, *v;
  int width, height, chromaWidth;
};

// The layout must agree with Y4mFrameBytes. For 640×480, u starts at byte 307,200 and v at
// 384,000; for 5×3 the chroma planes are 3×2, so u starts at 15, v at 21, and the planes end at
// 27.
Y4mPlanes PlanesIn(uint8_t *planes, int w, int h) {
  int cw = (w + 1) / 2, ch = (h + 1) / 2;
  uint8_t *u = planes + static_cast<size_t>(w) * h;
  return {planes, u, u + static_cast<size_t>(cw) * ch, w, h, cw};
}

// One scaled row as red, green, blue with the last pixel repeated once, so that an odd width
// takes the chroma of its last column from that pixel alone.
void RgbRowPadded(const HostFrame &frame, int sourceRow, int screenWidth, int scale,
                  std::vector<uint8_t> &row) {
  size_t w = static_cast<size_t>(screenWidth) * scale;
  // The extra pixel is what the chroma sum of the last column reads when the width is odd. The
  // copy of the last pixel needs a width of at least 1.
  row.resize(3 * w + 3);
  FrameRowToRgb(frame, sourceRow, screenWidth, scale, row.data());
  std::memcpy(&row[3 * w], &row[3 * w - 3], 3);
}

// The front buffer of the 32-bit layout with blue in the low byte, its rows.
const uint32_t *BlueLow32Row(const HostFrame &frame, int y) {
  return reinterpret_cast<const uint32_t *>(frame.pixels + static_cast<ptrdiff_t>(y) * frame.pitch);
}

// Pixel x of such a row, read as bytes (the front buffer is byte memory).
uint32_t PixelAt(const uint32_t *row, int x) {
  uint32_t p;
  std::memcpy(&p, row + x, sizeof p);
  return p;
}

// The fast loops check no bounds, so the frame must cover the whole screen; a smaller or missing
// one goes to GenericBand, which fills the rest with black. The pitch must be a multiple of 4
// because rows are addressed as 32-bit pixels.
bool IsBlueLow32(const HostFrame &frame, int screenWidth, int screenHeight) {
  return frame.pixels && frame.format.bitsPerPixel == 32 && frame.format.redMask == 0xFF0000 &&
         frame.format.greenMask == 0xFF00 && frame.format.blueMask == 0xFF &&
         frame.width >= screenWidth && frame.height >= screenHeight && frame.pitch % 4 == 0;
}

// Scalar blocks of the blue-low layout at scale 1, columns from..w of a row pair; the bottom
// row is the top one again for the last row of an odd height.
void BlueLow32Blocks(const uint32_t *top, const uint32_t *bottom, bool twoRows, int from, int w,
                     uint8_t *y0, uint8_t *y1, uint8_t *u, uint8_t *v) {
  // The start must be even, since x / 2 is the chroma column. With w = 5 the last round has x = x1
  // = 4: that pixel counts twice in the sums, and its luma is written once.
  for (int x = from; x < w; x += 2) {
    int x1 = x + 1 < w ? x + 1 : x;
    uint32_t a = PixelAt(top, x), b = PixelAt(top, x1);
    uint32_t c = PixelAt(bottom, x), d = PixelAt(bottom, x1);
    y0[x] = static_cast<uint8_t>(Luma(Red(a), Green(a), Blue(a)));
    if (x1 != x) y0[x1] = static_cast<uint8_t>(Luma(Red(b), Green(b), Blue(b)));
    // For the last row of an odd height, y1 already points at the start of the u plane, so writing
    // it would overwrite chroma.
    if (twoRows) {
      y1[x] = static_cast<uint8_t>(Luma(Red(c), Green(c), Blue(c)));
      if (x1 != x) y1[x1] = static_cast<uint8_t>(Luma(Red(d), Green(d), Blue(d)));
    }
    int sr = Red(a) + Red(b) + Red(c) + Red(d);
    int sg = Green(a) + Green(b) + Green(c) + Green(d);
    int sb = Blue(a) + Blue(b) + Blue(c) + Blue(d);
    u[x / 2] = static_cast<uint8_t>(ChromaU(sr, sg, sb));
    v[x / 2] = static_cast<uint8_t>(ChromaV(sr, sg, sb));
  }
}

// The widest vector loops that this build and processor offer, or those asked for.
enum class Vectors { None, Sse2, Avx2 };

// A limit of 16 rules out AVX2 and a limit of 1 rules out both. When AVX2 is allowed but the
// processor lacks it, the choice falls through to SSE2.
Vectors ChosenVectors(int vectorBytes) {
#if defined(INVITRO_Y4M_AVX2)
  // The processor is asked once; the initialization of a local static is thread-safe, which
  // matters when bands are converted on several threads.
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (hasAvx2 && (vectorBytes == 0 || vectorBytes >= 32)) return Vectors::Avx2;
#endif
#if defined(__SSE2__)
  if (vectorBytes == 0 || vectorBytes >= 16) return Vectors::Sse2;
#endif
  (void)vectorBytes;
  return Vectors::None;
}

bool Aligned(const uint8_t *p, uintptr_t bytes) {
  return reinterpret_cast<uintptr_t>(p) % bytes == 0;
}

// Whether the vector loops may store a row's planes around the cache: luma rows on 16-byte
// boundaries, chroma rows on 8-byte ones.
bool StreamsRow(bool around, const uint8_t *y0, const uint8_t *y1, const uint8_t *u,
                const uint8_t *v) {
  // Streaming 16-byte stores need aligned addresses, so one unaligned pointer sends the whole row
  // pair through ordinary stores. At a width of 648, y1 lies 8 bytes off whenever y0 is aligned,
  // so no pair streams.
  return around && Aligned(y0, 16) && Aligned(y1, 16) && Aligned(u, 8) && Aligned(v, 8);
}

// Scale 1: each output row pair from two source rows.
void BlueLow32Planes(const HostFrame &frame, const Y4mPlanes &out, int firstRow, int endRow,
                     Vectors vectors, bool around) {
  int w = out.width, h = out.height;
  // Rows go in pairs because two luma rows share one chroma row. firstRow must be even, and endRow
  // even or equal to the height: twoRows looks at the height alone, so an odd endRow inside the
  // frame would write one row past the band.
  for (int y = firstRow; y < endRow; y += 2) {
    bool twoRows = y + 1 < h;
    const uint32_t *top = BlueLow32Row(frame, y);
    const uint32_t *bottom = BlueLow32Row(frame, twoRows ? y + 1 : y);
    uint8_t *y0 = out.y + static_cast<size_t>(y) * w, *y1 = y0 + w;
    uint8_t *u = out.u + static_cast<size_t>(y / 2) * out.chromaWidth;
    uint8_t *v = out.v + static_cast<size_t>(y / 2) * out.chromaWidth;
    int x = 0;
    bool stream = StreamsRow(around, y0, y1, u, v);
    (void)vectors; // without vector loops in this build
    (void)stream;
#if defined(INVITRO_Y4M_AVX2)
    if (vectors == Vectors::Avx2)
      x = PairRowsAvx2(top, bottom, twoRows, x, w, y0, y1, u, v, stream);
#endif
#if defined(__SSE2__)
    if (vectors != Vectors::None)
      x = stream ? PairRowsVector<Sse2Vectors, true>(top, bottom, twoRows, x, w, y0, y1, u, v)
                 : PairRowsVector<Sse2Vectors, false>(top, bottom, twoRows, x, w, y0, y1, u, v);
#endif
    // Finishes the columns from x on, where the vector loop stopped, or does the whole row pair
    // when none ran.
    BlueLow32Blocks(top, bottom, twoRows, x, w, y0, y1, u, v);
  }
}

// Scale 2: every source pixel is a 2×2 block of its own, so its chroma uses 4 × its channels.
void BlueLow32PlanesDoubled(const HostFrame &frame, const Y4mPlanes &out, int firstRow, int endRow,
                            Vectors vectors, bool around) {
  int sw = out.width / 2, w = out.width;
  // At scale 2 both output sizes are even, so there are no odd edges: each source row fills two
  // luma rows and one chroma row. Halving the bounds gives a source row to just one band as long
  // as bands meet at even rows.
  for (int sy = firstRow / 2; sy < endRow / 2; sy++) {
    const uint32_t *row = BlueLow32Row(frame, sy);
    uint8_t *y0 = out.y + static_cast<size_t>(2 * sy) * w, *y1 = y0 + w;
    uint8_t *u = out.u + static_cast<size_t>(sy) * out.chromaWidth;
    uint8_t *v = out.v + static_cast<size_t>(sy) * out.chromaWidth;
    int x = 0;
    bool stream = StreamsRow(around, y0, y1, u, v);
    (void)vectors;
    (void)stream;
#if defined(INVITRO_Y4M_AVX2)
    if (vectors == Vectors::Avx2) x = DoubledRowAvx2(row, x, sw, y0, y1, u, v, stream);
#endif
#if defined(__SSE2__)
    if (vectors != Vectors::None)
      x = stream ? DoubledRowVector<Sse2Vectors, true>(row, x, sw, y0, y1, u, v)
                 : DoubledRowVector<Sse2Vectors, false>(row, x, sw, y0, y1, u, v);
#endif
    for (; x < sw; x++) {
      uint32_t p = PixelAt(row, x);
      auto luma = static_cast<uint8_t>(Luma(Red(p), Green(p), Blue(p)));
      y0[2 * x] = y0[2 * x + 1] = y1[2 * x] = y1[2 * x + 1] = luma;
      u[x] = static_cast<uint8_t>(ChromaU(4 * Red(p), 4 * Green(p), 4 * Blue(p)));
      v[x] = static_cast<uint8_t>(ChromaV(4 * Red(p), 4 * Green(p), 4 * Blue(p)));
    }
  }
}

} // namespace

size_t Y4mFrameBytes(int width, int height) {
  return static_cast<size_t>(width) * height +
         2 * static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
}

namespace {

void GenericBand(const HostFrame &frame, int screenWidth, int screenHeight, int scale,
                 uint8_t *planes, int firstRow, int endRow) {
  Y4mPlanes out = PlanesIn(planes, screenWidth * scale, screenHeight * scale);
  int w = out.width, h = out.height;
  // Kept across the rounds, so that the rows are allocated once per band.
  std::vector<uint8_t> top, bottom;
  for (int y = firstRow; y < endRow; y += 2) {
    RgbRowPadded(frame, y / scale, screenWidth, scale, top);
    // For the last row of an odd height the top row is read again, so its pixels count twice in
    // the chroma sums.
    RgbRowPadded(frame, (y + 1 < h ? y + 1 : y) / scale, screenWidth, scale, bottom);
    for (int x = 0; x < w; x++) {
      const uint8_t *t = &top[3 * x], *b = &bottom[3 * x];
      out.y[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(Luma(t[0], t[1], t[2]));
      if (y + 1 < h)
        out.y[static_cast<size_t>(y + 1) * w + x] = static_cast<uint8_t>(Luma(b[0], b[1], b[2]));
    }
    // A chroma column covers two pixels of 3 bytes, hence the step of 6. With w = 5, column 2
    // reads pixel 4 and the copy that RgbRowPadded put behind it.
    for (int x = 0; x < out.chromaWidth; x++) {
      int sum[3];
      for (int c = 0; c < 3; c++)
        sum[c] = top[6 * x + c] + top[6 * x + 3 + c] + bottom[6 * x + c] + bottom[6 * x + 3 + c];
      size_t at = static_cast<size_t>(y / 2) * out.chromaWidth + x;
      out.u[at] = static_cast<uint8_t>(ChromaU(sum[0], sum[1], sum[2]));
      out.v[at] = static_cast<uint8_t>(ChromaV(sum[0], sum[1], sum[2]));
    }
  }
}

} // namespace

void FrameToY4mPlanesGeneric(const HostFrame &frame, int screenWidth, int screenHeight, int scale,
                             uint8_t *planes) {
  GenericBand(frame, screenWidth, screenHeight, scale, planes, 0, screenHeight * scale);
}

namespace {

void ConvertBand(const HostFrame &frame, int screenWidth, int screenHeight, int scale,
                 uint8_t *planes, int firstRow, int endRow, int vectorBytes, bool around) {
  // FrameToY4mPlanes rounds an odd height up to an even end, so a frame of 5 rows arrives here
  // with 6 and is cut back to 5.
  endRow = std::min(endRow, screenHeight * scale);
  if (firstRow >= endRow) return;
  // Other pixel layouts, frames smaller than the screen and scales from 3 up take the slower path
  // through RGB rows.
  if (!IsBlueLow32(frame, screenWidth, screenHeight) || (scale != 1 && scale != 2)) {
    GenericBand(frame, screenWidth, screenHeight, scale, planes, firstRow, endRow);
    return;
  }
  Y4mPlanes out = PlanesIn(planes, screenWidth * scale, screenHeight * scale);
  if (scale == 1)
    BlueLow32Planes(frame, out, firstRow, endRow, ChosenVectors(vectorBytes), around);
  else
    BlueLow32PlanesDoubled(frame, out, firstRow, endRow, ChosenVectors(vectorBytes), around);
}

} // namespace

void FrameToY4mBand(const HostFrame &frame, int screenWidth, int screenHeight, int scale,
                    uint8_t *planes, int firstRow, int endRow, int vectorBytes) {
  // Without streaming stores no fence is needed here. Bands touch separate bytes as long as they
  // meet at even rows, because a pair of luma rows shares its chroma row.
  ConvertBand(frame, screenWidth, screenHeight, scale, planes, firstRow, endRow, vectorBytes,
              false);
}

void FrameToY4mPlanes(const HostFrame &frame, int screenWidth, int screenHeight, int scale,
                      uint8_t *planes, int vectorBytes, bool aroundCache) {
  // Bands from the bottom up: of a frame drawn from the top down, the rows drawn last are
  // still in the core's cache.
  constexpr int kBandRows = 16;
  int rows = screenHeight * scale;
  // Each bound is even, as ConvertBand needs: 50 rows are converted as 34 to 50, 18 to 34, 2 to 18
  // and 0 to 2.
  for (int end = (rows + 1) & ~1; end > 0; end -= kBandRows)
    ConvertBand(frame, screenWidth, screenHeight, scale, planes, std::max(0, end - kBandRows), end,
                vectorBytes, aroundCache);
#if defined(__SSE2__)
  // Streaming stores are weakly ordered: without the fence, another process could see the frame
  // announced by PublishFrame before its pixels.
  if (aroundCache) _mm_sfence(); // the planes are in memory before anyone is told of them
#endif
}

bool OpenWav(WavWriter &writer, const std::string &path, int rate, std::string *error) {
  writer.file = std::fopen(path.c_str(), "wb");
  if (!writer.file) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  writer.rate = rate;
  writer.frames = 0;
  // The sizes at bytes 4 and 40 stay 0 until CloseWav knows them. The other numbers are the length
  // of the format block (16), PCM (1) and two channels.
  uint8_t header[44] = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                        'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   2,   0};
  PutLE32(header + 24, static_cast<uint32_t>(rate));
  // A frame is two 16-bit samples, 4 bytes, so 44100 Hz gives 176,400 bytes per second; the 4 and
  // 16 below are the bytes per frame and the bits per sample.
  PutLE32(header + 28, static_cast<uint32_t>(rate * 4));
  header[32] = 4;
  header[34] = 16;
  std::memcpy(header + 36, "data", 4);
  if (std::fwrite(header, 1, sizeof header, writer.file) != sizeof header) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool AppendWav(WavWriter &writer, const int16_t *samples, int frames) {
  // Nothing to write counts as success, so a writer without a file can be called too.
  if (!writer.file || frames <= 0) return true;
  uint8_t buffer[4096];
  int done = 0;
  while (done < frames) {
    // 1024 frames of 4 bytes fill the buffer exactly; 2500 frames go out as 1024, 1024 and 452.
    int n = frames - done < 1024 ? frames - done : 1024;
    for (int i = 0; i < n * 2; i++) {
      // As an unsigned value the sample splits cleanly into bytes: -2 is 0xFFFE and is stored as
      // FE FF.
      auto v = static_cast<uint16_t>(samples[done * 2 + i]);
      buffer[2 * i] = static_cast<uint8_t>(v & 0xFF);
      buffer[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    if (std::fwrite(buffer, 4, static_cast<size_t>(n), writer.file) != static_cast<size_t>(n))
      return false;
    done += n;
  }
  // Counted only once the whole call has been written, so after a failure the sizes in the header
  // leave out this call's samples.
  writer.frames += frames;
  return true;
}

bool CloseWav(WavWriter &writer) {
  // A writer that was never opened, or is closed already, succeeds without doing anything.
  if (!writer.file) return true;
  uint8_t size[4];
  bool ok = true;
  auto dataBytes = static_cast<uint32_t>(writer.frames * 4);
  // The first size counts everything after its own field: 36 more header bytes and the samples.
  // One second at 44100 Hz gives 176,400 + 36 = 176,436.
  PutLE32(size, 36 + dataBytes);
  // The && keeps a failed seek from writing at the wrong place, while &= lets the later steps run
  // after a failure, so that the file is closed in every case.
  ok &= std::fseek(writer.file, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, writer.file) == 4;
  PutLE32(size, dataBytes);
  ok &= std::fseek(writer.file, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, writer.file) == 4;
  ok &= std::fclose(writer.file) == 0;
  writer.file = nullptr;
  return ok;
}
