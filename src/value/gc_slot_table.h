// GCSlotTable: the object table. Every collectable object sits in exactly one slot and its table
// index is that slot. While a cycle runs, indices in its protected range [lo, hi) are never handed
// out, so the cycle's sweep, which walks only that range, cannot see an object made after it began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class QBObjectBase;

// An array in a private anonymous mapping of its own: fresh pages read as zero and cost no
// resident memory until an element on them is written, and a growth extends the mapping in place
// or moves its pages (mremap), so it neither copies the elements it had nor touches the ones it
// adds. The table's slots live in one (copying into a new block faulted in every old slot's page
// again at every growth: half the page faults of a program making millions of objects), and so
// does its free-index stack, whose room for every index is reserved at each growth without being
// written.
// The mapping behind a GCMappedArray: '*block' of '*mappedBytes' grown to hold 'bytes' (made when
// null; throws std::bad_alloc, nothing changed, when memory runs out), and its release.
void GCMappedBlock_Grow(void** block, size_t* mappedBytes, size_t bytes);
void GCMappedBlock_Release(void* block, size_t mappedBytes);

template <typename T>
class GCMappedArray {
 public:
  GCMappedArray() = default;
  ~GCMappedArray() { Release(); }
  GCMappedArray(const GCMappedArray&) = delete;
  GCMappedArray& operator=(const GCMappedArray&) = delete;

  size_t size() const { return count; }
  T& operator[](size_t i) { return items[i]; }
  T operator[](size_t i) const { return items[i]; }
  T* begin() { return items; }
  T* end() { return items + count; }
  const T* begin() const { return items; }
  const T* end() const { return items + count; }
  bool operator==(const GCMappedArray& other) const {
    return count == other.count &&
           (count == 0 || std::memcmp(items, other.items, count * sizeof(T)) == 0);
  }
  // 'n' elements (n >= size()): the old ones kept, the new ones zero. Throws std::bad_alloc
  // when memory runs out, the array unchanged.
  void Grow(size_t n) {
    if (n <= count) return;
    void* block = items;
    GCMappedBlock_Grow(&block, &mappedBytes, n * sizeof(T));
    items = static_cast<T*>(block);
    count = n;
  }
  // Unmaps the block: no elements.
  void Release() {
    GCMappedBlock_Release(items, mappedBytes);
    items = nullptr;
    count = 0;
    mappedBytes = 0;
  }

 private:
  T* items = nullptr;
  size_t count = 0;
  size_t mappedBytes = 0;  // the mapping's length, whole pages
};

// The object table's array of object pointers (null: an empty slot).
using GCSlotArray = GCMappedArray<QBObjectBase*>;

// The free-index stack: the top last. Its room is reserved in whole pages that are written only
// as indices are pushed, so reserving room for every index of a grown table costs no memory
// until the indices are freed.
class GCIndexStack {
 public:
  size_t size() const { return used; }
  bool empty() const { return used == 0; }
  int32_t back() const { return room[used - 1]; }
  void pop_back() { --used; }
  // Throws std::bad_alloc when the stack is full and cannot grow (never past reserve()'s room).
  void push_back(int32_t index) {
    if (used == room.size()) [[unlikely]] room.Grow(used < 16 ? 16 : used * 2);
    room[used++] = index;
  }
  // Room for 'n' indices in all, reserved without writing.
  void reserve(size_t n) {
    if (n > room.size()) room.Grow(n);
  }
  // Inserts 'n' indices from 'from' before position 'at' (at most size()).
  void InsertAt(size_t at, const int32_t* from, size_t n) {
    reserve(used + n);
    std::memmove(&room[at + n], &room[at], (used - at) * sizeof(int32_t));
    std::memcpy(&room[at], from, n * sizeof(int32_t));
    used += n;
  }
  void clear() { used = 0; }
  // The indices from the bottom up, and the end of the room reserved.
  const int32_t* begin() const { return room.begin(); }
  const int32_t* end() const { return room.begin() + used; }
  const int32_t* RoomEnd() const { return room.end(); }
  // clear() and the room unmapped.
  void Release() {
    room.Release();
    used = 0;
  }

 private:
  GCMappedArray<int32_t> room;
  size_t used = 0;
};

struct GCSlotTable {
  GCSlotArray slots;  // size() is the capacity
  int32_t liveCount = 0;
  int32_t scanStart = 0;
  // The free-index stack. The indices growth adds, [freshNext, freshEnd), stand on
  // it above its first 'freshBase' entries (those freed before the growth) and below the rest,
  // the lowest on top: they are handed out in that order without being written, so a table
  // grown for millions of objects keeps no list of their indices.
  GCIndexStack freeIndices;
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
