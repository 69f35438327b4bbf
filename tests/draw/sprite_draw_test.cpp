// Sprite drawing seen in the vertices the device draws: frame selection and wrapping, the radius
// and centre cull tests against the world bounds, what each draw operation hands to the texture
// and page-entry drawing, the numbered failure lines, the refusals of nine-slice sprites, and
// sprites whose frames, textures or counts are missing or out of step.
#include "draw/sprite_draw.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "draw/texture_draw.h"
#include "draw/textured_draws.h"
#include "platform/console.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "support/capture_console.h"
#include "support/values.h"
#include "support/vm_environment.h"
#include "value/instance.h"

namespace sprite_draw_test {

namespace {

// Draws small sprites on a recording device and judges the result from the vertices that come out.
// The fixture builds one texture, three page entries and a three-frame sprite, and sets the world
// bounds used for culling. A test makes one draw, takes its vertices with Drawn(), and then either
// recovers the frame from the texture coordinates, checks whether anything was drawn, or compares
// the vertices with a direct call to the lower-level shape. Drawn() has to be called between two
// draws, because it returns everything emitted since its last call. Failures and refusals are
// checked through captured console text and raised messages.
[[maybe_unused]] ::testing::Environment* const kFreeObjects = test::AddFreeObjectsAtExit();

using Vertex = test::DrawnVertex;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Expected angles are formed with this single-precision factor. SameVertices compares bytes, so
// even a small difference in the factor could make a rotated comparison fail.
constexpr float kToRadians = 3.1415927f / 180.0f;

// Three 10 x 12 frames side by side on a 64 x 32 texture (frame f starts at texel 10 f), origin
// (2, 3); the world bounds are (0, 0)-(100, 100).
class SpriteDrawTest : public test::TexturedDrawTest {
 protected:
  void SetUp() override {
    TexturedDrawTest::SetUp();
    // A fatal assertion inside the base SetUp returns only from that function, so without this
    // check the texture would be created on a device that may not have started.
    if (HasFatalFailure()) return;
    // Some tests install hooks and leave them in place. Starting from a default DrawHooks keeps,
    // for example, a fixed image index from leaking into the next test.
    g_DrawHooks = DrawHooks{};
    texture_ = Texture_CreateEmpty(64, 32, false, 0, 0);
    ASSERT_GE(texture_, 0);
    // Source and crop sizes are both 10 x 12, so the frames are stored at scale 1. Frame 2 covers
    // texels 20 to 30, which is u from 20/64 to 30/64; FrameOf relies on this spacing.
    for (int16_t f = 0; f < 3; ++f) {
      entries_[f] = {static_cast<int16_t>(10 * f),  0, 10, 12, 0, 0, 10, 12, 10, 12,
                     static_cast<int16_t>(texture_)};
    }
    SetUpBitmapSprite(sprite_);
    // Setting the rectangle does not by itself rebuild bounds that are already built, so the
    // invalidation must follow it or culling could use those of an earlier test.
    Graphics_SetCullRect(0, 0, 100, 100, 0);
    Graphics_InvalidateCullRect();
  }

  // The frame list points into the fixture's own entries_, so a sprite set up here must not be
  // used after the fixture is gone. Tests start from this valid sprite and then break one aspect
  // of it.
  void SetUpBitmapSprite(CSprite& s) {
    s.name = "spr_test";
    s.width = 10;
    s.height = 12;
    s.xoffset = 2;
    s.yoffset = 3;
    s.radius = Sprite_CornerRadius(10, 12, 2, 3);
    s.num_subimages = 3;
    s.has_frames = true;
    s.frames = {&entries_[0], &entries_[1], &entries_[2]};
  }

  // The sprite drawing from whole textures instead of page entries: the same texture per frame.
  void UseTextures(CSprite& s) {
    // Both changes belong together: the flag turns the page entries off and the texture list takes
    // their place. All three frames share one texture, so FrameOf cannot tell them apart on such a
    // sprite.
    s.has_frames = false;
    s.frames.clear();
    s.textures = {texture_, texture_, texture_};
  }

