// The images stored in the program: every image becomes a texture of its size through the
// renderer's blob path, the particle shapes and the overlay font hold what their users expect,
// and a malformed block is refused whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/chunk_reader.h"
#include "platform/console.h"
#include "render/textures.h"
#include "sprite/program_images.h"
#include "support/capture_console.h"
#include "support/gpu_fixture.h"

namespace program_images_test {

namespace {

using test::Rgba;

constexpr int32_t kImageCount = 18;

// What each image is made as: its size and whether it is a PNG (else "RAW ").
struct ImageShape {
  int32_t width, height;
  bool png;
};
ImageShape ExpectedShape(int32_t n) {
  if (n <= 14) return {64, 64, false};
  if (n == 15) return {256, 128, false};
  if (n == 16) return {64, 64, true};
  return {1920, 1080, true};
}

// The glyph record of character 'c'.
struct Glyph {
  int x, y, w, h;
  bool operator==(const Glyph&) const = default;
};
Glyph GlyphOf(int c) {
  const uint8_t* g = Overlay_GlyphTable[c - kOverlayFirstChar];
  return {g[0], g[1], g[2], g[3]};
}
std::ostream& operator<<(std::ostream& os, const Glyph& g) {
  return os << "(" << g.x << ", " << g.y << ", " << g.w << ", " << g.h << ")";
}

class ProgramImagesTest : public test::GpuFixture {
 protected:
  void SetUp() override {
    test::GpuFixture::SetUp();
    EmbeddedImage_SetTable(kProgramImageBlock, kProgramImageBlockBytes);
  }

  // Image n's texture, its device objects made (which decodes the blob).
  GRTexture* Made(int32_t n) {
    GRTexture* t = EmbeddedImage_CreateTexture(n);
    if (t == nullptr) return nullptr;
    textures_.push_back(t);
    GR_Texture_EnsureGPU(t, false, 0);
    return t;
  }

