// The texture debug lines: which textures the level lets through, their texts, and that each
// making and releasing of device objects logs once.
#include "render/texture_debug.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "render/render_hooks.h"
#include "render/textures.h"
#include "support/capture_console.h"
#include "support/null_device_fixture.h"

namespace texture_debug_test {

namespace {

using test::NullDeviceFixture;

// Texture 3 is listed by the group "Sprites"; no group lists any other texture.
const char* GroupOfTexture(int32_t index) { return index == 3 ? "Sprites" : nullptr; }

struct TextureDebugFixture : NullDeviceFixture {
  void SetUp() override {
    NullDeviceFixture::SetUp();
    g_RenderHooks.textureGroupName = GroupOfTexture;
  }
  void TearDown() override {
    Texture_SetDebugLevel(0);
    NullDeviceFixture::TearDown();
  }
  test::ConsoleCapture output{g_pOutputConsole};
};

// One making and one releasing of a 64 x 32 texture at each level, with or without a group.
TEST_F(TextureDebugFixture, TheLevelAndTheGroupChooseTheLine) {
  const struct {
    int32_t level, index;
    const char* logged;
  } cases[] = {
      {0, 3, ""},
      {1, 3,
       "Texture unpacked - Group: \"Sprites\", Texture ID: 3, Width: 64, Height 32\n"
       "Texture flushed - Group: \"Sprites\", Texture ID: 3, Width: 64, Height 32\n"},
      {1, 5, ""},  // no group lists it: level 1 stays quiet
      {2, 5,
       "Texture unpacked - Group: None, Texture ID: 5, Width: 64, Height 32\n"
       "Texture flushed - Group: None, Texture ID: 5, Width: 64, Height 32\n"},
      {-1, 3,
       "Texture unpacked - Group: \"Sprites\", Texture ID: 3, Width: 64, Height 32\n"
       "Texture flushed - Group: \"Sprites\", Texture ID: 3, Width: 64, Height 32\n"},
      {2, -1, ""},  // outside the texture table
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " texture " << c.index);
    Texture_SetDebugLevel(c.level);
    EXPECT_EQ(Texture_DebugMessagesOn(), c.level != 0);
    GRTexture* t = GR_Texture_Create(64, 32, 0, 0, 6);
    t->textureIndex = c.index;
    output.text.clear();
    GR_Texture_EnsureGPU(t, false, 0);
    ASSERT_NE(t->gpu, nullptr);
    GR_Texture_ReleaseGPU(t);
    EXPECT_EQ(output.text, c.logged);
    GR_Texture_Destroy(t);
  }
}

// Lines come in pairs with the objects' lives: using a texture that has its objects logs
// nothing, a re-make for another mip form logs both, and releasing, flushing or destroying
// logs once whatever the path, never for a texture without objects.
TEST_F(TextureDebugFixture, EachMakingAndReleasingLogsOnce) {
  Texture_SetDebugLevel(1);
  const std::string unpacked =
      "Texture unpacked - Group: \"Sprites\", Texture ID: 3, Width: 16, Height 16\n";
  const std::string flushed =
      "Texture flushed - Group: \"Sprites\", Texture ID: 3, Width: 16, Height 16\n";
  GRTexture* t = GR_Texture_Create(16, 16, 0, 0, 6);
  t->textureIndex = 3;
  const struct {
    const char* step;
    void (*run)(GRTexture* t);
    std::string logged;
  } steps[] = {
      {"release without objects", [](GRTexture* t) { GR_Texture_ReleaseGPU(t); }, ""},
      {"first use", [](GRTexture* t) { GR_Texture_EnsureGPU(t, true, 0); }, unpacked},
      {"used again", [](GRTexture* t) { GR_Texture_Bind(0, t); }, ""},
      {"other mip form", [](GRTexture* t) { GR_Texture_EnsureGPU(t, true, 1); },
       flushed + unpacked},
      {"flush", [](GRTexture* t) { GR_Texture_Flush(t); }, flushed},
      {"flush again", [](GRTexture* t) { GR_Texture_Flush(t); }, ""},
      {"prefetch", [](GRTexture* t) { GR_Texture_Prefetch(t); }, unpacked},
      {"release", [](GRTexture* t) { GR_Texture_ReleaseGPU(t); }, flushed},
      {"use after release", [](GRTexture* t) { GR_Texture_EnsureGPU(t, true, -1); }, unpacked},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    output.text.clear();
    s.run(t);
    EXPECT_EQ(output.text, s.logged);
    EXPECT_EQ((t->flags & kTexObjectsMade) != 0, t->gpu != nullptr);
  }
  GR_Texture_Bind(0, nullptr);
  output.text.clear();
  GR_Texture_Destroy(t);
  EXPECT_EQ(output.text, flushed) << "destroying a texture with objects";
}

// A texture too big for the device never gets objects, so it is never logged as unpacked.
TEST_F(TextureDebugFixture, AnOversizedTextureIsNotLogged) {
  Texture_SetDebugLevel(2);
  GRTexture* t = GR_Texture_Create(20000, 8, 0, 2, 6);
  t->textureIndex = 7;
  ::testing::internal::CaptureStderr();  // the size message box goes there off-screen
  GR_Texture_EnsureGPU(t, false, 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(t->gpu, nullptr);
  EXPECT_EQ(output.text, "");
  GR_Texture_Destroy(t);
}

}  // namespace

}  // namespace texture_debug_test
