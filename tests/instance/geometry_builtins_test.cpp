// The geometry built-ins called as a game calls them (argument values in, a real out): the
// boundary rules of each test as tables, random shapes against Boost.Geometry away from exact
// contact (where the two disagree by design), and the two distances from an instance's box.
#include <gtest/gtest.h>

#include <boost/geometry/algorithms/correct.hpp>
#include <boost/geometry/algorithms/covered_by.hpp>
#include <boost/geometry/algorithms/intersects.hpp>
#include <boost/geometry/algorithms/within.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "instance/geometry_builtins.h"
#include "instance/instance_id_map.h"
#include "instance/instance_list.h"
#include "instance_fixture.h"
#include "support/values.h"
#include "value/instance.h"

namespace geometry_builtins_test {

namespace {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BBox = bg::model::box<BPoint>;
using BPolygon = bg::model::polygon<BPoint, false, true>;  // either winding is fine for the tests

using Handler = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// Passes the values as real arguments in the given order and returns the real result. A null self
// stands for a caller that is not an instance, and the second instance argument is null in every
// call.
double Call(Handler handler, const std::vector<double>& values, CInstance* self = nullptr) {
  std::vector<RValue> args;
  for (double v : values) args.push_back(test::Real(v));
  RValue result{};
  handler(result, self, nullptr, static_cast<int32_t>(args.size()), args.data());
  EXPECT_EQ(result.kind, kKindReal);
  return result.val;
}

struct GeometryCase {
  const char* what;
  std::vector<double> args;
  // Point tests give 0 or 1. Shape tests give 0 for apart, 1 for the first shape lying in the
  // second and 2 for any other contact.
  double want;
};

void RunCases(Handler handler, const std::vector<GeometryCase>& cases) {
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(handler, c.args), c.want);
  }
}

// The rows fit weights measured from corner 1, each at least 0, with a sum below 1. Point (2, 3)
// has weights 0.2 and 0.3, sum 0.5, so it is inside; (5, 5) has 0.5 and 0.5, sum 1, so the
// opposite edge and its two corners are out.
TEST(GeometryBuiltins, PointInTriangleEdges) {
  // Corner 1 at the origin, corner 2 at (10, 0), corner 3 at (0, 10).
  const std::vector<double> t = {0, 0, 10, 0, 0, 10};
  auto with = [&](double x, double y) {
    std::vector<double> v = {x, y};
    v.insert(v.end(), t.begin(), t.end());
    return v;
  };
  // The flat triangle spells out its own eight arguments because the helper adds the fixed
  // corners. Its point lies on the common line and still gives 0.
  RunCases(F_PointInTriangle, {
      {"inside", with(2, 3), 1},
      {"edge from corner 1 to corner 2", with(5, 0), 1},
      {"edge from corner 1 to corner 3", with(0, 5), 1},
      {"edge opposite corner 1", with(5, 5), 0},
      {"corner 1", with(0, 0), 1},
      {"corner 2 lies on the opposite edge", with(10, 0), 0},
      {"outside beyond the opposite edge", with(6, 6), 0},
      {"outside before corner 1", with(-1, 2), 0},
      {"flat triangle", {1, 1, 0, 0, 2, 2, 4, 4}, 0},
  });
}

TEST(GeometryBuiltins, PointInRectangleKeepsCornerOrder) {
  // The corners are used as given, so the reversed rectangle asks for 5 to be at least 10 and at
  // most 0, which no point meets. The rectangle-in-rectangle test below accepts reversed corners.
  RunCases(F_PointInRectangle, {
      {"inside", {5, 5, 0, 0, 10, 10}, 1},
      {"on the left edge", {0, 5, 0, 0, 10, 10}, 1},
      {"on the far corner", {10, 10, 0, 0, 10, 10}, 1},
      {"past the right edge", {10.001, 5, 0, 0, 10, 10}, 0},
      {"corners given the other way round", {5, 5, 10, 10, 0, 0}, 0},
  });
}

TEST(GeometryBuiltins, PointInCircleIncludesTheCircle) {
  // The limit is exact in whole numbers: 36 + 64 equals 10 squared, while 8.01 gives 100.1601 and
  // falls outside.
  RunCases(F_PointInCircle, {
      {"centre", {3, 4, 3, 4, 1}, 1},
      {"on the circle", {6, 8, 0, 0, 10}, 1},
      {"just outside", {6, 8.01, 0, 0, 10}, 0},
      {"zero radius at the centre", {1, 1, 1, 1, 0}, 1},
  });
}

