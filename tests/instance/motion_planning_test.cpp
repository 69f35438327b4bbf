// Motion-planning grids and planners without a room: the breadth-first search against a plain
// BFS on random grids and its fixed routes, rectangle and instance marking, the refused grid
// sizes, and the planners' paths where nothing blocks them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <random>
#include <vector>

#include "instance/instance_box.h"
#include "instance/motion_planning.h"
#include "instance_fixture.h"

namespace motion_planning_test {

namespace {

class MotionPlanningTest : public test::InstanceTest {
 protected:
  void TearDown() override {
    MPGrid_FreeAll();
    Option_CollisionCompatibility = false;
    InstanceTest::TearDown();
  }
  // A path with one point, so a kept path is told from a written one.
  static int32_t MarkerPath() { return test::OpenPath({{-7, -7, 100}}); }
};

struct Pt {
  float x, y;
  bool operator==(const Pt&) const = default;
};

// The control points of path 'index'.
std::vector<Pt> PathPoints(int32_t index) {
  std::vector<Pt> out;
  const CPath* p = Path_Get(index);
  for (int32_t n = 0; p != nullptr && n < p->GetNumber(); ++n) {
    out.push_back({p->GetPoint(n).x, p->GetPoint(n).y});
  }
  return out;
}

std::vector<Pt> Corners(const std::vector<PathPoint>& points) {
  std::vector<Pt> out;
  for (const PathPoint& p : points) out.push_back({p.x, p.y});
  return out;
}

// The route the grid search finds, as corners; empty when it finds none.
std::vector<Pt> RouteOf(int32_t grid, int32_t xs, int32_t ys, int32_t xg, int32_t yg,
                        bool diagonal) {
  std::vector<PathPoint> points;
  CGrid* g = MPGrid_Get(grid);
  if (g == nullptr || !g->FindRoute(xs, ys, xg, yg, diagonal, &points)) return {};
  return Corners(points);
}

float LengthOf(const std::vector<Pt>& pts) {
  float length = 0;
  for (size_t i = 1; i < pts.size(); ++i) {
    length += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
  }
  return length;
}

// Whether path 'index' is the one point MarkerPath made.
bool IsMarker(int32_t index) {
  const CPath* p = Path_Get(index);
  return p != nullptr && p->GetLength() == 0 && p->GetX(0) == -7 && p->GetY(1) == -7;
}

// A plain BFS over a grid given as blocked flags (column-major, like the grid): the number of
// moves from (sc, sr) to (gc, gr), -1 when unreachable. 'diagonal' allows a diagonal move when
// both orthogonal cells beside it are free.
int32_t OracleDistance(const std::vector<bool>& blocked, int32_t h, int32_t v, int32_t sc,
                       int32_t sr, int32_t gc, int32_t gr, bool diagonal) {
  auto freeAt = [&](int32_t c, int32_t r) {
    return c >= 0 && c < h && r >= 0 && r < v && !blocked[c * v + r];
  };
  std::vector<int32_t> dist(static_cast<size_t>(h) * v, -1);
  std::deque<int32_t> q{sc * v + sr};
  dist[sc * v + sr] = 0;
  while (!q.empty()) {
    const int32_t c = q.front();
    q.pop_front();
    const int32_t col = c / v, row = c % v;
    for (int32_t dc = -1; dc <= 1; ++dc) {
      for (int32_t dr = -1; dr <= 1; ++dr) {
        if ((dc == 0) == (dr == 0) && !(dc != 0 && dr != 0)) continue;
        if (dc != 0 && dr != 0 &&
            (!diagonal || !freeAt(col + dc, row) || !freeAt(col, row + dr))) {
          continue;
        }
        if (!freeAt(col + dc, row + dr)) continue;
        const int32_t n = (col + dc) * v + row + dr;
        if (dist[n] >= 0) continue;
        dist[n] = dist[c] + 1;
        q.push_back(n);
      }
    }
  }
  return dist[gc * v + gr];
}

TEST_F(MotionPlanningTest, FixedRoutes) {
  struct Route {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> blocked;
    bool diagonal;
    int32_t xs, ys, xg, yg;
    std::vector<Pt> points;
  };
  // A 3 x 3 grid of 10-pixel cells at (100, 200).
  const std::vector<Route> routes = {
      {"same cell: start then goal", {}, true, 101, 202, 108, 207, {{101, 202}, {108, 207}}},
      {"diagonal through the centre", {}, true, 101, 201, 128, 228,
       {{101, 201}, {115, 215}, {128, 228}}},
      {"centre blocked: no corner cut, W preferred over N in the backtrack", {{1, 1}}, true, 101,
       201, 128, 228, {{101, 201}, {105, 215}, {105, 225}, {115, 225}, {128, 228}}},
      {"no diagonals: four orthogonal moves", {}, false, 100, 200, 129, 229,
       {{100, 200}, {105, 215}, {105, 225}, {115, 225}, {129, 229}}},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.what);
    const int32_t g = MPGrid_Create(100, 200, 3, 3, 10, 10);
    for (auto [i, j] : r.blocked) MPGrid_AddCell(g, i, j);
    EXPECT_EQ(RouteOf(g, r.xs, r.ys, r.xg, r.yg, r.diagonal), r.points);
    // The path resource gets the same route.
    const int32_t path = MarkerPath();
    ASSERT_TRUE(MPGrid_Path(g, path, r.xs, r.ys, r.xg, r.yg, r.diagonal));
    EXPECT_EQ(PathPoints(path), r.points);
    EXPECT_FLOAT_EQ(Path_Get(path)->GetLength(), LengthOf(r.points));
    EXPECT_EQ(Path_Get(path)->GetKind(), 0);
    EXPECT_FALSE(Path_Get(path)->GetClosed());
    EXPECT_EQ(Path_Get(path)->GetPoint(1).speed, 100);
    // Labels are swept: only the blocked cells are left non-zero.
    for (int32_t i = 0; i < 3; ++i) {
      for (int32_t j = 0; j < 3; ++j) {
        const bool isBlocked = !r.blocked.empty() && i == 1 && j == 1;
        EXPECT_EQ(MPGrid_GetCell(g, i, j), isBlocked ? -1 : 0) << i << "," << j;
      }
    }
    MPGrid_Destroy(g);
  }
}

TEST_F(MotionPlanningTest, RefusedSearchesKeepThePath) {
  const int32_t g = MPGrid_Create(0, 0, 4, 4, 8, 8);
  MPGrid_AddCell(g, 3, 3);
  // A wall splitting column 0 from the rest.
  const int32_t walled = MPGrid_Create(0, 0, 3, 1, 8, 8);
  MPGrid_AddCell(walled, 1, 0);
  struct Case {
    const char* what;
    int32_t grid, xs, ys, xg, yg;
  };
  const Case cases[] = {
      {"start left of the grid", g, -1, 0, 4, 4},
      {"goal on the right border (exclusive)", g, 0, 0, 32, 4},
      {"goal below the grid", g, 0, 0, 4, 32},
      {"goal on a blocked cell", g, 0, 0, 31, 31},
      {"start on a blocked cell", g, 25, 25, 0, 0},
      {"no route", walled, 1, 1, 20, 1},
      {"coordinates at the integer limits", g, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX},
      {"bad grid", 99, 0, 0, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t path = MarkerPath();
    EXPECT_FALSE(MPGrid_Path(c.grid, path, c.xs, c.ys, c.xg, c.yg, true));
    EXPECT_TRUE(IsMarker(path));
  }
  EXPECT_EQ(MPGrid_GetCell(walled, 0, 0), 0);  // the failed search's labels are swept too
  EXPECT_FALSE(MPGrid_Path(g, 1234, 0, 0, 4, 4, true));  // no such path
}

// Random grids: without diagonals the route has exactly the BFS's number of moves; with them
// a route exists exactly when the BFS finds one, is no shorter than the diagonal BFS and no
// longer than the orthogonal one, and every move is to a free neighbour without cutting a
// corner.
TEST_F(MotionPlanningTest, RouteLengthsMatchAPlainBreadthFirstSearch) {
  std::mt19937 rng(52);
  constexpr int32_t kCell = 4;
  int32_t found = 0;
  for (int round = 0; round < 300; ++round) {
    const int32_t h = 1 + static_cast<int32_t>(rng() % 20);
    const int32_t v = 1 + static_cast<int32_t>(rng() % 20);
    const int32_t g = MPGrid_Create(0, 0, h, v, kCell, kCell);
    std::vector<bool> blocked(static_cast<size_t>(h) * v);
    const uint32_t density = rng() % 45;
    for (int32_t i = 0; i < h; ++i) {
      for (int32_t j = 0; j < v; ++j) {
        if (rng() % 100 < density) {
          blocked[i * v + j] = true;
          MPGrid_AddCell(g, i, j);
        }
      }
    }
    const int32_t sc = rng() % h, sr = rng() % v, gc = rng() % h, gr = rng() % v;
    if (blocked[sc * v + sr] || blocked[gc * v + gr]) continue;
    const int32_t d4 = OracleDistance(blocked, h, v, sc, sr, gc, gr, false);
    const int32_t d8 = OracleDistance(blocked, h, v, sc, sr, gc, gr, true);
    for (bool diagonal : {false, true}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " diagonal " << diagonal);
      const std::vector<Pt> route = RouteOf(g, sc * kCell + 1, sr * kCell + 2, gc * kCell + 3,
                                            gr * kCell + 1, diagonal);
      ASSERT_EQ(!route.empty(), d4 >= 0);
      if (route.empty()) continue;
      ++found;
      ASSERT_GE(route.size(), 2u);
      EXPECT_EQ(route.front(), (Pt{sc * kCell + 1.0f, sr * kCell + 2.0f}));
      EXPECT_EQ(route.back(), (Pt{gc * kCell + 3.0f, gr * kCell + 1.0f}));
      // The cells crossed: start, the intermediate centres, goal.
      std::vector<std::pair<int32_t, int32_t>> cells{{sc, sr}};
      for (size_t i = 1; i + 1 < route.size(); ++i) {
        const int32_t cx = static_cast<int32_t>(route[i].x), cy = static_cast<int32_t>(route[i].y);
        ASSERT_EQ(route[i], (Pt{static_cast<float>(cx), static_cast<float>(cy)}));
        ASSERT_EQ(cx % kCell, kCell / 2);
        ASSERT_EQ(cy % kCell, kCell / 2);
        cells.push_back({cx / kCell, cy / kCell});
      }
      if (sc != gc || sr != gr) cells.push_back({gc, gr});
      const size_t routeMoves = cells.size() - 1;
      if (!diagonal) {
        EXPECT_EQ(routeMoves, static_cast<size_t>(d4));
      } else {
        EXPECT_GE(routeMoves, static_cast<size_t>(d8));
        EXPECT_LE(routeMoves, static_cast<size_t>(d4));
      }
      for (size_t i = 1; i < cells.size(); ++i) {
        const int32_t dc = cells[i].first - cells[i - 1].first;
        const int32_t dr = cells[i].second - cells[i - 1].second;
        ASSERT_TRUE(std::abs(dc) <= 1 && std::abs(dr) <= 1 && (dc != 0 || dr != 0));
        ASSERT_FALSE(blocked[cells[i].first * v + cells[i].second]);
        if (dc != 0 && dr != 0) {
          ASSERT_TRUE(diagonal);
          ASSERT_FALSE(blocked[(cells[i - 1].first + dc) * v + cells[i - 1].second]);
          ASSERT_FALSE(blocked[cells[i - 1].first * v + cells[i - 1].second + dr]);
        }
      }
    }
    MPGrid_Destroy(g);
  }
  EXPECT_GT(found, 200);
}

// From the centre of an open 1101 x 1101 grid with diagonals, the frontier ring outgrows the
// queue's first 4096 entries long before the corner is reached.
TEST_F(MotionPlanningTest, SearchBeyondTheFirstQueueCapacity) {
  const int32_t g = MPGrid_Create(0, 0, 1101, 1101, 1, 1);
  const std::vector<Pt> diagonal = RouteOf(g, 550, 550, 0, 0, true);
  ASSERT_GE(diagonal.size(), 551u);
  EXPECT_LT(diagonal.size(), 1101u);
  EXPECT_EQ(diagonal.back(), (Pt{0, 0}));
  // A second search reuses the grown queue; a wall across column 0..1099 of row 300 forces the
  // orthogonal route round its end in column 1100.
  MPGrid_AddRectangle(g, 0, 300, 1099, 300);
  const std::vector<Pt> detour = RouteOf(g, 550, 550, 550, 0, false);
  EXPECT_EQ(detour.size(), 550u + 2 * 550 + 1);
  EXPECT_EQ(MPGrid_GetCell(g, 550, 551), 0);
  EXPECT_EQ(MPGrid_GetCell(g, 1100, 300), 0);
}

TEST_F(MotionPlanningTest, RectangleMarking) {
  struct Case {
    const char* what;
    int32_t x1, y1, x2, y2;
    std::vector<std::pair<int32_t, int32_t>> blocked;
  };
  // A 4 x 3 grid of 10 x 20 cells at (50, 100).
  const Case cases[] = {
      {"one cell", 61, 121, 69, 139, {{1, 1}}},
      {"corners in any order", 69, 139, 61, 121, {{1, 1}}},
      {"less than a cell left of the grid still blocks column 0", 41, 101, 45, 101, {{0, 0}}},
      {"a whole cell left of the grid blocks nothing", 20, 101, 39, 101, {}},
      {"clamped to the grid", -1000, 139, 1000, 1000,
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}}},
      {"far outside", 1000, 1000, 2000, 2000, {}},
      {"integer limits", INT32_MIN, 101, INT32_MAX, 101, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"wholly before the grid at the integer limit", INT32_MIN, INT32_MIN, INT32_MIN, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t g = MPGrid_Create(50, 100, 4, 3, 10, 20);
    MPGrid_AddRectangle(g, c.x1, c.y1, c.x2, c.y2);
    int32_t count = 0;
    for (auto [i, j] : c.blocked) EXPECT_EQ(MPGrid_GetCell(g, i, j), -1) << i << "," << j;
    for (int32_t i = 0; i < 4; ++i) {
      for (int32_t j = 0; j < 3; ++j) count += MPGrid_GetCell(g, i, j) == -1;
    }
    EXPECT_EQ(count, static_cast<int32_t>(c.blocked.size()));
    MPGrid_ClearRectangle(g, c.x1, c.y1, c.x2, c.y2);
    for (auto [i, j] : c.blocked) EXPECT_EQ(MPGrid_GetCell(g, i, j), 0);
    MPGrid_Destroy(g);
  }
}