  // The texture drawn one texel a pixel, unblended and unfiltered, and read back.
  std::vector<Rgba> Drawn(GRTexture* texture) {
    GRTexture* target = BindTarget(texture->width, texture->height, 0x00000000u);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
    for (int32_t id : {kSSMagFilter, kSSMinFilter}) GR_D3D_SetSamplerState(0, id, 0);
    TexturedRect(texture, 0, 0, static_cast<float>(texture->width),
                 static_cast<float>(texture->height), 0, 0, 1, 1);
    return ReadAll(target);
  }
};

// Every image is the kind and size its users draw it at, read through the renderer.
TEST_F(ProgramImagesTest, EveryImageDecodesToItsSize) {
  for (int32_t n = 0; n < kImageCount; ++n) {
    SCOPED_TRACE("image " + std::to_string(n));
    const ImageShape shape = ExpectedShape(n);
    GRTexture* t = Made(n);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(GR_TextureBlob_IsPng(t->blob, t->blobSize), shape.png);
    EXPECT_EQ(std::memcmp(t->blob, "RAW ", 4) == 0, !shape.png);
    EXPECT_EQ(t->width, shape.width);
    EXPECT_EQ(t->height, shape.height);
    EXPECT_NE(t->flags & kTexObjectsMade, 0u) << "the pixels were not read";
    EXPECT_TRUE(EmbeddedImage_Contains(t->blob));
  }
}

// The fourteen particle shapes are white, each has ink and clear texels, and no two are alike;
// the PNG particle texture too.
TEST_F(ProgramImagesTest, ParticleShapesAreDistinctWhiteShapes) {
  std::vector<std::vector<int>> alphas;
  for (int32_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16}) {
    SCOPED_TRACE("image " + std::to_string(n));
    GRTexture* t = Made(n);
    ASSERT_NE(t, nullptr);
    const std::vector<Rgba> pixels = Drawn(t);
    ASSERT_EQ(pixels.size(), 64u * 64u);
    std::vector<int> alpha;
    int inked = 0;
    for (const Rgba& p : pixels) {
      alpha.push_back(p.a);
      inked += p.a > 0;
      if (p.a > 0) {
        ASSERT_EQ(p, (Rgba{255, 255, 255, p.a}));
      }
    }
    EXPECT_GT(inked, 0);
    EXPECT_LT(inked, 64 * 64);
    for (size_t i = 0; i < alphas.size(); ++i) EXPECT_NE(alpha, alphas[i]) << "same as shape " << i + 1;
    alphas.push_back(alpha);
  }
}

// The records the overlay and the legacy font rely on, and the row tops of the layout.
TEST(OverlayGlyphTableTest, FixedRecordsAndRows) {
  const struct {
    int c;
    Glyph glyph;
  } fixed[] = {
      {' ', {255, 2, 7, 13}}, {'0', {0, 17, 11, 13}}, {'@', {0, 32, 13, 13}},
      {'A', {14, 32, 11, 13}}, {'a', {11, 65, 9, 14}},
  };
  for (const auto& f : fixed) {
    SCOPED_TRACE(std::string(1, static_cast<char>(f.c)));
    EXPECT_EQ(GlyphOf(f.c), f.glyph);
  }
  EXPECT_EQ(kOverlayGlyphCount, 136 - 32 + 1);
  std::set<int> tops;
  for (int c = 32; c <= 136; ++c) tops.insert(GlyphOf(c).y);
  const std::set<int> allowed = {2, 17, 32, 48, 65, 81, 103, 104};
  for (int y : tops) EXPECT_TRUE(allowed.count(y)) << "a row starts at " << y;
  for (int y : {2, 17, 32, 48, 65, 81}) EXPECT_TRUE(tops.count(y)) << "no row at " << y;
  EXPECT_TRUE(tops.count(103) || tops.count(104)) << "no last row";
}

// Every glyph that is drawn (33..136) lies inside the 256 x 128 image, has a size, and no two
// overlap.
TEST(OverlayGlyphTableTest, DrawnGlyphsLieInsideTheImageApart) {
  for (int c = 33; c <= 136; ++c) {
    SCOPED_TRACE("character " + std::to_string(c));
    const Glyph g = GlyphOf(c);
    EXPECT_GT(g.w, 0);
    EXPECT_GT(g.h, 0);
    EXPECT_LE(g.x + g.w, 256);
    EXPECT_LE(g.y + g.h, 128);
    for (int d = c + 1; d <= 136; ++d) {
      const Glyph o = GlyphOf(d);
      EXPECT_FALSE(g.x < o.x + o.w && o.x < g.x + g.w && g.y < o.y + o.h && o.y < g.y + g.h)
          << "overlaps character " << d;
    }
  }
}

// The font image has ink inside the boxes of "A", "0" and "a", is white where it has ink, and
// has none outside every glyph box (so a glyph never drags in a piece of its neighbour).
TEST_F(ProgramImagesTest, FontImageInkLiesInTheGlyphBoxes) {
  GRTexture* t = Made(15);
  ASSERT_NE(t, nullptr);
  const std::vector<Rgba> pixels = Drawn(t);
  ASSERT_EQ(pixels.size(), 256u * 128u);
  std::vector<bool> inBox(256 * 128, false);
  for (int c = 33; c <= 136; ++c) {
    const Glyph g = GlyphOf(c);
    for (int y = g.y; y < g.y + g.h; ++y) {
      for (int x = g.x; x < g.x + g.w; ++x) inBox[y * 256 + x] = true;
    }
  }
  int stray = 0;
  for (int i = 0; i < 256 * 128; ++i) {
    if (pixels[i].a > 0) {
      EXPECT_EQ(pixels[i], (Rgba{255, 255, 255, pixels[i].a})) << "texel " << i;
      stray += !inBox[i];
    }
  }
  EXPECT_EQ(stray, 0) << "inked texels outside every glyph box";
  for (char c : {'A', '0', 'a'}) {
    SCOPED_TRACE(std::string(1, c));
    const Glyph g = GlyphOf(c);
    int ink = 0;
    for (int y = g.y; y < g.y + g.h; ++y) {
      for (int x = g.x; x < g.x + g.w; ++x) ink += pixels[y * 256 + x].a >= 128;
    }
    EXPECT_GE(ink, 10);
  }
}

// Images outside the table give no texture; Contains answers for the images' span only.
TEST(ProgramImageTableTest, CreateTextureRangeAndContains) {
  EmbeddedImage_SetTable(kProgramImageBlock, kProgramImageBlockBytes);
  EXPECT_EQ(EmbeddedImage_CreateTexture(18), nullptr);
  EXPECT_EQ(EmbeddedImage_CreateTexture(-1), nullptr);

  uint64_t total = 0;
  for (int i = 0; i < kImageCount; ++i) total += ReadLE32(kProgramImageBlock + 4 + 8 * i);
  const uint8_t* start = kProgramImageBlock;
  const int local = 0;
  const struct {
    const char* name;
    const void* pointer;
    bool inside;
  } cases[] = {
      {"block start", start, true},
      {"last image", start + ReadLE32(start + 4 + 8 * 17 + 4), true},
      {"start + total - 1", start + total - 1, true},
      {"start + total", start + total, false},
      {"before the block", reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(start) - 1), false},
      {"a stack variable", &local, false},
      {"null", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EmbeddedImage_Contains(c.pointer), c.inside);
  }
}

// ---- Hostile blocks ----

