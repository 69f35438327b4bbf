// The script face of the collision queries: collision_*, instance_place/position and their list
// forms, place_*, position_*, instance_nearest/furthest/find/number/exists. List forms append
// the ids they find to the caller's ds_list (never cleared) as reals, nearest to the call's
// reference point first when asked, and answer how many they appended.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// Script-callable handlers with one shared signature, so a single table can register them all.
// Each reads its arguments by position from args, runs the matching query and writes an instance
// id (-4 for none), a count or a truth value into result.
class CInstance;

// ---- Handlers ----
void F_CollisionPoint(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The list is checked before the search; if that check fails, the handler returns without writing
// result.
void F_CollisionPointList(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                          RValue* args);
void F_CollisionRectangle(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                          RValue* args);
// Ordering measures from the box's centre: corners (0, 0) and (10, 20) give (5, 10).
void F_CollisionRectangleList(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                              RValue* args);
// Runs the ellipse query on the circle's box: centre (50, 50) with radius 10 becomes corners (40,
// 40) and (60, 60).
void F_CollisionCircle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_CollisionCircleList(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                           RValue* args);
void F_CollisionEllipse(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                        RValue* args);
void F_CollisionEllipseList(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                            RValue* args);
void F_CollisionLine(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Ordering measures from the first end, not the middle, so swapping the ends can reverse the list.
void F_CollisionLineList(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                         RValue* args);
void F_InstancePosition(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                        RValue* args);
void F_InstancePositionList(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                            RValue* args);
void F_InstancePlace(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstancePlaceList(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                         RValue* args);
void F_InstanceNearest(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstanceFurthest(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                        RValue* args);
void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Gone instances don't use up an index: if the second of three is gone, n = 1 finds the third. A
// negative or too large n answers -4.
void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PlaceFree(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PlaceEmpty(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// A self or other target that resolves to -4 answers false before any placement test runs.
void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Both axes must pass: with a snap of 16, x = 32.0005 is on the grid and 32.002 is not.
void F_PlaceSnapped(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PositionEmpty(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Writes its answer with RValue_SetBool, where the other yes/no handlers write a real 1 or 0.
void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                       RValue* args);

// ---- Registration ----
// Registers the names above under their fixed argument counts.
void CollisionQuery_RegisterBuiltins();
