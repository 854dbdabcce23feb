// The screen: DirectDraw sharing, opening the full screen, presenting with the restore of
// a lost screen, colours and fills, the drawing output, the DirectDraw layer beneath, and
// whole intro runs on the headless host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/dinput/dinput.h"
#include "platform/gdi/gdi.h"
#include "platform/host/host.h"
#include "platform/host/sdl/sdl_internal.h"
#include "platform/user/user.h"
#include "runtime/core/object_table.h"
#include "runtime/display/display.h"
#include "runtime/keyboard/keyboard.h"
#include "runtime/runtime.h"
#include "support/child_process.h"
#include "support/headless_run.h"
#include "support/result_names.h"
#include "support/runtime_host.h"

namespace {

// Fixture for tests on the headless host. config, Restart and the runtime start come from
// HeadlessTest. A test that needs other settings changes config first and then restarts. After
// that it has to call InitDisplay or Open again, because the screen does not survive the restart.
class DisplayTest : public HeadlessTest {
protected:
  // Display and keyboard are shut down before the base class takes down the runtime beneath them.
  // This also covers tests that leave a screen open, so a test body needs no CloseScreen of its
  // own.
  void TearDown() override {
    ShutdownDisplay();
    ShutdownKeyboard();
    HeadlessTest::TearDown();
  }
  // Ends what the runtime holds and starts again with the settings in config.
  void Rerun() {
    // Loops over fault or format cases call this once per pass, after writing the case into
    // config. It takes the same display and keyboard shutdown as TearDown and then drops both
    // heaps, so no state of the previous case reaches the next one.
    ShutdownDisplay();
    ShutdownKeyboard();
    DestroyObjectListHeap();
    HeapDestroy(MainHeap);
    Restart();
  }
  // The ASSERT macros return from this helper only, not from the test that calls it. After a
  // failure here the test body still runs on, already marked as failed, with whatever screen state
  // was reached.
  void Open(int16_t depth = 32) {
    ASSERT_NE(InitDisplay(), 0);
    ASSERT_EQ(OpenFullScreen(640, 480, depth, "Zorvanta 5000 Invitro"), 1);
  }
  // The event is stamped with the current headless time, so it is already due when events are next
  // pumped, either by PumpEvents or within PresentFrame. Nothing happens at the moment of the call
  // itself.
  void At(HeadlessEventKind kind, int code = 0) {
    HeadlessScheduleEvent({HeadlessNowMs(), kind, code});
  }
  // The operation names of the call log from line `from` on.
  static std::vector<std::string> Operations(size_t from) {
    // Each name is the part of a log line before its first space, so "IDirectDrawSurface7::Blt
    // 0x400" gives "IDirectDrawSurface7::Blt". A line without a space is kept whole, since find
    // then returns npos. If `from` equals the log's size the result is empty, which is how tests
    // show that no call was made.
    std::vector<std::string> names;
    const std::vector<std::string> &log = PlatformCallLog();
    for (size_t i = from; i < log.size(); i++)
      names.push_back(log[i].substr(0, log[i].find(' ')));
    return names;
  }
  static int Count(const std::vector<std::string> &names, const std::string &name) {
    int n = 0;
    for (const std::string &s : names)
      n += s == name;
    return n;
  }
};

// Every pixel of a surface equals the value; the first one that does not is reported.
::testing::AssertionResult AllPixels(IDirectDrawSurface7 *surface, uint32_t value) {
  // The surface is read through Lock, so it must be neither lost nor locked already; a failed Lock
  // comes back as a failure carrying its code. At 32 bits all four bytes are compared, so the
  // unused top byte has to match the value too.
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(DDSURFACEDESC2);
  HRESULT hr = surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
  if (hr != DD_OK) return ::testing::AssertionFailure() << "lock failed: " << std::hex << hr;
  // Bits are rounded up to whole bytes: 8 gives 15 / 8 = 1, 16 gives 23 / 8 = 2, 24 gives 31 / 8 =
  // 3 and 32 gives 39 / 8 = 4.
  int bytes = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount + 7) / 8;
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  // The loop also tests result, because the break below leaves only the inner loop. Without it,
  // later rows would go on and replace the first mismatch with a later one.
  for (DWORD y = 0; y < desc.dwHeight && result; y++) {
    const BYTE *row = static_cast<const BYTE *>(desc.lpSurface) + y * desc.lPitch;
    for (DWORD x = 0; x < desc.dwWidth; x++) {
      // Starts at 0 because the copy below fills only the low bytes for pixels narrower than 32
      // bits; the others must not hold leftovers when v is compared.
      uint32_t v = 0;
      std::memcpy(&v, row + x * bytes, static_cast<size_t>(bytes));
      if (v != value) {
        result = ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") is " << std::hex << v << ", not " << value;
        break;
      }
    }
  }
  // Reached after a match and after a mismatch alike. A surface left locked would make the
  // caller's next operation on it fail as busy.
  surface->Unlock(nullptr);
  return result;
}

// Reads what the host is showing, not a DirectDraw surface, so it takes no lock and works whatever
// state the surfaces are in. The pitch counts bytes. x and y are not checked and must lie inside
// the frame.
uint32_t FrontPixel(int x, int y) {
  HostFrame f = HeadlessFrontBuffer();
  uint32_t v = 0;
  int bytes = f.format.bitsPerPixel / 8;
  std::memcpy(&v, f.pixels + y * f.pitch + x * bytes, static_cast<size_t>(bytes));
  return v;
}

// Tries the real thing on a surface of one 32-bit pixel: if the GDI layer makes a device context
// over it, the answer is true and the context is deleted again. The drawing output test skips
// itself on false.
bool SurfaceDCsAvailable() {
  GdiSurface probe{nullptr, 0, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF};
  static BYTE pixel[4];
  probe.pixels = pixel;
  probe.width = probe.height = 1;
  probe.pitch = 4;
  HDC dc = GdiCreateSurfaceDC(probe);
  if (dc) GdiDeleteSurfaceDC(dc);
  return dc != nullptr;
}

} // namespace

// ---- DirectDraw sharing and start-up ------------------------------------------------------

TEST_F(DisplayTest, DirectDrawIsSharedByUserCount) {
  // The module count is compared with its value at the start, not with fixed numbers, so modules
  // loaded earlier do not matter. Two acquisitions load the DLL once. The first release only
  // lowers the count from 2 to 1; the second lets go of both the object and the DLL.
  int loadsBefore = PlatformLoadedModuleCount("DDRAW.DLL");
  IDirectDraw7 *first = AcquireDirectDraw();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(AcquireDirectDraw(), first);
  EXPECT_EQ(gScreen.directDrawUsers, 2);
  ReleaseDirectDraw();
  EXPECT_EQ(gScreen.directDraw, first);
  EXPECT_EQ(PlatformLoadedModuleCount("DDRAW.DLL"), loadsBefore + 1);
  ReleaseDirectDraw();
  EXPECT_EQ(gScreen.directDraw, nullptr);
  EXPECT_EQ(DDrawCurrentObject(), nullptr) << "the object was released";
  EXPECT_EQ(PlatformLoadedModuleCount("DDRAW.DLL"), loadsBefore);
}

// Each pass makes one step of start-up fail and then uses the display as a program that ignored
// the error would. Opening must give 0, and presenting, filling and asking for a draw target must
// come back without a flip.
TEST_F(DisplayTest, InitDisplayFailures) {
  struct Case {
    const char *point;
    // The value gScreen.initialised must have although InitDisplay returned 0. It is 0 where the
    // window class or the keyboard library fails, and 1 where DirectDraw fails, so the flag alone
    // does not tell that InitDisplay succeeded.
    int initialised;
  };
  const Case cases[] = {
      {"RegisterClassExA", 0},
      {"LoadLibraryA:DINPUT.DLL", 0},
      {"LoadLibraryA:DDRAW.DLL", 1},
      {"DirectDrawCreateEx", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.point);
    config.faults = {{c.point, 0, -1, E_FAIL}};
    Rerun();
    EXPECT_EQ(InitDisplay(), 0);
    EXPECT_EQ(gScreen.initialised, c.initialised);
    EXPECT_EQ(OpenFullScreen(640, 480, 32, "t"), 0) << "fails cleanly";
    PresentFrame();
    FillScreen(1, 2, 3);
    EXPECT_EQ(ScreenDrawTarget(), nullptr);
    EXPECT_EQ(HeadlessFlipCount(), 0);
  }
}

TEST_F(DisplayTest, ShutdownWithoutInitDoesNothing) {
  // Comparing the log's length before and after shows that the early shutdown made no logged
  // platform call at all, not merely that it did no harm.
  size_t calls = PlatformCallLog().size();
  ShutdownDisplay();
  EXPECT_EQ(PlatformCallLog().size(), calls);
}

// ---- Opening ------------------------------------------------------------------------------

TEST_F(DisplayTest, OpenFullScreenShowsATitledBlackScreen) {
  Open();
  EXPECT_STREQ(HeadlessWindowTitle(), "Zorvanta 5000 Invitro");
  EXPECT_TRUE(HeadlessWindowVisible());
  EXPECT_FALSE(HeadlessCursorVisible());
  EXPECT_EQ(gScreen.pixelFormat, Rgb32BlueLow);
  EXPECT_EQ(gAppWindow.active, 1);
  EXPECT_EQ(gScreen.presentRoutine, FlipFullScreen);
  EXPECT_EQ(gScreen.currentTarget, gScreen.backBuffer);
  EXPECT_EQ(gScreen.targetWidth, 640);
  EXPECT_EQ(gScreen.targetHeight, 480);
  EXPECT_EQ(gKeyboard.deviceStage, 2) << "the first poll bound the keyboard";
  // Both buffers of the chain are checked, since a flip exchanges them: a back buffer left
  // uncleared would appear on the screen with the first present.
  EXPECT_TRUE(AllPixels(gScreen.backBuffer, 0));
  EXPECT_TRUE(AllPixels(gScreen.primary, 0));
  RECT r;
  ASSERT_TRUE(GetWindowRect(gAppWindow.handle, &r));
  EXPECT_EQ(r.right - r.left, 640);
  EXPECT_EQ(r.bottom - r.top, 480);
}

