// Instance motion and state: the release hooks, the setters that keep speed and
// direction consistent with hspeed and vspeed, friction and gravity, the path step and path
// start, and activation requests. All maths is single precision with pi as the float 3.1415927.
#include "instance/instance_state.h"

#include <bit>
#include <cmath>
#include <memory>

#include "instance/collision_upkeep.h"
#include "instance/instance_bookkeeping.h"
#include "instance/instance_id_map.h"
#include "instance/instance_list.h"
#include "instance/instance_registry.h"
#include "instance/path.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kSnapDistance = 0.0001f;

// Runs when an instance releases its resources: it leaves the pending lists, its room list and the
// id map.
void ReleaseInstance(CInstance* instance) {
  // Each list the instance may still be on drops its pointer here, because a later walk or id
  // lookup would otherwise reach a released instance. The collision lists are not handled here;
  // they have their own hook.
  Run_RemoveFromPendingLists(instance);
  ActiveList_UnlinkFromOwner(instance);
  InstanceRegistry_RemoveCarried(instance);
  InstanceIdMap_Remove(instance);
}

// A value within 0.0001 of a whole number becomes that number (ties to even).
float SnapToWhole(float v) {
  // With the default rounding mode, 89.99995 becomes 90, while 2.5 is half a unit from its whole
  // number and stays 2.5. NaN fails the comparison and comes back as it was.
  const float whole = std::nearbyint(v);
  return std::fabs(v - whole) < kSnapDistance ? whole : v;
}

// The common end of the setters that can move the box. Setting the flag alone would leave the
// collision upkeep unaware of the change, so both steps belong together.
void MarkMoved(CInstance* instance) {
  instance->instanceFlags |= kInstanceFlagBBoxDirty;
  Collision_MarkInstanceMoved(instance);
}

// Makes the record on demand, so even writing a default value creates one. The instance owns it;
// callers only borrow the pointer.
CPathTimelineState* PathState(CInstance* instance) {
  if (!instance->pathTimeline) instance->pathTimeline = std::make_unique<CPathTimelineState>();
  return instance->pathTimeline.get();
}

// NaN fails both comparisons and passes through, so callers must keep it out themselves.
float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// ---- Hooks ----

void CInstance_InstallHooks() {
  g_CInstanceHooks.removeFromPendingLists = &ReleaseInstance;
  g_CInstanceHooks.removeFromCollision = &Collision_RemoveInstance;
  g_CInstanceHooks.setObjectIndex = &CInstance_SetObjectIndex;
}

// ---- Setters ----

void CInstance_StorePosition(CInstance* instance, float x, float y) {
  // Makes no comparison of its own: a direct call marks the instance moved even for the same
  // position. CInstance_SetPosition is the form that filters.
  instance->x = x;
  instance->y = y;
  MarkMoved(instance);
}

void CInstance_SetHSpeed(CInstance* instance, float v) {
  // Writing the value already held keeps the direction. This matters at rest: setting hspeed to 0
  // when it is 0 leaves a direction of 90 alone, whereas a recompute from a zero vector would
  // reset it to 0.
  if (instance->hspeed == v) return;
  instance->hspeed = v;
  CInstance_SetSpeedFromVector(instance);
}

void CInstance_SetVSpeed(CInstance* instance, float v) {
  if (instance->vspeed == v) return;
  instance->vspeed = v;
  CInstance_SetSpeedFromVector(instance);
}

void CInstance_SetSpeed(CInstance* instance, float v) {
  // A negative speed is kept as written: the direction stays and the vector points the opposite
  // way.
  if (instance->speed == v) return;
  instance->speed = v;
  CInstance_SetVectorFromSpeed(instance);
}

void CInstance_SetDirection(CInstance* instance, float d) {
  // fmod keeps the sign of its input, so -90 stays -90 and needs the added turn to become 270; 450
  // gives 90 directly.
  float wrapped = std::fmod(d, 360.0f);
  if (wrapped < 0.0f) wrapped += 360.0f;
  instance->direction = wrapped;
  CInstance_SetVectorFromSpeed(instance);
}

