// What every script container shares when it stores values: checked storage blocks and the
// collector proxy. A container gets its proxy the first time it stores an array, struct or
// accessor, keeps it until it is cleared or freed, and names it as the holder of every copy it
// makes, so the write barrier sees the right owner.
// The handle tables make and detach proxies; they install that through g_DsProxyHooks.
#pragma once

#include <cstdint>

#include "data/ds_handles.h"
#include "value/rvalue.h"

class QBObjectBase;

// Largest value block a container allocates (2 GiB of cells); larger requests fail unallocated.
constexpr int64_t kDsMaxValues = INT32_MAX / static_cast<int64_t>(sizeof(RValue));

// How containers make and drop their collector proxy. Null entries: no proxy is made.
struct DsProxyHooks {
  // A new proxy (registered with the collector) standing for 'container' of kind 'kind'.
  QBObjectBase* (*create)(int32_t kind, void* container);
  // Detaches a proxy: it stands for nothing any more; the collector frees it later.
  void (*detach)(QBObjectBase* proxy);
};
extern DsProxyHooks g_DsProxyHooks;

// True for the kinds that make a container need its proxy: array, struct and accessor.
inline bool DsValueNeedsProxy(const RValue* value) {
  const uint32_t kind = value->Kind();
  return kind == kKindArray || kind == kKindObject || kind == kKindAccessor;
}

// Makes the proxy of a container (kind, pointer) when it has none yet.
void DsProxy_Create(QBObjectBase** proxy, int32_t kind, void* container);
// Makes the proxy when 'value' needs one and the container has none yet.
inline void DsProxy_Ensure(QBObjectBase** proxy, int32_t kind, void* container, const RValue* value) {
  if (*proxy == nullptr && DsValueNeedsProxy(value)) DsProxy_Create(proxy, kind, container);
}
// Detaches the proxy (when there is one) and forgets it.
void DsProxy_Detach(QBObjectBase** proxy);

// The complete copy of 'src' into 'dst' (whose old value is released), with 'proxy' as holder
// when the container has one.
void DsStoreValue(QBObjectBase* proxy, RValue* dst, const RValue* src);

// A zero-filled block of 'count' values (each real 0); null for a count of 0 or below, above
// kDsMaxValues, or when memory runs out.
RValue* DsAllocValues(int64_t count);
// Resizes a block to 'count' values, new ones real 0; null (and 'block' kept) on the same
// grounds as DsAllocValues. The values of the cut part must have been released.
RValue* DsReAllocValues(RValue* block, int64_t count);
// Frees a block (null is ignored); its values must have been released.
void DsFreeValues(RValue* block);
