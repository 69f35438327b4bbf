// Shared by the image fuzz targets: reads every pixel of a decoded image, so that a block
// shorter than its reported size shows up as a read past its end.
#pragma once

#include <cstddef>
#include <cstdint>

inline void ReadEveryPixel(const uint32_t* pixels, int32_t width, int32_t height) {
  uint32_t sum = 0;
  for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) {
    sum += pixels[i];
  }
  asm volatile("" : : "r"(sum));  // keeps the reads
}