void Instance_UpdateDefaultDrawFlag(CInstance* instance) {
  // The tests are exact, so a scale of 1.0001 already counts as not plain. Any code that writes
  // one of these five fields must call this afterwards, or the flag goes stale.
  const bool plain = instance->imageXScale == 1.0f && instance->imageYScale == 1.0f &&
                     instance->imageAlpha == 1.0f && instance->imageAngle == 0.0f &&
                     instance->imageBlend == 0xFFFFFF;
  if (plain) {
    instance->instanceFlags |= kInstanceFlagDefaultDraw;
  } else {
    instance->instanceFlags &= ~kInstanceFlagDefaultDraw;
  }
}

void CInstance_SetImageAngle(CInstance* instance, float a) {
  if (instance->imageAngle == a) return;
  instance->imageAngle = a;
  Instance_UpdateDefaultDrawFlag(instance);
  MarkMoved(instance);
}

void CInstance_SetImageXScale(CInstance* instance, float v) {
  if (instance->imageXScale == v) return;
  instance->imageXScale = v;
  Instance_UpdateDefaultDrawFlag(instance);
  MarkMoved(instance);
}

void CInstance_SetImageYScale(CInstance* instance, float v) {
  if (instance->imageYScale == v) return;
  instance->imageYScale = v;
  Instance_UpdateDefaultDrawFlag(instance);
  MarkMoved(instance);
}

void CInstance_SetAlarm(CInstance* instance, int32_t n, int32_t v) {
  // The range is tested before the cast, since a negative slot would turn into a huge unsigned
  // index.
  if (n < 0 || n >= CInstance::kAlarmCount) return;
  instance->alarm[static_cast<size_t>(n)] = v;
}

// ---- Path and timeline fields ----

void CInstance_SetPathIndex(CInstance* instance, int32_t v) { PathState(instance)->pathIndex = v; }
void CInstance_SetPathPosition(CInstance* instance, float v) {
  PathState(instance)->pathPosition = Clamp01(v);
}
void CInstance_SetPathPositionPrevious(CInstance* instance, float v) {
  PathState(instance)->pathPositionPrevious = Clamp01(v);
}
void CInstance_SetPathSpeed(CInstance* instance, float v) { PathState(instance)->pathSpeed = v; }
void CInstance_SetPathScale(CInstance* instance, float v) { PathState(instance)->pathScale = v; }
void CInstance_SetPathOrientation(CInstance* instance, float v) {
  PathState(instance)->pathOrientation = v;
}
void CInstance_SetPathEndAction(CInstance* instance, int32_t v) {
  PathState(instance)->pathEndAction = v;
}
void CInstance_SetPathXStart(CInstance* instance, float v) {
  // The bits are stored, not the number converted to an integer, so fractions survive. Only
  // CInstance_GetPathXStart and its y counterpart read these words back correctly.
  PathState(instance)->reserved[0] = std::bit_cast<int32_t>(v);
}
void CInstance_SetPathYStart(CInstance* instance, float v) {
  PathState(instance)->reserved[1] = std::bit_cast<int32_t>(v);
}
void CInstance_SetTimelineIndex(CInstance* instance, int32_t v) {
  PathState(instance)->timelineIndex = v;
}
void CInstance_SetTimelinePosition(CInstance* instance, float v) {
  PathState(instance)->timelinePosition = v;
}
void CInstance_SetTimelinePositionPrevious(CInstance* instance, float v) {
  PathState(instance)->timelinePositionPrevious = v;
}
void CInstance_SetTimelineSpeed(CInstance* instance, float v) {
  PathState(instance)->timelineSpeed = v;
}

CPathTimelineState CInstance_GetPathState(const CInstance* instance) {
  // Returns a copy, so changing the result does not change the instance, and reading does not
  // create a record.
  return instance->pathTimeline ? *instance->pathTimeline : CPathTimelineState{};
}

float CInstance_GetPathXStart(const CInstance* instance) {
  return instance->pathTimeline ? std::bit_cast<float>(instance->pathTimeline->reserved[0]) : 0.0f;
}

float CInstance_GetPathYStart(const CInstance* instance) {
  return instance->pathTimeline ? std::bit_cast<float>(instance->pathTimeline->reserved[1]) : 0.0f;
}

// ---- Derived values ----

