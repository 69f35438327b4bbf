// The values a step reads and writes: number operands fetched where they lie, results written as
// the instructions write them, and the slow path that runs a step's instructions one by one.
#pragma once

#include "vm/steps/step_decode.h"
#include "vm/stranded_items.h"

namespace vm_steps {

// ---- Running ----

// Clears the index-error record as a store or an element read does; the test stays inline in
// the run loop, where the compiler would otherwise keep a call.
KR_STEP_INLINE void ClearIndexError() {
  if (g_ArrayIndexError.raised) [[unlikely]] ArrayIndexError_Clear();
}

// The kinds a read copies as their 16 bytes, by the low five bits of the kind word: the plain
// kinds but unset, whose bit (all five set) is cleared; kinds stop at 15, so one bit test
// decides both.
constexpr uint32_t kCopiedPlainKinds = ~kVMNonPlainKindsMask & ~(1u << (kKindUnset & 31));

KR_STEP_INLINE bool IsCopiedPlainKind(uint32_t kind) {
  return ((1u << (kind & 31)) & kCopiedPlainKinds) != 0;
}

// A plain kind but unset, as a push's handler tests the kind word (VM_IsPlainKind, not unset;
// unlike IsSetPlainKind, flags above the kind allowed): the one bit test of IsCopiedPlainKind
// first, which decides every kind a value holds, the full tests for the rest.
KR_STEP_INLINE bool IsPushedPlainKind(uint32_t kind) {
  return IsCopiedPlainKind(kind) || ((kind & kKindMask) != kKindUnset && VM_IsPlainKind(kind));
}

// A number operand: an int32, or a real with its value's flags.
// Left uninitialised: the run loop makes three per step, and every reader sets what it reads.
struct Number {
  double d;
  int32_t i;
  bool isInt;
  uint32_t flags;
};

KR_STEP_INLINE bool ValueNumber(const RValue* v, Number* n) {
  if (v->kind == kKindReal) {
    n->d = v->val;
    n->flags = v->flags;
    n->isInt = false;
    n->i = 0;
    return true;
  }
  if (v->kind == kKindInt32) {
    n->i = v->v32;
    n->d = v->v32;
    n->flags = v->flags;
    n->isInt = true;
    return true;
  }
  return false;
}

KR_STEP_INLINE bool Fetch(const VMRegOperand& o, const uint8_t* sp,
                                         const RValue* slots, Number* n) {
  switch (o.source) {
    case VMRegSource::kTemp: {
      const uint8_t* p = sp + o.at;
      if (o.type == kTypeVariable) {
        RValue v;
        std::memcpy(&v, p, 16);
        return ValueNumber(&v, n);
      }
      if (o.type == kTypeInt32) {
        std::memcpy(&n->i, p, 4);
        n->d = n->i;
        n->isInt = true;
        n->flags = 0;
        return true;
      }
      std::memcpy(&n->d, p, 8);
      n->isInt = false;
      n->i = 0;
      n->flags = 0;
      return true;
    }
    case VMRegSource::kLocal:
      return ValueNumber(&slots[o.at], n);
    case VMRegSource::kArgument: {
      const RValue* a = VM_ArgumentAt(o.i);
      if (a == nullptr) return false;
      ClearIndexError();  // as the argument's push does
      return ValueNumber(a, n);
    }
    case VMRegSource::kInt32:
      n->i = o.i;
      n->d = o.i;
      n->isInt = true;
      n->flags = 0;
      return true;
    case VMRegSource::kReal:
      n->d = o.d;
      n->isInt = false;
      n->i = 0;
      n->flags = 0;
      return true;
    case VMRegSource::kSavedIndex: case VMRegSource::kHeld: case VMRegSource::kString:
    case VMRegSource::kUndefined:
    case VMRegSource::kGlobal: case VMRegSource::kMember:
      return false;  // only the store's own form, the held owner's step, a string
                     // comparison or a placed step reads it
  }
  return false;
}

template <BinOp kOp>
inline bool IntegerOp(uint32_t word, const Number& l, const Number& r, Number* out) {
  out->i = 0;
  return vm_numbers::IntegerFamily<kOp>(word, l.isInt, l.i, l.d, r.isInt, r.i, r.d, &out->isInt,
                                        &out->i, &out->d);
}

// The number result of a binary step, as the general path computes it; false where it must
// answer (a zero integer divisor, or any rule beyond two numbers).
KR_STEP_INLINE bool Compute(uint8_t op, uint32_t word, const Number& l, const Number& r,
                            Number* out) {
  const auto binOp = static_cast<BinOp>(op);
  switch (binOp) {
    case BinOp::kAdd: case BinOp::kSub: case BinOp::kMul:
      if (l.isInt && r.isInt) {
        const uint32_t a = static_cast<uint32_t>(l.i), b = static_cast<uint32_t>(r.i);
        out->i = static_cast<int32_t>(binOp == BinOp::kAdd ? a + b : binOp == BinOp::kSub ? a - b : a * b);
        out->isInt = true;
      } else {
        out->d = binOp == BinOp::kAdd ? l.d + r.d : binOp == BinOp::kSub ? l.d - r.d : l.d * r.d;
        out->i = 0;
        out->isInt = false;
      }
      return true;
    case BinOp::kDiv:
      if (l.isInt && r.isInt) {
        if (r.i == 0) return false;
        out->i = vm_numbers::SafeDiv32(l.i, r.i);
        out->isInt = true;
      } else {
        out->d = l.d / r.d;
        out->i = 0;
        out->isInt = false;
      }
      return true;
    case BinOp::kRem: return IntegerOp<BinOp::kRem>(word, l, r, out);
    case BinOp::kMod: return IntegerOp<BinOp::kMod>(word, l, r, out);
    case BinOp::kAnd: return IntegerOp<BinOp::kAnd>(word, l, r, out);
    case BinOp::kOr: return IntegerOp<BinOp::kOr>(word, l, r, out);
    case BinOp::kXor: return IntegerOp<BinOp::kXor>(word, l, r, out);
    case BinOp::kShl: return IntegerOp<BinOp::kShl>(word, l, r, out);
    case BinOp::kShr: return IntegerOp<BinOp::kShr>(word, l, r, out);
  }
  return false;
}

// The answer of a comparison step; false where the general path must answer (a NaN difference).
inline bool CompareStep(int kind, const Number& l, const Number& r, bool* truth) {
  double d;
  if (l.isInt && r.isInt) {
    d = static_cast<double>(static_cast<int64_t>(l.i) - static_cast<int64_t>(r.i));
  } else {
    d = l.d - r.d;
    if (std::isnan(d)) return false;
  }
  *truth = VM_CompareDifference(kind, d);
  return true;
}

// A value holding the number 'n' with 'flags'.
inline RValue NumberValue(const Number& n, uint32_t flags) {
  RValue v;
  v.v64 = 0;
  if (n.isInt) {
    v.v32 = n.i;
    v.kind = kKindInt32;
  } else {
    v.val = n.d;
    v.kind = kKindReal;
  }
  v.flags = flags;
  return v;
}

// Writes a result item of declared 'type' at 'p'.
inline void WriteItem(uint8_t* p, int type, const Number& n, uint32_t flags) {
  if (type == kTypeVariable) {
    const RValue v = NumberValue(n, flags);
    std::memcpy(p, &v, 16);
  } else if (type == kTypeInt32) {
    std::memcpy(p, &n.i, 4);
  } else {
    const double d = n.isInt ? static_cast<double>(n.i) : n.d;
    std::memcpy(p, &d, 8);
  }
}

// Runs instruction 'k' through 'handler' as the loop would; false when the step must stop there
// (the handler jumped, raised, or left the stack pointer for the loop to fix).
// Notes instruction 'k' and the stack pointer 'sp' its handler is given, so that an exception
// the handler raises can be placed (see VM_FindStrandedItems); cleared when it returns.
KR_STEP_INLINE void NoteRaisePoint(int32_t k, uint8_t* sp, const VMFrame* frame) {
  VMStepRaisePoint& note = g_VMStepRaise;
  note.frame = frame;
  note.header = frame->header;
  note.sp = sp;
  note.index = k;
  note.step = note.runningStep;
  note.waitingPushed = note.runningWaitingPushed;
}
KR_STEP_INLINE void ClearRaisePoint() { g_VMStepRaise.frame = nullptr; }

inline bool RunWith(VMHandler handler, int32_t k, uint8_t** sp, VMFrame* frame) {
  const VMInstruction& in = frame->instructions[k];
  frame->nextIndex = k + 1;
  NoteRaisePoint(k, *sp, frame);
  *sp = handler(in.word, *sp, frame->data + in.offset + 4, frame);
  ClearRaisePoint();
  return frame->nextIndex == k + 1 && !g_VMUnwind.pending && !frame->stopping &&
         !VM_StackOutOfBounds(*sp, frame);
}

// Instruction 'k' through its general handler.
inline bool RunGeneral(int32_t k, uint8_t** sp, VMFrame* frame) {
  return RunWith(g_VMHandlerTable[VM_WordSlot(frame->instructions[k].word)], k, sp, frame);
}

// Instruction 'k' through its chosen handler (a fast handler falls back to the general one
// itself), or the general one where a step starts.
inline bool RunChosen(int32_t k, uint8_t** sp, VMFrame* frame) {
  const VMHandler chosen = frame->instructions[k].handler;
  return chosen == DoRegisterRun ? RunGeneral(k, sp, frame) : RunWith(chosen, k, sp, frame);
}

// Pushes a pending operand that an earlier stretch left reserved, into its reserved bytes.
inline bool PushWaitingOperand(const VMRegOperand& o, uint8_t* entry, VMFrame* frame) {
  if (o.pushFirst < 0) return true;
  uint8_t* sp = entry + o.stackAt + VM_StackSizeOfType(o.type);
  for (int32_t k = o.pushFirst; k <= o.pushLast; ++k) {
    if (!RunGeneral(k, &sp, frame)) return false;
  }
  return true;
}

// How many operands a built-in call step run direct reads past 'right' and 'left': they follow
// its waiting reads.
inline int32_t CallExtraOperands(const VMRegStep& s) {
  if (s.kind != VMRegKind::kCallRead || s.readBody != nullptr) return 0;
  return std::max(0, static_cast<int32_t>(s.word & 0xFFFFu) - 2);
}

// A member read step of a string, an array or a struct, run whole (defined with the member
// steps below); null where the step's instructions must run one by one.
uint8_t* HeldMemberStep(const VMRegStep* s, uint8_t* sp, VMFrame* frame);

uint8_t* RunStepSlowly(const VMRegStep* s, uint8_t* sp, VMFrame* frame, bool pushAll = false);

// Whether every waiting read of the step would succeed now: a local or argument that is set.
inline bool WaitingReadable(const VMRegStep* s, const RValue* slots, uint32_t slotCount) {
  for (int32_t n = 0; n < s->waitingCount; ++n) {
    const VMRegOperand& o = s->waiting[n];
    const RValue* v = o.source == VMRegSource::kLocal
                          ? (static_cast<uint32_t>(o.at) < slotCount ? &slots[o.at] : nullptr)
                          : VM_ArgumentAt(o.i);
    if (v == nullptr || (v->kind & kKindMask) == kKindUnset) return false;
  }
  return true;
}

// The whole value an element store's operand stands for, when it holds nothing to count: a
// value item, a set local or argument, or a real constant. False where the general store must
// decide (anything else, or a read that would fail).
KR_STEP_INLINE bool PlainValueOf(const VMRegOperand& o, const uint8_t* sp, const RValue* slots, RValue* out) {
  switch (o.source) {
    case VMRegSource::kTemp:
      if (o.type != kTypeVariable) return false;
      std::memcpy(out, sp + o.at, 16);
      return VM_IsPlainKind(out->kind);
    case VMRegSource::kLocal:
      *out = slots[o.at];
      return IsPushedPlainKind(out->kind);
    case VMRegSource::kArgument: {
      const RValue* a = VM_ArgumentAt(o.i);
      if (a == nullptr || !IsPushedPlainKind(a->kind)) return false;
      ClearIndexError();  // as the argument's push does
      *out = *a;
      return true;
    }
    case VMRegSource::kReal:
      // A number constant as a value, or (type bool) a bool literal an element store took.
      if (o.type != kTypeVariable && o.type != kTypeBool) return false;
      out->v64 = 0;
      out->val = o.d;
      out->flags = 0;
      out->kind = o.type == kTypeBool ? kKindBool : kKindReal;
      return true;
    case VMRegSource::kInt32: case VMRegSource::kSavedIndex: case VMRegSource::kHeld:
    case VMRegSource::kUndefined:
    case VMRegSource::kString: case VMRegSource::kGlobal: case VMRegSource::kMember:
      return false;
  }
  return false;
}

// The int32 index of an element step: an int32 item or constant, or a real value truncated as
// conv.v.i does (an int32 value takes the general conversion).
KR_STEP_INLINE bool IndexOf(const VMRegStep* s, const uint8_t* sp, const RValue* slots, Number* n) {
  if (!Fetch(s->right, sp, slots, n)) return false;
  if (!s->indexFromValue) return n->isInt;
  if (n->isInt) return false;
  n->i = vm_numbers::TruncToInt32(n->d);
  n->isInt = true;
  return true;
}

// The global object's dense slot for variable 'id', or null.
KR_STEP_INLINE RValue* GlobalCell(uint32_t id) {
  QBObjectBase* global = g_pGlobalObject;
  if (global == nullptr || global->slots == nullptr || id >= global->SlotCount()) return nullptr;
  return &global->slots[id];
}

// Kinds 0-15 that are set and hold nothing to count: a value of one is copied as its 16 bytes.
// A kind word with any other bit set is left to the general access.
inline constexpr uint32_t kSetPlainKindsMask = 0xFFFFu & ~kVMNonPlainKindsMask;

KR_STEP_INLINE bool IsSetPlainKind(uint32_t kindWord) {
  return kindWord < 16 && ((1u << kindWord) & kSetPlainKindsMask) != 0;
}

}  // namespace vm_steps
