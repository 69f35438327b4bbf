// Clearing the bound render targets, and reading pixels back from textures and writing them in.
// Read-back rectangles are clipped to the texture; pixels outside it read as zero. Main thread
// only.
#pragma once

#include <cstdint>

struct GRTexture;

// Clears the bound colour targets (flag 1) and depth and stencil (flag 2). A clear of the whole
// target uses the device's clear; a viewport smaller than the target is cleared by drawing, so
// only the viewport changes (and, with flag 2, takes the given depth). Nothing without a device.
// 'colour' is 0xAABBGGRR.
void GR_D3D_Clear(uint32_t colour, float depth, int32_t flags);
// A new block of w x h RGBA pixels (rows top first) holding the rectangle at (x, y), pixels
// outside the texture 0; null when the rectangle misses the texture or the device fails. The
// caller frees it with MemoryManager::Free.
uint8_t* GR_Texture_ReadPixels(GRTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
uint8_t* GR_Texture_ReadPixelsRect(GRTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
// The same from the screen texture, after drawing what the batch holds.
uint8_t* GR_Screen_ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h);
// Writes rows of w RGBA pixels into the rectangle at (x, y), clipped to the texture.
void GR_Texture_WritePixels(const uint8_t* pixels, GRTexture* texture, int32_t x, int32_t y,
                            int32_t w, int32_t h);
