// The GIF writer without a device: the colour cube, the quantiser's stride and palettes, and
// whole GIFs encoded and read back by giflib (screen, per-frame maps, rasters and blocks).
#include "draw/gif_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/gif_decode.h"

namespace gif_writer_test {

namespace {

class GifWriterTest : public ::testing::Test {
 protected:
  void TearDown() override { GifWriter_CloseAll(); }
};

std::vector<uint8_t> Finish(int32_t gif) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(GifWriter_Finish(gif, &bytes));
  return bytes;
}

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFF000000u; }

TEST(GifCube, EntriesAndColours) {
  struct Row {
    uint32_t colour;
    int32_t entry;
    uint8_t r, g, b;
  };
  const Row rows[] = {
      {Rgb(0, 0, 0), 0, 15, 15, 31},          {Rgb(255, 255, 255), 255, 239, 239, 223},
      {Rgb(255, 0, 0), 224, 239, 15, 31},     {Rgb(0, 255, 0), 28, 15, 239, 31},
      {Rgb(0, 0, 255), 3, 15, 15, 223},       {Rgb(32, 64, 128), 32 + 8 + 2, 47, 79, 159},
      {Rgb(31, 63, 127), 0 + 4 + 1, 15, 47, 95},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    EXPECT_EQ(GifCube_Index(row.colour), row.entry);
    uint8_t r = 0, g = 0, b = 0;
    GifCube_Colour(row.entry, &r, &g, &b);
    EXPECT_EQ(r, row.r);
    EXPECT_EQ(g, row.g);
    EXPECT_EQ(b, row.b);
  }
  // Every entry's own colour maps back to it.
  for (int32_t i = 0; i < 256; ++i) {
    uint8_t r = 0, g = 0, b = 0;
    GifCube_Colour(i, &r, &g, &b);
    EXPECT_EQ(GifCube_Index(Rgb(r, g, b)), i);
  }
}

TEST(NeuQuantTest, StrideSkipsPrimesDividingThePixelCount) {
  struct Row {
    int32_t count, step;
  };
  const Row rows[] = {{64 * 64, 499},        {499 * 4, 491},         {499 * 491, 487},
                      {499 * 491 * 487, 503}, {503, 499},             {491 * 487, 499}};
  for (const Row& row : rows) EXPECT_EQ(NeuQuant_Step(row.count), row.step) << row.count;
}

// The palette position of each pixel's colour, and the largest channel error over the block.
int32_t WorstError(const std::vector<uint32_t>& pixels) {
  NeuQuant q(pixels.data(), static_cast<int32_t>(pixels.size()));
  q.Learn();
  q.BuildPalette();
  int32_t worst = 0;
  for (const uint32_t p : pixels) {
    const int32_t b = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, r = p & 0xFF;
    const auto& row = q.Row(q.Search(b, g, r));
    worst = std::max({worst, std::abs(row[0] - b), std::abs(row[1] - g), std::abs(row[2] - r)});
  }
  return worst;
}

TEST(NeuQuantTest, PalettesFitTheirFrames) {
  // A few flat colours are found exactly; a smooth ramp closely; frames under 3,000 pixels (a
  // learning interval below one sample) learn without fault.
  std::vector<uint32_t> flat(64 * 64);
  for (size_t i = 0; i < flat.size(); ++i) {
    const uint32_t colours[] = {Rgb(200, 10, 10), Rgb(10, 200, 10), Rgb(10, 10, 200),
                                Rgb(250, 250, 0)};
    flat[i] = colours[(i % 64) / 16];
  }
  EXPECT_EQ(WorstError(flat), 0);

  std::vector<uint32_t> ramp(256 * 64);
  for (size_t i = 0; i < ramp.size(); ++i) {
    const uint32_t v = static_cast<uint32_t>(i % 256);
    ramp[i] = Rgb(v, v, v);
  }
  EXPECT_LE(WorstError(ramp), 8);

  for (const int32_t count : {503, 600, 2999, 3000}) {
    std::vector<uint32_t> halves(static_cast<size_t>(count), Rgb(200, 40, 40));
    for (int32_t i = count / 2; i < count; ++i) halves[i] = Rgb(40, 60, 220);
    EXPECT_LE(WorstError(halves), 8) << count;
  }
}

