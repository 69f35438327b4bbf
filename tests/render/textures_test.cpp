// Textures and the render-target stack on the no-device implementation: sizes, mip chains, the
// size limit, the stack's bounds and the refusals that protect bound targets.
#include "render/textures.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "render/render_hooks.h"
#include "support/capture_console.h"
#include "support/null_device_fixture.h"

namespace textures_test {

namespace {

using test::NullDeviceFixture;

// Creation flag 2 decides two things at once: the size is kept as given and no CPU pixel array is
// made. Without it each side goes up to the next power of two on its own, so 300 x 200 becomes 512
// x 256, while a side that is already a power stays.
TEST_F(NullDeviceFixture, SizesRoundUpToPowersOfTwoUnlessExact) {
  struct Case {
    int32_t w, h, flags, expectW, expectH;
  };
  // A side of 20000 would round up to 32768, but it comes out as 16384, the largest side the
  // device takes.
  const Case cases[] = {{300, 200, 0, 512, 256}, {256, 64, 0, 256, 64}, {1, 3, 0, 1, 4},
                        {20000, 5, 0, 16384, 8}, {300, 200, 2, 300, 200}};
  for (const Case& c : cases) {
    GRTexture* t = GR_Texture_Create(c.w, c.h, 0, c.flags, 6);
    EXPECT_EQ(t->width, c.expectW) << c.w << " x " << c.h;
    EXPECT_EQ(t->height, c.expectH) << c.w << " x " << c.h;
    EXPECT_EQ(t->pixels == nullptr, (c.flags & 2) != 0);
    GR_Texture_Destroy(t);
  }
}

// A full chain halves the larger side down to 1; the mip limit caps it at limit + 1 levels; mip
// mode 0 and unmarked textures under mode 2 get one level.
TEST_F(NullDeviceFixture, MipChainsFollowTheModeAndTheLimit) {
  struct Case {
    int32_t w, h, mipLimit, createFlags, mipMode, levels;
  };
  // With 256 x 64 the larger side counts: 256, 128, 64, 32, 16, 8, 4, 2, 1 makes 9 levels, and 16
  // x 128 gives 8 from its height. A limit of 0 means no cap. Flag 0x20 is the mark that mode 2
  // looks for.
  const Case cases[] = {{256, 64, 0, 0, 1, 9},    {256, 64, 2, 0, 1, 3}, {256, 64, 0, 0, 0, 1},
                        {256, 64, 0, 0, 2, 1},    {256, 64, 0, 0x20, 2, 9}, {1, 1, 0, 0, 1, 1},
                        {16, 128, 0, 0, 1, 8}};
  for (const Case& c : cases) {
    GRTexture* t = GR_Texture_Create(c.w, c.h, c.mipLimit, c.createFlags, 6);
    GR_Texture_EnsureGPU(t, false, c.mipMode);
    ASSERT_NE(t->gpu, nullptr);
    EXPECT_EQ(t->gpu->desc.mipLevels, c.levels) << c.w << " x " << c.h << " mode " << c.mipMode;
    GR_Texture_Destroy(t);
  }
}

// Objects that already exist are reused only if their mip form fits the request. Here 64 x 64
// first gets 7 levels, and asking for mode 0 must replace them with a single one.
TEST_F(NullDeviceFixture, BindingWithAnotherMipModeRebuildsTheTexture) {
  GRTexture* t = GR_Texture_Create(64, 64, 0, 0, 6);
  GR_Texture_EnsureGPU(t, false, 1);
  EXPECT_EQ(t->gpu->desc.mipLevels, 7);
  GR_Texture_EnsureGPU(t, false, 0);
  EXPECT_EQ(t->gpu->desc.mipLevels, 1);
  GR_Texture_Destroy(t);
}

TEST_F(NullDeviceFixture, OversizedTexturesShowTheSizeMessageAndGetNoObjects) {
  // Flag 2 matters here: a rounded texture would be capped at 16384 on creation and never reach
  // the size check.
  GRTexture* t = GR_Texture_Create(20000, 64, 0, 2, 6);
  ::testing::internal::CaptureStderr();
  GR_Texture_EnsureGPU(t, false, 0);
  std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("Attempting to create a texture of size 20000 x 64 in SetupD3DTexture, this "
                       "is bigger than the maximum allowable dimension (16384)\n"),
            std::string::npos)
      << shown;
  EXPECT_EQ(t->gpu, nullptr);
  GR_Texture_Destroy(t);
}

// Levels run from 0 to 8, so eight pushes succeed and the ninth fails without moving the level. Of
// the ten pops, the last two happen at level 0, where popping still returns true and changes
// nothing.
TEST_F(NullDeviceFixture, TheStackHoldsNineLevels) {
  ASSERT_EQ(GR_Surface_CurrentLevel(), 0);
  for (int32_t i = 1; i <= 8; ++i) {
    EXPECT_TRUE(GR_Surface_PushTarget()) << "push " << i;
  }
  EXPECT_FALSE(GR_Surface_PushTarget());
  EXPECT_EQ(GR_Surface_CurrentLevel(), 8);
  for (int32_t i = 0; i < 10; ++i) EXPECT_TRUE(GR_Surface_PopTarget());
  EXPECT_EQ(GR_Surface_CurrentLevel(), 0);
  GRTexture* t = GR_Texture_Create(8, 8, 0, 2, 6);
  // Slot 4 can be read but not set directly; its value follows from slot 0.
  EXPECT_FALSE(GR_Surface_SetTarget(4, t));
  EXPECT_EQ(GR_Surface_Target(0), nullptr);
  EXPECT_TRUE(GR_Surface_SetTarget(0, t));
  EXPECT_EQ(GR_Surface_Target(0), t);
  EXPECT_EQ(GR_Surface_Target(4), t);  // colour target 0 is also the depth target
  // The slot is emptied first because destroying a texture that is still a target can be refused.
  GR_Surface_SetTarget(0, nullptr);
  GR_Texture_Destroy(t);
}

TEST_F(NullDeviceFixture, AColourTargetOfACurrentLevelCannotBeFreed) {
  // Static, so that the lambda can reach it without a capture.
  static std::string raised;
  g_RenderHooks.reportError = [](const char* text) { raised += text; };
  GRTexture* t = GR_Texture_Create(8, 8, 0, 2, 6);
  GR_Surface_SetTarget(1, t);  // colour target 1 of level 0
  GR_Surface_PushTarget();
  GR_Surface_PushTarget();
  // Clears the slot on level 2 only. Level 0 still holds the texture, so the refusal has to come
  // from looking below the current level.
  GR_Surface_SetTarget(1, nullptr);
  GR_Texture_Destroy(t);
  EXPECT_EQ(raised,
            "Cannot free this surface - call surface_reset_target before calling surface_free\n");
  EXPECT_EQ(t->width, 8);  // still alive
  // Back to level 0, whose slot must be cleared before the second destroy can go through.
  GR_Surface_PopTarget();
  GR_Surface_PopTarget();
  GR_Surface_SetTarget(1, nullptr);
  GR_Texture_Destroy(t);
}

// Above level 0, a texture that is a target of the level cannot be bound for drawing.
TEST_F(NullDeviceFixture, BindingACurrentTargetIsRefused) {
  GRTexture* t0 = GR_Texture_Create(8, 8, 0, 2, 6);
  GRTexture* t1 = GR_Texture_Create(8, 8, 0, 2, 6);
  GR_Surface_PushTarget();
  GR_Surface_SetTarget(0, t0);
  GR_Surface_SetTarget(1, t1);
  struct Case {
    GRTexture* t;
    const char* text;
  };
  // The first texture is in slot 0, which doubles as the depth target, and the depth message is
  // the one it gets.
  const Case cases[] = {
      {t0, "Trying to set texture that is also bound as depth buffer - bailing...\n"},
      {t1, "Trying to set texture that is also bound as surface - bailing...\n"}};
  for (const Case& c : cases) {
    test::ConsoleCapture console{g_pRuntimeConsole};
    GR_Texture_Bind(0, c.t);
    EXPECT_EQ(console.text, c.text);
    EXPECT_EQ(GR_Texture_StageTexture(0), nullptr);
  }
  // Popping takes both textures out of the current levels, so they can be destroyed.
  GR_Surface_PopTarget();
  GR_Texture_Destroy(t0);
  GR_Texture_Destroy(t1);
}

TEST_F(NullDeviceFixture, PixelsSmallerThanTheTextureArePaddedByOneRepeat) {
  GRTexture* t = GR_Texture_Create(3, 2, 0, 0, 6);  // 4 x 2
  const uint32_t pixels[] = {1, 2, 3, 4, 5, 6};
  GR_Texture_SetPixels(t, 3, 2, pixels);
  // Source rows are 3 wide and texture rows 4, so each row ends with its last pixel doubled: 1 2 3
  // becomes 1 2 3 3.
  const uint32_t expected[] = {1, 2, 3, 3, 4, 5, 6, 6};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(t->pixels[i], expected[i]) << i;
  GRTexture* tall = GR_Texture_Create(2, 3, 0, 0, 6);  // 2 x 4
  const uint32_t column[] = {7, 8, 9, 10, 11, 12};
  GR_Texture_SetPixels(tall, 2, 3, column);
  EXPECT_EQ(tall->pixels[6], 11u);  // the row below repeats the last row
  EXPECT_EQ(tall->pixels[7], 12u);
  GR_Texture_Destroy(t);
  GR_Texture_Destroy(tall);
}

}  // namespace

}  // namespace textures_test
