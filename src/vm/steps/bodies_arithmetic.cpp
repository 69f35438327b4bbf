// The out-of-line arithmetic steps: whole division, arms' moving steps, placed operands, neg
// merged into a binary operation, and binary steps that keep or save a local, each specialised by
// source classes and chosen through its table.
#include "vm/steps/bodies_arithmetic.h"
#include "vm/steps/bodies_grid.h"
#include "vm/steps/step_cells.h"

namespace vm_steps {

// BinaryRealFast of the binary grid's classes, operation and tail, called as a function. Where
// the run loop calls the grid's bodies from their table (bodies_grid.h) that table's copy is
// called, so the steps here that share a grid body do not compile another copy of it.
#ifdef KR_STEP_GRID_INLINE
#define KR_GRID_BINARY(L, R, OP, T) BinaryRealFast<kFastSources[L], kFastSources[R], kFastOps[OP], T>
#else
#define KR_GRID_BINARY(L, R, OP, T) kBinaryGridSteps[BinaryForm(L, R, OP, T) - kFormBinaryFast]
#endif

// A binary step with a placed operand (kFormPlaced): the general step's number rules, the result
// written where its tail puts it; false, having changed nothing, where the instructions must
// decide. Out of line, so the run loop keeps no registers for it.
[[gnu::noinline]] bool PlacedBinaryStep(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  Number l, r, result;
  bool clears = false;
  if (!PlacedFetch(s->right, sp, slots, &clears, &r) ||
      !PlacedFetch(s->left, sp, slots, &clears, &l) || !Compute(s->op, s->word, l, r, &result)) {
    return false;
  }
  const uint32_t flags = s->left.type == kTypeVariable ? l.flags : 0;
  if (s->tail == VMRegTail::kLocal) {
    if (!VM_IsPlainKind(slots[s->destination].kind)) return false;
    ClearIndexError();  // as the store does
    slots[s->destination] = NumberValue(result, flags);
    return true;
  }
  if (clears) ClearIndexError();
  WriteItem(sp + s->resultAt, s->resultType, result, flags);
  return true;
}

// The steps of rem (whole division) specialised by source classes and tail as the binary forms
// are, run out of line: whole division is rarer than the operations with forms of their own, and
// the run loop keeps one form for all of them.
template <int kLeft, int kRight, int kTail>
[[gnu::noinline]] bool RemainderStep(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  return BinaryRealFast<kFastSources[kLeft], kFastSources[kRight], BinOp::kRem, kTail>(s, sp,
                                                                                        slots);
}

template <int... kN>
constexpr std::array<VMRegOutOfLineStep, sizeof...(kN)> RemainderSteps(
    std::integer_sequence<int, kN...>) {
  return {&RemainderStep<kN / 12, kN / 3 % 4, kN % 3>...};
}

// By (left class * 4 + right class) * 3 + tail.
constexpr std::array<VMRegOutOfLineStep, 48> kRemainderSteps =
    RemainderSteps(std::make_integer_sequence<int, 48>{});

// The binary steps with forms of their own that read no stack item and leave nothing there, for
// a step that moves the stack pointer all the same: one taking values an earlier step let wait
// (an arm's step of a conditional expression). Run out of line, where the run loop adds the
// step's exit, as whole division's are.
template <int kLeft, int kRight, int kOp, int kTail>
[[gnu::noinline]] bool MovingBinaryStep(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  return KR_GRID_BINARY(kLeft, kRight, kOp, kTail)(s, sp, slots);
}

template <int... kN>
constexpr std::array<VMRegOutOfLineStep, sizeof...(kN)> MovingBinarySteps(
    std::integer_sequence<int, kN...>) {
  return {&MovingBinaryStep<kN / (6 * kFastOpCount), kN / (2 * kFastOpCount) % 3,
                            kN / 2 % kFastOpCount, kN % 2 + 1>...};
}

// By ((left class * 3 + right class) * kFastOpCount + operation) * 2 + tail - 1, for the
// classes of locals, arguments and constants and the tails into a local.
constexpr std::array<VMRegOutOfLineStep, kMovingBinaryStepCount> kMovingBinarySteps =
    MovingBinarySteps(std::make_integer_sequence<int, 9 * kFastOpCount * 2>{});

// The placed steps specialised by source class (0-3 as the binary forms number them, 4 a global,
// 5 a member of a local's struct), for two reals; anything else goes on to the general placed
// step.
constexpr int kPlacedGlobal = 4;

constexpr int kPlacedMember = 5;

template <int kClass>
KR_STEP_INLINE bool PlacedRealOf(const VMRegOperand& o, const uint8_t* sp, const RValue* slots,
                                 double* d, uint32_t* flags) {
  if constexpr (kClass < kPlacedGlobal) {
    return RealOf<kFastSources[kClass]>(o, sp, slots, d, flags);
  } else {
    const RValue* v;
    if constexpr (kClass == kPlacedGlobal) {
      v = GlobalCell(static_cast<uint32_t>(o.at));
      if (v == nullptr) return false;
    } else {
      const RValue& owner = slots[o.at];
      if (owner.kind != kKindObject) return false;
      v = HintedCell<true, false>(&o.hint, static_cast<uint32_t>(o.i), owner.pObj);
    }
    if (v->kind != kKindReal) return false;
    *d = v->val;
    *flags = v->flags;
    return true;
  }
}

// Whether reading an operand of class 'kClass' clears the index-error record, as its push does.
template <int kClass>
KR_STEP_INLINE bool PlacedClears(const VMRegOperand& o) {
  return kClass == kPlacedMember || (kClass == kPlacedGlobal && o.i != 0);
}

template <int kLeft, int kRight, int kOp, int kTail>
[[gnu::noinline]] bool PlacedRealStep(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  double l, r;
  uint32_t leftFlags, rightFlags;
  if (!PlacedRealOf<kRight>(s->right, sp, slots, &r, &rightFlags) ||
      !PlacedRealOf<kLeft>(s->left, sp, slots, &l, &leftFlags)) [[unlikely]] {
    return PlacedBinaryStep(s, sp, slots);
  }
  constexpr BinOp kBin = kFastOps[kOp];
  RValue v;
  v.val = kBin == BinOp::kAdd ? l + r : kBin == BinOp::kSub ? l - r : kBin == BinOp::kMul ? l * r
                                                                                          : l / r;
  v.flags = leftFlags;
  v.kind = kKindReal;
  if constexpr (kTail == kResultInLocal) {
    if (!VM_IsPlainKind(slots[s->destination].kind)) return false;
    ClearIndexError();  // as the store does
    slots[s->destination] = v;
  } else {
    if (PlacedClears<kLeft>(s->left) || PlacedClears<kRight>(s->right)) ClearIndexError();
    std::memcpy(sp + s->resultAt, &v, 16);
  }
  return true;
}

// The class pairs with a placed operand: (4, 0-5), (5, 0-5), then (0-3, 4) and (0-3, 5).
constexpr int kPlacedPairs = 20;

constexpr int PlacedLeftOf(int pair) { return pair < 12 ? 4 + pair / 6 : (pair - 12) / 2; }

constexpr int PlacedRightOf(int pair) { return pair < 12 ? pair % 6 : 4 + pair % 2; }

constexpr int PlacedPairOf(int left, int right) {
  return left >= kPlacedGlobal ? (left - 4) * 6 + right : 12 + left * 2 + right - 4;
}

template <int... kN>
constexpr std::array<VMRegOutOfLineStep, sizeof...(kN)> PlacedRealSteps(
    std::integer_sequence<int, kN...>) {
  return {&PlacedRealStep<PlacedLeftOf(kN / 8), PlacedRightOf(kN / 8), kN / 2 % 4, kN % 2>...};
}

// By (pair * 4 + operation: add, sub, mul, div) * 2 + tail (stack 0, local 1).
constexpr auto kPlacedRealSteps =
    PlacedRealSteps(std::make_integer_sequence<int, kPlacedPairs * 8>{});

// The steps of neg and not of a real value by source class (1-3), operation (neg 0, not 1) and
// tail (stack 0, local 1), run out of line as whole division's are.
template <int kSource, int kOp, int kTail>
[[gnu::noinline]] bool UnaryRealStep(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  return UnaryRealFast<kFastSources[kSource], kOp == 0, kTail == 1>(s, sp, slots);
}

template <int... kN>
constexpr std::array<VMRegOutOfLineStep, sizeof...(kN)> UnaryRealSteps(
    std::integer_sequence<int, kN...>) {
  return {&UnaryRealStep<kN / 4 + 1, kN / 2 % 2, kN % 2>...};
}

// By ((source class - 1) * 2 + operation) * 2 + tail.
constexpr std::array<VMRegOutOfLineStep, 12> kUnaryRealSteps =
    UnaryRealSteps(std::make_integer_sequence<int, 12>{});

// A neg merged into the binary operation after it (BlockBuilder::MergeNegation): the right
// operand negated as UnaryFast negates it, then the operation as the general binary step makes
// it. False, having changed nothing, where either instruction's handler must decide.
bool NegThenBinary(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  Number r, l, n, result;
  if (!Fetch(s->right, sp, slots, &r) || !Fetch(s->left, sp, slots, &l)) return false;
  n.isInt = r.isInt;
  if (r.isInt) {
    n.i = vm_numbers::Wrap32(-static_cast<int64_t>(r.i));
    n.d = n.i;
  } else {
    n.i = 0;
    n.d = -r.d;
  }
  n.flags = r.flags;
  if (!Compute(static_cast<uint8_t>(s->op - 2), s->word, l, n, &result)) return false;
  const uint32_t flags = s->left.type == kTypeVariable ? l.flags : 0;
  if (s->tail == VMRegTail::kLocal) {
    if (!VM_IsPlainKind(slots[s->destination].kind)) return false;
    ClearIndexError();
    slots[s->destination] = NumberValue(result, flags);
  } else {
    WriteItem(sp + s->resultAt, s->resultType, result, flags);
  }
  return true;
}

// The same of real operands by source classes (left 0-3, right 1-2), fast operation and tail
// as the binary forms have them, run out of line as the unary forms are.
template <int kLeft, int kRight, int kOp, int kTail>
[[gnu::noinline]] bool NegThenBinaryStep(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  return BinaryRealFast<kFastSources[kLeft], kFastSources[kRight], kFastOps[kOp], kTail, true>(
      s, sp, slots);
}

template <int... kN>
constexpr std::array<VMRegOutOfLineStep, sizeof...(kN)> NegThenBinarySteps(
    std::integer_sequence<int, kN...>) {
  return {&NegThenBinaryStep<kN / (2 * kFastOpCount * 3), kN / (kFastOpCount * 3) % 2 + 1,
                             kN / 3 % kFastOpCount, kN % 3>...};
}

// By ((left class * 2 + right class - 1) * fast operation) * 3 + tail.
constexpr std::array<VMRegOutOfLineStep, kNegThenBinaryStepCount> kNegThenBinarySteps =
    NegThenBinarySteps(std::make_integer_sequence<int, 4 * 2 * kFastOpCount * 3>{});

void CountBranchesOneByOne(int32_t n) {
  g_VMBranchesLeft += n;
  for (; n > 0; --n) VM_CountBranch();
}

[[gnu::noinline]] bool UnaryStep(const VMRegStep* s, uint8_t* sp, RValue* slots, VMFrame* frame) {
  if (s->op >= 2) return NegThenBinary(s, sp, slots);
  return UnaryFast(s, sp, slots, frame);
}

// A binary step that also stores its result into a local (VMRegStep::keepsInLocal), for any two
// number operands: the result on the stack and in the local, as the binary, the dup.v and the
// local's store leave them. False where the instructions must run (nothing is changed then).
[[gnu::noinline]] bool KeptBinaryStep(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  Number l, r, result;
  if (!VM_IsPlainKind(slots[s->destination].kind) || !Fetch(s->right, sp, slots, &r) ||
      !Fetch(s->left, sp, slots, &l) || !Compute(s->op, s->word, l, r, &result)) {
    return false;
  }
  const RValue v = NumberValue(result, s->left.type == kTypeVariable ? l.flags : 0);
  ClearIndexError();  // as the store does
  std::memcpy(sp + s->resultAt, &v, 16);
  slots[s->destination] = v;
  return true;
}

// The same specialised by source classes and operation for two reals, as the binary forms are;
// anything else goes on to the general one.
template <int kLeft, int kRight, int kOp>
[[gnu::noinline]] bool KeptRealStep(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  RValue* local = &slots[s->destination];
  if (!VM_IsPlainKind(local->kind) ||
      !KR_GRID_BINARY(kLeft, kRight, kOp, kResultOnStack)(s, sp, slots)) {
    return KeptBinaryStep(s, sp, slots);
  }
  ClearIndexError();  // as the store does
  std::memcpy(static_cast<void*>(local), sp + s->resultAt, 16);
  return true;
}

template <int... kN>
constexpr std::array<VMRegOutOfLineStep, sizeof...(kN)> KeptRealSteps(
    std::integer_sequence<int, kN...>) {
  return {&KeptRealStep<kN / 16, kN / 4 % 4, kN % 4>...};
}

// By (left class * 4 + right class) * 4 + operation, for the first four fast operations.
constexpr auto kKeptRealSteps = KeptRealSteps(std::make_integer_sequence<int, 64>{});

// A binary step into a local that first writes the local's old value where a read of it waits
// (VMRegStep::savedAt), for any two number operands, as the read's push, the binary and the
// store leave them: a set plain old value is its bytes. False where the instructions must run
// (nothing is changed then).
[[gnu::noinline]] bool SavingBinaryStep(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  RValue* local = &slots[s->destination];
  const RValue old = *local;
  Number l, r, result;
  if (!IsSetPlainKind(old.kind) || !Fetch(s->right, sp, slots, &r) ||
      !Fetch(s->left, sp, slots, &l) || !Compute(s->op, s->word, l, r, &result)) {
    return false;
  }
  ClearIndexError();  // as the store does
  std::memcpy(sp + s->savedAt, &old, 16);
  *local = NumberValue(result, s->left.type == kTypeVariable ? l.flags : 0);
  return true;
}

// The same specialised by source classes and operation for two reals; anything else goes on to
// the general one.
template <int kLeft, int kRight, int kOp>
[[gnu::noinline]] bool SavingRealStep(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  const RValue old = slots[s->destination];
  if (!IsSetPlainKind(old.kind) ||
      !KR_GRID_BINARY(kLeft, kRight, kOp, kResultInLocal)(s, sp, slots)) {
    return SavingBinaryStep(s, sp, slots);
  }
  std::memcpy(sp + s->savedAt, &old, 16);
  return true;
}

template <int... kN>
constexpr std::array<VMRegOutOfLineStep, sizeof...(kN)> SavingRealSteps(
    std::integer_sequence<int, kN...>) {
  return {&SavingRealStep<kN / 16, kN / 4 % 4, kN % 4>...};
}

// By (left class * 4 + right class) * 4 + operation, for the first four fast operations.
constexpr auto kSavingRealSteps = SavingRealSteps(std::make_integer_sequence<int, 64>{});

VMRegOutOfLineStep PlacedStepOf(const VMRegStep& s) {
  const auto classOf = [](const VMRegOperand& o) {
    return o.source == VMRegSource::kGlobal   ? kPlacedGlobal
           : o.source == VMRegSource::kMember ? kPlacedMember
                                              : FastSourceOf(o);
  };
  const int left = classOf(s.left);
  const int right = classOf(s.right);
  const bool classed = left >= 0 && right >= 0;
  int fastOp = -1;
  for (int n = 0; n < 4; ++n) {
    if (static_cast<int>(kFastOps[n]) == s.op) fastOp = n;
  }
  if (!classed || fastOp < 0 || s.resultType != kTypeVariable) return PlacedBinaryStep;
  const int tail = s.tail == VMRegTail::kLocal ? kResultInLocal : kResultOnStack;
  return kPlacedRealSteps[(PlacedPairOf(left, right) * 4 + fastOp) * 2 + tail];
}

VMRegOutOfLineStep KeptBinaryStepOf(const VMRegStep& s) {
  const int left = FastSourceOf(s.left);
  const int right = FastSourceOf(s.right);
  for (int n = 0; n < 4; ++n) {
    if (static_cast<int>(kFastOps[n]) == s.op && left >= 0 && right >= 0 &&
        !(left == 0 && right == 0)) {
      return s.keepsInLocal ? kKeptRealSteps[(left * 4 + right) * 4 + n]
                            : kSavingRealSteps[(left * 4 + right) * 4 + n];
    }
  }
  return s.keepsInLocal ? KeptBinaryStep : SavingBinaryStep;
}

}  // namespace vm_steps
