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
#include "value/var_map.h"
#include "vm/array_element.h"
#include "vm/fast_handlers.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/string_table.h"
#include "vm/vm_buffer.h"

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
  if (locals == nullptr || locals->slots == nullptr || id >= locals->SlotCount()) return nullptr;
  return &locals->slots[id];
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

// The array 'cell' holds and the int32 index at 'sp', for the element pushes below; null when
// the cell holds no array or the stack lacks the index.
inline RefDynamicArrayOfRValue* ArrayAndIndex(const RValue* cell, const uint8_t* sp,
                                              const VMFrame* frame, int32_t* index) {
  if (cell == nullptr || cell->Kind() != kKindArray || cell->pArray == nullptr ||
      sp + 4 > FrameTop(frame)) {
    return nullptr;
  }
  std::memcpy(index, sp, 4);
  return cell->pArray;
}

// The element read of push.v x[] (no write intent) from the array 'cell' holds, with the int32
// index at 'sp': a plain, set element is copied as it is, a string element with one more
// reference. With 'arrays' (reads whose general path copies with no holder on the context stack,
// so that no write barrier applies) an array element is copied with one more reference and the
// owner stamp its copy takes. Null when the general read must decide.
inline uint8_t* ReadElementInPlace(const RValue* cell, uint8_t* sp, const VMFrame* frame,
                                   bool arrays = false) {
  int32_t index;
  RefDynamicArrayOfRValue* array = ArrayAndIndex(cell, sp, frame, &index);
  if (array == nullptr) return nullptr;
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

// The element reference of a push with write intent (x[i][...] with '[w]', or with '[wg]' when
// 'grows') from the array 'cell' holds, with the int32 index at 'sp': an element inside the
// length that already is an array is reached as the general push reaches it, the reference to
// it in place of the index. A growing push of a shared array (its private copy comes first), an
// element to be made an array and an index out of range take the general push. Null then.
inline uint8_t* ElementReferenceInPlace(const RValue* cell, uint8_t* sp, const VMFrame* frame,
                                        bool grows) {
  int32_t index;
  RefDynamicArrayOfRValue* array = ArrayAndIndex(cell, sp, frame, &index);
  if (array == nullptr) return nullptr;
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(array->length)) return nullptr;
  // ArrayNeedsCopyOnWrite's test, inline (a call would cost this handler its saved registers).
  if (grows && g_ArrayCopyOnWrite && array->owner != g_CurrentArrayOwner && array->refs != 1) {
    return nullptr;
  }
  RValue* element = &array->items[index];
  if (element->Kind() != kKindArray) return nullptr;
  ArrayIndexError_Clear();
  RefArray_SetOwner(array);
  RValue ref;
  ref.ptr = element;
  ref.flags = 0;
  ref.kind = kKindPtr;
  uint8_t* out = sp + 4 - 16;
  std::memcpy(out, &ref, 16);
  return out;
}

// Whether a push's operand reference asks for growth ('[wg]': write intent with the no-index bit,
// the index still on the stack).
inline bool PushGrows(const uint8_t* operand) { return (ReadOperand(operand) & kVarRefNoIndex) != 0; }

// The write barrier of a copy onto the operand stack when the context stack's top is a holder:
// out of line and returning 'sp', so that the handlers that call it last keep no registers.
[[gnu::noinline]] uint8_t* StackCopyBarrierHeld(QBObjectBase* holder, QBObjectBase* stored,
                                                uint8_t* sp) {
  GCWriteBarrier(holder, stored);
  return sp;
}

// The write barrier of a copy of 'stored' onto the operand stack at 'sp', which it returns: the
// holder is the top of the context stack, as for every copy into a stack cell. Collection steps
// never run while code runs, so no stack value needs the barrier to stay alive; it stays because
// a holder older than 'stored' puts it into a remembered set (and, while a cycle marks, queues
// it), which decides when it dies. An empty context stack (code run by an event) costs a test.
inline uint8_t* StackCopyBarrier(QBObjectBase* stored, uint8_t* sp) {
  QBObjectBase* holder = ContextStackTop();
  if (holder != nullptr && stored != nullptr) [[unlikely]] {
    return StackCopyBarrierHeld(holder, stored, sp);
  }
  return sp;
}

}  // namespace

