// The six container handle tables, DsMutex, the collector proxy of containers that hold
// collectable values, and the nested destroy that clearing a map or list applies to the
// containers its marked values name.
#include "data/ds_handles.h"

#include <atomic>
#include <cstdarg>
#include <memory>
#include <utility>
#include <vector>

#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "platform/mutex.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object_container.h"
#include "vm/arguments.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

DsSlotTable<CDS_Map> g_DsMaps;
DsSlotTable<CDS_List> g_DsLists;
DsSlotTable<CDS_Stack> g_DsStacks;
DsSlotTable<CDS_Queue> g_DsQueues;
DsSlotTable<CDS_Grid> g_DsGrids;
DsSlotTable<CDS_Priority> g_DsPriorities;

namespace {

Mutex* g_pDsMutex = nullptr;

// The handle a marked value names; false for kinds that hold no number (nothing is reported:
// a clear must run to its end).
bool MarkedHandle(const RValue* value, int32_t* handle) {
  switch (value->Kind()) {
    case kKindReal:
    case kKindBool:
    case kKindInt32:
    case kKindRef:
    case kKindInt64:
    case kKindPtr: *handle = RValueToInt32(value); return true;
    default: return false;
  }
}

}  // namespace

void DsMutex_Lock() {
  // Made once: later locks read the made lock without Init's call.
  Mutex* mutex = std::atomic_ref<Mutex*>(g_pDsMutex).load(std::memory_order_acquire);
  if (mutex == nullptr) [[unlikely]] mutex = Mutex::Init(&g_pDsMutex, "DsMutex");
  mutex->Lock();
}
void DsMutex_Unlock() { g_pDsMutex->Unlock(); }

int32_t DsListPool_NewSlot() { return g_DsLists.NewSlot(); }

int32_t DsMapPool_NewSlot() {
  DsMutexHold hold;
  return g_DsMaps.NewSlot();
}

int32_t DsMapPool_Store(CDS_Map* map) {
  DsMutexHold hold;
  const int32_t h = g_DsMaps.NewSlot();
  g_DsMaps.slots[h] = map;
  return h;
}

CDS_Map* DsMap_Get(int32_t handle) {
  DsMutexHold hold;
  return (handle >= 0 && handle < g_DsMaps.Capacity()) ? g_DsMaps.slots[handle] : nullptr;
}

namespace {
template <class T>
T** SlotsOf(DsSlotTable<T>& table, int32_t* used) {
  if (used != nullptr) *used = table.used;
  return table.slots.data();
}
}  // namespace

CDS_Stack** DsStackPool_Get(int32_t* used) { return SlotsOf(g_DsStacks, used); }
CDS_Queue** DsQueuePool_Get(int32_t* used) { return SlotsOf(g_DsQueues, used); }
CDS_Grid** DsGridPool_Get(int32_t* used) { return SlotsOf(g_DsGrids, used); }
CDS_Priority** DsPriorityPool_Get(int32_t* used) { return SlotsOf(g_DsPriorities, used); }

namespace {
template <class T>
int32_t CountOf(const DsSlotTable<T>& table, int32_t* used) {
  if (used != nullptr) *used = table.used;
  return table.Count();
}
}  // namespace

int32_t Ds_CountMaps(int32_t* used) { return CountOf(g_DsMaps, used); }
int32_t Ds_CountLists(int32_t* used) { return CountOf(g_DsLists, used); }
int32_t Ds_CountStacks(int32_t* used) { return CountOf(g_DsStacks, used); }
int32_t Ds_CountQueues(int32_t* used) { return CountOf(g_DsQueues, used); }
int32_t Ds_CountGrids(int32_t* used) { return CountOf(g_DsGrids, used); }
int32_t Ds_CountPriorities(int32_t* used) { return CountOf(g_DsPriorities, used); }

void DsMap_DestroyHandle(int32_t handle) {
  DsMutexHold hold;
  CDS_Map* map = g_DsMaps.Get(handle);
  if (map == nullptr) return;
  ++map->destroyStamp;  // in progress until deleted
  map->Free();
  delete map;
  g_DsMaps.Release(handle);
}

void DsList_DestroyHandle(int32_t handle) {
  CDS_List* list = g_DsLists.Get(handle);
  if (list == nullptr) return;
  ++list->destroyStamp;  // in progress until deleted
  delete list;
  g_DsLists.Release(handle);
}

namespace {
// A new container in the lowest free slot of 'table'; returns the handle.
template <class T>
int32_t StoreNew(DsSlotTable<T>& table) {
  const int32_t h = table.NewSlot();
  table.slots[h] = new T();
  return h;
}
// Deletes the container of a valid handle (its destructor releases every value and detaches
// the proxy) and nulls the slot; bad handles and free slots are ignored.
template <class T>
void DestroyIn(DsSlotTable<T>& table, int32_t handle) {
  T* container = table.Get(handle);
  if (container == nullptr) return;
  table.Release(handle);
  delete container;
}
}  // namespace

