/*
 * Checks the random generator's seeding, raw output, state snapshots and the integer and real
 * draws built on the raw output. The generator has one state for the whole process: 16 words, an
 * index and the seed. Most checks of derived draws save that state, take the raw output, restore
 * the state and call the derived function, which then sees the same raw value and can be compared
 * with plain arithmetic. The first test reads the state as the program starts with it, so it has
 * to run before anything seeds or draws.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace random_test {

namespace {

// Each word is (previous * 214013 + 2531011) >> 16 in 32-bit arithmetic, and the shifted result
// feeds the next step. From 0 this gives 2531011 >> 16 = 38, then (38 * 214013 + 2531011) >> 16 =
// 162. The product first wraps after 20317, which is why 849 follows it.
constexpr uint32_t kSeedZeroWords[16] = {38,   162,   567,   1890,  6210, 20317, 849, 2811,
                                         9218, 30140, 32927, 42028, 6212, 20324, 872, 2886};

// WELL512a written after the authors' matrix form (z0, z1, z2 and the T transforms), as a
// check on the compact step in the runner.
class ReferenceWell512 {
 public:
  // The words are copied, so later draws from the runner's generator don't disturb this one. The
  // index starts at 0, which matches a state taken right after seeding.
  explicit ReferenceWell512(const uint32_t (&words)[16]) {
    for (int k = 0; k < 16; ++k) v_[k] = words[k];
  }

  // The old words are read into z0, z1 and z2 before either slot is written, because V(15) is both
  // an input and an output of the step.
  uint32_t Next() {
    const uint32_t z0 = V(15);
    const uint32_t z1 = NegShiftXor(V(0), 16) ^ NegShiftXor(V(13), 15);
    const uint32_t z2 = PosShiftXor(V(9), 11);
    const uint32_t newV1 = z1 ^ z2;
    // z2 enters through a bare shift by 28, without the XOR with itself that the other terms have.
    // The last term is newV1 XORed with its own masked left shift.
    const uint32_t newV0 = NegShiftXor(z0, 2) ^ NegShiftXor(z1, 18) ^ (z2 << 28) ^
                           (newV1 ^ ((newV1 << 5) & 0xDA442D24u));
    V(0) = newV1;
    V(15) = newV0;  // the word before v[i], which becomes the new v[i]
    // Adding 15 modulo 16 steps back by one without going negative: 0 becomes 15, then 14.
    i_ = (i_ + 15) % 16;
    return newV0;
  }

 private:
  static uint32_t NegShiftXor(uint32_t x, int t) { return x ^ (x << t); }
  static uint32_t PosShiftXor(uint32_t x, int t) { return x ^ (x >> t); }
  // k counts from the current index and wraps, so with i_ = 15, V(13) is word 28 % 16 = 12.
  uint32_t& V(int k) { return v_[(i_ + k) % 16]; }

  std::array<uint32_t, 16> v_{};
  int i_ = 0;
};

RandomStateRecord SavedState() {
  RandomStateRecord r{};
  Random_SaveState(&r);
  return r;
}

std::vector<uint32_t> Draw(int count) {
  std::vector<uint32_t> out;
  for (int k = 0; k < count; ++k) out.push_back(Random_Next());
  return out;
}

// A state whose next output is 0xFFFFFFFF: with every other word 0, the step reduces to
// a ^ (a << 2) for a = word 15, and 0x33333333 ^ 0xCCCCCCCC has every bit set.
RandomStateRecord AllOnesNextState() {
  RandomStateRecord r{};
  // The index stays 0 from the initialisation, so word 15 is the one the step reads as z0.
  r.words[15] = 0x33333333u;
  return r;
}

TEST(Random, StartStateEqualsSeedZero) {
  const RandomStateRecord start = SavedState();
  for (int k = 0; k < 16; ++k) EXPECT_EQ(start.words[k], kSeedZeroWords[k]) << "word " << k;
  EXPECT_EQ(start.index, 0u);
  EXPECT_EQ(start.seed, 0u);
  EXPECT_EQ(Random_GetSeed(), 0u);
}

TEST(Random, SetSeedFillsStateFromLcg) {
  // Another seed and one draw disturb the words and the index first, so the checks below prove
  // that seeding refills all of the state.
  Random_SetSeed(12345);
  Random_Next();
  EXPECT_EQ(Random_SetSeed(0), 0u);
  const RandomStateRecord r = SavedState();
  for (int k = 0; k < 16; ++k) EXPECT_EQ(r.words[k], kSeedZeroWords[k]) << "word " << k;
  EXPECT_EQ(r.index, 0u);

  // Seed 1: the first LCG step is (214013 + 2531011) >> 16 = 41.
  EXPECT_EQ(Random_SetSeed(1), 1u);
  EXPECT_EQ(SavedState().words[0], 41u);
  EXPECT_EQ(Random_GetSeed(), 1u);
}

TEST(Random, FirstOutputsMatchPublishedGenerator) {
  Random_SetSeed(0);
  const std::vector<uint32_t> firstFour = {3473694700u, 3873705934u, 1301109006u, 3997463045u};
  EXPECT_EQ(Draw(4), firstFour);

  for (uint32_t seed : {0u, 1u, 7u, 0xFFFFFFFFu, 0x9E3779B9u}) {
    SCOPED_TRACE(seed);
    Random_SetSeed(seed);
    // Built after seeding and before the first draw, so both generators start from the same words.
    // The 1000 draws go round the 16 words more than 62 times.
    ReferenceWell512 reference(SavedState().words);
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(Random_Next(), reference.Next()) << "draw " << k;
  }
}

TEST(Random, SameSeedRepeatsAndSaveRestoreReplays) {
  Random_SetSeed(99);
  const std::vector<uint32_t> first = Draw(50);
  Random_SetSeed(99);
  EXPECT_EQ(Draw(50), first);

  Draw(7);  // the index is somewhere in the middle of the words
  const RandomStateRecord saved = SavedState();
  const std::vector<uint32_t> ten = Draw(10);
  Random_RestoreState(&saved);
  EXPECT_EQ(Draw(10), ten);
  EXPECT_EQ(Random_GetSeed(), 99u);
}

// An index used without masking would reach outside the 16 words. r is a separate copy that the
// draws don't touch, so both restores start from the same words.
TEST(Random, RestoreKeepsIndexInsideState) {
  Random_SetSeed(5);
  RandomStateRecord r = SavedState();
  r.index = 3;
  Random_RestoreState(&r);
  const std::vector<uint32_t> expected = Draw(20);
  r.index = 0xFFFFFFF3u;  // a corrupted snapshot: same low four bits
  Random_RestoreState(&r);
  EXPECT_EQ(Draw(20), expected);
}

// The result is the raw draw modulo |n|: for n = -6, a raw 3473694700 gives 4. The modulus is held
// in 64 bits because the magnitude of INT32_MIN, 2147483648, doesn't fit an int32_t.
TEST(Random, IntUsesMagnitudeOfEitherSign) {
  struct Row {
    int32_t n;
    uint64_t modulus;
  };
  const Row rows[] = {{6, 6}, {-6, 6}, {1, 1}, {-1, 1}, {100000, 100000},
                      {INT32_MAX, 2147483647u}, {INT32_MIN, 2147483648u}};
  Random_SetSeed(2024);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.n);
    for (int k = 0; k < 200; ++k) {
      const RandomStateRecord before = SavedState();
      const uint32_t raw = Random_Next();
      Random_RestoreState(&before);
      const int32_t drawn = Random_Int(row.n);
      ASSERT_GE(drawn, 0);
      ASSERT_EQ(static_cast<uint64_t>(drawn), raw % row.modulus);
    }
  }
}

// A zero range can't be used as a modulus, but the draw still has to advance the state. One zero
// draw plus one raw draw must therefore end where two raw draws end.
TEST(Random, IntOfZeroGivesZeroAndDrawsOnce) {
  Random_SetSeed(3);
  const RandomStateRecord before = SavedState();
  EXPECT_EQ(Random_Int(0), 0);
  Random_Next();
  const RandomStateRecord afterZero = SavedState();
  Random_RestoreState(&before);
  Random_Next();
  Random_Next();
  const RandomStateRecord afterTwo = SavedState();
  EXPECT_EQ(afterZero.index, afterTwo.index);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(afterZero.words[k], afterTwo.words[k]);
}

TEST(Random, RealAndInt31AtTheTopOfTheRange) {
  const RandomStateRecord top = AllOnesNextState();
  Random_RestoreState(&top);
  ASSERT_EQ(Random_Next(), 0xFFFFFFFFu);

  Random_RestoreState(&top);
  const double r = Random_Real(1.0);
  EXPECT_LT(r, 1.0);
  EXPECT_EQ(r, 4294967295.0 / 4294967296.0);

  Random_RestoreState(&top);
  EXPECT_EQ(Random_Int31(), 0x7FFFFFFFu);

  Random_RestoreState(&top);
  // The raw value has to be scaled down before it is multiplied by the range: 4294967295 * 1e300
  // is beyond the largest double and would give infinity.
  EXPECT_EQ(Random_Real(1e300), 4294967295.0 / 4294967296.0 * 1e300);
}

TEST(Random, RealScalesNextIntoRange) {
  Random_SetSeed(77);
  for (double x : {1.0, 10.0, -3.0, 0.5}) {
    SCOPED_TRACE(x);
    for (int k = 0; k < 100; ++k) {
      const RandomStateRecord before = SavedState();
      const uint32_t raw = Random_Next();
      Random_RestoreState(&before);
      const double r = Random_Real(x);
      // Exact equality is fair here: scaling a 32-bit integer by 2^-32 loses nothing in a double,
      // so only the multiplication by x rounds.
      ASSERT_EQ(r, raw * 0x1p-32 * x);
      if (x > 0) {
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, x);
      }
    }
  }
}

}  // namespace

namespace {

// Random_Int64 joins two draws, low word first, into 63 bits and takes them modulo |n| with the
// sign of n; the extreme n of either sign must not overflow.
TEST(Random, Int64JoinsTwoDrawsLowWordFirst) {
  const int64_t rows[] = {100, -4, 1, -1, 11, (int64_t{1} << 40) + 1, INT64_MAX, INT64_MIN,
                          INT64_MIN + 1};
  Random_SetSeed(99);
  for (const int64_t n : rows) {
    SCOPED_TRACE(n);
    for (int k = 0; k < 100; ++k) {
      const RandomStateRecord before = SavedState();
      // Two separate statements fix the order of the draws; inside one expression the compiler
      // could call them in either order.
      const uint64_t lo = Random_Next();
      const uint64_t hi = Random_Next();
      Random_RestoreState(&before);
      const int64_t drawn = Random_Int64(n);
      const uint64_t v = ((hi & 0x7FFFFFFFu) << 32) | lo;
      // INT64_MIN can't be negated in 64 bits, so its magnitude 2^63 is written out. v is below
      // 2^63, so for that row the remainder is v itself and -drawn below can't overflow.
      const uint64_t magnitude = n == INT64_MIN ? uint64_t{1} << 63
                                                : static_cast<uint64_t>(n < 0 ? -n : n);
      const uint64_t expected = v % magnitude;
      if (n > 0) {
        ASSERT_EQ(static_cast<uint64_t>(drawn), expected);
      } else {
        ASSERT_LE(drawn, 0);
        ASSERT_EQ(static_cast<uint64_t>(-drawn), expected);
      }
    }
  }
}

}  // namespace

}  // namespace random_test
