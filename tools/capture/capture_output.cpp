// Writers of the capture tool.
#include "tools/capture/capture_output.h"

#include <png.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace {

// An 8-bit channel from a pixel value and the channel's mask.
uint8_t Channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  uint32_t v = (pixel & mask) >> shift;
  if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
  // Replicate the top bits so that a full channel becomes 255.
  uint32_t out = v << (8 - bits);
  out |= out >> bits;
  return static_cast<uint8_t>(out);
}

uint32_t ReadPixel(const BYTE *p, int bytes) {
  switch (bytes) {
  case 1:
    return p[0];
  case 2:
    return static_cast<uint32_t>(p[0] | (p[1] << 8));
  case 3:
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
  default:
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
  }
}

void PutLE32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// One row of the front buffer as red, green, blue, scaled horizontally by a whole number;
// black outside the frame.
void FrameRowToRgb(const HostFrame &frame, int sourceRow, int screenWidth, int scale, uint8_t *out) {
  std::memset(out, 0, static_cast<size_t>(screenWidth) * scale * 3);
  if (!frame.pixels || sourceRow >= frame.height) return;
  int bytes = (frame.format.bitsPerPixel + 7) / 8;
  int w = frame.width < screenWidth ? frame.width : screenWidth;
  const BYTE *src = frame.pixels + static_cast<ptrdiff_t>(sourceRow) * frame.pitch;
  bool blueLow32 = bytes == 4 && frame.format.redMask == 0xFF0000 && frame.format.greenMask == 0xFF00 &&
                   frame.format.blueMask == 0xFF;
  uint8_t *d = out;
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
    if (bytes == 1) {
      const BYTE *entry = frame.palette ? frame.palette + v * 3 : nullptr;
      for (int c = 0; c < 3; c++) rgb[c] = entry ? entry[c] : static_cast<uint8_t>(v);
    } else {
      rgb[0] = Channel(v, frame.format.redMask);
      rgb[1] = Channel(v, frame.format.greenMask);
      rgb[2] = Channel(v, frame.format.blueMask);
    }
    for (int sx = 0; sx < scale; sx++, d += 3) std::memcpy(d, rgb, 3);
  }
}

void FrameToRgb(const HostFrame &frame, int screenWidth, int screenHeight, int scale, RgbImage *out) {
  out->width = screenWidth * scale;
  out->height = screenHeight * scale;
  out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
  size_t rowBytes = static_cast<size_t>(out->width) * 3;
  for (int y = 0; y < out->height; y++)
    FrameRowToRgb(frame, y / scale, screenWidth, scale, &out->rgb[static_cast<size_t>(y) * rowBytes]);
}

