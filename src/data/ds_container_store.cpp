// Value storage shared by the script containers: proxy creation and detachment through the
// handle tables' hooks, the holder-aware copy, and value blocks whose sizes are checked before
// anything is allocated.
#include "data/ds_container_store.h"

#include "platform/memory_manager.h"
#include "value/gc.h"

DsProxyHooks g_DsProxyHooks = {nullptr, nullptr};

void DsProxy_Create(QBObjectBase** proxy, int32_t kind, void* container) {
  if (*proxy == nullptr && g_DsProxyHooks.create != nullptr) *proxy = g_DsProxyHooks.create(kind, container);
}

void DsProxy_Detach(QBObjectBase** proxy) {
  if (*proxy == nullptr) return;
  if (g_DsProxyHooks.detach != nullptr) g_DsProxyHooks.detach(*proxy);
  *proxy = nullptr;
}

void DsStoreValue(QBObjectBase* proxy, RValue* dst, const RValue* src) {
  if (proxy == nullptr) {
    RValue_Assign(dst, src);
    return;
  }
  PushContextStack(proxy);
  RValue_Assign(dst, src);
  PopContextStack(1);
}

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
