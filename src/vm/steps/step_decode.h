// What the step builder reads from the instruction words: which instructions a step may cover,
// where a pending push's value lies, and the 'op' codes the builder and the run loop share.
#pragma once

#include "vm/steps/steps_internal.h"

namespace vm_steps {

inline uint32_t ReadWord(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Stack bytes a push puts on the stack, or a conversion adds (negative: removes); a push of an
// array element ('operand': its variable reference) takes its int32 index off first.
inline int32_t PushedBytes(uint32_t word, const uint8_t* operand) {
  switch (VM_WordOpcode(word)) {
    case kOpPushL: return 16;
    case kOpPushI: return 4;
    case kOpConv: return VM_StackSizeOfType(VM_WordType2(word)) - VM_StackSizeOfType(VM_WordType1(word));
    case kOpPush:
      if ((word & kWordHasOperand) != 0 && VM_WordType1(word) == kTypeVariable &&
          VM_WordImmediate(word) != kInstStackTarget && VM_PushPopsIndex(ReadWord(operand))) {
        return 12;
      }
      return VM_StackSizeOfType(VM_WordType1(word));
    default: return VM_StackSizeOfType(VM_WordType1(word));
  }
}

inline bool IsNumberType(int type) {
  return type == kTypeInt32 || type == kTypeDouble || type == kTypeVariable;
}

// Whether set of declared operand types 't1' (top) and 't2' is a comparison a step makes: of
// number items, or of a string item against a string or a value.
inline bool IsStepCompareTypes(int t1, int t2) {
  if (t1 == kTypeString || t2 == kTypeString) {
    return (t1 == kTypeString || t1 == kTypeVariable) && (t2 == kTypeString || t2 == kTypeVariable);
  }
  return IsNumberType(t1) && IsNumberType(t2);
}

// Whether 'word' is set of modes 1-6 (no script-object comparison) of types a step compares.
inline bool IsStepCompare(uint32_t word) {
  return VM_WordOpcode(word) == kOpSet && (word & (kWordHasOperand | 0xF0FFu)) == 0 &&
         VM_WordMode(word) >= kCmpLess && VM_WordMode(word) <= kCmpGreater &&
         IsStepCompareTypes(VM_WordType1(word), VM_WordType2(word));
}

// Whether the instruction ends a basic block: control does not simply go on to the next one.
inline bool EndsBlock(uint8_t opcode) {
  return opcode == kOpB || opcode == kOpBt || opcode == kOpBf || opcode == kOpPushEnv ||
         opcode == kOpPopEnv || opcode == kOpRet || opcode == kOpExit;
}

// A push whose value a step can read where it lives: a local, an argument by number, an int32
// or double constant. Fills 'out' with the source and its declared type.
inline bool PendingSource(uint32_t word, const uint8_t* operand, VMRegOperand* out) {
  const uint8_t opcode = VM_WordOpcode(word);
  const bool hasOperand = (word & kWordHasOperand) != 0;
  if (opcode == kOpPushI) {
    *out = VMRegOperand{VMRegSource::kInt32, kTypeInt32, 0, VM_WordImmediate(word), 0};
    out->d = out->i;
    return true;
  }
  if (!hasOperand) return false;
  if (opcode == kOpPushL) {
    const uint32_t r = ReadWord(operand);
    *out = VMRegOperand{VMRegSource::kLocal, kTypeVariable, static_cast<int32_t>(r & kVarRefIdMask), 0, 0};
    return true;
  }
  if (opcode != kOpPush) return false;
  const int t1 = VM_WordType1(word);
  if (t1 == kTypeInt32) {
    int32_t i;
    std::memcpy(&i, operand, 4);
    *out = VMRegOperand{VMRegSource::kInt32, kTypeInt32, 0, i, 0, static_cast<double>(i)};
    return true;
  }
  if (t1 == kTypeDouble) {
    double d;
    std::memcpy(&d, operand, 8);
    *out = VMRegOperand{VMRegSource::kReal, kTypeDouble, 0, 0, 0, d};
    return true;
  }
  if (t1 != kTypeVariable) return false;
  const uint32_t r = ReadWord(operand);
  const bool kindInWord =
      (r & (kVarRefKindImmediate | kVarRefKindInstanceId)) == kVarRefKindImmediate;
  if (!kindInWord || (r & (kVarRefNoIndex | kVarRefWriteIntent)) != kVarRefNoIndex) return false;
  const int32_t id = static_cast<int32_t>(r & kVarRefIdMask);
  if (VM_WordImmediate(word) == kInstLocal) {
    *out = VMRegOperand{VMRegSource::kLocal, kTypeVariable, id, 0, 0};
    return true;
  }
  if (VM_WordImmediate(word) == kInstArgument) {
    *out = VMRegOperand{VMRegSource::kArgument, kTypeVariable, id, VM_ArgumentNumberOf(id), 0};
    return true;
  }
  return false;
}

// Whether 'word' is a conversion of the constant 'source' (an int32 made a double or a value, a
// double made a value): then 'source' becomes the converted constant, a real with no flags.
inline bool FoldedConversion(uint32_t word, VMRegOperand* source) {
  if (VM_WordOpcode(word) != kOpConv || (word & 0xFFFFu) != 0) return false;
  if (source->source != VMRegSource::kInt32 && source->source != VMRegSource::kReal) return false;
  const int from = VM_WordType1(word);
  const int to = VM_WordType2(word);
  if (from != source->type || !((from == kTypeInt32 && (to == kTypeVariable || to == kTypeDouble)) ||
                                (from == kTypeDouble && to == kTypeVariable))) {
    return false;
  }
  source->source = VMRegSource::kReal;
  source->type = static_cast<uint8_t>(to);
  return true;
}

// The word of conv.b.v.
constexpr uint32_t ConvBoolToValue() {
  return static_cast<uint32_t>(kOpConv) << 24 | static_cast<uint32_t>(kTypeVariable) << 20 |
         static_cast<uint32_t>(kTypeBool) << 16;
}

// Whether 'word' pushes a 4-byte constant (pushint.e, push.e, push.i, push.b) that the conv.b.v
// 'next' makes a bool value, as a bool literal is written: '*truth' is the value's payload, 1
// for a constant not 0.
inline bool BoolConstantPush(uint32_t word, const uint8_t* operand, uint32_t next,
                             double* truth) {
  if (next != ConvBoolToValue()) return false;
  const uint8_t opcode = VM_WordOpcode(word);
  const int t1 = VM_WordType1(word);
  int32_t value;
  if (opcode == kOpPushI || (opcode == kOpPush && t1 == kTypeImmediate)) {
    value = VM_WordImmediate(word);
  } else if (opcode == kOpPush && (t1 == kTypeInt32 || t1 == kTypeBool) &&
             (word & kWordHasOperand) != 0) {
    std::memcpy(&value, operand, 4);
  } else {
    return false;
  }
  *truth = value != 0 ? 1.0 : 0.0;
  return true;
}

// The word of conv.s.v.
constexpr uint32_t ConvStringToValue() {
  return static_cast<uint32_t>(kOpConv) << 24 | static_cast<uint32_t>(kTypeVariable) << 20 |
         static_cast<uint32_t>(kTypeString) << 16;
}

// Instructions that run by their own handler inside a chain of steps: everything but the
// breakpoint stop (break sub-operation 0, which runs the instruction under it) and jumps other
// than bt/bf (b is a step of its own). The other break sub-operations (element access, owner,
// statics) neither jump nor move the frame. A call or a return moves the frame to other code, a
// with's pushenv or popenv may jump (no target left, another target next); the chain goes on
// with the step it lands on. Steps read self and other from the frame, so a body runs with the
// target as self.
inline bool ChainsAsPlain(uint32_t word) {
  switch (VM_WordOpcode(word)) {
    case kOpBreak:
      return VM_WordImmediate(word) != 0;
    case kOpB:
      return false;
    default:
      return true;
  }
}

// The operation of an arithmetic opcode, or -1.
inline int BinaryOpOf(uint8_t opcode) {
  switch (opcode) {
    case kOpAdd: return static_cast<int>(BinOp::kAdd);
    case kOpSub: return static_cast<int>(BinOp::kSub);
    case kOpMul: return static_cast<int>(BinOp::kMul);
    case kOpDiv: return static_cast<int>(BinOp::kDiv);
    case kOpRem: return static_cast<int>(BinOp::kRem);
    case kOpMod: return static_cast<int>(BinOp::kMod);
    case kOpAnd: return static_cast<int>(BinOp::kAnd);
    case kOpOr: return static_cast<int>(BinOp::kOr);
    case kOpXor: return static_cast<int>(BinOp::kXor);
    case kOpShl: return static_cast<int>(BinOp::kShl);
    case kOpShr: return static_cast<int>(BinOp::kShr);
    default: return -1;
  }
}

// Conversions a step does: int32 or double to a value, a value to int32 or double, int32 to
// double.
inline bool IsStepConv(int from, int to) {
  return (to == kTypeVariable && (from == kTypeInt32 || from == kTypeDouble)) ||
         (from == kTypeVariable && (to == kTypeInt32 || to == kTypeDouble)) ||
         (from == kTypeInt32 && to == kTypeDouble);
}

// Bit b set where comparison 'kind' is true for a difference in band b: 0 below -epsilon, 1
// within it, 2 above +epsilon.
inline uint8_t TruthMaskOf(int kind) {
  switch (kind) {
    case kCmpLess: return 1;
    case kCmpLessEqual: return 3;
    case kCmpEqual: return 2;
    case kCmpNotEqual: return 5;
    case kCmpGreaterEqual: return 6;
    case kCmpGreater: return 4;
    default: return 0;
  }
}

// Whose member's array an element step may read or write in place: self's, other's or the
// global object's.
inline bool IsElementMemberOwner(int owner) {
  return owner == kInstSelf || owner == kInstOther || owner == kInstGlobal;
}

// The longest stretch one step covers (its reserved-push mask has one bit per instruction).
inline constexpr int32_t kMaxStepInstructions = 32;

// The 'op' of a conversion step that is a store of a bool item: the local gets a bool value.
inline constexpr uint8_t kConvMakesBool = 1;

// The 'op' of a copy step whose value's push is push.l, which copies a struct or an array as
// the local store takes it (push.v of a local copies only a plain value or a string so).
inline constexpr uint8_t kCopyOfPushL = 1;

// The 'op' of a push step of the undefined value (a push of the built-in variable undefined);
// 1 is a bool literal's, 0 any other constant's.
inline constexpr uint8_t kPushUndefined = 2;

// The 'op' of a conversion to a truth (a bool item) that covers the not.b after it.
inline constexpr uint8_t kTruthNegated = 1;

// Whether 'word' is a not.b of mode 0: 1 for a 0 truth and 0 for any other.
inline bool IsTruthNot(uint32_t word) {
  return VM_WordOpcode(word) == kOpNot && VM_WordType1(word) == kTypeBool &&
         (word & (kWordHasOperand | 0xFFFFu)) == 0;
}

// Whether an operand is a global or a member of a local's struct read in its cell.
inline bool IsPlaced(const VMRegOperand& o) {
  return o.source == VMRegSource::kGlobal || o.source == VMRegSource::kMember;
}

// The most arguments a built-in call step reads where they lie.
inline constexpr int32_t kMaxReadArguments = 4;

// The 'op' of a call step of a built-in run direct: its argument count, whether a store after it
// takes the result, whether a push of an argument clears the index-error record.
inline constexpr uint8_t kCallDirectArgumentsMask = 7;

inline constexpr uint8_t kCallDirectIntoLocal = 8;

inline constexpr uint8_t kCallDirectClears = 16;

inline constexpr size_t kCallDirectOps = 32;

}  // namespace vm_steps
