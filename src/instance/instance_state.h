// The behaviour half of an instance: where it is, how it moves, what it looks like for collision,
// and the setters that keep those fields consistent. Three invariants hold:
// - speed and direction always describe the same motion as hspeed and vspeed: writing one side
//   recomputes the other at once;
// - every change that can move the bounding box sets the dirty flag 0x8 and marks the instance
//   moved for the collision upkeep; the box itself is recomputed lazily by whoever needs it;
// - the path and timeline record is made on first write; reading a missing one gives defaults.
// The fields are CInstance's own (value/instance.h), with their initial values there; this module
// keeps them consistent. Main thread only.
#pragma once

#include <cstdint>

#include "value/instance.h"

// ---- Hooks ----
// Fills the instance hooks this subsystem serves: the release hooks (pending lists, room list,
// id map; collision lists), so that nothing it keeps outlives an instance, and the object-type
// hook of the constructor (CInstance_SetObjectIndex). Part of World_InstallHooks.
void CInstance_InstallHooks();

// ---- Flags ----
// Whether the instance is gone to walks and queries (any bit of 0x100003).
inline bool CInstance_IsGone(const CInstance* instance) {
  return (instance->instanceFlags & kInstanceFlagsSkipped) != 0;
}
// Whether any bit of 'flag' is set, and setting or clearing those bits.
inline bool CInstance_HasFlag(const CInstance* instance, uint32_t flag) {
  return (instance->instanceFlags & flag) != 0;
}
inline void CInstance_SetFlag(CInstance* instance, uint32_t flag, bool on) {
  instance->instanceFlags = on ? instance->instanceFlags | flag : instance->instanceFlags & ~flag;
}

// ---- Setters (moved = dirty flag, then Collision_MarkInstanceMoved) ----
// Stores x and y and marks moved (CInstance_StorePosition), unless both are unchanged and the
// instance has no skeleton: a skeleton's bounds follow its animation, so it is marked moved even
// when still. The test is inline because the motion step makes it for every instance, and most
// stand still.
void CInstance_StorePosition(CInstance* instance, float x, float y);
inline void CInstance_SetPosition(CInstance* instance, float x, float y) {
  // The position is compared first: a moving instance then never reads the skeleton's field.
  if (instance->x == x && instance->y == y && instance->skeleton == nullptr) return;
  CInstance_StorePosition(instance, x, y);
}
// Store a changed value and recompute speed and direction.
void CInstance_SetHSpeed(CInstance* instance, float v);
void CInstance_SetVSpeed(CInstance* instance, float v);
// Stores a changed speed and recomputes hspeed and vspeed.
void CInstance_SetSpeed(CInstance* instance, float v);
// Direction wrapped into [0, 360), then hspeed and vspeed recomputed (always).
void CInstance_SetDirection(CInstance* instance, float d);
// Store a changed value, update the default-draw flag, mark moved.
void CInstance_SetImageAngle(CInstance* instance, float a);
void CInstance_SetImageXScale(CInstance* instance, float s);
void CInstance_SetImageYScale(CInstance* instance, float s);
// Sets flag 0x4000 when both scales and alpha are 1, the angle 0 and the blend white.
void Instance_UpdateDefaultDrawFlag(CInstance* instance);
// Alarm n for n in 0..11; other slots are ignored.
void CInstance_SetAlarm(CInstance* instance, int32_t n, int32_t v);

// ---- Path and timeline fields (setters make the record; getters give defaults without one) ----
// The record's two reserved words hold the path's x and y start as float bits.
void CInstance_SetPathIndex(CInstance* instance, int32_t v);
void CInstance_SetPathPosition(CInstance* instance, float v);          // clamped to [0, 1]
void CInstance_SetPathPositionPrevious(CInstance* instance, float v);  // clamped to [0, 1]
void CInstance_SetPathSpeed(CInstance* instance, float v);
void CInstance_SetPathScale(CInstance* instance, float v);
void CInstance_SetPathOrientation(CInstance* instance, float v);
void CInstance_SetPathEndAction(CInstance* instance, int32_t v);
void CInstance_SetPathXStart(CInstance* instance, float v);
void CInstance_SetPathYStart(CInstance* instance, float v);
void CInstance_SetTimelineIndex(CInstance* instance, int32_t v);
void CInstance_SetTimelinePosition(CInstance* instance, float v);
void CInstance_SetTimelinePositionPrevious(CInstance* instance, float v);
void CInstance_SetTimelineSpeed(CInstance* instance, float v);
// The record's values, or the defaults when the instance has no record.
CPathTimelineState CInstance_GetPathState(const CInstance* instance);
float CInstance_GetPathXStart(const CInstance* instance);
float CInstance_GetPathYStart(const CInstance* instance);

// ---- Derived values ----
// Direction and speed from hspeed and vspeed (single precision, near-whole results snapped).
void CInstance_SetSpeedFromVector(CInstance* instance);
// hspeed and vspeed from speed and direction (near-whole results snapped).
void CInstance_SetVectorFromSpeed(CInstance* instance);
// Adds a motion of 'speed' along 'direction' degrees to the vector, then recomputes speed and
// direction (motion_add).
void CInstance_MotionAdd(CInstance* instance, float direction, float speed);

// ---- Per-step motion (before x += hspeed, y += vspeed) ----
// Friction, then gravity, each only when not 0. The tests are inline, as the position's above.
void CInstance_ApplyForces(CInstance* instance);
inline void CInstance_ApplyFrictionGravity(CInstance* instance) {
  if (instance->friction != 0.0f || instance->gravity != 0.0f) CInstance_ApplyForces(instance);
}
// Moves the instance along its path; true when the path's end was reached this step. Nothing
// (false) without path state; CInstance_AdvancePath does the rest.
bool CInstance_AdvancePath(CInstance* instance);
inline bool CInstance_StepPath(CInstance* instance) {
  return instance->pathTimeline != nullptr && CInstance_AdvancePath(instance);
}
// Starts (path >= 0) or ends (path < 0) a path: path_start and path_end.
void CInstance_StartPath(CInstance* instance, int32_t path, float speed, float scale,
                         float orientation, bool relative, int32_t endAction);

// ---- Activation requests (carried out by the room at the next flush) ----
void CInstance_Activate(CInstance* instance);
void CInstance_Deactivate(CInstance* instance);
// Sets or clears the deactivated flag without the activation-change list (layer built-ins).
void CInstance_SetDeactivated(CInstance* instance, bool deactivated);
