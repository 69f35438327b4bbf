// Container handles and life: lowest-free-slot reuse and table growth, the collector proxy that
// keeps values held only by containers alive across full collections and lets them go once the
// container is cleared, and nested destroys that reach every marked container exactly once.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "ds_test_env.h"
#include "value/gc_slot_table.h"

namespace ds_handles_test {

namespace {

using dstest::DsTest;
using dstest::Marked;
using test::Real;
using test::Str;

using DsHandlesTest = DsTest;

// Test objects are told apart by id across the whole program (the log of freed ids is
// process-wide), so every test uses ids of its own.

int32_t NewMap() { return DsMapPool_Store(new CDS_Map()); }
int32_t NewList() {
  const int32_t h = DsListPool_NewSlot();
  g_DsLists.slots[h] = new CDS_List();
  return h;
}

// Each row: maps to create, handles to destroy, then the handles the next creations get.
TEST_F(DsHandlesTest, CreationTakesTheLowestFreeSlot) {
  struct Case {
    int created;
    std::vector<int32_t> destroyed;
    std::vector<int32_t> next;
  } cases[] = {
      {5, {3}, {3, 5}},
      {5, {1, 3}, {1, 3, 5}},
      {5, {4, 0}, {0, 4, 5}},
      {3, {0, 1, 2}, {0, 1, 2, 3}},
      {0, {}, {0, 1}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < c.created; ++i) ASSERT_EQ(NewMap(), i);
    for (int32_t h : c.destroyed) DsMap_DestroyHandle(h);
    int32_t used = 0;
    EXPECT_EQ(Ds_CountMaps(&used), c.created - static_cast<int32_t>(c.destroyed.size()));
    EXPECT_EQ(used, c.created);  // destroying never shrinks the used length
    std::vector<int32_t> next;
    for (size_t i = 0; i < c.next.size(); ++i) next.push_back(NewMap());
    EXPECT_EQ(next, c.next);
    DS_FreeAll();
    g_DsMaps = {};
  }
}

TEST_F(DsHandlesTest, TablesGrowBySixteenAndRejectBadHandles) {
  for (int i = 0; i < 16; ++i) NewMap();
  EXPECT_EQ(g_DsMaps.Capacity(), 16);
  EXPECT_EQ(NewMap(), 16);
  EXPECT_EQ(g_DsMaps.Capacity(), 32);
  for (int32_t h : {-1, 17, 31, 32, 2147483647, -2147483647 - 1}) {
    EXPECT_EQ(DsMap_Get(h), nullptr) << h;
    EXPECT_EQ(g_DsMaps.Get(h), nullptr) << h;
  }
  EXPECT_NE(DsMap_Get(16), nullptr);
  // Kinds are independent: list 0 and map 0 exist together.
  EXPECT_EQ(NewList(), 0);
  int32_t used = 0;
  EXPECT_EQ(Ds_CountLists(&used), 1);
  EXPECT_EQ(Ds_CountStacks(&used), 0);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(g_DsStacks.NewSlot(), 0);  // every kind's table hands out slots the same way
  EXPECT_EQ(g_DsStacks.NewSlot(), 0);  // reserved, but free until its creator stores there
  EXPECT_EQ(DsStackPool_Get(&used), g_DsStacks.slots.data());
  EXPECT_EQ(used, 1);
  EXPECT_EQ(g_DsStacks.Capacity(), 16);
  EXPECT_EQ(g_DsPriorities.Get(0), nullptr);
}

TEST_F(DsHandlesTest, ProxyAppearsWithTheFirstCollectableValueAndDetachesOnClear) {
  CDS_List list;
  Str text("t");
  const RValue number = Real(1);
  list.Add(&number);
  list.Add(&text.v);
  EXPECT_EQ(list.proxy, nullptr);
  gctest::TestObject* object = gctest::Make(10);
  const RValue struct_ = test::Object(object);
  list.Add(&struct_);
  ASSERT_NE(list.proxy, nullptr);
  DS_GCProxy* proxy = list.proxy;
  EXPECT_EQ(proxy->containerKind, kDsKindList);
  EXPECT_EQ(proxy->objectKind, kObjectKindContainer);
  EXPECT_TRUE(g_pGCObjectContainer->Contains(proxy));
  list.Clear();
  EXPECT_EQ(list.proxy, nullptr);
  EXPECT_EQ(proxy->containerKind, kDsKindDetached);
  EXPECT_FALSE(g_pGCObjectContainer->Contains(proxy));
  GC_Collect();
  EXPECT_TRUE(gctest::Freed(10));
}

// Objects reachable only through containers survive full collections, in every position a
// container holds values; once the containers let go, a collection frees them and the proxies.
TEST_F(DsHandlesTest, ContainerValuesSurviveFullCollections) {
  const int32_t liveBefore = g_GCSlotTable.liveCount;
  CDS_Map map;
  CDS_Map copy;
  CDS_List list;
  const RValue key = test::Object(gctest::Make(1));
  const RValue value = test::Object(gctest::Make(2));
  const RValue element = test::Object(gctest::Make(3));
  const RValue replaced = test::Object(gctest::Make(4));
  const RValue plainKey = Real(7);
  map.Add(&key, &plainKey);
  map.Set(&plainKey, &value);
  list.Add(&element);
  Str filler("x");
  map.Replace(&filler.v, &replaced);
  copy.Copy(&map);
  ASSERT_NE(copy.proxy, nullptr);
  for (int round = 0; round < 3; ++round) {
    GC_Collect();
    for (int id : {1, 2, 3, 4}) ASSERT_FALSE(gctest::Freed(id)) << id << " round " << round;
  }
  map.Clear();
  GC_Collect();
  for (int id : {1, 2, 4}) EXPECT_FALSE(gctest::Freed(id)) << id;  // the copy still holds them
  copy.Clear();
  list.Delete(0);  // the element goes; the proxy stays until the list is cleared
  GC_Collect();
  for (int id : {1, 2, 3, 4}) EXPECT_TRUE(gctest::Freed(id)) << id;
  list.Clear();
  GC_Collect();
  EXPECT_EQ(g_GCSlotTable.liveCount, liveBefore);  // proxies freed as well
}

// A proxy that has grown old still keeps a young object alive in a collection of the young
// generations alone: the store passed the write barrier with the proxy as the holder.
TEST_F(DsHandlesTest, YoungValuesInAnOldContainerSurviveYoungCollections) {
  CDS_List list;
  CDS_Map map;
  const RValue first = test::Object(gctest::Make(21));
  list.Add(&first);
  map.Add(&first, &first);
  for (int i = 0; i < 6; ++i) GC_Collect();  // the proxies are promoted
  ASSERT_NE(list.proxy, nullptr);
  ASSERT_NE(map.proxy, nullptr);
  EXPECT_GT(list.proxy->generation, 0);
  const RValue young = test::Object(gctest::Make(22));
  const RValue youngKey = test::Object(gctest::Make(23));
  list.Set(5, &young);
  map.Set(&youngKey, &young);
  for (int top = 0; top < kGCGenerationCount; ++top) {
    GC_CollectStep(top);
    for (int id : {21, 22, 23}) ASSERT_FALSE(gctest::Freed(id)) << id << " top " << top;
  }
}

// The four kinds without nesting marks, each made through its create function and fed one struct
// through its own store (two for the priority queue: value and priority).
struct KindRow {
  const char* name;
  int32_t (*create)();
  void (*store)(int32_t handle, const RValue* value);
  void (*destroy)(int32_t handle);
};
const KindRow kKindRows[] = {
    {"grid", [] { return DsGrid_Create(3, 2); },
     [](int32_t h, const RValue* v) { g_DsGrids.Get(h)->OpCell(kDsGridOpSet, h, 2, 1, v); }, DsGrid_DestroyHandle},
    {"stack", DsStack_Create, [](int32_t h, const RValue* v) { ASSERT_TRUE(g_DsStacks.Get(h)->Push(v)); },
     DsStack_DestroyHandle},
    {"queue", DsQueue_Create, [](int32_t h, const RValue* v) { ASSERT_TRUE(g_DsQueues.Get(h)->Enqueue(v)); },
     DsQueue_DestroyHandle},
    {"priority", DsPriority_Create,
     [](int32_t h, const RValue* v) { ASSERT_TRUE(g_DsPriorities.Get(h)->Add(v, v)); }, DsPriority_DestroyHandle},
};

// Objects held only by a grid, stack, queue or priority queue survive full collections; once the
// container is destroyed through its handle, a collection frees them and the proxy.
TEST_F(DsHandlesTest, ValuesHeldByGridsStacksQueuesAndPrioritiesLiveAsLongAsTheirContainer) {
  int id = 31;
  for (const KindRow& row : kKindRows) {
    const int32_t liveBefore = g_GCSlotTable.liveCount;
    const int32_t h = row.create();
    ASSERT_EQ(h, 0) << row.name;
    const int held = id++;
    const RValue object = test::Object(gctest::Make(held));
    row.store(h, &object);
    for (int round = 0; round < 3; ++round) {
      GC_Collect();
      ASSERT_FALSE(gctest::Freed(held)) << row.name << " round " << round;
    }
    row.destroy(h);
    row.destroy(h);  // a free slot is ignored
    GC_Collect();
    EXPECT_TRUE(gctest::Freed(held)) << row.name;
    EXPECT_EQ(g_GCSlotTable.liveCount, liveBefore) << row.name;  // the proxy went too
  }
}

// Create functions take the lowest free slot of their own kind; a grid whose cells cannot be had
// gets no slot.
TEST_F(DsHandlesTest, CreateFunctionsFillTheLowestFreeSlotOfTheirKind) {
  for (const KindRow& row : kKindRows) {
    EXPECT_EQ(row.create(), 0) << row.name;
    EXPECT_EQ(row.create(), 1) << row.name;
    EXPECT_EQ(row.create(), 2) << row.name;
    row.destroy(1);
    EXPECT_EQ(row.create(), 1) << row.name;
  }
  int32_t used = 0;
  for (auto count : {Ds_CountGrids, Ds_CountStacks, Ds_CountQueues, Ds_CountPriorities}) {
    EXPECT_EQ(count(&used), 3);
    EXPECT_EQ(used, 3);
  }
  EXPECT_EQ(DsGrid_Create(INT32_MAX, INT32_MAX), -1);
  EXPECT_EQ(Ds_CountGrids(&used), 3);
  EXPECT_EQ(DsGrid_Create(0, 5), 3);  // an empty grid is a grid
  const CDS_Grid* grid = g_DsGrids.Get(1);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->Width(), 3);
  EXPECT_EQ(grid->Height(), 2);
  EXPECT_EQ(grid->Cell(2, 1)->val, 0.0);
}

// Shut-down destroys every container of every kind, skipping free slots, and lets go of every
// value they held; the used lengths stay.
TEST_F(DsHandlesTest, FreeAllDestroysEveryKindAndReleasesTheirValues) {
  int id = 41;
  for (const KindRow& row : kKindRows) {
    for (int i = 0; i < 3; ++i) {
      const int32_t h = row.create();
      const RValue object = test::Object(gctest::Make(id++));
      row.store(h, &object);
    }
    row.destroy(1);
  }
  const int32_t listHandle = NewList();
  const RValue listed = test::Object(gctest::Make(id++));
  g_DsLists.Get(listHandle)->Add(&listed);
  EXPECT_EQ(test::ErrorOf([] { DS_FreeAll(); }), "");
  int32_t used = 0;
  for (auto count : {Ds_CountMaps, Ds_CountLists, Ds_CountStacks, Ds_CountQueues, Ds_CountGrids,
                     Ds_CountPriorities}) {
    EXPECT_EQ(count(&used), 0);
  }
  EXPECT_EQ(used, 3);
  GC_Collect();
  for (int freed = 41; freed < id; ++freed) EXPECT_TRUE(gctest::Freed(freed)) << freed;
}

// Each row builds containers, marks values, runs an action on map 0 or list 0 and expects the
// slots left alive. AddressSanitizer catches any container destroyed twice.
TEST_F(DsHandlesTest, NestedDestroyReachesEveryMarkedContainerOnce) {
  struct Case {
    const char* name;
    void (*build)();
    void (*action)();
    std::vector<bool> mapsAlive;
    std::vector<bool> listsAlive;
  };
  auto markIn = [](int32_t map, double key, double handle, uint32_t mark) {
    const RValue k = Real(key);
    const RValue v = Marked(handle, mark);
    g_DsMaps.Get(map)->Add(&k, &v);
  };
  static decltype(markIn)* mark = nullptr;
  mark = &markIn;
  auto addToList = [](int32_t list, double handle, uint32_t m) {
    const RValue v = Marked(handle, m);
    g_DsLists.Get(list)->Add(&v);
  };
  static decltype(addToList)* add = nullptr;
  add = &addToList;
  const Case cases[] = {
      {"map holding itself, cleared", [] { NewMap(); (*mark)(0, 1, 0, kDsMarkMap); },
       [] { g_DsMaps.Get(0)->Clear(); }, {true}, {}},
      {"map holding itself, destroyed", [] { NewMap(); (*mark)(0, 1, 0, kDsMarkMap); },
       [] { DsMap_DestroyHandle(0); }, {false}, {}},
      {"two maps holding each other, destroyed",
       [] { NewMap(); NewMap(); (*mark)(0, 1, 1, kDsMarkMap); (*mark)(1, 1, 0, kDsMarkMap); },
       [] { DsMap_DestroyHandle(0); }, {false, false}, {}},
      {"two maps holding each other, cleared",
       [] { NewMap(); NewMap(); (*mark)(0, 1, 1, kDsMarkMap); (*mark)(1, 1, 0, kDsMarkMap); },
       [] { g_DsMaps.Get(0)->Clear(); }, {true, false}, {}},
      {"one list under two keys",
       [] { NewMap(); NewList(); (*mark)(0, 1, 0, kDsMarkList); (*mark)(0, 2, 0, kDsMarkList); },
       [] { g_DsMaps.Get(0)->Clear(); }, {true}, {false}},
      {"list to map to list back to the first list",
       [] {
         NewList(); NewList(); NewMap();
         (*add)(0, 0, kDsMarkMap);
         (*mark)(0, 1, 1, kDsMarkList);
         (*add)(1, 0, kDsMarkList);
         (*add)(1, 1, kDsMarkList);
       },
       [] { g_DsLists.Get(0)->Clear(); }, {false}, {true, false}},
      {"list destroyed through its handle",
       [] { NewList(); NewMap(); (*add)(0, 0, kDsMarkMap); (*mark)(0, 1, 0, kDsMarkList); },
       [] { DsList_DestroyHandle(0); }, {false}, {false}},
      {"marked key destroys nothing",
       [] {
         NewMap(); NewList();
         const RValue k = Marked(0, kDsMarkList);
         const RValue v = Real(0);
         g_DsMaps.Get(0)->Add(&k, &v);
       },
       [] { g_DsMaps.Get(0)->Clear(); }, {true}, {true}},
      {"unmarked handle destroys nothing",
       [] { NewMap(); NewMap(); (*mark)(0, 1, 1, 0); },
       [] { g_DsMaps.Get(0)->Clear(); }, {true, true}, {}},
      {"hostile handles",
       [] {
         NewMap(); NewList();
         (*mark)(0, 1, -1, kDsMarkMap);
         (*mark)(0, 2, 1e10, kDsMarkList);
         (*mark)(0, 3, std::numeric_limits<double>::quiet_NaN(), kDsMarkMap);
         (*mark)(0, 4, 5, kDsMarkList | kDsMarkMap);
         (*mark)(0, 5, -1e300, kDsMarkList);
         Str text("0");
         RValue v = text.v;
         v.kind |= kDsMarkList;
         const RValue k = Real(6);
         g_DsMaps.Get(0)->Add(&k, &v);
       },
       [] { g_DsMaps.Get(0)->Clear(); }, {true}, {true}},
  };
  for (const Case& c : cases) {
    c.build();
    EXPECT_EQ(test::ErrorOf(c.action), "") << c.name;
    for (size_t i = 0; i < c.mapsAlive.size(); ++i) {
      EXPECT_EQ(g_DsMaps.Get(static_cast<int32_t>(i)) != nullptr, c.mapsAlive[i]) << c.name << " map " << i;
    }
    for (size_t i = 0; i < c.listsAlive.size(); ++i) {
      EXPECT_EQ(g_DsLists.Get(static_cast<int32_t>(i)) != nullptr, c.listsAlive[i]) << c.name << " list " << i;
    }
    if (CDS_Map* m = g_DsMaps.Get(0)) {
      EXPECT_EQ(m->destroyStamp, 0u) << c.name;
    }
    if (CDS_List* l = g_DsLists.Get(0)) {
      EXPECT_EQ(l->destroyStamp, 0u) << c.name;
    }
    DS_FreeAll();
    g_DsMaps = {};
    g_DsLists = {};
  }
}

TEST_F(DsHandlesTest, FreeAllSkipsFreeSlotsSilently) {
  for (int i = 0; i < 6; ++i) {
    NewMap();
    NewList();
  }
  DsMap_DestroyHandle(2);
  DsList_DestroyHandle(0);
  const RValue k = Real(1);
  const RValue v = Marked(3, kDsMarkMap);
  g_DsLists.Get(1)->Add(&v);
  g_DsMaps.Get(4)->Add(&k, &v);
  EXPECT_EQ(test::ErrorOf([] { DS_FreeAll(); }), "");
  int32_t used = 0;
  EXPECT_EQ(Ds_CountMaps(&used), 0);
  EXPECT_EQ(used, 6);
  EXPECT_EQ(Ds_CountLists(&used), 0);
  EXPECT_EQ(used, 6);
}

TEST_F(DsHandlesTest, CreateWithPairsKeepsTheFirstValueOfAKey) {
  const int32_t h = DsMap_CreateWithPairs(4, "id", 7.0, static_cast<const char*>(nullptr),
                                          "status", 0.0, "ok", "id", 8.0,
                                          static_cast<const char*>(nullptr), "", 1.5, "empty key");
  CDS_Map* map = g_DsMaps.Get(h);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->Size(), 3);
  EXPECT_EQ(map->BucketCount(), kDsMapDefaultBuckets);
  Str id("id");
  Str status("status");
  EXPECT_EQ(map->Find(&id.v)->value.val, 7.0);
  EXPECT_STREQ(map->Find(&status.v)->value.pRefString->text, "ok");
  EXPECT_EQ(map->proxy, nullptr);
  const int32_t empty = DsMap_CreateWithPairs(0);
  ASSERT_NE(g_DsMaps.Get(empty), nullptr);
  EXPECT_EQ(g_DsMaps.Get(empty)->Size(), 0);
  EXPECT_EQ(DsMap_CreateWithPairs(-3), empty + 1);  // a negative count gives an empty map
}

