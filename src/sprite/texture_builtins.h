// texture_prefetch, texture_flush and texture_is_ready on one texture or a texture group,
// texturegroup_get_textures / _sprites / _fonts / _tilesets, and texture_debug_messages.
// Main thread only.
#pragma once

#include <cstdint>

// Registers every handler of the group above under its name.
void Texture_RegisterGroupBuiltins();
// The name of the first texture group listing texture-table index 'index', or null (for the
// renderer's texture log lines).
const char* Texture_GroupNameOf(int32_t index);
