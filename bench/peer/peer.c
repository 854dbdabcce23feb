/* The plain SDL2 program that bench/realhost.sh runs beside the intro: the intro's frame work
 * done the straightforward way, as a yardstick for what the real host costs. A lead-in that
 * polls events and sleeps 1 ms a pass, then frames: a 640 x 480 streaming texture cleared with
 * memset, a background copied in, five 64 x 64 balls blitted with black as the transparent
 * colour, the texture scaled straight to the screen's largest 4:3 area (by nearest neighbour,
 * or as SDL_RENDER_SCALE_QUALITY says), presented with vsync.
 * Usage: peer LEAD_IN_MS RUN_MS [TRACE_FILE]; Escape ends it. The trace has one line per
 * present, "MS frame N MS US", on the monotonic clock, as the intro's host trace has.
 * peer --exec FILE PROGRAM ARGS... writes the monotonic clock in microseconds to FILE and
 * becomes PROGRAM: the moment a measured program was started. */
#include <SDL2/SDL.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kWidth = 640, kHeight = 480, kBall = 64, kBalls = 5 };

static uint64_t NowUs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000u + (uint64_t)t.tv_nsec / 1000u;
}

static int EscapePressed(void) {
  SDL_Event e;
  int escape = 0;
  while (SDL_PollEvent(&e))
    if ((e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) || e.type == SDL_QUIT)
      escape = 1;
  return escape;
}

int main(int argc, char **argv) {
  if (argc > 3 && strcmp(argv[1], "--exec") == 0) {
    FILE *stamp = fopen(argv[2], "w");
    if (!stamp) return 2;
    fprintf(stamp, "%llu\n", (unsigned long long)NowUs());
    fclose(stamp);
    execvp(argv[3], argv + 3);
    perror("peer: exec");
    return 2;
  }
  if (argc < 3) {
    fprintf(stderr, "usage: peer LEAD_IN_MS RUN_MS [TRACE_FILE]\n");
    return 2;
  }
  uint64_t leadInUs = strtoull(argv[1], NULL, 10) * 1000u;
  uint64_t runUs = strtoull(argv[2], NULL, 10) * 1000u;
  FILE *trace = argc > 3 ? fopen(argv[3], "w") : NULL;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "peer: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window *window = SDL_CreateWindow("peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kWidth, kHeight, SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_Renderer *renderer =
      window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC)
             : NULL;
  SDL_Texture *texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                      SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                                  : NULL;
  if (!texture) {
    fprintf(stderr, "peer: %s\n", SDL_GetError());
    return 1;
  }
  SDL_ShowCursor(SDL_DISABLE);
  uint32_t *background = malloc(sizeof(uint32_t) * kWidth * kHeight);
  uint32_t ball[kBall * kBall];
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      background[y * kWidth + x] = 0xFF000000u | (uint32_t)(x * 255 / kWidth) << 16 |
                                   (uint32_t)(y * 255 / kHeight) << 8 | 0x40u;
  for (int y = 0; y < kBall; y++)
    for (int x = 0; x < kBall; x++) {
      int dx = x - kBall / 2, dy = y - kBall / 2;
      ball[y * kBall + x] = dx * dx + dy * dy < kBall * kBall / 4 ? 0xFFE0E0E0u : 0;
    }
  float bx[kBalls], by[kBalls], vx[kBalls], vy[kBalls];
  for (int i = 0; i < kBalls; i++) {
    bx[i] = (float)(100 * i + 20), by[i] = (float)(60 * i + 10);
    vx[i] = 1.5f + 0.3f * (float)i, vy[i] = 1.1f - 0.4f * (float)i;
  }

  uint64_t start = NowUs();
  while (NowUs() - start < leadInUs) {
    if (EscapePressed()) return 0;
    SDL_Delay(1);
  }
  unsigned frames = 0;
  while (NowUs() - start < leadInUs + runUs && !EscapePressed()) {
    void *memory;
    int pitch;
    SDL_LockTexture(texture, NULL, &memory, &pitch);
    uint8_t *pixels = memory;
    memset(pixels, 0, (size_t)pitch * kHeight);
    for (int y = 0; y < kHeight; y++)
      memcpy(pixels + (size_t)y * pitch, background + y * kWidth, kWidth * 4);
    for (int i = 0; i < kBalls; i++) {
      bx[i] += vx[i], by[i] += vy[i];
      if (bx[i] < 0 || bx[i] > kWidth - kBall) vx[i] = -vx[i], bx[i] += 2 * vx[i];
      if (by[i] < 0 || by[i] > kHeight - kBall) vy[i] = -vy[i], by[i] += 2 * vy[i];
      int x0 = (int)bx[i], y0 = (int)by[i];
      for (int y = 0; y < kBall; y++) {
        uint32_t *row = (uint32_t *)(pixels + (size_t)(y0 + y) * pitch) + x0;
        for (int x = 0; x < kBall; x++)
          if (ball[y * kBall + x]) row[x] = ball[y * kBall + x];
      }
    }
    SDL_UnlockTexture(texture);
    int w, h;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    SDL_Rect area = {0, 0, w, h};
    if (w * 3 > h * 4)
      area.w = h * 4 / 3, area.x = (w - area.w) / 2;
    else
      area.h = w * 3 / 4, area.y = (h - area.h) / 2;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, NULL, &area);
    SDL_RenderPresent(renderer);
    frames++;
    if (trace) {
      uint64_t now = NowUs();
      fprintf(trace, "%llu frame %u %llu %llu\n", (unsigned long long)(now / 1000), frames,
              (unsigned long long)(now / 1000), (unsigned long long)now);
      fflush(trace);
    }
  }
  free(background);
  SDL_Quit();
  return 0;
}
