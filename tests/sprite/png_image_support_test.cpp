// The test-side PNG reader that pixel checks rely on: it must agree with an independent writer
// and its compare helpers must fail where a pixel is off.
#include <gtest/gtest.h>

#include <string>

#include "support/image_writers.h"
#include "support/png_image.h"

namespace png_image_support_test {

namespace {

using test::RgbaWord;

TEST(PngImageSupport, DecodesToRgbaAndComparesWithinTolerance) {
  test::PngDescription d;
  d.width = 3;
  d.height = 2;
  d.colourType = 2;  // RGB: alpha comes out 255
  d.samples = {255, 0, 0, 0, 255, 0, 0, 0, 255,  //
               10, 20, 30, 10, 20, 30, 10, 20, 31};
  const std::vector<uint8_t> file = test::WritePng(d);
  test::PngImage image;
  std::string error;
  ASSERT_TRUE(test::DecodePng(std::string(file.begin(), file.end()), &image, &error)) << error;
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.Pixel(0, 0), RgbaWord(255, 0, 0));
  EXPECT_EQ(image.Pixel(2, 0), RgbaWord(0, 0, 255));
  EXPECT_EQ(image.Pixel(3, 0), 0u);  // outside
  EXPECT_TRUE(test::RegionIs(image, 0, 1, 2, 1, RgbaWord(10, 20, 30)));
  EXPECT_FALSE(test::RegionIs(image, 0, 1, 3, 1, RgbaWord(10, 20, 30)));
  EXPECT_TRUE(test::RegionIs(image, 0, 1, 3, 1, RgbaWord(10, 20, 30), 1));
  EXPECT_FALSE(test::RegionIs(image, 2, 1, 2, 1, RgbaWord(10, 20, 31)));  // leaves the image
  EXPECT_FALSE(test::PixelNear(RgbaWord(0, 0, 0, 127), RgbaWord(0, 0, 0, 129), 1));
  EXPECT_TRUE(test::PixelNear(RgbaWord(0, 0, 0, 127), RgbaWord(0, 0, 0, 128), 1));
}

TEST(PngImageSupport, RefusesBytesThatAreNoPng) {
  test::PngImage image;
  std::string error;
  EXPECT_FALSE(test::DecodePng("not a png at all", &image, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace

}  // namespace png_image_support_test
