// Removal from an object's variable map: after any mix of inserts and removals every remaining id
// is found with its own cell, removed ids are not, and the count matches, checked against a
// standard map as the reference (ids chosen so that probe runs collide and wrap).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "value/rvalue.h"
#include "value/var_map.h"

namespace {

void ExpectSame(const CObjectVarMap& map, const std::map<int32_t, RValue*>& reference,
                int32_t idLimit) {
  ASSERT_EQ(map.Count(), static_cast<int32_t>(reference.size()));
  for (int32_t id = 0; id < idLimit; ++id) {
    const auto it = reference.find(100000 + id);
    EXPECT_EQ(map.Find(100000 + id), it == reference.end() ? nullptr : it->second) << id;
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
          ASSERT_TRUE(map.Insert(id, cell));
          reference[id] = cell;
        }
      } else {
        const auto it = reference.find(id);
        EXPECT_EQ(map.Remove(id), it == reference.end() ? nullptr : it->second);
        if (it != reference.end()) reference.erase(it);
      }
      if (round % 97 == 0) ExpectSame(map, reference, idLimit);
    }
    ExpectSame(map, reference, idLimit);
  }
}

TEST(VarMapRemove, EmptyingTheMapLeavesNoEntryBehind) {
  CObjectVarMap map;
  RValue cells[12]{};
  for (int32_t i = 0; i < 12; ++i) ASSERT_TRUE(map.Insert(100000 + i * 8, &cells[i]));
  for (int32_t i = 11; i >= 0; --i) EXPECT_EQ(map.Remove(100000 + i * 8), &cells[i]);
  EXPECT_EQ(map.Count(), 0);
  int32_t live = 0;
  map.ForEach([&live](CObjectVarMap::Entry&) { ++live; });
  EXPECT_EQ(live, 0);
  EXPECT_EQ(map.Remove(100000), nullptr);
  CObjectVarMap unused(8);
  EXPECT_EQ(unused.Remove(5), nullptr);
}

}  // namespace
