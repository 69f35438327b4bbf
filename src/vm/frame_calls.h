// The lean script call and return of the interpreter, shared by the call and return handlers
// (interpreter.cpp) and the call and return steps of the register steps (src/vm/steps),
// which make them inline: the frame header written below the arguments already on the stack
// and the frame switched to the callee, and the caller put back from that header.
// Internal to the interpreter.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "value/array.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "value/var_map.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/fast_handlers.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/method_binding.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"
#include "vm/steps/step_record.h"
#include "vm/vm_buffer.h"

namespace vm_frame {

// The end of the frame's stack block, and the address just above the running frame's stack
// area (nothing above it may be popped).
[[gnu::always_inline]] inline uint8_t* BlockEnd(const VMFrame* frame) {
  return frame->stack + frame->stackSize;
}
[[gnu::always_inline]] inline uint8_t* StackTop(const VMFrame* frame) {
  return reinterpret_cast<uint8_t*>(frame->header);
}

// Points the frame at 'buffer' decoded arrays, placed at instruction number 'index'.
[[gnu::always_inline]] inline void EnterBufferAt(VMFrame* frame, VMBuffer* buffer, int32_t index) {
  frame->buffer = buffer;
  // In the order both keep them, so that the copy is one block.
  frame->data = buffer->code;
  frame->instructions = buffer->instructions;
  frame->offsetIndex = buffer->offsetIndex;
  frame->regSteps = buffer->regSteps;
  frame->size = buffer->size;
  frame->endIndex = buffer->endIndex;
  frame->nextIndex = index;
}

// Puts the caller's self, other, code, locals, buffer, position and frame header of header 'h'
// back in 'frame' (the callee's own locals object, if any, is dealt with first).
// 'kCallerHeader': the header is one a call wrote, whose caller always has a header.
// 'kDecoded': the caller's buffer is known to be decoded (nothing is called).
template <bool kCallerHeader = false, bool kDecoded = false>
[[gnu::always_inline]] inline void ResumeCaller(VMFrame* frame, const VMFrameHeader* h,
                                                uint8_t* blockEnd) {
  frame->self = h->callerSelf;
  frame->other = h->callerOther;
  frame->code = h->callerCode;
  frame->locals = h->callerLocals;
  frame->localsSupplied = h->callerLocalsSupplied;
  VMBuffer* buffer = h->callerBuffer;
  if (buffer == frame->buffer) {
    frame->nextIndex = h->callerIndex;  // a recursive call returns into the same code
  } else {
    if (!kDecoded && buffer->handlers == nullptr) [[unlikely]] VM_PreDecode(buffer);
    EnterBufferAt(frame, buffer, h->callerIndex);
  }
  if constexpr (kCallerHeader) {
    assert(h->callerHeader >= 0);
    frame->header = reinterpret_cast<VMFrameHeader*>(blockEnd - h->callerHeader);
  } else {
    frame->header = h->callerHeader < 0
                        ? nullptr
                        : reinterpret_cast<VMFrameHeader*>(blockEnd - h->callerHeader);
  }
}

// The caller's arguments of header 'h' back in the interpreter registers.
[[gnu::always_inline]] inline void ResumeCallerArguments(VMFrame* frame, const VMFrameHeader* h,
                                                         uint8_t* blockEnd) {
  // Every frame's arguments lie just above its header.
  VM_Args = reinterpret_cast<RValue*>(blockEnd - h->callerHeader + sizeof(VMFrameHeader));
  VM_ArgCount = h->callerArgc;
  g_CurrentArrayOwner = reinterpret_cast<intptr_t>(frame->self);
}

// Drops the 'argc' argument values at 'args' that hold something to release; a plain value
// holds nothing, and the slots are below the stack pointer from here on, so only the others are
// touched.
[[gnu::always_inline]] inline void ReleaseArgumentSlots(RValue* args, int32_t argc) {
  for (int32_t i = 0; i < argc; ++i) {
    uint8_t* slot = reinterpret_cast<uint8_t*>(args + i);
    uint32_t kind;
    std::memcpy(&kind, slot + offsetof(RValue, kind), 4);
    if (VM_IsPlainKind(kind)) continue;
    RValue v;
    std::memcpy(&v, slot, sizeof(RValue));
    RValue_Free(&v);
    std::memcpy(slot, &v, sizeof(RValue));
  }
}

// The first eight bytes of a header: the marker, then plainReturn.
constexpr uint64_t HeaderHead(int32_t plainReturn) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(plainReturn)) << 32) | kVMFrameMarker;
}
// The head of a frame whose return has nothing of its own to undo.
constexpr uint64_t kVMBareHeaderHead = HeaderHead(kVMPlainReturnBare);
// The head of the frame a 'new' runs its constructor in.
constexpr uint64_t kVMNewObjectHeaderHead = HeaderHead(kVMPlainReturnNewObject);
static_assert(offsetof(VMFrameHeader, marker) == 0 && offsetof(VMFrameHeader, plainReturn) == 4);

