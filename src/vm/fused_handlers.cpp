// Fused instruction runs (see fused_handlers.h): recognition at pre-decoding and the one handler
// that runs them.
#include "vm/fused_handlers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/message_pump.h"
#include "value/array.h"
#include "value/builtin_variables.h"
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

bool IsArithmetic(uint8_t opcode) {
  return opcode == kOpAdd || opcode == kOpSub || opcode == kOpMul || opcode == kOpDiv;
}

// ---- Running ----

// The frame's dense local slots when every slot the run uses ('maxSlot' the largest, -1 for
// none) is one of them, else null.
inline RValue* DenseLocals(const VMFrame* frame, int32_t maxSlot) {
  QBObjectBase* locals = frame->locals;
  if (locals == nullptr || locals->slots == nullptr ||
      static_cast<uint32_t>(maxSlot) >= locals->slotCount) {
    return nullptr;
  }
  return locals->slots;
}

// An operand's number, without side effects: false when it is not a real where it is read.
// 'locals' are the frame's dense local slots, already checked to hold every slot the run uses;
// 'array' receives the array an element operand reads (its owner is stamped once the run is
// certain).
template <VMFusedSource kSource>
inline bool Fetch(const VMFusedOperand& o, const RValue* locals, double* value, uint32_t* flags,
                  RefDynamicArrayOfRValue** array) {
  if constexpr (kSource == VMFusedSource::kInt32) {
    *value = o.a;
    return true;
  } else if constexpr (kSource == VMFusedSource::kDouble) {
    *value = o.d;
    return true;
  } else if constexpr (kSource == VMFusedSource::kLocal) {
    const RValue* cell = &locals[o.a];
    if (cell->kind != kKindReal) return false;
    *value = cell->val;
    *flags = cell->flags;
    return true;
  } else if constexpr (kSource == VMFusedSource::kArgument) {
    const int32_t first = BuiltinVariable_Argument0Id();
    const int32_t n = o.a - first;
    if (first < 0 || n < 0 || n >= 16 || n >= VM_ArgCount || VM_Args == nullptr) return false;
    const RValue& cell = VM_Args[n];
    if (cell.kind != kKindReal) return false;
    *value = cell.val;
    *flags = cell.flags;
    return true;
  } else {
    const RValue* index = &locals[o.a];
    const RValue* holder = &locals[o.b];
    if (index->kind != kKindReal || holder->Kind() != kKindArray || holder->pArray == nullptr) {
      return false;
    }
    const double d = index->val;
    if (!(d > -2147483649.0 && d < 2147483648.0)) return false;  // the conversion's minimum
    const int32_t i = static_cast<int32_t>(d);
    RefDynamicArrayOfRValue* items = holder->pArray;
    if (i < 0 || i >= items->length) return false;
    const RValue& cell = items->items[i];
    if (cell.kind != kKindReal) return false;
    *value = cell.val;
    *flags = cell.flags;
    *array = items;
    return true;
  }
}

constexpr bool IsVariableSource(VMFusedSource s) {
  return s == VMFusedSource::kLocal || s == VMFusedSource::kArgument ||
         s == VMFusedSource::kElement;
}

// Places the frame at instruction 'index' (byte offset 'offset'); returns 'index'.
inline int32_t GoTo(VMFrame* frame, int32_t offset, int32_t index) {
  frame->pc = offset;
  frame->nextIndex = index;
  return index;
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
  f.lastOffset = offsets[i];
  f.endOffset = i + 1 < offsets.size() ? offsets[i + 1] : size;
  f.first = handlers[at];
  const auto slotsOf = [&f](const VMFusedOperand& o) {
    if (o.source == VMFusedSource::kLocal) f.maxSlot = std::max(f.maxSlot, o.a);
    if (o.source == VMFusedSource::kElement) f.maxSlot = std::max({f.maxSlot, o.a, o.b});
  };
  slotsOf(f.left);
  slotsOf(f.right);
  if (f.tail == VMFusedTail::kPopLocal) f.maxSlot = std::max(f.maxSlot, f.destination);
  *out = f;
  return true;
}

