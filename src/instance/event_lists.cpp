// Event lists and collision pairs (see the header). Each list is a memory-manager block that
// grows by 5 entries; the counts live apart so a reader takes a count and a block directly.
#include "instance/event_lists.h"

#include "instance/object_types.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/timing.h"

// Records which object types handle which event, so that a pass can go straight to the types
// concerned. A build empties the counts, scans the object table once per type and subtype, and
// then derives collision flags and, in pair mode, the set of object pairs from the event maps. The
// object table must be filled before a build.
EventList g_EventLists[kEventListTypes][kEventListSubtypes];
int32_t g_EventListCounts[kEventListTypes][kEventListSubtypes];
std::unordered_set<uint64_t> g_CollisionPairs;
bool g_CollisionPairOption = false;

namespace {

constexpr int32_t kListGrowth = 5;

// (event type, last subtype listed) for the types with subtype rows; type 4 is cleared only.
struct RowSpec {
  int32_t type;
  int32_t lastSubtype;
};
// Subtypes are listed up to and including the second number; ClearRow still resets the whole row.
constexpr RowSpec kRows[] = {{2, 12},  {3, 16},  {5, 128}, {6, 128}, {7, 128},
                             {8, 77},  {9, 128}, {10, 128}, {13, 128}};

// With 5 entries in a block of 5, the block grows to 10 before the write. If it cannot grow, the
// entry is dropped and the list stays as it was.
void Append(int32_t type, int32_t subtype, int32_t objectIndex) {
  EventList& list = g_EventLists[type][subtype];
  int32_t& count = g_EventListCounts[type][subtype];
  if (count >= list.capacity) {
    const int32_t capacity = list.capacity + kListGrowth;
    void* grown = MemoryManager::ReAlloc(list.elements, sizeof(int32_t) * capacity, __FILE__,
                                         __LINE__);
    if (grown == nullptr) return;
    list.elements = static_cast<int32_t*>(grown);
    list.capacity = capacity;
  }
  list.elements[count++] = objectIndex;
}

void ClearRow(int32_t type) {
  // Only the counts are reset; the blocks and their capacity stay for the next fill.
  for (int32_t s = 0; s < kEventListSubtypes; ++s) g_EventListCounts[type][s] = 0;
}

void FillList(int32_t type, int32_t subtype) {
  // Walking the table upward leaves each list in ascending object order.
  for (int32_t i = 0; i < g_ObjectCount; ++i) {
    const CObjectType* t = Object_Get(i);
    if (t != nullptr && Object_FindEvent(t, type, subtype) != nullptr) Append(type, subtype, i);
  }
}

bool PairMode() {
  if (g_ManagedObjectTypes || g_CollisionPairOption) return true;
  // A single physics object switches pair recording on for the collision events of all objects.
  for (int32_t i = 0; i < g_ObjectCount; ++i) {
    const CObjectType* t = Object_Get(i);
    if (t != nullptr && t->usesPhysics) return true;
  }
  return false;
}

}  // namespace

void Object_BuildEventLists() {
  for (int32_t type : {0, 1}) {
    ClearRow(type);
    FillList(type, 0);
  }
  for (const RowSpec& row : kRows) {
    if (row.type == 5) ClearRow(4);  // collisions have no lists
    ClearRow(row.type);
    for (int32_t s = 0; s <= row.lastSubtype; ++s) FillList(row.type, s);
  }
  ClearRow(14);
  FillList(14, 0);
  CreateColPairs();
}

void CreateColPairs() {
  const int64_t start = Timing_Time();
  const bool pairMode = PairMode();
  int32_t physicsObjects = 0;
  for (int32_t i = 0; i < g_ObjectCount; ++i) {
    CObjectType* t = Object_Get(i);
    if (t == nullptr) continue;
    bool counted = false;
    t->events.ForEach([&](EventMap::Entry& entry) {
      if (EventKeyType(entry.key) != kEventTypeCollision) return;
      const int32_t g = EventKeySubtype(entry.key);
      // Set before the partner is looked up, so the object is flagged even if the partner does not
      // exist.
      t->flags |= kObjectFlagCollision;
      // An object with several collision events is counted once.
      if (pairMode && !counted) {
        ++physicsObjects;
        counted = true;
      }
      CObjectType* other = Object_Get(g);
      if (other == nullptr) return;
      other->flags |= kObjectFlagCollision;
      if (pairMode) {
        const uint32_t a = static_cast<uint32_t>(i), b = static_cast<uint32_t>(g);
        // The larger index goes in the high half, so 3 against 7 and 7 against 3 both give
        // 0x700000003 and the set keeps one entry.
        const uint64_t hi = a > b ? a : b, lo = a > b ? b : a;
        g_CollisionPairs.insert((hi << 32) | lo);
      }
    });
  }
  const long long elapsed = static_cast<long long>(Timing_Time() - start);
  g_pOutputConsole->Output(
      "CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d "
      "resizes %d final size %d\n",
      static_cast<double>(elapsed / 1000) / 1000.0, elapsed, g_ObjectCount, 0, physicsObjects, 0,
      static_cast<int32_t>(g_CollisionPairs.size()));
}

void Object_FreeEventLists() {
  for (int32_t t = 0; t < kEventListTypes; ++t) {
    for (int32_t s = 0; s < kEventListSubtypes; ++s) {
      MemoryManager::Free(g_EventLists[t][s].elements);
      // Resetting the record drops the freed pointer, which Append would otherwise hand to
      // ReAlloc.
      g_EventLists[t][s] = EventList{};
      g_EventListCounts[t][s] = 0;
    }
  }
  g_CollisionPairs.clear();
}
