// Script objects: QBObjectBase, the base of every object the collector owns (structs, instances,
// arrays, function objects, accessor and property objects, weak references, containers and the
// proxies of other subsystems). An object keeps its variables either in a dense slot array indexed
// by variable id, or in a per-object CObjectVarMap from id to the value, kept in the map's entry.
// Invariants:
// - a member cell of an object is written only with that object on top of the context stack
//   (PushContextStack), so the write barrier sees the holder;
// - a pooled object (kinds 0, 2 and 4 after a free) has no variables, no table index and flags 1
//   (with the collector's remembered bit when it had it); its prototype field links its pool;
//   it keeps an emptied map of capacity 8 or less for reuse;
// - function objects (kind 3) and every kind other than 0, 2 and 4 are deleted, never pooled;
// - a member's cell pointer stays good across inserts into the same object until its map grows
//   (the dense array is reallocated) or loses a member: code that may add members between finding
//   a cell and writing it looks the cell up again.
// - a dense array's slot count never exceeds its room; an object without one has no slots and
//   no scope link.
// The collector fields (flags, markStamp, generation, tableIndex, objectKind) are
// public because the collector reads and writes them directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"
#include "value/var_map.h"

class CObjectVarMap;
class CWeakRef;
struct BuiltinClassMember;
struct GCDeferredFrees;

// ---- Object kinds ----
constexpr int32_t kObjectKindStruct = 0;     // plain script object, frame locals, prototypes
constexpr int32_t kObjectKindInstance = 1;   // CInstance
constexpr int32_t kObjectKindAccessor = 2;   // map cells 0 getter, 1 setter
constexpr int32_t kObjectKindFunction = 3;   // CScriptRef: function or method object
constexpr int32_t kObjectKindProperty = 4;   // "Property": cells 0 pointer, 1 getter, 2 setter
constexpr int32_t kObjectKindArray = 5;      // RefDynamicArrayOfRValue
constexpr int32_t kObjectKindWeakRef = 6;    // CWeakRef
constexpr int32_t kObjectKindContainer = 7;  // GCObjectContainer and container proxies
constexpr int32_t kObjectKindCount = 23;     // kinds 0..22, one pool each

// ---- Object flag bits ----
constexpr uint32_t kObjectFlagExtensible = 0x1;    // members may be added
constexpr uint32_t kObjectFlagDisposed = 0x2;      // dispose methods ran for this death
constexpr uint32_t kObjectFlagConstructor = 0x4;   // a function object usable with 'new'
constexpr uint32_t kObjectFlagMarkQueued = 0x10;   // queued for marking (collector)
constexpr uint32_t kObjectFlagWeakRefs = 0x40;     // weak references target it (see WeakRefs)

// Id given to an object's lookup when a name has none.
constexpr int32_t kNoVariableId = -1;

// Property hooks (installed by the property protocol; null for none).
using GetOwnHook = void (*)(QBObjectBase* object, RValue* out, const char* name);
using DeleteHook = void (*)(QBObjectBase* object, RValue* out, const char* name, bool strict);
using DefineHook = int32_t (*)(QBObjectBase* object, const char* name, RValue* descriptor,
                               bool throwOnFailure);

// What objects of one class share: the class name (not owned) and the three property hooks. An
// object holds the index of one of these, interned (ObjectClass_Intern), so the four fields cost
// four bytes in each object; an entry is never changed or freed.
struct ObjectClass {
  const char* name = nullptr;
  GetOwnHook getOwnHook = nullptr;
  DeleteHook deleteHook = nullptr;
  DefineHook defineHook = nullptr;
  const ObjectClass* unnamed = nullptr;  // the same hooks without a name (itself when nameless)
  uint32_t index = 0;                    // its place in the class table (ObjectClass_At)
};
// The class of an object without a name or hooks: every new object's, index 0.
inline constexpr ObjectClass kObjectClassPlain{nullptr, nullptr, nullptr, nullptr,
                                               &kObjectClassPlain, 0};

// The class table: a directory of fixed chunks of entry pointers, so that an entry's place never
// moves while other threads intern more; its 2^24 places are what an object's 24-bit class index
// reaches. Chunk 0's entry 0 is kObjectClassPlain.
inline constexpr uint32_t kObjectClassChunkBits = 12;
inline constexpr uint32_t kObjectClassChunkSize = 1u << kObjectClassChunkBits;
inline constexpr uint32_t kObjectClassChunkCount = 4096;
extern const ObjectClass* const* g_ObjectClassChunks[kObjectClassChunkCount];
// The interned class at 'index' (an index an object holds).
inline const ObjectClass* ObjectClass_At(uint32_t index) {
  return __atomic_load_n(&g_ObjectClassChunks[index >> kObjectClassChunkBits], __ATOMIC_ACQUIRE)
      [index & (kObjectClassChunkSize - 1)];
}
// The one shared entry with these four fields (made on first use; any thread).
const ObjectClass* ObjectClass_Intern(const char* name, GetOwnHook getOwnHook,
                                      DeleteHook deleteHook, DefineHook defineHook);
