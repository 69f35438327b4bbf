// Least room bookkeeping (see the header). The lists are plain vectors in add order; they are
// replaced when the room subsystem keeps its own.
#include "game/instance_registry.h"

#include <algorithm>
#include <vector>

#include "instance/collision_upkeep.h"
#include "value/instance.h"

namespace {

// Tracks the room's instances as bare pointers in four lists, and keeps the id map and each object
// type's own instance list in step with them. Adding an active instance enters it in all three
// places; removing it takes it out of them again and drops its state. No instance is deleted here,
// so whoever frees one must remove it first, or the lists keep a dangling pointer. The walk at the
// end visits the instances a target names and passes over flagged ones.
struct Registry {
  bool roomCurrent = false;
  bool roomPersistent = false;
  std::vector<CInstance*> active;
  std::vector<CInstance*> deactivated;
  std::vector<CInstance*> pendingChange;
  std::vector<CInstance*> pendingActivation;
  bool listsChanged = false;
};

// The local static is built on first use, so a call made during start-up still finds a constructed
// registry.
Registry& R() {
  static Registry registry;
  return registry;
}

// Removes every occurrence and keeps the order of the rest; an instance that is not listed changes
// nothing.
void Erase(std::vector<CInstance*>& list, CInstance* instance) {
  list.erase(std::remove(list.begin(), list.end(), instance), list.end());
}

// Later entries move down when one is erased, so an index stays good only while the list is
// unchanged.
CInstance* At(const std::vector<CInstance*>& list, int32_t i) {
  return (i >= 0 && static_cast<size_t>(i) < list.size()) ? list[static_cast<size_t>(i)] : nullptr;
}

// Does nothing when the instance is already in its type's list, so it is not entered twice. After
// a change of object index it leaves the old type first; an index that names no type leaves the
// old membership in place.
void JoinType(CInstance* instance) {
  CObjectType* type = Object_Get(instance->objectIndex);
  if (type == nullptr || instance->objectType == type) return;
  if (instance->objectType != nullptr) Object_RemoveInstance(instance->objectType, instance);
  Object_AddInstance(type, instance);
  instance->objectType = type;
}

// Goes by the recorded objectType, not objectIndex, so the right list is found even if the index
// has changed since joining. Clearing the pointer makes a second call harmless.
void LeaveType(CInstance* instance) {
  if (instance->objectType == nullptr) return;
  Object_RemoveInstance(instance->objectType, instance);
  instance->objectType = nullptr;
}

}  // namespace

void InstanceRegistry_SetRoomCurrent(bool current) { R().roomCurrent = current; }
bool InstanceRegistry_RoomCurrent() { return R().roomCurrent; }
void InstanceRegistry_SetRoomPersistent(bool persistent) { R().roomPersistent = persistent; }
bool InstanceRegistry_RoomPersistent() { return R().roomPersistent; }

// Unlike the pending lists, the active list is not searched for duplicates, so callers must add an
// instance only once.
void InstanceRegistry_Add(CInstance* instance) {
  if (instance == nullptr) return;
  R().active.push_back(instance);
  InstanceIdMap_Add(instance);
  JoinType(instance);
}

// The instance is entered in the id map but does not join its object type's list.
void InstanceRegistry_AddDeactivated(CInstance* instance) {
  if (instance == nullptr) return;
  R().deactivated.push_back(instance);
  InstanceIdMap_Add(instance);
}

void InstanceRegistry_Remove(CInstance* instance) {
  if (instance == nullptr) return;
  Registry& r = R();
  Erase(r.active, instance);
  Erase(r.deactivated, instance);
  Erase(r.pendingChange, instance);
  Erase(r.pendingActivation, instance);
  InstanceIdMap_Remove(instance);
  CInstance_DropState(instance);
  LeaveType(instance);
}

void InstanceRegistry_Clear() {
  Registry& r = R();
  // The types' lists live outside the registry, so instances must leave them before the vectors
  // that name them are emptied.
  for (auto* list : {&r.active, &r.deactivated}) {
    for (CInstance* instance : *list) LeaveType(instance);
  }
  // This also turns the room-current, room-persistent and lists-changed flags off; a caller that
  // wants one set must do so after clearing.
  r = Registry{};
  InstanceIdMap_Clear();
  Collision_ResetTree();
  CInstance_DropAllStates();
}

