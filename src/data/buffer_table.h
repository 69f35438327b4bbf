// The script's byte buffers by index: the least of the buffer table that built-ins handing a
// buffer to the script need (a buffer is added, looked up and deleted). The buffer module's own
// built-ins take this table over.
#pragma once

#include <cstdint>
#include <memory>

#include "data/ibuffer.h"

// Stores the buffer in the first free slot; its index.
int32_t BufferTable_Add(std::unique_ptr<IBuffer> buffer);
IBuffer* BufferTable_Get(int32_t index);  // null when the index names no buffer
bool BufferTable_Delete(int32_t index);   // false when the index names no buffer
void BufferTable_Clear();
