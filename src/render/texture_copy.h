// Copying a rectangle of one texture into the bound render target by drawing it as a textured
// quad, and the 2-D view over a rectangle the copy stands on. The view helper carries the name
// the drawing layers use for it and holds only what the copy needs. Main thread only.
#pragma once

#include <cstdint>

struct GRTexture;

// Sets the view to look at the centre of the rectangle (x, y, w, h), rotated by 'angle' degrees,
// and an orthographic projection over it with y growing downward, invalidating the cull
// rectangle after each. Nothing without a device.
void Graphics_SetViewDegrees(float x, float y, float w, float h, float angle);
// Draws the w x h rectangle at (sourceX, sourceY) of 'source' at (x, y) of the bound render
// target, which the caller has made 'destination' (its size sets the view). View, projection,
// world, viewport and scissor are as before afterwards. Nothing for a null texture or a source
// of size 0.
void GR_Texture_Copy(GRTexture* destination, int32_t x, int32_t y, GRTexture* source,
                     int32_t sourceX, int32_t sourceY, int32_t w, int32_t h);
