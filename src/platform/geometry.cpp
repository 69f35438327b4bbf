// Plain 2-D tests. Single precision throughout, as every caller passes floats and the boundary
// rules below are defined on float results.
#include "platform/geometry.h"

bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3,
                     float y3) {
  const float ax = x3 - x1, ay = y3 - y1;
  const float bx = x2 - x1, by = y2 - y1;
  const float cx = px - x1, cy = py - y1;
  const float aa = ax * ax + ay * ay;
  const float ab = ax * bx + ay * by;
  const float ac = ax * cx + ay * cy;
  const float bb = bx * bx + by * by;
  const float bc = bx * cx + by * cy;
  const float denominator = aa * bb - ab * ab;
  // A flat triangle would divide by zero; its u and v would be infinite or NaN, which never
  // pass the tests below, so the answer is the same.
  if (denominator == 0.0f) return false;
  const float inv = 1.0f / denominator;
  const float u = (bb * ac - ab * bc) * inv;
  const float v = (aa * bc - ab * ac) * inv;
  return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}
