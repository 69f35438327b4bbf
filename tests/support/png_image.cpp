/*
 * Decodes PNG bytes into a packed RGBA buffer and compares its pixels with expected colour words.
 * DecodePng fills the image, Pixel turns four bytes into one word, and RegionIs applies PixelNear
 * to each pixel in turn until one fails. Failures carry the words in hex.
 */
#include "support/png_image.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

namespace test {

// Outside the image this gives 0, the same word as a fully transparent black pixel. In a
// 4-pixel-wide image, (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
uint32_t PngImage::Pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
  return RgbaWord(p[0], p[1], p[2], p[3]);
}

bool DecodePng(const std::string& bytes, PngImage* out, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    if (error != nullptr) *error = image.message;
    return false;
  }
  // Must be set before PNG_IMAGE_SIZE, which derives the buffer size from the format.
  image.format = PNG_FORMAT_RGBA;
  out->width = static_cast<int32_t>(image.width);
  out->height = static_cast<int32_t>(image.height);
  out->rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr)) {
    if (error != nullptr) *error = image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

namespace {
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}
}  // namespace

::testing::AssertionResult PixelNear(uint32_t actual, uint32_t expected, int tolerance) {
  // Compares byte by byte, so no channel borrows from its neighbour: 0xFF102030 against 0xFF102033
  // differs by 3 in red and fails at tolerance 2.
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = static_cast<int>((actual >> shift) & 255);
    const int e = static_cast<int>((expected >> shift) & 255);
    if (std::abs(a - e) > tolerance) {
      return ::testing::AssertionFailure() << "pixel " << Hex(actual) << " is not within "
                                           << tolerance << " of " << Hex(expected)
                                           << " (words are 0xAABBGGRR)";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult RegionIs(const PngImage& image, int32_t x, int32_t y, int32_t w,
                                    int32_t h, uint32_t expected, int tolerance) {
  // Checked first because Pixel's 0 for outside points could match an expected 0. An empty
  // rectangle inside the image passes.
  if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > image.width || y + h > image.height) {
    return ::testing::AssertionFailure() << "rectangle (" << x << ", " << y << ", " << w << ", "
                                         << h << ") leaves the " << image.width << " x "
                                         << image.height << " image";
  }
  for (int32_t j = y; j < y + h; ++j) {
    for (int32_t i = x; i < x + w; ++i) {
      ::testing::AssertionResult near = PixelNear(image.Pixel(i, j), expected, tolerance);
      if (!near) return near << " at (" << i << ", " << j << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace test
