// The treatment images get when loaded with background removal: the background colour (the first
// pixel of the bottom row) becomes transparent, transparent pixels take the colour of an opaque
// neighbour so texture filtering at the edge does not blend towards the old background, and
// optionally the edge is softened by taking alpha from pixels next to transparent ones.
#include "sprite/bitmap32.h"

namespace {

constexpr uint32_t kColourMask = 0x00FFFFFFu;
constexpr uint32_t kSmoothStep = 0x20;  // alpha taken per transparent neighbour

uint32_t AlphaOf(uint32_t word) { return word >> 24; }

}  // namespace

void CBitmap32::ClearBackground() {
  if (!m_valid || m_pixels.empty()) return;
  const uint32_t key = m_pixels[int64_t{m_height - 1} * m_width] & kColourMask;
  for (uint32_t& word : m_pixels) {
    if ((word & kColourMask) == key) word &= kColourMask;
  }
}

void CBitmap32::RemoveBackground() {
  ClearBackground();
  FillTransparentColours();
}

// Only opaque pixels are sources and filling leaves alpha at 0, so a filled colour never spreads
// further: the scan can work in place.
void CBitmap32::FillTransparentColours() {
  if (!m_valid || m_pixels.empty()) return;
  const int32_t w = m_width, h = m_height;
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* row = m_pixels.data() + int64_t{y} * w;
    for (int32_t x = 0; x < w; ++x) {
      if (AlphaOf(row[x]) != 0) continue;
      const uint32_t* source = nullptr;
      if (x > 0 && AlphaOf(row[x - 1]) != 0) {
        source = &row[x - 1];
      } else if (x + 1 < w && AlphaOf(row[x + 1]) != 0) {
        source = &row[x + 1];
      } else if (y > 0 && AlphaOf(row[x - w]) != 0) {
        source = &row[x - w];
      } else if (y + 1 < h && AlphaOf(row[x + w]) != 0) {
        source = &row[x + w];
      }
      if (source) row[x] = *source & kColourMask;
    }
  }
}

// In place, in scan order: a pixel whose alpha reaches 0 here smooths its own block when the scan
// gets to it.
void CBitmap32::SmoothEdges() {
  if (!m_valid || m_pixels.empty()) return;
  const int32_t w = m_width, h = m_height;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (AlphaOf(m_pixels[int64_t{y} * w + x]) != 0) continue;
      for (int32_t ny = y - 1; ny <= y + 1; ++ny) {
        if (ny < 0 || ny >= h) continue;
        for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
          if (nx < 0 || nx >= w) continue;
          uint32_t& word = m_pixels[int64_t{ny} * w + nx];
          if (AlphaOf(word) >= kSmoothStep) word -= kSmoothStep << 24;
        }
      }
    }
  }
}
