// The handle tables of the six container kinds, the one lock of the container world, the
// collector proxy through which the collector sees the values a container holds, and the nested
// destroy of containers that a map or list owns through a nesting mark.
// A handle is a slot index of its kind's table; a freed slot is the first one reused.
#pragma once

#include <cstdint>
#include <vector>

#include "value/object.h"
#include "value/rvalue.h"

class CDS_Map;
class CDS_List;
class CDS_Grid;
class CDS_Stack;
class CDS_Queue;
class CDS_Priority;

// Container kind numbers (also the proxy's kind; -1 once the proxy is detached).
constexpr int32_t kDsKindMap = 1;
constexpr int32_t kDsKindList = 2;
constexpr int32_t kDsKindStack = 3;
constexpr int32_t kDsKindQueue = 4;
constexpr int32_t kDsKindGrid = 5;
constexpr int32_t kDsKindPriority = 6;
constexpr int32_t kDsKindDetached = -1;

// Nesting marks in the kind word of a value stored in a map or list: the value is a real holding
// the handle of a map (bit 31) or list (bit 30) that the container owns.
constexpr uint32_t kDsMarkMap = 0x80000000u;
constexpr uint32_t kDsMarkList = 0x40000000u;
// A kind word above this carries a nesting mark.
constexpr uint32_t kDsMarkThreshold = 0x3FFFFFFFu;
// The top 16 bits of a kind word, cleared with the marks.
constexpr uint32_t kDsMarkBits = 0xFFFF0000u;

// Slots added each time a table is full.
constexpr int32_t kDsSlotGrowth = 16;

// One kind's handle table: 'slots' has 'Capacity()' entries, null for free; 'used' is one past
// the highest slot ever handed out and never shrinks. Every slot below 'firstFree' is filled, so
// a new slot is searched from there rather than from 0 (making many containers in a row stays
// linear).
template <class T>
struct DsSlotTable {
  std::vector<T*> slots;
  int32_t used = 0;
  int32_t firstFree = 0;

  int32_t Capacity() const { return static_cast<int32_t>(slots.size()); }
  // The lowest free slot below 'used', else slot 'used' (growing the array by 16 when full). A
  // slot handed out stays free until its creator stores there.
  int32_t NewSlot() {
    for (; firstFree < used; ++firstFree) {
      if (slots[firstFree] == nullptr) return firstFree;
    }
    if (used >= Capacity()) slots.resize(static_cast<size_t>(used) + kDsSlotGrowth, nullptr);
    return used++;
  }
  // Empties slot 'h' (0 <= h < used).
  void Release(int32_t h) {
    slots[h] = nullptr;
    if (h < firstFree) firstFree = h;
  }
  // The container of a valid handle (0 <= h < used, slot filled), else null.
  T* Get(int32_t h) const {
    // One unsigned comparison tests both bounds.
    return static_cast<uint32_t>(h) < static_cast<uint32_t>(used) ? slots[h] : nullptr;
  }
  // Number of filled slots.
  int32_t Count() const {
    int32_t n = 0;
    for (int32_t i = 0; i < used; ++i) n += slots[i] != nullptr ? 1 : 0;
    return n;
  }
};

extern DsSlotTable<CDS_Map> g_DsMaps;
extern DsSlotTable<CDS_List> g_DsLists;
extern DsSlotTable<CDS_Stack> g_DsStacks;
extern DsSlotTable<CDS_Queue> g_DsQueues;
extern DsSlotTable<CDS_Grid> g_DsGrids;
extern DsSlotTable<CDS_Priority> g_DsPriorities;

// ---- The lock ("DsMutex", recursive, made on first use) ----
void DsMutex_Lock();
void DsMutex_Unlock();
// Holds DsMutex for a scope.
struct DsMutexHold {
  DsMutexHold() { DsMutex_Lock(); }
  ~DsMutexHold() { DsMutex_Unlock(); }
  DsMutexHold(const DsMutexHold&) = delete;
  DsMutexHold& operator=(const DsMutexHold&) = delete;
};

