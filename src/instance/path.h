// The least path table the path step needs until the path loader exists: paths of straight
// segments between points, each point with its speed factor (100 = the instance's path speed),
// named by their index in the table. A position t in [0, 1] is a fraction of the path's length.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct PathPoint {
  float x = 0.0f;
  float y = 0.0f;
  float speed = 100.0f;
};

class CPath {
 public:
  explicit CPath(std::vector<PathPoint> points);

  // Total length of the segments.
  float GetLength() const { return m_Length; }
  // The point at fraction t (clamped to [0, 1]), its speed factor interpolated; the origin with
  // speed 100 for a path without points.
  PathPoint GetPosition(float t) const;
  float GetX(float t) const { return GetPosition(t).x; }
  float GetY(float t) const { return GetPosition(t).y; }

 private:
  std::vector<PathPoint> m_Points;
  std::vector<float> m_Distance;  // distance from the first point to each point
  float m_Length = 0.0f;
};

// The path of index 'index', or null when it names none.
const CPath* Path_Get(int32_t index);
// Appends a path and returns its index.
int32_t Path_Add(std::vector<PathPoint> points);
// Forgets every path.
void Path_FreeAll();
