// A whole-texture copy onto the bound target is made only when one of the two textures changes:
// until then the copy is sampled from the source's storage, and a source cleared after the copy
// hands its storage to the copy. Whatever a game can see is as if the rows were copied at once:
// each case changes, samples, copies, reads or frees one of the two, and both read back as the
// copy made at once would leave them.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "host/gpu_device.h"
#include "render/clear_read_back.h"
#include "render/texture_copy.h"
#include "support/gpu_fixture.h"

namespace deferred_copy_test {

namespace {

using test::GpuFixture;
using test::Rgba;

constexpr uint32_t kRedWord = 0xFF0000FFu, kGreenWord = 0xFF00FF00u, kBlueWord = 0xFFFF0000u;
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr int32_t kN = 64;  // the fixture's window size
constexpr int32_t kPatch = 8;  // the square changes are drawn into, at the top-left corner

// Texels all different, alpha included, so a copy from the wrong storage shows.
std::vector<uint32_t> DistinctTexels() {
  std::vector<uint32_t> p;
  for (int32_t y = 0; y < kN; ++y) {
    for (int32_t x = 0; x < kN; ++x) {
      p.push_back(static_cast<uint32_t>((x * 4) | (y * 4) << 8 | ((x + y) * 2) << 16 |
                                        (255 - x - y) << 24));
    }
  }
  return p;
}

bool InPatch(int32_t i) { return i % kN < kPatch && i / kN < kPatch; }

// Every pixel of 'got' against 'expected', the first three differences reported.
int32_t CountWrong(const std::vector<Rgba>& got, const std::vector<Rgba>& expected) {
  if (got.size() != expected.size()) {
    ADD_FAILURE() << got.size() << " pixels read, " << expected.size() << " expected";
    return -1;
  }
  int32_t wrong = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != expected[i] && ++wrong <= 3) {
      ADD_FAILURE() << "pixel (" << i % kN << ", " << i / kN << ") is " << got[i] << ", expected "
                    << expected[i];
    }
  }
  return wrong;
}

void CopyStates() {
  GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
  GR_D3D_SetRenderState(kRSZEnable, 0);
  GR_D3D_SetRenderState(kRSLighting, 0);
  GR_D3D_SetRenderState(kRSAlphaTestEnable, 0);
  for (int32_t id : {kSSMagFilter, kSSMinFilter}) GR_D3D_SetSamplerState(0, id, 0);
}

class DeferredCopy : public GpuFixture {
 public:
  static_assert(kN == kSize);
  using GpuFixture::BindTarget;

  // 'source_' drawn this frame with distinct texels (as the application surface is), 'copy_'
  // bound and given a whole copy of it; 'pixels_' is what the source held.
  void SetUpCopy() {
    CopyStates();
    GRTexture* texels = MakeTexture(DistinctTexels(), kN, kN);
    source_ = BindTarget(kN, kN, kBlueWord);
    TexturedRect(texels, 0, 0, kN, kN, 0, 0, 1, 1);
    GR_Batch_Flush();
    pixels_ = ReadAll(source_);
    ASSERT_EQ(pixels_.size(), static_cast<size_t>(kN * kN));
    copy_ = BindTarget(kN, kN, kGreenWord);
    ASSERT_TRUE(GR_Texture_DrawIsExactCopy(kN, kN, 0.0f));
    ASSERT_TRUE(GR_Texture_CopyOntoTarget(source_));
  }

  // Binds 't' as target 0 without clearing it.
  static void Target(GRTexture* t) {
    GR_Surface_SetTarget(0, t);
    GR_D3D_SetViewport(0, 0, kN, kN);
    float m[16];
    test::PixelProjection(m, kN, kN);
    GR_D3D_SetMatrix(1, m);
  }

