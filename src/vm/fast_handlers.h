// Fast handlers the pre-decoder picks for frequent instruction shapes. Each handles the common
// case inline and calls the general handler of its instruction otherwise (the handler contract
// of vm_buffer.h).
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "vm/array_element.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/vm_buffer.h"

class CScript;
class CScriptRef;

struct VMFrame;
struct VMRegStep;

// Kinds 1 (string), 2 (array), 3 (pointer) and 6 (object): a copy takes a reference or a
// release does something. Every other kind is copied and dropped as its 16 bytes.
constexpr uint32_t kVMNonPlainKindsMask = 0x4E;

// The value item at 'at', copied out: a 4-byte item below it (an int32 index waiting for a
// value-first store, say) leaves it at an address that is not a multiple of 8.
[[gnu::always_inline]] inline RValue VM_LoadItem(const uint8_t* at) {
  RValue v;
  std::memcpy(static_cast<void*>(&v), at, 16);
  return v;
}

[[gnu::always_inline]] inline bool VM_IsPlainKind(uint32_t kindWord) {
  return ((1u << ((kindWord & kKindMask) & 31)) & kVMNonPlainKindsMask) == 0;
}

// ret.v: the return of a whole value, without the typed-item conversion of the general return
// (interpreter.cpp, beside the frame pop it inlines).
uint8_t* DoRetValueFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);

// The script call of 'script' with the 'argc' arguments at 'sp' that the plain call (see
// frame_calls.h) does not take but that still goes straight to the frame: a callee given fewer
// arguments than it declares (padded with undefined), or one that needs a locals object (it gets
// one). Returns the callee's stack pointer, or null with nothing changed for any other call.
uint8_t* VM_EnterOtherScriptCall(const CScript* script, int32_t argc, uint8_t* sp,
                                 VMFrame* frame);
// The same of the method call of callv.v (its word) of 'method' (whose script's code is 'code'),
// with the function value, the "this" value and the arguments at 'sp': a method given fewer
// arguments than it declares, or one that needs a locals object of its own.
uint8_t* VM_EnterOtherMethodCall(const CScriptRef* method, CCode* code, uint32_t word,
                                 uint8_t* sp, VMFrame* frame);
// The plain return of the value at 'value' from a frame with a locals object of its own or an
// argument that holds a reference (see PlainReturnKind in frame_calls.h): both released, the
// caller back in 'frame' and the value in its result slot; returns the caller's stack pointer.
uint8_t* VM_ReturnReleasingValue(const void* value, VMFrame* frame);
// The 'new' call.i (its word and operand) with the script id and the constructor's arguments at
// 'sp', made as a frame of the running code (see DoNewObjectFast): pushed and placed at the
// constructor's start, 'resume' noted in its header (see VMFrameHeader::resumeStep); returns the
// constructor's stack pointer (its header), or null with nothing changed for any other call,
// which the built-in makes.
uint8_t* VM_EnterNewObjectFrame(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                VMFrame* frame, const VMRegStep* resume);
// The return of the value at 'value' from the innermost frame when it is such a 'new' frame
// with nothing else to undo (no try record, the caller's code still decoded): the value dropped
// and the struct made in its place, the caller back in 'frame'; returns the caller's stack
// pointer, or null with nothing changed for any other frame.
uint8_t* VM_ReturnNewObject(const void* value, VMFrame* frame);
// The same of exit.i, which returns undefined.
uint8_t* VM_ExitNewObject(VMFrame* frame);

// Copies a local 'cell' that holds a struct, an instance, an array or a string onto the stack
// below 'sp' as a push does (a reference taken, an array's owner marked, the barrier passed) and
// returns the new stack pointer; null for any other kind, which the general push decides.
uint8_t* VM_PushHeldLocal(const RValue* cell, uint8_t* sp);

// push.l of a local: a plain value or a struct in a dense slot is copied as it is.
uint8_t* DoPushLocalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// A struct or method value: an object that is not a property (whose setter a store calls).
inline bool VM_IsStructValue(const RValue& v) {
  return v.Kind() == kKindObject && (v.pObj == nullptr || v.pObj->objectKind != kObjectKindProperty);
}

