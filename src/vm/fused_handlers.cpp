// Fused instruction runs (see fused_handlers.h): recognition at pre-decoding and the one handler
// that runs them.
#include "vm/fused_handlers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "host/message_pump.h"
#include "value/array.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "vm/array_element.h"
#include "vm/fast_handlers.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/maths_builtins.h"

namespace {

// ---- Recognition ----

uint32_t WordAt(const uint8_t* code, int32_t offset) {
  uint32_t w;
  std::memcpy(&w, code + offset, 4);
  return w;
}

bool HasOperand(uint32_t word) { return (word & kWordHasOperand) != 0; }

// The operand word of a variable reference whose instance kind is in the immediate.
bool KindInWord(uint32_t r) {
  return (r & (kVarRefKindImmediate | kVarRefKindInstanceId)) == kVarRefKindImmediate;
}

// The operand pushed by the instructions from 'i' on: fills 'out' and the declared type the
// pushes leave ('type'); returns the instructions used, 0 when none matches.
int MatchSource(const uint8_t* code, const std::vector<int32_t>& offsets, size_t i,
                VMFusedOperand* out, int* type) {
  if (i >= offsets.size()) return 0;
  const int32_t at = offsets[i];
  const uint32_t word = WordAt(code, at);
  const uint8_t opcode = VM_WordOpcode(word);
  const int t1 = VM_WordType1(word);
  if (opcode == kOpPushL && HasOperand(word)) {
    const int32_t id = static_cast<int32_t>(WordAt(code, at + 4) & kVarRefIdMask);
    *type = kTypeVariable;
    // push.l i; conv.v.i; push.v local.a[]: an element read at a local index.
    if (i + 2 < offsets.size()) {
      const uint32_t conv = WordAt(code, offsets[i + 1]);
      const uint32_t read = WordAt(code, offsets[i + 2]);
      const bool isConv = (conv & 0xFFFF0F00u) ==
                          ((static_cast<uint32_t>(kOpConv) << 24) | (kTypeInt32 << 20) |
                           (kTypeVariable << 16));
      if (isConv && VM_WordOpcode(read) == kOpPush && VM_WordType1(read) == kTypeVariable &&
          HasOperand(read) && VM_WordImmediate(read) == kInstLocal) {
        const uint32_t r = WordAt(code, offsets[i + 2] + 4);
        if (KindInWord(r) && (r & (kVarRefNoIndex | kVarRefWriteIntent)) == 0) {
          out->source = VMFusedSource::kElement;
          out->a = id;
          out->b = static_cast<int32_t>(r & kVarRefIdMask);
          return 3;
        }
      }
    }
    out->source = VMFusedSource::kLocal;
    out->a = id;
    return 1;
  }
  if (opcode == kOpPushI) {
    out->source = VMFusedSource::kInt32;
    out->a = VM_WordImmediate(word);
    *type = kTypeInt32;
    return 1;
  }
  if (opcode != kOpPush) return 0;
  if (t1 == kTypeImmediate) {
    out->source = VMFusedSource::kInt32;
    out->a = VM_WordImmediate(word);
    *type = kTypeInt32;
    return 1;
  }
  if (!HasOperand(word)) return 0;
  if (t1 == kTypeInt32) {
    std::memcpy(&out->a, code + at + 4, 4);
    out->source = VMFusedSource::kInt32;
    *type = kTypeInt32;
    return 1;
  }
  if (t1 == kTypeDouble) {
    std::memcpy(&out->d, code + at + 4, 8);
    out->source = VMFusedSource::kDouble;
    *type = kTypeDouble;
    return 1;
  }
  if (t1 == kTypeVariable && VM_WordImmediate(word) == kInstArgument) {
    const uint32_t r = WordAt(code, at + 4);
    if (!KindInWord(r) || (r & kVarRefNoIndex) == 0 || (r & kVarRefWriteIntent) != 0) return 0;
    out->source = VMFusedSource::kArgument;
    out->a = static_cast<int32_t>(r & kVarRefIdMask);
    *type = kTypeVariable;
    return 1;
  }
  return 0;
}

// The classes of a difference d (not a NaN) under the epsilon e > 0: 0 when d < -e, 1 when
// -e <= d <= e, 2 when d > e. Bit c of the mask: comparison 'mode' is true for class c.
uint8_t TruthMask(int mode) {
  switch (mode) {
    case kCmpLess: return 0b001;
    case kCmpLessEqual: return 0b011;
    case kCmpEqual: return 0b010;
    case kCmpNotEqual: return 0b101;
    case kCmpGreaterEqual: return 0b110;
    default: return 0b100;  // greater
  }
}

bool IsArithmetic(uint8_t opcode) {
  return opcode == kOpAdd || opcode == kOpSub || opcode == kOpMul || opcode == kOpDiv;
}

// ---- Running ----

// The four shapes of a run, fixed at decoding: what consumes the operation's result.
enum class Shape : uint8_t { kComparePush, kCompareBranch, kArithmeticPush, kArithmeticStore };

constexpr bool Pushes(Shape s) { return s == Shape::kComparePush || s == Shape::kArithmeticPush; }
constexpr bool Compares(Shape s) { return s == Shape::kComparePush || s == Shape::kCompareBranch; }

constexpr bool ReadsLocals(VMFusedSource s) {
  return s == VMFusedSource::kLocal || s == VMFusedSource::kElement;
}

constexpr bool IsVariableSource(VMFusedSource s) {
  return s == VMFusedSource::kLocal || s == VMFusedSource::kArgument ||
         s == VMFusedSource::kElement;
}

constexpr Shape ShapeOf(bool compare, VMFusedTail tail) {
  const bool pushes = tail == VMFusedTail::kPush;
  return compare ? (pushes ? Shape::kComparePush : Shape::kCompareBranch)
                 : (pushes ? Shape::kArithmeticPush : Shape::kArithmeticStore);
}

// How a chain runs a record (VMFusedRecord::kernel): the commonest loop runs are done inline in
// the chain, the others through their step.
enum Kernel : uint8_t {
  kKernelNone,  // a run that pushes: the chain stops there
  kKernelStep,
  kKernelLocalConstantBranch,  // i < 10; bf
  kKernelLocalLocalBranch,     // i < n; bf
  kKernelLocalConstantStore,   // j = i + 1
  kKernelLocalConstantUpdate,  // i = i + 1
  kKernelLocalLocalStore,      // t = s + i
  kKernelLocalLocalUpdate,     // s = s + i
  kKernelLocalElementStore,    // t = s + a[i]
  kKernelLocalElementUpdate,   // s = s + a[i]
};

Kernel KernelOf(const VMFusedRecord& f, Shape shape) {
  if (shape == Shape::kComparePush || shape == Shape::kArithmeticPush) return kKernelNone;
  if (f.left.source != VMFusedSource::kLocal) return kKernelStep;
  const bool branch = shape == Shape::kCompareBranch;
  const int update = f.updatesLeft ? 1 : 0;
  switch (f.right.source) {
    case VMFusedSource::kInt32:
    case VMFusedSource::kDouble:
      return branch ? kKernelLocalConstantBranch
                    : static_cast<Kernel>(kKernelLocalConstantStore + update);
    case VMFusedSource::kLocal:
      return branch ? kKernelLocalLocalBranch
                    : static_cast<Kernel>(kKernelLocalLocalStore + update);
    case VMFusedSource::kElement:
      return branch ? kKernelStep : static_cast<Kernel>(kKernelLocalElementStore + update);
    default: return kKernelStep;
  }
}

// An index-offset pair of the record read as one word.
inline VMFusedNext NextAt(const int32_t* indexThenOffset) {
  VMFusedNext next;
  std::memcpy(&next, indexThenOffset, 8);
  return next;
}
inline int32_t IndexOf(VMFusedNext next) {
  return static_cast<int32_t>(static_cast<uint32_t>(next));
}

// The frame's dense local slots and their number; null and 0 when it has none.
struct DenseSlots {
  RValue* slots;
  uint32_t count;
};
inline DenseSlots DenseLocals(const VMFrame* frame) {
  const QBObjectBase* locals = frame->locals;
  if (locals == nullptr || locals->slots == nullptr) return {nullptr, 0};
  return {locals->slots, locals->slotCount};
}

// The local slot 'bytes' bytes into 'locals'.
inline RValue* SlotAt(RValue* locals, uint32_t bytes) {
  return reinterpret_cast<RValue*>(reinterpret_cast<char*>(locals) + bytes);
}
inline const RValue* SlotAt(const RValue* locals, uint32_t bytes) {
  return reinterpret_cast<const RValue*>(reinterpret_cast<const char*>(locals) + bytes);
}

// The element index a number gives (truncated towards zero), or a negative number when that
// is no int32 index at all (a NaN, out of range, or below 0): then no element is read.
inline int64_t TruncatedIndex(double d) {
#if defined(__x86_64__)
  // One conversion: NaN and numbers out of the int64 range give INT64_MIN.
  return _mm_cvttsd_si64(_mm_set_sd(d));
#else
  return d > -1.0 && d < 2147483648.0 ? static_cast<int64_t>(d) : -1;
#endif
}

// An operand's number, without side effects: false when it is not a real where it is read.
// 'locals' are the frame's dense local slots, already checked to hold every slot the run uses;
// 'array' receives the array an element operand reads (its owner is stamped once the run is
// certain).
template <VMFusedSource kSource>
[[gnu::always_inline]] inline bool Fetch(const VMFusedOperand& o, const RValue* locals,
                                         double* value, uint32_t* flags,
                                         RefDynamicArrayOfRValue** array) {
  if constexpr (kSource == VMFusedSource::kInt32 || kSource == VMFusedSource::kDouble) {
    *value = o.d;
    return true;
  } else if constexpr (kSource == VMFusedSource::kLocal) {
    const RValue* cell = SlotAt(locals, o.aBytes);
    if (cell->kind != kKindReal) return false;
    *value = cell->val;
    *flags = cell->flags;
    return true;
  } else if constexpr (kSource == VMFusedSource::kArgument) {
    const RValue* cell = VM_ArgumentOfVariable(o.a);
    if (cell == nullptr || cell->kind != kKindReal) return false;
    *value = cell->val;
    *flags = cell->flags;
    return true;
  } else {
    const RValue* index = SlotAt(locals, o.aBytes);
    const RValue* holder = SlotAt(locals, o.bBytes);
    if (index->kind != kKindReal || holder->Kind() != kKindArray || holder->pArray == nullptr) {
      return false;
    }
    RefDynamicArrayOfRValue* items = holder->pArray;
    const int64_t i = TruncatedIndex(index->val);
    if (static_cast<uint64_t>(i) >= static_cast<uint64_t>(items->length)) return false;
    const RValue& cell = items->items[i];
    if (cell.kind != kKindReal) return false;
    *value = cell.val;
    *flags = cell.flags;
    *array = items;
    return true;
  }
}

// Places the frame where a run goes on.
inline void Leave(VMFrame* frame, VMFusedNext next) {
  frame->nextIndex = IndexOf(next);
}

// Does the run 'f' when its fast case holds: the effects of the instructions it covers (but the
// branch count, which the caller keeps), the result pushed on '*sp' or stored; returns where it
// goes on. kVMFusedFailed, with nothing done, when an operand or the destination is not the
// plain case. 'locals' and 'slotCount' are the frame's dense local slots.
template <VMFusedSource kLeft, VMFusedSource kRight, Shape kShape, bool kUpdate = false>
[[gnu::always_inline]] inline VMFusedNext Run(const VMFusedRecord* f, RValue* locals,
                                              uint32_t slotCount, uint8_t** sp) {
  // One check covers every local slot the run reads or writes.
  constexpr bool kUsesLocals =
      ReadsLocals(kLeft) || ReadsLocals(kRight) || kShape == Shape::kArithmeticStore;
  if constexpr (kUsesLocals) {
    if (static_cast<uint32_t>(f->slotsNeeded) > slotCount) return kVMFusedFailed;
  }
  double l, r;
  uint32_t leftFlags = 0, rightFlags = 0;
  RefDynamicArrayOfRValue* leftArray = nullptr;
  RefDynamicArrayOfRValue* rightArray = nullptr;
  if (!Fetch<kLeft>(f->left, locals, &l, &leftFlags, &leftArray) ||
      !Fetch<kRight>(f->right, locals, &r, &rightFlags, &rightArray)) {
    return kVMFusedFailed;
  }
  bool truth = false;
  double v = 0;
  RValue* destination = nullptr;
  if constexpr (Compares(kShape)) {
    const double d = l - r;
    if (std::isnan(d)) return kVMFusedFailed;
    // The class of d under the epsilon (never 0 nor negative) selects a bit of the mask.
    const double eps = g_MathEpsilon;
    const unsigned cls = static_cast<unsigned>(d >= -eps) + static_cast<unsigned>(d > eps);
    truth = ((f->truthMask >> cls) & 1u) != 0;
  } else {
    const uint8_t operation = f->operation;
    if (operation == 0) {
      v = l + r;
    } else if (operation == 1) {
      v = l - r;
    } else if (operation == 2) {
      v = l * r;
    } else {
      v = l / r;
    }
    if constexpr (kShape == Shape::kArithmeticStore) {
      destination = SlotAt(locals, f->destinationBytes);
      // An update's destination is its left operand, already found to be a real.
      if (!kUpdate && !VM_IsPlainKind(destination->kind)) return kVMFusedFailed;
    }
  }
  // Certain from here: the effects of the covered instructions, then the result.
  constexpr bool kReadsCleared = kLeft == VMFusedSource::kArgument ||
                                 kLeft == VMFusedSource::kElement ||
                                 kRight == VMFusedSource::kArgument ||
                                 kRight == VMFusedSource::kElement;
  if constexpr (kReadsCleared || kShape == Shape::kArithmeticStore) ArrayIndexError_Clear();
  if constexpr (kLeft == VMFusedSource::kElement) RefArray_SetOwner(leftArray);
  if constexpr (kRight == VMFusedSource::kElement) RefArray_SetOwner(rightArray);
  if constexpr (kShape == Shape::kComparePush) {
    const int32_t b = truth ? 1 : 0;
    *sp -= 4;
    std::memcpy(*sp, &b, 4);
    return NextAt(&f->endIndex);
  } else if constexpr (kShape == Shape::kCompareBranch) {
    // The mask of a bf run holds the answers that branch.
    return truth ? NextAt(&f->branchIndex) : NextAt(&f->endIndex);
  } else {
    RValue result;
    result.val = v;
    result.flags = IsVariableSource(kLeft) ? leftFlags : 0;
    result.kind = kKindReal;
    if constexpr (kShape == Shape::kArithmeticStore) {
      std::memcpy(static_cast<void*>(destination), &result, 16);
      return f->jumpTarget >= 0 ? NextAt(&f->jumpIndex) : NextAt(&f->endIndex);
    } else {
      *sp -= 16;
      std::memcpy(*sp, &result, 16);
      return NextAt(&f->endIndex);
    }
  }
}

}  // namespace

