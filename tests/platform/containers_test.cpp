// Container templates: growth points, replacement, duplicate and colliding keys, removal,
// iteration order, and which elements each array variant destroys or frees when it shrinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/bucket_hash.h"
#include "platform/c_array.h"
#include "platform/dense_list.h"
#include "platform/hash.h"
#include "platform/list.h"
#include "platform/memory_manager.h"
#include "platform/robin_hood_map.h"
#include "platform/slinked_list.h"

namespace containers_test {

namespace {

using IntMap = RobinHoodMap<int32_t, int64_t>;
using TextMap = RobinHoodMap<const char*, int64_t>;

static_assert(sizeof(RobinHoodMap<const char*, void*>::Entry) == 24);
static_assert(sizeof(BucketHash<int>::Node) == 32 && sizeof(BucketHash<int>::Bucket) == 16);
static_assert(sizeof(SLinkedList<void*>::Node) == 24);

// Every entry must be reachable by its own key, and the used slots must add up to the count.
template <typename Map>
void ExpectConsistent(Map& map) {
  uint32_t used = 0;
  map.ForEach([&](auto& entry) {
    ++used;
    EXPECT_EQ(map.Find(entry.key), &entry);
  });
  EXPECT_EQ(used, map.Count());
}

// ---- RobinHoodMap ----

TEST(RobinHoodMap, GrowsWhenCountIsAboveThresholdBeforeInsert) {
  IntMap map(8);
  EXPECT_EQ(map.GrowThreshold(), 4u);  // int(8 * 0.6)
  for (int32_t k = 1; k <= 5; ++k) ASSERT_TRUE(map.Insert(k, k * 10));
  EXPECT_EQ(map.Capacity(), 8u);
  EXPECT_EQ(map.Count(), 5u);

  ASSERT_TRUE(map.Insert(6, 60));
  EXPECT_EQ(map.Capacity(), 16u);
  EXPECT_EQ(map.GrowThreshold(), 9u);
  for (int32_t k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    ASSERT_NE(map.Find(k), nullptr);
    EXPECT_EQ(map.Find(k)->value, k * 10);
  }
  ExpectConsistent(map);

  IntMap big(128);
  EXPECT_EQ(big.GrowThreshold(), 76u);
  IntMap odd(5);
  EXPECT_EQ(odd.Capacity(), 8u);  // rounded up to a power of two
}

TEST(RobinHoodMap, TinyCapacityStillFindsEveryKey) {
  IntMap map(1);
  for (int32_t k = 0; k < 40; ++k) {
    ASSERT_TRUE(map.Insert(k, -k));
    EXPECT_EQ(map.Find(k + 1000), nullptr);  // a miss in a nearly full table ends
  }
  for (int32_t k = 0; k < 40; ++k) EXPECT_EQ(map.Find(k)->value, -k);
  ExpectConsistent(map);
}

int g_replaceCalls = 0;
std::string g_replacedKey;
int64_t g_replacedValue = 0;
void CountReplace(const char** key, int64_t* value) {
  ++g_replaceCalls;
  g_replacedKey = *key;
  g_replacedValue = *value;
}

TEST(RobinHoodMap, EqualTextKeyReplacesValueAndCallsHook) {
  TextMap map(8, CountReplace);
  std::string first = "player_x", second = "player_x", probe = "player_x";
  ASSERT_TRUE(map.Insert(first.c_str(), 1));
  ASSERT_TRUE(map.Insert("other", 2));
  g_replaceCalls = 0;
  ASSERT_TRUE(map.Insert(second.c_str(), 3));

  EXPECT_EQ(map.Count(), 2u);
  EXPECT_EQ(g_replaceCalls, 1);
  EXPECT_EQ(g_replacedKey, "player_x");
  EXPECT_EQ(g_replacedValue, 1);
  const auto* entry = map.Find(probe.c_str());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value, 3);
  EXPECT_EQ(entry->key, second.c_str());  // the slot now points at the newer key
  EXPECT_EQ(map.Find("other")->value, 2);
  EXPECT_EQ(map.Find("player_y"), nullptr);
}

// Two texts whose 31-bit MurmurHash3 values are equal, found by trying generated names.
std::pair<std::string, std::string> FindHashCollision() {
  std::unordered_map<uint32_t, std::string> seen;
  for (int i = 0;; ++i) {
    std::string name = "var_" + std::to_string(i);
    uint32_t h = StringHash(name.c_str()) & 0x7FFFFFFFu;
    auto [it, fresh] = seen.emplace(h, name);
    if (!fresh) return {it->second, name};
  }
}

TEST(RobinHoodMap, TextKeysWithEqualHashesStayTwoKeys) {
  const auto [a, b] = FindHashCollision();
  ASSERT_NE(a, b);
  ASSERT_EQ(StringHash(a.c_str()) & 0x7FFFFFFFu, StringHash(b.c_str()) & 0x7FFFFFFFu);

  TextMap map(8);
  ASSERT_TRUE(map.Insert(a.c_str(), 100));
  ASSERT_TRUE(map.Insert(b.c_str(), 200));
  EXPECT_EQ(map.Count(), 2u);
  EXPECT_EQ(map.Find(a.c_str())->value, 100);
  EXPECT_EQ(map.Find(b.c_str())->value, 200);

  ASSERT_TRUE(map.Insert(b.c_str(), 201));  // replaces b only
  EXPECT_EQ(map.Count(), 2u);
  EXPECT_EQ(map.Find(a.c_str())->value, 100);
  EXPECT_EQ(map.Find(b.c_str())->value, 201);

  ASSERT_TRUE(map.Remove(a.c_str()));
  EXPECT_EQ(map.Find(a.c_str()), nullptr);
  EXPECT_EQ(map.Find(b.c_str())->value, 201);
}

// Key operations that send every key to one hash (or to 0, the empty-slot marker).
template <uint32_t kHash>
struct FixedHashKey {
  static uint32_t Hash(int32_t) { return kHash; }
  static bool Equal(int32_t a, int32_t b) { return a == b; }
};

template <typename Map>
void CheckKeysSharingOneHash() {
  const int32_t keys[] = {3, 1, 4, 15, 9, 26, 5, 35, 8, 97, 93, 23};
  Map map(8);
  for (int32_t k : keys) ASSERT_TRUE(map.Insert(k, k * 2));
  EXPECT_EQ(map.Count(), std::size(keys));
  for (int32_t k : keys) EXPECT_EQ(map.Find(k)->value, k * 2);
  EXPECT_EQ(map.Find(1000), nullptr);
  ASSERT_TRUE(map.Remove(4));
  EXPECT_EQ(map.Find(4), nullptr);
  for (int32_t k : keys) {
    if (k != 4) {
      EXPECT_EQ(map.Find(k)->value, k * 2) << k;
    }
  }
  ExpectConsistent(map);
}

// 0 and a lone bit 31 both mask to 0, the empty-slot marker; 7 is an ordinary hash.
TEST(RobinHoodMap, AllKeysOnOneHashAreKeptApart) {
  CheckKeysSharingOneHash<RobinHoodMap<int32_t, int64_t, FixedHashKey<0>>>();
  CheckKeysSharingOneHash<RobinHoodMap<int32_t, int64_t, FixedHashKey<0x80000000u>>>();
  CheckKeysSharingOneHash<RobinHoodMap<int32_t, int64_t, FixedHashKey<7>>>();
}

// Random inserts, replacements and removals against std::map as the model.
TEST(RobinHoodMap, MatchesModelUnderRandomOperations) {
  std::mt19937 rng(20240521);
  IntMap map(8);
  std::map<int32_t, int64_t> model;
  for (int step = 0; step < 20000; ++step) {
    int32_t key = static_cast<int32_t>(rng() % 3000) - 1500;
    switch (rng() % 3) {
      case 0:
      case 1:
        ASSERT_TRUE(map.Insert(key, step));
        model[key] = step;
        break;
      default:
        EXPECT_EQ(map.Remove(key), model.erase(key) == 1);
        break;
    }
    ASSERT_EQ(map.Count(), model.size());
  }
  for (int32_t key = -1600; key < 1600; ++key) {
    auto it = model.find(key);
    const auto* entry = map.Find(key);
    if (it == model.end()) {
      EXPECT_EQ(entry, nullptr) << key;
    } else {
      ASSERT_NE(entry, nullptr) << key;
      EXPECT_EQ(entry->value, it->second) << key;
    }
  }
  ExpectConsistent(map);
}

TEST(RobinHoodMap, IterationVisitsUsedSlotsInSlotOrder) {
  IntMap map(16);
  for (int32_t k = 0; k < 9; ++k) map.Insert(k * 37, k);
  std::vector<const IntMap::Entry*> visited;
  map.ForEach([&](IntMap::Entry& e) { visited.push_back(&e); });
  ASSERT_EQ(visited.size(), 9u);
  EXPECT_TRUE(std::is_sorted(visited.begin(), visited.end()));
  std::vector<const IntMap::Entry*> bySlot;
  for (uint32_t slot = 0; slot < map.Capacity() + 2; ++slot) {
    if (const auto* e = map.EntryAt(slot)) bySlot.push_back(e);
  }
  EXPECT_EQ(visited, bySlot);
}

TEST(RobinHoodMap, ClearAndInitEmptyTheMap) {
  IntMap map(8);
  for (int32_t k = 0; k < 20; ++k) map.Insert(k, k);
  const uint32_t grown = map.Capacity();
  EXPECT_FALSE(map.Remove(99));
  map.Clear();
  EXPECT_EQ(map.Count(), 0u);
  EXPECT_EQ(map.Capacity(), grown);
  EXPECT_EQ(map.Find(3), nullptr);
  map.Insert(3, 33);
  map.Init(4);
  EXPECT_EQ(map.Capacity(), 4u);
  EXPECT_EQ(map.Find(3), nullptr);
  ASSERT_TRUE(map.Insert(3, 34));
  EXPECT_EQ(map.Find(3)->value, 34);
}

// ---- BucketHash ----

TEST(BucketHash, DuplicateKeysAreKeptAndTheEarliestIsFound) {
  BucketHash<int> table(128);
  int a = 1, b = 2, c = 3;
  ASSERT_TRUE(BucketHash_Insert(&table, 5, &a));
  ASSERT_TRUE(BucketHash_Insert(&table, 5, &b));
  ASSERT_TRUE(BucketHash_Insert(&table, 5 + 128, &c));  // same bucket, other key
  EXPECT_EQ(table.Count(), 3u);
  EXPECT_EQ(table.Find(5), &a);
  EXPECT_EQ(table.Find(133), &c);
  EXPECT_EQ(table.Find(6), nullptr);

  ASSERT_TRUE(table.Remove(5));
  EXPECT_EQ(table.Find(5), &b);
  ASSERT_TRUE(table.Remove(5));
  EXPECT_EQ(table.Find(5), nullptr);
  EXPECT_FALSE(table.Remove(5));
  EXPECT_EQ(table.Find(133), &c);
  EXPECT_EQ(table.Count(), 1u);
}

TEST(BucketHash, WalksBucketsInOrderAndChainsFromTheHead) {
  BucketHash<int> table(4);
  int v[8] = {};
  const int32_t keys[] = {5, 2, 1, 9, -3, 13, 4};  // buckets 1, 2, 1, 1, 1, 1, 0
  for (int i = 0; i < 7; ++i) table.Insert(keys[i], &v[i]);
  ASSERT_TRUE(table.Remove(9));   // middle of a chain
  ASSERT_TRUE(table.Remove(13));  // tail of a chain
  table.Insert(17, &v[7]);        // appended after the new tail

  std::vector<int32_t> order;
  table.ForEach([&](int32_t key, int*) { order.push_back(key); });
  EXPECT_EQ(order, (std::vector<int32_t>{4, 5, 1, -3, 17, 2}));
  EXPECT_EQ(table.Count(), 6u);

  table.Clear();
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.Find(5), nullptr);
  EXPECT_TRUE(table.Insert(5, &v[0]));
}