// Whether a local holding 'cell' takes the array or struct value 'v' in place: over a plain
// value, an array or a struct.
[[gnu::always_inline]] inline bool VM_LocalTakesObject(const RValue& cell, const RValue& v) {
  // The kind tests come before the struct tests, which look into the object.
  const bool cellTakes = cell.Kind() == kKindArray || VM_IsPlainKind(cell.kind) ||
                         VM_IsStructValue(cell);
  return cellTakes && (v.Kind() == kKindArray || VM_IsStructValue(v));
}

// The local store of the array or struct item at 'value' into 'cell' of 'locals', which takes it
// (VM_LocalTakesObject): the cell takes the object with the write barrier the locals object
// needs, and the item is left undefined.
[[gnu::always_inline]] inline void VM_StoreObjectLocal(RValue* cell, uint8_t* value,
                                                      QBObjectBase* locals) {
  const RValue v = VM_LoadItem(value);
  ArrayIndexError_Clear();
  // An array the cell held is released (its count drops; arrays die by the collector only).
  if (cell->Kind() == kKindArray && cell->pArray != nullptr) {
    RefArray_DecRef(cell->pArray);
    RefArray_SetOwner(cell->pArray);
  }
  std::memcpy(static_cast<void*>(cell), &v, 16);
  if (v.Kind() == kKindArray) {
    // The cell takes over the item's reference: the general store's copy and its release of
    // the item leave the count as it is, stamp the owner and pass the barrier.
    if (v.pArray != nullptr) {
      RefArray_SetOwner(v.pArray);
      GCWriteBarrier(locals, v.pArray);
    }
  } else if (v.pObj != nullptr) {
    GCWriteBarrier(locals, v.pObj);
  }
  RValue undefined;
  RValue_SetUndefined(&undefined);
  std::memcpy(value, &undefined, 16);
}

// The local store of the value item at 'value' into 'cell' of 'locals', where it is a copy: a
// plain value over a plain cell, or a struct or an array over a plain value, a struct or an
// array (VM_StoreObjectLocal). False when the general store must decide (nothing is changed
// then).
[[gnu::always_inline]] inline bool VM_StoreLocalInPlace(RValue* cell, uint8_t* value,
                                                        QBObjectBase* locals) {
  const RValue v = VM_LoadItem(value);
  if (VM_IsPlainKind(v.kind) && VM_IsPlainKind(cell->kind)) [[likely]] {
    ArrayIndexError_Clear();
    std::memcpy(static_cast<void*>(cell), &v, 16);
    return true;
  }
  if (!VM_LocalTakesObject(*cell, v)) return false;
  VM_StoreObjectLocal(cell, value, locals);
  return true;
}

// The local store of the string value 'v' over a cell holding a plain value or a string: the
// cell takes over the value's reference (the general store's copy and its release of the value
// leave the count as it is) and lets go of the text it held. False for anything else (nothing
// is changed then).
[[gnu::always_inline]] inline bool VM_MoveStringToLocal(RValue* cell, const RValue& v) {
  if (v.kind != kKindString || (!VM_IsPlainKind(cell->kind) && cell->kind != kKindString)) {
    return false;
  }
  ArrayIndexError_Clear();
  if (cell->kind == kKindString && cell->pRefString != nullptr) RefString_Release(cell->pRefString);
  std::memcpy(static_cast<void*>(cell), &v, 16);
  return true;
}
// VM_MoveStringToLocal of the string item at 'value', which is left undefined.
bool VM_StoreStringLocal(RValue* cell, uint8_t* value);

