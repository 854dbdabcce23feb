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
  for (;;) {
    gIntro.elapsed = static_cast<int32_t>(MillisecondClock() - gIntro.startTick);
    if (gIntro.elapsed > ScrollStartMs) DrawFrame(gIntro.elapsed);
    PollKeyboard();
    if (IsKeyDown(DIK_ESCAPE) != 0 || gIntro.elapsed > IntroEndMs) return;
  }
}
