// The device hands long runs of draws to the rasteriser in chunks (a flush every so many
// vertices), cutting a long draw where a chunk ends. Whatever the chunks, the pixels are those
// of the draws in order: later draws cover earlier ones across chunk boundaries, a target drawn
// in many chunks reads back whole, and a draw that samples it (held until the next frame's first
// work) sees every chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/render_states.h"
#include "render/vertex_batch.h"
#include "support/gpu_fixture.h"

namespace draw_flush_test {

namespace {

using test::GpuFixture;
using test::Rgba;

// Quad i covers column (7 i) mod 64 of a 64 x 64 target; 7 is odd, so the quads take the
// columns in turn and every column is covered by count / 64 quads spread over the whole run.
int32_t ColumnOf(int32_t i) { return (7 * i) % 64; }
// Quad i's colour: its number in red (low byte) and green (high byte), opaque.
uint32_t ColourOf(int32_t i) { return 0xFF000000u | static_cast<uint32_t>(i & 0xFFFF); }
// The colour a column shows once quads 0 .. count - 1 are drawn in order: the last one's.
Rgba LastInColumn(int32_t column, int32_t count) {
  for (int32_t i = count - 1; i >= 0; --i) {
    if (ColumnOf(i) == column) return test::FromWord(ColourOf(i));
  }
  return {-1, -1, -1, -1};
}

// How a run of column quads reaches the device.
enum class RunShape {
  kMixed,         // untextured and textured by turns of 100: many short draws of both formats
  kTriangleList,  // all untextured: long unindexed triangle-list draws, cut at chunk ends
  kIndexedQuads,  // all textured as four vertices and six indices: long indexed draws, cut
};

class DrawFlushTest : public GpuFixture {
 protected:
  static constexpr int32_t kQuads = 12000;  // 72,000 vertices
  GRTexture* White() { return MakeTexture(std::vector<uint32_t>(4, 0xFFFFFFFFu), 2, 2); }

  // A quad of 'white' tinted 'colour', through the batch's indexed quads.
  static void IndexedQuad(GRTexture* white, float x0, float y0, float x1, float y1,
                          uint32_t colour) {
    GRTexturedVertex* v = GR_Batch_AllocQuads(white, 1);
    v[0] = {0, 0, colour, x0, y0, 0};
    v[1] = {1, 0, colour, x1, y0, 0};
    v[2] = {1, 1, colour, x1, y1, 0};
    v[3] = {0, 1, colour, x0, y1, 0};
  }

  // Draws 'count' column quads as 'run' says, well past the device's flush interval.
  static void DrawColumns(GRTexture* white, int32_t count, RunShape run = RunShape::kMixed) {
    for (int32_t i = 0; i < count; ++i) {
      const auto x = static_cast<float>(ColumnOf(i));
      if (run == RunShape::kIndexedQuads) {
        IndexedQuad(white, x, 0, x + 1, kSize, ColourOf(i));
      } else if (run == RunShape::kTriangleList || (i / 100) % 2 == 0) {
        Rect(x, 0, x + 1, kSize, ColourOf(i));
      } else {
        TexturedRect(white, x, 0, x + 1, kSize, 0, 0, 1, 1, ColourOf(i));
      }
    }
    GR_Batch_Flush();
  }
};

TEST_F(DrawFlushTest, LaterDrawsCoverEarlierOnesAcrossTheChunks) {
  GRTexture* white = White();
  for (const RunShape run : {RunShape::kMixed, RunShape::kTriangleList, RunShape::kIndexedQuads}) {
    SCOPED_TRACE("run " + std::to_string(static_cast<int>(run)));
    GRTexture* target = BindTarget();
    DrawColumns(white, kQuads, run);
    const std::vector<Rgba> all = ReadAll(target);
    ASSERT_EQ(all.size(), static_cast<size_t>(kSize * kSize));
    int32_t wrong = 0;
    for (int32_t y = 0; y < kSize; y += 9) {
      for (int32_t x = 0; x < kSize; ++x) {
        const Rgba expected = LastInColumn(x, kQuads);
        const Rgba got = all[static_cast<size_t>(y) * kSize + x];
        if (!(got == expected) && ++wrong <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << got << ", expected " << expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Drawn in chunks into a surface, then sampled into the frame's target: the draw that samples
// it is held, with the draws after it, and runs in order when the frame is read.
TEST_F(DrawFlushTest, ATargetDrawnInChunksIsSampledWhole) {
  GRTexture* white = White();
  GRTexture* surface = BindTarget();
  DrawColumns(white, kQuads);
  GRTexture* frame = BindTarget(kSize, kSize, 0xFFFF0000u);
  ASSERT_FALSE(GR_D3D_Device->Queuing());
  for (int32_t id : {kSSMagFilter, kSSMinFilter, kSSMipFilter}) GR_D3D_SetSamplerState(0, id, 0);
  TexturedRect(surface, 0, 0, kSize, kSize, 0, 0, 1, 1);
  GR_Batch_Flush();
  EXPECT_TRUE(GR_D3D_Device->Queuing()) << "sampling the surface drawn this frame holds the draw";
  // More than a chunk of draws while held: the top rows are drawn over again, in order.
  for (int32_t i = 0; i < kQuads; ++i) {
    Rect(static_cast<float>(ColumnOf(i)), 0, static_cast<float>(ColumnOf(i) + 1), 8,
         ColourOf(kQuads - 1 - i));
  }
  GR_Batch_Flush();
  const std::vector<Rgba> all = ReadAll(frame);
  EXPECT_FALSE(GR_D3D_Device->Queuing());
  ASSERT_EQ(all.size(), static_cast<size_t>(kSize * kSize));
  int32_t wrong = 0;
  for (int32_t x = 0; x < kSize; ++x) {
    // The last quad over column x in the second run is the one with the largest i there.
    Rgba top{-1, -1, -1, -1};
    for (int32_t i = kQuads - 1; i >= 0 && top.r < 0; --i) {
      if (ColumnOf(i) == x) top = test::FromWord(ColourOf(kQuads - 1 - i));
    }
    const Rgba expected[] = {top, LastInColumn(x, kQuads)};
    const int32_t rows[] = {4, 40};
    for (int32_t k = 0; k < 2; ++k) {
      const Rgba got = all[static_cast<size_t>(rows[k]) * kSize + x];
      if (!(got == expected[k]) && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << rows[k] << "): " << got << ", expected "
                      << expected[k];
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace

}  // namespace draw_flush_test