// Writes the marker and plainReturn with one store: the return reads them with one load, which
// the processor answers from a single earlier store but stalls on when two narrower stores
// together hold its bytes.
[[gnu::always_inline]] inline void WriteHeaderHead(VMFrameHeader* h, int32_t plainReturn) {
  const uint64_t head = HeaderHead(plainReturn);
  std::memcpy(static_cast<void*>(h), &head, 8);
}

// Kinds 1 (string), 2 (array) and 3 (pointer): dropping such a value gives back a count or a
// pointee. A struct or method (kind 6) is the collector's, and dropping it does nothing, so a
// return whose arguments hold structs (check(t) of a tree walk) takes the bare path too; its
// argument slots are free stack afterwards, which nothing reads before it is written again.
constexpr uint32_t kVMReleasingKindsMask = 0x0E;
static_assert((kVMReleasingKindsMask & ~kVMNonPlainKindsMask) == 0);

[[gnu::always_inline]] inline bool ReleasesNothing(uint32_t kindWord) {
  return ((1u << ((kindWord & kKindMask) & 31)) & kVMReleasingKindsMask) == 0;
}

// How the innermost script frame returns. kVMPlainReturnNone: not the common way (no script
// frame, a constructor's, a try record, a header that is not whole, a caller's buffer no longer
// decoded). kVMPlainReturnNewObject: a 'new' frame's (its marker whole, nothing else tested).
// kVMPlainReturnBare: the common return with nothing to release (no locals object of
// its own, no argument that holds a reference, arguments where the caller pushed them):
// PopPlainFrame<false>. kVMPlainReturnLocals: the common return that drops a locals object or
// arguments, or leaves the gap of moved arguments: PopPlainFrame<true>.
[[gnu::always_inline]] inline int32_t PlainReturnKind(const VMFrame* frame) {
  const VMFrameHeader* h = frame->header;
  // A running frame always has a header: its run's outermost one at least.
  assert(h != nullptr);
  uint64_t head;
  std::memcpy(&head, h, 8);
  if (head == kVMBareHeaderHead) [[likely]] {
    // A call wrote this header (the outermost one is written with kVMPlainReturnNone), so the
    // frame is a pushed script frame and the header names the caller's buffer.
    assert(frame->depth > 0 && frame->code != nullptr);
    if (h->tryRecord != nullptr || h->callerBuffer->handlers == nullptr) [[unlikely]] {
      return kVMPlainReturnNone;
    }
    // The arguments lie just above the header. The first two are tested before the loop: most
    // calls pass one or two.
    const RValue* const args = reinterpret_cast<const RValue*>(h + 1);
    const int32_t argc = VM_ArgCount;
    if (argc <= 0) return kVMPlainReturnBare;
    if (!ReleasesNothing(args[0].kind)) return kVMPlainReturnLocals;
    if (argc == 1) return kVMPlainReturnBare;
    if (!ReleasesNothing(args[1].kind)) return kVMPlainReturnLocals;
    for (int32_t i = 2; i < argc; ++i) {
      if (!ReleasesNothing(args[i].kind)) return kVMPlainReturnLocals;
    }
    return kVMPlainReturnBare;
  }
  // A 'new' frame's own return checks the rest (VM_ReturnNewObject).
  if (head == kVMNewObjectHeaderHead) return kVMPlainReturnNewObject;
  if (frame->depth == 0 || h->marker != kVMFrameMarker || h->plainReturn != kVMPlainReturnLocals ||
      h->tryRecord != nullptr || h->callerBuffer->handlers == nullptr) {
    return kVMPlainReturnNone;
  }
  return kVMPlainReturnLocals;
}

