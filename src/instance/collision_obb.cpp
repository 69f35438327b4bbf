// The oriented box of an instance and its separating-axis tests. Everything is single
// precision and allocation-free; on every axis touching intervals count as apart, so shapes
// that only share an edge or a corner do not overlap.
#include "instance/collision_tests.h"

#include <algorithm>
#include <cmath>

#include "instance/instance_box.h"
#include "instance/instance_sprite.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "value/instance.h"

namespace {

constexpr float kPi = 3.1415927f;

struct Interval {
  float min;
  float max;
};

struct Axis {
  float x;
  float y;
};

// The unit normal of the edge from corner i to corner i + 1; false for a zero-length edge,
// which separates nothing.
bool EdgeNormal(const CollisionOBB& box, int i, Axis* axis) {
  const auto& p = box.corners[i];
  const auto& q = box.corners[(i + 1) % 4];
  const float dx = q[0] - p[0];
  const float dy = q[1] - p[1];
  const float length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0.0f)) return false;
  *axis = {-dy / length, dx / length};
  return true;
}

Interval Project(const CollisionOBB& box, Axis a) {
  Interval r{INFINITY, -INFINITY};
  for (const auto& c : box.corners) {
    const float d = c[0] * a.x + c[1] * a.y;
    r.min = std::min(r.min, d);
    r.max = std::max(r.max, d);
  }
  return r;
}

Interval ProjectSegment(float x1, float y1, float x2, float y2, Axis a) {
  const float d1 = x1 * a.x + y1 * a.y;
  const float d2 = x2 * a.x + y2 * a.y;
  return {std::min(d1, d2), std::max(d1, d2)};
}

bool Apart(Interval a, Interval b) { return a.max <= b.min || a.min >= b.max; }

// The local box of the collision sprite relative to the instance position, before rotation.
void LocalBox(const CSprite& s, float xscale, float yscale, float* l, float* t, float* r,
              float* b) {
  if (Sprite_HasEnabledNineSlice(s)) {
    const std::array<float, 4> box =
        CollisionMask_BoundingBox(s, xscale, yscale, Option_CollisionCompatibility);
    *l = box[0];
    *t = box[1];
    *r = box[2];
    *b = box[3];
    return;
  }
  const float xo = static_cast<float>(s.xoffset);
  const float yo = static_cast<float>(s.yoffset);
  *l = xscale * (std::min(s.bbox_left, s.bbox_right) - xo);
  *r = (std::max(s.bbox_left, s.bbox_right) - xo + 1.0f) * xscale;
  *t = yscale * (std::min(s.bbox_top, s.bbox_bottom) - yo);
  *b = (std::max(s.bbox_top, s.bbox_bottom) - yo + 1.0f) * yscale;
}

}  // namespace

CollisionOBB CollisionOBB_FromInstance(const CInstance* instance) {
  CollisionOBB box;
  if (instance == nullptr) return box;
  const float ax = instance->x - 0.5f;
  const float ay = instance->y - 0.5f;
  const CSprite* s = Sprite_Get(CInstance_CollisionSpriteIndex(instance));
  float l = 0.0f, t = 0.0f, r = 0.0f, b = 0.0f;
  if (s != nullptr) LocalBox(*s, instance->imageXScale, instance->imageYScale, &l, &t, &r, &b);
  const float theta = -instance->imageAngle * kPi / 180.0f;
  const float c = std::cos(theta);
  const float sn = std::sin(theta);
  const float u[4] = {l, r, r, l};
  const float v[4] = {t, t, b, b};
  for (int i = 0; i < 4; ++i) {
    box.corners[i] = {ax + c * u[i] - sn * v[i], ay + sn * u[i] + c * v[i]};
  }
  return box;
}

bool CollisionOBB_OverlapsOBB(const CollisionOBB& a, const CollisionOBB& b) {
  for (const CollisionOBB* owner : {&a, &b}) {
    for (int i = 0; i < 2; ++i) {
      Axis axis;
      if (EdgeNormal(*owner, i, &axis) && Apart(Project(a, axis), Project(b, axis))) return false;
    }
  }
  return true;
}

bool CollisionOBB_ContainsPoint(const CollisionOBB& box, float px, float py) {
  for (int i = 0; i < 2; ++i) {
    Axis axis;
    if (!EdgeNormal(box, i, &axis)) return false;  // a flat box holds no point strictly
    const Interval r = Project(box, axis);
    const float d = px * axis.x + py * axis.y;
    if (d >= r.max || d <= r.min) return false;
  }
  return true;
}

bool CollisionOBB_OverlapsLine(const CollisionOBB& box, float x1, float y1, float x2, float y2) {
  for (int i = 0; i < 2; ++i) {
    Axis axis;
    if (!EdgeNormal(box, i, &axis)) continue;
    const Interval b = Project(box, axis);
    const Interval s = ProjectSegment(x1, y1, x2, y2, axis);
    if (b.max <= s.min || s.max <= b.min) return false;
  }
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length > 0.0f) {
    const Axis normal{-dy / length, dx / length};
    const Interval b = Project(box, normal);
    const Interval s = ProjectSegment(x1, y1, x2, y2, normal);
    if (b.max <= s.min || s.max <= b.min) return false;
  }
  return true;
}

bool CollisionOBB_OverlapsEllipse(const CollisionOBB& box, std::array<float, 2> centre, float rx,
                                  float ry) {
  // A flat ellipse is its long axis.
  if (rx == 0.0f || ry == 0.0f) {
    return CollisionOBB_OverlapsLine(box, centre[0] - rx, centre[1] - ry, centre[0] + rx,
                                     centre[1] + ry);
  }
  // Squash x so that the ellipse becomes a circle of radius |ry|.
  const float k = std::fabs(ry / rx);
  const float radius = std::fabs(ry);
  CollisionOBB squashed = box;
  for (auto& c : squashed.corners) c[0] *= k;
  const float cx = centre[0] * k;
  const float cy = centre[1];
  for (int i = 0; i < 2; ++i) {
    Axis axis;
    if (!EdgeNormal(squashed, i, &axis)) continue;
    const Interval b = Project(squashed, axis);
    const float d = cx * axis.x + cy * axis.y;
    if (d - radius >= b.max || d + radius <= b.min) return false;
  }
  return true;
}
