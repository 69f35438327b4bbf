// The per-candidate filters the collision queries search the tree with. Each reads its query's
// target and shape from a CollisionQuery, tests the candidate, and either collects the hit and
// goes on or keeps the first hit and stops the search.
#include "instance/collision_upkeep.h"

#include "instance/collision_tests.h"
#include "instance/instance_state.h"
#include "platform/console.h"

namespace {

constexpr char kFilterMessage[] = "not sure if this should happen\n";
constexpr char kInstanceFilterMessage[] = "Not sure if this should happen\n";

// The gate shared by all the filters, applied before any field of the target is compared.
bool IsCandidate(const CInstance* candidate) {
  return !CInstance_IsGone(candidate) && candidate->objectKind == kObjectKindInstance;
}

// A hit: collected (the search goes on) or kept as the first (the search stops).
bool Hit(CollisionQuery* query, CInstance* candidate) {
  if (query->hits != nullptr) {
    query->hits->push_back(candidate);
    return true;
  }
  // Without a list the caller wants one instance, and stopping here keeps a later candidate from
  // replacing it.
  query->firstHit = candidate;
  return false;
}

}  // namespace

// Reads the target by range: -3 accepts every candidate, a value above kMaxObjectIndex must equal
// the instance's id, and the rest is an object index that also matches descendants.
bool Collision_AcceptsTarget(const CInstance* candidate, int32_t target, const char* negativeMessage) {
  if (!IsCandidate(candidate)) return false;
  if (target == -3) return true;
  if (target > kMaxObjectIndex) return candidate->id == target;
  // The message is only a notice; the comparison below still decides. A null message keeps it
  // silent.
  if (target < 0 && negativeMessage != nullptr) g_pRuntimeConsole->Output("%s", negativeMessage);
  return candidate->objectIndex == target || Object_IsChildOf(candidate->objectType, target);
}

// True tells the search to go on, so a rejected candidate returns it too; only a first hit without
// a list returns false.
bool Collision_LineFilter(CInstance* candidate, void* data, const RTreeRect& /*box*/) {
  auto* query = static_cast<CollisionQuery*>(data);
  if (!Collision_AcceptsTarget(candidate, query->target, kFilterMessage)) return true;
  if (query->notMe && candidate == query->self) return true;
  if (!CInstance_CollideLine(candidate, query->x1, query->y1, query->x2, query->y2, query->precise)) return true;
  return Hit(query, candidate);
}

bool Collision_RectFilter(CInstance* candidate, void* data) {
  auto* query = static_cast<CollisionQuery*>(data);
  if (!Collision_AcceptsTarget(candidate, query->target, kFilterMessage)) return true;
  if (query->notMe && candidate == query->self) return true;
  if (!CInstance_CollideRect(candidate, query->x1, query->y1, query->x2, query->y2, query->precise)) return true;
  return Hit(query, candidate);
}

bool Collision_InstanceFilter(CInstance* candidate, void* data) {
  auto* query = static_cast<CollisionQuery*>(data);
  if (!Collision_AcceptsTarget(candidate, query->target, kInstanceFilterMessage)) return true;
  // Self is skipped whatever notMe says, because it would meet its own box. Command_InstancePlace
  // moves self to the trial position and refreshes its box before searching.
  if (candidate == query->self) return true;
  if (!CInstance_CollideInstance(candidate, query->self, false)) return true;
  return Hit(query, candidate);
}

// Collects nothing: the first overlap clears free and ends the search, so free must start out
// true. Self must not be null, as its id is read for each valid candidate.
bool Collision_EmptyFilter(CInstance* candidate, void* data) {
  auto* query = static_cast<CollisionQuery*>(data);
  if (!IsCandidate(candidate) || candidate->id == query->self->id) return true;
  if (!Collision_AcceptsTarget(candidate, query->target, kInstanceFilterMessage)) return true;
  if (!CInstance_CollideInstance(candidate, query->self, false)) return true;
  query->free = false;
  return false;
}

// Here the target is never read; only solid instances can block the place, whatever their object.
bool Collision_FreeFilter(CInstance* candidate, void* data) {
  auto* query = static_cast<CollisionQuery*>(data);
  if (!IsCandidate(candidate) || candidate->id == query->self->id) return true;
  if (!CInstance_HasFlag(candidate, kInstanceFlagSolid)) return true;
  if (!CInstance_CollideInstance(candidate, query->self, false)) return true;
  query->free = false;
  return false;
}
