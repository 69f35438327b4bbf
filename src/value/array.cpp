// Script arrays: construction, the item block, copy on write and the collector operations.
#include "value/array.h"

#include <algorithm>
#include <cstring>

#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/gc_state.h"

// Keeps script arrays as collectable objects whose items sit in one growing block. A new array
// enters the collector's slot table when it is built; from then on marking walks its items and
// freeing hands them on, while refs only counts the values that share it. A writer asks
// ArrayNeedsCopyOnWrite, which compares the array's owner with the stamp below, and on true stores
// the result of ArrayCopyOnWrite, which builds a second array through Resize and copies item by
// item.
int64_t g_CurrentArrayOwner = 0;

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : QBObjectBase(0, kKindUnset) {
  objectKind = kObjectKindArray;
  tableIndex = GCSlotTable_Add(this);
  if (GCIsEnabled()) {
    generation = GCCurrentGeneration();
    if (tableIndex >= 0) GCGeneration_IncludeIndex(generation, tableIndex);
  }
}

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue() {
  for (int32_t i = 0; i < length; ++i) {
    if (RValue_IsHoldingKind(items[i].kind)) RValue_Free(&items[i]);
  }
  MemoryManager::Free(items);
  items = nullptr;
  length = 0;
  capacity = 0;
}

bool RefDynamicArrayOfRValue::Resize(int32_t newLength) {
  // The length never shrinks here: a smaller or equal newLength succeeds and changes nothing.
  if (newLength <= length) return true;
  if (newLength > capacity) {
    // The doubling is done in 64 bits so that a large capacity cannot overflow, then capped at
    // INT32_MAX. From capacity 0 a Resize to 1 makes room for 4, from 4 a Resize to 5 makes room
    // for 8, and from 4 a Resize to 100 makes room for exactly 100.
    const int64_t stepped = std::max<int64_t>(int64_t{capacity} * 2, 4);
    const int64_t room = std::min<int64_t>(std::max<int64_t>(newLength, stepped), INT32_MAX);
    // Only the items up to the new length are cleared (below); the room past it is written
    // before it is read, so its pages are first touched by the appends that fill them.
    void* grown = MemoryManager::ReAllocUncleared(
        items, static_cast<uint64_t>(room) * sizeof(RValue), __FILE__, __LINE__);
    if (grown == nullptr) return false;
    items = static_cast<RValue*>(grown);
    capacity = static_cast<int32_t>(room);
  }
  std::memset(static_cast<void*>(items + length), 0,
              static_cast<size_t>(newLength - length) * sizeof(RValue));
  length = newLength;
  return true;
}

bool RefDynamicArrayOfRValue::MarkForGC(uint32_t* markBits, int32_t bitCount) {
  // Stopping when the base reports nothing newly marked is what ends the walk for an array that
  // contains itself.
  if (!QBObjectBase::MarkForGC(markBits, bitCount)) return false;
  for (int32_t i = 0; i < length; ++i) ValueMarkReferenced(&items[i]);
  return true;
}

void RefDynamicArrayOfRValue::FreeInternal(bool keepSmallMap) {
  QBObjectBase::FreeInternal(keepSmallMap);
  delete this;
}

void RefDynamicArrayOfRValue::FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) {
  FreeVariables(keepSmallMap, batch);
  if (batch == nullptr) {
    delete this;
    return;
  }
  for (int32_t i = 0; i < length; ++i) {
    const uint32_t kind = items[i].Kind();
    if (kind == kKindString || kind == kKindArray) {
      GCDeferredFrees_AddDecRef(batch, &items[i], 0);
    } else {
      RValue_Free(&items[i]);
    }
  }
  // With length 0 the destructor's loop finds no items, so those handled above are not released a
  // second time.
  length = 0;  // the handed-over items stay in the block until the main thread deletes the array
  GCDeferredFrees_AddArray(batch, this);
}

RefDynamicArrayOfRValue* ArrayCreate() {
  auto* array = new RefDynamicArrayOfRValue();
  array->refs = 1;
  return array;
}

void ArrayPutEmpty(RValue* cell, QBObjectBase* holder) {
  RValue_Release(cell);
  RefDynamicArrayOfRValue* array = ArrayCreate();
  cell->pArray = array;
  cell->flags = 0;
  cell->kind = kKindArray;
  GCWriteBarrier(holder, array);
}

bool ArrayNeedsCopyOnWrite(const RefDynamicArrayOfRValue* array, bool copyOnWriteOption) {
  // An array still stamped 0 is not copied while the current owner is also 0, whatever its count.
  return copyOnWriteOption && array != nullptr && array->owner != g_CurrentArrayOwner &&
         array->refs != 1;
}

RefDynamicArrayOfRValue* ArrayCopyOnWrite(RefDynamicArrayOfRValue* array, int64_t owner) {
  if (array == nullptr) return nullptr;
  RefDynamicArrayOfRValue* copy = ArrayCreate();
  if (!copy->Resize(array->length)) {
    copy->refs = 0;  // unreferenced: the collector frees it
    return nullptr;
  }
  copy->owner = owner;
  PushContextStack(copy);
  for (int32_t i = 0; i < array->length; ++i) {
    RValue_SetUndefined(copy->Item(i));
    RValue_Assign(copy->Item(i), array->Item(i));
  }
  PopContextStack(1);
  // The writing variable moves over to the copy: a source with refs 3 ends at 2, and the copy has
  // 1.
  RefArray_DecRef(array);
  return copy;
}
