// move_random and move_wrap. move_random's range per axis is where the instance's position may
// lie so that its box stays inside the room (the whole room without a sprite or mask); ranges
// are computed in 64 bits and clamped to the int range, so a box far larger or further off than
// the room cannot overflow them. An empty range (a box exactly as wide as the room) gives its
// one position without a draw: the generator has no number to give from an empty range.
#include "room/room_motion_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "instance/collision_queries.h"
#include "instance/instance_box.h"
#include "instance/instance_state.h"
#include "platform/random.h"
#include "room/room.h"
#include "room/room_list.h"
#include "sprite/sprite_list.h"
#include "value/instance.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

constexpr int32_t kRandomTries = 100;

// v rounded to the nearest whole number (ties to even), clamped to the int range; NaN gives 0.
int64_t RoundClamped(float v) {
  if (!(v == v)) return 0;
  const double r = std::nearbyint(static_cast<double>(v));
  return static_cast<int64_t>(std::clamp(r, static_cast<double>(INT32_MIN),
                                         static_cast<double>(INT32_MAX)));
}

struct Range {
  int64_t min, max;
};

// One draw in [min, max) (a reversed range draws from [min, min + |span|), as Random_Int
// does), snapped down to a multiple of 'snap' when snap >= 1.
double Draw(Range r, int32_t snap) {
  const int64_t span = std::clamp<int64_t>(r.max - r.min, INT32_MIN + 1, INT32_MAX);
  int64_t v = r.min;
  if (span != 0) v += Random_Int(static_cast<int32_t>(span));
  double d = static_cast<double>(v);
  if (snap >= 1) d = snap * std::floor(d / snap);
  return d;
}

void F_MoveRandom(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  Move_Random(self, ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1));
}

void F_MoveWrap(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  Move_Wrap(self, ArgGetBool(argc, args, 0), ArgGetBool(argc, args, 1),
            ArgGetFloat(argc, args, 2));
}

constexpr BuiltinDef kRoomMotionBuiltins[] = {
    {"move_random", F_MoveRandom, 2},
    {"move_wrap", F_MoveWrap, 3},
};

}  // namespace

void Move_Random(CInstance* self, int32_t hsnap, int32_t vsnap) {
  const CRoom* room = Room_Current();
  if (room == nullptr || !Object_IsInstance(self)) return;
  Range xr{0, room->width}, yr{0, room->height};
  if (Sprite_Exists(self->spriteIndex) || Sprite_Exists(self->maskIndex)) {
    CInstance_RefreshBBox(self);
    const float w = static_cast<float>(room->width), h = static_cast<float>(room->height);
    xr = {RoundClamped(self->x - self->bboxLeft), RoundClamped(w + self->x - self->bboxRight)};
    yr = {RoundClamped(self->y - self->bboxTop), RoundClamped(h + self->y - self->bboxBottom)};
  }
  for (int32_t i = 0; i < kRandomTries; ++i) {
    const auto rx = static_cast<float>(Draw(xr, hsnap));
    const auto ry = static_cast<float>(Draw(yr, vsnap));
    if (Command_PlaceFree(self, rx, ry)) {
      CInstance_SetPosition(self, rx, ry);
      return;
    }
  }
}

void Move_Wrap(CInstance* self, bool hor, bool vert, float margin) {
  const CRoom* room = Room_Current();
  if (room == nullptr || !Object_IsInstance(self)) return;
  const float w = static_cast<float>(room->width), h = static_cast<float>(room->height);
  if (hor) {
    if (self->x < -margin) CInstance_SetPosition(self, w + self->x + 2.0f * margin, self->y);
    if (self->x > w + margin) CInstance_SetPosition(self, self->x - w - 2.0f * margin, self->y);
  }
  if (vert) {
    if (self->y < -margin) CInstance_SetPosition(self, self->x, h + self->y + 2.0f * margin);
    if (self->y > h + margin) CInstance_SetPosition(self, self->x, self->y - h - 2.0f * margin);
  }
}

void RoomMotion_RegisterBuiltins() {
  CodeRegisterBuiltins(kRoomMotionBuiltins, std::size(kRoomMotionBuiltins));
}