// ObjectClass_Intern of 'from' with its name replaced by 'name' (not null).
const ObjectClass* ObjectClass_Renamed(const ObjectClass* from, const char* name);

// The weak references targeting an object, made when the first one joins. Few objects are ever
// targeted, so the lists live in a side table keyed by the object (WeakRefList_*), not in the
// record; kObjectFlagWeakRefs tells which objects have one.
struct WeakRefList {
  QBObjectBase** refs = nullptr;  // 'count' CWeakRef objects
  uint32_t count = 0;
};
// The list of 'object', or null when it has none (any thread).
WeakRefList* WeakRefList_Find(const QBObjectBase* object);
// The list of 'object', made empty when it has none (and the flag set); null when memory runs out.
WeakRefList* WeakRefList_Make(QBObjectBase* object);
// Takes the list of 'object' out of the table (and the flag off) and frees it with its array.
void WeakRefList_Drop(QBObjectBase* object);

// The header cell just before a dense array's first slot (one cell's size): the array's room,
// the slots in use, and for a locals object the next object of its scope chain. Keeping these
// here costs the objects without a dense array, nearly every struct, nothing.
struct DenseHeader {
  uint32_t capacity = 0;
  uint32_t count = 0;
  QBObjectBase* scopeLink = nullptr;
};
static_assert(sizeof(DenseHeader) == sizeof(RValue), "the header takes one cell's place");

// The root class: a virtual destructor and the two cell lookups.
class CInstanceBase {
 public:
  virtual ~CInstanceBase() = default;
  // Cell for reading variable 'id' (may be a temporary for property objects).
  virtual RValue* GetSlotForRead(int32_t id) = 0;
  // The object's own cell for writing variable 'id'.
  virtual RValue* GetSlotForWrite(int32_t id) = 0;
};

class QBObjectBase : public CInstanceBase {
 public:
  // No dense array (QBObjectBase_Alloc makes one of 'slotCount' slots): the slot count is
  // 'slotCount' (at most 255 are kept without an array); flags 1; table index -1; object kind 0.
  QBObjectBase(uint32_t slotCount, uint32_t defaultKind) {
    SetSlotCount(slotCount);
    SetDefaultKind(defaultKind);
  }
  // Releases every map cell and dense slot, frees map, slots and weak-reference array.
  ~QBObjectBase() override;
  QBObjectBase(const QBObjectBase&) = delete;
  QBObjectBase& operator=(const QBObjectBase&) = delete;

  // A record of exactly this class's size (a plain object) is a cell of the struct record pool
  // (object_block_pool.h); a subclass with fields of its own comes from the global operator.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

