// The sprite's link to the collector: attaching a nine-slice object and the proxy that keeps it
// reachable. The collector is always on in this runner, so a nine-slice object is never deleted
// by its sprite; the branches for a collector that is off follow its switch all the same.
#include "sprite/sprite_gc_proxy.h"

#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object_container.h"

Sprite_GCProxy::Sprite_GCProxy(CSprite* sprite) : QBObjectBase(0, kKindUnset), sprite(sprite) {
  ObjectClass_TakeTableIndex(this);
  objectKind = kObjectKindContainer;
}

Sprite_GCProxy::~Sprite_GCProxy() {
  // Freed while still attached (only when nothing kept it alive, as in a bulk free of every
  // object): the sprite forgets the proxy, and the nine-slice object that nothing kept alive.
  if (sprite != nullptr && sprite->gc_proxy == this) {
    sprite->gc_proxy = nullptr;
    sprite->nineslice = nullptr;
  }
  sprite = nullptr;
  if (HasWeakRefs()) QBObjectBase::ClearWeakRefs();
  if (tableIndex != -1) GCSlotTable_Remove(this);  // deleted without the collector
}

bool Sprite_GCProxy::MarkForGC(uint32_t* markBits, int32_t bitCount) {
  if (!QBObjectBase::MarkForGC(markBits, bitCount)) return false;
  if (sprite != nullptr) ObjectMarkReferenced(sprite->nineslice, false);
  return true;
}

void Sprite_GCProxy::FreeInternal(bool keepSmallMap) {
  ClearWeakRefs();
  FreeVariables(keepSmallMap, nullptr);
  delete this;
}

void Sprite_GCProxy::FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) {
  FreeVariables(keepSmallMap, batch);
  delete this;
}

void CSprite::DetachGCProxy() {
  if (gc_proxy == nullptr) return;
  gc_proxy->sprite = nullptr;
  GCGlobalContainer_Remove(gc_proxy);
  gc_proxy = nullptr;
}

void CSprite::ReleaseNineSlice() {
  DetachGCProxy();
  // With the collector on, the object is its to free once unreachable (a script may hold it).
  if (!GCIsEnabled() && nineslice != nullptr) nineslice->Free(false);
  nineslice = nullptr;
}

void CSprite::SetNineSlice(CNineSliceData* data) {
  if (!GCIsEnabled()) {
    if (nineslice != nullptr && nineslice != data) nineslice->Free(false);
    nineslice = data;
    return;
  }
  nineslice = data;
  if (data == nullptr) {
    DetachGCProxy();
    return;
  }
  if (gc_proxy == nullptr) {
    gc_proxy = new Sprite_GCProxy(this);
    GCGlobalContainer_Add(gc_proxy);
  }
  GCWriteBarrier(gc_proxy, data);
}
