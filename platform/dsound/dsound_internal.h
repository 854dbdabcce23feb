// The DirectSound module's record, shared by its device, buffer and mixer files.
#pragma once

#include <mutex>

#include "platform/dsound/dsound.h"
#include "platform/host/host.h"

struct DSoundState {
  // Held by every method and by the mixer, which may run on the host's audio thread.
  std::mutex lock;
  IDirectSound *devices;
  bool audioOpen;
  HostAudioSpec spec; // what the host obtained; rate 0 until the device is open
};
extern DSoundState gDSound;

// Whether a format is one the device can play; fills the buffer's format fields.
bool DSoundAcceptFormat(const WAVEFORMATEX &format, IDirectSoundBuffer *buffer);
// Frees a buffer's memory and the buffer; the caller has unlinked it under the lock.
void DSoundFreeBuffer(IDirectSoundBuffer *buffer);
