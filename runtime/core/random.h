// The runtime's pseudo-random generator: a RANROT lagged Fibonacci generator on 17 pairs
// of 32-bit words, 64 random bits per step, reproducible bit for bit from its seed.
#pragma once

#include <cstdint>

struct RandomState {
  uint32_t words[34]; // pair k is words 2k and 2k + 1
  int writePair;      // pair that the next step overwrites
  int lagPair;        // writePair + 10 modulo 17
  int seeded;         // 0 until the first seeding
};
extern RandomState gRandom;

// Restarts the sequence from the seed (used as an unsigned 32-bit value).
void SeedRandom(int32_t seed);
// One step: the 64-bit value z × 2^32 + y.
uint64_t StepRandom();
// An integer from 0 to max inclusive; −2,147,483,648 for a negative max (a step is made in
// every case). Seeds from the millisecond tick count when never seeded.
int32_t RandomInt(int32_t max);
