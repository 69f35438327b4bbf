// QBObjectBase: member cells (dense slots or the variable map), prototype reads and writes,
// marking, freeing and the per-kind object pools.
#include "value/object.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/gc_state.h"
#include "value/gc_thread.h"
#include "value/object_block_pool.h"
#include "value/property.h"
#include "value/value_services.h"
#include "value/var_map.h"
#include "value/variable_names.h"

namespace {

// One pool per object kind: freed objects linked through their prototype fields, reused by
// QBObjectBase_Alloc.
struct ObjectPool {
  QBObjectBase* head = nullptr;
  int32_t count = 0;
};

ObjectPool g_pools[kObjectKindCount];

// The interned classes: every distinct {name, hooks} any object has had, never freed (objects
// keep pointers to them). A small cache per thread answers the repeated look-ups (every 'new'
// names its object) without the lock.
struct ObjectClassKey {
  const char* name;
  GetOwnHook getOwnHook;
  DeleteHook deleteHook;
  DefineHook defineHook;
  bool operator==(const ObjectClassKey&) const = default;
};

struct ObjectClassKeyHash {
  size_t operator()(const ObjectClassKey& k) const {
    size_t h = std::hash<const void*>{}(k.name);
    h = h * 31 + std::hash<const void*>{}(reinterpret_cast<const void*>(k.getOwnHook));
    h = h * 31 + std::hash<const void*>{}(reinterpret_cast<const void*>(k.deleteHook));
    return h * 31 + std::hash<const void*>{}(reinterpret_cast<const void*>(k.defineHook));
  }
};

using ObjectClassChunk = std::array<const ObjectClass*, kObjectClassChunkSize>;

// Chunk 0 of the class table, with the plain class at index 0 from the start.
constinit ObjectClassChunk g_firstClassChunk{&kObjectClassPlain};

struct ObjectClassTable {
  std::mutex lock;
  std::deque<ObjectClass> classes;       // stable addresses
  std::deque<ObjectClassChunk> chunks;   // chunks 1 and on, stable addresses
  uint32_t count = 1;                    // indices handed out (the plain class's among them)
  std::unordered_map<ObjectClassKey, const ObjectClass*, ObjectClassKeyHash> byKey;
};

ObjectClassTable& ObjectClasses() {
  static ObjectClassTable table;
  return table;
}

}  // namespace

constinit const ObjectClass* const* g_ObjectClassChunks[kObjectClassChunkCount] = {g_firstClassChunk.data()};

namespace {

// The weak-reference lists of the objects weak references target (see WeakRefList). Never
// destroyed: objects are still freed while the process exits.
struct WeakRefTable {
  std::mutex lock;
  std::unordered_map<const QBObjectBase*, WeakRefList*> lists;
};

WeakRefTable& WeakRefs() {
  alignas(WeakRefTable) static unsigned char storage[sizeof(WeakRefTable)];
  static WeakRefTable* const table = ::new (storage) WeakRefTable();
  return *table;
}

// Direct-mapped, indexed by the top bits of a multiplicative hash of the four fields: a frame
// names and frees objects of a few classes over and over, and an index from the low bits of
// aligned pointers would put them all in a few entries.
constexpr uint32_t kClassCacheBits = 6;
constexpr size_t kClassCacheSize = size_t{1} << kClassCacheBits;
struct ClassCacheEntry {
  ObjectClassKey key{};
  const ObjectClass* found = nullptr;
};
size_t ClassCacheIndex(const ObjectClassKey& k) {
  const auto bits = [](auto p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); };
  uint64_t h = bits(k.name) * 0x9E3779B97F4A7C15ull;
  h ^= bits(k.getOwnHook) * 0xC2B2AE3D27D4EB4Full;
  h ^= (bits(k.deleteHook) + (bits(k.defineHook) << 1)) * 0x165667B19E3779F9ull;
  return static_cast<size_t>(h >> (64 - kClassCacheBits));
}
thread_local ClassCacheEntry t_classCache[kClassCacheSize];


bool IsPooledKind(int32_t kind) {
  return kind == kObjectKindStruct || kind == kObjectKindAccessor || kind == kObjectKindProperty;
}

bool HoldsObject(const RValue& v) {
  const uint32_t k = v.Kind();
  return (k == kKindObject || k == kKindAccessor) && v.pObj != nullptr;
}

