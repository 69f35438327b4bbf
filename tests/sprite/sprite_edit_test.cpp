// Sprite copies and edits on the record: merging into a sprite without frames, frames added to
// an empty sprite, copies that refuse other kinds, nine-slice settings copied into a new object,
// a duplicate whose read-back fails, and alpha from a sprite without frames. Textures are made
// on the no-device renderer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "sprite/bitmap.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "sprite/texture_table.h"
#include "support/null_device_fixture.h"
#include "support/vm_environment.h"

namespace sprite_edit_test {

namespace {

[[maybe_unused]] ::testing::Environment* const kFreeObjects = test::AddFreeObjectsAtExit();

class SpriteEditTest : public test::NullDeviceFixture {
 protected:
  void SetUp() override {
    NullDeviceFixture::SetUp();
    Sprite_Init();
  }
  void TearDown() override {
    Sprite_FreeAll();
    Texture_FreeAll();
    NullDeviceFixture::TearDown();
  }
  // A sprite of 'frames' frames of w x h, frame n filled with 0xFF000000 | (n + 1).
  static std::unique_ptr<CSprite> Strip(int32_t frames, int32_t w, int32_t h) {
    std::vector<uint32_t> pixels(static_cast<size_t>(frames * w * h));
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < frames * w; ++x) {
        pixels[static_cast<size_t>(y * frames * w + x)] = 0xFF000000u | static_cast<uint32_t>(x / w + 1);
      }
    }
    auto s = std::make_unique<CSprite>();
    EXPECT_TRUE(s->LoadFromPixels(pixels.data(), frames * w, h, frames, true, false, false, 0, 0,
                                  true));
    return s;
  }
};

TEST_F(SpriteEditTest, AnEmptySpriteTakesTheSizeOfWhatIsAddedToIt) {
  const std::unique_ptr<CSprite> source = Strip(2, 4, 3);
  CSprite merged;
  merged.num_subimages = 0;
  merged.Merge(*source);
  EXPECT_EQ(merged.num_subimages, 2);
  EXPECT_EQ(merged.width, 4);
  EXPECT_EQ(merged.height, 3);
  ASSERT_EQ(merged.bitmaps.size(), 2u);
  EXPECT_EQ(merged.bitmaps[1]->GetPixels()[0], 0xFF000002u);
  EXPECT_EQ(merged.textures.size(), 2u);
  EXPECT_TRUE(merged.owns_frames);
  ASSERT_EQ(merged.frames.size(), 2u);
  EXPECT_EQ(merged.frames[1]->cropWidth, 4);

  const std::unique_ptr<TBitmap> bitmap = source->FrameToTBitmap(0);
  ASSERT_NE(bitmap, nullptr);
  CSprite added;
  added.num_subimages = 0;
  added.AddFrameFromBitmap(bitmap.get(), false, false, true);
  EXPECT_EQ(added.num_subimages, 1);
  EXPECT_EQ(added.width, 4);
  EXPECT_EQ(added.height, 3);
  ASSERT_EQ(added.frames.size(), 1u);
  EXPECT_EQ(added.frames[0]->cropHeight, 3);
}

TEST_F(SpriteEditTest, CopiesTakeBitmapSpritesOnlyAndOwnTheirNineSlice) {
  std::unique_ptr<CSprite> source = Strip(3, 2, 2);
  source->xoffset = 1;
  source->playback_speed = 5.0f;
  CNineSliceData* slice = NineSlice_Create();
  ASSERT_NE(slice, nullptr);
  slice->left = 3;
  slice->enabled = true;
  slice->tilemode[4] = 2;
  source->SetNineSlice(slice);

  CSprite copy;
  copy.CopyFrom(*source);
  EXPECT_EQ(copy.num_subimages, 3);
  EXPECT_EQ(copy.xoffset, 1);
  EXPECT_EQ(copy.playback_speed, 30.0f);  // speed is not copied
  ASSERT_EQ(copy.bitmaps.size(), 3u);
  EXPECT_NE(copy.bitmaps[0].get(), source->bitmaps[0].get());
  EXPECT_EQ(copy.bitmaps[2]->GetPixels()[0], 0xFF000003u);
  ASSERT_NE(copy.nineslice, nullptr);
  EXPECT_NE(copy.nineslice, slice);
  EXPECT_EQ(copy.nineslice->left, 3);
  EXPECT_TRUE(copy.nineslice->enabled);
  EXPECT_EQ(copy.nineslice->tilemode[4], 2);

  source->type = kSpriteTypeVector;
  CSprite untouched;
  untouched.width = 7;
  untouched.CopyFrom(*source);
  EXPECT_EQ(untouched.width, 7);
  EXPECT_EQ(untouched.num_subimages, 0);
}

