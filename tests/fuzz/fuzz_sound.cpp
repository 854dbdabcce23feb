// libFuzzer target: sound loading from memory (WAVE and Ogg Vorbis) on the headless host.
#include <cstddef>
#include <cstdint>

#include "platform/host/headless/headless.h"
#include "runtime/runtime.h"
#include "runtime/sound/sound.h"

namespace {

bool StartAudioOnce() {
  // The static's initialiser runs on the first call only, so the heap, audio and decoder set up
  // here serve every later input in the process.
  static bool started = [] {
    ResetRuntimeState();
    HeadlessConfigure(HeadlessConfig{});
    MainHeap = HeapCreate(0, 4000, 0);
    CreateObjectListHeap();
    InitAudio();
    RegisterOggDecoder();
    return true;
  }();
  return started;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  StartAudioOnce();
  // Slot 1 is freed even when loading failed; the second load below takes the AutoNumber path,
  // where 0 means no sound.
  if (LoadSoundFromMemory(1, data, static_cast<uint32_t>(size))) StartSound(1);
  FreeSound(1);
  int32_t automatic = LoadSoundFromMemory(AutoNumber, data, static_cast<uint32_t>(size));
  if (automatic) FreeSound(automatic);
  return 0;
}
