// GCSlotTable: slots handed out never fall inside a running cycle's protected range, freed slots
// are reused, and growth keeps enough room outside the range.
#include "value/gc_slot_table.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace gc_slot_table_test {

namespace {

QBObjectBase* Fake(uintptr_t p) { return reinterpret_cast<QBObjectBase*>(p * 64); }

TEST(GCSlotTable, EmptyTableGrowsAndHandsOutLowIndicesFirst) {
  GCSlotTable t;
  EXPECT_EQ(t.Add(Fake(1), 0, 0), 0);
  EXPECT_EQ(t.Add(Fake(2), 0, 0), 1);
  EXPECT_EQ(t.Add(Fake(3), 0, 0), 2);
  EXPECT_GT(t.Capacity(), 0);
  EXPECT_EQ(t.liveCount, 3);
}

// Each growth copies the slots it had and adds null ones: over many growths, with holes, every
// object stays at its index and every other slot reads null, and Reset leaves no slots.
TEST(GCSlotTable, GrowthKeepsEveryObjectAtItsIndexAndAddsNullSlots) {
  GCSlotTable t;
  constexpr uintptr_t kObjects = 100'000;
  std::vector<int32_t> index(kObjects + 1);
  std::vector<int32_t> capacities;
  for (uintptr_t i = 1; i <= kObjects; ++i) {
    index[i] = t.Add(Fake(i), 0, 0);
    if (capacities.empty() || capacities.back() != t.Capacity()) capacities.push_back(t.Capacity());
    if (i % 3 == 0) t.Remove(index[i - 1]);  // holes that growth must keep as they are
  }
  EXPECT_GT(capacities.size(), 10u) << "the table grew many times";
  std::set<int32_t> live;
  for (uintptr_t i = 1; i <= kObjects; ++i) {
    if (i % 3 == 2) continue;  // removed
    ASSERT_EQ(t.slots[static_cast<size_t>(index[i])], Fake(i)) << i;
    live.insert(index[i]);
  }
  for (int32_t s = 0; s < t.Capacity(); ++s) {
    if (live.count(s) == 0) ASSERT_EQ(t.slots[static_cast<size_t>(s)], nullptr) << s;
  }
  EXPECT_EQ(t.liveCount, static_cast<int32_t>(live.size()));
  t.Reset();
  EXPECT_EQ(t.Capacity(), 0);
  EXPECT_EQ(t.Add(Fake(1), 0, 0), 0);
  EXPECT_EQ(t.slots[0], Fake(1));
}

TEST(GCSlotTable, RemovedSlotIsReused) {
  GCSlotTable t;
  for (uintptr_t i = 1; i <= 10; ++i) t.Add(Fake(i), 0, 0);
  t.Remove(4);
  EXPECT_EQ(t.liveCount, 9);
  EXPECT_EQ(t.slots[4], nullptr);
  EXPECT_EQ(t.Add(Fake(99), 0, 0), 4);
}

TEST(GCSlotTable, NeverHandsOutAnIndexInsideTheProtectedRange) {
  struct Row {
    int32_t lo, hi;
  };
  const Row rows[] = {{0, 64}, {10, 50}, {0, 1}, {30, 64}, {5, 200}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "[" << r.lo << ", " << r.hi << ")");
    GCSlotTable t;
    std::vector<int32_t> idx;
    for (uintptr_t i = 1; i <= 64; ++i) idx.push_back(t.Add(Fake(i), 0, 0));
    // Free every other slot, inside and outside the range, then allocate during the "cycle".
    for (int32_t i = 0; i < 64; i += 2) t.Remove(i);
    for (uintptr_t i = 100; i < 400; ++i) {
      int32_t got = t.Add(Fake(i), r.lo, r.hi);
      ASSERT_FALSE(got >= r.lo && got < r.hi) << got;
      ASSERT_EQ(t.slots[static_cast<size_t>(got)], Fake(i));
    }
    EXPECT_EQ(t.liveCount, 32 + 300);
  }
}

