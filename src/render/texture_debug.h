// Log lines that tell when a texture of the texture table gets its device objects ("unpacked")
// and when it loses them ("flushed"), for finding out which textures a game keeps on the GPU.
// A level that a built-in sets switches them: 0 (at start) logs nothing, 1 logs the textures a
// texture group lists, 2 and above also those no group lists. Textures outside the table
// (index -1: surfaces, the default and screen textures) are never logged. Main thread only.
#pragma once

#include <cstdint>

struct GRTexture;

// The texture debug level (0 at start).
void Texture_SetDebugLevel(int32_t level);
int32_t Texture_GetDebugLevel();
// True while the level is not 0.
bool Texture_DebugMessagesOn();
// Writes "Texture unpacked - Group: ..." (device objects made) or "Texture flushed - Group: ..."
// (released) with the texture's group, index and size to the output console, as the level says.
void Texture_LogUnpacked(const GRTexture* t);
void Texture_LogFlushed(const GRTexture* t);
