// The instance collision tests, each a cascade from cheap to exact: the box rejection with the
// mode's margin first (four comparisons), then the instance's state and collision sprite, the
// oriented box for rotated-rectangle sprites, the sprite's per-pixel masks when asked for, and
// last the default mode's pixel-centre rule. Boxes are refreshed only when dirty.
#include "instance/collision_tests.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "instance/collision_upkeep.h"
#include "instance/instance_box.h"
#include "instance/instance_sprite.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "value/instance.h"

namespace {

constexpr uint32_t kGoneFlags = kInstanceFlagDestroyed | kInstanceFlagDeferredDestroy;

// Margins added to the instance's right and bottom edges by the box rejections.
float ShapeMargin() { return Option_CollisionCompatibility ? 1.0f : -0.00001f; }
float BoxMargin() { return Option_CollisionCompatibility ? 1.0f : 0.0f; }

double Round(double v) { return std::nearbyint(v); }
float RoundF(float v) { return static_cast<float>(std::nearbyint(double{v})); }

// A dirty box is recomputed at once; an instance the tree may hold is listed as moved, so the
// tree takes the new box at its next refresh. Changing the tree here instead would rewrite it
// under a search that is running this test on its candidates, and the search would lose some.
void RefreshBox(CInstance* instance) {
  if ((instance->instanceFlags & kInstanceFlagBBoxDirty) == 0) return;
  CInstance_ComputeBBox(instance);
  if (Collision_TracksMoves(instance)) Collision_ListMovedInstance(instance);
}

bool IsGone(const CInstance* instance) { return (instance->instanceFlags & kGoneFlags) != 0; }

// The collision sprite when it exists and has a frame; null otherwise.
CSprite* UsableSprite(const CInstance* instance) {
  CSprite* s = Sprite_Get(CInstance_CollisionSpriteIndex(instance));
  return s != nullptr && s->num_subimages > 0 ? s : nullptr;
}

// The image index as a frame number, truncated toward zero (saturating).
int32_t Frame(const CInstance* instance) {
  const double f = std::trunc(double{instance->imageIndex});
  if (std::isnan(f)) return 0;
  return static_cast<int32_t>(std::clamp(f, -2147483648.0, 2147483647.0));
}

SpriteRect BoxOf(const CInstance* instance) {
  return {instance->bboxLeft, instance->bboxTop, instance->bboxRight, instance->bboxBottom};
}

// The default mode's rule for rectangles: the overlap [lower, upper] must hold a pixel centre on
// both axes.
bool CoversPixelCentre(float lower, float upper) {
  return std::floor(double{lower} + 0.5) != std::floor(double{upper} + 0.5);
}

// The common rejection of the shape tests for the extent [minX, maxX] x [minY, maxY]: the box
// with the point margin, a gone instance, no usable collision sprite. Returns the sprite or null.
CSprite* PassShapeBox(CInstance* instance, float minX, float minY, float maxX, float maxY) {
  RefreshBox(instance);
  const float e = ShapeMargin();
  if (minX >= instance->bboxRight + e || instance->bboxLeft > maxX ||
      minY >= instance->bboxBottom + e || instance->bboxTop > maxY) {
    return nullptr;
  }
  if (IsGone(instance)) return nullptr;
  return UsableSprite(instance);
}

bool SkeletonInstance(const CInstance* instance) { return instance->skeleton != nullptr; }

}  // namespace

bool CInstance_CollidePoint(CInstance* instance, float px, float py, bool precise) {
  if (instance == nullptr) return false;
  RefreshBox(instance);
  const float e = ShapeMargin();
  if (px >= instance->bboxRight + e || px < instance->bboxLeft ||
      py >= instance->bboxBottom + e || py < instance->bboxTop) {
    return false;
  }
  if (IsGone(instance)) return false;
  CSprite* s = UsableSprite(instance);
  if (s == nullptr) return false;
  if (s->rotated_bbox &&
      !CollisionOBB_ContainsPoint(CollisionOBB_FromInstance(instance), px, py)) {
    return false;
  }
  if (!precise || !s->use_mask) return true;
  // Skeletons are not posed in this runner: no bounding polygons to hit.
  if (SkeletonInstance(instance)) return false;
  return s->CollidePoint(Frame(instance), BoxOf(instance), RoundF(instance->x),
                         RoundF(instance->y), instance->imageXScale, instance->imageYScale,
                         instance->imageAngle, RoundF(px), RoundF(py));
}