  // The frame a draw showed, from the leftmost texture coordinate of its vertices.
  static int32_t FrameOf(const std::vector<Vertex>& v) {
    // Returns -1 when nothing was drawn, so a culled or failed draw never passes for frame 0.
    // Otherwise the smallest u is turned back into texels and divided by the frame width: u =
    // 0.3125 gives 20 texels, hence frame 2. Rounding absorbs float error and a left edge up to 4
    // texels into the frame.
    if (v.empty()) return -1;
    float u = v[0].u;
    for (const Vertex& x : v) u = std::fmin(u, x.u);
    return static_cast<int32_t>(std::lround(u * 64.0f / 10.0f));
  }

  int32_t texture_ = -1;
  TexturePageEntry entries_[3]{};
  CSprite sprite_;
};

// Compares bytes rather than float values, so 0.0 and -0.0 count as different. Two draws that both
// emitted nothing would match, so callers also check that something was drawn or that the
// reference shape succeeded.
bool SameVertices(const std::vector<Vertex>& a, const std::vector<Vertex>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Vertex)) == 0;
}

// Covers the entry points that take a frame number directly. Whole numbers wrap modulo the three
// frames into 0..2, also from below zero; the float form rounds down first, then wraps.
TEST_F(SpriteDrawTest, FramesWrapByEachOperationsRule) {
  struct Case {
    const char* what;
    std::function<void(const CSprite&)> draw;
    int32_t frame;
  };
  // Worked values: -4 + 6 = 2, and INT32_MIN leaves -2 after division by 3, which wraps to 1. 1e30
  // does not fit an int32_t, so its wanted frame is computed with fmod on the exact value the
  // float holds.
  const Case cases[] = {
      {"simple -1 is the last frame", [](const CSprite& s) { s.DrawSimple(-1, 50, 50); }, 2},
      {"simple count is frame 0", [](const CSprite& s) { s.DrawSimple(3, 50, 50); }, 0},
      {"simple -4 wraps twice", [](const CSprite& s) { s.DrawSimple(-4, 50, 50); }, 2},
      {"simple INT_MIN", [](const CSprite& s) { s.DrawSimple(INT32_MIN, 50, 50); }, 1},
      {"ext 2.7 rounds down", [](const CSprite& s) { s.Draw(2.7f, 50, 50, 1, 1, 0, 0xFFFFFF, 1); },
       2},
      {"ext -0.5 rounds down to -1",
       [](const CSprite& s) { s.Draw(-0.5f, 50, 50, 1, 1, 0, 0xFFFFFF, 1); }, 2},
      {"ext 1e30", [](const CSprite& s) { s.Draw(1e30f, 50, 50, 1, 1, 0, 0xFFFFFF, 1); },
       static_cast<int32_t>(std::fmod(static_cast<double>(1e30f), 3.0))},
      {"ext NaN is frame 0", [](const CSprite& s) { s.Draw(kNaN, 50, 50, 1, 1, 0, 0xFFFFFF, 1); },
       0},
      {"part 5", [](const CSprite& s) { s.DrawPart(5, 0, 0, 10, 12, 50, 50, 1, 1, 0xFFFFFF, 1); },
       2},
      {"stretched -2", [](const CSprite& s) { s.DrawStretched(-2, 50, 50, 20, 24, 0xFFFFFF, 1); },
       1},
      {"pos 4", [](const CSprite& s) { s.DrawPos(4, 0, 0, 10, 0, 10, 10, 0, 10, 0xFFFFFFFF, 1); },
       1},
      {"general -1",
       [](const CSprite& s) {
         s.DrawGeneral(-1, 0, 0, 10, 12, 50, 50, 1, 1, 0, ~0u, ~0u, ~0u, ~0u, 1);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.draw(sprite_);
    EXPECT_EQ(FrameOf(Drawn()), c.frame);
  }
}

TEST_F(SpriteDrawTest, InstanceDrawsTruncateTheImageIndex) {
  // The same index can give another frame here than in Draw: -0.5 truncates to 0, while Draw
  // rounds it down to -1 and shows frame 2. Wrapping comes after the truncation, so -1.0 still
  // shows the last frame.
  auto* instance = new CInstance(50, 50, 100001, 0, false);
  struct Case {
    float index;
    int32_t transformed, simple;
  };
  // The instance draws truncate toward zero: -0.5 is frame 0; 2.7 is frame 2; 4.2 wraps to 1.
  const Case cases[] = {{-0.5f, 0, 0}, {2.7f, 2, 2}, {4.2f, 1, 1}, {-1.0f, 2, 2}, {kNaN, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    instance->imageIndex = c.index;
    sprite_.DrawInstance(instance);
    EXPECT_EQ(FrameOf(Drawn()), c.transformed);
    sprite_.DrawInstanceSimple(instance);
    EXPECT_EQ(FrameOf(Drawn()), c.simple);
  }
  // The image index comes through the hook when one is installed.
  g_DrawHooks.instanceImageIndex = [](const CInstance*) { return 1.0f; };
  // The field is set to 0 so that frame 1 below can only have come from the hook.
  instance->imageIndex = 0;
  sprite_.DrawInstance(instance);
  EXPECT_EQ(FrameOf(Drawn()), 1);
}

TEST_F(SpriteDrawTest, InstanceDrawsUseTheInstancesTransform) {
  auto* instance = new CInstance(40, 30, 100001, 0, false);
  // The values differ from the defaults a plain draw would use, including a negative y scale, so a
  // field that was ignored or swapped changes the vertices.
  instance->imageXScale = 2;
  instance->imageYScale = -1;
  instance->imageAngle = 30;
  instance->imageBlend = 0x123456;
  instance->imageAlpha = 0.5f;
  instance->imageIndex = 1;
  sprite_.DrawInstance(instance);
  // The sprite's vertices must be taken before the reference shape draws, or both results would
  // end up in one list.
  const auto drawn = Drawn();
  ASSERT_TRUE(TPE_Draw(&entries_[1], 2, 3, 40, 30, 2, -1, 30 * kToRadians, 0x123456, 0.5f));
  EXPECT_TRUE(SameVertices(drawn, Drawn()));
  sprite_.DrawInstanceSimple(instance);
  const auto simple = Drawn();
  // The simple form ignores scale, angle, blend and alpha. It only subtracts the origin from the
  // position: 40 - 2 = 38 and 30 - 3 = 27.
  ASSERT_TRUE(TPE_DrawSimple(&entries_[1], 38, 27));
  EXPECT_TRUE(SameVertices(simple, Drawn()));
}

// Each operation draws what the texture-page (or whole-texture) shape it calls draws with the
// arguments converted: origin, angle in radians, stretch scales, fixed part rotation.
TEST_F(SpriteDrawTest, OperationsHandTheirArgumentsToTheShapes) {
  // Each case pairs a sprite call with the page-entry shape and the whole-texture shape that must
  // give identical vertices.
  struct Case {
    const char* what;
    std::function<void(const CSprite&)> draw;
    std::function<bool(TexturePageEntry*)> entryShape;
    std::function<bool(int32_t)> textureShape;
  };
  // Every case uses frame 1, hence entries_[1] in the loop. Stretching 10 x 12 to 25 x 6 gives
  // scales 2.5 and 0.5 with the origin at (0, 0). The general case passes 1, 2, 3, 4 as separate
  // colours so that a swapped pair can show.
  const Case cases[] = {
      {"ext", [](const CSprite& s) { s.Draw(1, 40, 30, 2, 0.5f, 45, 0x00FF00, 0.25f); },
       [](TexturePageEntry* e) {
         return TPE_Draw(e, 2, 3, 40, 30, 2, 0.5f, 45 * kToRadians, 0x00FF00, 0.25f);
       },
       [](int32_t t) {
         return Texture_Draw(t, 2, 3, 40, 30, 2, 0.5f, 45 * kToRadians, 0x00FF00, 0.25f);
       }},
      {"simple", [](const CSprite& s) { s.DrawSimple(1, 40, 30); },
       [](TexturePageEntry* e) { return TPE_DrawSimple(e, 38, 27); },
       [](int32_t t) { return Texture_DrawSimple(t, 38, 27); }},
      {"part", [](const CSprite& s) { s.DrawPart(1, 2, 3, 5, 6, 40, 30, 2, 3, 0xFF, 0.5f); },
       [](TexturePageEntry* e) { return TPE_DrawPart(e, 2, 3, 5, 6, 40, 30, 2, 3, 0, 0xFF, 0.5f); },
       [](int32_t t) { return Texture_DrawPart(t, 2, 3, 5, 6, 40, 30, 2, 3, 0, 0xFF, 0.5f); }},
      {"general",
       [](const CSprite& s) {
         s.DrawGeneral(1, 1, 2, 6, 7, 40, 30, 1.5f, 2, 90, 1, 2, 3, 4, 0.75f);
       },
       [](TexturePageEntry* e) {
         return TPE_DrawGeneral(e, 1, 2, 6, 7, 40, 30, 1.5f, 2, 90 * kToRadians, 1, 2, 3, 4, 0.75f);
       },
       [](int32_t t) {
         return Texture_DrawGeneral(t, 1, 2, 6, 7, 40, 30, 1.5f, 2, 90 * kToRadians, 1, 2, 3, 4,
                                    0.75f);
       }},
      {"stretched", [](const CSprite& s) { s.DrawStretched(1, 40, 30, 25, 6, 0xABCDEF, 0.5f); },
       [](TexturePageEntry* e) { return TPE_Draw(e, 0, 0, 40, 30, 2.5f, 0.5f, 0, 0xABCDEF, 0.5f); },
       [](int32_t t) { return Texture_Draw(t, 0, 0, 40, 30, 2.5f, 0.5f, 0, 0xABCDEF, 0.5f); }},
      {"tiled",
       [](const CSprite& s) { s.DrawTiled(1, 5, 7, 1, 2, true, false, 0, 0, 100, 100, 0xFF, 1); },
       [](TexturePageEntry* e) {
         return TPE_DrawTiled(e, 2, 3, 5, 7, 1, 2, true, false, 0, 0, 100, 100, 0xFF, 1);
       },
       [](int32_t t) {
         return Texture_DrawTiled(t, 2, 3, 5, 7, 1, 2, true, false, 0, 0, 100, 100, 0xFF, 1);
       }},
  };
  CSprite fromTextures;
  SetUpBitmapSprite(fromTextures);
  UseTextures(fromTextures);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.draw(sprite_);
    const auto drawn = Drawn();
    // Without this check a sprite call that drew nothing would be reported only as a mismatch, not
    // as missing output.
    ASSERT_FALSE(drawn.empty());
    ASSERT_TRUE(c.entryShape(&entries_[1]));
    EXPECT_TRUE(SameVertices(drawn, Drawn()));
    c.draw(fromTextures);
    const auto fromTexture = Drawn();
    ASSERT_FALSE(fromTexture.empty());
    ASSERT_TRUE(c.textureShape(texture_));
    EXPECT_TRUE(SameVertices(fromTexture, Drawn()));
  }
  // The four-point form exists for page entries only.
  sprite_.DrawPos(1, 1, 2, 30, 4, 28, 40, 3, 35, 0xFF00FF00u, 0.5f);
  const auto pos = Drawn();
  ASSERT_TRUE(TPE_DrawPos(&entries_[1], 1, 2, 30, 4, 28, 40, 3, 35, 0xFF00FF00u, 0.5f));
  EXPECT_TRUE(SameVertices(pos, Drawn()));
  // For a sprite made of whole textures this call emits nothing, even though the same call on the
  // other sprite draws.
  fromTextures.DrawPos(1, 1, 2, 30, 4, 28, 40, 3, 35, 0xFF00FF00u, 0.5f);
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(SpriteDrawTest, StretchedDrawsNothingForEmptySizes) {
  // NaN needs its own case: a test such as width <= 0 is false for NaN and would let it through.
  // The position (10, 10) lies inside the world bounds, so the empty result comes from the size
  // and not from culling.
  const float sizes[][2] = {{0, 10}, {10, 0}, {-5, 10}, {10, -1}, {kNaN, 10}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1]);
    sprite_.DrawStretched(0, 10, 10, s[0], s[1], 0xFFFFFF, 1);
    EXPECT_TRUE(Drawn().empty());
  }
}

// The radius (origin (2, 3) in a 10 x 12 frame: the far corner, 12.04, rounded up to 13) about the
// position, scaled by the larger absolute scale, must touch the world bounds (0, 0)-(100, 100).
TEST_F(SpriteDrawTest, RadiusCullingAtTheWorldBounds) {
  // The positions in the table are worked out from this value, so the test stops here if the
  // radius changes.
  ASSERT_EQ(sprite_.radius, 13);
  struct Case {
    float x, y, xscale, yscale;
    bool drawn;
  };
  // Touching the edge counts as visible: -13 + 13 = 0 is drawn and -14 + 13 = -1 is not; on the
  // right 113 - 13 = 100 is drawn and 113.5 is not. Scale 2 on either axis, with either sign,
  // gives radius 26, so -26 is drawn and -27 is not. Scale 0.5 gives 6.5, which separates -6 from
  // -7. A NaN position is culled, but a NaN x scale beside a y scale of 1 is drawn.
  const Case cases[] = {
      {-13, 50, 1, 1, true},      {-14, 50, 1, 1, false},      {113, 50, 1, 1, true},
      {113.5f, 50, 1, 1, false},  {50, -13, 1, 1, true},       {50, 114, 1, 1, false},
      {-26, 50, 2, 1, true},      {-26, 50, 1, -2, true},      {-27, 50, -2, 1, false},
      {-6, 50, 0.5f, 0.5f, true}, {-7, 50, 0.5f, 0.5f, false}, {kNaN, 50, 1, 1, false},
      {50, 50, kNaN, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.x << ", " << c.y << " scale " << c.xscale << ", " << c.yscale);
    sprite_.Draw(0, c.x, c.y, c.xscale, c.yscale, 0, 0xFFFFFF, 1);
    EXPECT_EQ(!Drawn().empty(), c.drawn);
    // DrawSimple takes no scale, so it can share the expected result only in the unscaled cases.
    if (c.xscale == 1 && c.yscale == 1) {
      sprite_.DrawSimple(0, c.x, c.y);
      EXPECT_EQ(!Drawn().empty(), c.drawn) << "simple";
    }
  }
}

TEST_F(SpriteDrawTest, CullingIsBypassedBySwitchAndByANewerGamesThreeDCamera) {
  sprite_.DrawSimple(0, -500, -500);
  EXPECT_TRUE(Drawn().empty());
  Graphics_NoCull = true;
  sprite_.DrawSimple(0, -500, -500);
  EXPECT_FALSE(Drawn().empty());
  // Culling must be back on before the table, or the cases that expect nothing would draw.
  Graphics_NoCull = false;

  struct Case {
    bool newer, camera3D, drawn;
  };
  // The bypass needs both conditions; either one alone leaves the sprite culled.
  const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.newer << c.camera3D);
    // The hooks below are lambdas without captures, which can read static locals but not the loop
    // variable, so each case is copied into these first.
    static bool newer, camera3D;
    newer = c.newer;
    camera3D = c.camera3D;
    g_RenderHooks.newerBehaviour = [] { return newer; };
    g_DrawHooks.activeCameraIs3D = [] { return camera3D; };
    sprite_.Draw(0, -500, -500, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(!Drawn().empty(), c.drawn);
  }
}