// The window, cursor and surfaces must return to their state before the opening, while DirectDraw
// itself stays: gScreen.directDraw is still used below, back at the normal cooperative level. The
// present afterwards finds no screen and flips nothing.
TEST_F(DisplayTest, RefusedModeClosesTheScreen) {
  config.refusedModes = {{640, 480, 32}};
  Restart();
  ASSERT_NE(InitDisplay(), 0);
  EXPECT_EQ(OpenFullScreen(640, 480, 32, "t"), 0);
  EXPECT_TRUE(HeadlessCursorVisible());
  EXPECT_FALSE(HeadlessWindowVisible());
  EXPECT_EQ(gScreen.primary, nullptr);
  EXPECT_EQ(gScreen.directDraw->cooperativeFlags, DDSCL_NORMAL);
  PresentFrame();
  EXPECT_EQ(HeadlessFlipCount(), 0);
}

TEST_F(DisplayTest, FailedStepsOfOpeningGiveZero) {
  // The calls that opening depends on, in the order it needs them: exclusive use of the display,
  // the mode, the primary surface, then the back buffer attached to it. A failure at a later one
  // leaves more to undo, and the checks below are the same for all of them.
  const char *points[] = {"IDirectDraw7::SetCooperativeLevel", "IDirectDraw7::SetDisplayMode",
                          "IDirectDraw7::CreateSurface:primary",
                          "IDirectDrawSurface7::GetAttachedSurface"};
  for (const char *point : points) {
    SCOPED_TRACE(point);
    // The fault strikes once. That matters at the end of the pass, where a second OpenFullScreen,
    // without another InitDisplay, has to succeed.
    config.faults = {{point, 0, 1, E_FAIL}};
    Rerun();
    ASSERT_NE(InitDisplay(), 0);
    EXPECT_EQ(OpenFullScreen(640, 480, 32, "t"), 0);
    EXPECT_TRUE(HeadlessCursorVisible());
    // Hiding and showing the cursor are counted, so a failed opening has to balance them. A count
    // left at -1 would keep the cursor hidden, and the next opening would take it to -2.
    EXPECT_EQ(UserCursorCount(), 0);
    EXPECT_EQ(gScreen.primary, nullptr);
    EXPECT_EQ(gScreen.backBuffer, nullptr);
    EXPECT_EQ(OpenFullScreen(640, 480, 32, "t"), 1) << "the next try succeeds";
  }
}

// The format is told from the colour masks the display reports, not from the depth alone: 32 and
// 24 bits each come with red or blue in the low byte, and 16 bits comes as 5-6-5 or 5-5-5. Depth 8
// has no masks and falls to OtherDepth.
TEST_F(DisplayTest, PixelFormatClassification) {
  struct Case {
    int16_t depth;
    HostDisplayFormat format;
    PixelFormat expected;
  };
  const Case cases[] = {
      {32, {32, 0xFF0000, 0xFF00, 0xFF}, Rgb32BlueLow},
      {32, {32, 0xFF, 0xFF00, 0xFF0000}, Rgb32RedLow},
      {24, {24, 0xFF0000, 0xFF00, 0xFF}, Rgb24BlueLow},
      {24, {24, 0xFF, 0xFF00, 0xFF0000}, Rgb24RedLow},
      {16, {16, 0xF800, 0x07E0, 0x001F}, Rgb565},
      {16, {16, 0x7C00, 0x03E0, 0x001F}, Rgb555},
      {8, {8, 0, 0, 0}, OtherDepth},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.depth);
    // All three settings get the case's format, so whichever one the requested depth picks, the
    // display reports the masks of this case.
    config.format32 = config.format24 = config.format16 = c.format;
    Rerun();
    Open(c.depth);
    EXPECT_EQ(gScreen.pixelFormat, c.expected);
    FillScreen(0, 0, 0);
    EXPECT_TRUE(AllPixels(gScreen.backBuffer, 0)) << "black is 0 at every depth";
  }
}

// The single faulted Lock is the one that opening uses to read the pixel format. Its failure does
// not fail the opening, since Open still asserts a result of 1. The format just stays as it was,
// which after a fresh start is Unclassified.
TEST_F(DisplayTest, FailedClassifyingLockKeepsThePreviousFormat) {
  config.faults = {{"IDirectDrawSurface7::Lock", 0, 1, E_FAIL}};
  Restart();
  Open();
  EXPECT_EQ(gScreen.pixelFormat, Unclassified);
}

// ---- Presenting ---------------------------------------------------------------------------

TEST_F(DisplayTest, PresentFlipsAtTheVerticalBlank) {
  Open();
  FillScreen(255, 0, 0);
  PresentFrame();
  EXPECT_EQ(HeadlessFlipCount(), 1);
  EXPECT_EQ(FrontPixel(0, 0), 0xFF0000u);
  EXPECT_EQ(FrontPixel(639, 479), 0xFF0000u);
  // The time is turned into a number of 60 Hz periods, which must be whole. The clock counts whole
  // nanoseconds, so a small tolerance is needed: 16666667 ns gives 1.00000002 periods.
  double blanks = static_cast<double>(HeadlessNowNs()) * 60 / 1e9;
  EXPECT_NEAR(blanks, std::round(blanks), 1e-6) << "the clock stands at a vertical blank";
  int64_t before = HeadlessNowNs();
  PresentFrame();
  // A period is 16666666.67 ns, which the integer clock can only meet to within 1 ns.
  EXPECT_NEAR(static_cast<double>(HeadlessNowNs() - before), 1e9 / 60, 1)
      << "one frame per refresh";
  // The first present put red in front and the black buffer behind it. The second exchanged them
  // again without drawing, so red is the back buffer once more.
  EXPECT_TRUE(AllPixels(gScreen.backBuffer, 0xFF0000)) << "the old front is the new back";
}

TEST_F(DisplayTest, AFlipEndsAtTheBlankTheClockPasses) {
  // At refresh rates whose frame is no whole number of nanoseconds, the blank a flip waits
  // for and the blank the clock reports are one and the same time.
  for (double hz : {60.0, 59.94, 75.0, 144.0}) {
    // At 75 Hz, for example, a frame lasts 13333333.33 ns. If the flip and the clock rounded such
    // times in different ways, the two would drift a nanosecond apart; the exact comparisons below
    // would show that.
    config.refreshHz = hz;
    Rerun();
    Open();
    std::vector<int64_t> flips, blanks;
    // The two sinks record the same run from two sides: when a frame reached the screen, and when
    // the clock passed a vertical blank. Each flip time must later be found among the blank times.
    HeadlessSetFrameSink([&](const HostFrame &, int64_t atNs) { flips.push_back(atNs); });
    HeadlessSetVblankSink([&](int64_t atNs) { blanks.push_back(atNs); });
    for (int i = 0; i < 5; i++) {
      PresentFrame();
      EXPECT_EQ(HeadlessNowNs(), flips.back()) << hz << " Hz: the flip returns at its blank";
      GetTickCount(); // a little time passes, as a frame's drawing takes
    }
    // The sinks hold references to flips and blanks, which end with this pass. They must be
    // removed before the next pass restarts the host.
    HeadlessSetFrameSink(nullptr);
    HeadlessSetVblankSink(nullptr);
    for (int64_t at : flips)
      EXPECT_NE(std::find(blanks.begin(), blanks.end(), at), blanks.end())
          << hz << " Hz: a flip at " << at << " ns, which is no blank of the clock";
  }
}

TEST_F(DisplayTest, SwitchAwayAndBackRestoresInOrder) {
  Open();
  FillScreen(0, 0, 255);
  PresentFrame();
  ASSERT_EQ(HeadlessFlipCount(), 1);
  // The event is due at once, and this present is what takes it in. The flip count is checked only
  // after the loop below, so it covers this present as well as the three made while away.
  At(HeadlessEventKind::Deactivate);
  PresentFrame();
  EXPECT_EQ(gAppWindow.active, 0);
  EXPECT_RESULT(gScreen.backBuffer->IsLost(), DDERR_SURFACELOST) << "the display was taken";
  for (int i = 0; i < 3; i++) {
    FillScreen(255, 255, 255);
    PresentFrame();
  }
  EXPECT_EQ(HeadlessFlipCount(), 1) << "nothing is flipped while away";

  At(HeadlessEventKind::Activate);
  // Taken after the frames drawn while away, so that the comparison covers the single present that
  // brings the screen back.
  size_t from = PlatformCallLog().size();
  PresentFrame();
  EXPECT_EQ(HeadlessFlipCount(), 1) << "the frame drawn before the return is not shown";
  // The flip comes first because its failure is how the loss is noticed. Then the order is forced:
  // a mode can be set only with the exclusive level back, and surfaces can be restored only in the
  // mode they were made in. The window and the keyboard follow.
  const std::vector<std::string> expected = {
      "IDirectDrawSurface7::Flip",
      "IDirectDraw7::SetCooperativeLevel",
      "IDirectDraw7::SetDisplayMode",
      "IDirectDraw7::RestoreAllSurfaces",
      "ShowWindow",
      "IDirectInputDevice7A::GetDeviceState", // the keyboard was lost with the screen
      "IDirectInputDevice7A::Unacquire",
      "IDirectInputDevice7A::SetCooperativeLevel",
      "IDirectInputDevice7A::SetCooperativeLevel",
      "IDirectInputDevice7A::Acquire"};
  // Only calls on the DirectDraw object, flips, ShowWindow and calls on the keyboard device are
  // kept. Other logged calls may come between them without breaking the test; the relative order
  // of these may not change.
  std::vector<std::string> seen;
  for (const std::string &op : Operations(from))
    if (op.rfind("IDirectDraw7::", 0) == 0 || op == "IDirectDrawSurface7::Flip" ||
        op == "ShowWindow" || op.rfind("IDirectInputDevice7A::", 0) == 0)
      seen.push_back(op);
  EXPECT_EQ(seen, expected);
  EXPECT_RESULT(gScreen.backBuffer->IsLost(), DD_OK);

  FillScreen(0, 255, 0);
  PresentFrame();
  EXPECT_EQ(HeadlessFlipCount(), 2) << "the next frame shows";
  EXPECT_EQ(FrontPixel(320, 240), 0x00FF00u);
  PollKeyboard();
  EXPECT_EQ(PollKeyboard(), 1) << "the keyboard is back";
}

