// Vector frames drawn on the software OpenGL device and read back: a clip mask hides a later
// object outside its shape up to its clip depth and not beyond, the stencil is left clear and
// every state is back afterwards; gradient and bitmap fills sample their textures; a subshape
// part of 65,537 vertices is refused with its console line while 65,536 draw; a stretched draw
// maps the frame onto its area without the origin.
#include "draw/vector_sprite_draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/draw_depth.h"
#include "draw/gpu_state.h"
#include "draw/shader_table.h"
#include "platform/chunk_reader.h"
#include "sprite/sprite.h"
#include "sprite/texture_table.h"
#include "sprite/vector_sprite_load.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/gpu_fixture.h"
#include "support/shader_chunk_writer.h"
#include "support/vector_block_writer.h"

namespace vector_sprite_draw_test {

namespace {

using test::Rgba;
using test::VecFillDef;
using test::VecObjectDef;
using test::VecPlacedDef;
using test::VectorBlockDef;

constexpr uint32_t kClear = 0xFF000000u;
const Rgba kBlack{0, 0, 0, 255};

// A shape object: one square of 'px' pixels filled with 'fill'.
VecObjectDef Square(float px, VecFillDef fill, int32_t id = 0) {
  VecObjectDef o;
  o.id = id;
  o.groups.push_back({.fills = {fill}, .subshapes = {test::VecSquare(px * 20.0f)}});
  return o;
}

VecPlacedDef At(int32_t object, int32_t depth, float xPx, float yPx, int32_t clipDepth = 0) {
  VecPlacedDef p;
  p.object = object;
  p.depth = depth;
  p.clipDepth = clipDepth;
  p.matrix = {1, 0, xPx * 20.0f, 0, 1, yPx * 20.0f};
  return p;
}

class VectorSpriteDrawTest : public test::GpuFixture {
 protected:
  void SetUp() override {
    GpuFixture::SetUp();
    // The drawing layer's state block sends the vector walk's stencil states to the device.
    g_RenderHooks.gpuStateFlush = savedHooks_.gpuStateFlush;
    g_RenderHooks.gpuStateAnyDirty = savedHooks_.gpuStateAnyDirty;
    GPUState_SetDefaults();
    GPUState_SetRenderState(kRSAlphaBlendEnable, 0);
    GPUState_SetRenderState(kRSZEnable, 0);
    Draw_SetDepth(0.0f);
    target_ = BindTarget(kSize, kSize, kClear);
  }
  void TearDown() override {
    sprite_.Free();
    Texture_FreeAll();
    GpuFixture::TearDown();
  }

  void Load(const VectorBlockDef& def) {
    block_ = test::WriteVectorBlock(def);
    std::string error;
    ASSERT_TRUE(Sprite_LoadVectorData(sprite_, block_.data(), block_.size(), 0, 0, &error)) << error;
  }

  void Draw(int32_t frame = 0) {
    VectorSprite_Draw(sprite_, frame, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f);
  }

  Rgba Pixel(int32_t x, int32_t y) {
    GR_Batch_Flush();
    return ReadAll(target_)[static_cast<size_t>(y * kSize + x)];
  }

