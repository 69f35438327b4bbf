// Copy, variable copy, clean-up and the deferred object and depth change. Variable copies run with
// the destination on the collector's context stack, so stored references pass the write barrier
// with the right holder.
#include "instance/instance_bookkeeping.h"

#include "instance/instance_registry.h"
#include "instance/object_types.h"
#include "instance/collision_upkeep.h"
#include "instance/instance_list.h"
#include "instance/instance_sprite.h"
#include "instance/instance_state.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/rvalue.h"
#include "value/script_ref.h"
#include "value/var_map.h"
#include "vm/array_element.h"
#include "vm/method_calls.h"

namespace {

// Frees every value and then gives up the block, leaving the object with no map at all rather than
// an empty one. CInstance_CopyVariables must therefore call CreateVariableMap before it inserts
// anything. An object that never had a block is left as it is.
void ReleaseVariableMap(QBObjectBase* object) {
  if (!object->varMap.HasBlock()) return;
  object->varMap.ForEach([](CObjectVarMap::Entry& e) {
    // The values go first, while the entries that hold them can still be walked.
    RValue_Free(&e.value);
  });
  object->varMap.Release();
}

// The function object a value holds whose bound self is 'self', or null.
CScriptRef* MethodBoundTo(const RValue* value, const QBObjectBase* self) {
  // The order matters: the payload is read as an object pointer only once the kind says it is one,
  // and objectKind only once that pointer is known not to be null. A null 'value' is accepted
  // because the caller passes on the result of its cell lookup unchecked.
  if (value == nullptr || value->Kind() != kKindObject || value->pObj == nullptr ||
      value->pObj->objectKind != kObjectKindFunction) {
    return nullptr;
  }
  auto* method = static_cast<CScriptRef*>(value->pObj);
  const RValue& bound = method->boundSelf;
  return bound.Kind() == kKindObject && bound.pObj == self ? method : nullptr;
}

// A new function object running what 'source' runs, with its bound static, method object and
// construction, bound to 'self'; 'out' (holding nothing) holds it. False when none could be made.
bool RebindMethod(RValue* out, const CScriptRef* source, QBObjectBase* self) {
  RValueSetNewScriptRef(out);
  if (out->Kind() != kKindObject || out->pObj == nullptr) return false;
  auto* copy = static_cast<CScriptRef*>(out->pObj);
  copy->script = source->script;
  copy->nativeFunction = source->nativeFunction;
  copy->nativeVectorFunction = source->nativeVectorFunction;
  copy->hasInstance = source->hasInstance;
  copy->construct = source->construct;
  // Only the constructor bit is taken from the source; the other flags of the new object stay as
  // its creation set them.
  copy->flags |= source->flags & kObjectFlagConstructor;
  if (source->prototype != nullptr) {
    copy->prototype = source->prototype;
    // The prototype is stored by plain assignment, so the collector has to be told of the new
    // reference here.
    GCWriteBarrier(copy, copy->prototype);
  }
  copy->SetBoundStatic(&source->boundStatic);
  if (source->methodObject != nullptr) copy->SetMethodObject(source->methodObject);
  RValue bound{};
  bound.pObj = self;
  bound.kind = kKindObject;
  copy->SetBoundSelf(&bound);
  return true;
}

}  // namespace

void CInstance_ApplyStructVariables(CInstance* instance, QBObjectBase* variables) {
  if (instance == nullptr || variables == nullptr || !variables->varMap.HasBlock()) return;
  RValue boundToInstance{};
  boundToInstance.pObj = instance;
  boundToInstance.kind = kKindObject;
  variables->varMap.ForEach([&](CObjectVarMap::Entry& e) {
    // The value is stored first and the cell looked up afterwards, so the test below sees what the
    // instance really received. If the instance has no own cell for this slot, MethodBoundTo gets
    // null and the entry is finished.
    Variable_SetOnObject(instance, e.id, kNoArrayIndex, &e.value);
    RValue* cell = Object_FindOwnCell(instance, e.id);
    // A function object held by two variables is copied once. With a and b both holding f, a
    // receives a rebound copy and f itself is then bound to the instance; at b, f no longer has
    // the struct as its bound self, so b keeps f.
    CScriptRef* method = MethodBoundTo(cell, variables);
    if (method == nullptr) return;
    RValue rebound;
    RValue_SetUndefined(&rebound);
    // If no copy can be made, the cell keeps the struct's own method, which the last step still
    // binds to the instance. The temporary is freed on both paths.
    if (RebindMethod(&rebound, method, instance)) {
      PushContextStack(instance);
      RValue_Assign(cell, &rebound);
      PopContextStack(1);
    }
    RValue_Free(&rebound);
    // The struct's own method follows the instance too.
    method->SetBoundSelf(&boundToInstance);
  });
}

