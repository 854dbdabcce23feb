// The headless host's virtual clock and process exit. Every clock read lets a little
// virtual time pass, so that a loop spinning on the clock makes progress; a flip moves the
// clock to the next vertical blank (see the display file). Vertical blanks fall at
// n × 10^9 / refreshHz ns rounded down, computed per blank so that they never drift; the
// clock and the display both take them from here.
#include <cmath>

#include "platform/host/headless/headless_internal.h"

DWORD HeadlessTickCount() {
  HeadlessAdvanceNs(HeadlessMsToNs(gHeadless.config.tickStepMs));
  auto ms = static_cast<uint64_t>(gHeadless.nowNs / 1000000);
  return static_cast<DWORD>(gHeadless.config.startTick + ms);
}

void HeadlessExitProcess(UINT exitCode) { throw HeadlessExit{static_cast<int>(exitCode)}; }

double HeadlessNowMs() { return static_cast<double>(gHeadless.nowNs) / 1.0e6; }
int64_t HeadlessNowNs() { return gHeadless.nowNs; }

int64_t HeadlessVblankTimeNs(long long n) {
  return static_cast<int64_t>(
      std::floor(static_cast<double>(n) * 1.0e9 / gHeadless.config.refreshHz));
}

int64_t HeadlessNextVblankNs(int64_t afterNs) {
  auto n = static_cast<long long>(
      std::floor(static_cast<double>(afterNs) * gHeadless.config.refreshHz / 1.0e9));
  while (HeadlessVblankTimeNs(n) <= afterNs)
    n++;
  while (n > 0 && HeadlessVblankTimeNs(n - 1) > afterNs)
    n--;
  return HeadlessVblankTimeNs(n);
}

void HeadlessSetVblankSink(HeadlessVblankSink sink) { gHeadless.vblankSink = std::move(sink); }

void HeadlessRequestStop() { gHeadless.stopRequested = true; }

void HeadlessAdvanceNs(int64_t ns) {
  if (gHeadless.running && gHeadless.stopRequested) throw HeadlessExit{-2};
  if (ns <= 0) return;
  gHeadless.nowNs += ns;
  HeadlessAudioCatchUp();
  while (HeadlessVblankTimeNs(gHeadless.vblanksPassed) <= gHeadless.nowNs) {
    int64_t at = HeadlessVblankTimeNs(gHeadless.vblanksPassed);
    gHeadless.vblanksPassed++;
    if (gHeadless.vblankSink) gHeadless.vblankSink(at);
  }
  if (gHeadless.running && HeadlessNowMs() > gHeadless.config.timeLimitMs) throw HeadlessExit{-1};
}
