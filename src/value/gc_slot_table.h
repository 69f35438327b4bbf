// GCSlotTable: the object table. Every collectable object sits in exactly one slot and its table
// index is that slot. While a cycle runs, indices in its protected range [lo, hi) are never handed
// out, so the cycle's sweep, which walks only that range, cannot see an object made after it began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class QBObjectBase;

// The table's array of object pointers, in a private anonymous mapping of its own: fresh pages
// read as zero (null slots) and cost no resident memory until a slot on them is written, and a
// growth extends the mapping in place or moves its pages (mremap), so it neither copies the slots
// it had nor touches the ones it adds. (Copying into a new block faulted in every old slot's page
// again at every growth: half the page faults of a program making millions of objects.)
class GCSlotArray {
 public:
  GCSlotArray() = default;
  ~GCSlotArray() { Release(); }
  GCSlotArray(const GCSlotArray&) = delete;
  GCSlotArray& operator=(const GCSlotArray&) = delete;

  size_t size() const { return count; }
  QBObjectBase*& operator[](size_t i) { return items[i]; }
  QBObjectBase* operator[](size_t i) const { return items[i]; }
  QBObjectBase** begin() { return items; }
  QBObjectBase** end() { return items + count; }
  QBObjectBase* const* begin() const { return items; }
  QBObjectBase* const* end() const { return items + count; }
  bool operator==(const GCSlotArray& other) const {
    return count == other.count &&
           (count == 0 || std::memcmp(items, other.items, count * sizeof(QBObjectBase*)) == 0);
  }
  // 'n' slots (n >= size()): the old ones kept, the new ones null. Throws std::bad_alloc when
  // memory runs out, the array unchanged.
  void Grow(size_t n);
  // Unmaps the block: no slots.
  void Release();

 private:
  QBObjectBase** items = nullptr;
  size_t count = 0;
  size_t mappedBytes = 0;  // the mapping's length, whole pages
};

struct GCSlotTable {
  GCSlotArray slots;  // size() is the capacity
  int32_t liveCount = 0;
  int32_t scanStart = 0;
  // The free-index stack, the top last. The indices growth adds, [freshNext, freshEnd), stand on
  // it above its first 'freshBase' entries (those freed before the growth) and below the rest,
  // the lowest on top: they are handed out in that order without being written, so a table
  // grown for millions of objects keeps no list of their indices.
  std::vector<int32_t> freeIndices;
  int32_t freshNext = 0;
  int32_t freshEnd = 0;
  size_t freshBase = 0;

  int32_t Capacity() const { return static_cast<int32_t>(slots.size()); }

  // Stores 'object' in an empty slot outside [lo, hi) (hi <= lo: no protected range) and returns
  // the slot's index. Grows the table when it is full.
  int32_t Add(QBObjectBase* object, int32_t lo, int32_t hi);
  // Add with no protected range, its common case inline: the table has room and the top of the
  // free-index stack is an empty slot, which Add would take first.
  int32_t AddUnprotected(QBObjectBase* object) {
    if (liveCount < Capacity()) {
      if (freeIndices.size() <= freshBase && freshNext < freshEnd) {
        const int32_t i = freshNext;
        if (slots[static_cast<size_t>(i)] == nullptr) {
          ++freshNext;
          return Take(i, object);
        }
      } else if (!freeIndices.empty()) {
        const int32_t i = freeIndices.back();
        if (i >= 0 && i < Capacity() && slots[static_cast<size_t>(i)] == nullptr) {
          freeIndices.pop_back();
          return Take(i, object);
        }
      }
    }
    return Add(object, 0, 0);
  }
  // Empties slot 'index' (which must hold an object) and makes it available again.
  void Remove(int32_t index);
  // Drops the free-index stack (after compaction moved objects; the scans find the holes).
  void ForgetFreeIndices() {
    freeIndices.clear();
    freshNext = freshEnd = 0;
    freshBase = 0;
  }
  // Empties the table (shut-down and tests).
  void Reset();

 private:
  int32_t Take(int32_t i, QBObjectBase* object) {
    slots[static_cast<size_t>(i)] = object;
    ++liveCount;
    scanStart = i;
    return i;
  }
  // The top of the free-index stack, taken off; false when it is empty.
  bool PopFree(int32_t* index);
  void Grow(int32_t protectedWidth);
  int32_t ScanEmpty(int32_t from, int32_t count) const;
};

// The one object table of the process.
extern GCSlotTable g_GCSlotTable;
