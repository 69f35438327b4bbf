// The struct record pools: which records they serve, reuse and release, alignment, and that a
// released record is still reported when used under AddressSanitizer.
#include "value/object_block_pool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/sanitizers.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "value/value_cell_pool.h"
#include "value/var_map.h"
#include "var_map_cells.h"
#include "value/variable_names.h"

namespace object_block_pool_test {

namespace {

bool AlignedTo(const void* p, size_t n) { return reinterpret_cast<uintptr_t>(p) % n == 0; }

TEST(ObjectBlockPoolTest, ServesOnlyItsTwoSizesAlignedAndReusesReleasedCells) {
  for (size_t size : {size_t{0}, size_t{16}, size_t{31}, size_t{33}, size_t{80}, size_t{127},
                      size_t{129}, size_t{256}}) {
    EXPECT_EQ(ObjectBlock_Alloc(size), nullptr) << size;
  }
  for (size_t size : {kObjectBlockSmall, kObjectBlockLarge}) {
    const ObjectBlockStats before = ObjectBlock_GetStats();
    void* a = ObjectBlock_Alloc(size);
    void* b = ObjectBlock_Alloc(size);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(AlignedTo(a, size) && AlignedTo(b, size)) << size;
    std::memset(a, 0xAB, size);  // the whole cell is usable
    std::memset(b, 0xCD, size);
    const ObjectBlockStats held = ObjectBlock_GetStats();
    const int64_t inUse = size == kObjectBlockSmall ? held.smallInUse - before.smallInUse
                                                    : held.largeInUse - before.largeInUse;
    EXPECT_EQ(inUse, 2);
    ObjectBlock_Free(a, size);
    EXPECT_EQ(ObjectBlock_Alloc(size), a) << "the last released cell is handed out first";
    ObjectBlock_Free(b, size);
    ObjectBlock_Free(a, size);
    ObjectBlock_Free(nullptr, size);  // ignored
    const ObjectBlockStats after = ObjectBlock_GetStats();
    EXPECT_EQ(after.smallInUse, before.smallInUse);
    EXPECT_EQ(after.largeInUse, before.largeInUse);
    EXPECT_EQ(after.smallFree + after.largeFree, held.smallFree + held.largeFree + 2);
  }
}

// A pair is one small and one large cell, each from its own pool and aligned to its size. A new
// map's first block is a two-entry cell of the sized pools and no record, empty, works as any
// map, and its delete returns every cell it took.
TEST(ObjectBlockPoolTest, APairTakesOneCellOfEachSizeAndAMapReturnsBoth) {
  const ObjectBlockStats before = ObjectBlock_GetStats();
  void* small = nullptr;
  void* large = nullptr;
  ASSERT_TRUE(ObjectBlock_AllocPair(&small, &large));
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_TRUE(AlignedTo(small, kObjectBlockSmall));
  EXPECT_TRUE(AlignedTo(large, kObjectBlockLarge));
  ObjectBlockStats during = ObjectBlock_GetStats();
  EXPECT_EQ(during.smallInUse, before.smallInUse + 1);
  EXPECT_EQ(during.largeInUse, before.largeInUse + 1);
  ObjectBlock_Free(small, kObjectBlockSmall);
  ObjectBlock_Free(large, kObjectBlockLarge);

  for (int round = 0; round < 3; ++round) {  // later rounds reuse the cells just released
    auto* map = new CObjectVarMap();
    ASSERT_TRUE(map->MakeInitial());
    during = ObjectBlock_GetStats();
    EXPECT_EQ(during.smallInUse, before.smallInUse) << "a map takes no record cell of its own";
    EXPECT_EQ(during.largeInUse, before.largeInUse) << "a new map's entries are no record cell";
    EXPECT_EQ(during.bytesInUse,
              before.bytesInUse + static_cast<int64_t>(2 * sizeof(CObjectVarMap::Entry)));
    EXPECT_EQ(map->Capacity(), CObjectVarMap::kInitialCapacity);
    EXPECT_EQ(map->Count(), 0);
    RValue cells[6]{};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(map->Find(100000 + i), nullptr);
    // The sixth grows the map once.
    for (int32_t i = 0; i < 6; ++i) ASSERT_TRUE(test::PutCell(*map, 100000 + i, &cells[i]));
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(test::CellOf(map->Find(100000 + i)), &cells[i]);
    EXPECT_EQ(map->Capacity(), 2 * CObjectVarMap::kInitialCapacity);
    delete map;
    const ObjectBlockStats after = ObjectBlock_GetStats();
    EXPECT_EQ(after.smallInUse, before.smallInUse);
    EXPECT_EQ(after.largeInUse, before.largeInUse);
  }
}

TEST(ObjectBlockPoolTest, WhenTheFreeCellsRunOutANewChunkIsCut) {
  // Take every free cell, so that the next request needs a new chunk; the cells of both chunks
  // are distinct and usable, and all of them go back.
  const int64_t freeCells = ObjectBlock_GetStats().largeFree;
  std::vector<void*> taken;
  taken.reserve(static_cast<size_t>(freeCells) + 2);
  for (int64_t i = 0; i < freeCells; ++i) taken.push_back(ObjectBlock_Alloc(kObjectBlockLarge));
  EXPECT_EQ(ObjectBlock_GetStats().largeFree, 0);
  void* fresh = ObjectBlock_Alloc(kObjectBlockLarge);
  ASSERT_NE(fresh, nullptr);
  EXPECT_GT(ObjectBlock_GetStats().largeFree, 0);
  std::memset(fresh, 0x11, kObjectBlockLarge);
  for (void* p : taken) EXPECT_NE(p, fresh);
  taken.push_back(fresh);
  const ObjectBlockStats held = ObjectBlock_GetStats();
  for (void* p : taken) ObjectBlock_Free(p, kObjectBlockLarge);
  EXPECT_EQ(ObjectBlock_GetStats().largeInUse, held.largeInUse - static_cast<int64_t>(taken.size()));
  EXPECT_EQ(ObjectBlock_GetStats().largeFree, held.largeFree + static_cast<int64_t>(taken.size()));
}

// Cells a thread keeps of its own count as free, and go back to the pools when the thread ends:
// two threads taking records and map blocks at once, and returning some at once (past several
// runs and batches of each), never get one cell twice, the cells in use are exactly those held,
// and when both have ended no cell is lost.
TEST(ObjectBlockPoolTest, TwoThreadsTakeAndReturnCellsAtOnceAndGiveThemBackAtTheirEnd) {
  constexpr int kCells = 5000;
  constexpr size_t kBlock = 2 * sizeof(CObjectVarMap::Entry);  // a new map's first block
  const ObjectBlockStats before = ObjectBlock_GetStats();
  std::vector<void*> records[2];
  std::vector<void*> blocks[2];
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::atomic<bool> end{false};
  auto work = [&](int t) {
    ++started;
    while (started.load() < 2) {
    }
    for (int i = 0; i < kCells; ++i) {
      void* record = ObjectBlock_Alloc(kObjectBlockLarge);
      void* block = ObjectBlock_AllocSizedCell(kBlock);
      if (record == nullptr || block == nullptr) break;
      std::memset(record, 0x40 + t, kObjectBlockLarge);
      std::memset(block, 0x60 + t, kBlock);
      if (i % 5 == 0) {
        ObjectBlock_Free(record, kObjectBlockLarge);
        ObjectBlock_FreeSizedCell(block, kBlock);
      } else {
        records[t].push_back(record);
        blocks[t].push_back(block);
      }
    }
    ++finished;
    while (!end.load()) {  // what the thread keeps stays kept until it ends
    }
  };
  std::thread first(work, 0);
  std::thread second(work, 1);
  while (finished.load() < 2) {
  }
  const ObjectBlockStats during = ObjectBlock_GetStats();
  end = true;
  first.join();
  second.join();
  const int64_t heldEach = kCells - kCells / 5;
  ASSERT_EQ(static_cast<int64_t>(records[0].size() + records[1].size()), 2 * heldEach);
  EXPECT_EQ(during.largeInUse, before.largeInUse + 2 * heldEach);
  EXPECT_EQ(during.bytesInUse,
            before.bytesInUse + 2 * heldEach * static_cast<int64_t>(kObjectBlockLarge + kBlock));
  std::set<void*> distinct;
  for (int t = 0; t < 2; ++t) {
    for (size_t i = 0; i < records[t].size(); ++i) {
      EXPECT_TRUE(distinct.insert(records[t][i]).second) << "a record handed out twice";
      EXPECT_TRUE(distinct.insert(blocks[t][i]).second) << "a map block handed out twice";
      EXPECT_EQ(static_cast<const uint8_t*>(records[t][i])[kObjectBlockLarge - 1], 0x40 + t);
      EXPECT_EQ(static_cast<const uint8_t*>(blocks[t][i])[kBlock - 1], 0x60 + t);
    }
  }
  // The ended threads' kept cells are the pools' again: nothing counts as held that no one holds.
  const ObjectBlockStats ended = ObjectBlock_GetStats();
  EXPECT_EQ(ended.largeInUse, during.largeInUse);
  EXPECT_EQ(ended.largeFree, during.largeFree);
  EXPECT_EQ(ended.bytesInUse, during.bytesInUse);
  for (int t = 0; t < 2; ++t) {
    for (size_t i = 0; i < records[t].size(); ++i) {
      ObjectBlock_Free(records[t][i], kObjectBlockLarge);
      ObjectBlock_FreeSizedCell(blocks[t][i], kBlock);
    }
  }
  const ObjectBlockStats after = ObjectBlock_GetStats();
  EXPECT_EQ(after.largeInUse, before.largeInUse);
  EXPECT_EQ(after.bytesInUse, before.bytesInUse);
  EXPECT_EQ(after.largeFree - before.largeFree, during.largeFree - before.largeFree + 2 * heldEach);
}

// Whether the page holding 'p' is resident.
bool PageResident(const void* p) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char state = 0;
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(page - 1));
  return mincore(start, page, &state) == 0 && (state & 1) != 0;
}

