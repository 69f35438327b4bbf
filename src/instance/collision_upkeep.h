// The collision upkeep: which instances have an entry in the global collision tree, the lists
// that keep those entries in step with the instances' boxes, the per-candidate filters the
// collision queries search with, and the per-step collision event pass.
// - The moved list holds each instance whose box may have changed and that may have an entry
//   (a solid one, or one whose object has collision events or is marked for the tree), at most
//   once, the one marked last at its head. Every refresh empties it.
// - The collision-check list holds the instances of objects with collision events that moved
//   (or collided) since the last event pass; only they search the tree in the next pass.
// - Instance flag 0x8000 is set exactly while the instance has an entry in the tree.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "instance/instance_box.h"
#include "instance/object_types.h"
#include "instance/rtree.h"
#include "value/instance.h"

struct ActiveInstanceList;

// ---- State ----

// Tree-holds-all: set by the first query against all instances; from then on every instance of
// every object may enter the tree (and clearing solid no longer takes one out). Never cleared.
extern bool Collision_KeepAllInTree;
// Instances with any of these flags are not put into the tree by queries and rebuilds
// (initially destroyed, deactivated, in the tree, destroy deferred: 0x108003).
extern uint32_t Collision_ExclusionMask;
// Set while a rollback game runs: managed instances stay out of the tree and the event pass
// pairs them directly.
extern bool Collision_RollbackGame;

// The tree (null until first needed).
CollisionTree* Collision_Tree();

// ---- Upkeep ----

// Whether marking the instance moved lists it: it has an object type and is solid, or its object
// has collision events or is marked for the tree, or the tree holds every instance, or it has an
// entry. The last two keep entries in step once a rebuild has cleared the objects' query marks
// while the tree still holds all instances: without them such an entry would keep its old box.
inline bool Collision_TracksMoves(const CInstance* instance) {
  const CObjectType* type = instance->objectType;
  return type != nullptr &&
         ((instance->instanceFlags & (kInstanceFlagSolid | kInstanceFlagInTree)) != 0 ||
          (type->flags & (kObjectFlagCollision | kObjectFlagCollisionTree)) != 0 || Collision_KeepAllInTree);
}
// Puts a tracked instance at the head of the moved list, taking it off first when it is already
// listed, then on the collision-check list (Collision_AddToCheckList).
void Collision_ListMovedInstance(CInstance* instance);
// Called by every setter that can change the box. Nothing for untracked instances (and null).
inline void Collision_MarkInstanceMoved(CInstance* instance) {
  if (instance != nullptr && Collision_TracksMoves(instance)) Collision_ListMovedInstance(instance);
}
// When the instance's object has collision events, puts it at the head of the check list.
void Collision_AddToCheckList(CInstance* instance);
// When the instance is eligible for the tree: takes its old entry out (found by 'oldBox', else
// anywhere) and enters its current box, setting 0x8000. CInstance_ComputeBBox with tree update
// calls it with the box as it was before recomputing.
void Collision_UpdateInstance(CInstance* instance, const InstanceBox& oldBox);
// A new instance, or one that comes into a room: makes the tree when there is none, recomputes
// the box with tree update, and lists it for the check.
void Collision_InsertInstance(CInstance* instance);
// Takes the instance's entry out of the tree (clearing 0x8000) and the instance off the moved
// and check lists.
void Collision_RemoveInstance(CInstance* instance);
// Refreshes every instance on the moved list (box recomputed, entry updated) and empties it.
// The event pass and every collision query call it before searching.
void Collision_UpdateMovedInstances();
// The moved list: its length and entry i counted from the head (null out of range).
int32_t Collision_MovedCount();
CInstance* Collision_MovedAt(int32_t i);
// The check list: its length and entry i counted from the head (null out of range).
int32_t Collision_CheckCount();
CInstance* Collision_CheckAt(int32_t i);
// Replaces the tree with an empty one and empties the moved and check lists (room end, game end).
void Collision_ResetTree();
// Destroys the tree (the next use makes a new one); the lists are left as they are.
void Collision_DeleteTree();
// Replaces the tree with an empty one and enters the instances of 'active' (walked from its tail,
// the lowest depth), each marked dirty and moved; with 'clearObjectMarks' every object's
// tree mark 0x20 is cleared first. Entries of the current room's deactivated list lose 0x8000.
// Nothing beyond the new tree without a list.
void Collision_RebuildTree(const ActiveInstanceList* active, bool clearObjectMarks);
// Add the managed flag 0x200000 to, or take it from, the exclusion mask, then rebuild the tree
// from the current room with its marks cleared (rollback).
void Collision_ExcludeFlaggedInstances();
void Collision_IncludeFlaggedInstances();

// ---- Queries ----

// How a query for 'target' searches: 2 walk the instances directly (an instance id, or few
// instances for the tree's height), 1 search the tree (entering the target's instances first
// when they were not in it), -1 nothing to find (no such object or no instances). '*object' gets
// the object type for an object target.
int32_t Collision_GetTreeForObject(int32_t target, CObjectType** object);

// The state one collision query hands its tree filter: the target, the calling instance, the
// shape (a line's ends or a rectangle's corners), and where hits go. With 'hits' set every hit is
// appended and the search goes on; otherwise the first hit is kept and the search stops.
struct CollisionQuery {
  int32_t target = -3;
  CInstance* self = nullptr;
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
  bool precise = false;
  bool notMe = false;
  std::vector<CInstance*>* hits = nullptr;
  CInstance* firstHit = nullptr;
  bool free = true;  // cleared by the empty and free filters on a collision
};

// Whether the candidate counts for the query's target: not gone (0x100003), an instance object,
// and -3, its id, or its object or an ancestor. 'negativeMessage' is printed for another
// negative target, which is then compared as an object index.
bool Collision_AcceptsTarget(const CInstance* candidate, int32_t target, const char* negativeMessage);
// Filters for Collision_QueryLine and Collision_QueryArea; 'query' is a CollisionQuery.
bool Collision_LineFilter(CInstance* candidate, void* query, const RTreeRect& box);  // CollideLine
bool Collision_RectFilter(CInstance* candidate, void* query);      // CollideRect
bool Collision_InstanceFilter(CInstance* candidate, void* query);  // against query.self
bool Collision_EmptyFilter(CInstance* candidate, void* query);     // clears free on any collision
bool Collision_FreeFilter(CInstance* candidate, void* query);      // clears free on a solid one

// ---- The event pass ----

// The step's collision events: pairs of overlapping instances where one object has a Collision
// event for the other's, each pair once, found by the instances on the check list.
void Collision_ProcessEvents();
// One pair: when still colliding, re-lists 'b' for the next pass, backs both off when either is
// solid, runs a's event then b's, and with a solid one retries their motion.
void Collision_HandlePair(CInstance* a, CInstance* b);
