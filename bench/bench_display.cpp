// One present of the full screen (a black fill of the back buffer, then PresentFrame:
// pump, flip, hand the frame to the host) on each host, in nanoseconds per frame. On the
// headless host this is the cost of the frame; on the real host the present waits for
// the display's refresh, so the figure is the frame interval it keeps.
#include <benchmark/benchmark.h>

#include <cstdlib>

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

} // namespace

BENCHMARK(BM_PresentHeadless)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PresentSdl)->Unit(benchmark::kNanosecond)->UseRealTime()->MinTime(2.0);
