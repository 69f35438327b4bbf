// The SPRT chunk of the data file: the game's sprites, loaded into the sprite list at indices 0
// to n - 1. A corrupt entry (a count or offset that leaves its chunk or the file, a negative
// count) fails the whole load with a message naming the entry; nothing is allocated from a count
// before it is checked against the bytes that must hold it. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/chunk_reader.h"

class CSprite;

// Loads the chunk into the sprite list. 'version2': the game's header marks major version 2 or
// later (frame speeds, sequences and nine-slice records are stored). False with 'error' set, and
// the list emptied, when an entry is corrupt.
bool SPRT_Load(const GameChunk& chunk, bool version2, std::string* error);
// Fills 'sprite' from the entry at 'entryOffset' (from the image start); the entry and its body
// must end before 'chunkEnd'. False with 'error' naming what was wrong.
bool CSprite_LoadFromChunk(CSprite& sprite, const uint8_t* image, uint64_t imageSize,
                           uint64_t chunkEnd, uint32_t entryOffset, bool version2,
                           std::string* error);