// The return PlainReturnKind allows: the caller back in 'frame', the callee's locals object
// freed and its arguments dropped ('kRelease' false: kVMPlainReturnBare, nothing to release).
// Returns the address where the caller's stack goes on: just above the arguments and their gap.
template <bool kRelease>
[[gnu::always_inline]] inline uint8_t* PopPlainFrame(VMFrame* frame) {
  const VMFrameHeader* h = frame->header;
  RValue* const args = VM_FrameArgs(frame);
  const int32_t argc = VM_ArgCount;
  // A frame whose arguments the call moved never returns bare (see EnterScriptFrame).
  assert(kRelease || h->argsGap == 0);
  const int32_t gap = kRelease ? h->argsGap : 0;
  // A header with a caller's state is one a call wrote: it names the caller's buffer.
  assert(h->callerBuffer != nullptr);
  --frame->depth;
  // In the order PopScriptFrame keeps: the locals object, the caller, then the arguments.
  if constexpr (kRelease) {
    if (frame->localsSupplied == 0 && frame->locals != nullptr) LocalsObjectFree(frame->locals);
  }
  uint8_t* blockEnd = BlockEnd(frame);
  ResumeCaller<true>(frame, h, blockEnd);
  if constexpr (kRelease) {
    ReleaseArgumentSlots(args, argc);
  }
  ResumeCallerArguments(frame, h, blockEnd);
  return reinterpret_cast<uint8_t*>(args + argc) + gap;
}

// The plain return (PlainReturnKind) of the value at 'value': the caller back in 'frame' and
// the value in the slot of the callee's last argument; returns the caller's stack pointer, or
// null with nothing changed for any other return. The value is read where it lies (the
// callee's stack, an argument slot) only once the caller is back, which nothing in between
// writes, so it takes no registers across the pop. 'kNewObject': a 'new' frame's return is made
// too (VM_ReturnNewObject, the struct made in the result slot), else declined at its head.
template <bool kNewObject>
[[gnu::always_inline]] inline uint8_t* ReturnPlain(const void* value, VMFrame* frame) {
  const int32_t kind = PlainReturnKind(frame);
  if (kind == kVMPlainReturnNone) [[unlikely]] return nullptr;
  if (kind == kVMPlainReturnNewObject) [[unlikely]] {
    return kNewObject ? VM_ReturnNewObject(value, frame) : nullptr;
  }
  if (kind != kVMPlainReturnBare) [[unlikely]] return VM_ReturnReleasingValue(value, frame);
  uint8_t* out = PopPlainFrame<false>(frame) - 16;
  std::memmove(out, value, sizeof(RValue));
  return out;
}

// The value exit.i returns.
inline constexpr RValue kReturnedUndefined = [] {
  RValue v{};
  v.kind = kKindUndefined;
  return v;
}();

// The 'argc' arguments at 'args', 'gap' bytes past a value's alignment (above a 4-byte item),
// moved down onto it; returns where they now start. The bytes they move over below them are
// free stack or the call's own spent items (a function value, "this", a script id).
[[gnu::noinline, gnu::cold]] inline RValue* AlignArguments(RValue* args, int32_t argc,
                                                          uintptr_t gap) {
  uint8_t* to = reinterpret_cast<uint8_t*>(args) - gap;
  std::memmove(to, args, 16 * static_cast<size_t>(argc));
  return reinterpret_cast<RValue*>(to);
}

