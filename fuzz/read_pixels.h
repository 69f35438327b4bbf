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

// The largest JPEG frame the targets decode. A frame header may declare up to 16384 x 16384 pixels
// from a few bytes, and the decoder then works through every block of it (seconds under the
// sanitizers) without finding anything new; such inputs are skipped.
inline constexpr uint64_t kMaxFuzzPixels = 4u << 20;

inline bool JpegDeclaresHugeFrame(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 8 < size; ++i) {
    const uint8_t m = data[i + 1];
    if (data[i] != 0xFF || m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
    const uint64_t h = static_cast<uint64_t>(data[i + 5]) << 8 | data[i + 6];
    const uint64_t w = static_cast<uint64_t>(data[i + 7]) << 8 | data[i + 8];
    if (w * h > kMaxFuzzPixels) return true;
  }
  return false;
}
