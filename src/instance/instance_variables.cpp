// Getters and setters of the instance's built-in variables (motion, identity, flags, layer,
// bounding box, sprite and image, path and timeline, alarms), as one table of {name, getter,
// setter} rows handed to the variable table. A row without a setter is read-only: the table
// reports the write. Writes go through the instance setters, so speed and direction, the
// default-draw flag and the moved mark stay consistent with what was written.
#include "instance/instance_variables.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "instance/collision_upkeep.h"
#include "instance/instance_box.h"
#include "instance/instance_registry.h"
#include "instance/instance_sprite.h"
#include "instance/instance_state.h"
#include "instance/layer_hooks.h"
#include "instance/object_types.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "vm/arguments.h"
#include "vm/world_hooks.h"

namespace {

using Getter = BuiltinVariableGetter;
using Setter = BuiltinVariableSetter;

double Real(RValue* v) { return RValueToReal(v); }
float Single(RValue* v) { return static_cast<float>(RValueToReal(v)); }
// Nearest integer, ties to even, of the value taken to single precision first.
double RoundedSingle(RValue* v) { return std::nearbyint(static_cast<double>(Single(v))); }
// An integer value for an int32 field: NaN gives 0, the rest saturates.
int32_t ToInt32(double d) {
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (d >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(d);
}
constexpr auto Put = &BuiltinVariable_PutReal;

// Plain fields: read widened, written as single precision.
template <float CInstance::*Field>
bool GetField(CInstance* self, int32_t, RValue* r) {
  return Put(r, self->*Field);
}
template <float CInstance::*Field>
bool SetField(CInstance* self, int32_t, RValue* v) {
  self->*Field = Single(v);
  return true;
}
// A setter of the instance state taking a single-precision value.
template <void (*Apply)(CInstance*, float)>
bool SetThrough(CInstance* self, int32_t, RValue* v) {
  Apply(self, Single(v));
  return true;
}
// A flag read as 1 or 0.
template <uint32_t Flag>
bool GetFlag(CInstance* self, int32_t, RValue* r) {
  return Put(r, CInstance_HasFlag(self, Flag) ? 1.0 : 0.0);
}
// A flag written from the value rounded in single precision: set when not zero.
template <uint32_t Flag>
bool SetFlagRounded(CInstance* self, int32_t, RValue* v) {
  CInstance_SetFlag(self, Flag, RoundedSingle(v) != 0.0);
  return true;
}
// A flag written from the value rounded: set when above one half.
template <uint32_t Flag>
bool SetFlagAboveHalf(CInstance* self, int32_t, RValue* v) {
  CInstance_SetFlag(self, Flag, std::nearbyint(Real(v)) > 0.5);
  return true;
}

// ---- Position and motion ----
bool SetX(CInstance* self, int32_t, RValue* v) {
  CInstance_SetPosition(self, Single(v), self->y);
  return true;
}
bool SetY(CInstance* self, int32_t, RValue* v) {
  CInstance_SetPosition(self, self->x, Single(v));
  return true;
}

// ---- Identity, flags and layers ----
// An instance reads its id as a reference value: the id in the low 32 bits under the reference
// tag. A plain struct reaching this getter reads -1.
constexpr uint64_t kInstanceRefTag = 0x7FF8000000000000ull;
bool GetId(CInstance* self, int32_t, RValue* r) {
  if (self->ClassName() != nullptr && std::strcmp(self->ClassName(), "Object") == 0) {
    return Put(r, -1.0);
  }
  r->v64 = static_cast<int64_t>(kInstanceRefTag | static_cast<uint32_t>(self->id));
  r->flags = 0;
  r->kind = kKindRef;
  return true;
}
bool GetObjectIndex(CInstance* self, int32_t, RValue* r) { return Put(r, self->objectIndex); }
// A changed depth puts the instance on the frame's depth-change list (once); the flush re-sorts
// it and moves it to a layer of its new depth.
bool SetDepth(CInstance* self, int32_t, RValue* v) {
  const float depth = Single(v);
  if (depth == self->depth) return true;
  self->depth = depth;
  InstanceRegistry_AddPendingChange(self);
  return true;
}
// Solid on: flag, box out of date, marked moved. Solid off: the instance leaves the collision
// structures unless the tree keeps every instance or its object type keeps it there for
// collision events or the tree.
bool SetSolid(CInstance* self, int32_t, RValue* v) {
  if (RoundedSingle(v) != 0.0) {
    self->instanceFlags |= kInstanceFlagSolid | kInstanceFlagBBoxDirty;
    Collision_MarkInstanceMoved(self);
    return true;
  }
  self->instanceFlags &= ~kInstanceFlagSolid;
  constexpr uint32_t kKeepsInTree = kObjectFlagCollision | kObjectFlagCollisionTree;
  const bool typeKeeps = self->objectType != nullptr && (self->objectType->flags & kKeepsInTree) != 0;
  if (!Collision_KeepAllInTree && !typeKeeps) Collision_RemoveInstance(self);
  return true;
}
// The layer it is on, when the current room has that layer and it is not a dynamic one.
bool GetLayer(CInstance* self, int32_t, RValue* r) {
  bool dynamic = false;
  const bool onLayer = CInstance_HasFlag(self, kInstanceFlagOnLayer) &&
                       g_WorldLayerHooks.currentRoomHasLayer != nullptr &&
                       g_WorldLayerHooks.currentRoomHasLayer(self->layer, &dynamic) && !dynamic;
  return Put(r, onLayer ? self->layer : -1.0);
}
// Off its layer, the new id recorded, onto that layer when the current room has it.
bool SetLayer(CInstance* self, int32_t, RValue* v) {
  if (g_WorldLayerHooks.removeInstanceFromLayer != nullptr) {
    g_WorldLayerHooks.removeInstanceFromLayer(self);
  } else {
    CInstance_SetFlag(self, kInstanceFlagOnLayer, false);
  }
  self->layer = ToInt32(std::trunc(Real(v)));
  if (g_WorldLayerHooks.addInstanceToLayer != nullptr) {
    g_WorldLayerHooks.addInstanceToLayer(self, self->layer);
  }
  return true;
}
bool GetSequenceInstance(CInstance* self, int32_t, RValue* r) {
  if (self->sequenceInstance == nullptr) {
    RValue_SetUndefined(r);
    return true;
  }
  r->pObj = self->sequenceInstance;
  r->flags = 0;
  r->kind = kKindObject;
  return true;
}

// ---- Bounding box (brought up to date first when out of date) ----
template <float CInstance::*Edge>
bool GetBBox(CInstance* self, int32_t, RValue* r) {
  if (CInstance_HasFlag(self, kInstanceFlagBBoxDirty)) CInstance_ComputeBBox(self);
  return Put(r, self->*Edge);
}

// Alarms 0..11, read and written through the variable. An index outside them (or none) names
// alarm 0, which games rely on; the alarm_get and alarm_set built-ins keep their own rule.
int32_t AlarmSlot(int32_t index) {
  return index >= 0 && index < CInstance::kAlarmCount ? index : 0;
}
bool GetAlarm(CInstance* self, int32_t index, RValue* r) {
  return Put(r, self->GetAlarm(AlarmSlot(index)));
}
bool SetAlarm(CInstance* self, int32_t index, RValue* v) {
  CInstance_SetAlarm(self, AlarmSlot(index), ToInt32(std::trunc(Real(v))));
  return true;
}

// ---- Sprite and image ----
bool GetSpriteIndex(CInstance* self, int32_t, RValue* r) { return Put(r, self->spriteIndex); }
bool SetSpriteIndex(CInstance* self, int32_t, RValue* v) {
  CInstance_SetSpriteIndex(self, RValueToInt32(v));
  return true;
}
bool GetImageIndex(CInstance* self, int32_t, RValue* r) {
  return Put(r, CInstance_GetImageIndex(self));
}
// -1 while the image animates.
bool GetImageSingle(CInstance* self, int32_t, RValue* r) {
  return Put(r, self->imageSpeed != 0.0f ? -1.0 : CInstance_GetImageIndex(self));
}
// Below 0 starts the animation; otherwise shows that image and stops.
bool SetImageSingle(CInstance* self, int32_t, RValue* v) {
  const double value = Real(v);
  if (value < 0.0) {
    self->imageSpeed = 1.0f;
    return true;
  }
  self->imageIndex = static_cast<float>(value);
  self->imageSpeed = 0.0f;
  return true;
}
bool GetImageNumber(CInstance* self, int32_t, RValue* r) {
  return Put(r, CInstance_GetImageNumber(self));
}
// A sprite measure times an image scale; 0 when the sprite index names no sprite.
template <int32_t InstanceSpriteInfo::*Measure, float CInstance::*Scale>
bool GetSpriteMeasure(CInstance* self, int32_t, RValue* r) {
  InstanceSpriteInfo sprite;
  if (!Instance_LookUpSprite(self->spriteIndex, &sprite)) return Put(r, 0.0);
  return Put(r, static_cast<double>(sprite.*Measure) * static_cast<double>(self->*Scale));
}
bool SetImageAlpha(CInstance* self, int32_t, RValue* v) {
  self->imageAlpha = Single(v);
  Instance_UpdateDefaultDrawFlag(self);
  return true;
}
bool GetImageBlend(CInstance* self, int32_t, RValue* r) { return Put(r, self->imageBlend); }
bool SetImageBlend(CInstance* self, int32_t, RValue* v) {
  self->imageBlend = ArgGetUInt32(1, v, 0);
  Instance_UpdateDefaultDrawFlag(self);
  return true;
}
bool GetMaskIndex(CInstance* self, int32_t, RValue* r) { return Put(r, self->maskIndex); }
// A new mask changes the box: out of date and marked moved.
bool SetMaskIndex(CInstance* self, int32_t, RValue* v) {
  CInstance_SetMaskIndex(self, ToInt32(RoundedSingle(v)));
  return true;
}

// ---- Path and timeline (defaults without a record; setters make it) ----
template <auto Field>
bool GetPathField(CInstance* self, int32_t, RValue* r) {
  return Put(r, CInstance_GetPathState(self).*Field);
}
// Without a record the timeline's position and speed read as -1.
template <float CPathTimelineState::*Field>
bool GetTimelineField(CInstance* self, int32_t, RValue* r) {
  return Put(r, self->pathTimeline == nullptr ? -1.0 : (*self->pathTimeline).*Field);
}
template <void (*Apply)(CInstance*, int32_t)>
bool SetRoundedThrough(CInstance* self, int32_t, RValue* v) {
  Apply(self, ToInt32(RoundedSingle(v)));
  return true;
}

constexpr BuiltinVariableDef kVariables[] = {
    {"x", GetField<&CInstance::x>, SetX},
    {"y", GetField<&CInstance::y>, SetY},
    {"xprevious", GetField<&CInstance::xprevious>, SetField<&CInstance::xprevious>},
    {"yprevious", GetField<&CInstance::yprevious>, SetField<&CInstance::yprevious>},
    {"xstart", GetField<&CInstance::xstart>, SetField<&CInstance::xstart>},
    {"ystart", GetField<&CInstance::ystart>, SetField<&CInstance::ystart>},
    {"hspeed", GetField<&CInstance::hspeed>, SetThrough<CInstance_SetHSpeed>},
    {"vspeed", GetField<&CInstance::vspeed>, SetThrough<CInstance_SetVSpeed>},
    {"direction", GetField<&CInstance::direction>, SetThrough<CInstance_SetDirection>},
    {"speed", GetField<&CInstance::speed>, SetThrough<CInstance_SetSpeed>},
    {"friction", GetField<&CInstance::friction>, SetField<&CInstance::friction>},
    {"gravity", GetField<&CInstance::gravity>, SetField<&CInstance::gravity>},
    {"gravity_direction", GetField<&CInstance::gravityDirection>,
     SetField<&CInstance::gravityDirection>},
    {"in_collision_tree", GetFlag<kInstanceFlagInTree>, nullptr},
    {"object_index", GetObjectIndex, nullptr},
    {"id", GetId, nullptr},
    {"alarm", GetAlarm, SetAlarm},
    {"solid", GetFlag<kInstanceFlagSolid>, SetSolid},
    {"visible", GetFlag<kInstanceFlagVisible>, SetFlagRounded<kInstanceFlagVisible>},
    {"managed", GetFlag<kInstanceFlagManaged>, nullptr},
    {"persistent", GetFlag<kInstanceFlagPersistent>, SetFlagRounded<kInstanceFlagPersistent>},
    {"depth", GetField<&CInstance::depth>, SetDepth},
    {"bbox_left", GetBBox<&CInstance::bboxLeft>, nullptr},
    {"bbox_right", GetBBox<&CInstance::bboxRight>, nullptr},
    {"bbox_top", GetBBox<&CInstance::bboxTop>, nullptr},
    {"bbox_bottom", GetBBox<&CInstance::bboxBottom>, nullptr},
    {"sprite_index", GetSpriteIndex, SetSpriteIndex},
    {"image_index", GetImageIndex, SetField<&CInstance::imageIndex>},
    {"image_single", GetImageSingle, SetImageSingle},
    {"image_number", GetImageNumber, nullptr},
    {"sprite_width", GetSpriteMeasure<&InstanceSpriteInfo::width, &CInstance::imageXScale>,
     nullptr},
    {"sprite_height", GetSpriteMeasure<&InstanceSpriteInfo::height, &CInstance::imageYScale>,
     nullptr},
    {"sprite_xoffset", GetSpriteMeasure<&InstanceSpriteInfo::xOrigin, &CInstance::imageXScale>,
     nullptr},
    {"sprite_yoffset", GetSpriteMeasure<&InstanceSpriteInfo::yOrigin, &CInstance::imageYScale>,
     nullptr},
    {"image_xscale", GetField<&CInstance::imageXScale>, SetThrough<CInstance_SetImageXScale>},
    {"image_yscale", GetField<&CInstance::imageYScale>, SetThrough<CInstance_SetImageYScale>},
    {"image_angle", GetField<&CInstance::imageAngle>, SetThrough<CInstance_SetImageAngle>},
    {"image_alpha", GetField<&CInstance::imageAlpha>, SetImageAlpha},
    {"image_blend", GetImageBlend, SetImageBlend},
    {"image_speed", GetField<&CInstance::imageSpeed>, SetField<&CInstance::imageSpeed>},
    {"mask_index", GetMaskIndex, SetMaskIndex},
    {"path_index", GetPathField<&CPathTimelineState::pathIndex>, nullptr},
    {"path_position", GetPathField<&CPathTimelineState::pathPosition>,
     SetThrough<CInstance_SetPathPosition>},
    {"path_positionprevious", GetPathField<&CPathTimelineState::pathPositionPrevious>,
     SetThrough<CInstance_SetPathPositionPrevious>},
    {"path_speed", GetPathField<&CPathTimelineState::pathSpeed>,
     SetThrough<CInstance_SetPathSpeed>},
    {"path_scale", GetPathField<&CPathTimelineState::pathScale>,
     SetThrough<CInstance_SetPathScale>},
    {"path_orientation", GetPathField<&CPathTimelineState::pathOrientation>,
     SetThrough<CInstance_SetPathOrientation>},
    {"path_endaction", GetPathField<&CPathTimelineState::pathEndAction>,
     SetRoundedThrough<CInstance_SetPathEndAction>},
    {"timeline_index", GetPathField<&CPathTimelineState::timelineIndex>,
     SetRoundedThrough<CInstance_SetTimelineIndex>},
    {"timeline_position", GetTimelineField<&CPathTimelineState::timelinePosition>,
     SetThrough<CInstance_SetTimelinePosition>},
    {"timeline_speed", GetTimelineField<&CPathTimelineState::timelineSpeed>,
     SetThrough<CInstance_SetTimelineSpeed>},
    {"timeline_running", GetFlag<kInstanceFlagTimelineRunning>,
     SetFlagAboveHalf<kInstanceFlagTimelineRunning>},
    {"timeline_loop", GetFlag<kInstanceFlagTimelineLoop>,
     SetFlagAboveHalf<kInstanceFlagTimelineLoop>},
    {"layer", GetLayer, SetLayer},
    {"in_sequence", GetFlag<kInstanceFlagInSequence>, nullptr},
    {"sequence_instance", GetSequenceInstance, nullptr},
};

// Accessors whose whole effect is a read of one float field, or a write of it (a null setter:
// the variable's setter does more than the row's write says).
struct DirectRow {
  Getter getter;
  Setter setter;
  float CInstance::*field;
  VMDirectAccess write;
};
template <float CInstance::*Field>
constexpr DirectRow FieldRow(bool fieldSetter) {
  return {GetField<Field>, fieldSetter ? SetField<Field> : nullptr, Field, VMDirectAccess::kField};
}
constexpr DirectRow kDirectRows[] = {
    {GetField<&CInstance::x>, SetX, &CInstance::x, VMDirectAccess::kPositionX},
    {GetField<&CInstance::y>, SetY, &CInstance::y, VMDirectAccess::kPositionY},
    FieldRow<&CInstance::xprevious>(true),    FieldRow<&CInstance::yprevious>(true),
    FieldRow<&CInstance::xstart>(true),       FieldRow<&CInstance::ystart>(true),
    FieldRow<&CInstance::hspeed>(false),      FieldRow<&CInstance::vspeed>(false),
    FieldRow<&CInstance::direction>(false),   FieldRow<&CInstance::speed>(false),
    FieldRow<&CInstance::friction>(true),     FieldRow<&CInstance::gravity>(true),
    FieldRow<&CInstance::gravityDirection>(true), FieldRow<&CInstance::depth>(false),
    FieldRow<&CInstance::imageXScale>(false), FieldRow<&CInstance::imageYScale>(false),
    FieldRow<&CInstance::imageAngle>(false),  FieldRow<&CInstance::imageAlpha>(false),
    FieldRow<&CInstance::imageSpeed>(true),   FieldRow<&CInstance::imageIndex>(true),
};

}  // namespace

VMDirectAccess Instance_DirectField(const CInstance* self, BuiltinVariableGetter getter,
                                    BuiltinVariableSetter setter, int32_t* offset) {
  if (self == nullptr || (getter == nullptr && setter == nullptr)) return VMDirectAccess::kNone;
  for (const DirectRow& row : kDirectRows) {
    if (setter != nullptr ? row.setter != setter : row.getter != getter) continue;
    *offset = static_cast<int32_t>(reinterpret_cast<const char*>(&(self->*row.field)) -
                                   reinterpret_cast<const char*>(self));
    return setter != nullptr ? row.write : VMDirectAccess::kField;
  }
  return VMDirectAccess::kNone;
}

void Instance_RegisterVariables() {
  BuiltinVariables_AddAccessors(kVariables, static_cast<int32_t>(std::size(kVariables)));
  g_VMWorldHooks.directField = &Instance_DirectField;
  g_VMWorldHooks.setPosition = &CInstance_SetPosition;
}