TEST(GeometryBuiltins, RectangleInRectangle) {
  // Containment is one-sided: the source in the destination gives 1, the reverse gives 2. In the
  // crossing rows neither rectangle has a corner inside the other, so looking at corners alone
  // would wrongly report them as apart.
  RunCases(F_RectangleInRectangle, {
      {"contained", {2, 2, 4, 4, 0, 0, 10, 10}, 1},
      {"equal counts as contained", {0, 0, 10, 10, 0, 0, 10, 10}, 1},
      {"source corners reversed", {4, 4, 2, 2, 10, 10, 0, 0}, 1},
      {"one corner inside", {8, 8, 12, 12, 0, 0, 10, 10}, 2},
      {"destination inside the source", {0, 0, 10, 10, 2, 2, 4, 4}, 2},
      {"sharing only an edge", {10, 0, 20, 10, 0, 0, 10, 10}, 2},
      {"crossing without a corner inside", {-5, 4, 15, 6, 4, -5, 6, 15}, 2},
      {"crossing the other way", {4, -5, 6, 15, -5, 4, 15, 6}, 2},
      {"apart", {11, 0, 20, 10, 0, 0, 10, 10}, 0},
      {"above", {0, -5, 10, -1, 0, 0, 10, 10}, 0},
  });
}

TEST(GeometryBuiltins, RectangleInCircle) {
  // Corner (3, 4) is exactly 5 from the centre and still counts as within. Corner (4, 4) is about
  // 5.66 away, which turns 1 into 2. For the last two rows the nearest points are (6, 6), about
  // 8.49 away, and (5, 0), exactly 5 away, so only the second touches.
  RunCases(F_RectangleInCircle, {
      {"every corner within the radius", {-3, -3, 3, 3, 0, 0, 5}, 1},
      {"corners exactly on the circle", {-3, -4, 3, 4, 0, 0, 5}, 1},
      {"one corner reaching outside", {-3, -3, 4, 4, 0, 0, 5}, 2},
      {"circle inside a large rectangle", {-100, -100, 100, 100, 0, 0, 5}, 2},
      {"nearest point beyond the radius", {6, 6, 10, 10, 0, 0, 5}, 0},
      {"nearest point on the circle", {5, -1, 9, 1, 0, 0, 5}, 2},
  });
}

TEST(GeometryBuiltins, RectangleInTriangle) {
  const std::vector<double> t = {0, 0, 100, 0, 0, 100};
  // The rectangle comes first in the argument list and the triangle after it. The parameter is
  // taken by value, so appending leaves the caller's list alone.
  auto with = [&](std::vector<double> r) {
    r.insert(r.end(), t.begin(), t.end());
    return r;
  };
  // The long edge is where x + y = 100. Corner (40, 40) sums to 80 and is inside, (60, 60) sums to
  // 120 and is outside, and (50, 50) lies on the edge, which here counts as apart, just as the
  // point test leaves out that edge.
  RunCases(F_RectangleInTriangle, {
      {"inside", with({10, 10, 20, 20}), 1},
      {"one corner inside", with({40, 40, 60, 60}), 2},
      {"triangle inside the rectangle", with({-10, -10, 200, 200}), 2},
      {"crossing an edge with no corner inside", with({-10, 10, 110, 20}), 2},
      {"past the long edge", with({60, 60, 80, 80}), 0},
      {"touching the long edge from outside counts as apart", with({50, 50, 60, 60}), 0},
      {"left of the triangle", with({-20, 10, -5, 20}), 0},
  });
}

// ---- Random shapes against Boost.Geometry ----

class RandomShapes {
 public:
  // A fixed seed repeats the same shapes from run to run. The standard leaves the distribution's
  // algorithm open, so another standard library may draw different ones.
  explicit RandomShapes(uint32_t seed) : rng_(seed) {}
  // Whole and half values keep the single-precision arguments exact.
  double Coordinate() { return std::uniform_int_distribution<int>(-200, 200)(rng_) / 2.0; }

