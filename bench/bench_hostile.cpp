// Files that claim huge sizes: the time and peak memory of loading each one (a sprite on a
// 32- or 8-bit screen, or a sound), measured in a child process per file, with whether it
// was accepted. A refused file should cost well under 0.5 s and 100 MB whatever it claims;
// an accepted one about its decoded size.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "platform/kernel/kernel.h"
#include "runtime/runtime.h"
#include "runtime/sound/sound.h"
#include "runtime/sprites/sprites.h"
#include "support/headless_run.h"
#include "support/hostile_files.h"
#include "support/peak_memory.h"

namespace {

// One row of the table: make fills either the ZeroedFile or the byte vector and leaves the other
// empty, and BM_HostileFile takes whichever was filled.
struct HostileCase {
  const char *name;
  int screenDepth; // 0: a sound
  std::function<void(ZeroedFile *file, std::vector<uint8_t> *bytes)> make;
};

// The index here is the benchmark's argument. At 4 bytes per 16-bit stereo frame, the Ogg claim of
// 1,073,000,000 frames comes to 4,292,000,000 bytes, just below 2^32, while the stream encodes
// 132,300 frames, or 529,200 bytes.
const HostileCase kCases[] = {
    {"PNG 1-bit 32767x32767", 32,
     [](ZeroedFile *, std::vector<uint8_t> *b) { *b = ClaimingPng(32767, 32767, 0, 1, false); }},
    {"PNG 1-bit 32767x32767 interlaced", 32,
     [](ZeroedFile *, std::vector<uint8_t> *b) { *b = ClaimingPng(32767, 32767, 0, 1, true); }},
    {"BMP 1-bit 32767x32767", 32,
     [](ZeroedFile *f, std::vector<uint8_t> *) { ClaimingBmp(32767, 32767, 1, f); }},
    {"PNG 1-bit 16384x16384 on the 8-bit screen", 8,
     [](ZeroedFile *, std::vector<uint8_t> *b) { *b = ClaimingPng(16384, 16384, 0, 1, false); }},
    {"PNG 1-bit 16384x16384 cut after its first 4 KB", 32,
     [](ZeroedFile *, std::vector<uint8_t> *b) {
       *b = ClaimingPng(16384, 16384, 0, 1, false);
       b->resize(4096);
     }},
    {"Ogg 3 s stereo claiming 1,073,000,000 frames", 0,
     [](ZeroedFile *, std::vector<uint8_t> *b) {
       *b = ClaimingOgg(3 * 44100, 2, 44100, 1073000000);
     }},
    {"Ogg 3 s stereo claiming 100,000,000 frames", 0,
     [](ZeroedFile *, std::vector<uint8_t> *b) {
       *b = ClaimingOgg(3 * 44100, 2, 44100, 100000000);
     }},
    {"Ogg 3 s stereo claiming 60,000,000 frames", 0,
     [](ZeroedFile *, std::vector<uint8_t> *b) {
       *b = ClaimingOgg(3 * 44100, 2, 44100, 60000000);
     }},
};

// Handed to MeasureInChild as the step before the load. Depth 0 brings up only audio and the Ogg
// decoder; any other depth opens a screen of that depth for the sprite to load on.
void StartRuntime(int screenDepth) {
  StartHeadless();
  MainHeap = HeapCreate(0, 4000, 0);
  CreateObjectListHeap();
  if (screenDepth == 0) {
    InitAudio();
    RegisterOggDecoder();
    return;
  }
  InitImageDecoders();
  InitDisplay();
  RegisterPngDecoder();
  OpenFullScreen(640, 480, static_cast<int16_t>(screenDepth), "hostile");
}

void BM_HostileFile(benchmark::State &state) {
  const HostileCase &c = kCases[state.range(0)];
  ZeroedFile zeroed;
  std::vector<uint8_t> bytes;
  // Built once, ahead of the loop and outside the child; both holders must outlive the loop, since
  // the load lambda captures only a raw pointer and a size.
  c.make(&zeroed, &bytes);
  const uint8_t *data = zeroed.data ? zeroed.data : bytes.data();
  size_t size = zeroed.data ? zeroed.size : bytes.size();
  for (auto _ : state) {
    WorkCost cost =
        MeasureInChild([&c] { StartRuntime(c.screenDepth); },
                       [&c, data, size] {
                         if (c.screenDepth == 0)
                           return LoadSoundFromMemory(1, data, static_cast<uint32_t>(size)) != 0;
                         return LoadSpriteFromMemory(1, data, size) != 0;
                       });
    // A refused file is a valid result and goes into the label; only a child that gave no report
    // is an error.
    if (!cost.ran) {
      state.SkipWithError("the child did not report (killed?)");
      break;
    }
    state.SetLabel(std::string(c.name) + (cost.succeeded ? ": accepted" : ": refused"));
    state.counters["file_KB"] = size / 1e3;
    // The loop's own time also covers the child and StartRuntime, so the load's cost is this
    // counter.
    state.counters["load_ms"] = cost.milliseconds;
    state.counters["peak_MB"] = cost.peakMegabytes;
  }
}
// DenseRange includes its upper end, hence the minus 1: eight cases give arguments 0 to 7.
BENCHMARK(BM_HostileFile)
    ->DenseRange(0, sizeof kCases / sizeof kCases[0] - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
