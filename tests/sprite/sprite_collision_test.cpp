// Collision masks and the per-pixel tests: masks made in each shape and tolerance, the box
// modes, the mask a frame picks (negative frames, one mask for all), mask-less precise sprites,
// the point, rectangle, ellipse and line tests against hand-made masks (including the
// rectangle test's truncating column mapping), sprite against sprite in both modes, and fwrap.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sprite/fwrap.h"
#include "sprite/sprite.h"
#include "support/vm_environment.h"

namespace sprite_collision_test {

namespace {

[[maybe_unused]] ::testing::Environment* const kFreeObjects = test::AddFreeObjectsAtExit();

// A w x h sprite of 'frames' frames whose masks are drawn as text rows ('#' solid), one string
// per mask; its box covers the frame.
std::unique_ptr<CSprite> MaskedSprite(int32_t w, int32_t h, int32_t frames,
                                      const std::vector<std::vector<std::string>>& masks,
                                      int32_t xoffset = 0, int32_t yoffset = 0) {
  auto s = std::make_unique<CSprite>();
  s->width = w;
  s->height = h;
  s->num_subimages = frames;
  s->xoffset = xoffset;
  s->yoffset = yoffset;
  s->bbox_right = static_cast<float>(w - 1);
  s->bbox_bottom = static_cast<float>(h - 1);
  for (const auto& rows : masks) {
    SpriteMask m;
    m.pixels.assign(static_cast<size_t>(w * h), 0);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) m.pixels[y * w + x] = rows[y][x] == '#' ? 1 : 0;
    }
    s->masks.push_back(std::move(m));
  }
  s->masks_built = !masks.empty();
  return s;
}

// A sprite with one frame bitmap per alpha grid ('.' alpha 0, digits d alpha d * 28, '#' 255).
std::unique_ptr<CSprite> BitmapSprite(const std::vector<std::vector<std::string>>& frames) {
  auto s = std::make_unique<CSprite>();
  s->height = static_cast<int32_t>(frames[0].size());
  s->width = static_cast<int32_t>(frames[0][0].size());
  s->num_subimages = static_cast<int32_t>(frames.size());
  for (const auto& rows : frames) {
    auto b = std::make_unique<CBitmap32>(s->width, s->height, 0xFFFFFFu);
    auto px = b->GetPixels();
    for (int32_t y = 0; y < s->height; ++y) {
      for (int32_t x = 0; x < s->width; ++x) {
        const char c = rows[y][x];
        const uint32_t alpha = c == '#' ? 255u : c == '.' ? 0u : static_cast<uint32_t>(c - '0') * 28u;
        px[y * s->width + x] = (px[y * s->width + x] & 0x00FFFFFFu) | (alpha << 24);
      }
    }
    s->bitmaps.push_back(std::move(b));
  }
  return s;
}

std::string MaskText(const CSprite& s, size_t mask) {
  std::string out;
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x) {
      out += s.masks[mask].pixels[y * s.width + x] != 0 ? '#' : '.';
    }
    out += '\n';
  }
  return out;
}

std::string Join(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& r : rows) out += r + "\n";
  return out;
}

// ---- Masks and boxes ----

