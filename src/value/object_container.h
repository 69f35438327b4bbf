// GCObjectContainer (object kind 7): a keep-alive set of objects. Everything in a live container
// is marked with it; the engine keeps its own objects (built-in prototypes, method objects,
// handlers) alive in the one global container that the chunk pass makes.
// Invariant: every object added passed the write barrier with the container as holder, so a
// container older than its members keeps them alive in younger cycles as well.
#pragma once

#include <cstdint>

#include "value/gc_object_set.h"
#include "value/object.h"

class GCObjectContainer : public QBObjectBase {
 public:
  static constexpr uint32_t kInitialCapacity = 8;

  // g_InstanceVariableCount slots, default kind unset, an empty set of capacity 8, a table
  // index, object kind 7.
  GCObjectContainer();
  // For QBObjectBase_Alloc, which gives the table index itself.
  GCObjectContainer(uint32_t slotCount, uint32_t defaultKind, bool takeTableIndex);
  ~GCObjectContainer() override;

  // Base marking; a newly marked container marks every object it holds.
  bool MarkForGC(uint32_t* markBits, int32_t bitCount) override;
  // Clears weak references, frees the variables, deletes.
  void FreeInternal(bool keepSmallMap) override;
  // Collector thread: frees the variables into the batch and deletes the container.
  void FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) override;

  // Holds 'object' (null is ignored), then the write barrier (container, object).
  void Add(QBObjectBase* object);
  // Lets go of 'object'. When fewer than a quarter of the entries are used, the set shrinks to
  // the power of two at or above max(8, int(count * 1.6666666f)), when that is smaller.
  void Remove(QBObjectBase* object);
  // Whether 'object' is held; null never is.
  bool Contains(const QBObjectBase* object) const { return m_set.Contains(object); }

  uint32_t Count() const { return m_set.Count(); }
  uint32_t Capacity() const { return m_set.Capacity(); }

 private:
  CGCObjectSet m_set{kInitialCapacity};
};

// The global container; null until the chunk pass makes it, and after shut-down forgets it.
extern GCObjectContainer* g_pGCObjectContainer;

// Keeps 'object' alive in the global container (nothing when there is none yet).
void GCGlobalContainer_Add(QBObjectBase* object);
// Destroys the physics object of an instance that has one, then lets go of 'object'.
void GCGlobalContainer_Remove(QBObjectBase* object);
