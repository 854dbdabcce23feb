// The real host's clock and process exit.
#include <time.h>

#include <cstdlib>

#include "platform/host/sdl/sdl_internal.h"

namespace {

// Milliseconds of a reading of the monotonic clock (time since boot), truncated to 32 bits.
DWORD MillisecondsOf(const timespec &t) {
  uint64_t ms =
      static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

} // namespace

DWORD SdlClockMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return MillisecondsOf(now);
}

int64_t SdlNowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A program that reads the clock again within the millisecond it read last is waiting for
// it to move (a loop spinning on the clock): the read waits for the next millisecond, or
// for input from the window system if that comes first, so that the spin costs a pass a
// millisecond instead of a core and a key pressed meanwhile is gathered by the program's
// next keyboard read or message pump at once.
DWORD SdlTickCount() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  DWORD now = MillisecondsOf(t);
  if (now == gSdl.lastTickRead) {
    t.tv_nsec = (t.tv_nsec / 1000000 + 1) * 1000000;
    if (t.tv_nsec >= 1000000000) {
      t.tv_sec++;
      t.tv_nsec -= 1000000000;
    }
    SdlWaitForInput(t);
    now = SdlClockMs();
  }
  gSdl.lastTickRead = now;
  return now;
}

void SdlExitProcess(UINT exitCode) {
  gSdl.exiting = true;
  PlatformStopHost();
  std::exit(static_cast<int>(exitCode));
}
