// Value blocks of the script containers, their sizes checked before anything is allocated.
#include "data/ds_container_store.h"

#include "platform/memory_manager.h"

RValue* DsAllocValues(int64_t count) {
  if (count <= 0 || count > kDsMaxValues) return nullptr;
  return static_cast<RValue*>(MemoryManager::Alloc(static_cast<uint64_t>(count) * sizeof(RValue),
                                                   __FILE__, __LINE__, true));
}

RValue* DsReAllocValues(RValue* block, int64_t count) {
  if (count <= 0 || count > kDsMaxValues) return nullptr;
  return static_cast<RValue*>(
      MemoryManager::ReAlloc(block, static_cast<uint64_t>(count) * sizeof(RValue), __FILE__, __LINE__));
}

void DsFreeValues(RValue* block) { MemoryManager::Free(block); }

bool DsGrowValues(RValue** block, int32_t* capacity, int32_t index) {
  if (index < *capacity) return true;
  // Tested before the addition, since an index within 16 of INT32_MAX would overflow it.
  if (index > INT32_MAX - kDsValueGrowth) return false;
  // Growth is measured from the requested index, not the old capacity: index 16 with capacity 16
  // gives 32 slots.
  RValue* grown = DsReAllocValues(*block, static_cast<int64_t>(index) + kDsValueGrowth);
  if (grown == nullptr) return false;
  *block = grown;
  *capacity = index + kDsValueGrowth;
  return true;
}

bool DsCopyValues(RValue** block, int32_t* capacity, const RValue* source, int32_t count, DS_GCProxy* proxy) {
  // The whole old capacity is released before the resize, because a shrinking block would drop
  // values still held.
  for (int32_t i = 0; i < *capacity; ++i) RValue_Free(&(*block)[i]);
  RValue* storage = count > 0 ? DsReAllocValues(*block, count) : nullptr;
  if (storage == nullptr) {
    DsFreeValues(*block);
    *block = nullptr;
    *capacity = 0;
    // Both a count of 0 and a failed resize end up here; only the failure returns false.
    return count <= 0;
  }
  *block = storage;
  *capacity = count;
  // Kept slots still carry released records, so each becomes a real 0 before RValue_Assign writes
  // over it.
  for (int32_t i = 0; i < count; ++i) RValue_SetReal(&storage[i], 0.0);
  DsProxyScope scope(proxy);
  for (int32_t i = 0; i < count; ++i) RValue_Assign(&storage[i], &source[i]);
  return true;
}
