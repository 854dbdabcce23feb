// invitro-capture: the capture tool on the intro, whose time counts from its start tick and
// whose trace gives the scroll text's place and the balls' at each frame.
#include "intro/intro.h"
#include "platform/host/headless/headless.h"
#include "tools/capture/capture_tool.h"

namespace {

// The virtual time at which the intro took its start tick; negative before.
double IntroZeroMs() {
  if (gIntro.startTick == 0) return -1;
  return static_cast<DWORD>(gIntro.startTick - HeadlessSettings().startTick);
}

void TraceIntroFrame(FILE *file) {
  int32_t elapsed = gIntro.elapsed;
  std::fprintf(file, "%d,%d", elapsed, ScrollTextX(elapsed));
  for (int i = 0; i < kBallCount; i++) {
    if (elapsed > BallStartMs && gIntro.ballX && gIntro.ballY)
      std::fprintf(file, ",%d,%d", BallDrawPosition(gIntro.ballX[i]),
                   BallDrawPosition(gIntro.ballY[i]));
    else
      std::fputs(",,", file);
  }
}

} // namespace

int main(int argc, char **argv) {
  const CaptureProgram intro = {
      "invitro-capture",
      "intro",
      IntroEntry,
      kScreenWidth,
      kScreenHeight,
      IntroEndMs,
      IntroZeroMs,
      "elapsed_ms,scroll_x,ball0_x,ball0_y,ball1_x,ball1_y,ball2_x,ball2_y,ball3_x,ball3_y,"
      "ball4_x,ball4_y",
      TraceIntroFrame,
  };
  return CaptureMain(argc, argv, intro);
}
