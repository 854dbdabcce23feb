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

void FrameToRgb(const HostFrame &frame, int screenWidth, int screenHeight, int scale, RgbImage *out) {
  out->width = screenWidth * scale;
  out->height = screenHeight * scale;
  out->rgb.assign(static_cast<size_t>(out->width) * out->height * 3, 0);
  if (!frame.pixels) return;
  int bytes = (frame.format.bitsPerPixel + 7) / 8;
  int w = frame.width < screenWidth ? frame.width : screenWidth;
  int h = frame.height < screenHeight ? frame.height : screenHeight;
  bool blueLow32 = bytes == 4 && frame.format.redMask == 0xFF0000 && frame.format.greenMask == 0xFF00 &&
                   frame.format.blueMask == 0xFF;
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; y++) {
    const BYTE *src = frame.pixels + static_cast<ptrdiff_t>(y) * frame.pitch;
    uint8_t *d = row.data();
    if (blueLow32) {
      for (int x = 0; x < w; x++, src += 4, d += 3) {
        d[0] = src[2];
        d[1] = src[1];
        d[2] = src[0];
      }
    } else {
      for (int x = 0; x < w; x++, src += bytes, d += 3) {
        uint32_t v = ReadPixel(src, bytes);
        if (bytes == 1) {
          const BYTE *entry = frame.palette ? frame.palette + v * 3 : nullptr;
          d[0] = entry ? entry[0] : static_cast<uint8_t>(v);
          d[1] = entry ? entry[1] : static_cast<uint8_t>(v);
          d[2] = entry ? entry[2] : static_cast<uint8_t>(v);
        } else {
          d[0] = Channel(v, frame.format.redMask);
          d[1] = Channel(v, frame.format.greenMask);
          d[2] = Channel(v, frame.format.blueMask);
        }
      }
    }
    for (int sy = 0; sy < scale; sy++) {
      uint8_t *dst = &out->rgb[(static_cast<size_t>(y) * scale + sy) * out->width * 3];
      if (scale == 1) {
        std::memcpy(dst, row.data(), row.size());
        continue;
      }
      for (int x = 0; x < w; x++)
        for (int sx = 0; sx < scale; sx++)
          std::memcpy(dst + (static_cast<size_t>(x) * scale + sx) * 3, &row[static_cast<size_t>(x) * 3], 3);
    }
  }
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

bool WriteY4mFrame(Y4mWriter &writer, const RgbImage &image, int fps, bool imageChanged) {
  if (!writer.headerWritten) {
    imageChanged = true;
    if (std::fprintf(writer.file, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg\n", image.width, image.height, fps) < 0)
      return false;
    writer.headerWritten = true;
  }
  int w = image.width, h = image.height;
  int cw = (w + 1) / 2, ch = (h + 1) / 2;
  if (!imageChanged) {
    if (std::fputs("FRAME\n", writer.file) < 0) return false;
    return std::fwrite(writer.planes.data(), 1, writer.planes.size(), writer.file) == writer.planes.size();
  }
  writer.planes.resize(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
  uint8_t *yPlane = writer.planes.data();
  uint8_t *uPlane = yPlane + static_cast<size_t>(w) * h;
  uint8_t *vPlane = uPlane + static_cast<size_t>(cw) * ch;
  for (int y = 0; y < h; y++) {
    const uint8_t *p = &image.rgb[static_cast<size_t>(y) * w * 3];
    for (int x = 0; x < w; x++, p += 3)
      yPlane[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((66 * p[0] + 129 * p[1] + 25 * p[2] + 128 + 4096) >> 8);
  }
  for (int y = 0; y < ch; y++) {
    for (int x = 0; x < cw; x++) {
      int r = 0, g = 0, b = 0, n = 0;
      for (int dy = 0; dy < 2; dy++)
        for (int dx = 0; dx < 2; dx++) {
          int sx = 2 * x + dx, sy = 2 * y + dy;
          if (sx >= w || sy >= h) continue;
          const uint8_t *p = &image.rgb[(static_cast<size_t>(sy) * w + sx) * 3];
          r += p[0];
          g += p[1];
          b += p[2];
          n++;
        }
      r /= n;
      g /= n;
      b /= n;
      uPlane[static_cast<size_t>(y) * cw + x] = static_cast<uint8_t>((-38 * r - 74 * g + 112 * b + 128 + 32768) >> 8);
      vPlane[static_cast<size_t>(y) * cw + x] = static_cast<uint8_t>((112 * r - 94 * g - 18 * b + 128 + 32768) >> 8);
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