uint8_t* DoPushLocalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const RValue* cell = DenseLocal(frame, ReadOperand(operand) & kVarRefIdMask);
  if (cell == nullptr) [[unlikely]] return DoPushVariable(word, sp, operand, frame);
  if (IsPlainSet(cell->kind)) [[likely]] {
    sp -= 16;
    std::memcpy(sp, cell, 16);
    return sp;
  }
  if (uint8_t* out = VM_PushHeldLocal(cell, sp)) return out;
  return DoPushVariable(word, sp, operand, frame);
}

uint8_t* VM_PushHeldLocal(const RValue* cell, uint8_t* sp) {
  const uint32_t kind = cell->Kind();
  // A struct or instance holds no count: its copy is its 16 bytes and the barrier.
  if (kind == kKindObject) {
    std::memcpy(sp - 16, cell, 16);
    return StackCopyBarrier(cell->pObj, sp - 16);
  }
  // An array or a string: the copy takes a reference as the general copy does (an array also
  // marks its owner and passes the barrier).
  if (kind == kKindArray) {
    std::memcpy(sp - 16, cell, 16);
    RefDynamicArrayOfRValue* array = cell->pArray;
    if (array == nullptr) return sp - 16;
    RefArray_AddRef(array);
    RefArray_SetOwner(array);
    return StackCopyBarrier(array, sp - 16);
  }
  if (kind == kKindString) {
    std::memcpy(sp - 16, cell, 16);
    if (cell->pRefString != nullptr) ++cell->pRefString->refs;
    return sp - 16;
  }
  return nullptr;
}

int32_t VM_ArgumentNumberOf(int32_t id) {
  const int32_t first = BuiltinVariable_Argument0Id();
  if (first >= 0 && id >= first && id - first < 16) return id - first;
  if (id >= 0 && id == BuiltinVariable_ArgumentId()) return 0;
  return -1;
}

RValue* VM_ArgumentOfOtherVariable(int32_t id) {
  if (id < 0 || id != BuiltinVariable_ArgumentId() || VM_ArgCount < 1 || VM_Args == nullptr) {
    return nullptr;
  }
  return &VM_Args[0];
}

namespace {

// The running script's argument that argument0 .. argument15 (variable 'id') names when it is one
// of the arguments, or null (the plain name "argument" included, which the callers below leave to
// their out-of-line path). Nothing here calls out, so the handlers below need no saved registers.
inline RValue* NumberedArgument(uint32_t id) {
  const int32_t first = BuiltinVariable_Argument0Id();
  const auto n = static_cast<uint32_t>(static_cast<int32_t>(id) - first);
  if (first < 0 || n >= 16 || static_cast<int32_t>(n) >= VM_ArgCount || VM_Args == nullptr) {
    return nullptr;
  }
  return &VM_Args[n];
}

// DoPushArgumentFast for what NumberedArgument does not reach or a value that is not plain.
[[gnu::noinline]] uint8_t* PushArgumentOther(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                             VMFrame* frame) {
  if (const RValue* argument = VM_PlainArgument(operand)) {
    ArrayIndexError_Clear();
    sp -= 16;
    std::memcpy(sp, argument, 16);
    return sp;
  }
  return DoPushVariable(word, sp, operand, frame);
}

// DoPopArgumentFast the same way.
[[gnu::noinline]] uint8_t* PopArgumentOther(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                            VMFrame* frame) {
  RValue* argument =
      VM_ArgumentOfVariable(static_cast<int32_t>(ReadOperand(operand) & kVarRefIdMask));
  if (argument != nullptr && sp + 16 <= FrameTop(frame)) {
    const RValue value = VM_LoadItem(sp);
    if (IsPlain(value.kind) && IsPlain(argument->kind)) {
      ArrayIndexError_Clear();
      *argument = value;
      return sp + 16;
    }
  }
  return DoPop(word, sp, operand, frame);
}

}  // namespace

uint8_t* DoPushArgumentFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const RValue* argument = NumberedArgument(ReadOperand(operand) & kVarRefIdMask);
  if (argument != nullptr && IsPlainSet(argument->kind)) [[likely]] {
    // The general read clears the index-error record before it reads.
    ArrayIndexError_Clear();
    sp -= 16;
    std::memcpy(sp, argument, 16);
    return sp;
  }
  return PushArgumentOther(word, sp, operand, frame);
}