// Writes the header of a call of 'code' whose 'argc' arguments (the declared count at least) are
// at 'args', with room for the header below them, and switches 'frame' to the callee; returns
// the new stack pointer (the header). 'kMayConstruct' false: the callee is known not to be a
// constructor. 'kNoLocals': the callee is known to run without a locals object. 'resume': the
// caller's step its return goes on with (see VMFrameHeader::resumeStep), or null. 'kAligned':
// the caller has found 'args' on a value's alignment (PlainScriptCall).
// 'callerIndex': the caller's next instruction, where the caller has not stored it in the frame
// (kVMCallerIndexInFrame: frame->nextIndex holds it).
constexpr int32_t kVMCallerIndexInFrame = INT32_MIN;
template <bool kMayConstruct, bool kNoLocals = false, bool kAligned = false>
[[gnu::always_inline]] inline uint8_t* EnterScriptFrame(CCode* code, int32_t argc, RValue* args,
                                                        VMFrame* frame, QBObjectBase* locals,
                                                        CInstance* calleeSelf,
                                                        const VMRegStep* resume = nullptr,
                                                        int32_t callerIndex =
                                                            kVMCallerIndexInFrame) {
  // The callee's arguments and its header lie on a value's alignment, as in any run's outermost
  // frame; the header notes the gap the move leaves (see VMFrameHeader::argsGap).
  const uintptr_t gap = kAligned ? 0 : reinterpret_cast<uintptr_t>(args) % alignof(RValue);
  assert(reinterpret_cast<uintptr_t>(args) % alignof(RValue) == gap);
  if (gap != 0) [[unlikely]] args = AlignArguments(args, argc, gap);
  auto* argBytes = reinterpret_cast<uint8_t*>(args);
  uint8_t* blockEnd = BlockEnd(frame);
  auto* h = reinterpret_cast<VMFrameHeader*>(argBytes - sizeof(VMFrameHeader));
  auto* selfObject = reinterpret_cast<QBObjectBase*>(calleeSelf);
  // The caller's state read once, before the header's stores: the head's byte-wise store may
  // alias anything, so that fields read after it would be loaded again.
  CInstance* const callerSelf = frame->self;
  VMBuffer* const callerBuffer = frame->buffer;
  // A running frame always has a header: its run's outermost one at least.
  assert(frame->header != nullptr);
  // Every field a return or a call-stack walk reads is written below; the header is not cleared
  // first. Where the set-up may call out (a locals object made, a constructor's prototype
  // link), the marker comes first, with the return kind "none", for a walk of the frames while
  // the call is set up; the end says how the frame returns. A call that calls out to nothing
  // writes the head once, at the end.
  constexpr bool kMayCallOut = kMayConstruct || !kNoLocals;
  if constexpr (kMayCallOut) WriteHeaderHead(h, kVMPlainReturnNone);
  h->argsGap = static_cast<int32_t>(gap);
  h->callerIndex = callerIndex == kVMCallerIndexInFrame ? frame->nextIndex : callerIndex;
  h->callerArgc = VM_ArgCount;
  h->callerHeader = static_cast<int32_t>(blockEnd - reinterpret_cast<uint8_t*>(frame->header));
  h->callerLocalsSupplied = frame->localsSupplied;
  h->resumeStep = resume;
  h->callerSelf = callerSelf;
  h->callerOther = frame->other;
  h->callerCode = frame->code;
  h->callerBuffer = callerBuffer;
  h->tryRecord = nullptr;
  h->callerLocals = frame->locals;
  // Only a constructor changes self's prototype link, so only its return restores (and reads)
  // the saved one.
  const bool constructs =
      kMayConstruct && (code->flags & kCodeFlagConstructor) != 0 && selfObject != nullptr;
  if constexpr (kMayConstruct) {
    h->savedPrototype = constructs ? selfObject->prototype : nullptr;
    h->constructed = nullptr;
  }

  frame->code = code;
  frame->header = h;
  if (calleeSelf != callerSelf) frame->self = calleeSelf;
  if (code->code == callerBuffer) {
    frame->nextIndex = code->startIndex;  // a recursive call stays in the same code
  } else {
    EnterBufferAt(frame, code->code, code->startIndex);
  }
  if (constructs) {
    selfObject->prototype = CodeGetMethodObject(code);
    GCWriteBarrier(selfObject, selfObject->prototype);
  }
  VM_ArgCount = argc;
  VM_Args = args;
  g_CurrentArrayOwner = reinterpret_cast<intptr_t>(calleeSelf);
  // Code whose instructions never reach a locals object runs without one, as if flagged so.
  if (kNoLocals || (code->flags & kCodeFlagNoLocals) != 0 ||
      (locals == nullptr && !VM_CodeNeedsLocals(code))) {
    frame->locals = nullptr;
    frame->localsSupplied = 1;
  } else if (locals != nullptr) {
    frame->locals = locals;
    frame->localsSupplied = 1;
  } else {
    frame->locals = LocalsObjectCreate(code->locals);
    frame->localsSupplied = 0;
  }
  // A frame given a locals object may come to own it (a method call's): its return decides.
  // One whose arguments moved returns by the releasing path, which adds their gap, so that the
  // bare return never reads it.
  WriteHeaderHead(h, kMayConstruct && (code->flags & kCodeFlagConstructor) != 0
                        ? kVMPlainReturnNone
                    : frame->locals == nullptr && gap == 0 ? kVMPlainReturnBare
                                                           : kVMPlainReturnLocals);
  ++frame->depth;
  return reinterpret_cast<uint8_t*>(h);
}

