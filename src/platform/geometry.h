// Plain 2-D tests shared by the collision code, the sprite code and the geometry built-ins. All
// in single precision, with the boundary rules the game scripts rely on (see each function).
#pragma once

// Whether (px, py) lies in the triangle (x1, y1), (x2, y2), (x3, y3), by barycentric
// coordinates u (towards corner 3) and v (towards corner 2) from corner 1: inside when u >= 0,
// v >= 0 and u + v < 1. So the two edges meeting at corner 1 count as inside and the edge
// opposite it as outside. A degenerate triangle contains nothing.
bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3,
                     float y3);
