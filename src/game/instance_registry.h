// Least instance and room bookkeeping, standing in for the instance and room subsystems until
// they exist: whether a room is current (and persistent), the room's active and deactivated
// lists (in the order instances were added), the instance-id map, each instance's state flags,
// and the frame's pending object-change and activation lists. Adding an instance also puts it on
// its object type's instance lists; removing it takes it off.
// TargetWalk is the form of CInstanceIterator that variable access, with statements and method
// binding use: it skips destroyed, deactivated and deferred-destroy instances.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/object_types.h"

class CInstance;
class QBObjectBase;

// Instance state flags.
constexpr uint32_t kInstanceFlagDestroyed = 0x1;
constexpr uint32_t kInstanceFlagDeactivated = 0x2;
constexpr uint32_t kInstanceFlagPersistent = 0x40;
constexpr uint32_t kInstanceFlagInDeactivatedList = 0x80000;
constexpr uint32_t kInstanceFlagDeferredDestroy = 0x100000;
constexpr uint32_t kInstanceFlagsSkipped = 0x100003;
constexpr uint32_t kInstanceFlagsSkippedById = 0x100001;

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
// Empties every list and the flags; instances leave their types' lists.
void InstanceRegistry_Clear();
// The frame's pending lists: instances whose object changed, and instances activated.
void InstanceRegistry_AddPendingChange(CInstance* instance);
void InstanceRegistry_AddPendingActivation(CInstance* instance);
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

// Instance state flags (0 for an instance never flagged).
void Instance_SetFlags(CInstance* instance, uint32_t flags);
uint32_t Instance_GetFlags(const CInstance* instance);
// The instance with id 'id', or null.
CInstance* Instance_FindById(int32_t id);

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
