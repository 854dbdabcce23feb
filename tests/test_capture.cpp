// The capture tool's yuv4mpeg2 conversion: the fast path of the 32-bit blue-low layout gives
// the bytes of the generic path, and known colours land on their studio-range values; the
// pipelined stream writes every frame as converted at the time it was handed over; the
// headless host lends its front buffer until the memory is about to change, and tells
// whether a frame depends on drawing it left out for a capture shared among processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/gdi/gdi.h"
#include "runtime/display/display.h"
#include "runtime/runtime.h"
#include "support/headless_run.h"
#include "support/result_names.h"
#include "system/kernel.h"
#include "tools/capture/capture_output.h"
#include "tools/capture/capture_tool.h"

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

// The planes by the fast path with vector loops of up to vectorBytes (0: the widest), its
// stores around the cache or not, or by the generic path for vectorBytes −1.
std::vector<uint8_t> Planes(const HostFrame &frame, int width, int height, int scale,
                            int vectorBytes, bool aroundCache = false) {
  std::vector<uint8_t> planes(Y4mFrameBytes(width * scale, height * scale), 0xEE);
  if (vectorBytes >= 0)
    FrameToY4mPlanes(frame, width, height, scale, planes.data(), vectorBytes, aroundCache);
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
      // The widest loops (AVX2 where the processor has it), SSE2, and no vector loops; with
      // ordinary stores and around the cache (rows of 16, 32, 48 and 640 pixels are aligned).
      for (int vectorBytes : {0, 16, 1}) {
        for (bool around : {false, true}) {
          std::vector<uint8_t> fast =
              Planes(t.frame, c.screenWidth, c.screenHeight, scale, vectorBytes, around);
          ASSERT_EQ(fast.size(), generic.size());
          size_t first = 0;
          while (first < fast.size() && fast[first] == generic[first])
            first++;
          EXPECT_EQ(first, fast.size())
              << c.screenWidth << "x" << c.screenHeight << " scale " << scale << " vectors "
              << vectorBytes << (around ? " around the cache" : "") << ": first differing byte "
              << first << " of " << fast.size();
        }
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

// Drawing left out for frames nobody sees: the screen's buffers are not written while it is
// skipped, other surfaces are, and a frame is whole again once drawn from a whole-screen
// fill or copy; anything that depends on the left-out drawing makes the frames untrusted.
class SkippedDrawing : public HeadlessTest {
protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_NE(InitDisplay(), 0);
    ASSERT_EQ(OpenFullScreen(64, 48, 32, "t"), 1);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.dwWidth = 64;
    desc.dwHeight = 48;
    ASSERT_EQ(gScreen.directDraw->CreateSurface(&desc, &offscreen, nullptr), DD_OK);
    Fill(offscreen, nullptr, kGreen);
  }
  void TearDown() override {
    if (offscreen) offscreen->Release();
    ShutdownDisplay();
    HeadlessTest::TearDown();
  }

public:
  static constexpr DWORD kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;
  static IDirectDrawSurface7 *offscreen;
  static IDirectDrawSurface7 *Back() { return gScreen.backBuffer; }
  static HRESULT Fill(IDirectDrawSurface7 *s, RECT *rect, DWORD colour) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = colour;
    return s->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL, &fx);
  }
  static DWORD FrontPixel() {
    HostFrame f = HeadlessFrontBuffer();
    DWORD v;
    std::memcpy(&v, f.pixels + f.pitch * 10 + 4 * 10, 4);
    return v & 0xFFFFFF;
  }
};
IDirectDrawSurface7 *SkippedDrawing::offscreen = nullptr;