// A chain of 100,000 maps and lists, each holding the next under a mark, is destroyed from its
// head without a machine-stack frame per link, and every link is freed.
TEST_F(DsHandlesTest, LongChainsOfNestedContainersAreDestroyedWhole) {
  constexpr int32_t kLinks = 50000;
  for (int32_t i = 0; i < kLinks; ++i) {
    ASSERT_EQ(NewMap(), i);
    ASSERT_EQ(NewList(), i);
  }
  for (int32_t i = 0; i < kLinks; ++i) {
    const RValue key = Real(0);
    const RValue list = Marked(i, kDsMarkList);  // map i holds list i
    g_DsMaps.Get(i)->Add(&key, &list);
    if (i + 1 < kLinks) {
      const RValue next = Marked(i + 1, kDsMarkMap);  // list i holds map i + 1
      g_DsLists.Get(i)->Add(&next);
    }
  }
  DsMap_DestroyHandle(0);
  int32_t used = 0;
  EXPECT_EQ(Ds_CountMaps(&used), 0);
  EXPECT_EQ(Ds_CountLists(&used), 0);
  EXPECT_EQ(NewMap(), 0);  // the lowest slot is free again
  DS_FreeAll();
  g_DsMaps = {};
  g_DsLists = {};
}

TEST_F(DsHandlesTest, DirectInterfaceChecksHandlesAndMarksNestedContainers) {
  const char* const kNoSuch = "Data structure with index does not exist.";
  const int32_t map = NewMap();
  const int32_t list = DsListCreate();
  const int32_t inner = DsListCreate();
  EXPECT_EQ(test::ErrorOf([&] { DsMapAddList(map, "child", inner); }), "");
  EXPECT_EQ(test::ErrorOf([&] { DsMapAddList(map, "bad", 99); }), "Invalid list index for value");
  EXPECT_EQ(test::ErrorOf([&] { DsMapAddList(-1, "bad", inner); }), kNoSuch);
  EXPECT_EQ(g_DsMaps.Get(map)->Size(), 1);
  Str child("child");
  EXPECT_EQ(g_DsMaps.Get(map)->Find(&child.v)->value.kind, kKindReal | kDsMarkList);

  EXPECT_EQ(test::ErrorOf([&] { DsListAddMap(list, 5); }), "");  // the map handle is unchecked
  EXPECT_EQ(g_DsLists.Get(list)->GetItem(0)->kind, kKindReal | kDsMarkMap);
  DsListAddInt64(list, int64_t{1} << 40);
  EXPECT_EQ(g_DsLists.Get(list)->GetItem(1)->Kind(), kKindInt64);
  EXPECT_EQ(g_DsLists.Get(list)->GetItem(1)->v64, int64_t{1} << 40);
  EXPECT_EQ(test::ErrorOf([&] { DsListAddInt64(77, 1); }), kNoSuch);
  EXPECT_EQ(test::ErrorOf([&] { DsListClear(-5); }), kNoSuch);
  EXPECT_EQ(test::ErrorOf([&] { DsMapClear(12); }), kNoSuch);

  EXPECT_TRUE(DsMap_AddReal(map, "score", 12.5));
  EXPECT_TRUE(DsMap_AddReal(map, "score", 99));  // true whether or not the key was new
  EXPECT_TRUE(DsMap_AddBool(map, "flag", true));
  EXPECT_FALSE(DsMap_AddReal(map, nullptr, 1));
  EXPECT_FALSE(DsMap_AddBool(100, "flag", true));
  EXPECT_FALSE(DsMap_AddReal(-1, "x", 1));
  Str score("score");
  Str flag("flag");
  EXPECT_EQ(g_DsMaps.Get(map)->Find(&score.v)->value.val, 12.5);
  EXPECT_EQ(g_DsMaps.Get(map)->Find(&flag.v)->value.Kind(), kKindBool);
  EXPECT_EQ(g_DsMaps.Get(map)->Find(&flag.v)->value.val, 1.0);

  // Clearing the map destroys the list marked under "child" and frees its slot.
  DsMapClear(map);
  EXPECT_EQ(g_DsLists.Get(inner), nullptr);
  EXPECT_EQ(DsListCreate(), inner);
  EXPECT_EQ(test::ErrorOf([&] { DsMap_Destroy(map); }), "");
  EXPECT_EQ(test::ErrorOf([&] { DsMap_Destroy(map); }), "");  // an empty slot is accepted
  EXPECT_EQ(test::ErrorOf([&] { DsMap_Destroy(40); }), kNoSuch);
}

}  // namespace

}  // namespace ds_handles_test