bool VM_MatchFused(const uint8_t* code, int32_t size, const std::vector<int32_t>& offsets,
                   const std::vector<VMHandler>& handlers, size_t at, VMFusedRecord* out) {
  VMFusedRecord f;
  int leftType = 0;
  int rightType = 0;
  const int leftCount = MatchSource(code, offsets, at, &f.left, &leftType);
  if (leftCount == 0) return false;
  const int rightCount = MatchSource(code, offsets, at + leftCount, &f.right, &rightType);
  if (rightCount == 0) return false;
  size_t i = at + leftCount + rightCount;
  if (i >= offsets.size()) return false;
  const uint32_t op = WordAt(code, offsets[i]);
  const uint8_t opcode = VM_WordOpcode(op);
  const int mode = VM_WordMode(op);
  const bool arithmetic = IsArithmetic(opcode) && mode == 0;
  const bool compare = opcode == kOpSet && mode >= kCmpLess && mode <= kCmpGreater;
  if (!arithmetic && !compare) return false;
  if (VM_WordType1(op) != rightType || VM_WordType2(op) != leftType) return false;
  if (leftType != kTypeVariable && rightType != kTypeVariable) return false;
  f.opWord = op;
  f.tail = VMFusedTail::kPush;
  if (i + 1 < offsets.size()) {
    const uint32_t next = WordAt(code, offsets[i + 1]);
    const uint8_t nextOp = VM_WordOpcode(next);
    if (arithmetic && nextOp == kOpPop && VM_WordType1(next) == kTypeVariable &&
        VM_WordType2(next) == kTypeVariable && VM_WordImmediate(next) == kInstLocal) {
      const uint32_t r = WordAt(code, offsets[i + 1] + 4);
      // A store with the write-intent bit changes the value's flags: left to the general pop.
      if (KindInWord(r) && (r & (kVarRefNoIndex | kVarRefWriteIntent)) == kVarRefNoIndex) {
        f.tail = VMFusedTail::kPopLocal;
        f.destination = static_cast<int32_t>(r & kVarRefIdMask);
        ++i;
        // A loop's closing jump after the store.
        if (i + 1 < offsets.size() && VM_WordOpcode(WordAt(code, offsets[i + 1])) == kOpB) {
          ++i;
          f.jumpTarget = offsets[i] + 4 * VM_WordBranchOffset(WordAt(code, offsets[i]));
        }
      }
    } else if (compare && (nextOp == kOpBf || nextOp == kOpBt)) {
      f.tail = nextOp == kOpBf ? VMFusedTail::kBranchFalse : VMFusedTail::kBranchTrue;
      f.branchTarget = offsets[i + 1] + 4 * VM_WordBranchOffset(next);
      ++i;
    }
  }
  f.count = static_cast<int32_t>(i - at + 1);
  f.endOffset = i + 1 < offsets.size() ? offsets[i + 1] : size;
  f.first = handlers[at];
  const auto slotsOf = [&f](const VMFusedOperand& o) {
    if (o.source == VMFusedSource::kLocal) f.maxSlot = std::max(f.maxSlot, o.a);
    if (o.source == VMFusedSource::kElement) f.maxSlot = std::max({f.maxSlot, o.a, o.b});
  };
  slotsOf(f.left);
  slotsOf(f.right);
  if (f.tail == VMFusedTail::kPopLocal) f.maxSlot = std::max(f.maxSlot, f.destination);
  // Constants are read as doubles.
  if (f.left.source == VMFusedSource::kInt32) f.left.d = f.left.a;
  if (f.right.source == VMFusedSource::kInt32) f.right.d = f.right.a;
  f.slotsNeeded = f.maxSlot + 1;
  for (VMFusedOperand* o : {&f.left, &f.right}) {
    if (o->source == VMFusedSource::kLocal || o->source == VMFusedSource::kElement) {
      o->aBytes = static_cast<uint32_t>(o->a) * sizeof(RValue);
      o->bBytes = static_cast<uint32_t>(o->b) * sizeof(RValue);
    }
  }
  f.destinationBytes = static_cast<uint32_t>(f.destination) * sizeof(RValue);
  f.updatesLeft = f.tail == VMFusedTail::kPopLocal && f.left.source == VMFusedSource::kLocal &&
                  f.left.a == f.destination;
  f.kernel = KernelOf(f, ShapeOf(compare, f.tail));
  f.countsBranch = f.tail == VMFusedTail::kBranchFalse || f.tail == VMFusedTail::kBranchTrue ||
                   f.jumpTarget >= 0;
  if (arithmetic) {
    f.operation = opcode == kOpAdd ? 0 : opcode == kOpSub ? 1 : opcode == kOpMul ? 2 : 3;
  } else {
    f.truthMask = TruthMask(mode);
    if (f.tail == VMFusedTail::kBranchFalse) f.truthMask ^= 7;
  }
  *out = f;
  return true;
}

