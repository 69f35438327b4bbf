// mp_grid_draw's output on a recording device: one filled rectangle per cell over the cell's
// whole area, red where blocked and dark green where free.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "draw/draw_colour.h"
#include "instance/motion_planning.h"
#include "support/recorded_draws.h"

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

TEST_F(MotionPlanningDrawTest, OneRectanglePerCellInItsState) {
  // 3 x 2 cells of 10 x 20 at (5, 7); (1, 0) and (2, 1) blocked.
  const int32_t g = MPGrid_Create(5, 7, 3, 2, 10, 20);
  MPGrid_AddCell(g, 1, 0);
  MPGrid_AddCell(g, 2, 1);
  MPGrid_Draw(g);
  MPGrid_Draw(99);  // no grid: nothing
  std::vector<DrawnVertex> vertices;
  for (const DrawnCall& c : Calls()) {
    vertices.insert(vertices.end(), c.vertices.begin(), c.vertices.end());
  }
  ASSERT_EQ(vertices.size(), 6u * 6u);  // two triangles per cell
  float area[3][2] = {};
  for (size_t t = 0; t < vertices.size(); t += 3) {
    const DrawnVertex& a = vertices[t];
    const DrawnVertex& b = vertices[t + 1];
    const DrawnVertex& c = vertices[t + 2];
    EXPECT_EQ(a.colour, b.colour);
    EXPECT_EQ(a.colour, c.colour);
    const float cx = (a.x + b.x + c.x) / 3, cy = (a.y + b.y + c.y) / 3;
    const int i = static_cast<int>((cx - 5) / 10), j = static_cast<int>((cy - 7) / 20);
    ASSERT_TRUE(i >= 0 && i < 3 && j >= 0 && j < 2) << cx << "," << cy;
    const bool blocked = (i == 1 && j == 0) || (i == 2 && j == 1);
    EXPECT_EQ(a.colour, blocked ? 0xFF0000FFu : 0xFF008000u) << i << "," << j;
    area[i][j] += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) EXPECT_FLOAT_EQ(area[i][j], 200) << i << "," << j;
  }
}

}  // namespace
