// What the data file's passes share with the chunk table's loaders, inside the game layer.
#pragma once

#include <cstdint>

#include "platform/chunk_reader.h"

// Reports a load failure in the data file's structure ("Error on load\nData file: ..."); with
// errors suppressed the report returns and the caller stops.
void GameFile_LoadError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Keeps a chunk that holds a u32 count and that many u32 words: its payload and its count. False
// (reported) when the words run past the chunk.
bool GameFile_KeepCountedTable(const GameChunk& c, const char* name, const uint8_t** payload,
                               uint32_t* count);
// The stand-in loader of subsystems that have none yet: records tag, place and size (see
// GameFile_RecordedChunks).
bool GameFile_RecordChunk(const GameChunk& chunk);
