// GCSlotTable: the object table. Every collectable object sits in exactly one slot and its table
// index is that slot. While a cycle runs, indices in its protected range [lo, hi) are never handed
// out, so the cycle's sweep, which walks only that range, cannot see an object made after it began.
#pragma once

#include <cstdint>
#include <vector>

class QBObjectBase;

struct GCSlotTable {
  std::vector<QBObjectBase*> slots;  // size() is the capacity
  int32_t liveCount = 0;
  int32_t scanStart = 0;
  std::vector<int32_t> freeIndices;  // free-index stack; the top is back()

  int32_t Capacity() const { return static_cast<int32_t>(slots.size()); }

  // Stores 'object' in an empty slot outside [lo, hi) (hi <= lo: no protected range) and returns
  // the slot's index. Grows the table when it is full.
  int32_t Add(QBObjectBase* object, int32_t lo, int32_t hi);
  // Empties slot 'index' (which must hold an object) and makes it available again.
  void Remove(int32_t index);
  // Drops the free-index stack (after compaction moved objects; the scans find the holes).
  void ForgetFreeIndices() { freeIndices.clear(); }
  // Empties the table (shut-down and tests).
  void Reset();

 private:
  void Grow(int32_t protectedWidth);
  int32_t ScanEmpty(int32_t from, int32_t count) const;
};

// The one object table of the process.
extern GCSlotTable g_GCSlotTable;