 private:
  std::mt19937 rng_;
};

BPolygon Triangle(const double (&p)[6]) {
  BPolygon poly;
  // Index 0 comes round again because the polygon type has closed rings, whose last point equals
  // the first.
  for (int i : {0, 2, 4, 0}) bg::append(poly.outer(), BPoint(p[i], p[i + 1]));
  // Random corners may run either way round, and Boost expects the winding its polygon type
  // declares, so the ring is reversed where needed.
  bg::correct(poly);
  return poly;
}

BPolygon Rectangle(double x1, double y1, double x2, double y2) {
  BPolygon poly;
  bg::append(poly.outer(), BPoint(x1, y1));
  bg::append(poly.outer(), BPoint(x2, y1));
  bg::append(poly.outer(), BPoint(x2, y2));
  bg::append(poly.outer(), BPoint(x1, y2));
  bg::append(poly.outer(), BPoint(x1, y1));
  bg::correct(poly);
  return poly;
}

double Area(const double (&p)[6]) {
  // Half the absolute cross product of the two sides from the first corner, so the winding does
  // not matter. Corners (0, 0), (10, 0), (0, 10) give 50, well under the 500 that the random tests
  // require.
  return std::abs((p[2] - p[0]) * (p[5] - p[1]) - (p[4] - p[0]) * (p[3] - p[1])) / 2;
}

// Distance from the point to the segment a-b.
double SegmentDistance(const BPoint& p, const BPoint& a, const BPoint& b) {
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double len = dx * dx + dy * dy;
  // This is the place of the foot of the perpendicular along a-b, 0 at a and 1 at b. A segment of
  // no length uses a itself and avoids dividing by zero.
  double t = len > 0 ? ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len : 0;
  // Beyond an end the nearest point is that end. For (13, 4) against (0, 0)-(10, 0) the value 1.3
  // becomes 1, and the distance is 5, not 4.
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x() - (a.x() + t * dx), p.y() - (a.y() + t * dy));
}

// Distance from the point to the nearest edge of the polygon.
double EdgeDistance(const BPolygon& poly, const BPoint& point) {
  double best = 1e30;
  const auto& ring = poly.outer();
  // Consecutive points give all the edges only because the ring is closed; an open ring would lose
  // its last edge. Writing i + 1 also keeps an empty ring from wrapping the unsigned size.
  for (size_t i = 0; i + 1 < ring.size(); ++i) {
    best = std::min(best, SegmentDistance(point, ring[i], ring[i + 1]));
  }
  return best;
}

TEST(GeometryBuiltins, PointInTriangleMatchesBoostAwayFromEdges) {
  RandomShapes r(51);
  int checked = 0;
  for (int n = 0; n < 4000; ++n) {
    double t[6];
    for (double& v : t) v = r.Coordinate();
    // Flat and very small triangles are left out; the table test covers the flat case.
    if (Area(t) < 500) continue;
    const BPoint p(r.Coordinate(), r.Coordinate());
    const BPolygon tri = Triangle(t);
    // On an edge the two differ: the built-in includes two of the three edges, Boost's within
    // includes none.
    if (EdgeDistance(tri, p) < 0.05) continue;
    ++checked;
    const double want = bg::within(p, tri) ? 1 : 0;
    ASSERT_EQ(Call(F_PointInTriangle, {p.x(), p.y(), t[0], t[1], t[2], t[3], t[4], t[5]}), want)
        << "point " << p.x() << "," << p.y();
  }
  // Guards against the skips above growing until the loop compares almost nothing.
  EXPECT_GT(checked, 1000);
}

// Boost's answer for two shapes known to be apart from each other's boundary: 1 when the first
// lies in the second, 2 when they meet otherwise, 0 apart.
template <typename A, typename B>
double Relation(const A& a, const B& b) {
  // Containment has to be asked first, because a contained shape also intersects and would
  // otherwise come out as 2.
  if (bg::covered_by(a, b)) return 1;
  return bg::intersects(a, b) ? 2 : 0;
}

