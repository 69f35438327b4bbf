// Instance motion and state: the record beside each instance, the setters that keep speed and
// direction consistent with hspeed and vspeed, friction and gravity, the path step and path
// start, and activation requests. All maths is single precision with pi as the float 3.1415927.
#include "instance/instance_state.h"

#include <bit>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "instance/instance_registry.h"
#include "instance/collision_upkeep.h"
#include "instance/instance_bookkeeping.h"
#include "instance/instance_id_map.h"
#include "instance/instance_list.h"
#include "instance/path.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kSnapDistance = 0.0001f;

std::unordered_map<const CInstance*, std::unique_ptr<CInstanceState>>& States() {
  static std::unordered_map<const CInstance*, std::unique_ptr<CInstanceState>> states;
  return states;
}

// Runs when an instance releases its resources: it leaves the pending lists, its room list and the
// id map, and its record goes, so that a later instance at the same address starts clean.
void ReleaseInstance(CInstance* instance) {
  Run_RemoveFromPendingLists(instance);
  ActiveList_UnlinkFromOwner(instance);
  InstanceRegistry_RemoveCarried(instance);
  InstanceIdMap_Remove(instance);
  CInstance_DropState(instance);
}

// A value within 0.0001 of a whole number becomes that number (ties to even).
float SnapToWhole(float v) {
  const float whole = std::nearbyint(v);
  return std::fabs(v - whole) < kSnapDistance ? whole : v;
}

void MarkMoved(CInstance* instance, CInstanceState* s) {
  s->flags |= kInstanceFlagBBoxDirty;
  Collision_MarkInstanceMoved(instance);
}

