// The draw state shared by primitives, sprites, text and particles: the current and the default
// draw colour (the game options set both from the "@@DrawColour" constant), the draw alpha, and
// the corner-id switch. The draw colour's top byte is always the draw alpha byte. While corner ids are on, the four corner colours of every quad carry
// their corner number in the lowest bit of red and the lowest bit of blue, for shaders that want
// to know which corner a vertex is.
#pragma once

#include <cstdint>

// ---- Colour words (pure) ----
// (b & 255) * 65536 + (g & 255) * 256 + (r & 255).
uint32_t MakeColour(int32_t r, int32_t g, int32_t b);
// (a & 255) << 16 | (b & 255) << 8 | (c & 255) | alpha << 24.
uint32_t Colour_Pack(int32_t a, int32_t b, int32_t c, int32_t alpha);
// x limited to 0..1, times 255, truncated (NaN gives 0).
uint8_t Colour_FloatToByte(float x);
// Per channel c1 * (1 - t) + c2 * t in single precision, rounded to even, low 8 bits kept; alpha 0.
uint32_t Colour_Merge(uint32_t c1, uint32_t c2, float t);
// The colour's low 24 bits with 'alpha' as the top byte.
inline uint32_t Colour_SetAlpha(uint32_t colour, uint8_t alpha) {
  return (colour & 0xFFFFFFu) | static_cast<uint32_t>(alpha) << 24;
}
inline uint32_t Colour_ReplaceAlpha(uint32_t colour, uint8_t alpha) {
  return Colour_SetAlpha(colour, alpha);
}

// ---- Draw colour ----
// The colour's low 24 bits with the draw alpha byte on top (0xFF000000 at start).
void Draw_SetColour(uint32_t colour);
// The start colour the draw colour goes back to at each game start (0xFFFFFFFF at start).
void Draw_SetDefaultColour(uint32_t colour);
uint32_t Draw_GetColour();
uint32_t Draw_GetDefaultColour();
// The alpha byte of the draw colour (0..255).
uint8_t Draw_GetAlphaByte();

// ---- Draw alpha ----
// Stores alpha clamped to 0..1, times 255, truncated; the draw colour's top byte follows it.
void Draw_SetAlpha(float alpha);
// The draw alpha byte / 255 (1 at start).
float Draw_GetAlpha();

// ---- Corner ids ----
void Draw_SetCornerIds(bool on);
bool Draw_GetCornerIds();  // off at start

// ---- Corner colours ----
// alpha x 255 limited to 0..255, then rounded to the nearest integer (halves to even).
uint8_t Draw_AlphaByteRounded(float alpha);
// Replaces the corner-number bits (bit 0 and bit 16) of the four words c[0..3] (top-left,
// top-right, bottom-right, bottom-left) by their corner number: 0, bit 0, bit 16, both.
void Draw_SetCornerBits(uint32_t c[4]);
// Four words for the corners top-left, top-right, bottom-right, bottom-left: the colour's low
// 24 bits with the truncated alpha byte, with corner bits while corner ids are on. The words
// stay valid until the next call. Nothing is cached between calls, so switching corner ids
// takes effect on the very next call.
const uint32_t* Draw_GetVertexColours(uint32_t colour, float alpha);