TEST_F(SpriteDrawTest, CullingFollowsTheWorldMatrixLazily) {
  // A view moved to (1000, 0): the bounds are rebuilt on the next draw only after invalidation.
  sprite_.DrawSimple(0, 50, 50);
  // This first draw matters: it uses up the invalidation left by SetUp and builds bounds of 0 to
  // 100. Without it the next draw would build them from the new rectangle, and the stale state
  // would not be seen.
  EXPECT_FALSE(Drawn().empty());
  Graphics_SetCullRect(1000, 0, 100, 100, 0);
  sprite_.DrawSimple(0, 1050, 50);
  EXPECT_TRUE(Drawn().empty()) << "the bounds are stale until invalidated";
  Graphics_InvalidateCullRect();
  sprite_.DrawSimple(0, 1050, 50);
  EXPECT_FALSE(Drawn().empty());
}

// The general draw tests the centre of its rectangle with the larger scale kept with its sign:
// two negative scales give a negative radius, which culls a sprite near the edge that the
// positive radius would draw.
TEST_F(SpriteDrawTest, GeneralCullingUsesTheSignedRadius) {
  // With scale 1, x = -12 puts the centre at -7, and -7 + 7.07 just reaches 0; x = -13 falls short
  // by 0.93. With scale -1 the centre is x - 5 and the radius -7.07, so the sprite must lie
  // further inside: 12.1 leaves 0.03 and is drawn, 11.9 leaves -0.17 and is culled.
  struct Case {
    float x, scale;
    bool drawn;
  };
  // 10 x 10 part at scale s, angle 0: centre (x + 5 s, 50 + 5 s), radius 7.07 s.
  const Case cases[] = {
      {50, 1, true},     {-12, 1, true},     {-13, 1, false}, {50, -1, true},
      {12.1f, -1, true}, {11.9f, -1, false}, {0, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " scale " << c.scale);
    sprite_.DrawGeneral(0, 0, 0, 10, 10, c.x, 50, c.scale, c.scale, 0, ~0u, ~0u, ~0u, ~0u, 1);
    EXPECT_EQ(!Drawn().empty(), c.drawn);
  }
}

