// Colour helpers: packed colours to and from HSV on 0..255 scales, per-channel blending, and the
// same on three-byte colour records.
//
// A packed colour has red in the low byte, then green, then blue, and alpha in the top byte.
#pragma once

#include <cstdint>

// Hue, saturation and value, each on a 0..255 scale (hue 255 stands for 360 degrees).
struct HSVColour {
  float h;
  float s;
  float v;
};

// A colour as three bytes in the order blue, green, red.
struct ColourBytes {
  uint8_t b;
  uint8_t g;
  uint8_t r;
};
static_assert(sizeof(ColourBytes) == 3);

HSVColour& ColourToHSV(HSVColour& hsv, uint32_t colour);
void ColourBytesToHSV(HSVColour& hsv, const ColourBytes& colour);
// Stores each component clamped to 0..255.
void HSVColour_Set(HSVColour& hsv, float h, float s, float v);

// Packed colour with alpha byte 0.
uint32_t HSVToColour(const HSVColour& hsv);
void HSVToColourBytes(ColourBytes& colour, float h, float s, float v);

// Each of red, green and blue becomes round(first * (1 - amount) + second * amount), ties to
// even, keeping its low 8 bits: an amount outside 0..1 wraps a channel instead of clamping it.
// The alpha byte of the result is 0.
uint32_t MergeColour(uint32_t first, uint32_t second, float amount);
void MergeColourBytes(ColourBytes& result, const ColourBytes& first, const ColourBytes& second,
                      float amount);

void ColourBytes_Set(ColourBytes& colour, uint8_t red, uint8_t green, uint8_t blue);
// blue * 65536 + green * 256 + red.
uint32_t ColourBytes_ToColour(const ColourBytes& colour);
// result gets source's three bytes in reverse order; result may be source.
void ColourBytesSwap(ColourBytes& result, const ColourBytes& source);
