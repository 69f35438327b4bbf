// The PNG writer: images come back pixel for pixel through libpng's own reader, refused names
// write nothing, sizes libpng's header check refuses fail with the header line, and the pixel-row
// edits touch exactly the bytes they name.
#include "sprite/png_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/sandbox.h"
#include "support/capture_console.h"
#include "support/file_size_limit.h"
#include "support/png_image.h"
#include "support/temp_dir.h"

namespace png_writer_test {

namespace {

// Pixel (x, y) of a test image: every byte differs between neighbours, alpha included.
std::vector<uint8_t> Pattern(int32_t w, int32_t h) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      bytes.push_back(static_cast<uint8_t>(x * 37 + 5));
      bytes.push_back(static_cast<uint8_t>(y * 53 + 9));
      bytes.push_back(static_cast<uint8_t>((x + y) * 11 + 100));
      bytes.push_back(static_cast<uint8_t>(255 - x * 7 - y * 13));
    }
  }
  return bytes;
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t pixel) {
  return bytes[pixel * 4] | bytes[pixel * 4 + 1] << 8 | bytes[pixel * 4 + 2] << 16 |
         static_cast<uint32_t>(bytes[pixel * 4 + 3]) << 24;
}

class PngWriter : public ::testing::Test {
 protected:
  void SetUp() override { Sandbox_SetSaveDirectory(dir_.path().c_str()); }
  test::TempDir dir_;
};

TEST_F(PngWriter, ImagesComeBackPixelForPixel) {
  struct Size {
    int32_t w, h;
  };
  // One pixel; wider than high; a width whose rows are not a multiple of 8 bytes; a column.
  for (const Size s : {Size{1, 1}, Size{3, 2}, Size{17, 5}, Size{1, 9}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const std::vector<uint8_t> pixels = Pattern(s.w, s.h);
    ASSERT_TRUE(ScreenSavePNG("shots/deep/img.png", pixels.data(), s.w, s.h));
    test::PngImage img;
    std::string error;
    ASSERT_TRUE(test::DecodePng(test::ReadFile(dir_.File("shots/deep/img.png")), &img, &error))
        << error;
    ASSERT_EQ(img.width, s.w);
    ASSERT_EQ(img.height, s.h);
    for (int32_t y = 0; y < s.h; ++y) {
      for (int32_t x = 0; x < s.w; ++x) {
        ASSERT_TRUE(test::PixelNear(img.Pixel(x, y), Word(pixels, y * s.w + x)))
            << "at " << x << "," << y;
      }
    }
  }
}

TEST_F(PngWriter, EmptyOrRefusedNamesWriteNothingAndFail) {
  const std::vector<uint8_t> pixels = Pattern(2, 2);
  EXPECT_FALSE(ScreenSavePNG("", pixels.data(), 2, 2));
  EXPECT_FALSE(ScreenSavePNG(nullptr, pixels.data(), 2, 2));
  // A name outside the save folder is refused by the sandbox.
  const std::string outside = dir_.File("../outside_the_sandbox.png");
  EXPECT_FALSE(ScreenSavePNG(outside.c_str(), pixels.data(), 2, 2));
  EXPECT_FALSE(FileExists(outside.c_str()));
}

// A screen save that can't be written whole (the file size limit stands in for a full disk)
// fails and leaves the previous image as it was.
TEST_F(PngWriter, AFailedSaveKeepsThePreviousImage) {
  const std::string target = dir_.File("shot.png");
  test::WriteFile(target, "previous image");
  const std::vector<uint8_t> pixels = Pattern(64, 64);
  {
    test::FileSizeLimit limit(100);
    EXPECT_FALSE(ScreenSavePNG("shot.png", pixels.data(), 64, 64));
  }
  EXPECT_EQ(test::ReadFile(target), "previous image");
  ASSERT_TRUE(ScreenSavePNG("shot.png", pixels.data(), 64, 64));
  EXPECT_NE(test::ReadFile(target), "previous image");
}

TEST_F(PngWriter, SizesTheHeaderRefusesFailWithTheHeaderLine) {
  const std::vector<uint8_t> pixels = Pattern(2, 2);
  struct Size {
    int32_t w, h;
  };
  for (const Size s : {Size{0, 2}, Size{2, 0}, Size{-3, 2}, Size{2, -1}, Size{2000000, 1}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    test::ConsoleCapture console(g_pRuntimeConsole);
    EXPECT_FALSE(ScreenSavePNG("bad.png", pixels.data(), s.w, s.h));
    EXPECT_EQ(console.text, "[write_png_file] Error during writing header\n");
    // The file holds what was produced before the refusal: the signature at most, no image.
    test::PngImage img;
    EXPECT_FALSE(test::DecodePng(test::ReadFile(dir_.File("bad.png")), &img));
  }
}

TEST(PixelRows, EditsTouchOnlyTheirBytes) {
  std::vector<uint8_t> pixels = Pattern(3, 2);
  const std::vector<uint8_t> original = pixels;
  PixelRows_SwapRedBlue(pixels.data(), 2, 3);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(pixels[i * 4], original[i * 4 + 2]);
    EXPECT_EQ(pixels[i * 4 + 1], original[i * 4 + 1]);
    EXPECT_EQ(pixels[i * 4 + 2], original[i * 4]);
    EXPECT_EQ(pixels[i * 4 + 3], original[i * 4 + 3]);
  }
  PixelRows_SwapRedBlue(pixels.data(), 2, 3);
  EXPECT_EQ(pixels, original);

  // Only the first row: the second stays as it was.
  PixelRows_MakeOpaque(pixels.data(), 1, 3);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(pixels[i * 4 + 3], i < 3 ? 255 : original[i * 4 + 3]) << i;
    EXPECT_EQ(pixels[i * 4], original[i * 4]) << i;
  }
}

}  // namespace

}  // namespace png_writer_test
