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
