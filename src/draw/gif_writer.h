// Animated GIF recording: a table of open GIFs, each a giflib encoder collecting full-size frames
// with their own 256-colour palettes (a fixed 8 x 8 x 4 colour cube, or a NeuQuant palette made
// for the frame) and their own looping and graphics control blocks. Saving encodes the whole GIF
// into bytes and frees its slot.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// ---- Fixed colour cube ----
// The cube entry of a colour 0xBBGGRR: (R >> 5) * 32 + (G >> 5) * 4 + (B >> 6).
uint8_t GifCube_Index(uint32_t colour);
// The colour of cube entry 'index' as red, green and blue (levels 15..239 and 31..223).
void GifCube_Colour(int32_t index, uint8_t* red, uint8_t* green, uint8_t* blue);

// ---- NeuQuant ----
// The prime the quantiser strides through 'pixelCount' pixels with: the first of 499, 491 and
// 487 that does not divide it, else 503.
int32_t NeuQuant_Step(int32_t pixelCount);

// The neural-net quantiser over a block of 32-bit pixel words (red in the low byte). Learn once,
// then search; each palette row is blue, green, red, neuron number, sorted by green.
class NeuQuant {
 public:
  NeuQuant(const uint32_t* pixels, int32_t count);
  void Learn();
  // Rounds and sorts the network into the palette and builds the green index.
  void BuildPalette();
  // The palette position nearest to the colour.
  int32_t Search(int32_t blue, int32_t green, int32_t red) const;
  const std::array<int32_t, 4>& Row(int32_t position) const { return m_Palette[position]; }

 private:
  static constexpr int32_t kNetSize = 256;
  int32_t Contest(double blue, double green, double red);
  void MoveNeuron(int32_t index, double factor, double blue, double green, double red);
  void MoveNeighbours(int32_t winner, int32_t radius, double alpha, double blue, double green,
                      double red);

  const uint32_t* m_Pixels;
  int32_t m_Count;
  std::array<std::array<double, 3>, kNetSize> m_Network{};
  std::array<double, kNetSize> m_Bias{};
  std::array<double, kNetSize> m_Freq{};
  std::array<std::array<int32_t, 4>, kNetSize> m_Palette{};
  std::array<int32_t, kNetSize> m_GreenIndex{};
};

// ---- The GIF table ----
// The largest GIF: its quantiser block (four bytes a pixel) stays within a gigabyte and its pixel
// count within the quantiser's 32-bit counts.
constexpr int64_t kGifMaxPixels = int64_t{1} << 28;

// Opens a GIF of the size with the cube as its global map; 'background' (0xBBGGRR) sets the
// background index when 'hasBackground'. The GIF's index, -1 for a size of 0 or less, one over
// 65,535 (giflib's limit) or over kGifMaxPixels, or when the encoder cannot be opened.
int32_t GifWriter_Open(int32_t width, int32_t height, bool hasBackground, uint32_t background);
bool GifWriter_IsOpen(int32_t index);
int32_t GifWriter_Width(int32_t index);   // 0 for a GIF that is not open
int32_t GifWriter_Height(int32_t index);  // 0 for a GIF that is not open
int32_t GifWriter_FrameCount(int32_t index);

// The smallest frame the quantiser is run on.
constexpr int64_t kGifMinQuantisedPixels = 503;

// Appends a frame cut from a surface's pixels (surfaceWidth x surfaceHeight words, red in the low
// byte) at (x, y): frame pixel (j, i) is surface pixel (x + j, y + i). Without 'quantise' every
// frame pixel inside the surface gets its cube entry, the rest the background index; with it the
// frame gets a NeuQuant palette of its own (pixels outside the surface count as black). False,
// adding nothing, for a GIF that is not open or a quantised frame below the smallest size.
bool GifWriter_AddFrame(int32_t index, const uint32_t* pixels, int32_t surfaceWidth,
                        int32_t surfaceHeight, int32_t x, int32_t y, int32_t delay, bool quantise);

// Encodes the whole GIF into 'out' and frees its slot (whatever the encoding's result). False for
// a GIF that is not open or when giflib fails.
bool GifWriter_Finish(int32_t index, std::vector<uint8_t>* out);

// Frees every open GIF unsaved (game end, tests).
void GifWriter_CloseAll();
