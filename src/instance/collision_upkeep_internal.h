// What the collision upkeep's files share: the tree entry of an instance, eligibility, the box
// refresh with tree update, and the check list as the event pass takes it. Main thread only.
#pragma once

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "instance/rtree.h"
#include "value/instance.h"

// The one T of the calling function, made on first use in static storage and never destroyed:
// rooms that static destructors free at exit still take their instances out of the tree and
// lists, whatever order the destructors run in.
template <typename T, typename... Args>
T& Collision_Lasting(Args&&... args) {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* made = new (storage) T(std::forward<Args>(args)...);
  return *made;
}

// How many instances ahead the upkeep's walks ask for the fields they will read (chosen by the
// event-pass benchmark).
constexpr size_t kPrefetchAhead = 8;
// Asks for the cache lines of the instance's box, flags and tree fields.
inline void Prefetch(const CInstance* instance) {
  __builtin_prefetch(&instance->bboxLeft);
  __builtin_prefetch(&instance->x);
}

// Destroyed, deactivated, in the tree, destroy deferred.
constexpr uint32_t kCollisionInitialExclusionMask = 0x108003;

// The instance's box, normalised.
RTreeRect Collision_InstanceRect(const CInstance* instance);
// Whether the current tree holds an entry of the instance.
bool Collision_HasTreeEntry(const CInstance* instance);
// Whether the instance is in a room's instance list. Instances outside every room (the
// temporary self of a room's creation code, say) have object types like any other, but are
// nowhere to meet: they neither enter the tree nor search it.
inline bool Collision_InRoom(const CInstance* instance) { return instance->ownerList != nullptr; }
// Whether the instance may have an entry: an object type with flag 0x10, in a room, not gone
// unless it has an entry already, and tree-holds-all, collision events, a query mark or solid; not a
// managed instance during a rollback game.
bool Collision_IsEligible(const CInstance* instance);
// CInstance_ComputeBBox with tree update: the box is recomputed and its entry updated.
void Collision_ComputeBBoxAndUpdate(CInstance* instance);
// Puts the instance at the head of the check list, whatever its object.
void Collision_ListForCheck(CInstance* instance);
// Empties the check list into 'out', head first.
void Collision_TakeCheckList(std::vector<CInstance*>* out);
// The pairs the last event pass collected.
int32_t Collision_LastPairCount();
