// Gradient fills of 32-bit bitmaps (gradient backgrounds). The blend fraction of each kind depends
// on one coordinate or on the distance to an edge, so each distinct fraction is blended once.
#include "sprite/bitmap32.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Per channel c1 x (1 - t) + c2 x t, rounded to nearest with halves to even (the default
// rounding mode of std::rint), as an opaque 0xFFRRGGBB word of the blend.
uint32_t BlendWord(uint32_t colour1, uint32_t colour2, double t) {
  uint32_t word = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const double a = colour1 >> shift & 0xFF, b = colour2 >> shift & 0xFF;
    const uint32_t channel = static_cast<uint32_t>(std::rint(a * (1 - t) + b * t)) & 0xFF;
    word |= channel << (16 - shift);  // red (lowest in a system colour) goes to bits 16..23
  }
  return word;
}

// True when (x, y) lies inside ring 'i' of the concentric ellipses of a w x h gradient. For a
// fixed pixel this holds for every ring up to some last one: both semi-axes shrink with 'i', and
// each rounded quotient can only grow as its divisor shrinks.
bool InsideRing(int32_t x, int32_t y, int32_t w, int32_t h, int32_t i) {
  const double dx = x - w * 0.5, dy = y - h * 0.5;
  const double a = (w - 2.0 * i) * 0.5, b = (h - 2.0 * i) * 0.5;
  return dx * dx / (a * a) + dy * dy / (b * b) <= 1;
}

}  // namespace

void CBitmap32::FillGradient(uint32_t colour1, uint32_t colour2, int32_t kind) {
  const int32_t w = m_width, h = m_height;
  const double half = std::min(w, h) * 0.5;
  // Fraction per distance to the nearest edge, for kinds 2 and 3 (distances stay below half).
  std::vector<uint32_t> byDistance;
  if (kind == 2 || kind == 3) {
    for (int32_t d = 0; d < half; ++d) byDistance.push_back(BlendWord(colour1, colour2, d / half));
  }
  std::vector<uint32_t> byColumn(w);
  for (int32_t x = 0; x < w; ++x) {
    if (kind == 0) byColumn[x] = BlendWord(colour1, colour2, double(x) / w);
    if (kind == 4) byColumn[x] = BlendWord(colour1, colour2, std::min(x, w - 1 - x) / (w * 0.5));
  }
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* row = m_pixels.data() + int64_t{y} * w;
    const int32_t edgeY = std::min(y, h - 1 - y);
    switch (kind) {
      case 0:
      case 4:
        std::copy(byColumn.begin(), byColumn.end(), row);
        break;
      case 1:
        std::fill(row, row + w, BlendWord(colour1, colour2, double(y) / h));
        break;
      case 5:
        std::fill(row, row + w, BlendWord(colour1, colour2, edgeY / (h * 0.5)));
        break;
      case 2:
        for (int32_t x = 0; x < w; ++x) row[x] = byDistance[std::min({x, w - 1 - x, edgeY})];
        break;
      case 3: {
        // The last ring holding the pixel wins. Ring i covers the rows and columns at least i
        // from each edge, and rings hold a pixel from ring 0 up to some last one, so the answer
        // is found by walking from the left neighbour's, which differs by a step or two. Ring 0
        // has colour 1, the colour of pixels outside every ring.
        int32_t ring = 0;
        for (int32_t x = 0; x < w; ++x) {
          const int32_t maxRing = std::min({x, w - 1 - x, edgeY});
          ring = std::min(ring, maxRing);
          if (InsideRing(x, y, w, h, ring)) {
            while (ring < maxRing && InsideRing(x, y, w, h, ring + 1)) ++ring;
          } else {
            while (ring > 0 && !InsideRing(x, y, w, h, ring)) --ring;
          }
          row[x] = byDistance[ring];
        }
        break;
      }
      default:
        std::fill(row, row + w, 0xFF000000u);
        break;
    }
  }
}
