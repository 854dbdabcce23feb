// The audio device: DirectSound loaded by name, the default device bound to the
// application window at the priority level, its primary buffer, and the sound table.
#include "runtime/display/display.h"
#include "runtime/runtime_state.h"
#include "runtime/sound/sound_internal.h"
#include "system/kernel.h"

AudioState gAudio;

namespace {
// The entry point that "DSOUND.DLL" exports, as GetProcAddress finds it.
using DirectSoundCreateEntry = decltype(&DirectSoundCreate);
} // namespace

int32_t InitAudio() {
  gAudio.bufferDesc.dwSize = sizeof(DSBUFFERDESC);
  gAudio.bufferDesc.dwReserved = 0;
  gAudio.bufferDesc.dwBufferBytes = 0;
  gAudio.bufferDesc.lpwfxFormat = nullptr;
  CreateObjectTable(gAudio.soundTable, kSoundSlots, kSoundGrowth);
  if (!CreateMainWindow()) return 0;

  if (!gAudio.directSound) {
    // A step that fails returns at once: what was made stays for loading and shutdown.
    gAudio.dsoundModule = LoadLibraryA("DSOUND.DLL");
    if (!gAudio.dsoundModule) return 0;
    auto create = reinterpret_cast<DirectSoundCreateEntry>(
        GetProcAddress(gAudio.dsoundModule, "DirectSoundCreate"));
    if (!create) return 0;
    if (create(nullptr, &gAudio.directSound, nullptr) != DS_OK) return 0;
    if (gAudio.directSound->SetCooperativeLevel(gAppWindow.handle, DSSCL_PRIORITY) != DS_OK)
      return 0;
    gAudio.bufferDesc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (gAudio.directSound->CreateSoundBuffer(&gAudio.bufferDesc, &gAudio.primaryBuffer, nullptr) !=
        DS_OK)
      return 0;
  }
  return gAudio.soundTable.slots != nullptr;
}

void ResetSoundState() {
  // The platform layer forgets its devices and buffers on its own reset.
  gAudio = AudioState{};
  gSoundDecoders = SoundDecoderRegistry{};
  ResetOggDecoder();
}
