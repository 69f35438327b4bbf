// The six collision tests of an instance against a shape (a point, a rectangle, an ellipse, a
// line, another instance, a skeleton instance), each a cascade from cheap to exact: refresh a
// dirty bounding box, reject on the box (with the mode's margin), reject a gone instance or one
// without a usable collision sprite, the oriented-box test for rotated-rectangle sprites, the
// per-pixel mask test when precise collision is asked for, and otherwise (default mode) the
// pixel-centre rule on the overlap of the boxes. No test reports errors: anything degenerate
// answers false. A dirty box is recomputed by the test that meets it and the instance listed as
// moved, so the collision tree takes the new box at its next refresh and is never changed under
// a running search. Main thread only; the oriented-box helpers allocate nothing.
#pragma once

#include <array>

class CInstance;

// ---- Oriented box ----

// The instance's collision box rotated by image_angle and placed in the room: corners in the
// cyclic order (left, top), (right, top), (right, bottom), (left, bottom) of the local box. It
// lies half a pixel up and left of the axis-aligned box.
struct CollisionOBB {
  std::array<float, 2> corners[4] = {};
};

// The oriented box of the instance's collision sprite (all corners at (x - 0.5, y - 0.5) when it
// has none).
CollisionOBB CollisionOBB_FromInstance(const CInstance* instance);
// Separating-axis tests on the four edge normals; touching boxes are apart.
bool CollisionOBB_OverlapsOBB(const CollisionOBB& a, const CollisionOBB& b);
// The ellipse of radii (rx, ry) about 'centre', squashed into a circle; only the box's two axes
// are tried, so a circle just beyond a corner can answer true.
bool CollisionOBB_OverlapsEllipse(const CollisionOBB& box, std::array<float, 2> centre, float rx,
                                  float ry);
// The segment (x1, y1)-(x2, y2) on the box's two axes and the segment's normal.
bool CollisionOBB_OverlapsLine(const CollisionOBB& box, float x1, float y1, float x2, float y2);
// Strictly inside: a point on an edge is outside.
bool CollisionOBB_ContainsPoint(const CollisionOBB& box, float px, float py);

// ---- Instance tests ----

// The point (px, py) against the instance; a point on the box's left or top edge is inside, one
// on its right or bottom edge (default mode) outside.
bool CInstance_CollidePoint(CInstance* instance, float px, float py, bool precise);
// The rectangle of the two corners (any order).
bool CInstance_CollideRect(CInstance* instance, float x1, float y1, float x2, float y2,
                           bool precise);
// The ellipse inscribed in the rectangle of the two corners; a flat one is a rectangle.
bool CInstance_CollideEllipse(CInstance* instance, float x1, float y1, float x2, float y2,
                              bool precise);
// The segment (x1, y1)-(x2, y2).
bool CInstance_CollideLine(CInstance* instance, float x1, float y1, float x2, float y2,
                           bool precise);
// Two instances: false for the same one or a destroyed one (a deactivated one still answers);
// per-pixel whenever either collision sprite is precise. 'refreshBoxes' recomputes dirty boxes
// first (the collision event pass refreshes them itself and passes false).
bool CInstance_CollideInstance(CInstance* a, CInstance* b, bool refreshBoxes);
// A skeleton instance against another instance, through the skeleton's bounds. Skeletons are
// not posed in this runner and have no bounding polygons: the boxes answer unless a precise
// test is asked for, which then finds nothing.
bool CInstance_CollideSkeleton(CInstance* skeleton, CInstance* other, bool precise);
