// The oriented-box tests and the instance line test against Boost.Geometry on random shapes.
// Cases within a small distance of touching are left out: there the rules differ on purpose
// (touching counts as apart here, as together for Boost); the touching cases are tested on their
// own in collision_tests_test.cpp and below.
#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/geometries/segment.hpp>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "instance/collision_tests.h"
#include "instance/instance_box.h"
#include "instance/instance_sprite.h"
#include "instance_fixture.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "value/instance.h"

namespace collision_oracle_test {

namespace {

namespace bg = boost::geometry;
using Point = bg::model::d2::point_xy<double>;
using Polygon = bg::model::polygon<Point, true, true>;  // clockwise in y-down = any closed ring
using Segment = bg::model::segment<Point>;
using Box = bg::model::box<Point>;

constexpr double kMargin = 0.01;  // closer than this to touching: left out
constexpr int kRounds = 4000;

CollisionOBB RandomBox(std::mt19937& rng) {
  std::uniform_real_distribution<float> pos(-50, 50), half(0.5f, 20), turn(0, 360);
  const float cx = pos(rng), cy = pos(rng), hw = half(rng), hh = half(rng);
  const float a = turn(rng) * 3.1415927f / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  const float u[4] = {-hw, hw, hw, -hw}, v[4] = {-hh, -hh, hh, hh};
  CollisionOBB box;
  for (int i = 0; i < 4; ++i) box.corners[i] = {cx + c * u[i] - s * v[i], cy + s * u[i] + c * v[i]};
  return box;
}

Polygon ToPolygon(const CollisionOBB& box, double xFactor = 1.0) {
  Polygon p;
  for (const auto& c : box.corners) bg::append(p.outer(), Point(c[0] * xFactor, c[1]));
  bg::append(p.outer(), Point(box.corners[0][0] * xFactor, box.corners[0][1]));
  bg::correct(p);
  return p;
}

// A segment that misses the polygon by less than the margin, or runs inside it for less.
bool NearTouching(const Segment& seg, const Polygon& poly) {
  if (!bg::intersects(seg, poly)) return bg::distance(seg, poly) < kMargin;
  bg::model::linestring<Point> line{seg.first, seg.second};
  std::vector<bg::model::linestring<Point>> inside;
  bg::intersection(line, poly, inside);
  double length = 0;
  for (const auto& l : inside) length += bg::length(l);
  return length < kMargin;
}

TEST(CollisionOracle, OrientedBoxesOverlapAsPolygonsDo) {
  std::mt19937 rng(51);
  int compared = 0, overlapping = 0;
  for (int n = 0; n < kRounds; ++n) {
    const CollisionOBB a = RandomBox(rng), b = RandomBox(rng);
    const Polygon pa = ToPolygon(a), pb = ToPolygon(b);
    const bool want = bg::intersects(pa, pb);
    if (!want && bg::distance(pa, pb) < kMargin) continue;
    if (want) {
      std::vector<Polygon> common;
      bg::intersection(pa, pb, common);
      double area = 0;
      for (const auto& p : common) area += bg::area(p);
      if (area < kMargin) continue;
    }
    ++compared;
    overlapping += want ? 1 : 0;
    ASSERT_EQ(CollisionOBB_OverlapsOBB(a, b), want) << "round " << n;
    ASSERT_EQ(CollisionOBB_OverlapsOBB(b, a), want) << "round " << n;
  }
  // Both answers must have been met often.
  EXPECT_GT(overlapping, kRounds / 10);
  EXPECT_GT(compared - overlapping, kRounds / 10);
}

TEST(CollisionOracle, PointsInsideOrientedBoxesAsInPolygons) {
  std::mt19937 rng(52);
  std::uniform_real_distribution<float> pos(-40, 40);
  int inside = 0;
  for (int n = 0; n < kRounds; ++n) {
    const CollisionOBB box = RandomBox(rng);
    const float px = pos(rng), py = pos(rng);
    const Polygon poly = ToPolygon(box);
    const bg::model::linestring<Point> boundary(poly.outer().begin(), poly.outer().end());
    if (bg::distance(Point(px, py), boundary) < kMargin) continue;
    const bool want = bg::within(Point(px, py), poly);
    inside += want ? 1 : 0;
    ASSERT_EQ(CollisionOBB_ContainsPoint(box, px, py), want) << "round " << n;
  }
  EXPECT_GT(inside, kRounds / 50);
}

TEST(CollisionOracle, SegmentsAgainstOrientedBoxes) {
  std::mt19937 rng(53);
  std::uniform_real_distribution<float> pos(-80, 80);
  int hits = 0;
  for (int n = 0; n < kRounds; ++n) {
    const CollisionOBB box = RandomBox(rng);
    const float x1 = pos(rng), y1 = pos(rng), x2 = pos(rng), y2 = pos(rng);
    const Polygon poly = ToPolygon(box);
    const Segment seg(Point(x1, y1), Point(x2, y2));
    if (NearTouching(seg, poly)) continue;
    const bool want = bg::intersects(seg, poly);
    hits += want ? 1 : 0;
    ASSERT_EQ(CollisionOBB_OverlapsLine(box, x1, y1, x2, y2), want) << "round " << n;
  }
  EXPECT_GT(hits, kRounds / 10);
}

// The ellipse test squashes the ellipse into a circle and tries only the box's axes: it may
// answer true beyond a corner, never false for a real overlap, and agrees wherever the circle's
// centre lies within the box's extent on one of its axes.
TEST(CollisionOracle, EllipsesAgainstOrientedBoxesNeverMissAnOverlap) {
  std::mt19937 rng(54);
  std::uniform_real_distribution<float> pos(-60, 60), radius(0.5f, 25);
  int overlaps = 0, cornerGuesses = 0;
  for (int n = 0; n < kRounds; ++n) {
    const CollisionOBB box = RandomBox(rng);
    const float cx = pos(rng), cy = pos(rng), rx = radius(rng), ry = radius(rng);
    const double k = std::fabs(ry / rx);
    const Polygon squashed = ToPolygon(box, k);
    const Point centre(cx * k, cy);
    const double d = bg::within(centre, squashed) ? 0.0 : bg::distance(centre, squashed.outer());
    if (std::fabs(d - ry) < kMargin) continue;
    const bool want = d < ry;
    const bool got = CollisionOBB_OverlapsEllipse(box, {cx, cy}, rx, ry);
    if (want) {
      ++overlaps;
      ASSERT_TRUE(got) << "round " << n;
      continue;
    }
    if (got) {
      ++cornerGuesses;
      // A false overlap only beside a corner: the nearest point of the squashed box is one.
      double nearestCorner = INFINITY;
      for (const auto& c : box.corners) {
        nearestCorner = std::min(nearestCorner, std::hypot(c[0] * k - cx * k, c[1] - cy));
      }
      ASSERT_NEAR(nearestCorner, d, 1e-3) << "round " << n;
    }
  }
  EXPECT_GT(overlaps, kRounds / 10);
  EXPECT_GT(cornerGuesses, 0) << "the corner case the test allows for must occur";
}

// The instance line test on a rectangle-collision instance, against Boost's segment and box.
class CollisionLineOracle : public test::InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    Sprite_SetSlotCount(1);
    auto s = std::make_unique<CSprite>();
    s->width = 20;
    s->height = 12;
    s->num_subimages = 1;
    s->xoffset = 10;
    s->yoffset = 6;
    s->bbox_right = 19;
    s->bbox_bottom = 11;
    s->use_mask = false;
    Sprite_SetSlot(0, std::move(s), "bar");
  }
  void TearDown() override {
    Sprite_Init();
    InstanceTest::TearDown();
  }
};

