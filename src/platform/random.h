// The script random generator: one process-wide WELL512a generator behind every random number
// the scripts, the particle system and rollback netplay draw. A seed gives the same sequence on
// every machine.
#pragma once

#include <cstdint>

// Snapshot of the generator for rollback: the 16 state words, the index of the current word and
// the last seed, in that order (18 words, 72 bytes).
struct RandomStateRecord {
  uint32_t words[16];
  uint32_t index;
  uint32_t seed;
};
static_assert(sizeof(RandomStateRecord) == 72);

// Stores the seed and refills the state from it; the index goes back to 0. Returns the seed.
uint32_t Random_SetSeed(uint32_t seed);

// The seed last given to Random_SetSeed (0 at start-up).
uint32_t Random_GetSeed();

// One WELL512a step: the next 32 random bits.
uint32_t Random_Next();

// Random_Next modulo |n|, so a number from 0 to |n| - 1 for either sign of n. n = 0 still draws
// once and gives 0.
int32_t Random_Int(int32_t n);

// A double in [0, x): Random_Next scaled by 2^-32, times x.
double Random_Real(double x);

// Random_Next with its top bit cleared.
uint32_t Random_Int31();

// A 63-bit draw modulo |n|, carrying the sign of n: lo = Random_Next, then hi = Random_Next,
// v = (hi without its top bit) << 32 | lo, result (v mod |n|) * sign(n). n = 0 draws and gives 0.
int64_t Random_Int64(int64_t n);

void Random_SaveState(RandomStateRecord* record);
void Random_RestoreState(const RandomStateRecord* record);
