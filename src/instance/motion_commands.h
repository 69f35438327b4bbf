// The commands behind the movement built-ins: moving self step by step until it touches or
// leaves other instances, bouncing off them, snapping to a grid and heading for a point. Each
// changes self directly through the setters of instance_state.h, so the collision upkeep sees
// every move. With 'all' any instance blocks (place_empty against every instance), without it
// only solid ones (place_free). Every command first reports "current self is not an instance"
// and does nothing when self is not an instance. Main thread only.
#pragma once

class CInstance;

// Steps of one pixel along 'direction' (degrees) while the next position is free, at most
// 'maxdist' steps (rounded to even ties), or 1000 when maxdist <= 0. Nothing moves when self
// is not free where it stands.
void Command_MoveContact(CInstance* self, float direction, float maxdist, bool all);
// Steps of one pixel along 'direction' until self is free, with the same step count; nothing
// moves when self is free already.
void Command_MoveOutside(CInstance* self, float direction, float maxdist, bool all);
// Puts self back to its previous position when it overlaps, then reverses the motion: precise
// probes the directions either side of the current one in steps of 10 degrees; otherwise
// hspeed and vspeed are negated by which of the horizontal, vertical and diagonal moves are
// blocked.
void Command_MoveBounce(CInstance* self, bool precise, bool all);
// Rounds x to a multiple of hsnap and y to one of vsnap (nearest, ties to even); a snap <= 0
// leaves its coordinate.
void Command_MoveSnap(CInstance* self, float hsnap, float vsnap);
// Sets the motion towards (x, y) at 'speed' (hspeed, then vspeed, then speed).
void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
