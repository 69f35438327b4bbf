// Reading the PNG files games write, for pixel checks: libpng's simplified read API decodes them
// (independent of the runner's own decoder), always to 8-bit RGBA, and the compare helpers state
// their tolerance per channel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct PngImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;  // rows top first, 4 bytes a pixel: red, green, blue, alpha

  // The pixel as a word with red in the lowest byte and alpha in the top byte; 0 outside.
  uint32_t Pixel(int32_t x, int32_t y) const;
};

// Decodes PNG file bytes; false (with the reason in *error) when libpng refuses them.
bool DecodePng(const std::string& bytes, PngImage* out, std::string* error = nullptr);

// Words written as 0xAABBGGRR: red in the low byte, as the runner stores colours.
constexpr uint32_t RgbaWord(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

// Fills the rectangle (x, y, width, height) of a row-major image 'stride' pixels wide.
inline void FillRect(std::vector<uint32_t>* pixels, int32_t stride, int32_t x, int32_t y,
                     int32_t width, int32_t height, uint32_t colour) {
  for (int32_t row = y; row < y + height; ++row) {
    for (int32_t col = x; col < x + width; ++col) (*pixels)[row * stride + col] = colour;
  }
}

// Each of the four channels of 'actual' within 'tolerance' of 'expected'.
::testing::AssertionResult PixelNear(uint32_t actual, uint32_t expected, int tolerance = 0);
// Every pixel of the rectangle (x, y, w, h) within 'tolerance' of 'expected'; the failure names
// the first pixel that is not (or a rectangle reaching outside the image).
::testing::AssertionResult RegionIs(const PngImage& image, int32_t x, int32_t y, int32_t w,
                                    int32_t h, uint32_t expected, int tolerance = 0);

}  // namespace test