TEST(GeometryBuiltins, RectangleTestsMatchBoostAwayFromContact) {
  RandomShapes r(5115);
  int checked = 0;
  for (int n = 0; n < 4000; ++n) {
    // Source and destination coordinates on different half-grids never touch exactly: the
    // source on odd quarters, the destination on whole and half values.
    const double sx1 = r.Coordinate() + 0.25, sy1 = r.Coordinate() + 0.25;
    const double sx2 = r.Coordinate() + 0.25, sy2 = r.Coordinate() + 0.25;
    const double dx1 = r.Coordinate(), dy1 = r.Coordinate();
    const double dx2 = r.Coordinate(), dy2 = r.Coordinate();
    // Equal coordinates would make a rectangle without width or height, which is left out of the
    // comparison.
    if (sx1 == sx2 || sy1 == sy2 || dx1 == dx2 || dy1 == dy2) continue;
    // Boost's box needs its minimum corner first, so the coordinates are sorted here. The built-in
    // below gets them unsorted, which also tests reversed corners.
    const BBox s(BPoint(std::min(sx1, sx2), std::min(sy1, sy2)),
                 BPoint(std::max(sx1, sx2), std::max(sy1, sy2)));
    const BBox d(BPoint(std::min(dx1, dx2), std::min(dy1, dy2)),
                 BPoint(std::max(dx1, dx2), std::max(dy1, dy2)));
    ++checked;
    ASSERT_EQ(Call(F_RectangleInRectangle, {sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2}),
              Relation(s, d))
        << sx1 << "," << sy1 << " " << sx2 << "," << sy2 << " in " << dx1 << "," << dy1 << " "
        << dx2 << "," << dy2;
  }
  EXPECT_GT(checked, 3000);
}

TEST(GeometryBuiltins, RectangleInTriangleMatchesBoostAwayFromContact) {
  RandomShapes r(8);
  int checked = 0;
  for (int n = 0; n < 6000; ++n) {
    double t[6];
    for (double& v : t) v = r.Coordinate();
    if (Area(t) < 500) continue;
    const double x1 = std::min(r.Coordinate(), 90.0), y1 = std::min(r.Coordinate(), 90.0);
    // The sizes run from 1 to 51, so these rectangles are never empty or reversed, and the quarter
    // steps stay exact in single precision.
    const double x2 = x1 + 1 + std::abs(r.Coordinate()) / 2, y2 = y1 + 1 + std::abs(r.Coordinate()) / 2;
    const BPolygon rect = Rectangle(x1, y1, x2, y2);
    const BPolygon tri = Triangle(t);
    // Skip shapes that come within a hair of touching: a corner of one near an edge of the
    // other decides nothing about the rules being tested here.
    bool near = false;
    // Where two edges do not cross, their closest approach is at an end of one of them, so testing
    // the corners of both shapes finds every near contact.
    for (const BPoint& p : rect.outer()) near = near || EdgeDistance(tri, p) < 0.05;
    for (const BPoint& p : tri.outer()) near = near || EdgeDistance(rect, p) < 0.05;
    if (near) continue;
    ++checked;
    ASSERT_EQ(Call(F_RectangleInTriangle, {x1, y1, x2, y2, t[0], t[1], t[2], t[3], t[4], t[5]}),
              Relation(rect, tri))
        << x1 << "," << y1 << " " << x2 << "," << y2;
  }
  EXPECT_GT(checked, 3000);
}

// ---- Distances from the caller's box ----

class GeometryDistanceTest : public test::InstanceTest {
 protected:
  // An instance with the box (l, t)..(r, b), up to date, linked into the current room's list.
  CInstance* Boxed(float l, float t, float r, float b, int32_t id) {
    CInstance* instance = Make(l, t, id);
    instance->bboxLeft = l;
    instance->bboxTop = t;
    instance->bboxRight = r;
    instance->bboxBottom = b;
    // With the flag left set, the box would be recomputed from the position on first use and the
    // values above would be lost.
    instance->instanceFlags &= ~kInstanceFlagBBoxDirty;
    ActiveList_Append(&list_, instance);
    // The tests look instances up both through the room's list and by id, so the new one is
    // entered in both.
    InstanceIdMap_Add(instance);
    return instance;
  }
  void SetUp() override {
    InstanceTest::SetUp();
    ActiveList_SetCurrent(&list_);
  }
};

