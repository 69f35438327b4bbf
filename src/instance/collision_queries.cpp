// The collision queries. Each shape query either hands a CollisionQuery to one of the upkeep's
// tree filters (when Collision_GetTreeForObject allows the tree) or walks the target's
// candidates itself with the same skips: gone instances, non-instances, self under not-me. The
// placement tests move self to the trial position, search, and put self back: its position
// through the setter (so the upkeep sees the move) and its box as it was, field for field, so a
// query never leaves a box recomputed from a position self no longer has.
#include "instance/collision_queries.h"

#include <cfloat>
#include <cmath>

#include "instance/collision_tests.h"
#include "instance/collision_upkeep.h"
#include "instance/instance_box.h"
#include "instance/instance_id_map.h"
#include "instance/instance_list.h"
#include "instance/instance_registry.h"
#include "instance/instance_state.h"
#include "instance/object_types.h"
#include "instance/rtree.h"
#include "value/instance.h"
#include "vm/errors.h"
#include "vm/world_hooks.h"

namespace {

constexpr const char* kNotAnInstance = "current self is not an instance";
constexpr uint32_t kCountedOut = 0x140003;  // gone, or waiting for an object change

// A hit of a walk: appended to the list (the walk goes on, true) or kept as the answer (the
// walk stops, false).
bool TakeHit(CInstance* hit, CollisionHits* list, CInstance** first) {
  if (list != nullptr) {
    list->push_back(hit);
    return true;
  }
  *first = hit;
  return false;
}

// Calls visit(candidate) for the target's candidates until it returns false: -3 the current
// room's active list from its tail, an instance id that one instance, an object index its
// instances and its descendants'. Anything else names none.
template <typename Visit>
void WalkCandidates(int32_t target, Visit&& visit) {
  if (target == kTargetAll) {
    const ActiveInstanceList* active = ActiveList_Current();
    if (active == nullptr) return;
    for (CInstance* i = active->tail; i != nullptr;) {
      CInstance* next = i->listPrev;
      if (!visit(i)) return;
      i = next;
    }
  } else if (target >= kFirstInstanceId) {
    if (CInstance* i = Instance_FindById(target)) visit(i);
  } else if (target >= 0 && target <= kMaxObjectIndex) {
    CObjectType* type = Object_Get(target);
    if (type == nullptr) return;
    for (auto* node = type->allInstances.First(); node != nullptr && node->item != nullptr;) {
      auto* next = node->next;
      if (!visit(node->item)) return;
      node = next;
    }
  }
}

// The walk form of a shape query: 'collides(candidate)' is the shape test.
template <typename Collides>
CInstance* WalkShape(CInstance* self, int32_t target, bool notme, CollisionHits* list,
                     Collides&& collides) {
  CInstance* first = nullptr;
  WalkCandidates(target, [&](CInstance* candidate) {
    if (CInstance_IsGone(candidate) || !Object_IsInstance(candidate)) return true;
    if (notme && candidate == self) return true;
    if (!collides(candidate)) return true;
    return TakeHit(candidate, list, &first);
  });
  return first;
}

// Not-me against an instance id that is self's own: nothing to find.
bool OnlySelfExcluded(const CInstance* self, int32_t target, bool notme) {
  return notme && target >= kFirstInstanceId && Object_IsInstance(self) && self->id == target;
}

// Self's place and box, saved before a trial move and put back after.
struct SavedPlace {
  float x, y;
  float left, top, right, bottom;
  uint32_t dirty;
};

SavedPlace SavePlace(const CInstance* self) {
  return {self->x,         self->y,          self->bboxLeft, self->bboxTop,
          self->bboxRight, self->bboxBottom, self->instanceFlags & kInstanceFlagBBoxDirty};
}

// Moves self to (x, y) and brings its box up to date there.
void MoveForTrial(CInstance* self, float x, float y) {
  CInstance_SetPosition(self, x, y);
  CInstance_RefreshBBox(self);
}

void RestorePlace(CInstance* self, const SavedPlace& saved) {
  CInstance_SetPosition(self, saved.x, saved.y);
  self->bboxLeft = saved.left;
  self->bboxTop = saved.top;
  self->bboxRight = saved.right;
  self->bboxBottom = saved.bottom;
  self->instanceFlags = (self->instanceFlags & ~kInstanceFlagBBoxDirty) | saved.dirty;
}

RTreeRect SelfBox(const CInstance* self) {
  return RTreeRect_Normalise(self->bboxLeft, self->bboxTop, self->bboxRight, self->bboxBottom);
}

// Whether a tree search is allowed (1), nothing can be found (-1), or the candidates are walked
// (anything else). The tree is brought up to date before it is searched.
int32_t ChooseSearch(int32_t target) {
  CObjectType* object = nullptr;
  const int32_t how = Collision_GetTreeForObject(target, &object);
  if (how == 1) Collision_UpdateMovedInstances();
  return how;
}

// position_meeting's tree visitor: the target filter and a precise point test.
struct PointQuery {
  int32_t target;
  float x, y;
  bool found = false;
};

bool PointFilter(CInstance* candidate, void* data) {
  auto* q = static_cast<PointQuery*>(data);
  if (CInstance_IsGone(candidate) || !Object_IsInstance(candidate)) return true;
  if (q->target >= kFirstInstanceId ? candidate->id != q->target
                                    : q->target != kTargetAll &&
                                          !ObjectType_IsA(candidate->objectIndex, q->target)) {
    return true;
  }
  if (!CInstance_CollidePoint(candidate, q->x, q->y, true)) return true;
  q->found = true;
  return false;
}

// The squared distance from (x, y) to the instance's position, as the look-ups compare it.
float SquaredDistanceTo(const CInstance* instance, float x, float y) {
  const float dx = instance->x - x, dy = instance->y - y;
  return dx * dx + dy * dy;
}

// instance_nearest and instance_furthest: -3 and object indices; the first instance in walk
// order wins a tie, as only a strictly better one replaces the best so far.
template <typename Better>
CInstance* Extreme(float x, float y, int32_t target, float start, Better&& better) {
  if (ActiveList_Current() == nullptr || target >= kFirstInstanceId) return nullptr;
  CInstance* best = nullptr;
  float bestDistance = start;
  WalkCandidates(target, [&](CInstance* candidate) {
    if (CInstance_IsGone(candidate)) return true;
    const float d = SquaredDistanceTo(candidate, x, y);
    if (better(d, bestDistance)) {
      best = candidate;
      bestDistance = d;
    }
    return true;
  });
  return best;
}

// Pending instances counted for an object: not gone and of the object or a descendant.
bool PendingCounts(const CInstance* instance, int32_t target) {
  return instance != nullptr && !CInstance_IsGone(instance) && ObjectType_IsA(instance->objectIndex, target);
}

int32_t ResolveTarget(CInstance* self, CInstance* other, int32_t target) {
  constexpr int32_t kNoone = -4;
  if (target == kTargetSelf) return Object_IsInstance(self) ? self->id : kNoone;
  if (target == kTargetOther) return Object_IsInstance(other) ? other->id : kNoone;
  return target;
}

}  // namespace

