// Without vertical sync, a draw that samples a target drawn into during the same frame is held
// by the device with everything after it, so the rasteriser finishes the target while the CPU
// goes on. What is held runs in order before anything reads, uploads outside the queue or
// deletes an object the held draws use.
#include <gtest/gtest.h>

#include <vector>

#include "render/clear_read_back.h"
#include "support/gpu_fixture.h"

namespace queued_frame_test {

namespace {

using test::GpuFixture;
using test::Rgba;

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

TEST_F(GpuFixture, DrawsHeldBehindASampledTargetRunInOrderBeforeReadsAndDeletions) {
  // Every texture is made first: making one runs what is held.
  GRTexture* green = MakeTexture(std::vector<uint32_t>(16, 0xFF00FF00u), 4, 4);
  GRTexture* rewritten = MakeTexture(std::vector<uint32_t>(16, 0xFFFFFFFFu), 4, 4);
  GRTexture* source = BindTarget(kSize, kSize, 0xFF000000u);
  Rect(0, 0, 32, kSize, 0xFF0000FFu);  // red left half
  TexturedRect(rewritten, 0, 56, 8, kSize, 0, 0, 1, 1);  // its GPU copy is made now, not while held
  GR_Batch_Flush();
  GRTexture* frame = BindTarget(kSize, kSize, 0xFFFF0000u);  // blue
  ASSERT_FALSE(GR_D3D_Device->Queuing());

  TexturedRect(source, 0, 0, kSize, kSize, 0, 0, 1, 1);
  GR_Batch_Flush();
  ASSERT_TRUE(GR_D3D_Device->Queuing()) << "sampling the target drawn this frame holds the draw";
  TexturedRect(green, 40, 0, kSize, 8, 0, 0, 1, 1);
  GR_Batch_Flush();
  // An upload while held lands between the draws around it.
  std::vector<uint8_t> pixels(4 * 4 * 4, 0);
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 3] = 255;
  GR_Texture_WritePixels(pixels.data(), rewritten, 0, 0, 4, 4);
  TexturedRect(rewritten, 0, 56, 8, kSize, 0, 0, 1, 1);
  GR_Batch_Flush();
  EXPECT_TRUE(GR_D3D_Device->Queuing());

  // Deleting a texture a held draw uses runs the held draws first.
  std::erase(textures_, green);
  GR_Texture_Destroy(green);
  EXPECT_FALSE(GR_D3D_Device->Queuing());

