// Memory figures over glibc's heap statistics, less what the memory manager's pools hold free.
#include "platform/memory_usage.h"

#include <malloc.h>

#include "platform/memory_manager.h"

// The heap's used bytes include the pool chunks, so the free cells in them are taken back out.
void Debug_GetMemoryUsage(uint32_t* inUse, uint64_t* other) {
  const struct mallinfo2 info = mallinfo2();
  const uint64_t used = uint64_t{info.uordblks} + info.hblkhd;
  const int64_t binTotal = MemoryManager::GetBinTotal();
  const uint64_t bins = binTotal > 0 ? static_cast<uint64_t>(binTotal) : 0;
  if (inUse != nullptr) *inUse = static_cast<uint32_t>(used > bins ? used - bins : 0);
  if (other != nullptr) *other = bins;
}
