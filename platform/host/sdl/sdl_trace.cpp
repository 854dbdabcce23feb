// The real host's trace, for watching the program from outside: with INVITRO_HOST_TRACE
// naming a file, one line for each thing the host did, led by the program's clock (the
// GetTickCount value at that moment):
//   TICK mode WIDTH HEIGHT BITS     a display mode was set
//   TICK window 1                   the window is shown (drawn black until the first frame)
//   TICK frame N DRAWN US           frame N is on the screen; DRAWN is the clock value the
//                                   program read last before presenting it, US the
//                                   monotonic clock in microseconds when its present returned
//   TICK audio BYTES                the audio device has taken BYTES in all
//   TICK key DIK DOWN US            a key went down (1) or up (0), read at US (the monotonic
//                                   clock in microseconds)
//   TICK focus GAINED               the window gained (1) or lost (0) the focus
//   TICK stop                       the host has released everything (the program ends)
// Lines are written whole as they happen, from the main and the audio thread.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/host/sdl/sdl_internal.h"

namespace {
FILE *gTrace;
}

void SdlTraceOpen() {
  const char *path = std::getenv("INVITRO_HOST_TRACE");
  if (path && *path && !gTrace) gTrace = std::fopen(path, "w");
}

void SdlTrace(const char *format, ...) {
  if (!gTrace) return;
  char line[160];
  int n = std::snprintf(line, sizeof line, "%u ", static_cast<unsigned>(SdlClockMs()));
  va_list args;
  va_start(args, format);
  if (n > 0 && n < static_cast<int>(sizeof line))
    std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, args);
  va_end(args);
  std::fprintf(gTrace, "%s\n", line); // one call: whole lines from either thread
  std::fflush(gTrace);
}

void SdlTraceClose() {
  if (gTrace) std::fclose(gTrace);
  gTrace = nullptr;
}