namespace {

// Does the run 'f' when its fast case holds: the effects of the instructions it covers, the
// result pushed or stored, and the frame placed after the run (or at its branch or jump target);
// returns the number of the instruction it goes on with. -1, with nothing done, when an operand
// or the destination is not the plain case. The frame's position is written from the record's
// constants, never read back, so runs that follow one another do not wait on those stores.
template <VMFusedSource kLeft, VMFusedSource kRight, bool kCompare>
int32_t TryRunT(const VMFusedRecord* f, VMFrame* frame, uint8_t** sp) {
  double l, r;
  uint32_t leftFlags = 0, rightFlags = 0;
  RefDynamicArrayOfRValue* leftArray = nullptr;
  RefDynamicArrayOfRValue* rightArray = nullptr;
  // One check covers every local slot the run reads or writes.
  RValue* locals = nullptr;
  if (f->maxSlot >= 0) {
    locals = DenseLocals(frame, f->maxSlot);
    if (locals == nullptr) return -1;
  }
  if (!Fetch<kLeft>(f->left, locals, &l, &leftFlags, &leftArray) ||
      !Fetch<kRight>(f->right, locals, &r, &rightFlags, &rightArray)) {
    return -1;
  }
  const uint8_t opcode = VM_WordOpcode(f->opWord);
  bool truth = false;
  double v = 0;
  RValue* destination = nullptr;
  if constexpr (kCompare) {
    const double d = l - r;
    if (std::isnan(d)) return -1;
    truth = VM_CompareDifference(VM_WordMode(f->opWord), d);
  } else {
    switch (opcode) {
      case kOpAdd: v = l + r; break;
      case kOpSub: v = l - r; break;
      case kOpMul: v = l * r; break;
      default: v = l / r; break;
    }
    if (f->tail == VMFusedTail::kPopLocal) {
      destination = &locals[f->destination];
      if (!VM_IsPlainKind(destination->kind)) return -1;
    }
  }
  // Certain from here: the effects of the covered instructions, then the result.
  constexpr bool kReadsCleared = kLeft == VMFusedSource::kArgument ||
                                 kLeft == VMFusedSource::kElement ||
                                 kRight == VMFusedSource::kArgument ||
                                 kRight == VMFusedSource::kElement;
  if (kReadsCleared || destination != nullptr) ArrayIndexError_Clear();
  if constexpr (kLeft == VMFusedSource::kElement) RefArray_SetOwner(leftArray);
  if constexpr (kRight == VMFusedSource::kElement) RefArray_SetOwner(rightArray);
  frame->current = f->lastOffset;
  if constexpr (kCompare) {
    if (f->tail == VMFusedTail::kPush) {
      const int32_t b = truth ? 1 : 0;
      *sp -= 4;
      std::memcpy(*sp, &b, 4);
      return GoTo(frame, f->endOffset, f->endIndex);
    }
    if ((g_VMBranchCount++ & 0xFFF) == 0xFFF) [[unlikely]] PumpMessages();
    if (truth == (f->tail == VMFusedTail::kBranchTrue)) {
      return GoTo(frame, f->branchTarget, f->branchIndex);
    }
    return GoTo(frame, f->endOffset, f->endIndex);
  }
  RValue result;
  result.val = v;
  result.flags = IsVariableSource(kLeft) ? leftFlags : 0;
  result.kind = kKindReal;
  if (destination != nullptr) {
    std::memcpy(static_cast<void*>(destination), &result, 16);
    if (f->jumpTarget >= 0) {
      if ((g_VMBranchCount++ & 0xFFF) == 0xFFF) [[unlikely]] PumpMessages();
      return GoTo(frame, f->jumpTarget, f->jumpIndex);
    }
    return GoTo(frame, f->endOffset, f->endIndex);
  }
  *sp -= 16;
  std::memcpy(*sp, &result, 16);
  return GoTo(frame, f->endOffset, f->endIndex);
}

// After a run that leaves the stack as it was (a store or a branch), the runs that follow it are
// done here while each one's fast case holds, without a trip through the instruction loop. The
// first that does not hold, a run that pushes, or any other instruction goes back to the loop,
// placed at that instruction. (A run that pushes is left to the loop, which checks the stack
// after every handler.)
uint8_t* RunFollowingRuns(uint8_t* sp, VMFrame* frame, int32_t next) {
  const VMFusedRecord* const* fused = frame->fused;
  const int32_t size = frame->size;
  for (;;) {
    // The frame is already placed at instruction 'next'; a run starting at or past the end of
    // the buffer ends past it too.
    const VMFusedRecord* f = fused[next];
    if (f == nullptr || f->tail == VMFusedTail::kPush || f->endOffset > size) return sp;
    next = f->step(f, frame, &sp);
    if (next < 0) return sp;
  }
}

template <VMFusedSource kLeft, VMFusedSource kRight, bool kCompare>
uint8_t* DoFusedRunT(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const VMFusedRecord* f = frame->fused[frame->nextIndex - 1];
  // A buffer may run a shorter stretch of a block decoded for a longer one: a run that ends past
  // this buffer's end is not run as one.
  if (f->endOffset > frame->size) [[unlikely]] return f->first(word, sp, operand, frame);
  const int32_t next = TryRunT<kLeft, kRight, kCompare>(f, frame, &sp);
  if (next < 0) [[unlikely]] return f->first(word, sp, operand, frame);
  if (f->tail == VMFusedTail::kPush) return sp;
  // Most runs are followed by an ordinary instruction: seen here, without the call.
  const VMFusedRecord* following = frame->fused[next];
  if (following == nullptr || following->tail == VMFusedTail::kPush) return sp;
  return RunFollowingRuns(sp, frame, next);
}

template <VMFusedSource kLeft, VMFusedSource kRight>
VMHandler RunFor(bool compare) {
  return compare ? DoFusedRunT<kLeft, kRight, true> : DoFusedRunT<kLeft, kRight, false>;
}

template <VMFusedSource kLeft, VMFusedSource kRight>
VMFusedStep StepFor(bool compare) {
  return compare ? TryRunT<kLeft, kRight, true> : TryRunT<kLeft, kRight, false>;
}

template <VMFusedSource kLeft>
VMFusedStep StepForLeft(VMFusedSource right, bool compare) {
  switch (right) {
    case VMFusedSource::kLocal: return StepFor<kLeft, VMFusedSource::kLocal>(compare);
    case VMFusedSource::kArgument: return StepFor<kLeft, VMFusedSource::kArgument>(compare);
    case VMFusedSource::kInt32: return StepFor<kLeft, VMFusedSource::kInt32>(compare);
    case VMFusedSource::kDouble: return StepFor<kLeft, VMFusedSource::kDouble>(compare);
    default: return StepFor<kLeft, VMFusedSource::kElement>(compare);
  }
}

template <VMFusedSource kLeft>
VMHandler RunForLeft(VMFusedSource right, bool compare) {
  switch (right) {
    case VMFusedSource::kLocal: return RunFor<kLeft, VMFusedSource::kLocal>(compare);
    case VMFusedSource::kArgument: return RunFor<kLeft, VMFusedSource::kArgument>(compare);
    case VMFusedSource::kInt32: return RunFor<kLeft, VMFusedSource::kInt32>(compare);
    case VMFusedSource::kDouble: return RunFor<kLeft, VMFusedSource::kDouble>(compare);
    default: return RunFor<kLeft, VMFusedSource::kElement>(compare);
  }
}

}  // namespace

