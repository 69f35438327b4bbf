// Clears of textures are done when something first draws into, samples or reads the texture, and
// a whole-texture copy onto the bound target stands in for the drawn quad where the quad would
// give the same pixels. Whatever a game can see is as if every clear ran at once and every quad
// was drawn.
#include <gtest/gtest.h>

#include <vector>

#include "host/gpu_device.h"
#include "render/clear_read_back.h"
#include "render/texture_copy.h"
#include "support/gpu_fixture.h"

namespace deferred_clear_test {

namespace {

using test::GpuFixture;
using test::Rgba;

constexpr uint32_t kRedWord = 0xFF0000FFu, kBlueWord = 0xFFFF0000u, kGreenWord = 0xFF00FF00u;
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr int32_t kClearColourAndDepth = 3;

// Every pixel of 't' that is not 'expected', counted, the first three reported.
int32_t CountOther(const std::vector<Rgba>& pixels, Rgba expected, int32_t from = 0,
                   int32_t to = -1) {
  int32_t wrong = 0;
  if (to < 0) to = static_cast<int32_t>(pixels.size());
  for (int32_t i = from; i < to; ++i) {
    if (pixels[static_cast<size_t>(i)] != expected && ++wrong <= 3) {
      ADD_FAILURE() << "pixel " << i << " is " << pixels[static_cast<size_t>(i)] << ", expected "
                    << expected;
    }
  }
  return wrong;
}

void NoBlendNoDepth() {
  GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
  GR_D3D_SetRenderState(kRSZEnable, 0);
  GR_D3D_SetRenderState(kRSLighting, 0);
}

// What sees a clear: a read, a draw into part of the target, a draw sampling the cleared
// texture from another target, and a second clear (the last one counts).
TEST_F(GpuFixture, EveryWayOfSeeingAClearSeesIt) {
  NoBlendNoDepth();
  {
    SCOPED_TRACE("read straight after the clear");
    GRTexture* t = BindTarget(kSize, kSize, kRedWord);
    EXPECT_EQ(CountOther(ReadAll(t), kRed), 0);
  }
  {
    SCOPED_TRACE("a draw into the top half");
    GRTexture* t = BindTarget(kSize, kSize, kRedWord);
    Rect(0, 0, kSize, kSize / 2, kGreenWord);
    GR_Batch_Flush();
    const std::vector<Rgba> all = ReadAll(t);
    ASSERT_EQ(all.size(), static_cast<size_t>(kSize * kSize));
    EXPECT_EQ(CountOther(all, kGreen, 0, kSize * kSize / 2), 0);
    EXPECT_EQ(CountOther(all, kRed, kSize * kSize / 2), 0);
  }
  {
    SCOPED_TRACE("sampled from another target");
    GRTexture* cleared = BindTarget(kSize, kSize, kBlueWord);
    GRTexture* frame = BindTarget(kSize, kSize, kGreenWord);
    TexturedRect(cleared, 0, 0, kSize / 2, kSize, 0, 0, 0.5f, 1);
    GR_Batch_Flush();
    const std::vector<Rgba> all = ReadAll(frame);
    ASSERT_EQ(all.size(), static_cast<size_t>(kSize * kSize));
    EXPECT_EQ(all[static_cast<size_t>(10 * kSize + 5)], kBlue);
    EXPECT_EQ(all[static_cast<size_t>(10 * kSize + 50)], kGreen);
  }
  {
    SCOPED_TRACE("two clears, then a read");
    GRTexture* t = BindTarget(kSize, kSize, kRedWord);
    GR_D3D_Clear(kGreenWord, 1.0f, kClearColourAndDepth);
    EXPECT_EQ(CountOther(ReadAll(t), kGreen), 0);
  }
}

// A depth clear that no draw tests costs nothing, but the next depth-tested draw sees it: a rect
// written at depth 0.2 is gone after the clear, so a rect at 0.5 passes a less-than test
// everywhere, also when draws without a depth test come between.
TEST_F(GpuFixture, TheDepthClearReachesTheNextDepthTestedDraw) {
  for (bool untestedDrawBetween : {false, true}) {
    SCOPED_TRACE(untestedDrawBetween ? "an untested draw between" : "straight after");
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
    GR_D3D_SetRenderState(kRSLighting, 0);
    GRTexture* t = BindTarget(kSize, kSize, kRedWord);
    GR_D3D_SetRenderState(kRSZEnable, 1);
    GR_D3D_SetRenderState(kRSZWriteEnable, 1);
    GR_D3D_SetRenderState(kRSZFunc, 2);  // less
    Rect(0, 0, kSize, kSize, kGreenWord, 0.2f);
    GR_Batch_Flush();
    GR_D3D_Clear(kRedWord, 1.0f, kClearColourAndDepth);
    if (untestedDrawBetween) {
      GR_D3D_SetRenderState(kRSZEnable, 0);
      Rect(0, 0, 4, 4, kRedWord);
      GR_Batch_Flush();
      GR_D3D_SetRenderState(kRSZEnable, 1);
    }
    Rect(0, 0, kSize, kSize, kBlueWord, 0.5f);
    GR_Batch_Flush();
    EXPECT_EQ(CountOther(ReadAll(t), kBlue), 0) << "the depth of the first rect survived";
  }
}

// Source texels all different, alpha included, so a copy that moves, swaps or blends a channel
// shows.
std::vector<uint32_t> DistinctTexels(int32_t w, int32_t h) {
  std::vector<uint32_t> p;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      p.push_back(static_cast<uint32_t>((x * 4) | (y * 4) << 8 | ((x + y) * 2) << 16 |
                                        (255 - x - y) << 24));
    }
  }
  return p;
}

