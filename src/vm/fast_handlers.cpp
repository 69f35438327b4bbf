// Typed fast paths the pre-decoder puts in place of the general handlers for frequent shapes of
// variable access. Each one does the common case inline (a dense local slot, an argument, an
// array element holding a plain value) and otherwise calls the general handler of the same
// instruction, so every error text, conversion and reference rule stays the general one's.
#include <cstring>

#include "value/array.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "vm/array_element.h"
#include "vm/fast_handlers.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"

namespace {

// Kinds whose copy takes no reference and whose release does nothing (not a string, array,
// object or pointer): a copy of such a value is its 16 bytes. The "set" form also excludes unset,
// which a read reports.
inline bool IsPlain(uint32_t kindWord) { return VM_IsPlainKind(kindWord); }
inline bool IsPlainSet(uint32_t kindWord) {
  return (kindWord & kKindMask) != kKindUnset && VM_IsPlainKind(kindWord);
}

uint32_t ReadOperand(const uint8_t* operand) {
  uint32_t r;
  std::memcpy(&r, operand, 4);
  return r;
}

// The dense local slot 'id' of the frame's locals object, or null.
inline RValue* DenseLocal(const VMFrame* frame, uint32_t id) {
  QBObjectBase* locals = frame->locals;
  if (locals == nullptr || locals->slots == nullptr || id >= locals->slotCount) return nullptr;
  return &locals->slots[id];
}

// An object value that is not a property object (whose stores go through its setter).
inline bool IsStructValue(const RValue& v) {
  return v.Kind() == kKindObject &&
         (v.pObj == nullptr || v.pObj->objectKind != kObjectKindProperty);
}

inline uint8_t* FrameTop(const VMFrame* frame) { return reinterpret_cast<uint8_t*>(frame->header); }

}  // namespace

uint8_t* DoPushLocalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const RValue* cell = DenseLocal(frame, ReadOperand(operand) & kVarRefIdMask);
  if (cell != nullptr && IsPlainSet(cell->kind)) [[likely]] {
    sp -= 16;
    std::memcpy(sp, cell, 16);
    return sp;
  }
  return DoPushVariable(word, sp, operand, frame);
}

uint8_t* DoPushArgumentFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (const RValue* argument = VM_PlainArgument(operand)) [[likely]] {
    // The general read clears the index-error record before it reads.
    ArrayIndexError_Clear();
    sp -= 16;
    std::memcpy(sp, argument, 16);
    return sp;
  }
  return DoPushVariable(word, sp, operand, frame);
}

uint8_t* DoPushLocalElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                VMFrame* frame) {
  const RValue* cell = DenseLocal(frame, ReadOperand(operand) & kVarRefIdMask);
  if (cell != nullptr && cell->Kind() == kKindArray && cell->pArray != nullptr &&
      sp + 4 <= FrameTop(frame)) [[likely]] {
    RefDynamicArrayOfRValue* array = cell->pArray;
    int32_t index;
    std::memcpy(&index, sp, 4);
    if (index >= 0 && index < array->length && IsPlainSet(array->items[index].kind)) [[likely]] {
      ArrayIndexError_Clear();
      RefArray_SetOwner(array);
      uint8_t* out = sp + 4 - 16;
      std::memcpy(out, &array->items[index], 16);
      return out;
    }
  }
  return DoPushVariable(word, sp, operand, frame);
}

uint8_t* DoPopLocalPlain(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  RValue* cell = DenseLocal(frame, ReadOperand(operand) & kVarRefIdMask);
  if (cell != nullptr && sp + 16 <= FrameTop(frame)) [[likely]] {
    const RValue* value = reinterpret_cast<const RValue*>(sp);
    // Assigning a plain value over a plain cell is a copy of its 16 bytes: nothing to release,
    // no reference to take, no array or property in the way.
    if (IsPlain(value->kind) && IsPlain(cell->kind)) [[likely]] {
      ArrayIndexError_Clear();
      std::memcpy(static_cast<void*>(cell), value, 16);
      return sp + 16;
    }
    // A struct over a plain value or another struct: the cell takes the object with the write
    // barrier the locals object (the holder) needs; objects hold no count, so nothing else
    // changes. Property objects and arrays take the general store.
    if (IsStructValue(*value) && (IsPlain(cell->kind) || IsStructValue(*cell))) {
      ArrayIndexError_Clear();
      std::memcpy(static_cast<void*>(cell), value, 16);
      if (value->pObj != nullptr) GCWriteBarrier(frame->locals, value->pObj);
      RValue undefined;
      RValue_SetUndefined(&undefined);
      std::memcpy(sp, &undefined, 16);
      return sp + 16;
    }
  }
  return DoPopLocalFast(word, sp, operand, frame);
}