bool CInstance_CollideRect(CInstance* instance, float x1, float y1, float x2, float y2,
                           bool precise) {
  if (instance == nullptr) return false;
  const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
  const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
  RefreshBox(instance);
  const float e = BoxMargin();
  if (minX >= instance->bboxRight + e || instance->bboxLeft > maxX ||
      minY >= instance->bboxBottom + e || instance->bboxTop > maxY) {
    return false;
  }
  if (IsGone(instance)) return false;
  CSprite* s = UsableSprite(instance);
  if (s == nullptr) return false;
  if (s->rotated_bbox) {
    CollisionOBB rect;
    rect.corners[0] = {x1, y1};
    rect.corners[1] = {x2, y1};
    rect.corners[2] = {x2, y2};
    rect.corners[3] = {x1, y2};
    if (!CollisionOBB_OverlapsOBB(CollisionOBB_FromInstance(instance), rect)) return false;
  }
  const bool compat = Option_CollisionCompatibility;
  if (precise && (instance->instanceFlags & kInstanceFlagPrecise) != 0) {
    if (SkeletonInstance(instance)) return false;
    const SpriteRect r = compat ? SpriteRect{RoundF(minX), RoundF(minY), RoundF(maxX), RoundF(maxY)}
                                : SpriteRect{minX, minY, maxX, maxY};
    return s->CollideRect(Frame(instance), BoxOf(instance), RoundF(instance->x),
                          RoundF(instance->y), instance->imageXScale, instance->imageYScale,
                          instance->imageAngle, r);
  }
  if (compat) return true;
  return CoversPixelCentre(std::max(minX, instance->bboxLeft),
                           std::min(maxX, instance->bboxRight)) &&
         CoversPixelCentre(std::max(minY, instance->bboxTop),
                           std::min(maxY, instance->bboxBottom));
}

bool CInstance_CollideEllipse(CInstance* instance, float x1, float y1, float x2, float y2,
                              bool precise) {
  if (instance == nullptr) return false;
  const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
  const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
  if (PassShapeBox(instance, minX, minY, maxX, maxY) == nullptr) return false;
  if (Round(x2) == Round(x1) || Round(y1) == Round(y2)) {
    return CInstance_CollideRect(instance, x1, y1, x2, y2, precise);
  }
  const double gx = Round(minX), hx = Round(maxX), gy = Round(minY), hy = Round(maxY);
  const float cx = (x1 + x2) / 2.0f;
  const float cy = (y1 + y2) / 2.0f;
  const float l = instance->bboxLeft, t = instance->bboxTop;
  const float r = instance->bboxRight, b = instance->bboxBottom;
  const bool reaches = (l <= cx && cx <= r) || (t <= cy && cy <= b);
  if (!reaches) {
    const double a = (hx + gx) / 2.0, rx = (hx - gx) / 2.0;
    const double c = (gy + hy) / 2.0, ry = (hy - gy) / 2.0;
    const auto inside = [&](double X, double Y) {
      const double u = (X - a) / rx, v = (Y - c) / ry;
      return u * u + v * v <= 1.0;
    };
    if (!inside(l, t) && !inside(l, b) && !inside(r, t) && !inside(r, b)) return false;
  }
  CSprite* s = UsableSprite(instance);
  if (s == nullptr) return false;
  if (s->rotated_bbox &&
      !CollisionOBB_OverlapsEllipse(CollisionOBB_FromInstance(instance), {cx, cy},
                                    std::fabs(x1 - x2) / 2.0f, std::fabs(y2 - y1) / 2.0f)) {
    return false;
  }
  if (!precise || (instance->instanceFlags & kInstanceFlagPrecise) == 0) return true;
  if (SkeletonInstance(instance)) return false;
  const SpriteRect bounds{static_cast<float>(gx), static_cast<float>(gy), static_cast<float>(hx),
                          static_cast<float>(hy)};
  return s->CollideEllipse(Frame(instance), BoxOf(instance), RoundF(instance->x),
                           RoundF(instance->y), instance->imageXScale, instance->imageYScale,
                           instance->imageAngle, bounds);
}

