// Built-in calls run in place. A built-in may have a common case that raises nothing, runs no
// code and leaves the call's registers (current built-in, array owner, context stack, scratch
// text) untouched: the call instruction of such a built-in runs that case on the arguments where
// they lie on the value stack, releases them as the general call does and puts the result in the
// last one's slot. Every other case goes to the general call, so errors, argument checks and
// exceptions stay the general call's. A body either makes the whole result and returns true, or
// returns false having changed nothing.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "value/array.h"
#include "value/gc.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/fast_handlers.h"
#include "vm/interpreter.h"
#include "vm/vm_buffer.h"

// The common case of a built-in: 'argc' (at least 1) arguments at 'args'; the result into 'out'.
using BuiltinInPlaceBody = bool (*)(RValue* args, int32_t argc, RValue* out);

// Releases an argument after a built-in call and leaves it undefined. A plain value holds
// nothing and stays as it is (its slot is popped or overwritten next); an array drops its count
// and takes the owner stamp as a released value does; other kinds go through RValue_Free.
[[gnu::always_inline]] inline void VM_ReleaseCallArgument(RValue* slot) {
  if (VM_IsPlainKind(slot->kind)) [[likely]] return;
  if (slot->Kind() == kKindArray && slot->pArray != nullptr) {
    RefArray_DecRef(slot->pArray);
    RefArray_SetOwner(slot->pArray);
    RValue_SetUndefined(slot);
  } else {
    RValue_Free(slot);
  }
}

// The rest of an in-place call from argument 'from' on: releases the arguments up to 'end', sets
// the current frame, resets the scratch text and puts 'result' in the last argument's slot, which
// it returns. Out of line, so that the common case below keeps no registers across a call.
uint8_t* VM_FinishInPlaceCall(RValue* from, uint8_t* end, RValue result, VMFrame* frame);

// Completes an in-place call whose body made 'result' from the arguments between 'sp' and 'end':
// plain and array arguments are released here, anything else by VM_FinishInPlaceCall; the
// result goes into the last argument's slot, which is returned.
[[gnu::always_inline]] inline uint8_t* VM_CompleteInPlaceCall(uint8_t* sp, uint8_t* end,
                                                              const RValue& result,
                                                              VMFrame* frame) {
  for (uint8_t* at = sp; at != end; at += 16) {
    auto* slot = reinterpret_cast<RValue*>(at);
    if (VM_IsPlainKind(slot->kind)) [[likely]] continue;
    if (slot->Kind() != kKindArray || slot->pArray == nullptr) [[unlikely]] {
      return VM_FinishInPlaceCall(slot, end, result, frame);
    }
    // The slot is popped or takes the result next: the released value is not cleared.
    RefArray_DecRef(slot->pArray);
    RefArray_SetOwner(slot->pArray);
  }
  if (g_ScratchText.InUse()) [[unlikely]] {
    return VM_FinishInPlaceCall(reinterpret_cast<RValue*>(end), end, result, frame);
  }
  VM_CurrentFrame = frame;
  std::memcpy(end - 16, &result, 16);
  return end - 16;
}

// A built-in call's in-place run ('operand' the call's operand, the function id): the stack
// pointer after it, or null with nothing changed when the body leaves the call to the general
// one.
using BuiltinInPlaceRun = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                       VMFrame* frame);

// The in-place run of the call instruction 'word' of a built-in with the in-place body 'kBody'.
// The general call afterwards sets the current frame to the caller's and resets the scratch
// text; so does this. Arguments off a value's alignment (above an item of 4 or 8 bytes) are the
// general call's, which copies them.
template <BuiltinInPlaceBody kBody>
[[gnu::always_inline]] inline uint8_t* VM_RunBuiltinInPlace(uint32_t word, uint8_t* sp,
                                                            const uint8_t* /*operand*/,
                                                            VMFrame* frame) {
  const int32_t n = static_cast<uint16_t>(word & 0xFFFF);
  uint8_t* const end = sp + static_cast<int64_t>(n) * 16;
  RValue result;
  if (n < 1 || end > reinterpret_cast<uint8_t*>(frame->header) ||
      reinterpret_cast<uintptr_t>(sp) % alignof(RValue) != 0 ||
      !kBody(reinterpret_cast<RValue*>(sp), n, &result)) [[unlikely]] {
    return nullptr;
  }
  return VM_CompleteInPlaceCall(sp, end, result, frame);
}

// The call instruction of a built-in with the in-place body 'kBody': the in-place run, else the
// general call.
template <BuiltinInPlaceBody kBody>
uint8_t* VM_CallBuiltinInPlace(uint32_t word, uint8_t* sp, const uint8_t* operand,
                               VMFrame* frame) {
  if (uint8_t* out = VM_RunBuiltinInPlace<kBody>(word, sp, operand, frame)) [[likely]] return out;
  return DoCallBuiltinFast(word, sp, operand, frame);
}