// A repeated request keeps the instance's first place in the list.
void InstanceRegistry_AddPendingChange(CInstance* instance) {
  auto& list = R().pendingChange;
  if (std::find(list.begin(), list.end(), instance) == list.end()) list.push_back(instance);
}

void InstanceRegistry_AddPendingActivation(CInstance* instance) {
  auto& list = R().pendingActivation;
  if (std::find(list.begin(), list.end(), instance) == list.end()) list.push_back(instance);
}

// Only the pending entries go; the active and deactivated lists, the id map and the type
// membership stay as they are.
void Run_RemoveFromPendingLists(CInstance* instance) {
  Erase(R().pendingChange, instance);
  Erase(R().pendingActivation, instance);
}

void InstanceRegistry_MarkListsChanged() { R().listsChanged = true; }
bool InstanceRegistry_ListsChanged() { return R().listsChanged; }
void InstanceRegistry_ClearListsChanged() { R().listsChanged = false; }

// A pending instance of a descendant object counts as well, since the test is ObjectType_IsA.
bool InstanceRegistry_PendingHolds(int32_t objectIndex) {
  for (const auto* list : {&R().pendingChange, &R().pendingActivation}) {
    for (const CInstance* instance : *list) {
      if (ObjectType_IsA(instance->objectIndex, objectIndex)) return true;
    }
  }
  return false;
}

int32_t InstanceRegistry_Count() { return static_cast<int32_t>(R().active.size()); }
CInstance* InstanceRegistry_At(int32_t i) { return At(R().active, i); }
int32_t InstanceRegistry_DeactivatedCount() { return static_cast<int32_t>(R().deactivated.size()); }
CInstance* InstanceRegistry_DeactivatedAt(int32_t i) { return At(R().deactivated, i); }
int32_t InstanceRegistry_PendingChangeCount() {
  return static_cast<int32_t>(R().pendingChange.size());
}
CInstance* InstanceRegistry_PendingChangeAt(int32_t i) { return At(R().pendingChange, i); }
int32_t InstanceRegistry_PendingActivationCount() {
  return static_cast<int32_t>(R().pendingActivation.size());
}
CInstance* InstanceRegistry_PendingActivationAt(int32_t i) { return At(R().pendingActivation, i); }

// An index matches itself without a lookup, but a negative one never does: (-1, -1) is false.
bool ObjectType_IsA(int32_t objectIndex, int32_t ancestor) {
  if (objectIndex == ancestor) return objectIndex >= 0;
  const CObjectType* type = Object_Get(objectIndex);
  return type != nullptr && Object_IsChildOf(type, ancestor);
}

const char* ObjectType_Name(int32_t objectIndex) {
  return Object_Exists(objectIndex) ? Object_GetName(objectIndex) : nullptr;
}

// ---- Walks that skip flagged instances ----

QBObjectBase* TargetWalk::Next() {
  for (QBObjectBase* o; (o = it_.Next()) != nullptr;) {
    const CInstanceIterator::State state = it_.state();
    // The state is read before advancing because it describes the object just fetched; advancing
    // before any return makes the next call start after it.
    it_.Advance();
    fromPending_ = state == CInstanceIterator::kChanged || state == CInstanceIterator::kActivated;
    if (state == CInstanceIterator::kSingle) {
      // Self, other and the global object are never skipped; an id skips destroyed instances.
      if (target_ < kFirstInstanceId) return o;
      // Self, other and the global object have returned by now, so the cast is reached only for an
      // instance found by id.
      if ((Instance_GetFlags(static_cast<const CInstance*>(o)) & kInstanceFlagsSkippedById) == 0) {
        return o;
      }
      continue;
    }
    if ((Instance_GetFlags(static_cast<const CInstance*>(o)) & kInstanceFlagsSkipped) == 0) {
      return o;
    }
  }
  return nullptr;
}

// Each call starts a new walk, so it yields the first unskipped match, or null when there is none.
QBObjectBase* FindFirstObjectOfTarget(int32_t target, CInstance* self, CInstance* other) {
  TargetWalk walk(target, self, other);
  return walk.Next();
}