// The states under which the whole texture drawn at its own size gives exactly its pixels, and
// each way of leaving them: the check answers true only for the first.
TEST_F(GpuFixture, AnExactCopyIsRecognisedOnlyUnderItsStates) {
  struct Case {
    const char* name;
    void (*change)();
    bool exact;
  };
  const Case cases[] = {
      {"blending, tests and lighting off, nearest", [] {}, true},
      {"blending on", [] { GR_D3D_SetRenderState(kRSAlphaBlendEnable, 1); }, false},
      {"alpha test on", [] { GR_D3D_SetRenderState(kRSAlphaTestEnable, 1); }, false},
      {"depth test on", [] { GR_D3D_SetRenderState(kRSZEnable, 1); }, false},
      {"lighting on", [] { GR_D3D_SetRenderState(kRSLighting, 1); }, false},
      {"red not written", [] { GR_D3D_SetRenderState(kRSColourWriteEnable, 14); }, false},
      {"linear filtering", [] { GR_D3D_SetSamplerState(0, kSSMagFilter, 1); }, false},
      {"a smaller viewport", [] { GR_D3D_SetViewport(0, 0, kSize, kSize - 1); }, false},
      {"the view moved a pixel",
       [] {
         const float shifted[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
         GR_D3D_SetMatrix(0, shifted);
       },
       false},
      {"upside down",
       [] {
         const float flipped[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, kSize, 0, 1};
         GR_D3D_SetMatrix(2, flipped);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BindTarget(kSize, kSize, kRedWord);
    NoBlendNoDepth();
    GR_D3D_SetRenderState(kRSAlphaTestEnable, 0);
    GR_D3D_SetRenderState(kRSColourWriteEnable, 15);
    for (int32_t id : {kSSMagFilter, kSSMinFilter}) GR_D3D_SetSamplerState(0, id, 0);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_D3D_SetMatrix(0, identity);
    GR_D3D_SetMatrix(2, identity);
    c.change();
    EXPECT_EQ(GR_Texture_DrawIsExactCopy(kSize, kSize, 0.0f), c.exact);
  }
  // A depth outside the depth range is clipped away: no copy.
  EXPECT_FALSE(GR_Texture_DrawIsExactCopy(kSize, kSize, 2.0f));
}

// The copy gives the pixels the drawn quad gives, onto a target whose clear it covers, and
// refuses a target of another size.
TEST_F(GpuFixture, TheWholeCopyGivesThePixelsOfTheDrawnQuad) {
  NoBlendNoDepth();
  for (int32_t id : {kSSMagFilter, kSSMinFilter}) GR_D3D_SetSamplerState(0, id, 0);
  // The source is a render target drawn this frame, as the application surface is.
  GRTexture* pixels = MakeTexture(DistinctTexels(kSize, kSize), kSize, kSize);
  GRTexture* source = BindTarget(kSize, kSize, kBlueWord);
  TexturedRect(pixels, 0, 0, kSize, kSize, 0, 0, 1, 1);
  GR_Batch_Flush();

  GRTexture* drawn = BindTarget(kSize, kSize, kGreenWord);
  TexturedRect(source, 0, 0, kSize, kSize, 0, 0, 1, 1);
  GR_Batch_Flush();
  const std::vector<Rgba> expected = ReadAll(drawn);

  GRTexture* copied = BindTarget(kSize, kSize, kGreenWord);
  ASSERT_TRUE(GR_Texture_DrawIsExactCopy(kSize, kSize, 0.0f));
  ASSERT_TRUE(GR_Texture_CopyOntoTarget(source));
  const std::vector<Rgba> got = ReadAll(copied);
  ASSERT_EQ(got.size(), static_cast<size_t>(kSize * kSize));
  ASSERT_EQ(expected.size(), got.size());
  int32_t wrong = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != expected[i] && ++wrong <= 3) {
      ADD_FAILURE() << "pixel " << i << " is " << got[i] << ", drawn " << expected[i];
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(got[static_cast<size_t>(5 * kSize + 7)], test::FromWord(DistinctTexels(kSize, kSize)[5 * kSize + 7]));

  BindTarget(kSize / 2, kSize, kGreenWord);
  EXPECT_FALSE(GR_Texture_CopyOntoTarget(source));
}

// Copying a target drawn this frame holds the copy, as a draw sampling it is held, and what is
// held runs before the copy's target is read.
TEST_F(GpuFixture, ACopyOfATargetDrawnThisFrameIsHeldUntilARead) {
  NoBlendNoDepth();
  GRTexture* source = BindTarget(kSize, kSize, kRedWord);
  Rect(0, 0, kSize, kSize / 2, kBlueWord);
  GR_Batch_Flush();
  GRTexture* frame = BindTarget(kSize, kSize, kGreenWord);
  ASSERT_FALSE(GR_D3D_Device->Queuing());
  ASSERT_TRUE(GR_Texture_CopyOntoTarget(source));
  EXPECT_TRUE(GR_D3D_Device->Queuing());
  Rect(0, 0, 8, 8, kGreenWord);  // drawn over the copy, after it
  GR_Batch_Flush();
  const std::vector<Rgba> all = ReadAll(frame);
  EXPECT_FALSE(GR_D3D_Device->Queuing());
  ASSERT_EQ(all.size(), static_cast<size_t>(kSize * kSize));
  auto at = [&](int x, int y) { return all[static_cast<size_t>(y) * kSize + x]; };
  EXPECT_EQ(at(2, 2), kGreen);
  EXPECT_EQ(at(30, 10), kBlue);
  EXPECT_EQ(at(30, 50), kRed);
}

}  // namespace

}  // namespace deferred_clear_test
