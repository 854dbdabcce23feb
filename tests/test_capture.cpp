// The capture tool's yuv4mpeg2 conversion: the fast path of the 32-bit blue-low layout gives
// the bytes of the generic path, and known colours land on their studio-range values.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tools/capture/capture_output.h"

namespace {

constexpr HostDisplayFormat kBlueLow32{32, 0xFF0000, 0xFF00, 0xFF};
constexpr HostDisplayFormat kRgb565{16, 0xF800, 0x07E0, 0x001F};

// A frame of random bytes (the unused fourth byte too) with padded rows.
struct TestFrame {
  std::vector<BYTE> pixels;
  HostFrame frame{};
};

TestFrame RandomFrame(int width, int height, unsigned seed) {
  TestFrame t;
  LONG pitch = width * 4 + 8;
  t.pixels.resize(static_cast<size_t>(pitch) * height);
  std::mt19937 random(seed);
  for (BYTE &b : t.pixels)
    b = static_cast<BYTE>(random());
  t.frame = {t.pixels.data(), pitch, width, height, kBlueLow32, nullptr};
  return t;
}

TestFrame UniformFrame(int width, int height, HostDisplayFormat format, uint32_t pixel) {
  TestFrame t;
  int bytes = format.bitsPerPixel / 8;
  LONG pitch = width * bytes;
  t.pixels.resize(static_cast<size_t>(pitch) * height);
  for (size_t i = 0; i < t.pixels.size(); i += bytes)
    std::memcpy(&t.pixels[i], &pixel, bytes);
  t.frame = {t.pixels.data(), pitch, width, height, format, nullptr};
  return t;
}

// The planes by the fast path with vector loops of up to vectorBytes (0: the widest), or by
// the generic path for vectorBytes −1.
std::vector<uint8_t> Planes(const HostFrame &frame, int width, int height, int scale,
                            int vectorBytes) {
  std::vector<uint8_t> planes(Y4mFrameBytes(width * scale, height * scale), 0xEE);
  if (vectorBytes >= 0)
    FrameToY4mPlanes(frame, width, height, scale, planes.data(), vectorBytes);
  else
    FrameToY4mPlanesGeneric(frame, width, height, scale, planes.data());
  return planes;
}

TEST(Y4mConversion, FastPathMatchesTheGenericPathByteForByte) {
  struct Case {
    int frameWidth, frameHeight, screenWidth, screenHeight;
  };
  // Odd sizes, sizes around the vector steps of 16 and 32 pixels, and a frame wider and taller than
  // the screen it is cut to.
  const Case cases[] = {{1, 1, 1, 1},     {2, 2, 2, 2},   {3, 5, 3, 5},   {15, 7, 15, 7},
                        {16, 2, 16, 2},   {17, 9, 17, 9}, {31, 3, 31, 3}, {33, 31, 33, 31},
                        {40, 12, 37, 11}, {48, 4, 48, 4}, {63, 5, 63, 5}, {640, 480, 640, 480}};
  for (const Case &c : cases) {
    for (int scale : {1, 2}) {
      TestFrame t = RandomFrame(c.frameWidth, c.frameHeight, 57263u + c.screenWidth);
      std::vector<uint8_t> generic = Planes(t.frame, c.screenWidth, c.screenHeight, scale, -1);
      // The widest loops (AVX2 where the processor has it), SSE2, and no vector loops.
      for (int vectorBytes : {0, 16, 1}) {
        std::vector<uint8_t> fast =
            Planes(t.frame, c.screenWidth, c.screenHeight, scale, vectorBytes);
        ASSERT_EQ(fast.size(), generic.size());
        size_t first = 0;
        while (first < fast.size() && fast[first] == generic[first])
          first++;
        EXPECT_EQ(first, fast.size())
            << c.screenWidth << "x" << c.screenHeight << " scale " << scale << " vectors "
            << vectorBytes << ": first differing byte " << first << " of " << fast.size();
      }
    }
  }
}

TEST(Y4mConversion, KnownColoursTakeTheirStudioRangeValues) {
  struct Case {
    const char *name;
    HostDisplayFormat format;
    uint32_t pixel;
    uint8_t y, u, v;
  };
  const Case cases[] = {
      {"black", kBlueLow32, 0xFF000000, 16, 128, 128}, // the unused byte does not count
      {"white", kBlueLow32, 0x00FFFFFF, 235, 128, 128},
      {"red", kBlueLow32, 0x00FF0000, 82, 90, 240},
      {"green", kBlueLow32, 0x0000FF00, 144, 54, 34},
      {"blue", kBlueLow32, 0x000000FF, 41, 240, 110},
      {"white 5-6-5", kRgb565, 0xFFFF, 235, 128, 128},
  };
  for (const Case &c : cases) {
    for (int scale : {1, 2}) {
      TestFrame t = UniformFrame(5, 3, c.format, c.pixel);
      std::vector<uint8_t> planes = Planes(t.frame, 5, 3, scale, 0);
      size_t lumaBytes = static_cast<size_t>(5 * scale) * (3 * scale);
      size_t chromaBytes = (planes.size() - lumaBytes) / 2;
      for (size_t i = 0; i < planes.size(); i++) {
        uint8_t want = i < lumaBytes ? c.y : i < lumaBytes + chromaBytes ? c.u : c.v;
        ASSERT_EQ(planes[i], want) << c.name << " scale " << scale << " byte " << i;
      }
    }
  }
}

TEST(Y4mConversion, NoFrameYetIsBlack) {
  HostFrame none{};
  std::vector<uint8_t> planes = Planes(none, 4, 2, 1, 0);
  EXPECT_EQ(planes, std::vector<uint8_t>({16, 16, 16, 16, 16, 16, 16, 16, 128, 128, 128, 128}));
}

} // namespace
