// Stress: a thousand switches away and back during the ball phase of the whole intro, and a
// thousand at random moments of it. After every restore the sprites' pixels must equal
// those they were loaded with, and no backup block may stay behind or the heaps grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "intro/intro.h"
#include "platform/ddraw/ddraw.h"
#include "runtime/core/object_table.h"
#include "runtime/display/display.h"
#include "runtime/sprites/sprites.h"
#include "support/headless_run.h"

namespace {

constexpr int kSwitches = 1000;
constexpr double kFirstSwitchMs = 26000;
constexpr double kSwitchPeriodMs = 100;
constexpr double kAwayMs = 50;

std::vector<uint8_t> SpritePixels(int32_t number) {
  SpriteRecord *sprite = LookupSprite(number);
  if (!sprite) return {};
  IDirectDrawSurface7 *s = sprite->surface;
  size_t row = static_cast<size_t>(s->width) * DDrawBytesPerPixel(s);
  std::vector<uint8_t> pixels(row * static_cast<size_t>(s->height));
  for (int y = 0; y < s->height; y++)
    std::memcpy(&pixels[row * y], s->pixels + static_cast<ptrdiff_t>(y) * s->pitch, row);
  return pixels;
}

// Whether the sprite holds the pixels that SpritePixels gave, compared in place.
bool SpriteHolds(int32_t number, const std::vector<uint8_t> &pixels) {
  SpriteRecord *sprite = LookupSprite(number);
  if (!sprite || sprite->surface->lost) return false;
  IDirectDrawSurface7 *s = sprite->surface;
  size_t row = static_cast<size_t>(s->width) * DDrawBytesPerPixel(s);
  if (pixels.size() != row * static_cast<size_t>(s->height)) return false;
  for (int y = 0; y < s->height; y++)
    if (std::memcmp(&pixels[row * y], s->pixels + static_cast<ptrdiff_t>(y) * s->pitch, row) != 0)
      return false;
  return true;
}

bool AnyBackup() {
  for (int32_t n : {1, 2}) {
    SpriteRecord *sprite = LookupSprite(n);
    if (sprite && sprite->backup) return true;
  }
  return false;
}

} // namespace

TEST(Stress, AThousandSwitchesAwayAndBackKeepEverySpriteBitForBit) {
  StartHeadless();
  // The intro's time starts a few virtual ms after the run; the switches are scheduled in
  // virtual time, which differs from intro time by that little.
  for (int i = 0; i < kSwitches; i++) {
    double at = kFirstSwitchMs + i * kSwitchPeriodMs;
    HeadlessScheduleEvent({at, HeadlessEventKind::Deactivate});
    HeadlessScheduleEvent({at + kAwayMs, HeadlessEventKind::Activate});
  }
  std::vector<uint8_t> background, ball;
  long long baselineBlocks = -1;
  int restores = 0, checks = 0, mismatches = 0, heapGrowth = 0;
  bool backupPending = false;
  // While the program is away its frames are not flipped, so the away time is watched at
  // the display's vertical blanks, and the restore at the next flip.
  HeadlessSetVblankSink([&](int64_t) {
    if (!gAppWindow.active && AnyBackup()) backupPending = true;
  });
  HeadlessSetFrameSink([&](const HostFrame &, int64_t) {
    if (background.empty()) {
      background = SpritePixels(1);
      ball = SpritePixels(2);
      PlatformHeapContents(MainHeap, &baselineBlocks, nullptr);
      return;
    }
    if (backupPending && !AnyBackup()) {
      restores++;
      checks++;
      if (SpritePixels(1) != background || SpritePixels(2) != ball) mismatches++;
      long long blocks = 0;
      PlatformHeapContents(MainHeap, &blocks, nullptr);
      if (blocks != baselineBlocks) heapGrowth++;
      backupPending = false;
    }
  });
  HeapStatistics before = PlatformHeapStatistics();
  ASSERT_EQ(RunIntroHeadless(), 0);
  HeapStatistics after = PlatformHeapStatistics();
  if (background.empty())
    GTEST_SKIP() << "the intro's pictures did not load (assets not yet in place)";
  EXPECT_EQ(restores, kSwitches) << "every switch away and back restored the sprites once";
  EXPECT_EQ(mismatches, 0) << "sprite pixels differed after " << mismatches << " of " << checks
                           << " restores";
  EXPECT_EQ(heapGrowth, 0) << "the main heap held more blocks after " << heapGrowth << " restores";
  EXPECT_EQ(after.liveHeaps, before.liveHeaps);
  EXPECT_EQ(after.liveGlobals, before.liveGlobals);
  std::printf("%d switches away and back, %d restores checked bit for bit\n", kSwitches, checks);
}

