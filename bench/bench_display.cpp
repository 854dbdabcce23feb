// One present of the full screen (a black fill of the back buffer, then PresentFrame:
// pump, flip, hand the frame to the host) on each host, in nanoseconds per frame. On the
// headless host this is the cost of the frame; on the real host the present waits for
// the display's refresh, so the figure is the frame interval it keeps. And the real host's
// picture drawn on the CPU (for a display whose GL draws on the CPU): a 640 x 480 frame into
// the 4:3 area of a 1920 x 1080 and of a 3840 x 2160 screen, in microseconds per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/host/sdl/sdl_internal.h"
#include "runtime/runtime.h"
#include "support/runtime_host.h"

namespace {

bool OpenScreenOn(const char *host) {
  if (!StartRuntimeOnHost(host)) return false;
  InitDisplay();
  return OpenFullScreen(640, 480, 32, "Zorvanta 5000 Invitro") == 1;
}

void Present(benchmark::State &state, const char *host) {
  if (!OpenScreenOn(host)) {
    state.SkipWithError("no full screen on this host (no display?)");
    StopRuntimeOnHost();
    return;
  }
  for (auto _ : state) {
    FillScreen(0, 0, 0);
    PresentFrame();
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  StopRuntimeOnHost();
}

void BM_PresentHeadless(benchmark::State &state) { Present(state, "headless"); }
void BM_PresentSdl(benchmark::State &state) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    state.SkipWithError("no display to present on");
    return;
  }
  Present(state, "sdl");
}

// Arguments: the screen's width and height; the area is its largest 4:3 part.
void BM_SharpPictureOnTheCpu(benchmark::State &state) {
  int screenWidth = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  int width = height * 4 / 3, scale = std::max(2, width / 640);
  std::vector<uint32_t> frame(640 * 480), screen(static_cast<size_t>(screenWidth) * height);
  uint32_t seed = 1;
  for (uint32_t &p : frame)
    p = seed = seed * 1664525u + 1013904223u;
  uint32_t *area = screen.data() + (screenWidth - width) / 2;
  for (auto _ : state) {
    SdlSharpDraw(frame.data(), 640, 480, 640, scale, area, screenWidth, width, height);
    benchmark::ClobberMemory();
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_SharpPictureOnTheCpu)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentHeadless)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PresentSdl)->Unit(benchmark::kNanosecond)->UseRealTime()->MinTime(2.0);