  // The source cleared to red and a green patch drawn into it, as the next frame's room does.
  void RedrawSource() {
    Target(source_);
    GR_D3D_Clear(kRedWord, 1.0f, 3);
    Rect(0, 0, kPatch, kPatch, kGreenWord);
    GR_Batch_Flush();
  }

  // Frees 't' and forgets it in the fixture's list.
  void Free(GRTexture* t) {
    std::erase(textures_, t);
    GR_Texture_Destroy(t);
  }

  // 'base' with the patch painted 'patch'.
  static std::vector<Rgba> WithPatch(std::vector<Rgba> base, Rgba patch) {
    for (size_t i = 0; i < base.size(); ++i) {
      if (InPatch(static_cast<int32_t>(i))) base[i] = patch;
    }
    return base;
  }

  GRTexture* source_ = nullptr;
  GRTexture* copy_ = nullptr;
  std::vector<Rgba> pixels_;
};

TEST_F(DeferredCopy, BothTexturesReadAsAfterACopyMadeAtOnce) {
  const std::vector<Rgba> red(static_cast<size_t>(kN * kN), kRed);
  const std::vector<Rgba> blue(static_cast<size_t>(kN * kN), kBlue);
  struct Case {
    const char* name;
    // Does something after the copy; the expected source and copy follow from the fixture.
    std::function<void(DeferredCopy*)> then;
    enum { kAsCopied, kRedrawn, kPatched, kBlue } source, copy;
  };
  const Case cases[] = {
      {"nothing more", [](DeferredCopy*) {}, Case::kAsCopied, Case::kAsCopied},
      {"the source cleared and drawn into", [](DeferredCopy* f) { f->RedrawSource(); },
       Case::kRedrawn, Case::kAsCopied},
      {"the source drawn into without a clear",
       [](DeferredCopy* f) {
         Target(f->source_);
         Rect(0, 0, kPatch, kPatch, kGreenWord);
         GR_Batch_Flush();
       },
       Case::kPatched, Case::kAsCopied},
      {"the source cleared twice, the copy read between",
       [](DeferredCopy* f) {
         Target(f->source_);
         GR_D3D_Clear(kBlueWord, 1.0f, 3);
         EXPECT_EQ(CountWrong(ReadAll(f->copy_), f->pixels_), 0);
         f->RedrawSource();
       },
       Case::kRedrawn, Case::kAsCopied},
      {"the source's pixels written from memory",
       [](DeferredCopy* f) {
         const std::vector<uint32_t> green(kPatch * kPatch, kGreenWord);
         GR_D3D_Context->UpdateTexture(GR_Texture_TargetObject(f->source_), 0, 0, 0, kPatch,
                                       kPatch, green.data(), kPatch * 4);
       },
       Case::kPatched, Case::kAsCopied},
      {"the copy drawn into",
       [](DeferredCopy*) {
         Rect(0, 0, kPatch, kPatch, kGreenWord);
         GR_Batch_Flush();
       },
       Case::kAsCopied, Case::kPatched},
      {"the copy cleared, then the source redrawn",
       [](DeferredCopy* f) {
         GR_D3D_Clear(kBlueWord, 1.0f, 3);
         f->RedrawSource();
       },
       Case::kRedrawn, Case::kBlue},
      {"the copy copied on, then the source redrawn",
       [](DeferredCopy* f) {
         GRTexture* third = f->BindTarget(kN, kN, kRedWord);
         ASSERT_TRUE(GR_Texture_CopyOntoTarget(f->copy_));
         f->RedrawSource();
         EXPECT_EQ(CountWrong(ReadAll(third), f->pixels_), 0) << "the copy of the copy";
       },
       Case::kRedrawn, Case::kAsCopied},
      {"the source copied again elsewhere, then redrawn",
       [](DeferredCopy* f) {
         GRTexture* second = f->BindTarget(kN, kN, kRedWord);
         ASSERT_TRUE(GR_Texture_CopyOntoTarget(f->source_));
         f->RedrawSource();
         EXPECT_EQ(CountWrong(ReadAll(second), f->pixels_), 0) << "the second copy";
       },
       Case::kRedrawn, Case::kAsCopied},
      {"the redrawn source copied again onto the copy",
       [](DeferredCopy* f) {
         f->RedrawSource();
         Target(f->copy_);
         ASSERT_TRUE(GR_Texture_CopyOntoTarget(f->source_));
         Target(f->source_);
         GR_D3D_Clear(kBlueWord, 1.0f, 3);
       },
       Case::kBlue, Case::kRedrawn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpCopy();
    c.then(this);
    auto expected = [&](auto kind) {
      switch (kind) {
        case Case::kRedrawn: return WithPatch(red, kGreen);
        case Case::kPatched: return WithPatch(pixels_, kGreen);
        case Case::kBlue: return blue;
        default: return pixels_;
      }
    };
    EXPECT_EQ(CountWrong(ReadAll(source_), expected(c.source)), 0) << "the source";
    EXPECT_EQ(CountWrong(ReadAll(copy_), expected(c.copy)), 0) << "the copy";
  }
}

// The copy sampled into another target, then the source's pixels written from memory (which
// changes no stage) with and without a clear before, then the copy sampled again without its
// stage being set anew: the stage must follow the copy's pixels into the storage that holds
// them. The frame shows the copied pixels.
TEST_F(DeferredCopy, AStageSamplingTheCopyFollowsItsPixels) {
  for (bool cleared : {true, false}) {
    SCOPED_TRACE(cleared ? "the source cleared first" : "no clear");
    SetUpCopy();
    GRTexture* frame = BindTarget(kN, kN, kRedWord);
    TexturedRect(copy_, 0, 0, kN, kN, 0, 0, 1, 1);
    GR_Batch_Flush();
    Target(source_);
    if (cleared) GR_D3D_Clear(kRedWord, 1.0f, 3);
    const std::vector<uint32_t> green(kPatch * kPatch, kGreenWord);
    GR_D3D_Context->UpdateTexture(GR_Texture_TargetObject(source_), 0, 0, 0, kPatch, kPatch,
                                  green.data(), kPatch * 4);
    Target(frame);
    TexturedRect(copy_, 0, 0, kN, kN, 0, 0, 1, 1);
    GR_Batch_Flush();
    EXPECT_EQ(CountWrong(ReadAll(frame), pixels_), 0);
    const std::vector<Rgba> before =
        cleared ? std::vector<Rgba>(static_cast<size_t>(kN * kN), kRed) : pixels_;
    EXPECT_EQ(CountWrong(ReadAll(source_), WithPatch(before, kGreen)), 0);
  }
}

// Either texture freed while the copy is still put off: the other keeps its pixels, and the
// device holds no trace of the freed one (the sanitizers see any use of it).
TEST_F(DeferredCopy, FreeingEitherTextureLeavesTheOtherWhole) {
  {
    SCOPED_TRACE("the source freed");
    SetUpCopy();
    Free(source_);
    GRTexture* frame = BindTarget(kN, kN, kRedWord);
    TexturedRect(copy_, 0, 0, kN, kN, 0, 0, 1, 1);
    GR_Batch_Flush();
    EXPECT_EQ(CountWrong(ReadAll(frame), pixels_), 0) << "the copy sampled";
    EXPECT_EQ(CountWrong(ReadAll(copy_), pixels_), 0);
  }
  {
    SCOPED_TRACE("the copy freed");
    SetUpCopy();
    Target(source_);
    Free(copy_);
    GR_D3D_Clear(kRedWord, 1.0f, 3);
    Rect(0, 0, kPatch, kPatch, kGreenWord);
    GR_Batch_Flush();
    EXPECT_EQ(CountWrong(ReadAll(source_), WithPatch(std::vector<Rgba>(kN * kN, kRed), kGreen)),
              0);
  }
}

}  // namespace

}  // namespace deferred_copy_test
