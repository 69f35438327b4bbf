// The least collision-tree upkeep the instance setters need until the collision tree exists:
// the moved list, which holds each instance whose bounding box may have changed, at most once,
// in the order they were marked. The tree refresh that empties it is not built yet.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct ActiveInstanceList;

// When set, the collision tree keeps every instance: clearing an instance's solid flag does not
// take it out (the tree upkeep sets it; false until then).
extern bool Collision_KeepAllInTree;

// Puts the instance on the moved list unless it is already there.
void Collision_MarkInstanceMoved(CInstance* instance);
// Takes the instance off the moved list and clears its in-tree flag.
void Collision_RemoveInstance(CInstance* instance);
// The moved list: its length and entry i (null out of range).
int32_t Collision_MovedCount();
CInstance* Collision_MovedAt(int32_t i);
// Empties the moved list (room end, game end).
void Collision_ResetTree();
// Stand-ins for the tree itself: an inserted instance goes on the moved list, so that the next
// refresh enters it; deleting the tree forgets the moved list; rebuilding it from a room's
// active list puts every instance of that list on the moved list.
void Collision_InsertInstance(CInstance* instance);
void Collision_DeleteTree();
void Collision_RebuildTree(const ActiveInstanceList* active, bool clearObjectMarks);