// The bytes a plain call needs between the stack block's start and its arguments: the header,
// the stack's reserve, and 'entryRoom' more for the callee's first step.
constexpr int64_t KeptEntryRoom(int32_t entryRoom = 0) {
  return static_cast<int64_t>(sizeof(VMFrameHeader)) + kVMStackReserve + entryRoom;
}

// The room every return leaves between the caller's stack and the reserve at the stack block's
// start: each call makes its header's room above the reserve (the block only grows while the
// callee runs, moving everything further from its start), and the result's slot ends at the
// end of the arguments, just above the header, or further up.
constexpr int32_t kVMRoomAfterReturn =
    static_cast<int32_t>(sizeof(VMFrameHeader) - sizeof(RValue));

// The frame's side of a plain call with its arguments at 'args': no trace, the arguments on a
// value's alignment, within the depth limit, and 'room' bytes below them (the header's and the
// reserve at least, see KeptEntryRoom).
[[gnu::always_inline]] inline bool PlainFrameFits(const RValue* args, const VMFrame* frame,
                                                  int64_t room = KeptEntryRoom()) {
  return !g_VMTrace && reinterpret_cast<uintptr_t>(args) % alignof(RValue) == 0 &&
         frame->outerDepth + frame->depth < kVMMaxScriptDepth &&
         reinterpret_cast<const uint8_t*>(args) - frame->stack >= room;
}

// Whether the decoded handler's call of 'code' with 'argc' arguments at 'args' is the common one
// that goes straight to the frame: a runnable, non-constructor callee given at least its declared
// arguments that needs no locals object, room on the stack, no trace, within the depth limit,
// and arguments on a value's alignment (those above a 4-byte item take the other paths, which
// move them; see EnterScriptFrame).
[[gnu::always_inline]] inline bool PlainScriptCall(const CCode* code, int32_t argc,
                                                   const RValue* args, const VMFrame* frame) {
  return code != nullptr && argc >= code->plainCallArgc && PlainFrameFits(args, frame);
}

// The script a call by id with the 'argc' arguments at 'sp' names, when the id is a script's
// and the frame holds the arguments; null for any other (and for an empty slot). One unsigned
// compare places the id among the scripts; ids the built-in table reaches or past the script
// range are never a script's.
[[gnu::always_inline]] inline const CScript* ScriptOfCall(int32_t id, int32_t argc,
                                                          const uint8_t* sp,
                                                          const VMFrame* frame) {
  const uint32_t index = static_cast<uint32_t>(id) - static_cast<uint32_t>(kFunctionIdScriptBase);
  if (index >= static_cast<uint32_t>(g_ScriptList.count) ||
      index >= static_cast<uint32_t>(kFunctionIdExtensionBase - kFunctionIdScriptBase) ||
      id < g_BuiltinCount || sp + static_cast<int64_t>(argc) * 16 > StackTop(frame)) [[unlikely]] {
    return nullptr;
  }
  return g_ScriptList.items[index];
}

