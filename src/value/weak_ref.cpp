// Weak references: the target's list of weak references, the "ref" property and the frees.
#include "value/weak_ref.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/property.h"
#include "value/script_ref.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

constexpr int64_t kNoIndex = INT32_MIN;            // the index value of a whole-value read
constexpr int64_t kNoIndexUnsigned = 0x80000000;   // the same 32 bits read without sign

// Takes 'weakRef' off 'target's list: the entry is replaced by the last one.
void LeaveTargetList(QBObjectBase* target, CWeakRef* weakRef) {
  WeakRefList* list = target->WeakRefs();
  for (uint32_t i = 0; list != nullptr && i < list->count; ++i) {
    if (list->refs[i] == weakRef) {
      list->refs[i] = list->refs[list->count - 1];
      --list->count;
      return;
    }
  }
}

// Puts 'weakRef' on 'target's list unless it is there; the list is made on the first entry and
// grows by one entry. False when the list cannot grow.
bool JoinTargetList(QBObjectBase* target, CWeakRef* weakRef) {
  WeakRefList* list = WeakRefList_Make(target);
  if (list == nullptr) return false;
  for (uint32_t i = 0; i < list->count; ++i) {
    if (list->refs[i] == weakRef) return true;
  }
  const uint64_t bytes = (uint64_t{list->count} + 1) * sizeof(QBObjectBase*);
  void* grown = MemoryManager::ReAlloc(list->refs, bytes, __FILE__, __LINE__);
  if (grown == nullptr) return false;
  list->refs = static_cast<QBObjectBase**>(grown);
  list->refs[list->count++] = weakRef;
  return true;
}

// Reads the property call's index argument; a missing argument means no index.
int64_t IndexArgument(int32_t argc, const RValue* args) {
  if (argc < 1 || args == nullptr) return kNoIndex;
  const RValue& v = args[0];
  switch (v.Kind()) {
    case kKindInt64: return v.v64;
    case kKindInt32: return v.v32;
    case kKindReal:
      if (std::isfinite(v.val) && v.val >= -9.2e18 && v.val <= 9.2e18) return static_cast<int64_t>(v.val);
      return 0;
    default: return 0;
  }
}

}  // namespace

CWeakRef::CWeakRef() : CWeakRef(0, kKindUnset, true) {}

CWeakRef::CWeakRef(uint32_t slotCount, uint32_t defaultKind, bool takeTableIndex)
    : QBObjectBase(slotCount, defaultKind) {
  if (takeTableIndex) ObjectClass_TakeTableIndex(this);
  objectKind = kObjectKindWeakRef;
  // A plain struct first (the "[[Object]]" prototype and the standard hooks), then its class.
  Object_SetupPrototype(this);
  SetClassName("WeakRef");
  QBObjectBase* property = PropertyObjectCreate(this, &CWeakRef_RefGetter, nullptr);
  if (property != nullptr) {
    AddObjectMember("ref", property, 0);  // passes the write barrier (weak reference, property)
  }
}

CWeakRef::~CWeakRef() {
  if (target != nullptr) LeaveTargetList(target, this);
  target = nullptr;
  if (HasWeakRefs()) QBObjectBase::ClearWeakRefs();
  if (tableIndex != -1) GCSlotTable_Remove(this);  // deleted without the collector
}

void CWeakRef::ClearWeakRefs() {
  if (target != nullptr) LeaveTargetList(target, this);
  target = nullptr;
  QBObjectBase::ClearWeakRefs();
}

void CWeakRef::FreeInternal(bool keepSmallMap) {
  ClearWeakRefs();
  FreeVariables(keepSmallMap, nullptr);
  delete this;
}

void CWeakRef::FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) {
  FreeVariables(keepSmallMap, batch);
  delete this;
}

void CWeakRef_SetTarget(CWeakRef* weakRef, QBObjectBase* target) {
  if (weakRef == nullptr) return;
  if (weakRef->target != nullptr && weakRef->target != target) {
    LeaveTargetList(weakRef->target, weakRef);
  }
  weakRef->target = nullptr;
  if (target != nullptr && JoinTargetList(target, weakRef)) weakRef->target = target;
}

void CWeakRef_ClearTarget(QBObjectBase* weakRef) {
  if (weakRef != nullptr && weakRef->objectKind == kObjectKindWeakRef) {
    static_cast<CWeakRef*>(weakRef)->target = nullptr;
  }
}

void CWeakRef_RefGetter(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                        RValue* args) {
  (void)other;
  const int64_t index = IndexArgument(argc, args);
  if (index != kNoIndex && index != kNoIndexUnsigned) {
    ReportError("trying to index a property which is not an array");
    return;
  }
  auto* store = reinterpret_cast<QBObjectBase*>(self);
  QBObjectBase* target = nullptr;
  if (store != nullptr && store->objectKind == kObjectKindWeakRef) {
    target = static_cast<CWeakRef*>(store)->target;
  }
  RValue value;
  if (target != nullptr) {
    value.pObj = target;
    value.flags = 0;
    value.kind = kKindObject;
  } else {
    RValue_SetUndefined(&value);
  }
  RValue_Assign(&result, &value);
}