TEST_F(SkippedDrawing, TellsWhetherAFrameDependsOnWhatWasLeftOut) {
  using F = SkippedDrawing;
  struct Case {
    const char *what;
    void (*leftOut)(); // while skipping, after a whole-screen fill
    void (*drawn)();   // the next frame, drawn
    bool whole;        // HeadlessFramesWhole after the drawn frame
    DWORD shown;       // its pixel at (10, 10) when whole
  };
  const Case cases[] = {
      {"drawn from a whole-screen fill", [] {}, [] { F::Fill(F::Back(), nullptr, F::kBlue); }, true,
       F::kBlue},
      {"drawn from a whole-screen copy", [] {},
       [] { F::Back()->BltFast(0, 0, F::offscreen, nullptr, DDBLTFAST_WAIT); }, true, F::kGreen},
      {"another surface is drawn while skipping", [] { F::Fill(F::offscreen, nullptr, F::kRed); },
       [] { F::Back()->Blt(nullptr, F::offscreen, nullptr, DDBLT_WAIT, nullptr); }, true, F::kRed},
      {"drawn over in part", [] {},
       [] {
         RECT box{0, 0, 32, 24};
         F::Fill(F::Back(), &box, F::kBlue);
       },
       false, 0},
      {"text drawn over it", [] {},
       [] {
         HDC dc;
         ASSERT_EQ(F::Back()->GetDC(&dc), DD_OK);
         F::Back()->ReleaseDC(dc);
       },
       false, 0},
      {"read into another surface",
       [] { F::offscreen->BltFast(0, 0, F::Back(), nullptr, DDBLTFAST_WAIT); },
       [] { F::Fill(F::Back(), nullptr, F::kBlue); }, false, 0},
      {"locked while skipping",
       [] {
         DDSURFACEDESC2 desc{};
         desc.dwSize = sizeof desc;
         ASSERT_EQ(F::Back()->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
         F::Back()->Unlock(nullptr);
       },
       [] { F::Fill(F::Back(), nullptr, F::kBlue); }, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_EQ(Fill(Back(), nullptr, kRed), DD_OK);
    PresentFrame();
    ASSERT_EQ(FrontPixel(), kRed);
    HeadlessSkipDrawing(true);
    ASSERT_EQ(Fill(Back(), nullptr, kBlue), DD_OK);
    c.leftOut();
    PresentFrame();
    EXPECT_FALSE(HeadlessFramesWhole()) << "the frame shown lacks its drawing";
    EXPECT_NE(FrontPixel(), kBlue) << "the fill was made";
    ASSERT_EQ(Fill(Back(), nullptr, kBlue), DD_OK); // the other buffer, also left out
    PresentFrame();
    HeadlessSkipDrawing(false);
    c.drawn();
    PresentFrame();
    EXPECT_EQ(HeadlessFramesWhole(), c.whole);
    if (c.whole) {
      EXPECT_EQ(FrontPixel(), c.shown);
    }
  }
}

// What is left out is still checked and answered as when it is made; text through a device
// context is left out too.
TEST_F(SkippedDrawing, AnswersAsAlwaysAndLeavesTextOut) {
  ASSERT_EQ(Fill(Back(), nullptr, kRed), DD_OK);
  HeadlessSkipDrawing(true);
  RECT outside{0, 0, 65, 10};
  EXPECT_RESULT(Fill(Back(), &outside, kBlue), DDERR_INVALIDRECT);
  EXPECT_RESULT(Back()->BltFast(1, 0, offscreen, nullptr, DDBLTFAST_WAIT), DDERR_INVALIDRECT);
  EXPECT_RESULT(Back()->BltFast(0, 0, offscreen, nullptr, DDBLTFAST_SRCCOLORKEY), DDERR_NOCOLORKEY);
  HDC dc;
  ASSERT_EQ(Back()->GetDC(&dc), DD_OK);
  RECT box{0, 0, 64, 48};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  SelectObject(dc, white);
  EXPECT_TRUE(Rectangle(dc, box.left, box.top, box.right, box.bottom));
  Back()->ReleaseDC(dc);
  DeleteObject(white);
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  ASSERT_EQ(Back()->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  DWORD v;
  std::memcpy(&v, static_cast<BYTE *>(desc.lpSurface) + desc.lPitch * 10 + 40, 4);
  Back()->Unlock(nullptr);
  EXPECT_EQ(v & 0xFFFFFF, kRed) << "drawing through the device context was made";
}

// Programs for the capture tool run whole: 64 × 48, one second, a square moving across.
namespace programs {

constexpr DWORD kLengthMs = 1000;

void Begin() {
  MainHeap = HeapCreate(0, 4000, 0);
  InitDrawingDefaults();
  CreateObjectListHeap();
  InitDisplay();
  OpenFullScreen(64, 48, 32, "t");
}

[[noreturn]] void End() {
  ShutdownDisplay();
  DestroyObjectListHeap();
  HeapDestroy(MainHeap);
  MainHeap = nullptr;
  ExitProcess(0);
}

void Square(DWORD elapsed, int size) {
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0x010203u * (elapsed % 80);
  LONG x = static_cast<LONG>(elapsed / 20 % 56);
  RECT box{x, 8, x + size, 8 + size};
  gScreen.backBuffer->Blt(&box, nullptr, nullptr, DDBLT_COLORFILL, &fx);
}

pid_t firstProcess; // the test's own: the capture's copies of it have other numbers

// Clears the screen for every frame, as the intro does, and draws one every frameMs (0: as
// fast as the display shows them); the copies of the process that the capture makes die at
// once when `copiesDie` is set (each with its first block of frames unmade).
void ClearsEachFrame(DWORD frameMs, bool copiesDie) {
  Begin();
  for (DWORD start = GetTickCount(), now; (now = GetTickCount() - start) < kLengthMs;) {
    if (copiesDie && getpid() != firstProcess) raise(SIGKILL);
    FillScreen(0, 0, 90);
    Square(now, 8);
    PresentFrame();
    if (frameMs) Sleep(frameMs - (GetTickCount() - start - now) % frameMs);
  }
  End();
}
void Clears() { ClearsEachFrame(0, false); }
void DiesInCopies() { ClearsEachFrame(0, true); }
// Each frame is shown for two or three blanks at 60 Hz.
void Slow() { ClearsEachFrame(40, false); }

// Draws each frame over the one before the last (the screen is cleared once): every frame
// holds the whole trail of the square.
void DrawsOver() {
  Begin();
  FillScreen(0, 0, 90);
  PresentFrame();
  FillScreen(0, 0, 90);
  for (DWORD start = GetTickCount(), now; (now = GetTickCount() - start) < kLengthMs;) {
    Square(now, 4);
    PresentFrame();
  }
  End();
}

} // namespace programs

std::string ReadWhole(const std::string &path) {
  std::string bytes;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
      bytes.append(chunk, n);
    std::fclose(f);
  }
  return bytes;
}

// Runs the capture tool with its standard output on a pipe, which a process of the test's
// own copies into `path` as a consumer of the stream would read it.
int CaptureThroughPipe(int argc, const char **argv, const CaptureProgram &program,
                       const std::string &path) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  std::fflush(stdout);
  pid_t reader = fork();
  if (reader == 0) {
    close(ends[1]);
    FILE *out = std::fopen(path.c_str(), "wb");
    char chunk[65536];
    ssize_t n;
    while (out && (n = read(ends[0], chunk, sizeof chunk)) > 0)
      std::fwrite(chunk, 1, static_cast<size_t>(n), out);
    _exit(out && std::fclose(out) == 0 ? 0 : 1);
  }
  close(ends[0]);
  int saved = dup(STDOUT_FILENO);
  dup2(ends[1], STDOUT_FILENO);
  close(ends[1]);
  int code = CaptureMain(argc, const_cast<char **>(argv), program);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO); // the pipe's last writer is gone: the reader sees its end
  close(saved);
  int status = 0;
  if (reader < 0 || waitpid(reader, &status, 0) != reader || status != 0) return -1;
  return code;
}

