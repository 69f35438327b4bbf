// GCSlotTable: the object table. Every collectable object sits in exactly one slot and its table
// index is that slot. While a cycle runs, indices in its protected range [lo, hi) are never handed
// out, so the cycle's sweep, which walks only that range, cannot see an object made after it began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

class QBObjectBase;

// The table's allocator: blocks from calloc (a large one comes as fresh zero pages, untouched),
// and growth's new slots are left as calloc made them, null, rather than written. So the room a
// growth adds costs no resident memory until objects take it, and the old slots are the only
// ones a growth copies.
template <class T>
struct ZeroedSlotAllocator {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  using value_type = T;
  ZeroedSlotAllocator() = default;
  template <class U>
  explicit ZeroedSlotAllocator(const ZeroedSlotAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  // Default insertion keeps the block's zero bytes: a slot comes out null.
  template <class U>
  void construct(U*) {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  bool operator==(const ZeroedSlotAllocator&) const = default;
};

struct GCSlotTable {
  std::vector<QBObjectBase*, ZeroedSlotAllocator<QBObjectBase*>> slots;  // size() is the capacity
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