// ---- List ----

TEST(List, DoublesWhenFullAndZeroesTheNewRoom) {
  List<void*> list;
  EXPECT_EQ(list.Capacity(), 32u);
  std::vector<int> cells(33);
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(list.Push(&cells[i]));
  EXPECT_EQ(list.Capacity(), 32u);
  ASSERT_TRUE(list.Push(&cells[32]));
  EXPECT_EQ(list.Capacity(), 64u);
  EXPECT_EQ(list.Count(), 33u);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(list[i], &cells[i]) << i;
  for (uint32_t i = 33; i < 64; ++i) EXPECT_EQ(list.Items()[i], nullptr) << i;
}

TEST(List, IndexOfOrAddFindsOrAppends) {
  List<int32_t> list;
  struct Row {
    int32_t item;
    int64_t index;
  } rows[] = {{7, 0}, {9, 1}, {7, 0}, {-1, 2}, {9, 1}, {0, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.item);
    EXPECT_EQ(PointerList_IndexOfOrAdd(&list, row.item), row.index);
  }
  EXPECT_EQ(list.Count(), 4u);

  for (int32_t i = 100; list.Count() < 32; ++i) list.Push(i);
  EXPECT_EQ(PointerList_IndexOfOrAdd(&list, 9), 1);  // present: the full list still grows first
  EXPECT_EQ(list.Capacity(), 64u);
  EXPECT_EQ(PointerList_IndexOfOrAdd(&list, 555), 32);
}

