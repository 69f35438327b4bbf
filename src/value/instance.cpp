// The object side of CInstance: construction, the shared "[[Instance]]" prototype, marking of the
// attached object, the one-time resource release and the frees.
#include "value/instance.h"

#include <cmath>

#include "value/gc.h"
#include "value/gc_slot_table.h"
#include "value/gc_state.h"
#include "value/object_container.h"

// Builds collectable instances, ties them to the object table and takes them apart again. The full
// constructor takes a table index, lets the hooks set the object type, then links the shared
// prototype. Teardown has two routes, FreeInternal and FreeVariablesDeferred; both free the
// variables and end in the destructor. ReleaseResources is reached from ClearWeakRefs and from the
// destructor, and a per-instance flag lets its hooks run only once.
uint32_t g_InstanceVariableCount = 0;
int64_t g_EventPassCounter = 0;
CInstanceHooks g_CInstanceHooks;

namespace {

QBObjectBase* g_instancePrototype = nullptr;

// The shared prototype of every instance, made on first use and kept alive by the global
// container.
QBObjectBase* InstancePrototype() {
  if (g_instancePrototype == nullptr) {
    QBObjectBase* prototype = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
    prototype->SetClassName("[[Instance]]");
    GCGlobalContainer_Add(prototype);
    g_instancePrototype = prototype;
  }
  return g_instancePrototype;
}

int32_t TruncateDepth(float depth) {
  if (std::isnan(depth)) return 0;
  // The literal rounds to 2147483648 as a float, so this catches every value too large for the
  // cast, which would be undefined. In-range values drop their fraction: -3.7 gives -3.
  if (depth >= 2147483647.0f) return INT32_MAX;
  if (depth <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(depth);
}

}  // namespace

// The index is taken first because the generation's range is widened with it. With the collector
// off, the generation field is left as it was.
void ObjectClass_TakeTableIndex(QBObjectBase* object) {
  object->tableIndex = GCSlotTable_Add(object);
  if (!GCIsEnabled()) return;
  object->generation = GCCurrentGeneration();
  if (object->tableIndex >= 0) GCGeneration_IncludeIndex(object->generation, object->tableIndex);
}

CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObjectLists)
    : QBObjectBase(g_InstanceVariableCount, kKindUnset),
      x(x),
      y(y),
      objectIndex(objectIndex),
      xprevious(x),
      yprevious(y),
      id(id),
      xstart(x),
      ystart(y) {
  alarm.fill(-1);
  ObjectClass_TakeTableIndex(this);
  objectKind = kObjectKindInstance;
  // The hook runs with the table index and object kind already set, but before the prototype is
  // linked.
  if (g_CInstanceHooks.setObjectIndex != nullptr) {
    g_CInstanceHooks.setObjectIndex(this, objectIndex, addToObjectLists);
  }
  prototype = InstancePrototype();
  GCWriteBarrier(this, prototype);
}

CInstance::CInstance(uint32_t slotCount, uint32_t defaultKind) : QBObjectBase(slotCount, defaultKind) {
  alarm.fill(-1);
  objectKind = kObjectKindInstance;
}

CInstance::~CInstance() {
  ReleaseResources();
  pathTimeline.reset();
  attachedObject = nullptr;
  // An instance deleted without going through the collector still leaves no dangling weak
  // reference or table slot behind. On the collector thread both are already gone.
  if (HasWeakRefs()) QBObjectBase::ClearWeakRefs();
  // An index of -1 means the object holds no table slot, so there is nothing to give back.
  if (tableIndex != -1) GCSlotTable_Remove(this);
}

void CInstance::ReleaseResources() {
  if (m_resourcesReleased) return;
  // Set before the hooks run, so a nested call during teardown returns at once.
  m_resourcesReleased = true;
  const CInstanceHooks& h = g_CInstanceHooks;
  if (h.removeFromPendingLists != nullptr) h.removeFromPendingLists(this);
  if (physicsObject != nullptr) {
    if (h.destroyPhysicsObject != nullptr) h.destroyPhysicsObject(physicsObject);
    physicsObject = nullptr;
  }
  if (h.removeFromCollision != nullptr) h.removeFromCollision(this);
  if (objectType != nullptr) {
    if (h.removeFromObjectType != nullptr) h.removeFromObjectType(objectType, this);
    objectType = nullptr;
  }
  if (skeleton != nullptr) {
    if (h.destroySkeleton != nullptr) h.destroySkeleton(skeleton);
    skeleton = nullptr;
  }
  if (h.removeFromCollision != nullptr) h.removeFromCollision(this);
}

// A false from the base ends the visit, so the attached object is not marked again through an
// instance already marked.
bool CInstance::MarkForGC(uint32_t* markBits, int32_t bitCount) {
  if (!QBObjectBase::MarkForGC(markBits, bitCount)) return false;
  if (attachedObject != nullptr) ObjectMarkReferenced(attachedObject, false);
  return true;
}

void CInstance::ClearWeakRefs() {
  ReleaseResources();
  QBObjectBase::ClearWeakRefs();
}

void CInstance::FreeInternal(bool keepSmallMap) {
  // The main-thread free does not clear weak references before it gets here.
  ClearWeakRefs();
  FreeVariables(keepSmallMap, nullptr);
  delete this;
}

// Weak references are not cleared here. ClearWeakRefs must have run on the main thread beforehand,
// or the destructor would call the hooks on the collector thread.
void CInstance::FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) {
  FreeVariables(keepSmallMap, batch);
  delete this;
}

int32_t CInstance::GetAlarm(int32_t n) const {
  // Index 12 gives -1, which is also the initial value of each alarm, so callers cannot tell the
  // two apart.
  return n >= 0 && n < kAlarmCount ? alarm[static_cast<size_t>(n)] : -1;
}

void CInstance::SetAttachedObject(QBObjectBase* object) {
  attachedObject = object;
  GCWriteBarrier(this, object);
}

int32_t GetObjectDepth(QBObjectBase* object) {
  if (object != nullptr && object->objectKind == kObjectKindInstance) {
    return TruncateDepth(static_cast<CInstance*>(object)->depth);
  }
  const float drawDepth =
      g_CInstanceHooks.currentDrawDepth != nullptr ? g_CInstanceHooks.currentDrawDepth() : 0.0f;
  return TruncateDepth(drawDepth);
}

// Only the pointer is dropped; the object itself is not freed here.
void CInstance_ForgetPrototype() { g_instancePrototype = nullptr; }
