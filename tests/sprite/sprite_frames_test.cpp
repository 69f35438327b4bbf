// A sprite's frames between their forms on the software-rendered GPU: page entries read back into
// frame bitmaps (trimmed frames come back at their untrimmed size), the box of a data-file
// sprite found from its pages, textures and own page entries made from bitmaps, and the calls
// that must leave a data-file sprite's pages alone.
#include <gtest/gtest.h>

#include <vector>

#include "sprite/bitmap.h"
#include "sprite/sprite.h"
#include "support/gpu_fixture.h"

namespace sprite_frames_test {

namespace {

class SpriteFramesTest : public test::GpuFixture {
 protected:
  void TearDown() override {
    Texture_FreeAll();
    GpuFixture::TearDown();
  }

  // A 4 x 4 texture whose pixel (x, y) is 0xFF0000yx (x and y in the low bytes).
  int32_t MakeTexture() {
    std::vector<uint32_t> pixels(16);
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 4; ++x) pixels[y * 4 + x] = 0xFF000000u | y << 8 | x;
    }
    return Texture_Create(4, 4, pixels.data(), 64);
  }

  // 'sprite' draws from 'pages' the way a data-file sprite does.
  static void UsePages(CSprite& s, std::vector<TexturePageEntry>& pages, int32_t w, int32_t h) {
    s.width = w;
    s.height = h;
    s.num_subimages = static_cast<int32_t>(pages.size());
    s.has_frames = true;
    for (TexturePageEntry& e : pages) s.frames.push_back(&e);
  }
};

TEST_F(SpriteFramesTest, TrimmedPagesReadBackAtTheirUntrimmedSize) {
  const int32_t t = MakeTexture();
  ASSERT_GE(t, 0);
  // Frame 0: the 2 x 2 texels at (1, 1) placed at (1, 0) of a 4 x 3 frame. Frame 1: the whole
  // texture as a 4 x 4 frame.
  std::vector<TexturePageEntry> pages = {
      {1, 1, 2, 2, 1, 0, 2, 2, 4, 3, static_cast<int16_t>(t)},
      {0, 0, 4, 4, 0, 0, 4, 4, 4, 4, static_cast<int16_t>(t)},
  };
  CSprite s;
  UsePages(s, pages, 4, 3);
  ASSERT_TRUE(s.BitmapsFromTextures());
  ASSERT_EQ(s.bitmaps.size(), 2u);
  const CBitmap32& trimmed = *s.bitmaps[0];
  ASSERT_EQ(trimmed.GetWidth(), 4);
  ASSERT_EQ(trimmed.GetHeight(), 3);
  const auto px = trimmed.GetPixels();
  EXPECT_EQ(px[0], 0u) << "the trimmed margin is transparent";
  EXPECT_EQ(px[1], 0xFF000101u) << "frame (1, 0) is texel (1, 1)";
  EXPECT_EQ(px[4 + 2], 0xFF000202u) << "frame (2, 1) is texel (2, 2)";
  EXPECT_EQ(px[2 * 4 + 1], 0u);
  EXPECT_EQ(s.bitmaps[1]->GetPixels()[15], 0xFF000303u);
}

TEST_F(SpriteFramesTest, AFailedReadBackKeepsTheBitmapsMadeSoFar) {
  const int32_t t = MakeTexture();
  std::vector<TexturePageEntry> pages = {
      {0, 0, 4, 4, 0, 0, 4, 4, 4, 4, static_cast<int16_t>(t)},
      {0, 0, 4, 4, 0, 0, 4, 4, 4, 4, -1},  // no texture
      {0, 0, 4, 4, 0, 0, 4, 4, 4, 4, static_cast<int16_t>(t)},
  };
  CSprite s;
  UsePages(s, pages, 4, 4);
  EXPECT_FALSE(s.BitmapsFromTextures());
  EXPECT_EQ(s.bitmaps.size(), 1u);
  CSprite vector;
  vector.type = kSpriteTypeVector;
  EXPECT_FALSE(vector.BitmapsFromTextures());
}