// The handler the pre-decoder gives a call of built-in 'id' when that built-in has an in-place
// body, else null.
VMHandler VM_BuiltinInPlaceHandler(int32_t id);
// The in-place run behind the call handler 'call' (one VM_BuiltinInPlaceHandler gives), else null.
BuiltinInPlaceRun VM_BuiltinInPlaceRunOf(VMHandler call);

// ---- Built-ins run direct ----
// A built-in whose handler, given plain arguments (nothing counted: numbers, bools, undefined,
// pointers), runs no script code, stores into no object and leaves the call's registers (array
// owner, context stack, scratch text) as it found them needs none of the general call's
// bookkeeping for them: its handler is called on the arguments where they lie, with only the
// current built-in set around it (its name is what argument errors name). It may still report an
// error, which raises as from the general call. Such a call with any other argument, or off a
// value's alignment, is the general call's. Each group says which of its built-ins qualify (the
// numeric and the string group: all of them; a group above the interpreter through
// CodeMarkBuiltinsDirect). A qualifying handler only reads a string argument
// as text and takes a reference for anything it keeps (a copy as its result), so a register step
// may lend it a string that a local or a script argument holds, which keeps it through the call.
// The text form of a number it reads as text goes into the scratch text, which the direct run
// resets afterwards, as the general call does.

