// The instance collision tests through real instances and sprites in the sprite list: the two
// modes' box rules (touching, margins, the pixel-centre rule), points on edges, lines through and
// past boxes, ellipses (flat, diagonal), rotated-rectangle sprites, per-pixel masks, the gone and
// sprite-less cases, and the boxes of mirrored, turned, masked and nine-sliced instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "instance/collision_tests.h"
#include "instance/instance_box.h"
#include "instance/instance_sprite.h"
#include "instance_fixture.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "value/instance.h"

namespace collision_tests_test {

namespace {

// Sprite slots of the fixture.
constexpr int32_t kBlock = 0;    // 16 x 16, origin (0, 0), 4 frames, rectangle collision
constexpr int32_t kSix = 1;      // 16 x 16, 6 frames
constexpr int32_t kRotated = 2;  // 16 x 16, origin (8, 8), rotated-rectangle collision
constexpr int32_t kHoled = 3;    // 8 x 8 precise, solid but for its centre 4 x 4
constexpr int32_t kWide = 4;     // 32 x 16, box 0..31 x 0..15, origin (16, 8)
constexpr int32_t kBox16 = 5;    // bounding box 0..15, origin (8, 8), 16 x 16
constexpr int32_t kMask = 6;     // 4 x 4 mask sprite, origin (0, 0), box 1..2
constexpr int32_t kTen = 7;      // 10 x 10, origin (0, 0)
constexpr int32_t kEmpty = 8;    // no frames
constexpr int32_t kSliced = 9;   // 10 x 10 with an enabled nine-slice (borders 2)
constexpr int32_t kSkeleton = 10;  // a skeleton sprite, 16 x 16 box, origin (0, 0)
constexpr int32_t kSlotCount = 11;

std::unique_ptr<CSprite> Sprite(int32_t w, int32_t h, int32_t frames, int32_t xo, int32_t yo) {
  auto s = std::make_unique<CSprite>();
  s->width = w;
  s->height = h;
  s->num_subimages = frames;
  s->xoffset = xo;
  s->yoffset = yo;
  s->bbox_right = static_cast<float>(w - 1);
  s->bbox_bottom = static_cast<float>(h - 1);
  s->use_mask = false;
  return s;
}

class CollisionTest : public test::InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    Option_CollisionCompatibility = false;
    Sprite_SetSlotCount(kSlotCount);
    Sprite_SetSlot(kBlock, Sprite(16, 16, 4, 0, 0), "block");
    Sprite_SetSlot(kSix, Sprite(16, 16, 6, 0, 0), "six");
    auto rotated = Sprite(16, 16, 1, 8, 8);
    rotated->rotated_bbox = true;
    Sprite_SetSlot(kRotated, std::move(rotated), "rotated");
    auto holed = Sprite(8, 8, 1, 0, 0);
    holed->use_mask = true;
    SpriteMask m;
    m.pixels.assign(64, 1);
    for (int y = 2; y < 6; ++y) {
      for (int x = 2; x < 6; ++x) m.pixels[y * 8 + x] = 0;
    }
    holed->masks.push_back(m);
    holed->masks_built = true;
    Sprite_SetSlot(kHoled, std::move(holed), "holed");
    Sprite_SetSlot(kWide, Sprite(32, 16, 1, 16, 8), "wide");
    Sprite_SetSlot(kBox16, Sprite(16, 16, 1, 8, 8), "box16");
    auto mask = Sprite(4, 4, 1, 0, 0);
    mask->bbox_left = mask->bbox_top = 1;
    mask->bbox_right = mask->bbox_bottom = 2;
    Sprite_SetSlot(kMask, std::move(mask), "mask");
    Sprite_SetSlot(kTen, Sprite(10, 10, 1, 0, 0), "ten");
    Sprite_SetSlot(kEmpty, Sprite(16, 16, 0, 0, 0), "empty");
    auto sliced = Sprite(10, 10, 1, 0, 0);
    sliced->bbox_left = sliced->bbox_top = 1;
    sliced->bbox_right = sliced->bbox_bottom = 8;
    CNineSliceData* slices = NineSlice_Create();
    slices->enabled = true;
    slices->left = slices->top = slices->right = slices->bottom = 2;
    sliced->SetNineSlice(slices);
    Sprite_SetSlot(kSliced, std::move(sliced), "sliced");
    auto skeleton = Sprite(16, 16, kSkeletonFrameCount, 0, 0);
    skeleton->type = kSpriteTypeSkeleton;
    Sprite_SetSlot(kSkeleton, std::move(skeleton), "skeleton");
  }
  void TearDown() override {
    Sprite_Init();
    Option_CollisionCompatibility = false;
    InstanceTest::TearDown();
    NineSlice_ForgetPrototype();  // freed with the object table
  }
  static CInstance* With(int32_t sprite, float x, float y, int32_t id = 100000) {
    CInstance* i = Make(x, y, id);
    CInstance_SetSpriteIndex(i, sprite);
    return i;
  }
};