InstancePathState* PathState(CInstance* instance) {
  if (!instance->pathTimeline) instance->pathTimeline = std::make_unique<InstancePathState>();
  return instance->pathTimeline.get();
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// ---- The record beside the instance ----

void CInstance_InstallReleaseHooks() {
  if (g_CInstanceHooks.removeFromPendingLists == nullptr) {
    g_CInstanceHooks.removeFromPendingLists = &ReleaseInstance;
  }
  if (g_CInstanceHooks.removeFromCollision == nullptr) {
    g_CInstanceHooks.removeFromCollision = &Collision_RemoveInstance;
  }
}

void CInstance_InstallHooks() {
  CInstance_InstallReleaseHooks();
  if (g_CInstanceHooks.setObjectIndex == nullptr) {
    g_CInstanceHooks.setObjectIndex = &CInstance_SetObjectIndex;
  }
}

void CInstance_SetCreationCode(CInstance* instance, CCode* creation, CCode* preCreate) {
  CInstanceState* s = CInstance_State(instance);
  s->creationCode = creation;
  s->preCreateCode = preCreate;
}

CCode* CInstance_GetCreationCode(const CInstance* instance) {
  const CInstanceState* s = CInstance_FindState(instance);
  return s != nullptr ? s->creationCode : nullptr;
}

CCode* CInstance_GetPreCreateCode(const CInstance* instance) {
  const CInstanceState* s = CInstance_FindState(instance);
  return s != nullptr ? s->preCreateCode : nullptr;
}

CInstanceState* CInstance_State(CInstance* instance) {
  auto& states = States();
  auto it = states.find(instance);
  if (it != states.end()) return it->second.get();
  CInstance_InstallReleaseHooks();
  auto state = std::make_unique<CInstanceState>();
  state->xstart = state->xprevious = instance->x;
  state->ystart = state->yprevious = instance->y;
  CInstanceState* raw = state.get();
  states.emplace(instance, std::move(state));
  return raw;
}

CInstanceState* CInstance_FindState(const CInstance* instance) {
  auto& states = States();
  auto it = states.find(instance);
  return it != states.end() ? it->second.get() : nullptr;
}

void CInstance_DropState(const CInstance* instance) { States().erase(instance); }

void CInstance_DropAllStates() { States().clear(); }

// ---- Flags ----

uint32_t CInstance_GetFlags(const CInstance* instance) {
  const CInstanceState* s = CInstance_FindState(instance);
  return s != nullptr ? s->flags : CInstanceState{}.flags;
}

void CInstance_SetFlags(CInstance* instance, uint32_t flags) {
  CInstance_State(instance)->flags = flags;
}

bool CInstance_IsGone(const CInstance* instance) {
  return (CInstance_GetFlags(instance) & kInstanceFlagsSkipped) != 0;
}

// ---- Setters ----

void CInstance_SetPosition(CInstance* instance, float x, float y) {
  // A skeleton's bounds follow its animation, so it is marked moved even when still.
  if (instance->skeleton == nullptr && instance->x == x && instance->y == y) return;
  instance->x = x;
  instance->y = y;
  MarkMoved(instance, CInstance_State(instance));
}

void CInstance_SetHSpeed(CInstance* instance, float v) {
  CInstanceState* s = CInstance_State(instance);
  if (s->hspeed == v) return;
  s->hspeed = v;
  CInstance_SetSpeedFromVector(instance);
}

void CInstance_SetVSpeed(CInstance* instance, float v) {
  CInstanceState* s = CInstance_State(instance);
  if (s->vspeed == v) return;
  s->vspeed = v;
  CInstance_SetSpeedFromVector(instance);
}

void CInstance_SetSpeed(CInstance* instance, float v) {
  CInstanceState* s = CInstance_State(instance);
  if (s->speed == v) return;
  s->speed = v;
  CInstance_SetVectorFromSpeed(instance);
}

void CInstance_SetDirection(CInstance* instance, float d) {
  CInstanceState* s = CInstance_State(instance);
  float wrapped = std::fmod(d, 360.0f);
  if (wrapped < 0.0f) wrapped += 360.0f;
  s->direction = wrapped;
  CInstance_SetVectorFromSpeed(instance);
}

void Instance_UpdateDefaultDrawFlag(CInstance* instance) {
  CInstanceState* s = CInstance_State(instance);
  const bool plain = s->imageXScale == 1.0f && s->imageYScale == 1.0f && s->imageAlpha == 1.0f &&
                     s->imageAngle == 0.0f && s->imageBlend == 0xFFFFFF;
  if (plain) {
    s->flags |= kInstanceFlagDefaultDraw;
  } else {
    s->flags &= ~kInstanceFlagDefaultDraw;
  }
}

void CInstance_SetImageAngle(CInstance* instance, float a) {
  CInstanceState* s = CInstance_State(instance);
  if (s->imageAngle == a) return;
  s->imageAngle = a;
  Instance_UpdateDefaultDrawFlag(instance);
  MarkMoved(instance, s);
}

void CInstance_SetImageXScale(CInstance* instance, float v) {
  CInstanceState* s = CInstance_State(instance);
  if (s->imageXScale == v) return;
  s->imageXScale = v;
  Instance_UpdateDefaultDrawFlag(instance);
  MarkMoved(instance, s);
}

void CInstance_SetImageYScale(CInstance* instance, float v) {
  CInstanceState* s = CInstance_State(instance);
  if (s->imageYScale == v) return;
  s->imageYScale = v;
  Instance_UpdateDefaultDrawFlag(instance);
  MarkMoved(instance, s);
}

void CInstance_SetAlarm(CInstance* instance, int32_t n, int32_t v) {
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

InstancePathState CInstance_GetPathState(const CInstance* instance) {
  return instance->pathTimeline ? *instance->pathTimeline : InstancePathState{};
}

float CInstance_GetPathXStart(const CInstance* instance) {
  return instance->pathTimeline ? std::bit_cast<float>(instance->pathTimeline->reserved[0]) : 0.0f;
}

float CInstance_GetPathYStart(const CInstance* instance) {
  return instance->pathTimeline ? std::bit_cast<float>(instance->pathTimeline->reserved[1]) : 0.0f;
}

// ---- Derived values ----

void CInstance_SetSpeedFromVector(CInstance* instance) {
  CInstanceState* s = CInstance_State(instance);
  const float h = s->hspeed;
  const float v = s->vspeed;
  float direction;
  if (h == 0.0f) {
    direction = v > 0.0f ? 270.0f : (v < 0.0f ? 90.0f : 0.0f);
  } else {
    const float a = std::atan2(v, h) * 180.0f / kPi;
    direction = a <= 0.0f ? -a : 360.0f - a;
  }
  s->direction = std::fmod(SnapToWhole(direction), 360.0f);
  s->speed = SnapToWhole(std::sqrt(h * h + v * v));
  MarkMoved(instance, s);
}

void CInstance_SetVectorFromSpeed(CInstance* instance) {
  CInstanceState* s = CInstance_State(instance);
  const float d = s->direction * kPi / 180.0f;
  s->hspeed = SnapToWhole(std::cos(d) * s->speed);
  s->vspeed = SnapToWhole(-std::sin(d) * s->speed);
  MarkMoved(instance, s);
}

void CInstance_MotionAdd(CInstance* instance, float direction, float speed) {
  CInstanceState* s = CInstance_State(instance);
  const float d = direction * kPi / 180.0f;
  s->hspeed += std::cos(d) * speed;
  s->vspeed -= std::sin(d) * speed;
  CInstance_SetSpeedFromVector(instance);
}

// ---- Per-step motion ----

void CInstance_ApplyFrictionGravity(CInstance* instance) {
  CInstanceState* s = CInstance_State(instance);
  if (s->friction != 0.0f) {
    const float speed = s->speed;
    const float n = speed > 0.0f ? speed - s->friction : speed + s->friction;
    if ((speed > 0.0f && n < 0.0f) || (speed < 0.0f && n > 0.0f)) {
      s->speed = 0.0f;
      CInstance_SetVectorFromSpeed(instance);
    } else if (speed != 0.0f && n != speed) {
      s->speed = n;
      CInstance_SetVectorFromSpeed(instance);
    }
  }
  if (s->gravity != 0.0f) {
    const float g = s->gravityDirection * kPi / 180.0f;
    s->hspeed += std::cos(g) * s->gravity;
    s->vspeed -= std::sin(g) * s->gravity;
    CInstance_SetSpeedFromVector(instance);
  }
}

bool CInstance_StepPath(CInstance* instance) {
  InstancePathState* ps = instance->pathTimeline.get();
  if (ps == nullptr) return false;
  const CPath* path = Path_Get(ps->pathIndex);
  if (path == nullptr) return false;
  const float length = path->GetLength();
  if (!(length > 0.0f)) return false;
  // A path of scale 0 has no length either; stepping it would divide by zero and carry NaN into
  // the position.
  if (ps->pathScale == 0.0f) return false;

  const float theta = ps->pathOrientation * kPi / 180.0f;
  const float factor = path->GetPosition(ps->pathPosition).speed;
  CInstance_SetPathPosition(
      instance, ps->pathPosition + (factor / (ps->pathScale * 100.0f)) * ps->pathSpeed / length);

  bool result = false;
  float p = ps->pathPosition;
  if (p >= 1.0f || p <= 0.0f) {
    result = ps->pathSpeed != 0.0f;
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
        if (atStart) p += 1.0f;
        if (atEnd) p -= 1.0f;
        break;
      case 2: {  // continue from where the path ended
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
          ps->pathSpeed = std::fabs(ps->pathSpeed);
        } else if (atEnd) {
          ps->pathSpeed = -std::fabs(ps->pathSpeed);
          p = 2.0f - p;
        }
        break;
      default:
        p = 1.0f;
        ps->pathIndex = -1;
        break;
    }
    CInstance_SetPathPosition(instance, p);
    p = ps->pathPosition;
  }

  const float c = std::cos(theta);
  const float sn = std::sin(theta);
  const float px = path->GetX(p) - path->GetX(0.0f);
  const float py = path->GetY(p) - path->GetY(0.0f);
  const float nx = (px * c + py * sn) * ps->pathScale + CInstance_GetPathXStart(instance);
  const float ny = (py * c - px * sn) * ps->pathScale + CInstance_GetPathYStart(instance);

  // The direction follows the movement; the path itself moves the instance, not the speeds.
  CInstanceState* s = CInstance_State(instance);
  if (s->hspeed != nx - instance->x) {
    s->hspeed = nx - instance->x;
    CInstance_SetSpeedFromVector(instance);
  }
  if (s->vspeed != ny - instance->y) {
    s->vspeed = ny - instance->y;
    CInstance_SetSpeedFromVector(instance);
  }
  if (s->speed != 0.0f) {
    s->speed = 0.0f;
    CInstance_SetVectorFromSpeed(instance);
  }
  CInstance_SetPosition(instance, nx, ny);
  return result;
}

void CInstance_StartPath(CInstance* instance, int32_t path, float speed, float scale,
                         float orientation, bool relative, int32_t endAction) {
  CInstance_SetPathIndex(instance, path);
  if (path < 0) return;
  const CPath* p = Path_Get(path);
  if (p == nullptr || !(p->GetLength() > 0.0f)) {
    CInstance_SetPathIndex(instance, -1);
    return;
  }
  CInstance_SetPathSpeed(instance, speed);
  CInstance_SetPathPosition(instance, speed >= 0.0f ? 0.0f : 1.0f);
  CInstance_SetPathPositionPrevious(instance, instance->pathTimeline->pathPosition);
  CInstance_SetPathScale(instance, scale);
  if (scale < 0.0f) {
    CInstance_SetPathIndex(instance, -1);
    return;
  }
  CInstance_SetPathOrientation(instance, orientation);
  CInstance_SetPathEndAction(instance, endAction);
  if (relative) {
    CInstance_SetPathXStart(instance, instance->x);
    CInstance_SetPathYStart(instance, instance->y);
  } else {
    const float at = speed < 0.0f ? 1.0f : 0.0f;
    CInstance_SetPosition(instance, p->GetX(at), p->GetY(at));
    CInstance_SetPathXStart(instance, p->GetX(0.0f));
    CInstance_SetPathYStart(instance, p->GetY(0.0f));
  }
}

// ---- Activation requests ----

void CInstance_Deactivate(CInstance* instance) {
  CInstanceState* s = CInstance_State(instance);
  if ((s->flags & kInstanceFlagInDeactivatedList) == 0) {
    InstanceRegistry_AddPendingActivation(instance);
  }
  const uint32_t before = s->flags;
  s->flags |= kInstanceFlagDeactivated;
  if (s->flags != before) InstanceRegistry_MarkListsChanged();
}

void CInstance_Activate(CInstance* instance) {
  CInstanceState* s = CInstance_State(instance);
  if ((s->flags & kInstanceFlagInDeactivatedList) != 0) {
    InstanceRegistry_AddPendingActivation(instance);
  }
  if ((s->flags & kInstanceFlagDeactivated) != 0) {
    Collision_MarkInstanceMoved(instance);
    s->flags &= ~kInstanceFlagDeactivated;
    InstanceRegistry_MarkListsChanged();
  }
}

void CInstance_SetDeactivated(CInstance* instance, bool deactivated) {
  CInstanceState* s = CInstance_State(instance);
  const bool was = (s->flags & kInstanceFlagDeactivated) != 0;
  if (was == deactivated) return;
  if (!deactivated) Collision_MarkInstanceMoved(instance);
  if (deactivated) {
    s->flags |= kInstanceFlagDeactivated;
  } else {
    s->flags &= ~kInstanceFlagDeactivated;
  }
  InstanceRegistry_MarkListsChanged();
}