TEST(GCSlotTable, MatchesReferenceUnderRandomUse) {
  std::mt19937 rng(7);
  GCSlotTable t;
  std::set<int32_t> used;
  uintptr_t next = 1;
  for (int step = 0; step < 20000; ++step) {
    int32_t lo = 0, hi = 0;
    if (step % 5 == 0 && t.Capacity() > 8) {
      lo = static_cast<int32_t>(rng() % static_cast<uint32_t>(t.Capacity()));
      hi = lo + static_cast<int32_t>(rng() % 64);
    }
    if (used.empty() || rng() % 3 != 0) {
      int32_t got = t.Add(Fake(next++), lo, hi);
      ASSERT_FALSE(hi > lo && got >= lo && got < hi);
      ASSERT_TRUE(used.insert(got).second) << "slot handed out twice: " << got;
    } else {
      auto it = used.begin();
      std::advance(it, rng() % used.size());
      t.Remove(*it);
      used.erase(it);
    }
    ASSERT_EQ(t.liveCount, static_cast<int32_t>(used.size()));
  }
  int32_t occupied = 0;
  for (QBObjectBase* o : t.slots) occupied += o != nullptr;
  EXPECT_EQ(occupied, t.liveCount);
}

// AddUnprotected hands out exactly the slots Add without a range does, also when the top of the
// free-index stack is stale (its slot filled again, as compaction fills holes) or the stack was
// dropped: two tables driven the same way stay equal.
TEST(GCSlotTable, AddUnprotectedMatchesAddWithoutRange) {
  std::mt19937 rng(11);
  GCSlotTable plain;
  GCSlotTable quick;
  std::vector<int32_t> used;
  uintptr_t next = 1;
  for (int step = 0; step < 20000; ++step) {
    const uint32_t pick = rng() % 16;
    if (used.empty() || pick < 9) {
      const int32_t a = plain.Add(Fake(next), 0, 0);
      const int32_t b = quick.AddUnprotected(Fake(next));
      ++next;
      ASSERT_EQ(a, b) << "step " << step;
      used.push_back(a);
    } else if (pick < 14) {
      const size_t at = rng() % used.size();
      plain.Remove(used[at]);
      quick.Remove(used[at]);
      used.erase(used.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (pick == 14) {
      // A freed slot filled behind the stack's back: its index stays on the stack, stale.
      const size_t at = rng() % used.size();
      const int32_t slot = used[at];
      for (GCSlotTable* t : {&plain, &quick}) {
        t->Remove(slot);
        t->slots[static_cast<size_t>(slot)] = Fake(next);
        ++t->liveCount;
      }
      ++next;
    } else {
      plain.ForgetFreeIndices();
      quick.ForgetFreeIndices();
    }
    ASSERT_EQ(plain.liveCount, quick.liveCount);
    ASSERT_EQ(plain.Capacity(), quick.Capacity());
  }
  EXPECT_EQ(plain.slots, quick.slots);
}

// Whether the page holding 'p' is resident.
bool PageResident(const void* p) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char state = 0;
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(page - 1));
  return mincore(start, page, &state) == 0 && (state & 1) != 0;
}

// The free-index stack: pushes past its room grow it with every index kept, an insertion keeps
// the order on both sides of it, and room reserved for millions of indices (what a table grown
// for millions of objects reserves) is not resident until indices are pushed there.
TEST(GCSlotTable, TheFreeIndexStackGrowsInsertsAndReservesWithoutWriting) {
  GCIndexStack stack;
  for (int32_t i = 0; i < 100; ++i) stack.push_back(i);
  const int32_t inserted[] = {1000, 1001, 1002};
  stack.InsertAt(10, inserted, 3);
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 10; ++i) expected.push_back(i);
  expected.insert(expected.end(), {1000, 1001, 1002});
  for (int32_t i = 10; i < 100; ++i) expected.push_back(i);
  EXPECT_EQ(std::vector<int32_t>(stack.begin(), stack.end()), expected);

  constexpr size_t kRoom = size_t{1} << 22;
  stack.reserve(kRoom);
  ASSERT_GE(static_cast<size_t>(stack.RoomEnd() - stack.begin()), kRoom);
  EXPECT_EQ(std::vector<int32_t>(stack.begin(), stack.end()), expected) << "reserve kept them";
  const int32_t* far = stack.begin() + kRoom / 2;
  EXPECT_FALSE(PageResident(far)) << "reserved room was written";
  while (stack.size() < kRoom / 2 + 1) stack.push_back(static_cast<int32_t>(stack.size()));
  EXPECT_TRUE(PageResident(far));
  std::vector<int32_t> popped;
  for (int i = 0; i < 3; ++i) {
    popped.push_back(stack.back());
    stack.pop_back();
  }
  EXPECT_EQ(popped, (std::vector<int32_t>{static_cast<int32_t>(kRoom / 2),
                                          static_cast<int32_t>(kRoom / 2 - 1),
                                          static_cast<int32_t>(kRoom / 2 - 2)}));
  stack.Release();
  EXPECT_TRUE(stack.empty());
}

