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

// Whether a quad of a whole w x h texture drawn at (0, 0) at its own size and depth 'depth', in
// opaque white, would give the bound target exactly the texture's pixels under the states now
// set: blending, alpha test, fog, lighting, depth and stencil tests off, every channel written,
// solid fill, stage 0 sampled nearest, no script shader, the viewport over the whole w x h
// target, and a world-view-projection that puts the quad's corners on the target's corners
// (w = 1) with its depth inside the depth range.
bool GR_Texture_DrawIsExactCopy(int32_t w, int32_t h, float depth);
// Copies every pixel of 'source' onto the bound render target when that is the only colour
// target bound and has the source's size and format, neither multisampled; the batch is flushed
// first. False, with nothing copied, otherwise or when the device does not copy.
bool GR_Texture_CopyOntoTarget(GRTexture* source);