void CInstance_CopyVariables(CInstance* dest, CInstance* src) {
  // This test has to come before the release: copying an instance onto itself would otherwise
  // destroy the variables it is about to read.
  if (dest == src) return;
  ReleaseVariableMap(dest);
  // A source without a map leaves 'dest' without one too, its old variables already gone.
  if (!src->varMap.HasBlock()) return;
  dest->CreateVariableMap();
  PushContextStack(dest);
  src->varMap.ForEach([dest](CObjectVarMap::Entry& e) {
    RValue* cell = dest->varMap.Insert(e.id);
    // Skips this one variable only; the walk goes on with the next entry, so the pop below still
    // matches the push.
    if (cell == nullptr) return;
    // Kind, flags and payload as they are; strings, arrays and structs then take their own
    // reference (and pass the write barrier).
    *cell = e.value;
    RValue_CopyRef(cell, &e.value);
  });
  PopContextStack(1);
}

void CInstance_Copy(CInstance* dest, CInstance* src, bool addToObjectLists) {
  if (dest == nullptr || src == nullptr || dest == src) return;
  // The old type's lists are left now, because objectType is overwritten further down and the old
  // type could not be found from 'dest' after that.
  if (dest->objectType != nullptr) {
    Object_RemoveInstance(dest->objectType, dest);
    dest->objectType = nullptr;
  }
  dest->lastFrameCount = -1.0f;

  // These fields are written directly, not through setters, so nothing is derived again on the
  // way: speed, direction, hspeed and vspeed arrive exactly as the source holds them, and the box
  // is copied below instead of computed.
  dest->id = src->id;
  dest->spriteIndex = src->spriteIndex;
  dest->sequenceHeadPosition = src->sequenceHeadPosition;
  dest->imageIndex = src->imageIndex;
  dest->imageSpeed = src->imageSpeed;
  dest->imageXScale = src->imageXScale;
  dest->imageYScale = src->imageYScale;
  dest->imageAngle = src->imageAngle;
  dest->imageAlpha = src->imageAlpha;
  dest->imageBlend = src->imageBlend;
  dest->maskIndex = src->maskIndex;
  dest->depth = src->depth;
  dest->x = src->x;
  dest->y = src->y;
  dest->xstart = src->xstart;
  dest->ystart = src->ystart;
  dest->xprevious = src->xprevious;
  dest->yprevious = src->yprevious;
  dest->direction = src->direction;
  dest->speed = src->speed;
  dest->friction = src->friction;
  dest->gravityDirection = src->gravityDirection;
  dest->gravity = src->gravity;
  dest->hspeed = src->hspeed;
  dest->vspeed = src->vspeed;

  // A source whose box is out of date passes on both the stale edges and the dirty bit, so
  // CInstance_RefreshBBox computes the copy's box when it is next needed.
  if ((src->instanceFlags & kInstanceFlagBBoxDirty) != 0) {
    dest->instanceFlags |= kInstanceFlagBBoxDirty;
    Collision_MarkInstanceMoved(dest);
  } else {
    dest->instanceFlags &= ~kInstanceFlagBBoxDirty;
  }
  dest->bboxLeft = src->bboxLeft;
  dest->bboxTop = src->bboxTop;
  dest->bboxRight = src->bboxRight;
  dest->bboxBottom = src->bboxBottom;
  dest->objectIndex = src->objectIndex;
  dest->objectType = src->objectType;
  // Without 'addToObjectLists' the copy still points at its type but is not entered in that type's
  // lists.
  if (addToObjectLists && dest->objectType != nullptr) Object_AddInstance(dest->objectType, dest);
  dest->alarm = src->alarm;

  CInstance_CopyVariables(dest, src);
  // Replaces the whole word, including the dirty bit settled above, which has the same value in
  // the source.
  dest->instanceFlags = src->instanceFlags;

  // A source without path and timeline state leaves whatever state 'dest' already has.
  if (src->pathTimeline) {
    const CPathTimelineState p = *src->pathTimeline;
    CInstance_SetPathIndex(dest, p.pathIndex);
    CInstance_SetPathPosition(dest, p.pathPosition);
    CInstance_SetPathSpeed(dest, p.pathSpeed);
    CInstance_SetPathScale(dest, p.pathScale);
    CInstance_SetPathOrientation(dest, p.pathOrientation);
    CInstance_SetPathEndAction(dest, p.pathEndAction);
    CInstance_SetPathXStart(dest, CInstance_GetPathXStart(src));
    CInstance_SetPathYStart(dest, CInstance_GetPathYStart(src));
    // Written straight through the pointer, so 'dest' must have its state block by now; the path
    // setters run before it.
    dest->pathTimeline->pathPositionPrevious = p.pathPositionPrevious;
    CInstance_SetTimelineIndex(dest, p.timelineIndex);
    CInstance_SetTimelinePositionPrevious(dest, p.timelinePositionPrevious);
    CInstance_SetTimelinePosition(dest, p.timelinePosition);
    CInstance_SetTimelineSpeed(dest, p.timelineSpeed);
  }
  dest->SetAttachedObject(src->attachedObject);
  dest->layer = src->layer;
}

