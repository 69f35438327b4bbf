// The bounding-box computation: the collision sprite's box relative to its origin, scaled, then
// either rotated (the box of the rotated corners) or shifted, and in compatibility mode rounded
// to whole pixels with the right and bottom edges made inclusive. Rounding is to the nearest
// whole number, ties to even.
#include "instance/instance_box.h"

#include <algorithm>
#include <cmath>

#include "instance/collision_upkeep.h"
#include "sprite/sprite.h"
#include "value/instance.h"

bool Option_CollisionCompatibility = false;

namespace {

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

double Round(double v) { return std::nearbyint(v); }

// One axis without rotation: the edges of the sprite's box from its origin, scaled and placed.
void UnrotatedAxis(double boxLow, double boxHigh, double origin, double scale, double position,
                   bool compat, float* low, float* high) {
  double a = (boxLow - origin) * scale + position;
  double b = a + scale * (boxHigh - boxLow + 1.0);
  if (compat) {
    a = Round(a);
    b = Round(b);
  }
  if (a > b) std::swap(a, b);
  if (compat) b -= 1.0;
  *low = static_cast<float>(a);
  *high = static_cast<float>(b);
}

// The box of a rotated local box (l, t, r, b) placed at (x, y).
InstanceBox RotatedBox(double l, double t, double r, double b, float x, float y,
                       float angleDegrees, bool compat) {
  const double angle = double{angleDegrees} * kDegreesToRadians;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  double left = x + std::min(c * l, c * r) + std::min(s * t, s * b);
  double right = x + std::max(c * l, c * r) + std::max(s * t, s * b);
  double top = y + std::min(c * t, c * b) - std::max(s * l, s * r);
  double bottom = y + std::max(c * t, c * b) - std::min(s * l, s * r);
  if (compat) {
    left = Round(left);
    top = Round(top);
    right = Round(right) - 1.0;
    bottom = Round(bottom) - 1.0;
  }
  return {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
          static_cast<float>(bottom)};
}

// A sprite whose enabled nine-slice stretches only its centre band: the sprite layer's scaled
// local box (whose right and bottom are already inclusive in compat mode).
InstanceBox NineSliceBox(const CSprite& sprite, float x, float y, float xscale, float yscale,
                         float angleDegrees, bool compat) {
  const std::array<float, 4> local = CollisionMask_BoundingBox(sprite, xscale, yscale, compat);
  if (angleDegrees == 0.0f) {
    return {x + local[0], y + local[1], x + local[2], y + local[3]};
  }
  const double e = compat ? 1.0 : 0.0;
  return RotatedBox(local[0], local[1], local[2] + e, local[3] + e, x, y, angleDegrees, compat);
}

}  // namespace

InstanceBox CInstance_BoxFromSprite(const InstanceSpriteInfo& sprite, float x, float y,
                                    float xscale, float yscale, float angleDegrees, bool compat) {
  if (sprite.nineSlice != nullptr) {
    return NineSliceBox(*sprite.nineSlice, x, y, xscale, yscale, angleDegrees, compat);
  }
  InstanceBox box;
  if (angleDegrees == 0.0f) {
    UnrotatedAxis(sprite.bboxLeft, sprite.bboxRight, sprite.xOrigin, xscale, x, compat, &box.left,
                  &box.right);
    UnrotatedAxis(sprite.bboxTop, sprite.bboxBottom, sprite.yOrigin, yscale, y, compat, &box.top,
                  &box.bottom);
    return box;
  }
  // The local box before rotation, relative to the instance position.
  const double l = (std::min(sprite.bboxLeft, sprite.bboxRight) - sprite.xOrigin) * double{xscale};
  const double r =
      (std::max(sprite.bboxLeft, sprite.bboxRight) - sprite.xOrigin + 1.0) * double{xscale};
  const double t = (std::min(sprite.bboxTop, sprite.bboxBottom) - sprite.yOrigin) * double{yscale};
  const double b =
      (std::max(sprite.bboxTop, sprite.bboxBottom) - sprite.yOrigin + 1.0) * double{yscale};
  return RotatedBox(l, t, r, b, x, y, angleDegrees, compat);
}

void CInstance_ComputeBBox(CInstance* instance, bool updateTree) {
  if (instance == nullptr) return;
  InstanceSpriteInfo sprite;
  if (!Instance_LookUpSprite(CInstance_CollisionSpriteIndex(instance), &sprite)) {
    instance->bboxLeft = instance->bboxRight = instance->x;
    instance->bboxTop = instance->bboxBottom = instance->y;
    instance->instanceFlags &= ~(kInstanceFlagBBoxDirty | kInstanceFlagPrecise);
    return;
  }
  const InstanceBox before{instance->bboxLeft, instance->bboxTop, instance->bboxRight,
                           instance->bboxBottom};
  const InstanceBox box =
      CInstance_BoxFromSprite(sprite, instance->x, instance->y, instance->imageXScale,
                              instance->imageYScale, instance->imageAngle,
                              Option_CollisionCompatibility);
  instance->bboxLeft = box.left;
  instance->bboxTop = box.top;
  instance->bboxRight = box.right;
  instance->bboxBottom = box.bottom;
  instance->instanceFlags = sprite.precise ? instance->instanceFlags | kInstanceFlagPrecise
                                           : instance->instanceFlags & ~kInstanceFlagPrecise;
  instance->instanceFlags &= ~kInstanceFlagBBoxDirty;
  // The tree finds the instance's entry by the box it was entered with.
  if (updateTree) Collision_UpdateInstance(instance, before);
}

void CInstance_RefreshBBox(CInstance* instance) {
  if ((instance->instanceFlags & kInstanceFlagBBoxDirty) != 0) CInstance_ComputeBBox(instance);
}
