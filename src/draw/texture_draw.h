// Drawing images as textured quads: a whole texture-table entry (the Texture_ operations, by
// table index) or a texture-page entry, a rectangle of a texture with crop offsets (the TPE_
// operations), each in the shapes plain, part, general, simple and tiled. Every quad goes
// straight into the vertex batch as vertices of the 24-byte textured format, z = the drawing
// depth; nothing is allocated, and sine and cosine are computed only for angles that turn the
// quad. No operation tests visibility: callers cull. Angles are in radians, counter-clockwise on
// screen. Colours are 0xAABBGGRR words; alpha is 0..1.
// Each returns false when the table index is bad or the page entry is null or names a bad
// index, and true otherwise (also when a part clips to nothing). Main thread, inside a frame.
#pragma once

#include <cstdint>

struct GRTexture;
struct TexturePageEntry;

// ---- Plain: scaled and turned about (x, y), the origin (xorig, yorig) in image pixels ----
// A texture of width or height 0 becomes an 8 x 8 one (entry rewritten) before drawing.
bool Texture_Draw(int32_t index, float xorig, float yorig, float x, float y, float xscale,
                  float yscale, float angle, uint32_t colour, float alpha);
// The trimmed image at its offsets inside the frame; a crop size of 0 becomes 1 in the entry.
bool TPE_Draw(TexturePageEntry* entry, float xorig, float yorig, float x, float y, float xscale,
              float yscale, float angle, uint32_t colour, float alpha);

// ---- Part: a rectangle of the image with its top-left at (x, y) ----
// A texel rectangle, not clipped.
bool Texture_DrawPart(int32_t index, float left, float top, float width, float height, float x,
                      float y, float xscale, float yscale, float angle, uint32_t colour,
                      float alpha);
// A rectangle of the untrimmed frame, clipped to the trimmed image.
bool TPE_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height,
                  float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                  float alpha);

// ---- General: a part with four corner colours (top-left, top-right, bottom-right, bottom-left)
bool Texture_DrawGeneral(int32_t index, float left, float top, float width, float height, float x,
                         float y, float xscale, float yscale, float angle, uint32_t c1,
                         uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
// The alpha byte is rounded, and corner ids apply to the four colours.
bool TPE_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height,
                     float x, float y, float xscale, float yscale, float angle, uint32_t c1,
                     uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

// ---- Stretched onto four points (top-left, top-right, bottom-right, bottom-left) ----
bool TPE_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3,
                 float y3, float x4, float y4, uint32_t colour, float alpha);

// ---- Simple: unscaled, white with the draw alpha, top-left at (x, y); no origin ----
bool Texture_DrawSimple(int32_t index, float x, float y);
bool TPE_DrawSimple(TexturePageEntry* entry, float x, float y);

// ---- Tiled: repeated across and/or down ----
// Whole-pixel tiles (the scaled size truncated) from x and y rounded, covering the area
// (areaX, areaY, areaW, areaH); one 4-vertex fan per tile, column by column. False when a
// scaled tile is under a pixel wide or high.
bool Texture_DrawTiled(int32_t index, float xorig, float yorig, float x, float y, float xscale,
                       float yscale, bool htiled, bool vtiled, float areaX, float areaY,
                       float areaW, float areaH, uint32_t colour, float alpha);
// Tiles of the scaled untrimmed frame covering the cull rectangle (the area arguments are not
// used), row by row, many quads per batch request. Drawn once, untiled, when neither direction
// is tiled or when a newer-behaviour game views through a 3-D camera. False for a scale below
// 0.0001 or an entry whose untrimmed frame has no size.
bool TPE_DrawTiled(TexturePageEntry* entry, float xorig, float yorig, float x, float y,
                   float xscale, float yscale, bool htiled, bool vtiled, float areaX,
                   float areaY, float areaW, float areaH, uint32_t colour, float alpha);

// ---- Any GPU texture: the given corners with the texture rectangle (uL, vT)..(uR, vB) ----
void Texture_DrawQuad(GRTexture* texture, float x1, float y1, float x2, float y2, float x3,
                      float y3, float x4, float y4, float uL, float vT, float uR, float vB,
                      uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4);
