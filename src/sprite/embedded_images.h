// The EMBI chunk: named images of the data file, each a texture-page entry that the game
// supplies in place of one of the program's own images (the particle shapes look theirs up here
// by name). Entries point into the data file image, which outlives the table; a name or page
// whose file offset is 0 is null. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/chunk_reader.h"

struct TexturePageEntry;

struct EmbeddedImage {
  const char* name = nullptr;        // in the file image; null for offset 0
  TexturePageEntry* page = nullptr;  // a TPAG item in the file image; null for offset 0
};

// Reads the chunk and installs its table in place of the previous one. Version 1 only: another
// version is refused (false) and leaves the table as it was. An entry whose name or page lies
// outside the file fails the load (false, 'error' names the entry) and installs nothing.
bool EMBI_Load(const GameChunk& chunk, std::string* error = nullptr);
// Empties the table (chunk pass start, shut-down).
void EmbeddedImage_FreeAll();
// The first entry whose name equals 'name' (or, with 'substring', contains it); null for a null
// name or no match.
const EmbeddedImage* EmbeddedImage_FindByName(const char* name, bool substring);
// The number of entries.
int32_t EmbeddedImage_Count();
