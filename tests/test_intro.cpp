// The intro: its ball set-up, the timeline of its main loop and its whole run.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "intro/intro.h"
#include "runtime/runtime.h"
#include "support/call_log.h"
#include "support/headless_run.h"

namespace {

// Tests the intro's ball motion, its timeline and its whole run on the headless host, whose clock
// is virtual. The small tests call the intro's functions directly with chosen times, while the run
// tests start the host, schedule keys or switch on the call log, run the intro to its exit and
// then read gIntro, the presented frames or the log. The intro reaches its balls through pointers
// in gIntro, so the ball tests lend it the arrays held here; they must be attached before the ball
// functions run and stay alive while those use them.
struct Balls {
  float x[kBallCount], y[kBallCount], vx[kBallCount], vy[kBallCount];
  void Attach() {
    gIntro.ballX = x;
    gIntro.ballY = y;
    gIntro.ballVx = vx;
    gIntro.ballVy = vy;
  }
};

} // namespace

TEST(IntroBalls, SeededSetUpGivesTheStartTable) {
  Balls balls{};
  balls.Attach();
  // The table belongs to this seed, so seeding must come right before the set-up. Any random
  // number drawn in between would shift the start values.
  SeedRandom(kRandomSeed);
  SetUpBalls();
  struct Expected {
    float vx, vy;
    float x, y;
  } expected[kBallCount] = {
      {1.18f, -1.32f, 516, 11},   {-1.00f, -1.50f, 517, 215}, {1.44f, 0.12f, 147, 270},
      {-1.36f, -0.06f, 227, 344}, {-0.70f, 1.58f, 212, 274},
  };
  for (int i = 0; i < kBallCount; i++) {
    EXPECT_EQ(balls.vx[i], expected[i].vx) << "ball " << i;
    EXPECT_EQ(balls.vy[i], expected[i].vy) << "ball " << i;
    EXPECT_EQ(balls.x[i], expected[i].x) << "ball " << i;
    EXPECT_EQ(balls.y[i], expected[i].y) << "ball " << i;
  }
}

// The position is 640 less the whole sixes of milliseconds since 8,500. At 8505 that is 5 / 6 = 0,
// so still 640; at 8506 it is 1, so 639; at 135000 it is 126500 / 6 = 21083.
TEST(IntroTimeline, ScrollPositionFollowsElapsedTimeOnePixelEverySixMs) {
  EXPECT_EQ(ScrollTextX(8501), 640);
  EXPECT_EQ(ScrollTextX(8505), 640);
  EXPECT_EQ(ScrollTextX(8506), 639);
  EXPECT_EQ(ScrollTextX(135000), 640 - 21083);
  // Runs one second past the end, because the last pass of the main loop computes with a time
  // beyond IntroEndMs.
  for (int32_t elapsed = ScrollStartMs + 1; elapsed <= IntroEndMs + 1000; elapsed++)
    ASSERT_EQ(ScrollTextX(elapsed), 640 - (elapsed - ScrollStartMs) / 6) << elapsed;
}

TEST(IntroTimeline, TruncationCutsTowardZero) {
  struct Case {
    float value;
    int32_t expected;
  } cases[] = {{1.9f, 1}, {-1.9f, -1}, {0.0f, 0}, {-0.5f, 0}, {21083.99f, 21083}, {-3.0f, -3}};
  for (const Case &c : cases)
    EXPECT_EQ(TruncateToInt(c.value), c.expected) << c.value;
}

class IntroBallMotion : public ::testing::Test {
protected:
  Balls balls{};
  void SetUp() override {
    StartHeadless();
    // The arrays and lastUpdate are set after the host has started, so nothing the start does to
    // gIntro can undo them.
    balls.Attach();
    // The first step is measured from here. With 0 instead, the first update would take in the
    // whole time before the ball phase and throw the balls far from their start.
    gIntro.lastUpdate = static_cast<float>(BallStartMs);
  }
};