// ---- SLinkedList ----

TEST(SLinkedList, AppendsAfterTailAndRemovesFirstMatch) {
  SLinkedList<int*> list;
  int a = 0, b = 0, c = 0;
  for (int* p : {&a, &b, &a, &c}) ASSERT_TRUE(list.Append(p));
  EXPECT_EQ(list.Count(), 4u);

  auto items = [&] {
    std::vector<int*> forward, backward;
    for (auto* n = list.First(); n != nullptr; n = n->next) forward.push_back(n->item);
    for (auto* n = list.Last(); n != nullptr; n = n->prev) backward.push_back(n->item);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward);
    return forward;
  };
  EXPECT_EQ(items(), (std::vector<int*>{&a, &b, &a, &c}));

  ASSERT_TRUE(list.Remove(&a));  // the head, first of two
  EXPECT_EQ(items(), (std::vector<int*>{&b, &a, &c}));
  ASSERT_TRUE(list.Remove(&c));  // the tail
  EXPECT_EQ(items(), (std::vector<int*>{&b, &a}));
  int d = 0;
  EXPECT_FALSE(list.Remove(&d));
  ASSERT_TRUE(list.Append(&d));
  EXPECT_EQ(items(), (std::vector<int*>{&b, &a, &d}));
  EXPECT_EQ(list.Count(), 3u);

  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
}