void SetMarkBit(uint32_t* markBits, int32_t bitCount, int32_t index) {
  if (markBits != nullptr && index >= 0 && index < bitCount) {
    markBits[index >> 5] |= 1u << (index & 31);
  }
}

void PushPool(QBObjectBase* object) {
  ObjectPool& pool = g_pools[object->objectKind];
  object->prototype = pool.head;
  pool.head = object;
  ++pool.count;
}

QBObjectBase* TakePool(int32_t kind) {
  ObjectPool& pool = g_pools[kind];
  QBObjectBase* object = pool.head;
  if (object == nullptr) return nullptr;
  pool.head = object->prototype;
  object->prototype = nullptr;
  // The next object out of the pool is wanted soon: start loading its first line.
  if (QBObjectBase* next = pool.head) __builtin_prefetch(next, 1);
  --pool.count;
  return object;
}

// Sets every dense slot to 'kind' (payload null).
void SetSlotKinds(QBObjectBase* object, uint32_t kind) {
  const uint32_t count = object->DenseCount();
  for (uint32_t i = 0; i < count; ++i) {
    object->slots[i].v64 = 0;
    object->slots[i].kind = kind;
  }
}

// With a batch (the collector thread), strings and arrays are handed to the main thread to release:
// their counts may be shared with live values, so they never change on two threads at once.
void FreeDenseSlots(QBObjectBase* object, GCDeferredFrees* batch = nullptr) {
  const uint32_t count = object->DenseCount();
  for (uint32_t i = 0; i < count; ++i) {
    RValue* slot = &object->slots[i];
    const uint32_t kind = slot->Kind();
    if (batch != nullptr && (kind == kKindString || kind == kKindArray)) {
      GCDeferredFrees_AddDecRefValue(batch, slot);
      slot->v64 = 0;
      slot->flags = 0;
      slot->kind = kKindUndefined;
    } else if (kind == kKindString || kind == kKindArray || kind == kKindPtr) {
      RValue_Free(slot);  // the other kinds hold nothing, and the array itself goes below
    }
  }
  if (object->slots != nullptr) MemoryManager::Free(object->Dense());
  object->slots = nullptr;
  object->slotHint = 0;
}

// A dense array of room for 'capacity' cells, zeroed, after its header (DenseHeader): 'block'
// is the header of the array to grow (count and scope link kept), or null for a new one (count
// 'capacity', no scope link). The first cell, or null when memory runs out (the old block is
// then kept).
RValue* DenseArrayAlloc(DenseHeader* block, uint32_t capacity) {
  const uint64_t bytes = (uint64_t{capacity} + 1) * sizeof(RValue);
  void* made = block != nullptr ? MemoryManager::ReAlloc(block, bytes, __FILE__, __LINE__)
                                : MemoryManager::Alloc(bytes, __FILE__, __LINE__, true);
  if (made == nullptr) return nullptr;
  DenseHeader* header = block != nullptr ? static_cast<DenseHeader*>(made)
                                         : ::new (made) DenseHeader{capacity, capacity, nullptr};
  header->capacity = capacity;
  return reinterpret_cast<RValue*>(static_cast<char*>(made) + sizeof(DenseHeader));
}

}  // namespace

// ======================================================================= weak-reference lists

WeakRefList* WeakRefList_Find(const QBObjectBase* object) {
  WeakRefTable& table = WeakRefs();
  std::lock_guard<std::mutex> hold(table.lock);
  const auto it = table.lists.find(object);
  return it != table.lists.end() ? it->second : nullptr;
}

WeakRefList* WeakRefList_Make(QBObjectBase* object) {
  if (WeakRefList* list = object->WeakRefs()) return list;
  void* made = MemoryManager::Alloc(sizeof(WeakRefList), __FILE__, __LINE__, true);
  if (made == nullptr) return nullptr;
  auto* list = new (made) WeakRefList();
  WeakRefTable& table = WeakRefs();
  {
    std::lock_guard<std::mutex> hold(table.lock);
    table.lists[object] = list;
  }
  object->flags |= kObjectFlagWeakRefs;
  return list;
}

void WeakRefList_Drop(QBObjectBase* object) {
  object->flags &= static_cast<uint8_t>(~kObjectFlagWeakRefs);
  WeakRefList* list = nullptr;
  WeakRefTable& table = WeakRefs();
  {
    std::lock_guard<std::mutex> hold(table.lock);
    const auto it = table.lists.find(object);
    if (it == table.lists.end()) return;
    list = it->second;
    table.lists.erase(it);
  }
  MemoryManager::Free(list->refs);
  MemoryManager::Free(list);
}

