// The bounding box of a sprite placed, scaled and rotated, in exact and whole-pixel mode, and
// the box and sprite change of an instance whose sprite index names no sprite.
#include <gtest/gtest.h>

#include "instance/collision_upkeep.h"
#include "instance/instance_box.h"
#include "instance/instance_sprite.h"
#include "instance_fixture.h"
#include "value/instance.h"

namespace instance_box_test {

namespace {

using test::InstanceTest;

// A 16 x 12 sprite whose collision box covers pixels 2..13 by 4..9, origin (8, 6).
InstanceSpriteInfo Sprite() {
  InstanceSpriteInfo s;
  s.width = 16;
  s.height = 12;
  s.xOrigin = 8;
  s.yOrigin = 6;
  s.frameCount = 3;
  s.bboxLeft = 2.0f;
  s.bboxTop = 4.0f;
  s.bboxRight = 13.0f;
  s.bboxBottom = 9.0f;
  return s;
}

// Expected boxes worked out by hand from the rules (rotated ones with Python's math module).
TEST(InstanceBox, SpriteBoxIsScaledRotatedAndPlaced) {
  const struct {
    const char* what;
    float x, y, xscale, yscale, angle;
    bool compat;
    InstanceBox want;
  } cases[] = {
      {"plain", 100, 50, 1, 1, 0, false, {94, 48, 106, 54}},
      {"negative x scale swaps the edges", 100, 50, -2, 0.5f, 0, false, {88, 49, 112, 52}},
      {"whole pixels, right and bottom inclusive", 10.3f, 20.6f, 1.5f, 1, 0, true,
       {1, 19, 18, 24}},
      {"quarter turn", 100, 50, 1, 1, 90, false, {98, 44, 104, 56}},
      {"quarter turn, whole pixels", 100, 50, 1, 1, 90, true, {98, 44, 103, 55}},
      {"thirty degrees, scaled", 0, 0, 2, 1, 30, false,
       {-11.392304845f, -7.732050808f, 12.392304845f, 9.464101615f}},
      {"mirrored, 210 degrees, whole pixels", 7, 3, -1, 2, 210, true, {-2, -7, 13, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const InstanceBox box =
        CInstance_BoxFromSprite(Sprite(), c.x, c.y, c.xscale, c.yscale, c.angle, c.compat);
    EXPECT_NEAR(box.left, c.want.left, 1e-4);
    EXPECT_NEAR(box.top, c.want.top, 1e-4);
    EXPECT_NEAR(box.right, c.want.right, 1e-4);
    EXPECT_NEAR(box.bottom, c.want.bottom, 1e-4);
  }
}

class InstanceBoxTest : public InstanceTest {};

// Without a collision sprite the box is the instance's position; the dirty and precise flags go.
TEST_F(InstanceBoxTest, NoCollisionSpriteGivesThePointBox) {
  CInstance* instance = Make(12.5f, -3.0f);
  instance->imageXScale = 4.0f;
  instance->imageAngle = 30.0f;
  for (int32_t mask : {-1, 7}) {
    SCOPED_TRACE(mask);
    instance->maskIndex = mask;
    instance->bboxLeft = instance->bboxTop = instance->bboxRight = instance->bboxBottom = 99.0f;
    instance->instanceFlags |= kInstanceFlagBBoxDirty | kInstanceFlagPrecise;
    CInstance_ComputeBBox(instance);
    EXPECT_EQ(instance->bboxLeft, 12.5f);
    EXPECT_EQ(instance->bboxRight, 12.5f);
    EXPECT_EQ(instance->bboxTop, -3.0f);
    EXPECT_EQ(instance->bboxBottom, -3.0f);
    EXPECT_EQ(instance->instanceFlags & (kInstanceFlagBBoxDirty | kInstanceFlagPrecise), 0u);
  }
}

// A sprite change with no such sprite: frame count 0, so any image index goes back to 0; the
// box is out of date and the instance moved. The same sprite again changes nothing.
TEST_F(InstanceBoxTest, SpriteChangeResetsTheImageAndMarksMoved) {
  CInstance* instance = MakeTracked();
  instance->imageIndex = 2.5f;
  instance->lastFrameCount = 4.0f;
  instance->instanceFlags &= ~kInstanceFlagBBoxDirty;
  Collision_RemoveInstance(instance);
  CInstance_SetSpriteIndex(instance, 3);
  EXPECT_EQ(instance->spriteIndex, 3);
  EXPECT_EQ(instance->imageIndex, 0.0f);
  EXPECT_EQ(instance->lastFrameCount, -1.0f);
  EXPECT_NE(instance->instanceFlags & kInstanceFlagBBoxDirty, 0u);
  EXPECT_TRUE(instance->OnMovedList());
  EXPECT_EQ(CInstance_GetImageNumber(instance), 0.0f);

  instance->imageIndex = 1.5f;
  instance->instanceFlags &= ~kInstanceFlagBBoxDirty;
  CInstance_SetSpriteIndex(instance, 3);
  EXPECT_EQ(instance->imageIndex, 1.5f);
  EXPECT_EQ(instance->instanceFlags & kInstanceFlagBBoxDirty, 0u);
}

}  // namespace

}  // namespace instance_box_test
