// The web host: the program as a page, on Emscripten's HTML5 and WebAudio interfaces. The
// page (web_shell.html) starts the program on the visitor's click or key, which also lets
// the browser play sound; the program's blocking loop gives the browser its turns when it
// reads the clock and when it waits for the vertical blank.
#include "platform/host/web/web_internal.h"

WebHostState gWeb;

namespace {

bool WebStart() {
  gWeb = WebHostState{};
  return WebStartEvents();
}

void WebStop() { WebCloseAudio(); }

} // namespace

// Found by the host table through its name (see host.h).
extern const Host kWebHost = {
    .name = "web",
    .start = WebStart,
    .stop = WebStop,
    .tickCount = WebTickCount,
    .exitProcess = WebExitProcess,
    .windowChanged = WebWindowChanged,
    .setDisplayMode = WebSetDisplayMode,
    .restoreDisplayMode = WebRestoreDisplayMode,
    .present = WebPresent,
    .setCursorVisible = WebSetCursorVisible,
    .pumpEvents = WebPumpEvents,
    .openAudio = WebOpenAudio,
    .closeAudio = WebCloseAudio,
};
