// The buffer handle table (see the header).
#include "data/buffer_table.h"

#include <vector>

#include "data/buffer_builtins.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"
#include "vm/errors.h"

namespace {

// Scripts hold buffers as integer handles that index a growing vector of slots. Creation runs in
// two locked steps with the lock released between them: one reserves a slot, the next stores the
// finished buffer there or gives the slot back. The reserved flag bridges that gap, so a second
// creator cannot be handed the same index. Lookups, writes and single deletes index the vector
// without taking the lock.
struct BufferSlot {
  std::unique_ptr<IBuffer> buffer;
  bool reserved = false;
};

std::vector<BufferSlot> g_Buffers;
Mutex* g_pBufferAllocMutex = nullptr;

Mutex& AllocLock() { return *Mutex::Init(&g_pBufferAllocMutex, "Buffer_Alloc"); }

// Reserves the first empty slot, growing the table to 32 slots or double when none is empty.
int32_t AllocSlot() {
  MutexLock lock(AllocLock());
  for (size_t i = 0; i < g_Buffers.size(); ++i) {
    if (g_Buffers[i].buffer == nullptr && !g_Buffers[i].reserved) {
      g_Buffers[i].reserved = true;
      return static_cast<int32_t>(i);
    }
  }
  const size_t first = g_Buffers.size();
  // With 32 full slots the table grows to 64 and handle 32 is returned. Growth moves the slots, so
  // a BufferSlot reference must not be kept across it; the buffers themselves stay at their
  // addresses.
  g_Buffers.resize(first == 0 ? 32 : first * 2);
  g_Buffers[first].reserved = true;
  return static_cast<int32_t>(first);
}

// Fills a reserved slot, or releases it when 'buffer' is null or holds no block of its size.
int32_t StoreInSlot(int32_t slot, std::unique_ptr<IBuffer> buffer) {
  MutexLock lock(AllocLock());
  BufferSlot& s = g_Buffers[static_cast<size_t>(slot)];
  // Cleared before the null test so that a failed creation also frees the slot for reuse.
  s.reserved = false;
  if (buffer == nullptr) return -1;
  s.buffer = std::move(buffer);
  return slot;
}

std::unique_ptr<IBuffer> MakeBuffer(int32_t size, int32_t type, int32_t alignment) {
  std::unique_ptr<IBuffer> b;
  if (type == kBufferFast) {
    b = std::make_unique<Buffer_Fast>(size, type, alignment);
  } else {
    b = std::make_unique<Buffer_Standard>(size, type, alignment);
  }
  if (b->data == nullptr) return nullptr;  // the block could not be allocated
  return b;
}

// Relies on kBufferFixed and kBufferVBuffer being the lowest and highest type values.
bool IsKnownType(int32_t type) { return type >= kBufferFixed && type <= kBufferVBuffer; }

}  // namespace

void Buffer_Init() {
  Mutex::Init(&g_pBufferAllocMutex, "Buffer_Alloc");
  Buffer_RegisterBuiltins();
}

void Buffer_Fini() {
  MutexLock lock(AllocLock());
  for (BufferSlot& s : g_Buffers) s.buffer.reset();
  // The size falls back to 0, so the next creation starts again at 32 slots.
  g_Buffers.clear();
}

int32_t BufferCreate(int32_t size, int32_t type, int32_t alignment) {
  if (!IsKnownType(type)) {
    ReportErrorText("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
    return -1;
  }
  std::unique_ptr<IBuffer> b = MakeBuffer(size, type, alignment);
  if (b == nullptr) return -1;
  // The slot is reserved after the buffer exists, so a failed allocation never touches the table.
  return StoreInSlot(AllocSlot(), std::move(b));
}

int32_t BufferCreateFromData(uint8_t* block, int32_t size, bool owns, int32_t type, int32_t alignment) {
  std::unique_ptr<IBuffer> b;
  if (type == kBufferFast) {
    b = MakeBuffer(size, type, alignment);
    if (b != nullptr) b->WriteArray(kBufferU8, block, size);
    // Must follow the copy above; an owned block is freed even when no buffer could be made.
    if (owns) MemoryManager::Free(block);
  } else {
    b = std::make_unique<Buffer_Standard>(block, size, type, alignment, owns);
    // A null block is accepted when size is 0, whereas MakeBuffer refuses null data at any size.
    if (b->data == nullptr && size > 0) b.reset();
  }
  if (b == nullptr) return -1;
  b->used = b->size;
  return StoreInSlot(AllocSlot(), std::move(b));
}

int32_t BufferTable_Add(std::unique_ptr<IBuffer> buffer) {
  return StoreInSlot(AllocSlot(), std::move(buffer));
}

IBuffer* BufferGet(int32_t handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= g_Buffers.size()) return nullptr;
  return g_Buffers[static_cast<size_t>(handle)].buffer.get();
}

void BufferDeleteAt(int32_t handle) {
  if (BufferGet(handle) == nullptr) return;
  // Moving the buffer out empties the slot first; the buffer is destroyed on return, when its
  // handle already gives null.
  std::unique_ptr<IBuffer> dying = std::move(g_Buffers[static_cast<size_t>(handle)].buffer);
}

bool BufferTable_Delete(int32_t handle) {
  if (BufferGet(handle) == nullptr) return false;
  BufferDeleteAt(handle);
  return true;
}

int32_t Buffer_CountLive(int32_t* capacity) {
  int32_t live = 0;
  for (const BufferSlot& s : g_Buffers) live += s.buffer != nullptr ? 1 : 0;
  // Capacity includes empty and reserved slots: after one creation in a fresh table, live is 1 and
  // capacity 32.
  if (capacity != nullptr) *capacity = static_cast<int32_t>(g_Buffers.size());
  return live;
}

int32_t BufferWriteRawByIndex(int32_t handle, const uint8_t* bytes, int32_t length) {
  IBuffer* b = BufferGet(handle);
  if (b == nullptr) {
    ReportError("Illegal Buffer Index %d", handle);
    return -1;
  }
  // Elements are written as kBufferU8, so length counts bytes.
  return static_cast<int32_t>(b->WriteArray(kBufferU8, bytes, length));
}

int32_t BufferWriteValueByIndex(int32_t handle, int32_t type, const RValue* value) {
  IBuffer* b = BufferGet(handle);
  if (b == nullptr) {
    ReportError("Illegal Buffer Index %d", handle);
    return -1;
  }
  return static_cast<int32_t>(b->Write(type, value));
}
