// The array templates:
// - cArray<T*>: a counted array of pointers whose element delete is virtual, so an owning
//   variant destroys (cOwningArrayDelete) or frees (cOwningArrayFree) the elements it drops;
//   the base class only clears the slot.
// - cARRAY_MEMORY<T*>: pointers to memory blocks; emptying it frees the blocks that are heap
//   blocks of the memory manager and leaves pool cells and foreign memory (such as pointers
//   into the loaded game data) alone.
// - cARRAY_STRUCTURE<T>: a length and a block of plain elements.
// Every item block comes from the memory manager; new slots always start zeroed.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/memory_manager.h"

template <typename T>
class cArray;
template <typename T>
bool cArray_SetLength(cArray<T>* array, int64_t n);

// Grows or shrinks a block of 'oldLength' elements to 'newLength' (> 0), zeroing new slots.
// Null when the size overflows or memory runs out; the old block is then untouched.
template <typename T>
T* ArrayBlock_Resize(T* items, uint64_t oldLength, uint64_t newLength) {
  if (newLength > UINT64_MAX / sizeof(T)) return nullptr;
  void* p = MemoryManager::ReAlloc(items, newLength * sizeof(T), __FILE__, __LINE__);
  if (p == nullptr) return nullptr;
  T* block = static_cast<T*>(p);
  if (newLength > oldLength) {
    std::memset(static_cast<void*>(block + oldLength), 0, (newLength - oldLength) * sizeof(T));
  }
  return block;
}

// ---- cArray ----

template <typename T>
class cArray {
  static_assert(std::is_pointer_v<T>, "cArray holds pointers");

 public:
  cArray() = default;
  // Deletes every element as this class does (clears it), then frees the items. Owning
  // subclasses delete their elements in their own destructors first.
  virtual ~cArray() { MemoryManager::Free(items); }
  cArray(const cArray&) = delete;
  cArray& operator=(const cArray&) = delete;

  // Drops the element at 'index': false when there are no items or 'index' is out of range.
  virtual bool DeleteElement(int64_t index) {
    if (!HasSlot(index)) return false;
    items[index] = nullptr;
    return true;
  }

  int64_t Count() const { return count; }
  T* Items() { return items; }
  T& operator[](int64_t i) {
    assert(HasSlot(i));
    return items[i];
  }
  const T& operator[](int64_t i) const {
    assert(HasSlot(i));
    return items[i];
  }

 protected:
  bool HasSlot(int64_t index) const { return items != nullptr && index >= 0 && index < count; }

  // For owning subclasses' destructors: drops every element through the virtual delete.
  void DeleteAllElements() {
    for (int64_t i = 0; i < count; ++i) DeleteElement(i);
  }

 private:
  friend bool cArray_SetLength<T>(cArray<T>* array, int64_t n);

  // Field order as other modules expect to find it.
  int64_t count = 0;
  T* items = nullptr;
};

// An array that owns its elements: dropping one destroys it with delete.
template <typename T>
class cOwningArrayDelete : public cArray<T> {
 public:
  ~cOwningArrayDelete() override { this->DeleteAllElements(); }

  bool DeleteElement(int64_t index) override {
    if (!this->HasSlot(index)) return false;
    T& slot = (*this)[index];
    delete slot;
    slot = nullptr;
    return true;
  }
};

// An array of memory-manager blocks (texts): dropping one gives its memory back.
template <typename T>
class cOwningArrayFree : public cArray<T> {
 public:
  ~cOwningArrayFree() override { this->DeleteAllElements(); }

  bool DeleteElement(int64_t index) override {
    if (!this->HasSlot(index)) return false;
    T& slot = (*this)[index];
    MemoryManager::Free(const_cast<void*>(static_cast<const void*>(slot)));
    slot = nullptr;
    return true;
  }
};

// Sets the element count to 'n'. Elements from 'n' on are dropped through the array's own
// element delete; new slots are null; 0 frees the items. A negative 'n' changes nothing.
// False when the items could not be resized (a shrink still drops the cut elements).
template <typename T>
bool cArray_SetLength(cArray<T>* array, int64_t n) {
  if (n < 0) return false;
  const int64_t old = array->count;
  if (n == old) return true;
  if (array->items != nullptr && n < old) {
    for (int64_t i = n; i < old; ++i) array->DeleteElement(i);
  }
  if (n == 0) {
    MemoryManager::Free(array->items);
    array->items = nullptr;
    array->count = 0;
    return true;
  }
  T* block = ArrayBlock_Resize(array->items, static_cast<uint64_t>(old), static_cast<uint64_t>(n));
  if (block == nullptr) {
    if (n < old) array->count = n;  // the larger block still holds the kept elements
    return false;
  }
  array->items = block;
  array->count = n;
  return true;
}

// ---- cARRAY_MEMORY ----

template <typename T>
struct cARRAY_MEMORY {
  static_assert(std::is_pointer_v<T>, "cARRAY_MEMORY holds pointers to memory blocks");

  cARRAY_MEMORY() = default;
  ~cARRAY_MEMORY();
  cARRAY_MEMORY(const cARRAY_MEMORY&) = delete;
  cARRAY_MEMORY& operator=(const cARRAY_MEMORY&) = delete;

  T& operator[](int32_t i) {
    assert(items != nullptr && i >= 0 && i < length);
    return items[i];
  }

  int32_t length = 0;
  T* items = nullptr;
};

// Sets the length to 'n'. Growing adds null slots; shrinking drops pointers without freeing
// them (their owner may have moved them). 0 frees every element that is a heap block of the
// memory manager, then the items. A negative 'n' changes nothing; false when resizing failed.
template <typename T>
bool cArrayMemory_SetLength(cARRAY_MEMORY<T>* array, int32_t n) {
  if (n < 0) return false;
  if (n > 0) {
    T* block = ArrayBlock_Resize(array->items, static_cast<uint64_t>(array->length), static_cast<uint64_t>(n));
    if (block == nullptr) return false;
    array->items = block;
    array->length = n;
    return true;
  }
  if (array->items != nullptr) {
    for (int32_t i = 0; i < array->length; ++i) {
      void* element = const_cast<void*>(static_cast<const void*>(array->items[i]));
      if (MemoryManager::IsAllocated(element)) MemoryManager::Free(element);
      array->items[i] = nullptr;
    }
  }
  MemoryManager::Free(array->items);
  array->items = nullptr;
  array->length = 0;
  return true;
}

template <typename T>
cARRAY_MEMORY<T>::~cARRAY_MEMORY() {
  cArrayMemory_SetLength(this, 0);
}

// ---- cARRAY_STRUCTURE ----

template <typename T>
struct cARRAY_STRUCTURE {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");

  cARRAY_STRUCTURE() = default;
  ~cARRAY_STRUCTURE() { Free(); }
  cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
  cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;

  // 'n' > 0 resizes the block to 'n' elements (new ones zeroed); 0 frees it. A negative 'n'
  // changes nothing; false when resizing failed.
  bool SetLength(int32_t n) {
    if (n < 0) return false;
    if (n == 0) {
      Free();
      return true;
    }
    T* block = ArrayBlock_Resize(items, static_cast<uint64_t>(length), static_cast<uint64_t>(n));
    if (block == nullptr) return false;
    items = block;
    length = n;
    return true;
  }

  void Free() {
    MemoryManager::Free(items);
    items = nullptr;
    length = 0;
  }

  T& operator[](int32_t i) {
    assert(items != nullptr && i >= 0 && i < length);
    return items[i];
  }

  int32_t length = 0;
  T* items = nullptr;
};