// ======================================================================= construction

static_assert(sizeof(QBObjectBase) == kObjectBlockLarge, "a plain object fills one pool cell");

namespace {

// The table's entry for 'key', made (with its nameless twin) when missing; the lock is held.
const ObjectClass* InternLocked(ObjectClassTable& table, const ObjectClassKey& key) {
  if (key.name == nullptr && key.getOwnHook == nullptr && key.deleteHook == nullptr &&
      key.defineHook == nullptr) {
    return &kObjectClassPlain;
  }
  auto it = table.byKey.find(key);
  if (it != table.byKey.end()) return it->second;
  const ObjectClass* unnamed = nullptr;
  if (key.name != nullptr) {
    unnamed = InternLocked(table, ObjectClassKey{nullptr, key.getOwnHook, key.deleteHook,
                                                 key.defineHook});
  }
  const uint32_t index = table.count;
  const uint32_t chunk = index >> kObjectClassChunkBits;
  // Past the table's room (16 M distinct classes) an object keeps the hooks without the name,
  // or none.
  if (chunk >= kObjectClassChunkCount) return unnamed != nullptr ? unnamed : &kObjectClassPlain;
  if ((index & (kObjectClassChunkSize - 1)) == 0) {
    ObjectClassChunk& made = table.chunks.emplace_back();
    made.fill(&kObjectClassPlain);
    __atomic_store_n(&g_ObjectClassChunks[chunk], made.data(), __ATOMIC_RELEASE);
  }
  ObjectClass& made = table.classes.emplace_back(
      ObjectClass{key.name, key.getOwnHook, key.deleteHook, key.defineHook, unnamed, index});
  if (made.unnamed == nullptr) made.unnamed = &made;
  auto* entries = const_cast<const ObjectClass**>(g_ObjectClassChunks[chunk]);
  __atomic_store_n(&entries[index & (kObjectClassChunkSize - 1)], &made, __ATOMIC_RELEASE);
  table.count = index + 1;
  table.byKey.emplace(key, &made);
  return &made;
}

// The renames of the last classes seen, by class and name.
struct RenameCacheEntry {
  const ObjectClass* from = nullptr;
  const char* name = nullptr;
  const ObjectClass* to = nullptr;
};
thread_local RenameCacheEntry t_renameCache[kClassCacheSize];

}  // namespace

const ObjectClass* ObjectClass_Intern(const char* name, GetOwnHook getOwnHook,
                                      DeleteHook deleteHook, DefineHook defineHook) {
  if (name == nullptr && getOwnHook == nullptr && deleteHook == nullptr && defineHook == nullptr) {
    return &kObjectClassPlain;
  }
  const ObjectClassKey key{name, getOwnHook, deleteHook, defineHook};
  ClassCacheEntry& cached = t_classCache[ClassCacheIndex(key)];
  if (cached.found != nullptr && cached.key == key) return cached.found;
  ObjectClassTable& table = ObjectClasses();
  const ObjectClass* found;
  {
    std::lock_guard<std::mutex> hold(table.lock);
    found = InternLocked(table, key);
  }
  cached.key = key;
  cached.found = found;
  return found;
}

const ObjectClass* ObjectClass_Renamed(const ObjectClass* from, const char* name) {
  const uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(from)) ^
                      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name)) * 0x9E3779B97F4A7C15ull) *
                     0xC2B2AE3D27D4EB4Full;
  RenameCacheEntry& cached = t_renameCache[h >> (64 - kClassCacheBits)];
  if (cached.from == from && cached.name == name) return cached.to;
  const ObjectClass* to = ObjectClass_Intern(name, from->getOwnHook, from->deleteHook, from->defineHook);
  cached = RenameCacheEntry{from, name, to};
  return to;
}

