// The legacy global block of saved games: the global count, the global values, the flag count
// and the flags.
#pragma once

#include <cstdint>
#include <vector>

#include "value/rvalue.h"

class IBuffer;

// A global block read but not applied yet (it releases its values when it goes).
struct GlobalsLegacyBlock {
  GlobalsLegacyBlock() = default;
  GlobalsLegacyBlock(const GlobalsLegacyBlock&) = delete;
  GlobalsLegacyBlock& operator=(const GlobalsLegacyBlock&) = delete;
  ~GlobalsLegacyBlock();
  std::vector<RValue> values;
  std::vector<uint8_t> flags;
};

// Writes the block at the buffer's position.
void Globals_SaveLegacy(IBuffer* buffer);
// False ("Save game format has changed") when the global count differs or the block is bad;
// then nothing has changed.
bool Globals_LoadLegacy(IBuffer* buffer);
// The two halves of a load: the read checks the whole block and reports nothing (false, 'block'
// empty, when the count differs or the block is bad); the apply stores what was read.
bool Globals_ReadLegacy(IBuffer* buffer, GlobalsLegacyBlock* block);
void Globals_ApplyLegacy(GlobalsLegacyBlock* block);
