// What the script values hold of memory, counted as the blocks they were handed: the memory
// manager's pool cells and heap blocks in use, with the 1 MiB chunks that the object-record pool
// and the value-cell pool carve counted by the cells handed out of them rather than whole. The
// difference of two readings is what the objects made in between cost, slack of the chunks aside.
#pragma once

#include <cstdint>

// Bytes in use: memory-manager pool cells and heap blocks, less the chunks of the record and
// value-cell pools, plus the record cells and value cells handed out of those chunks.
int64_t ValueMemory_BytesInUse();
