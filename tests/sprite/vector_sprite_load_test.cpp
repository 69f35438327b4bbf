// Vector sprites made from blocks the test writer builds: size, frame count, box, origin, radius
// and masks for blocks read from files and from the game file, the textures baked for gradient
// fills, raw bitmap objects and JPEG bitmaps with a separate alpha block (their pixels read
// back), and damaged blocks leaving no data.
#include "sprite/vector_sprite_load.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/textures.h"
#include "sprite/sprite.h"
#include "sprite/texture_table.h"
#include "sprite/vector_sprite.h"
#include "support/capture_console.h"
#include "support/image_writers.h"
#include "support/null_device_fixture.h"
#include "support/vector_block_writer.h"

namespace vector_sprite_load_test {

namespace {

using test::VecObjectDef;
using test::VectorBlockDef;

// Builds vector blocks in memory, loads each into one sprite and checks the fields, masks and
// textures that result. A test adjusts the TwoFrames definition, and Load serialises it into
// block_ and hands those bytes to Sprite_LoadVectorData together with the origin. Textures are
// then reached through the table indices kept in the sprite's vector data, with Texel reading
// their CPU pixels. Fields set on sprite_ before a load are inputs too, since some of them steer
// what the loader overwrites. Teardown frees the sprite before the texture table, and the table
// before the null device.
class VectorSpriteLoadTest : public test::NullDeviceFixture {
 protected:
  void TearDown() override {
    sprite_.Free();
    Texture_FreeAll();
    test::NullDeviceFixture::TearDown();
  }