// The plain call of script 'id' with the 'argc' arguments at 'sp' (see PlainScriptCall, and
// a callee that runs without a locals object): the frame pushed and the callee placed at its
// start; returns the callee's stack pointer (its header), or null with nothing changed when the
// call is any other.
[[gnu::always_inline]] inline uint8_t* EnterPlainCall(int32_t id, int32_t argc, uint8_t* sp,
                                                      VMFrame* frame) {
  const CScript* script = ScriptOfCall(id, argc, sp, frame);
  CCode* code = script != nullptr ? script->code : nullptr;
  auto* args = reinterpret_cast<RValue*>(sp);
  if (!PlainScriptCall(code, argc, args, frame)) [[unlikely]] return nullptr;
  // Nothing on this path calls out, so the whole call stays in scratch registers.
  return EnterScriptFrame<false, true, true>(code, argc, args, frame, nullptr, frame->self);
}

// The self of the common method call of 'method' with the "this" value at 'thisBytes': the
// method's bound object, else a struct or instance "this" (the caller's self for a null one), on
// a method object without members (so no "length" padding and no bound arguments). Null for any
// other call, which the general handler makes. The function and "this" values of such a call
// hold nothing to release.
[[gnu::always_inline]] inline CInstance* PlainMethodSelf(const CScriptRef* method,
                                                         const uint8_t* thisBytes,
                                                         const VMFrame* frame) {
  if (method->varMap.HasBlock() && method->varMap.Count() != 0) [[unlikely]] return nullptr;
  uint32_t thisKind;
  std::memcpy(&thisKind, thisBytes + offsetof(RValue, kind), 4);
  if (method->boundSelf.Kind() == kKindObject && method->boundSelf.pObj != nullptr) {
    // A bound method ignores "this", which must then hold nothing to release.
    if ((thisKind & kKindMask) != kKindObject && !VM_IsPlainKind(thisKind)) return nullptr;
    return reinterpret_cast<CInstance*>(method->boundSelf.pObj);
  }
  if ((thisKind & kKindMask) != kKindObject) return nullptr;
  QBObjectBase* object;
  std::memcpy(&object, thisBytes + offsetof(RValue, pObj), sizeof(object));
  return object != nullptr ? reinterpret_cast<CInstance*>(object) : frame->self;
}

// The script a callv function value of kind word 'kind' at 'value' names when it is a script
// id (an int32, or a real holding that whole number) of a script with code, whose static struct
// is made already and kept by both script and code. The general handler binds such an id to a
// new method object without a bound self, of no members, which only that call sees: the call
// made without the object is the same call. Null for any other value.
[[gnu::always_inline]] inline const CScript* ScriptOfIdValue(uint32_t kind, const uint8_t* value,
                                                             int32_t argc, const uint8_t* args,
                                                             const VMFrame* frame) {
  int32_t id;
  if ((kind & kKindMask) == kKindInt32) {
    std::memcpy(&id, value, 4);
  } else if ((kind & kKindMask) == kKindReal) {
    double real;
    std::memcpy(&real, value, 8);
    if (!(real >= kFunctionIdScriptBase && real < kFunctionIdExtensionBase)) return nullptr;
    id = static_cast<int32_t>(real);
    if (static_cast<double>(id) != real) return nullptr;
  } else {
    return nullptr;
  }
  const CScript* script = ScriptOfCall(id, argc, args, frame);
  if (script == nullptr || script->code == nullptr || script->methodObject == nullptr ||
      script->code->methodObject != script->methodObject) {
    return nullptr;
  }
  return script;
}

// The method call of callv.v (its word) with "this" and the arguments above the function
// value's slot at 'sp', whose function value (its kind word and payload at 'value') is a
// script id (see ScriptOfIdValue), when the callee's call is the plain one (PlainScriptCall, no
// locals object) and "this" a struct or instance: self is "this" (the caller's self for a null
// one), as for a method without a bound self. Returns the callee's stack pointer, or null with
// nothing changed for any other call, which the general handler makes. 'resume' as for
// EnterScriptFrame.
[[gnu::noinline]] inline uint8_t* EnterScriptIdCall(uint32_t functionKind, const uint8_t* value,
                                                    uint32_t word, uint8_t* sp, VMFrame* frame,
                                                    const VMRegStep* resume) {
  const auto n = static_cast<int32_t>(word & 0xFFFF);
  auto* args = reinterpret_cast<RValue*>(sp + 32);
  const CScript* script = ScriptOfIdValue(functionKind, value, n, sp + 32, frame);
  if (script == nullptr) return nullptr;
  CCode* code = script->code;
  if (!PlainScriptCall(code, n, args, frame)) return nullptr;
  uint32_t thisKind;
  std::memcpy(&thisKind, sp + 16 + offsetof(RValue, kind), 4);
  if ((thisKind & kKindMask) != kKindObject) return nullptr;
  QBObjectBase* object;
  std::memcpy(&object, sp + 16 + offsetof(RValue, pObj), sizeof(object));
  CInstance* calleeSelf = object != nullptr ? reinterpret_cast<CInstance*>(object) : frame->self;
  return EnterScriptFrame<false, true>(code, n, args, frame, nullptr, calleeSelf, resume);
}

