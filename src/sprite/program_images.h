// The table of images stored in the program: a 32-bit count, count pairs of 32-bit (size,
// offset from the block's start), then the images, each a texture blob. Image 15 is the debug
// overlay's font, image 17 the start-up splash.
#pragma once

#include <cstdint>

struct GRTexture;

// Installs the table (once, in early start-up) and sums the image sizes.
void EmbeddedImage_SetTable(const uint8_t* block);
// A GPU texture (not a table entry) of image n, or null for n outside the table.
GRTexture* EmbeddedImage_CreateTexture(int32_t n);
// True for a pointer inside the table's images.
bool EmbeddedImage_Contains(const void* pointer);