// The video made by several processes is the one process's, byte for byte, whether the
// program clears its frames, shows each frame for several blanks, or draws over its earlier
// ones or loses a copy of its process (then one process makes the rest, and says why); and
// whether the processes write their frames into a file in place or through a pipe in order.
TEST(CaptureShare, GivesTheBytesOfOneProcess) {
  struct Case {
    const char *what;
    void (*entry)();
    const char *why; // why one process makes the rest; null: the processes make it all
  };
  const char *drawsOver = "the program draws over its earlier frames or reads the screen back";
  const Case cases[] = {
      {"clears every frame", programs::Clears, nullptr},
      {"draws over its earlier frames", programs::DrawsOver, drawsOver},
      {"draws every 40 ms", programs::Slow, nullptr},
      {"a copy of the process dies", programs::DiesInCopies,
       "a process of the capture ended before the run did"},
  };
  programs::firstProcess = getpid();
  // A folder of this run's own: the suite may run beside another.
  std::string dir = ::testing::TempDir() + "capture-share-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const CaptureProgram program = {"t-capture", "program", c.entry, 64,     48,
                                    1000,        nullptr,   nullptr, nullptr};
    struct Run {
      const char *jobs;
      bool pipe;
    };
    std::string one;
    for (const Run &run : {Run{"1", false}, Run{"3", false}, Run{"2", false}, Run{"3", true}}) {
      const char *jobs = run.jobs;
      SCOPED_TRACE(run.pipe ? "through a pipe" : "into a file");
      std::string path = dir + "/share-" + jobs + ".y4m";
      const char *argv[] = {"t-capture", "--jobs", jobs, run.pipe ? "-" : path.c_str()};
      ::testing::internal::CaptureStderr();
      int code = run.pipe ? CaptureThroughPipe(4, argv, program, path)
                          : CaptureMain(4, const_cast<char **>(argv), program);
      std::string said = ::testing::internal::GetCapturedStderr();
      ASSERT_EQ(code, 0) << jobs << " jobs: " << said;
      bool rest = said.find("one process makes the video from frame") != std::string::npos;
      EXPECT_EQ(rest, jobs[0] != '1' && c.why) << jobs << " jobs: " << said;
      if (rest && c.why) {
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
      }
      std::string video = ReadWhole(path);
      std::remove(path.c_str());
      size_t header = video.find('\n') + 1, frame = 6 + 64 * 48 * 3 / 2;
      ASSERT_EQ((video.size() - header) % frame, 0u) << jobs << " jobs: whole frames";
      EXPECT_GE((video.size() - header) / frame, 60u) << jobs << " jobs: a second at 60 Hz";
      if (one.empty())
        one = video;
      else
        EXPECT_TRUE(video == one) << jobs << " jobs: " << video.size() << " bytes, not the "
                                  << one.size() << " of one process";
    }
  }
  rmdir(dir.c_str());
}

} // namespace