// The method call of callv.v (its word) with the function value, the "this" value and the
// arguments at 'sp': the frame pushed and placed at the callee's start (arguments padded to the
// declared count, a locals object made where the callee needs one); returns the callee's stack
// pointer, or null with nothing changed for any other call, which the general handler makes.
// 'bare' (when given) is set when the callee was entered by the plain path, without a locals
// object; that path notes 'resume' in the callee's header (see EnterScriptFrame).
[[gnu::always_inline]] inline uint8_t* EnterMethodCall(uint32_t word, uint8_t* sp, VMFrame* frame,
                                                       bool* bare = nullptr,
                                                       const VMRegStep* resume = nullptr) {
  const auto n = static_cast<int32_t>(word & 0xFFFF);
  // The function value, the "this" value, then the arguments, all inside the frame's area.
  if (sp + 32 + n * 16LL > StackTop(frame)) [[unlikely]] return nullptr;
  uint32_t functionKind;
  QBObjectBase* function;
  std::memcpy(&functionKind, sp + offsetof(RValue, kind), 4);
  std::memcpy(&function, sp + offsetof(RValue, pObj), sizeof(function));
  if ((functionKind & kKindMask) != kKindObject) [[unlikely]] {
    uint8_t* entered = EnterScriptIdCall(functionKind, sp, word, sp, frame, resume);
    if (entered != nullptr && bare != nullptr) *bare = true;
    return entered;
  }
  if (function == nullptr || function->objectKind != kObjectKindFunction) [[unlikely]] {
    return nullptr;
  }
  const auto* method = static_cast<const CScriptRef*>(function);
  const CScript* script = method->script;
  CCode* code = script != nullptr ? script->code : nullptr;
  auto* args = reinterpret_cast<RValue*>(sp + 32);
  // A script whose call PlainScriptCall takes and that keeps no locals object past the call.
  if (!PlainScriptCall(code, n, args, frame) ||
      ((code->flags & kCodeFlagNoLocals) == 0 &&
       (code->flags & (kCodeFlagWantsArguments | kCodeFlagLocalsNotOwned)) != 0)) [[unlikely]] {
    return VM_EnterOtherMethodCall(method, code, word, sp, frame);
  }
  CInstance* calleeSelf = PlainMethodSelf(method, sp + 16, frame);
  if (calleeSelf == nullptr) [[unlikely]] return nullptr;
  if (bare != nullptr) *bare = true;
  return EnterScriptFrame<false, true, true>(code, n, args, frame, nullptr, calleeSelf, resume);
}

