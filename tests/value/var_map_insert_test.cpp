// Insertion into an object's variable map: the inline insert at an empty home entry must leave
// exactly the layout the full insert leaves (the walk order is the order scripts see members in),
// and a first entry array reused from the record pool must read as empty whatever it held.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "value/rvalue.h"
#include "value/var_map.h"
#include "var_map_cells.h"

namespace var_map_insert_test {

namespace {

std::vector<std::pair<int32_t, RValue*>> Walk(CObjectVarMap& map) {
  std::vector<std::pair<int32_t, RValue*>> order;
  map.ForEach(
      [&order](CObjectVarMap::Entry& e) { order.emplace_back(e.id, test::CellOf(&e.value)); });
  return order;
}

// Two maps take the same ids in the same order, one through Insert alone and one through
// InsertAtHome first (Insert when it declines): after every insert both walk alike. Ids are drawn
// from small ranges so that home entries collide, and the maps grow several times.
TEST(VarMapInsert, InsertAtHomeLeavesTheLayoutOfInsert) {
  for (const int32_t idRange : {8, 24, 200, 5000}) {
    SCOPED_TRACE(idRange);
    CObjectVarMap plain;
    CObjectVarMap fast;
    std::vector<RValue> cells(static_cast<size_t>(idRange));
    std::vector<bool> added(static_cast<size_t>(idRange), false);
    std::mt19937 random(static_cast<uint32_t>(idRange) * 7u + 1u);
    int32_t viaHome = 0;
    for (int32_t n = 0; n < 60 && n < idRange; ++n) {
      int32_t slot;
      do {
        slot = static_cast<int32_t>(random() % static_cast<uint32_t>(idRange));
      } while (added[static_cast<size_t>(slot)]);
      added[static_cast<size_t>(slot)] = true;
      const int32_t id = 100000 + slot;
      RValue* cell = &cells[static_cast<size_t>(slot)];
      ASSERT_TRUE(test::PutCell(plain, id, cell));
      if (test::PutCellAtHome(fast, id, cell)) {
        ++viaHome;
      } else {
        ASSERT_TRUE(test::PutCell(fast, id, cell));
      }
      ASSERT_EQ(Walk(fast), Walk(plain)) << "after id " << id;
      ASSERT_EQ(fast.Capacity(), plain.Capacity());
      ASSERT_EQ(test::CellOf(fast.Find(id)), cell);
    }
    EXPECT_GT(viaHome, 0);
  }
}

// A map whose first entry came from InsertFirst is the map Insert alone makes: the same walk after
// every further insert, through the compact map's growth and past it into full tables, every
// member found with its value, for first ids at every home place. InsertFirst declines, changing
// nothing, once the map has a block.
TEST(VarMapInsert, InsertFirstMakesTheMapInsertMakesAndKeepsEveryMemberAsItGrows) {
  for (int32_t first = 0; first < 16; ++first) {
    SCOPED_TRACE(first);
    CObjectVarMap plain;
    CObjectVarMap fast;
    std::vector<RValue> cells(40);
    const int32_t firstId = 200000 + first;
    RValue* value = fast.InsertFirst(firstId, CObjectVarMap::HashOf(firstId));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->v64, 0);
    EXPECT_EQ(value->kind, 0u);
    EXPECT_EQ(value->flags, 0u);
    value->ptr = &cells[0];
    ASSERT_TRUE(test::PutCell(plain, firstId, &cells[0]));
    EXPECT_EQ(fast.Count(), 1);
    EXPECT_EQ(Walk(fast), Walk(plain));
    EXPECT_EQ(fast.InsertFirst(firstId + 1, CObjectVarMap::HashOf(firstId + 1)), nullptr);
    EXPECT_EQ(fast.Count(), 1) << "a declined InsertFirst changes nothing";
    for (int32_t n = 1; n < 40; ++n) {
      const int32_t id = 300000 + n * 7;
      ASSERT_TRUE(test::PutCell(plain, id, &cells[static_cast<size_t>(n)]));
      if (!test::PutCellAtHome(fast, id, &cells[static_cast<size_t>(n)])) {
        ASSERT_TRUE(test::PutCell(fast, id, &cells[static_cast<size_t>(n)]));
      }
      ASSERT_EQ(Walk(fast), Walk(plain)) << "after " << n + 1 << " members";
      ASSERT_EQ(fast.Capacity(), plain.Capacity());
    }
    EXPECT_GE(fast.Capacity(), 4 * CObjectVarMap::kInitialCapacity) << "grew past the compact map";
    EXPECT_EQ(test::CellOf(fast.Find(firstId)), &cells[0]);
    for (int32_t n = 1; n < 40; ++n) {
      EXPECT_EQ(test::CellOf(fast.Find(300000 + n * 7)), &cells[static_cast<size_t>(n)]) << n;
    }
  }
}

// InsertAtHome declines, changing nothing, when the id's home entry is taken (by that id or by
// another) or when the map is due to grow.
TEST(VarMapInsert, InsertAtHomeDeclinesATakenHomeAndAFullMap) {
  CObjectVarMap map;
  RValue a{}, b{};
  ASSERT_TRUE(test::PutCellAtHome(map, 100000, &a));
  EXPECT_FALSE(test::PutCellAtHome(map, 100000, &b)) << "the id itself is at home";
  EXPECT_EQ(test::CellOf(map.Find(100000)), &a);
  EXPECT_EQ(map.Count(), 1);
  // An id whose home is 100000's home entry.
  const int32_t mask = map.Capacity() - 1;
  int32_t twin = 100001;
  while ((CObjectVarMap::HashOf(twin) & mask) != (CObjectVarMap::HashOf(100000) & mask)) ++twin;
  EXPECT_FALSE(test::PutCellAtHome(map, twin, &b));
  EXPECT_EQ(map.Find(twin), nullptr);
  EXPECT_EQ(map.Count(), 1);

  // Fill to the threshold plus one (the most a map holds before it grows): the next insert must
  // grow first, so InsertAtHome declines even for an id whose home is free.
  std::vector<RValue> cells(64);
  int32_t id = 200000;
  while (map.Count() <= map.Threshold()) ASSERT_TRUE(test::PutCell(map, id++, &cells[map.Count()]));
  const int32_t capacity = map.Capacity();
  const int32_t count = map.Count();
  for (int32_t probe = 300000; probe < 300064; ++probe) {
    EXPECT_FALSE(test::PutCellAtHome(map, probe, &b));
  }
  EXPECT_EQ(map.Capacity(), capacity);
  EXPECT_EQ(map.Count(), count);
}

// Maps are made and deleted in turn, so the record pool hands the same entry array out again
// with its old contents: every new map is empty, finds none of the old ids (also through the
// cache check of a remembered entry) and takes them anew.
TEST(VarMapInsert, AReusedEntryArrayReadsAsEmpty) {
  std::vector<RValue> cells(8);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    auto* map = new CObjectVarMap();
    EXPECT_EQ(map->Count(), 0);
    int32_t walked = 0;
    map->ForEach([&walked](CObjectVarMap::Entry&) { ++walked; });
    EXPECT_EQ(walked, 0);
    for (int32_t i = 0; i < 5; ++i) {
      const int32_t id = 100000 + i * 3;
      EXPECT_EQ(map->Find(id), nullptr);
      for (uint32_t entry = 0; entry < 8; ++entry) {
        EXPECT_EQ(map->FindAtEntry(entry, id), nullptr);
      }
    }
    for (int32_t i = 0; i < 5; ++i) ASSERT_TRUE(test::PutCell(*map, 100000 + i * 3, &cells[i]));
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(test::CellOf(map->Find(100000 + i * 3)), &cells[i]);
    EXPECT_EQ(Walk(*map).size(), 5u);
    delete map;
  }
}