// The constructor writes every field of a plain object, so its cell is not cleared first. A
// subclass of up to 256 bytes (a function object, a weak reference, a container) takes a cell of
// its own size from the sized pools rather than the next power of two from the memory manager;
// it and every larger one are served as the global operator serves them: zeroed, throwing on
// failure.
void* QBObjectBase::operator new(size_t size) {
  void* p = nullptr;
  if (size == kObjectBlockLarge) {
    p = ObjectBlock_Alloc(size);
  } else if (ObjectBlock_SizedCellFor(size) != 0) {
    p = ObjectBlock_AllocSizedCell(size);
    if (p != nullptr) std::memset(p, 0, size);
  } else {
    p = MemoryManager::Alloc(size, __FILE__, __LINE__, true);
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void QBObjectBase::operator delete(void* p, size_t size) {
  if (size == kObjectBlockLarge) {
    ObjectBlock_Free(p, size);
  } else if (ObjectBlock_SizedCellFor(size) != 0) {
    ObjectBlock_FreeSizedCell(p, size);
  } else {
    MemoryManager::Free(p);
  }
}

bool QBObjectBase::SetScopeLinkWithNewArray(QBObjectBase* link) {
  slots = DenseArrayAlloc(nullptr, 0);
  if (slots == nullptr) return false;
  slotHint = 0;
  Dense()->scopeLink = link;
  return true;
}

QBObjectBase::~QBObjectBase() {
  if (varMap.HasBlock()) {
    varMap.ForEach([](CObjectVarMap::Entry& e) { RValue_Free(&e.value); });
    varMap.Release();
  }
  FreeDenseSlots(this);
  if (HasWeakRefs()) WeakRefList_Drop(this);
  prototype = nullptr;
}

// ======================================================================= cells

void QBObjectBase::CreateVariableMap() { varMap.MakeInitial(); }

RValue* QBObjectBase::NewCellSlow(int32_t id, int32_t hash) {
  RValue* cell = varMap.HasBlock() ? nullptr : varMap.InsertFirst(id, hash);
  if (cell == nullptr && (cell = varMap.Insert(id)) == nullptr) return nullptr;
  cell->kind = DefaultKind();  // a new entry's payload and flags are zeros
  return cell;
}

RValue* QBObjectBase::FindMapCell(int32_t id) {
  return varMap.HasBlock() ? varMap.Find(id) : nullptr;
}

RValue* QBObjectBase::GetSlotRef(int32_t id) {
  // No map, or an empty one, holds no cell to find.
  if (!varMap.HasBlock() || varMap.Count() == 0) return NewCell(id);
  RValue* cell = varMap.FindHomeFirst(id);
  return cell != nullptr ? cell : NewCell(id);
}

RValue* QBObjectBase::FindSlot(int32_t id) {
  if (!varMap.HasBlock()) CreateVariableMap();
  return varMap.Find(id);
}

RValue* QBObjectBase::GetSlotForRead(int32_t id) {
  RValue* cell = FindSlot(id);
  if (cell == nullptr && prototype != nullptr && prototype->varMap.HasBlock()) {
    cell = prototype->varMap.Find(id);  // one level only
  }
  if (cell == nullptr) cell = NewCell(id);
  if (cell != nullptr && cell->Kind() == kKindObject && cell->pObj != nullptr &&
      cell->pObj->objectKind == kObjectKindProperty) {
    auto* temp = static_cast<RValue*>(ScratchTextAlloc(sizeof(RValue)));
    if (temp == nullptr) return cell;
    RValue_SetUndefined(temp);
    PropertyObject_Read(cell->pObj, this, temp);
    return temp;
  }
  return cell;
}

RValue* QBObjectBase::GetSlotForWrite(int32_t id) {
  RValue* own = FindSlot(id);
  if (own != nullptr) return own;
  RValue* inherited = (prototype != nullptr && prototype->varMap.HasBlock())
                          ? prototype->varMap.Find(id)
                          : nullptr;
  RValue* cell = NewCell(id);
  if (cell != nullptr && inherited != nullptr) {
    PushContextStack(this);
    RValue_Assign(cell, inherited);
    PopContextStack(1);
  }
  return cell;
}

bool QBObjectBase::HasMember(const char* name) {
  if (!varMap.HasBlock() || varMap.Count() == 0) return false;  // no name lookup for no members
  const int32_t id = VariableIdByName(name);
  if (id < 0) return false;
  const RValue* cell = varMap.Find(id);
  return cell != nullptr && cell->Kind() != kKindUnset;
}

RValue* QBObjectBase::GetMemberByName(const char* name) { return GetSlot(VariableIdByNameOrAdd(name)); }

RValue* QBObjectBase::FindMemberByName(const char* name) {
  const int32_t id = VariableIdByName(name);
  return id == kNoVariableId ? nullptr : GetSlot(id);
}

// HasMember, then FindMemberByName, with the name's id looked up once.
RValue* Object_GetMemberIfExists(QBObjectBase* object, const char* name, bool* found) {
  *found = false;
  if (object == nullptr || !object->varMap.HasBlock() || object->varMap.Count() == 0) return nullptr;
  const int32_t id = VariableIdByName(name);
  if (id < 0) return nullptr;
  const RValue* cell = object->varMap.Find(id);
  if (cell == nullptr || cell->Kind() == kKindUnset) return nullptr;
  *found = true;
  return object->GetSlot(id);
}

// ======================================================================= setters

RValue* QBObjectBase::SetterCell(const char* name, uint32_t memberFlags) {
  if ((flags & kObjectFlagExtensible) == 0) return nullptr;
  RValue* cell = GetSlot(VariableIdByNameOrAdd(name));
  if (cell == nullptr) return nullptr;
  RValue_Free(cell);
  cell->flags = memberFlags;
  return cell;
}

void QBObjectBase::AddStringMember(const char* name, const char* text, uint32_t memberFlags) {
  if (RValue* cell = SetterCell(name, memberFlags)) RValueSetString(cell, text);
}

void QBObjectBase::AddValueMember(const char* name, const RValue* value, uint32_t memberFlags) {
  RValue* cell = SetterCell(name, memberFlags);
  if (cell == nullptr) return;
  PushContextStack(this);
  RValue_Assign(cell, value);
  PopContextStack(1);
  cell->flags = memberFlags;
}

void QBObjectBase::AddIntMember(const char* name, int32_t value, uint32_t memberFlags) {
  AddRealMember(name, static_cast<double>(value), memberFlags);
}

void QBObjectBase::AddRealMember(const char* name, double value, uint32_t memberFlags) {
  if (RValue* cell = SetterCell(name, memberFlags)) {
    cell->kind = kKindReal;
    cell->val = value;
  }
}

void QBObjectBase::AddObjectMember(const char* name, QBObjectBase* value, uint32_t memberFlags) {
  if (RValue* cell = SetterCell(name, memberFlags)) {
    cell->kind = kKindObject;
    cell->pObj = value;
    GCWriteBarrier(this, value);
  }
}

void QBObjectBase::AddPtrMember(const char* name, void* value, uint32_t memberFlags) {
  if (RValue* cell = SetterCell(name, memberFlags)) {
    cell->kind = kKindPtr;
    cell->ptr = value;
  }
}

void QBObjectBase::AddInt64Member(const char* name, int64_t value, uint32_t memberFlags) {
  if (RValue* cell = SetterCell(name, memberFlags)) {
    cell->kind = kKindInt64;
    cell->v64 = value;
  }
}

void QBObjectBase::AddBoolMember(const char* name, bool value, uint32_t memberFlags) {
  if (RValue* cell = SetterCell(name, memberFlags)) {
    cell->kind = kKindBool;
    cell->val = value ? 1.0 : 0.0;
  }
}

void QBObjectBase::AddNullMember(const char* name, uint32_t memberFlags) {
  if (RValue* cell = SetterCell(name, memberFlags)) {
    cell->kind = kKindNull;
    cell->ptr = nullptr;
  }
}

// ======================================================================= marking

bool QBObjectBase::MarkForGC(uint32_t* markBits, int32_t bitCount) {
  if (!GCRootFlag() && generation > GCGenerationLimit()) return false;
  GCClearRootFlag();
  const uint32_t stamp = GCMarkStampCounter();
  if (markStamp >= stamp) return false;
  markStamp = stamp;
  GCCountTouched();
  flags &= ~kObjectFlagDisposed;
  SetMarkBit(markBits, bitCount, tableIndex);
  if (prototype != nullptr) ObjectMarkReferenced(prototype, false);
  if (varMap.HasBlock()) {
    varMap.ForEach([](CObjectVarMap::Entry& e) { ValueMarkReferenced(&e.value); });
  }
  for (uint32_t i = 0, n = DenseCount(); i < n; ++i) ValueMarkReferenced(&slots[i]);
  if (const WeakRefList* list = WeakRefs()) {
    for (uint32_t i = 0; i < list->count; ++i) ObjectMarkReferenced(list->refs[i], false);
  }
  return true;
}

bool QBObjectBase::MarkThisOnly(uint32_t* markBits, int32_t bitCount) {
  const uint32_t stamp = GCMarkStampCounter();
  if (markStamp >= stamp) return false;
  markStamp = stamp;
  SetMarkBit(markBits, bitCount, tableIndex);
  return true;
}

bool QBObjectBase::MarkChildren(uint32_t* markBits, int32_t bitCount) {
  if (prototype != nullptr) prototype->MarkThisOnly(markBits, bitCount);
  if (varMap.HasBlock()) {
    varMap.ForEach([&](CObjectVarMap::Entry& e) {
      if (HoldsObject(e.value)) e.value.pObj->MarkThisOnly(markBits, bitCount);
    });
  }
  for (uint32_t i = 0, n = DenseCount(); i < n; ++i) {
    if (HoldsObject(slots[i])) slots[i].pObj->MarkThisOnly(markBits, bitCount);
  }
  return true;
}

// ======================================================================= freeing

void QBObjectBase::ClearWeakRefs() {
  WeakRefList* list = WeakRefs();
  if (list == nullptr) return;
  for (uint32_t i = 0; i < list->count; ++i) CWeakRef_ClearTarget(list->refs[i]);
  WeakRefList_Drop(this);
}

void QBObjectBase::GetDisposeMethod(RValue* out) {
  out->v64 = 0;
  out->flags = 0;
  out->kind = kKindUnset;
  if (!g_GameRunning) return;
  bool found = false;
  RValue* member = Object_GetMemberIfExists(this, "@@Dispose@@", &found);
  if (found && member != nullptr) RValue_Assign(out, member);
}

void QBObjectBase::FreeInternal(bool keepSmallMap) {
  ClearWeakRefs();
  FreeVariables(keepSmallMap, nullptr);
}

void QBObjectBase::FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) {
  FreeVariables(keepSmallMap, batch);
}

void QBObjectBase::FreeVariables(bool keepSmallMap, GCDeferredFrees* batch) {
  FreeDenseSlots(this, batch);
  if (varMap.HasBlock()) {
    varMap.TakeEntries([batch](CObjectVarMap::Entry& e) {
      const uint32_t kind = e.value.Kind();
      if (batch != nullptr && (kind == kKindString || kind == kKindArray)) {
        // A copy is released on the main thread: the entry itself may be reused before then.
        GCDeferredFrees_AddDecRefValue(batch, &e.value);
      } else if (kind == kKindString || kind == kKindArray || kind == kKindPtr) {
        RValue_Release(&e.value);  // only strings, arrays and pointers have anything to release
      }
    });
    if (!keepSmallMap || varMap.Capacity() > CObjectVarMap::kInitialCapacity) {
      varMap.Release();
    }
  }
  prototype = nullptr;
}

bool QBObjectBase_RunDisposeMember(QBObjectBase* object) {
  if (object->objectKind != kObjectKindStruct || object->slots != nullptr) return false;
  RValue method;
  JS_GetPropertyFromPrototypes(object, &method, "dispose");
  const bool callable = method.Kind() == kKindObject && method.pObj != nullptr &&
                        method.pObj->objectKind == kObjectKindFunction;
  if (callable) {
    // Set first, so that a method that frees 'self' or throws never has it called twice.
    object->flags |= kObjectFlagDisposed;
    Script_CallIfFunctionObject(object, object, &method, 0, nullptr);
  }
  RValue_Free(&method);
  return callable;
}

void QBObjectBase::Free(bool keepSmallMap) {
  if (objectKind == kObjectKindFunction) {
    if (tableIndex != -1) GCSlotTable_Remove(this);
    ClearWeakRefs();
    delete this;
    return;
  }
  // A direct free runs "dispose" while the object is still whole and in the table, and does
  // not free it now: the method may have made it reachable again. The sweep sets the bit, so a
  // free there never runs script code among objects the same sweep has already freed.
  if ((flags & kObjectFlagDisposed) == 0 && QBObjectBase_RunDisposeMember(this)) return;
  if (tableIndex != -1) {
    GCSlotTable_Remove(this);
    tableIndex = -1;
    generation = 0;
  }
  SetClassName(nullptr);
  prototype = nullptr;
  // The weak-reference bit stays until FreeInternal clears the references.
  flags = kObjectFlagExtensible | (flags & (kGCFlagRemembered | kObjectFlagWeakRefs));
  const bool pooled = IsPooledKind(objectKind);
  FreeInternal(keepSmallMap);  // other kinds delete themselves here
  if (pooled) PushPool(this);
}

void QBObjectBase_FreeOnGCThread(QBObjectBase* object, bool keepSmallMap, GCDeferredFrees* batch) {
  const int32_t kind = object->objectKind;
  if (IsPooledKind(kind) || kind == kObjectKindFunction) {
    object->FreeVariablesDeferred(keepSmallMap, batch);
    object->prototype = nullptr;
    GCDeferredFrees_AddPooled(batch, kind, object);
  } else {
    object->FreeVariablesDeferred(keepSmallMap, batch);
  }
}

// ======================================================================= pools, allocation

void QBObjectBase_PoolSplice(int32_t objectKind, QBObjectBase* head, QBObjectBase* tail,
                             int32_t count) {
  if (objectKind < 0 || objectKind >= kObjectKindCount || head == nullptr || tail == nullptr) return;
  ObjectPool& pool = g_pools[objectKind];
  tail->prototype = pool.head;
  pool.head = head;
  pool.count += count;
}

int32_t QBObjectBase_PoolCount(int32_t objectKind) {
  if (objectKind < 0 || objectKind >= kObjectKindCount) return 0;
  return g_pools[objectKind].count;
}

bool QBObjectBase_PoolDeleteOne(int32_t objectKind) {
  if (objectKind < 0 || objectKind >= kObjectKindCount) return false;
  QBObjectBase* object = TakePool(objectKind);
  if (object == nullptr) return false;
  delete object;
  return true;
}

void QBObjectBase_DrainPools() {
  for (ObjectPool& pool : g_pools) {
    while (pool.head != nullptr) {
      QBObjectBase* next = pool.head->prototype;
      delete pool.head;
      pool.head = next;
    }
    pool.count = 0;
  }
}

QBObjectBase* QBObjectBase_AllocStruct() {
  QBObjectBase* object = TakePool(kObjectKindStruct);
  if (object == nullptr) [[likely]] {
    object = new QBObjectBase(0, kKindUnset);  // kind, flags and prototype a new struct's
  } else {
    object->SetSlotCount(0);
    object->SetDefaultKind(kKindUnset);
    object->SetScopeLink(nullptr);  // a pooled object with a dense array keeps it, emptied
  }
  GCRegisterNewObject(object);
  object->flags = kObjectFlagExtensible | (object->flags & kGCFlagRemembered);
  return object;
}

bool g_PropertyObjectsMade = false;

QBObjectBase* QBObjectBase_Alloc(uint32_t slotCount, uint32_t defaultKind, int32_t objectKind,
                                 bool withDenseArray) {
  assert(objectKind >= 0 && objectKind < kObjectKindCount);
  if (objectKind == kObjectKindProperty) g_PropertyObjectsMade = true;
  QBObjectBase* object = TakePool(objectKind);
  if (object != nullptr) {
    if (withDenseArray && object->slots != nullptr && slotCount > object->DenseCapacity()) {
      if (RValue* grown = DenseArrayAlloc(object->Dense(), slotCount)) object->slots = grown;
      else slotCount = object->DenseCapacity();
    }
    object->SetSlotCount(object->slots != nullptr ? std::min(slotCount, object->DenseCapacity())
                                                  : slotCount);
    object->SetDefaultKind(defaultKind);
    object->objectKind = objectKind;
    object->SetScopeLink(nullptr);
    object->prototype = nullptr;
    if (object->slots != nullptr && defaultKind != kKindUndefined) SetSlotKinds(object, defaultKind);
  } else {
    // Kinds with a class of their own are built as that class; the table index comes below.
    switch (objectKind) {
      case kObjectKindInstance: object = new CInstance(slotCount, defaultKind); break;
      case kObjectKindFunction: object = new CScriptRef(slotCount, defaultKind, false); break;
      case kObjectKindWeakRef: object = new CWeakRef(slotCount, defaultKind, false); break;
      case kObjectKindContainer: object = new GCObjectContainer(slotCount, defaultKind, false); break;
      default: object = new QBObjectBase(slotCount, defaultKind); break;
    }
    object->objectKind = objectKind;
  }
  if (withDenseArray && object->slots == nullptr && slotCount > 0) {
    object->slots = DenseArrayAlloc(nullptr, slotCount);
    if (object->slots == nullptr) {
      object->SetSlotCount(0);
    } else {
      object->slotHint = 0;
      if (defaultKind != kKindUndefined) SetSlotKinds(object, defaultKind);
    }
  }
  GCRegisterNewObject(object);
  object->flags = kObjectFlagExtensible | (object->flags & kGCFlagRemembered);
  return object;
}