// ---- Instance against instance ----

TEST_F(CollisionTest, InstancesTouchingOrOverlappingInBothModes) {
  const struct {
    const char* what;
    float ax, bx;
    bool compat, hit;
  } cases[] = {
      {"boxes [0, 16) and [16, 32) touch", 0, 16, false, false},
      {"compat: 0..15 and 16..31 touch", 0, 16, true, false},
      {"compat: 0..15 and 15..30 share column 15", 0, 15, true, true},
      {"one pixel of overlap", 0, 15, false, true},
      {"0.4 pixel overlap between pixel centres", -5.8f, 9.8f, false, false},
      {"0.8 pixel overlap over a pixel centre", -5.8f, 9.4f, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Option_CollisionCompatibility = c.compat;
    CInstance* a = With(kBlock, c.ax, 0, 100000);
    CInstance* b = With(kBlock, c.bx, 0, 100001);
    EXPECT_EQ(CInstance_CollideInstance(a, b, true), c.hit);
    EXPECT_EQ(CInstance_CollideInstance(b, a, true), c.hit);
  }
}

TEST_F(CollisionTest, SelfGoneAndSpriteLessInstancesDoNotCollide) {
  CInstance* a = With(kBlock, 0, 0, 100000);
  CInstance* b = With(kBlock, 4, 4, 100001);
  EXPECT_FALSE(CInstance_CollideInstance(a, a, true));
  b->instanceFlags |= kInstanceFlagDeactivated;
  EXPECT_TRUE(CInstance_CollideInstance(a, b, true)) << "callers filter deactivated ones";
  for (uint32_t gone : {kInstanceFlagDestroyed, kInstanceFlagDeferredDestroy}) {
    b->instanceFlags |= gone;
    EXPECT_FALSE(CInstance_CollideInstance(a, b, true));
    EXPECT_FALSE(CInstance_CollidePoint(b, 5, 5, false));
    EXPECT_FALSE(CInstance_CollideRect(b, 0, 0, 30, 30, false));
    b->instanceFlags &= ~gone;
  }
  // No sprite and no mask, and a sprite without frames: nothing to collide with.
  for (int32_t sprite : {-1, kEmpty, 99}) {
    SCOPED_TRACE(sprite);
    CInstance* none = With(sprite, 5, 5, 100002);
    EXPECT_FALSE(CInstance_CollideInstance(a, none, true));
    EXPECT_FALSE(CInstance_CollidePoint(none, 5, 5, false));
    EXPECT_FALSE(CInstance_CollideRect(none, 0, 0, 10, 10, false));
    EXPECT_FALSE(CInstance_CollideEllipse(none, 0, 0, 10, 10, false));
    EXPECT_FALSE(CInstance_CollideLine(none, 0, 5, 10, 5, false));
  }
}

TEST_F(CollisionTest, PreciseInstancesTestTheirMasks) {
  CInstance* holed = With(kHoled, 0, 0, 100000);
  CInstance* dot = With(kMask, 0, 0, 100001);  // box 1..2 around (x, y)
  // The dot at (x, x) has the box [x + 1, x + 3) on both axes: inside the hole (pixels 2..5) or
  // reaching the solid rim.
  const struct {
    float x;
    bool hit;
  } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {4, true}};
  for (const auto& c : cases) {
    for (bool compat : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.x << (compat ? " compat" : ""));
      Option_CollisionCompatibility = compat;
      CInstance_SetPosition(dot, c.x, c.x);
      holed->instanceFlags |= kInstanceFlagBBoxDirty;  // boxes of the mode just set
      dot->instanceFlags |= kInstanceFlagBBoxDirty;
      EXPECT_EQ(CInstance_CollideInstance(holed, dot, true), c.hit);
    }
  }
}

