// The headless host's record, its settings and the running of a program on it.
#include <algorithm>

#include "platform/ddraw/ddraw.h"
#include "platform/host/headless/headless_internal.h"
#include "platform/host/linux/linux_pages.h"
#include "platform/kernel/trace.h"

HeadlessHostState gHeadless;

namespace {

bool HeadlessStart() { return true; }

// Closes the audio and clears the running flag; the last frame, counters and event script stay in
// the record until HeadlessConfigure replaces it.
void HeadlessStop() {
  HeadlessCloseAudio();
  gHeadless.running = false;
}

} // namespace

// Found by the host table through its name (see host.h).
extern const Host kHeadlessHost = {
    .name = "headless",
    .start = HeadlessStart,
    .stop = HeadlessStop,
    .tickCount = HeadlessTickCount,
    .exitProcess = HeadlessExitProcess,
    .windowChanged = HeadlessWindowChanged,
    .setDisplayMode = HeadlessSetDisplayMode,
    .restoreDisplayMode = HeadlessRestoreDisplayMode,
    .present = HeadlessPresent,
    .setCursorVisible = HeadlessSetCursorVisible,
    .pumpEvents = HeadlessPumpEvents,
    .logPixelsY = HeadlessLogPixelsY,
    .openAudio = HeadlessOpenAudio,
    .closeAudio = HeadlessCloseAudio,
    .allocatePages = LinuxAllocatePages,
    .freePages = LinuxFreePages,
    .adviseHugePages = LinuxAdviseHugePages,
};

void HeadlessConfigure(const HeadlessConfig &config) {
  // Must come before the record is replaced: if this host was already in use, its stop still works
  // on the old record.
  PlatformUseHost("headless"); // stops any host in use and resets the shared layer
  // Puts the clock back to 0 and drops sinks and scheduled events, so callers set those after
  // configuring.
  gHeadless = HeadlessHostState{};
  gHeadless.config = config;
  gHeadless.cursorVisible = true;
  PlatformClearFaults();
  PlatformClearFaultPoints();
  PlatformRecordFaultPoints(config.faultPoints);
  PlatformClearCallLog();
  for (const FaultRule &rule : config.faults)
    PlatformAddFault(rule);
  PlatformEnableCallLog(config.callLog);
  // A copied front buffer is the host's own memory; only a lent one must be given back before the
  // layer writes there.
  DDrawSetBeforeWrite(config.copyFrontBuffer ? nullptr : HeadlessBeforeWrite);
}

const HeadlessConfig &HeadlessSettings() { return gHeadless.config; }

void HeadlessScheduleEvent(const HeadlessEvent &event) {
  // Searches only undelivered events, so a time already past goes to the next pump. Equal times
  // keep scheduling order: with 10, 20 and 20 pending, another 20 goes last.
  auto at = std::upper_bound(gHeadless.events.begin() + static_cast<long>(gHeadless.nextEvent),
                             gHeadless.events.end(), event.atMs,
                             [](double t, const HeadlessEvent &e) { return t < e.atMs; });
  gHeadless.events.insert(at, event);
}

int HeadlessRunProgram(void (*entry)()) {
  gHeadless.running = true;
  // Stays -1 when entry returns without throwing a HeadlessExit.
  int code = -1;
  try {
    entry();
  } catch (const HeadlessExit &exit) {
    code = exit.code;
  }
  gHeadless.running = false;
  return code;
}