TEST_F(IntroBallMotion, FirstBallFrameMovesByVelocityTimesTheTimeSinceTheStart) {
  SeedRandom(kRandomSeed);
  SetUpBalls();
  // Copies the arrays themselves. gIntro still points into balls, so start keeps the old
  // positions.
  Balls start = balls;
  UpdateBalls(25016); // one 60 Hz frame after the ball phase began
  for (int i = 0; i < kBallCount; i++) {
    // A velocity counts per 10 ms, so 25016 - 25000 = 16 ms is 1.6 units. Ball 0 moves from x 516
    // by 1.18 × 1.6 = 1.888 to 517.888.
    EXPECT_FLOAT_EQ(balls.x[i], static_cast<float>(start.x[i] + start.vx[i] * 1.6));
    EXPECT_FLOAT_EQ(balls.y[i], static_cast<float>(start.y[i] + start.vy[i] * 1.6));
    EXPECT_LT(std::fabs(balls.x[i] - start.x[i]), 4.0f) << "the balls appear at their start";
  }
  EXPECT_EQ(gIntro.lastUpdate, 25016.0f);
}

// The ball is set onto the bound it passed, not mirrored by the overshoot. From 540 at velocity 2,
// 100 units lead to 740, which becomes 550 with velocity -2; from 10 at -2 they lead to -190,
// which becomes 0 with velocity 2.
TEST_F(IntroBallMotion, AnOvershootLeavesTheBallOnTheBoundWithTheVelocityReversedOnce) {
  struct Case {
    float x, vx, expectedX, expectedVx;
  } cases[] = {
      {540, 2.0f, 550, -2.0f}, // far past the right bound
      {10, -2.0f, 0, 2.0f},    // far past the left bound
      {550, 0.0f, 550, 0.0f},  // exactly on a bound is no bounce
      {0, 0.0f, 0, 0.0f},      // a velocity of 0 never moves
      {300, 1.0f, 400, 1.0f},  // an ordinary step
  };
  for (const Case &c : cases) {
    for (int i = 0; i < kBallCount; i++) {
      balls.x[i] = c.x;
      balls.vx[i] = c.vx;
      balls.y[i] = 390;
      balls.vy[i] = 5.0f; // also past the bottom bound
    }
    // Set again for each case, since UpdateBalls moves lastUpdate to the time it was given and the
    // next step would otherwise be 0.
    gIntro.lastUpdate = 25000;
    UpdateBalls(26000); // step = 100 time units
    for (int i = 0; i < kBallCount; i++) {
      EXPECT_EQ(balls.x[i], c.expectedX) << "start " << c.x << " velocity " << c.vx;
      EXPECT_EQ(balls.vx[i], c.expectedVx);
      // The y axis starts on its bound and moves outward, so it bounces in each case whatever x
      // does: both axes are handled independently.
      EXPECT_EQ(balls.y[i], 390.0f);
      EXPECT_EQ(balls.vy[i], -5.0f);
    }
  }
}

TEST(IntroRun, WholeIntroEndsWithExitCodeZeroAfter135VirtualSeconds) {
  StartHeadless();
  // The wall time is only recorded and printed. No expectation rests on it, so a slow machine
  // cannot fail the test.
  auto wallStart = std::chrono::steady_clock::now();
  EXPECT_EQ(RunIntroHeadless(), 0);
  double wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart)
          .count();
  EXPECT_GT(gIntro.elapsed, IntroEndMs);
  EXPECT_LT(gIntro.elapsed, IntroEndMs + 100) << "the loop ends at the first pass past the end";
  RecordProperty("wall_ms", static_cast<int>(wallMs));
  std::printf("whole intro on the headless host: %.1f ms of wall time\n", wallMs);
}

TEST(IntroRun, ATickCountWrappingDuringTheIntroLeavesElapsedContinuous) {
  HeadlessConfig config;
  // The count reaches 0xFFFFFFFF after 60,000 ms and is 0 one millisecond later. Unsigned
  // subtraction carries across this: a tick of 9 less this start gives 60,010.
  config.startTick = 0xFFFFFFFFu - 60000; // wraps 60 s into the intro
  StartHeadless(config);
  EXPECT_EQ(RunIntroHeadless(), 0);
  EXPECT_GT(gIntro.elapsed, IntroEndMs);
  EXPECT_LT(gIntro.elapsed, IntroEndMs + 100);
  // Checks against the host's own clock, which does not depend on the elapsed time the intro
  // worked out for itself.
  EXPECT_GT(HeadlessNowMs(), 135000.0) << "the intro did not end early at the wrap";
}

