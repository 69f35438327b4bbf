// TSCallback_GCProxy: the collectable object (kind 7) through which the global container keeps a
// time source's method callback alive. The source removes it from the container when it lets go
// of the callback; the collector then frees it.
#include "value/gc.h"
#include "value/instance.h"
#include "vm/time_source.h"

TSCallback_GCProxy::TSCallback_GCProxy(QBObjectBase* method)
    : QBObjectBase(0, kKindUnset), method(method) {
  ObjectClass_TakeTableIndex(this);
  objectKind = kObjectKindContainer;
  GCWriteBarrier(this, method);
}

TSCallback_GCProxy::~TSCallback_GCProxy() {
  method = nullptr;
  if (HasWeakRefs()) QBObjectBase::ClearWeakRefs();
  if (tableIndex != -1) GCSlotTable_Remove(this);  // deleted without the collector
}

bool TSCallback_GCProxy::MarkForGC(uint32_t* markBits, int32_t bitCount) {
  if (!QBObjectBase::MarkForGC(markBits, bitCount)) return false;
  ObjectMarkReferenced(method, false);
  return true;
}

void TSCallback_GCProxy::FreeInternal(bool keepSmallMap) {
  ClearWeakRefs();
  FreeVariables(keepSmallMap, nullptr);
  delete this;
}

void TSCallback_GCProxy::FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) {
  FreeVariables(keepSmallMap, batch);
  delete this;
}