TEST_F(SpriteDrawTest, FailedShapesPrintTheirNumberedLine) {
  struct Case {
    const char* what;
    std::function<void(const CSprite&)> draw;
    // The number tells which operation failed and whether it drew from a page entry or a whole
    // texture. The four-point form prints nothing for whole textures, as it draws nothing for
    // them.
    int32_t entryNumber, textureNumber;  // 0: the unnumbered line; -1: nothing printed
  };
  auto* instance = new CInstance(50, 50, 100001, 0, false);
  const Case cases[] = {
      {"ext", [](const CSprite& s) { s.Draw(0, 50, 50, 1, 1, 0, 0xFFFFFF, 1); }, 0, 0},
      {"instance", [instance](const CSprite& s) { s.DrawInstance(instance); }, 3, 4},
      {"pos", [](const CSprite& s) { s.DrawPos(0, 0, 0, 1, 0, 1, 1, 0, 1, ~0u, 1); }, 5, -1},
      {"simple", [](const CSprite& s) { s.DrawSimple(0, 50, 50); }, 7, 6},
      {"instance simple", [instance](const CSprite& s) { s.DrawInstanceSimple(instance); }, 9, 8},
      {"stretched", [](const CSprite& s) { s.DrawStretched(0, 5, 5, 10, 10, 0xFFFFFF, 1); }, 10,
       11},
      {"part", [](const CSprite& s) { s.DrawPart(0, 0, 0, 5, 5, 5, 5, 1, 1, 0xFFFFFF, 1); }, 12,
       13},
      {"general",
       [](const CSprite& s) {
         s.DrawGeneral(0, 0, 0, 5, 5, 50, 50, 1, 1, 0, ~0u, ~0u, ~0u, ~0u, 1);
       },
       14, 15},
      {"tiled",
       [](const CSprite& s) { s.DrawTiled(0, 5, 5, 1, 1, true, true, 0, 0, 100, 100, ~0u, 1); }, 16,
       17},
  };
  // Builds the complete console text, newline included, so an extra or repeated line fails the
  // comparison too.
  auto expected = [](int32_t n) -> std::string {
    if (n < 0) return "";
    if (n == 0) return "Error attempting to draw sprite spr_test\n";
    return "Error attempting to draw sprite (" + std::to_string(n) + ") spr_test\n";
  };
  // Frames whose page entry names a freed texture, and textures that were freed.
  TexturePageEntry dead = entries_[0];
  // Only the texture index differs from the working entry of frame 0, so the geometry stays valid
  // and the failure can come only from the texture.
  dead.texture = 40;
  CSprite entries;
  SetUpBitmapSprite(entries);
  entries.frames = {&dead, &dead, &dead};
  CSprite textures;
  SetUpBitmapSprite(textures);
  textures.has_frames = false;
  textures.frames.clear();
  textures.textures = {40, 40, 40};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The inner block ends this capture before the next one starts, so each text belongs to a
      // single draw.
      test::ConsoleCapture out(g_pRuntimeConsole);
      c.draw(entries);
      EXPECT_EQ(out.text, expected(c.entryNumber));
    }
    {
      test::ConsoleCapture out(g_pRuntimeConsole);
      c.draw(textures);
      EXPECT_EQ(out.text, expected(c.textureNumber));
    }
    EXPECT_TRUE(Drawn().empty());
  }
}

