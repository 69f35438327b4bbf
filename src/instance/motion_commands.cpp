// The movement commands. Directions are turned into radians and unit steps in single
// precision, as the per-step motion does, so a move lands on the same positions the instance's
// own motion would. Step counts come from script values: NaN counts as no step and anything
// beyond the int range as the largest count, so no conversion is undefined.
#include "instance/motion_commands.h"

#include <cmath>
#include <cstdint>

#include "instance/collision_queries.h"
#include "instance/instance_state.h"
#include "value/instance.h"
#include "vm/errors.h"
#include "vm/world_hooks.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kDefaultSteps = 1000;
constexpr int32_t kBounceProbes = 35;

bool IsInstance(const CInstance* self) {
  if (Object_IsInstance(self)) return true;
  ReportError("%s", "current self is not an instance");
  return false;
}

bool IsFree(CInstance* self, float x, float y, bool all) {
  return all ? Command_PlaceEmpty(self, x, y, kTargetAll) : Command_PlaceFree(self, x, y);
}

float Radians(float degrees) { return degrees * kPi / 180.0f; }

// maxdist <= 0 gives the default count; otherwise maxdist rounded, ties to even.
int32_t StepCount(float maxdist) {
  if (maxdist <= 0.0f) return kDefaultSteps;
  if (!(maxdist == maxdist)) return 0;
  const float n = std::nearbyint(maxdist);
  return n >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(n);
}

struct Step {
  float dx, dy;
};

Step UnitStep(float direction) {
  const float r = Radians(direction);
  return {std::cos(r), -std::sin(r)};
}

// Whether self would be free one move of 'speed' along 'degrees' from (x, y).
bool FreeAlong(CInstance* self, float x, float y, float degrees, float speed, bool all) {
  const float r = Radians(degrees);
  return IsFree(self, x + std::cos(r) * speed, y - std::sin(r) * speed, all);
}

// Probes 10-degree steps below, then above, the direction rounded to tens; the new direction
// mirrors the last probes about the rounded one. A free first probe on both sides of an
// instance that overlapped nothing leaves the direction as it is.
void BouncePrecise(CInstance* self, bool hit, bool all) {
  const float x = self->x, y = self->y, speed = self->speed;
  const float d0 = std::nearbyint(self->direction / 10.0f) * 10.0f;
  float a = d0;
  for (int32_t k = 1; k <= kBounceProbes; ++k) {
    a = d0 - 10.0f * static_cast<float>(k);
    if (FreeAlong(self, x, y, a, speed, all)) break;
    hit = true;
  }
  float b = d0;
  for (int32_t k = 1; k <= kBounceProbes; ++k) {
    b = d0 + 10.0f * static_cast<float>(k);
    if (FreeAlong(self, x, y, b, speed, all)) {
      if (!hit) return;
      break;
    }
    hit = true;
  }
  CInstance_SetDirection(self, b + a + 180.0f - d0);
}

void BounceAxes(CInstance* self, bool all) {
  const float x = self->x, y = self->y, hs = self->hspeed, vs = self->vspeed;
  const bool fh = IsFree(self, x + hs, y, all);
  const bool fv = IsFree(self, x, y + vs, all);
  const bool fd = IsFree(self, x + hs, y + vs, all);
  bool flipH = !fh, flipV = !fv;
  if (fh && fv && !fd) flipH = flipV = true;
  if (flipH) CInstance_SetHSpeed(self, -self->hspeed);
  if (flipV) CInstance_SetVSpeed(self, -self->vspeed);
}

}  // namespace

void Command_MoveContact(CInstance* self, float direction, float maxdist, bool all) {
  if (!IsInstance(self)) return;
  const Step s = UnitStep(direction);
  if (!IsFree(self, self->x, self->y, all)) return;
  const int32_t n = StepCount(maxdist);
  for (int32_t i = 0; i < n; ++i) {
    const float nx = self->x + s.dx, ny = self->y + s.dy;
    if (!IsFree(self, nx, ny, all)) return;
    CInstance_SetPosition(self, nx, ny);
  }
}

void Command_MoveOutside(CInstance* self, float direction, float maxdist, bool all) {
  if (!IsInstance(self)) return;
  const Step s = UnitStep(direction);
  if (IsFree(self, self->x, self->y, all)) return;
  const int32_t n = StepCount(maxdist);
  for (int32_t i = 0; i < n; ++i) {
    CInstance_SetPosition(self, self->x + s.dx, self->y + s.dy);
    if (IsFree(self, self->x, self->y, all)) return;
  }
}

void Command_MoveBounce(CInstance* self, bool precise, bool all) {
  if (!IsInstance(self)) return;
  bool hit = false;
  if (!IsFree(self, self->x, self->y, all)) {
    CInstance_SetPosition(self, self->xprevious, self->yprevious);
    hit = true;
  }
  if (precise) {
    BouncePrecise(self, hit, all);
  } else {
    BounceAxes(self, all);
  }
}

void Command_MoveSnap(CInstance* self, float hsnap, float vsnap) {
  if (!IsInstance(self)) return;
  float x = self->x, y = self->y;
  if (hsnap > 0.0f) x = std::nearbyint(x / hsnap) * hsnap;
  if (vsnap > 0.0f) y = std::nearbyint(y / vsnap) * vsnap;
  CInstance_SetPosition(self, x, y);
}

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed) {
  if (!IsInstance(self)) return;
  CInstance_SetHSpeed(self, x - self->x);
  CInstance_SetVSpeed(self, y - self->y);
  CInstance_SetSpeed(self, speed);
}