// ---- Shape queries ----

CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool prec,
                                  bool notme, CollisionHits* list) {
  if (OnlySelfExcluded(self, target, notme)) return nullptr;
  return WalkShape(self, target, notme, list, [&](CInstance* candidate) {
    return CInstance_CollidePoint(candidate, x, y, prec);
  });
}

CInstance* Command_CollisionShape(CInstance* self, float x1, float y1, float x2, float y2,
                                  int32_t target, bool prec, bool notme, CollisionHits* list) {
  if (OnlySelfExcluded(self, target, notme)) return nullptr;
  return WalkShape(self, target, notme, list, [&](CInstance* candidate) {
    return CInstance_CollideEllipse(candidate, x1, y1, x2, y2, prec);
  });
}

CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2,
                                      int32_t target, bool prec, bool notme,
                                      CollisionHits* list) {
  if (OnlySelfExcluded(self, target, notme)) return nullptr;
  const int32_t how = ChooseSearch(target);
  if (how == -1) return nullptr;
  if (how == 1) {
    CollisionQuery q{.target = target, .self = self, .x1 = x1, .y1 = y1, .x2 = x2, .y2 = y2,
                     .precise = prec, .notMe = notme, .hits = list};
    Collision_QueryArea(RTreeRect_Normalise(x1, y1, x2, y2), Collision_RectFilter, &q);
    return q.firstHit;
  }
  return WalkShape(self, target, notme, list, [&](CInstance* candidate) {
    return CInstance_CollideRect(candidate, x1, y1, x2, y2, prec);
  });
}

CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2,
                                 int32_t target, bool prec, bool notme, CollisionHits* list) {
  if (OnlySelfExcluded(self, target, notme)) return nullptr;
  const int32_t how = ChooseSearch(target);
  if (how == -1) return nullptr;
  if (how == 1) {
    CollisionQuery q{.target = target, .self = self, .x1 = x1, .y1 = y1, .x2 = x2, .y2 = y2,
                     .precise = prec, .notMe = notme, .hits = list};
    Collision_QueryLine(x1, y1, x2, y2, Collision_LineFilter, &q);
    return q.firstHit;
  }
  return WalkShape(self, target, notme, list, [&](CInstance* candidate) {
    return CInstance_CollideLine(candidate, x1, y1, x2, y2, prec);
  });
}

// ---- Position and placement ----

CInstance* Command_InstancePosition(float x, float y, int32_t target, CollisionHits* list) {
  return WalkShape(nullptr, target, false, list, [&](CInstance* candidate) {
    return CInstance_CollidePoint(candidate, x, y, true);
  });
}

CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target,
                                 CollisionHits* list) {
  if (!Object_IsInstance(self)) {
    ReportError("%s", kNotAnInstance);
    return nullptr;
  }
  const int32_t how = ChooseSearch(target);
  if (how == -1) return nullptr;
  CInstance_RefreshBBox(self);
  const SavedPlace saved = SavePlace(self);
  MoveForTrial(self, x, y);
  CInstance* first = nullptr;
  if (how == 1) {
    CollisionQuery q{.target = target, .self = self, .hits = list};
    Collision_QueryArea(SelfBox(self), Collision_InstanceFilter, &q);
    first = q.firstHit;
  } else if (target < 0 || target >= kFirstInstanceId || Object_Get(target) != nullptr) {
    first = WalkShape(self, target, false, list, [&](CInstance* candidate) {
      return CInstance_CollideInstance(candidate, self, true);
    });
  }
  RestorePlace(self, saved);
  return first;
}

bool Command_PlaceFree(CInstance* self, float x, float y) {
  if (!Object_IsInstance(self)) {
    ReportError("%s", kNotAnInstance);
    return true;
  }
  Collision_UpdateMovedInstances();
  CInstance_RefreshBBox(self);
  const SavedPlace saved = SavePlace(self);
  MoveForTrial(self, x, y);
  CollisionQuery q{.self = self};
  Collision_QueryArea(SelfBox(self), Collision_FreeFilter, &q);
  RestorePlace(self, saved);
  return q.free;
}

bool Command_PlaceEmpty(CInstance* self, float x, float y, int32_t target) {
  if (ActiveList_Current() == nullptr) return true;
  if (!Object_IsInstance(self)) {
    ReportError("%s", kNotAnInstance);
    return true;
  }
  const int32_t how = ChooseSearch(target);
  if (how == -1) return true;
  CInstance_RefreshBBox(self);
  const SavedPlace saved = SavePlace(self);
  MoveForTrial(self, x, y);
  bool empty = true;
  if (how == 1) {
    CollisionQuery q{.target = target, .self = self};
    Collision_QueryArea(SelfBox(self), Collision_EmptyFilter, &q);
    empty = q.free;
  } else {
    // Gone instances are skipped here as the tree's filter skips them, so the walk and the tree
    // give one answer.
    WalkCandidates(target, [&](CInstance* candidate) {
      if (CInstance_IsGone(candidate) || !CInstance_CollideInstance(candidate, self, true)) return true;
      empty = false;
      return false;
    });
  }
  RestorePlace(self, saved);
  return empty;
}

