// The language table of the LANG chunk: string ids and, per language, its name, its region and one
// translation per id. The first language becomes current. All texts point into the data file
// image; a missing text (offset 0) is null.
// Main thread only.
#pragma once

#include <cstdint>

struct GameChunk;

struct LanguageRecord {
  const char* name = nullptr;
  const char* region = nullptr;
  const char** translations = nullptr;  // entry j translates string id j; owned
};

struct LanguageTable {
  int32_t languageCount = 0;
  int32_t entryCount = 0;
  int32_t current = -1;              // -1 without a table
  const char** entryNames = nullptr;  // owned
  LanguageRecord* languages = nullptr;  // owned
};
extern LanguageTable g_Language;

// Fills the table. A chunk without languages or entries leaves no table (current -1); a chunk
// whose tables or texts run past the image is refused the same way, with a runtime-console line.
bool Language_Load(const GameChunk& chunk);
// Frees the table (restart, tests).
void Language_Free();