// push.v argument.argumentN (kind in the immediate, no index): a plain argument is copied.
uint8_t* DoPushArgumentFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// VM_ArgumentOfVariable for any 'id' but argument0 .. argument15: "argument" without index names
// argument 0, as in the general access; anything else is null. Out of line, so the common case
// inlined below makes no call.
RValue* VM_ArgumentOfOtherVariable(int32_t id);
// The running script's argument that the built-in variable 'id' (argument0 .. argument15) names
// when it is one of the arguments, or null when the general read must decide.
inline RValue* VM_ArgumentOfVariable(int32_t id) {
  const int32_t first = BuiltinVariable_Argument0Id();
  const auto n = static_cast<uint32_t>(id - first);
  if (first < 0 || n >= 16) [[unlikely]] return VM_ArgumentOfOtherVariable(id);
  if (static_cast<int32_t>(n) >= VM_ArgCount) return nullptr;
  assert(VM_Args != nullptr);  // see VM_ArgumentAt
  return &VM_Args[n];
}
// The number of the argument the built-in variable 'id' names as VM_ArgumentOfVariable reads it
// (argument0 .. argument15, and "argument" without index for argument 0), or -1 for any other:
// decoded code resolves it once, while the variable ids stay those of the running game.
int32_t VM_ArgumentNumberOf(int32_t id);
// The running script's argument number 'n' (from VM_ArgumentNumberOf) when it is one of the
// arguments, or null when the general read must decide (-1 included).
// Every setter of the registers gives a count above zero its values (a run given no values
// runs with none), so the count alone decides.
[[gnu::always_inline]] inline RValue* VM_ArgumentAt(int32_t n) {
  if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(VM_ArgCount)) return nullptr;
  assert(VM_Args != nullptr);
  RValue* const argument = &VM_Args[n];
  // Never null (see above): a caller's test of the result is the count's test alone.
  if (argument == nullptr) __builtin_unreachable();
  return argument;
}
// The argument such a push reads when it is set and plain (its copy is its 16 bytes), or null
// when the general read must decide.
inline const RValue* VM_PlainArgument(const uint8_t* operand) {
  uint32_t r;
  std::memcpy(&r, operand, 4);
  const RValue* argument = VM_ArgumentOfVariable(static_cast<int32_t>(r & kVarRefIdMask));
  if (argument == nullptr) return nullptr;
  const uint32_t kind = argument->kind;
  if ((kind & kKindMask) == kKindUnset || !VM_IsPlainKind(kind)) return nullptr;
  return argument;
}
// pop.v.v argument.argumentN (kind in the immediate, no index, no write intent): a plain value
// over a plain, provided argument is a 16-byte copy.
uint8_t* DoPopArgumentFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// push.v argument.argumentN; ret.v as one step (interpreter.cpp, beside the return it inlines).
uint8_t* DoReturnArgumentFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// push.v local.x[] for reading: a plain, string or array element of a local array at an int32
// index.
uint8_t* DoPushLocalElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                VMFrame* frame);
// pop.v.v local.x without index: a plain value over a plain dense slot is a 16-byte copy.
uint8_t* DoPopLocalPlain(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// pop.v.v local.a[] without write intent: a plain value stored into a plain element of an
// unshared local array, or appended at its length when the array has room, in place.
uint8_t* DoPopLocalElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// push.v local.x / self.x / other.x / global.x (kind in the word, no index, no write intent): a
// plain, set value in the local's slot or the object's own cell is copied as it is.
uint8_t* DoPushMemberFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// push.v local.a[w] / local.a[wg], and the same of self, other and global: the reference to an
// element that is an array (the outer level of a[i][j]), at an int32 index inside the length.
uint8_t* DoPushLocalElementRefFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                   VMFrame* frame);
uint8_t* DoPushMemberElementRefFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                    VMFrame* frame);
// push.v self.a[] / other.a[] / global.a[] for reading: a plain or string element of the
// object's own array at an int32 index.
uint8_t* DoPushMemberElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                 VMFrame* frame);
// pop.v.v self.a[] / other.a[] / global.a[] without write intent: the in-place element store of
// DoPopLocalElementFast into the object's own array.
uint8_t* DoPopMemberElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                VMFrame* frame);
// pop.i.v local.a[] / self.a[] / other.a[] / global.a[] (value below the index, no write
// intent): the in-place element store of DoPopLocalElementFast.
uint8_t* DoPopElementValueFirstFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                    VMFrame* frame);
// push.v argument.argumentN[] for reading: a plain, string or array element of the argument's
// array.
uint8_t* DoPushArgumentElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                   VMFrame* frame);
// pop.v.v argument.argumentN[] without write intent: the in-place element store of
// DoPopLocalElementFast into the argument's array.
uint8_t* DoPopArgumentElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                  VMFrame* frame);
// push.v stacktop.x (no index, no write intent) on a struct or instance value: a plain, set value
// in the object's own cell replaces the target on the stack.
uint8_t* DoPushStackTargetFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                               VMFrame* frame);
// pop.v.v stacktop.x (no index, no write intent) on a struct or instance value: a plain value over
// a plain cell the object already has is stored in place.
uint8_t* DoPopStackTargetFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// pop.i.v stacktop.x (value first, no index, no write intent): DoPopStackTargetFast with the
// value above the target.
uint8_t* DoPopStackTargetValueFirstFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                        VMFrame* frame);
// pushglobal.v global.x: a plain, set global is copied as it is.
uint8_t* DoPushGlobalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// pop.v.v self.x / other.x / global.x (kind in the word, no index, no write intent): a plain value
// over a plain cell the object already has is stored in place.
uint8_t* DoPopMemberFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);

