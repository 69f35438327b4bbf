// Activation and deactivation over two cached pointer lists of the current room's instances and
// the region of the last region call. Activating appends to the frame's activation-change list;
// the room moves the instances between its lists at the next flush.
#include "room/activation.h"

#include "instance/instance_box.h"
#include "instance/instance_registry.h"
#include "instance/instance_state.h"
#include "instance/object_types.h"
#include "room/room.h"
#include "room/room_list.h"
#include "value/instance.h"
#include "vm/world_hooks.h"

namespace {

constexpr size_t kInitialListCapacity = 32;

struct CachedList {
  std::vector<CInstance*> items;
  bool stale = true;
};

// The region of the last region call and its inside switch, read by the region callback.
struct Region {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  bool inside = true;
};

struct ActivationState {
  CachedList active;
  CachedList deactivated;
  Region region;
};

ActivationState& S() {
  static ActivationState state;
  return state;
}

bool OnlyDeactivated(const CInstance* i) {
  return (i->instanceFlags & kInstanceFlagsSkipped) == kInstanceFlagDeactivated;
}
bool DestroyedOrDeferred(const CInstance* i) {
  return CInstance_HasFlag(i, kInstanceFlagDestroyed | kInstanceFlagDeferredDestroy);
}
bool ChangesPending() { return InstanceRegistry_PendingActivationCount() > 0; }

void Reset(CachedList& list) {
  list.items.clear();
  if (list.items.capacity() < kInitialListCapacity) list.items.reserve(kInitialListCapacity);
  list.stale = false;
}

// Requests made here mark both lists stale: they no longer say who is active.
void Deactivate(CInstance* i) {
  CInstance_Deactivate(i);
  Activation_MarkListsStale();
}
void Activate(CInstance* i) {
  CInstance_Activate(i);
  Activation_MarkListsStale();
}
void ActivateUnlessGone(CInstance* i) {
  if (CInstance_HasFlag(i, kInstanceFlagDeactivated) && !DestroyedOrDeferred(i)) Activate(i);
}

// Whether the box lies wholly beyond one side of the region.
bool Outside(const InstanceBox& box) {
  const Region& r = S().region;
  return box.top > r.bottom || r.top > box.bottom || box.left > r.right || r.left > box.right;
}
InstanceBox BoxOf(CInstance* i) {
  if (CInstance_HasFlag(i, kInstanceFlagBBoxDirty)) CInstance_ComputeBBox(i);
  return {i->bboxLeft, i->bboxTop, i->bboxRight, i->bboxBottom};
}

// activate_region's callback: an instance without sprite or mask is tested by its position.
void ActivateIfMatches(CInstance* i) {
  const bool hasShape = i->spriteIndex >= 0 || i->maskIndex >= 0;
  const InstanceBox box = hasShape ? BoxOf(i) : InstanceBox{i->x, i->y, i->x, i->y};
  if (Outside(box) == S().region.inside) return;
  ActivateUnlessGone(i);
}

void SetRegion(float left, float top, float width, float height, bool inside) {
  S().region = {left, top, left + width, top + height, inside};
}

void ReactivateSelf(CInstance* self) {
  if (Object_IsInstance(self)) ActivateUnlessGone(self);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The cached lists

const std::vector<CInstance*>& Instance_GetActiveList(void (*callback)(CInstance*)) {
  CachedList& list = S().active;
  if (!list.stale && callback == nullptr) return list.items;
  Reset(list);
  CRoom* room = Room_Current();
  if (room == nullptr) return list.items;
  auto add = [&](CInstance* i) {
    if (CInstance_IsGone(i)) return;
    list.items.push_back(i);
    if (callback != nullptr) callback(i);
  };
  for (CInstance* i = room->ActiveFirst(); i != nullptr; i = CRoom::ActiveNext(i)) add(i);
  if (ChangesPending()) {
    for (CInstance* i = room->DeactivatedFirst(); i != nullptr; i = CRoom::DeactivatedNext(i)) add(i);
  }
  return list.items;
}

const std::vector<CInstance*>& Instance_GetDeactivatedList(void (*callback)(CInstance*)) {
  CachedList& list = S().deactivated;
  if (!list.stale && callback == nullptr) return list.items;
  Reset(list);
  CRoom* room = Room_Current();
  if (room == nullptr) return list.items;
  // Collected first and called back after: a callback's activation marks the list stale, and
  // the list it returns must still be whole.
  if (ChangesPending()) {
    for (CInstance* i = room->ActiveFirst(); i != nullptr; i = CRoom::ActiveNext(i)) {
      if (OnlyDeactivated(i)) list.items.push_back(i);
    }
  }
  for (CInstance* i = room->DeactivatedFirst(); i != nullptr; i = CRoom::DeactivatedNext(i)) {
    if (OnlyDeactivated(i)) list.items.push_back(i);
  }
  if (callback != nullptr) {
    const std::vector<CInstance*> found = list.items;
    for (CInstance* i : found) callback(i);
  }
  return list.items;
}

void Activation_MarkListStale(bool deactivated) {
  (deactivated ? S().deactivated : S().active).stale = true;
}

void Activation_MarkListsStale() {
  S().active.stale = true;
  S().deactivated.stale = true;
}

// ---------------------------------------------------------------------------------------------
// Commands

void Command_ActivateAll() {
  // A copy: each activation marks the cached list stale.
  const std::vector<CInstance*> list = Instance_GetDeactivatedList();
  for (CInstance* i : list) {
    if (!OnlyDeactivated(i)) continue;
    InstanceRegistry_AddPendingActivation(i);
    CInstance_SetDeactivated(i, false);
    Activation_MarkListsStale();
  }
}

void Command_ActivateObject(CInstance* self, CInstance* other, int32_t target) {
  if (target == kTargetSelf || target == kTargetOther) {
    CInstance* i = target == kTargetSelf ? self : other;
    if (Object_IsInstance(i) && !DestroyedOrDeferred(i)) Activate(i);
    return;
  }
  if (target >= kFirstInstanceId) {
    CInstance* i = Instance_FindById(target);
    if (i != nullptr) ActivateUnlessGone(i);
    return;
  }
  if (target != kTargetAll && target < 0) return;
  const std::vector<CInstance*> list = Instance_GetDeactivatedList();
  for (CInstance* i : list) {
    if (!OnlyDeactivated(i)) continue;
    if (target == kTargetAll || ObjectType_IsA(i->objectIndex, target)) Activate(i);
  }
}

void Command_ActivateRegion(float left, float top, float width, float height, bool inside) {
  SetRegion(left, top, width, height, inside);
  Instance_GetDeactivatedList(&ActivateIfMatches);
}

void Command_DeactivateAll(CInstance* self, bool notme) {
  const std::vector<CInstance*> list = Instance_GetActiveList();
  for (CInstance* i : list) {
    if (!CInstance_IsGone(i)) Deactivate(i);
  }
  if (notme) ReactivateSelf(self);
}

void Command_DeactivateObject(CInstance* self, CInstance* other, int32_t target) {
  CInstanceIterator it(target, self, other);
  for (QBObjectBase* o; (o = it.Next()) != nullptr; it.Advance()) {
    if (o->objectKind != kObjectKindInstance) continue;
    auto* i = static_cast<CInstance*>(o);
    if (!CInstance_IsGone(i)) Deactivate(i);
  }
}

void Command_DeactivateRegion(CInstance* self, float left, float top, float width, float height,
                              bool inside, bool notme) {
  SetRegion(left, top, width, height, inside);
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  auto consider = [](CInstance* i) {
    if (!CInstance_IsGone(i) && Outside(BoxOf(i)) != S().region.inside) Deactivate(i);
  };
  Activation_MarkListStale(false);
  const std::vector<CInstance*> list = Instance_GetActiveList();
  for (CInstance* i : list) consider(i);
  if (notme) ReactivateSelf(self);
}
