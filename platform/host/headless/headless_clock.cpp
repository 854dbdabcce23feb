// The headless host's virtual clock and process exit. Every clock read lets a little
// virtual time pass, so that a loop spinning on the clock makes progress; a flip moves the
// clock to the next vertical blank (see the display file).
#include "platform/host/headless/headless_internal.h"

DWORD HeadlessTickCount() {
  HeadlessAdvanceNs(HeadlessMsToNs(gHeadless.config.tickStepMs));
  auto ms = static_cast<uint64_t>(gHeadless.nowNs / 1000000);
  return static_cast<DWORD>(gHeadless.config.startTick + ms);
}

void HeadlessExitProcess(UINT exitCode) { throw HeadlessExit{static_cast<int>(exitCode)}; }

double HeadlessNowMs() { return static_cast<double>(gHeadless.nowNs) / 1.0e6; }
int64_t HeadlessNowNs() { return gHeadless.nowNs; }

void HeadlessAdvanceNs(int64_t ns) {
  if (ns <= 0) return;
  gHeadless.nowNs += ns;
  HeadlessAudioCatchUp();
  if (gHeadless.running && HeadlessNowMs() > gHeadless.config.timeLimitMs)
    throw HeadlessExit{-1};
}
