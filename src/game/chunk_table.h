// The chunk table: one row for every chunk tag the chunk pass knows, naming the loader the pass
// hands that chunk to and the reset that empties its owner's table at the start of every pass.
// The rows are constant and stand in the order the tool writes chunks; the pass runs the resets
// in that order. A tag without a row is an unknown chunk.
#pragma once

#include <cstdint>
#include <span>

#include "platform/chunk_reader.h"

// A chunk-pass loader. It reports its own failures; the pass does not check the result.
using ChunkLoader = bool (*)(const GameChunk& chunk);

struct ChunkTableRow {
  uint32_t tag;
  ChunkLoader loader;  // null: nothing to load in the chunk pass (the header pass read it)
  void (*reset)();     // null: nothing to empty
};

// Every row, in table order.
std::span<const ChunkTableRow> ChunkTable_Rows();
// The row of 'tag', or null for a tag the pass does not know.
const ChunkTableRow* ChunkTable_Find(uint32_t tag);
