// The instances a target id names, and the least instance bookkeeping the interpreter needs
// until the instance and room subsystems exist: the current room's active list (in the order
// instances were added), the instance-id map, each instance's state flags, the frame's pending
// object-change and activation lists, and the parent links of object types.
// CInstanceIterator walks a target: -1 self, -2 other, -3 every active instance, -5 the global
// object, an object index below 100000 (its instances and those of its descendants, then the
// matching instances of the two pending lists), an instance id from 100000. Flagged instances
// (destroyed, deactivated, deferred destroy) are skipped; an id names its instance unless it is
// destroyed or has a deferred destroy. Iterating allocates nothing.
#pragma once

#include <cstdint>

class CInstance;
class QBObjectBase;

// Instance state flags the variable access and with statements test.
constexpr uint32_t kInstanceFlagDestroyed = 0x1;
constexpr uint32_t kInstanceFlagDeactivated = 0x2;
constexpr uint32_t kInstanceFlagDeferredDestroy = 0x100000;
constexpr uint32_t kInstanceFlagsSkipped = 0x100003;
constexpr uint32_t kInstanceFlagsSkippedById = 0x100001;

constexpr int32_t kTargetSelf = -1;
constexpr int32_t kTargetOther = -2;
constexpr int32_t kTargetAll = -3;
constexpr int32_t kTargetGlobal = -5;
constexpr int32_t kFirstInstanceId = 100000;

// ---- Registry ----
// Whether a room is current (target -3 writes report only then).
void InstanceRegistry_SetRoomCurrent(bool current);
bool InstanceRegistry_RoomCurrent();
// Appends 'instance' to the active list and the id map (its id and object index as set).
void InstanceRegistry_Add(CInstance* instance);
// Takes 'instance' out of every list.
void InstanceRegistry_Remove(CInstance* instance);
// Empties every list, the flags and the parent links.
void InstanceRegistry_Clear();
// The frame's pending lists: instances whose object changed, and instances activated.
void InstanceRegistry_AddPendingChange(CInstance* instance);
void InstanceRegistry_AddPendingActivation(CInstance* instance);
// Whether either pending list holds an instance of 'objectIndex' or a descendant, flagged or not.
bool InstanceRegistry_PendingHolds(int32_t objectIndex);
// Number of instances in the active list.
int32_t InstanceRegistry_Count();
// Active instance 'i' in list order (0 .. count-1), else null.
CInstance* InstanceRegistry_At(int32_t i);

// Instance state flags (0 for an instance never flagged).
void Instance_SetFlags(CInstance* instance, uint32_t flags);
uint32_t Instance_GetFlags(const CInstance* instance);
// The instance with id 'id', or null.
CInstance* Instance_FindById(int32_t id);

// ---- Object types (least: names and parent links) ----
void ObjectType_Set(int32_t objectIndex, const char* name, int32_t parentIndex);
// The name of object 'objectIndex', or null when it names no object.
const char* ObjectType_Name(int32_t objectIndex);
// Whether 'objectIndex' is 'ancestor' or descends from it.
bool ObjectType_IsA(int32_t objectIndex, int32_t ancestor);

// ---- Iteration ----
class CInstanceIterator {
 public:
  CInstanceIterator(int32_t target, CInstance* self, CInstance* other);
  // The next object the target names, or null at the end.
  QBObjectBase* Next();
  // Whether the last object came from one of the frame's pending lists.
  bool FromPendingList() const {
    return phase_ == Phase::kPendingChange || phase_ == Phase::kPendingActivation;
  }

 private:
  enum class Phase { kSingle, kActive, kPendingChange, kPendingActivation, kDone };
  bool Matches(const CInstance* instance) const;

  int32_t target_;
  QBObjectBase* single_ = nullptr;
  Phase phase_ = Phase::kDone;
  int32_t cursor_ = 0;
};

// The first object 'target' names (self and other as given), or null.
QBObjectBase* FindFirstObjectOfTarget(int32_t target, CInstance* self, CInstance* other);
