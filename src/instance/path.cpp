// Straight-segment paths: each point's distance from the start is kept, so a position is found
// by a binary search over the distances and a linear blend within one segment.
#include "instance/path.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

std::vector<std::unique_ptr<CPath>>& Paths() {
  static std::vector<std::unique_ptr<CPath>> paths;
  return paths;
}

}  // namespace

CPath::CPath(std::vector<PathPoint> points) : m_Points(std::move(points)) {
  m_Distance.reserve(m_Points.size());
  float total = 0.0f;
  for (size_t i = 0; i < m_Points.size(); ++i) {
    if (i > 0) {
      total += std::hypot(m_Points[i].x - m_Points[i - 1].x, m_Points[i].y - m_Points[i - 1].y);
    }
    m_Distance.push_back(total);
  }
  m_Length = total;
}

PathPoint CPath::GetPosition(float t) const {
  if (m_Points.empty()) return PathPoint{};
  if (!(t > 0.0f) || m_Length <= 0.0f) return m_Points.front();
  if (t >= 1.0f) return m_Points.back();
  const float d = t * m_Length;
  const size_t hi = static_cast<size_t>(
      std::upper_bound(m_Distance.begin(), m_Distance.end(), d) - m_Distance.begin());
  if (hi >= m_Points.size()) return m_Points.back();
  const size_t lo = hi - 1;
  const float span = m_Distance[hi] - m_Distance[lo];
  const float f = span > 0.0f ? (d - m_Distance[lo]) / span : 0.0f;
  const PathPoint& a = m_Points[lo];
  const PathPoint& b = m_Points[hi];
  return PathPoint{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f,
                   a.speed + (b.speed - a.speed) * f};
}

const CPath* Path_Get(int32_t index) {
  const auto& paths = Paths();
  if (index < 0 || static_cast<size_t>(index) >= paths.size()) return nullptr;
  return paths[static_cast<size_t>(index)].get();
}

int32_t Path_Add(std::vector<PathPoint> points) {
  Paths().push_back(std::make_unique<CPath>(std::move(points)));
  return static_cast<int32_t>(Paths().size()) - 1;
}

void Path_FreeAll() { Paths().clear(); }
