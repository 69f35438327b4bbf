// Member reads and writes through an access instruction's inline cache, shared by the member
// handlers and the step chain: a plain value found where the cache points (the object's dense
// slot, the variable-map entry the cache names, or a built-in instance variable's float field)
// is one check and a copy; anything else is left to the general access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/var_map.h"
#include "vm/array_element.h"
#include "vm/fast_handlers.h"
#include "vm/number_rules.h"
#include "vm/vm_buffer.h"
#include "vm/world_hooks.h"

// Cache marks of a built-in variable ('b', never a hash: hashes are positive).
constexpr int32_t kCacheBuiltinField = -1;      // the accessor reads or writes the field at 'a'
constexpr int32_t kCacheBuiltinGeneral = -2;    // the accessor does more: the accessor itself
constexpr int32_t kCacheBuiltinPositionX = -3;  // the setter moves the instance to x, y kept
constexpr int32_t kCacheBuiltinPositionY = -4;  // the setter moves the instance to y, x kept

// Ids above this are never built-in variables.
constexpr uint32_t kVMBuiltinIdLimit = 9999;

// The entry of 'map' holding 'id', kept in 'cache'; its cell, or null when the map has none.
RValue* VM_RefillMapCache(const CObjectVarMap* map, int32_t id, VMAccessCache* cache);

// The mark of a built-in variable read through 'getter' (setter null) or written through
// 'setter' on 'self', resolved and kept in 'cache'.
int32_t VM_ResolveBuiltinAccess(CInstance* self, BuiltinVariableGetter getter,
                                BuiltinVariableSetter setter, VMAccessCache* cache);

// The cell a store into member 'id' of 'object' writes when the cache missed: the map's cell
// (which the cache then names), else for a plain struct a new cell made as the general store
// makes it; null when the general store must decide. One call for both, and a member whose home
// entry is empty is known to be missing without a walk.
RValue* VM_MemberCellForStore(QBObjectBase* object, uint32_t id, VMAccessCache* cache);

// A set kind copied as its bytes (a rare kind outside the first 32 takes the general path).
[[gnu::always_inline]] inline bool VM_IsSetPlainKind(uint32_t kindWord) {
  return kindWord < 32 && ((1u << kindWord) & kVMNonPlainKindsMask) == 0;
}

// Whether 'id' of 'object' is a built-in instance variable (its getter and setter apply). The
// instance group is registered first and holds fewer than kVMBuiltinIdLimit entries, so one
// unsigned comparison with its count also bounds the id by the limit and the whole table.
[[gnu::always_inline]] inline bool VM_IsBuiltinMember(const QBObjectBase* object, uint32_t id) {
  static_assert(kBuiltinVariableCapacity <= static_cast<int32_t>(kVMBuiltinIdLimit));
  return id < static_cast<uint32_t>(g_InstanceBuiltinVariableCount) &&
         object->objectKind == kObjectKindInstance;
}

// The object's own cell for 'id' through the cache: the dense slot, else the map entry the cache
// names when it holds the id; else, with 'kRefill', the entry found now (which the cache then
// names). Null when the object has no cell for it.
template <bool kRefill>
[[gnu::always_inline]] inline RValue* VM_CachedOwnCell(QBObjectBase* object, uint32_t id,
                                                       VMAccessCache* cache) {
  if (object->slots != nullptr && id < object->SlotCount()) return &object->slots[id];
  const CObjectVarMap* map = &object->varMap;
  const int32_t sid = static_cast<int32_t>(id);
  RValue* cell = map->FindAtEntry(static_cast<uint32_t>(cache->a), sid);
  if (kRefill && cell == nullptr) cell = VM_RefillMapCache(map, sid, cache);
  return cell;
}

// The cache's mark for the accessor, resolved first with 'kResolve' (else 0 when the cache holds
// another accessor).
template <bool kResolve>
[[gnu::always_inline]] inline int32_t VM_BuiltinAccessMark(CInstance* self,
                                                           BuiltinVariableGetter getter,
                                                           BuiltinVariableSetter setter,
                                                           VMAccessCache* cache) {
  const uintptr_t key = setter != nullptr ? reinterpret_cast<uintptr_t>(setter)
                                          : reinterpret_cast<uintptr_t>(getter);
  if (cache->key == key && cache->b < 0) [[likely]] return cache->b;
  return kResolve ? VM_ResolveBuiltinAccess(self, getter, setter, cache) : 0;
}

// Reads member 'id' of 'object' into 'out': a set plain value of its own cell; with 'kBuiltins',
// a built-in instance variable whose getter only reads a float field; with 'kObjects', a struct
// or method (not a property, which its getter reads), copied for the operand stack with the
// write barrier the general copy passes (an object value holds no count). Clears the
// index-error record as the read does. False when the general read must decide; 'kSlow' fills
// the cache on a miss. With 'cellRead' given, it gets the cell read, or null for a built-in
// instance variable.
template <bool kSlow, bool kBuiltins, bool kObjects = false>
[[gnu::always_inline]] inline bool VM_CachedMemberRead(QBObjectBase* object, uint32_t id,
                                                       VMAccessCache* cache, RValue* out,
                                                       RValue** cellRead = nullptr) {
  if (VM_IsBuiltinMember(object, id)) {
    if (cellRead != nullptr) *cellRead = nullptr;
    if (!kBuiltins) return false;
    CInstance* self = static_cast<CInstance*>(object);
    const BuiltinVariableGetter getter = g_BuiltinVariables[id].getter;
    if (getter == nullptr ||
        VM_BuiltinAccessMark<kSlow>(self, getter, nullptr, cache) != kCacheBuiltinField) {
      return false;
    }
    float f;
    std::memcpy(&f, reinterpret_cast<const uint8_t*>(self) + cache->a, 4);
    ArrayIndexError_Clear();
    out->v64 = 0;
    out->val = f;
    out->flags = 0;
    out->kind = kKindReal;
    return true;
  }
  RValue* cell = VM_CachedOwnCell<kSlow>(object, id, cache);
  if (cell == nullptr) return false;
  if (cellRead != nullptr) *cellRead = cell;
  if (VM_IsSetPlainKind(cell->kind)) [[likely]] {
    ArrayIndexError_Clear();
    std::memcpy(static_cast<void*>(out), cell, 16);
    return true;
  }
  if (!kObjects || cell->kind != kKindObject ||
      (cell->pObj != nullptr && cell->pObj->objectKind == kObjectKindProperty)) {
    return false;
  }
  ArrayIndexError_Clear();
  std::memcpy(static_cast<void*>(out), cell, 16);
  if (cell->pObj != nullptr) GCWriteBarrier(ContextStackTop(), cell->pObj);
  return true;
}

