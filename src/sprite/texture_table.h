// The texture table as the loader needs it until the texture subsystem exists: TXTR entries are
// created into free slots and keep their blob (inside the data file image) with its flags; GPU
// upload and texture groups belong to that subsystem.
// Main thread only.
#pragma once

#include <cstdint>

struct TextureSlot {
  const uint8_t* blob = nullptr;  // in the image, null for none
  uint32_t blobSize = 0;
  bool flag0 = false;             // bit 0 of the TXTR entry's flags
  int32_t generatedMips = 0;      // 0: no generated mips
  bool used = false;
};

// Creates a texture from 'blob' (may be null) in a free slot and returns the slot index.
int32_t Texture_CreateFromBlob(const uint8_t* blob, uint32_t blobSize, bool flag0);
// Marks the texture of 'slot' as having 'count' generated mip levels.
void Texture_SetGeneratedMips(int32_t slot, int32_t count);
// The slot, or null outside the table or for a free slot.
const TextureSlot* Texture_Get(int32_t slot);
// Empties the table.
void Texture_ClearTable();