TEST_F(MotionPlanningTest, CellsAndTheTable) {
  const int32_t a = MPGrid_Create(0, 0, 2, 3, 16, 16);
  const int32_t b = MPGrid_Create(0, 0, 2, 3, 16, 16);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  MPGrid_AddCell(a, 1, 2);
  MPGrid_AddCell(a, 2, 0);   // outside: ignored
  MPGrid_AddCell(a, -1, 0);  // outside: ignored
  EXPECT_EQ(MPGrid_GetCell(a, 1, 2), -1);
  EXPECT_EQ(MPGrid_GetCell(a, 0, 2), 0);
  EXPECT_EQ(MPGrid_GetCell(a, 2, 0), -1);   // outside reads as blocked
  EXPECT_EQ(MPGrid_GetCell(a, 0, -1), -1);
  EXPECT_EQ(MPGrid_GetCell(b, 1, 2), 0);
  EXPECT_EQ(MPGrid_GetCell(a, 0, 0), 0);
  MPGrid_ClearCell(a, 1, 2);
  EXPECT_EQ(MPGrid_GetCell(a, 1, 2), 0);
  MPGrid_AddRectangle(a, 0, 0, 100, 100);
  MPGrid_ClearAll(a);
  EXPECT_EQ(MPGrid_GetCell(a, 1, 1), 0);
  EXPECT_EQ(MPGrid_Count(), 2);
  MPGrid_Destroy(a);
  MPGrid_Destroy(a);  // already gone: nothing
  EXPECT_EQ(MPGrid_Count(), 1);
  EXPECT_EQ(MPGrid_GetCell(a, 0, 0), -1);
  EXPECT_EQ(MPGrid_Create(0, 0, 1, 1, 1, 1), 0);  // the first empty slot
  EXPECT_EQ(MPGrid_Create(0, 0, 1, 1, 1, 1), 2);  // then one appended
  for (int32_t bad : {-1, 3, INT32_MAX, INT32_MIN}) {
    MPGrid_AddCell(bad, 0, 0);
    MPGrid_AddRectangle(bad, 0, 0, 10, 10);
    MPGrid_ClearAll(bad);
    MPGrid_Destroy(bad);
    EXPECT_EQ(MPGrid_GetCell(bad, 0, 0), -1);
  }
  EXPECT_EQ(MPGrid_Count(), 3);
}