TEST_F(SpriteFramesTest, TheAutomaticBoxOfADataFileSpriteComesFromItsPages) {
  const int32_t t = MakeTexture();
  std::vector<TexturePageEntry> pages = {{1, 1, 2, 2, 1, 0, 2, 2, 4, 3, static_cast<int16_t>(t)}};
  CSprite s;
  UsePages(s, pages, 4, 3);
  s.xoffset = 2;
  s.ComputeBoundingBox();
  EXPECT_EQ(s.bbox_left, 1.0f);
  EXPECT_EQ(s.bbox_top, 0.0f);
  EXPECT_EQ(s.bbox_right, 2.0f);
  EXPECT_EQ(s.bbox_bottom, 1.0f);
  EXPECT_EQ(s.radius, Sprite_CornerRadius(4, 3, 2, 0));
  EXPECT_TRUE(s.bitmaps.empty()) << "bitmaps read back for the box are dropped again";
}

TEST_F(SpriteFramesTest, DataFileSpritesKeepTheirPages) {
  const int32_t t = MakeTexture();
  std::vector<TexturePageEntry> pages = {{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, static_cast<int16_t>(t)}};
  CSprite s;
  UsePages(s, pages, 4, 4);
  s.bitmaps.push_back(std::make_unique<CBitmap32>(4, 4, 0xFFu));
  s.CreateTextures();
  s.BuildOwnedFrames();
  EXPECT_TRUE(s.textures.empty());
  EXPECT_FALSE(s.owns_frames);
  EXPECT_EQ(s.frames[0], &pages[0]);
  s.BuildMasksFromBitmaps();
  EXPECT_FALSE(s.masks_built) << "masks of data-file sprites come from the file";
}

TEST_F(SpriteFramesTest, OwnedFramesCoverEachNewTexture) {
  CSprite s;
  s.num_subimages = 2;
  s.bitmaps.push_back(std::make_unique<CBitmap32>(3, 2, 0xFFu));
  s.bitmaps.push_back(std::make_unique<CBitmap32>(3, 2, 0xFF00u));
  s.CreateTextures();
  s.BuildOwnedFrames();
  ASSERT_EQ(s.textures.size(), 2u);
  ASSERT_EQ(s.frames.size(), 2u);
  EXPECT_TRUE(s.owns_frames);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(s.textures[i], 0);
    EXPECT_EQ(s.frames[i]->texture, s.textures[i]);
    EXPECT_EQ(s.frames[i]->w, 3);
    EXPECT_EQ(s.frames[i]->originalHeight, 2);
    EXPECT_EQ(s.frames[i]->x, 0);
  }
  EXPECT_NE(s.textures[0], s.textures[1]);
  // Remaking the textures frees the old ones first; freeing leaves none in use.
  const auto used = [] {
    int32_t n = 0;
    for (int32_t i = 0; i < Texture_Count(); ++i) n += Texture_Exists(i) ? 1 : 0;
    return n;
  };
  const int32_t inUse = used();
  s.CreateTextures();
  EXPECT_EQ(used(), inUse);
  s.FreeTextures();
  EXPECT_EQ(s.textures, (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(used(), inUse - 2);
  // Without bitmaps the sprite ends with an empty owned frame list.
  CSprite empty;
  empty.BuildOwnedFrames();
  EXPECT_TRUE(empty.owns_frames);
  EXPECT_TRUE(empty.frames.empty());
}

TEST_F(SpriteFramesTest, FrameToTBitmapOnlyForBitmapFramesInRange) {
  CSprite s;
  s.num_subimages = 1;
  s.bitmaps.push_back(std::make_unique<CBitmap32>(2, 2, 0x0000FFu));
  std::unique_ptr<TBitmap> copy = s.FrameToTBitmap(0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetWidth(), 2);
  EXPECT_EQ(s.FrameToTBitmap(1), nullptr);
  EXPECT_EQ(s.FrameToTBitmap(-1), nullptr);
  s.type = kSpriteTypeVector;
  EXPECT_EQ(s.FrameToTBitmap(0), nullptr);
}

}  // namespace

}  // namespace sprite_frames_test
