// Thin handlers over the motion commands and the instance's motion setters. The setters write
// instance fields directly, so motion_set and motion_add change nothing when self is a struct
// or other non-instance; the movement commands report that case themselves.
#include "instance/motion_builtins.h"

#include <iterator>

#include "instance/instance_state.h"
#include "instance/motion_commands.h"
#include "value/instance.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

// Has no instance test of its own; Motion_Set makes it.
void F_MotionSet(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  Motion_Set(self, ArgGetFloat(argc, args, 0), ArgGetFloat(argc, args, 1));
}

void F_MotionAdd(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  if (!Object_IsInstance(self)) return;
  CInstance_MotionAdd(self, ArgGetFloat(argc, args, 0), ArgGetFloat(argc, args, 1));
}

// From (10, 20) to the point (13, 24) the command stores hspeed 3 and vspeed 4, then sets the
// speed.
void F_MoveTowardsPoint(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  Command_MoveTowardsPoint(self, ArgGetFloat(argc, args, 0), ArgGetFloat(argc, args, 1),
                           ArgGetFloat(argc, args, 2));
}

// The flag is a template parameter because the handler signature has no place for it; each value
// gives the table its own function.
template <bool All>
void F_MoveContact(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  Command_MoveContact(self, ArgGetFloat(argc, args, 0), ArgGetFloat(argc, args, 1), All);
}

template <bool All>
void F_MoveOutside(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  // A distance of 2.5 allows 2 steps, and zero or less allows 1000.
  Command_MoveOutside(self, ArgGetFloat(argc, args, 0), ArgGetFloat(argc, args, 1), All);
}

template <bool All>
void F_MoveBounce(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  // True probes directions in 10-degree steps; false negates hspeed, vspeed or both.
  Command_MoveBounce(self, ArgGetBool(argc, args, 0), All);
}

void F_MoveSnap(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  Move_Snap(self, ArgGetFloat(argc, args, 0), ArgGetFloat(argc, args, 1));
}

// Handlers read arguments by fixed index, so a row's count must cover the highest one:
// move_towards_point reads 0 to 2 and takes 3.
constexpr BuiltinDef kMotionBuiltins[] = {
    {"move_snap", F_MoveSnap, 2},
    {"move_towards_point", F_MoveTowardsPoint, 3},
    {"move_contact_solid", F_MoveContact<false>, 2},
    {"move_contact_all", F_MoveContact<true>, 2},
    {"move_outside_solid", F_MoveOutside<false>, 2},
    {"move_outside_all", F_MoveOutside<true>, 2},
    {"move_bounce_solid", F_MoveBounce<false>, 1},
    {"move_bounce_all", F_MoveBounce<true>, 1},
    {"motion_set", F_MotionSet, 2},
    {"motion_add", F_MotionAdd, 2},
};

}  // namespace

void Motion_Set(CInstance* self, float direction, float speed) {
  if (!Object_IsInstance(self)) return;
  CInstance_SetDirection(self, direction);
  CInstance_SetSpeed(self, speed);
}

// With hsnap 16, x = 40 gives 2.5, which ties to 2 and lands on 32, while 41 lands on 48.
void Move_Snap(CInstance* self, float hsnap, float vsnap) { Command_MoveSnap(self, hsnap, vsnap); }

void Motion_RegisterBuiltins() {
  // The size comes from the table itself, so a new row needs no change here.
  CodeRegisterBuiltins(kMotionBuiltins, std::size(kMotionBuiltins));
}
