// The step's collision event pass. Only instances on the check list (those of objects with
// collision events that moved, collided last pass, or are precise and animated) search the tree,
// and each unordered pair is found once: an instance that has searched carries the pass's stamp,
// and later searchers skip it. All pairs are collected before any event runs, so events that
// move, create, destroy or deactivate instances cannot disturb the search.
#include "instance/collision_upkeep.h"

#include <utility>
#include <vector>

#include "instance/collision_tests.h"
#include "instance/collision_upkeep_internal.h"
#include "instance/event_dispatch.h"
#include "instance/instance_sprite.h"
#include "instance/instance_state.h"

namespace {

struct EventPassState {
  int32_t stamp = 0;
  std::vector<std::pair<CInstance*, CInstance*>> pairs;
  std::vector<CInstance*> searchers;  // the check list as the pass took it, head first
  std::vector<CInstance*> keep;       // precise animated searchers, in search order
};

EventPassState& Pass() { return Collision_Lasting<EventPassState>(); }

bool HasCollisionEventFor(const CInstance* instance, const CInstance* other) {
  return instance->objectType != nullptr &&
         Object_FindEvent(instance->objectType, kEventTypeCollision, other->objectIndex) != nullptr;
}

// Precise instances whose collision sprite has several frames may collide without moving.
bool StaysOnCheckList(const CInstance* instance) {
  if (!CInstance_HasFlag(instance, kInstanceFlagPrecise)) return false;
  const int32_t sprite = instance->maskIndex >= 0 ? instance->maskIndex : instance->spriteIndex;
  InstanceSpriteInfo info;
  return Instance_LookUpSprite(sprite, &info) && info.frameCount > 1;
}

// Back to where the step began, the path position with it.
void BackOff(CInstance* instance) {
  CInstance_SetPosition(instance, instance->xprevious, instance->yprevious);
  if (instance->pathTimeline != nullptr) {
    CInstance_SetPathPosition(instance, instance->pathTimeline->pathPositionPrevious);
  }
}

bool EitherSolid(const CInstance* a, const CInstance* b) {
  return CInstance_HasFlag(a, kInstanceFlagSolid) || CInstance_HasFlag(b, kInstanceFlagSolid);
}

// Searches the tree with one instance's box and collects its new pairs.
void CollectPairs(const CollisionTree& tree, CInstance* searcher, EventPassState& pass) {
  const int32_t stamp = pass.stamp;
  tree.Search(Collision_InstanceRect(searcher), [&](CInstance* candidate) {
    if (candidate == searcher || candidate->collisionStamp == stamp) return true;
    if (HasCollisionEventFor(searcher, candidate) || HasCollisionEventFor(candidate, searcher)) {
      pass.pairs.emplace_back(searcher, candidate);
    }
    return true;
  });
}

}  // namespace

void Collision_ProcessEvents() {
  EventPassState& pass = Pass();
  pass.pairs.clear();
  if (Collision_Tree() == nullptr) return;
  Collision_UpdateMovedInstances();
  const CollisionTree& tree = *Collision_Tree();
  Collision_TakeCheckList(&pass.searchers);
  pass.keep.clear();
  const size_t searchers = pass.searchers.size();
  for (size_t k = 0; k < searchers; ++k) {
    if (k + kPrefetchAhead < searchers) Prefetch(pass.searchers[k + kPrefetchAhead]);
    CInstance* searcher = pass.searchers[k];
    if (CInstance_IsGone(searcher) || !Collision_InRoom(searcher)) continue;
    CollectPairs(tree, searcher, pass);
    if (StaysOnCheckList(searcher)) pass.keep.push_back(searcher);
    searcher->collisionStamp = pass.stamp;
  }
  ++pass.stamp;
  // Back at the head in reverse, so the first kept leads the list.
  for (size_t k = pass.keep.size(); k-- > 0;) Collision_ListForCheck(pass.keep[k]);
  const size_t count = pass.pairs.size();
  for (size_t k = 0; k < count; ++k) Collision_HandlePair(pass.pairs[k].first, pass.pairs[k].second);
}

int32_t Collision_LastPairCount() { return static_cast<int32_t>(Pass().pairs.size()); }

void Collision_HandlePair(CInstance* a, CInstance* b) {
  if (a == nullptr || b == nullptr) return;
  if (CInstance_HasFlag(a, kInstanceFlagDeactivated) || CInstance_HasFlag(b, kInstanceFlagDeactivated)) return;
  if (!CInstance_CollideInstance(a, b, false)) return;
  Collision_AddToCheckList(b);
  if (EitherSolid(a, b)) {
    BackOff(a);
    BackOff(b);
  }
  PerformEventSafe(a, b, kEventTypeCollision, b->objectIndex);
  PerformEventSafe(b, a, kEventTypeCollision, a->objectIndex);
  if (!EitherSolid(a, b)) return;
  CInstance_StepPath(a);
  CInstance_StepPath(b);
  CInstance_SetPosition(a, a->x + a->hspeed, a->y + a->vspeed);
  CInstance_SetPosition(b, b->x + b->hspeed, b->y + b->vspeed);
  // The re-test reads the boxes at the retried positions: the boxes of the back-off are out of
  // date, and a move the events turned away would otherwise still read as a collision.
  if (CInstance_CollideInstance(a, b, true)) {
    BackOff(a);
    BackOff(b);
  }
}