TEST(SpriteMaskBuild, ShapesAndTolerances) {
  // A 6 x 4 frame: alpha 0 border, one faint pixel (alpha 28) and an opaque block.
  const std::vector<std::string> frame = {
      "......",
      ".1##..",
      "..##..",
      "......",
  };
  struct Case {
    const char* what;
    int32_t mode, kind;
    uint32_t tolerance;
    float box[4];
    std::vector<std::string> mask;
  };
  const Case cases[] = {
      {"precise, tolerance 0 keeps the faint pixel", 0, kMaskKindPrecise, 0u, {1, 1, 3, 2},
       {"......", ".###..", "..##..", "......"}},
      {"precise, tolerance 100 drops it", 0, kMaskKindPrecise, 100u << 24, {2, 1, 3, 2},
       {"......", "..##..", "..##..", "......"}},
      {"tolerance 255 counts nothing", 0, kMaskKindPrecise, 255u << 24, {0, 0, 0, 0},
       {"......", "......", "......", "......"}},
      {"rectangle of the automatic box", 0, kMaskKindRectangle, 0u, {1, 1, 3, 2},
       {"......", ".###..", ".###..", "......"}},
      {"rectangle of the full image", 1, kMaskKindRectangle, 0u, {0, 0, 5, 3},
       {"######", "######", "######", "######"}},
      {"ellipse of the full image", 1, kMaskKindEllipse, 0u, {0, 0, 5, 3},
       {".####.", "######", "######", ".####."}},
      {"diamond of the full image", 1, kMaskKindDiamond, 0u, {0, 0, 5, 3},
       {"..##..", ".####.", ".####.", "..##.."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = BitmapSprite({frame});
    s->SetCollisionMask(true, c.mode, {}, c.kind, c.tolerance);
    ASSERT_TRUE(s->masks_built);
    ASSERT_EQ(s->masks.size(), 1u);
    EXPECT_EQ(s->bbox_left, c.box[0]);
    EXPECT_EQ(s->bbox_top, c.box[1]);
    EXPECT_EQ(s->bbox_right, c.box[2]);
    EXPECT_EQ(s->bbox_bottom, c.box[3]);
    EXPECT_EQ(MaskText(*s, 0), Join(c.mask));
  }
}

TEST(SpriteMaskBuild, EllipseOfATenByTenFrameReachesTheEdgeMidpoints) {
  auto s = BitmapSprite({std::vector<std::string>(10, "##########")});
  s->SetCollisionMask(true, kBBoxModeFullImage, {}, kMaskKindEllipse, 0u);
  const auto& px = s->masks[0].pixels;
  EXPECT_EQ(px[5 * 10 + 0], 1) << "(0, 5) lies inside: rx is 5";
  EXPECT_EQ(px[0], 0) << "(0, 0) lies outside";
}

TEST(SpriteMaskBuild, ManualBoxIsClampedAndSeparateMasksStayApart) {
  auto s = BitmapSprite({{"#...", "...."}, {"....", "...#"}});
  s->SetCollisionMask(false, kBBoxModeManual, {-3, 1, 9, 7}, kMaskKindPrecise, 0u);
  EXPECT_EQ(s->bbox_left, 0);
  EXPECT_EQ(s->bbox_top, 1);
  EXPECT_EQ(s->bbox_right, 3);
  EXPECT_EQ(s->bbox_bottom, 1);
  // Without separate masks frame 1 also holds frame 0's shape.
  ASSERT_EQ(s->masks.size(), 2u);
  EXPECT_EQ(MaskText(*s, 0), "#...\n....\n");
  EXPECT_EQ(MaskText(*s, 1), "#...\n...#\n");
  s->SetCollisionMask(true, kBBoxModeManual, {0, 0, 3, 1}, kMaskKindPrecise, 0u);
  EXPECT_EQ(MaskText(*s, 1), "....\n...#\n");
}

TEST(SpriteMaskBuild, AutomaticBoxTrimsOwnedPageEntries) {
  auto s = BitmapSprite({{"....", ".##.", "...."}, {"....", "....", "...."}});
  s->owned_frames.assign(2, TexturePageEntry{0, 0, 4, 3, 0, 0, 4, 3, 4, 3, 0});
  s->frames = {&s->owned_frames[0], &s->owned_frames[1]};
  s->has_frames = true;
  s->owns_frames = true;
  s->SetCollisionMask(true, kBBoxModeAutomatic, {}, kMaskKindPrecise, 0u);
  const TexturePageEntry& e = s->owned_frames[0];
  EXPECT_EQ(e.x, 1);
  EXPECT_EQ(e.y, 1);
  EXPECT_EQ(e.w, 2);
  EXPECT_EQ(e.cropWidth, 2);
  EXPECT_EQ(e.h, 1);
  EXPECT_EQ(e.xOffset, 1);
  EXPECT_EQ(e.yOffset, 1);
  const TexturePageEntry& empty = s->owned_frames[1];
  EXPECT_EQ(empty.xOffset, 0);
  EXPECT_EQ(empty.cropWidth, 1);
  EXPECT_EQ(empty.cropHeight, 1);
}

TEST(SpriteMaskBuild, SpritesDrawingFromTheFilesPagesAndOtherKindsKeepNoMasks) {
  TexturePageEntry entry{};
  auto paged = BitmapSprite({{"##"}});
  paged->frames = {&entry};
  paged->has_frames = true;
  paged->SetCollisionMask(true, kBBoxModeFullImage, {}, kMaskKindRectangle, 0u);
  EXPECT_FALSE(paged->masks_built);
  EXPECT_TRUE(paged->masks.empty());
  auto vector = BitmapSprite({{"##"}});
  vector->type = kSpriteTypeVector;
  vector->bbox_right = 7;
  vector->SetCollisionMask(true, kBBoxModeFullImage, {}, kMaskKindRectangle, 0u);
  EXPECT_FALSE(vector->masks_built);
  EXPECT_EQ(vector->bbox_right, 7) << "a vector sprite is left alone";
}

TEST(SpriteBBoxMode, OnlyANewValidModeRecomputes) {
  auto s = BitmapSprite({{"....", ".#..", "...."}});
  s->ComputeBoundingBox();
  EXPECT_EQ(s->bbox_left, 1);
  s->SetBoundingBox({0, 0, 3, 2});
  EXPECT_EQ(s->bbox_left, 1) << "a box is stored only in the manual mode";
  s->SetBBoxMode(3);
  EXPECT_EQ(s->bbox_mode, kBBoxModeAutomatic);
  s->SetBBoxMode(kBBoxModeFullImage);
  EXPECT_EQ(s->bbox_left, 0);
  EXPECT_EQ(s->bbox_right, 3);
  s->SetBBoxMode(kBBoxModeManual);
  s->SetBoundingBox({2, 1, 2, 1});
  EXPECT_EQ(s->bbox_left, 2);
  s->SetBBoxMode(kBBoxModeManual);
  EXPECT_EQ(s->bbox_left, 2) << "the same mode changes nothing";
}

// ---- Mask choice ----

TEST(SpriteMaskChoice, NegativeFramesWrapAndOneMaskServesAll) {
  // Four 1 x 1 masks: only mask 3 is solid.
  auto perFrame = MaskedSprite(1, 1, 4, {{"."}, {"."}, {"."}, {"#"}});
  const SpriteRect box{0, 0, 1, 1};
  EXPECT_TRUE(perFrame->CollidePoint(-1, box, 0, 0, 1, 1, 0, 0, 0)) << "frame -1 uses mask 3";
  EXPECT_TRUE(perFrame->CollidePoint(7, box, 0, 0, 1, 1, 0, 0, 0));
  EXPECT_FALSE(perFrame->CollidePoint(-2, box, 0, 0, 1, 1, 0, 0, 0));
  auto single = MaskedSprite(1, 1, 4, {{"#"}});
  for (int32_t frame : {-1, 0, 3, 1000}) {
    EXPECT_TRUE(single->CollidePoint(frame, box, 0, 0, 1, 1, 0, 0, 0)) << frame;
  }
}

TEST(SpriteMaskChoice, NoMasksMeansSolidBoxAndNoFramesMeansNoHit) {
  auto maskless = MaskedSprite(4, 4, 2, {});
  const SpriteRect box{0, 0, 4, 4};
  EXPECT_TRUE(maskless->CollidePoint(0, box, 0, 0, 1, 1, 0, 3, 3));
  EXPECT_TRUE(maskless->CollideRect(1, box, 0, 0, 1, 1, 0, {1, 1, 2, 2}));
  EXPECT_TRUE(maskless->CollideLine(0, box, 0, 0, 1, 1, 0, 0, 0, 3, 2));
  // Built but empty masks and no frames (a sprite still loading): no division by the counts.
  auto empty = MaskedSprite(4, 4, 0, {});
  empty->masks_built = true;
  auto solid = MaskedSprite(4, 4, 1, {{"####", "####", "####", "####"}});
  EXPECT_FALSE(empty->CollideSpriteOption(0, box, 0, 0, 1, 1, 0, solid.get(), 0, box, 0, 0, 1, 1,
                                          0));
  EXPECT_TRUE(empty->CollidePoint(0, box, 0, 0, 1, 1, 0, 1, 1)) << "no mask to read: solid";
  EXPECT_TRUE(empty->CollideSprite(0, box, 0, 0, 1, 1, 0, solid.get(), 0, box, 0, 0, 1, 1, 0));
}

// ---- Shape tests ----

// A 4 x 4 sprite, origin (0, 0), whose only solid pixel column is 0 (rows 0..3) and one pixel at
// (3, 3).
std::unique_ptr<CSprite> LeftColumnSprite() {
  return MaskedSprite(4, 4, 1, {{"#...", "#...", "#...", "#..#"}});
}

TEST(SpritePreciseShapes, PointRectEllipseAndLine) {
  auto s = LeftColumnSprite();
  // Drawn at (10, 20): the frame covers room pixels 10..13 by 20..23.
  const SpriteRect box{10, 20, 14, 24};
  EXPECT_TRUE(s->CollidePoint(0, box, 10, 20, 1, 1, 0, 10, 22));
  EXPECT_FALSE(s->CollidePoint(0, box, 10, 20, 1, 1, 0, 11, 22));
  EXPECT_TRUE(s->CollidePoint(0, box, 10, 20, 1, 1, 0, 13, 23));
  // Scaled 2: column 0 covers room 10..11.
  EXPECT_TRUE(s->CollidePoint(0, {10, 20, 18, 28}, 10, 20, 2, 2, 0, 11, 21));
  EXPECT_FALSE(s->CollidePoint(0, {10, 20, 18, 28}, 10, 20, 2, 2, 0, 12, 21));

  EXPECT_TRUE(s->CollideRect(0, box, 10, 20, 1, 1, 0, {10, 20, 10, 20}));
  EXPECT_FALSE(s->CollideRect(0, box, 10, 20, 1, 1, 0, {11, 20, 12, 22}));
  EXPECT_TRUE(s->CollideRect(0, box, 10, 20, 1, 1, 0, {11, 20, 13, 23}));

  // An ellipse over columns 11..13 reaches (13, 23) only when it covers the bottom right corner.
  EXPECT_FALSE(s->CollideEllipse(0, box, 10, 20, 1, 1, 0, {11, 20, 13, 23}));
  EXPECT_TRUE(s->CollideEllipse(0, box, 10, 20, 1, 1, 0, {12, 22, 14, 24}));
  EXPECT_TRUE(s->CollideEllipse(0, box, 10, 20, 1, 1, 0, {8, 20, 12, 24}));

  // A diagonal from (11, 20) to (13, 22) stays off the solid pixels; one ending at (13, 23)
  // hits the corner pixel.
  EXPECT_FALSE(s->CollideLine(0, box, 10, 20, 1, 1, 0, 11, 20, 13, 22));
  EXPECT_TRUE(s->CollideLine(0, box, 10, 20, 1, 1, 0, 11, 21, 13, 23));
  EXPECT_TRUE(s->CollideLine(0, box, 10, 20, 1, 1, 0, 10, 21, 13, 21)) << "horizontal: a rect";
}

TEST(SpritePreciseShapes, RotatedPointSamplesTheTurnedFrame) {
  // A 4 x 1 bar, origin (0, 0), turned 90 degrees about (10.5, 20.5) hangs upward.
  auto s = MaskedSprite(4, 1, 1, {{"####"}});
  const SpriteRect box{10, 16, 11, 21};
  EXPECT_TRUE(s->CollidePoint(0, box, 11, 21, 1, 1, 90, 10.5f, 18.5f));
  EXPECT_FALSE(s->CollidePoint(0, box, 11, 21, 1, 1, 90, 12.5f, 20.5f));
}

// With origin 0, unscaled and unrotated, the column just left of the frame maps to
// trunc(-0.5) = 0 and reads column 0; scaled by 2 it maps to floor(-0.25) = -1, outside.
TEST(SpritePreciseShapes, RectColumnLeftOfTheFrameTruncatesToColumnZero) {
  auto s = LeftColumnSprite();
  const SpriteRect wide{0, 0, 100, 100};
  EXPECT_TRUE(s->CollideRect(0, wide, 10, 20, 1, 1, 0, {9, 20, 9, 20}));
  EXPECT_FALSE(s->CollideRect(0, wide, 10, 20, 2, 1, 0, {9, 20, 9, 20}));
}

// ---- Sprite against sprite ----

TEST(SpriteAgainstSprite, MasksMustOverlapInBothModes) {
  // A: 4 x 4 whose left half is solid; B: 2 x 2 solid.
  auto a = MaskedSprite(4, 4, 1, {{"##..", "##..", "##..", "##.."}});
  auto b = MaskedSprite(2, 2, 1, {{"##", "##"}});
  struct Case {
    const char* what;
    float bx, by;
    bool hit;
  };
  // A at (0, 0), boxes A [0, 4) x [0, 4), B [bx, bx + 2) x [by, by + 2).
  const Case cases[] = {
      {"B over A's solid half", 1, 1, true},
      {"B over A's empty half", 2, 1, false},
      {"B straddling the edge", 1.5f, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SpriteRect boxA{0, 0, 4, 4};
    const SpriteRect boxB{c.bx, c.by, c.bx + 2, c.by + 2};
    EXPECT_EQ(a->CollideSprite(0, boxA, 0, 0, 1, 1, 0, b.get(), 0, boxB, c.bx, c.by, 1, 1, 0),
              c.hit);
    // Compat mode: inclusive whole-pixel boxes.
    const SpriteRect cboxA{0, 0, 3, 3};
    const SpriteRect cboxB{std::round(c.bx), c.by, std::round(c.bx) + 1, c.by + 1};
    EXPECT_EQ(a->CollideSpriteOption(0, cboxA, 0, 0, 1, 1, 0, b.get(), 0, cboxB, c.bx, c.by, 1,
                                     1, 0),
              std::round(c.bx) < 2);
  }
}

TEST(SpriteAgainstSprite, RotationTurnsTheMask) {
  // A 4 x 1 bar at (10, 10) and a 1 x 1 dot at (10, 7): apart unrotated, together when the bar
  // is turned 90 degrees (it then hangs up from its origin).
  auto bar = MaskedSprite(4, 1, 1, {{"####"}});
  auto dot = MaskedSprite(1, 1, 1, {{"#"}});
  const SpriteRect dotBox{10, 7, 11, 8};
  EXPECT_FALSE(bar->CollideSprite(0, {10, 10, 14, 11}, 10, 10, 1, 1, 0, dot.get(), 0, dotBox, 10,
                                  7, 1, 1, 0));
  EXPECT_TRUE(bar->CollideSprite(0, {10, 6, 11, 10}, 10, 10, 1, 1, 90, dot.get(), 0, dotBox, 10,
                                 7, 1, 1, 0));
  EXPECT_TRUE(bar->CollideSpriteOption(0, {10, 6, 10, 9}, 10, 10, 1, 1, 90, dot.get(), 0,
                                       {10, 7, 10, 7}, 10, 7, 1, 1, 0));
  EXPECT_FALSE(bar->CollideSprite(0, {10, 6, 11, 10}, 10, 10, 0, 1, 90, dot.get(), 0, dotBox, 10,
                                  7, 1, 1, 0))
      << "a zero scale never collides";
}

TEST(Fwrap, WrapsIntoTheRangeOrLeavesTheValue) {
  const struct {
    float value, m, want;
  } cases[] = {{-1, 4, 3}, {5, 0, 5}, {7.5f, 2.5f, 0}, {9, 4, 1}, {-9, -4, -9}, {0.25f, 1, 0.25f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(fwrap(c.value, c.m), c.want) << c.value << " " << c.m;
  EXPECT_TRUE(std::isnan(fwrap(NAN, 4)));
  EXPECT_EQ(fwrap(3, NAN), 3);
}

}  // namespace

}  // namespace sprite_collision_test