bool WritePng(const std::string &path, const RgbImage &image, int compressionLevel, std::string *error) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    *error = "cannot encode " + path;
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, compressionLevel);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; y++)
    png_write_row(png, const_cast<png_bytep>(&image.rgb[static_cast<size_t>(y) * image.width * 3]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  bool ok = std::fclose(file) == 0;
  if (!ok) *error = "cannot write " + path + ": " + std::strerror(errno);
  return ok;
}

namespace {

// One scaled row as separate red, green and blue values, in the layout that the
// conversion loops below vectorise over.
struct PlanarRow {
  std::vector<int32_t> red, green, blue;
  std::vector<uint8_t> rgb;
};

void FrameRowToPlanes(const HostFrame &frame, int sourceRow, int screenWidth, int scale, PlanarRow &row) {
  int w = screenWidth * scale;
  row.red.resize(static_cast<size_t>(w) + 1);
  row.green.resize(static_cast<size_t>(w) + 1);
  row.blue.resize(static_cast<size_t>(w) + 1);
  bool blueLow32 = frame.pixels && frame.format.bitsPerPixel == 32 && frame.format.redMask == 0xFF0000 &&
                   frame.format.greenMask == 0xFF00 && frame.format.blueMask == 0xFF && scale == 1 &&
                   frame.width >= screenWidth && sourceRow < frame.height;
  if (blueLow32) {
    const auto *px = reinterpret_cast<const uint32_t *>(frame.pixels + static_cast<ptrdiff_t>(sourceRow) * frame.pitch);
    int32_t *r = row.red.data(), *g = row.green.data(), *b = row.blue.data();
    for (int x = 0; x < w; x++) {
      uint32_t p = px[x];
      r[x] = static_cast<int32_t>((p >> 16) & 0xFF);
      g[x] = static_cast<int32_t>((p >> 8) & 0xFF);
      b[x] = static_cast<int32_t>(p & 0xFF);
    }
  } else {
    row.rgb.resize(static_cast<size_t>(w) * 3);
    FrameRowToRgb(frame, sourceRow, screenWidth, scale, row.rgb.data());
    for (int x = 0; x < w; x++) {
      row.red[x] = row.rgb[3 * x];
      row.green[x] = row.rgb[3 * x + 1];
      row.blue[x] = row.rgb[3 * x + 2];
    }
  }
  // An odd width repeats its last pixel for the chroma of the last column.
  row.red[w] = row.red[w - 1];
  row.green[w] = row.green[w - 1];
  row.blue[w] = row.blue[w - 1];
}

void LumaRow(const PlanarRow &row, int w, uint8_t *out) {
  const int32_t *r = row.red.data(), *g = row.green.data(), *b = row.blue.data();
  for (int x = 0; x < w; x++) out[x] = static_cast<uint8_t>((66 * r[x] + 129 * g[x] + 25 * b[x] + 4224) >> 8);
}

} // namespace

bool WriteY4mFrame(Y4mWriter &writer, const HostFrame &frame, int screenWidth, int screenHeight, int scale,
                   int fps, bool frameChanged) {
  int w = screenWidth * scale, h = screenHeight * scale;
  if (!writer.headerWritten) {
    if (std::fprintf(writer.file, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg\n", w, h, fps) < 0) return false;
    writer.headerWritten = true;
    frameChanged = true;
  }
  int cw = (w + 1) / 2, ch = (h + 1) / 2;
  if (frameChanged) {
    writer.planes.resize(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
    uint8_t *yPlane = writer.planes.data();
    uint8_t *uPlane = yPlane + static_cast<size_t>(w) * h;
    uint8_t *vPlane = uPlane + static_cast<size_t>(cw) * ch;
    static PlanarRow top, bottom;
    std::vector<int32_t> sumR(static_cast<size_t>(cw)), sumG(static_cast<size_t>(cw)), sumB(static_cast<size_t>(cw));
    for (int y = 0; y < h; y += 2) {
      FrameRowToPlanes(frame, y / scale, screenWidth, scale, top);
      FrameRowToPlanes(frame, (y + 1 < h ? y + 1 : y) / scale, screenWidth, scale, bottom);
      LumaRow(top, w, yPlane + static_cast<size_t>(y) * w);
      if (y + 1 < h) LumaRow(bottom, w, yPlane + static_cast<size_t>(y + 1) * w);
      for (int x = 0; x < cw; x++) {
        sumR[x] = top.red[2 * x] + top.red[2 * x + 1] + bottom.red[2 * x] + bottom.red[2 * x + 1];
        sumG[x] = top.green[2 * x] + top.green[2 * x + 1] + bottom.green[2 * x] + bottom.green[2 * x + 1];
        sumB[x] = top.blue[2 * x] + top.blue[2 * x + 1] + bottom.blue[2 * x] + bottom.blue[2 * x + 1];
      }
      uint8_t *u = uPlane + static_cast<size_t>(y / 2) * cw;
      uint8_t *v = vPlane + static_cast<size_t>(y / 2) * cw;
      for (int x = 0; x < cw; x++) {
        u[x] = static_cast<uint8_t>((-38 * sumR[x] - 74 * sumG[x] + 112 * sumB[x] + 131584) >> 10);
        v[x] = static_cast<uint8_t>((112 * sumR[x] - 94 * sumG[x] - 18 * sumB[x] + 131584) >> 10);
      }
    }
  }
  if (std::fputs("FRAME\n", writer.file) < 0) return false;
  return std::fwrite(writer.planes.data(), 1, writer.planes.size(), writer.file) == writer.planes.size();
}

bool OpenWav(WavWriter &writer, const std::string &path, int rate, std::string *error) {
  writer.file = std::fopen(path.c_str(), "wb");
  if (!writer.file) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  writer.rate = rate;
  writer.frames = 0;
  uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
  PutLE32(header + 24, static_cast<uint32_t>(rate));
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
  if (!writer.file || frames <= 0) return true;
  uint8_t buffer[4096];
  int done = 0;
  while (done < frames) {
    int n = frames - done < 1024 ? frames - done : 1024;
    for (int i = 0; i < n * 2; i++) {
      auto v = static_cast<uint16_t>(samples[done * 2 + i]);
      buffer[2 * i] = static_cast<uint8_t>(v & 0xFF);
      buffer[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    if (std::fwrite(buffer, 4, static_cast<size_t>(n), writer.file) != static_cast<size_t>(n)) return false;
    done += n;
  }
  writer.frames += frames;
  return true;
}

bool CloseWav(WavWriter &writer) {
  if (!writer.file) return true;
  uint8_t size[4];
  bool ok = true;
  auto dataBytes = static_cast<uint32_t>(writer.frames * 4);
  PutLE32(size, 36 + dataBytes);
  ok &= std::fseek(writer.file, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, writer.file) == 4;
  PutLE32(size, dataBytes);
  ok &= std::fseek(writer.file, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, writer.file) == 4;
  ok &= std::fclose(writer.file) == 0;
  writer.file = nullptr;
  return ok;
}