  // ---- The virtual operations (overridden by arrays, instances, function objects, ...) ----
  // Own cell, else the prototype's (one level), else a new own cell of the default kind. A cell
  // holding a property object (kind 4) is read through it into a per-frame temporary.
  RValue* GetSlotForRead(int32_t id) override;
  // Own cell; a missing one is made, copied from the prototype's cell when it has the id.
  RValue* GetSlotForWrite(int32_t id) override;
  // Marks the object and queues what it references; false when already marked or out of the
  // cycle's generations.
  virtual bool MarkForGC(uint32_t* markBits, int32_t bitCount);
  // Marks the object alone; false when already marked this cycle.
  virtual bool MarkThisOnly(uint32_t* markBits, int32_t bitCount);
  // MarkThisOnly on the prototype and on every object held in a member (arrays not visited).
  virtual bool MarkChildren(uint32_t* markBits, int32_t bitCount);
  // ClearWeakRefs, then FreeVariables without a batch. Subclasses that are not pooled also
  // delete themselves here.
  virtual void FreeInternal(bool keepSmallMap);
  // FreeVariables with the collector thread's batch (collector thread only).
  virtual void FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch);
  // Clears the target of every weak reference to this object and frees the array.
  virtual void ClearWeakRefs();
  // 'out' becomes the "@@Dispose@@" member while the game runs, else unset.
  virtual void GetDisposeMethod(RValue* out);

  // ---- Cell lookups ----
  // Dense slot 'id' when the object has it, else the map's cell, created when missing.
  RValue* GetSlot(int32_t id) {
    if (slots != nullptr && id >= 0 && static_cast<uint32_t>(id) < Dense()->count) return &slots[id];
    return GetSlotRef(id);
  }
  // The map's cell for 'id', or null when there is no map or no cell (nothing is created).
  RValue* FindMapCell(int32_t id);
  // The map's cell, created when missing; ignores the dense array.
  RValue* GetSlotRef(int32_t id);
  // The map's cell or null (an empty map is made when there is none).
  RValue* FindSlot(int32_t id);
  // Whether the map holds a cell for the name's id whose kind is not unset.
  bool HasMember(const char* name);
  // GetSlot of the name's id, adding the name when new.
  RValue* GetMemberByName(const char* name);
  // Null for a name without an id, else GetSlot of its id.
  RValue* FindMemberByName(const char* name);
  // Makes the map with capacity 8.
  void CreateVariableMap();
  // A new map cell of the default kind for 'id', which the map must not hold yet: no lookup
  // first (the map is made when missing). Null when memory runs out.
  RValue* NewCell(int32_t id) { return NewCell(id, CObjectVarMap::HashOf(id)); }
  // NewCell of the id whose CObjectVarMap::HashOf is 'hash'. The common case, a map that has
  // its block and room at the id's home place, runs inline: every member store into a fresh
  // struct passes here.
  RValue* NewCell(int32_t id, int32_t hash) {
    RValue* cell = varMap.HasBlock() ? varMap.InsertAtHome(id, hash) : nullptr;
    if (cell == nullptr) [[unlikely]] return NewCellSlow(id, hash);
    cell->kind = DefaultKind();  // a new entry's payload and flags are zeros
    return cell;
  }

  // ---- Member setters: nothing happens unless the object is extensible ----
  void AddStringMember(const char* name, const char* text, uint32_t memberFlags);
  void AddValueMember(const char* name, const RValue* value, uint32_t memberFlags);
  void AddIntMember(const char* name, int32_t value, uint32_t memberFlags);
  void AddRealMember(const char* name, double value, uint32_t memberFlags);
  void AddObjectMember(const char* name, QBObjectBase* value, uint32_t memberFlags);
  void AddPtrMember(const char* name, void* value, uint32_t memberFlags);
  void AddInt64Member(const char* name, int64_t value, uint32_t memberFlags);
  void AddBoolMember(const char* name, bool value, uint32_t memberFlags);
  void AddNullMember(const char* name, uint32_t memberFlags);

  // ---- Built-in classes ----
  // Makes 'object' an instance of a built-in class, its prototype made on first use in
  // '*prototypeSlot' (QBObjectBase_SetupBuiltinClass of value/property.h does the work).
  static void SetupBuiltinClass(QBObjectBase* object, QBObjectBase** prototypeSlot,
                                const char* className, const char* prototypeClassName,
                                const BuiltinClassMember* members, int32_t memberCount);

  // ---- Freeing ----
  // Main-thread free of an object found dead: releases the table entry, then pools (kinds 0, 2,
  // 4) or deletes the object. Runs no script code when kObjectFlagDisposed is set, which is
  // always so in the collector's sweep (its dispose pass ran the methods while the heap was
  // whole). A direct free without that bit first runs a struct's callable "dispose" member and,
  // when it ran, sets the bit and leaves the object live and whole: the method may have stored
  // 'self', so only a later free (or a collection that finds it dead) frees it.
  void Free(bool keepSmallMap);
  // Releases dense slots and map cells (through 'batch' when given); keeps an emptied map of
  // capacity <= 8 when 'keepSmallMap'; the prototype link becomes null.
  void FreeVariables(bool keepSmallMap, GCDeferredFrees* batch);

  // ---- Class name and property hooks (shared, see ObjectClass) ----
  // The object's interned class (never null).
  const ObjectClass* Class() const { return ObjectClass_At(classIndex); }
  void SetObjectClass(const ObjectClass* c) { classIndex = c->index; }
  const char* ClassName() const { return Class()->name; }
  GetOwnHook HookGetOwn() const { return Class()->getOwnHook; }
  DeleteHook HookDelete() const { return Class()->deleteHook; }
  DefineHook HookDefine() const { return Class()->defineHook; }
  // Each changes the named fields and keeps the others.
  void SetClass(const char* name, GetOwnHook getOwn, DeleteHook deleteOwn, DefineHook define) {
    const ObjectClass* c = Class();
    if (c->name != name || c->getOwnHook != getOwn || c->deleteHook != deleteOwn ||
        c->defineHook != define) {
      SetObjectClass(ObjectClass_Intern(name, getOwn, deleteOwn, define));
    }
  }
  // Naming is the common change (every 'new' names its object, every free unnames it): a free
  // takes the nameless twin the class keeps, a name a cached look-up. The plain class needs no
  // table read.
  void SetClassName(const char* name) {
    if (classIndex == 0 && name == nullptr) return;
    const ObjectClass* c = Class();
    if (name == c->name) return;
    SetObjectClass(name == nullptr ? c->unnamed : ObjectClass_Renamed(c, name));
  }
  void SetHooks(GetOwnHook getOwn, DeleteHook deleteOwn, DefineHook define) {
    SetClass(ClassName(), getOwn, deleteOwn, define);
  }
  void SetGetOwnHook(GetOwnHook hook) { SetHooks(hook, HookDelete(), HookDefine()); }
  void SetDeleteHook(DeleteHook hook) { SetHooks(HookGetOwn(), hook, HookDefine()); }
  void SetDefineHook(DefineHook hook) { SetHooks(HookGetOwn(), HookDelete(), hook); }

  // ---- Weak references to this object ----
  bool HasWeakRefs() const { return (flags & kObjectFlagWeakRefs) != 0; }
  // The list of the weak references to this object, null until the first one joins.
  WeakRefList* WeakRefs() const { return HasWeakRefs() ? WeakRefList_Find(this) : nullptr; }
  uint32_t WeakRefCount() const {
    const WeakRefList* list = WeakRefs();
    return list != nullptr ? list->count : 0;
  }
  // Weak reference 'i' (below WeakRefCount()).
  QBObjectBase* WeakRefAt(uint32_t i) const { return WeakRefs()->refs[i]; }

  // ---- Dense slots ----
  // The cells the dense array has room for (at least SlotCount()), 0 without one. Room and count
  // are kept in a header just before the array (DenseHeader), so that they cost the record nothing.
  uint32_t DenseCapacity() const { return slots != nullptr ? Dense()->capacity : 0; }
  // The dense slots in use (at most DenseCapacity()). Without a dense array, the count the
  // object was made with (up to 255), which reaches no cell: test 'slots' before indexing.
  uint32_t SlotCount() const { return slots != nullptr ? Dense()->count : slotHint; }
  // The dense slots in use, 0 without a dense array.
  uint32_t DenseCount() const { return slots != nullptr ? Dense()->count : 0; }
  // Sets the slot count; with a dense array 'count' must not exceed DenseCapacity().
  void SetSlotCount(uint32_t count) {
    if (slots != nullptr) Dense()->count = count;
    else slotHint = count < kSlotHintMax ? count : kSlotHintMax;
  }
  // The header before the dense array's first slot ('slots' not null).
  DenseHeader* Dense() const {
    return reinterpret_cast<DenseHeader*>(reinterpret_cast<char*>(slots) - sizeof(DenseHeader));
  }

  // ---- Scope chain (locals objects) ----
  // The next object of the scope chain, null at its end and for an object without dense array.
  QBObjectBase* ScopeLink() const { return slots != nullptr ? Dense()->scopeLink : nullptr; }
  // Sets the scope link. An object without a dense array is given an empty one to hold it; false
  // when memory for that runs out (the link is then null).
  bool SetScopeLink(QBObjectBase* link) {
    if (slots != nullptr) {
      Dense()->scopeLink = link;
      return true;
    }
    return link == nullptr || SetScopeLinkWithNewArray(link);
  }
  // The kind of a cell made for a missing variable.
  uint32_t DefaultKind() const {
    return defaultKindCode == kDefaultKindUnsetCode ? kKindUnset : defaultKindCode;
  }
  void SetDefaultKind(uint32_t kind) {
    defaultKindCode = kind == kKindUnset ? kDefaultKindUnsetCode : static_cast<uint8_t>(kind);
  }

  // ---- Fields, in record order ----
  // What a member access, the marking and the sweep read of every object comes first. What
  // objects share (class name, hooks) is reached through a four-byte class index, what few
  // objects have (weak references) through a side table, what only objects with a dense array
  // use (its room and count, the scope link of a locals object) sits in the array's header, and
  // a pooled object links its pool through the prototype field it has no use for then: the
  // record is 48 bytes.
  RValue* slots = nullptr;            // dense array of SlotCount() cells, or null
  CObjectVarMap varMap;              // id -> value: one pointer to its block
  // Live: consulted when a member is missing. Pooled: the next object in its kind's pool.
  QBObjectBase* prototype = nullptr;
  uint8_t flags = kObjectFlagExtensible;
  uint8_t defaultKindCode = kDefaultKindUnsetCode;  // DefaultKind(), a byte
  int8_t generation = 0;              // 0 (youngest) .. 4 (oldest)
  int8_t objectKind = kObjectKindStruct;
  uint32_t markStamp = 0;             // cycle in which the object was last marked
  int32_t tableIndex = -1;            // object-table index, -1 for none
  uint32_t classIndex : 24 = 0;       // Class(): index in the class table, 0 the plain class
  uint32_t slotHint : 8 = 0;          // SlotCount() of an object without a dense array

 private:
  // defaultKindCode of kKindUnset; every other kind is its own code.
  static constexpr uint8_t kDefaultKindUnsetCode = 0xFF;
  static constexpr uint32_t kSlotHintMax = 255;

  // SetScopeLink of an object without a dense array.
  bool SetScopeLinkWithNewArray(QBObjectBase* link);
  // NewCell where the map has no block yet or the id's home place is taken or the map is full.
  RValue* NewCellSlow(int32_t id, int32_t hash);

  // The cell a setter writes: releases its holding payload and sets its flags; null when the
  // object is not extensible.
  RValue* SetterCell(const char* name, uint32_t memberFlags);
};

