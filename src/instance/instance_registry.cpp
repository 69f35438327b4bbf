// The frame's pending lists and destroy counters. The lists are short vectors searched
// linearly: they hold the few instances changed during one stage.
#include "instance/instance_registry.h"

#include <algorithm>
#include <vector>

#include "instance/collision_upkeep.h"
#include "instance/instance_list.h"
#include "value/instance.h"

namespace {

// The vectors hold borrowed pointers: clearing them frees no instance, and an instance must be
// taken out before it is deleted.
struct FrameLists {
  std::vector<CInstance*> pendingChange;
  std::vector<CInstance*> pendingActivation;
  std::vector<CInstance*> created;
  std::vector<CInstance*> carried;
  bool listsChanged = false;
  int32_t destroyedCount = 0;
  int32_t deferredDestroyCount = 0;
};

FrameLists& F() {
  static FrameLists lists;
  return lists;
}

// Keeps the order of the remaining entries, which move down to fill the gap, so a loop by index
// that removes entry 2 finds the old entry 3 there next. The result tells whether the instance was
// in the list.
bool Erase(std::vector<CInstance*>& list, CInstance* instance) {
  const auto it = std::remove(list.begin(), list.end(), instance);
  const bool found = it != list.end();
  list.erase(it, list.end());
  return found;
}

// Null and repeated instances are ignored, and a repeat keeps its first position, so entries stay
// in the order they were first added.
void AddOnce(std::vector<CInstance*>& list, CInstance* instance) {
  if (instance == nullptr) return;
  if (std::find(list.begin(), list.end(), instance) == list.end()) list.push_back(instance);
}

// An index outside the list gives null, so a caller whose count has gone stale after a removal
// must test the result.
CInstance* At(const std::vector<CInstance*>& list, int32_t i) {
  return (i >= 0 && static_cast<size_t>(i) < list.size()) ? list[static_cast<size_t>(i)] : nullptr;
}

int32_t Count(const std::vector<CInstance*>& list) { return static_cast<int32_t>(list.size()); }

}  // namespace

void InstanceRegistry_AddPendingChange(CInstance* instance) { AddOnce(F().pendingChange, instance); }
void InstanceRegistry_AddPendingActivation(CInstance* instance) {
  AddOnce(F().pendingActivation, instance);
}
int32_t InstanceRegistry_PendingChangeCount() { return Count(F().pendingChange); }
CInstance* InstanceRegistry_PendingChangeAt(int32_t i) { return At(F().pendingChange, i); }
int32_t InstanceRegistry_PendingActivationCount() { return Count(F().pendingActivation); }
CInstance* InstanceRegistry_PendingActivationAt(int32_t i) { return At(F().pendingActivation, i); }
void InstanceRegistry_ClearPendingChanges() { F().pendingChange.clear(); }
void InstanceRegistry_ClearPendingActivations() { F().pendingActivation.clear(); }

void InstanceRegistry_AddCreated(CInstance* instance) { AddOnce(F().created, instance); }
void InstanceRegistry_RemoveCreated(CInstance* instance) { Erase(F().created, instance); }
int32_t InstanceRegistry_CreatedCount() { return Count(F().created); }
CInstance* InstanceRegistry_CreatedAt(int32_t i) { return At(F().created, i); }
void InstanceRegistry_ClearCreated() { F().created.clear(); }

// An instance waiting for an activation change may sit in either room list; it leaves that list
// here. It stays in the global container: a persistent instance detached at room end must live on.
void Run_RemoveFromPendingLists(CInstance* instance) {
  if (instance == nullptr) return;
  FrameLists& f = F();
  Erase(f.pendingChange, instance);
  Erase(f.created, instance);
  // Membership in the activation list decides the unlink: an instance found only in the other two
  // lists keeps its room links. The carried list is left alone and has its own removal.
  if (Erase(f.pendingActivation, instance)) ActiveList_UnlinkFromOwner(instance);
}

// Matches by the object index each instance has now, and an instance of a descendant object counts
// too.
bool InstanceRegistry_PendingHolds(int32_t objectIndex) {
  for (const auto* list : {&F().pendingChange, &F().pendingActivation}) {
    for (const CInstance* instance : *list) {
      if (ObjectType_IsA(instance->objectIndex, objectIndex)) return true;
    }
  }
  return false;
}

void InstanceRegistry_MarkListsChanged() { F().listsChanged = true; }
bool InstanceRegistry_ListsChanged() { return F().listsChanged; }
void InstanceRegistry_ClearListsChanged() { F().listsChanged = false; }

