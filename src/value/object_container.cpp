// GCObjectContainer: the keep-alive set, its shrink rule, and the global container.
#include "value/object_container.h"

#include "value/gc.h"
#include "value/instance.h"

GCObjectContainer* g_pGCObjectContainer = nullptr;

namespace {

constexpr float kShrinkFactor = 1.6666666f;

// The capacity a set with 'count' entries shrinks to: the power of two at or above
// max(8, int(count * 1.6666666f)). ('n' below 9 becomes 7, else n - 1; then the bits are smeared
// right and 1 added.)
uint32_t ShrunkCapacity(uint32_t count) {
  auto n = static_cast<uint32_t>(static_cast<float>(count) * kShrinkFactor);
  n = n < 9 ? 7 : n - 1;
  n |= n >> 1;
  n |= n >> 2;
  n |= n >> 4;
  n |= n >> 8;
  n |= n >> 16;
  return n + 1;
}

}  // namespace

GCObjectContainer::GCObjectContainer() : GCObjectContainer(g_InstanceVariableCount, kKindUnset, true) {}

GCObjectContainer::GCObjectContainer(uint32_t slotCount, uint32_t defaultKind, bool takeTableIndex)
    : QBObjectBase(slotCount, defaultKind) {
  if (takeTableIndex) ObjectClass_TakeTableIndex(this);
  objectKind = kObjectKindContainer;
}

GCObjectContainer::~GCObjectContainer() {
  if (g_pGCObjectContainer == this) g_pGCObjectContainer = nullptr;
  if (HasWeakRefs()) QBObjectBase::ClearWeakRefs();
  if (tableIndex != -1) GCSlotTable_Remove(this);  // deleted without the collector
}

bool GCObjectContainer::MarkForGC(uint32_t* markBits, int32_t bitCount) {
  if (!QBObjectBase::MarkForGC(markBits, bitCount)) return false;
  m_set.ForEach([](QBObjectBase* object) { ObjectMarkReferenced(object, false); });
  return true;
}

void GCObjectContainer::FreeInternal(bool keepSmallMap) {
  // The main-thread free does not clear weak references before it gets here.
  ClearWeakRefs();
  FreeVariables(keepSmallMap, nullptr);
  delete this;
}

void GCObjectContainer::FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) {
  FreeVariables(keepSmallMap, batch);
  delete this;
}

void GCObjectContainer::Add(QBObjectBase* object) {
  if (object == nullptr) return;
  m_set.Insert(object);
  GCWriteBarrier(this, object);
}

void GCObjectContainer::Remove(QBObjectBase* object) {
  m_set.Erase(object);
  const uint32_t count = m_set.Count();
  const uint32_t capacity = m_set.Capacity();
  if (uint64_t{count} * 4 >= capacity) return;
  const uint32_t shrunk = ShrunkCapacity(count);
  if (shrunk <= capacity) m_set.Rebuild(shrunk);
}

void GCGlobalContainer_Add(QBObjectBase* object) {
  if (g_pGCObjectContainer != nullptr) g_pGCObjectContainer->Add(object);
}

void GCGlobalContainer_Remove(QBObjectBase* object) {
  if (object == nullptr) return;
  if (object->objectKind == kObjectKindInstance) {
    auto* instance = static_cast<CInstance*>(object);
    if (instance->physicsObject != nullptr) {
      if (g_CInstanceHooks.destroyPhysicsObject != nullptr) {
        g_CInstanceHooks.destroyPhysicsObject(instance->physicsObject);
      }
      instance->physicsObject = nullptr;
    }
  }
  if (g_pGCObjectContainer != nullptr) g_pGCObjectContainer->Remove(object);
}
