// Drawing one frame of a vector sprite: placed objects in order, clip masks built in the stencil
// buffer (each mask hides what follows outside its shape up to its clip depth, and is drawn a
// second time with decrement to clear it), shape vertices transformed on the CPU, colour
// transforms applied per vertex, solid, gradient and bitmap fills. Every render and sampler state
// changed is restored before returning. Main thread only.
#pragma once

#include <cstdint>

class CSprite;

// The largest vertex count of one subshape part.
constexpr int32_t kVectorMaxSubshapeVerts = 65536;

// Draws frame 'frame' (wrapped by the frame count) with the origin at (xOrigin, yOrigin) placed
// at (x, y), scaled, rotated by 'angle' degrees, with the draw colour and alpha 0..1. Nothing for
// a sprite without vector data or frames. With 'antiAlias' every fill and line outline but a
// clip mask's gets its fringe, 'aaLevel' (0..1) pixels wide on screen.
void VectorSprite_Draw(const CSprite& sprite, int32_t frame, float xOrigin, float yOrigin, float x,
                       float y, float xscale, float yscale, float angle, uint32_t colour,
                       float alpha, bool antiAlias = false, float aaLevel = 1.0f);
// Copies of frame 'frame' over the area (left, top, width, height) at the sprite's origin and the
// given scales: columns when 'htiled' (else one at x), rows when 'vtiled' (else one at y). Nothing
// for a scale or a tile size of 0; at most kVectorMaxTiles copies.
constexpr int64_t kVectorMaxTiles = 1 << 20;
void VectorSprite_DrawTiled(const CSprite& sprite, int32_t frame, float x, float y, float xscale,
                            float yscale, bool htiled, bool vtiled, float areaLeft, float areaTop,
                            float areaWidth, float areaHeight, uint32_t colour, float alpha,
                            bool antiAlias = false, float aaLevel = 1.0f);