// A block of 1 x 1 "RAW " images, laid out as the generated one is.
std::vector<uint8_t> SmallBlock(uint32_t count) {
  std::vector<uint8_t> block(4 + 8 * count + 20 * count);
  WriteLE32(block.data(), count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = 4 + 8 * count + 20 * i;
    WriteLE32(&block[4 + 8 * i], 20);
    WriteLE32(&block[8 + 8 * i], offset);
    std::memcpy(&block[offset], "RAW ", 4);
    WriteLE32(&block[offset + 4], 1);
    WriteLE32(&block[offset + 8], 1);
    WriteLE32(&block[offset + 16], 0xFF0000FFu - i);
  }
  return block;
}

// Only 'count' images exist, even when the bytes after the table read as one more good pair.
TEST(ProgramImageTableTest, CountBoundsTheImages) {
  std::vector<uint8_t> block = SmallBlock(1);  // count, (20, 12), image at 12
  block.insert(block.begin() + 12, 8, 0);      // a gap after the table...
  WriteLE32(&block[8], 20);                    // ...image 0 now at 20
  WriteLE32(&block[12], 20);                   // ...and the gap reads as (20, 20)
  WriteLE32(&block[16], 20);
  EmbeddedImage_SetTable(block.data(), static_cast<uint32_t>(block.size()));
  GRTexture* t = EmbeddedImage_CreateTexture(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->blob, block.data() + 20);
  GR_Texture_Destroy(t);
  EXPECT_EQ(EmbeddedImage_CreateTexture(1), nullptr);
}

// A well-formed small block is taken; each malformed one is refused whole, with a message, and
// leaves the table empty.
TEST(ProgramImageTableTest, HostileBlocksLeaveTheTableEmpty) {
  {
    const std::vector<uint8_t> good = SmallBlock(2);
    test::ConsoleCapture console(g_pRuntimeConsole);
    EmbeddedImage_SetTable(good.data(), static_cast<uint32_t>(good.size()));
    EXPECT_EQ(console.text, "");
    GRTexture* t = EmbeddedImage_CreateTexture(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->blob, good.data() + 4 + 16 + 20);
    EXPECT_EQ(t->width, 1);
    EXPECT_TRUE(EmbeddedImage_Contains(good.data() + 39));
    EXPECT_FALSE(EmbeddedImage_Contains(good.data() + 40));  // 4 + 16 + 2 x 20 = 60 > 40 total
    GR_Texture_Destroy(t);
  }

  const struct {
    const char* name;
    void (*spoil)(std::vector<uint8_t>*);
    const char* message;
  } cases[] = {
      {"shorter than its count", [](std::vector<uint8_t>* b) { b->resize(3); },
       "Program images: the image table runs past its block (count 0)\n"},
      {"count past the block", [](std::vector<uint8_t>* b) { WriteLE32(b->data(), 9); },
       "Program images: the image table runs past its block (count 9)\n"},
      {"huge count", [](std::vector<uint8_t>* b) { WriteLE32(b->data(), 0xFFFFFFFFu); },
       "Program images: the image table runs past its block (count 4294967295)\n"},
      {"offset past the end", [](std::vector<uint8_t>* b) { WriteLE32(&(*b)[16], 61); },
       "Program images: image 1 lies outside its block (offset 61, size 20)\n"},
      {"image runs past the end", [](std::vector<uint8_t>* b) { WriteLE32(&(*b)[16], 41); },
       "Program images: image 1 lies outside its block (offset 41, size 20)\n"},
      {"size wraps the offset", [](std::vector<uint8_t>* b) { WriteLE32(&(*b)[4], 0xFFFFFFF0u); },
       "Program images: image 0 lies outside its block (offset 20, size 4294967280)\n"},
      {"offset inside the table", [](std::vector<uint8_t>* b) { WriteLE32(&(*b)[8], 12); },
       "Program images: image 0 lies outside its block (offset 12, size 20)\n"},
      {"images overlap past the block size",
       [](std::vector<uint8_t>* b) {
         WriteLE32(&(*b)[4], 40);  // image 0: 40 bytes at 20
         WriteLE32(&(*b)[12], 40);  // image 1: the same 40 bytes
         WriteLE32(&(*b)[16], 20);
       },
       "Program images: the images overlap (80 bytes in a block of 60)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> block = SmallBlock(2);
    c.spoil(&block);
    EmbeddedImage_SetTable(kProgramImageBlock, kProgramImageBlockBytes);  // a table in place
    test::ConsoleCapture console(g_pRuntimeConsole);
    EmbeddedImage_SetTable(block.data(), static_cast<uint32_t>(block.size()));
    EXPECT_EQ(console.text, c.message);
    EXPECT_EQ(EmbeddedImage_CreateTexture(0), nullptr);
    EXPECT_FALSE(EmbeddedImage_Contains(block.data()));
    EXPECT_FALSE(EmbeddedImage_Contains(kProgramImageBlock));
  }
}

}  // namespace

}  // namespace program_images_test
