// The call instruction in both forms: a function id in the operand (built-in, script, script id on
// the stack, extension), or a function value on the stack with its "this" value (method binding,
// bound arguments, "length" padding, native methods). Script calls push a frame on the same stack
// block (VM_CallScript); the result always ends in the slot of the last argument, so the caller
// finds it where the arguments were.
// Every argument area is checked against the running frame before it is read: malformed code
// gets "value stack underflow", never a read above its frame.
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "platform/console.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "value/value_services.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/arguments.h"
#include "vm/builtin_in_place.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/fast_handlers.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/method_binding.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"
#include "vm/vm_buffer.h"
#include "vm/world_hooks.h"

namespace {

constexpr int32_t kValueBytes = static_cast<int32_t>(sizeof(RValue));

void LoadValue(RValue* out, const uint8_t* p) { std::memcpy(out, p, sizeof(RValue)); }
void StoreValue(uint8_t* p, const RValue& v) { std::memcpy(p, &v, sizeof(RValue)); }

uint8_t* FrameTop(const VMFrame* frame) { return reinterpret_cast<uint8_t*>(frame->header); }
uint8_t* BlockEnd(const VMFrame* frame) { return frame->stack + frame->stackSize; }

// True when 'bytes' bytes from 'sp' lie inside the running frame's own stack area.
bool Holds(const uint8_t* sp, int64_t bytes, const VMFrame* frame) {
  return sp + bytes <= FrameTop(frame);
}

uint8_t* Underflow(uint8_t* sp, VMFrame* frame) {
  VM_Error(frame, "Interpreter: value stack underflow (offset %d)", VM_CurrentOffset(frame));
  return sp;
}

// Releases the value in 'slot' and leaves it undefined (VM_ReleaseCallArgument).
[[gnu::always_inline]] inline void ReleaseValue(RValue* slot) { VM_ReleaseCallArgument(slot); }

// Releases 'n' values from 'args' (ReleaseValue).
void FreeValues(uint8_t* args, int64_t n) {
  for (int64_t i = 0; i < n; ++i) ReleaseValue(reinterpret_cast<RValue*>(args + i * kValueBytes));
}

// Drops 'n' arguments at 'args' and puts 'result' in the slot of the last one (a new slot below
// 'args' when there are none); returns that slot as the stack pointer.
uint8_t* ReplaceArguments(uint8_t* args, int64_t n, const RValue& result) {
  FreeValues(args, n);
  uint8_t* slot = args + (n - 1) * kValueBytes;
  StoreValue(slot, result);
  return slot;
}

// The interpreter registers a built-in call sets and puts back: the current built-in entry, the
// current array owner, the current frame, the scratch text and (for the fast handler) a null
// holder on the context stack. Restore runs on the normal path and in the exception handler
// alike, so that no destructor sits on the hot path. The context stack goes back to its depth
// before the call, also when code inside the built-in was cut short by a raise with an entry of
// its own still pushed (entries a built-in popped below that depth stay popped).
struct BuiltinCallState {
  BuiltinFunctionEntry* entry;
  int64_t owner;
  uint32_t holders;

