// The loader's texture table.
#include "sprite/texture_table.h"

#include <cstddef>
#include <vector>

namespace {

std::vector<TextureSlot> g_slots;

}  // namespace

int32_t Texture_CreateFromBlob(const uint8_t* blob, uint32_t blobSize, bool flag0) {
  size_t slot = 0;
  while (slot < g_slots.size() && g_slots[slot].used) ++slot;
  if (slot == g_slots.size()) g_slots.emplace_back();
  g_slots[slot] = TextureSlot{blob, blobSize, flag0, 0, true};
  return static_cast<int32_t>(slot);
}

void Texture_SetGeneratedMips(int32_t slot, int32_t count) {
  if (slot >= 0 && static_cast<size_t>(slot) < g_slots.size()) g_slots[slot].generatedMips = count;
}

const TextureSlot* Texture_Get(int32_t slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= g_slots.size() || !g_slots[slot].used) return nullptr;
  return &g_slots[slot];
}

void Texture_ClearTable() { g_slots.clear(); }
