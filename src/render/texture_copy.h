// Copying a rectangle of one texture into the bound render target by drawing it as a textured
// quad, and the two drawing helpers the copy stands on: a 2-D view over a rectangle and one
// textured quad in the batch. The helpers carry the names the drawing layers use for them and
// hold only what the copy needs; they move up to those layers when they are built. Main thread
// only.
#pragma once

#include <cstdint>

struct GRTexture;

// Sets the view to look at the centre of the rectangle (x, y, w, h), rotated by 'angle' degrees,
// and an orthographic projection over it with y growing downward, invalidating the cull
// rectangle after each. Nothing without a device.
void Graphics_SetViewDegrees(float x, float y, float w, float h, float angle);
// Adds one quad of 'texture' to the batch as 6 vertices of the 24-byte textured format at depth 0:
// corners top-left, top-right, bottom-right, bottom-left with colours c1..c4, texture coordinates
// (uL, vT) at the top-left corner to (uR, vB) at the bottom-right one.
void Texture_DrawQuad(GRTexture* texture, float x1, float y1, float x2, float y2, float x3,
                      float y3, float x4, float y4, float uL, float vT, float uR, float vB,
                      uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4);
// Draws the w x h rectangle at (sourceX, sourceY) of 'source' at (x, y) of the bound render
// target, which the caller has made 'destination' (its size sets the view). View, projection,
// world, viewport and scissor are as before afterwards. Nothing for a null texture or a source
// of size 0.
void GR_Texture_Copy(GRTexture* destination, int32_t x, int32_t y, GRTexture* source,
                     int32_t sourceX, int32_t sourceY, int32_t w, int32_t h);