// ---- Slot reservation and counts ----
// A new width x height grid (every cell real 0; no cells when either is 0 or below) in the
// lowest free grid slot; returns the handle, or -1 (nothing stored) when the cells cannot be had.
int32_t DsGrid_Create(int32_t width, int32_t height);
// A new empty stack / queue / priority queue in the lowest free slot of its kind; the handle.
int32_t DsStack_Create();
int32_t DsQueue_Create();
int32_t DsPriority_Create();
// A free list slot; the caller stores the list.
int32_t DsListPool_NewSlot();
// A free map slot, reserved under DsMutex; the caller stores the map.
int32_t DsMapPool_NewSlot();
// Stores 'map' in a new slot in one hold of DsMutex; returns the handle.
int32_t DsMapPool_Store(CDS_Map* map);
// The slot array of a kind; its used length goes to '*used' (the collector, the debugger and
// CSV loading walk it).
CDS_Stack** DsStackPool_Get(int32_t* used);
CDS_Queue** DsQueuePool_Get(int32_t* used);
CDS_Grid** DsGridPool_Get(int32_t* used);
CDS_Priority** DsPriorityPool_Get(int32_t* used);
// The map of a handle, read under DsMutex; null for a bad handle or a free slot.
CDS_Map* DsMap_Get(int32_t handle);
// Live containers of a kind; the table's used length goes to '*used'.
int32_t Ds_CountMaps(int32_t* used);
int32_t Ds_CountLists(int32_t* used);
int32_t Ds_CountStacks(int32_t* used);
int32_t Ds_CountQueues(int32_t* used);
int32_t Ds_CountGrids(int32_t* used);
int32_t Ds_CountPriorities(int32_t* used);

// Destroys a map or list and nulls its slot (free slots and bad handles are ignored).
void DsMap_DestroyHandle(int32_t handle);
void DsList_DestroyHandle(int32_t handle);
// Destroys a stack, queue, grid or priority queue (releasing its values and detaching its proxy)
// and nulls its slot (free slots and bad handles are ignored).
void DsStack_DestroyHandle(int32_t handle);
void DsQueue_DestroyHandle(int32_t handle);
void DsGrid_DestroyHandle(int32_t handle);
void DsPriority_DestroyHandle(int32_t handle);
// Destroys every container of every kind, in the order map, list, stack, queue, grid, priority
// (free slots skipped), and nulls their slots; used lengths stay.
void DS_FreeAll();

// ---- Direct container interface (extensions and asynchronous producers) ----
// Handles are int32. A bad map or list handle reports "Data structure with index does not
// exist." and changes nothing, unless a row says otherwise.

// A new 256-bucket map from 'count' triples (const char* key, double real, const char* text):
// the value is the text when it is not null, else the real; the first triple of a key wins.
// Stored in a new slot in one hold of DsMutex; returns the handle.
int32_t DsMap_CreateWithPairs(int32_t count, ...);
// A new empty list in the lowest free slot (under DsMutex); returns the handle.
int32_t DsListCreate();
// Under DsMutex: adds (key, the list handle marked as a list) when the list handle is valid,
// else reports "Invalid list index for value".
void DsMapAddList(int32_t map, const char* key, int32_t list);
// Under DsMutex: appends the map handle (unchecked) and marks that element as a map.
void DsListAddMap(int32_t list, int32_t map);
// Appends an int64 value.
void DsListAddInt64(int32_t list, int64_t value);
// Under DsMutex: list clear / map clear.
void DsListClear(int32_t list);
void DsMapClear(int32_t map);
// Map add of a bool (stored as 0.0 or 1.0) or a real under a text key. False for a null key, a
// handle outside the table or a free slot (read under DsMutex); else true, new key or not. The
// add itself runs outside the lock: a caller on another thread holds DsMutex around the call.
bool DsMap_AddBool(int32_t map, const char* key, bool value);
bool DsMap_AddReal(int32_t map, const char* key, double value);
// Destroys a map: a handle outside the table is reported, a free slot accepted silently.
void DsMap_Destroy(int32_t handle);

// ---- Collector proxy ----