void CInstance_SetSpeedFromVector(CInstance* instance) {
  const float h = instance->hspeed;
  const float v = instance->vspeed;
  float direction;
  // Straight up and down get exact angles without atan2. Y grows downward, so a positive vspeed
  // means 270. A zero vector gives direction 0, whatever it was before.
  if (h == 0.0f) {
    direction = v > 0.0f ? 270.0f : (v < 0.0f ? 90.0f : 0.0f);
  } else {
    // With y growing downward, atan2 turns clockwise while directions turn counterclockwise, hence
    // the negation. For h = 3 and v = -3, a is -45 and the direction 45; for v = 3, a is 45 and
    // the direction 315.
    const float a = std::atan2(v, h) * 180.0f / kPi;
    direction = a <= 0.0f ? -a : 360.0f - a;
  }
  // Snapping comes before the wrap: 359.99995 snaps to 360, which fmod then turns into 0.
  instance->direction = std::fmod(SnapToWhole(direction), 360.0f);
  // The root is never negative, so a negative speed turns positive once hspeed or vspeed is
  // changed, and the direction then points along the actual motion.
  instance->speed = SnapToWhole(std::sqrt(h * h + v * v));
  MarkMoved(instance);
}

void CInstance_SetVectorFromSpeed(CInstance* instance) {
  const float d = instance->direction * kPi / 180.0f;
  // The cosine of 90 degrees is not exactly 0 in single precision. At speed 5 it leaves a tiny
  // hspeed that the snap removes, so the instance moves straight up with vspeed -5. The direction
  // itself is not touched here.
  instance->hspeed = SnapToWhole(std::cos(d) * instance->speed);
  instance->vspeed = SnapToWhole(-std::sin(d) * instance->speed);
  MarkMoved(instance);
}

void CInstance_MotionAdd(CInstance* instance, float direction, float speed) {
  const float d = direction * kPi / 180.0f;
  // The sum is taken on the vector, because speeds along different directions do not add. With
  // hspeed 3 and vspeed 0, adding 4 along 90 gives vspeed -4, so speed 5 and direction about
  // 53.13.
  instance->hspeed += std::cos(d) * speed;
  instance->vspeed -= std::sin(d) * speed;
  CInstance_SetSpeedFromVector(instance);
}

// ---- Per-step motion ----

void CInstance_ApplyForces(CInstance* instance) {
  if (instance->friction != 0.0f) {
    const float speed = instance->speed;
    // Friction pulls toward zero from either side: with friction 0.5, a speed of 5 becomes 4.5 and
    // -5 becomes -4.5.
    const float n = speed > 0.0f ? speed - instance->friction : speed + instance->friction;
    // A step across zero stops the instance instead of reversing it: speed 0.3 with friction 0.5
    // would give -0.2 and is set to 0.
    if ((speed > 0.0f && n < 0.0f) || (speed < 0.0f && n > 0.0f)) {
      instance->speed = 0.0f;
      CInstance_SetVectorFromSpeed(instance);
    } else if (speed != 0.0f && n != speed) {
      instance->speed = n;
      CInstance_SetVectorFromSpeed(instance);
    }
  }
  // Acts on the vector friction has just updated. Gravity 0.5 along 270 adds 0.5 to vspeed, since
  // the sine is -1 and y grows downward.
  if (instance->gravity != 0.0f) {
    const float g = instance->gravityDirection * kPi / 180.0f;
    instance->hspeed += std::cos(g) * instance->gravity;
    instance->vspeed -= std::sin(g) * instance->gravity;
    CInstance_SetSpeedFromVector(instance);
  }
}

