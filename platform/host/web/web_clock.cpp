// The web host's clock and process exit. The clock is the page's monotonic milliseconds.
// A program that reads the clock in a loop without presenting anything (the lead-in)
// would never give the browser a turn: a read that follows another read with no turn in
// between yields first.
#include <cstdint>

#include "platform/host/web/web_internal.h"

// The page's closing state and the line the console shows for the end of the program.
EM_JS(void, WebShowEnd, (int code), {
  console.log("invitro: exit " + code);
  if (Module.invitroEnded) Module.invitroEnded(code);
});

void WebYield() {
  emscripten_sleep(0);
  gWeb.yieldedSinceClock = true;
}

DWORD WebTickCount() {
  if (!gWeb.yieldedSinceClock) WebYield();
  gWeb.yieldedSinceClock = false;
  gWeb.lastTickRead = static_cast<DWORD>(static_cast<uint64_t>(emscripten_get_now()));
  return gWeb.lastTickRead;
}

void WebExitProcess(UINT exitCode) {
  PlatformStopHost();
  WebShowEnd(static_cast<int>(exitCode));
  emscripten_force_exit(static_cast<int>(exitCode));
}