uint8_t* DoPopArgumentFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  RValue* argument = NumberedArgument(ReadOperand(operand) & kVarRefIdMask);
  if (argument != nullptr && sp + 16 <= FrameTop(frame)) [[likely]] {
    const RValue value = VM_LoadItem(sp);
    // The general store assigns kind, flags and payload; over a plain argument nothing is
    // released and a plain value takes no reference.
    if (IsPlain(value.kind) && IsPlain(argument->kind)) [[likely]] {
      ArrayIndexError_Clear();
      *argument = value;
      return sp + 16;
    }
  }
  return PopArgumentOther(word, sp, operand, frame);
}

uint8_t* DoPushLocalElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                VMFrame* frame) {
  const RValue* cell = DenseLocal(frame, ReadOperand(operand) & kVarRefIdMask);
  if (uint8_t* out = ReadElementInPlace(cell, sp, frame, true)) [[likely]] return out;
  return DoPushVariable(word, sp, operand, frame);
}

uint8_t* DoPushLocalElementRefFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                   VMFrame* frame) {
  const RValue* cell = DenseLocal(frame, ReadOperand(operand) & kVarRefIdMask);
  if (uint8_t* out = ElementReferenceInPlace(cell, sp, frame, PushGrows(operand))) [[likely]] {
    return out;
  }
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

bool VM_StoreStringLocal(RValue* cell, uint8_t* value) {
  const RValue v = VM_LoadItem(value);
  if (!VM_MoveStringToLocal(cell, v)) return false;
  RValue undefined;
  RValue_SetUndefined(&undefined);
  std::memcpy(value, &undefined, 16);
  return true;
}

uint8_t* DoPopLocalPlain(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  RValue* cell = DenseLocal(frame, ReadOperand(operand) & kVarRefIdMask);
  if (cell != nullptr && sp + 16 <= FrameTop(frame)) [[likely]] {
    if (VM_StoreLocalInPlace(cell, sp, frame->locals) || VM_StoreStringLocal(cell, sp))
        [[likely]] {
      return sp + 16;
    }
  }
  return DoPopLocalFast(word, sp, operand, frame);
}

namespace {

// The own cell of variable 'id' of 'object', or null when there is none or it is a built-in
// instance variable (whose getter and setter the general access calls). The quick form
// (kFull false) looks only at the dense slot and the id's home entry in the map, where nearly
// every member sits, and so makes no call; its null sends the handler to its slow path, which
// looks again in full.
template <bool kFull>
inline RValue* ObjectCell(QBObjectBase* object, uint32_t id) {
  if (object == nullptr) return nullptr;
  if (id <= 9999 && object->objectKind == kObjectKindInstance &&
      static_cast<int32_t>(id) < g_InstanceBuiltinVariableCount) {
    return nullptr;
  }
  if (object->slots != nullptr && id < object->SlotCount()) return &object->slots[id];
  const CObjectVarMap* map = &object->varMap;
  return kFull ? map->FindHomeFirst(static_cast<int32_t>(id))
               : map->FindAtHome(static_cast<int32_t>(id));
}

// The cell of variable 'id' that a local, self, other or global access without index reads or
// writes: the local's or the global's dense slot, the instance's or struct's own cell. Null when
// the general access must decide (no such object or cell, or a built-in instance variable, whose
// getter and setter the general access calls).
template <bool kFull>
inline RValue* MemberCell(int32_t kind, uint32_t id, const VMFrame* frame) {
  if (kind == kInstLocal) return DenseLocal(frame, id);
  if (kind == kInstGlobal) {
    QBObjectBase* global = g_pGlobalObject;
    if (global == nullptr || global->slots == nullptr || id >= global->SlotCount()) return nullptr;
    return &global->slots[id];
  }
  return ObjectCell<kFull>(kind == kInstSelf ? frame->self : frame->other, id);
}

// MemberCell with the full lookup.
inline RValue* MemberCell(int32_t kind, uint32_t id, const VMFrame* frame) {
  return MemberCell<true>(kind, id, frame);
}

// The struct or instance an object value at 'p' (a stacktop access's target) holds, or null.
inline QBObjectBase* StackTargetObject(const uint8_t* p) {
  RValue target;
  std::memcpy(&target, p, 16);
  return target.Kind() == kKindObject ? target.pObj : nullptr;
}

// push.v of a member: a set plain value reads as its 16 bytes (no property getter, array or
// reference in the way); anything else takes the general read.
template <bool kFull>
[[gnu::always_inline]] inline uint8_t* PushMember(uint32_t word, uint8_t* sp,
                                                  const uint8_t* operand, VMFrame* frame,
                                                  bool* done) {
  const RValue* cell =
      MemberCell<kFull>(VM_WordImmediate(word), ReadOperand(operand) & kVarRefIdMask, frame);
  *done = cell != nullptr && IsPlainSet(cell->kind);
  if (!*done) return sp;
  ArrayIndexError_Clear();
  sp -= 16;
  std::memcpy(sp, cell, 16);
  return sp;
}

// Whether a self or other access 'word' names a built-in variable of an instance (the access
// through its getter or setter), which no cell lookup serves.
inline bool IsBuiltinMemberAccess(uint32_t word, const uint8_t* operand, const VMFrame* frame) {
  const int32_t kind = VM_WordImmediate(word);
  if (kind != kInstSelf && kind != kInstOther) return false;
  const QBObjectBase* object = kind == kInstSelf ? frame->self : frame->other;
  const uint32_t id = ReadOperand(operand) & kVarRefIdMask;
  return object != nullptr && id <= 9999 && object->objectKind == kObjectKindInstance &&
         static_cast<int32_t>(id) < g_InstanceBuiltinVariableCount;
}

[[gnu::noinline]] uint8_t* PushMemberSlow(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                          VMFrame* frame) {
  if (IsBuiltinMemberAccess(word, operand, frame)) {
    return DoPushObjectMember(word, sp, operand, frame);
  }
  bool done;
  uint8_t* out = PushMember<true>(word, sp, operand, frame, &done);
  if (done) return out;
  const int32_t kind = VM_WordImmediate(word);
  if (kind == kInstSelf || kind == kInstOther) return DoPushObjectMember(word, sp, operand, frame);
  return DoPushVariable(word, sp, operand, frame);
}

// pop.v.v of a member with the value at 'value': a plain value over a plain cell is stored in
// place, nothing to release, no reference to take, no setter or array in the way. A global keeps
// its cell's flags and must already be set; an instance or struct member takes the value's flags,
// as the general store's assignment does.
template <bool kFull>
[[gnu::always_inline]] inline bool PopMember(uint32_t word, const uint8_t* value,
                                             const uint8_t* operand, VMFrame* frame) {
  const int32_t kind = VM_WordImmediate(word);
  RValue* cell = MemberCell<kFull>(kind, ReadOperand(operand) & kVarRefIdMask, frame);
  if (cell == nullptr || value + 16 > FrameTop(frame)) return false;
  const RValue item = VM_LoadItem(value);
  const RValue* v = &item;
  if (!IsPlain(v->kind) || !IsPlain(cell->kind)) return false;
  if (kind == kInstGlobal) {
    if ((cell->kind & kKindMask) == kKindUnset) return false;
    ArrayIndexError_Clear();
    cell->v64 = v->v64;
    cell->kind = v->kind;
    return true;
  }
  ArrayIndexError_Clear();
  std::memcpy(static_cast<void*>(cell), v, 16);
  return true;
}

[[gnu::noinline]] uint8_t* PopMemberSlow(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                         VMFrame* frame) {
  if (IsBuiltinMemberAccess(word, operand, frame)) return DoPopObjectMember(word, sp, operand, frame);
  if (PopMember<true>(word, sp, operand, frame)) return sp + 16;
  const int32_t kind = VM_WordImmediate(word);
  if (kind == kInstSelf || kind == kInstOther) return DoPopObjectMember(word, sp, operand, frame);
  return DoPop(word, sp, operand, frame);
}

}  // namespace

uint8_t* DoPushMemberFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  bool done;
  uint8_t* out = PushMember<false>(word, sp, operand, frame, &done);
  if (done) [[likely]] return out;
  return PushMemberSlow(word, sp, operand, frame);
}