// The script call of call.i (its word and operand) with the arguments at 'sp' that goes
// straight to the frame: the frame pushed and placed at the callee's start. The plain callee
// runs without a locals object; one given fewer arguments than it declares is padded with
// undefined, and one that needs a locals object of its own gets one (the frame's locals object
// afterwards tells which). Returns the callee's stack pointer, or null with nothing changed for
// any other call (its handler decides).
// 'bare' as for EnterMethodCall. 'callerIndex': the caller's next instruction, which only the
// other paths need in the frame (the plain one keeps it in the header alone); the frame holds
// it whenever null is returned.
// 'kept' (when given): where the call's step keeps a plain callee (see VMKeptCallee), with
// 'keptResume' as the step its return goes on with in a whole run.
[[gnu::always_inline]] inline uint8_t* EnterScriptCall(uint32_t word, uint8_t* sp,
                                                       const uint8_t* operand, VMFrame* frame,
                                                       bool* bare, const VMRegStep* resume,
                                                       int32_t callerIndex,
                                                       VMKeptCallee* kept = nullptr,
                                                       const VMRegStep* keptResume = nullptr) {
  int32_t id;
  std::memcpy(&id, operand, 4);
  const auto n = static_cast<int32_t>(word & 0xFFFF);
  // The script is looked up once for both kinds of call.
  const CScript* script = ScriptOfCall(id, n, sp, frame);
  CCode* code = script != nullptr ? script->code : nullptr;
  auto* args = reinterpret_cast<RValue*>(sp);
  if (script != nullptr && PlainScriptCall(code, n, args, frame)) [[likely]] {
    // A plain callee stays one for this many arguments until the generation moves.
    if (kept != nullptr) {
      kept->code = code;
      kept->generation = g_VMCodeGeneration;
      kept->entry = code->entryStep;
      kept->resume = keptResume;
      kept->room = code->entryStep != nullptr ? KeptEntryRoom(code->entryStep->roomNeeded)
                                              : INT64_MAX;
    }
    *bare = true;
    return EnterScriptFrame<false, true, true>(code, n, args, frame, nullptr, frame->self,
                                               resume, callerIndex);
  }
  frame->nextIndex = callerIndex;
  if (script == nullptr) [[unlikely]] return nullptr;
  return VM_EnterOtherScriptCall(script, n, sp, frame);
}

// Whether the frame takes the plain call (PlainScriptCall) of a callee already known to be plain
// for 'argc' arguments: no trace, the arguments on a value's alignment and inside the frame's
// area, within the depth limit, and room for the header below them.
[[gnu::always_inline]] inline bool PlainCallFits(int32_t argc, const RValue* args,
                                                 const VMFrame* frame,
                                                 int64_t room = KeptEntryRoom()) {
  return PlainFrameFits(args, frame, room) &&
         reinterpret_cast<const uint8_t*>(args) + static_cast<int64_t>(argc) * 16 <=
             StackTop(frame);
}

// EnterScriptCall for a call step that keeps its plain callee in 'kept': while the code
// generation has not moved, the kept code is still the script's, alive and plain for this many
// arguments, so only the frame's own checks are made; any other call looks the script up (and
// keeps it again).
[[gnu::always_inline]] inline uint8_t* EnterKeptScriptCall(uint32_t word, uint8_t* sp,
                                                           const uint8_t* operand, VMFrame* frame,
                                                           VMKeptCallee* kept, bool* bare,
                                                           const VMRegStep* resume,
                                                           int32_t callerIndex,
                                                           const VMRegStep* keptResume) {
  const auto n = static_cast<int32_t>(word & 0xFFFF);
  auto* args = reinterpret_cast<RValue*>(sp);
  if (kept->generation == g_VMCodeGeneration && PlainCallFits(n, args, frame)) [[likely]] {
    *bare = true;
    return EnterScriptFrame<false, true, true>(kept->code, n, args, frame, nullptr, frame->self,
                                               resume, callerIndex);
  }
  return EnterScriptCall(word, sp, operand, frame, bare, resume, callerIndex, kept, keptResume);
}

// The kept call straight into the callee's start step (VMKeptCallee::entry) of a whole run:
// while the generation has not moved and the frame takes the call with the room of
// VMKeptCallee::room (so the start step checks none of its own), the frame pushed and placed at
// the callee's start, with VMKeptCallee::resume noted for its return; returns the callee's stack
// pointer (its header), or null with nothing changed, where the call takes EnterKeptScriptCall.
[[gnu::always_inline]] inline uint8_t* EnterKeptEntryCall(uint32_t word, uint8_t* sp,
                                                          VMFrame* frame,
                                                          const VMKeptCallee* kept,
                                                          int32_t callerIndex) {
  const auto n = static_cast<int32_t>(word & 0xFFFF);
  auto* args = reinterpret_cast<RValue*>(sp);
  if (kept->generation != g_VMCodeGeneration || !PlainCallFits(n, args, frame, kept->room))
      [[unlikely]] {
    return nullptr;
  }
  return EnterScriptFrame<false, true, true>(kept->code, n, args, frame, nullptr, frame->self,
                                             kept->resume, callerIndex);
}

}  // namespace vm_frame
