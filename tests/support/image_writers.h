// Writers of small PNG, JPEG and GIF files in memory, for decoder tests and fuzz seeds. Each
// writes exactly what its description asks (colour type, depth, interlacing, transparency
// chunks, frame placement) through the format's own library, and throws std::runtime_error when
// the library refuses.
#pragma once

#include <cstdint>
#include <vector>

namespace test {

struct PngDescription {
  uint32_t width = 1, height = 1;
  int colourType = 2;    // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  int bitDepth = 8;      // 1, 2, 4, 8 or 16 as the colour type allows
  bool interlaced = false;
  std::vector<uint16_t> samples;   // width x height x channels values at 'bitDepth', rows top first
  std::vector<uint8_t> palette;    // RGB triples (colour type 3)
  std::vector<uint8_t> trnsAlpha;  // tRNS of a palette image: one alpha per entry, may be short
  bool trnsKey = false;            // tRNS of grey or RGB: the transparent colour below
  uint16_t keyGrey = 0, keyRed = 0, keyGreen = 0, keyBlue = 0;
};
// The channels one pixel of 'colourType' has in the file.
int PngChannels(int colourType);
std::vector<uint8_t> WritePng(const PngDescription& d);

// A baseline JPEG of 1 (grey) or 3 (RGB) components; 'pixels' holds width x height x components
// bytes, rows top first.
std::vector<uint8_t> WriteJpeg(uint32_t width, uint32_t height, int components,
                               const std::vector<uint8_t>& pixels, int quality = 95,
                               bool progressive = false);

struct GifFrame {
  int left = 0, top = 0, width = 1, height = 1;
  bool interlaced = false;
  std::vector<uint8_t> raster;     // width x height colour indices
  std::vector<uint8_t> localMap;   // RGB triples, empty for none (a power of two entries)
  std::vector<int> transparent;    // one graphics-control block per entry: an index, or -1 for a
                                   // block whose transparency flag is clear
};
struct GifDescription {
  int screenWidth = 1, screenHeight = 1;
  std::vector<uint8_t> globalMap;  // RGB triples, empty for none (a power of two entries)
  std::vector<GifFrame> frames;
};
std::vector<uint8_t> WriteGif(const GifDescription& d);

}  // namespace test
