// Typed fast paths the pre-decoder puts in place of the general handlers for frequent shapes of
// variable access. Each one does the common case inline (a dense local slot, an argument, an
// array element holding a plain value) and otherwise calls the general handler of the same
// instruction, so every error text, conversion and reference rule stays the general one's.
#include <cstring>

#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/instance.h"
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

// The in-place element store of an indexed pop (no write intent) into the array 'cell' holds,
// with the index (4 bytes) and the value (16 bytes) in the 20 bytes at 'sp': above the value
// (pop.v.v) or below it (pop.i.v, 'valueFirst'). A plain value over a plain element of an array
// the store may write as it is (not immutable, not one copy-on-write would copy first) is a copy
// of its 16 bytes; at the length, with room in the block, the array grows by that one item.
// False with nothing done when the general store must decide.
inline bool StoreElementInPlace(const RValue* cell, const uint8_t* sp, const VMFrame* frame,
                                bool valueFirst = false) {
  if (cell == nullptr || cell->Kind() != kKindArray || cell->pArray == nullptr ||
      sp + 20 > FrameTop(frame)) {
    return false;
  }
  RefDynamicArrayOfRValue* array = cell->pArray;
  int32_t index;
  std::memcpy(&index, valueFirst ? sp + 16 : sp, 4);
  RValue value;
  std::memcpy(&value, valueFirst ? sp : sp + 4, 16);
  const bool writable = (array->arrayFlags & kArrayFlagImmutable) == 0 &&
                        !(g_ArrayCopyOnWrite && array->owner != g_CurrentArrayOwner &&
                          array->refs != 1);
  if (!writable || !IsPlain(value.kind) || index < 0) return false;
  if (index < array->length) {
    RValue* element = &array->items[index];
    if (!IsPlain(element->kind)) return false;
    ArrayIndexError_Clear();
    RefArray_SetOwner(array);
    std::memcpy(static_cast<void*>(element), &value, 16);
    return true;
  }
  if (index != array->length || index >= array->capacity) return false;
  ArrayIndexError_Clear();
  RefArray_SetOwner(array);
  std::memcpy(static_cast<void*>(&array->items[index]), &value, 16);
  array->length = index + 1;
  return true;
}

// The element read of push.v x[] (no write intent) from the array 'cell' holds, with the int32
// index at 'sp': a plain, set element is copied as it is, a string element with one more
// reference. With 'arrays' (reads whose general path copies with no holder on the context stack,
// so that no write barrier applies) an array element is copied with one more reference and the
// owner stamp its copy takes. Null when the general read must decide.
inline uint8_t* ReadElementInPlace(const RValue* cell, uint8_t* sp, const VMFrame* frame,
                                   bool arrays = false) {
  if (cell == nullptr || cell->Kind() != kKindArray || cell->pArray == nullptr ||
      sp + 4 > FrameTop(frame)) {
    return nullptr;
  }
  RefDynamicArrayOfRValue* array = cell->pArray;
  int32_t index;
  std::memcpy(&index, sp, 4);
  if (index < 0 || index >= array->length) return nullptr;
  const RValue* element = &array->items[index];
  if (!IsPlainSet(element->kind)) {
    const uint32_t kind = element->Kind();
    if (kind == kKindString) {
      if (element->pRefString != nullptr) ++element->pRefString->refs;
    } else if (kind == kKindArray && arrays) {
      if (element->pArray != nullptr) {
        RefArray_AddRef(element->pArray);
        RefArray_SetOwner(element->pArray);
      }
    } else {
      return nullptr;
    }
  }
  ArrayIndexError_Clear();
  RefArray_SetOwner(array);
  uint8_t* out = sp + 4 - 16;
  std::memcpy(out, element, 16);
  return out;
}

}  // namespace

