// The geometry built-ins and the box distances. The geometry tests read every argument as a
// single-precision float and compare in single precision; the two distances use the calling
// instance's bounding box, refreshed first when it is out of date. A caller that is not an
// instance has no box: distance_to_point answers 0 and distance_to_object 1000000 for it.
#include "instance/geometry_builtins.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "instance/instance_box.h"
#include "instance/object_types.h"
#include "platform/geometry.h"
#include "value/instance.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

// distance_to_object's answer when nothing else is found, and for self.
constexpr float kNoDistance = 1000000.0f;

// The gap along one axis from the span [lo, hi] to [otherLo, otherHi]: positive when the other
// lies wholly after, negative when wholly before, truncated toward zero; 0 when they overlap.
int32_t AxisGap(float lo, float hi, float otherLo, float otherHi) {
  if (otherLo > hi) return static_cast<int32_t>(std::trunc(otherLo - hi));
  if (otherHi < lo) return static_cast<int32_t>(std::trunc(otherHi - lo));
  return 0;
}

struct Rect {
  float left, top, right, bottom;
};

Rect Normalised(float x1, float y1, float x2, float y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

bool Holds(const Rect& r, float x, float y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Whether one of a's vertical edges crosses one of b's horizontal edges.
bool EdgesCross(const Rect& a, const Rect& b) {
  const bool aEdgeInB = (a.left >= b.left && a.left <= b.right) ||
                        (a.right >= b.left && a.right <= b.right);
  const bool bEdgeInA = (b.top >= a.top && b.top <= a.bottom) ||
                        (b.bottom >= a.top && b.bottom <= a.bottom);
  return aEdgeInB && bEdgeInA;
}

// 1 when the source lies inside the destination, 2 when they overlap or touch, else 0.
int32_t RectangleInRectangle(const Rect& s, const Rect& d) {
  const int32_t mask = (Holds(d, s.left, s.top) ? 1 : 0) | (Holds(d, s.right, s.top) ? 2 : 0) |
                       (Holds(d, s.left, s.bottom) ? 4 : 0) |
                       (Holds(d, s.right, s.bottom) ? 8 : 0);
  if (mask == 15) return 1;
  if (mask != 0) return 2;
  if (Holds(s, d.left, d.top) || Holds(s, d.right, d.top) || Holds(s, d.left, d.bottom) ||
      Holds(s, d.right, d.bottom)) {
    return 2;
  }
  return EdgesCross(d, s) || EdgesCross(s, d) ? 2 : 0;
}

float SquaredDistance(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1, dy = y2 - y1;
  return dx * dx + dy * dy;
}

// 0 when the rectangle's nearest point to the centre is farther than r, 1 when all four corners
// are within r, else 2. The rectangle is not normalised: the clamp takes max, then min.
int32_t RectangleInCircle(float x1, float y1, float x2, float y2, float cx, float cy, float r) {
  const float nx = std::min(std::max(cx, x1), x2);
  const float ny = std::min(std::max(cy, y1), y2);
  const float rr = r * r;
  if (SquaredDistance(cx, cy, nx, ny) > rr) return 0;
  const bool all = rr >= SquaredDistance(cx, cy, x1, y1) && rr >= SquaredDistance(cx, cy, x2, y1) &&
                   rr >= SquaredDistance(cx, cy, x1, y2) && rr >= SquaredDistance(cx, cy, x2, y2);
  return all ? 1 : 2;
}

struct Point {
  float x, y;
};

// The extent of 'points' projected on (ax, ay).
template <size_t N>
void Project(const Point (&points)[N], float ax, float ay, float* lo, float* hi) {
  *lo = *hi = points[0].x * ax + points[0].y * ay;
  for (size_t i = 1; i < N; ++i) {
    const float d = points[i].x * ax + points[i].y * ay;
    *lo = std::min(*lo, d);
    *hi = std::max(*hi, d);
  }
}

// 1 when every rectangle corner lies in the triangle, 2 when some does or the shapes overlap
// by separating axes (touching counts as apart), else 0.
int32_t RectangleInTriangle(const Point (&rect)[4], const Point (&tri)[3]) {
  int32_t inside = 0;
  for (const Point& p : rect) {
    if (PointInTriangle(p.x, p.y, tri[0].x, tri[0].y, tri[1].x, tri[1].y, tri[2].x, tri[2].y)) {
      ++inside;
    }
  }
  if (inside == 4) return 1;
  if (inside > 0) return 2;
  Point axes[5] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
  for (int i = 0; i < 3; ++i) {
    const Point& a = tri[i];
    const Point& b = tri[(i + 1) % 3];
    axes[2 + i] = {-(b.y - a.y), b.x - a.x};
  }
  for (const Point& axis : axes) {
    float rectLo, rectHi, triLo, triHi;
    Project(rect, axis.x, axis.y, &rectLo, &rectHi);
    Project(tri, axis.x, axis.y, &triLo, &triHi);
    if (triLo >= rectHi || rectLo >= triHi) return 0;
  }
  return 2;
}

float Arg(int32_t argc, RValue* args, int32_t i) { return ArgGetFloat(argc, args, i); }

}  // namespace

float Instance_BoxDistance(CInstance* instance, CInstance* other) {
  if (other == instance) return kNoDistance;
  CInstance_RefreshBBox(instance);
  CInstance_RefreshBBox(other);
  const int32_t gx = AxisGap(instance->bboxLeft, instance->bboxRight, other->bboxLeft,
                             other->bboxRight);
  const int32_t gy = AxisGap(instance->bboxTop, instance->bboxBottom, other->bboxTop,
                             other->bboxBottom);
  const double x = gx, y = gy;
  return static_cast<float>(std::sqrt(x * x + y * y));
}

double Instance_PointDistance(CInstance* instance, double x, double y) {
  CInstance_RefreshBBox(instance);
  double dx = 0.0, dy = 0.0;
  if (x < instance->bboxLeft) dx = x - instance->bboxLeft;
  else if (x > instance->bboxRight) dx = x - instance->bboxRight;
  if (y < instance->bboxTop) dy = y - instance->bboxTop;
  else if (y > instance->bboxBottom) dy = y - instance->bboxBottom;
  return std::sqrt(dx * dx + dy * dy);
}

// ---- Distances ----

void F_DistanceToPoint(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  const double x = ArgGetReal(argc, args, 0);
  const double y = ArgGetReal(argc, args, 1);
  RValue_SetReal(&result, Object_IsInstance(self) ? Instance_PointDistance(self, x, y) : 0.0);
}

void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                        RValue* args) {
  float best = kNoDistance;
  if (Object_IsInstance(self)) {
    CInstanceIterator it(ArgGetInt32(argc, args, 0), self, other);
    for (QBObjectBase* o; (o = it.Next()) != nullptr; it.Advance()) {
      if (!Object_IsInstance(o)) continue;
      auto* candidate = static_cast<CInstance*>(o);
      if ((candidate->instanceFlags & kInstanceFlagsSkipped) != 0) continue;
      best = std::min(best, Instance_BoxDistance(self, candidate));
    }
  }
  RValue_SetReal(&result, best);
}

