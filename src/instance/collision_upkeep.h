// The least collision-tree upkeep the instance setters need until the collision tree exists:
// the moved list, which holds each instance whose bounding box may have changed, at most once,
// in the order they were marked. The tree refresh that empties it is not built yet.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// Puts the instance on the moved list unless it is already there.
void Collision_MarkInstanceMoved(CInstance* instance);
// Takes the instance off the moved list and clears its in-tree flag.
void Collision_RemoveInstance(CInstance* instance);
// The moved list: its length and entry i (null out of range).
int32_t Collision_MovedCount();
CInstance* Collision_MovedAt(int32_t i);
// Empties the moved list (room end, game end).
void Collision_ResetTree();