  const std::vector<Rgba> all = ReadAll(frame);
  ASSERT_EQ(all.size(), static_cast<size_t>(kSize * kSize));
  auto at = [&](int x, int y) { return all[static_cast<size_t>(y) * kSize + x]; };
  EXPECT_EQ(at(10, 30), kRed);    // the source's left half
  EXPECT_EQ(at(40, 30), kBlack);  // its right half
  EXPECT_EQ(at(50, 4), kGreen);   // the deleted texture's draw
  EXPECT_EQ(at(4, 60), kRed);     // drawn after the upload: the new pixels
  EXPECT_EQ(at(36, 60), kBlack);
}

// A read of the target the held draws go to sees them.
TEST_F(GpuFixture, AReadRunsTheHeldDrawsFirst) {
  GRTexture* source = BindTarget(kSize, kSize, 0xFF0000FFu);  // red
  GR_Batch_Flush();
  GRTexture* frame = BindTarget(kSize, kSize, 0xFFFF0000u);  // blue
  TexturedRect(source, 0, 0, 16, 16, 0, 0, 1, 1);
  GR_Batch_Flush();
  ASSERT_TRUE(GR_D3D_Device->Queuing());
  Rect(16, 0, 32, 16, 0xFF00FF00u);
  GR_Batch_Flush();
  EXPECT_EQ(ReadOne(frame, 4, 4), kRed);
  EXPECT_EQ(ReadOne(frame, 20, 4), kGreen);
  EXPECT_EQ(ReadOne(frame, 40, 40), kBlue);
  EXPECT_FALSE(GR_D3D_Device->Queuing());
}

// Holding ends with the frame's present: the next frame's first command runs what is held and
// then runs itself, in order.
TEST_F(GpuFixture, TheNextFrameRunsWhatIsHeldBeforeItsOwnCommands) {
  GRTexture* source = BindTarget(kSize, kSize, 0xFF0000FFu);  // red
  GR_Batch_Flush();
  GRTexture* frame = BindTarget(kSize, kSize, 0xFFFF0000u);  // blue
  TexturedRect(source, 0, 0, kSize, kSize, 0, 0, 1, 1);
  GR_Batch_Flush();
  ASSERT_TRUE(GR_D3D_Device->Queuing());
  EXPECT_EQ(GR_D3D_Device->Present(0), kGpuOk);
  EXPECT_TRUE(GR_D3D_Device->Queuing()) << "the present is held with the draws";
  // The next frame draws over part of the same target without sampling anything drawn in it.
  Rect(0, 0, 16, 16, 0xFF00FF00u);
  GR_Batch_Flush();
  EXPECT_FALSE(GR_D3D_Device->Queuing());
  EXPECT_EQ(ReadOne(frame, 4, 4), kGreen);   // the new frame's draw lands over the held one
  EXPECT_EQ(ReadOne(frame, 40, 40), kRed);  // the held draw
}

// A frame of many draws: full batches of both formats, a held stretch behind a sampled target
// and the next frame's draws land in draw order.
TEST_F(GpuFixture, AFrameOfManyBatchesLandsInDrawOrder) {
  GRTexture* white = MakeTexture(std::vector<uint32_t>(16, 0xFFFFFFFFu), 4, 4);
  GRTexture* source = BindTarget(kSize, kSize, 0xFF00FF00u);  // green
  GR_Batch_Flush();
  GRTexture* frame = BindTarget(kSize, kSize, 0xFFFF0000u);  // blue
  // 8 x 8 cells of 8 x 8 pixels; quad i covers cell i % 64 in colour kColours[(i / 7) % 4],
  // alternating plain and textured (tinted) quads every 500, so batches split and refill.
  constexpr uint32_t kColours[4] = {0xFF0000FFu, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFFFFu};
  constexpr int kCells = 64, kCell = 8;
  auto draw = [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      const float x = static_cast<float>(i % kCells % 8 * kCell);
      const float y = static_cast<float>(i % kCells / 8 * kCell);
      const uint32_t colour = kColours[(i / 7) % 4];
      if ((i / 500) % 2 == 0) {
        Rect(x, y, x + kCell, y + kCell, colour);
      } else {
        TexturedRect(white, x, y, x + kCell, y + kCell, 0, 0, 1, 1, colour);
      }
    }
    GR_Batch_Flush();
  };
  // Many full batches, then the source sampled (the rest is held), then more draws, the present
  // and the next frame's draws.
  constexpr int kFirst = 9000, kHeld = 4001, kNext = 3007;
  draw(0, kFirst);
  TexturedRect(source, 0, 0, kSize, kCell, 0, 0, 1, 1.0f / kCell);  // the top row of cells
  GR_Batch_Flush();
  ASSERT_TRUE(GR_D3D_Device->Queuing());
  draw(kFirst, kFirst + kHeld);
  EXPECT_EQ(GR_D3D_Device->Present(0), kGpuOk);
  draw(kFirst + kHeld, kFirst + kHeld + kNext);
  EXPECT_FALSE(GR_D3D_Device->Queuing());

  const std::vector<Rgba> all = ReadAll(frame);
  ASSERT_EQ(all.size(), static_cast<size_t>(kSize * kSize));
  const int total = kFirst + kHeld + kNext;
  for (int cell = 0; cell < kCells; ++cell) {
    // The last quad drawn over the cell decides it (every cell is drawn after the source).
    int last = total - 1;
    while (last % kCells != cell) --last;
    const Rgba expected = test::FromWord(kColours[(last / 7) % 4]);
    for (int py = 0; py < kCell; ++py) {
      for (int px = 0; px < kCell; ++px) {
        const int x = cell % 8 * kCell + px, y = cell / 8 * kCell + py;
        ASSERT_EQ(all[static_cast<size_t>(y) * kSize + x], expected)
            << "cell " << cell << " pixel " << px << "," << py;
      }
    }
  }
}

}  // namespace

}  // namespace queued_frame_test