// A pool that has taken four chunks gets its further ones resident at once: the pages of a new
// chunk far below its first cell (cells are cut from the top down) are in memory before any cell
// there is handed out. Every cell taken stays distinct and usable, and all of them go back.
TEST(ObjectBlockPoolTest, AFifthChunkOnComesResident) {
#if !defined(MADV_POPULATE_WRITE)
  GTEST_SKIP() << "no way to ask for resident pages here";
#else
  constexpr size_t kSize = kObjectBlockSizedMax;  // a pool nothing else in this test uses much
  std::vector<void*> taken;
  int chunksAdded = 0;
  void* firstOfNewest = nullptr;
  while (chunksAdded < 5) {
    const int64_t before = ObjectBlock_GetStats().chunkBytes;
    void* cell = ObjectBlock_AllocSizedCell(kSize);
    ASSERT_NE(cell, nullptr);
    taken.push_back(cell);
    if (ObjectBlock_GetStats().chunkBytes > before) {
      ++chunksAdded;
      firstOfNewest = cell;
    }
  }
  // Half a chunk below the first cell of the fifth chunk this test made the pool take.
  const auto* below = static_cast<const uint8_t*>(firstOfNewest) - (512 << 10);
  EXPECT_TRUE(PageResident(below)) << "the fifth chunk's pages are resident before use";
  std::set<void*> distinct(taken.begin(), taken.end());
  EXPECT_EQ(distinct.size(), taken.size());
  for (void* p : taken) std::memset(p, 0x5A, kSize);
  const ObjectBlockStats held = ObjectBlock_GetStats();
  for (void* p : taken) ObjectBlock_FreeSizedCell(p, kSize);
  EXPECT_EQ(ObjectBlock_GetStats().bytesInUse,
            held.bytesInUse - static_cast<int64_t>(taken.size() * kSize));
#endif
}

class ObjectRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { VariableTablesInit(8, 8); }
  void TearDown() override {
    QBObjectBase_DrainPools();
    VariableTablesFree();
  }
};

// A plain object is a record cell, a small map's block (sized to its members) and a function
// object cells of the sized pools of their own sizes; a block that outgrew the compact map is none
// of these.
TEST_F(ObjectRecordsTest, PlainObjectsAndSmallMapsLiveInThePoolsOthersDoNot) {
  const ObjectBlockStats before = ObjectBlock_GetStats();
  auto* plain = new QBObjectBase(0, kKindUnset);
  EXPECT_TRUE(AlignedTo(plain, kObjectBlockLarge));
  EXPECT_EQ(ObjectBlock_GetStats().largeInUse, before.largeInUse + 1);
  auto* function = new CScriptRef(0, kKindUnset, false);
  EXPECT_EQ(ObjectBlock_GetStats().largeInUse, before.largeInUse + 1);
  const ObjectBlockStats held = ObjectBlock_GetStats();
  EXPECT_EQ(held.bytesInUse, before.bytesInUse + static_cast<int64_t>(kObjectBlockLarge) +
                                 static_cast<int64_t>(ObjectBlock_SizedCellFor(sizeof(CScriptRef))));

  // A block of two entries (sized pool) on the first member, and no map record.
  RValue* first = plain->GetSlot(VariableIdByNameOrAdd("m0"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ObjectBlock_GetStats().smallInUse, before.smallInUse);
  EXPECT_EQ(ObjectBlock_GetStats().largeInUse, before.largeInUse + 1);
  EXPECT_EQ(ObjectBlock_GetStats().bytesInUse,
            held.bytesInUse + static_cast<int64_t>(2 * sizeof(CObjectVarMap::Entry)));
  first->kind = kKindReal;
  first->val = 7;
  // The sixth member doubles the map: its packed array goes back to the pool.
  for (int i = 1; i < 6; ++i) {
    RValue* cell = plain->GetSlot(VariableIdByNameOrAdd(("m" + std::to_string(i)).c_str()));
    ASSERT_NE(cell, nullptr);
    cell->kind = kKindReal;
    cell->val = i;
  }
  EXPECT_EQ(plain->varMap.Capacity(), 16);
  EXPECT_EQ(ObjectBlock_GetStats().largeInUse, before.largeInUse + 1);
  EXPECT_EQ(ObjectBlock_GetStats().bytesInUse, held.bytesInUse) << "a full table is no pool cell";
  for (int i = 0; i < 6; ++i) {
    RValue* cell = plain->FindMemberByName(("m" + std::to_string(i)).c_str());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->val, i == 0 ? 7 : i);
  }

  delete function;
  delete plain;
  const ObjectBlockStats after = ObjectBlock_GetStats();
  EXPECT_EQ(after.largeInUse, before.largeInUse);
  EXPECT_EQ(after.bytesInUse, before.bytesInUse);
  EXPECT_EQ(after.smallInUse, before.smallInUse);
}

