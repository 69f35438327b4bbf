// The frame's instance bookkeeping beside the room lists: the pending lists of the frame (object
// or depth changes, activation changes, instances created during the stage), the destroy
// counters, the marker that asks the room to rebuild its lists, and TargetWalk, the form of
// CInstanceIterator that variable access, with statements and method binding use: it skips
// destroyed, deactivated and deferred-destroy instances. The instances of a room live in the
// room's own lists (CRoom, room/room.h); the current room is Room_Current (room/room_list.h).
// Main thread only.
#pragma once

#include <cstdint>

#include "instance/object_types.h"
#include "instance/instance_id_map.h"
#include "instance/instance_state.h"
#include "vm/world_hooks.h"  // the target ids

class CInstance;
class QBObjectBase;


// ---- The frame's pending lists ----
// Instances whose depth or object changed, and instances whose activation changed (each at
// most once, in the order they were added); the flush applies and empties them.
void InstanceRegistry_AddPendingChange(CInstance* instance);
void InstanceRegistry_AddPendingActivation(CInstance* instance);
int32_t InstanceRegistry_PendingChangeCount();
CInstance* InstanceRegistry_PendingChangeAt(int32_t i);  // null out of range
int32_t InstanceRegistry_PendingActivationCount();
CInstance* InstanceRegistry_PendingActivationAt(int32_t i);
void InstanceRegistry_ClearPendingChanges();
void InstanceRegistry_ClearPendingActivations();
// Instances created during the current update stage (each at most once).
void InstanceRegistry_AddCreated(CInstance* instance);
void InstanceRegistry_RemoveCreated(CInstance* instance);
int32_t InstanceRegistry_CreatedCount();
CInstance* InstanceRegistry_CreatedAt(int32_t i);
void InstanceRegistry_ClearCreated();
// Takes the instance off the frame's pending lists (it is being released or leaves the room);
// one that was waiting for an activation change is also unlinked from its room list.
void Run_RemoveFromPendingLists(CInstance* instance);
// Whether either pending list holds an instance of 'objectIndex' or a descendant, flagged or not.
bool InstanceRegistry_PendingHolds(int32_t objectIndex);
// The marker that asks the room to rebuild its instance lists at the next flush.
void InstanceRegistry_MarkListsChanged();
bool InstanceRegistry_ListsChanged();
void InstanceRegistry_ClearListsChanged();

// ---- Persistent instances carried into the next room ----
// Room end fills the list with the persistent instances that travel on; room start re-enters
// them. A stored record whose id a carried instance has makes no new instance.
void InstanceRegistry_AddCarried(CInstance* instance);
void InstanceRegistry_RemoveCarried(CInstance* instance);  // also done when it is released
int32_t InstanceRegistry_CarriedCount();
CInstance* InstanceRegistry_CarriedAt(int32_t i);
bool InstanceRegistry_IsCarriedId(int32_t id);
void InstanceRegistry_ClearCarried();

// ---- The frame's destroy counters ----
// Instances flagged destroyed since the room last removed them, and deferred destroys waiting
// for their frame. The destroy commands raise them; CRoom::ProcessPendingInstances lowers them.
int32_t InstanceRegistry_DestroyedCount();
void InstanceRegistry_SetDestroyedCount(int32_t count);
int32_t InstanceRegistry_DeferredDestroyCount();
void InstanceRegistry_SetDeferredDestroyCount(int32_t count);

// Empties the pending lists, the counters and the marker, the id map and the moved list (restart
// and tests). The room lists belong to the rooms.
void InstanceRegistry_Clear();

// Whether 'objectIndex' is 'ancestor' or descends from it (by parent index, bounded walk).
bool ObjectType_IsA(int32_t objectIndex, int32_t ancestor);
// The name of object 'objectIndex', or null when it names no type.
const char* ObjectType_Name(int32_t objectIndex);

// ---- Walks that skip flagged instances ----
class TargetWalk {
 public:
  TargetWalk(int32_t target, CInstance* self, CInstance* other)
      : it_(target, self, other), target_(target) {}
  // The next object the target names that is not skipped, or null at the end; moves past it.
  QBObjectBase* Next();
  // Whether the last object came from one of the frame's pending lists.
  bool FromPendingList() const { return fromPending_; }

 private:
  CInstanceIterator it_;
  int32_t target_;
  bool fromPending_ = false;
};

// The first object 'target' names that is not skipped (self and other as given), or null.
QBObjectBase* FindFirstObjectOfTarget(int32_t target, CInstance* self, CInstance* other);
// The walk of object type 'objectIndex' where it is only the type's instance list (the frame's
// pending lists are empty): the objects it gives written to 'out' and their count, or -1 where
// the caller must walk with TargetWalk (pending instances, or more than 'capacity').
int32_t TargetWalk_CollectObjectList(int32_t objectIndex, QBObjectBase** out, int32_t capacity);