// The typed handler of an arithmetic, bitwise, shift or set word whose operand types are int32,
// double or variable (mode 0; set with comparisons 1 to 6), or null when the general handler
// serves it.
VMHandler VM_ChooseArithmeticHandler(uint32_t word);
// The handler of a set word (operand types as above, comparisons 1 to 6) followed by bt or bf
// that runs both as one step, or null.
VMHandler VM_ChooseCompareBranchHandler(uint32_t word);

// An instruction followed by ret.v, run as one step: 'kFirst' (the instruction's own handler),
// then the return exactly as the run loop would start it. When anything the loop checks after a
// handler needs its attention (a jump, a stack pointer out of bounds, an unwind, the buffer's
// end), the loop gets control back and runs the ret itself.
template <VMHandler kFirst>
uint8_t* DoThenReturnValue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const int32_t ret = frame->nextIndex;
  sp = kFirst(word, sp, operand, frame);
  if (frame->nextIndex != ret || ret >= frame->endIndex || g_VMUnwind.pending ||
      VM_StackOutOfBounds(sp, frame)) [[unlikely]] {
    return sp;
  }
  frame->nextIndex = ret + 1;
  return DoRetValueFast(frame->instructions[ret].word, sp, nullptr, frame);
}

// After a handler that pushed a call's last argument: when the next instruction is a script call,
// runs it at once, exactly as the loop would start it (inside the buffer, nothing pending, the
// stack pointer in bounds); otherwise the loop does.
[[gnu::always_inline]] inline uint8_t* VM_ThenCall(uint8_t* sp, VMFrame* frame) {
  const int32_t index = frame->nextIndex;
  if (index >= frame->endIndex) return sp;
  const VMInstruction& in = frame->instructions[index];
  if (in.handler != DoCallScriptFast || g_VMUnwind.pending || VM_StackOutOfBounds(sp, frame)) {
    return sp;
  }
  frame->nextIndex = index + 1;
  return DoCallScriptFast(in.word, sp, frame->data + in.offset + 4, frame);
}

// After a handler that left the stack as it found it and placed the frame at an instruction that
// does not continue a chain of register steps (register_code.h): runs that instruction at once, as the
// loop would (inside the buffer, nothing pending). Every way back to such a step passes through
// a call or a return, which goes on only above its run's machine-stack floor, so the machine stack
// stays bounded even where the compiler makes no tail call.
[[gnu::always_inline]] inline uint8_t* VM_RunNext(uint8_t* sp, VMFrame* frame) {
  const int32_t index = frame->nextIndex;
  if (index >= frame->endIndex || g_VMUnwind.pending) return sp;
  const VMInstruction& in = frame->instructions[index];
  frame->nextIndex = index + 1;
  return in.handler(in.word, sp, frame->data + in.offset + 4, frame);
}

// DoThenReturnValue over the typed handler VM_ChooseArithmeticHandler picks for an arithmetic,
// bitwise or shift word, or null when there is none.
VMHandler VM_ChooseArithmeticThenReturnHandler(uint32_t word);