// ---- DenseList ----

// Random appends and removals (front, back, middle, absent) against a vector: after each step
// the items, the walks from every position and the first item match, and the holes stay bounded.
TEST(DenseList, KeepsOrderThroughRemovalsAndClosedHoles) {
  std::vector<int> cells(300);
  DenseList<int> list;
  std::vector<int*> model;
  std::mt19937 random(7);
  size_t appended = 0;
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    const unsigned op = random() % 8;
    if (model.empty() || op < 3 || (step > 2500 && op < 4)) {
      int* item = &cells[appended++ % cells.size()];
      if (std::find(model.begin(), model.end(), item) != model.end()) continue;
      list.Append(item);
      model.push_back(item);
    } else {
      // Mostly the first item (objects destroyed in the order they were made), else any.
      const size_t at = op < 5 ? 0 : random() % model.size();
      ASSERT_TRUE(list.Remove(model[at]));
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
      int absent = 0;
      EXPECT_FALSE(list.Remove(&absent));
    }
    ASSERT_EQ(list.Count(), model.size());
    EXPECT_EQ(list.First(), model.empty() ? nullptr : model.front());
    EXPECT_LE(list.SlotCount(), 2 * model.size() + 16);
    std::vector<int*> walked;
    for (int* item : list) walked.push_back(item);
    ASSERT_EQ(walked, model);
    // Walks by position: each slot's items onward are the model's from that item onward.
    size_t seen = 0;
    for (size_t k = list.FirstSlot(); k < list.SlotCount(); ++k) {
      if (list.Slot(k) == nullptr) continue;
      ASSERT_EQ(list.Slot(k), model[seen]);
      std::vector<int*> rest{nullptr};
      list.CopyTo(&rest, k + 1);
      ASSERT_EQ(rest.size(), model.size() - seen);
      EXPECT_TRUE(std::equal(rest.begin() + 1, rest.end(), model.begin() + seen + 1));
      ++seen;
    }
  }
  list.Append(nullptr);  // not listed
  EXPECT_EQ(list.Count(), model.size());
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.SlotCount(), 0u);
}

