// The process-wide WELL512a random generator: seeding through the classic LCG, drawing words,
// ranges and reals, and saving and restoring the state. The state is constant-initialised, so
// it matches seed 0 before any constructor runs.
#include "platform/random.h"

namespace {

// WELL512a tempering mask, from the published generator.
constexpr uint32_t kWellMask = 0xDA442D24u;

struct RandomGenerator {
  uint32_t words[16];
  uint32_t index;
  uint32_t seed;
};

// Fills the state from a seed with the classic LCG x * 214013 + 2531011, keeping bits 16..31 of
// each step; the kept value is also what the next step multiplies.
constexpr void SeedState(RandomGenerator& g, uint32_t seed) {
  g.seed = seed;
  uint32_t x = seed;
  for (uint32_t& word : g.words) {
    x = (x * 214013u + 2531011u) >> 16;
    word = x;
  }
  g.index = 0;
}

constexpr RandomGenerator MakeStartState() {
  RandomGenerator g{};
  SeedState(g, 0);
  return g;
}

// Constant-initialised, so the state equals Random_SetSeed(0) before any constructor runs.
constinit RandomGenerator g_random = MakeStartState();

// One WELL512a step: the next word. Inline, so that the draws below make no further call.
[[gnu::always_inline]] inline uint32_t NextWord() {
  uint32_t* s = g_random.words;
  uint32_t i = g_random.index;
  uint32_t a = s[i];
  uint32_t c = s[(i + 13) & 15];
  const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
  c = s[(i + 9) & 15];
  c ^= c >> 11;
  a = s[i] = b ^ c;
  const uint32_t d = a ^ ((a << 5) & kWellMask);
  i = (i + 15) & 15;
  a = s[i];
  s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
  g_random.index = i;
  return s[i];
}

}  // namespace

uint32_t Random_SetSeed(uint32_t seed) {
  SeedState(g_random, seed);
  return seed;
}

uint32_t Random_GetSeed() { return g_random.seed; }

uint32_t Random_Next() { return NextWord(); }

int32_t Random_Int(int32_t n) {
  const uint32_t r = NextWord();
  // |INT32_MIN| is 2^31, which only fits unsigned; the remainder is then below 2^31.
  const uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  if (m == 0) return 0;
  return static_cast<int32_t>(r % m);
}

double Random_Real(double x) {
  return static_cast<double>(NextWord()) * (1.0 / 4294967296.0) * x;
}

uint32_t Random_Int31() { return NextWord() & 0x7FFFFFFFu; }

int64_t Random_Int64(int64_t n) {
  const uint64_t lo = NextWord();
  const uint64_t hi = NextWord() & 0x7FFFFFFFu;
  const uint64_t v = (hi << 32) | lo;
  // The magnitude in unsigned arithmetic, so that INT64_MIN (2^63) does not overflow.
  const uint64_t m = n < 0 ? 0u - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (m == 0) return 0;
  const int64_t r = static_cast<int64_t>(v % m);  // below 2^63
  return n < 0 ? -r : r;
}

void Random_SaveState(RandomStateRecord* record) {
  for (int k = 0; k < 16; ++k) record->words[k] = g_random.words[k];
  record->index = g_random.index;
  record->seed = g_random.seed;
}

// The index is kept to 0..15 so that a corrupted snapshot cannot index outside the state.
void Random_RestoreState(const RandomStateRecord* record) {
  for (int k = 0; k < 16; ++k) g_random.words[k] = record->words[k];
  g_random.index = record->index & 15;
  g_random.seed = record->seed;
}
