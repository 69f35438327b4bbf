// Element access of script arrays: reading and writing one element (or the whole value), turning
// a non-array into an array on write, growing arrays, copy on write, immutable arrays, property
// elements read and written through their getter and setter, and the index-error record.
// Invariants: a write never changes an array another holder can see when copy on write applies
// (the private copy is made before the array grows); growth is bounded by kArrayMaxLength, so
// a huge index is a clean error, never an overflow or an exhausted heap.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class QBObjectBase;
class RefDynamicArrayOfRValue;

// The index value that means the whole value rather than an element.
constexpr int64_t kNoArrayIndex = INT32_MIN;
// Arrays never grow past this many items (16 bytes each: 1 GiB). Larger indices are refused.
constexpr int32_t kArrayMaxLength = 1 << 26;

// ---- Process-wide state (main thread only) ----
// The game's copy-on-write option (options chunk); off until the loader sets it.
extern bool g_ArrayCopyOnWrite;

// The index-error record: written by an out-of-range access, read and cleared by the access
// that reports it.
struct ArrayIndexError {
  bool raised = false;
  int32_t index = 0;
  int32_t length = 0;
};
extern ArrayIndexError g_ArrayIndexError;
// Clears the record. Every reader looks at 'raised' first, so a record that is not raised is
// clear already and is left as it is (the hot paths clear it on every access).
[[gnu::always_inline]] inline void ArrayIndexError_Clear() {
  if (g_ArrayIndexError.raised) [[unlikely]] g_ArrayIndexError = ArrayIndexError{};
}

// The object whose variable is being accessed: the holder that the write barrier names when an
// element access replaces the array in a variable (null: the global object). Set by the
// variable access around each element access; ArrayHolderScope restores the previous one.
extern QBObjectBase* g_ArrayElementHolder;
class ArrayHolderScope {
 public:
  explicit ArrayHolderScope(QBObjectBase* holder) : saved_(g_ArrayElementHolder) {
    g_ArrayElementHolder = holder;
  }
  ~ArrayHolderScope() { g_ArrayElementHolder = saved_; }
  ArrayHolderScope(const ArrayHolderScope&) = delete;
  ArrayHolderScope& operator=(const ArrayHolderScope&) = delete;

 private:
  QBObjectBase* saved_;
};

// ---- Operations ----
// The current array owner becomes the value's payload.
void ArrayOwnerSet(const RValue* value);
// Frees an array's item block through the memory manager (its length becomes 0).
void ArrayFreeItems(RefDynamicArrayOfRValue* array);
// Element 'index' of an array value, or null (null array, index outside 0..length-1, other
// kinds). An unset value reports "ARRAY argument is unset".
RValue* ArrayItemPointer(const RValue* value, int64_t index);

// Reads 'value' whole (kNoArrayIndex) or its element 'index' into 'out' (holding nothing).
// Read mode: a counted copy, or a property's getter result. Write mode: a missing element is
// made when 'grow' (growing the array, copying it first when copy on write applies), a
// non-array element becomes a new empty array, and 'out' becomes a pointer value (kind 3) to
// the element. An index outside the array records the index error, gives the real 0 and false.
bool ArrayGetElement(RValue* out, RValue* value, QBObjectBase* self, int64_t index,
                     bool writeMode, bool grow);
// Read-only form for values that must not change ('writeMode' and 'grow' must be false).
bool ArrayGetElement(RValue* out, const RValue* value, QBObjectBase* self, int64_t index,
                     bool writeMode, bool grow);

// Replaces the array 'value' holds by its private copy when copy on write applies, 'holder'
// passing the write barrier. False (reported) when the copy could not be made.
bool ArrayCopyIfShared(RValue* value, QBObjectBase* holder);
// Grows 'array' so that 'index' (not negative) is inside it, the new items the real 0. False
// (reported) past kArrayMaxLength or when memory runs out.
bool ArrayGrowTo(RefDynamicArrayOfRValue* array, int64_t index);

// Stores 'newValue' into 'holder' (kNoArrayIndex) or into its element 'index', making 'holder'
// an array first when it is not one. False when nothing was written (index error, immutable
// array, an index past kArrayMaxLength, no memory).
bool ArraySetValue(RValue* holder, const RValue* newValue, QBObjectBase* self, int64_t index);
// The element store for a holder known to be an array: no conversion, no copy on write.
bool ArraySetAtIndex(RValue* holder, const RValue* newValue, QBObjectBase* self, int64_t index);
// Stores 'newValue' into 'target': through the setter of a property object it holds, nothing
// when both are the same cell, else a release and a counted copy.
void ElementAssign(RValue* target, const RValue* newValue, QBObjectBase* self, int64_t index);

// Reads variable 'id' of 'target' through the variable access; when that fails, reports the
// index error, the missing instance, or the failed get.
bool VariableGetOrReport(int32_t target, int32_t id, int32_t index, RValue* out);
