// The real host's audio device: SDL2 audio at the wanted rate, stereo signed 16-bit, with a
// device buffer of at most the wanted frames. SDL converts to whatever the hardware takes.
// The pull routine runs on SDL's audio thread and guards the mixer itself.
#include <thread>

#include "platform/host/sdl/sdl_internal.h"

namespace {

unsigned long long gAudioBytes; // taken by the device since it opened, for the trace
// Closing a device waits for its audio thread to finish a period (tens of milliseconds), so
// the device is paused at once and closed on a thread of its own.
std::thread gAudioCloser;

void SDLCALL AudioCallback(void *, Uint8 *stream, int bytes) {
  HostAudioPull pull = gSdl.audioPull;
  int frames = bytes / static_cast<int>(2 * sizeof(int16_t));
  if (pull)
    pull(reinterpret_cast<int16_t *>(stream), frames);
  else
    SDL_memset(stream, 0, static_cast<size_t>(bytes));
  gAudioBytes += static_cast<unsigned>(bytes);
  SdlTrace("audio %llu", gAudioBytes);
}

} // namespace

bool SdlOpenAudio(const HostAudioSpec &wanted, HostAudioSpec *obtained, HostAudioPull pull) {
  if (gSdl.audioOpen || !pull) return false;
  SdlFinishAudioClose(true);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = wanted.rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(wanted.channels);
  want.samples = static_cast<Uint16>(wanted.framesPerBuffer);
  want.callback = AudioCallback;
  SDL_AudioSpec have{};
  gSdl.audioPull = pull;
  gAudioBytes = 0;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    gSdl.audioPull = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  gSdl.audioDevice = device;
  gSdl.audioOpen = true;
  if (obtained) *obtained = {have.freq, have.channels, have.samples};
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void SdlCloseAudio() {
  if (!gSdl.audioOpen) return;
  // Paused, the device's thread calls nothing of the program's any more; the lock waits for
  // a period being mixed to end.
  SDL_PauseAudioDevice(gSdl.audioDevice, 1);
  SDL_LockAudioDevice(gSdl.audioDevice);
  gSdl.audioPull = nullptr;
  SDL_UnlockAudioDevice(gSdl.audioDevice);
  SDL_AudioDeviceID device = gSdl.audioDevice;
  gSdl.audioOpen = false;
  gSdl.audioDevice = 0;
  gAudioCloser = std::thread([device] { SDL_CloseAudioDevice(device); });
}

void SdlFinishAudioClose(bool wait) {
  if (!gAudioCloser.joinable()) return;
  if (!wait) {
    gAudioCloser.detach(); // the process ends: its exit ends the closing thread too
    return;
  }
  gAudioCloser.join();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
