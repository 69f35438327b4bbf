// Removal from an object's variable map: after any mix of inserts and removals every remaining id
// is found with its own cell (by the full search and the inline one), removed ids are not, and
// the count matches, checked against a standard map as the reference (ids chosen so that probe
// runs collide and wrap).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "value/rvalue.h"
#include "value/var_map.h"
#include "var_map_cells.h"

namespace var_map_remove_test {

namespace {

void ExpectSame(const CObjectVarMap& map, const std::map<int32_t, RValue*>& reference,
                int32_t idLimit) {
  ASSERT_EQ(map.Count(), static_cast<int32_t>(reference.size()));
  for (int32_t id = 0; id < idLimit; ++id) {
    const auto it = reference.find(100000 + id);
    RValue* const expected = it == reference.end() ? nullptr : it->second;
    EXPECT_EQ(test::CellOf(map.Find(100000 + id)), expected) << id;
    // The inline look-up, which ends at an empty place after a home holding another id.
    EXPECT_EQ(test::CellOf(map.FindHomeFirst(100000 + id)), expected) << id;
  }
}

TEST(VarMapRemove, MatchesAReferenceMapOverRandomInsertsAndRemovals) {
  for (const int32_t idLimit : {6, 40, 300}) {
    CObjectVarMap map;
    std::map<int32_t, RValue*> reference;
    std::vector<RValue> cells(static_cast<size_t>(idLimit));
    std::mt19937 random(static_cast<uint32_t>(idLimit));
    for (int32_t round = 0; round < 4000; ++round) {
      const int32_t id = 100000 + static_cast<int32_t>(random() % static_cast<uint32_t>(idLimit));
      RValue* cell = &cells[static_cast<size_t>(id - 100000)];
      if (random() % 3 != 0) {
        if (reference.count(id) == 0) {
          ASSERT_TRUE(test::PutCell(map, id, cell));
          reference[id] = cell;
        }
      } else {
        const auto it = reference.find(id);
        EXPECT_EQ(test::TakeCell(map, id), it == reference.end() ? nullptr : it->second);
        if (it != reference.end()) reference.erase(it);
      }
      if (round % 97 == 0) ExpectSame(map, reference, idLimit);
    }
    ExpectSame(map, reference, idLimit);
  }
}

// An inline cache's check of a remembered entry compares the id alone, so every entry left
// behind by a removal (or never used) must read as empty: over inserts, removals and growth,
// with id 0 among the ids (an empty entry's id), each id is answered at the entry holding it and
// at no other, and an id the map lost is answered nowhere, whatever entry a cache remembers.
TEST(VarMapRemove, TheCacheCheckAnswersOnlyTheEntryHoldingTheId) {
  for (const int32_t idLimit : {6, 40}) {
    SCOPED_TRACE(idLimit);
    CObjectVarMap map;
    std::map<int32_t, RValue*> reference;
    std::vector<RValue> cells(static_cast<size_t>(idLimit));
    std::mt19937 random(static_cast<uint32_t>(idLimit) + 11u);
    // Ids 0 .. idLimit-2 and the one id whose hash would be 0 (it is stored under hash 1).
    const auto idOf = [idLimit](int32_t n) { return n == idLimit - 1 ? 0x7174D0AF : n; };
    for (int32_t round = 0; round < 3000; ++round) {
      const int32_t n = static_cast<int32_t>(random() % static_cast<uint32_t>(idLimit));
      const int32_t id = idOf(n);
      if (random() % 3 != 0) {
        if (reference.count(id) == 0) {
          ASSERT_TRUE(test::PutCell(map, id, &cells[static_cast<size_t>(n)]));
          reference[id] = &cells[static_cast<size_t>(n)];
        }
      } else {
        reference.erase(id);
        test::TakeCell(map, id);
      }
      if (round % 31 != 0) continue;
      for (int32_t k = 0; k < idLimit; ++k) {
        const int32_t probe = idOf(k);
        const auto it = reference.find(probe);
        const int32_t holding = map.EntryOf(probe);
        ASSERT_EQ(holding >= 0, it != reference.end()) << probe;
        for (int32_t entry = 0; entry < map.Capacity(); ++entry) {
          RValue* expected = entry == holding ? it->second : nullptr;
          ASSERT_EQ(test::CellOf(map.FindAtEntry(static_cast<uint32_t>(entry), probe)), expected)
              << "id " << probe << " entry " << entry;
        }
      }
    }
  }
}

TEST(VarMapRemove, EmptyingTheMapLeavesNoEntryBehind) {
  CObjectVarMap map;
  RValue cells[12]{};
  for (int32_t i = 0; i < 12; ++i) ASSERT_TRUE(test::PutCell(map, 100000 + i * 8, &cells[i]));
  for (int32_t i = 11; i >= 0; --i) EXPECT_EQ(test::TakeCell(map, 100000 + i * 8), &cells[i]);
  EXPECT_EQ(map.Count(), 0);
  int32_t live = 0;
  map.ForEach([&live](CObjectVarMap::Entry&) { ++live; });
  EXPECT_EQ(live, 0);
  EXPECT_EQ(test::TakeCell(map, 100000), nullptr);
  CObjectVarMap unused(8);
  EXPECT_EQ(test::TakeCell(unused, 5), nullptr);
}

}  // namespace

}  // namespace var_map_remove_test
