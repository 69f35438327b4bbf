// The least collision-tree upkeep the instance setters need until the collision tree exists:
// the moved list, which holds each instance that may have an entry in the tree (a solid one, or
// one whose object has collision events or is marked for the tree) and whose bounding box may
// have changed, at most once, the one marked last at its head. Other instances are never listed:
// the tree has no entry of theirs to refresh. The tree refresh that empties it is not built yet.
// Main thread only.
#pragma once

#include <cstdint>

#include "instance/object_types.h"
#include "value/instance.h"

struct ActiveInstanceList;

// When set, the collision tree keeps every instance: clearing an instance's solid flag does not
// take it out (the tree upkeep sets it; false until then).
extern bool Collision_KeepAllInTree;

// Whether marking the instance moved lists it: it has an object type and is solid, or its object
// has collision events or is marked for the tree.
inline bool Collision_TracksMoves(const CInstance* instance) {
  const CObjectType* type = instance->objectType;
  return type != nullptr && ((instance->instanceFlags & kInstanceFlagSolid) != 0 ||
                             (type->flags & (kObjectFlagCollision | kObjectFlagCollisionTree)) != 0);
}
// Puts a tracked instance at the head of the moved list, taking it off first when it is already
// listed. Nothing for other instances (and null).
void Collision_ListMovedInstance(CInstance* instance);
inline void Collision_MarkInstanceMoved(CInstance* instance) {
  if (instance != nullptr && Collision_TracksMoves(instance)) Collision_ListMovedInstance(instance);
}
// Takes the instance off the moved list and clears its in-tree flag.
void Collision_RemoveInstance(CInstance* instance);
// The moved list: its length and entry i counted from the head (null out of range).
int32_t Collision_MovedCount();
CInstance* Collision_MovedAt(int32_t i);
// Empties the moved list (room end, game end).
void Collision_ResetTree();
// Stand-ins for the tree itself: an inserted instance is marked moved, so that the next refresh
// enters it; deleting the tree forgets the moved list; rebuilding it from a room's active list
// walks the list from its tail, taking each instance out of the tree, making its box out of date
// and marking it moved.
void Collision_InsertInstance(CInstance* instance);
void Collision_DeleteTree();
void Collision_RebuildTree(const ActiveInstanceList* active, bool clearObjectMarks);
