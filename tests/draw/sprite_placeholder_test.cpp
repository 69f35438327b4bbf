// Placeholder sprites on the software OpenGL device: the filled circle in the draw colour read
// back into the sprite's one frame, with masks and name kept; and failure (-1, sprite unchanged,
// no surface left behind) for indices that name no sprite and for a refused target.
#include "draw/sprite_placeholder.h"

#include <gtest/gtest.h>

#include <string>

#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "draw/draw_primitives.h"
#include "draw/gpu_state.h"
#include "draw/surfaces.h"
#include "host/window.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "sprite/texture_table.h"
#include "support/gpu_fixture.h"
#include "support/values.h"

namespace sprite_placeholder_test {

namespace {

// Compared as a whole string: the renderer's own limit reports the same text with a small first
// "s", so a match shows that the surface stack refused and not the renderer.
constexpr const char* kStackFull =
    "Surface stack is full - ensure surface_reset_target() is called for each "
    "surface_set_target().";

class SpritePlaceholder : public test::GpuFixture {
 protected:
  void SetUp() override {
    GpuFixture::SetUp();
    // These two hooks let states set through the GPU state block reach the renderer, so they are
    // in place before the defaults are applied.
    g_RenderHooks.gpuStateFlush = GPUState_Flush;
    g_RenderHooks.gpuStateAnyDirty = GPUState_AnyDirty;
    GPUState_SetDefaults();
    GPUState_ApplyAll();
    Draw_SetDepth(0.0f);
    Draw_InitCircleTable();
    Draw_SetAlpha(1.0f);
    Draw_SetColour(0x0000FF);  // red
    // An unforced free keeps the application surface, so an id left here by another test could
    // match the temporary surface and upset the counts.
    Graphics_ApplicationSurface = kApplicationSurfaceNone;
    Sprite_Init();
  }
  // The failure test ends with the target stack still full, so the entries are popped before
  // sprites and textures go.
  void TearDown() override {
    while (Surface_StackDepth() > 0) Surface_ResetTarget();
    Sprite_FreeAll();
    Texture_FreeAll();
    GpuFixture::TearDown();
  }
};

TEST_F(SpritePlaceholder, ASpriteGetsTheCircleAsItsOnlyFrame) {
  const int32_t index = Sprite_AddEmpty();
  const int32_t surfaces = Surface_Count();
  ASSERT_EQ(Sprite_MakePlaceholder(index), index);
  EXPECT_EQ(Surface_Count(), surfaces) << "the temporary surface is freed";
  EXPECT_EQ(Surface_StackDepth(), 0);
  const CSprite* s = Sprite_Get(index);
  EXPECT_STREQ(s->name, "__newsprite0");
  EXPECT_EQ(s->num_subimages, 1);
  EXPECT_EQ(s->width, 64);
  EXPECT_EQ(s->height, 64);
  EXPECT_FALSE(s->preload);
  ASSERT_EQ(s->bitmaps.size(), 1u);
  auto pixels = s->bitmaps[0]->GetPixels();
  const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y * 64 + x)]; };
  // Alpha is the top byte and red the lowest, so draw colour 0x0000FF at alpha 1 reads back as
  // 0xFF0000FF.
  EXPECT_EQ(at(32, 32), 0xFF0000FFu) << "opaque red at the centre";
  EXPECT_EQ(at(10, 32), 0xFF0000FFu);
  EXPECT_EQ(at(0, 0) >> 24, 0u) << "the corners stay transparent";
  EXPECT_EQ(at(63, 63) >> 24, 0u);
  ASSERT_TRUE(s->masks_built);
  // The mask is indexed row by row like the pixels: 32 * 64 + 32 is the centre, 0 the top left
  // corner.
  EXPECT_EQ(s->MaskForFrame(0)->pixels[32 * 64 + 32], 1);
  EXPECT_EQ(s->MaskForFrame(0)->pixels[0], 0);
  EXPECT_GT(s->bbox_left, 0.0f);
  EXPECT_LT(s->bbox_left, 2.0f);
  EXPECT_GE(s->textures.at(0), 0);
}

TEST_F(SpritePlaceholder, FailureLeavesTheSpriteAndNoSurface) {
  const int32_t index = Sprite_AddEmpty();
  const int32_t deleted = Sprite_AddEmpty();
  ASSERT_TRUE(Sprite_Delete(deleted));
  // Success returns the index, so for -1 the result alone proves nothing and the surface count
  // matters too.
  for (const int32_t bad : {deleted, -1, 99}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Sprite_MakePlaceholder(bad), -1);
    EXPECT_EQ(Surface_Count(), 0);
  }
  // A full target stack refuses the temporary surface with the run-time error.
  const int32_t busy = Surface_Create(4, 4, -1);
  // Setting one surface repeatedly takes an entry each time but binds it once, so this fills the
  // stack without meeting the renderer's lower limit of eight nested targets.
  for (int32_t i = 0; i < kSurfaceStackSize; ++i) ASSERT_TRUE(Surface_SetTarget(0, busy));
  EXPECT_EQ(test::ErrorOf([&] { Sprite_MakePlaceholder(index); }), kStackFull);
  // The one surface left is "busy", which the test made itself.
  EXPECT_EQ(Surface_Count(), 1) << "the temporary surface is freed on the way out";
  EXPECT_EQ(Sprite_Get(index)->num_subimages, 0);
  EXPECT_TRUE(Sprite_Get(index)->bitmaps.empty());
}

}  // namespace

}  // namespace sprite_placeholder_test