TEST_F(GeometryDistanceTest, DistanceToObjectAloneIsAMillion) {
  CInstance* self = Boxed(0, 0, 10, 10, 100001);
  // The caller is the only instance and is not measured against itself, neither through -3 nor
  // through its own id. The million stands for nothing found.
  EXPECT_EQ(Call(F_DistanceToObject, {-3}, self), 1000000);
  EXPECT_EQ(Call(F_DistanceToObject, {100001}, self), 1000000);
  EXPECT_EQ(Call(F_DistanceToObject, {100777}, self), 1000000);  // no such instance
}

TEST_F(GeometryDistanceTest, DistanceToObjectTakesTheNearestWholeGap) {
  CInstance* self = Boxed(0, 0, 10, 10, 100001);
  // Gaps run from the caller's edges at 0 and 10: 15.7 - 10 = 5.7 gives 5, a gap of 3.5 to the
  // left gives 3, and 3 across with 4 down gives 5.
  const struct {
    const char* what;
    float l, t, r, b;
    double want;
  } cases[] = {
      {"to the right, gap truncated", 15.7f, 0, 20, 10, 5},
      {"to the left, gap truncated toward zero", -20, 2, -3.5f, 4, 3},
      {"diagonal", 13, 14, 20, 20, 5},
      {"below and overlapping in x", 5, 12.9f, 8, 15, 2},
      {"overlapping", 5, 5, 15, 15, 0},
  };
  int32_t id = 100010;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CInstance* other = Boxed(c.l, c.t, c.r, c.b, ++id);
    EXPECT_EQ(Call(F_DistanceToObject, {-3}, self), c.want);
    EXPECT_EQ(Call(F_DistanceToObject, {static_cast<double>(id)}, self), c.want);
    other->instanceFlags |= kInstanceFlagDeactivated;  // gone: no longer counted
    EXPECT_EQ(Call(F_DistanceToObject, {-3}, self), 1000000);
    // Leaves the caller alone in the list again, so the next case measures only its own box.
    ActiveList_Unlink(&list_, other);
  }
  // With several, the nearest wins.
  Boxed(40, 0, 50, 10, 100003);
  Boxed(0, 17, 10, 20, 100004);
  Boxed(-30, -30, -20, -20, 100005);
  // The gaps are 30 to the right, 7 below and about 28.28 diagonally, and the smallest is neither
  // the first nor the last one added.
  EXPECT_EQ(Call(F_DistanceToObject, {-3}, self), 7);
}

TEST_F(GeometryDistanceTest, DistanceToPointMeasuresFromTheBox) {
  CInstance* self = Boxed(0, 0, 10, 20, 100001);
  // Unlike the distance to an object, this one keeps its fraction, as the 2.5 shows. For (13, 24)
  // the gaps are 3 and 4 past the corner (10, 20), which gives 5.
  const struct {
    const char* what;
    double x, y, want;
  } cases[] = {
      {"inside", 5, 5, 0}, {"on the edge", 10, 20, 0}, {"below right", 13, 24, 5},
      {"above left", -3, -4, 5}, {"beside", 5, -2.5, 2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(Call(F_DistanceToPoint, {c.x, c.y}, self), c.want);
  }
}

// A box left out of date is recomputed before measuring: an instance without a sprite has the
// point box at its position.
TEST_F(GeometryDistanceTest, DirtyBoxIsRefreshedFirst) {
  CInstance* self = Boxed(0, 0, 10, 10, 100001);
  self->x = 100.0f;
  self->y = 100.0f;
  // Writing x and y directly does not mark the box as out of date, so the test sets the flag
  // itself.
  self->instanceFlags |= kInstanceFlagBBoxDirty;
  // Measured from the new point box at (100, 100) the gaps are 3 and 4. The old box would give
  // gaps of 93 and 94, a distance of about 132.
  EXPECT_DOUBLE_EQ(Call(F_DistanceToPoint, {103, 104}, self), 5);
}

// A caller that is not an instance (null here) has no box.
TEST(GeometryBuiltins, DistancesWithoutAnInstance) {
  // The two fall back differently: the point distance gives 0, while the object distance gives the
  // same million as when nothing is found.
  EXPECT_EQ(Call(F_DistanceToPoint, {3, 4}), 0);
  EXPECT_EQ(Call(F_DistanceToObject, {-3}), 1000000);
}

}  // namespace

}  // namespace geometry_builtins_test