  // The registers as they are before the call.
  [[gnu::always_inline]] static BuiltinCallState Save() {
    return BuiltinCallState{g_pCurrentBuiltin, g_CurrentArrayOwner, g_GCContextStack.count};
  }
  // Makes 'callee' the current built-in and, for the fast handler, pushes the null holder.
  template <bool kPushHolder>
  [[gnu::always_inline]] void Enter(BuiltinFunctionEntry* callee) const {
    g_pCurrentBuiltin = callee;
    if constexpr (kPushHolder && kGCPresent) {
      GCContextStack& stack = g_GCContextStack;
      if (holders == stack.capacity) [[unlikely]] GCContextStack_Grow();
      stack.items[holders] = nullptr;
      stack.count = holders + 1;
    }
  }
  // Puts the registers back and sets the current frame to the caller's.
  [[gnu::always_inline]] void Restore(VMFrame* frame) const {
    if constexpr (kGCPresent) {
      if (g_GCContextStack.count > holders) g_GCContextStack.count = holders;
    }
    g_pCurrentBuiltin = entry;
    g_CurrentArrayOwner = owner;
    VM_CurrentFrame = frame;
    g_ScratchText.Reset();
  }
};

// A value this file holds while a call is set up; released at the end unless handed on.
struct HeldValue {
  RValue v{};
  HeldValue() { RValue_SetUndefined(&v); }
  ~HeldValue() {
    if (!VM_IsPlainKind(v.kind)) RValue_Free(&v);  // a plain value holds nothing to release
  }
  HeldValue(const HeldValue&) = delete;
  HeldValue& operator=(const HeldValue&) = delete;
  RValue Take() {
    RValue out = v;
    RValue_SetUndefined(&v);
    return out;
  }
};

// A built-in call that ends without a result to place (an exception, or a script exception
// unwinding): its arguments from 'args' to 'end' and its result are released.
[[gnu::noinline, gnu::cold]] void DropCall(uint8_t* args, uint8_t* end, RValue* result) {
  FreeValues(args, (end - args) / kValueBytes);
  if (!VM_IsPlainKind(result->kind)) RValue_Free(result);
}

// A built-in call on the 'n' arguments at 'sp', which lie on a value's alignment: the handler
// runs with the call's registers set (BuiltinCallState), then the arguments are released once,
// on every path (nothing else releases values left on the operand stack, and a handler that
// moves an argument out leaves it undefined), and the result takes the slot of the last
// argument.
template <bool kFast>
[[gnu::always_inline]] inline uint8_t* RunBuiltin(BuiltinFunctionEntry* entry, int64_t n,
                                                  uint8_t* sp, VMFrame* frame) {
  uint8_t* const end = sp + n * kValueBytes;
  RValue result;
  RValue_SetUndefined(&result);
  const BuiltinCallState saved = BuiltinCallState::Save();
  try {
    saved.Enter<kFast>(entry);
    if (entry->handler != nullptr) [[likely]] {
      entry->handler(result, frame->self, frame->other, static_cast<int32_t>(n),
                     reinterpret_cast<RValue*>(sp));
    }
  } catch (...) {
    saved.Restore(frame);
    DropCall(sp, end, &result);
    throw;
  }
  saved.Restore(frame);
  // A script exception is unwinding: the catch puts its value on the stack, not the result.
  if (g_VMUnwind.pending) [[unlikely]] {
    DropCall(sp, end, &result);
    return sp;
  }
  for (uint8_t* arg = sp; arg != end; arg += kValueBytes) {
    ReleaseValue(reinterpret_cast<RValue*>(arg));
  }
  uint8_t* slot = end - kValueBytes;
  StoreValue(slot, result);
  return slot;
}

// A built-in call whose arguments lie off a value's alignment (an item of 4 or 8 bytes beneath
// them): the built-in runs on an aligned copy of them, which it releases, and its result goes
// into the stack slot of the last one.
[[gnu::noinline, gnu::cold]] uint8_t* RunBuiltinOffAlignment(BuiltinFunctionEntry* entry,
                                                             int64_t n, uint8_t* sp,
                                                             VMFrame* frame, bool fast) {
  constexpr int64_t kSmall = 8;
  RValue small[kSmall];
  std::vector<RValue> large;
  RValue* copy = small;
  if (n > kSmall) {
    large.resize(static_cast<size_t>(n));
    copy = large.data();
  }
  std::memcpy(static_cast<void*>(copy), sp, static_cast<size_t>(n) * kValueBytes);
  auto* args = reinterpret_cast<uint8_t*>(copy);
  const uint8_t* slot =
      fast ? RunBuiltin<true>(entry, n, args, frame) : RunBuiltin<false>(entry, n, args, frame);
  if (g_VMUnwind.pending) return sp;  // the arguments are released; the catch places its value
  uint8_t* stackSlot = sp + (n - 1) * kValueBytes;
  std::memcpy(stackSlot, slot, kValueBytes);
  return stackSlot;
}

// A built-in call (RunBuiltin). Inline in both handlers, so that a call costs little beyond the
// built-in's own work.
template <bool kFast>
[[gnu::always_inline]] inline uint8_t* CallBuiltin(BuiltinFunctionEntry* entry, int64_t n,
                                                   uint8_t* sp, VMFrame* frame) {
  if (sp + n * kValueBytes > FrameTop(frame)) [[unlikely]] return Underflow(sp, frame);
  if (n > 0 && reinterpret_cast<uintptr_t>(sp) % alignof(RValue) != 0) [[unlikely]] {
    return RunBuiltinOffAlignment(entry, n, sp, frame, kFast);
  }
  return RunBuiltin<kFast>(entry, n, sp, frame);
}

// A call with a function id: built-in, script, script id on the stack, or extension.
uint8_t* CallById(int32_t id, int64_t n, uint8_t* sp, VMFrame* frame, bool fast) {
  if (BuiltinFunctionEntry* entry = CodeBuiltinEntry(id)) {
    return fast ? CallBuiltin<true>(entry, n, sp, frame) : CallBuiltin<false>(entry, n, sp, frame);
  }
  if (!Holds(sp, n * kValueBytes, frame)) return Underflow(sp, frame);
  if (id == kFunctionIdScriptOnStack) {
    if (n < 1) return Underflow(sp, frame);
    RValue first;
    LoadValue(&first, sp);
    const int32_t scriptId = ArgGetInt32(1, reinterpret_cast<RValue*>(sp), 0);
    RValue_Free(&first);
    StoreValue(sp, first);
    return VM_CallScript(Script_Get(scriptId - kFunctionIdScriptBase), static_cast<int32_t>(n - 1),
                         reinterpret_cast<RValue*>(sp + kValueBytes), frame, nullptr);
  }
  if (id >= kFunctionIdScriptBase && id < kFunctionIdExtensionBase) {
    return VM_CallScript(Script_Get(id - kFunctionIdScriptBase), static_cast<int32_t>(n),
                         reinterpret_cast<RValue*>(sp), frame, nullptr);
  }
  if (id >= kFunctionIdExtensionBase) {
    // Extension functions are not callable yet: the call returns undefined.
    RValue result;
    RValue_SetUndefined(&result);
    VM_CurrentFrame = frame;
    return ReplaceArguments(sp, n, result);
  }
  // Nothing will take the arguments: they go before the error is raised.
  FreeValues(sp, n);
  VM_Error(frame, "call to non-existent script\n");
  return sp;
}

// ---- Value form ----

// The method's own "length" member as an argument count, 0 when it is missing or not a number.
// The name's id is looked up each time (only for a method with members): the name tables are
// made anew when a game restarts, so a kept id could name another variable.
int32_t MethodLength(const CScriptRef* method) {
  if (!method->varMap.HasBlock() || method->varMap.Count() == 0) return 0;
  const int32_t lengthId = VariableIdByName("length");
  if (lengthId == kNoVariableId) return 0;
  const RValue* cell = method->varMap.Find(lengthId);
  if (cell == nullptr) return 0;
  double length = 0.0;
  switch (cell->Kind()) {
    case kKindReal: case kKindBool: length = cell->val; break;
    case kKindInt32: length = cell->v32; break;
    case kKindInt64: length = static_cast<double>(cell->v64); break;
    default: return 0;
  }
  if (!(length > 0.0) || length > kMaxPaddedArguments) return 0;
  return static_cast<int32_t>(length);
}

// The values a bound method puts in front of the call's arguments: its "[[BoundArgs]]" struct's
// slot 1 holds an object whose slots are the values. Null and 0 when there are none.
QBObjectBase* BoundArguments(CScriptRef* method, int32_t* count) {
  *count = 0;
  bool found = false;
  RValue* cell = Object_GetMemberIfExists(method, "[[BoundArgs]]", &found);
  if (!found || cell == nullptr || cell->Kind() != kKindObject || cell->pObj == nullptr) return nullptr;
  QBObjectBase* holder = cell->pObj;
  if (holder->slots == nullptr || holder->SlotCount() < 2) return nullptr;
  const RValue& inner = holder->slots[1];
  if (inner.Kind() != kKindObject || inner.pObj == nullptr || inner.pObj->slots == nullptr) return nullptr;
  if (inner.pObj->SlotCount() > static_cast<uint32_t>(kMaxPaddedArguments)) return nullptr;
  *count = static_cast<int32_t>(inner.pObj->SlotCount());
  return inner.pObj;
}

// The self a method runs with: its bound self, else the "this" value (an object or pointer, or
// an instance target), else the caller's self.
CInstance* CalleeSelf(const CScriptRef* method, const RValue& thisValue, VMFrame* frame) {
  if (method->boundSelf.Kind() == kKindObject && method->boundSelf.pObj != nullptr) {
    return reinterpret_cast<CInstance*>(method->boundSelf.pObj);
  }
  const uint32_t kind = thisValue.Kind();
  if (kind == kKindObject || kind == kKindPtr) {
    return thisValue.ptr != nullptr ? static_cast<CInstance*>(thisValue.ptr) : frame->self;
  }
  QBObjectBase* first =
      VMWorld_FirstObjectOfTarget(RValueToInt32(&thisValue), frame->self, frame->other);
  return first != nullptr ? reinterpret_cast<CInstance*>(first) : frame->self;
}

// Makes room for 'below' bytes under 'end' plus a frame header, growing the block when needed.
// Returns the (possibly moved) 'end', or null after a stack error.
uint8_t* ReserveBelow(uint8_t* end, int64_t below, VMFrame* frame) {
  const int64_t fromEnd = BlockEnd(frame) - end;
  uint8_t* low = VM_EnsureStack(end - below, frame, static_cast<int64_t>(sizeof(VMFrameHeader)));
  if (low == nullptr) return nullptr;
  return BlockEnd(frame) - fromEnd;
}

// Lays out the arguments of a method call ending at 'end': the bound values, then the call's
// 'n' arguments (already in place), then undefined values up to 'padTo'. Returns the first.
uint8_t* LayOutArguments(uint8_t* end, int64_t n, QBObjectBase* bound, int32_t boundCount,
                         int32_t padTo, int32_t* total, VMFrame* frame) {
  int64_t count = n + boundCount;
  const int64_t slots = padTo > count ? padTo : count;
  end = ReserveBelow(end, slots * kValueBytes, frame);
  if (end == nullptr) return nullptr;
  uint8_t* base = end - count * kValueBytes;
  for (int32_t i = 0; i < boundCount; ++i) {
    RValue copy;
    RValue_SetUndefined(&copy);
    RValue_Assign(&copy, &bound->slots[i]);
    StoreValue(base + static_cast<int64_t>(i) * kValueBytes, copy);
  }
  if (slots > count) {
    uint8_t* moved = end - slots * kValueBytes;
    std::memmove(moved, base, static_cast<size_t>(count * kValueBytes));
    RValue undefined;
    RValue_SetUndefined(&undefined);
    for (int64_t i = count; i < slots; ++i) StoreValue(moved + i * kValueBytes, undefined);
    base = moved;
  }
  *total = static_cast<int32_t>(slots);
  return base;
}

// The callee's self and the arguments of a method call laid out (see LayOutArguments). Until a
// callee takes them, the call's 'n' arguments belong to no one: when choosing the self or
// growing the stack raises, they are released here (wherever the block has moved them).
struct MethodCallSetup {
  CInstance* self = nullptr;
  uint8_t* base = nullptr;  // null after a suppressed stack error
  int32_t total = 0;
};

MethodCallSetup PrepareMethodCall(CScriptRef* method, const RValue& thisValue, uint8_t* end,
                                  int64_t n, int32_t padTo, bool boundNeedsSelf, VMFrame* frame) {
  const int64_t fromEnd = BlockEnd(frame) - end;
  MethodCallSetup setup;
  try {
    setup.self = CalleeSelf(method, thisValue, frame);
    int32_t boundCount = 0;
    QBObjectBase* bound = (setup.self != nullptr || !boundNeedsSelf) &&
                                  method->boundSelf.Kind() == kKindObject
                              ? BoundArguments(method, &boundCount)
                              : nullptr;
    setup.base = LayOutArguments(end, n, bound, boundCount, padTo, &setup.total, frame);
  } catch (...) {
    FreeValues(BlockEnd(frame) - fromEnd - n * kValueBytes, n);
    throw;
  }
  return setup;
}

uint8_t* CallScriptMethod(CScriptRef* method, const RValue& thisValue, uint8_t* end, int64_t n,
                          VMFrame* frame) {
  CScript* script = method->script;
  CCode* code = script->code;
  const MethodCallSetup setup =
      PrepareMethodCall(method, thisValue, end, n, MethodLength(method), true, frame);
  if (setup.base == nullptr) return end;
  CInstance* calleeSelf = setup.self;
  uint8_t* base = setup.base;
  const int32_t total = setup.total;
  QBObjectBase* locals = nullptr;
  // Decoded code that never reaches a locals object (and keeps none past the call) runs without
  // one, as a direct call of it does: no object is made and freed per call.
  const bool wantsLocals =
      code == nullptr ||
      ((code->flags & kCodeFlagNoLocals) == 0 &&
       (code->startIndex < 0 ||
        (code->flags & (kCodeFlagWantsArguments | kCodeFlagLocalsNotOwned)) != 0 ||
        VM_CodeNeedsLocals(code)));
  if (wantsLocals) {
    // A locals object the callee's frame does not own is left to the collector.
    locals = code != nullptr && (code->flags & kCodeFlagLocalsNotOwned) != 0
                 ? LocalsObjectCreateLasting(g_VMMaxLocals)
                 : LocalsObjectCreate(g_VMMaxLocals);
    if (locals != nullptr && method->boundStatic.Kind() == kKindObject) {
      locals->SetScopeLink(method->boundStatic.pObj);
    }
  }
  const int32_t depthBefore = frame->depth;
  uint8_t* sp = nullptr;
  try {
    sp = VM_CallScriptWithSelf(script, total, reinterpret_cast<RValue*>(base), frame, locals,
                               calleeSelf);
  } catch (...) {
    LocalsObjectFree(locals);
    throw;
  }
  if (frame->depth == depthBefore) {
    // No frame was pushed (code without bytecode, or a suppressed error): the locals go now.
    LocalsObjectFree(locals);
    return sp;
  }
  if (locals != nullptr && (code == nullptr || (code->flags & kCodeFlagLocalsNotOwned) == 0)) {
    frame->localsSupplied = 0;
  }
  return sp;
}

uint8_t* CallNativeMethod(CScriptRef* method, const RValue& thisValue, uint8_t* end, int64_t n,
                          VMFrame* frame) {
  const MethodCallSetup setup = PrepareMethodCall(method, thisValue, end, n, 0, false, frame);
  if (setup.base == nullptr) return end;
  CInstance* calleeSelf = setup.self;
  uint8_t* base = setup.base;
  const int32_t total = setup.total;
  end = base + static_cast<int64_t>(total) * kValueBytes;
  HeldValue result;
  // As for built-ins: the laid-out arguments are released once, however the call ends.
  try {
    PushContextStack(nullptr);
    struct AfterCall {
      VMFrame* frame;
      ~AfterCall() {
        PopContextStack(1);
        VM_CurrentFrame = frame;
        ScratchTextReset();
      }
    } after{frame};
    auto* args = reinterpret_cast<RValue*>(base);
    if (method->nativeFunction != nullptr) {
      method->nativeFunction(result.v, calleeSelf, frame->other, total, args);
    } else {
      RValue* pointers[64];
      std::vector<RValue*> many;
      RValue** list = pointers;
      if (total > 64) {
        many.resize(static_cast<size_t>(total));
        list = many.data();
      }
      for (int32_t i = 0; i < total; ++i) list[i] = &args[i];
      method->nativeVectorFunction(calleeSelf, frame->other, result.v, total, list);
    }
  } catch (...) {
    FreeValues(base, total);
    throw;
  }
  FreeValues(base, total);
  if (g_VMUnwind.pending) return base;
  uint8_t* slot = end - kValueBytes;
  StoreValue(slot, result.Take());
  return slot;
}

// The function object a callv value names: a function id is bound to a new method first. Null
// after a suppressed report. May raise (a bad target).
CScriptRef* CallTarget(HeldValue& function, VMFrame* frame) {
  const uint32_t kind = function.v.Kind();
  if (kind == kKindReal || kind == kKindInt32 || kind == kKindInt64 || kind == kKindBool) {
    const int32_t id = RValueToInt32(&function.v);
    const bool callable = id >= 0 && (CodeBuiltinEntry(id) != nullptr ||
                                      (id >= kFunctionIdScriptBase && Script_Exists(id)));
    if (callable) {
      RValue undefinedSelf;
      RValue_SetUndefined(&undefinedSelf);
      Method_Bind(&function.v, &undefinedSelf, id, frame->self, frame->other);
    } else {
      ReportError("attempting to call invalid function with script index %d", id);
    }
  }
  QBObjectBase* object = function.v.Kind() == kKindObject ? function.v.pObj : nullptr;
  if (object == nullptr || object->objectKind != kObjectKindFunction) {
    if (function.v.Kind() == kKindUnset) {
      ThrowReferenceError("Invalid callv target");
    } else {
      ReportError("Invalid callv target #2");
    }
    return nullptr;
  }
  auto* method = static_cast<CScriptRef*>(object);
  if (method->script == nullptr && method->nativeFunction == nullptr &&
      method->nativeVectorFunction == nullptr) {
    ReportError("Invalid callv target #1");
  }
  return method;
}

uint8_t* CallValue(uint32_t word, uint8_t* sp, VMFrame* frame) {
  const int64_t n = static_cast<uint16_t>(word & 0xFFFF);
  if (!Holds(sp, 2 * kValueBytes + n * kValueBytes, frame)) return Underflow(sp, frame);
  uint8_t* end = sp + 2 * kValueBytes + n * kValueBytes;
  // The function and "this" values leave the stack here: their slots are reused below.
  HeldValue function;
  HeldValue thisValue;
  LoadValue(&function.v, sp);
  LoadValue(&thisValue.v, sp + kValueBytes);
  CScriptRef* method = nullptr;
  try {
    method = CallTarget(function, frame);
  } catch (...) {
    // No callee will take the arguments.
    FreeValues(end - n * kValueBytes, n);
    throw;
  }
  if (method == nullptr) {
    StoreValue(sp + kValueBytes, thisValue.Take());
    return sp + kValueBytes;
  }
  RValue undefined;
  RValue_SetUndefined(&undefined);
  StoreValue(sp, undefined);
  StoreValue(sp + kValueBytes, undefined);
  if (method->script != nullptr) return CallScriptMethod(method, thisValue.v, end, n, frame);
  if (method->nativeFunction != nullptr || method->nativeVectorFunction != nullptr) {
    return CallNativeMethod(method, thisValue.v, end, n, frame);
  }
  return sp + kValueBytes;
}

}  // namespace