uint8_t* DoPushLocalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const RValue* cell = DenseLocal(frame, ReadOperand(operand) & kVarRefIdMask);
  if (cell != nullptr && IsPlainSet(cell->kind)) [[likely]] {
    sp -= 16;
    std::memcpy(sp, cell, 16);
    return sp;
  }
  // A struct or instance holds no count: its copy is its 16 bytes and the write barrier the
  // general copy passes.
  if (cell != nullptr && cell->Kind() == kKindObject) {
    sp -= 16;
    std::memcpy(sp, cell, 16);
    if (cell->pObj != nullptr) GCWriteBarrier(ContextStackTop(), cell->pObj);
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

uint8_t* DoPopArgumentFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  RValue* argument = VM_ArgumentOfVariable(static_cast<int32_t>(ReadOperand(operand) & kVarRefIdMask));
  if (argument != nullptr && sp + 16 <= FrameTop(frame)) [[likely]] {
    const RValue* value = reinterpret_cast<const RValue*>(sp);
    // The general store assigns kind, flags and payload; over a plain argument nothing is
    // released and a plain value takes no reference.
    if (IsPlain(value->kind) && IsPlain(argument->kind)) [[likely]] {
      ArrayIndexError_Clear();
      std::memcpy(static_cast<void*>(argument), value, 16);
      return sp + 16;
    }
  }
  return DoPop(word, sp, operand, frame);
}

uint8_t* DoPushLocalElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                VMFrame* frame) {
  const RValue* cell = DenseLocal(frame, ReadOperand(operand) & kVarRefIdMask);
  if (uint8_t* out = ReadElementInPlace(cell, sp, frame, true)) [[likely]] return out;
  return DoPushVariable(word, sp, operand, frame);
}

uint8_t* DoPopLocalElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                               VMFrame* frame) {
  if (StoreElementInPlace(DenseLocal(frame, ReadOperand(operand) & kVarRefIdMask), sp, frame))
      [[likely]] {
    return sp + 20;
  }
  return DoPopLocalFast(word, sp, operand, frame);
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

namespace {

// The own cell of variable 'id' of 'object', or null when there is none or it is a built-in
// instance variable (whose getter and setter the general access calls).
inline RValue* ObjectCell(QBObjectBase* object, uint32_t id) {
  if (object == nullptr) return nullptr;
  if (id <= 9999 && object->objectKind == kObjectKindInstance &&
      static_cast<int32_t>(id) < g_InstanceBuiltinVariableCount) {
    return nullptr;
  }
  return Object_FindOwnCell(object, static_cast<int32_t>(id));
}

// The cell of variable 'id' that a local, self, other or global access without index reads or
// writes: the local's or the global's dense slot, the instance's or struct's own cell. Null when
// the general access must decide (no such object or cell, or a built-in instance variable, whose
// getter and setter the general access calls).
inline RValue* MemberCell(int32_t kind, uint32_t id, const VMFrame* frame) {
  if (kind == kInstLocal) return DenseLocal(frame, id);
  if (kind == kInstGlobal) {
    QBObjectBase* global = g_pGlobalObject;
    if (global == nullptr || global->slots == nullptr || id >= global->slotCount) return nullptr;
    return &global->slots[id];
  }
  return ObjectCell(kind == kInstSelf ? frame->self : frame->other, id);
}

// The struct or instance an object value at 'p' (a stacktop access's target) holds, or null.
inline QBObjectBase* StackTargetObject(const uint8_t* p) {
  RValue target;
  std::memcpy(&target, p, 16);
  return target.Kind() == kKindObject ? target.pObj : nullptr;
}

}  // namespace

uint8_t* DoPushMemberFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const RValue* cell = MemberCell(VM_WordImmediate(word), ReadOperand(operand) & kVarRefIdMask, frame);
  // A set plain value reads as its 16 bytes: no property getter, array or reference in the way.
  if (cell != nullptr && IsPlainSet(cell->kind)) [[likely]] {
    ArrayIndexError_Clear();
    sp -= 16;
    std::memcpy(sp, cell, 16);
    return sp;
  }
  return DoPushVariable(word, sp, operand, frame);
}

uint8_t* DoPushGlobalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const RValue* cell = MemberCell(kInstGlobal, ReadOperand(operand) & kVarRefIdMask, frame);
  if (cell != nullptr && IsPlainSet(cell->kind)) [[likely]] {
    sp -= 16;
    std::memcpy(sp, cell, 16);
    return sp;
  }
  return DoPushVariable(word, sp, operand, frame);
}