// A map emptied for reuse (as a pooled struct keeps it) or cleared answers no cache check: not
// one naming the entry an id had, nor an unfilled cache (entry 0, hash 0) with that id, which
// would otherwise write through a cell already given back.
TEST(VarMapInsert, AnEmptiedMapAnswersNoCacheCheck) {
  for (const bool take : {true, false}) {
    SCOPED_TRACE(take ? "TakeEntries" : "ClearEntries");
    CObjectVarMap map;
    std::vector<RValue> cells(5);
    std::vector<int32_t> ids;
    for (int32_t id = 100000; ids.size() < cells.size(); ++id) ids.push_back(id);
    // One id whose home is place 0, put first so that it holds entry 0, where an unfilled cache
    // looks.
    int32_t atZero = 100100;
    while ((CObjectVarMap::HashOf(atZero) & (map.Capacity() - 1)) != 0) ++atZero;
    ids.front() = atZero;
    for (size_t i = 0; i < ids.size(); ++i) ASSERT_TRUE(test::PutCell(map, ids[i], &cells[i]));
    std::vector<int32_t> where;
    for (int32_t id : ids) where.push_back(map.EntryOf(id));
    ASSERT_EQ(where.front(), 0);
    if (take) {
      map.TakeEntries([](CObjectVarMap::Entry&) {});
    } else {
      map.ClearEntries();
    }
    EXPECT_EQ(map.Count(), 0);
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(map.FindAtEntry(static_cast<uint32_t>(where[i]), ids[i]), nullptr);
      EXPECT_EQ(map.FindAtEntry(0, ids[i]), nullptr);
      EXPECT_EQ(map.FindHomeFirst(ids[i]), nullptr);
    }
  }
}

