// The real host's clock and process exit.
#include <time.h>

#include <cstdlib>

#include "platform/host/sdl/sdl_internal.h"

// Milliseconds of the monotonic clock (time since boot), truncated to 32 bits.
DWORD SdlClockMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

DWORD SdlTickCount() {
  gSdl.lastTickRead = SdlClockMs();
  return gSdl.lastTickRead;
}

void SdlExitProcess(UINT exitCode) {
  PlatformStopHost();
  std::exit(static_cast<int>(exitCode));
}
