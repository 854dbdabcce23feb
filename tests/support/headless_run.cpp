/*
 * Resets the runtime on the headless host and compares resource counts before and after each test.
 * The reset comes first, since the counts and heaps that follow belong to the fresh state.
 */
#include "support/headless_run.h"

#include "intro/intro.h"
#include "runtime/runtime.h"
#include "support/ogg_streams.h"

void StartHeadless(const HeadlessConfig &config) {
  ResetRuntimeState();
  HeadlessConfigure(config);
}

int RunIntroHeadless() { return HeadlessRunProgram(IntroEntry); }

void HeadlessTest::SetUp() {
  config.callLog = true;
  Restart();
}

void HeadlessTest::Restart() {
  StartHeadless(config);
  // Counted before the main heap exists, so TearDown must destroy that heap before it compares.
  baseline = PlatformHeapStatistics();
  streamsOpen = OggStreamsOpen();
  MainHeap = HeapCreate(0, 4000, 0);
  CreateObjectListHeap();
}

void HeadlessTest::TearDown() {
  DestroyObjectListHeap();
  if (MainHeap) HeapDestroy(MainHeap);
  MainHeap = nullptr;
  HeapStatistics now = PlatformHeapStatistics();
  EXPECT_EQ(now.liveHeaps, baseline.liveHeaps) << "a private heap was left behind";
  EXPECT_EQ(now.liveGlobals, baseline.liveGlobals) << "a global memory block was left behind";
  EXPECT_EQ(OggStreamsOpen(), streamsOpen) << "an Ogg stream was left open";
}
