// Shared by the texture files only: reading a texture's pixels out of its blob when its device
// objects are made.
#pragma once

#include <cstdint>
#include <vector>

struct GRTexture;

// The pixels of a texture made from a blob, rows top first, width x height pixels of the
// texture's format packed without padding (so 2 bytes a pixel for format 11) into 'out'. False,
// and 'out' empty, when the blob doesn't hold them. A decoded image sets the texture's size to
// the one it came out at (a PNG may be reduced by the texture global scale).
bool TextureBlob_ReadPixels(GRTexture* t, std::vector<uint32_t>* out);