bool CInstance_AdvancePath(CInstance* instance) {
  // The record must exist, as it is used without a test; CInstance_StepPath makes that test before
  // calling.
  CPathTimelineState* ps = instance->pathTimeline.get();
  const CPath* path = Path_Get(ps->pathIndex);
  if (path == nullptr) return false;
  const float length = path->GetLength();
  // Written as a negated comparison so that a NaN length is turned away as well as 0, before the
  // division below.
  if (!(length > 0.0f)) return false;
  // A path of scale 0 has no length either; stepping it would divide by zero and carry NaN into
  // the position.
  if (ps->pathScale == 0.0f) return false;

  const float theta = ps->pathOrientation * kPi / 180.0f;
  const float factor = path->GetPosition(ps->pathPosition).speed;
  // The position is a fraction of the path, so the distance is divided by length and scale. With a
  // point speed of 100, scale 1, path speed 4 and length 200, the step is 0.02; scale 2 halves it
  // to 0.01. The point speed is sampled where the step begins.
  CInstance_SetPathPosition(
      instance, ps->pathPosition + (factor / (ps->pathScale * 100.0f)) * ps->pathSpeed / length);

  bool result = false;
  // Read back after the clamp, so an overshoot is dropped: 0.98 plus 0.05 arrives here as exactly
  // 1.
  float p = ps->pathPosition;
  if (p >= 1.0f || p <= 0.0f) {
    // An instance resting on an end with path speed 0 does not report reaching it.
    result = ps->pathSpeed != 0.0f;
    // Exactly on an end, the sign of the path speed decides: position 0 counts as the start only
    // when travelling backward, so a path just begun forward is not ended.
    const bool atStart = p < 0.0f || (p == 0.0f && ps->pathSpeed < 0.0f);
    const bool atEnd = p > 1.0f || (p == 1.0f && ps->pathSpeed > 0.0f);
    switch (ps->pathEndAction) {
      case 0:  // stop
        if (atStart) {
          p = 0.0f;
          ps->pathIndex = -1;
        } else if (atEnd) {
          p = 1.0f;
          ps->pathIndex = -1;
        }
        break;
      case 1:  // restart
        // Travelling backward, 0 becomes 1; travelling forward, 1 becomes 0 on the next line.
        if (atStart) p += 1.0f;
        if (atEnd) p -= 1.0f;
        break;
      case 2: {  // continue from where the path ended
        // The distance from first to last point, turned and scaled like the path, shifts the
        // path's start so the next lap begins where this one ended. A path from (0, 0) to (100, 0)
        // at orientation 90 and scale 1 moves the start by (0, -100), which is up. Going backward,
        // the shift is subtracted.
        const float dx = path->GetX(1.0f) - path->GetX(0.0f);
        const float dy = path->GetY(1.0f) - path->GetY(0.0f);
        const float c = std::cos(theta);
        const float sn = std::sin(theta);
        const float ox = (c * dx + sn * dy) * ps->pathScale;
        const float oy = (c * dy - sn * dx) * ps->pathScale;
        if (atStart) {
          CInstance_SetPathXStart(instance, CInstance_GetPathXStart(instance) - ox);
          CInstance_SetPathYStart(instance, CInstance_GetPathYStart(instance) - oy);
          p += 1.0f;
        } else if (atEnd) {
          CInstance_SetPathXStart(instance, CInstance_GetPathXStart(instance) + ox);
          CInstance_SetPathYStart(instance, CInstance_GetPathYStart(instance) + oy);
          p -= 1.0f;
        }
        break;
      }
      case 3:  // reverse
        if (atStart) {
          p = -p;
          // The sign is set rather than flipped, so the speed always points away from the end that
          // was reached.
          ps->pathSpeed = std::fabs(ps->pathSpeed);
        } else if (atEnd) {
          ps->pathSpeed = -std::fabs(ps->pathSpeed);
          p = 2.0f - p;
        }
        break;
      default:
        // Any other end action finishes the path at its last point, even when the start was
        // reached.
        p = 1.0f;
        ps->pathIndex = -1;
        break;
    }
    CInstance_SetPathPosition(instance, p);
    p = ps->pathPosition;
  }

  const float c = std::cos(theta);
  const float sn = std::sin(theta);
  // Offsets are measured from the path's first point, so the stored path start is where that point
  // lies in the room, and scale and orientation work around it.
  const float px = path->GetX(p) - path->GetX(0.0f);
  const float py = path->GetY(p) - path->GetY(0.0f);
  const float nx = (px * c + py * sn) * ps->pathScale + CInstance_GetPathXStart(instance);
  const float ny = (py * c - px * sn) * ps->pathScale + CInstance_GetPathYStart(instance);

  // The direction follows the movement; the path itself moves the instance, not the speeds.
  if (instance->hspeed != nx - instance->x) {
    instance->hspeed = nx - instance->x;
    CInstance_SetSpeedFromVector(instance);
  }
  if (instance->vspeed != ny - instance->y) {
    instance->vspeed = ny - instance->y;
    CInstance_SetSpeedFromVector(instance);
  }
  // Speed 0 clears both components and leaves the direction just found. If they stayed set, the
  // motion step's x += hspeed would add the same movement again.
  if (instance->speed != 0.0f) {
    instance->speed = 0.0f;
    CInstance_SetVectorFromSpeed(instance);
  }
  // Stored last, because the differences above need the old position.
  CInstance_SetPosition(instance, nx, ny);
  return result;
}

