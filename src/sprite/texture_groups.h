// The TGIN chunk: texture groups, the sets of textures, sprites, fonts and tile sets the tool
// packed together, so that scripts can flush, fetch and list them by group. A group's texture
// list is its own (the file's texture entry numbers, remapped to texture-table indices once the
// textures exist, then the atlas pages of its skeleton sprites); its other lists are read in
// place from the data file image, which outlives the table. Main thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/chunk_reader.h"

// A list of 32-bit ids read in place from the file image (which places it at any alignment).
struct FileIdList {
  const uint8_t* data = nullptr;  // the first id, just behind the list's count
  int32_t count = 0;
  int32_t operator[](int32_t i) const {
    int32_t v;
    std::memcpy(&v, data + 4 * static_cast<size_t>(i), 4);
    return v;
  }
};

struct TextureGroup {
  const char* name = nullptr;     // in the file image; null for offset 0
  std::vector<int32_t> textures;  // texture-table indices (file entry numbers until remapped)
  int32_t fileTextureCount = 0;   // the leading entries of 'textures' that came from the file
  FileIdList sprites;
  FileIdList skeletonSprites;
  FileIdList fonts;
  FileIdList tilesets;
};

// Reads the chunk and installs its groups in place of the previous ones. A version above 1 (as a
// signed number) is refused (false) and leaves the table as it was; a group, name or list lying
// outside the file fails the load (false, 'error' names it) and installs nothing.
bool TGIN_Load(const GameChunk& chunk, std::string* error = nullptr);
// Once the TXTR entries are textures: each file entry number of every group below the number of
// entries becomes the texture-table index 'textureIndices' gives for it; other values and the
// atlas pages stay as they are.
void TGIN_RemapTextures(std::span<const int32_t> textureIndices);
// Empties the table (chunk pass start, shut-down).
void TextureGroup_FreeAll();
// The group named exactly 'name' (case-sensitive); null for a null name or no match.
const TextureGroup* TextureGroup_FindByName(const char* name);
// The first group, in chunk order, whose texture list holds 'index'; null for none.
const TextureGroup* TextureGroup_FindByTexture(int32_t index);
// The number of groups.
int32_t TextureGroup_Count();
