// The draw state shared by primitives, sprites, text and particles: the current and the default
// draw colour (the game options set both from the "@@DrawColour" constant), the draw alpha, and
// the corner-id switch. While corner ids are on, the four corner colours of every quad carry
// their corner number in the lowest bit of red and the lowest bit of blue, for shaders that want
// to know which corner a vertex is.
#pragma once

#include <cstdint>

// ---- Draw colour ----
void Draw_SetColour(uint32_t colour);
void Draw_SetDefaultColour(uint32_t colour);
uint32_t Draw_GetColour();
uint32_t Draw_GetDefaultColour();

// ---- Draw alpha ----
// Stores alpha clamped to 0..1, times 255, truncated; the draw colour's top byte follows it.
void Draw_SetAlpha(float alpha);
// The draw alpha byte / 255 (1 at start).
float Draw_GetAlpha();

// ---- Corner ids ----
void Draw_SetCornerIds(bool on);
bool Draw_GetCornerIds();  // off at start

// ---- Corner colours ----
// alpha x 255 truncated toward zero, limited to 0..255.
uint8_t Draw_AlphaByteTruncated(float alpha);
// alpha x 255 limited to 0..255, then rounded to the nearest integer (halves to even).
uint8_t Draw_AlphaByteRounded(float alpha);
// Replaces the corner-number bits (bit 0 and bit 16) of the four words c[0..3] (top-left,
// top-right, bottom-right, bottom-left) by their corner number: 0, bit 0, bit 16, both.
void Draw_SetCornerBits(uint32_t c[4]);
// Four words for the corners top-left, top-right, bottom-right, bottom-left: the colour's low
// 24 bits with the truncated alpha byte, with corner bits while corner ids are on. The words
// stay valid until the next call.
const uint32_t* Draw_GetVertexColours(uint32_t colour, float alpha);