// ======================================================================= handlers

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (VM_WordType1(word) == kTypeVariable) return CallValue(word, sp, frame);
  if (VM_WordType1(word) != kTypeInt32 || (word & kWordHasOperand) == 0) {
    VM_Error(frame, "Interpreter: malformed call instruction (offset %d)", VM_CurrentOffset(frame));
    return sp;
  }
  int32_t id;
  std::memcpy(&id, operand, 4);
  return CallById(id, static_cast<uint16_t>(word & 0xFFFF), sp, frame, false);
}

uint8_t* DoCallBuiltinFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  int32_t id;
  std::memcpy(&id, operand, 4);
  const int64_t n = static_cast<uint16_t>(word & 0xFFFF);
  // One unsigned test covers both bounds of the built-in table.
  if (static_cast<uint32_t>(id) < static_cast<uint32_t>(g_BuiltinCount)) [[likely]] {
    return CallBuiltin<true>(&g_BuiltinFunctions[id], n, sp, frame);
  }
  return CallById(id, n, sp, frame, true);
}

// A direct run's handler raised: the registers go back as the general call puts them back, and
// the result made so far is released (the arguments hold nothing).
void VM_DirectCallRaised(BuiltinFunctionEntry* caller, RValue* result, VMFrame* frame) {
  g_pCurrentBuiltin = caller;
  VM_CurrentFrame = frame;
  g_ScratchText.Reset();
  if (!VM_IsPlainKind(result->kind)) RValue_Free(result);
}

