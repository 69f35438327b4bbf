// Least room bookkeeping, standing in for the room subsystem until it exists: whether a room is
// current (and persistent), the room's active and deactivated lists (in the order instances were
// added), the marker that asks the room to rebuild them, and the frame's pending object-change
// and activation lists. The instance-id map and the flags word are the instance subsystem's
// (instance/instance_id_map.h, instance/instance_state.h); adding an instance here also enters it
// in the id map and on its object type's instance lists; removing it takes it out of both.
// TargetWalk is the form of CInstanceIterator that variable access, with statements and method
// binding use: it skips destroyed, deactivated and deferred-destroy instances.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/object_types.h"
#include "instance/instance_id_map.h"
#include "instance/instance_state.h"

class CInstance;
class QBObjectBase;

constexpr int32_t kTargetSelf = -1;
constexpr int32_t kTargetOther = -2;
constexpr int32_t kTargetAll = -3;
constexpr int32_t kTargetGlobal = -5;
constexpr int32_t kFirstInstanceId = 100000;

// ---- Room ----
void InstanceRegistry_SetRoomCurrent(bool current);
bool InstanceRegistry_RoomCurrent();
void InstanceRegistry_SetRoomPersistent(bool persistent);
bool InstanceRegistry_RoomPersistent();

// ---- Lists ----
// Appends 'instance' to the active list and the id map, and to the instance lists of the type
// its object index names (setting its type pointer).
void InstanceRegistry_Add(CInstance* instance);
// Appends 'instance' to the room's deactivated list and the id map; it stays off its type's
// lists, so that only the deactivated-list stage of a walk meets it.
void InstanceRegistry_AddDeactivated(CInstance* instance);
// Takes 'instance' out of every list, its type's included.
void InstanceRegistry_Remove(CInstance* instance);
// Empties every list, the id map, the moved list and every instance's state record; instances
// leave their types' lists.
void InstanceRegistry_Clear();
// The frame's pending lists: instances whose object changed, and instances whose activation
// changed (each at most once).
void InstanceRegistry_AddPendingChange(CInstance* instance);
void InstanceRegistry_AddPendingActivation(CInstance* instance);
// Takes the instance off the frame's pending lists (it is being released).
void Run_RemoveFromPendingLists(CInstance* instance);
// The marker that asks the room to rebuild its instance lists at the next flush.
void InstanceRegistry_MarkListsChanged();
bool InstanceRegistry_ListsChanged();
void InstanceRegistry_ClearListsChanged();
// Whether either pending list holds an instance of 'objectIndex' or a descendant, flagged or not.
bool InstanceRegistry_PendingHolds(int32_t objectIndex);
// Active instance 'i' in list order (0 .. count-1), else null.
int32_t InstanceRegistry_Count();
CInstance* InstanceRegistry_At(int32_t i);
// The same for the deactivated list, and the two pending lists.
int32_t InstanceRegistry_DeactivatedCount();
CInstance* InstanceRegistry_DeactivatedAt(int32_t i);
int32_t InstanceRegistry_PendingChangeCount();
CInstance* InstanceRegistry_PendingChangeAt(int32_t i);
int32_t InstanceRegistry_PendingActivationCount();
CInstance* InstanceRegistry_PendingActivationAt(int32_t i);

// The instance's flags word (CInstance_SetFlags and CInstance_GetFlags under their older names).
inline void Instance_SetFlags(CInstance* instance, uint32_t flags) {
  CInstance_SetFlags(instance, flags);
}
inline uint32_t Instance_GetFlags(const CInstance* instance) { return CInstance_GetFlags(instance); }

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
