// The font table: fonts named by index, each with its resource name. FONT records take the
// indices of their records; fonts added at run time are appended (never into a deleted slot, so an
// index is never reissued during a game) and named "__newfont<index>". A null slot is a deleted or
// empty font. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/chunk_reader.h"

class CFontKX;

// ---- Game life ----
// Chunk pass start: starts FreeType (a failure is printed, loading goes on) and empties the table.
void Font_Init();
// Reads the FONT chunk; 'bytecodeVersion' picks the record layout (17 and later: float size and
// ascender words). A record, name, page entry or glyph that leaves the chunk or file fails the
// load (false, 'error' names the record) and leaves the table empty.
bool Font_LoadChunk(const GameChunk& chunk, int32_t bytecodeVersion, std::string* error);
// Shut-down: releases every font's texture, then empties the table.
void Font_Shutdown();

// ---- Lookup ----
CFontKX* Font_Get(int32_t index);        // null outside the table or for an empty slot
bool Font_Exists(int32_t index);
const char* Font_GetName(int32_t index); // "<undefined>" for no font
int32_t Font_FindByName(const char* name);  // the lowest live index of exactly 'name', else -1
int32_t Font_CountLive();
int32_t Font_Count();                    // slots, live or not

// ---- Run-time fonts ----
// Appends 'font' when it is valid: the new index, named "__newfont<index>"; otherwise destroys
// it and gives -1. The TrueType and sprite constructions go through here.
int32_t Font_AddFont(std::unique_ptr<CFontKX> font);
int32_t Font_AddFromSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddFromSpriteExt(int32_t sprite, const char* chars, bool proportional,
                              int32_t separation);
bool Font_Delete(int32_t index);
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional,
                        int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* chars, bool proportional,
                           int32_t separation);

// ---- Settings of the font system ----
// Anti-aliasing of fonts added from files (on at start).
void Font_SetAddAA(bool on);
bool Font_GetAddAA();

// The FreeType library handle made by Font_Init (null when it failed).
struct FT_LibraryRec_;
FT_LibraryRec_* Font_FreeTypeLibrary();