void CInstance_StartPath(CInstance* instance, int32_t path, float speed, float scale,
                         float orientation, bool relative, int32_t endAction) {
  CInstance_SetPathIndex(instance, path);
  if (path < 0) return;
  const CPath* p = Path_Get(path);
  // The same length condition as in CInstance_AdvancePath, so a path that could not advance is not
  // started.
  if (p == nullptr || !(p->GetLength() > 0.0f)) {
    CInstance_SetPathIndex(instance, -1);
    return;
  }
  CInstance_SetPathSpeed(instance, speed);
  // A negative speed runs the path from its end, so it begins at 1.
  CInstance_SetPathPosition(instance, speed >= 0.0f ? 0.0f : 1.0f);
  CInstance_SetPathPositionPrevious(instance, instance->pathTimeline->pathPosition);
  CInstance_SetPathScale(instance, scale);
  // A negative scale ends the path after speed, position and scale have been stored; orientation,
  // end action and path start keep their earlier values.
  if (scale < 0.0f) {
    CInstance_SetPathIndex(instance, -1);
    return;
  }
  CInstance_SetPathOrientation(instance, orientation);
  CInstance_SetPathEndAction(instance, endAction);
  // A relative path is laid with its first point at the instance, which is not moved here. An
  // absolute one moves the instance to the path's own coordinates.
  if (relative) {
    CInstance_SetPathXStart(instance, instance->x);
    CInstance_SetPathYStart(instance, instance->y);
  } else {
    const float at = speed < 0.0f ? 1.0f : 0.0f;
    CInstance_SetPosition(instance, p->GetX(at), p->GetY(at));
    // The start is the first point even when running backward, since CInstance_AdvancePath
    // measures its offsets from there.
    CInstance_SetPathXStart(instance, p->GetX(0.0f));
    CInstance_SetPathYStart(instance, p->GetY(0.0f));
  }
}

// ---- Activation requests ----

void CInstance_Deactivate(CInstance* instance) {
  // This flag tells which list the instance is in, the other whether it should be active; they
  // differ until the flush. Only an instance not yet in the deactivated list needs a request.
  if ((instance->instanceFlags & kInstanceFlagInDeactivatedList) == 0) {
    InstanceRegistry_AddPendingActivation(instance);
  }
  const uint32_t before = instance->instanceFlags;
  instance->instanceFlags |= kInstanceFlagDeactivated;
  // Repeated requests leave the flags as they were and do not ask for another rebuild.
  if (instance->instanceFlags != before) InstanceRegistry_MarkListsChanged();
}

void CInstance_Activate(CInstance* instance) {
  if ((instance->instanceFlags & kInstanceFlagInDeactivatedList) != 0) {
    InstanceRegistry_AddPendingActivation(instance);
  }
  // Tested apart from the list flag: an instance deactivated and activated again before the flush
  // is not yet in the deactivated list, so no request is added, but its flag must still be
  // cleared.
  if ((instance->instanceFlags & kInstanceFlagDeactivated) != 0) {
    Collision_MarkInstanceMoved(instance);
    instance->instanceFlags &= ~kInstanceFlagDeactivated;
    InstanceRegistry_MarkListsChanged();
  }
}

void CInstance_SetDeactivated(CInstance* instance, bool deactivated) {
  const bool was = (instance->instanceFlags & kInstanceFlagDeactivated) != 0;
  if (was == deactivated) return;
  // Only a return to activity marks it moved; deactivating changes just the flag and the rebuild
  // marker.
  if (!deactivated) Collision_MarkInstanceMoved(instance);
  if (deactivated) {
    instance->instanceFlags |= kInstanceFlagDeactivated;
  } else {
    instance->instanceFlags &= ~kInstanceFlagDeactivated;
  }
  InstanceRegistry_MarkListsChanged();
}