// Covers both states without a screen: DirectDraw ready but nothing opened yet, and a screen
// opened and closed again. In each, present, fill and draw target must return before making any
// platform call, which the empty list of operations shows.
TEST_F(DisplayTest, NoScreenMeansNothingIsTouched) {
  ASSERT_NE(InitDisplay(), 0);
  size_t from = PlatformCallLog().size();
  PresentFrame();
  FillScreen(1, 2, 3);
  EXPECT_EQ(ScreenDrawTarget(), nullptr);
  EXPECT_EQ(Operations(from), std::vector<std::string>{});
  Open();
  CloseScreen();
  from = PlatformCallLog().size();
  PresentFrame();
  FillScreen(1, 2, 3);
  EXPECT_EQ(ScreenDrawTarget(), nullptr);
  EXPECT_EQ(Operations(from), std::vector<std::string>{});
  EXPECT_FALSE(HeadlessWindowVisible());
  EXPECT_TRUE(HeadlessCursorVisible());
}

// Opening over an open screen has to close the first one. The new depth shows in the format, which
// changes to Rgb565.
TEST_F(DisplayTest, ReopeningReplacesTheScreen) {
  Open();
  ASSERT_EQ(OpenFullScreen(640, 480, 16, "again"), 1);
  EXPECT_EQ(gScreen.pixelFormat, Rgb565);
  // Two hides without a show between them would give -2, and the single show on closing would then
  // leave the cursor hidden.
  EXPECT_EQ(UserCursorCount(), -1) << "the cursor is hidden once";
  int surfaces = 0;
  // Walks the DirectDraw object's own list of live surfaces. A primary and its back buffer make 2;
  // if the first chain had leaked there would be 4.
  for (IDirectDrawSurface7 *s = DDrawCurrentObject()->surfaces; s; s = s->nextSurface)
    surfaces++;
  EXPECT_EQ(surfaces, 2) << "the first flip chain is gone";
}

// ---- Colour and fill ----------------------------------------------------------------------

TEST(ColorToPixel, Table) {
  struct Case {
    int32_t depth;
    PixelFormat format;
    int32_t r, g, b;
    uint32_t expected;
  };
  // Worked example for (255, 128, 64). In 5-6-5, 31 << 11 is 0xF800, 32 << 5 is 0x400 and 8 stays
  // 8, together 0xFC08. At depth 15, 31 << 10 is 0x7C00, 16 << 5 is 0x200 and 8 again, together
  // 0x7E08. Depth 8 gives 0 for white. Components are not clamped: a red of 256 becomes 256 << 16,
  // which is 0x1000000.
  const Case cases[] = {
      {32, Rgb32BlueLow, 0, 0, 0, 0},
      {32, Rgb32BlueLow, 255, 255, 255, 0xFFFFFF},
      {24, Rgb24BlueLow, 255, 255, 255, 0xFFFFFF},
      {16, Rgb565, 255, 255, 255, 0xFFFF},
      {15, Unclassified, 255, 255, 255, 0x7FFF},
      {8, OtherDepth, 255, 255, 255, 0},
      {32, Rgb32BlueLow, 191, 191, 191, 0xBFBFBF},
      {32, Rgb32RedLow, 191, 191, 191, 0xBFBFBF},
      {32, Rgb32BlueLow, 255, 0, 0, 0xFF0000},
      {32, Rgb32RedLow, 255, 0, 0, 0xFF},
      {16, Rgb565, 255, 128, 64, 0xFC08},
      {15, Unclassified, 255, 128, 64, 0x7E08},
      {24, Rgb24RedLow, 255, 128, 64, 0x4080FF},
      {24, Rgb24BlueLow, 255, 128, 64, 0xFF8040},
      {16, Rgb555, 0, 255, 0, 0x7E0},
      {32, Rgb32BlueLow, 256, 0, 0, 0x1000000},
      {32, Unclassified, 255, 0, 0, 0xFF0000},
      {24, Rgb32RedLow, 1, 2, 3, 0x030201},
  };
  for (const Case &c : cases) {
    // Depth and format are hidden inputs of ColorToPixel, read from gScreen. The test writes them
    // directly, so it needs neither a host nor an open screen.
    gScreen.depth = c.depth;
    gScreen.pixelFormat = c.format;
    EXPECT_EQ(ColorToPixel(c.r, c.g, c.b), c.expected)
        << "depth " << c.depth << " format " << c.format << " (" << c.r << ", " << c.g << ", "
        << c.b << ")";
  }
  // gScreen is shared by the whole program, and this test has no fixture to reset it. A depth left
  // behind would be seen by whatever test runs next.
  std::memset(&gScreen, 0, sizeof gScreen);
}

TEST_F(DisplayTest, FillCoversTheWholeTargetWithoutWaiting) {
  Open();
  gAppWindow.active = 0; // the fill ignores activation
  // A wrong width on purpose: the fill must go by the surface and not by this field, so AllPixels
  // still has to find the colour in all 640 columns.
  gScreen.targetWidth = 10;
  FillScreen(0x12, 0x34, 0x56);
  EXPECT_EQ(PlatformCallLog().back(), "IDirectDrawSurface7::Blt 0x400") << "no DDBLT_WAIT";
  EXPECT_TRUE(AllPixels(gScreen.backBuffer, 0x123456));
  // The effects structure lives in gScreen and keeps the last fill's colour after the call.
  EXPECT_EQ(gScreen.fillFx.dwFillColor, 0x123456u);
}

// ---- Drawing output -----------------------------------------------------------------------

TEST_F(DisplayTest, DrawingOutputIsLentOnceAndGivenBackByPresent) {
  if (!SurfaceDCsAvailable()) GTEST_SKIP() << "device contexts over surfaces are not built yet";
  Open();
  // The output is a loan of the back buffer's device context. While it is out, a second request
  // gets null; it ends either by a present or by the output's own release routine.
  DrawingOutput *out = ScreenDrawTarget();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->kind, 7);
  EXPECT_NE(out->dc, nullptr);
  EXPECT_EQ(out->release, ReleaseBackBufferAccess);
  EXPECT_EQ(ScreenDrawTarget(), nullptr) << "still lent";
  SelectObject(out->dc, GetStockObject(WHITE_BRUSH));
  Rectangle(out->dc, 10, 10, 20, 20);
  PresentFrame(); // gives the context back, then flips
  EXPECT_EQ(gScreen.backBufferAccess, nullptr);
  EXPECT_EQ(HeadlessFlipCount(), 1);
  // (15, 15) lies well inside the rectangle, away from its outline. The mask drops the top byte,
  // which carries no colour in a 32-bit pixel.
  EXPECT_EQ(FrontPixel(15, 15) & 0xFFFFFF, 0xFFFFFFu) << "the drawing shows after the present";
  out = ScreenDrawTarget();
  ASSERT_NE(out, nullptr);
  // The routine takes no argument and ends the loan recorded in gScreen. The second call goes
  // through out again, so the DrawingOutput must outlive its own release, and releasing with
  // nothing lent must do nothing.
  out->release();
  out->release(); // nothing the second time
  EXPECT_EQ(gScreen.backBufferAccess, nullptr);
  EXPECT_NE(ScreenDrawTarget(), nullptr) << "lent again after release";
}

// When the surface refuses its device context, no loan may be recorded. A record left in
// backBufferAccess would make every later request look as if the output were still lent.
TEST_F(DisplayTest, RefusedDeviceContextLendsNothing) {
  Open();
  PlatformAddFault({"IDirectDrawSurface7::GetDC", 0, 1, DDERR_SURFACELOST});
  EXPECT_EQ(ScreenDrawTarget(), nullptr);
  EXPECT_EQ(gScreen.backBufferAccess, nullptr);
}

// ---- The DirectDraw layer -----------------------------------------------------------------

class SurfaceTest : public DisplayTest {
protected:
  // Makes a surface in the display's own format, as no pixel format is given. A screen must be
  // open first, for the DirectDraw object and the mode. The caller owns the one reference and has
  // to release it. If the creation fails, the test is marked failed and the null pointer is
  // returned.
  IDirectDrawSurface7 *Offscreen(DWORD caps, int w = 8, int h = 4) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(DDSURFACEDESC2);
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = static_cast<DWORD>(w);
    desc.dwHeight = static_cast<DWORD>(h);
    desc.ddsCaps.dwCaps = caps;
    IDirectDrawSurface7 *s = nullptr;
    EXPECT_RESULT(gScreen.directDraw->CreateSurface(&desc, &s, nullptr), DD_OK);
    return s;
  }
};