// Cell sizes below 1 would divide by zero or flip the cell arithmetic, and a cell total beyond
// the limit would overflow the cell count: such grids are not made.
TEST_F(MotionPlanningTest, RefusedGridSizes) {
  struct Case {
    int32_t h, v, w, ht;
  };
  const Case refused[] = {{4, 4, 0, 16},      {4, 4, 16, 0},       {4, 4, -16, 16},
                          {4, 4, 16, -1},     {-1, 4, 16, 16},     {4, -1, 16, 16},
                          {65536, 65536, 1, 1}, {INT32_MAX, 2, 1, 1}, {8193, 8193, 1, 1}};
  for (const Case& c : refused) {
    EXPECT_EQ(MPGrid_Create(0, 0, c.h, c.v, c.w, c.ht), -1) << c.h << "x" << c.v << " cells "
                                                             << c.w << "x" << c.ht;
  }
  EXPECT_EQ(MPGrid_Count(), 0);
  // An empty grid is made, and every search on it fails.
  const int32_t empty = MPGrid_Create(0, 0, 0, 5, 8, 8);
  EXPECT_GE(empty, 0);
  MPGrid_AddRectangle(empty, 0, 0, 100, 100);
  EXPECT_FALSE(MPGrid_Path(empty, MarkerPath(), 0, 0, 1, 1, true));
  // Cells of the largest size reach past the integer range without overflow.
  const int32_t wide = MPGrid_Create(INT32_MAX - 10, 0, 4, 1, INT32_MAX, 1);
  ASSERT_GE(wide, 0);
  const int32_t path = MarkerPath();
  EXPECT_TRUE(MPGrid_Path(wide, path, INT32_MAX, 0, INT32_MAX - 1, 0, false));
  MPGrid_AddRectangle(wide, INT32_MAX, 0, INT32_MAX, 0);
  EXPECT_EQ(MPGrid_GetCell(wide, 0, 0), -1);
  EXPECT_EQ(MPGrid_GetCell(wide, 1, 0), 0);
}