  CSprite sprite_;
  std::vector<uint8_t> block_;
  GRTexture* target_ = nullptr;
};

TEST_F(VectorSpriteDrawTest, ClipMaskHidesLaterObjectsUpToItsDepth) {
  VectorBlockDef def;
  def.objects = {Square(16, {.kind = 1, .colour = 0xFFFFFFFF}),
                 Square(32, {.kind = 1, .colour = 0xFF0000FF}),
                 Square(16, {.kind = 1, .colour = 0xFF00FF00})};
  // Mask over (0..16, 0..16) for depths up to 3: a red 32 x 32 square at depth 2 shows only
  // inside it; a green square at depth 4 (past the mask) shows at (40..56, 0..16).
  def.frames = {{.placed = {At(0, 1, 0, 0, 3), At(1, 2, 0, 0), At(2, 4, 40, 0)}}};
  def.bounds = {0, 1280, 0, 1280};
  Load(def);
  const int32_t before[] = {GPUState_GetRenderState(kRSStencilEnable),
                            GPUState_GetRenderState(kRSStencilFunc),
                            GPUState_GetRenderState(kRSStencilPass),
                            GPUState_GetRenderState(kRSStencilRef),
                            GPUState_GetRenderState(kRSColourWriteEnable),
                            GPUState_GetRenderState(kRSZWriteEnable),
                            GPUState_GetSamplerState(0, 2), GPUState_GetSamplerState(0, 3)};
  Draw();
  // Red modulated by the white draw colour: 255 * 255 >> 8 = 254.
  const Rgba red{254, 0, 0, 254};
  EXPECT_EQ(Pixel(2, 2), red);
  EXPECT_EQ(Pixel(15, 15), red);
  EXPECT_EQ(Pixel(20, 4), kBlack) << "red outside the mask";
  EXPECT_EQ(Pixel(4, 24), kBlack) << "red outside the mask";
  EXPECT_EQ(Pixel(44, 4), (Rgba{0, 254, 0, 254}));
  EXPECT_EQ(Pixel(60, 4), kBlack);
  const int32_t after[] = {GPUState_GetRenderState(kRSStencilEnable),
                           GPUState_GetRenderState(kRSStencilFunc),
                           GPUState_GetRenderState(kRSStencilPass),
                           GPUState_GetRenderState(kRSStencilRef),
                           GPUState_GetRenderState(kRSColourWriteEnable),
                           GPUState_GetRenderState(kRSZWriteEnable),
                           GPUState_GetSamplerState(0, 2), GPUState_GetSamplerState(0, 3)};
  for (size_t i = 0; i < std::size(before); ++i) EXPECT_EQ(after[i], before[i]) << i;

  // The stencil is clear again: a full blue square drawn where the stencil equals 0 covers all.
  GPUState_SetRenderState(kRSStencilEnable, 1);
  GPUState_SetRenderState(kRSStencilFunc, 3);
  GPUState_SetRenderState(kRSStencilRef, 0);
  Rect(0, 0, kSize, kSize, 0xFFFF0000u);
  GPUState_SetRenderState(kRSStencilEnable, 0);
  EXPECT_EQ(Pixel(4, 4), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(Pixel(40, 40), (Rgba{0, 0, 255, 255}));
}

TEST_F(VectorSpriteDrawTest, MaskOpenAtTheEndOfTheFrameLeavesTheStencilClear) {
  VectorBlockDef def;
  def.objects = {Square(16, {.kind = 1}), Square(32, {.kind = 1, .colour = 0xFF00FF00})};
  def.frames = {{.placed = {At(0, 1, 8, 8, 100), At(1, 2, 0, 0)}}};
  Load(def);
  Draw();
  EXPECT_EQ(Pixel(10, 10), (Rgba{0, 254, 0, 254}));
  EXPECT_EQ(Pixel(2, 2), kBlack);
  GPUState_SetRenderState(kRSStencilEnable, 1);
  GPUState_SetRenderState(kRSStencilFunc, 3);
  GPUState_SetRenderState(kRSStencilRef, 0);
  Rect(0, 0, kSize, kSize, 0xFFFF0000u);
  GPUState_SetRenderState(kRSStencilEnable, 0);
  EXPECT_EQ(Pixel(10, 10), (Rgba{0, 0, 255, 255}));
}

TEST_F(VectorSpriteDrawTest, GradientAndBitmapFillsSampleTheirTextures) {
  VectorBlockDef def;
  def.version = 7;
  // A 32-pixel (640-twip) square; the gradient matrix maps x 0..640 onto -16384..16384.
  VecFillDef gradient{.kind = 2, .gradientType = 0, .matrix = {51.2f, 0, -16384, 0, 51.2f, -16384},
                      .records = {{0, 0xFF0000FF}, {255, 0xFFFF0000}}};
  // A 2 x 1 bitmap, each texel 16 pixels wide (bitmap matrix scales shape twips to texels).
  VecObjectDef bitmap{.kind = 2, .id = 5, .bitmapType = 7, .width = 2, .height = 1,
                      .data = {0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  VecFillDef bitmapFill{.kind = 3, .matrix = {1.0f / 320, 0, 0, 0, 1.0f / 320, 0}, .fillType = 1,
                        .bitmapId = 5};
  def.objects = {Square(32, gradient), bitmap, Square(32, bitmapFill, 6)};
  def.frames = {{.placed = {At(0, 1, 0, 0), At(2, 2, 32, 32)}}};
  Load(def);
  Draw();
  const Rgba left = Pixel(1, 16), right = Pixel(30, 16);
  EXPECT_GT(left.r, 200);
  EXPECT_LT(left.b, 40);
  EXPECT_GT(right.b, 200);
  EXPECT_LT(right.r, 40);
  // Bitmap bytes d0 d1 d2 d3 give red d2: texel 0 green, texel 1 white.
  EXPECT_EQ(Pixel(36, 40), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(Pixel(60, 40), (Rgba{255, 255, 255, 255}));
}

TEST_F(VectorSpriteDrawTest, SubshapePartsAboveTheVertexLimitAreSkipped) {
  for (int32_t verts : {65536, 65537}) {
    SCOPED_TRACE(verts);
    sprite_.Free();
    target_ = BindTarget(kSize, kSize, kClear);
    VectorBlockDef def;
    VecObjectDef o = Square(16, {.kind = 1, .colour = 0xFFFFFFFF});
    std::vector<float>& v = o.groups[0].subshapes[0].fillVerts;
    v.resize(static_cast<size_t>(verts) * 2, 0.0f);
    def.objects = {o};
    def.frames = {{.placed = {At(0, 1, 0, 0)}}};
    Load(def);
    test::ConsoleCapture console(g_pRuntimeConsole);
    Draw();
    const bool drawn = verts == 65536;
    EXPECT_EQ(Pixel(4, 4), drawn ? (Rgba{254, 254, 254, 254}) : kBlack);
    EXPECT_EQ(console.text, drawn ? "" : "SWF subshape has too many verts!!\n");
  }
}

TEST_F(VectorSpriteDrawTest, TilingOnlyHorizontallyDrawsOneRowAtTheGivenY) {
  VectorBlockDef def;
  def.objects = {Square(4, {.kind = 1, .colour = 0xFF00FF00})};
  def.frames = {{.placed = {At(0, 1, 0, 0)}}};
  def.bounds = {0, 160, 0, 160};  // 8 x 8 tiles
  Load(def);
  VectorSprite_DrawTiled(sprite_, 0, 3, 10, 1, 1, true, false, 0, 0, kSize, kSize, 0xFFFFFF, 1);
  const Rgba green{0, 254, 0, 254};
  // Columns at x = 3 - 8k: squares over 3..7, 11..15, ... and the partial one at -5..-1.
  for (int32_t col : {3, 11, 51, 59}) EXPECT_EQ(Pixel(col, 11), green) << col;
  for (int32_t gap : {1, 8, 16, 63}) EXPECT_EQ(Pixel(gap, 11), kBlack) << gap;
  EXPECT_EQ(Pixel(3, 3), kBlack) << "one row only";
  EXPECT_EQ(Pixel(3, 19), kBlack) << "one row only";

  // A zero scale, or a tile of zero size when tiling, draws nothing (and does not divide by 0).
  target_ = BindTarget(kSize, kSize, kClear);
  VectorSprite_DrawTiled(sprite_, 0, 3, 10, 0, 1, true, true, 0, 0, kSize, kSize, 0xFFFFFF, 1);
  sprite_.width = 0;
  VectorSprite_DrawTiled(sprite_, 0, 3, 10, 1, 1, true, true, 0, 0, kSize, kSize, 0xFFFFFF, 1);
  EXPECT_EQ(Pixel(3, 11), kBlack);
}

TEST_F(VectorSpriteDrawTest, AntiAliasingAddsAOnePixelFringeOutsideTheEdge) {
  VectorBlockDef def;
  VecObjectDef o = Square(16, {.kind = 1, .colour = 0xFF00FF00});
  test::VecSubshapeDef& s = o.groups[0].subshapes[0];
  s.fillEdges = {1, 2};                          // the right edge, x = 16 pixels
  s.fillOffsets = {-1, 0, 1, 0, 1, 0, -1, 0};    // outward unit directions
  def.objects = {o, Square(64, {.kind = 1})};
  def.frames = {{.placed = {At(0, 1, 0, 0)}}};
  Load(def);
  struct Case {
    bool aa;
    float level;
    bool fringe;
  };
  for (const Case c : {Case{false, 1, false}, Case{true, 1, true}, Case{true, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.aa << " " << c.level);
    target_ = BindTarget(kSize, kSize, kClear);
    VectorSprite_Draw(sprite_, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f, c.aa, c.level);
    EXPECT_EQ(Pixel(15, 8), (Rgba{0, 254, 0, 254}));
    // The fringe runs from x 16 (inner colour) to 17 (alpha 0): its pixel centre is half way.
    const Rgba edge = Pixel(16, 8);
    if (c.fringe) {
      EXPECT_EQ(edge.g, 254);
      EXPECT_NEAR(edge.a, 127, 3);
    } else {
      EXPECT_EQ(edge, kBlack);
    }
    EXPECT_EQ(Pixel(17, 8), kBlack);
    EXPECT_EQ(Pixel(8, 16), kBlack) << "no fringe on edges without one";
  }
  // At twice the scale the fringe stays one pixel wide: x 32 to 33.
  target_ = BindTarget(kSize, kSize, kClear);
  VectorSprite_Draw(sprite_, 0, 0, 0, 0, 0, 2, 2, 0, 0xFFFFFF, 1.0f, true, 1.0f);
  EXPECT_NEAR(Pixel(32, 8).a, 127, 3);
  EXPECT_EQ(Pixel(33, 8), kBlack);
}

TEST_F(VectorSpriteDrawTest, FringeOffsetsAboveTheLimitSkipTheSubshapeWhenAntiAliasing) {
  VectorBlockDef def;
  VecObjectDef o = Square(16, {.kind = 1, .colour = 0xFFFFFFFF});
  o.groups[0].subshapes[0].fillOffsets.assign(65537 * 2, 0.0f);
  def.objects = {o};
  def.frames = {{.placed = {At(0, 1, 0, 0)}}};
  Load(def);
  for (bool aa : {false, true}) {
    SCOPED_TRACE(aa);
    target_ = BindTarget(kSize, kSize, kClear);
    test::ConsoleCapture console(g_pRuntimeConsole);
    VectorSprite_Draw(sprite_, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f, aa, 1.0f);
    EXPECT_EQ(Pixel(4, 4), aa ? kBlack : (Rgba{254, 254, 254, 254}));
    EXPECT_EQ(console.text, aa ? "SWF subshape has too many aa verts!!\n" : "");
  }
}

TEST_F(VectorSpriteDrawTest, StretchedDrawScalesTheFrameToTheAreaIgnoringTheOrigin) {
  // An 8 x 8 frame: red over (0..4, 0..4), blue over (4..8, 4..8); origin (4, 4).
  VectorBlockDef def;
  def.objects = {Square(4, {.kind = 1, .colour = 0xFF0000FF}),
                 Square(4, {.kind = 1, .colour = 0xFFFF0000})};
  def.frames = {{.placed = {At(0, 1, 0, 0), At(1, 2, 4, 4)}}};
  def.bounds = {0, 160, 0, 160};
  Load(def);
  sprite_.xoffset = 4;
  sprite_.yoffset = 4;
  ASSERT_EQ(sprite_.width, 8);
  // Stretched to 24 x 16 at (10, 20): three times as wide, twice as high, top-left at (10, 20).
  sprite_.DrawStretched(0, 10, 20, 24, 16, 0xFFFFFF, 1);
  const Rgba red{254, 0, 0, 254}, blue{0, 0, 254, 254};
  struct Probe {
    int32_t x, y;
    Rgba want;
  };
  const Probe probes[] = {{10, 20, red},   {21, 27, red},   {22, 28, blue}, {33, 35, blue},
                          {22, 20, kBlack}, {10, 28, kBlack}, {9, 19, kBlack}, {34, 36, kBlack},
                          {6, 16, kBlack}};
  for (const Probe& p : probes) EXPECT_EQ(Pixel(p.x, p.y), p.want) << p.x << "," << p.y;

  // A zero or negative area, and a sprite of no width, draw nothing.
  target_ = BindTarget(kSize, kSize, kClear);
  sprite_.DrawStretched(0, 10, 20, 0, 16, 0xFFFFFF, 1);
  sprite_.DrawStretched(0, 10, 20, 24, -16, 0xFFFFFF, 1);
  sprite_.width = 0;
  sprite_.DrawStretched(0, 10, 20, 24, 16, 0xFFFFFF, 1);
  EXPECT_EQ(Pixel(11, 21), kBlack);
}

}  // namespace

namespace {

// Under a script shader a solid fill is drawn with the sprite's first frame texture (a shader
// reading its base texture needs one bound): here, on the fixture's fixed-function device, the
// magenta frame texture modulates the white fill; without a shader the fill draws untextured.
TEST_F(VectorSpriteDrawTest, SolidFillsUnderAScriptShaderAreDrawnWithTheFirstFramesTexture) {
  test::DataFileWriter w;
  test::SetShaderChunk(w, {test::ShaderEntry("sh_invert", test::TexturedVertexStage(), test::InvertPixelStage())});
  const std::vector<uint8_t> image = w.Build();
  const test::ChunkPlace place = w.layout().chunks.at("SHDR");
  const GameChunk chunk{ChunkTag("SHDR"), image.data(), image.size(), place.payloadOffset, place.size};
  std::string error;
  ASSERT_TRUE(ShaderLoadChunk(chunk, &error)) << error;
  const uint32_t pixels[4] = {0xFFFF00FFu, 0xFFFF00FFu, 0xFFFF00FFu, 0xFFFF00FFu};
  TexturePageEntry entry{};
  entry.x = entry.y = 1;
  entry.w = entry.h = entry.originalWidth = entry.originalHeight = 1;
  entry.texture = static_cast<int16_t>(Texture_Create(2, 2, pixels, sizeof pixels));
  ASSERT_GE(entry.texture, 0);
  VectorBlockDef def;
  def.objects = {Square(16, {.kind = 1, .colour = 0xFFFFFFFF})};
  def.frames = {{.placed = {At(0, 1, 0, 0)}}};
  Load(def);
  sprite_.frames = {&entry};

  Draw();
  EXPECT_EQ(Pixel(4, 4), (Rgba{254, 254, 254, 254})) << "no shader: untextured";
  ShaderSelect(Shader_Get(0));
  Draw();
  GR_Batch_Flush();
  ShaderSelect(nullptr);
  EXPECT_EQ(Pixel(4, 4), (Rgba{254, 0, 254, 254}));
  EXPECT_EQ(Pixel(12, 12), (Rgba{254, 0, 254, 254}));
  EXPECT_EQ(Pixel(24, 24), kBlack);
  sprite_.frames.clear();
  Shader_FreeAll();
}

}  // namespace

}  // namespace vector_sprite_draw_test