// What a cached member write did.
enum class VMMemberWrite : uint8_t {
  kDone,     // stored
  kGeneral,  // nothing done: the general store decides
  kSetter,   // nothing done: a settable built-in variable whose setter the store calls
};

// Writes the plain 'value' into member 'id' of 'object': over a plain cell of its own or, with
// 'kSlow', a new cell of a plain struct; with 'kBuiltins', a real into a built-in instance
// variable whose setter only stores a float field or moves the instance.
template <bool kSlow, bool kBuiltins>
[[gnu::always_inline]] inline VMMemberWrite VM_CachedMemberWrite(QBObjectBase* object,
                                                                 uint32_t id,
                                                                 VMAccessCache* cache,
                                                                 const RValue& value) {
  if (VM_IsBuiltinMember(object, id)) {
    if (!kBuiltins) return VMMemberWrite::kGeneral;
    CInstance* self = static_cast<CInstance*>(object);
    const BuiltinVariableEntry& e = g_BuiltinVariables[id];
    if (!e.settable || e.setter == nullptr) return VMMemberWrite::kGeneral;
    const int32_t mark = VM_BuiltinAccessMark<kSlow>(self, nullptr, e.setter, cache);
    if (mark == 0) return VMMemberWrite::kGeneral;
    if (value.kind != kKindReal || mark == kCacheBuiltinGeneral) return VMMemberWrite::kSetter;
    ArrayIndexError_Clear();
    const float f = static_cast<float>(value.val);
    if (mark == kCacheBuiltinField) {
      std::memcpy(reinterpret_cast<uint8_t*>(self) + cache->a, &f, 4);
    } else {
      const bool isX = mark == kCacheBuiltinPositionX;
      g_VMWorldHooks.setPosition(self, isX ? f : self->x, isX ? self->y : f);
    }
    return VMMemberWrite::kDone;
  }
  RValue* cell = VM_CachedOwnCell<false>(object, id, cache);
  if (kSlow && cell == nullptr) cell = VM_MemberCellForStore(object, id, cache);
  if (cell == nullptr || !VM_IsPlainKind(cell->kind)) return VMMemberWrite::kGeneral;
  ArrayIndexError_Clear();
  std::memcpy(static_cast<void*>(cell), &value, 16);
  return VMMemberWrite::kDone;
}

// ---- A with's target by its id ----

// True when a value of 'kind' (its kind word, the top bits ignored) holds an id as a whole
// number: a reference or an int32.
[[gnu::always_inline]] inline bool VM_KindHoldsWholeId(uint32_t kind) {
  static_assert((kKindInt32 | 8) == kKindRef);  // one test takes both
  return (kind & kKindMask & ~8u) == kKindInt32;
}

// The id a with's target value 'v' names as one instance: held as a reference or a number
// (truncated, as the entry reads a number); below kFirstInstanceId for any other value.
[[gnu::always_inline]] inline int32_t VM_WithIdOfValue(const RValue& v) {
  const uint32_t kind = v.Kind();
  if (VM_KindHoldsWholeId(kind)) [[likely]] return v.v32;
  return kind == kKindReal ? vm_numbers::TruncToInt32(v.val) : 0;
}

// A with step keeps the instance its last id named in its pushenv's access cache: the instance
// in 'key' and, in the bytes of 'a' and 'b', the id map's change count when it was found (never
// 0: an empty cache matches nothing). While the count is unchanged the map holds the same
// instances under the same ids, so the instance is alive and, if its id is still the one asked
// for, is what a lookup would answer; walks' flags are read afresh on every use.
static_assert(sizeof(VMAccessCache) == 16 && offsetof(VMAccessCache, a) == 8 &&
              offsetof(VMAccessCache, b) == 12);

// The instance 'id' names as a with's target from 'cache', or null where the cache cannot tell
// (the caller then looks it up and fills the cache) or walks skip it.
[[gnu::always_inline]] inline CInstance* VM_CachedWithInstance(int32_t id,
                                                               const VMAccessCache& cache) {
  const uint64_t* version = g_VMWorldHooks.idMapVersion;
  uint64_t kept;
  std::memcpy(&kept, reinterpret_cast<const uint8_t*>(&cache) + offsetof(VMAccessCache, a), 8);
  if (kept != *version) return nullptr;
  auto* instance = reinterpret_cast<CInstance*>(cache.key);
  return instance->id == id && (instance->instanceFlags & kInstanceFlagsSkipped) == 0 ? instance
                                                                                      : nullptr;
}
