// The line test of the collision tree and the two searches of the upkeep's tree. The tree itself
// is a template (rtree.h), so that the event pass's search inlines its callback.
#include "instance/rtree.h"

#include "instance/collision_upkeep.h"

// The segment is taken from left to right. Rectangles count as inclusive whole-pixel boxes: the
// segment must start before r + 1 and reach l, and on the part of it clipped to [l, r] some
// point must lie in [t, b + 1).
bool RTree_LineHitsRect(float x1, float y1, float x2, float y2, const RTreeRect& rect) {
  if (x2 < x1) {
    const float tx = x1;
    x1 = x2;
    x2 = tx;
    const float ty = y1;
    y1 = y2;
    y2 = ty;
  }
  const float l = rect.minX;
  const float t = rect.minY;
  const float r = rect.maxX;
  const float b = rect.maxY;
  const float lowY = y1 < y2 ? y1 : y2;
  const float highY = y1 < y2 ? y2 : y1;
  if (x1 >= r + 1.0f || x2 < l || lowY >= b + 1.0f || t > highY) return false;
  const float dx = x2 - x1;
  if (dx == 0.0f) return true;  // vertical: the y range already meets [t, b + 1)
  const float dy = y2 - y1;
  const float leftY = x1 < l ? y1 + (l - x1) * dy / dx : y1;
  const float rightY = r < x2 ? y1 + (r - x1) * dy / dx : y2;
  if (leftY < t && rightY < t) return false;
  if (leftY >= b + 1.0f && rightY >= b + 1.0f) return false;
  return true;
}

int32_t Collision_QueryArea(const RTreeRect& rect, bool (*callback)(CInstance*, void*), void* userData) {
  const CollisionTree* tree = Collision_Tree();
  if (tree == nullptr) return 0;
  if (callback == nullptr) return tree->Search(rect, [](CInstance*) { return true; });
  return tree->Search(rect, [&](CInstance* instance) { return callback(instance, userData); });
}

int32_t Collision_QueryLine(float x1, float y1, float x2, float y2,
                            bool (*callback)(CInstance*, void*, const RTreeRect&), void* userData) {
  const CollisionTree* tree = Collision_Tree();
  if (tree == nullptr) return 0;
  if (callback == nullptr) return tree->SearchLine(x1, y1, x2, y2, [](CInstance*, const RTreeRect&) { return true; });
  return tree->SearchLine(x1, y1, x2, y2, [&](CInstance* instance, const RTreeRect& box) {
    return callback(instance, userData, box);
  });
}
