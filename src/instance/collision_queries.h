// The queries scripts and the movement commands use to ask which instances are where: shape
// queries (point, rectangle, inscribed ellipse, line), placement tests (self moved to a trial
// position and tested against others), and look-ups by distance and count.
//
// Common rules. An instance that is gone (destroyed, deactivated or destroy-deferred) or an
// object that is not an instance never matches. Targets: -3 every instance of the current
// room's active list, 100000 and up one instance id, 0..99999 an object index with every
// descendant's instances. A search with a 'list' appends every match to it (in walk or tree
// order) and answers null; without one it stops at the first match and answers it. Rectangle,
// line and placement queries use the collision tree when the upkeep allows it; point, circle
// and ellipse queries walk the candidate lists. Placement tests move self for the test and put
// its position and box back exactly. Main thread only; not re-entrant from inside a query.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

// Matches collected by the list forms, in collection order.
using CollisionHits = std::vector<CInstance*>;

// ---- Shape queries (self is the caller; 'notme' skips it; 'prec' asks for precise shapes) ----
CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool prec,
                                  bool notme, CollisionHits* list);
// The ellipse inscribed in the box of the two corners (collision_circle passes the circle's box).
CInstance* Command_CollisionShape(CInstance* self, float x1, float y1, float x2, float y2,
                                  int32_t target, bool prec, bool notme, CollisionHits* list);
CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2,
                                      int32_t target, bool prec, bool notme,
                                      CollisionHits* list);
CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2,
                                 int32_t target, bool prec, bool notme, CollisionHits* list);

// ---- Position and placement ----
// Instances whose shape holds the point (precise).
CInstance* Command_InstancePosition(float x, float y, int32_t target, CollisionHits* list);
// Instances self would meet at (x, y). Self not an instance: reports "current self is not an
// instance" and answers null.
CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target,
                                 CollisionHits* list);
// Whether self at (x, y) meets no solid instance (true when self is not an instance, after the
// report).
bool Command_PlaceFree(CInstance* self, float x, float y);
// Whether self at (x, y) meets no instance of the target, solid or not (true without a room, and
// when self is not an instance, after the report).
bool Command_PlaceEmpty(CInstance* self, float x, float y, int32_t target);
// Whether Command_InstancePlace finds an instance (false when self is not an instance, after the
// report).
bool Command_PlaceMeeting(CInstance* self, int32_t target, float x, float y);
// Whether Command_InstancePosition finds an instance.
bool Command_PositionMeeting(float x, float y, int32_t target);

// ---- Look-ups ----
// The instance whose (x, y) is nearest to, or furthest from, the point; -3 and object indices
// only (an instance id answers null); self is not excluded; the first in walk order wins ties.
CInstance* Command_InstanceNearest(float x, float y, int32_t target);
CInstance* Command_InstanceFurthest(float x, float y, int32_t target);
// The number of instances the target names that are not gone, counting those whose object
// change or activation is still pending this frame, each once (0 without a room).
int32_t Command_InstanceNumber(int32_t target);

// ---- Plain-argument forms of the built-ins of the same names ----
// -1 self and -2 other where the built-in resolves them.
// The target with -1 replaced by self's id and -2 by other's, or noone (-4) when that one is not
// an instance; other targets as they are.
int32_t CollisionQuery_ResolveTarget(CInstance* self, CInstance* other, int32_t target);
bool Instance_Exists(CInstance* self, CInstance* other, int32_t target);
int32_t Instance_Number(CInstance* self, CInstance* other, int32_t target);
bool Place_Free(CInstance* self, float x, float y);
bool Position_Meeting(CInstance* self, CInstance* other, float x, float y, int32_t target);