// A pooled struct keeps its emptied small map: its members live in the map's entries (no value
// cells), their values are released, the map forgets every entry, and the next struct of the
// pool starts with no members.
TEST_F(ObjectRecordsTest, FreeingAStructEmptiesItsKeptMapAndReturnsEveryCell) {
  QBObjectBase* object = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  const int64_t cellsBefore = ValueCellPool_CellsInUse();
  object->AddRealMember("a", 1, 0);
  object->AddRealMember("b", 2, 0);
  object->AddStringMember("c", "text", 0);
  RValue text{};
  text.kind = kKindString;
  text.pRefString = RefString_Create("held", 4);
  object->AddValueMember("d", &text, 0);
  EXPECT_EQ(text.pRefString->refs, 2);
  EXPECT_EQ(object->varMap.Count(), 4);
  EXPECT_EQ(ValueCellPool_CellsInUse(), cellsBefore);
  CObjectVarMap* map = &object->varMap;
  const void* block = map->BlockAddress();
  object->Free(true);
  EXPECT_EQ(ValueCellPool_CellsInUse(), cellsBefore);
  EXPECT_EQ(text.pRefString->refs, 1);
  RValue_Free(&text);
  ASSERT_EQ(object->varMap.BlockAddress(), block);
  EXPECT_EQ(map->Count(), 0);
  EXPECT_EQ(map->Capacity(), 8);
  int visited = 0;
  map->ForEach([&visited](CObjectVarMap::Entry&) { ++visited; });
  EXPECT_EQ(visited, 0);

  QBObjectBase* again = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  EXPECT_EQ(again, object);
  EXPECT_FALSE(again->HasMember("a"));
  EXPECT_FALSE(again->HasMember("c"));
  again->Free(true);
}

#if defined(KR_TEST_ASAN)
TEST(ObjectBlockPoolDeathTest, UseOfAReleasedObjectIsReported) {
  EXPECT_DEATH(
      {
        auto* object = new QBObjectBase(0, kKindUnset);
        delete object;
        volatile uint32_t flags = object->flags;
        (void)flags;
      },
      "AddressSanitizer: use-after-");
}

TEST(ObjectBlockPoolDeathTest, CallThroughAReleasedObjectIsReported) {
  EXPECT_DEATH(
      {
        CInstanceBase* object = new QBObjectBase(0, kKindUnset);
        delete object;
        object->GetSlotForWrite(100000);
      },
      "AddressSanitizer: use-after-");
}
#endif

}  // namespace

}  // namespace object_block_pool_test
