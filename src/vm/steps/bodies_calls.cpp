// Built-in calls run as steps: a reading body on one argument in place, or a built-in that runs
// direct on up to four arguments copied aside, specialised by argument count and result place.
#include "vm/steps/bodies_calls.h"
#include "vm/steps/bodies_members.h"

namespace vm_steps {

// A built-in call reading its argument where it lies (VMRegKind::kCallRead) whose result goes
// to 'to', the argument's own cell or a stack item off a value's alignment, or whose push or
// store clears a raised index-error record after the call. The result is made aside and copied
// field by field as the body wrote it (one 16-byte load of narrower stores would wait for them
// to reach the cache).
[[gnu::noinline]] bool CallReadOther(const VMRegStep* s, RValue* arg, uint8_t* to,
                                     VMFrame* frame) {
  RValue copy;
  if (!VM_CallReadingBody(s->readBody, arg, &copy, frame)) return false;
  std::memcpy(to, &copy.v64, 8);
  std::memcpy(to + 8, &copy.flags, 4);
  std::memcpy(to + 12, &copy.kind, 4);
  // push.v of a local or an argument clears the index-error record, and so does a store.
  if (s->op == 0 || s->tail == VMRegTail::kLocal) ClearIndexError();
  return true;
}

// A direct call's result for the local a store after the call names, when the result or the
// local holds something: the store of the item the call leaves, as the store's fast handler
// makes it, else the store run as itself.
[[gnu::noinline]] void StoreCallResult(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                       const RValue& result, VMFrame* frame) {
  uint8_t* at = sp + s->resultAt;
  std::memcpy(at, &result, 16);
  RValue* const local = &slots[s->destination];
  if (VM_StoreLocalInPlace(local, at, frame->locals) || VM_StoreStringLocal(local, at)) return;
  RunGeneral(s->end - 1, &at, frame);
}

// Copies a value's payload and flags field by field, as the steps before wrote them (one
// 16-byte load of narrower stores would wait for them to reach the cache), with its kind word.
KR_STEP_INLINE void CopyArgument(const uint8_t* from, uint32_t kind, RValue* out) {
  std::memcpy(&out->v64, from, 8);
  std::memcpy(&out->flags, from + offsetof(RValue, flags), 4);
  out->kind = kind;
}

// An argument of a direct call step (a value: a local, a real constant, a stack item, a script
// argument) read as its push reads it, into 'out'; false for anything but a plain value or a
// string that a local or a script argument holds, or a read that would fail. Such a string is
// lent without a reference of its own: its holder keeps it through the call, and a built-in that
// runs direct takes one for anything it keeps (its result). A stack item's reference is the
// item's own (the call's instruction would release it): only a plain item is read.
KR_STEP_INLINE bool DirectArgument(const VMRegOperand& o, const uint8_t* sp, const RValue* slots,
                                   RValue* out) {
  const uint8_t* from;
  if (o.source == VMRegSource::kLocal) [[likely]] {
    from = reinterpret_cast<const uint8_t*>(&slots[o.at]);
  } else if (o.source == VMRegSource::kTemp) {
    from = sp + o.at;
    uint32_t kind;
    std::memcpy(&kind, from + offsetof(RValue, kind), 4);
    if (!IsCopiedPlainKind(kind)) [[unlikely]] return false;
    CopyArgument(from, kind, out);
    return true;
  } else if (o.source == VMRegSource::kReal) {
    out->val = o.d;
    out->flags = 0;
    out->kind = kKindReal;
    return true;
  } else if (o.source == VMRegSource::kArgument) {
    from = reinterpret_cast<const uint8_t*>(VM_ArgumentAt(o.i));
    if (from == nullptr) return false;
    ClearIndexError();  // as the argument's push does
  } else if (o.source == VMRegSource::kString) {
    // A string constant: the table's record, which the table keeps through the call.
    RefString* record = GameFile_KeptStringRecord(o.i);
    if (record == nullptr) [[unlikely]] return false;
    out->pRefString = record;
    out->flags = 0;
    out->kind = kKindString;
    return true;
  } else {
    return false;
  }
  uint32_t kind;
  std::memcpy(&kind, from + offsetof(RValue, kind), 4);
  if (!IsCopiedPlainKind(kind) && (kind & kKindMask) != kKindString) [[unlikely]] return false;
  CopyArgument(from, kind, out);
  return true;
}

// Copies a call's result field by field, as its handler wrote it.
KR_STEP_INLINE void CopyResult(const RValue& result, uint8_t* to) {
  std::memcpy(to, &result.v64, 8);
  std::memcpy(to + offsetof(RValue, flags), &result.flags, 4);
  std::memcpy(to + offsetof(RValue, kind), &result.kind, 4);
}

// The result of a direct call step's built-in on the 'n' arguments 'args': at 'resultAt' from
// 'sp' (on a value's alignment) or, with 'aside', in 'args[n]'.
KR_STEP_INLINE RValue* DirectResult(const VMRegStep* s, uint8_t* sp, int64_t n, RValue* args,
                                    bool aside) {
  return aside ? &args[n] : reinterpret_cast<RValue*>(sp + s->resultAt);
}

// A direct call step's built-in run by its handler on the 'n' plain arguments 'args' (the result
// as DirectResult places it); a report raises after the call's instruction, or ('kIntoLocal')
// after the store that takes the result. False, having changed nothing, where the call must run
// as itself.
template <bool kIntoLocal>
KR_STEP_INLINE bool CallDirectHandler(const VMRegStep* s, uint8_t* sp, int64_t n, RValue* args,
                                      bool aside, VMFrame* frame) {
  int32_t id;
  std::memcpy(&id, s->operand, 4);
  if (!VM_DirectCallReady(id)) [[unlikely]] return false;
  frame->nextIndex = s->end - (kIntoLocal ? 1 : 0);
  VM_CallBuiltinDirect(id, n, args, DirectResult(s, sp, n, args, aside), frame);
  return true;
}

// CallDirectHandler after a declining in-place body, out of line so that the body's common case
// keeps only the step and the stack pointer across its call: the frame is the current one, which
// the step set before the body.
template <bool kIntoLocal>
[[gnu::noinline]] bool CallDirectDeclined(const VMRegStep* s, uint8_t* sp, int64_t n,
                                          RValue* args, bool aside) {
  return CallDirectHandler<kIntoLocal>(s, sp, n, args, aside, VM_CurrentFrame);
}

// A direct call step's built-in on the plain arguments 'args': its in-place body's common case
// where it has one ('kBody'), else its handler. The body raises nothing and sets only the current
// frame besides the result, so the frame is set before it.
template <bool kIntoLocal, bool kBody>
KR_STEP_INLINE bool CallDirectOrBody(const VMRegStep* s, uint8_t* sp, int64_t n, RValue* args,
                                     bool aside, VMFrame* frame) {
  if constexpr (kBody) {
    VM_CurrentFrame = frame;
    if (s->directBody(args, static_cast<int32_t>(n), DirectResult(s, sp, n, args, aside)))
        [[likely]] {
      return true;
    }
    return CallDirectDeclined<kIntoLocal>(s, sp, n, args, aside);
  }
  return CallDirectHandler<kIntoLocal>(s, sp, n, args, aside, frame);
}

// A call of a built-in that runs direct, its 'kArgs' arguments read where they lie
// (VMRegKind::kCallRead without a reading body): each must hold a plain value or a string it
// may lend (see DirectArgument), read as its push reads it, and they are copied aside in the
// call's order. The result goes where the call leaves it, or ('kIntoLocal') into the local a
// store after it names: copied when both are plain values, a string moved in over a plain value
// or a string, else by the store run as itself.
// 'kClears': a push of an argument clears the index-error record (a store clears it anyway).
// 'kBody': the built-in has an in-place body (VMRegStep::directBody), tried first.
// False, having changed nothing but that record and the current frame, where the instructions
// must run as themselves. A report of the built-in raises from the call's own instruction.
template <int kArgs, bool kIntoLocal, bool kClears, bool kBody>
KR_STEP_INLINE bool CallDirectFast(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                   VMFrame* frame) {
  RValue args[kArgs + 1];  // the arguments, and the result where it is made aside
  if constexpr (kArgs >= 1) {
    if (!DirectArgument(s->right, sp, slots, &args[0])) return false;
  }
  if constexpr (kArgs >= 2) {
    if (!DirectArgument(s->left, sp, slots, &args[1])) return false;
  }
  if constexpr (kArgs >= 3) {
    // The operands past the first two follow the step's waiting reads.
    const VMRegOperand* const extra = s->waiting + s->waitingCount;
    for (int a = 2; a < kArgs; ++a) {
      if (!DirectArgument(extra[a - 2], sp, slots, &args[a])) return false;
    }
  }
  if (kClears && !kIntoLocal) ClearIndexError();  // as a push.v of a local does
  if constexpr (!kIntoLocal) {
    // The result is made where the call leaves it, on a value's alignment.
    uint8_t* const to = sp + s->resultAt;
    if (reinterpret_cast<uintptr_t>(to) % alignof(RValue) == 0) [[likely]] {
      return CallDirectOrBody<kIntoLocal, kBody>(s, sp, kArgs, args, false, frame);
    }
  }
  if (!CallDirectOrBody<kIntoLocal, kBody>(s, sp, kArgs, args, true, frame)) return false;
  const RValue& result = args[kArgs];
  if constexpr (!kIntoLocal) {
    CopyResult(result, sp + s->resultAt);
  } else if (VM_IsPlainKind(result.kind) && VM_IsPlainKind(slots[s->destination].kind)) [[likely]] {
    ClearIndexError();  // as the store does
    CopyResult(result, reinterpret_cast<uint8_t*>(&slots[s->destination]));
  } else if (!VM_MoveStringToLocal(&slots[s->destination], result)) {
    StoreCallResult(s, sp, slots, result, frame);
  }
  return true;
}

// A direct call step run whole out of line, as the run loop runs a held owner step: where the
// chain goes on, or no step where the step's instructions must run one by one.
template <int kArgs, bool kIntoLocal, bool kClears, bool kBody>
[[gnu::noinline]] VMRegHeldNext CallDirectStep(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                               VMFrame* frame, bool) {
  if (CallDirectFast<kArgs, kIntoLocal, kClears, kBody>(s, sp, slots, frame)) [[likely]] {
    return {sp + s->exitDelta, s};
  }
  return {sp, nullptr};
}

// The run of a direct call step by its 'op' (see VMRegKind::kCallRead), for a built-in with an
// in-place body ('kBody') or without.
template <bool kBody, size_t kOp>
constexpr VMRegHeldStep CallDirectStepOf() {
  constexpr int kArgs = static_cast<int>(kOp & kCallDirectArgumentsMask);
  if constexpr (kArgs > kMaxReadArguments) {
    return nullptr;
  } else {
    return CallDirectStep<kArgs, (kOp & kCallDirectIntoLocal) != 0,
                          (kOp & kCallDirectClears) != 0, kBody>;
  }
}

template <bool kBody, size_t... kOps>
constexpr std::array<VMRegHeldStep, sizeof...(kOps)> CallDirectSteps(
    std::index_sequence<kOps...>) {
  return {CallDirectStepOf<kBody, kOps>()...};
}

constexpr std::array<VMRegHeldStep, kCallDirectOps> kCallDirectSteps =
    CallDirectSteps<false>(std::make_index_sequence<kCallDirectOps>{});

constexpr std::array<VMRegHeldStep, kCallDirectOps> kCallDirectBodySteps =
    CallDirectSteps<true>(std::make_index_sequence<kCallDirectOps>{});

[[gnu::noinline]] RValue* HeldArgumentCell(const VMRegOperand& o, VMFrame* frame) {
  RValue* cell;
  if (o.holder == kVMRegHeldGlobal) {
    cell = GlobalCell(static_cast<uint32_t>(o.at));
  } else {
    QBObjectBase* object = o.holder == kVMRegHeldSelf ? frame->self : frame->other;
    const auto id = static_cast<uint32_t>(o.at);
    if (object == nullptr || VM_IsBuiltinMember(object, id)) return nullptr;
    cell = VM_CachedOwnCell<true>(object, id, &frame->buffer->accessCaches[o.i]);
  }
  if (cell == nullptr) return nullptr;
  if (cell->Kind() == kKindObject && cell->pObj != nullptr &&
      cell->pObj->objectKind == kObjectKindProperty) {
    return nullptr;
  }
  return cell;
}

// A built-in call reading its argument where it lies (VMRegKind::kCallRead), the argument
// found in 'arg' (null: not found): the result goes where the call leaves it, or into the local
// a store after it names when that holds a plain value, as the store would put it.
KR_STEP_INLINE bool CallReadAt(const VMRegStep* s, RValue* arg, uint8_t* sp, RValue* slots,
                               VMFrame* frame) {
  if (arg == nullptr) return false;
  const bool intoLocal = s->tail == VMRegTail::kLocal;
  if (intoLocal && !VM_IsPlainKind(slots[s->destination].kind)) return false;
  auto* to = intoLocal ? reinterpret_cast<uint8_t*>(&slots[s->destination]) : sp + s->resultAt;
  // push.v of a local or an argument clears the index-error record, and so does a store: when
  // it is clear, the body's call ends the work here.
  if (to == reinterpret_cast<uint8_t*>(arg) ||
      reinterpret_cast<uintptr_t>(to) % alignof(RValue) != 0 ||
      (g_ArrayIndexError.raised && (s->op == 0 || intoLocal))) [[unlikely]] {
    return CallReadOther(s, arg, to, frame);
  }
  return VM_CallReadingBody(s->readBody, arg, reinterpret_cast<RValue*>(to), frame);
}

// CallReadAt of a held argument, apart so that the call finding its cell keeps no registers in
// the common case.
[[gnu::noinline]] bool CallReadHeld(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                    VMFrame* frame) {
  return CallReadAt(s, HeldArgumentCell(s->right, frame), sp, slots, frame);
}

[[gnu::noinline]] bool CallReadFast(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                    VMFrame* frame) {
  if (s->right.source == VMRegSource::kLocal) [[likely]] {
    return CallReadAt(s, &slots[s->right.at], sp, slots, frame);
  }
  if (s->right.source == VMRegSource::kHeld) return CallReadHeld(s, sp, slots, frame);
  return CallReadAt(s, VM_ArgumentAt(s->right.i), sp, slots, frame);
}

}  // namespace vm_steps