uint8_t* VM_RunBuiltinDirect(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  int32_t id;
  std::memcpy(&id, operand, 4);
  const int64_t n = static_cast<uint16_t>(word & 0xFFFF);
  uint8_t* const end = sp + n * kValueBytes;
  if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(g_BuiltinCount) || end > FrameTop(frame) ||
      reinterpret_cast<uintptr_t>(sp) % alignof(RValue) != 0) [[unlikely]] {
    return nullptr;
  }
  for (uint8_t* at = sp; at != end; at += kValueBytes) {
    if (!VM_IsPlainKind(reinterpret_cast<const RValue*>(at)->kind)) [[unlikely]] return nullptr;
  }
  RValue result;
  VM_CallBuiltinDirect(id, n, reinterpret_cast<RValue*>(sp), &result, frame);
  // The arguments hold nothing to release; the result takes the last one's slot (a new slot
  // below them when there are none), as in the general call.
  StoreValue(end - kValueBytes, result);
  return end - kValueBytes;
}

uint8_t* DoCallBuiltinDirect(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (uint8_t* out = VM_RunBuiltinDirect(word, sp, operand, frame)) [[likely]] return out;
  return DoCallBuiltinFast(word, sp, operand, frame);
}

namespace {

// Whether built-in 'id''s handler is one of 'groups''s direct handlers.
bool HandlerAmong(int32_t id, std::initializer_list<std::span<const BuiltinHandler>> groups) {
  if (id < 0 || id >= g_BuiltinCount) return false;
  const BuiltinHandler handler = g_BuiltinFunctions[id].handler;
  if (handler == nullptr) return false;
  for (const auto group : groups) {
    for (const BuiltinHandler direct : group) {
      if (direct == handler) return true;
    }
  }
  return false;
}

}  // namespace

