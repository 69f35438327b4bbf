// The texture table on the no-device renderer: raw pixels against blobs, padded textures and
// their UV extents, empty textures and render targets, alpha maps, freeing and reuse of entries
// lowest first, and which textures a flush drops.
#include "sprite/texture_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/textures.h"
#include "sprite/bitmap32.h"
#include "support/data_file_writer.h"
#include "support/null_device_fixture.h"

namespace texture_table_test {

namespace {

class TextureTableTest : public test::NullDeviceFixture {
 protected:
  void TearDown() override {
    Texture_FreeAll();
    test::NullDeviceFixture::TearDown();
  }

  // A raw texture of w x h pixels, each its own index.
  static int32_t Raw(int32_t w, int32_t h) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i);
    return Texture_Create(w, h, pixels.data(), static_cast<uint32_t>(pixels.size() * 4));
  }
};

// Data of exactly width x height x 4 bytes is pixels, padded to powers of two; any other size
// is a blob whose texture keeps the blob's own size, while the entry keeps the asked-for size.
TEST_F(TextureTableTest, CreateTakesRawPixelsOrABlobBySize) {
  struct Case {
    const char* name;
    int32_t width, height;
    int32_t gpuWidth, gpuHeight;
    float widthUV, heightUV;
  };
  const Case cases[] = {
      {"power of two", 64, 32, 64, 32, 1.0f, 1.0f},
      {"padded", 60, 30, 64, 32, 0.9375f, 0.9375f},
      {"one pixel", 1, 1, 1, 1, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t index = Raw(c.width, c.height);
    ASSERT_GE(index, 0);
    const TextureSlot* slot = Texture_GetRecord(index);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->width, c.width);
    EXPECT_EQ(slot->height, c.height);
    ASSERT_NE(slot->texture, nullptr);
    EXPECT_EQ(slot->texture->width, c.gpuWidth);
    EXPECT_EQ(slot->texture->height, c.gpuHeight);
    EXPECT_EQ(slot->texture->blob, nullptr) << "raw pixels are copied";
    EXPECT_EQ(slot->texture->textureIndex, index);
    EXPECT_FLOAT_EQ(slot->uScale, 1.0f / static_cast<float>(c.gpuWidth));
    EXPECT_FLOAT_EQ(slot->vScale, 1.0f / static_cast<float>(c.gpuHeight));
    EXPECT_FLOAT_EQ(Texture_GetWidthUV(index), c.widthUV);
    EXPECT_FLOAT_EQ(Texture_GetHeightUV(index), c.heightUV);
  }
  // The padded copy holds the pixels row by row at the texture's own stride.
  const GRTexture* padded = Texture_Get(1);
  ASSERT_NE(padded, nullptr);
  EXPECT_EQ(padded->pixels[0], 0u);
  EXPECT_EQ(padded->pixels[59], 59u);
  EXPECT_EQ(padded->pixels[64], 60u) << "row 1 starts at the padded stride";

  // 500 bytes for a 60 x 30 image is not 7200: a blob (an 11 x 11 "RAW " blob is 500 bytes).
  const std::vector<uint8_t> blob = test::RawTextureBlob(11, 11, std::vector<uint32_t>(121, 0xFF00FF00u));
  ASSERT_EQ(blob.size(), 500u);
  const int32_t fromBlob = Texture_Create(60, 30, blob.data(), 500);
  ASSERT_GE(fromBlob, 0);
  const TextureSlot* slot = Texture_GetRecord(fromBlob);
  EXPECT_EQ(slot->width, 60);
  EXPECT_EQ(slot->height, 30);
  EXPECT_EQ(slot->texture->blob, blob.data());
  EXPECT_EQ(slot->texture->width, 11);
  EXPECT_FLOAT_EQ(slot->uScale, 1.0f / 11.0f);
  // A blob no renderer kind knows makes no texture and leaves no entry.
  const uint8_t unknown[8] = {'N', 'O', 'P', 'E', 0, 0, 0, 0};
  const int32_t before = Texture_Count();
  EXPECT_EQ(Texture_Create(60, 30, unknown, sizeof unknown), -1);
  EXPECT_EQ(Texture_Count(), before);
}

// A bitmap's pixels are raw pixels of its size; no bitmap, or one without pixels, makes none.
TEST_F(TextureTableTest, CreateFromBitmapCopiesItsPixels) {
  EXPECT_EQ(Texture_CreateFromBitmap(nullptr), -1);
  const CBitmap32 bitmap(3, 2, 0xFF112233u);
  const int32_t index = Texture_CreateFromBitmap(&bitmap);
  ASSERT_GE(index, 0);
  const TextureSlot* slot = Texture_GetRecord(index);
  EXPECT_EQ(slot->width, 3);
  EXPECT_EQ(slot->height, 2);
  EXPECT_EQ(slot->texture->width, 4);
  EXPECT_EQ(slot->texture->pixels[5], bitmap.GetPixels()[4]) << "row 1 at the padded stride";
  const int32_t count = Texture_Count();
  const CBitmap32 empty;
  EXPECT_EQ(Texture_CreateFromBitmap(&empty), -1);
  EXPECT_EQ(Texture_Count(), count);
}