TEST(GCSlotTable, GrowsWhenOnlyTheProtectedRangeHasRoom) {
  GCSlotTable t;
  for (uintptr_t i = 1; i <= 64; ++i) t.Add(Fake(i), 0, 0);
  int32_t cap = t.Capacity();
  for (int32_t i = 0; i < 32; ++i) t.Remove(i);  // every free slot is inside [0, 32)
  int32_t got = t.Add(Fake(500), 0, 32);
  EXPECT_GE(got, 32);
  EXPECT_GT(t.Capacity(), cap);
}

// Growth hands out its new slots lowest first, before any slot freed earlier, and slots freed
// after it before its own; it writes no list of the new indices, so a table grown for millions
// of objects costs their pointers only. A second growth while slots of the first are left keeps
// those after its own, in order.
TEST(GCSlotTable, GrowthHandsOutItsSlotsInOrderWithoutListingThem) {
  GCSlotTable t;
  for (uintptr_t i = 1; i <= 64; ++i) t.AddUnprotected(Fake(i));
  t.Remove(5);
  ASSERT_EQ(t.Add(Fake(100), 0, 10), 64) << "a protected range of 10 grows the full table";
  const int32_t cap = t.Capacity();
  EXPECT_LE(t.freeIndices.size(), 1u) << "growth wrote the new indices";
  t.Remove(64);
  std::vector<int32_t> order;
  for (uintptr_t i = 0; i < static_cast<uintptr_t>(cap - 64 + 1); ++i) {
    order.push_back(i % 2 == 0 ? t.AddUnprotected(Fake(200 + i)) : t.Add(Fake(200 + i), 0, 0));
  }
  std::vector<int32_t> expected{64};  // freed after the growth: on top
  for (int32_t i = 65; i < cap; ++i) expected.push_back(i);
  expected.push_back(5);  // freed before it: below its slots
  EXPECT_EQ(order, expected);
  EXPECT_EQ(t.liveCount, cap);

  // Full again: leave slots of one growth untaken while another comes.
  GCSlotTable u;
  for (uintptr_t i = 1; i <= 64; ++i) u.AddUnprotected(Fake(i));
  ASSERT_EQ(u.AddUnprotected(Fake(65)), 64);
  const int32_t firstCap = u.Capacity();
  ASSERT_EQ(u.Add(Fake(66), 0, firstCap), firstCap) << "a range over the whole table grows it";
  const int32_t secondCap = u.Capacity();
  std::vector<int32_t> taken;
  for (int32_t i = 0; i < secondCap - firstCap - 1 + firstCap - 65; ++i) {
    taken.push_back(u.AddUnprotected(Fake(300 + static_cast<uintptr_t>(i))));
  }
  std::vector<int32_t> want;
  for (int32_t i = firstCap + 1; i < secondCap; ++i) want.push_back(i);
  for (int32_t i = 65; i < firstCap; ++i) want.push_back(i);
  EXPECT_EQ(taken, want);
}

// Growth leaves its new slots as the block came, which must read null: after each of several
// growths, and after a reset of a full table and a growth again, every slot no object took is
// empty (a kept block would show the pointers stored before the reset).
TEST(GCSlotTable, SlotsNoObjectTookReadNullAcrossGrowthAndReset) {
  GCSlotTable t;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::set<int32_t> taken;
    for (uintptr_t i = 1; i <= 5000; ++i) {
      taken.insert(t.AddUnprotected(Fake(i)));
      if (i % 1000 == 0 || i == 65) {
        for (int32_t s = 0; s < t.Capacity(); ++s) {
          ASSERT_EQ(t.slots[static_cast<size_t>(s)] != nullptr, taken.count(s) == 1) << s;
        }
      }
    }
    t.Reset();
    EXPECT_EQ(t.Capacity(), 0);
    EXPECT_EQ(t.liveCount, 0);
  }
}

}  // namespace

}  // namespace gc_slot_table_test
