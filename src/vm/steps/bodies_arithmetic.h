// Arithmetic, comparison and unary steps specialised by operand source for real operands, and
// the arithmetic of updates in place.
#pragma once

#include "vm/steps/step_forms.h"
#include "vm/steps/step_values.h"

namespace vm_steps {

// ---- Steps specialised by operand source, for real operands ----

// The real an operand of source 'kSource' holds, with its value's flags; false for anything else.
// 'kClears' false: an argument's read leaves the index-error record to the caller, which clears
// it once for two argument reads.
template <VMRegSource kSource, bool kClears = true>
KR_STEP_INLINE bool RealOf(const VMRegOperand& o, const uint8_t* sp,
                                          const RValue* slots, double* d,
                                          uint32_t* flags) {
  const RValue* v;
  if constexpr (kSource == VMRegSource::kReal) {
    *d = o.d;
    *flags = 0;
    return true;
  } else if constexpr (kSource == VMRegSource::kLocal) {
    v = &slots[o.at];
  } else if constexpr (kSource == VMRegSource::kArgument) {
    v = VM_ArgumentAt(o.i);
    if (v == nullptr) return false;
    if constexpr (kClears) ClearIndexError();  // as the argument's push does
  } else {
    // A stack item may sit at any 4-byte boundary: read it by bytes.
    uint32_t kind;
    std::memcpy(&kind, sp + o.at + offsetof(RValue, kind), 4);
    if (kind != kKindReal) return false;
    std::memcpy(d, sp + o.at, 8);
    std::memcpy(flags, sp + o.at + offsetof(RValue, flags), 4);
    return true;
  }
  if (v->kind != kKindReal) return false;
  *d = v->val;
  *flags = v->flags;
  return true;
}

// The truth a conversion to a bool makes of a value: a real or a bool above 0.5, an int32 above
// 0; -1 for any other kind, which the conversion's handler converts or reports.
KR_STEP_INLINE int ValueTruth(const RValue* v) {
  if (v->kind == kKindReal || v->kind == kKindBool) return v->val > 0.5 ? 1 : 0;
  if (v->kind == kKindInt32) return v->v32 > 0 ? 1 : 0;
  return -1;
}

// The truth of a conversion step to a bool, read where its operand lies, and negated where the
// step covers a not.b; -1 where the conversion's handler must make it.
KR_STEP_INLINE int TruthOf(const VMRegStep* s, const uint8_t* sp, const RValue* slots) {
  const VMRegOperand& o = s->right;
  int t = -1;
  switch (o.source) {
    case VMRegSource::kTemp:
      if (o.type == kTypeVariable) {
        RValue v;
        std::memcpy(&v, sp + o.at, 16);
        t = ValueTruth(&v);
      } else if (o.type == kTypeInt32) {
        int32_t i;
        std::memcpy(&i, sp + o.at, 4);
        t = i > 0 ? 1 : 0;
      } else {
        double d;
        std::memcpy(&d, sp + o.at, 8);
        t = d > 0.5 ? 1 : 0;
      }
      break;
    case VMRegSource::kLocal: t = ValueTruth(&slots[o.at]); break;
    case VMRegSource::kArgument:
      if (const RValue* a = VM_ArgumentAt(o.i)) {
        ClearIndexError();  // as the argument's push does
        t = ValueTruth(a);
      }
      break;
    case VMRegSource::kInt32: t = o.i > 0 ? 1 : 0; break;
    case VMRegSource::kReal: t = o.d > 0.5 ? 1 : 0; break;
    case VMRegSource::kSavedIndex: case VMRegSource::kHeld: case VMRegSource::kString:
    case VMRegSource::kUndefined:
    case VMRegSource::kGlobal: case VMRegSource::kMember: break;
  }
  return t < 0 || s->op != kTruthNegated ? t : 1 - t;
}

// neg or not of an int32 or real (VMRegKind::kUnary), as the instruction's handler makes it: an
// int32 stays one (neg wraps), a real is negated or its truncation to 64 bits complemented, and
// a value keeps its flags. The result goes where the instruction leaves it, or into the local a
// store after it names when that holds a plain value. Anything else (a bool, a 64-bit number, a
// string, undefined) is left to the handler.
KR_STEP_INLINE bool UnaryFast(const VMRegStep* s, uint8_t* sp, RValue* slots, VMFrame*) {
  Number r, result;
  if (!Fetch(s->right, sp, slots, &r)) return false;
  const bool neg = s->op == 0;
  result.isInt = r.isInt;
  if (r.isInt) {
    result.i = neg ? vm_numbers::Wrap32(-static_cast<int64_t>(r.i)) : ~r.i;
    result.d = result.i;
  } else {
    result.i = 0;
    result.d = neg ? -r.d : static_cast<double>(~vm_numbers::TruncToInt64(r.d));
  }
  if (s->tail == VMRegTail::kLocal) {
    if (!VM_IsPlainKind(slots[s->destination].kind)) return false;
    ClearIndexError();
    slots[s->destination] = NumberValue(result, r.flags);
  } else {
    WriteItem(sp + s->resultAt, s->resultType, result, r.flags);
  }
  return true;
}

// The same of a real value read from 'kSource'; false, having changed nothing, for any other.
template <VMRegSource kSource, bool kNeg, bool kIntoLocal>
KR_STEP_INLINE bool UnaryRealFast(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  RValue v;
  if (!RealOf<kSource>(s->right, sp, slots, &v.val, &v.flags)) return false;
  v.val = kNeg ? -v.val : static_cast<double>(~vm_numbers::TruncToInt64(v.val));
  v.kind = kKindReal;
  if constexpr (kIntoLocal) {
    if (!VM_IsPlainKind(slots[s->destination].kind)) return false;
    ClearIndexError();
    slots[s->destination] = v;
  } else {
    std::memcpy(sp + s->resultAt, &v, 16);
  }
  return true;
}

// Where a specialised binary step puts its result: on the stack, into a local, or back into the
// local its left operand reads (x = x op y), whose kind and flags a real result keeps as they are.
inline constexpr int kResultOnStack = 0;

inline constexpr int kResultInLocal = 1;

inline constexpr int kResultInLeft = 2;

template <VMRegSource kLeft, VMRegSource kRight, BinOp kOp, int kTail, bool kNegRight = false>
KR_STEP_INLINE bool BinaryRealFast(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  if constexpr (kTail == kResultInLeft && kLeft != VMRegSource::kLocal) {
    return false;  // never chosen: only a local is updated in place
  }
  double l, r;
  uint32_t leftFlags, rightFlags;
  // Where both operands are arguments, the left one's read clears the index-error record for
  // both (a read that declines leaves it to the pushes the instructions make).
  constexpr bool kRightClears =
      !(kLeft == VMRegSource::kArgument && kRight == VMRegSource::kArgument);
  if (!RealOf<kRight, kRightClears>(s->right, sp, slots, &r, &rightFlags) ||
      !RealOf<kLeft>(s->left, sp, slots, &l, &leftFlags)) {
    return false;
  }
  if constexpr (kNegRight) r = -r;  // a neg merged into the operation, as UnaryRealFast makes it
  RValue v;
  if constexpr (kOp == BinOp::kMod) {
    // A divisor this close to zero raises the general path's error.
    if (std::fabs(r) < 1e-10) return false;
    v.val = vm_numbers::ModReal(l, r);
  } else if constexpr (kOp == BinOp::kRem) {
    // A divisor below one in magnitude raises the general path's error (NaN does not); the
    // quotient is that of the truncated 64-bit integers, as for a real dividend there.
    if (std::fabs(r) < 1.0) return false;
    v.val = static_cast<double>(
        vm_numbers::SafeDiv64(vm_numbers::TruncToInt64(l), vm_numbers::TruncToInt64(r)));
  } else if constexpr (kOp == BinOp::kAnd || kOp == BinOp::kOr || kOp == BinOp::kXor) {
    // Reals take part as their truncated 64-bit integers; the answer is a real.
    const int64_t x = vm_numbers::TruncToInt64(l), y = vm_numbers::TruncToInt64(r);
    v.val =
        static_cast<double>(kOp == BinOp::kAnd ? (x & y) : kOp == BinOp::kOr ? (x | y) : (x ^ y));
  } else {
    v.val = kOp == BinOp::kAdd ? l + r : kOp == BinOp::kSub ? l - r : kOp == BinOp::kMul ? l * r : l / r;
  }
  if constexpr (kTail == kResultInLeft) {
    // The left operand's cell holds a real (RealOf checked it), so it is plain and keeps its
    // kind and flags.
    ClearIndexError();
    slots[s->left.at].val = v.val;
    return true;
  }
  v.flags = kLeft == VMRegSource::kReal ? 0 : leftFlags;
  v.kind = kKindReal;
  if constexpr (kTail == kResultInLocal) {
    if (!VM_IsPlainKind(slots[s->destination].kind)) {
      return false;
    }
    ClearIndexError();
    slots[s->destination] = v;
  } else {
    std::memcpy(sp + s->resultAt, &v, 16);
  }
  return true;
}

// Where a comparison's difference d = left - right (not NaN) lies: 0 below, 1 equal within
// 'eps' (the comparisons' epsilon, g_MathEpsilon), 2 above; a step's truth mask holds one bit per
// band.
KR_STEP_INLINE int DifferenceBand(double d, double eps) { return d < -eps ? 0 : d > eps ? 2 : 1; }
// Counts 'n' branches as n calls of VM_CountBranch would. Where the pump falls due among them
// (the count left reached 0 or below), the count is put back and the n are counted one by one.
[[gnu::noinline]] void CountBranchesOneByOne(int32_t n);
KR_STEP_INLINE void CountBranches(int32_t n) {
  if ((g_VMBranchesLeft -= n) <= 0) [[unlikely]] CountBranchesOneByOne(n);
}

template <VMRegSource kLeft, VMRegSource kRight>
KR_STEP_INLINE int CompareRealFast(const VMRegStep* s, const uint8_t* sp,
                                                  const RValue* slots) {
  double l, r;
  uint32_t leftFlags, rightFlags;
  if (!RealOf<kRight>(s->right, sp, slots, &r, &rightFlags) ||
      !RealOf<kLeft>(s->left, sp, slots, &l, &leftFlags)) {
    return -1;
  }
  const double d = l - r;
  if (std::isnan(d)) return -1;
  return (s->truthMask >> DifferenceBand(d, g_MathEpsilon)) & 1;
}

// A latch's update (VMRegStep::latchUpdate) that steps its counter by a local, not a constant.
inline constexpr uint8_t kLatchByLocal = 0x80;

// l + r, l - r, l * r or l / r for the add, sub, mul or div 'op' of an update.
KR_STEP_INLINE double UpdateArithmetic(uint8_t op, double l, double r) {
  return op == static_cast<uint8_t>(BinOp::kAdd)   ? l + r
         : op == static_cast<uint8_t>(BinOp::kSub) ? l - r
         : op == static_cast<uint8_t>(BinOp::kMul) ? l * r
                                                   : l / r;
}

// The arithmetic of an update step's 'b' on the value 'm' read by the step before it and b's
// other operand, a constant or a real local, in b's order. False when that local holds anything
// but a real. 'otherFlags': the flags of the result when the read value is b's right operand, as
// the binary step takes them from its left (a local's; none for a constant).
template <bool kReadLeft>
KR_STEP_INLINE bool UpdateOfReadAs(const VMRegStep* b, const RValue* slots, double m, double* out,
                                   uint32_t* otherFlags) {
  const VMRegOperand& o = kReadLeft ? b->right : b->left;
  double y = o.d;
  *otherFlags = 0;
  if (o.source == VMRegSource::kLocal) {
    const RValue& v = slots[o.at];
    if (v.kind != kKindReal) [[unlikely]] return false;
    y = v.val;
    *otherFlags = v.flags;
  }
  const double l = kReadLeft ? m : y, r = kReadLeft ? y : m;
  *out = UpdateArithmetic(b->op, l, r);
  return true;
}

KR_STEP_INLINE bool UpdateOfRead(const VMRegStep* b, const RValue* slots, double m, double* out,
                                 uint32_t* otherFlags) {
  return b->left.source == VMRegSource::kTemp ? UpdateOfReadAs<true>(b, slots, m, out, otherFlags)
                                              : UpdateOfReadAs<false>(b, slots, m, out, otherFlags);
}

inline constexpr VMRegSource kFastSources[4] = {VMRegSource::kReal, VMRegSource::kLocal,
                                         VMRegSource::kArgument, VMRegSource::kTemp};

// neg or not of a number as UnaryFast makes it, out of line: unary operations are rarer than
// the ones with forms in the run loop.
[[gnu::noinline]] bool UnaryStep(const VMRegStep* s, uint8_t* sp, RValue* slots, VMFrame* frame);

// Whether a specialised step whose operands are of source classes 'left' and 'right' leaves the
// stack pointer where it found it: a step that reads no stack item and leaves nothing there (its
// result goes into a local or decides a branch) has let its operands' pushes wait.
constexpr bool StackStays(int left, int right, int notOnStack) {
  return left != 3 && right != 3 && notOnStack != 0;
}

// The source class of an operand for the specialised forms, or -1.
inline int FastSourceOf(const VMRegOperand& o) {
  switch (o.source) {
    case VMRegSource::kInt32: case VMRegSource::kReal: return 0;
    case VMRegSource::kLocal: return 1;
    case VMRegSource::kArgument: return 2;
    case VMRegSource::kTemp: return o.type == kTypeVariable ? 3 : -1;
    case VMRegSource::kSavedIndex: case VMRegSource::kHeld: case VMRegSource::kString:
    case VMRegSource::kUndefined:
    case VMRegSource::kGlobal: case VMRegSource::kMember:
      return -1;
  }
  return -1;
}

// The run of a placed step: specialised by its operands' classes where both have one, its
// operation is one of the first four fast ones and its result a value; else the general one.
VMRegOutOfLineStep PlacedStepOf(const VMRegStep& s);

// The run of a binary step that also stores into a local or saves the local's old value:
// specialised where both operands have a source class, neither a constant, and its operation is
// one of the first four fast ones.
VMRegOutOfLineStep KeptBinaryStepOf(const VMRegStep& s);

// The tables of out-of-line arithmetic steps the choosers index (see bodies_arithmetic.cpp).
inline constexpr int kMovingBinaryStepCount = 9 * kFastOpCount * 2;
inline constexpr int kNegThenBinaryStepCount = 4 * 2 * kFastOpCount * 3;
extern const std::array<VMRegOutOfLineStep, 48> kRemainderSteps;
extern const std::array<VMRegOutOfLineStep, kMovingBinaryStepCount> kMovingBinarySteps;
extern const std::array<VMRegOutOfLineStep, 12> kUnaryRealSteps;
extern const std::array<VMRegOutOfLineStep, kNegThenBinaryStepCount> kNegThenBinarySteps;

}  // namespace vm_steps
