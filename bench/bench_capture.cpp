// The capture tool's yuv4mpeg2 conversion of one 640×480 frame of the 32-bit blue-low layout:
// the widest vector loops of the processor (argument 0), SSE2 (16), no vector loops (1) and
// the generic path by way of RGB rows (−1). bench/capture.sh measures the whole tool.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tools/capture/capture_output.h"

namespace {

void Y4mConversion(benchmark::State &state) {
  constexpr int kWidth = 640, kHeight = 480;
  std::vector<BYTE> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  std::mt19937 random(57263);
  for (BYTE &b : pixels)
    b = static_cast<BYTE>(random());
  HostFrame frame{pixels.data(), kWidth * 4, kWidth, kHeight, {32, 0xFF0000, 0xFF00, 0xFF},
                  nullptr};
  int vectorBytes = static_cast<int>(state.range(0)), scale = static_cast<int>(state.range(1));
  std::vector<uint8_t> planes(Y4mFrameBytes(kWidth * scale, kHeight * scale));
  for (auto _ : state) {
    if (vectorBytes >= 0)
      FrameToY4mPlanes(frame, kWidth, kHeight, scale, planes.data(), vectorBytes);
    else
      FrameToY4mPlanesGeneric(frame, kWidth, kHeight, scale, planes.data());
    benchmark::DoNotOptimize(planes.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(Y4mConversion)
    ->ArgNames({"vectors", "scale"})
    ->ArgsProduct({{0, 16, 1, -1}, {1, 2}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
