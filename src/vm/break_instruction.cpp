// The break instruction (opcode 0xFF): its sub-operations for element access of arrays inside
// arrays (a[i][j]), the array owner, a code's statics and the nullish test, and sub-operation 0,
// the breakpoint stop. Stack items are read and written through copies (memcpy): after an int32
// item a value is only 4-byte aligned.
//
// The element sub-operations try the usual case in place first: an array element in range, no
// property object, and for a store a plain number into a plain cell of an array that needs no
// private copy. Everything else goes through the element access of array_element.h, so every
// rule (growth, copy on write, property setters, owner stamps, errors) is that one's.
#include <cstring>

#include "value/array.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "vm/array_element.h"
#include "vm/breakpoints.h"
#include "vm/errors.h"
#include "vm/frame_calls.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/method_binding.h"

using vm_frame::StackTop;

namespace {

// The largest index chkindex lets through, plus one.
constexpr int32_t kChkIndexLimit = 32000;

// The array whose element pushac returned (the holder of popaf's store), and its saved copy.
RefDynamicArrayOfRValue* g_arrayBeingWritten = nullptr;
RefDynamicArrayOfRValue* g_arraySaved = nullptr;

// Kinds whose values hold and own nothing: copied and overwritten as bytes.
constexpr uint32_t kPlainKinds = (1u << kKindReal) | (1u << kKindUndefined) | (1u << kKindInt32) |
                                 (1u << kKindInt64) | (1u << kKindBool);
[[gnu::always_inline]] inline bool IsPlain(const RValue* v) {
  const uint32_t k = v->Kind();
  return k < 32 && ((1u << k) & kPlainKinds) != 0;
}

[[gnu::always_inline]] inline bool IsPropertyObject(const RValue* v) {
  return v->Kind() == kKindObject && v->pObj != nullptr &&
         v->pObj->objectKind == kObjectKindProperty;
}

bool Underflows(const uint8_t* sp, const VMFrame* frame, int32_t bytes) {
  if (sp + bytes <= StackTop(frame)) [[likely]] return false;
  VM_Error(const_cast<VMFrame*>(frame), "Interpreter: value stack underflow (offset %d)",
           VM_CurrentOffset(frame));
  return true;
}

int32_t ReadInt(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void WriteInt(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
RValue ReadValue(const uint8_t* p) {
  RValue v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
void WriteValue(uint8_t* p, const RValue& v) { std::memcpy(p, &v, sizeof(v)); }

// The cell an array operand names: the cell a reference (kind 3) points at, else the operand.
// Null for a reference to nothing.
RValue* CellOf(RValue* operand) {
  return operand->Kind() == kKindPtr ? static_cast<RValue*>(operand->ptr) : operand;
}

// Drops what an operand holds: an array value's reference (a reference to a cell holds none).
void ReleaseOperand(RValue* operand) {
  if (operand->Kind() != kKindPtr) RValue_Free(operand);
}

// Reports the recorded index error, if any, and clears it.
void ReportIndexError() {
  if (!g_ArrayIndexError.raised) return;
  const ArrayIndexError e = g_ArrayIndexError;
  ArrayIndexError_Clear();
  ReportError("Variable Index [%d] out of range [%d]", e.index, e.length);
}

QBObjectBase* SelfObject(const VMFrame* frame) { return frame->self; }

[[gnu::noinline]] uint8_t* CheckIndex(uint8_t* sp, VMFrame* frame) {
  if (Underflows(sp, frame, 4)) return StackTop(frame);
  const int32_t index = ReadInt(sp);
  if (index < 0) {
    VM_Error(frame, "Array index must be positive");
  } else if (index >= kChkIndexLimit) {
    VM_Error(frame, "Array index must be < %d", kChkIndexLimit);
  }
  return sp;
}

// pushaf: int index, value a -> value a[index].
[[gnu::noinline]] uint8_t* PushElement(uint8_t* sp, VMFrame* frame) {
  if (Underflows(sp, frame, 20)) return StackTop(frame);
  const int32_t index = ReadInt(sp);
  RValue a = ReadValue(sp + 4);
  RValue none;
  RValue_SetUndefined(&none);
  RValue* cell = CellOf(&a);
  if (cell == nullptr) cell = &none;
  RValue out;
  if (cell->Kind() == kKindArray && cell->pArray != nullptr &&
      static_cast<uint32_t>(index) < static_cast<uint32_t>(cell->pArray->length) &&
      !IsPropertyObject(cell->pArray->Item(index))) [[likely]] {
    RefDynamicArrayOfRValue* array = cell->pArray;
    RefArray_SetOwner(array);
    const RValue* element = array->Item(index);
    if (IsPlain(element)) {
      out = *element;
    } else {
      RValue_SetUndefined(&out);
      RValue_Assign(&out, element);
    }
    ReleaseOperand(&a);
    WriteValue(sp + 4, out);
    return sp + 4;
  }
  ArrayIndexError_Clear();
  const bool found = ArrayGetElement(&out, cell, SelfObject(frame), index, false, false);
  ReleaseOperand(&a);
  WriteValue(sp + 4, out);
  if (!found) ReportIndexError();
  return sp + 4;
}

// Keeps the array being written on the holder stack around popaf's store.
class HolderScope {
 public:
  explicit HolderScope(QBObjectBase* holder) : pushed_(holder != nullptr) {
    if (pushed_) PushContextStack(holder);
  }
  ~HolderScope() {
    if (pushed_) PopContextStack(1);
  }
  HolderScope(const HolderScope&) = delete;
  HolderScope& operator=(const HolderScope&) = delete;

 private:
  bool pushed_;
};

// popaf: int index, reference r, value v -> nothing; v stored into r's cell at index.
[[gnu::noinline]] uint8_t* PopElement(uint8_t* sp, VMFrame* frame) {
  if (Underflows(sp, frame, 36)) return StackTop(frame);
  const int32_t index = ReadInt(sp);
  const RValue r = ReadValue(sp + 4);
  RValue v = ReadValue(sp + 20);
  uint8_t* after = sp + 36;
  if (r.Kind() != kKindPtr || r.ptr == nullptr) {
    RValue_Free(&v);
    g_arrayBeingWritten = nullptr;
    ReportError("Array setup incorrect");
    return after;
  }
  auto* cell = static_cast<RValue*>(r.ptr);
  if (cell->Kind() == kKindArray && IsPlain(&v)) [[likely]] {
    RefDynamicArrayOfRValue* array = cell->pArray;
    if (array != nullptr && (array->arrayFlags & kArrayFlagImmutable) == 0 &&
        static_cast<uint32_t>(index) < static_cast<uint32_t>(array->length) &&
        !ArrayNeedsCopyOnWrite(array, g_ArrayCopyOnWrite)) {
      RValue* element = array->Item(index);
      if (IsPlain(element)) {
        RefArray_SetOwner(array);
        *element = v;
        g_arrayBeingWritten = nullptr;
        return after;
      }
    }
  }
  ArrayIndexError_Clear();
  {
    HolderScope holder(g_arrayBeingWritten);
    ScopedRValue value;
    value.v = v;  // released when the store is done, also when it raises
    ArraySetValue(cell, value.get(), nullptr, index);
  }
  g_arrayBeingWritten = nullptr;
  ReportIndexError();
  return after;
}

// pushac: int index, value a -> reference to a[index], which becomes an array when it is not
// one; the array grows to hold index.
uint8_t* PushElementCell(uint8_t* sp, VMFrame* frame) {
  if (Underflows(sp, frame, 20)) return StackTop(frame);
  const int32_t index = ReadInt(sp);
  RValue a = ReadValue(sp + 4);
  uint8_t* after = sp + 4;
  RValue* cell = CellOf(&a);
  RValue fail;
  RValue_SetUndefined(&fail);
  if (cell == nullptr || cell->Kind() != kKindArray) {
    ReleaseOperand(&a);
    WriteValue(after, fail);
    ReportError("variable is not an array");
    return after;
  }
  RefDynamicArrayOfRValue* array = cell->pArray;
  if (array != nullptr) RefArray_SetOwner(array);
  if (index < 0 || array == nullptr) {
    const int32_t length = array != nullptr ? array->length : 0;
    ReleaseOperand(&a);
    WriteValue(after, fail);
    ReportError("Variable Index [%d] out of range [%d]", index, length);
    return after;
  }
  // A shared array inside another is copied before it changes, as the store into it would.
  if (cell != &a) {
    QBObjectBase* holder =
        g_arrayBeingWritten != nullptr ? g_arrayBeingWritten : ContextStackTop();
    if (!ArrayCopyIfShared(cell, holder)) return after;
    array = cell->pArray;
  }
  if (index >= array->length && !ArrayGrowTo(array, index)) {
    ReleaseOperand(&a);
    WriteValue(after, fail);
    return after;
  }
  RValue* element = array->Item(index);
  if (element->Kind() != kKindArray) ArrayPutEmpty(element, array);
  ReleaseOperand(&a);
  RValue ref;
  ref.ptr = element;
  ref.flags = 0;
  ref.kind = kKindPtr;
  WriteValue(after, ref);
  g_arrayBeingWritten = array;
  return after;
}

uint8_t* SetOwner(uint8_t* sp, VMFrame* frame) {
  if (Underflows(sp, frame, 4)) return StackTop(frame);
  g_CurrentArrayOwner = ReadInt(sp);
  return sp + 4;
}

// Whether the running code's statics were initialised: its static struct holds the marker.
uint8_t* IsStaticOk(uint8_t* sp, VMFrame* frame) {
  bool ok = false;
  if (frame->code != nullptr) {
    const RValue* cell = Object_FindOwnCell(CodeGetMethodObject(frame->code), kStaticsInitialisedId);
    ok = cell != nullptr && cell->Kind() != kKindUnset;
  }
  sp -= 4;
  WriteInt(sp, ok ? 1 : 0);
  return sp;
}

uint8_t* SetStatic(uint8_t* sp, VMFrame* frame) {
  QBObjectBase* statics = CodeGetMethodObject(frame->code);
  RValue* cell = statics != nullptr ? statics->GetSlot(kStaticsInitialisedId) : nullptr;
  if (cell != nullptr) {
    RValue_Free(cell);
    RValue_SetReal(cell, 1.0);
  }
  return sp;
}

// The nullish test: 1 above x when x is undefined or a reference to nothing, else 0.
uint8_t* IsNullish(uint8_t* sp, VMFrame* frame) {
  if (Underflows(sp, frame, 16)) return StackTop(frame);
  const RValue x = ReadValue(sp);
  const bool nullish = x.Kind() == kKindUndefined || (x.Kind() == kKindPtr && x.ptr == nullptr);
  sp -= 4;
  WriteInt(sp, nullish ? 1 : 0);
  return sp;
}

// The quick handlers the pre-decoder puts in place of DoBreak for the element sub-operations:
// the usual case inline, with nothing to release and no call, else the general sub-operation.

uint8_t* DoBreakCheckIndex(uint32_t, uint8_t* sp, const uint8_t*, VMFrame* frame) {
  if (sp + 4 <= StackTop(frame)) [[likely]] {
    if (static_cast<uint32_t>(ReadInt(sp)) < static_cast<uint32_t>(kChkIndexLimit)) [[likely]] {
      return sp;
    }
  }
  return CheckIndex(sp, frame);
}

// pushaf through a reference to a cell holding an array (as a[i][j] reads): a plain element in
// range is copied in place of the index and the reference.
uint8_t* DoBreakPushElement(uint32_t, uint8_t* sp, const uint8_t*, VMFrame* frame) {
  if (sp + 20 <= StackTop(frame)) [[likely]] {
    const RValue a = ReadValue(sp + 4);
    const auto* cell = static_cast<const RValue*>(a.ptr);
    if (a.Kind() == kKindPtr && cell != nullptr && cell->Kind() == kKindArray &&
        cell->pArray != nullptr) [[likely]] {
      RefDynamicArrayOfRValue* array = cell->pArray;
      const int32_t index = ReadInt(sp);
      if (static_cast<uint32_t>(index) < static_cast<uint32_t>(array->length)) [[likely]] {
        const RValue* element = array->Item(index);
        if (IsPlain(element)) [[likely]] {
          RefArray_SetOwner(array);
          std::memcpy(sp + 4, element, sizeof(RValue));
          return sp + 4;
        }
      }
    }
  }
  return PushElement(sp, frame);
}

// popaf of a plain value into a plain element in range of an array the store may write as it is
// (not immutable, not one copy on write would copy first); at the length, with room in the
// block, the array grows by that one item, as a store there grows it.
uint8_t* DoBreakPopElement(uint32_t, uint8_t* sp, const uint8_t*, VMFrame* frame) {
  if (sp + 36 <= StackTop(frame)) [[likely]] {
    const RValue r = ReadValue(sp + 4);
    const RValue v = ReadValue(sp + 20);
    const auto* cell = static_cast<const RValue*>(r.ptr);
    if (r.Kind() == kKindPtr && cell != nullptr && cell->Kind() == kKindArray && IsPlain(&v))
        [[likely]] {
      RefDynamicArrayOfRValue* array = cell->pArray;
      const int32_t index = ReadInt(sp);
      // ArrayNeedsCopyOnWrite's test, inline (a call would cost this handler its saved
      // registers).
      if (array != nullptr && (array->arrayFlags & kArrayFlagImmutable) == 0 && index >= 0 &&
          !(g_ArrayCopyOnWrite && array->owner != g_CurrentArrayOwner && array->refs != 1))
          [[likely]] {
        if (index < array->length && IsPlain(array->Item(index))) [[likely]] {
          RefArray_SetOwner(array);
          *array->Item(index) = v;
          g_arrayBeingWritten = nullptr;
          return sp + 36;
        }
        if (index == array->length && index < array->capacity) {
          ArrayIndexError_Clear();
          RefArray_SetOwner(array);
          array->items[index] = v;
          array->length = index + 1;
          g_arrayBeingWritten = nullptr;
          return sp + 36;
        }
      }
    }
  }
  return PopElement(sp, frame);
}

uint8_t* DoBreakSaveARef(uint32_t, uint8_t* sp, const uint8_t*, VMFrame*) {
  g_arraySaved = g_arrayBeingWritten;
  return sp;
}

uint8_t* DoBreakRestoreARef(uint32_t, uint8_t* sp, const uint8_t*, VMFrame*) {
  g_arrayBeingWritten = g_arraySaved;
  g_arraySaved = nullptr;
  return sp;
}

}  // namespace

VMHandler VM_BreakHandler(uint32_t word) {
  switch (VM_WordImmediate(word)) {
    case kBreakChkIndex: return DoBreakCheckIndex;
    case kBreakPushAF: return DoBreakPushElement;
    case kBreakPopAF: return DoBreakPopElement;
    case kBreakSaveARef: return DoBreakSaveARef;
    case kBreakRestoreARef: return DoBreakRestoreARef;
    default: return nullptr;
  }
}

uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  (void)operand;
  const int32_t sub = VM_WordImmediate(word);
  switch (sub) {
    case kBreakChkIndex: return CheckIndex(sp, frame);
    case kBreakPushAF: return PushElement(sp, frame);
    case kBreakPopAF: return PopElement(sp, frame);
    case kBreakPushAC: return PushElementCell(sp, frame);
    case kBreakSetOwner: return SetOwner(sp, frame);
    case kBreakIsStaticOk: return IsStaticOk(sp, frame);
    case kBreakSetStatic: return SetStatic(sp, frame);
    case kBreakSaveARef:
      g_arraySaved = g_arrayBeingWritten;
      return sp;
    case kBreakRestoreARef:
      g_arrayBeingWritten = g_arraySaved;
      g_arraySaved = nullptr;
      return sp;
    case kBreakIsNullish: return IsNullish(sp, frame);
    case 0: return VM_BreakpointStop(word, sp, frame);
    default:
      VM_Error(frame, "Unhandled break instruction %08x", static_cast<uint32_t>(sub));
      return sp;
  }
}