// A value lives in its entry: inserting other ids leaves it where it is, except when the dense
// array is reallocated to grow (2, 4, 5 entries, then full tables of 10, 20 and 39), and every
// value keeps its payload through all of it. Code that holds a member's cell while members are
// added relies on the first; the second is what such code must look up again for.
TEST(VarMapInsert, AValueStaysInItsEntryUntilTheArrayGrows) {
  CObjectVarMap map;
  std::vector<const RValue*> where;
  int32_t moves = 0;
  for (int32_t n = 0; n < 39; ++n) {
    SCOPED_TRACE(n);
    RValue* value = map.Insert(100000 + n * 5);
    ASSERT_NE(value, nullptr);
    value->v64 = 1000 + n;
    where.push_back(value);
    bool moved = false;
    for (int32_t i = 0; i <= n; ++i) {
      const RValue* found = map.Find(100000 + i * 5);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->v64, 1000 + i);
      if (found != where[static_cast<size_t>(i)]) moved = true;
      where[static_cast<size_t>(i)] = found;
    }
    if (moved) ++moves;
  }
  EXPECT_EQ(moves, 5) << "the values moved on inserts that did not grow the array";
}

// The map keeps its own bookkeeping beside the values, so values written in full (every bit of
// payload, flags and kind set, as a member holding any kind may be) leave it whole: through
// growth from compact to full tables, removals and emptying, every id is found with its value,
// the count is right and the walk visits each live id once.
TEST(VarMapInsert, ValuesWrittenInFullLeaveTheMapWhole) {
  for (const int32_t members : {2, 5, 6, 40}) {
    SCOPED_TRACE(members);
    CObjectVarMap map;
    const auto idOf = [](int32_t i) { return 100000 + i * 7; };
    const auto fill = [](RValue* v, int32_t i) {
      std::memset(v, 0xFF, sizeof(RValue));
      v->v32 = i;
    };
    for (int32_t i = 0; i < members; ++i) {
      RValue* v = i % 2 == 0 ? map.InsertAtHome(idOf(i)) : nullptr;
      if (v == nullptr) v = map.Insert(idOf(i));
      ASSERT_NE(v, nullptr);
      fill(v, i);
    }
    const auto expectLive = [&](const std::vector<bool>& live) {
      int32_t count = 0;
      for (int32_t i = 0; i < members; ++i) {
        const RValue* found = map.Find(idOf(i));
        if (!live[static_cast<size_t>(i)]) {
          EXPECT_EQ(found, nullptr) << i;
          continue;
        }
        ++count;
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found->v32, i);
        EXPECT_EQ(found->flags, 0xFFFFFFFFu);
        EXPECT_EQ(found->kind, 0xFFFFFFFFu);
        EXPECT_EQ(map.FindHomeFirst(idOf(i)), found);
      }
      EXPECT_EQ(map.Count(), count);
      int32_t walked = 0;
      map.ForEach([&](CObjectVarMap::Entry& e) {
        ++walked;
        EXPECT_EQ(e.value.v32, (e.id - 100000) / 7);
      });
      EXPECT_EQ(walked, count);
    };
    std::vector<bool> live(static_cast<size_t>(members), true);
    expectLive(live);
    for (int32_t i = 0; i < members; i += 2) {
      RValue taken{};
      ASSERT_TRUE(map.Remove(idOf(i), &taken));
      EXPECT_EQ(taken.v32, i);
      live[static_cast<size_t>(i)] = false;
    }
    expectLive(live);
    const int32_t capacity = map.Capacity();
    map.ClearEntries();
    EXPECT_EQ(map.Capacity(), capacity);
    expectLive(std::vector<bool>(static_cast<size_t>(members), false));
    for (int32_t i = 0; i < members; ++i) {
      RValue* v = map.Insert(idOf(i));
      ASSERT_NE(v, nullptr);
      fill(v, i);
    }
    expectLive(std::vector<bool>(static_cast<size_t>(members), true));
  }
}

}  // namespace

}  // namespace var_map_insert_test