bool VM_BuiltinRunsDirect(int32_t id) {
  return HandlerAmong(id, {MathsBuiltins_DirectHandlers(), StringBuiltins_DirectHandlers(),
                           CodeDirectHandlers()});
}

bool VM_BuiltinRunsDirectOnStack(int32_t id) {
  return HandlerAmong(id, {MathsBuiltins_DirectHandlers()});
}

namespace {

// A reading body's call after the write barrier its argument's copy passes.
[[gnu::noinline]] bool HoldThenReadingBody(BuiltinInPlaceBody body, RValue* arg, RValue* result,
                                           QBObjectBase* holder, QBObjectBase* stored) {
  GCWriteBarrier_Hold(holder, stored);
  return body(arg, 1, result);
}

}  // namespace

bool VM_CallReadingBodyOfObject(BuiltinInPlaceBody body, RValue* arg, RValue* result,
                                VMFrame* frame) {
  // The push stamps the array's owner.
  QBObjectBase* const stored = VM_StampReadObject(arg, arg->Kind());
  VM_CurrentFrame = frame;
  // The copy a push makes of an array or a struct passes the write barrier of the context
  // stack's top; the count an array's copy takes, the call's release gives back. The body's
  // call ends the work either way, with nothing kept across it.
  QBObjectBase* const holder = ContextStackTop();
  // The barrier's out-of-line part is left to the call above.
  if (GCWriteBarrierNeeded(holder, stored)) [[unlikely]] {
    return HoldThenReadingBody(body, arg, result, holder, stored);
  }
  return body(arg, 1, result);
}