TEST_F(SpriteDrawTest, NineSliceSpritesAreRefusedByTheShapesThatCannotSliceThem) {
  sprite_.SetNineSlice(NineSlice_Create());
  sprite_.nineslice->enabled = true;
  const std::string refusal =
      "This function can't be used to draw sprites that have nine-slice drawing enabled";
  const std::function<void()> refused[] = {
      [&] { sprite_.DrawGeneral(0, 0, 0, 5, 5, 50, 50, 1, 1, 0, ~0u, ~0u, ~0u, ~0u, 1); },
      [&] { sprite_.DrawPart(0, 0, 0, 5, 5, 50, 50, 1, 1, 0xFFFFFF, 1); },
      [&] { sprite_.DrawPos(0, 0, 0, 1, 0, 1, 1, 0, 1, ~0u, 1); },
      [&] { sprite_.DrawTiled(0, 5, 5, 1, 1, true, true, 0, 0, 100, 100, ~0u, 1); },
  };
  for (size_t i = 0; i < std::size(refused); ++i) {
    SCOPED_TRACE(i);
    // The message alone is not enough: the check after it makes sure that no vertices were emitted
    // before the refusal.
    EXPECT_EQ(test::ErrorOf(refused[i]), refusal);
    EXPECT_TRUE(Drawn().empty());
  }
  // The general draw refuses only after its centre test: a culled one says nothing.
  EXPECT_EQ(test::ErrorOf([&] {
              // The 5 x 5 part has its centre at x = -497.5 and a radius of about 3.5, far outside
              // the bounds, so the draw ends before the nine-slice check.
              sprite_.DrawGeneral(0, 0, 0, 5, 5, -500, 50, 1, 1, 0, ~0u, ~0u, ~0u, ~0u, 1);
            }),
            "");
  // The others draw it sliced: 54 vertices.
  sprite_.DrawSimple(0, 50, 50);
  // Nine cells of two triangles, three vertices each, make 9 x 6 = 54. The count stays the same
  // when the sprite is scaled or stretched, since only the cell sizes change.
  EXPECT_EQ(Drawn().size(), 54u);
  sprite_.Draw(0, 50, 50, 2, 2, 0, 0xFFFFFF, 1);
  EXPECT_EQ(Drawn().size(), 54u);
  sprite_.DrawStretched(0, 50, 50, 30, 30, 0xFFFFFF, 1);
  EXPECT_EQ(Drawn().size(), 54u);
}

