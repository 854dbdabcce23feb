// Placeholder until the sound subsystem lands: there is no audio device.
#include "platform/host/sdl/sdl_internal.h"

bool SdlOpenAudio(const HostAudioSpec &, HostAudioSpec *, HostAudioPull) { return false; }
void SdlLockAudio() {}
void SdlUnlockAudio() {}
void SdlCloseAudio() {}