TEST(IntroRun, StartUpAndShutdownHeapsComeAndGoInOrder) {
  HeadlessConfig config;
  config.callLog = true;
  StartHeadless(config);
  // Taken after the host has started, so the comparison at the end covers only what the run itself
  // created and released.
  HeapStatistics before = PlatformHeapStatistics();
  ASSERT_EQ(RunIntroHeadless(), 0);
  const auto &log = PlatformCallLog();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0], "GetModuleHandleA (null)");
  EXPECT_EQ(log[1], "GetCommandLineA");
  EXPECT_EQ(log[2], "HeapCreate 0x0,4000,0") << "MainHeap comes first";
  EXPECT_EQ(log.back(), "ExitProcess 0");
  // A search for the text at position 0 only, so it tests how the entry begins and leaves the rest
  // of it open.
  EXPECT_EQ(log[log.size() - 2].rfind("HeapDestroy", 0), 0u) << "MainHeap goes last";
  HeapStatistics after = PlatformHeapStatistics();
  EXPECT_EQ(after.liveHeaps, before.liveHeaps) << "both private heaps are destroyed";
  EXPECT_EQ(after.liveGlobals, before.liveGlobals);
}

namespace {

// The elapsed time of every presented frame, from the display's flips.
struct FrameTimes {
  std::vector<int32_t> elapsed;
  void Attach() {
    elapsed.clear();
    // The sink keeps a pointer to this object, so it must neither move nor end before the run is
    // over. What is stored is the time the pass worked with, not the moment of the flip.
    HeadlessSetFrameSink([this](const HostFrame &, int64_t) { elapsed.push_back(gIntro.elapsed); });
  }
};

} // namespace

TEST(IntroRun, FramesArePresentedOnlyAfterTheLeadInAndTheLastOneEndsTheLoop) {
  StartHeadless();
  FrameTimes frames;
  frames.Attach();
  ASSERT_EQ(RunIntroHeadless(), 0);
  ASSERT_FALSE(frames.elapsed.empty());
  EXPECT_GT(frames.elapsed.front(), ScrollStartMs) << "nothing is drawn up to 8,500 ms";
  // 30 ms is less than two frames at 60 Hz (33.3 ms), so no more than one blank can be missed.
  EXPECT_LT(frames.elapsed.front(), ScrollStartMs + 30) << "the first frame follows at once";
  EXPECT_GT(frames.elapsed.back(), IntroEndMs)
      << "the pass past 135,000 ms still presents its frame";
  EXPECT_EQ(frames.elapsed.back(), gIntro.elapsed);
  for (size_t i = 1; i < frames.elapsed.size(); i++)
    ASSERT_GT(frames.elapsed[i], frames.elapsed[i - 1]);
  // One frame per vertical blank: the flip paces the loop.
  double expected = (IntroEndMs - ScrollStartMs) / (1000.0 / 60.0);
  // 126,500 ms at 60 frames a second make 7,590 frames, and the 2 percent allow about 152 either
  // way.
  EXPECT_NEAR(static_cast<double>(frames.elapsed.size()), expected, expected * 0.02);
}

TEST(IntroRun, EscapeHeldInTheLeadInEndsTheIntroBeforeAnyFrame) {
  StartHeadless();
  FrameTimes frames;
  frames.Attach();
  // No key-up follows, so the key stays down until a pass polls it.
  HeadlessScheduleEvent({3000.0, HeadlessEventKind::KeyDown, DIK_ESCAPE});
  ASSERT_EQ(RunIntroHeadless(), 0);
  EXPECT_TRUE(frames.elapsed.empty()) << "no frame was presented";
  EXPECT_LT(gIntro.elapsed, 3100);
  EXPECT_GE(gIntro.elapsed, 2900);
}