bool CInstance_CollideLine(CInstance* instance, float x1, float y1, float x2, float y2,
                           bool precise) {
  if (instance == nullptr) return false;
  if (PassShapeBox(instance, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                   std::max(y1, y2)) == nullptr) {
    return false;
  }
  const float e = ShapeMargin();
  const float l = instance->bboxLeft;
  const float rp = instance->bboxRight + e;
  const float bp = instance->bboxBottom + e;
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // The box rejection leaves x1 < R' and x2 >= L, so each clip below divides by x2 - x1 > 0.
  if (l > x1) {
    y1 += (l - x1) * (y2 - y1) / (x2 - x1);
    x1 = l;
  }
  float ye = y2;
  if (rp < x2) ye = y2 + (rp - x2) * (y2 - y1) / (x2 - x1);
  const float xe = std::min(rp, x2);
  if ((instance->bboxTop > y1 && instance->bboxTop > ye) || (bp <= y1 && bp <= ye)) return false;
  CSprite* s = UsableSprite(instance);
  if (s == nullptr) return false;
  if (s->rotated_bbox &&
      !CollisionOBB_OverlapsLine(CollisionOBB_FromInstance(instance), x1, y1, xe, ye)) {
    return false;
  }
  if (!precise || (instance->instanceFlags & kInstanceFlagPrecise) == 0) return true;
  if (SkeletonInstance(instance)) return false;
  return s->CollideLine(Frame(instance), BoxOf(instance), RoundF(instance->x),
                        RoundF(instance->y), instance->imageXScale, instance->imageYScale,
                        instance->imageAngle, RoundF(x1), RoundF(y1), RoundF(xe), RoundF(ye));
}

bool CInstance_CollideInstance(CInstance* a, CInstance* b, bool refreshBoxes) {
  if (a == nullptr || b == nullptr || a == b) return false;
  if (IsGone(a) || IsGone(b)) return false;
  if (CInstance_GetSkeleton(a) != nullptr && a->maskIndex < 0) {
    return CInstance_CollideSkeleton(a, b, true);
  }
  if (CInstance_GetSkeleton(b) != nullptr && b->maskIndex < 0) {
    return CInstance_CollideSkeleton(b, a, true);
  }
  if (refreshBoxes) {
    RefreshBox(b);
    RefreshBox(a);
  }
  const float e = BoxMargin();
  if (b->bboxLeft >= a->bboxRight + e || a->bboxLeft >= b->bboxRight + e ||
      b->bboxTop >= a->bboxBottom + e || a->bboxTop >= b->bboxBottom + e) {
    return false;
  }
  CSprite* sa = UsableSprite(a);
  CSprite* sb = UsableSprite(b);
  if (sa == nullptr || sb == nullptr) return false;
  if ((sa->rotated_bbox || sb->rotated_bbox) &&
      !CollisionOBB_OverlapsOBB(CollisionOBB_FromInstance(a), CollisionOBB_FromInstance(b))) {
    return false;
  }
  const bool compat = Option_CollisionCompatibility;
  if (sa->use_mask || sb->use_mask) {
    const auto test = compat ? &CSprite::CollideSpriteOption : &CSprite::CollideSprite;
    return (sa->*test)(Frame(a), BoxOf(a), a->x, a->y, a->imageXScale, a->imageYScale,
                       a->imageAngle, sb, Frame(b), BoxOf(b), b->x, b->y, b->imageXScale,
                       b->imageYScale, b->imageAngle);
  }
  if (compat) return true;
  return CoversPixelCentre(std::max(a->bboxLeft, b->bboxLeft),
                           std::min(a->bboxRight, b->bboxRight)) &&
         CoversPixelCentre(std::max(a->bboxTop, b->bboxTop),
                           std::min(a->bboxBottom, b->bboxBottom));
}

bool CInstance_CollideSkeleton(CInstance* skeleton, CInstance* other, bool precise) {
  if (skeleton == nullptr || other == nullptr) return false;
  RefreshBox(skeleton);
  RefreshBox(other);
  const float e = ShapeMargin();
  if (other->bboxLeft >= skeleton->bboxRight + e || skeleton->bboxLeft >= other->bboxRight + 1 ||
      other->bboxTop >= skeleton->bboxBottom + e || skeleton->bboxTop >= other->bboxBottom + 1) {
    return false;
  }
  CSprite* so = UsableSprite(other);
  if (so == nullptr) return false;
  const CSprite* ss = Sprite_Get(skeleton->spriteIndex);
  if (!precise || ((ss == nullptr || !ss->use_mask) && !so->use_mask)) return true;
  // The skeleton's polygons would be tested here; unposed skeletons have none.
  return false;
}
