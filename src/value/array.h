// Script arrays: RefDynamicArrayOfRValue, a collectable object (kind 5) whose items are RValues in
// one block. Copies of an array value share it; the reference count says how many values share
// it and the owner stamp which running scope first took a reference. Neither decides lifetime:
// only the collector frees arrays.
// Copy on write: with the game's option on, a script write through a variable first copies an
// array whose owner is not the current array owner and whose count is not 1. Both conditions are
// needed: a count of 1 means the writing variable is the only value referring to the array, so
// nobody else could see the write and a copy would be wasted work.
#pragma once

#include <cstdint>

#include "value/object.h"

// The self of the running code, as a stamp; built-ins that fill arrays item by item clear it to
// 0 meanwhile and restore it afterwards.
extern int64_t g_CurrentArrayOwner;

constexpr uint32_t kArrayFlagImmutable = 0x1;  // element stores refuse to write

class RefDynamicArrayOfRValue : public QBObjectBase {
 public:
  // No slots, default kind unset, object kind 5, all array fields 0; takes a table index and,
  // with the collector on, the birth generation.
  RefDynamicArrayOfRValue();
  // Releases every holding item and frees the item block.
  ~RefDynamicArrayOfRValue() override;

  // Base marking; a newly marked array passes each item to the collector.
  bool MarkForGC(uint32_t* markBits, int32_t bitCount) override;
  // Base variable release, then the array deletes itself.
  void FreeInternal(bool keepSmallMap) override;
  // Collector thread: string and array items go to the batch for the main thread, others are
  // emptied at once; the array is queued for deletion (deleted at once without a batch).
  void FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) override;

  // Item 'index'; callers keep index < length.
  RValue* Item(int32_t index) { return items + index; }
  // Grows the array to 'newLength' items, the new ones zero-filled; false when memory runs out.
  // The block at least doubles, so item-by-item appends copy about n items in all.
  bool Resize(int32_t newLength);

  int32_t refs = 0;         // kind-2 values referring to the array
  uint32_t arrayFlags = 0;  // kArrayFlagImmutable
  RValue* items = nullptr;  // 'length' items (memory manager), null when empty
  int64_t owner = 0;        // owner stamp, 0 until first referenced
  int32_t length = 0;
  int32_t capacity = 0;     // items the block has room for (0 when 'items' is null)
};

// Always inline: the interpreter's large step loop would otherwise call these out of line.
[[gnu::always_inline]] inline void RefArray_AddRef(RefDynamicArrayOfRValue* array) { ++array->refs; }
[[gnu::always_inline]] inline void RefArray_DecRef(RefDynamicArrayOfRValue* array) { --array->refs; }
// Stamps the current array owner on an array that has none yet.
[[gnu::always_inline]] inline void RefArray_SetOwner(RefDynamicArrayOfRValue* array) {
  if (array->owner == 0) array->owner = g_CurrentArrayOwner;
}

// A new empty array with refs 1 and owner 0; the caller's value takes over that reference.
RefDynamicArrayOfRValue* ArrayCreate();
// Replaces the value in 'cell' (released first) by a new empty array, 'holder' (the object that
// holds the cell, or null) passing the write barrier.
void ArrayPutEmpty(RValue* cell, QBObjectBase* holder);
// Whether a write through a variable must copy 'array' first (see the header comment).
bool ArrayNeedsCopyOnWrite(const RefDynamicArrayOfRValue* array, bool copyOnWriteOption);
// The unshared copy: refs 1, owner 'owner', the same length, every item copied with its
// references; the source's count drops by one. Null for null (or when memory runs out, the
// source then untouched). The caller stores it in the variable and applies the write barrier.
RefDynamicArrayOfRValue* ArrayCopyOnWrite(RefDynamicArrayOfRValue* array, int64_t owner);