TEST(IntroRun, EscapeInTheBallPhaseEndsAfterThatPassesFrame) {
  StartHeadless();
  FrameTimes frames;
  frames.Attach();
  HeadlessScheduleEvent({30000.0, HeadlessEventKind::KeyDown, DIK_ESCAPE});
  // The key is down for 20 ms, longer than one 60 Hz frame of 16.7 ms, so a loop paced by the
  // flips gets a pass in that time.
  HeadlessScheduleEvent({30020.0, HeadlessEventKind::KeyUp, DIK_ESCAPE});
  ASSERT_EQ(RunIntroHeadless(), 0);
  ASSERT_FALSE(frames.elapsed.empty());
  EXPECT_EQ(frames.elapsed.back(), gIntro.elapsed)
      << "the pass that saw Escape presented its frame";
  EXPECT_LT(gIntro.elapsed, 30100);
}

namespace {} // namespace

TEST(IntroRun, StartUpAndShutdownCallTheLibrariesInTheirOrder) {
  HeadlessConfig config;
  config.callLog = true;
  StartHeadless(config);
  // Later than 8,500 ms so that frames are already being drawn: the list below needs at least one
  // flip. Ending here spares the rest of the run.
  HeadlessScheduleEvent({9000.0, HeadlessEventKind::KeyDown, DIK_ESCAPE});
  ASSERT_EQ(RunIntroHeadless(), 0);
  // Each step of start-up and shutdown, by the first platform call it makes.
  const char *order[] = {
      "HeapCreate 0x0,4000,0",                     // MainHeap
      "CreateSolidBrush 0x000000",                 // InitDrawingDefaults
      "CreatePen 0,0,0x000000",                    //
      "HeapCreate 0x0,1024,0",                     // CreateObjectListHeap
      "RegisterClassExA MultimediaBase Class",     // InitDisplay: the window,
      "CreateWindowExA",                           //
      "LoadLibraryA DINPUT.DLL",                   // keyboard input,
      "IDirectInputDevice7A::SetDataFormat",       //
      "LoadLibraryA DDRAW.DLL",                    // DirectDraw
      "LoadLibraryA DSOUND.DLL",                   // InitAudio
      "IDirectSound::SetCooperativeLevel",         //
      "IDirectSound::CreateSoundBuffer flags=0x1", // the primary buffer
      "IDirectSound::CreateSoundBuffer",           // the music, decoded now
      "IDirectSoundBuffer::Lock 0,24197316",       //
      "CreateDCA DISPLAY",                         // the font
      "CreateFontA -32,0,0,0,700,0,0,0,1,0,0,2,0,Century Gothic",
      "SetWindowTextA", // OpenFullScreen
      "IDirectDraw7::SetCooperativeLevel window 0x11",
      "IDirectDraw7::SetDisplayMode 640 480 32 0 0",
      "IDirectDraw7::CreateSurface primary",                //
      "ShowWindow",                                         //
      "IDirectInputDevice7A::Acquire",                      // the first poll binds the keyboard
      "IDirectDraw7::CreateSurface offscreen 0x40 640x480", // the two sprites
      "IDirectDraw7::CreateSurface offscreen 0x40 64x64",
      "IDirectSoundBuffer::Play 0x0",                 // StartSound: once, not looped
      "IDirectDrawSurface7::Flip",                    // the main loop
      "IDirectDraw7::SetCooperativeLevel (null) 0x8", // ShutdownDisplay
      "FreeLibrary DDRAW.DLL",                        //
      "IDirectSound::Release",                        // ShutdownAudio
      "FreeLibrary DSOUND.DLL",                       //
      "IDirectInputDevice7A::Unacquire",              // ShutdownKeyboard
      "IDirectInputDevice7A::Release",                //
      "DeleteObject",                                 // ReleaseAllFonts
      "HeapDestroy",                                  // DestroyObjectListHeap,
      "HeapDestroy",                                  // then MainHeap
      "ExitProcess 0",
  };
  const auto &log = PlatformCallLog();
  long at = 0;
  for (const char *call : order) {
    // The search starts after the previous match, so other calls may lie between two entries, and
    // an entry listed twice, such as HeapDestroy, needs two separate calls.
    long found = LogIndex(log, call, at);
    // Must stop the test at once: a miss gives -1, and going on would set at to 0 and search from
    // the top again.
    ASSERT_GE(found, 0) << "missing, or out of order after line " << at << ": " << call;
    at = found + 1;
  }
  EXPECT_EQ(LogIndex(log, "FreeLibrary DINPUT.DLL", 0), -1)
      << "the keyboard's second user keeps DirectInput until the process ends";
}
