// Weak references: CWeakRef (object kind 6) names a target without keeping it alive. Scripts see
// it as a struct of class "WeakRef" whose one member, "ref", is a property object that reads the
// target, or undefined once the target is gone.
// Invariant: a weak reference with a target is listed exactly once in that target's weak-reference
// array, and every entry of such an array is a live weak reference whose target is that object.
// The target's ClearWeakRefs (run on the main thread before it is freed) nulls every listed weak
// reference; a weak reference that dies first takes itself off its target's list.
#pragma once

#include <cstdint>

#include "value/instance.h"
#include "value/object.h"
#include "value/rvalue.h"

class CWeakRef : public QBObjectBase {
 public:
  // No slots, default kind unset, target null, a table index, object kind 6; class name
  // "WeakRef" and the "ref" property member.
  CWeakRef();
  // For QBObjectBase_Alloc, which gives the table index itself.
  CWeakRef(uint32_t slotCount, uint32_t defaultKind, bool takeTableIndex);
  // Takes itself off its target's list when it still has a target.
  ~CWeakRef() override;

  // Clears weak references (taking this one off its target's list), frees the variables, deletes.
  void FreeInternal(bool keepSmallMap) override;
  // Collector thread: frees the variables into the batch and deletes the weak reference. Its
  // ClearWeakRefs has already run on the main thread.
  void FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) override;
  // Leaves the target's list and forgets the target, then clears the weak references to itself.
  void ClearWeakRefs() override;

  QBObjectBase* target = nullptr;  // null once the target is gone
};

// Points 'weakRef' at 'target' (null: at nothing): leaves the old target's list when the target
// changes and joins the new target's list, once. Retargeting to the same object changes nothing.
// When the list cannot grow (out of memory) the weak reference is left with no target.
void CWeakRef_SetTarget(CWeakRef* weakRef, QBObjectBase* target);
// Nulls the target of 'weakRef' (a weak reference on a dying target's list; the target frees the
// list itself).
void CWeakRef_ClearTarget(QBObjectBase* weakRef);
// The "ref" property's getter: 'self' is the weak reference. With no index (the index value
// -2^31; also accepted as 2^31) the result becomes the target as an object value with flags 0, or
// undefined when it is gone; any other index reports "trying to index a property which is not an
// array" and leaves the result alone.
// It has the signature of every property getter (that of a built-in); the index is argument 0.
void CWeakRef_RefGetter(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                        RValue* args);
