// Loading a vector sprite from its vector data block (a vector SPRT entry's body or a ".qbs"
// file). The sprite owns the records and every texture made for them until
// Sprite_FreeVectorData (called by CSprite::Free).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSprite;
struct VectorData;
struct VectorObject;

// Reads the block into the sprite and sets its size, frame count, masks, box, origin and radius
// ('vector_from_file' set: the entry's box and origin stay unless it uses precise masks).
// False with the reason in 'error' for a missing or damaged block; the sprite keeps no vector
// data then.
bool Sprite_LoadVectorData(CSprite& sprite, const uint8_t* block, size_t size, int32_t xOrigin,
                           int32_t yOrigin, std::string* error);
// The pixels of a bitmap object that carries its own image (below format 8), by its bitmap type:
// JPEG (with the shared tables, or with a separate zlib alpha block), PNG, GIF, or the raw
// colour-mapped and 32-bit layouts. Sets the size (the decoder's for encoded types); false when
// the object has no image of its own or it does not decode.
bool VectorBitmap_Decode(const VectorData& data, const uint8_t* block, size_t size,
                         const VectorObject& object, std::vector<uint32_t>* pixels,
                         int32_t* width, int32_t* height);
// Frees the records and the ramp and bitmap textures made for them.
void Sprite_FreeVectorData(CSprite& sprite);
// Loads a ".qbs" vector file (through the sandbox) into the sprite, which keeps its name and
// index; false when the file is missing or its block is damaged.
bool Sprite_LoadVectorFile(CSprite& sprite, const char* path, int32_t xOrigin, int32_t yOrigin);