// Without a skeleton runtime a skeleton sprite has no bounding polygons: its instances collide
// by the sprite's box like any other rectangle sprite.
TEST_F(CollisionTest, SkeletonSpritesCollideByTheirBoxes) {
  CInstance* s = With(kSkeleton, 0, 0, 100000);
  CInstance* b = With(kBlock, 10, 10, 100001);
  EXPECT_EQ(CInstance_GetSkeleton(s), nullptr);
  EXPECT_TRUE(CInstance_CollideInstance(s, b, true));
  EXPECT_TRUE(CInstance_CollideInstance(b, s, true));
  EXPECT_TRUE(CInstance_CollidePoint(s, 15.5f, 0, true));
  EXPECT_FALSE(CInstance_CollidePoint(s, 16, 0, true));
  CInstance_SetPosition(b, 16, 0);
  EXPECT_FALSE(CInstance_CollideInstance(s, b, true));
}

// ---- Shapes ----

TEST_F(CollisionTest, PointsOnTheEdges) {
  CInstance* i = With(kBlock, 0, 0);
  const struct {
    float px, py;
    bool compat, hit;
  } cases[] = {
      {0, 5, false, true},       // on the left edge: inside
      {16, 5, false, false},     // on the right edge: outside
      {15.99f, 15.99f, false, true},
      {-0.01f, 5, false, false},
      {5, 16, false, false},
      {0, 5, true, true},
      {15.5f, 15.5f, true, true},  // compat: inclusive box 0..15, margin 1
      {16, 5, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.px << "," << c.py << (c.compat ? " compat" : ""));
    Option_CollisionCompatibility = c.compat;
    i->instanceFlags |= kInstanceFlagBBoxDirty;
    EXPECT_EQ(CInstance_CollidePoint(i, c.px, c.py, false), c.hit);
    EXPECT_EQ(CInstance_CollidePoint(i, c.px, c.py, true), c.hit) << "not a precise sprite";
  }
}

TEST_F(CollisionTest, RectanglesByThePixelCentreRule) {
  CInstance* i = With(kBlock, -5.8f, 0);  // box [-5.8, 10.2)
  const struct {
    const char* what;
    float x1, y1, x2, y2;
    bool hit;
  } cases[] = {
      {"overlap 9.8..10.2", 9.8f, 0, 20, 5, false},
      {"overlap 9.4..10.2", 9.4f, 0, 20, 5, true},
      {"corners in any order", 20, 5, 9.4f, 0, true},
      {"touching the right edge", 10.2f, 0, 20, 5, false},
      {"beside it", 11, 0, 20, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CInstance_CollideRect(i, c.x1, c.y1, c.x2, c.y2, false), c.hit);
  }
  Option_CollisionCompatibility = true;
  i->instanceFlags |= kInstanceFlagBBoxDirty;  // box -6..9 inclusive
  EXPECT_TRUE(CInstance_CollideRect(i, 9.8f, 0, 20, 5, false)) << "compat has no centre rule";
  EXPECT_FALSE(CInstance_CollideRect(i, 10, 0, 20, 5, false));
}

TEST_F(CollisionTest, LinesThroughAndPastTheBox) {
  CInstance* i = With(kTen, 0, 0);  // box [0, 10)
  const struct {
    const char* what;
    float x1, y1, x2, y2;
    bool hit;
  } cases[] = {
      {"through", -100, 5, 100, 5, true},
      {"below", -100, 20, 100, 20, false},
      {"reversed", 100, 5, -100, 5, true},
      {"diagonal through", -5, -5, 15, 15, true},
      {"diagonal past the corner", 8, -5, 15, 2, false},
      {"steep, clipped at the left edge", -1, 20, 1, -10, true},
      {"ends before the box", -20, 5, -1, 5, false},
      {"vertical inside", 5, -20, 5, 20, true},
      {"above, sloping up", -100, -1, 100, -30, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CInstance_CollideLine(i, c.x1, c.y1, c.x2, c.y2, false), c.hit);
  }
}