uint8_t* DoPopMemberFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const int32_t kind = VM_WordImmediate(word);
  RValue* cell = MemberCell(kind, ReadOperand(operand) & kVarRefIdMask, frame);
  if (cell != nullptr && sp + 16 <= FrameTop(frame)) [[likely]] {
    const RValue* value = reinterpret_cast<const RValue*>(sp);
    // A plain value over a plain cell: nothing to release, no reference to take, no setter or
    // array in the way. A global keeps its cell's flags; an instance or struct member takes the
    // value's, as the general store's assignment does.
    if (IsPlain(value->kind) && IsPlain(cell->kind)) [[likely]] {
      if (kind == kInstGlobal) {
        if ((cell->kind & kKindMask) != kKindUnset) [[likely]] {
          ArrayIndexError_Clear();
          cell->v64 = value->v64;
          cell->kind = value->kind;
          return sp + 16;
        }
      } else {
        ArrayIndexError_Clear();
        std::memcpy(static_cast<void*>(cell), value, 16);
        return sp + 16;
      }
    }
  }
  return DoPop(word, sp, operand, frame);
}

uint8_t* DoPushMemberElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                 VMFrame* frame) {
  const RValue* cell = MemberCell(VM_WordImmediate(word), ReadOperand(operand) & kVarRefIdMask, frame);
  if (uint8_t* out = ReadElementInPlace(cell, sp, frame)) [[likely]] return out;
  return DoPushVariable(word, sp, operand, frame);
}

uint8_t* DoPopMemberElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                VMFrame* frame) {
  const RValue* cell = MemberCell(VM_WordImmediate(word), ReadOperand(operand) & kVarRefIdMask, frame);
  if (StoreElementInPlace(cell, sp, frame)) [[likely]] return sp + 20;
  return DoPop(word, sp, operand, frame);
}

uint8_t* DoPopElementValueFirstFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                    VMFrame* frame) {
  const RValue* cell = MemberCell(VM_WordImmediate(word), ReadOperand(operand) & kVarRefIdMask, frame);
  if (StoreElementInPlace(cell, sp, frame, true)) [[likely]] return sp + 20;
  return DoPop(word, sp, operand, frame);
}

namespace {

// The argument an argument0..argument15 access with an index names (the array it holds), or
// null. The "argument" form takes its index as the argument number: the general access reads it.
inline RValue* NumberedArgument(uint32_t id) {
  const int32_t first = BuiltinVariable_Argument0Id();
  const int64_t n = static_cast<int64_t>(id) - first;
  if (first < 0 || n < 0 || n >= 16 || n >= VM_ArgCount || VM_Args == nullptr ||
      static_cast<int32_t>(id) == BuiltinVariable_ArgumentId()) {
    return nullptr;
  }
  return &VM_Args[n];
}

}  // namespace

uint8_t* DoPushArgumentElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                   VMFrame* frame) {
  const RValue* cell = NumberedArgument(ReadOperand(operand) & kVarRefIdMask);
  if (uint8_t* out = ReadElementInPlace(cell, sp, frame, true)) [[likely]] return out;
  return DoPushVariable(word, sp, operand, frame);
}

uint8_t* DoPopArgumentElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                  VMFrame* frame) {
  const RValue* cell = NumberedArgument(ReadOperand(operand) & kVarRefIdMask);
  if (StoreElementInPlace(cell, sp, frame)) [[likely]] return sp + 20;
  return DoPop(word, sp, operand, frame);
}

uint8_t* DoPushStackTargetFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                               VMFrame* frame) {
  if (sp + 16 <= FrameTop(frame)) [[likely]] {
    const RValue* cell = ObjectCell(StackTargetObject(sp), ReadOperand(operand) & kVarRefIdMask);
    // The member's value takes the target's place; an object value holds no count to drop.
    if (cell != nullptr && IsPlainSet(cell->kind)) [[likely]] {
      ArrayIndexError_Clear();
      std::memcpy(sp, cell, 16);
      return sp;
    }
  }
  return DoPushVariable(word, sp, operand, frame);
}

uint8_t* DoPopStackTargetFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                              VMFrame* frame) {
  // The target lies above the value stored.
  if (sp + 32 <= FrameTop(frame)) [[likely]] {
    RValue* cell = ObjectCell(StackTargetObject(sp), ReadOperand(operand) & kVarRefIdMask);
    const RValue* value = reinterpret_cast<const RValue*>(sp + 16);
    if (cell != nullptr && IsPlain(value->kind) && IsPlain(cell->kind)) [[likely]] {
      ArrayIndexError_Clear();
      std::memcpy(static_cast<void*>(cell), value, 16);
      return sp + 32;
    }
  }
  return DoPop(word, sp, operand, frame);
}