TEST_F(SpriteEditTest, ADuplicateWhoseReadBackFailsKeepsTheSharedEntries) {
  // A page entry on a texture that does not exist, as in a file whose texture failed to load.
  TexturePageEntry entry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 99};
  auto source = std::make_unique<CSprite>();
  source->num_subimages = 1;
  source->width = source->height = 4;
  source->frames = {&entry};
  source->has_frames = true;
  Sprite_SetSlotCount(1);
  Sprite_SetSlot(0, std::move(source), "spr_file");
  const int32_t copy = Sprite_Duplicate(0);
  ASSERT_EQ(copy, 1);
  const CSprite* s = Sprite_Get(copy);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->bitmaps.empty());
  EXPECT_FALSE(s->owns_frames);
  ASSERT_EQ(s->frames.size(), 1u);
  EXPECT_EQ(s->frames[0], &entry);
  EXPECT_STREQ(Sprite_GetName(copy), "__newsprite1");
  EXPECT_EQ(Sprite_Duplicate(5), -1);
  EXPECT_EQ(Sprite_SlotCount(), 2);
}

TEST_F(SpriteEditTest, AssignFillsAnEmptySlotKeepsNamesAndSurvivesItself) {
  Sprite_SetSlotCount(2);
  Sprite_SetSlot(0, Strip(2, 3, 3), "spr_two");
  EXPECT_FALSE(Sprite_Assign(1, 5));
  EXPECT_FALSE(Sprite_Assign(-1, 0));
  ASSERT_TRUE(Sprite_Assign(1, 0));
  const CSprite* s = Sprite_Get(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->num_subimages, 2);
  EXPECT_EQ(s->index, 1);
  EXPECT_EQ(Sprite_FindByName(Sprite_GetName(1)), 1);
  EXPECT_EQ(Sprite_FindByName("spr_two"), 0);
  // A sprite assigned to itself keeps its frames rather than copying from its freed self.
  EXPECT_TRUE(Sprite_Assign(0, 0));
  EXPECT_EQ(Sprite_Get(0)->num_subimages, 2);
  ASSERT_EQ(Sprite_Get(0)->bitmaps.size(), 2u);
  EXPECT_EQ(Sprite_Get(0)->bitmaps[1]->GetPixels()[0], 0xFF000002u);
}

TEST_F(SpriteEditTest, AlphaFromASpriteWithoutFramesChangesNothing) {
  std::unique_ptr<CSprite> target = Strip(2, 2, 2);
  CSprite empty;
  empty.num_subimages = 0;
  target->SetAlphaFromSprite(empty);
  EXPECT_EQ(target->bitmaps[0]->GetPixels()[0], 0xFF000001u);
  std::unique_ptr<CSprite> dark = Strip(1, 2, 2);  // brightness (1 + 0 + 0) / 3 = 0
  target->SetAlphaFromSprite(*dark);
  EXPECT_EQ(target->bitmaps[0]->GetPixels()[0], 0x00000001u);
  EXPECT_EQ(target->bitmaps[1]->GetPixels()[0], 0x00000002u);
}

}  // namespace

}  // namespace sprite_edit_test
