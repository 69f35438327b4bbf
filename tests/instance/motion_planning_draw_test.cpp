// mp_grid_draw's output on a recording device: one filled rectangle per cell over the cell's
// whole area, red where blocked and dark green where free.
#include <gtest/gtest.h>

#include <vector>

#include "draw/draw_colour.h"
#include "draw/draw_primitives.h"
#include "instance/motion_planning.h"
#include "support/recorded_draws.h"

namespace motion_planning_draw_test {

namespace {

using test::DrawnCall;
using test::DrawnVertex;

class MotionPlanningDrawTest : public test::RecordedDrawsFixture {
 protected:
  void SetUp() override {
    RecordedDrawsFixture::SetUp();
    Draw_SetAlpha(1.0f);
    Calls();
  }
  void TearDown() override {
    MPGrid_FreeAll();
    RecordedDrawsFixture::TearDown();
  }
};

// All vertices of the calls since the last read.
std::vector<DrawnVertex> Drawn(const std::vector<DrawnCall>& calls) {
  std::vector<DrawnVertex> vertices;
  for (const DrawnCall& c : calls) vertices.insert(vertices.end(), c.vertices.begin(), c.vertices.end());
  return vertices;
}

TEST_F(MotionPlanningDrawTest, OneRectanglePerCellInItsState) {
  // 3 x 2 cells of 10 x 20 at (5, 7); (1, 0) and (2, 1) blocked.
  const int32_t g = MPGrid_Create(5, 7, 3, 2, 10, 20);
  MPGrid_AddCell(g, 1, 0);
  MPGrid_AddCell(g, 2, 1);
  MPGrid_Draw(g);
  MPGrid_Draw(99);  // no grid: nothing
  const std::vector<DrawnVertex> grid = Drawn(Calls());
  // The same rectangles drawn one by one, column by column.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) {
      const bool blocked = (i == 1 && j == 0) || (i == 2 && j == 1);
      const uint32_t c = blocked ? 0x0000FF : 0x008000;
      Draw_RectangleColour(5 + 10 * i, 7 + 20 * j, 15 + 10 * i, 27 + 20 * j, c, c, c, c, 0);
    }
  }
  const std::vector<DrawnVertex> expected = Drawn(Calls());
  ASSERT_EQ(grid.size(), expected.size());
  ASSERT_EQ(grid.size(), 6u * 6u);  // two triangles per cell
  for (size_t k = 0; k < grid.size(); ++k) {
    EXPECT_EQ(grid[k].x, expected[k].x) << k;
    EXPECT_EQ(grid[k].y, expected[k].y) << k;
    EXPECT_EQ(grid[k].colour, expected[k].colour) << k;
  }
  // Column by column: (0, 0) and (0, 1) free, then (1, 0) blocked.
  EXPECT_EQ(grid[0].colour, 0xFF008000u);
  EXPECT_EQ(grid[6].colour, 0xFF008000u);
  EXPECT_EQ(grid[12].colour, 0xFF0000FFu);
}

}  // namespace

}  // namespace motion_planning_draw_test