[[gnu::noinline]] double VM_ReadRealHolding(double real, QBObjectBase* holder,
                                            QBObjectBase* stored) {
  GCWriteBarrier_Hold(holder, stored);
  return real;
}

uint8_t* VM_FinishInPlaceCall(RValue* from, uint8_t* end, RValue result, VMFrame* frame) {
  for (auto* at = reinterpret_cast<uint8_t*>(from); at != end; at += kValueBytes) {
    ReleaseValue(reinterpret_cast<RValue*>(at));
  }
  VM_CurrentFrame = frame;
  g_ScratchText.Reset();
  StoreValue(end - kValueBytes, result);
  return end - kValueBytes;
}

namespace {

// The in-place row (of any group) for which 'matches' holds, or null.
template <class Matches>
const BuiltinInPlaceRow* FindInPlaceRow(Matches matches) {
  for (const auto rows :
       {ArrayBuiltins_InPlaceRows(), MathsBuiltins_InPlaceRows(), TypeBuiltins_InPlaceRows()}) {
    for (const BuiltinInPlaceRow& row : rows) {
      if (matches(row)) return &row;
    }
  }
  for (const auto rows : CodeInPlaceRows()) {
    for (const BuiltinInPlaceRow& row : rows) {
      if (matches(row)) return &row;
    }
  }
  return nullptr;
}

// The in-place row of built-in 'id', or null.
const BuiltinInPlaceRow* InPlaceRowOf(int32_t id) {
  if (id < 0 || id >= g_BuiltinCount) return nullptr;
  const BuiltinHandler handler = g_BuiltinFunctions[id].handler;
  if (handler == nullptr) return nullptr;
  return FindInPlaceRow([&](const BuiltinInPlaceRow& row) { return row.handler == handler; });
}

}  // namespace

VMHandler VM_BuiltinInPlaceHandler(int32_t id) {
  const BuiltinInPlaceRow* row = InPlaceRowOf(id);
  return row != nullptr ? row->call : nullptr;
}

BuiltinInPlaceRun VM_BuiltinInPlaceRunOf(VMHandler call) {
  if (call == nullptr) return nullptr;
  if (call == DoCallBuiltinDirect) return VM_RunBuiltinDirect;
  const BuiltinInPlaceRow* row =
      FindInPlaceRow([&](const BuiltinInPlaceRow& r) { return r.call == call; });
  return row != nullptr ? row->run : nullptr;
}

BuiltinInPlaceBody VM_BuiltinReadingBody(int32_t id) {
  const BuiltinInPlaceRow* row = InPlaceRowOf(id);
  return row != nullptr ? row->reading : nullptr;
}

BuiltinReadReal VM_BuiltinReadReal(int32_t id) {
  const BuiltinInPlaceRow* row = InPlaceRowOf(id);
  return row != nullptr ? row->readReal : nullptr;
}

uint8_t* VM_CallFunctionId(int32_t id, int64_t n, uint8_t* sp, VMFrame* frame, bool fast) {
  return CallById(id, n, sp, frame, fast);
}
