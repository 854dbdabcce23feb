// The main loop: driven by the clock alone. Each pass reads the elapsed time, draws and
// presents a frame once the lead-in is over, polls the keyboard and tests for the end.
#include <cmath>

#include "intro/intro.h"
#include "intro/intro_assets.h"
#include "runtime/runtime.h"
#include "system/kernel.h"

namespace {

constexpr int32_t kScrollGrey = 191;
constexpr double kBallTimeUnitMs = 10.0;
constexpr double kScrollMsPerPixel = 6.0;

// Puts a coordinate that left [0, limit] back on the bound it crossed and reverses its
// velocity; a coordinate exactly on a bound is no bounce.
void Bounce(float &position, float &velocity, float limit) {
  if (position < 0) {
    position = 0;
    velocity = -velocity;
  }
  if (position > limit) {
    position = limit;
    velocity = -velocity;
  }
}

void DrawFrame(int32_t elapsed) {
  FillScreen(0, 0, 0);
  BlitSprite(1, 0, 0);
  BeginDrawing(ScreenDrawTarget());
  FontHandle(1);
  SelectDrawingFont(CurrentFontHandle());
  SetDrawingMode(ModeTransparentBackground);
  SetPenColor(kScrollGrey, kScrollGrey, kScrollGrey);
  MoveTextCursor(ScrollTextX(elapsed), kScrollY);
  DrawString(IntroScrollText);
  EndDrawing();
  if (elapsed > BallStartMs) UpdateBalls(elapsed);
  PresentFrame();
}

// Frames held to the display's rate where presenting does not wait for it (as under Wine,
// whose Flip(DDFLIP_WAIT) returns at once). The frames of each quarter second are counted
// against the display's refresh rate; once they come half again as fast as the display
// shows them, each frame is held to the next refresh on a grid of the display's period, in
// 1/60,000 s, sleeping until it is due: one new picture for each refresh, none drawn for a
// refresh it would not reach. A frame that comes late is drawn at once and the grid goes on
// from the refresh it reached, so the frames after it are not hurried. Where the display
// paces the flips, the count never runs ahead: nothing here reads the clock or waits, and
// the frames stay exactly as the display paces them.
struct FramePacer {
  bool counting;       // windowStart and frames hold the current quarter second
  bool holding;        // the flips were seen not to wait
  int32_t windowStart; // the clock reading the count began at
  int32_t frames;      // frames drawn since then
  int64_t due;         // while holding: the refresh the last frame was held to
  int64_t period;      // one refresh period; 0 until the display was asked
};
FramePacer gPacer;

constexpr int64_t kPacerUnitsPerMs = 60;
constexpr int32_t kCountingMs = 250;

void HoldToDisplayRate() {
  FramePacer &p = gPacer;
  int32_t elapsed = gIntro.elapsed;
  if (!p.holding) {
    // While away, presenting returns at once by design: the count starts again on return.
    if (!gAppWindow.active) {
      p.counting = false;
      return;
    }
    if (!p.counting) p = FramePacer{true, false, elapsed, 0, 0, p.period};
    p.frames++;
    int32_t span = elapsed - p.windowStart;
    if (span < kCountingMs) return;
    if (!p.period) {
      int32_t rate = DisplayRefreshRate();
      // A display that does not tell its rate is taken to show 60 frames a second.
      p.period = 60000 / (rate >= 24 && rate <= 1000 ? rate : 60);
    }
    p.holding = 2 * p.frames * p.period > 3 * static_cast<int64_t>(span) * kPacerUnitsPerMs;
    p.counting = false;
    p.due = elapsed * kPacerUnitsPerMs;
    return;
  }
  p.due += p.period;
  int64_t now = elapsed * kPacerUnitsPerMs;
  if (now >= p.due) {
    p.due += (now - p.due) / p.period * p.period; // late: the refresh it reaches
    return;
  }
  while (now < p.due) {
    Sleep(1);
    elapsed = static_cast<int32_t>(MillisecondClock() - gIntro.startTick);
    now = elapsed * kPacerUnitsPerMs;
  }
  gIntro.elapsed = elapsed;
}

} // namespace

uint32_t MillisecondClock() { return GetTickCount(); }

int32_t BallDrawPosition(float coordinate) {
  return static_cast<int32_t>(std::nearbyint(coordinate));
}

int32_t TruncateToInt(float value) { return static_cast<int32_t>(std::trunc(value)); }

int32_t ScrollTextX(int32_t elapsed) {
  auto quotient =
      static_cast<float>(static_cast<double>(elapsed - ScrollStartMs) / kScrollMsPerPixel);
  return kScreenWidth - TruncateToInt(quotient);
}

void UpdateBalls(int32_t elapsed) {
  // The index is the intro record's ballIndex on purpose (see IntroState).
  for (gIntro.ballIndex = 0; gIntro.ballIndex < kBallCount; gIntro.ballIndex++) {
    int32_t i = gIntro.ballIndex;
    double step = (static_cast<double>(elapsed) - gIntro.lastUpdate) / kBallTimeUnitMs;
    gIntro.ballX[i] =
        static_cast<float>(gIntro.ballX[i] + static_cast<double>(gIntro.ballVx[i]) * step);
    gIntro.ballY[i] =
        static_cast<float>(gIntro.ballY[i] + static_cast<double>(gIntro.ballVy[i]) * step);
    Bounce(gIntro.ballX[i], gIntro.ballVx[i], static_cast<float>(kBallMaxX));
    Bounce(gIntro.ballY[i], gIntro.ballVy[i], static_cast<float>(kBallMaxY));
    BlitSpriteKeyed(2, BallDrawPosition(gIntro.ballX[i]), BallDrawPosition(gIntro.ballY[i]));
  }
  gIntro.lastUpdate = static_cast<float>(elapsed);
}

void RunMainLoop() {
  gPacer = FramePacer{};
  for (;;) {
    gIntro.elapsed = static_cast<int32_t>(MillisecondClock() - gIntro.startTick);
    if (gIntro.elapsed > ScrollStartMs) {
      HoldToDisplayRate();
      DrawFrame(gIntro.elapsed);
    }
    PollKeyboard();
    if (IsKeyDown(DIK_ESCAPE) != 0 || gIntro.elapsed > IntroEndMs) return;
  }
}
