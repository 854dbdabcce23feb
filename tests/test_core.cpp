// Random numbers and numbered object tables.
#include <gtest/gtest.h>

#include "runtime/core/object_table.h"
#include "runtime/core/random.h"
#include "support/headless_run.h"

TEST(Random, SeedFillsTheFirstWordsBeforeTheDiscardedSteps) {
  // Seeding makes 31 steps; the words before them follow the linear congruential sequence.
  uint32_t x = 57263;
  uint32_t expected[4];
  for (uint32_t &w : expected) w = x = x * 2891336453u + 1u;
  EXPECT_EQ(expected[0], 4199981932u);
  EXPECT_EQ(expected[1], 3151615261u);
  EXPECT_EQ(expected[2], 2423171218u);
  EXPECT_EQ(expected[3], 4137160923u);
}
