// The real host: SDL2 for the window, full-screen presentation, audio and input.
#include "platform/host/sdl/sdl_internal.h"

SdlHostState gSdl;

namespace {

bool SdlStart() {
  gSdl = SdlHostState{};
  SdlTraceOpen();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_Init(0) == 0;
}

void SdlStop() {
  SdlCloseAudio();
  SdlStopDisplay();
  SDL_Quit();
  gSdl = SdlHostState{};
  SdlTrace("stop");
  SdlTraceClose();
}

} // namespace

const Host kSdlHost = {
    "sdl",
    SdlStart,
    SdlStop,
    SdlTickCount,
    SdlExitProcess,
    SdlWindowChanged,
    SdlSetDisplayMode,
    SdlRestoreDisplayMode,
    SdlPresent,
    SdlSetCursorVisible,
    SdlPumpEvents,
    SdlLogPixelsY,
    SdlOpenAudio,
    SdlLockAudio,
    SdlUnlockAudio,
    SdlCloseAudio,
};