// Whether calls of built-in 'id' run direct (the in-place body, where there is one, comes first).
bool VM_BuiltinRunsDirect(int32_t id);
// Whether the call instruction of built-in 'id' tries the direct run on its stack items
// (VM_RunBuiltinDirect): a built-in of the numeric group, whose arguments are mostly plain. The
// string group's are mostly strings the stack owns, which only register steps may lend.
bool VM_BuiltinRunsDirectOnStack(int32_t id);
// The direct run of a call instruction of a built-in that runs direct: the stack pointer after
// it, or null with nothing changed for a call the general one makes.
uint8_t* VM_RunBuiltinDirect(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// Whether a call of built-in 'id' (one that runs direct) may run direct: its id lies in the
// table.
[[gnu::always_inline]] inline bool VM_DirectCallReady(int32_t id) {
  return static_cast<uint32_t>(id) < static_cast<uint32_t>(g_BuiltinCount);
}
// A direct run's handler raised: the registers go back as the general call puts them back, and
// the result made so far is released.
[[gnu::cold]] void VM_DirectCallRaised(BuiltinFunctionEntry* caller, RValue* result,
                                       VMFrame* frame);
// The direct run of built-in 'id' (VM_DirectCallReady holds) on the 'n' plain arguments at
// 'args', with the current built-in set around its handler: the result into 'result'. The
// scratch text is reset afterwards, as after the general call.
[[gnu::always_inline]] inline void VM_CallBuiltinDirect(int32_t id, int64_t n, RValue* args,
                                                        RValue* result, VMFrame* frame) {
  BuiltinFunctionEntry* const entry = &g_BuiltinFunctions[id];
  BuiltinFunctionEntry* const caller = g_pCurrentBuiltin;
  RValue_SetUndefined(result);
  g_pCurrentBuiltin = entry;
  try {
    entry->handler(*result, frame->self, frame->other, static_cast<int32_t>(n), args);
  } catch (...) {
    VM_DirectCallRaised(caller, result, frame);
    throw;
  }
  g_pCurrentBuiltin = caller;
  VM_CurrentFrame = frame;
  g_ScratchText.Reset();
}
// The handler the pre-decoder gives such a call: the direct run, else the general call.
uint8_t* DoCallBuiltinDirect(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// The handlers of the numeric and the string group, every one of which runs direct.
std::span<const BuiltinHandler> MathsBuiltins_DirectHandlers();
std::span<const BuiltinHandler> StringBuiltins_DirectHandlers();

// VM_CallReadingBody's case of an array or a struct argument, which its push stamps and whose
// copy passes the write barrier.
bool VM_CallReadingBodyOfObject(BuiltinInPlaceBody body, RValue* arg, RValue* result,
                                VMFrame* frame);

// What the push of an array or a struct argument 'arg' (of kind 'kind') does besides the copy,
// but the write barrier: an array's owner stamp. The object the copy stores, which passes the
// barrier of the context stack's top.
[[gnu::always_inline]] inline QBObjectBase* VM_StampReadObject(RValue* arg, uint32_t kind) {
  if (kind == kKindArray && arg->pArray != nullptr) RefArray_SetOwner(arg->pArray);
  return kind == kKindArray ? static_cast<QBObjectBase*>(arg->pArray) : arg->pObj;
}

// Whether a reading body may read argument 'arg' where it lies: the cell is set and no scratch
// text is in use (the general call resets it afterwards).
[[gnu::always_inline]] inline bool VM_ReadableInPlace(const RValue* arg) {
  return (arg->kind & kKindMask) != kKindUnset && !g_ScratchText.InUse();
}

// A call of one argument to the reading body 'body', the argument 'arg' read in the cell of the
// local, script argument, global or member whose push it stands for: the result into 'result'
// (not 'arg'), with what the push and the call would leave besides (the array's owner stamp, the
// copy's write barrier, the current frame). These are made before the body, so that its call
// ends the work; a push and a call that run as themselves make them too. False where they must
// run as themselves, having changed nothing else: an argument VM_ReadableInPlace refuses, or a
// case the body leaves to the general call.
[[gnu::always_inline]] inline bool VM_CallReadingBody(BuiltinInPlaceBody body, RValue* arg,
                                                     RValue* result, VMFrame* frame) {
  const uint32_t kind = arg->Kind();
  if (!VM_ReadableInPlace(arg)) return false;
  // An array or a struct is stamped and passes the barrier out of line, so that the common
  // case keeps no registers across the body's call.
  if (kind == kKindArray || kind == kKindObject) {
    return VM_CallReadingBodyOfObject(body, arg, result, frame);
  }
  VM_CurrentFrame = frame;
  return body(arg, 1, result);
}

// A reading body's call for a caller that goes on only with a real result that is not NaN (a
// loop's bound), the argument read where it lies: 'base[at]' (at >= 0) or the running script's
// argument -1 - at. The real, with what the push and the call would leave besides made as
// VM_CallReadingBody makes them; NaN, having changed nothing, where the push and the call must
// run as themselves (as after VM_CallReadingBody's false, or for a result that is not such a
// real: the call makes it again, as the body only reads). Made again after a real, the call
// leaves what this left: the owner stamp and the barrier hold as they are.
using BuiltinReadReal = double (*)(RValue* base, int32_t at, VMFrame* frame);

// VM_ReadRealOf's write barrier for a read array or struct: 'real' handed on.
double VM_ReadRealHolding(double real, QBObjectBase* holder, QBObjectBase* stored);

template <BuiltinInPlaceBody kBody>
double VM_ReadRealOf(RValue* base, int32_t at, VMFrame* frame) {
  constexpr double kNotRun = std::numeric_limits<double>::quiet_NaN();
  RValue* arg;
  if (at >= 0) [[likely]] {
    arg = base + at;
  } else {
    arg = VM_ArgumentAt(-1 - at);
    if (arg == nullptr) return kNotRun;
  }
  if (!VM_ReadableInPlace(arg)) [[unlikely]] return kNotRun;
  RValue result;
  if (!kBody(arg, 1, &result) || result.kind != kKindReal || std::isnan(result.val)) [[unlikely]] {
    return kNotRun;
  }
  VM_CurrentFrame = frame;
  const uint32_t kind = arg->Kind();
  if (kind == kKindArray || kind == kKindObject) {
    QBObjectBase* const stored = VM_StampReadObject(arg, kind);
    QBObjectBase* const holder = ContextStackTop();
    if (GCWriteBarrierNeeded(holder, stored)) [[unlikely]] {
      return VM_ReadRealHolding(result.val, holder, stored);
    }
  }
  return result.val;
}

// ---- Each group's built-ins with an in-place body ----
// A built-in with an in-place body: its handler, the call handler the pre-decoder gives its
// calls, that call's in-place run, and the body when it only reads its arguments (else null)
// with its call for a real (VM_ReadRealOf of the body).
struct BuiltinInPlaceRow {
  BuiltinHandler handler;
  VMHandler call;
  BuiltinInPlaceRun run;
  BuiltinInPlaceBody reading = nullptr;
  BuiltinReadReal readReal = nullptr;
};

// The row of a built-in whose in-place body 'kBody' only reads its arguments.
template <BuiltinInPlaceBody kBody>
constexpr BuiltinInPlaceRow VM_ReadingInPlaceRow(BuiltinHandler handler) {
  return {handler, VM_CallBuiltinInPlace<kBody>, VM_RunBuiltinInPlace<kBody>, kBody,
          VM_ReadRealOf<kBody>};
}

// The group's rows (a group above the interpreter hands its rows to CodeAddInPlaceRows).
std::span<const BuiltinInPlaceRow> ArrayBuiltins_InPlaceRows();
std::span<const BuiltinInPlaceRow> MathsBuiltins_InPlaceRows();
std::span<const BuiltinInPlaceRow> TypeBuiltins_InPlaceRows();

// The in-place body of built-in 'id' when it only reads its arguments (changes nothing in them or
// in what they refer to), else null: a call of it may read an argument where the value lies.
BuiltinInPlaceBody VM_BuiltinReadingBody(int32_t id);
// That body's call for a real (the row's readReal), else null.
BuiltinReadReal VM_BuiltinReadReal(int32_t id);