// ---- cArray family ----

struct Tracked {
  explicit Tracked(int id) : id(id) {}
  ~Tracked() { destroyed().push_back(id); }
  static std::vector<int>& destroyed() {
    static std::vector<int> ids;
    return ids;
  }
  int id;
};

TEST(CArray, OwningArrayDestroysExactlyTheDroppedElements) {
  Tracked::destroyed().clear();
  {
    cOwningArrayDelete<Tracked*> array;
    ASSERT_TRUE(cArray_SetLength(&array, 5));
    for (int i = 0; i < 5; ++i) array[i] = new Tracked(i);

    ASSERT_TRUE(cArray_SetLength(&array, 2));
    EXPECT_EQ(Tracked::destroyed(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(array.Count(), 2);

    ASSERT_TRUE(cArray_SetLength(&array, 7));
    EXPECT_EQ(array.Count(), 7);
    EXPECT_EQ(array[0]->id, 0);
    EXPECT_EQ(array[1]->id, 1);
    for (int i = 2; i < 7; ++i) EXPECT_EQ(array[i], nullptr) << i;

    EXPECT_TRUE(array.DeleteElement(0));
    EXPECT_EQ(array[0], nullptr);
    EXPECT_FALSE(array.DeleteElement(7));
    EXPECT_FALSE(array.DeleteElement(-1));
    EXPECT_EQ(Tracked::destroyed(), (std::vector<int>{2, 3, 4, 0}));
    EXPECT_FALSE(cArray_SetLength(&array, -1));
    EXPECT_EQ(array.Count(), 7);
  }
  // Destroying the array deletes what is left through the owning delete.
  EXPECT_EQ(Tracked::destroyed(), (std::vector<int>{2, 3, 4, 0, 1}));
}

TEST(CArray, PlainArrayOnlyClearsSlots) {
  Tracked kept[3] = {Tracked(10), Tracked(11), Tracked(12)};
  Tracked::destroyed().clear();
  {
    cArray<Tracked*> array;
    cArray<Tracked*>* base = &array;
    cArray_SetLength(base, 3);
    for (int i = 0; i < 3; ++i) array[i] = &kept[i];
    cArray_SetLength(base, 1);
    EXPECT_EQ(array[0], &kept[0]);
    EXPECT_TRUE(base->DeleteElement(0));
    EXPECT_EQ(array[0], nullptr);
    cArray_SetLength(base, 0);
    EXPECT_EQ(array.Items(), nullptr);
    EXPECT_FALSE(base->DeleteElement(0));
  }
  EXPECT_TRUE(Tracked::destroyed().empty());
}

// Heap-block counts are read between steps with no test macro in between, since the test
// framework allocates through the same manager.
int32_t HeapBlocks() { return MemoryManager::GetStats().heapBlocks; }

// Element deletes go through the virtual even when the array is reached through its base.
TEST(CArray, OwningFreeGivesTextsBackThroughTheBase) {
  // 100 and 98 slots are heap blocks of their own, so resizing the items moves no count.
  cOwningArrayFree<char*> owning;
  cArray<char*>* base = &owning;
  cArray_SetLength(base, 100);
  const int32_t before = HeapBlocks();
  for (int i = 97; i < 100; ++i) {
    (*base)[i] = static_cast<char*>(MemoryManager::Alloc(4096, __FILE__, __LINE__, true));
  }
  const int32_t filled = HeapBlocks();
  cArray_SetLength(base, 98);
  const int32_t shrunk = HeapBlocks();
  base->DeleteElement(97);
  const int32_t deleted = HeapBlocks();

  EXPECT_EQ(filled - before, 3);
  EXPECT_EQ(shrunk - before, 1);
  EXPECT_EQ(deleted, before);
  EXPECT_EQ((*base)[97], nullptr);
}

TEST(CArrayMemory, EmptyingFreesOnlyManagerHeapBlocks) {
  MemoryManager::Init();
  static char gameImage[64] = "sprite_name_in_the_data_file";
  void* poolCell = MemoryManager::Alloc(24, __FILE__, __LINE__, true);
  ASSERT_FALSE(MemoryManager::IsAllocated(poolCell));

  // 100 or more slots keep the item block itself a heap block through every resize.
  cARRAY_MEMORY<char*> names;
  ASSERT_TRUE(cArrayMemory_SetLength(&names, 100));
  const int32_t before = HeapBlocks();
  names[0] = static_cast<char*>(MemoryManager::Alloc(2000, __FILE__, __LINE__, true));
  names[1] = gameImage;
  names[2] = static_cast<char*>(poolCell);
  // Growing adds null slots; shrinking drops pointers without freeing them.
  cArrayMemory_SetLength(&names, 102);
  const bool grownSlotsNull = names[100] == nullptr && names[101] == nullptr;
  char* dropped = static_cast<char*>(MemoryManager::Alloc(3000, __FILE__, __LINE__, true));
  names[101] = dropped;
  cArrayMemory_SetLength(&names, 100);
  const int32_t afterShrink = HeapBlocks();
  MemoryManager::Free(dropped);
  cArrayMemory_SetLength(&names, 0);
  const int32_t afterEmpty = HeapBlocks();

  EXPECT_TRUE(grownSlotsNull);
  EXPECT_EQ(afterShrink - before, 2);  // the 2000- and 3000-byte blocks are both alive
  EXPECT_EQ(before - afterEmpty, 1);   // the 2000-byte block went, and the item block too
  EXPECT_EQ(names.items, nullptr);
  EXPECT_EQ(names.length, 0);
  EXPECT_STREQ(gameImage, "sprite_name_in_the_data_file");
  MemoryManager::Free(poolCell);  // still ours: the array left it alone
}

TEST(CArrayStructure, ResizesWithZeroedGrowthAndFrees) {
  cARRAY_STRUCTURE<int32_t> steps;
  ASSERT_TRUE(steps.SetLength(3));
  for (int i = 0; i < 3; ++i) steps[i] = (i + 1) * 10;
  ASSERT_TRUE(steps.SetLength(6));
  EXPECT_EQ(steps.length, 6);
  const int32_t expected[] = {10, 20, 30, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(steps[i], expected[i]) << i;
  ASSERT_TRUE(steps.SetLength(2));
  EXPECT_EQ(steps[1], 20);
  EXPECT_FALSE(steps.SetLength(-4));
  EXPECT_EQ(steps.length, 2);
  ASSERT_TRUE(steps.SetLength(0));
  EXPECT_EQ(steps.items, nullptr);
  EXPECT_EQ(steps.length, 0);
}

}  // namespace

}  // namespace containers_test