TEST(NeuQuantTest, GreenSortedPaletteWithReservedNeurons) {
  std::vector<uint32_t> pixels(40 * 40, Rgb(12, 34, 56));
  NeuQuant q(pixels.data(), static_cast<int32_t>(pixels.size()));
  q.Learn();
  q.BuildPalette();
  bool black = false, white = false, sample = false;
  for (int32_t i = 0; i < 256; ++i) {
    const auto& row = q.Row(i);
    if (i > 0) EXPECT_LE(q.Row(i - 1)[1], row[1]) << i;
    black |= row[3] == 0 && row[0] == 0 && row[1] == 0 && row[2] == 0;
    white |= row[3] == 1 && row[0] == 255 && row[1] == 255 && row[2] == 255;
    sample |= row[3] == 2 && row[0] == 56 && row[1] == 34 && row[2] == 12;
  }
  EXPECT_TRUE(black && white && sample);
  EXPECT_EQ(q.Row(q.Search(56, 34, 12))[3], 2);
}

TEST_F(GifWriterTest, FramesReadBackWithTheirMapsBlocksAndRasters) {
  // A 24 x 24 surface holding red on the left and blue on the right, recorded into a 32 x 32 GIF
  // with a red background: the cube frame at (4, 4) has background where the surface ends.
  std::vector<uint32_t> surface(24 * 24);
  for (int32_t y = 0; y < 24; ++y) {
    for (int32_t x = 0; x < 24; ++x) surface[y * 24 + x] = x < 12 ? Rgb(255, 0, 0) : Rgb(0, 0, 255);
  }
  const int32_t gif = GifWriter_Open(32, 32, true, 0x0000FF);
  ASSERT_EQ(gif, 0);
  ASSERT_TRUE(GifWriter_AddFrame(gif, surface.data(), 24, 24, 4, 4, 7, false));
  ASSERT_TRUE(GifWriter_AddFrame(gif, surface.data(), 24, 24, 0, 0, 250, true));
  EXPECT_EQ(GifWriter_FrameCount(gif), 2);
  const test::GifImage image = test::DecodeGif(Finish(gif));
  ASSERT_TRUE(image.ok) << image.error;
  EXPECT_FALSE(GifWriter_IsOpen(gif));
  EXPECT_EQ(image.width, 32);
  EXPECT_EQ(image.height, 32);
  EXPECT_EQ(image.background, 224);
  ASSERT_EQ(image.globalColours.size(), 256u);
  EXPECT_EQ(image.globalColours[224], (std::array<uint8_t, 3>{239, 15, 31}));
  ASSERT_EQ(image.frames.size(), 2u);
  const int32_t delays[] = {7, 250};
  for (size_t i = 0; i < 2; ++i) {
    const test::GifReadFrame& f = image.frames[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(f.left, 0);
    EXPECT_EQ(f.top, 0);
    EXPECT_EQ(f.width, 32);
    EXPECT_EQ(f.height, 32);
    EXPECT_FALSE(f.interlaced);
    EXPECT_EQ(f.colours.size(), 256u);
    ASSERT_EQ(f.blocks.size(), 3u);
    EXPECT_EQ(f.blocks[0].function, APPLICATION_EXT_FUNC_CODE);
    EXPECT_EQ(std::string(f.blocks[0].bytes.begin(), f.blocks[0].bytes.end()), "NETSCAPE2.0");
    EXPECT_EQ(f.blocks[1].function, CONTINUE_EXT_FUNC_CODE);
    EXPECT_EQ(f.blocks[1].bytes, (std::vector<uint8_t>{1, 0, 0}));
    EXPECT_EQ(f.blocks[2].function, GRAPHICS_EXT_FUNC_CODE);
    EXPECT_EQ(f.delay, delays[i]);
    EXPECT_EQ(f.disposal, DISPOSAL_UNSPECIFIED);
    EXPECT_EQ(f.transparent, NO_TRANSPARENT_COLOR);
  }
  // The cube frame: the surface cut at (4, 4); past its right and bottom edges, background.
  const test::GifReadFrame& cube = image.frames[0];
  EXPECT_EQ(cube.raster[0], 224);                    // surface (4, 4): red
  EXPECT_EQ(cube.raster[10], 3);                     // surface (14, 4): blue
  EXPECT_EQ(cube.raster[25], 224);                   // x 29: outside, background
  EXPECT_EQ(cube.raster[31 * 32], 224);              // y 35: outside, background
  EXPECT_EQ(cube.Colour(10, 0), (std::array<uint8_t, 3>{15, 15, 223}));
  // The quantised frame: exact colours where the surface is, black beyond it.
  const test::GifReadFrame& q = image.frames[1];
  EXPECT_EQ(q.Colour(0, 0), (std::array<uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(q.Colour(23, 23), (std::array<uint8_t, 3>{0, 0, 255}));
  EXPECT_EQ(q.Colour(31, 31), (std::array<uint8_t, 3>{0, 0, 0}));
}

// A quantised frame of many colours: its map is the quantiser's sorted palette and every pixel
// holds the quantiser's own answer for its colour (recent colours are remembered, and colours
// sharing a memory slot must not take each other's entries).
TEST_F(GifWriterTest, QuantisedRasterIsTheQuantisersSearch) {
  constexpr int32_t kW = 96, kH = 64;
  std::vector<uint32_t> surface(kW * kH);
  uint32_t s = 12345;
  for (auto& p : surface) {
    s = s * 1103515245u + 12345u;
    p = (s >> 8) | 0xFF000000u;
  }
  // Repeats of a few colours between the noise, so that the memory is hit as well as missed.
  for (int32_t i = 0; i < kW * kH; i += 7) surface[i] = Rgb(10, 200, 30);
  const int32_t gif = GifWriter_Open(kW, kH, false, 0);
  ASSERT_TRUE(GifWriter_AddFrame(gif, surface.data(), kW, kH, 0, 0, 1, true));
  const test::GifImage image = test::DecodeGif(Finish(gif));
  ASSERT_TRUE(image.ok) << image.error;
  ASSERT_EQ(image.frames.size(), 1u);
  const test::GifReadFrame& f = image.frames[0];

  NeuQuant q(surface.data(), kW * kH);
  q.Learn();
  q.BuildPalette();
  for (int32_t i = 0; i < 256; ++i) {
    const auto& row = q.Row(i);
    ASSERT_EQ(f.colours[i], (std::array<uint8_t, 3>{uint8_t(row[2]), uint8_t(row[1]),
                                                     uint8_t(row[0])}))
        << i;
  }
  for (int32_t i = 0; i < kW * kH; ++i) {
    const uint32_t p = surface[i];
    ASSERT_EQ(f.raster[i], q.Search((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF)) << i;
  }
}

TEST_F(GifWriterTest, SlotsSizesAndRefusals) {
  std::vector<uint32_t> surface(32 * 32, Rgb(1, 2, 3));
  // Slots: the first empty one is taken, a saved GIF's slot comes back.
  EXPECT_EQ(GifWriter_Open(32, 32, false, 0), 0);
  EXPECT_EQ(GifWriter_Open(32, 32, false, 0), 1);
  EXPECT_EQ(GifWriter_Open(32, 32, false, 0), 2);
  Finish(1);
  EXPECT_FALSE(GifWriter_Finish(1, nullptr));
  EXPECT_EQ(GifWriter_Open(32, 32, false, 0), 1);
  // Sizes giflib cannot hold, or too large to quantise in memory, are refused; the largest is
  // taken.
  for (const auto& [w, h] : {std::pair{0, 5}, {5, -1}, {70000, 1}, {1, 65536}, {65535, 65535},
                             {16385, 16384}}) {
    EXPECT_EQ(GifWriter_Open(w, h, false, 0), -1) << w << "x" << h;
  }
  const int32_t largest = GifWriter_Open(16384, 16384, false, 0);
  EXPECT_EQ(largest, 3);
  EXPECT_TRUE(GifWriter_Finish(largest, nullptr));
  // A quantised frame needs 503 pixels; unquantised frames of any size are taken.
  const int32_t tiny = GifWriter_Open(20, 25, false, 0);    // 500 pixels
  const int32_t least = GifWriter_Open(1, 503, false, 0);   // 503 pixels
  EXPECT_FALSE(GifWriter_AddFrame(tiny, surface.data(), 32, 32, 0, 0, 1, true));
  EXPECT_TRUE(GifWriter_AddFrame(tiny, surface.data(), 32, 32, 0, 0, 1, false));
  EXPECT_TRUE(GifWriter_AddFrame(least, surface.data(), 32, 32, 0, 0, 1, true));
  EXPECT_EQ(GifWriter_FrameCount(tiny), 1);
  // Bad indices and offsets far outside the surface.
  EXPECT_FALSE(GifWriter_AddFrame(-1, surface.data(), 32, 32, 0, 0, 1, false));
  EXPECT_FALSE(GifWriter_AddFrame(99, surface.data(), 32, 32, 0, 0, 1, false));
  EXPECT_TRUE(GifWriter_AddFrame(0, surface.data(), 32, 32, INT32_MAX, INT32_MIN, 1, false));
  const test::GifImage image = test::DecodeGif(Finish(0));
  ASSERT_TRUE(image.ok) << image.error;
  ASSERT_EQ(image.frames.size(), 1u);
  for (const uint8_t index : image.frames[0].raster) ASSERT_EQ(index, 0);
  // A GIF without frames is still a complete file: header, screen, cube map, trailer.
  const std::vector<uint8_t> empty = Finish(2);
  ASSERT_EQ(empty.size(), 6u + 7u + 768u + 1u);
  EXPECT_EQ(std::string(empty.begin(), empty.begin() + 6), "GIF87a");
  EXPECT_EQ(empty.back(), 0x3B);
}

}  // namespace

}  // namespace gif_writer_test
