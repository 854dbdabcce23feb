// The web host's audio device: the page's AudioContext (made by the page on the visitor's
// click, so that the browser lets it play) plays the mixer's samples, through an
// AudioWorklet where the browser has one, else through a ScriptProcessor. Either asks
// for samples from the page's main thread, between the program's turns; the pull routine
// runs there.
#include <cstring>

#include "platform/host/web/web_internal.h"

// Starts the page's output; returns its sample rate, 0 when the page has no sound.
EM_JS(int, WebStartAudio, (int framesPerBuffer),
      { return Module.invitroStartAudio ? Module.invitroStartAudio(framesPerBuffer) : 0; });

EM_JS(void, WebStopAudio, (), {
  if (Module.invitroStopAudio) Module.invitroStopAudio();
});

// The page's output asks for frames × 2 interleaved signed 16-bit samples; null when the
// device is closed.
extern "C" EMSCRIPTEN_KEEPALIVE int16_t *WebAudioPull(int frames) {
  if (frames <= 0) return nullptr;
  gWeb.audioScratch.resize(static_cast<size_t>(frames) * 2);
  if (!gWeb.audioOpen || !gWeb.audioPull) return nullptr;
  gWeb.audioPull(gWeb.audioScratch.data(), frames);
  return gWeb.audioScratch.data();
}

bool WebOpenAudio(const HostAudioSpec &wanted, HostAudioSpec *obtained, HostAudioPull pull) {
  if (gWeb.audioOpen || !pull || wanted.channels != 2) return false;
  gWeb.audioPull = pull;
  gWeb.audioOpen = true;
  int rate = WebStartAudio(wanted.framesPerBuffer);
  if (rate <= 0) {
    gWeb.audioOpen = false;
    gWeb.audioPull = nullptr;
    return false;
  }
  if (obtained) *obtained = {rate, 2, wanted.framesPerBuffer};
  return true;
}

void WebCloseAudio() {
  if (!gWeb.audioOpen) return;
  WebStopAudio();
  gWeb.audioOpen = false;
  gWeb.audioPull = nullptr;
}