int32_t DsGrid_Create(int32_t width, int32_t height) {
  auto grid = std::make_unique<CDS_Grid>();
  if (!grid->SetSize(width, height)) return -1;
  const int32_t h = g_DsGrids.NewSlot();
  g_DsGrids.slots[h] = grid.release();
  return h;
}
int32_t DsStack_Create() { return StoreNew(g_DsStacks); }
int32_t DsQueue_Create() { return StoreNew(g_DsQueues); }
int32_t DsPriority_Create() { return StoreNew(g_DsPriorities); }

void DsGrid_DestroyHandle(int32_t handle) { DestroyIn(g_DsGrids, handle); }
void DsStack_DestroyHandle(int32_t handle) { DestroyIn(g_DsStacks, handle); }
void DsQueue_DestroyHandle(int32_t handle) { DestroyIn(g_DsQueues, handle); }
void DsPriority_DestroyHandle(int32_t handle) { DestroyIn(g_DsPriorities, handle); }

void DS_FreeAll() {
  DsMutexHold hold;
  for (int32_t h = 0; h < g_DsMaps.used; ++h) DsMap_DestroyHandle(h);
  for (int32_t h = 0; h < g_DsLists.used; ++h) DsList_DestroyHandle(h);
  for (int32_t h = 0; h < g_DsStacks.used; ++h) DsStack_DestroyHandle(h);
  for (int32_t h = 0; h < g_DsQueues.used; ++h) DsQueue_DestroyHandle(h);
  for (int32_t h = 0; h < g_DsGrids.used; ++h) DsGrid_DestroyHandle(h);
  for (int32_t h = 0; h < g_DsPriorities.used; ++h) DsPriority_DestroyHandle(h);
}

// ---- Direct container interface ----

namespace {

constexpr const char* kNoSuchContainer = "Data structure with index does not exist.";

// The map of a valid handle, else null after reporting.
CDS_Map* CheckedMap(int32_t handle) {
  CDS_Map* map = g_DsMaps.Get(handle);
  if (map == nullptr) ReportErrorText(kNoSuchContainer);
  return map;
}

CDS_List* CheckedList(int32_t handle) {
  CDS_List* list = g_DsLists.Get(handle);
  if (list == nullptr) ReportErrorText(kNoSuchContainer);
  return list;
}

// Map add of a text key and an already built value.
bool AddUnderTextKey(int32_t handle, const char* key, const RValue* value) {
  if (key == nullptr) return false;
  CDS_Map* map = DsMap_Get(handle);
  if (map == nullptr) return false;
  ScopedRValue k;
  RValueSetString(k.get(), key);
  map->Add(k.get(), value);
  return true;
}

}  // namespace

int32_t DsMap_CreateWithPairs(int32_t count, ...) {
  auto* map = new CDS_Map(kDsMapDefaultBuckets);
  va_list args;
  va_start(args, count);
  for (int32_t i = 0; i < count; ++i) {
    const char* key = va_arg(args, const char*);
    const double real = va_arg(args, double);
    const char* text = va_arg(args, const char*);
    map->AddString(key, real, text);
  }
  va_end(args);
  return DsMapPool_Store(map);
}

int32_t DsListCreate() {
  DsMutexHold hold;
  const int32_t h = g_DsLists.NewSlot();
  g_DsLists.slots[h] = new CDS_List();
  return h;
}

void DsMapAddList(int32_t map, const char* key, int32_t list) {
  DsMutexHold hold;
  CDS_Map* m = CheckedMap(map);
  if (m == nullptr) return;
  if (g_DsLists.Get(list) == nullptr) {
    ReportErrorText("Invalid list index for value");
    return;
  }
  ScopedRValue k;
  RValueSetString(k.get(), key != nullptr ? key : "");
  RValue v;
  RValue_SetReal(&v, list);
  v.kind |= kDsMarkList;
  m->Add(k.get(), &v);
}

void DsListAddMap(int32_t list, int32_t map) {
  DsMutexHold hold;
  CDS_List* l = CheckedList(list);
  if (l == nullptr) return;
  RValue v;
  RValue_SetReal(&v, map);
  l->Add(&v);
  if (RValue* last = l->GetItem(l->Size() - 1)) last->kind |= kDsMarkMap;
}

void DsListAddInt64(int32_t list, int64_t value) {
  CDS_List* l = CheckedList(list);
  if (l == nullptr) return;
  RValue v;
  v.v64 = value;
  v.flags = 0;
  v.kind = kKindInt64;
  l->Add(&v);
}

void DsListClear(int32_t list) {
  DsMutexHold hold;
  if (CDS_List* l = CheckedList(list)) l->Clear();
}