namespace {

// Writes the branch count and the frame's position back, then pumps messages; returns the
// frame's dense locals afresh.
[[gnu::noinline, gnu::cold]] DenseSlots PumpInChain(VMFrame* frame, VMFusedNext next,
                                                    uint32_t count) {
  g_VMBranchCount = count;
  Leave(frame, next);
  PumpMessages();
  return DenseLocals(frame);
}

// The run of record 'g' by kernel 'k' (one of the inline ones). Constants of either kind are
// read as doubles, so one kernel serves both.
template <Kernel k>
inline VMFusedNext KernelRun(const VMFusedRecord* g, DenseSlots locals) {
  using S = VMFusedSource;
  constexpr Shape kBranch = Shape::kCompareBranch;
  constexpr Shape kStore = Shape::kArithmeticStore;
  RValue* const slots = locals.slots;
  const uint32_t n = locals.count;
  if constexpr (k == kKernelLocalConstantBranch) {
    return Run<S::kLocal, S::kDouble, kBranch>(g, slots, n, nullptr);
  } else if constexpr (k == kKernelLocalLocalBranch) {
    return Run<S::kLocal, S::kLocal, kBranch>(g, slots, n, nullptr);
  } else if constexpr (k == kKernelLocalConstantStore) {
    return Run<S::kLocal, S::kDouble, kStore>(g, slots, n, nullptr);
  } else if constexpr (k == kKernelLocalConstantUpdate) {
    return Run<S::kLocal, S::kDouble, kStore, true>(g, slots, n, nullptr);
  } else if constexpr (k == kKernelLocalLocalStore) {
    return Run<S::kLocal, S::kLocal, kStore>(g, slots, n, nullptr);
  } else if constexpr (k == kKernelLocalLocalUpdate) {
    return Run<S::kLocal, S::kLocal, kStore, true>(g, slots, n, nullptr);
  } else if constexpr (k == kKernelLocalElementStore) {
    return Run<S::kLocal, S::kElement, kStore>(g, slots, n, nullptr);
  } else {
    static_assert(k == kKernelLocalElementUpdate);
    return Run<S::kLocal, S::kElement, kStore, true>(g, slots, n, nullptr);
  }
}

// The step of record 'g' in a chain: inline for the commonest shapes.
inline VMFusedNext ChainStep(const VMFusedRecord* g, DenseSlots locals) {
  switch (g->kernel) {
    case kKernelLocalConstantBranch: return KernelRun<kKernelLocalConstantBranch>(g, locals);
    case kKernelLocalLocalBranch: return KernelRun<kKernelLocalLocalBranch>(g, locals);
    case kKernelLocalConstantStore: return KernelRun<kKernelLocalConstantStore>(g, locals);
    case kKernelLocalConstantUpdate: return KernelRun<kKernelLocalConstantUpdate>(g, locals);
    case kKernelLocalLocalStore: return KernelRun<kKernelLocalLocalStore>(g, locals);
    case kKernelLocalLocalUpdate: return KernelRun<kKernelLocalLocalUpdate>(g, locals);
    case kKernelLocalElementStore: return KernelRun<kKernelLocalElementStore>(g, locals);
    case kKernelLocalElementUpdate: return KernelRun<kKernelLocalElementUpdate>(g, locals);
    default: return g->step(g, locals.slots, locals.count);
  }
}

// What a chain meets where no run starts: a record it does not run.
const VMFusedRecord kNoRun{};

// The record of the run starting at 'next' (kNoRun when none does), remembered in 'f', the run
// that went there, for the next time.
[[gnu::noinline]] const VMFusedRecord* FindFollowing(const VMFusedRecord* f, VMFusedNext next,
                                                     const VMFusedRecord* const* fused) {
  const VMFusedRecord* g = fused[IndexOf(next)];
  if (g == nullptr) g = &kNoRun;
  const int k = f->followingAt[0] == kVMFusedFailed ? 0 : 1;
  f->followingAt[k] = next;
  f->following[k] = g;
  return g;
}

// The record 'f' remembers for 'next', or null while it remembers none.
inline const VMFusedRecord* Remembered(const VMFusedRecord* f, VMFusedNext next) {
  if (next == f->followingAt[0]) return f->following[0];
  if (next == f->followingAt[1]) return f->following[1];
  return nullptr;
}

// What a chain keeps in registers: the run done last, where it goes on, the branch count and
// the frame's dense locals.
struct ChainState {
  const VMFusedRecord* f;
  VMFusedNext next;
  uint32_t count;
  DenseSlots locals;
};

// Counts the branch of the run just done (chain->f), pumping messages every 4,096 branches.
inline void CountBranch(VMFrame* frame, ChainState* chain) {
  if ((chain->count++ & 0xFFF) == 0xFFF) [[unlikely]] {
    chain->locals = PumpInChain(frame, chain->next, chain->count);
  }
}

// A counted loop, "while (i < n) { x = y op z; i = i + c }": the comparison 'c' goes on, while
// it does not branch, with 'body' (a store that falls through), then 'step' (i = i + c with the
// closing jump back to 'c'). Each pass does the three runs inline with the records in registers,
// with the same effects, counts and pumps as the chain. Returns true when a run's fast case
// does not hold (the chain stops before it), false when the loop ends by its branch (the chain
// goes on from there).
template <Kernel kCompare, Kernel kBody>
[[gnu::noinline]] bool RunCountedLoop(VMFrame* frame, ChainState* state, const VMFusedRecord* c,
                                      const VMFusedRecord* body, const VMFusedRecord* step) {
  ChainState chain = *state;
  const VMFusedNext stay = NextAt(&c->endIndex);
  bool stop = true;
  for (;;) {
    VMFusedNext r = KernelRun<kCompare>(c, chain.locals);
    if (r == kVMFusedFailed) break;
    chain.f = c;
    chain.next = r;
    CountBranch(frame, &chain);
    if (r != stay) {
      stop = false;
      break;
    }
    r = KernelRun<kBody>(body, chain.locals);
    if (r == kVMFusedFailed) break;
    chain.f = body;
    chain.next = r;
    r = KernelRun<kKernelLocalConstantUpdate>(step, chain.locals);
    if (r == kVMFusedFailed) break;
    chain.f = step;
    chain.next = r;
    CountBranch(frame, &chain);
  }
  *state = chain;
  return stop;
}

using CountedLoop = bool (*)(VMFrame*, ChainState*, const VMFusedRecord*, const VMFusedRecord*,
                             const VMFusedRecord*);

// The counted loop starting at the comparison run 'c' (a branch kernel, checked to end inside
// the buffer of 'size' bytes), once the chain has been round it and remembers its runs; null
// when there is none.
CountedLoop FindCountedLoop(const VMFusedRecord* c, int32_t size, const VMFusedRecord** body,
                            const VMFusedRecord** step) {
  const VMFusedRecord* b = Remembered(c, NextAt(&c->endIndex));
  if (b == nullptr || b->kernel < kKernelLocalConstantStore || b->jumpTarget >= 0 ||
      b->endOffset > size) {
    return nullptr;
  }
  const VMFusedRecord* s = Remembered(b, NextAt(&b->endIndex));
  if (s == nullptr || s->kernel != kKernelLocalConstantUpdate || s->jumpTarget < 0 ||
      s->endOffset > size || Remembered(s, NextAt(&s->jumpIndex)) != c) {
    return nullptr;
  }
  *body = b;
  *step = s;
  constexpr CountedLoop kLoops[2][6] = {
      {RunCountedLoop<kKernelLocalConstantBranch, kKernelLocalConstantStore>,
       RunCountedLoop<kKernelLocalConstantBranch, kKernelLocalConstantUpdate>,
       RunCountedLoop<kKernelLocalConstantBranch, kKernelLocalLocalStore>,
       RunCountedLoop<kKernelLocalConstantBranch, kKernelLocalLocalUpdate>,
       RunCountedLoop<kKernelLocalConstantBranch, kKernelLocalElementStore>,
       RunCountedLoop<kKernelLocalConstantBranch, kKernelLocalElementUpdate>},
      {RunCountedLoop<kKernelLocalLocalBranch, kKernelLocalConstantStore>,
       RunCountedLoop<kKernelLocalLocalBranch, kKernelLocalConstantUpdate>,
       RunCountedLoop<kKernelLocalLocalBranch, kKernelLocalLocalStore>,
       RunCountedLoop<kKernelLocalLocalBranch, kKernelLocalLocalUpdate>,
       RunCountedLoop<kKernelLocalLocalBranch, kKernelLocalElementStore>,
       RunCountedLoop<kKernelLocalLocalBranch, kKernelLocalElementUpdate>},
  };
  return kLoops[c->kernel - kKernelLocalConstantBranch][b->kernel - kKernelLocalConstantStore];
}

// After the run 'f', which stores or branches and goes on at 'next', the runs that follow are
// done here while each one's fast case holds, without a trip through the instruction loop. The
// first that does not hold, a run that pushes (left to the loop, which checks the stack after
// every handler), or any other instruction ends the chain, the frame placed there. The branch
// count and the position stay in registers meanwhile; both are written back before messages
// are pumped and when the chain ends.
void RunChain(VMFrame* frame, const VMFusedRecord* f, VMFusedNext next) {
  const VMFusedRecord* const* fused = frame->fused;
  const int32_t size = frame->size;
  ChainState chain{f, next, g_VMBranchCount, DenseLocals(frame)};
  if (f->countsBranch) CountBranch(frame, &chain);
  for (;;) {
    // The next record is found with branches on 'next', so the record's address never waits
    // for the comparison that chose where to go.
    const VMFusedRecord* g;
    if (chain.next == chain.f->followingAt[0]) {
      g = chain.f->following[0];
    } else if (chain.next == chain.f->followingAt[1]) {
      g = chain.f->following[1];
    } else {
      g = FindFollowing(chain.f, chain.next, fused);
    }
    // A run starting at or past the end of the buffer ends past it too.
    if (g->kernel == kKernelNone || g->endOffset > size) break;
    if (g->kernel == kKernelLocalConstantBranch || g->kernel == kKernelLocalLocalBranch) {
      const VMFusedRecord* body;
      const VMFusedRecord* step;
      if (const CountedLoop loop = FindCountedLoop(g, size, &body, &step)) {
        if (loop(frame, &chain, g, body, step)) break;
        continue;
      }
    }
    const VMFusedNext after = ChainStep(g, chain.locals);
    if (after == kVMFusedFailed) break;
    chain.f = g;
    chain.next = after;
    if (g->countsBranch) CountBranch(frame, &chain);
  }
  g_VMBranchCount = chain.count;
  Leave(frame, chain.next);
}

template <VMFusedSource kLeft, VMFusedSource kRight, Shape kShape>
uint8_t* DoFusedRunT(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const VMFusedRecord* f = frame->fused[frame->nextIndex - 1];
  // A buffer may run a shorter stretch of a block decoded for a longer one: a run that ends past
  // this buffer's end is not run as one.
  if (f->endOffset > frame->size) [[unlikely]] return f->first(word, sp, operand, frame);
  constexpr bool kUsesLocals =
      ReadsLocals(kLeft) || ReadsLocals(kRight) || kShape == Shape::kArithmeticStore;
  DenseSlots locals{nullptr, 0};
  if constexpr (kUsesLocals) locals = DenseLocals(frame);
  const VMFusedNext next = Run<kLeft, kRight, kShape>(f, locals.slots, locals.count, &sp);
  if (next == kVMFusedFailed) [[unlikely]] return f->first(word, sp, operand, frame);
  if constexpr (Pushes(kShape)) {
    Leave(frame, next);
    return VM_ThenCall(sp, frame);
  } else {
    // Most runs are followed by an ordinary instruction or a run that pushes: once a chain has
    // remembered that, the handler goes on with it here, without a chain.
    const VMFusedRecord* g = Remembered(f, next);
    if (g != nullptr && g->kernel == kKernelNone) {
      Leave(frame, next);
      if (f->countsBranch && (g_VMBranchCount++ & 0xFFF) == 0xFFF) [[unlikely]] PumpMessages();
      return VM_RunNext(sp, frame);
    }
    RunChain(frame, f, next);
    return VM_RunNext(sp, frame);
  }
}

template <VMFusedSource kLeft, VMFusedSource kRight, Shape kShape>
VMFusedNext StepT(const VMFusedRecord* f, RValue* locals, uint32_t slotCount) {
  return Run<kLeft, kRight, kShape>(f, locals, slotCount, nullptr);
}

constexpr int kSources = 5;
constexpr int kShapes = 4;

// Handlers and steps by (left source, right source, shape).
template <size_t... I>
constexpr std::array<VMHandler, sizeof...(I)> HandlerTable(std::index_sequence<I...>) {
  return {DoFusedRunT<static_cast<VMFusedSource>(I / (kSources * kShapes)),
                      static_cast<VMFusedSource>(I / kShapes % kSources),
                      static_cast<Shape>(I % kShapes)>...};
}
template <size_t... I>
constexpr std::array<VMFusedStep, sizeof...(I)> StepTable(std::index_sequence<I...>) {
  return {(Pushes(static_cast<Shape>(I % kShapes))
               ? nullptr
               : StepT<static_cast<VMFusedSource>(I / (kSources * kShapes)),
                       static_cast<VMFusedSource>(I / kShapes % kSources),
                       static_cast<Shape>(I % kShapes)>)...};
}

constexpr auto kHandlers = HandlerTable(std::make_index_sequence<kSources * kSources * kShapes>());
constexpr auto kSteps = StepTable(std::make_index_sequence<kSources * kSources * kShapes>());

size_t TableIndex(const VMFusedRecord& record) {
  const Shape shape = ShapeOf(VM_WordOpcode(record.opWord) == kOpSet, record.tail);
  return (static_cast<size_t>(record.left.source) * kSources +
          static_cast<size_t>(record.right.source)) * kShapes +
         static_cast<size_t>(shape);
}

}  // namespace

VMHandler VM_FusedRunHandler(const VMFusedRecord& record) { return kHandlers[TableIndex(record)]; }

VMFusedStep VM_FusedRunStep(const VMFusedRecord& record) { return kSteps[TableIndex(record)]; }
