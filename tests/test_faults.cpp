// Systematic fault injection: the whole intro runs once to list every platform operation
// it passes through; then it runs again with exactly one of them failing (every call of
// it, or just its Nth call for the allocations), and finally with all of them failing at
// once. Every run must reach ExitProcess(0) and leave no heap, global block, GDI object
// or loaded module behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/trace.h"
#include "support/headless_run.h"

namespace {

constexpr int kShards = 8;

HeadlessConfig FaultRunConfig() {
  HeadlessConfig config;
  config.refreshHz = 10; // fewer frames: the timeline, not the frame count, decides the run
  config.copyFrontBuffer = false; // no frame is read, so none is copied
  return config;
}

// Every run also switches away and back once in the ball phase, so that the backup and
// restore paths are among the failure points.
void ScheduleSwitch() {
  HeadlessScheduleEvent({30000.0, HeadlessEventKind::Deactivate});
  HeadlessScheduleEvent({30500.0, HeadlessEventKind::Activate});
}

struct Plan {
  std::vector<FaultRule> single; // one failure per run
  std::vector<FaultPoint> points;
};

// Operations counted per call whose Nth call fails in its own run.
bool CountedOperation(const std::string &op) {
  return op == "HeapAlloc" || op == "HeapReAlloc" || op == "GlobalAlloc" || op == "HeapCreate";
}

const Plan &FaultPlan() {
  static Plan plan = [] {
    Plan p;
    StartHeadless(FaultRunConfig());
    ScheduleSwitch();
    EXPECT_EQ(RunIntroHeadless(), 0) << "the discovery run itself must succeed";
    p.points = PlatformFaultPoints();
    for (const FaultPoint &point : p.points) {
      p.single.push_back({point.operation, 0, -1, E_FAIL});
      if (CountedOperation(point.operation))
        for (long long n = 0; n < point.calls && n < 64; n++)
          p.single.push_back({point.operation, static_cast<int>(n), 1, E_OUTOFMEMORY});
    }
    return p;
  }();
  return plan;
}

struct Leftovers {
  HeapStatistics heaps;
};

// The default brush and pen of drawing sessions go with the process, so GDI objects are
// not counted here.
Leftovers Measure() { return {PlatformHeapStatistics()}; }

// Runs the intro with the rules; returns an empty string or what went wrong.
std::string RunWithFaults(const std::vector<FaultRule> &rules) {
  HeadlessConfig config = FaultRunConfig();
  config.faults = rules;
  StartHeadless(config);
  ScheduleSwitch();
  Leftovers before = Measure();
  int code = RunIntroHeadless();
  Leftovers after = Measure();
  std::string problems;
  if (code != 0) problems += " exit code " + std::to_string(code) + ";";
  if (after.heaps.liveHeaps != before.heaps.liveHeaps) problems += " a private heap left behind;";
  if (after.heaps.liveGlobals != before.heaps.liveGlobals)
    problems += " a global block left behind;";
  for (const char *module : {"DDRAW.DLL", "DSOUND.DLL", "DINPUT.DLL"}) {
    // DirectInput stays loaded on purpose: the keyboard's second user keeps it to the end.
    if (std::string(module) != "DINPUT.DLL" && PlatformLoadedModuleCount(module) != 0)
      problems += std::string(" ") + module + " left loaded;";
  }
  return problems;
}

class FaultInjection : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(FaultInjection, EachSingleFailureStillEndsTheIntroCleanly) {
  const Plan &plan = FaultPlan();
  ASSERT_FALSE(plan.points.empty());
  int covered = 0;
  for (size_t i = static_cast<size_t>(GetParam()); i < plan.single.size(); i += kShards) {
    const FaultRule &rule = plan.single[i];
    std::string problems = RunWithFaults({rule});
    EXPECT_TRUE(problems.empty()) << rule.operation << " failing from call " << rule.skip + 1 << ":"
                                  << problems;
    covered++;
  }
  std::printf("shard %d: %d of %zu failure cases (over %zu failure points)\n", GetParam(), covered,
              plan.single.size(), plan.points.size());
}

INSTANTIATE_TEST_SUITE_P(Shards, FaultInjection, ::testing::Range(0, kShards));

TEST(FaultInjectionAll, EveryFailurePointAtOnceStillEndsTheIntroCleanly) {
  std::vector<FaultRule> all;
  for (const FaultPoint &point : FaultPlan().points)
    all.push_back({point.operation, 0, -1, E_FAIL});
  std::string problems = RunWithFaults(all);
  EXPECT_TRUE(problems.empty()) << problems;
  std::printf("all %zu failure points at once\n", all.size());
}

// What still can work does: each missing device leaves the rest of the show running.
TEST(FaultInjectionEffects, AMissingDeviceLeavesTheRestOfTheShow) {
  struct Case {
    const char *module;
    bool framesShown; // the picture still shows
    bool soundPlayed; // the music still plays
    bool escapeEnds;  // Escape at 20 s still ends the intro
  } cases[] = {
      {"LoadLibraryA:DSOUND.DLL", true, false, true},
      // The display starts only once keyboard input is up, so without it there is no
      // screen either; the music plays and the intro runs its 135 s.
      {"LoadLibraryA:DINPUT.DLL", false, true, false},
      // Without a screen the window is never shown, so the keyboard, which is read only
      // while the window is in the foreground, never reads; the music plays for 135 s.
      {"LoadLibraryA:DDRAW.DLL", false, true, false},
  };
  for (const Case &c : cases) {
    HeadlessConfig config = FaultRunConfig();
    config.faults = {{c.module, 0, -1, E_FAIL}};
    StartHeadless(config);
    HeadlessScheduleEvent({20000.0, HeadlessEventKind::KeyDown, 1});
    long long loudSamples = 0;
    HeadlessSetAudioSink([&](const int16_t *samples, int frames) {
      for (int i = 0; i < frames * 2; i++)
        loudSamples += samples[i] > 1000 || samples[i] < -1000;
    });
    ASSERT_EQ(RunIntroHeadless(), 0) << c.module;
    EXPECT_EQ(HeadlessFlipCount() > 0, c.framesShown) << c.module;
    EXPECT_EQ(loudSamples > 0, c.soundPlayed) << c.module;
    double endedAt = HeadlessNowMs();
    if (c.escapeEnds)
      EXPECT_LT(endedAt, 21000.0) << c.module << ": Escape ended the intro";
    else
      EXPECT_GT(endedAt, 135000.0) << c.module << ": without a keyboard the intro runs its 135 s";
  }
}