// Plain empty textures are padded, format 6 unless kind 1 or 2 asks for a float format; render
// targets keep their size exactly and want a depth buffer while surfaces have depth.
TEST_F(TextureTableTest, CreateEmptyChoosesFormatFlagsAndSize) {
  struct Case {
    const char* name;
    bool renderTarget;
    int32_t kind;
    int32_t format;
    uint32_t flags;  // of kTexExactSize | kTexWantsDepth
    int32_t gpuWidth, gpuHeight;
  };
  const Case cases[] = {
      {"plain", false, 0, 6, 0, 128, 64},
      {"plain kind 1", false, 1, 12, 0, 128, 64},
      {"target", true, 0, 6, kTexExactSize | kTexWantsDepth, 100, 50},
      {"target kind 2", true, 2, 13, kTexExactSize | kTexWantsDepth, 100, 50},
      {"target other kind", true, 7, 6, kTexExactSize | kTexWantsDepth, 100, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t index = Texture_CreateEmpty(100, 50, c.renderTarget, 1, c.kind);
    ASSERT_GE(index, 0);
    const TextureSlot* slot = Texture_GetRecord(index);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->texture->format, c.format);
    EXPECT_EQ(slot->texture->flags & (kTexExactSize | kTexWantsDepth), c.flags);
    EXPECT_EQ(slot->texture->width, c.gpuWidth);
    EXPECT_EQ(slot->texture->height, c.gpuHeight);
    EXPECT_EQ(slot->width, 100);
    EXPECT_EQ(slot->height, 50);
    EXPECT_FLOAT_EQ(Texture_GetWidthUV(index), 100.0f / static_cast<float>(c.gpuWidth));
    EXPECT_EQ(slot->texture->pixels == nullptr, c.renderTarget) << "targets keep no CPU copy";
  }
}

// Every pixel is white with the alpha of its source byte, at the padded texture's stride.
TEST_F(TextureTableTest, CreateFromAlphaMakesWhitePixelsWithTheSourceAlpha) {
  const uint8_t alpha[3 * 2] = {0x00, 0x40, 0xFF, 0x11, 0x22, 0x80};
  const int32_t index = Texture_CreateFromAlpha(3, 2, alpha);
  ASSERT_GE(index, 0);
  const GRTexture* t = Texture_Get(index);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format, 6);
  ASSERT_EQ(t->width, 4);
  ASSERT_EQ(t->height, 2);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      EXPECT_EQ(t->pixels[static_cast<size_t>(y * 4 + x)], 0x00FFFFFFu | static_cast<uint32_t>(alpha[y * 3 + x]) << 24);
    }
  }
  EXPECT_EQ(Texture_GetRecord(index)->width, 3);
  EXPECT_EQ(Texture_CreateFromAlpha(3, 2, nullptr), -1);
  EXPECT_EQ(Texture_CreateFromAlpha(0, 2, alpha), -1);
}

// With entries 0-4 used and 2 freed, the next creation takes 2; with all used the table grows by
// exactly one. A freed entry answers every lookup as a bad index.
TEST_F(TextureTableTest, FreedEntriesAreReusedLowestFirst) {
  for (int32_t i = 0; i < 5; ++i) ASSERT_EQ(Raw(2, 2), i);
  Texture_Free(2);
  EXPECT_FALSE(Texture_Exists(2));
  EXPECT_EQ(Texture_Get(2), nullptr);
  EXPECT_EQ(Texture_GetRecord(2), nullptr);
  EXPECT_FLOAT_EQ(Texture_GetWidthUV(2), 1.0f);
  EXPECT_EQ(Texture_Count(), 5);
  Texture_Free(4);
  EXPECT_EQ(Raw(2, 2), 2);
  EXPECT_EQ(Raw(2, 2), 4);
  EXPECT_EQ(Texture_Count(), 5);
  EXPECT_EQ(Raw(2, 2), 5);
  EXPECT_EQ(Texture_Count(), 6);
  EXPECT_EQ(Texture_Get(5)->textureIndex, 5);
  // Bad indices do nothing and answer neutrally.
  for (int32_t bad : {-1, 6, 1000}) {
    SCOPED_TRACE(bad);
    Texture_Free(bad);
    EXPECT_FALSE(Texture_Exists(bad));
    EXPECT_EQ(Texture_Get(bad), nullptr);
    EXPECT_FLOAT_EQ(Texture_GetWidthUV(bad), 1.0f);
    EXPECT_FLOAT_EQ(Texture_GetHeightUV(bad), 1.0f);
  }
  EXPECT_EQ(Texture_Count(), 6);
  // Forgetting the table keeps the GPU textures alive for their other owners.
  GRTexture* kept = Texture_Get(0);
  Texture_FreeTable();
  EXPECT_EQ(Texture_Count(), 0);
  bool listed = false;
  for (GRTexture* t = GR_Texture_First(); t != nullptr; t = t->next) listed = listed || t == kept;
  EXPECT_TRUE(listed);
  EXPECT_EQ(Texture_AddExisting(kept, 2, 2), 0);
}

// A flush of everything drops every texture's device objects; otherwise those with the keep bit
// hold theirs.
TEST_F(TextureTableTest, FlushAllSparesKeptTexturesUnlessAskedForAll) {
  const int32_t plain = Raw(4, 4);
  const int32_t kept = Raw(4, 4);
  GRTexture* p = Texture_Get(plain);
  GRTexture* k = Texture_Get(kept);
  k->flags |= kTexKeep;
  const auto make = [&] {
    for (GRTexture* t : {p, k}) {
      GR_Texture_EnsureGPU(t, false, 0);
      ASSERT_NE(t->flags & kTexObjectsMade, 0u);
    }
  };
  make();
  Texture_FlushAll(false);
  EXPECT_EQ(p->flags & kTexObjectsMade, 0u);
  EXPECT_NE(k->flags & kTexObjectsMade, 0u);
  make();
  Texture_FlushAll(true);
  EXPECT_EQ(p->flags & kTexObjectsMade, 0u);
  EXPECT_EQ(k->flags & kTexObjectsMade, 0u);
  EXPECT_TRUE(Texture_Exists(plain)) << "a flush leaves the table alone";
}

}  // namespace

}  // namespace texture_table_test
