// Slot allocation for the object table. A new slot comes from the free-index stack, then from
// forward scans that skip the protected range of a running cycle; the table grows by half when
// fewer slots than the live count remain outside that range.
#include "value/gc_slot_table.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

GCSlotTable g_GCSlotTable;

namespace {

constexpr int64_t kMinTableCapacity = 64;
constexpr int64_t kMaxTableCapacity = INT32_MAX;

}  // namespace

void GCMappedBlock_Grow(void** block, size_t* mappedBytes, size_t bytes) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  bytes = (bytes + page - 1) / page * page;
  if (bytes <= *mappedBytes) return;
  constexpr int kProtection = PROT_READ | PROT_WRITE;
  void* made = *block == nullptr
                   ? mmap(nullptr, bytes, kProtection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                   : mremap(*block, *mappedBytes, bytes, MREMAP_MAYMOVE);
  if (made == MAP_FAILED) throw std::bad_alloc();
  *block = made;
  *mappedBytes = bytes;
}

void GCMappedBlock_Release(void* block, size_t mappedBytes) {
  if (block != nullptr) munmap(block, mappedBytes);
}

void GCSlotTable::Grow(int32_t protectedWidth) {
  int64_t cap = Capacity();
  int64_t next = (cap + protectedWidth) * 3 / 2;
  // The plain formula would not grow a tiny table (0 or 1 slots) at all.
  next = std::max({next, cap + 1, kMinTableCapacity});
  next = std::min(next, kMaxTableCapacity);
  assert(next > cap);
  slots.Grow(static_cast<size_t>(next));  // new slots null
  // Indices an earlier growth added and nothing took go onto the stack where they stand, so the
  // new ones can take their place above everything.
  if (freshNext < freshEnd) {
    std::vector<int32_t> rest;
    for (int32_t i = freshEnd - 1; i >= freshNext; --i) rest.push_back(i);
    freeIndices.InsertAt(freshBase, rest.data(), rest.size());
  }
  // Room for every index to be freed, so that Remove never allocates; reserved, not written (the
  // stack's pages are made resident only as indices are pushed).
  freeIndices.reserve(static_cast<size_t>(next));
  freshBase = freeIndices.size();
  freshNext = static_cast<int32_t>(cap);
  freshEnd = static_cast<int32_t>(next);
}

bool GCSlotTable::PopFree(int32_t* index) {
  if (freeIndices.size() <= freshBase && freshNext < freshEnd) {
    *index = freshNext++;
    return true;
  }
  if (freeIndices.empty()) return false;
  *index = freeIndices.back();
  freeIndices.pop_back();
  return true;
}

// First empty slot among 'count' slots starting at 'from', wrapping at the capacity; -1 if none.
int32_t GCSlotTable::ScanEmpty(int32_t from, int32_t count) const {
  int32_t cap = Capacity();
  if (cap == 0) return -1;
  int32_t i = from >= cap ? 0 : from;
  for (int32_t n = 0; n < count; ++n) {
    if (slots[static_cast<size_t>(i)] == nullptr) return i;
    if (++i == cap) i = 0;
  }
  return -1;
}

int32_t GCSlotTable::Add(QBObjectBase* object, int32_t lo, int32_t hi) {
  if (hi <= lo) lo = hi = 0;
  int32_t d = hi - lo;
  if (liveCount >= Capacity() - d) Grow(d);

  int32_t found = -1;
  int32_t i = 0;
  while (found < 0 && PopFree(&i)) {
    bool inRange = i >= lo && i < hi;
    if (!inRange && i < Capacity() && slots[static_cast<size_t>(i)] == nullptr) found = i;
  }
  int32_t cap = Capacity();
  if (found < 0) {
    int32_t end = std::min(cap, lo);
    if (scanStart < end) found = ScanEmpty(scanStart, end - scanStart);
  }
  if (found < 0) {
    int32_t from = std::max(scanStart, hi);
    int32_t count = cap + hi - from - d;
    if (count > 0) found = ScanEmpty(from, count);
  }
  if (found < 0) {
    int32_t end = std::min(cap, scanStart);
    if (hi < end) found = ScanEmpty(hi, end - hi);
  }
  if (found < 0) {
    // Unreachable while the live count is below the slots outside the range; grow to be sure.
    Grow(d);
    return Add(object, lo, hi);
  }
  return Take(found, object);
}

void GCSlotTable::Remove(int32_t index) {
  assert(index >= 0 && index < Capacity() && slots[static_cast<size_t>(index)] != nullptr);
  slots[static_cast<size_t>(index)] = nullptr;
  freeIndices.push_back(index);
  if (index < scanStart) scanStart = index;
  --liveCount;
}

void GCSlotTable::Reset() {
  // Released, not only cleared: a later growth within a kept block would find old pointers
  // where it expects the block's zero bytes.
  slots.Release();
  freeIndices.Release();
  freshNext = freshEnd = 0;
  freshBase = 0;
  liveCount = 0;
  scanStart = 0;
}