bool Command_PlaceMeeting(CInstance* self, int32_t target, float x, float y) {
  if (!Object_IsInstance(self)) {
    ReportError("%s", kNotAnInstance);
    return false;
  }
  return Command_InstancePlace(self, x, y, target, nullptr) != nullptr;
}

bool Command_PositionMeeting(float x, float y, int32_t target) {
  return Command_InstancePosition(x, y, target, nullptr) != nullptr;
}

// ---- Look-ups ----

CInstance* Command_InstanceNearest(float x, float y, int32_t target) {
  return Extreme(x, y, target, FLT_MAX, [](float d, float best) { return d < best; });
}

CInstance* Command_InstanceFurthest(float x, float y, int32_t target) {
  return Extreme(x, y, target, -1.0f, [](float d, float best) { return d > best; });
}

int32_t Command_InstanceNumber(int32_t target) {
  const CurrentRoomLists& room = ActiveList_CurrentLists();
  if (room.active == nullptr) return 0;
  if (target == kTargetAll) {
    int32_t n = 0;
    for (const CInstance* i = room.active->tail; i != nullptr; i = i->listPrev) n += !CInstance_IsGone(i);
    return n;
  }
  if (target >= kFirstInstanceId) {
    const CInstance* i = Instance_FindById(target);
    return i != nullptr && !CInstance_IsGone(i) ? 1 : 0;
  }
  if (target < 0 || target > kMaxObjectIndex) return 0;
  const CObjectType* type = Object_Get(target);
  if (type == nullptr) return 0;
  int32_t n = 0;
  for (auto* node = type->allInstances.First(); node != nullptr && node->item != nullptr;
       node = node->next) {
    n += (node->item->instanceFlags & kCountedOut) == 0;
  }
  for (int32_t k = 0; k < InstanceRegistry_PendingChangeCount(); ++k) {
    n += PendingCounts(InstanceRegistry_PendingChangeAt(k), target);
  }
  // An instance whose object change is pending as well was counted by the loop above.
  for (int32_t k = 0; k < InstanceRegistry_PendingActivationCount(); ++k) {
    const CInstance* i = InstanceRegistry_PendingActivationAt(k);
    n += i != nullptr && (i->instanceFlags & kInstanceFlagInDeactivatedList) != 0 &&
         (i->instanceFlags & kInstanceFlagChangePending) == 0 && PendingCounts(i, target);
  }
  return n;
}

// ---- Plain-argument forms ----

bool Instance_Exists(CInstance* self, CInstance* other, int32_t target) {
  CInstanceIterator it(target, self, other);
  for (QBObjectBase* o; (o = it.Next()) != nullptr; it.Advance()) {
    if (Object_IsInstance(o) && !CInstance_IsGone(static_cast<CInstance*>(o))) return true;
  }
  return false;
}

int32_t Instance_Number(CInstance* self, CInstance* other, int32_t target) {
  if (target == kTargetSelf) return Object_IsInstance(self) && !CInstance_IsGone(self) ? 1 : 0;
  if (target == kTargetOther) return Object_IsInstance(other) && !CInstance_IsGone(other) ? 1 : 0;
  return Command_InstanceNumber(target);
}

bool Place_Free(CInstance* self, float x, float y) { return Command_PlaceFree(self, x, y); }

bool Position_Meeting(CInstance* self, CInstance* other, float x, float y, int32_t target) {
  constexpr int32_t kNoone = -4;
  target = ResolveTarget(self, other, target);
  if (target == kNoone) return false;
  CObjectType* object = nullptr;
  const int32_t how = Collision_GetTreeForObject(target, &object);
  if (how == 2) return Command_PositionMeeting(x, y, target);
  if (how != 1) return false;
  Collision_UpdateMovedInstances();
  float qx = x, qy = y;
  if (Option_CollisionCompatibility) {
    qx = std::trunc(qx);
    qy = std::trunc(qy);
  }
  PointQuery q{.target = target, .x = x, .y = y};
  Collision_QueryArea(RTreeRect{qx, qy, qx, qy}, PointFilter, &q);
  return q.found;
}

int32_t CollisionQuery_ResolveTarget(CInstance* self, CInstance* other, int32_t target) {
  return ResolveTarget(self, other, target);
}