void DsMapClear(int32_t map) {
  DsMutexHold hold;
  if (CDS_Map* m = CheckedMap(map)) m->Clear();
}

bool DsMap_AddBool(int32_t map, const char* key, bool value) {
  RValue v;
  RValue_SetReal(&v, value ? 1.0 : 0.0);
  v.kind = kKindBool;
  return AddUnderTextKey(map, key, &v);
}

bool DsMap_AddReal(int32_t map, const char* key, double value) {
  RValue v;
  RValue_SetReal(&v, value);
  return AddUnderTextKey(map, key, &v);
}

void DsMap_Destroy(int32_t handle) {
  DsMutexHold hold;
  if (handle < 0 || handle >= g_DsMaps.used) {
    ReportErrorText(kNoSuchContainer);
    return;
  }
  DsMap_DestroyHandle(handle);
}

// ---- Nested destroy ----

namespace {

// Nested destroys asked for while one is already being carried out wait here, and the outermost
// works through them: a chain of containers each holding the next is destroyed one link at a
// time instead of one machine-stack frame per link. Every waiting destroy is done before the
// outermost returns, while the clear that started it is still in progress.
struct NestedDestroys {
  std::vector<std::pair<bool, int32_t>> waiting;  // (a map, handle)
  bool working = false;
};
NestedDestroys g_nestedDestroys;

void DestroyNestedNow(bool isMap, int32_t handle) {
  if (isMap) {
    CDS_Map* map = g_DsMaps.Get(handle);
    if (map != nullptr && map->destroyStamp == 0) DsMap_DestroyHandle(handle);
  } else {
    CDS_List* list = g_DsLists.Get(handle);
    if (list != nullptr && list->destroyStamp == 0) DsList_DestroyHandle(handle);
  }
}

}  // namespace

void Ds_DestroyNested(const RValue* value) {
  int32_t handle = 0;
  if (value->kind <= kDsMarkThreshold || !MarkedHandle(value, &handle)) return;
  NestedDestroys& n = g_nestedDestroys;
  n.waiting.emplace_back((value->kind & kDsMarkMap) != 0, handle);
  if (n.working) return;
  n.working = true;
  while (!n.waiting.empty()) {
    const auto [isMap, h] = n.waiting.back();
    n.waiting.pop_back();
    DestroyNestedNow(isMap, h);
  }
  n.working = false;
}

// ---- Collector proxy ----

DS_GCProxy::DS_GCProxy(int32_t kind, void* container, DsVisitValuesFn visitValues,
                       DS_GCProxy** owner)
    : QBObjectBase(0, kKindUnset),
      containerKind(kind),
      container(container),
      visitValues(visitValues),
      owner(owner) {
  ObjectClass_TakeTableIndex(this);
  objectKind = kObjectKindContainer;
  GCGlobalContainer_Add(this);
}

DS_GCProxy::~DS_GCProxy() {
  // Freed while still attached (only when nothing kept it alive): the container forgets it.
  if (owner != nullptr && *owner == this) *owner = nullptr;
  owner = nullptr;
  container = nullptr;
  if (HasWeakRefs()) QBObjectBase::ClearWeakRefs();
  if (tableIndex != -1) GCSlotTable_Remove(this);  // deleted without the collector
}

bool DS_GCProxy::MarkForGC(uint32_t* markBits, int32_t bitCount) {
  if (!QBObjectBase::MarkForGC(markBits, bitCount)) return false;
  if (containerKind != kDsKindDetached && container != nullptr && visitValues != nullptr) {
    DsMutexHold hold;  // maps are filled by other threads under the lock
    visitValues(container, ValueMarkReferenced);
  }
  return true;
}

void DS_GCProxy::FreeInternal(bool keepSmallMap) {
  ClearWeakRefs();
  FreeVariables(keepSmallMap, nullptr);
  delete this;
}

void DS_GCProxy::FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) {
  FreeVariables(keepSmallMap, batch);
  delete this;
}

void DS_GCProxy::Detach() {
  containerKind = kDsKindDetached;
  container = nullptr;
  owner = nullptr;
  if (g_pGCObjectContainer != nullptr) g_pGCObjectContainer->Remove(this);
}

void DsProxy_Make(DS_GCProxy** proxy, int32_t kind, void* container, DsVisitValuesFn visitValues) {
  *proxy = new DS_GCProxy(kind, container, visitValues, proxy);
}

void DsProxy_Detach(DS_GCProxy** proxy) {
  if (*proxy == nullptr) return;
  (*proxy)->Detach();
  *proxy = nullptr;
}

DsProxyScope::DsProxyScope(DS_GCProxy* proxy) : pushed_(proxy != nullptr) {
  if (pushed_) PushContextStack(proxy);
}

DsProxyScope::~DsProxyScope() {
  if (pushed_) PopContextStack(1);
}
