// Playback and the end of the sound library.
#include "runtime/sound/sound_internal.h"
#include "system/kernel.h"

namespace {

int FreeSoundVisitor(int32_t number) {
  FreeSound(number);
  return 1;
}

} // namespace

void StartSound(int32_t number) {
  SoundRecord *record = LookupObject(gAudio.soundTable, number);
  if (!record) return;
  record->soundBuffer->Stop();
  record->soundBuffer->SetCurrentPosition(0);
  record->soundBuffer->Play(0, 0, 0);
}

void ShutdownAudio() {
  // The automatic sounds newest first, then every slot.
  ForEachObject(gAudio.soundTable, FreeSoundVisitor);
  if (gAudio.primaryBuffer) gAudio.primaryBuffer->Release();
  gAudio.primaryBuffer = nullptr;
  if (gAudio.directSound) gAudio.directSound->Release();
  gAudio.directSound = nullptr;
  if (gAudio.dsoundModule) FreeLibrary(gAudio.dsoundModule);
  gAudio.dsoundModule = nullptr;
}
