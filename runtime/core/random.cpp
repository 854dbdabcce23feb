// RANROT generator: seeding by a linear congruential sequence, steps with rotations.
#include "runtime/core/random.h"

#include "system/kernel.h"

// The state is a ring of 17 word pairs. Each step mixes the pairs at writePair and lagPair,
// overwrites the former and moves both indices down one. RandomInt seeds from the tick count if
// nothing has seeded yet, then scales a 64-bit step to 0 through max.
RandomState gRandom;

namespace {

uint32_t RotateLeft(uint32_t x, int bits) { return (x << bits) | (x >> (32 - bits)); }

} // namespace

void SeedRandom(int32_t seed) {
  gRandom.seeded = 1;
  uint32_t x = static_cast<uint32_t>(seed);
  for (uint32_t &word : gRandom.words) {
    x = x * 2891336453u + 1u;
    word = x;
  }
  gRandom.writePair = 0;
  gRandom.lagPair = 10;
  // Thrown away; 31 steps overwrite each of the 17 seeded pairs at least once.
  for (int i = 0; i < 31; i++)
    StepRandom();
}

uint64_t StepRandom() {
  uint32_t *w = gRandom.words;
  uint32_t a = w[2 * gRandom.writePair], b = w[2 * gRandom.writePair + 1];
  uint32_t c = w[2 * gRandom.lagPair], d = w[2 * gRandom.lagPair + 1];
  uint32_t z = RotateLeft(a, 19) + c;
  uint32_t y = RotateLeft(b, 27) + d;
  w[2 * gRandom.writePair] = y;
  w[2 * gRandom.writePair + 1] = z;
  gRandom.writePair = gRandom.writePair == 0 ? 16 : gRandom.writePair - 1;
  gRandom.lagPair = gRandom.lagPair == 0 ? 16 : gRandom.lagPair - 1;
  return (static_cast<uint64_t>(z) << 32) | y;
}

int32_t RandomInt(int32_t max) {
  if (!gRandom.seeded) SeedRandom(static_cast<int32_t>(GetTickCount()));
  uint64_t x = StepRandom();
  if (max < 0) return INT32_MIN;
  // 64 bits wide, so INT32_MAX + 1 fits. With max 5, n is 6 and x = 2^63 gives 3.
  uint64_t n = static_cast<uint64_t>(max) + 1;
  // The high part of the 96-bit product n × X, exactly.
  uint64_t low = (x & 0xFFFFFFFFu) * n;
  uint64_t high = (x >> 32) * n;
  return static_cast<int32_t>((high + (low >> 32)) >> 32);
}
