// The real host: SDL2 for the window, full-screen presentation, audio and input.
#include "platform/host/linux/linux_pages.h"
#include "platform/host/sdl/sdl_internal.h"

SdlHostState gSdl;

namespace {

bool SdlStart() {
  gSdl = SdlHostState{};
  SdlTraceOpen();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(0) != 0) return false;
  SdlWarmDisplayLibraries();
  return true;
}

void SdlStop() {
  SdlAwaitDisplayLibraries();
  SdlCloseAudio();
  SdlStopDisplay();
  SdlFinishAudioClose(!gSdl.exiting);
  // Quitting SDL would wait for an audio device still being closed; the process's end
  // releases everything of SDL's instead.
  if (!gSdl.exiting) SDL_Quit();
  gSdl = SdlHostState{};
  SdlTrace("stop");
  SdlTraceClose();
}

} // namespace

// Found by the host table through its name (see host.h).
extern const Host kSdlHost = {
    .name = "sdl",
    .start = SdlStart,
    .stop = SdlStop,
    .tickCount = SdlTickCount,
    .exitProcess = SdlExitProcess,
    .windowChanged = SdlWindowChanged,
    .setDisplayMode = SdlSetDisplayMode,
    .restoreDisplayMode = SdlRestoreDisplayMode,
    .present = SdlPresent,
    .setCursorVisible = SdlSetCursorVisible,
    .pumpEvents = SdlPumpEvents,
    .logPixelsY = SdlLogPixelsY,
    .openAudio = SdlOpenAudio,
    .closeAudio = SdlCloseAudio,
    .allocatePages = LinuxAllocatePages,
    .freePages = LinuxFreePages,
    .adviseHugePages = LinuxAdviseHugePages,
};
