// libFuzzer target: sprite loading from memory (BMP and PNG) on a headless screen of the
// depth this target is built for (INVITRO_FUZZ_DEPTH: 8, 16 or 32).
#include <cstddef>
#include <cstdint>

#include "platform/host/headless/headless.h"
#include "runtime/runtime.h"
#include "runtime/sprites/sprites.h"

namespace {

bool OpenScreenOnce() {
  static bool open = [] {
    ResetRuntimeState();
    HeadlessConfigure(HeadlessConfig{});
    MainHeap = HeapCreate(0, 4000, 0);
    CreateObjectListHeap();
    InitImageDecoders();
    InitDisplay();
    RegisterPngDecoder();
    return OpenFullScreen(640, 480, INVITRO_FUZZ_DEPTH, "fuzz") != 0;
  }();
  return open;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!OpenScreenOnce()) __builtin_trap();
  // The input lies in a block of exactly its size, so that any read past it is caught.
  int32_t sprite = LoadSpriteFromMemory(1, data, size);
  if (sprite) {
    BlitSprite(1, 0, 0);
    BlitSpriteKeyed(1, -3, 5);
  }
  FreeSprite(1);
  int32_t automatic = LoadSpriteFromMemory(AutoNumber, data, size);
  if (automatic) FreeSprite(automatic);
  return 0;
}