TEST_F(CollisionTest, EllipsesFlatAndDiagonal) {
  CInstance* i = With(kTen, 0, 0);  // box [0, 10)
  // Corners that round to the same y: the rectangle test, whose overlap 9.6..10 holds no pixel
  // centre, although the ellipse's centre row lies on the box.
  EXPECT_FALSE(CInstance_CollideEllipse(i, -5, 9.6f, 30, 10.4f, false));
  EXPECT_FALSE(CInstance_CollideEllipse(i, 9.6f, 0, 10.4f, 5, false));
  Option_CollisionCompatibility = true;
  i->instanceFlags |= kInstanceFlagBBoxDirty;
  EXPECT_TRUE(CInstance_CollideEllipse(i, 8.6f, 0, 8.9f, 5, false));
  Option_CollisionCompatibility = false;
  i->instanceFlags |= kInstanceFlagBBoxDirty;
  // Diagonally beside the box: the bounding rectangles overlap, no box corner is inside.
  EXPECT_FALSE(CInstance_CollideEllipse(i, 9, 9, 21, 21, false));
  // The same ellipse moved so that the corner (10, 10) lies inside it.
  EXPECT_TRUE(CInstance_CollideEllipse(i, 6, 6, 18, 18, false));
  // Centre within the box's columns: reaches in.
  EXPECT_TRUE(CInstance_CollideEllipse(i, 2, 8, 6, 30, false));
}

TEST_F(CollisionTest, RotatedRectangleSpriteUsesItsOrientedBox) {
  CInstance* i = With(kRotated, 100, 100);
  CInstance_SetImageAngle(i, 45);
  // The turned square's corners lie on the axes through its centre, about 11.3 away.
  EXPECT_TRUE(CInstance_CollidePoint(i, 99.5f, 99.5f, false));
  EXPECT_FALSE(CInstance_CollidePoint(i, 108.5f, 108.5f, false)) << "AABB corner, outside";
  EXPECT_TRUE(CInstance_CollidePoint(i, 109, 99.5f, false));
  EXPECT_FALSE(CInstance_CollideRect(i, 106, 106, 112, 112, false));
  EXPECT_TRUE(CInstance_CollideRect(i, 102, 102, 112, 112, false));
  EXPECT_FALSE(CInstance_CollideLine(i, 104, 112, 112, 104, false));
  EXPECT_TRUE(CInstance_CollideLine(i, 96, 112, 112, 96, false));
  EXPECT_FALSE(CInstance_CollideEllipse(i, 106, 106, 114, 114, false));
  CInstance* block = With(kBlock, 107, 107, 100001);
  EXPECT_FALSE(CInstance_CollideInstance(i, block, true));
  CInstance_SetPosition(block, 103, 103);
  EXPECT_TRUE(CInstance_CollideInstance(i, block, true));
}

TEST_F(CollisionTest, PreciseShapeTestsReadTheMaskOnlyWhenAsked) {
  CInstance* i = With(kHoled, 10, 10);  // hole over room pixels 12..15
  EXPECT_TRUE(CInstance_CollidePoint(i, 13, 13, false));
  EXPECT_FALSE(CInstance_CollidePoint(i, 13, 13, true));
  EXPECT_TRUE(CInstance_CollidePoint(i, 10, 13, true));
  EXPECT_FALSE(CInstance_CollideRect(i, 12, 12, 15, 15, true));
  EXPECT_TRUE(CInstance_CollideRect(i, 12, 12, 16, 15, true));
  EXPECT_FALSE(CInstance_CollideEllipse(i, 12, 12, 15, 15, true));
  EXPECT_TRUE(CInstance_CollideEllipse(i, 10, 12, 15, 15, true));
  EXPECT_FALSE(CInstance_CollideLine(i, 12, 13, 15, 14, true));
  EXPECT_TRUE(CInstance_CollideLine(i, 12, 13, 17, 14, true));
}

// ---- Boxes ----