TEST_F(SurfaceTest, LostSurfacesLoseTheirPixelsAndRefuseWork) {
  Open();
  // The pair differs only in where the memory lies. Video memory is lost when another program
  // takes the display; system memory is not, and the checks below follow from that.
  IDirectDrawSurface7 *video = Offscreen(DDSCAPS_OFFSCREENPLAIN);
  IDirectDrawSurface7 *system = Offscreen(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0x00ABCDEF;
  ASSERT_RESULT(video->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  ASSERT_RESULT(system->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  At(HeadlessEventKind::Deactivate);
  PumpEvents();

  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(DDSURFACEDESC2);
  HDC dc;
  EXPECT_RESULT(video->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
  EXPECT_RESULT(video->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACELOST);
  EXPECT_RESULT(video->GetDC(&dc), DDERR_SURFACELOST);
  // The target here is the system surface, which is intact. The copy is refused because its source
  // is lost.
  EXPECT_RESULT(system->Blt(nullptr, video, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
  EXPECT_RESULT(gScreen.primary->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
  EXPECT_TRUE(AllPixels(system, 0xABCDEF)) << "system memory is kept";
  EXPECT_RESULT(video->Restore(), DDERR_WRONGMODE) << "no restore while away";

  At(HeadlessEventKind::Activate);
  PumpEvents();
  EXPECT_RESULT(video->Restore(), DD_OK);
  // Restoring gives the memory back, not the picture. The pixels must equal neither the old fill
  // nor black, so code that forgets to redraw after a restore cannot pass by luck.
  EXPECT_FALSE(AllPixels(video, 0xABCDEF)) << "the restored memory holds no old picture";
  EXPECT_FALSE(AllPixels(video, 0));
  // Restoring video brought back that surface alone; the flip chain needs this call, after which
  // both its buffers report themselves present.
  EXPECT_RESULT(gScreen.directDraw->RestoreAllSurfaces(), DD_OK);
  EXPECT_RESULT(gScreen.primary->IsLost(), DD_OK);
  EXPECT_RESULT(gScreen.backBuffer->IsLost(), DD_OK);
  EXPECT_EQ(video->Release(), 0u);
  EXPECT_EQ(system->Release(), 0u);
}

TEST_F(SurfaceTest, PlainCopyAndKeyedCopy) {
  Open();
  IDirectDrawSurface7 *source = Offscreen(DDSCAPS_OFFSCREENPLAIN, 4, 2);
  IDirectDrawSurface7 *copy = Offscreen(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 4, 2);
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(DDSURFACEDESC2);
  ASSERT_RESULT(source->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++)
      reinterpret_cast<uint32_t *>(static_cast<BYTE *>(desc.lpSurface) + y * desc.lPitch)[x] =
          (x + y) % 2 ? 0x112233u : 0u;
  // The source is still locked here. A fill without its effects structure is refused for the bad
  // argument, not as busy, so arguments are checked first. The copy after it shows that DDBLT_WAIT
  // does not wait for a lock to end: it returns busy at once.
  EXPECT_RESULT(source->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, nullptr),
                DDERR_INVALIDPARAMS);
  EXPECT_RESULT(copy->Blt(nullptr, source, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
  source->Unlock(nullptr);
  ASSERT_RESULT(copy->Blt(nullptr, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  ASSERT_RESULT(copy->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  // The second row begins one pitch after the first, and the pitch may be wider than four pixels.
  // At (0, 1) the sum x + y is odd, so the pixel is 0x112233; at (1, 1) it is even, so 0.
  auto *row1 = reinterpret_cast<uint32_t *>(static_cast<BYTE *>(desc.lpSurface) + desc.lPitch);
  EXPECT_EQ(row1[0], 0x112233u);
  EXPECT_EQ(row1[1], 0u);
  copy->Unlock(nullptr);

  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0x445566;
  // Gives the target a colour found in neither the source nor the key, so a skipped pixel and a
  // copied black one can be told apart.
  copy->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
  DDCOLORKEY black{0, 0};
  ASSERT_RESULT(source->SetColorKey(DDCKEY_SRCBLT, &black), DD_OK);
  ASSERT_RESULT(copy->Blt(nullptr, source, nullptr, DDBLT_WAIT | DDBLT_KEYSRC, nullptr), DD_OK);
  ASSERT_RESULT(copy->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  auto *row0 = static_cast<uint32_t *>(desc.lpSurface);
  EXPECT_EQ(row0[0], 0x445566u) << "black is transparent";
  EXPECT_EQ(row0[1], 0x112233u);
  copy->Unlock(nullptr);
  // The right edge, 5, is one beyond the 4-pixel-wide surface. The copy is refused as a whole and
  // not clipped.
  RECT outside{0, 0, 5, 2};
  EXPECT_RESULT(copy->Blt(&outside, source, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  source->Release();
  copy->Release();
}

// A copy within one surface is made as if its whole source were read first, whichever way
// the rectangles overlap, keyed or not, stretched or not.
TEST_F(SurfaceTest, ACopyWithinOneSurfaceReadsItsSourceBeforeWritingOverIt) {
  Open();
  constexpr int kW = 8, kH = 4;
  struct Case {
    const char *name;
    RECT d, s;
    DWORD flags;
  };
  // In the first case pixels 0 to 3 move to 1 to 4. A plain loop from the left would read pixel 1
  // after overwriting it and spread the first value, 0x010100, over all four. Moves to the left
  // and up fail the opposite way, when copied from the far end, so both directions are listed.
  const Case cases[] = {
      {"right, plain", {1, 0, 5, 1}, {0, 0, 4, 1}, DDBLT_WAIT},
      {"right, keyed", {1, 0, 5, 1}, {0, 0, 4, 1}, DDBLT_WAIT | DDBLT_KEYSRC},
      {"left, keyed", {0, 0, 4, 1}, {1, 0, 5, 1}, DDBLT_WAIT | DDBLT_KEYSRC},
      {"down and right, keyed", {2, 1, 8, 4}, {0, 0, 6, 3}, DDBLT_WAIT | DDBLT_KEYSRC},
      {"up and left, keyed", {0, 0, 6, 3}, {2, 1, 8, 4}, DDBLT_WAIT | DDBLT_KEYSRC},
      {"stretched wider", {1, 0, 7, 1}, {0, 0, 4, 1}, DDBLT_WAIT},
      {"stretched taller", {0, 0, 2, 4}, {0, 0, 2, 2}, DDBLT_WAIT},
      {"shrunk, keyed", {0, 0, 3, 2}, {0, 0, 6, 4}, DDBLT_WAIT | DDBLT_KEYSRC},
  };
  DDCOLORKEY black{0, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IDirectDrawSurface7 *surface = Offscreen(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, kW, kH);
    ASSERT_RESULT(surface->SetColorKey(DDCKEY_SRCBLT, &black), DD_OK);
    // Every pixel its own value; black (the key) at one place of the source.
    uint32_t before[kH][kW], want[kH][kW];
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++)
        before[y][x] = (x == 1 && y == 0) ? 0 : 0x010000u * (y + 1) + 0x000100u * (x + 1);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(DDSURFACEDESC2);
    ASSERT_RESULT(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    // Captures desc by reference because the surface is locked twice and each Lock fills in the
    // address and pitch anew. The pointers it gives hold only until the next Unlock.
    auto row = [&desc](int y) {
      return reinterpret_cast<uint32_t *>(static_cast<BYTE *>(desc.lpSurface) + y * desc.lPitch);
    };
    for (int y = 0; y < kH; y++)
      std::memcpy(row(y), before[y], sizeof before[y]);
    surface->Unlock(nullptr);
    // What the copy must leave: each target pixel the nearest source pixel of the picture
    // before the copy, where that is not the key.
    std::memcpy(want, before, sizeof want);
    int dw = c.d.right - c.d.left, dh = c.d.bottom - c.d.top;
    int sw = c.s.right - c.s.left, sh = c.s.bottom - c.s.top;
    for (int y = 0; y < dh; y++)
      for (int x = 0; x < dw; x++) {
        // Integer division picks the nearest source pixel. Stretching 4 pixels to 6 reads columns
        // 0, 0, 1, 2, 2, 3; shrinking 6 to 3 reads 0, 2, 4. The picture is taken from before, so
        // the expected result cannot suffer from the overlap under test.
        uint32_t v = before[c.s.top + y * sh / dh][c.s.left + x * sw / dw];
        // In a keyed copy a black source pixel leaves the target as it was. Moving right, source
        // pixel 1 is black, so target pixel 2 keeps its own 0x010300.
        if (!(c.flags & DDBLT_KEYSRC) || v != 0) want[c.d.top + y][c.d.left + x] = v;
      }
    // Blt takes pointers to rectangles that are not const, while the cases are const, so it is
    // given copies.
    RECT d = c.d, s = c.s;
    ASSERT_RESULT(surface->Blt(&d, surface, &s, c.flags, nullptr), DD_OK);
    ASSERT_RESULT(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++)
        EXPECT_EQ(row(y)[x], want[y][x]) << "pixel " << x << "," << y;
    surface->Unlock(nullptr);
    surface->Release();
  }
}

// A whole fill of the back buffer is written only when something needs its memory, and
// dropped when a copy covers every pixel first: whatever follows it must see exactly what an
// at-once fill would have left.
TEST_F(SurfaceTest, AWholeBackBufferFillIsWhatEveryLaterOperationSees) {
  // The three colours differ from each other and from the sprite's black and 0x112233, so a wrong
  // pixel also tells which operation left it there.
  constexpr uint32_t kFill = 0x0A0B0C, kOther = 0x445566, kPicture = 0x778899;
  enum Where { Back, Front, Copy };
  struct Probe {
    Where where;
    int x, y;
    uint32_t value;
  };
  // The sprite is 4 x 2, black (its colour key) where x + y is even, 0x112233 elsewhere;
  // the picture is 640 x 480 of kPicture; the copy is 8 x 4 in system memory.
  struct Surfaces {
    IDirectDrawSurface7 *back, *sprite, *picture, *copy;
  };
  struct Case {
    const char *name;
    // A plain function pointer, so the lambdas in the table can capture nothing. What they need
    // comes in through Surfaces or from the static and constexpr values around them.
    void (*after)(Surfaces &);
    std::vector<Probe> probes;
  };
  // Static so that the lambdas can use it without a capture. It is shared by the set-up and by the
  // cases, some of which change the colour, so the colour has to be written again before each
  // fill.
  static DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  static RECT spriteRect{0, 0, 4, 2}, corner{0, 0, 2, 2}, pixel{0, 0, 1, 1}, copyRect{0, 0, 8, 4};
  // A sprite placed at (10, 10) puts its black pixel there and 0x112233 at (11, 10); with the key,
  // the fill shows at (10, 10) instead. Stretched over 640 pixels, each of its 4 columns is 160
  // wide, so x = 160 is the first pixel of the second column.
  const Case cases[] = {
      {"nothing", [](Surfaces &) {}, {{Back, 0, 0, kFill}, {Back, 639, 479, kFill}}},
      {"an opaque blit of part",
       [](Surfaces &s) { s.back->BltFast(10, 10, s.sprite, &spriteRect, DDBLTFAST_WAIT); },
       {{Back, 9, 10, kFill}, {Back, 10, 10, 0}, {Back, 11, 10, 0x112233}}},
      {"a keyed blit of part",
       [](Surfaces &s) { s.back->BltFast(10, 10, s.sprite, &spriteRect, DDBLTFAST_SRCCOLORKEY); },
       {{Back, 10, 10, kFill}, {Back, 11, 10, 0x112233}}},
      {"the picture over the whole",
       [](Surfaces &s) { s.back->BltFast(0, 0, s.picture, nullptr, DDBLTFAST_WAIT); },
       {{Back, 0, 0, kPicture}, {Back, 639, 479, kPicture}}},
      {"the picture keyed over the whole, all of it transparent",
       [](Surfaces &s) { s.back->BltFast(0, 0, s.picture, nullptr, DDBLTFAST_SRCCOLORKEY); },
       {{Back, 0, 0, kFill}, {Back, 639, 479, kFill}}},
      {"the sprite stretched over the whole",
       [](Surfaces &s) { s.back->Blt(nullptr, s.sprite, nullptr, DDBLT_WAIT, nullptr); },
       {{Back, 0, 0, 0}, {Back, 160, 0, 0x112233}}},
      {"the sprite stretched and keyed over the whole",
       [](Surfaces &s) { s.back->Blt(nullptr, s.sprite, nullptr, DDBLT_KEYSRC, nullptr); },
       {{Back, 0, 0, kFill}, {Back, 160, 0, 0x112233}}},
      {"a fill of a corner",
       [](Surfaces &s) {
         fx.dwFillColor = kOther;
         s.back->Blt(&corner, nullptr, nullptr, DDBLT_COLORFILL, &fx);
       },
       {{Back, 1, 1, kOther}, {Back, 2, 2, kFill}}},
      {"another whole fill",
       [](Surfaces &s) {
         // A second whole fill covers the first completely, so only the later colour may be seen,
         // whether or not the first was ever written.
         fx.dwFillColor = kOther;
         s.back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
       },
       {{Back, 0, 0, kOther}, {Back, 639, 479, kOther}}},
      {"a copy within the back buffer",
       [](Surfaces &s) { s.back->BltFast(5, 5, s.back, &pixel, DDBLTFAST_WAIT); },
       {{Back, 5, 5, kFill}}},
      {"a copy out of it",
       [](Surfaces &s) { s.copy->Blt(nullptr, s.back, &copyRect, DDBLT_WAIT, nullptr); },
       {{Copy, 0, 0, kFill}, {Copy, 7, 3, kFill}}},
      {"drawing through a device context",
       [](Surfaces &s) {
         HDC dc;
         // If no device context can be had, nothing is drawn, and the probe at (15, 15) then fails
         // the case by finding the fill where white is expected.
         if (s.back->GetDC(&dc) != DD_OK) return;
         SelectObject(dc, GetStockObject(WHITE_BRUSH));
         Rectangle(dc, 10, 10, 20, 20);
         s.back->ReleaseDC(dc);
       },
       {{Back, 15, 15, 0xFFFFFF}, {Back, 25, 25, kFill}}},
      {"a flip",
       [](Surfaces &) { gScreen.primary->Flip(nullptr, DDFLIP_WAIT); },
       {{Front, 0, 0, kFill}, {Front, 639, 479, kFill}}},
  };
  Open();
  Surfaces s{gScreen.backBuffer, Offscreen(DDSCAPS_OFFSCREENPLAIN, 4, 2),
             Offscreen(DDSCAPS_OFFSCREENPLAIN, 640, 480),
             Offscreen(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 8, 4)};
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(DDSURFACEDESC2);
  ASSERT_RESULT(s.sprite->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++)
      reinterpret_cast<uint32_t *>(static_cast<BYTE *>(desc.lpSurface) + y * desc.lPitch)[x] =
          (x + y) % 2 ? 0x112233u : 0u;
  s.sprite->Unlock(nullptr);
  // The key equals the picture's only colour, so a keyed copy of it covers the whole back buffer
  // and yet changes no pixel. A fill waiting to be written must not be dropped for such a copy.
  DDCOLORKEY black{0, 0}, pictureKey{kPicture, kPicture};
  ASSERT_RESULT(s.sprite->SetColorKey(DDCKEY_SRCBLT, &black), DD_OK);
  ASSERT_RESULT(s.picture->SetColorKey(DDCKEY_SRCBLT, &pictureKey), DD_OK);
  fx.dwFillColor = kPicture;
  ASSERT_RESULT(s.picture->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  for (const Case &c : cases) {
    // The memory holds the picture before the fill, so that a fill left unwritten shows.
    ASSERT_RESULT(s.back->BltFast(0, 0, s.picture, nullptr, DDBLTFAST_WAIT), DD_OK);
    // The copy is made white before each case, so its probes cannot pass on pixels left by an
    // earlier one.
    fx.dwFillColor = 0xFFFFFF;
    ASSERT_RESULT(s.copy->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    fx.dwFillColor = kFill;
    // The fill under test. It covers the whole buffer and may still be unwritten when the case's
    // operation runs next.
    ASSERT_RESULT(s.back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK) << c.name;
    c.after(s);
    for (const Probe &p : c.probes) {
      // The buffers are taken from gScreen at the moment of reading. Lock hands out the memory
      // itself, so it too is an operation that must bring a waiting fill into place first.
      IDirectDrawSurface7 *surface = p.where == Back    ? gScreen.backBuffer
                                     : p.where == Front ? gScreen.primary
                                                        : s.copy;
      ASSERT_RESULT(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
      uint32_t v = reinterpret_cast<uint32_t *>(static_cast<BYTE *>(desc.lpSurface) +
                                                p.y * desc.lPitch)[p.x] &
                   0xFFFFFF;
      surface->Unlock(nullptr);
      EXPECT_EQ(v, p.value) << c.name << ": pixel " << p.x << "," << p.y << " of "
                            << (p.where == Back    ? "the back buffer"
                                : p.where == Front ? "the front buffer"
                                                   : "the copy");
    }
  }
  // The screen lost and restored: its memory holds noise, and no fill comes late over it.
  fx.dwFillColor = kFill;
  ASSERT_RESULT(s.back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  // The whole fill may still be waiting when the screen is lost. Coming back must be pumped before
  // RestoreAllSurfaces, since a restore is refused while another program has the display.
  At(HeadlessEventKind::Deactivate);
  PumpEvents();
  At(HeadlessEventKind::Activate);
  PumpEvents();
  ASSERT_RESULT(gScreen.directDraw->RestoreAllSurfaces(), DD_OK);
  EXPECT_FALSE(AllPixels(gScreen.backBuffer, kFill));
  for (IDirectDrawSurface7 *surface : {s.sprite, s.picture, s.copy})
    surface->Release();
}

TEST_F(SurfaceTest, ReferenceCountsOfTheChainAndPalettes) {
  Open(8);
  // AddRef returns the new count: one reference held by the chain, one by gScreen and the one just
  // added. The Release that follows takes the last one back.
  EXPECT_EQ(gScreen.backBuffer->AddRef(), 3u) << "the chain's reference and ours";
  gScreen.backBuffer->Release();
  PALETTEENTRY entries[256] = {};
  entries[1] = {255, 0, 0, 0};
  IDirectDrawPalette *palette = nullptr;
  ASSERT_EQ(gScreen.directDraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette,
                                              nullptr),
            DD_OK);
  ASSERT_RESULT(gScreen.primary->SetPalette(palette), DD_OK);
  // Setting the palette added a reference of the surface's own, so giving up ours leaves 1 and the
  // palette lives on. GetPalette adds another, which is released below.
  EXPECT_EQ(palette->Release(), 1u) << "the surface holds it";
  IDirectDrawPalette *got = nullptr;
  ASSERT_RESULT(gScreen.primary->GetPalette(&got), DD_OK);
  EXPECT_EQ(got, palette);
  got->Release();
  FillScreen(0, 0, 0);
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  // At depth 8 ColorToPixel gives 0 for any colour, so FillScreen cannot put palette index 1 on
  // the screen. The surface is filled with the raw index instead.
  fx.dwFillColor = 1;
  gScreen.backBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
  PresentFrame();
  HostFrame front = HeadlessFrontBuffer();
  ASSERT_NE(front.palette, nullptr);
  EXPECT_EQ(front.pixels[0], 1);
  // The host's palette has three bytes to a colour, so byte 3 is the red of colour 1.
  EXPECT_EQ(front.palette[3], 255) << "colour 1 is red";
  IDirectDrawSurface7 *none = nullptr;
  DDSCAPS2 caps{DDSCAPS_OFFSCREENPLAIN, 0, 0, 0};
  // The primary has a back buffer attached, but none with the capability asked for, so the search
  // finds nothing.
  EXPECT_RESULT(gScreen.primary->GetAttachedSurface(&caps, &none), DDERR_NOTFOUND);
}

// ---- Whole runs ---------------------------------------------------------------------------

TEST(IntroRun, EscapeInTheLeadInEndsTheIntroBeforeAnyFlip) {
  StartHeadless();
  // Key down and key up carry the same time, so the key is already up again once both are taken
  // in. The tap must still count, well before the first frame is due at 8.5 s.
  HeadlessScheduleEvent({2000, HeadlessEventKind::KeyDown, DIK_ESCAPE});
  HeadlessScheduleEvent({2000, HeadlessEventKind::KeyUp, DIK_ESCAPE});
  EXPECT_EQ(RunIntroHeadless(), 0);
  EXPECT_EQ(HeadlessFlipCount(), 0);
  EXPECT_LT(HeadlessNowMs(), 2100.0) << "the tap ended the lead-in at once";
  EXPECT_FALSE(HeadlessWindowVisible()) << "shutdown hid the window";
  EXPECT_TRUE(HeadlessCursorVisible());
  EXPECT_EQ(DDrawCurrentObject(), nullptr) << "DirectDraw was released";
}

TEST(IntroRun, EscapeDuringTheShowEndsItWithinAFrame) {
  StartHeadless();
  HeadlessScheduleEvent({10000, HeadlessEventKind::KeyDown, DIK_ESCAPE});
  HeadlessScheduleEvent({10001, HeadlessEventKind::KeyUp, DIK_ESCAPE});
  EXPECT_EQ(RunIntroHeadless(), 0);
  // Allows two frames of 16.7 ms after the key. The flips run from 8.5 s to 10 s, so 1500 ms make
  // 90 of them, give or take 3.
  EXPECT_LT(HeadlessNowMs(), 10000.0 + 2 * 1000.0 / 60);
  EXPECT_NEAR(static_cast<double>(HeadlessFlipCount()), 1500.0 / (1000.0 / 60), 3);
}

TEST(IntroRun, SwitchingAwayAndBackDuringTheShowKeepsItRunning) {
  StartHeadless();
  HeadlessScheduleEvent({9000, HeadlessEventKind::Deactivate});
  HeadlessScheduleEvent({9500, HeadlessEventKind::Activate});
  // A request to close arrives together with the return to the foreground. The run must go on
  // until Escape at 11 s, which the flip count below proves: about 120, for the 2000 ms on screen.
  HeadlessScheduleEvent({9500, HeadlessEventKind::Close});
  HeadlessScheduleEvent({11000, HeadlessEventKind::KeyDown, DIK_ESCAPE});
  EXPECT_EQ(RunIntroHeadless(), 0);
  // Frames from 8.5 s to 11 s, without the half second away and the frame after it.
  EXPECT_NEAR(static_cast<double>(HeadlessFlipCount()), 2000.0 / (1000.0 / 60), 3);
}

TEST(IntroRun, RunsItsCourseAtTheRefreshRateAndEnds) {
  StartHeadless();
  EXPECT_EQ(RunIntroHeadless(), 0);
  // Without any key the run ends by itself at 135 s, at most two frames later. The 126.5 s of
  // frames make 7590 flips.
  EXPECT_GT(HeadlessNowMs(), 135000.0);
  EXPECT_LT(HeadlessNowMs(), 135000.0 + 2 * 1000.0 / 60);
  // One flip per vertical blank from 8.5 s to 135 s.
  EXPECT_NEAR(static_cast<double>(HeadlessFlipCount()), 126500.0 / (1000.0 / 60), 3);
}

// Where a flip returns at once, the intro holds its frames to the display's rate once a
// quarter second has shown that, one frame to each refresh; where the display paces the
// flips, nothing changes.
TEST(IntroRun, FlipsThatReturnAtOnceAreHeldToTheDisplayRate) {
  constexpr double kPeriodNs = 1e9 / 60;
  for (bool flipWaits : {true, false}) {
    HeadlessConfig config;
    config.flipWaits = flipWaits;
    StartHeadless(config);
    std::vector<int64_t> late; // the times of the frames from 10 s on
    HeadlessSetFrameSink([&late](const HostFrame &, int64_t atNs) {
      // Frames before 10 s are left out, since the intro needs its first quarter second of flips,
      // from 8.5 s, to find that they are not paced.
      if (atNs >= 10e9) late.push_back(atNs);
    });
    HeadlessScheduleEvent({20000, HeadlessEventKind::KeyDown, DIK_ESCAPE});
    HeadlessScheduleEvent({20001, HeadlessEventKind::KeyUp, DIK_ESCAPE});
    EXPECT_EQ(RunIntroHeadless(), 0);
    HeadlessSetFrameSink(nullptr);
    const char *what = flipWaits ? "flips paced by the display" : "flips that return at once";
    // One frame per blank of the 60 Hz display from 10 s to 20 s, each in a refresh period
    // of its own: frames drawn in pairs would show only one picture of each pair.
    EXPECT_NEAR(static_cast<double>(late.size()), 600, flipWaits ? 2 : 12) << what;
    // A set, so two frames that fall in the same refresh count once. Having about as many
    // refreshes as frames shows that hardly any picture was replaced before it could be seen.
    std::set<int64_t> refreshes;
    // The shortest gap between neighbouring frames. It has to exceed half a period, 8.3 ms, which
    // rules out frames drawn in pairs even where the total number is right.
    int64_t closest = INT64_MAX;
    for (size_t i = 0; i < late.size(); i++) {
      // The refresh that shows it: the first at or after it.
      refreshes.insert(
          static_cast<int64_t>(std::ceil(static_cast<double>(late[i]) / kPeriodNs - 1e-3)));
      if (i) closest = std::min(closest, late[i] - late[i - 1]);
    }
    EXPECT_NEAR(static_cast<double>(refreshes.size()), 600, flipWaits ? 2 : 12) << what;
    EXPECT_GT(static_cast<double>(closest), kPeriodNs / 2) << what;
    // The total from 8.5 s to 20 s, 690 flips, is checked only where the display paces them.
    // Otherwise the frames before the hold begins come faster and add to the count.
    if (flipWaits) {
      EXPECT_NEAR(static_cast<double>(HeadlessFlipCount()), 11500.0 / (1000.0 / 60), 3) << what;
    }
  }
}

// SdlPace is a plain calculation: the times go in as numbers, so no clock, window or sleep is
// involved. From the time now, the length of the present and the deadline before, it gives how
// long to sleep and the next deadline.
TEST(RealHostPacing, PresentsReturnOnTheDisplaysGrid) {
  constexpr int64_t kMs = 1000000, kInterval = 16666667, kDeadline = 1000 * kMs;
  struct Case {
    const char *name;
    // now is when the present returned and present is how long it took. A deadline of 0 means that
    // there is no grid yet. In the result, a sleepUntilNs of 0 means no sleep.
    int64_t now, present, deadline;
    SdlPaceStep want;
  };
  // A frame 5 ms late keeps the old grid, so its successor has 11.7 ms, not a full period. One
  // that is 34.3 ms late has passed the grid points at 16.7 and 33.3 ms, so the next is the third,
  // at 50 ms. Only a long present that ends close to its deadline or after it moves the grid, as
  // it shows when the display really refreshed.
  const Case cases[] = {
      {"the first present starts the grid", 500 * kMs, 2 * kMs, 0, {0, 500 * kMs + kInterval}},
      {"a quick present before its refresh waits for it",
       kDeadline - 5 * kMs,
       2 * kMs,
       kDeadline,
       {kDeadline, kDeadline + kInterval}},
      {"one just before its refresh returns at once, on the grid",
       kDeadline - kMs,
       2 * kMs,
       kDeadline,
       {0, kDeadline + kInterval}},
      {"a late frame returns at once, and the next keeps to the grid",
       kDeadline + 5 * kMs,
       2 * kMs,
       kDeadline,
       {0, kDeadline + kInterval}},
      {"one more than two refreshes late: the grid point after it",
       kDeadline + 2 * kInterval + kMs,
       2 * kMs,
       kDeadline,
       {0, kDeadline + 3 * kInterval}},
      {"a long present ending at its refresh waited for the display: the grid follows it",
       kDeadline + kMs / 2,
       15 * kMs,
       kDeadline,
       {0, kDeadline + kMs / 2 + kInterval}},
      {"a long present ending late: the grid follows it",
       kDeadline + 5 * kMs,
       12 * kMs,
       kDeadline,
       {0, kDeadline + 5 * kMs + kInterval}},
      {"a long present ending early did not wait for a refresh: held to the grid",
       kDeadline - 4 * kMs,
       10 * kMs,
       kDeadline,
       {kDeadline, kDeadline + kInterval}},
  };
  for (const Case &c : cases) {
    SdlPaceStep got = SdlPace(c.now, c.present, c.deadline, kInterval);
    EXPECT_EQ(got.sleepUntilNs, c.want.sleepUntilNs) << c.name;
    EXPECT_EQ(got.nextDeadlineNs, c.want.nextDeadlineNs) << c.name;
  }
}

// The picture drawn on the CPU against the look's definition: the frame enlarged `scale`
// times pixel by pixel, then read smoothly (the two enlarged pixels around each point in
// each direction, weighed by distance, clamped at the edges) at every area pixel's centre.
TEST(RealHostSharpPicture, CpuDrawingIsTheFrameEnlargedThenSmoothed) {
  // rowPixels is the distance between frame rows in pixels and may exceed the width. outOffset
  // shifts the area's start by whole pixels.
  struct Case {
    const char *name;
    int width, height, rowPixels, scale, outWidth, outHeight, outOffset;
  };
  // In the first case 640 x 2 is 1280, and 1440 / 1280 is 9/8; the second has the same ratio from
  // 2560 to 2880. The small sizes reach what these do not: padded rows, reduction, pure blocks and
  // a frame in which every neighbour is clamped.
  const Case cases[] = {
      {"1920 x 1080: twice, then 9/8", 640, 480, 640, 2, 1440, 1080, 0},
      {"3840 x 2160: four times, then 9/8", 640, 480, 640, 4, 2880, 2160, 0},
      {"odd sizes, rows apart in the frame", 7, 5, 9, 3, 23, 16, 1},
      {"enlarged past the area, then made smaller", 16, 12, 16, 2, 24, 18, 3},
      {"a whole multiple: blocks only", 5, 4, 5, 2, 10, 8, 2},
      {"the frame's own size", 4, 3, 4, 1, 4, 3, 1},
      {"one pixel", 1, 1, 1, 2, 3, 3, 0},
  };
  constexpr uint32_t kUntouched = 0xA5A5A5A5u;
  for (const Case &c : cases) {
    std::vector<uint32_t> frame(static_cast<size_t>(c.rowPixels) * c.height);
    // A fixed seed makes the same noise on each run, so a failure can be repeated. Neighbouring
    // pixels differ widely in all four bytes, which makes a pixel read from the wrong place
    // visible.
    uint32_t seed = 12345;
    for (uint32_t &p : frame)
      p = seed = seed * 1664525u + 1013904223u;
    // Rows with room on both sides, and a row above and below, all of which must stay as
    // they are; the offset moves the rows off the 16-byte boundaries.
    int outRow = c.outWidth + 8;
    std::vector<uint32_t> out(static_cast<size_t>(outRow) * (c.outHeight + 2), kUntouched);
    // Skips the guard row above and 4 pixels at the left, plus the offset. With the largest
    // offset, 3, one of the 8 spare pixels is left at the right to catch writing past the row.
    uint32_t *area = out.data() + outRow + 4 + c.outOffset;
    SdlSharpDraw(frame.data(), c.width, c.height, c.rowPixels, c.scale, area, outRow, c.outWidth,
                 c.outHeight);

    int enlargedWidth = c.width * c.scale, enlargedHeight = c.height * c.scale;
    // Stands for the enlarged picture without building it: the position is clamped to its edges
    // and divided by the scale. At scale 2, x = 5 belongs to frame pixel 2, and x = -1 is clamped
    // to 0.
    auto enlarged = [&](int x, int y, int shift) {
      x = std::clamp(x, 0, enlargedWidth - 1) / c.scale;
      y = std::clamp(y, 0, enlargedHeight - 1) / c.scale;
      return static_cast<double>(frame[static_cast<size_t>(y) * c.rowPixels + x] >> shift & 0xFF);
    };
    int worst = 0, wrong = 0;
    for (int y = 0; y < c.outHeight; y++)
      for (int x = 0; x < c.outWidth; x++) {
        // Maps the centre of an area pixel to the enlarged picture, whose own centres lie at whole
        // numbers after the half is taken off. For x = 0 with 1280 over 1440 this is 0.444 - 0.5 =
        // -0.056.
        double ex = (x + 0.5) * enlargedWidth / c.outWidth - 0.5;
        double ey = (y + 0.5) * enlargedHeight / c.outHeight - 0.5;
        // floor and not a cast, which would round -0.056 towards zero and give a negative weight.
        // With floor, x0 is -1 and fx is 0.944, both neighbours are clamped to pixel 0, and the
        // edge keeps its colour.
        int x0 = static_cast<int>(std::floor(ex)), y0 = static_cast<int>(std::floor(ey));
        double fx = ex - x0, fy = ey - y0;
        uint32_t got = area[static_cast<size_t>(y) * outRow + x];
        for (int shift = 0; shift < 32; shift += 8) {
          double top = enlarged(x0, y0, shift) * (1 - fx) + enlarged(x0 + 1, y0, shift) * fx;
          double bottom =
              enlarged(x0, y0 + 1, shift) * (1 - fx) + enlarged(x0 + 1, y0 + 1, shift) * fx;
          double want = top * (1 - fy) + bottom * fy;
          // The difference is rounded, so a byte passes if it lies less than 1.5 from the exact
          // blend. That leaves room for drawing in whole-number arithmetic.
          int off = static_cast<int>(std::lround(std::fabs((got >> shift & 0xFF) - want)));
          worst = std::max(worst, off);
          if (off > 1) wrong++;
        }
      }
    EXPECT_EQ(wrong, 0) << c.name << ": bytes more than 1 from the blend, the worst " << worst;
    int touched = 0;
    for (int y = 0; y < c.outHeight + 2; y++)
      for (int x = 0; x < outRow; x++) {
        bool inside =
            y >= 1 && y <= c.outHeight && x >= 4 + c.outOffset && x < 4 + c.outOffset + c.outWidth;
        if (!inside && out[static_cast<size_t>(y) * outRow + x] != kUntouched) touched++;
      }
    EXPECT_EQ(touched, 0) << c.name << ": pixels written outside the area";
  }
}

// Drawing only what a change of the frame touches leaves the area as a whole drawing of the
// changed frame would, and writes nothing outside the rectangle it reports.
TEST(RealHostSharpPicture, CpuDrawingOfAChangeMatchesAWholeDrawing) {
  // 64 x 4 is 256 and 288 / 256 is 9/8, so blocks and area pixels do not line up, and pixels
  // blended from two blocks occur along the edges of a change.
  constexpr int kWidth = 64, kHeight = 48, kScale = 4, kOutWidth = 288, kOutHeight = 216;
  struct Case {
    const char *name;
    SDL_Rect changed;
  };
  const Case cases[] = {
      {"the first pixel", {0, 0, 1, 1}},
      {"the last pixel", {kWidth - 1, kHeight - 1, 1, 1}},
      {"a block inside", {17, 9, 11, 6}},
      {"one column, the frame's height", {40, 0, 1, kHeight}},
      {"partly outside the frame", {-5, 44, 20, 10}},
      {"nothing", {10, 10, 0, 5}},
      {"wholly outside", {kWidth, 0, 4, 4}},
  };
  for (const Case &c : cases) {
    std::vector<uint32_t> frame(kWidth * kHeight);
    uint32_t seed = 99;
    for (uint32_t &p : frame)
      p = seed = seed * 1664525u + 1013904223u;
    // shown is drawn whole from the old frame and then brought up to date by the partial drawing;
    // whole is drawn afresh from the changed frame. The two must end equal in every pixel.
    std::vector<uint32_t> shown(kOutWidth * kOutHeight), whole(kOutWidth * kOutHeight);
    SdlSharpDraw(frame.data(), kWidth, kHeight, kWidth, kScale, shown.data(), kOutWidth, kOutWidth,
                 kOutHeight);
    std::vector<uint32_t> before = shown;
    const SDL_Rect &r = c.changed;
    // The changed rectangle is clipped to the frame here, while SdlSharpDraw gets it unclipped:
    // (-5, 44, 20, 10) alters columns 0 to 14 and rows 44 to 47. The XOR inverts the colour bytes,
    // so every pixel in the range really changes.
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, kHeight); y++)
      for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, kWidth); x++)
        frame[static_cast<size_t>(y) * kWidth + x] ^= 0x00FFFFFFu;
    SDL_Rect drawn = SdlSharpDraw(frame.data(), kWidth, kHeight, kWidth, kScale, shown.data(),
                                  kOutWidth, kOutWidth, kOutHeight, &r);
    SdlSharpDraw(frame.data(), kWidth, kHeight, kWidth, kScale, whole.data(), kOutWidth, kOutWidth,
                 kOutHeight);
    int differing = 0, outside = 0;
    for (int y = 0; y < kOutHeight; y++)
      for (int x = 0; x < kOutWidth; x++) {
        size_t i = static_cast<size_t>(y) * kOutWidth + x;
        if (shown[i] != whole[i]) differing++;
        // Tested against the rectangle the call returned. A caller that copies just this rectangle
        // to the screen would miss any pixel changed outside it.
        bool in = x >= drawn.x && x < drawn.x + drawn.w && y >= drawn.y && y < drawn.y + drawn.h;
        if (!in && shown[i] != before[i]) outside++;
      }
    EXPECT_EQ(differing, 0) << c.name << ": pixels unlike the whole drawing";
    EXPECT_EQ(outside, 0) << c.name << ": pixels changed outside the rectangle reported";
    // The table's empty cases are a height of 0 and a rectangle that begins at the frame's right
    // edge. For those, the returned rectangle must be empty too.
    bool nothing = r.w <= 0 || r.h <= 0 || r.x >= kWidth;
    EXPECT_EQ(drawn.w <= 0 || drawn.h <= 0, nothing) << c.name;
    // A pixel inside takes only its own frame pixel: the rectangle is no larger than the
    // change's blocks and one area pixel around them.
    if (!nothing) {
      int left = std::max(r.x, 0), right = std::min(r.x + r.w, kWidth);
      // For the block 11 pixels wide, 11 * 288 / 64 is 49, and one pixel on each side makes 51 at
      // most. Without this limit, redrawing the whole area each time would pass.
      EXPECT_LE(drawn.w, (right - left) * kOutWidth / kWidth + 2) << c.name;
    }
  }
}

TEST(RealHostWithoutDisplay, WindowExistsAndTheModeIsRefusedCleanly) {
  // SDL's X11 driver with no X server to talk to: video cannot start.
  std::string oldDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  // Kept apart from the text, so that a DISPLAY that was not set stays unset at the end instead of
  // becoming an empty one. The value was copied before the variable is removed, as the pointer
  // from getenv may not outlive that.
  bool hadDisplay = std::getenv("DISPLAY") != nullptr;
  unsetenv("DISPLAY");
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_TRUE(StartRuntimeOnHost("sdl"));
  ::testing::internal::CaptureStderr();
  // Start-up succeeds without a display; only setting the mode needs one. The failed opening must
  // also leave the cursor count at 0.
  EXPECT_NE(InitDisplay(), 0) << "window, keyboard and DirectDraw need no display";
  EXPECT_TRUE(IsWindow(gAppWindow.handle));
  EXPECT_EQ(OpenFullScreen(640, 480, 32, "Zorvanta 5000 Invitro"), 0);
  EXPECT_EQ(UserCursorCount(), 0);
  PresentFrame();
  EXPECT_EQ(PollKeyboard(), 0) << "no window in the foreground, no keyboard";
  std::string said = ::testing::internal::GetCapturedStderr();
  // One line in all: the reason is reported, and neither the failed opening nor the present and
  // the poll after it add another.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("no display could be opened"), std::string::npos) << said;
  StopRuntimeOnHost();
  // The environment belongs to the whole process, so it is put back for the tests that follow.
  unsetenv("SDL_VIDEODRIVER");
  if (hadDisplay) setenv("DISPLAY", oldDisplay.c_str(), 1);
}

TEST(RealHostWithoutDisplay, SdlsOffscreenDisplayDrawsNothingAndKeepsThePace) {
  // Where no display can be reached SDL takes its offscreen driver: the mode and the window
  // are there, nobody sees them, and the presents still come no faster than the refresh.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_TRUE(StartRuntimeOnHost("sdl"));
  ASSERT_NE(InitDisplay(), 0);
  ASSERT_EQ(OpenFullScreen(640, 480, 32, "Zorvanta 5000 Invitro"), 1);
  EXPECT_EQ(gSdl.renderer, nullptr);
  EXPECT_FALSE(SdlGlActive());
  // Presented before the timing starts, because the first present has no deadline before it and
  // only starts the grid.
  PresentFrame();
  int64_t from = SdlNowNs();
  constexpr int kFrames = 12;
  for (int i = 0; i < kFrames; i++)
    PresentFrame();
  int64_t took = SdlNowNs() - from;
  // Twelve presents span at least eleven full periods, wherever in a period the timing began. 16
  // ms is taken for the 16.67 ms period, which leaves some slack: 176 ms in all.
  EXPECT_GE(took, (kFrames - 1) * 16000000LL) << "12 presents at 60 Hz";
  EXPECT_RESULT(gScreen.primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  StopRuntimeOnHost();
  unsetenv("SDL_VIDEODRIVER");
}

TEST(RealHostWithoutDisplay, TheCursorShowsUntilTheProgramHidesIt) {
  // A cursor count of 0 shows the cursor: a window shown before any ShowCursor call has it,
  // the full screen hides it, closing the screen shows it again.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_TRUE(StartRuntimeOnHost("sdl"));
  // Two rounds, because SDL's cursor state could outlive the host that set it. The second round
  // must again begin with a visible cursor.
  for (int round = 0; round < 2; round++) { // the second after the host has been stopped
    ASSERT_NE(InitDisplay(), 0);
    ShowWindow(gAppWindow.handle, SW_SHOW);
    EXPECT_EQ(UserCursorCount(), 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << round;
    ASSERT_EQ(OpenFullScreen(640, 480, 32, "Zorvanta 5000 Invitro"), 1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << round;
    CloseScreen();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << round;
    StopRuntimeOnHost();
    // Only the first round starts the host again, so each start has its stop and none is left
    // running after the loop.
    if (round == 0) {
      ASSERT_TRUE(StartRuntimeOnHost("sdl"));
    }
  }
  unsetenv("SDL_VIDEODRIVER");
}

TEST(RealHostWithoutDisplay, AWindowIsMadeAndSizedWithinWhatTheWindowSystemCarries) {
  // Sides beyond 16,384 pixels: SDL would refuse to make the window, and X11 would end the
  // process on a side of 65,536, which its 16 bits carry as 0.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_TRUE(StartRuntimeOnHost("sdl"));
  ASSERT_NE(InitDisplay(), 0);
  HWND window = gAppWindow.handle;
  // The size is only remembered here and limited when ShowWindow makes the SDL window: 70000
  // becomes 16384, while the height of 240 stays.
  EXPECT_TRUE(MoveWindow(window, 0, 0, 70000, 240, FALSE)); // while hidden
  ShowWindow(window, SW_SHOW);
  ASSERT_NE(gSdl.window, nullptr) << "the window is made";
  int w = 0, h = 0;
  SDL_GetWindowSize(gSdl.window, &w, &h);
  EXPECT_EQ(w, 16384);
  EXPECT_EQ(h, 240);
  // The same limit on the other path, where the SDL window already exists and is resized directly.
  EXPECT_TRUE(MoveWindow(window, 0, 0, 640, 65536, TRUE));
  SDL_GetWindowSize(gSdl.window, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 16384);
  StopRuntimeOnHost();
  unsetenv("SDL_VIDEODRIVER");
}

TEST(RealHostSurface, AFrameAfterLeavingTheFullScreenIsDrawnWhole) {
  // Drawn into the window's own surface, a frame is drawn as its changes over the one
  // before; leaving the full screen gives the window a new surface, made black, on which
  // the whole frame must be drawn, not only what changed.
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
  PrivateXServer xserver;
  ASSERT_TRUE(xserver.Start("1024x768x24")) << "Xvfb did not start";
  setenv("DISPLAY", xserver.display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("INVITRO_PICTURE", "surface", 1);
  ASSERT_TRUE(StartRuntimeOnHost("sdl"));
  ASSERT_NE(InitDisplay(), 0);
  ASSERT_EQ(OpenFullScreen(640, 480, 32, "Zorvanta 5000 Invitro"), 1);
  // The chain has two buffers, so three white frames leave both of them white. The frame after the
  // switch then differs from the one before it only in the square.
  for (int i = 0; i < 3; i++) {
    FillScreen(255, 255, 255);
    PresentFrame();
  }
  // Leaves the full screen while the DirectDraw surfaces and the window stay, which is what gives
  // the window its new, black surface.
  ASSERT_RESULT(gScreen.directDraw->RestoreDisplayMode(), DD_OK);
  FillScreen(255, 255, 255);
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0xFF0000;
  // 40 x 40 pixels centred on (320, 240), the middle of the frame.
  RECT square{300, 220, 340, 260};
  ASSERT_RESULT(gScreen.backBuffer->Blt(&square, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  ASSERT_RESULT(gScreen.primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  SDL_Surface *surface = SDL_GetWindowSurface(gSdl.window);
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(surface->format->BytesPerPixel, 4u);
  auto at = [surface](int x, int y) {
    return reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(surface->pixels) +
                                              y * surface->pitch)[x] &
           0xFFFFFFu;
  };
  // The window's middle shows the middle of the picture: the square, white around it.
  int cx = surface->w / 2, cy = surface->h / 2;
  EXPECT_EQ(at(cx, cy), 0xFF0000u);
  // A quarter of the window's height above the centre, well clear of the square's 20 pixels. This
  // part did not change from the last frame, so drawing only the changes would leave it black.
  EXPECT_EQ(at(cx, cy - surface->h / 4), 0xFFFFFFu) << "the frame's unchanged part is drawn";
  StopRuntimeOnHost();
  unsetenv("INVITRO_PICTURE");
  unsetenv("SDL_VIDEODRIVER");
}

namespace {

// Queues a key event as SDL itself would. SDL copies the event, so the local one may go. Only the
// scancode is filled in; the key symbol and the modifiers stay 0.
void PushKey(SDL_Scancode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = key;
  SDL_PushEvent(&e);
}

void PushFocus(bool gained) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&e);
}

// Counts the calls of the deactivation handler, which takes no arguments and so needs a global.
// The test sets it to 0 before use.
int gBackups;
void CountBackup() { gBackups++; }

} // namespace

// Drives the SDL host with pushed events from the key press to the restored screen. The events
// wait in SDL's queue until a present or a poll takes them in.
TEST(RealHostEvents, AltTabAwayAndBackOnSdlsOffscreenDisplay) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_VIDEO_EGL_DRIVER", "none", 1); // software rendering, no graphics driver to load
  ASSERT_TRUE(StartRuntimeOnHost("sdl"));
  ASSERT_NE(InitDisplay(), 0);
  ASSERT_EQ(OpenFullScreen(640, 480, 32, "Zorvanta 5000 Invitro"), 1);
  gAppWindow.deactivateHandler = CountBackup;
  gBackups = 0;
  PresentFrame();

  // Alt down, Tab down and up, then the focus goes: the Tab key-up backs up first.
  PushKey(SDL_SCANCODE_LALT, true);
  PushKey(SDL_SCANCODE_TAB, true);
  PushKey(SDL_SCANCODE_TAB, false);
  PushKey(SDL_SCANCODE_LALT, false);
  PushFocus(false);
  // The log is cleared and switched on for this one present, so it holds just the messages that
  // the queued events turned into.
  PlatformClearCallLog();
  PlatformEnableCallLog(true);
  PresentFrame();
  PlatformEnableCallLog(false);
  // Keeps the arguments of the dispatched messages. "DispatchMessageA" has 16 characters and a
  // space follows, so the arguments begin at 17.
  std::vector<std::string> dispatched;
  for (const std::string &line : PlatformCallLog())
    if (line.rfind("DispatchMessageA", 0) == 0) dispatched.push_back(line.substr(17));
  // Message and wParam in order: 0x104 and 0x105 are WM_SYSKEYDOWN and WM_SYSKEYUP, with 0x12 for
  // Alt and 0x9 for Tab. 0x6 is WM_ACTIVATE, whose low word of 0 means inactive and whose high
  // word of 1 means minimised.
  const std::vector<std::string> expected = {"0x104 0x12", "0x104 0x9", "0x105 0x9", "0x105 0x12",
                                             "0x6 0x10000"};
  EXPECT_EQ(dispatched, expected) << "Alt and Tab as system keys, then the deactivation";
  // Both the Tab key-up and the loss of focus lead to the handler, yet it may run only once until
  // the window is activated again.
  EXPECT_EQ(gBackups, 1) << "once per activation";
  EXPECT_EQ(gAppWindow.active, 0);
  EXPECT_RESULT(gScreen.backBuffer->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(PollKeyboard(), 0) << "the keyboard is lost too";

  PushFocus(true);
  PresentFrame(); // restores
  EXPECT_EQ(gAppWindow.active, 1);
  EXPECT_RESULT(gScreen.backBuffer->IsLost(), DD_OK);
  EXPECT_RESULT(gScreen.primary->Flip(nullptr, DDFLIP_WAIT), DD_OK) << "flips again";
  EXPECT_EQ(PollKeyboard(), 1);
  PushKey(SDL_SCANCODE_ESCAPE, true);
  PushKey(SDL_SCANCODE_ESCAPE, false);
  EXPECT_EQ(PollKeyboard(), 1);
  // Both events were queued before the poll, so the key is already up when it is read. It must
  // still be reported as pressed once; 128 is the high bit that DirectInput sets for a pressed
  // key.
  EXPECT_EQ(IsKeyDown(DIK_ESCAPE), 128) << "a tap between two reads is not lost";

  StopRuntimeOnHost();
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("SDL_VIDEO_EGL_DRIVER");
}
