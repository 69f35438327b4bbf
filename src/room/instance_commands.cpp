// The instance lifecycle commands over the room's creation routines (room_instances.cpp) and the
// frame's destroy counters. Messages built from a prefix and a number are reported as one text.
#include "room/instance_commands.h"

#include <string>

#include "instance/collision_tests.h"
#include "instance/event_dispatch.h"
#include "instance/instance_bookkeeping.h"
#include "instance/instance_registry.h"
#include "instance/instance_sprite.h"
#include "instance/instance_state.h"
#include "instance/managed_objects.h"
#include "instance/object_change.h"
#include "instance/object_types.h"
#include "platform/console.h"
#include "room/activation.h"
#include "room/layer.h"
#include "room/room.h"
#include "room/room_list.h"
#include "sprite/sprite_list.h"
#include "value/gc.h"
#include "value/instance.h"
#include "vm/errors.h"

namespace {

// "prefix" followed by 'n' in decimal, reported as one run-time error.
void ReportNumbered(const char* prefix, int32_t n) {
  const std::string text = std::string(prefix) + std::to_string(n);
  ReportErrorText(text.c_str());
}

// The checks every creation makes first: a current room, then an existing object.
CRoom* RoomForCreation(int32_t object) {
  CRoom* room = Room_Current();
  // Having no current room fails silently, and before the object is checked, so a bad object index
  // is not reported then.
  if (room == nullptr) return nullptr;
  if (!Object_Exists(object)) {
    ReportNumbered("Creating instance for non-existing object: ", object);
    return nullptr;
  }
  return room;
}

// Both creation paths call this after the Create event.
void MarkCreated(CInstance* instance) { CInstance_SetFlag(instance, kInstanceFlagCreated, true); }

void RunCreateEvents(CInstance* instance) {
  PerformEventSafe(instance, instance, kEventPreCreate, 0);
  PerformEventSafe(instance, instance, kEventCreate, 0);
  MarkCreated(instance);
}

// The steps after the room made the instance at a depth or on a layer: the sequence marks,
// PreCreate, the struct's variables, Create.
CInstance* FinishDepthOrLayer(CInstance* instance, QBObjectBase* sequence, QBObjectBase* variables) {
  // The room's creation result is passed in untested, so a failure comes through here as null and
  // no event runs.
  if (instance == nullptr) return nullptr;
  if (sequence != nullptr) {
    CInstance_SetFlag(instance, kInstanceFlagDrawnBySequence | kInstanceFlagInSequence, true);
    instance->sequenceInstance = sequence;
    // The instance now refers to another collected object, and the barrier tells the collector
    // about that new reference.
    GCWriteBarrier(instance, sequence);
  }
  PerformEventSafe(instance, instance, kEventPreCreate, 0);
  // The struct's values go in after PreCreate so that they win over the values set there, and
  // before Create so that its code can read them. If PreCreate sets hp to 1 and the struct holds
  // 5, Create sees 5.
  if (variables != nullptr) CInstance_ApplyStructVariables(instance, variables);
  PerformEventSafe(instance, instance, kEventCreate, 0);
  MarkCreated(instance);
  return instance;
}

// Steps 2 to 5 of a change: the same object does nothing; events around the change with perform.
void ChangeChecked(CInstance* self, int32_t object, bool perform) {
  // This holds with perform set too, so changing into the same object does not restart the
  // instance.
  if (self->objectIndex == object) return;
  if (!perform) {
    CInstance_ChangeObject(self, object);
    return;
  }
  // An instance whose Destroy event has already been started is not sent Destroy and CleanUp a
  // second time. The flag is not set here, so a later destroy can still run the new object's
  // events.
  if (!CInstance_HasFlag(self, kInstanceFlagDestroyEventRan)) {
    PerformEventSafe(self, self, kEventDestroy, 0);
    PerformEventSafe(self, self, kEventCleanUp, 0);
  }
  // The switch sits between the two pairs of events: Destroy and CleanUp run as the old object,
  // PreCreate and Create as the new one.
  CInstance_ChangeObject(self, object);
  PerformEventSafe(self, self, kEventPreCreate, 0);
  PerformEventSafe(self, self, kEventCreate, 0);
}

// Called once for an instance as it is marked destroyed, which keeps the registry's count in step
// with the marks.
void CountAwaitingRemoval() {
  InstanceRegistry_SetDestroyedCount(InstanceRegistry_DestroyedCount() + 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation

CInstance* Command_InstanceCreate(int32_t object, float x, float y) {
  CRoom* room = RoomForCreation(object);
  if (room == nullptr) return nullptr;
  CInstance* instance = room->CreateInstance(x, y, object);
  RunCreateEvents(instance);
  return instance;
}

CInstance* Command_InstanceCreateDepth(int32_t object, float x, float y, int32_t depth,
                                       QBObjectBase* sequence, QBObjectBase* variables) {
  CRoom* room = RoomForCreation(object);
  if (room == nullptr) return nullptr;
  return FinishDepthOrLayer(room->CreateInstanceAtDepth(x, y, depth, object), sequence, variables);
}

CInstance* Command_InstanceCreateLayerById(int32_t object, float x, float y, int32_t layerId,
                                           QBObjectBase* sequence, QBObjectBase* variables) {
  CRoom* room = RoomForCreation(object);
  if (room == nullptr) return nullptr;
  CLayer* layer = Layer_FindById(room, layerId);
  if (layer == nullptr) {
    // An unknown id prints a line and gives null, whereas an unknown name in the next function is
    // reported as a run-time error.
    g_pRuntimeConsole->Output("Specified layer does not exist\n");
    return nullptr;
  }
  return FinishDepthOrLayer(room->CreateInstanceOnLayer(x, y, layer, object), sequence, variables);
}

CInstance* Command_InstanceCreateLayer(int32_t object, float x, float y, const char* name,
                                       QBObjectBase* sequence, QBObjectBase* variables) {
  CRoom* room = RoomForCreation(object);
  if (room == nullptr) return nullptr;
  CLayer* layer = Layer_FindByName(room, name);
  if (layer == nullptr) {
    ReportError("instance_create_layer :: specified layer \"%s\" does not exist", name);
    return nullptr;
  }
  // From here on the path is the same as for a layer found by id.
  return FinishDepthOrLayer(room->CreateInstanceOnLayer(x, y, layer, object), sequence, variables);
}

int32_t Command_InstanceCopy(CInstance* self, bool perform) {
  CRoom* room = Room_Current();
  // A missing room or self gives -1 before an id is taken, so no id is used up.
  if (room == nullptr || self == nullptr) return -1;
  const int32_t id = Instance_TakeNextId();
  CInstance* copy = new CInstance(self->x, self->y, id, self->objectIndex, true);
  CInstance_Copy(copy, self, true);
  // The new id is written again so that the instance keeps its own, whatever the member copy did
  // to the field.
  copy->id = id;
  // The copy took self's flags; it is on no layer yet, and none of the structures that hold
  // self (pending changes, the deactivated list, the tree) holds the copy.
  CInstance_SetFlag(copy, kInstanceFlagOnLayer | kInstanceFlagChangePending |
                              kInstanceFlagInDeactivatedList | kInstanceFlagInTree,
                    false);
  room->AddInstance(copy);
  // The copy is already in the room when its events run. Without perform no event runs, and the
  // created mark is whatever came over with self's flags.
  if (perform) RunCreateEvents(copy);
  return id;
}

// ---------------------------------------------------------------------------------------------
// Change

void Command_InstanceChange(CInstance* self, int32_t object, bool perform) {
  // The object is checked before self, so when both are wrong it is the missing object that is
  // reported.
  if (!Object_Exists(object)) {
    ReportNumbered("Asking to change into non-existing object: ", object);
    return;
  }
  // Self is tested before its object is read: a struct self has no object field.
  if (!Object_IsInstance(self)) {
    ReportError("not an instance");
    return;
  }
  ChangeChecked(self, object, perform);
}

void Command_PositionChange(float x, float y, int32_t object, bool perform) {
  // One check before the loop covers all the instances hit, so a bad object is reported once and
  // nothing is changed.
  if (!Object_Exists(object)) {
    ReportNumbered("Asking to change into non-existing object: ", object);
    return;
  }
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  for (CInstance* i = room->ActiveFirst(); i != nullptr;) {
    // The next link is read before the change because the events can run any script code and may
    // alter the list around this instance.
    CInstance* next = CRoom::ActiveNext(i);
    // All the instances under the point are changed, not just the first. Those already of that
    // object are passed over inside ChangeChecked.
    if (CInstance_CollidePoint(i, x, y, true)) ChangeChecked(i, object, perform);
    i = next;
  }
}

// ---------------------------------------------------------------------------------------------
// Destroy

void Command_InstanceDestroy(QBObjectBase* object) {
  if (!Object_IsInstance(object)) {
    ReportError("not an instance");
    return;
  }
  auto* instance = static_cast<CInstance*>(object);
  // The flag is set before the events run, so a Destroy event that destroys its own instance again
  // returns here instead of recursing.
  if (CInstance_HasFlag(instance, kInstanceFlagDestroyEventRan)) return;
  CInstance_SetFlag(instance, kInstanceFlagDestroyEventRan, true);
  PerformEventSafe(instance, instance, kEventDestroy, 0);
  PerformEventSafe(instance, instance, kEventCleanUp, 0);
  // The instance is only marked and counted here, not freed, so code still holding the pointer in
  // this call can go on reading it.
  CInstance_SetFlag(instance, kInstanceFlagDestroyed, true);
  CountAwaitingRemoval();
  // The argument tells whether the instance was deactivated when it was destroyed.
  Activation_MarkListStale(CInstance_HasFlag(instance, kInstanceFlagDeactivated));
}

void Command_PositionDestroy(float x, float y) {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  for (CInstance* i = room->ActiveFirst(); i != nullptr;) {
    // As in the position change, the next link is taken before any event can run.
    CInstance* next = CRoom::ActiveNext(i);
    if (CInstance_CollidePoint(i, x, y, true)) Command_InstanceDestroy(i);
    i = next;
  }
}

void Instance_Destroy(CInstance* self, CInstance* other, int32_t target, bool runDestroyEvent,
                      bool immediate) {
  // The iterator resolves the target against self and other, so one call may destroy several
  // instances.
  CInstanceIterator it(target, self, other);
  for (QBObjectBase* o; (o = it.Next()) != nullptr; it.Advance()) {
    // A target can also lead to a struct, which has no instance flags and is passed over.
    if (!Object_IsInstance(o)) continue;
    auto* instance = static_cast<CInstance*>(o);
    if (g_RollbackBeforeStartCounter != 0 && CInstance_HasFlag(instance, kInstanceFlagManaged)) {
      ManagedObject_ReportDestroyRefused();
    }
    if (CInstance_HasFlag(instance, kInstanceFlagDestroyed | kInstanceFlagDeactivated)) continue;
    // Without the hook, rollback counts as inactive and instances are destroyed directly.
    const bool rollback = g_RoomHooks.rollbackActive != nullptr && g_RoomHooks.rollbackActive() != 0;
    if (!immediate && CInstance_HasFlag(instance, kInstanceFlagManaged) && rollback) {
      // The first request wins. If it came at frame 120 with the event wanted, a later one at
      // frame 122 without it changes neither the frame nor the choice, and the count rises once.
      if (!CInstance_HasFlag(instance, kInstanceFlagDeferredDestroy)) {
        CInstance_SetFlag(instance, kInstanceFlagDeferredDestroy, true);
        InstanceRegistry_SetDeferredDestroyCount(InstanceRegistry_DeferredDestroyCount() + 1);
        instance->deferredDestroyFrame =
            g_RoomHooks.rollbackFrame != nullptr ? g_RoomHooks.rollbackFrame() : 0;
        CInstance_SetFlag(instance, kInstanceFlagDeferredDestroyEvent, runDestroyEvent);
      }
    } else if (runDestroyEvent) {
      // This path runs Destroy and then CleanUp, and it does the marking and counting itself.
      Command_InstanceDestroy(instance);
    } else {
      // Without the Destroy event CleanUp still runs, and the mark and the count are made here
      // because Command_InstanceDestroy is bypassed.
      PerformEventSafe(instance, instance, kEventCleanUp, 0);
      CInstance_SetFlag(instance, kInstanceFlagDestroyed, true);
      CountAwaitingRemoval();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Sprite

void Command_SetSprite(CInstance* self, int32_t sprite) {
  // A sprite that does not exist is reported and the instance keeps the one it has.
  if (Sprite_Exists(sprite)) {
    CInstance_SetSpriteIndex(self, sprite);
  } else {
    ReportNumbered("Setting instance to non-existing sprite: ", sprite);
  }
}
