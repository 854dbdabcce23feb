// One intro frame's pixel work at 640×480×32: the black fill, the opaque background blit and
// five colour-keyed 64×64 balls. The runtime's path (FillScreen, BlitSprite, BlitSpriteKeyed
// on the headless screen) runs beside memset + memcpy + a plain keyed loop over the same
// bytes, and beside SDL2's SDL_FillRect + SDL_BlitSurface with a colour key. Argument 1 is
// the whole frame; argument 0 leaves the fill out, which shows the blits on their own.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "runtime/runtime.h"
#include "support/headless_run.h"
#include "support/picture_files.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kBall = 64;
constexpr int kBallX[5] = {40, 170, 300, 430, 560};
constexpr int kBallY[5] = {380, 60, 250, 120, 300};

// Background: a gradient with no black pixel. Ball: a disc on black, the transparent colour.
uint32_t BackgroundPixel(int x, int y) {
  return 0x010101u | static_cast<uint32_t>(x & 0xFF) << 16 | static_cast<uint32_t>(y & 0xFF) << 8;
}
uint32_t BallPixel(int x, int y) {
  int dx = 2 * x - kBall + 1, dy = 2 * y - kBall + 1;
  return dx * dx + dy * dy < kBall * kBall ? 0xE0A040u : 0;
}

// A 32-bit BMP of a picture, rows stored bottom first.
Bytes PictureBmp(int width, int height, uint32_t (*pixel)(int, int)) {
  BmpSpec spec{.width = width, .height = height, .bitCount = 32};
  for (int y = height - 1; y >= 0; y--)
    for (int x = 0; x < width; x++) {
      uint32_t v = pixel(x, y);
      spec.pixelRows.insert(spec.pixelRows.end(),
                            {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0});
    }
  return EncodeBmp(spec);
}

std::vector<uint32_t> BallPixels() {
  std::vector<uint32_t> ball(kBall * kBall);
  for (int y = 0; y < kBall; y++)
    for (int x = 0; x < kBall; x++)
      ball[y * kBall + x] = BallPixel(x, y);
  return ball;
}

// The five balls drawn by the plain loop: a pixel is copied unless it is 0.
void PlainKeyedBalls(std::vector<uint32_t> &target, const std::vector<uint32_t> &ball) {
  for (int i = 0; i < 5; i++)
    for (int y = 0; y < kBall; y++) {
      uint32_t *d = &target[(kBallY[i] + y) * kWidth + kBallX[i]];
      const uint32_t *s = &ball[y * kBall];
      for (int x = 0; x < kBall; x++)
        if (s[x] != 0) d[x] = s[x];
    }
}

void RuntimeFrame(benchmark::State &state) {
  StartHeadless();
  MainHeap = HeapCreate(0, 4000, 0);
  CreateObjectListHeap();
  InitImageDecoders();
  InitDisplay();
  if (!OpenFullScreen(kWidth, kHeight, 32, "bench")) {
    state.SkipWithError("the headless screen did not open");
    return;
  }
  Bytes background = PictureBmp(kWidth, kHeight, BackgroundPixel);
  Bytes ball = PictureBmp(kBall, kBall, BallPixel);
  if (!LoadSpriteFromMemory(1, background.data(), background.size()) ||
      !LoadSpriteFromMemory(2, ball.data(), ball.size())) {
    state.SkipWithError("the sprites did not load");
    return;
  }
  for (auto _ : state) {
    if (state.range(0)) FillScreen(0, 0, 0);
    BlitSprite(1, 0, 0);
    for (int i = 0; i < 5; i++)
      BlitSpriteKeyed(2, kBallX[i], kBallY[i]);
    benchmark::ClobberMemory();
  }
  ShutdownDisplay();
  DestroyObjectListHeap();
  HeapDestroy(MainHeap);
  MainHeap = nullptr;
}
BENCHMARK(RuntimeFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void MemsetMemcpyFrame(benchmark::State &state) {
  std::vector<uint32_t> target(kWidth * kHeight), background(kWidth * kHeight), ball = BallPixels();
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      background[y * kWidth + x] = BackgroundPixel(x, y);
  for (auto _ : state) {
    if (state.range(0)) std::memset(target.data(), 0, target.size() * 4);
    std::memcpy(target.data(), background.data(), target.size() * 4);
    PlainKeyedBalls(target, ball);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(MemsetMemcpyFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void SdlSurfaceFrame(benchmark::State &state) {
  SDL_Surface *target =
      SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Surface *background =
      SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Surface *ball = SDL_CreateRGBSurfaceWithFormat(0, kBall, kBall, 32, SDL_PIXELFORMAT_RGB888);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      static_cast<uint32_t *>(background->pixels)[y * background->pitch / 4 + x] =
          BackgroundPixel(x, y);
  for (int y = 0; y < kBall; y++)
    for (int x = 0; x < kBall; x++)
      static_cast<uint32_t *>(ball->pixels)[y * ball->pitch / 4 + x] = BallPixel(x, y);
  SDL_SetColorKey(ball, SDL_TRUE, 0);
  for (auto _ : state) {
    if (state.range(0)) SDL_FillRect(target, nullptr, 0);
    SDL_Rect at{0, 0, kWidth, kHeight};
    SDL_BlitSurface(background, nullptr, target, &at);
    for (int i = 0; i < 5; i++) {
      SDL_Rect ballAt{kBallX[i], kBallY[i], kBall, kBall};
      SDL_BlitSurface(ball, nullptr, target, &ballAt);
    }
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(ball);
  SDL_FreeSurface(background);
  SDL_FreeSurface(target);
}
BENCHMARK(SdlSurfaceFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The five keyed balls alone: the platform's fast blit against the plain keyed loop.
void KeyedBallsFastBlit(benchmark::State &state) {
  std::vector<uint32_t> target(kWidth * kHeight), ball = BallPixels();
  IDirectDrawSurface7 dest{}, source{};
  dest.width = kWidth, dest.height = kHeight, dest.pitch = kWidth * 4;
  dest.pixels = reinterpret_cast<BYTE *>(target.data());
  source.width = source.height = kBall, source.pitch = kBall * 4;
  source.pixels = reinterpret_cast<BYTE *>(ball.data());
  dest.format.dwRGBBitCount = source.format.dwRGBBitCount = 32;
  source.hasSourceKey = true;
  for (auto _ : state) {
    for (int i = 0; i < 5; i++)
      dest.BltFast(kBallX[i], kBallY[i], &source, nullptr, DDBLTFAST_WAIT | DDBLTFAST_SRCCOLORKEY);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(KeyedBallsFastBlit)->Unit(benchmark::kMicrosecond);

void KeyedBallsPlainLoop(benchmark::State &state) {
  std::vector<uint32_t> target(kWidth * kHeight), ball = BallPixels();
  for (auto _ : state) {
    PlainKeyedBalls(target, ball);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(KeyedBallsPlainLoop)->Unit(benchmark::kMicrosecond);

} // namespace