// Calls 'visit' on every value a container holds.
using DsValueVisitor = void (*)(const RValue* value);
using DsVisitValuesFn = void (*)(void* container, DsValueVisitor visit);
// The DsVisitValuesFn of a container class T that has 'void VisitValues(DsValueVisitor) const'.
template <class T>
void DsVisitValuesOf(void* container, DsValueVisitor visit) {
  static_cast<const T*>(container)->VisitValues(visit);
}

// The collectable object (object kind 7) that stands for a container holding collectable values:
// it lives in the global container, and when the collector marks it, it marks every value of its
// container, so arrays, structs and accessors held only by containers stay alive.
class DS_GCProxy : public QBObjectBase {
 public:
  // Takes a table index (stamped into the running cycle when the collector runs) and joins the
  // global container.
  // 'owner' is the container's proxy field, nulled should the proxy die while attached.
  DS_GCProxy(int32_t kind, void* container, DsVisitValuesFn visitValues, DS_GCProxy** owner);
  ~DS_GCProxy() override;
  // Base marking; a newly marked, attached proxy marks every value of its container.
  bool MarkForGC(uint32_t* markBits, int32_t bitCount) override;
  void FreeInternal(bool keepSmallMap) override;
  void FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) override;
  // Cuts the link to the container (kind -1) and leaves the global container; the collector
  // frees the proxy later.
  void Detach();

  int32_t containerKind;
  void* container;
  DsVisitValuesFn visitValues;
  DS_GCProxy** owner;
};

// Whether storing a value of this kind word needs a proxy (array, struct, accessor).
inline bool Ds_NeedsProxy(uint32_t kindWord) {
  const uint32_t k = kindWord & kKindMask;
  return k == kKindArray || k == kKindObject || k == kKindAccessor;
}
// Makes '*proxy' (which is null).
void DsProxy_Make(DS_GCProxy** proxy, int32_t kind, void* container, DsVisitValuesFn visitValues);
// Makes '*proxy' when it is null and 'needed'.
inline void DsProxy_Ensure(DS_GCProxy** proxy, bool needed, int32_t kind, void* container,
                           DsVisitValuesFn visitValues) {
  if (*proxy == nullptr && needed) [[unlikely]] DsProxy_Make(proxy, kind, container, visitValues);
}
// Detaches and forgets '*proxy' (nothing when null).
void DsProxy_Detach(DS_GCProxy** proxy);

// Pushes a container's proxy (when it has one) as the holder of the copies made in a scope.
class DsProxyScope {
 public:
  explicit DsProxyScope(DS_GCProxy* proxy);
  ~DsProxyScope();
  DsProxyScope(const DsProxyScope&) = delete;
  DsProxyScope& operator=(const DsProxyScope&) = delete;

 private:
  bool pushed_;
};

// Stores a copy of 'value' in 'cell' (released first), the container's proxy as the holder.
// Only the copy of a value that needs a proxy reads the holder on the context stack, so any
// other value is copied without it: two uncounted values bit for bit.
inline void Ds_StoreValue(RValue* cell, const RValue* value, DS_GCProxy* proxy) {
  if (!Ds_NeedsProxy(value->kind)) [[likely]] {
    if (!RValue_IsHoldingKind(cell->kind) && !RValue_IsHoldingKind(value->kind)) {
      *cell = *value;
    } else {
      RValue_Assign(cell, value);
    }
    return;
  }
  DsProxyScope scope(proxy);
  RValue_Assign(cell, value);
}

// ---- Nested destroy ----

// Marks a container's clear or destroy as in progress for a scope, so that nested destroys
// never reach it.
class DsDestroyPass {
 public:
  explicit DsDestroyPass(uint32_t* stamp) : stamp_(stamp) { ++*stamp_; }
  ~DsDestroyPass() { --*stamp_; }
  DsDestroyPass(const DsDestroyPass&) = delete;
  DsDestroyPass& operator=(const DsDestroyPass&) = delete;

 private:
  uint32_t* stamp_;
};

// For a value whose kind word carries a nesting mark: destroys the map (bit 31) or list (bit 30)
// its handle names, unless the handle is bad, the slot free, or that container's clear or
// destroy is in progress.
void Ds_DestroyNested(const RValue* value);