// Sprites without frames, with fewer entries or textures than frames, or of kinds this runner
// does not draw: nothing is drawn, nothing divides by zero, nothing reads past an array.
TEST_F(SpriteDrawTest, MissingFramesAndOtherKindsDrawNothing) {
  CSprite empty;
  SetUpBitmapSprite(empty);
  // A count of zero is the case where wrapping the frame index would divide by zero.
  empty.num_subimages = 0;
  empty.frames.clear();
  CSprite short_;
  SetUpBitmapSprite(short_);
  short_.frames = {&entries_[0]};  // three frames, one entry
  CSprite vector;
  SetUpBitmapSprite(vector);
  // The frames and their entries stay valid here, so only the type can keep this sprite from
  // drawing.
  vector.type = kSpriteTypeVector;
  CSprite skeleton;
  SetUpBitmapSprite(skeleton);
  skeleton.type = kSpriteTypeSkeleton;
  skeleton.has_frames = false;
  skeleton.frames.clear();
  // The frame count is not zero although there are no entries, so the count alone does not show
  // that a frame can be drawn.
  skeleton.num_subimages = kSkeletonFrameCount;
  auto* instance = new CInstance(50, 50, 100001, 0, false);
  instance->imageIndex = 2;
  // These sprites must stay silent as well as draw nothing, unlike a failed shape, which prints a
  // line. One capture covers all eight draws of a sprite.
  for (const CSprite* s : {&empty, &vector, &skeleton}) {
    test::ConsoleCapture out(g_pRuntimeConsole);
    s->Draw(2, 50, 50, 1, 1, 0, 0xFFFFFF, 1);
    s->DrawSimple(2, 50, 50);
    s->DrawInstance(instance);
    s->DrawInstanceSimple(instance);
    s->DrawStretched(2, 50, 50, 10, 10, 0xFFFFFF, 1);
    s->DrawTiled(2, 50, 50, 1, 1, true, true, 0, 0, 100, 100, 0xFFFFFF, 1);
    s->DrawPart(2, 0, 0, 5, 5, 50, 50, 1, 1, 0xFFFFFF, 1);
    s->DrawGeneral(2, 0, 0, 5, 5, 50, 50, 1, 1, 0, ~0u, ~0u, ~0u, ~0u, 1);
    EXPECT_EQ(out.text, "") << s->type;
    EXPECT_TRUE(Drawn().empty()) << s->type;
  }
  test::ConsoleCapture out(g_pRuntimeConsole);
  // Index 2 is valid by the frame count but has no entry behind it. This is reported with the same
  // number 7 as a page entry that fails to draw, and frame 0 of the same sprite still works
  // afterwards.
  short_.DrawSimple(2, 50, 50);
  EXPECT_EQ(out.text, "Error attempting to draw sprite (7) spr_test\n");
  short_.DrawSimple(0, 50, 50);
  EXPECT_EQ(FrameOf(Drawn()), 0);
}