TEST_F(CollisionTest, BoxesOfScaledMirroredTurnedAndMaskedInstances) {
  const struct {
    const char* what;
    int32_t sprite, mask;
    float xscale, angle;
    bool compat;
    float l, t, r, b;
  } cases[] = {
      {"scale 2", kBox16, -1, 2, 0, false, 84, -16, 116, 16},
      {"scale 2, compat", kBox16, -1, 2, 0, true, 84, -16, 115, 15},
      {"scale -1 swaps into order", kBox16, -1, -1, 0, false, 92, -8, 108, 8},
      {"angle 90 on 32 x 16", kWide, -1, 1, 90, false, 92, -16, 108, 16},
      {"the mask's box, not the sprite's", kWide, kMask, 1, 0, false, 101, 1, 103, 3},
      {"nine-slice box", kSliced, -1, 2, 0, false, 101, 1, 119, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Option_CollisionCompatibility = c.compat;
    CInstance* i = With(c.sprite, 100, 0);
    CInstance_SetMaskIndex(i, c.mask);
    CInstance_SetImageXScale(i, c.xscale);
    CInstance_SetImageYScale(i, std::fabs(c.xscale));
    CInstance_SetImageAngle(i, c.angle);
    CInstance_ComputeBBox(i);
    EXPECT_NEAR(i->bboxLeft, c.l, 1e-4);
    EXPECT_NEAR(i->bboxTop, c.t, 1e-4);
    EXPECT_NEAR(i->bboxRight, c.r, 1e-4);
    EXPECT_NEAR(i->bboxBottom, c.b, 1e-4);
  }
}

TEST_F(CollisionTest, SpriteChangeResetsAnImageIndexPastTheNewFrames) {
  CInstance* i = With(kSix, 0, 0);
  i->imageIndex = 5.5f;
  CInstance_SetSpriteIndex(i, kBlock);  // 4 frames: 5 >= 4
  EXPECT_EQ(i->imageIndex, 0.0f);
  i->imageIndex = 3.9f;
  CInstance_SetSpriteIndex(i, kSix);
  EXPECT_EQ(i->imageIndex, 3.9f);
  // 7.5 on the 4-frame sprite, then the 6-frame one: 7 >= 6.
  CInstance_SetSpriteIndex(i, kBlock);
  i->imageIndex = 7.5f;
  CInstance_SetSpriteIndex(i, kSix);
  EXPECT_EQ(i->imageIndex, 0.0f);
}

TEST_F(CollisionTest, MaskChangeMarksTheBoxOutOfDate) {
  CInstance* i = With(kWide, 100, 0);
  CInstance_ComputeBBox(i);
  CInstance_SetMaskIndex(i, kMask);
  EXPECT_NE(i->instanceFlags & kInstanceFlagBBoxDirty, 0u);
  EXPECT_TRUE(CInstance_CollidePoint(i, 102, 2, false)) << "the test refreshes the box";
  EXPECT_FALSE(CInstance_CollidePoint(i, 90, 2, false));
  EXPECT_EQ(i->instanceFlags & kInstanceFlagBBoxDirty, 0u);
}

// The oriented box lies half a pixel up and left of the axis-aligned one, from the same box.
TEST_F(CollisionTest, OrientedBoxMatchesTheAxisAlignedBox) {
  for (float angle : {0.0f, 30.0f, 90.0f, 135.0f, -70.0f}) {
    for (float xscale : {1.0f, -2.0f, 0.5f}) {
      SCOPED_TRACE(testing::Message() << angle << " " << xscale);
      CInstance* i = With(kWide, 40, 60);
      CInstance_SetImageXScale(i, xscale);
      CInstance_SetImageYScale(i, 1.5f);
      CInstance_SetImageAngle(i, angle);
      CInstance_ComputeBBox(i);
      const CollisionOBB box = CollisionOBB_FromInstance(i);
      float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
      for (const auto& c : box.corners) {
        l = std::min(l, c[0]);
        r = std::max(r, c[0]);
        t = std::min(t, c[1]);
        b = std::max(b, c[1]);
      }
      EXPECT_NEAR(l + 0.5f, i->bboxLeft, 1e-3);
      EXPECT_NEAR(t + 0.5f, i->bboxTop, 1e-3);
      EXPECT_NEAR(r + 0.5f, i->bboxRight, 1e-3);
      EXPECT_NEAR(b + 0.5f, i->bboxBottom, 1e-3);
    }
  }
}

}  // namespace

}  // namespace collision_tests_test
