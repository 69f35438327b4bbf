// Following a path: path start (absolute and relative), the per-step movement, the four end
// actions and the cases where no step is taken.
#include <cmath>

#include "instance_fixture.h"

namespace instance_path_test {

namespace {

using test::InstanceTest;

// A horizontal path of length 100 from (0, 0).
int32_t Line() { return test::OpenPath({{0, 0, 100}, {100, 0, 100}}); }

// Steps until the path reports its end, at most 'limit' steps; the step count, or -1.
int32_t StepsToEnd(CInstance* inst, int32_t limit) {
  for (int32_t i = 1; i <= limit; ++i) {
    if (CInstance_StepPath(inst)) return i;
  }
  return -1;
}

TEST_F(InstanceTest, AbsolutePathStartsWherePathLies) {
  const int32_t path = test::OpenPath({{10, 20, 100}, {110, 20, 100}});
  CInstance* forward = Make(500, 500);
  CInstance_StartPath(forward, path, 4, 1, 0, false, 0);
  EXPECT_EQ(forward->x, 10);
  EXPECT_EQ(forward->y, 20);
  EXPECT_EQ(CInstance_GetPathState(forward).pathPosition, 0);

  CInstance* backward = Make(500, 500, 100001);
  CInstance_StartPath(backward, path, -2, 1, 0, false, 0);
  EXPECT_EQ(backward->x, 110);
  EXPECT_EQ(backward->y, 20);
  EXPECT_EQ(CInstance_GetPathState(backward).pathPosition, 1);
  EXPECT_TRUE(CInstance_StepPath(backward) == false);
  EXPECT_FLOAT_EQ(backward->x, 108);
}

TEST_F(InstanceTest, PathStepMovesThePositionNotTheSpeeds) {
  const int32_t down = test::OpenPath({{0, 0, 100}, {0, 50, 100}});
  CInstance* inst = Make(30, 40);
  CInstance_SetSpeed(inst, 3);
  CInstance_StartPath(inst, down, 5, 1, 0, true, 0);
  EXPECT_FALSE(CInstance_StepPath(inst));
  EXPECT_FLOAT_EQ(inst->x, 30);
  EXPECT_FLOAT_EQ(inst->y, 45);
  EXPECT_EQ(inst->speed, 0);
  EXPECT_EQ(inst->hspeed, 0);
  EXPECT_EQ(inst->vspeed, 0);
  EXPECT_EQ(inst->direction, 270);  // the direction of the last movement
}

TEST_F(InstanceTest, PathScaleAndOrientationShapeTheRoute) {
  CInstance* inst = Make(0, 0);
  // Turned 90 degrees counter-clockwise on screen, the path runs upwards; scale 2 doubles it.
  CInstance_StartPath(inst, Line(), 4, 2, 90, true, 0);
  CInstance_StepPath(inst);
  EXPECT_NEAR(inst->x, 0, 1e-5);
  EXPECT_FLOAT_EQ(inst->y, -4);
  EXPECT_EQ(inst->direction, 90);
  EXPECT_FLOAT_EQ(CInstance_GetPathState(inst).pathPosition, 0.02f);
}

TEST_F(InstanceTest, PathSpeedFactorsOfPointsScaleTheStep) {
  const int32_t slow = test::OpenPath({{0, 0, 50}, {100, 0, 50}});
  CInstance* inst = Make();
  CInstance_StartPath(inst, slow, 4, 1, 0, false, 0);
  CInstance_StepPath(inst);
  EXPECT_FLOAT_EQ(inst->x, 2);
}

TEST_F(InstanceTest, EndActionsAtTheEndOfThePath) {
  struct Row {
    int32_t endAction;
    int32_t indexAfter;    // path_index once the end is reached
    float positionAfter;   // path_position once the end is reached
    float speedAfter;      // path_speed once the end is reached
    float xAfter;
  };
  const Row rows[] = {
      {0, -1, 1, 4, 100},   // stop at the end
      {1, 0, 0, 4, 0},      // restart from the first point
      {2, 0, 0, 4, 100},    // continue: the path start moves to the end
      {3, 0, 1, -4, 100},   // reverse
      {7, -1, 1, 4, 100},   // unknown actions stop at the end
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.endAction);
    Path_FreeAll();
    CInstance* inst = Make();
    CInstance_StartPath(inst, Line(), 4, 1, 0, false, row.endAction);
    const int32_t steps = StepsToEnd(inst, 40);
    EXPECT_GE(steps, 25);
    EXPECT_LE(steps, 26);
    const CPathTimelineState p = CInstance_GetPathState(inst);
    EXPECT_EQ(p.pathIndex, row.indexAfter);
    EXPECT_NEAR(p.pathPosition, row.positionAfter, 1e-5);
    EXPECT_EQ(p.pathSpeed, row.speedAfter);
    EXPECT_NEAR(inst->x, row.xAfter, 1e-3);
    InstanceRegistry_Clear();
  }
}

TEST_F(InstanceTest, ContinuedAndReversedPathsKeepMoving) {
  CInstance* on = Make();
  CInstance_StartPath(on, Line(), 4, 1, 0, false, 2);
  ASSERT_GT(StepsToEnd(on, 40), 0);
  EXPECT_NEAR(CInstance_GetPathXStart(on), 100, 1e-3);
  CInstance_StepPath(on);
  EXPECT_NEAR(on->x, 104, 1e-3);

  CInstance* back = Make(0, 0, 100001);
  CInstance_StartPath(back, 0, 4, 1, 0, false, 3);
  ASSERT_GT(StepsToEnd(back, 40), 0);
  CInstance_StepPath(back);
  EXPECT_NEAR(back->x, 96, 1e-3);
  EXPECT_EQ(back->direction, 180);
}

TEST_F(InstanceTest, NoStepWithoutAUsablePath) {
  const int32_t point = test::OpenPath({{5, 5, 100}});  // length 0
  CInstance* inst = Make(7, 8);
  EXPECT_FALSE(CInstance_StepPath(inst));  // no path record at all

  CInstance_SetPathIndex(inst, 9);  // names no path
  CInstance_SetPathSpeed(inst, 4);
  CInstance_SetPathScale(inst, 1);
  EXPECT_FALSE(CInstance_StepPath(inst));
  CInstance_SetPathIndex(inst, point);
  EXPECT_FALSE(CInstance_StepPath(inst));
  EXPECT_EQ(inst->x, 7);
  EXPECT_EQ(inst->y, 8);

  CInstance_StartPath(inst, point, 4, 1, 0, false, 0);
  EXPECT_EQ(CInstance_GetPathState(inst).pathIndex, -1);
  CInstance_StartPath(inst, Line(), 4, -1, 0, false, 0);  // negative scale refused
  EXPECT_EQ(CInstance_GetPathState(inst).pathIndex, -1);
  EXPECT_EQ(inst->x, 7);
}

TEST_F(InstanceTest, PathOfScaleZeroIsNotStepped) {
  CInstance* inst = Make(7, 8);
  CInstance_SetPathIndex(inst, Line());
  CInstance_SetPathSpeed(inst, 4);  // path_scale stays 0
  EXPECT_FALSE(CInstance_StepPath(inst));
  EXPECT_EQ(inst->x, 7);
  EXPECT_FALSE(std::isnan(CInstance_GetPathState(inst).pathPosition));
}

TEST_F(InstanceTest, PathEndStopsFollowing) {
  CInstance* inst = Make();
  CInstance_StartPath(inst, Line(), 4, 1, 0, false, 0);
  CInstance_StartPath(inst, -1, 0, 1, 0, false, 0);
  EXPECT_EQ(CInstance_GetPathState(inst).pathIndex, -1);
  EXPECT_FALSE(CInstance_StepPath(inst));
  EXPECT_EQ(inst->x, 0);
}

}  // namespace

}  // namespace instance_path_test