VMHandler VM_FusedRunHandler(const VMFusedRecord& record) {
  const bool compare = VM_WordOpcode(record.opWord) == kOpSet;
  switch (record.left.source) {
    case VMFusedSource::kLocal: return RunForLeft<VMFusedSource::kLocal>(record.right.source, compare);
    case VMFusedSource::kArgument:
      return RunForLeft<VMFusedSource::kArgument>(record.right.source, compare);
    case VMFusedSource::kInt32: return RunForLeft<VMFusedSource::kInt32>(record.right.source, compare);
    case VMFusedSource::kDouble: return RunForLeft<VMFusedSource::kDouble>(record.right.source, compare);
    default: return RunForLeft<VMFusedSource::kElement>(record.right.source, compare);
  }
}

VMFusedStep VM_FusedRunStep(const VMFusedRecord& record) {
  const bool compare = VM_WordOpcode(record.opWord) == kOpSet;
  switch (record.left.source) {
    case VMFusedSource::kLocal: return StepForLeft<VMFusedSource::kLocal>(record.right.source, compare);
    case VMFusedSource::kArgument:
      return StepForLeft<VMFusedSource::kArgument>(record.right.source, compare);
    case VMFusedSource::kInt32: return StepForLeft<VMFusedSource::kInt32>(record.right.source, compare);
    case VMFusedSource::kDouble: return StepForLeft<VMFusedSource::kDouble>(record.right.source, compare);
    default: return StepForLeft<VMFusedSource::kElement>(record.right.source, compare);
  }
}
