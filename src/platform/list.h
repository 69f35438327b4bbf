// List: a growable array of items (pointers or 32-bit integers) in one memory-manager block.
// It starts with room for 32 items and doubles when a push finds it full; new room is zeroed.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/memory_manager.h"

template <typename T>
class List {
  static_assert(std::is_trivially_copyable_v<T>, "items are moved as bytes when the list grows");

 public:
  static constexpr uint32_t kInitialCapacity = 32;

  explicit List(uint32_t initialCapacity = kInitialCapacity) {
    if (initialCapacity == 0) return;
    items = static_cast<T*>(
        MemoryManager::Alloc(uint64_t{initialCapacity} * sizeof(T), __FILE__, __LINE__, true));
    if (items != nullptr) capacity = initialCapacity;
  }
  ~List() { MemoryManager::Free(items); }
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  // Appends 'item' at index Count(). False when the list was full and could not grow.
  bool Push(const T& item) {
    if (!GrowIfFull()) return false;
    items[count++] = item;
    return true;
  }

  // The index of the first item equal to 'item', appending it when absent; -1 when it was
  // absent and the list could not grow.
  int64_t IndexOfOrAdd(const T& item) {
    if (!GrowIfFull()) return IndexOf(item);
    int64_t found = IndexOf(item);
    if (found >= 0) return found;
    items[count] = item;
    return count++;
  }

  // The index of the first item equal to 'item', or -1.
  int64_t IndexOf(const T& item) const {
    for (uint32_t i = 0; i < count; ++i) {
      if (items[i] == item) return i;
    }
    return -1;
  }

  // Forgets every item; the capacity stays.
  void Clear() { count = 0; }

  uint32_t Count() const { return count; }
  uint32_t Capacity() const { return capacity; }
  T* Items() { return items; }
  T& operator[](uint32_t i) {
    assert(i < count);
    return items[i];
  }
  const T& operator[](uint32_t i) const {
    assert(i < count);
    return items[i];
  }

 private:
  // Doubles the block when it is full (or makes the first one). False when that fails.
  bool GrowIfFull() {
    if (count < capacity) return true;
    uint64_t grown = capacity == 0 ? kInitialCapacity : uint64_t{capacity} * 2;
    if (grown > UINT32_MAX) return false;
    void* p = MemoryManager::ReAlloc(items, grown * sizeof(T), __FILE__, __LINE__);
    if (p == nullptr) return false;
    items = static_cast<T*>(p);
    std::memset(static_cast<void*>(items + capacity), 0, (grown - capacity) * sizeof(T));
    capacity = static_cast<uint32_t>(grown);
    return true;
  }

  // Field order as other modules expect to find it.
  T* items = nullptr;
  uint32_t capacity = 0;
  uint32_t count = 0;
};

// The index of 'item' in 'list', appending it when absent (-1 when that failed).
template <typename T>
int64_t PointerList_IndexOfOrAdd(List<T>* list, const T& item) {
  return list->IndexOfOrAdd(item);
}
