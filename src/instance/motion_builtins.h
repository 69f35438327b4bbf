// The script face of the motion commands: motion_set, motion_add, move_towards_point and the
// move_contact, move_outside, move_bounce and move_snap families. Self is the calling instance;
// none of them answers a value. move_random and move_wrap need the room's size and live with
// the room (room/room_motion_builtins.h).
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;

// ---- Plain-argument forms (self not an instance: nothing) ----
// Direction first, then speed, each through its setter.
void Motion_Set(CInstance* self, float direction, float speed);
// Command_MoveSnap.
void Move_Snap(CInstance* self, float hsnap, float vsnap);

// ---- Registration ----
// Registers the names above under their fixed argument counts.
void Motion_RegisterBuiltins();