// The object's own cell for 'id' without creating one: its dense slot, else its map cell; null
// for a null object or when it has no such cell.
inline RValue* Object_FindOwnCell(QBObjectBase* object, int32_t id) {
  if (object == nullptr) return nullptr;
  if (object->slots != nullptr && id >= 0 && static_cast<uint32_t>(id) < object->Dense()->count) {
    return &object->slots[id];
  }
  return object->varMap.HasBlock() ? object->varMap.FindHomeFirst(id) : nullptr;
}

// Whether 'object' is a room instance (not null, not a struct or another object kind).
inline bool Object_IsInstance(const QBObjectBase* object) {
  return object != nullptr && object->objectKind == kObjectKindInstance;
}

// ---- Allocation, pools ----

// An object of 'objectKind', from that kind's pool when it has one, else new; dense array of
// 'slotCount' cells when 'withDenseArray'. Takes a table index, the birth generation, the cycle
// counter as creation stamp and flags 1 (a pooled object keeps the collector's remembered bit).
QBObjectBase* QBObjectBase_Alloc(uint32_t slotCount, uint32_t defaultKind, int32_t objectKind,
                                 bool withDenseArray);
// QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false) on a path of its own: the plain
// struct every literal and 'new' makes.
QBObjectBase* QBObjectBase_AllocStruct();
// The collector thread's free: kinds 0, 2, 3, 4 release their variables into 'batch' and go to
// the batch's pool of their kind; other kinds run FreeVariablesDeferred (queue or delete).
void QBObjectBase_FreeOnGCThread(QBObjectBase* object, bool keepSmallMap, GCDeferredFrees* batch);
// Splices a list of 'count' freed objects (linked through their prototype fields, 'head' to 'tail') in front of
// the main pool of 'objectKind'. The collector hands back what its thread freed; it counted them
// as it linked them, so the list (cold in the cache by then) is not walked again.
void QBObjectBase_PoolSplice(int32_t objectKind, QBObjectBase* head, QBObjectBase* tail,
                             int32_t count);
// Objects waiting in the pool of 'objectKind' (tests and statistics).
int32_t QBObjectBase_PoolCount(int32_t objectKind);
// Deletes the first pooled object of 'objectKind'; false when that pool is empty. The main loop
// frees pooled objects this way, one at a time, while it waits for the next frame.
bool QBObjectBase_PoolDeleteOne(int32_t objectKind);
// Deletes every pooled object of every kind and empties the pools (shut-down).
void QBObjectBase_DrainPools();

// Runs the callable "dispose" member (looked up through its prototypes) of a struct without a
// dense array, with the struct as self and other, after setting kObjectFlagDisposed; true when
// it ran. The object must then stay live: the method may have stored 'self' somewhere.
bool QBObjectBase_RunDisposeMember(QBObjectBase* object);

// ---- Member lookup by name ----

// The object's member cell and *found true, or null and false when the object is null or the
// member is absent (HasMember).
RValue* Object_GetMemberIfExists(QBObjectBase* object, const char* name, bool* found);