// Switches at random moments of the whole show, from the lead-in to the end: away and back
// within one frame, for a few frames, for up to a quarter of a second, one across the first
// frame.
// Every deactivation must reach the program while its sprites still hold their pixels, every
// shown frame must find them as loaded, and the first frame after each return must show
// the background.
TEST(Stress, SwitchesAtRandomMomentsKeepEverySpriteAndTheFrameAfterEachReturn) {
  constexpr uint32_t kSeed = 20261218;
  constexpr double kFrameMs = 1000.0 / 60;
  std::mt19937 random(kSeed);
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  struct Switch {
    double away, back; // virtual ms
  };
  std::vector<Switch> switches;
  // From the first pass of the main loop (the sprites are loaded by then) to the end.
  for (double at = 100; switches.size() < kSwitches;) {
    double kind = uniform(0, 1);
    double away = kind < 0.4   ? uniform(0, kFrameMs / 2)            // within one frame
                  : kind < 0.8 ? uniform(kFrameMs / 2, 6 * kFrameMs) // a few frames
                               : uniform(6 * kFrameMs, 250);         // longer
    if (at < ScrollStartMs && at + away + 150 > ScrollStartMs) {
      at = ScrollStartMs - 40; // one switch spans the first frame
      away = 80;
    }
    if (at + away > IntroEndMs - 200) break;
    switches.push_back({at, at + away});
    at += away + uniform(1, 100);
  }
  ASSERT_EQ(switches.size(), static_cast<size_t>(kSwitches)) << "the switches fit in the show";
  StartHeadless();
  for (const Switch &s : switches) {
    HeadlessScheduleEvent({s.away, HeadlessEventKind::Deactivate});
    HeadlessScheduleEvent({s.back, HeadlessEventKind::Activate});
  }

  static std::vector<uint8_t> background, ball;
  static int handled, damaged;
  background.clear();
  ball.clear();
  handled = damaged = 0;
  // The handler the screen installed, wrapped: it must find the sprites whole.
  static void (*backup)() = nullptr;
  backup = nullptr;
  auto watchedBackup = [] {
    if (!LookupSprite(1)) return backup(); // hidden at shutdown, the sprites already freed
    handled++;
    for (int32_t n : {1, 2}) {
      SpriteRecord *sprite = LookupSprite(n);
      if (sprite && !sprite->backup && !SpriteHolds(n, n == 1 ? background : ball)) damaged++;
    }
    backup();
  };
  HeadlessSetVblankSink([&](int64_t) {
    if (background.empty() && gIntro.startTick != 0 && LookupSprite(1) && LookupSprite(2)) {
      background = SpritePixels(1);
      ball = SpritePixels(2);
      backup = gAppWindow.deactivateHandler;
      gAppWindow.deactivateHandler = watchedBackup;
    }
  });
  int frames = 0, spoiled = 0, returnsShown = 0, lateReturns = 0, wrongFrames = 0;
  double firstFrameMs = 0;
  size_t nextReturn = 0; // the first switch whose return has not yet been followed by a frame
  HeadlessSetFrameSink([&](const HostFrame &front, int64_t atNs) {
    double now = static_cast<double>(atNs) / 1e6;
    if (frames++ == 0) firstFrameMs = now;
    if (background.empty()) return;
    if (!SpriteHolds(1, background) || !SpriteHolds(2, ball)) spoiled++;
    if (nextReturn >= switches.size() || switches[nextReturn].back > now) return;
    // The first frame after one or more returns: soon after it, and the background shows
    // above the scroll text except under the balls.
    while (nextReturn < switches.size() && switches[nextReturn].back <= now)
      nextReturn++;
    const Switch &last = switches[nextReturn - 1];
    returnsShown++;
    if (now - std::max(last.back, firstFrameMs) > 3 * kFrameMs) lateReturns++;
    IDirectDrawSurface7 *ballSurface = LookupSprite(2)->surface;
    std::vector<uint8_t> expected(static_cast<size_t>(front.width) * 4);
    for (int y = 0; y < kScrollY; y++) {
      const uint8_t *shown = front.pixels + static_cast<ptrdiff_t>(y) * front.pitch;
      std::memcpy(expected.data(), &background[expected.size() * y], expected.size());
      for (int i = 0; gIntro.elapsed > BallStartMs && i < kBallCount; i++) {
        int bx = BallDrawPosition(gIntro.ballX[i]), by = BallDrawPosition(gIntro.ballY[i]);
        if (y < by || y >= by + ballSurface->height) continue;
        int from = std::clamp(bx, 0, front.width);
        int to = std::clamp(bx + ballSurface->width, 0, front.width);
        std::memcpy(&expected[from * 4], shown + from * 4, static_cast<size_t>(to - from) * 4);
      }
      if (std::memcmp(shown, expected.data(), expected.size()) != 0) {
        wrongFrames++;
        break;
      }
    }
  });
  HeapStatistics before = PlatformHeapStatistics();
  ASSERT_EQ(RunIntroHeadless(), 0);
  HeapStatistics after = PlatformHeapStatistics();
  HeadlessSetVblankSink(nullptr);
  HeadlessSetFrameSink(nullptr);
  if (background.empty())
    GTEST_SKIP() << "the intro's pictures did not load (assets not yet in place)";
  EXPECT_EQ(handled, kSwitches) << "every switch away reached the program (seed " << kSeed << ")";
  EXPECT_EQ(damaged, 0)
      << damaged << " times a deactivation reached the program after a sprite was lost (seed "
      << kSeed << ")";
  EXPECT_EQ(spoiled, 0) << spoiled << " of " << frames << " frames found a sprite changed (seed "
                        << kSeed << ")";
  EXPECT_EQ(nextReturn, switches.size()) << "a frame followed the last return";
  EXPECT_EQ(lateReturns, 0) << lateReturns << " of " << returnsShown
                            << " returns were not shown within three frames";
  EXPECT_EQ(wrongFrames, 0) << wrongFrames << " of " << returnsShown
                            << " first frames after a return did not show the background";
  EXPECT_EQ(after.liveHeaps, before.liveHeaps);
  EXPECT_EQ(after.liveGlobals, before.liveGlobals);
  auto count = [&](auto test) { return std::count_if(switches.begin(), switches.end(), test); };
  std::printf("%d switches at random moments (seed %u), %ld in the lead-in, %ld away for less "
              "than half a frame; %d first frames after a return checked\n",
              kSwitches, kSeed, count([](const Switch &s) { return s.away < ScrollStartMs; }),
              count([&](const Switch &s) { return s.back - s.away < kFrameMs / 2; }), returnsShown);
}
