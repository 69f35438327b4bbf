// The table of images stored in the program: a 32-bit count, count pairs of 32-bit (size,
// offset from the block's start), then the images, each a texture blob. Images 1-14 are the
// particle shapes, 15 the debug overlay's font, 16 a further particle texture, 17 the start-up
// splash. The block and the overlay's glyph table are generated at build time
// (tools/make_program_images.cpp) and compiled into this library.
#pragma once

#include <cstdint>

struct GRTexture;

// ---- The generated data ----
// The block as built into the program, and its size in bytes.
extern const uint8_t kProgramImageBlock[];
extern const uint32_t kProgramImageBlockBytes;
// The overlay font's glyphs for characters 32..136 (index = character - 32): x, y, width (also
// the advance) and height in pixels on image 15, which is 256 x 128. Space is an advance only.
constexpr int32_t kOverlayFirstChar = 32;
constexpr int32_t kOverlayGlyphCount = 105;
extern const uint8_t Overlay_GlyphTable[kOverlayGlyphCount][4];

// ---- The installed table ----
// Installs the table (once, in early start-up) and sums the image sizes. The block is checked
// against its size: a count or an image that runs past it leaves the table empty, with a
// message on the runtime console.
void EmbeddedImage_SetTable(const uint8_t* block, uint32_t blockBytes);
// A GPU texture (not a table entry) of image n, or null for n outside the table.
GRTexture* EmbeddedImage_CreateTexture(int32_t n);
// True for a pointer from the block's start up to its start plus the total of the image sizes.
bool EmbeddedImage_Contains(const void* pointer);
