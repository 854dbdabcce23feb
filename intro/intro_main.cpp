// Start-up and shutdown of the intro, in the order the runtime needs: heaps and tables
// first, then the devices and decoders, then the assets; shutdown in reverse.
#include <cstring>

#include "intro/intro.h"
#include "intro/intro_assets.h"
#include "runtime/runtime.h"
#include "system/kernel.h"
#include "system/user.h"

IntroState gIntro;

namespace {
constexpr int32_t kFontPoints = 24;
constexpr int32_t kFontFlags = StyleBold + StyleProofQuality; // 272
} // namespace

void IntroEntry() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  LPSTR commandLine = GetCommandLineA();
  IntroMain(instance, nullptr, commandLine, SW_SHOWDEFAULT);
}

void SetUpBalls() {
  for (gIntro.ballIndex = 0; gIntro.ballIndex < kBallCount; gIntro.ballIndex++) {
    int32_t i = gIntro.ballIndex;
    gIntro.ballVx[i] = static_cast<float>((100 - RandomInt(200)) / 50.0);
    gIntro.ballVy[i] = static_cast<float>((100 - RandomInt(200)) / 50.0);
    gIntro.ballX[i] = static_cast<float>(RandomInt(kBallMaxX));
    gIntro.ballY[i] = static_cast<float>(RandomInt(380));
  }
}

void ShutdownRuntime() {
  ShutdownDisplay();
  ShutdownAudio();
  ShutdownKeyboard();
  ReleaseAllFonts();
  DestroyObjectListHeap();
}

void IntroMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  std::memset(&gIntro, 0, sizeof gIntro);
  gIntro.instance = instance;

  gIntro.MainHeap = HeapCreate(0, 4000, 0);
  MainHeap = gIntro.MainHeap;

  InitDrawingDefaults();
  CreateObjectListHeap();
  InitFontTable();
  InitImageDecoders();

  InitDisplay();
  InitAudio();
  InitKeyboardInput();
  RegisterPngDecoder();
  RegisterOggDecoder();

  // Without the heap the balls move in these stand-in arrays all the same, unseen: the
  // sprite table comes from that heap too, so no ball sprite is there to draw them.
  static float noBalls[4][kBallCount];
  auto allocateBalls = [](float *fallback) {
    void *block = HeapAlloc(gIntro.MainHeap, HEAP_ZERO_MEMORY, sizeof(float) * kBallCount);
    return block ? static_cast<float *>(block) : fallback;
  };
  gIntro.ballVy = allocateBalls(noBalls[0]);
  gIntro.ballVx = allocateBalls(noBalls[1]);
  gIntro.ballY = allocateBalls(noBalls[2]);
  gIntro.ballX = allocateBalls(noBalls[3]);

  SeedRandom(kRandomSeed);
  SetUpBalls();

  LoadSoundFromMemory(1, IntroMusic, kIntroMusicSize);
  LoadFontFace(1, kIntroFontFace, kFontPoints, kFontFlags);
  OpenFullScreen(kScreenWidth, kScreenHeight, kScreenDepth, kIntroTitle);
  LoadSpriteFromMemory(1, IntroBackground, kIntroBackgroundSize);
  LoadSpriteFromMemory(2, IntroBall, kIntroBallSize);
  StartSound(1);

  gIntro.startTick = MillisecondClock();
  gIntro.lastUpdate = static_cast<float>(BallStartMs);
  RunMainLoop();

  ShutdownRuntime();
  HeapDestroy(gIntro.MainHeap);
  MainHeap = nullptr;
  ExitProcess(0);
}