  // A refusal is recorded with the loader's own reason, and the result is returned so that callers
  // can stop with ASSERT_TRUE before touching vector_data.
  bool Load(const VectorBlockDef& def, int32_t x, int32_t y) {
    block_ = test::WriteVectorBlock(def);
    std::string error;
    const bool ok = Sprite_LoadVectorData(sprite_, block_.data(), block_.size(), x, y, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  // Texel (x, y) of a texture-table entry's CPU copy.
  static uint32_t Texel(int32_t texture, int32_t x, int32_t y) {
    const GRTexture* t = Texture_Get(texture);
    // A missing texture gives a recognisable marker instead of a crash, so the caller's comparison
    // fails with a visible value.
    if (t == nullptr || t->pixels == nullptr) return 0xDEADBEEF;
    // Rows are t->width texels apart, which is the padded texture width and can exceed the width
    // of the image.
    return t->pixels[static_cast<size_t>(y) * static_cast<size_t>(t->width) + static_cast<size_t>(x)];
  }

  // Two frames of a 30.5 x 20.75 pixel timeline (twips 610 x 415) offset by (-2, 4).
  static VectorBlockDef TwoFrames() {
    VectorBlockDef def;
    VecObjectDef shape;
    shape.groups.push_back({.fills = {{.kind = 1}}, .subshapes = {test::VecSquare(200)}});
    def.objects = {shape};
    // Both frames place the only object, the shape at index 0.
    def.frames = {{.placed = {{}}}, {.placed = {{}}}};
    // The order is left, right, top, bottom, at 20 twips to the pixel: -40 / 20 = -2, 610 / 20 =
    // 30.5, 80 / 20 = 4, 415 / 20 = 20.75.
    def.bounds = {-40, 610, 80, 415};
    return def;
  }

  CSprite sprite_;
  // A member rather than a local of Load, so the bytes stay valid while the test inspects the
  // sprite; the next Load replaces them.
  std::vector<uint8_t> block_;
};

TEST_F(VectorSpriteLoadTest, FileBlockWithoutMasksTakesItsSizeFromTheTimeline) {
  // These three start at the opposite of what is expected below, so the checks prove that the load
  // wrote them.
  sprite_.use_mask = true;
  sprite_.preload = false;
  sprite_.bbox_mode = 2;
  ASSERT_TRUE(Load(TwoFrames(), 3, 5));
  EXPECT_EQ(sprite_.type, kSpriteTypeVector);
  // The size is the truncated right and bottom edge, 30.5 to 30 and 20.75 to 20, not right minus
  // left, which would give 32.
  EXPECT_EQ(sprite_.width, 30);
  EXPECT_EQ(sprite_.height, 20);
  EXPECT_EQ(sprite_.num_subimages, 2);
  EXPECT_FALSE(sprite_.use_mask);  // precise collision off without masks
  EXPECT_FALSE(sprite_.masks_built);
  EXPECT_TRUE(sprite_.preload);
  EXPECT_EQ(sprite_.bbox_mode, 0);
  // Bounds -2, 30.5, 4, 20.75 truncate to -2, 30, 4, 20.
  EXPECT_EQ(sprite_.bbox_left, -2);
  EXPECT_EQ(sprite_.bbox_right, 30);
  EXPECT_EQ(sprite_.bbox_top, 4);
  EXPECT_EQ(sprite_.bbox_bottom, 20);
  EXPECT_EQ(sprite_.xoffset, 3);
  EXPECT_EQ(sprite_.yoffset, 5);
  // Farthest corner (30, 20) from (3, 5): sqrt(27^2 + 15^2) = 30.88.
  EXPECT_EQ(sprite_.radius, 30);
  ASSERT_NE(sprite_.vector_data, nullptr);
  EXPECT_EQ(sprite_.vector_data->timeline.frames.size(), 2u);
}

TEST_F(VectorSpriteLoadTest, FrameRectsAreTheFramesTimelineBounds) {
  VectorBlockDef def = TwoFrames();
  def.frames[1].bounds = {20, 200, 40, 300};  // left, right, top, bottom in twips
  ASSERT_TRUE(Load(def, 0, 0));
  // The rectangle comes back as left, top, right, bottom in pixels, so the middle two values swap
  // places against the block: 20, 40, 200, 300 twips become 1, 2, 10, 15.
  EXPECT_EQ(sprite_.GetFrameRect(1), (std::array<float, 4>{1, 2, 10, 15}));
  // Frame 0 was given no bounds, and index 2 is past the last frame; both answer with an all-zero
  // rectangle.
  EXPECT_EQ(sprite_.GetFrameRect(0), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(sprite_.GetFrameRect(2), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST_F(VectorSpriteLoadTest, MasksGiveTheSizeAndPreciseCollision) {
  VectorBlockDef def = TwoFrames();
  def.maskWidth = 4;
  def.maskHeight = 2;
  // In a run byte the top bit is the pixel value and the low seven bits are the length less one.
  // 0x85, 0x00, 0x81 mean six set, one clear and two set; that is nine pixels for a 4 x 2 mask, so
  // the last is cut. 0x87 sets all eight.
  def.masks = {{0x85, 0x00, 0x81}, {0x87}};
  ASSERT_TRUE(Load(def, 0, 0));
  // With masks present their 4 x 2 size wins over the 30 x 20 of the timeline.
  EXPECT_EQ(sprite_.width, 4);
  EXPECT_EQ(sprite_.height, 2);
  EXPECT_TRUE(sprite_.use_mask);
  EXPECT_TRUE(sprite_.masks_built);
  ASSERT_EQ(sprite_.masks.size(), 2u);
  EXPECT_EQ(sprite_.masks[0].pixels, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0, 1}));
  EXPECT_EQ(sprite_.masks[1].pixels, (std::vector<uint8_t>(8, 1)));
}

TEST_F(VectorSpriteLoadTest, GameFileEntryKeepsItsBoxAndOriginUnlessPrecise) {
  for (bool precise : {false, true}) {
    SCOPED_TRACE(precise);
    sprite_.Free();
    sprite_.vector_from_file = true;
    // The only input that differs between the two passes: for a game file entry, use_mask as it
    // stands before the load decides whether the masks, box and origin are taken from the load.
    sprite_.use_mask = precise;
    sprite_.bbox_left = 7;
    sprite_.bbox_right = 9;
    sprite_.xoffset = 11;
    VectorBlockDef def = TwoFrames();
    def.maskWidth = 2;
    def.maskHeight = 1;
    def.masks = {{0x81}};
    ASSERT_TRUE(Load(def, 1, 1));
    EXPECT_EQ(sprite_.use_mask, precise);
    EXPECT_EQ(sprite_.masks_built, precise);
    // Precise entries get the truncated timeline bounds and the origin passed to Load; the others
    // keep the 7, 9 and 11 set above.
    EXPECT_EQ(sprite_.bbox_left, precise ? -2 : 7);
    EXPECT_EQ(sprite_.bbox_right, precise ? 30 : 9);
    EXPECT_EQ(sprite_.xoffset, precise ? 1 : 11);
  }
}

TEST_F(VectorSpriteLoadTest, GradientRampsAndRawBitmapsBecomeTextures) {
  VectorBlockDef def = TwoFrames();
  // Format 7 still carries bitmap bytes inside the block; from format 8 on the reader reports a
  // page entry and no data.
  def.version = 7;
  def.objects[0].groups[0].fills = {
      {.kind = 2, .gradientType = 0, .records = {{0, 0xFF0000FF}, {255, 0xFFFF0000}}},
      {.kind = 2, .gradientType = 1, .records = {{0, 0xFF00FF00}, {255, 0x80FFFFFF}}}};
  // Each pixel is stored blue, green, red, alpha, so 10 20 30 40 becomes the red-lowest word
  // 0x40102030.
  def.objects.push_back({.kind = 2, .id = 5, .bitmapType = 7, .width = 2, .height = 1,
                         .data = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}});
  ASSERT_TRUE(Load(def, 0, 0));
  const VectorData& d = *sprite_.vector_data;
  // The indices are copied out because d refers to data that Free destroys, and they are needed
  // afterwards.
  const int32_t linear = d.objects[0].groups[0].fill_styles[0].ramp_texture;
  const int32_t radial = d.objects[0].groups[0].fill_styles[1].ramp_texture;
  const int32_t bitmap = d.objects[1].texture;
  ASSERT_TRUE(Texture_Exists(linear));
  ASSERT_TRUE(Texture_Exists(radial));
  ASSERT_TRUE(Texture_Exists(bitmap));
  EXPECT_EQ(Texel(linear, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(Texel(linear, 255, 0), 0xFFFF0000u);
  // The radial ramp is a 64 x 64 square centred on texel (31, 31). The corner lies about 44 texels
  // out, beyond the 31 that reach position 255, so it takes the last record's colour.
  EXPECT_EQ(Texel(radial, 31, 31), 0xFF00FF00u);
  EXPECT_EQ(Texel(radial, 0, 0), 0x80FFFFFFu);
  EXPECT_EQ(Texel(bitmap, 0, 0), 0x40102030u);
  EXPECT_EQ(Texel(bitmap, 1, 0), 0x80506070u);
  EXPECT_EQ(d.objects[1].width, 2);

  // Freeing the sprite frees every texture made for it.
  sprite_.Free();
  EXPECT_EQ(sprite_.vector_data, nullptr);
  EXPECT_FALSE(Texture_Exists(linear));
  EXPECT_FALSE(Texture_Exists(radial));
  EXPECT_FALSE(Texture_Exists(bitmap));
}

// The alpha block of a JPEG-with-alpha bitmap: a 32-bit length, then the zlib bytes.
std::vector<uint8_t> AlphaBlock(const std::vector<uint8_t>& alpha) {
  // compress2 takes the buffer's capacity in packedSize and leaves the real length there, hence
  // the resize afterwards.
  uLongf packedSize = compressBound(static_cast<uLong>(alpha.size()));
  std::vector<uint8_t> packed(packedSize);
  EXPECT_EQ(compress2(packed.data(), &packedSize, alpha.data(), static_cast<uLong>(alpha.size()), 9),
            Z_OK);
  packed.resize(packedSize);
  std::vector<uint8_t> block(4);
  const uint32_t n = static_cast<uint32_t>(packed.size());
  std::memcpy(block.data(), &n, 4);
  block.insert(block.end(), packed.begin(), packed.end());
  return block;
}

TEST_F(VectorSpriteLoadTest, JpegBitmapTakesItsAlphaFromTheSeparateZlibBlock) {
  // A 4 x 2 JPEG: left half red, right half blue (flat blocks survive the encoder well).
  std::vector<uint8_t> rgb;
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const bool left = x < 2;
      rgb.insert(rgb.end(), {uint8_t(left ? 255 : 0), 0, uint8_t(left ? 0 : 255)});
    }
  }
  const std::vector<uint8_t> jpeg = test::WriteJpeg(4, 2, 3, rgb, 100);
  const std::vector<uint8_t> alpha = {0, 40, 80, 120, 160, 200, 240, 255};
  std::vector<uint8_t> longer = alpha;
  longer.insert(longer.end(), 1000, 7);  // more bytes than pixels: the first eight are used
  std::vector<uint8_t> broken = AlphaBlock(alpha);
  // Index 4 is the first compressed byte, just after the length.
  broken[4] = 0x00;  // not a zlib header
  std::vector<uint8_t> pastBlock = AlphaBlock(alpha);
  pastBlock[0] = 0xF0;  // a length longer than the bytes that follow

  struct Case {
    const char* what;
    std::vector<uint8_t> alphaBlock;
    bool textured;
    std::vector<uint8_t> wantAlpha;  // per pixel, when textured
  };
  // Rejected alpha costs only the bitmap its texture, while a stream that merely ends early leaves
  // the remaining pixels opaque.
  const Case cases[] = {
      {"whole", AlphaBlock(alpha), true, alpha},
      {"longer stream", AlphaBlock(longer), true, alpha},
      {"short stream keeps the decoder's alpha", AlphaBlock({9, 8, 7}), true,
       {9, 8, 7, 255, 255, 255, 255, 255}},
      {"broken stream", broken, false, {}},
      {"length past the block", pastBlock, false, {}},
      {"no length", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VectorBlockDef def = TwoFrames();
    def.version = 7;
    def.objects.push_back({.kind = 2, .id = 5, .bitmapType = 2, .data = jpeg, .alpha = c.alphaBlock});
    // Made afresh before each load, so the text compared below comes from this case alone.
    test::ConsoleCapture console(g_pRuntimeConsole);
    ASSERT_TRUE(Load(def, 0, 0));
    const VectorObject& o = sprite_.vector_data->objects[1];
    if (!c.textured) {
      EXPECT_EQ(o.texture, -1);
      continue;
    }
    ASSERT_TRUE(Texture_Exists(o.texture));
    EXPECT_EQ(o.width, 4);
    EXPECT_EQ(o.height, 2);
    // The logged number is the compressed length, without the four bytes of the length field.
    EXPECT_EQ(console.text, "ZDecompressStream " + std::to_string(c.alphaBlock.size() - 4) +
                                "\nDone ZDecompressStream\n");
    for (int32_t i = 0; i < 8; ++i) {
      const uint32_t t = Texel(o.texture, i % 4, i / 4);
      EXPECT_EQ(t >> 24, c.wantAlpha[static_cast<size_t>(i)]) << i;
      // JPEG is lossy, so colours are checked against wide limits while alpha, which bypasses the
      // encoder, must match exactly.
      const bool left = i % 4 < 2;
      // Red lowest: red pixels have a high low byte, blue ones a high third byte.
      EXPECT_GT(left ? (t & 0xFF) : ((t >> 16) & 0xFF), 200u) << i;
      EXPECT_LT(left ? ((t >> 16) & 0xFF) : (t & 0xFF), 60u) << i;
    }
  }
}

TEST_F(VectorSpriteLoadTest, DamagedOrMissingBlocksLeaveNoData) {
  // A good load comes first, so the null check below shows that a failed load also drops the data
  // already held.
  ASSERT_TRUE(Load(TwoFrames(), 0, 0));
  std::vector<uint8_t> cut = test::WriteVectorBlock(TwoFrames());
  cut.resize(cut.size() - 4);
  std::string error;
  // Called directly, because Load would report the expected refusal as a test failure.
  EXPECT_FALSE(Sprite_LoadVectorData(sprite_, cut.data(), cut.size(), 0, 0, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(sprite_.vector_data, nullptr);
  EXPECT_FALSE(Sprite_LoadVectorData(sprite_, nullptr, 0, 0, 0, &error));
}

}  // namespace

}  // namespace vector_sprite_load_test