TEST_F(CollisionLineOracle, SegmentsAgainstTheBox) {
  std::mt19937 rng(55);
  std::uniform_real_distribution<float> pos(-40, 40), scale(0.3f, 3), turn(0, 360);
  CInstance* i = Make(0, 0);
  CInstance_SetSpriteIndex(i, 0);
  int hits = 0;
  for (int n = 0; n < kRounds; ++n) {
    CInstance_SetPosition(i, pos(rng) / 4, pos(rng) / 4);
    CInstance_SetImageXScale(i, scale(rng));
    CInstance_SetImageAngle(i, (n % 3 == 0) ? turn(rng) : 0.0f);
    CInstance_ComputeBBox(i);
    const Box box(Point(i->bboxLeft, i->bboxTop), Point(i->bboxRight, i->bboxBottom));
    const float x1 = pos(rng), y1 = pos(rng), x2 = pos(rng), y2 = pos(rng);
    const Segment seg(Point(x1, y1), Point(x2, y2));
    Polygon poly;
    bg::convert(box, poly);
    if (NearTouching(seg, poly)) continue;
    const bool want = bg::intersects(seg, box);
    hits += want ? 1 : 0;
    ASSERT_EQ(CInstance_CollideLine(i, x1, y1, x2, y2, false), want) << "round " << n;
  }
  EXPECT_GT(hits, kRounds / 10);
}

// Edges met exactly: touching is apart for boxes, and a point on an edge is outside.
TEST(CollisionOracle, TouchingShapesAreApart) {
  CollisionOBB a, b;
  a.corners[0] = {0, 0};
  a.corners[1] = {10, 0};
  a.corners[2] = {10, 10};
  a.corners[3] = {0, 10};
  b = a;
  for (auto& c : b.corners) c[0] += 10;  // shares the edge x = 10
  EXPECT_FALSE(CollisionOBB_OverlapsOBB(a, b));
  for (auto& c : b.corners) c[0] -= 0.5f;
  EXPECT_TRUE(CollisionOBB_OverlapsOBB(a, b));
  EXPECT_FALSE(CollisionOBB_ContainsPoint(a, 10, 5));
  EXPECT_FALSE(CollisionOBB_ContainsPoint(a, 0, 5));
  EXPECT_TRUE(CollisionOBB_ContainsPoint(a, 9.9f, 5));
  EXPECT_FALSE(CollisionOBB_OverlapsLine(a, 10, -5, 10, 15)) << "along the edge";
  EXPECT_TRUE(CollisionOBB_OverlapsLine(a, 9, -5, 9, 15));
  EXPECT_FALSE(CollisionOBB_OverlapsEllipse(a, {15, 5}, 5, 2)) << "touching the edge";
  EXPECT_TRUE(CollisionOBB_OverlapsEllipse(a, {14.9f, 5}, 5, 2));
  EXPECT_TRUE(CollisionOBB_OverlapsLine(a, 5, 5, 5, 5)) << "a point inside";
  EXPECT_TRUE(CollisionOBB_OverlapsEllipse(a, {5, 15}, 0, 6)) << "a flat ellipse is a line";
}

}  // namespace

}  // namespace collision_oracle_test