// The type pointer is cleared after the removal, so a second call does not take the instance off
// the type's lists again. objectIndex keeps its value.
void CInstance_Cleanup(CInstance* instance) {
  if (instance == nullptr) return;
  Run_RemoveFromPendingLists(instance);
  Collision_RemoveInstance(instance);
  if (instance->objectType != nullptr) {
    Object_RemoveInstance(instance->objectType, instance);
    instance->objectType = nullptr;
  }
}

void CInstance_ApplyObjectAndDepthChange(CInstance* instance) {
  if (instance == nullptr) return;
  // Only an object change moves the instance between lists: re-adding it to the lists it is
  // already on would enter it twice.
  if (CObjectType* previous = instance->previousObject) {
    Object_RemoveInstance(previous, instance);
    instance->previousObject = nullptr;
    CObjectType* current = Object_Get(instance->objectIndex);
    // The instance may already point at a type other than the previous one; it leaves those lists
    // as well, and the comparison keeps it from being removed from the previous type twice.
    if (instance->objectType != nullptr && instance->objectType != previous) {
      Object_RemoveInstance(instance->objectType, instance);
    }
    instance->objectType = current;
    Object_AddInstance(current, instance);
  }
  // A deactivated instance has still changed object lists above; only the depth sort is skipped.
  if ((instance->instanceFlags & kInstanceFlagDeactivated) != 0) return;
  if (ActiveInstanceList* list = ActiveList_Current()) ActiveList_ResortByDepth(list, instance);
}

void CInstance_TakeObjectFlags(CInstance* instance, const CObjectType* type) {
  if ((type->flags & kObjectFlagSolid) != 0) {
    instance->instanceFlags |= kInstanceFlagSolid | kInstanceFlagBBoxDirty;
    Collision_MarkInstanceMoved(instance);
  } else {
    // A non-solid instance leaves the collision structures only if nothing else keeps it there:
    // Collision_KeepAllInTree is off and its type has neither collision flag. A non-solid type
    // with just one of the two keeps its instances in.
    instance->instanceFlags &= ~kInstanceFlagSolid;
    if (!Collision_KeepAllInTree &&
        (type->flags & (kObjectFlagCollision | kObjectFlagCollisionTree)) == 0) {
      Collision_RemoveInstance(instance);
    }
  }
  uint32_t& flags = instance->instanceFlags;
  // Sets or clears, so a visible or persistent bit from the former type does not survive a change
  // to a type without it.
  const auto copy = [&flags](bool on, uint32_t flag) { flags = on ? flags | flag : flags & ~flag; };
  copy((type->flags & kObjectFlagVisible) != 0, kInstanceFlagVisible);
  copy((type->flags & kObjectFlagPersistent) != 0, kInstanceFlagPersistent);
  CInstance_SetSpriteIndex(instance, type->sprite);
}

void CInstance_SetObjectIndex(CInstance* instance, int32_t objectIndex, bool addToObjectLists) {
  if (instance == nullptr) return;
  if (instance->objectType != nullptr) {
    Object_RemoveInstance(instance->objectType, instance);
    instance->objectType = nullptr;
  }
  instance->objectIndex = objectIndex == -1 ? 0 : objectIndex;
  CObjectType* type = Object_Get(instance->objectIndex);
  // An unknown index is still stored, but the instance ends with no type, is on no type's list,
  // and keeps its mask, depth, flags and sprite.
  if (type == nullptr) return;
  instance->objectType = type;
  if (addToObjectLists) Object_AddInstance(type, instance);
  instance->maskIndex = type->mask;
  instance->depth = static_cast<float>(type->depth);
  CInstance_TakeObjectFlags(instance, type);
  uint32_t& flags = instance->instanceFlags;
  const auto copy = [&flags](bool on, uint32_t flag) { flags = on ? flags | flag : flags & ~flag; };
  // CInstance_TakeObjectFlags does not touch the managed flag, so it is copied here.
  copy((type->flags & kObjectFlagManaged) != 0, kInstanceFlagManaged);
  // Done for non-solid types too, since a new mask or sprite can change the box.
  instance->instanceFlags |= kInstanceFlagBBoxDirty;
  Collision_MarkInstanceMoved(instance);
}

void CInstance_CreatePhysicsFixture(CInstance* instance, CRoom* room) {
  // A body needs the room's physics world, which no room has yet.
  (void)instance;
  (void)room;
}
