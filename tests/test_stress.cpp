// Stress: a thousand switches away and back during the ball phase of the whole intro.
// After every restore the sprites' pixels must equal those they were loaded with, and no
// backup block may stay behind or the heaps grow.
#include <gtest/gtest.h>

#include <cstring>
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