// An instance whose box ends exactly on a cell border does not block the next cell, except with
// the compatibility option; a box reaching a hair past it does.
TEST_F(MotionPlanningTest, InstanceBoxBorders) {
  struct Case {
    const char* what;
    float left, top, right, bottom;
    bool compat;
    int32_t i0, i1, j0, j1;  // the blocked block of cells, inclusive
  };
  const Case cases[] = {
      {"box on the borders", 16, 16, 48, 32, false, 1, 2, 1, 1},
      {"box on the borders, compatibility", 16, 16, 48, 32, true, 1, 3, 1, 2},
      {"a hair past the border", 16, 16, 48.01f, 32.01f, false, 1, 3, 1, 2},
      {"starts a hair before the border", 15.99f, 16, 20, 20, false, 0, 1, 1, 1},
      {"partly left of and above the grid", -40, -40, 5, 5, false, 0, 0, 0, 0},
      {"beyond the grid", 500, 500, 900, 900, false, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Option_CollisionCompatibility = c.compat;
    const int32_t g = MPGrid_Create(0, 0, 6, 6, 16, 16);
    CInstance* inst = Make(0, 0);
    inst->bboxLeft = c.left;
    inst->bboxTop = c.top;
    inst->bboxRight = c.right;
    inst->bboxBottom = c.bottom;
    inst->instanceFlags &= ~kInstanceFlagBBoxDirty;
    MPGrid_AddInstance(g, inst, false);
    for (int32_t i = 0; i < 6; ++i) {
      for (int32_t j = 0; j < 6; ++j) {
        const bool in = i >= c.i0 && i <= c.i1 && j >= c.j0 && j <= c.j1;
        EXPECT_EQ(MPGrid_GetCell(g, i, j), in ? -1 : 0) << i << "," << j;
      }
    }
    MPGrid_Destroy(g);
  }
}

TEST_F(MotionPlanningTest, PointDirection) {
  struct Case {
    float x1, y1, x2, y2, degrees;
  };
  const Case cases[] = {{0, 0, 10, 0, 0},    {0, 0, 0, -10, 90},  {0, 0, -10, 0, 180},
                        {0, 0, 0, 10, 270},  {0, 0, 0, 0, 0},     {0, 0, 10, -10, 45},
                        {0, 0, -10, 10, 225}, {5, 5, 15, 15, 315}};
  for (const Case& c : cases) {
    EXPECT_NEAR(MP_PointDirection(c.x1, c.y1, c.x2, c.y2), c.degrees, 1e-3)
        << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
  }
}

TEST_F(MotionPlanningTest, PotentialSettingsAreRaisedToOne) {
  const PotentialSettings defaults = MP_GetPotentialSettings();
  EXPECT_EQ(defaults.maxRotation, 30);
  EXPECT_EQ(defaults.rotationStep, 10);
  EXPECT_EQ(defaults.ahead, 3);
  EXPECT_TRUE(defaults.onSpot);
  MP_PotentialSettings(0, 0, NAN, false);
  EXPECT_EQ(MP_GetPotentialSettings().maxRotation, 1);
  EXPECT_EQ(MP_GetPotentialSettings().rotationStep, 1);
  EXPECT_EQ(MP_GetPotentialSettings().ahead, 1);
  EXPECT_FALSE(MP_GetPotentialSettings().onSpot);
  MP_PotentialSettings(45, 5, 2, true);
  EXPECT_EQ(MP_GetPotentialSettings().maxRotation, 45);
  MP_PotentialSettings(defaults.maxRotation, defaults.rotationStep, defaults.ahead, true);
}

// With nothing in the way: the straight path of whole steps then the goal, the potential walk
// straight at the goal, and the instance where it started either way.
TEST_F(MotionPlanningTest, PlannersLeaveTheInstanceWhereItWas) {
  CInstance* inst = Make(10, 20);
  CInstance_SetDirection(inst, 123);
  const int32_t path = MarkerPath();
  ASSERT_TRUE(MP_LinearPath(inst, path, 110, 20, 30, -3, false));
  EXPECT_EQ(PathPoints(path),
            (std::vector<Pt>{{10, 20}, {40, 20}, {70, 20}, {100, 20}, {110, 20}}));
  EXPECT_FLOAT_EQ(Path_Get(path)->GetLength(), 100);
  EXPECT_FALSE(Path_Get(path)->GetClosed());
  EXPECT_EQ(inst->x, 10);
  EXPECT_EQ(inst->y, 20);
  EXPECT_EQ(inst->direction, 123);

  // Within the maximum turn of the goal's direction, the walk heads straight for it.
  CInstance_SetDirection(inst, 250);
  const int32_t walk = MarkerPath();
  ASSERT_TRUE(MP_PotentialPath(inst, walk, 10, 120, 25, 2, -3, false));
  EXPECT_FLOAT_EQ(Path_Get(walk)->GetLength(), 100);
  // Start, three steps of 25, the goal reached within the fourth step, the goal again.
  const std::vector<Pt> walked = PathPoints(walk);
  ASSERT_EQ(walked.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(walked[i].x, 10, 1e-4) << i;
    EXPECT_NEAR(walked[i].y, 20 + 25 * i, 1e-4) << i;
  }
  EXPECT_EQ(walked[4], (Pt{10, 120}));
  EXPECT_EQ(inst->x, 10);
  EXPECT_EQ(inst->y, 20);
  EXPECT_EQ(inst->direction, 250);
  // Facing away, the walk may only turn by the maximum rotation each step: a longer way round.
  CInstance_SetDirection(inst, 90);
  const int32_t around = MarkerPath();
  MP_PotentialPath(inst, around, 10, 120, 25, 2, -3, false);
  EXPECT_GT(Path_Get(around)->GetLength(), 100);
  EXPECT_EQ(PathPoints(around).front(), (Pt{10, 20}));
  EXPECT_EQ(inst->x, 10);
  EXPECT_EQ(inst->y, 20);
  EXPECT_EQ(inst->direction, 90);

  // Refused arguments: nothing written, nothing moved.
  for (float step : {0.0f, -1.0f, NAN}) {
    EXPECT_FALSE(MP_LinearPath(inst, path, 500, 20, step, -3, false));
    EXPECT_FALSE(MP_PotentialPath(inst, path, 500, 20, step, 2, -3, false));
  }
  EXPECT_FALSE(MP_PotentialPath(inst, path, 500, 20, 10, 0.5f, -3, false));
  EXPECT_FALSE(MP_LinearPath(inst, 999, 500, 20, 10, -3, false));
  EXPECT_FLOAT_EQ(Path_Get(path)->GetLength(), 100);

  // The step forms do move: one step, then the goal within the step.
  EXPECT_FALSE(MP_LinearStep(inst, 10, 60, 30, -3, false));
  EXPECT_EQ(inst->y, 50);
  EXPECT_EQ(inst->direction, 270);
  EXPECT_TRUE(MP_LinearStep(inst, 10, 60, 30, -3, false));
  EXPECT_EQ(inst->y, 60);
  EXPECT_TRUE(MP_PotentialStep(inst, 10, 60, 30, -3, false));
  // Facing 270 with the goal at 0: the first direction within 30 degrees of the facing, in the
  // order 0, -10, +10, -20, ..., is 0 - 60 = 300.
  EXPECT_FALSE(MP_PotentialStep(inst, 110, 60, 30, -3, false));
  EXPECT_FLOAT_EQ(inst->x, 25);
  EXPECT_NEAR(inst->y, 60 + 15 * std::sqrt(3.0f), 1e-4);
  EXPECT_EQ(inst->direction, 300);
}

}  // namespace

}  // namespace motion_planning_test
