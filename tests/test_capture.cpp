// The capture tool's yuv4mpeg2 conversion: the fast path of the 32-bit blue-low layout gives
// the bytes of the generic path, and known colours land on their studio-range values; the
// pipelined stream writes every frame as converted at the time it was handed over; the
// headless host lends its front buffer until the memory is about to change.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "runtime/display/display.h"
#include "support/headless_run.h"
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

// The stream of a run of frames, some repeated, each overwritten as soon as it was handed
// over (as the program draws over a lent front buffer after its next flip): the file holds
// the header and every frame as it was when it was handed over.
TEST(Y4mStream, WritesEveryFrameAsHandedOverInOrder) {
  constexpr int kWidth = 37, kHeight = 11;
  FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  Y4mWriter writer;
  writer.file = file;
  TestFrame t = RandomFrame(kWidth, kHeight, 1);
  std::string expected = "YUV4MPEG2 W74 H22 F30:1 Ip A1:1 C420jpeg\n";
  std::vector<uint8_t> planes;
  // More frames than the queue holds, with runs of repeats longer than it.
  const int repeats[] = {1, 3, 1, 1, 12, 1, 2, 1, 1, 1, 1, 1, 1, 9, 1};
  unsigned seed = 2;
  for (int count : repeats) {
    planes = Planes(t.frame, kWidth, kHeight, 2, 0);
    for (int i = 0; i < count; i++) {
      ASSERT_TRUE(WriteY4mFrame(writer, t.frame, kWidth, kHeight, 2, 30, i == 0));
      expected += "FRAME\n";
      expected.append(planes.begin(), planes.end());
    }
    std::mt19937 random(seed++);
    for (BYTE &b : t.pixels)
      b = static_cast<BYTE>(random());
  }
  ASSERT_TRUE(FinishY4m(writer));
  std::string written(expected.size() + 1, '\0');
  std::rewind(file);
  written.resize(std::fread(written.data(), 1, written.size(), file));
  std::fclose(file);
  ASSERT_EQ(written.size(), expected.size());
  size_t first = 0;
  while (first < written.size() && written[first] == expected[first])
    first++;
  EXPECT_EQ(first, written.size()) << "first differing byte";
}

// A stream that begins before the program's first flip: no frame is there yet, and those
// blanks are black until the first frame comes.
TEST(Y4mStream, BlanksBeforeTheFirstFlipAreBlack) {
  FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  Y4mWriter writer;
  writer.file = file;
  HostFrame none{};
  TestFrame t = RandomFrame(8, 4, 5);
  ASSERT_TRUE(WriteY4mFrame(writer, none, 8, 4, 1, 60, true));
  ASSERT_TRUE(WriteY4mFrame(writer, none, 8, 4, 1, 60, false));
  ASSERT_TRUE(WriteY4mFrame(writer, t.frame, 8, 4, 1, 60, true));
  ASSERT_TRUE(FinishY4m(writer));
  std::vector<uint8_t> black = Planes(none, 8, 4, 1, 0), frame = Planes(t.frame, 8, 4, 1, 0);
  std::string expected = "YUV4MPEG2 W8 H4 F60:1 Ip A1:1 C420jpeg\n";
  for (const std::vector<uint8_t> *planes : {&black, &black, &frame}) {
    expected += "FRAME\n";
    expected.append(planes->begin(), planes->end());
  }
  std::string written(expected.size() + 1, '\0');
  std::rewind(file);
  written.resize(std::fread(written.data(), 1, written.size(), file));
  std::fclose(file);
  EXPECT_EQ(written, expected);
}

TEST(Y4mStream, AFailedWriteIsReportedWithItsError) {
  FILE *full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "no /dev/full";
  Y4mWriter writer;
  writer.file = full;
  TestFrame t = RandomFrame(64, 48, 3);
  bool failed = false;
  // The failure shows at a later frame or at the end, never as lost frames reported written.
  for (int i = 0; i < 200 && !failed; i++)
    failed = !WriteY4mFrame(writer, t.frame, 64, 48, 1, 60, true);
  errno = 0;
  EXPECT_FALSE(FinishY4m(writer));
  EXPECT_EQ(errno, ENOSPC);
  std::fclose(full);
}

class LentFrontBuffer : public HeadlessTest {
protected:
  void TearDown() override {
    ShutdownDisplay();
    HeadlessSetFrameRelease(nullptr);
    HeadlessTest::TearDown();
  }
};

// Without the copy, the front buffer is the surface's own memory; it is given back (the
// release runs once) before that memory is next written, locked, lent to GDI or freed.
TEST_F(LentFrontBuffer, IsGivenBackBeforeItsMemoryChanges) {
  config.copyFrontBuffer = false;
  Restart();
  int releases = 0;
  HeadlessSetFrameRelease([&] { releases++; });
  ASSERT_NE(InitDisplay(), 0);
  ASSERT_EQ(OpenFullScreen(640, 480, 32, "t"), 1);
  FillScreen(0, 0, 255);
  PresentFrame();
  HostFrame front = HeadlessFrontBuffer();
  ASSERT_EQ(front.pixels, gScreen.primary->pixels) << "no copy";
  EXPECT_EQ(front.pixels[0], 0xFF);
  FillScreen(255, 0, 0); // the other buffer of the chain
  EXPECT_EQ(releases, 0);
  PresentFrame(); // the next flip hands over the other buffer
  EXPECT_EQ(releases, 1);
  ASSERT_EQ(HeadlessFrontBuffer().pixels, gScreen.primary->pixels);

  // Each way the layer touches the lent memory gives it back first.
  const char *ways[] = {"fill", "lock", "device context"};
  for (const char *way : ways) {
    PresentFrame();
    int before = releases;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(DDSURFACEDESC2);
    HDC dc = nullptr;
    if (std::string(way) == "fill") {
      ASSERT_EQ(gScreen.primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    } else if (std::string(way) == "lock") {
      ASSERT_EQ(gScreen.primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
      gScreen.primary->Unlock(nullptr);
    } else {
      ASSERT_EQ(gScreen.primary->GetDC(&dc), DD_OK);
      gScreen.primary->ReleaseDC(dc);
    }
    EXPECT_EQ(releases, before + 1) << way;
    EXPECT_EQ(HeadlessFrontBuffer().pixels, nullptr) << way;
  }
  PresentFrame();
  int before = releases;
  CloseScreen(); // frees the chain
  EXPECT_EQ(releases, before + 1);
}

} // namespace
