// Slots of owned buffers; a deleted buffer's slot is reused by the next one added.
#include "data/buffer_table.h"

#include <vector>

namespace {

std::vector<std::unique_ptr<IBuffer>> g_BufferTable;

}  // namespace

int32_t BufferTable_Add(std::unique_ptr<IBuffer> buffer) {
  for (size_t i = 0; i < g_BufferTable.size(); ++i) {
    if (g_BufferTable[i] == nullptr) {
      g_BufferTable[i] = std::move(buffer);
      return static_cast<int32_t>(i);
    }
  }
  g_BufferTable.push_back(std::move(buffer));
  return static_cast<int32_t>(g_BufferTable.size() - 1);
}

IBuffer* BufferTable_Get(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_BufferTable.size()) return nullptr;
  return g_BufferTable[static_cast<size_t>(index)].get();
}

bool BufferTable_Delete(int32_t index) {
  if (BufferTable_Get(index) == nullptr) return false;
  g_BufferTable[static_cast<size_t>(index)].reset();
  return true;
}

void BufferTable_Clear() { g_BufferTable.clear(); }
