// CGCObjectSet: membership against a reference set under random operations, growth and
// shrinking, the pointer hash, and the hash-0 pointer that would otherwise read as an empty slot.
#include "value/gc_object_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace gc_object_set_test {

namespace {

// The set never dereferences its pointers, so made-up addresses are enough.
QBObjectBase* Fake(uintptr_t p) { return reinterpret_cast<QBObjectBase*>(p); }

TEST(GCObjectSet, HashFollowsThePointerFormula) {
  struct Row {
    uintptr_t p;
    uint32_t expected;
  };
  const Row rows[] = {
      {0x40, 8},                        // (1 * 7 + 1)
      {0x1000, 449},                    // (64 * 7 + 1)
      {0x7fffffc0, 0x0dfffffa},
      {0x7f12345678c0, 0x7db97536},  // the high bits wrap away in the mask
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.p);
    EXPECT_EQ(CGCObjectSet::Hash(Fake(r.p)), r.expected);
  }
}

TEST(GCObjectSet, PointerWhoseHashIsZeroIsStillKept) {
  // q * 7 == 2^31 - 1 (mod 2^31) makes (q * 7 + 1) & 0x7FFFFFFF zero.
  uint64_t q = 0;
  for (uint64_t k = 0; k < 7; ++k) {
    if ((k * (1ull << 31) + 0x7FFFFFFFull) % 7 == 0) q = (k * (1ull << 31) + 0x7FFFFFFFull) / 7;
  }
  ASSERT_NE(q, 0u);
  QBObjectBase* zero = Fake(static_cast<uintptr_t>(q << 6));
  EXPECT_NE(CGCObjectSet::Hash(zero), 0u);
  CGCObjectSet set;
  set.Insert(zero);
  EXPECT_TRUE(set.Contains(zero));
  EXPECT_EQ(set.Count(), 1u);
  EXPECT_TRUE(set.Erase(zero));
  EXPECT_EQ(set.Count(), 0u);
}

TEST(GCObjectSet, MatchesReferenceSetUnderRandomInsertAndErase) {
  std::mt19937_64 rng(12345);
  CGCObjectSet set;
  std::set<uintptr_t> ref;
  // Addresses on a 64-byte grid, in a narrow range so that hashes cluster and runs form.
  for (int step = 0; step < 20000; ++step) {
    uintptr_t p = 0x10000 + (rng() % 3000) * 64;
    if (rng() % 3 != 0) {
      set.Insert(Fake(p));
      ref.insert(p);
    } else {
      EXPECT_EQ(set.Erase(Fake(p)), ref.erase(p) == 1);
    }
    if (step % 1000 == 0) {
      ASSERT_TRUE(set.Validate());
    }
  }
  ASSERT_TRUE(set.Validate());
  EXPECT_EQ(set.Count(), ref.size());
  for (uintptr_t i = 0; i < 3000; ++i) {
    uintptr_t p = 0x10000 + i * 64;
    EXPECT_EQ(set.Contains(Fake(p)), ref.count(p) == 1) << p;
  }
  size_t seen = 0;
  set.ForEach([&](QBObjectBase* o) {
    ++seen;
    EXPECT_EQ(ref.count(reinterpret_cast<uintptr_t>(o)), 1u);
  });
  EXPECT_EQ(seen, ref.size());
}

TEST(GCObjectSet, InsertTwiceKeepsOneEntryAndNullIsIgnored) {
  CGCObjectSet set;
  set.Insert(Fake(0x1000));
  set.Insert(Fake(0x1000));
  set.Insert(nullptr);
  EXPECT_EQ(set.Count(), 1u);
  EXPECT_FALSE(set.Erase(Fake(0x2000)));
  EXPECT_FALSE(set.Contains(nullptr));
}

TEST(GCObjectSet, GrowsPastThresholdAndShrinksWhenSparse) {
  CGCObjectSet set;
  EXPECT_EQ(set.Capacity(), 16u);
  // Threshold 9: the tenth insert still fits, the eleventh sees count 10 > 9 and doubles first.
  for (uintptr_t i = 1; i <= 10; ++i) set.Insert(Fake(i * 64));
  EXPECT_EQ(set.Capacity(), 16u);
  set.Insert(Fake(11 * 64));
  EXPECT_EQ(set.Capacity(), 32u);

  for (uintptr_t i = 12; i <= 1000; ++i) set.Insert(Fake(i * 64));
  uint32_t big = set.Capacity();
  EXPECT_GE(big, 1024u);
  EXPECT_FALSE(set.ShrinkIfSparse());  // far more than one sixteenth full
  for (uintptr_t i = 1; i <= 990; ++i) ASSERT_TRUE(set.Erase(Fake(i * 64)));
  ASSERT_EQ(set.Count(), 10u);
  EXPECT_TRUE(set.ShrinkIfSparse());
  EXPECT_EQ(set.Capacity(), 16u);  // max(16, 10 * 1.67) rounded up to a power of two
  EXPECT_TRUE(set.Validate());
  for (uintptr_t i = 991; i <= 1000; ++i) EXPECT_TRUE(set.Contains(Fake(i * 64)));
  EXPECT_FALSE(set.ShrinkIfSparse());  // already at the minimum
}

TEST(GCObjectSet, ClearKeepsCapacity) {
  CGCObjectSet set;
  for (uintptr_t i = 1; i <= 100; ++i) set.Insert(Fake(i * 64));
  uint32_t cap = set.Capacity();
  set.Clear();
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_EQ(set.Capacity(), cap);
  EXPECT_FALSE(set.Contains(Fake(64)));
  set.Insert(Fake(64));
  EXPECT_TRUE(set.Contains(Fake(64)));
}

}  // namespace

}  // namespace gc_object_set_test
