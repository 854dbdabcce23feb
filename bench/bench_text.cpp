// The intro's scroll text per frame: the whole DrawString of the intro's line in the
// bold 24-point scroll font, beside SDL2_ttf's blended rendering of the same line in the
// same face and a memcpy of one 640×40 strip.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/gdi/gdi_font.h"
#include "platform/host/headless/headless.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "support/scroll_line.h"

#ifdef INVITRO_HAVE_SDL2_TTF
#include <SDL.h>
#include <SDL_ttf.h>
#endif

namespace {

constexpr int kWidth = 640, kHeight = 480, kScrollY = 440;

void KeepOutput() {}

// The runtime set up as the intro has it, with a 640×480 32-bit surface as the screen.
struct ScrollBench {
  std::vector<uint32_t> screen;
  DrawingOutput output{};
  int lineWidth = 0;
  std::vector<int32_t> positions; // text cursors along the scroll with a full screen of text
  double glyphsOnScreen = 0;

  ScrollBench() : screen(static_cast<size_t>(kWidth) * kHeight, 0) {
    ResetRuntimeState();
    HeadlessConfigure(HeadlessConfig{});
    MainHeap = HeapCreate(0, 4000, 0);
    InitDrawingDefaults();
    CreateObjectListHeap();
    InitFontTable();
    LoadFontFace(1, "Century Gothic", 24, StyleBold + StyleProofQuality);
    GdiSurface surface{reinterpret_cast<BYTE *>(screen.data()),
                       kWidth,
                       kHeight,
                       kWidth * 4,
                       32,
                       0xFF0000,
                       0x00FF00,
                       0x0000FF};
    output = {7, GdiCreateSurfaceDC(surface), KeepOutput};
    SIZE size{};
    SelectObject(output.dc, FontHandle(1));
    GetTextExtentPoint32A(output.dc, TestScrollLine().c_str(), kIntroScrollTextLength, &size);
    lineWidth = size.cx;
    // Every third pixel of the stretch where the screen is full of text, as the frames of
    // the intro see it (one pixel every 6 ms at 60 frames per second is about 3 pixels).
    int advance[256] = {};
    for (int c = 32; c < 127; c++) {
      char one = static_cast<char>(c);
      SIZE cell{};
      GetTextExtentPoint32A(output.dc, &one, 1, &cell);
      advance[c] = cell.cx;
    }
    long long visible = 0;
    for (int32_t x = -100; x > 740 - lineWidth; x -= 3) {
      positions.push_back(x);
      long long pen = x;
      for (char c : TestScrollLine()) {
        int a = advance[static_cast<unsigned char>(c)];
        if (pen + a > 0 && pen < kWidth) visible++;
        pen += a;
      }
    }
    glyphsOnScreen = static_cast<double>(visible) / static_cast<double>(positions.size());
  }
  ~ScrollBench() {
    GdiDeleteSurfaceDC(output.dc);
    ReleaseAllFonts();
    DestroyObjectListHeap();
    HeapDestroy(MainHeap);
    MainHeap = nullptr;
    ResetRuntimeState();
    PlatformStopHost();
  }
  // One frame's drawing session of the intro.
  void Frame(int32_t x) {
    BeginDrawing(&output);
    FontHandle(1);
    SelectDrawingFont(CurrentFontHandle());
    SetDrawingMode(ModeTransparentBackground);
    SetPenColor(191, 191, 191);
    MoveTextCursor(x, kScrollY);
    DrawString(TestScrollLine().c_str());
    EndDrawing();
  }
};

void BM_ScrollLineDrawString(benchmark::State &state) {
  ScrollBench bench;
  for (int32_t x : bench.positions)
    bench.Frame(x); // the glyph cache as it is after a while
  size_t frame = 0;
  for (auto _ : state) {
    bench.Frame(bench.positions[frame++ % bench.positions.size()]);
    benchmark::DoNotOptimize(bench.screen.data());
    benchmark::ClobberMemory();
  }
  state.counters["glyphs_on_screen"] = bench.glyphsOnScreen;
  state.counters["line_width_px"] = bench.lineWidth;
}
BENCHMARK(BM_ScrollLineDrawString)->Unit(benchmark::kMicrosecond);

#ifdef INVITRO_HAVE_SDL2_TTF
void BM_ScrollLineSdl2TtfBlended(benchmark::State &state) {
  std::string file;
  {
    ScrollBench bench;
    file = GdiLookupObject(FontHandle(1))->fontData->file;
  }
  if (TTF_Init() != 0) {
    state.SkipWithError("TTF_Init failed");
    return;
  }
  // At SDL2_ttf's 72 dots per inch, 32 points are the scroll font's 32-pixel em.
  TTF_Font *font = TTF_OpenFont(file.c_str(), 32);
  SDL_Surface *screen =
      SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_XRGB8888);
  if (!font || !screen) {
    state.SkipWithError("cannot open the face or make the screen");
    return;
  }
  TTF_SetFontKerning(font, 0);
  const SDL_Color grey = {191, 191, 191, 255};
  int x = -100;
  for (auto _ : state) {
    SDL_Surface *line = TTF_RenderText_Blended(font, TestScrollLine().c_str(), grey);
    if (!line) {
      state.SkipWithError("TTF_RenderText_Blended failed");
      break;
    }
    SDL_Rect to = {x, kScrollY, line->w, line->h};
    SDL_BlitSurface(line, nullptr, screen, &to);
    SDL_FreeSurface(line);
    x = x <= -20000 ? -100 : x - 3;
    benchmark::DoNotOptimize(screen->pixels);
  }
  SDL_FreeSurface(screen);
  TTF_CloseFont(font);
  TTF_Quit();
}
BENCHMARK(BM_ScrollLineSdl2TtfBlended)->Unit(benchmark::kMicrosecond);
#endif

void BM_MemcpyStrip640x40(benchmark::State &state) {
  std::vector<uint32_t> from(640 * 40, 0x123456), to(640 * 40);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyStrip640x40)->Unit(benchmark::kMicrosecond);

} // namespace