void InstanceRegistry_AddCarried(CInstance* instance) { AddOnce(F().carried, instance); }
void InstanceRegistry_RemoveCarried(CInstance* instance) { Erase(F().carried, instance); }
int32_t InstanceRegistry_CarriedCount() { return Count(F().carried); }
CInstance* InstanceRegistry_CarriedAt(int32_t i) { return At(F().carried, i); }
// Compares the ids the instances have at this moment, so an id given after the instance was added
// is the one that matches.
bool InstanceRegistry_IsCarriedId(int32_t id) {
  for (const CInstance* instance : F().carried) {
    if (instance->id == id) return true;
  }
  return false;
}
void InstanceRegistry_ClearCarried() { F().carried.clear(); }

int32_t InstanceRegistry_DestroyedCount() { return F().destroyedCount; }
void InstanceRegistry_SetDestroyedCount(int32_t count) { F().destroyedCount = count; }
int32_t InstanceRegistry_DeferredDestroyCount() { return F().deferredDestroyCount; }
void InstanceRegistry_SetDeferredDestroyCount(int32_t count) { F().deferredDestroyCount = count; }

void InstanceRegistry_Clear() {
  // Assigning a fresh value resets the lists, the flag and both counters together, so a new field
  // with an initialiser is covered as well.
  F() = FrameLists{};
  InstanceIdMap_Clear();
  Collision_ResetTree();
}

bool ObjectType_IsA(int32_t objectIndex, int32_t ancestor) {
  // Equal indices are answered without looking the object up: 5 and 5 give true whether or not
  // object 5 exists, while -1 and -1 give false.
  if (objectIndex == ancestor) return objectIndex >= 0;
  const CObjectType* type = Object_Get(objectIndex);
  return type != nullptr && Object_IsChildOf(type, ancestor);
}

// The result is null when no such object exists, so callers must test it before using it as text.
const char* ObjectType_Name(int32_t objectIndex) {
  return Object_Exists(objectIndex) ? Object_GetName(objectIndex) : nullptr;
}

// ---- Walks that skip flagged instances ----

QBObjectBase* TargetWalk::Next() {
  for (QBObjectBase* o; (o = it_.Next()) != nullptr;) {
    // The state is read before Advance, which may move the iterator into another stage;
    // fromPending_ has to describe the instance being returned. Advancing before the flag tests
    // lets a skipped instance be passed over without being met again.
    const CInstanceIterator::State state = it_.state();
    it_.Advance();
    fromPending_ = state == CInstanceIterator::kChanged || state == CInstanceIterator::kActivated;
    if (state == CInstanceIterator::kSingle) {
      // Self, other and the global object are never skipped; an id skips destroyed instances.
      if (target_ < kFirstInstanceId) return o;
      // The cast comes after the range test because lower targets can yield the global object. Ids
      // use their own flag mask, not the one for object walks.
      if (((static_cast<const CInstance*>(o))->instanceFlags & kInstanceFlagsSkippedById) == 0) {
        return o;
      }
      continue;
    }
    if (((static_cast<const CInstance*>(o))->instanceFlags & kInstanceFlagsSkipped) == 0) {
      return o;
    }
  }
  return nullptr;
}

int32_t TargetWalk_CollectObjectList(int32_t objectIndex, QBObjectBase** out, int32_t capacity) {
  const FrameLists& f = F();
  // A result of -1 means the list could not be collected here, not that it is empty. Pending
  // instances may match the object too, and this function reads only the object's own list, so the
  // caller needs a full walk.
  if (!f.pendingChange.empty() || !f.pendingActivation.empty()) return -1;
  const CObjectType* type = Object_Get(objectIndex);
  if (type == nullptr) return 0;
  int32_t n = 0;
  // As CInstanceIterator's list stage: up to the end or the first empty node.
  for (const InstanceList::Node* node = type->allInstances.First();
       node != nullptr && node->item != nullptr; node = node->next) {
    if ((node->item->instanceFlags & kInstanceFlagsSkipped) != 0) continue;
    // Tested only once another unflagged instance turns up, so an exact fit succeeds: with
    // capacity 4, four matches return 4 and a fifth returns -1, with the first four already
    // written to 'out'.
    if (n == capacity) return -1;
    out[n++] = node->item;
  }
  return n;
}

// Each call starts a new walk and so gives the first unskipped match again, or null when there is
// none.
QBObjectBase* FindFirstObjectOfTarget(int32_t target, CInstance* self, CInstance* other) {
  TargetWalk walk(target, self, other);
  return walk.Next();
}