// ---- Geometry ----

void F_PointInRectangle(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const float px = Arg(argc, args, 0), py = Arg(argc, args, 1);
  const bool in = Arg(argc, args, 2) <= px && px <= Arg(argc, args, 4) &&
                  Arg(argc, args, 3) <= py && py <= Arg(argc, args, 5);
  RValue_SetReal(&result, in ? 1.0 : 0.0);
}

void F_PointInTriangle(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  float v[8];
  for (int32_t i = 0; i < 8; ++i) v[i] = Arg(argc, args, i);
  const bool in = PointInTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  RValue_SetReal(&result, in ? 1.0 : 0.0);
}

void F_PointInCircle(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double dx = static_cast<double>(Arg(argc, args, 0)) - Arg(argc, args, 2);
  const double dy = static_cast<double>(Arg(argc, args, 1)) - Arg(argc, args, 3);
  const auto distance = static_cast<float>(std::sqrt(dx * dx + dy * dy));
  RValue_SetReal(&result, distance <= Arg(argc, args, 4) ? 1.0 : 0.0);
}

void F_RectangleInRectangle(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Rect s = Normalised(Arg(argc, args, 0), Arg(argc, args, 1), Arg(argc, args, 2),
                            Arg(argc, args, 3));
  const Rect d = Normalised(Arg(argc, args, 4), Arg(argc, args, 5), Arg(argc, args, 6),
                            Arg(argc, args, 7));
  RValue_SetReal(&result, RectangleInRectangle(s, d));
}

void F_RectangleInTriangle(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const float x1 = Arg(argc, args, 0), y1 = Arg(argc, args, 1);
  const float x2 = Arg(argc, args, 2), y2 = Arg(argc, args, 3);
  const Point rect[4] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}};
  const Point tri[3] = {{Arg(argc, args, 4), Arg(argc, args, 5)},
                        {Arg(argc, args, 6), Arg(argc, args, 7)},
                        {Arg(argc, args, 8), Arg(argc, args, 9)}};
  RValue_SetReal(&result, RectangleInTriangle(rect, tri));
}

void F_RectangleInCircle(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  float v[7];
  for (int32_t i = 0; i < 7; ++i) v[i] = Arg(argc, args, i);
  RValue_SetReal(&result, RectangleInCircle(v[0], v[1], v[2], v[3], v[4], v[5], v[6]));
}

namespace {

constexpr BuiltinDef kGeometryBuiltins[] = {
    {"distance_to_point", F_DistanceToPoint, 2},
    {"distance_to_object", F_DistanceToObject, 1},
    {"point_in_rectangle", F_PointInRectangle, 6},
    {"point_in_triangle", F_PointInTriangle, 8},
    {"point_in_circle", F_PointInCircle, 5},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10},
    {"rectangle_in_circle", F_RectangleInCircle, 7},
};

}  // namespace

void Geometry_RegisterBuiltins() {
  CodeRegisterBuiltins(kGeometryBuiltins, std::size(kGeometryBuiltins));
}