uint8_t* DoPushGlobalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const RValue* cell = MemberCell<false>(kInstGlobal, ReadOperand(operand) & kVarRefIdMask, frame);
  if (cell != nullptr && IsPlainSet(cell->kind)) [[likely]] {
    sp -= 16;
    std::memcpy(sp, cell, 16);
    return sp;
  }
  return DoPushVariable(word, sp, operand, frame);
}

uint8_t* DoPopMemberFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (PopMember<false>(word, sp, operand, frame)) [[likely]] return sp + 16;
  return PopMemberSlow(word, sp, operand, frame);
}

uint8_t* DoPushMemberElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                 VMFrame* frame) {
  const RValue* cell = MemberCell(VM_WordImmediate(word), ReadOperand(operand) & kVarRefIdMask, frame);
  if (uint8_t* out = ReadElementInPlace(cell, sp, frame)) [[likely]] return out;
  return DoPushVariable(word, sp, operand, frame);
}

uint8_t* DoPushMemberElementRefFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                    VMFrame* frame) {
  const RValue* cell = MemberCell(VM_WordImmediate(word), ReadOperand(operand) & kVarRefIdMask, frame);
  if (uint8_t* out = ElementReferenceInPlace(cell, sp, frame, PushGrows(operand))) [[likely]] {
    return out;
  }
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

namespace {

// push.v stacktop.x on the target at 'sp': the member's plain, set value takes the target's
// place (an object value holds no count to drop).
template <bool kFull>
[[gnu::always_inline]] inline bool PushStackTarget(uint8_t* sp, const uint8_t* operand,
                                                   const VMFrame* frame) {
  if (sp + 16 > FrameTop(frame)) return false;
  const RValue* cell =
      ObjectCell<kFull>(StackTargetObject(sp), ReadOperand(operand) & kVarRefIdMask);
  if (cell == nullptr) return false;
  if (IsPlainSet(cell->kind)) {
    ArrayIndexError_Clear();
    std::memcpy(sp, cell, 16);
    return true;
  }
  // A struct or method (not a property, which its getter reads): copied with the write barrier
  // the general copy passes; it holds no count.
  if (cell->kind != kKindObject || !VM_IsStructValue(*cell)) return false;
  ArrayIndexError_Clear();
  std::memcpy(sp, cell, 16);
  if (cell->pObj != nullptr) GCWriteBarrier(ContextStackTop(), cell->pObj);
  return true;
}

[[gnu::noinline]] uint8_t* PushStackTargetSlow(uint32_t word, uint8_t* sp,
                                               const uint8_t* operand, VMFrame* frame) {
  if (PushStackTarget<true>(sp, operand, frame)) return sp;
  return DoPushVariable(word, sp, operand, frame);
}

// pop of stacktop.x with the target at 'target' and the value at 'value': a plain value over a
// plain cell the object already has is stored in place.
template <bool kFull>
[[gnu::always_inline]] inline bool PopStackTarget(const uint8_t* target, const uint8_t* value,
                                                  const uint8_t* operand) {
  RValue* cell = ObjectCell<kFull>(StackTargetObject(target), ReadOperand(operand) & kVarRefIdMask);
  const RValue v = VM_LoadItem(value);
  if (cell == nullptr || !IsPlain(v.kind) || !IsPlain(cell->kind)) return false;
  ArrayIndexError_Clear();
  *cell = v;
  return true;
}

[[gnu::noinline]] uint8_t* PopStackTargetSlow(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                              VMFrame* frame) {
  if (sp + 32 <= FrameTop(frame)) {
    const bool valueFirst = VM_WordType1(word) == kTypeInt32;
    if (PopStackTarget<true>(valueFirst ? sp + 16 : sp, valueFirst ? sp : sp + 16, operand)) {
      return sp + 32;
    }
  }
  return DoPop(word, sp, operand, frame);
}

}  // namespace

uint8_t* DoPushStackTargetFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                               VMFrame* frame) {
  if (PushStackTarget<false>(sp, operand, frame)) [[likely]] return sp;
  return PushStackTargetSlow(word, sp, operand, frame);
}

uint8_t* DoPopStackTargetFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                              VMFrame* frame) {
  // The target lies above the value stored.
  if (sp + 32 <= FrameTop(frame) && PopStackTarget<false>(sp, sp + 16, operand)) [[likely]] {
    return sp + 32;
  }
  return PopStackTargetSlow(word, sp, operand, frame);
}

uint8_t* DoPopStackTargetValueFirstFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                        VMFrame* frame) {
  // The value lies above the target.
  if (sp + 32 <= FrameTop(frame) && PopStackTarget<false>(sp + 16, sp, operand)) [[likely]] {
    return sp + 32;
  }
  return PopStackTargetSlow(word, sp, operand, frame);
}

uint8_t* DoPushStringFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  int32_t index;
  std::memcpy(&index, operand, 4);
  RefString* record = GameFile_MadeStringRecord(index);
  if (record == nullptr) [[unlikely]] return DoPush(word, sp, operand, frame);
  sp -= 8;
  std::memcpy(sp, &record, 8);
  return sp;
}