TEST_F(SpriteDrawTest, TexturePageEntryOfAFrame) {
  // The result is one integer with two meanings: the address of a page entry for sprites that have
  // entries, or a texture index for those that use whole textures. The frame wraps as in the
  // draws, so 4 gives entry 1 and -1 gives entry 2.
  EXPECT_EQ(sprite_.GetTexturePageEntry(4), reinterpret_cast<intptr_t>(&entries_[1]));
  EXPECT_EQ(sprite_.GetTexturePageEntry(-1), reinterpret_cast<intptr_t>(&entries_[2]));
  CSprite textures;
  SetUpBitmapSprite(textures);
  UseTextures(textures);
  // A value unlike the other two slots shows that the frame picks its own slot. It is only read
  // back, not drawn.
  textures.textures[2] = 9;
  EXPECT_EQ(textures.GetTexturePageEntry(2), 9);
  CSprite vector;
  SetUpBitmapSprite(vector);
  vector.type = kSpriteTypeVector;
  // The type decides before the frames do: this sprite still has valid entries, yet the answer is
  // -1.
  EXPECT_EQ(vector.GetTexturePageEntry(0), -1);
  CSprite none;
  SetUpBitmapSprite(none);
  // The count is still three, but there are neither entries nor textures to look in, so the result
  // is -1. The zero count set further down must give the same answer without dividing by it.
  none.has_frames = false;
  none.frames.clear();
  EXPECT_EQ(none.GetTexturePageEntry(0), -1);
  none.num_subimages = 0;
  EXPECT_EQ(none.GetTexturePageEntry(0), -1);
}

}  // namespace

}  // namespace sprite_draw_test
