// Register steps: the block-by-block builder that finds number expressions whose operands can be
// read in place, and the handler that runs a chain of steps with the stack pointer, the local
// slots and the position in registers. See register_code.h for the rules a step keeps.
#include "vm/register_code.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "value/array.h"
#include "value/object.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/array_element.h"
#include "vm/builtin_in_place.h"
#include "vm/code.h"
#include "vm/fast_handlers.h"
#include "vm/frame_calls.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/maths_builtins.h"
#include "vm/member_cache.h"
#include "vm/number_rules.h"
#include "vm/string_table.h"
#include "vm/with_record.h"
#include "vm/world_hooks.h"

// The step bodies are inlined into the run loop's cases where the compiler optimises for speed.
// Without optimisation they stay calls, which keeps the loop's machine-stack frame small (runs
// nest through native code up to kVMMaxNestedRuns deep); under the sanitizers too, where some
// three hundred instrumented copies would make this file take minutes to compile.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KR_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KR_SANITIZED_BUILD 1
#endif
#if defined(__OPTIMIZE__) && !defined(KR_SANITIZED_BUILD)
#define KR_STEP_INLINE [[gnu::always_inline]] inline
#else
#define KR_STEP_INLINE inline
#endif

namespace {

using vm_numbers::BinOp;

uint32_t ReadWord(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Stack bytes a push puts on the stack, or a conversion adds (negative: removes); a push of an
// array element ('operand': its variable reference) takes its int32 index off first.
int32_t PushedBytes(uint32_t word, const uint8_t* operand) {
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

bool IsNumberType(int type) {
  return type == kTypeInt32 || type == kTypeDouble || type == kTypeVariable;
}

// Whether set of declared operand types 't1' (top) and 't2' is a comparison a step makes: of
// number items, or of a string item against a string or a value.
bool IsStepCompareTypes(int t1, int t2) {
  if (t1 == kTypeString || t2 == kTypeString) {
    return (t1 == kTypeString || t1 == kTypeVariable) && (t2 == kTypeString || t2 == kTypeVariable);
  }
  return IsNumberType(t1) && IsNumberType(t2);
}

// Whether 'word' is set of modes 1-6 (no script-object comparison) of types a step compares.
bool IsStepCompare(uint32_t word) {
  return VM_WordOpcode(word) == kOpSet && (word & (kWordHasOperand | 0xF0FFu)) == 0 &&
         VM_WordMode(word) >= kCmpLess && VM_WordMode(word) <= kCmpGreater &&
         IsStepCompareTypes(VM_WordType1(word), VM_WordType2(word));
}

// Whether the instruction ends a basic block: control does not simply go on to the next one.
bool EndsBlock(uint8_t opcode) {
  return opcode == kOpB || opcode == kOpBt || opcode == kOpBf || opcode == kOpPushEnv ||
         opcode == kOpPopEnv || opcode == kOpRet || opcode == kOpExit;
}

// A push whose value a step can read where it lives: a local, an argument by number, an int32
// or double constant. Fills 'out' with the source and its declared type.
bool PendingSource(uint32_t word, const uint8_t* operand, VMRegOperand* out) {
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
bool FoldedConversion(uint32_t word, VMRegOperand* source) {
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
bool ChainsAsPlain(uint32_t word) {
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
int BinaryOpOf(uint8_t opcode) {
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
bool IsStepConv(int from, int to) {
  return (to == kTypeVariable && (from == kTypeInt32 || from == kTypeDouble)) ||
         (from == kTypeVariable && (to == kTypeInt32 || to == kTypeDouble)) ||
         (from == kTypeInt32 && to == kTypeDouble);
}

// Bit b set where comparison 'kind' is true for a difference in band b: 0 below -epsilon, 1
// within it, 2 above +epsilon.
uint8_t TruthMaskOf(int kind) {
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

// One item pushed since the block's base: its lowest byte's offset from the base, its size, and
// for a pending item where it is read and the instructions that made it.
struct Item {
  int32_t pos = 0;
  int32_t bytes = 0;
  bool pending = false;
  VMRegOperand source;
  int32_t firstInstruction = 0;
  int32_t lastInstruction = 0;
  // A dup of the waiting push just before it: made again by running that push, not the dup
  // (whose original's bytes may never be written). The push's length in instructions (0: not
  // such a copy): a held owner's push may take three (an element's index, its conversion, the
  // element).
  int32_t replays = 0;
};

// Whose member's array an element step may read or write in place: self's, other's or the
// global object's.
bool IsElementMemberOwner(int owner) {
  return owner == kInstSelf || owner == kInstOther || owner == kInstGlobal;
}

// The longest stretch one step covers (its reserved-push mask has one bit per instruction).
constexpr int32_t kMaxStepInstructions = 32;

// The 'op' of a conversion step that is a store of a bool item: the local gets a bool value.
constexpr uint8_t kConvMakesBool = 1;
// The 'op' of a copy step whose value's push is push.l, which copies a struct or an array as
// the local store takes it (push.v of a local copies only a plain value or a string so).
constexpr uint8_t kCopyOfPushL = 1;
// The 'op' of a conversion to a truth (a bool item) that covers the not.b after it.
constexpr uint8_t kTruthNegated = 1;

// Whether 'word' is a not.b of mode 0: 1 for a 0 truth and 0 for any other.
bool IsTruthNot(uint32_t word) {
  return VM_WordOpcode(word) == kOpNot && VM_WordType1(word) == kTypeBool &&
         (word & (kWordHasOperand | 0xFFFFu)) == 0;
}

// Whether an operand is a global or a member of a local's struct read in its cell.
bool IsPlaced(const VMRegOperand& o) {
  return o.source == VMRegSource::kGlobal || o.source == VMRegSource::kMember;
}

// The most arguments a built-in call step reads where they lie.
constexpr int32_t kMaxReadArguments = 4;
// The 'op' of a call step of a built-in run direct: its argument count, whether a store after it
// takes the result, whether a push of an argument clears the index-error record.
constexpr uint8_t kCallDirectArgumentsMask = 7;
constexpr uint8_t kCallDirectIntoLocal = 8;
constexpr uint8_t kCallDirectClears = 16;
constexpr size_t kCallDirectOps = 32;

class BlockBuilder {
 public:
  BlockBuilder(const uint8_t* code, const std::vector<int32_t>& offsets,
               const std::vector<int32_t>& targetOf, const std::vector<uint8_t>& starts,
               const std::vector<int32_t>& jumpsInto, std::vector<uint8_t>& materialise,
               std::vector<VMRegOperand>& waiting)
      : code_(code), offsets_(offsets), targetOf_(targetOf), starts_(starts),
        jumpsInto_(jumpsInto), materialise_(materialise), waiting_(waiting) {}

  // The steps the last block built made for the arm of a conditional expression starting at
  // 'from', moved into 'out'; false when it made none.
  bool TakeArm(int32_t from, std::vector<VMRegStep>& out) {
    for (auto& [first, steps] : arms_) {
      if (first != from || steps.empty()) continue;
      out = std::move(steps);
      steps.clear();
      return true;
    }
    return false;
  }

  // Builds the steps of instructions [from, to). False when a pending push had to be made to run
  // as itself after all (marked in 'materialise'): the caller builds the block again.
  bool Build(int32_t from, int32_t to, std::vector<VMRegStep>& out) {
    items_.clear();
    arms_.clear();
    cur_ = 0;
    FindRepeatedIndexes(from, to);
    bool stretchGoing = false;  // a step that hands values on the stack was made since the base
    int32_t rangeStart = from;
    int32_t rangeEntry = 0;  // the stack offset at rangeStart
    // After a step that leaves nothing pending: the next instruction starts a new range.
    const auto startRange = [&](int32_t next) {
      items_.clear();
      cur_ = 0;
      stretchGoing = false;
      rangeStart = next;
    };
    for (int32_t k = from; k < to; ++k) {
      const uint32_t word = ReadWord(code_ + offsets_[k]);
      const uint8_t* operand = code_ + offsets_[k] + 4;
      const uint8_t opcode = VM_WordOpcode(word);
      if (k == rangeStart) rangeEntry = cur_;
      VMRegOperand source;
      if (const RepeatedIndex* repeat = RepeatedIndexAt(k)) {
        // The store's index expression waits as one int32 item: the read's index stands for it,
        // and the store's slow path runs the expression's instructions as themselves.
        VMRegOperand saved{VMRegSource::kSavedIndex, kTypeInt32, repeat->read, repeat->start, 0};
        cur_ -= 4;
        items_.push_back({cur_, 4, true, saved, k, repeat->store - 1});
        k = repeat->store - 1;
        continue;
      }
      if (int32_t last; HeldOwnerAt(k, to, &source, &last)) {
        cur_ -= 16;
        items_.push_back({cur_, 16, true, source, k, last});
        if (HeldDupAt(last + 1, to)) {
          // The owner's dup waits as a second push of it: the read takes the copy, the store
          // after it the original.
          Item copy = items_.back();
          cur_ -= 16;
          copy.pos = cur_;
          copy.firstInstruction = copy.lastInstruction = last + 1;
          copy.replays = last + 1 - k;
          items_.push_back(copy);
          last = last + 1;
        }
        k = last;
        continue;
      }
      if (HeldCallArgumentAt(k, to, &source)) {
        cur_ -= 16;
        items_.push_back({cur_, 16, true, source, k, k});
        continue;
      }
      if (int32_t last; PlacedReadAt(k, to, &source, &last) && TakenInPlace(last, to)) {
        cur_ -= 16;
        items_.push_back({cur_, 16, true, source, k, last});
        k = last;
        continue;
      }
      if (materialise_[k] == 0 && PendingSource(word, operand, &source)) {
        const int32_t bytes = VM_StackSizeOfType(source.type);
        cur_ -= bytes;
        items_.push_back({cur_, bytes, true, source, k, k});
        continue;
      }
      if (materialise_[k] == 0 && ComparedConstant(word, k, to)) {
        // A comparison reads the constant in the string table: no record is pushed for it.
        VMRegOperand text{VMRegSource::kString, kTypeString, 0, 0, 0};
        std::memcpy(&text.i, operand, 4);
        KeepShortText(&text);
        const int32_t bytes = VM_StackSizeOfType(kTypeString);
        cur_ -= bytes;
        items_.push_back({cur_, bytes, true, text, k, k});
        continue;
      }
      if (materialise_[k] == 0 && CalledConstant(word, k, to)) {
        // A direct call reads the constant, made a value by the conv.s.v after it, in the
        // string table: no reference is taken and released for it.
        VMRegOperand text{VMRegSource::kString, kTypeVariable, 0, 0, 0};
        std::memcpy(&text.i, operand, 4);
        cur_ -= 16;
        items_.push_back({cur_, 16, true, text, k, k + 1});
        ++k;
        continue;
      }
      if (opcode == kOpConv && FoldConstantConv(word, k)) continue;
      if (opcode == kOpDup && materialise_[k] == 0 && DupPending(word, k)) continue;
      VMRegStep step;
      if (Consumer(word, k, to, rangeStart, rangeEntry, &step) ||
          ElementRead(word, operand, k, to, rangeStart, rangeEntry, &step) ||
          ElementStore(word, operand, k, to, rangeStart, rangeEntry, &step) ||
          MemberAccess(word, operand, k, to, rangeStart, rangeEntry, &step) ||
          Drop(word, k, to, rangeStart, rangeEntry, &step) ||
          TypedLocalStore(word, operand, k, to, rangeStart, rangeEntry, &step) ||
          LocalCopy(word, operand, k, to, rangeStart, rangeEntry, &step) ||
          CallRead(word, operand, k, to, rangeStart, rangeEntry, &step)) {
        if (step.end - step.first > kMaxStepInstructions) {
          // Too long a stretch: its pushes run as themselves.
          for (int32_t m = step.first; m < step.end; ++m) {
            VMRegOperand unused;
            const uint32_t w = ReadWord(code_ + offsets_[m]);
            if (PendingSource(w, code_ + offsets_[m] + 4, &unused) ||
                HeldCallArgumentAt(m, to, &unused) || CalledConstant(w, m, to)) {
              materialise_[m] = 1;
            }
          }
          return false;
        }
        step.stretchOffset = rangeEntry;
        step.stretchStart = !stretchGoing;
        stretchGoing = true;
        if (!MergeIndexConversion(out, &step) && !MergeNegation(out, &step)) out.push_back(step);
        k = step.end - 1;
        rangeStart = step.end;
        continue;
      }
      if (EnterWithRead(word, k, to, rangeStart, rangeEntry, &step)) {
        step.stretchOffset = rangeEntry;
        out.push_back(step);
        startRange(k + 1);
        continue;
      }
      if (opcode == kOpB && !HasPending()) {
        step.kind = VMRegKind::kJump;
        step.word = word;
        step.first = k;
        step.end = k + 1;
        step.target = targetOf_[k];
        out.push_back(step);
        startRange(k + 1);
        continue;
      }
      // An instruction that runs as itself: every pending value must exist on the stack first.
      if (HasPending()) {
        MaterialisePending();
        return false;
      }
      if (ChainsAsPlain(word)) {
        step = VMRegStep{};
        step.word = word;
        step.first = k;
        step.end = k + 1;
        step.operand = operand;
        if ((opcode == kOpBt || opcode == kOpBf) && (word & kWordHasOperand) == 0) {
          step.kind = VMRegKind::kBranch;
          step.highest = 4;  // the truth value it pops
          step.tail = opcode == kOpBt ? VMRegTail::kBranchTrue : VMRegTail::kBranchFalse;
          step.target = targetOf_[k];
        } else if (NegatedBranchAt(word, k, to)) {
          // not.b then bt or bf: the opposite branch on the bool item itself.
          step.kind = VMRegKind::kBranch;
          step.highest = 4;
          step.end = k + 2;
          step.tail = VM_WordOpcode(ReadWord(code_ + offsets_[k + 1])) == kOpBt
                          ? VMRegTail::kBranchFalse
                          : VMRegTail::kBranchTrue;
          step.target = targetOf_[k + 1];
          k = k + 1;
        } else if (opcode == kOpPush && VM_WordType1(word) == kTypeString) {
          // A string constant, made a value at once by a conv.s.v just after it.
          const bool made = k + 1 < to && ReadWord(code_ + offsets_[k + 1]) == ConvStringToValue();
          step.kind = VMRegKind::kPushString;
          std::memcpy(&step.right.i, operand, 4);
          step.end = made ? k + 2 : k + 1;
          AddPushStep(made ? kTypeVariable : kTypeString, rangeEntry, &stretchGoing, &step, out);
          k = step.end - 1;
          rangeStart = step.end;
          continue;
        } else if (PendingSource(word, operand, &source) &&
                   source.source != VMRegSource::kTemp) {
          // A push something other than a step reads: done by the chain itself, with the
          // conversion of a constant just after it.
          if (k + 1 < to && FoldedConversion(ReadWord(code_ + offsets_[k + 1]), &source)) {
            step.end = k + 2;
          }
          step.kind = VMRegKind::kPush;
          step.right = source;
          AddPushStep(source.type, rangeEntry, &stretchGoing, &step, out);
          k = step.end - 1;
          rangeStart = step.end;
          continue;
        } else if (const int32_t slot = VM_LocalStoreSlot(word, operand); slot >= 0) {
          step.kind = VMRegKind::kStore;
          step.destination = slot;
          step.exitDelta = 16;
          step.highest = 16;
        } else {
          step.kind = VMRegKind::kPlain;
          step.target = targetOf_[k];  // pushenv and popenv: where it may jump
        }
        out.push_back(step);
      }
      startRange(k + 1);
    }
    // A store whose index stands for a read's needs that read as a step of its own, before it in
    // the block; else its expression runs as itself.
    for (size_t n = 0; n < out.size(); ++n) {
      VMRegStep& step = out[n];
      if (step.right.source != VMRegSource::kSavedIndex) continue;
      for (size_t m = n; m-- > 0 && step.pairedReadBack == 0;) {
        if (out[m].kind == VMRegKind::kElement && out[m].end == step.right.at + 1) {
          step.pairedReadBack = static_cast<int32_t>(n - m);
        }
      }
      if (step.pairedReadBack == 0) {
        for (int32_t m = step.right.i; m < step.end - 1; ++m) materialise_[m] = 1;
        return false;
      }
    }
    // Values still waiting at the block's end wait on into a conditional expression's arms, or
    // are pushed after all.
    if (!BuildArms(to, out) && HasPending()) {
      MaterialisePending();
      return false;
    }
    return true;
  }

 private:
  // ---- Conditional expressions ----

  // The first instruction after 'k' that starts a block (or the instruction count).
  int32_t NextStart(int32_t k) const {
    const auto count = static_cast<int32_t>(offsets_.size());
    int32_t n = k + 1;
    while (n < count && starts_[n] == 0) ++n;
    return n;
  }

  uint8_t OpcodeAt(int32_t k) const { return VM_WordOpcode(ReadWord(code_ + offsets_[k])); }

  // Whether an item may be carried into an arm: a computed one, or one push of a local, an
  // argument or a number constant waiting, which an arm's slow path can push again.
  static bool CarriesInto(const Item& item) {
    const VMRegSource from = item.source.source;
    return !item.pending ||
           (item.replays == 0 && (from == VMRegSource::kLocal || from == VMRegSource::kArgument ||
                                  from == VMRegSource::kInt32 || from == VMRegSource::kReal));
  }

  // Where the block [.., to) that 'out' ends in branches into the two arms of a conditional
  // expression, c ? a : b: the first arm [to, jump) then "b join", the second [target, join)
  // falling into the join, each reached only from here and the join only from them. Each arm
  // whose value the join's first steps can read where it lives gets steps of its own that read
  // it (kept for TakeArm), and the values still waiting here wait on into them; true when both
  // arms got them. Anything else (another predecessor, a longer arm, a consumer no step takes)
  // keeps the blocks' own steps.
  bool BuildArms(int32_t to, const std::vector<VMRegStep>& out) {
    const auto count = static_cast<int32_t>(offsets_.size());
    if (out.empty() || to >= count) return false;
    const VMRegStep& branch = out.back();
    const bool branches = branch.kind == VMRegKind::kBranch ||
                          branch.tail == VMRegTail::kBranchTrue ||
                          branch.tail == VMRegTail::kBranchFalse;
    if (!branches || branch.end != to) return false;
    const int32_t second = branch.target;
    const int32_t jump = NextStart(to) - 1;
    if (second <= to || jump + 1 != second || OpcodeAt(jump) != kOpB) return false;
    const int32_t join = targetOf_[jump];
    if (join <= second || join >= count || NextStart(second) != join ||
        EndsBlock(OpcodeAt(join - 1)) || jumpsInto_[to] != 0 || jumpsInto_[second] != 1 ||
        jumpsInto_[join] != 1 || !std::all_of(items_.begin(), items_.end(), CarriesInto)) {
      return false;
    }
    // The arms' offsets count from the stack pointer after the branch.
    std::vector<Item> carried = items_;
    for (Item& item : carried) item.pos -= cur_;
    const int32_t carriedBytes = -cur_;
    const std::vector<Item> saved = items_;
    const int32_t savedCur = cur_;
    const size_t waitingBefore = waiting_.size();
    std::vector<VMRegStep> first, other;
    const bool made = BuildArm(to, jump, jump + 1, join, carried, carriedBytes, first) &&
                      BuildArm(second, join, join, join, carried, carriedBytes, other);
    items_ = saved;
    cur_ = savedCur;
    if (!made) {
      waiting_.resize(waitingBefore);
      return false;
    }
    arms_.clear();
    arms_.emplace_back(to, std::move(first));
    arms_.emplace_back(second, std::move(other));
    return true;
  }

  // The steps of the arm [armFirst, armStop) (its slow path runs up to 'armEnd') that goes on
  // at 'join': the arm's one pending value, then the join's instructions up to the step after
  // which nothing waits. 'carried': the items the branch left, counted from the arm's entry, of
  // which the branch's block pushed 'carriedBytes'. False where the arm does anything else or
  // the join's steps do not take every waiting value.
  bool BuildArm(int32_t armFirst, int32_t armStop, int32_t armEnd, int32_t join,
                const std::vector<Item>& carried, int32_t carriedBytes,
                std::vector<VMRegStep>& steps) {
    items_ = carried;
    cur_ = 0;
    for (int32_t k = armFirst; k < armStop; ++k) {
      if (!WaitsOrFolds(k)) return false;
    }
    if (items_.size() != carried.size() + 1 || items_.back().firstInstruction != armFirst ||
        items_.back().lastInstruction != armStop - 1) {
      return false;
    }
    const int32_t joinEnd = NextStart(join);
    int32_t rangeStart = join;
    int32_t entry = 0;  // the first step's entry is the arm's
    for (int32_t k = join; k < joinEnd; ++k) {
      if (k == rangeStart && !steps.empty()) entry = cur_;
      if (WaitsOrFolds(k)) continue;
      const uint32_t word = ReadWord(code_ + offsets_[k]);
      const uint8_t* operand = code_ + offsets_[k] + 4;
      VMRegStep step;
      if (!(Consumer(word, k, joinEnd, rangeStart, entry, &step) ||
            ElementRead(word, operand, k, joinEnd, rangeStart, entry, &step) ||
            ElementStore(word, operand, k, joinEnd, rangeStart, entry, &step) ||
            MemberAccess(word, operand, k, joinEnd, rangeStart, entry, &step) ||
            TypedLocalStore(word, operand, k, joinEnd, rangeStart, entry, &step) ||
            LocalCopy(word, operand, k, joinEnd, rangeStart, entry, &step) ||
            CallRead(word, operand, k, joinEnd, rangeStart, entry, &step)) ||
          step.end - step.first > kMaxStepInstructions) {
        return false;
      }
      // The branch's stretch goes on: what it pushed needs no check again.
      step.stretchOffset = entry - carriedBytes;
      step.stretchStart = steps.empty();
      if (steps.empty()) {
        const bool takesArm = std::none_of(items_.begin(), items_.end(), [&](const Item& i) {
          return i.pending && i.firstInstruction == armFirst;
        });
        if (!takesArm) return false;
        step.first = armFirst;
        step.reserved = 0;  // its slow path runs the arm, not the join
        step.armEnd = armEnd;
        step.jumpsAfter = armEnd > armStop;  // the arm's jump, counted as the chain takes it
        for (const Item& item : carried) {
          if (!item.pending) continue;
          VMRegOperand o = item.source;
          o.stackAt = item.pos;
          o.pushFirst = item.firstInstruction;
          o.pushLast = item.lastInstruction;
          waiting_.push_back(o);
          ++step.armCarried;
        }
      } else {
        step.armFollows = true;
      }
      steps.push_back(step);
      k = step.end - 1;
      rangeStart = step.end;
      if (!HasPending()) return true;
    }
    return false;
  }

  // Whether instruction 'k' of an arm or its join is a push left waiting or the conversion of a
  // constant waiting just before it, which then needs no step.
  bool WaitsOrFolds(int32_t k) {
    const uint32_t word = ReadWord(code_ + offsets_[k]);
    VMRegOperand source;
    if (materialise_[k] == 0 && PendingSource(word, code_ + offsets_[k] + 4, &source)) {
      const int32_t bytes = VM_StackSizeOfType(source.type);
      cur_ -= bytes;
      items_.push_back({cur_, bytes, true, source, k, k});
      return true;
    }
    return VM_WordOpcode(word) == kOpConv && FoldConstantConv(word, k);
  }

  // An element store at 'store' whose index expression [start, store) repeats, instruction for
  // instruction, the index expression of an element read of the same array at 'read'.
  struct RepeatedIndex {
    int32_t start;
    int32_t store;
    int32_t read;
  };

  const RepeatedIndex* RepeatedIndexAt(int32_t k) const {
    for (const RepeatedIndex& r : repeated_) {
      if (r.start == k) return &r;
    }
    return nullptr;
  }

  // Whether the instruction reads nothing but locals, arguments and constants and writes
  // nothing but its stack item: a push of one, arithmetic or a conversion of mode 0. 'delta'
  // gets the items it adds to the stack (-1 for a binary operation) and 'type' the declared
  // type of the item it leaves on top.
  bool PureExpressionPart(int32_t k, int* delta, int* type) const {
    const uint32_t word = ReadWord(code_ + offsets_[k]);
    const uint8_t opcode = VM_WordOpcode(word);
    VMRegOperand source;
    if (PendingSource(word, code_ + offsets_[k] + 4, &source)) {
      *delta = 1;
      *type = source.type;
      return true;
    }
    if ((word & kWordHasOperand) != 0) return false;
    const int t1 = VM_WordType1(word);
    const int t2 = VM_WordType2(word);
    if (BinaryOpOf(opcode) >= 0 && (word & 0x7FFFu) == 0 && IsNumberType(t1) &&
        IsNumberType(t2)) {
      *delta = -1;
      *type = (t1 == kTypeVariable || t2 == kTypeVariable) ? kTypeVariable
              : (t1 == kTypeInt32 && t2 == kTypeInt32)     ? kTypeInt32
                                                           : kTypeDouble;
      return true;
    }
    if (opcode == kOpConv && (word & 0xFFFFu) == 0 && IsStepConv(t1, t2)) {
      *delta = 0;
      *type = t2;
      return true;
    }
    return false;
  }

  // A string constant of up to seven bytes: its text and terminator kept in the operand's 'd',
  // zero bytes after them, its length in 'at' and 'access' 1, so its comparison reads no table.
  static void KeepShortText(VMRegOperand* o) {
    int32_t length = 0;
    const char* text = GameFile_GetString(o->i, &length);
    if (text == nullptr || length < 0 || length > 7) return;
    char bytes[8] = {};
    const size_t bytesBefore = std::strlen(text);  // the table ends each text with a zero
    std::memcpy(bytes, text, bytesBefore);
    std::memcpy(&o->d, bytes, 8);
    o->at = static_cast<int32_t>(bytesBefore);
    o->access = 1;
  }

  // Whether 'word' at 'k' is push.s of a constant that a comparison in [k + 1, to) takes as an
  // operand: the items pushed after it (by pure parts and reads of variables without an index)
  // are at most the comparison's other operand. Only such a constant waits, so a block is not
  // built again for the many constants that are stored, joined or passed.
  bool ComparedConstant(uint32_t word, int32_t k, int32_t to) const {
    if (VM_WordOpcode(word) != kOpPush || VM_WordType1(word) != kTypeString ||
        (word & kWordHasOperand) == 0) {
      return false;
    }
    int32_t above = 0;  // items pushed since the constant and not consumed
    for (int32_t m = k + 1; m < to && m - k <= 16; ++m) {
      const uint32_t w = ReadWord(code_ + offsets_[m]);
      if (VM_WordOpcode(w) == kOpSet) return above <= 1 && IsStepCompare(w);
      int delta = 0, type = 0;
      if (!PureExpressionPart(m, &delta, &type) && !VariableRead(m, &delta)) return false;
      above += delta;
      if (above < 0) return false;  // an operation took the constant
    }
    return false;
  }

  // Whether 'word' at 'k' is push.s of a constant, conv.s.v after it, that a call of a built-in
  // that runs direct in [k + 2, to) takes as an argument: the items pushed after it (by pure
  // parts and reads of variables without an index) are the call's later arguments.
  bool CalledConstant(uint32_t word, int32_t k, int32_t to) const {
    if (VM_WordOpcode(word) != kOpPush || VM_WordType1(word) != kTypeString ||
        (word & kWordHasOperand) == 0 || k + 1 >= to ||
        ReadWord(code_ + offsets_[k + 1]) != ConvStringToValue()) {
      return false;
    }
    int32_t above = 0;  // items pushed since the constant and not consumed
    for (int32_t m = k + 2; m < to && m - k <= 16; ++m) {
      const uint32_t w = ReadWord(code_ + offsets_[m]);
      if (VM_WordOpcode(w) == kOpCall) {
        int32_t id;
        std::memcpy(&id, code_ + offsets_[m] + 4, 4);
        const int32_t n = static_cast<int32_t>(w & 0xFFFFu);
        return VM_WordType1(w) == kTypeInt32 && (w & kWordHasOperand) != 0 && above < n &&
               n <= kMaxReadArguments && id >= 0 && id < kFunctionIdScriptBase &&
               VM_BuiltinRunsDirect(id);
      }
      int delta = 0, type = 0;
      if (!PureExpressionPart(m, &delta, &type) && !VariableRead(m, &delta)) return false;
      // An operation takes 1 - delta items (a conversion one, a binary two): never the constant.
      if (delta <= 0 && above < 1 - delta) return false;
      above += delta;
    }
    return false;
  }

  // Whether instruction 'k' reads a variable without an index (self's, other's, a global, a
  // local, or a member of the target on top): 'delta' gets the items it adds.
  bool VariableRead(int32_t k, int* delta) const {
    const uint32_t word = ReadWord(code_ + offsets_[k]);
    const uint8_t opcode = VM_WordOpcode(word);
    if ((opcode != kOpPush && opcode != kOpPushG && opcode != kOpPushL) ||
        VM_WordType1(word) != kTypeVariable || (word & kWordHasOperand) == 0) {
      return false;
    }
    const uint32_t r = ReadWord(code_ + offsets_[k] + 4);
    if ((r & (kVarRefNoIndex | kVarRefWriteIntent)) != kVarRefNoIndex) return false;
    *delta = VM_WordImmediate(word) == kInstStackTarget ? 0 : 1;
    return true;
  }

  // The first instruction of the expression of pure parts that ends just before 'end' and
  // leaves one int32 item, or -1 (none such at or after 'from', or a longer one than a step
  // covers).
  int32_t IndexExpressionStart(int32_t from, int32_t end) const {
    int delta = 0, type = 0;
    if (end - 1 < from || !PureExpressionPart(end - 1, &delta, &type) || type != kTypeInt32) {
      return -1;
    }
    int32_t need = 1;
    for (int32_t p = end - 1; p >= from && end - p <= 16; --p) {
      if (!PureExpressionPart(p, &delta, &type)) return -1;
      need -= delta;
      if (need == 0) return p;
    }
    return -1;
  }

  // The owner and variable reference of an element read (push.v) or an element store of a
  // value under its index (pop.v.v) at 'k' that a step may run, or false.
  bool ElementAccessAt(int32_t k, uint8_t opcode, int* owner, uint32_t* id) const {
    const uint32_t word = ReadWord(code_ + offsets_[k]);
    if (VM_WordOpcode(word) != opcode || VM_WordType1(word) != kTypeVariable ||
        (word & kWordHasOperand) == 0 ||
        (opcode == kOpPop && VM_WordType2(word) != kTypeVariable)) {
      return false;
    }
    *owner = VM_WordImmediate(word);
    if (*owner != kInstLocal && !IsElementMemberOwner(*owner) &&
        !(opcode == kOpPush && *owner == kInstArgument)) {
      return false;
    }
    const uint32_t r = ReadWord(code_ + offsets_[k] + 4);
    const bool kindInWord =
        (r & (kVarRefKindImmediate | kVarRefKindInstanceId)) == kVarRefKindImmediate;
    if (!kindInWord || (r & (kVarRefNoIndex | kVarRefWriteIntent)) != 0) return false;
    *id = r & kVarRefIdMask;
    return true;
  }

  // Finds the element stores of [from, to) whose index expression repeats that of an earlier
  // read of the same array (a[k] = a[k] op v): the expression reads only locals, arguments and
  // constants, and between the read and the expression nothing but pure parts and element reads
  // of locals' and arguments' arrays runs, so nothing can change what it reads. Nothing between
  // calls code either, so the chain that runs the read runs the store next with no other run of
  // the read between (a recursive call could make one).
  void FindRepeatedIndexes(int32_t from, int32_t to) {
    repeated_.clear();
    for (int32_t k = from; k < to; ++k) {
      int owner;
      uint32_t id;
      if (!ElementAccessAt(k, kOpPop, &owner, &id)) continue;
      const int32_t start = IndexExpressionStart(from, k);
      if (start < 0 || materialise_[start] != 0) continue;
      const int32_t bytes = offsets_[k] - offsets_[start];
      for (int32_t read = start - 1; read >= from; --read) {
        int readOwner, delta, type;
        uint32_t readId;
        const bool isRead = ElementAccessAt(read, kOpPush, &readOwner, &readId);
        if (isRead && readOwner == owner && readId == id) {
          const int32_t readStart = IndexExpressionStart(from, read);
          if (readStart >= 0 && offsets_[read] - offsets_[readStart] == bytes &&
              read - readStart == k - start &&
              std::memcmp(code_ + offsets_[readStart], code_ + offsets_[start],
                          static_cast<size_t>(bytes)) == 0) {
            repeated_.push_back({start, k, read});
            break;
          }
        }
        const bool between = isRead ? (readOwner == kInstLocal || readOwner == kInstArgument)
                                    : PureExpressionPart(read, &delta, &type);
        if (!between) break;
      }
    }
  }

  // Whether instruction 'k' is push.v or pop.v.v of a member of the stack's target with the
  // target on top (no index, no write intent): an access that may read its owner where it is
  // held.
  bool TargetMemberAccessAt(int32_t k) const {
    const uint32_t word = ReadWord(code_ + offsets_[k]);
    const uint8_t opcode = VM_WordOpcode(word);
    if ((opcode != kOpPush && opcode != kOpPop) || (word & kWordHasOperand) == 0 ||
        VM_WordImmediate(word) != kInstStackTarget || VM_WordType1(word) != kTypeVariable ||
        (opcode == kOpPop && VM_WordType2(word) != kTypeVariable)) {
      return false;
    }
    const uint32_t r = ReadWord(code_ + offsets_[k] + 4);
    return (r & (kVarRefKindImmediate | kVarRefKindInstanceId)) == kVarRefKindImmediate &&
           (r & (kVarRefNoIndex | kVarRefWriteIntent)) == kVarRefNoIndex;
  }

  // Whether instruction 'k' is a push.v or pushglobal.v of a global or of a member of self or
  // other: 'held' gets where it is held (VMRegSource::kHeld; 'at': its id, 'i': the push, whose
  // cache finds it), or holder 0 for such a push of an indexed or otherwise named variable.
  bool MemberPushAt(int32_t k, VMRegOperand* held) const {
    const uint32_t word = ReadWord(code_ + offsets_[k]);
    const uint8_t opcode = VM_WordOpcode(word);
    const int owner = VM_WordImmediate(word);
    if ((opcode != kOpPush && opcode != kOpPushG) || (word & kWordHasOperand) == 0 ||
        VM_WordType1(word) != kTypeVariable ||
        (opcode != kOpPushG && owner != kInstGlobal && owner != kInstSelf &&
         owner != kInstOther)) {
      return false;
    }
    *held = VMRegOperand{VMRegSource::kHeld, kTypeVariable, 0, 0, 0};
    const uint32_t r = ReadWord(code_ + offsets_[k] + 4);
    if ((r & (kVarRefKindImmediate | kVarRefKindInstanceId)) != kVarRefKindImmediate ||
        (r & (kVarRefNoIndex | kVarRefWriteIntent)) != kVarRefNoIndex) {
      return true;
    }
    held->holder = opcode == kOpPushG || owner == kInstGlobal ? kVMRegHeldGlobal
                   : owner == kInstSelf                        ? kVMRegHeldSelf
                                                               : kVMRegHeldOther;
    held->at = static_cast<int32_t>(r & kVarRefIdMask);
    held->i = k;
    return true;
  }

  // Whether the instructions from 'k' read a value a step may read in its cell: a global
  // (pushglobal.v or push.v, no index) or a member of the struct a local holds (the local's push,
  // then push.v of the target's member, a variable not built in). 'o' gets where
  // (VMRegSource::kGlobal, kMember) and 'last' the read's last instruction.
  bool PlacedReadAt(int32_t k, int32_t to, VMRegOperand* o, int32_t* last) const {
    VMRegOperand read;
    if (MemberPushAt(k, &read)) {
      if (read.holder != kVMRegHeldGlobal || materialise_[k] != 0) return false;
      *o = VMRegOperand{VMRegSource::kGlobal, kTypeVariable, read.at, OpcodeAt(k) == kOpPush ? 1 : 0,
                        0};
      *last = k;
      return true;
    }
    if (k + 1 >= to || materialise_[k] != 0 || materialise_[k + 1] != 0 ||
        !PendingSource(ReadWord(code_ + offsets_[k]), code_ + offsets_[k] + 4, &read) ||
        read.source != VMRegSource::kLocal || OpcodeAt(k + 1) != kOpPush ||
        !TargetMemberAccessAt(k + 1)) {
      return false;
    }
    const uint32_t id = ReadWord(code_ + offsets_[k + 1] + 4) & kVarRefIdMask;
    if (id <= kVMBuiltinIdLimit) return false;
    *o = VMRegOperand{VMRegSource::kMember, kTypeVariable, read.at, static_cast<int32_t>(id), 0};
    *last = k + 1;
    return true;
  }

  // Whether the value a read up to 'last' pushes (PlacedReadAt) is an operand of the number
  // arithmetic that comes straight after the pushes of its other operand (a local, an argument,
  // a constant or another such read): no step runs between the read and it, so reading the cell
  // there reads what the push would have. Not where a store into a global or a member follows,
  // which the update steps make in that variable's cell; nor for a comparison, which the member
  // compare and the latch steps make with the read.
  bool TakenInPlace(int32_t last, int32_t to) const {
    int32_t above = 0;  // values pushed since the read
    for (int32_t m = last + 1; m < to && m - last <= 16;) {
      const uint32_t w = ReadWord(code_ + offsets_[m]);
      VMRegOperand pushed;
      int32_t end;
      if (PlacedReadAt(m, to, &pushed, &end)) {
        ++above;
        m = end + 1;
        continue;
      }
      if (materialise_[m] == 0 && PendingSource(w, code_ + offsets_[m] + 4, &pushed)) {
        ++above;
        ++m;
        if (m < to && FoldedConversion(ReadWord(code_ + offsets_[m]), &pushed)) ++m;
        continue;
      }
      const int t1 = VM_WordType1(w);
      const int t2 = VM_WordType2(w);
      const bool arithmetic = BinaryOpOf(VM_WordOpcode(w)) >= 0 &&
                              (w & (kWordHasOperand | 0x7FFFu)) == 0;
      if (!arithmetic || !IsNumberType(t1) || !IsNumberType(t2) || above > 1 ||
          (above == 1 ? t2 : t1) != kTypeVariable) {
        return false;
      }
      return !StoresIntoVariable(m + 1, to);
    }
    return false;
  }

  // Whether instruction 'k' stores into a global or a member of self or other, or pushes the
  // target of a store into its member.
  bool StoresIntoVariable(int32_t k, int32_t to) const {
    if (k >= to) return false;
    const uint32_t word = ReadWord(code_ + offsets_[k]);
    const int owner = VM_WordImmediate(word);
    if (VM_WordOpcode(word) == kOpPop && (word & kWordHasOperand) != 0 &&
        (owner == kInstGlobal || owner == kInstSelf || owner == kInstOther)) {
      return true;
    }
    VMRegOperand target;
    return k + 1 < to && PendingSource(word, code_ + offsets_[k] + 4, &target) &&
           OpcodeAt(k + 1) == kOpPop && TargetMemberAccessAt(k + 1);
  }

  // Whether instruction 'k' pushes a global or a member of self or other (MemberPushAt) that the
  // call just after it takes as the one argument of a built-in whose in-place body only reads
  // it: the call reads the value where it is held, without the copy (see CallRead).
  bool HeldCallArgumentAt(int32_t k, int32_t to, VMRegOperand* source) const {
    if (k + 1 >= to || materialise_[k] != 0 || !MemberPushAt(k, source) ||
        source->holder == 0) {
      return false;
    }
    const uint32_t call = ReadWord(code_ + offsets_[k + 1]);
    if (VM_WordOpcode(call) != kOpCall || VM_WordType1(call) != kTypeInt32 ||
        (call & kWordHasOperand) == 0 || (call & 0xFFFFu) != 1) {
      return false;
    }
    int32_t id;
    std::memcpy(&id, code_ + offsets_[k + 1] + 4, 4);
    return id >= 0 && id < kFunctionIdScriptBase && VM_BuiltinReadingBody(id) != nullptr;
  }

  // Whether the instructions from 'k' push the struct or instance whose member the access just
  // after them reaches (TargetMemberAccessAt): a member of self, other or the global object
  // (push.v, pushglobal.v), or an element of a local's array or of an array held in a member of
  // self, other or the global object (push.v) at an int32 constant or at a local's value made an
  // int32 by conv.v.i. The access then reads that owner where it is held, without the copy:
  // 'source' gets where (VMRegSource::kHeld) and 'last' the push's last instruction. The push
  // may be followed by a dup.v before a read (p.m op= v spelled with the owner duplicated, see
  // HeldDupAt). No consumer but the target's member access (or value-first store) takes such an
  // item (see TakeOperand).
  bool HeldOwnerAt(int32_t k, int32_t to, VMRegOperand* source, int32_t* last) const {
    const uint32_t word = ReadWord(code_ + offsets_[k]);
    const uint8_t* operand = code_ + offsets_[k] + 4;
    VMRegOperand held{VMRegSource::kHeld, kTypeVariable, 0, 0, 0};
    int32_t end = k + 1;
    VMRegOperand index;
    if (MemberPushAt(k, &held)) {
      if (held.holder == 0) return false;
    } else if (PendingSource(word, operand, &index) &&
               (index.source == VMRegSource::kInt32 || index.source == VMRegSource::kLocal)) {
      const bool ofLocal = index.source == VMRegSource::kLocal;
      if (ofLocal) {
        if (end >= to ||
            ReadWord(code_ + offsets_[end]) != VM_MakeWord(kOpConv, kTypeVariable, kTypeInt32)) {
          return false;
        }
        ++end;
      }
      int arrayOwner;
      uint32_t id;
      if (end >= to || !ElementAccessAt(end, kOpPush, &arrayOwner, &id) ||
          (arrayOwner != kInstLocal && !IsElementMemberOwner(arrayOwner))) {
        return false;
      }
      if (arrayOwner == kInstLocal) {
        held.holder = ofLocal ? kVMRegHeldElementLocal : kVMRegHeldElement;
      } else {
        held.holder = ofLocal ? kVMRegHeldMemberElementLocal : kVMRegHeldMemberElement;
        held.holderOwner = static_cast<int8_t>(arrayOwner);
        held.access = end;
      }
      ++end;
      held.at = static_cast<int32_t>(id);
      held.i = ofLocal ? index.at : index.i;
    } else {
      return false;
    }
    const bool dup = HeldDupAt(end, to);
    if (end + (dup ? 1 : 0) >= to || !TargetMemberAccessAt(end + (dup ? 1 : 0))) return false;
    for (int32_t m = k; m < end + (dup ? 1 : 0); ++m) {
      if (materialise_[m] != 0) return false;
    }
    *source = held;
    *last = end - 1;
    return true;
  }

  // Whether instruction 'k' is a dup.v of one value item followed by a push.v of a member of the
  // stack's target: a held owner pushed just before waits twice, as the read's target and,
  // below it, as the target of a value-first store after it.
  bool HeldDupAt(int32_t k, int32_t to) const {
    if (k + 1 >= to) return false;
    const uint32_t word = ReadWord(code_ + offsets_[k]);
    if (word != VM_MakeWord(kOpDup, kTypeVariable) || materialise_[k] != 0) {
      return false;
    }
    return VM_WordOpcode(ReadWord(code_ + offsets_[k + 1])) == kOpPush &&
           TargetMemberAccessAt(k + 1);
  }

  bool HasPending() const {
    return std::any_of(items_.begin(), items_.end(), [](const Item& i) { return i.pending; });
  }

  void MaterialisePending() {
    for (const Item& item : items_) {
      if (!item.pending) continue;
      // A member of a local's struct: its read runs as a step, the local's push still waiting.
      const int32_t first = item.source.source == VMRegSource::kMember ? item.lastInstruction
                                                                        : item.firstInstruction;
      for (int32_t m = first; m <= item.lastInstruction; ++m) materialise_[m] = 1;
    }
  }

  // Adds 'step', which pushes one item of declared 'type' and no step reads in place: the item
  // belongs to the stretch, and the steps after it read it as theirs.
  void AddPushStep(int type, int32_t rangeEntry, bool* stretchGoing, VMRegStep* step,
                   std::vector<VMRegStep>& out) {
    const int32_t bytes = VM_StackSizeOfType(type);
    step->resultType = static_cast<uint8_t>(type);
    step->resultAt = -bytes;
    step->exitDelta = -bytes;
    step->lowest = -bytes;
    step->stretchOffset = rangeEntry;
    step->stretchStart = !*stretchGoing;
    *stretchGoing = true;
    out.push_back(*step);
    cur_ -= bytes;
    items_.push_back({cur_, bytes, false, VMRegOperand{}, step->first, step->end - 1});
  }

  // dup of one int32, double or value item that is not itself waiting: the copy waits, read
  // from the original's bytes.
  bool DupPending(uint32_t word, int32_t k) {
    const int type = (word >> 16) & 0xFF;
    if ((word & 0xFFFFu) != 0 || !IsNumberType(type)) return false;
    const int32_t bytes = VM_StackSizeOfType(type);
    if (!items_.empty()) {
      const Item& top = items_.back();
      if (top.pos != cur_ || top.bytes != bytes) return false;
      if (top.pending) {
        // A dup of a local, an argument or a constant pushed by the instruction just before it
        // waits as a second push of the same source.
        if (top.source.source == VMRegSource::kTemp || IsPlaced(top.source) ||
            top.firstInstruction != k - 1 || top.lastInstruction != k - 1) {
          return false;
        }
        Item copy = top;
        cur_ -= bytes;
        copy.pos = cur_;
        copy.firstInstruction = copy.lastInstruction = k;
        copy.replays = 1;
        items_.push_back(copy);
        return true;
      }
    }
    VMRegOperand source{VMRegSource::kTemp, static_cast<uint8_t>(type), cur_, 0, 0};
    cur_ -= bytes;
    items_.push_back({cur_, bytes, true, source, k, k});
    return true;
  }

  // A step merged into the step 'earlier' just before it, its offsets counted from its own
  // entry, 'd' bytes from the earlier step's: it takes the earlier step's stretch, and its
  // result place, exit and bounds are counted from the earlier step's entry.
  static void CountFromEarlierEntry(VMRegStep* merged, const VMRegStep& earlier, int32_t d) {
    merged->stretchOffset = earlier.stretchOffset;
    merged->stretchStart = earlier.stretchStart;
    merged->resultAt += d;
    merged->exitDelta += d;
    merged->lowest = std::min(0, merged->exitDelta);
    merged->highest = std::max(earlier.highest, merged->highest + d);
  }

  // An element read or store whose index the step just before made from a value by conv.v.i,
  // with nothing else between: the two become one step that truncates the value itself. True
  // when merged into the last step of 'out'.
  static bool MergeIndexConversion(std::vector<VMRegStep>& out, VMRegStep* step) {
    if (out.empty() ||
        (step->kind != VMRegKind::kElement && step->kind != VMRegKind::kElementStore) ||
        (step->kind == VMRegKind::kElementStore && VM_WordType1(step->word) != kTypeVariable)) {
      return false;
    }
    VMRegStep& conv = out.back();
    if (conv.kind != VMRegKind::kConv || conv.right.type != kTypeVariable ||
        conv.resultType != kTypeInt32 || conv.tail != VMRegTail::kStack ||
        conv.end != step->first || step->end != step->first + 1 || step->reserved != 0 ||
        step->waitingCount != 0 || step->replaysPrevious != 0 ||
        step->right.source != VMRegSource::kTemp ||
        step->right.at != 0 || conv.resultAt != conv.exitDelta) {
      return false;
    }
    // Offsets of the element step are from its own entry, which is the conversion's exit.
    const int32_t d = conv.exitDelta;
    VMRegStep merged = *step;
    merged.first = conv.first;
    merged.reserved = conv.reserved;
    merged.replaysPrevious = conv.replaysPrevious;
    merged.replayLength = conv.replayLength;
    merged.waitingFirst = conv.waitingFirst;
    merged.waitingCount = conv.waitingCount;
    merged.indexFromValue = true;
    merged.right = conv.right;
    if (merged.left.source == VMRegSource::kTemp) merged.left.at += d;
    if (merged.left.pushFirst >= 0) merged.left.stackAt += d;
    CountFromEarlierEntry(&merged, conv, d);
    conv = merged;
    return true;
  }

  // A binary operation whose right operand the neg step just before it made from a local or an
  // argument, with nothing else between: the two become one step (kUnary, 'op' 2 + the
  // operation) that negates the operand as it reads it. The left operand, pushed before the
  // neg and waiting for the operation, becomes the merged step's own. True when merged into
  // the last step of 'out'.
  static bool MergeNegation(std::vector<VMRegStep>& out, VMRegStep* step) {
    if (out.empty() || step->kind != VMRegKind::kBinary) return false;
    VMRegStep& neg = out.back();
    if (neg.kind != VMRegKind::kUnary || neg.op != 0 || neg.tail != VMRegTail::kStack ||
        neg.end != step->first || neg.replaysPrevious != 0 ||
        (neg.right.source != VMRegSource::kLocal && neg.right.source != VMRegSource::kArgument) ||
        neg.right.pushFirst >= 0 || neg.resultAt != neg.exitDelta) {
      return false;
    }
    if (step->right.source != VMRegSource::kTemp || step->right.at != 0 ||
        step->right.pushFirst >= 0 || step->reserved != 0 || step->replaysPrevious != 0 ||
        step->waitingCount != 0 || step->keepsInLocal || step->savedAt != 0 ||
        (step->tail != VMRegTail::kStack && step->tail != VMRegTail::kLocal)) {
      return false;
    }
    // Offsets of the operation's step are from its own entry, which is the neg's exit.
    const int32_t d = neg.exitDelta;
    VMRegOperand left = step->left;
    uint64_t reserved = neg.reserved;
    int32_t waits = 0;  // the neg's waiting reads that are the left operand's push
    if (left.source == VMRegSource::kTemp) {
      left.at += d;
      if (left.at < neg.resultAt + 16 && left.at + 16 > neg.resultAt) return false;
    } else if (left.pushFirst >= neg.first) {
      // Pushed inside the neg's stretch: the merged step's slow path runs that push itself.
      for (int32_t m = left.pushFirst; m <= left.pushLast; ++m) {
        reserved &= ~(uint64_t{1} << (m - neg.first));
      }
      if (left.source == VMRegSource::kLocal || left.source == VMRegSource::kArgument) waits = 1;
      left.pushFirst = left.pushLast = -1;
    } else if (left.pushFirst >= 0) {
      left.stackAt += d;
    }
    if (neg.waitingCount != waits || reserved != 0) return false;
    VMRegStep merged = *step;
    merged.kind = VMRegKind::kUnary;
    merged.op = static_cast<uint8_t>(2 + step->op);
    merged.first = neg.first;
    merged.reserved = 0;
    merged.waitingFirst = neg.waitingFirst;
    merged.waitingCount = 0;
    merged.right = neg.right;
    merged.left = left;
    CountFromEarlierEntry(&merged, neg, d);
    neg = merged;
    return true;
  }

  // pop.v.v x.a[] (index on top, the value below it) and pop.i.v x.a[] (the value on top, the
  // index below it) for x a local, self, other or global: the element store as a step, unless a
  // waiting read of the array's local would see the store's effect on it. Either way 'right' is
  // the index and 'left' the value.
  bool ElementStore(uint32_t word, const uint8_t* operand, int32_t k, int32_t to,
                    int32_t rangeStart, int32_t entry, VMRegStep* step) {
    const bool valueFirst = VM_WordType1(word) == kTypeInt32;
    const int owner = VM_WordImmediate(word);
    if (VM_WordOpcode(word) != kOpPop ||
        (VM_WordType1(word) != kTypeVariable && !valueFirst) ||
        VM_WordType2(word) != kTypeVariable ||
        (owner != kInstLocal && !IsElementMemberOwner(owner))) {
      return false;
    }
    const uint32_t r = ReadWord(operand);
    const bool kindInWord =
        (r & (kVarRefKindImmediate | kVarRefKindInstanceId)) == kVarRefKindImmediate;
    if (!kindInWord || (r & (kVarRefNoIndex | kVarRefWriteIntent)) != 0) return false;
    const auto slot = static_cast<int32_t>(r & kVarRefIdMask);
    if (owner == kInstLocal && PendingLocal(slot)) return false;
    const int top = valueFirst ? kTypeVariable : kTypeInt32;
    const int below = valueFirst ? kTypeInt32 : kTypeVariable;
    if (!Make(word, VMRegKind::kElementStore, 0, kTypeDelete, top, below, k, to, rangeStart, entry,
              step)) {
      return false;
    }
    if (valueFirst) std::swap(step->left, step->right);
    if (owner == kInstLocal) {
      step->destination = slot;
    } else {
      step->holderOwner = static_cast<int8_t>(owner);
      step->memberId = static_cast<uint32_t>(slot);
      step->access = k;
    }
    return true;
  }

  // push.v and pop.v.v of a member of self, other or the target on the stack (no index, no write
  // intent), and pop.i.v of the target's member with the value on top: the access as a step
  // through the instruction's inline cache.
  bool MemberAccess(uint32_t word, const uint8_t* operand, int32_t k, int32_t to,
                    int32_t rangeStart, int32_t entry, VMRegStep* step) {
    const uint8_t opcode = VM_WordOpcode(word);
    if ((opcode != kOpPush && opcode != kOpPushG && opcode != kOpPop) ||
        (word & kWordHasOperand) == 0) {
      return false;
    }
    const uint32_t r = ReadWord(operand);
    const bool kindInWord =
        (r & (kVarRefKindImmediate | kVarRefKindInstanceId)) == kVarRefKindImmediate;
    if (!kindInWord || (r & (kVarRefNoIndex | kVarRefWriteIntent)) != kVarRefNoIndex) return false;
    const int owner = VM_WordImmediate(word);
    const int t1 = VM_WordType1(word);
    int op;
    if (opcode == kOpPushG || owner == kInstGlobal) {
      op = kVMRegMemberGlobal;
      if (t1 != kTypeVariable || (opcode == kOpPop && VM_WordType2(word) != kTypeVariable)) {
        return false;
      }
    } else if (owner == kInstSelf || owner == kInstOther) {
      op = owner == kInstSelf ? kVMRegMemberSelf : kVMRegMemberOther;
      if (t1 != kTypeVariable || (opcode == kOpPop && VM_WordType2(word) != kTypeVariable)) {
        return false;
      }
    } else if (owner == kInstStackTarget) {
      op = kVMRegMemberTarget;
      if (opcode == kOpPush && t1 != kTypeVariable) return false;
      if (opcode == kOpPop) {
        if (VM_WordType2(word) != kTypeVariable || (t1 != kTypeVariable && t1 != kTypeInt32)) {
          return false;
        }
        if (t1 == kTypeInt32) op = kVMRegMemberTargetValueFirst;
      }
    } else {
      return false;
    }
    const VMRegKind kind = opcode == kOpPop ? VMRegKind::kMemberStore : VMRegKind::kMemberRead;
    const int resultType = kind == VMRegKind::kMemberRead ? kTypeVariable : kTypeDelete;
    // Both operands of a store are values: the type in the word of pop.i.v only marks the order.
    // Only the target may be a held owner: the top item, or for a value-first store the one
    // below the value.
    heldOperand_ = op == kVMRegMemberTarget ? 1 : op == kVMRegMemberTargetValueFirst ? 2 : 0;
    const bool made = Make(word, kind, op, resultType, kTypeVariable, kTypeVariable, k, to,
                           rangeStart, entry, step);
    heldOperand_ = 0;
    if (!made) return false;
    if (op == kVMRegMemberTargetValueFirst && step->left.source == VMRegSource::kHeld) {
      // The held owner's steps take the target as 'right' and the value as 'left'.
      std::swap(step->left, step->right);
      step->op = kVMRegMemberTarget;
    }
    step->access = k;
    step->memberId = r & kVarRefIdMask;
    return true;
  }

  // pushenv whose target kind (and, for a target on the stack, the value below it: a local, an
  // argument or a constant) was pushed just before it and waits, with nothing else waiting: the
  // step reads them where they lie ('op': 0 the kind 'right' and the value 'left', 1 the kind
  // alone, 2 the value form's value 'right'; 4 added when the value's push clears the
  // index-error record).
  bool EnterWithRead(uint32_t word, int32_t k, int32_t to, int32_t rangeStart, int32_t entry,
                     VMRegStep* step) {
    if (VM_WordOpcode(word) != kOpPushEnv || items_.empty()) return false;
    const auto readable = [](const Item& item) {
      const VMRegSource from = item.source.source;
      return item.pending && item.replays == 0 && item.source.type == kTypeVariable &&
             (from == VMRegSource::kLocal || from == VMRegSource::kArgument ||
              from == VMRegSource::kReal);
    };
    const Item& top = items_.back();
    int form;
    if ((word & 0x800000u) != 0) {
      if (!readable(top)) return false;
      form = 2;
    } else if (!top.pending || top.source.source != VMRegSource::kInt32) {
      return false;
    } else if (top.source.i != kInstStackTarget) {
      form = 1;
    } else if (items_.size() >= 2 && readable(items_[items_.size() - 2])) {
      form = 0;
    } else {
      return false;
    }
    const size_t operands = form == 0 ? 2 : 1;
    for (size_t n = 0; n + operands < items_.size(); ++n) {
      if (items_[n].pending) return false;
    }
    const Item& value = items_[items_.size() - operands];
    const bool clears =
        form != 1 && (value.source.source == VMRegSource::kArgument ||
                      (value.source.source == VMRegSource::kLocal &&
                       VM_WordOpcode(ReadWord(code_ + offsets_[value.firstInstruction])) == kOpPush));
    if (!Make(word, VMRegKind::kEnterWith, form, kTypeDelete, form == 2 ? kTypeVariable : kTypeInt32,
              kTypeVariable, k, to, rangeStart, entry, step)) {
      return false;
    }
    step->op = static_cast<uint8_t>(form + (clears ? 4 : 0));
    step->target = targetOf_[k];
    step->access = k;  // the pushenv's cache keeps the instance an id named
    return true;
  }

  // popz.v of a computed value item: dropped by a step.
  bool Drop(uint32_t word, int32_t k, int32_t to, int32_t rangeStart, int32_t entry,
            VMRegStep* step) {
    if (VM_WordOpcode(word) != kOpPopz || VM_WordType1(word) != kTypeVariable ||
        (word & 0xFFFFu) != 0) {
      return false;
    }
    if (!items_.empty() && items_.back().pending) return false;
    return Make(word, VMRegKind::kDrop, 0, kTypeDelete, kTypeVariable, kTypeVariable, k, to,
                rangeStart, entry, step);
  }

  // pop.v.i, pop.v.d or pop.v.b of a local: a conversion of the int32, double or bool item to
  // the value the store makes (a real with no flags, or a bool), written straight into the
  // local's slot. The store's own handler runs it where the slot holds more than a number.
  bool TypedLocalStore(uint32_t word, const uint8_t* operand, int32_t k, int32_t to,
                       int32_t rangeStart, int32_t entry, VMRegStep* step) {
    const int type = VM_WordType2(word);
    if (type != kTypeInt32 && type != kTypeDouble && type != kTypeBool) return false;
    const int32_t slot = VM_LocalStoreSlotOf(word, operand, type);
    // A read of the local still waiting must see the value before the store.
    if (slot < 0 || PendingLocal(slot)) return false;
    storeSlot_ = slot;
    const bool made = Make(word, VMRegKind::kConv, type == kTypeBool ? kConvMakesBool : 0,
                           kTypeVariable, type, 0, k, to, rangeStart, entry, step);
    storeSlot_ = -1;
    // A bool item is an int32's four bytes, read as one.
    if (made && type == kTypeBool) step->right.type = kTypeInt32;
    return made;
  }

  // pop.v.v of a local whose value waits on top, pushed by one instruction (a local, a script
  // argument by number), a constant made a value or a dup of a computed value (x = ++z: the
  // copy read in its original's bytes, which stay for the value's second place): the value
  // copied straight into the local's slot. Not where a read of the local still waits below it,
  // which must see the old value.
  bool LocalCopy(uint32_t word, const uint8_t* operand, int32_t k, int32_t to, int32_t rangeStart,
                 int32_t entry, VMRegStep* step) {
    const int32_t slot = VM_LocalStoreSlot(word, operand);
    if (slot < 0 || items_.empty()) return false;
    const Item& top = items_.back();
    const VMRegOperand& from = top.source;
    const bool copies = top.pending && top.replays == 0 && from.type == kTypeVariable &&
                        (from.source == VMRegSource::kLocal || from.source == VMRegSource::kReal ||
                         from.source == VMRegSource::kTemp ||
                         (from.source == VMRegSource::kArgument && from.i >= 0));
    if (!copies || PendingLocal(slot, items_.size() - 1)) return false;
    const bool pushL = from.source == VMRegSource::kLocal &&
                       OpcodeAt(top.firstInstruction) == kOpPushL;
    storeSlot_ = slot;
    const bool made = Make(word, VMRegKind::kCopy, pushL ? kCopyOfPushL : 0, kTypeVariable,
                           kTypeVariable, 0, k, to, rangeStart, entry, step);
    storeSlot_ = -1;
    return made;
  }

  // A binary's value item that a dup.v at 'k' + 1 copies for a pop.v.v of a local straight
  // after it, no read of that local waiting: the step covers both and stores its result into
  // the local too, the value staying on the stack for what takes it next.
  void KeepInLocal(int32_t k, int32_t to, VMRegStep* step) const {
    if (k + 2 >= to || materialise_[k + 1] != 0 ||
        ReadWord(code_ + offsets_[k + 1]) != VM_MakeWord(kOpDup, kTypeVariable)) {
      return;
    }
    const uint8_t* store = code_ + offsets_[k + 2];
    const int32_t slot = VM_LocalStoreSlot(ReadWord(store), store + 4);
    if (slot < 0 || PendingLocal(slot)) return;
    step->keepsInLocal = true;
    step->destination = slot;
    step->end = k + 3;
  }

  // Whether the one waiting read of local 'slot' is a push of this step's stretch that the step
  // can make itself before it stores into the local (x = z++: z's old value waits below the
  // copy the increment takes): the read then becomes an item the step writes at 'savedAt' (its
  // push runs in the step's slow path), and no longer waits.
  bool SaveOldValue(int32_t slot, int32_t rangeStart, int32_t entry, VMRegStep* step) {
    Item* read = nullptr;
    for (Item& item : items_) {
      if (!item.pending || item.source.source != VMRegSource::kLocal || item.source.at != slot) {
        continue;
      }
      if (read != nullptr) return false;
      read = &item;
    }
    if (read == nullptr || read->replays != 0 || read->firstInstruction < rangeStart ||
        read->firstInstruction != read->lastInstruction) {
      return false;
    }
    read->pending = false;
    owned_.push_back(*read);
    step->savedAt = read->pos - entry;
    return true;
  }

  // call.i of a built-in of one argument whose in-place body only reads it, the argument a
  // local or a script argument pushed just before (push.v or push.l) and waiting: the body reads
  // it in its cell, with no copy on the stack to count and release. Else a call of up to
  // kMaxReadArguments arguments of a built-in that runs direct: its arguments (waiting locals,
  // arguments and constants, or items steps computed) are read where they lie, and the items
  // below them may go on waiting.
  bool CallRead(uint32_t word, const uint8_t* operand, int32_t k, int32_t to, int32_t rangeStart,
                int32_t entry, VMRegStep* step) {
    const int32_t n = static_cast<int32_t>(word & 0xFFFFu);
    if (VM_WordOpcode(word) != kOpCall || VM_WordType1(word) != kTypeInt32 ||
        (word & kWordHasOperand) == 0 || n > kMaxReadArguments ||
        static_cast<int32_t>(items_.size()) < n) {
      return false;
    }
    int32_t id;
    std::memcpy(&id, operand, 4);
    if (id < 0 || id >= kFunctionIdScriptBase) return false;
    const auto body = n == 1 ? VM_BuiltinReadingBody(id) : nullptr;
    const Item* top = n >= 1 ? &items_.back() : nullptr;
    // A held argument: a global or a member of self or other (HeldCallArgumentAt).
    const bool held = body != nullptr && top->pending &&
                      top->source.source == VMRegSource::kHeld &&
                      (top->source.holder == kVMRegHeldGlobal ||
                       top->source.holder == kVMRegHeldSelf ||
                       top->source.holder == kVMRegHeldOther);
    const bool reads = body != nullptr && top->pending && top->replays == 0 &&
                       top->firstInstruction == top->lastInstruction &&
                       (top->source.source == VMRegSource::kLocal ||
                        top->source.source == VMRegSource::kArgument || held);
    if (reads) {
      const uint8_t push = VM_WordOpcode(ReadWord(code_ + offsets_[top->firstInstruction]));
      // push.l and pushglobal.v leave the index-error record as it is.
      const uint8_t leaves = push == kOpPushL || push == kOpPushG ? 1 : 0;
      heldOperand_ = held ? 1 : 0;
      const bool made = Make(word, VMRegKind::kCallRead, leaves, kTypeVariable, kTypeVariable,
                             kTypeVariable, k, to, rangeStart, entry, step);
      heldOperand_ = 0;
      if (!made) return false;
      step->readBody = body;
      step->readReal = VM_BuiltinReadReal(id);
      // A held argument's cell is found first (HeldArgumentCell).
      step->readAt = held ? 0
                     : step->right.source == VMRegSource::kLocal ? step->right.at
                                                                 : -1 - step->right.i;
      return true;
    }
    if (!VM_BuiltinRunsDirect(id)) return false;
    // The pushes of locals and arguments by push.v clear the index-error record.
    bool clears = false;
    for (int32_t a = 0; a < n; ++a) {
      const Item& item = items_[items_.size() - 1 - a];
      const uint32_t first = ReadWord(code_ + offsets_[item.firstInstruction]);
      // A string constant is never a plain value: such a call is the general one's each time.
      if (!item.pending && VM_WordOpcode(first) == kOpPush && VM_WordType1(first) == kTypeString) {
        return false;
      }
      if (!item.pending) continue;
      if (item.source.source == VMRegSource::kArgument) clears = true;
      if (item.source.source == VMRegSource::kLocal && VM_WordOpcode(first) == kOpPush) {
        clears = true;
      }
    }
    callOperands_ = n;
    const bool made = Make(word, VMRegKind::kCallRead, 0, kTypeVariable, kTypeVariable,
                           kTypeVariable, k, to, rangeStart, entry, step);
    callOperands_ = 1;
    if (!made) return false;
    const uint8_t intoLocal = step->tail == VMRegTail::kLocal ? kCallDirectIntoLocal : 0;
    step->op = static_cast<uint8_t>(n | intoLocal | (clears ? kCallDirectClears : 0));
    // The operands past the first two follow the step's waiting reads.
    for (int32_t a = 2; a < n; ++a) waiting_.push_back(extraOperands_[a - 2]);
    step->operand = operand;
    step->directBody = VM_BuiltinReadingBody(id);
    return true;
  }

  // conv of a pending constant pushed just before: the constant is converted now.
  bool FoldConstantConv(uint32_t word, int32_t k) {
    if (items_.empty()) return false;
    Item& top = items_.back();
    if (!top.pending || top.lastInstruction != k - 1 || !FoldedConversion(word, &top.source)) {
      return false;
    }
    const int32_t bytes = VM_StackSizeOfType(top.source.type);
    top.pos = top.pos + top.bytes - bytes;
    top.bytes = bytes;
    top.lastInstruction = k;
    cur_ = top.pos;
    return true;
  }

  // Takes the operand of declared 'type' at stack offset 'position' (the top of the simulated
  // stack): a pending or computed item pushed in this block, or an item from before it.
  bool TakeOperand(int type, int32_t position, int32_t entry, int32_t rangeStart, VMRegOperand* out,
                   int32_t* tempEnd, int operand) {
    const int32_t bytes = VM_StackSizeOfType(type);
    if (!items_.empty()) {
      const Item item = items_.back();
      if (item.pos != position || item.bytes != bytes) return false;
      if (item.pending && item.source.type != type) return false;
      // A held owner is read only as the target of the member access it was made for.
      if (item.pending && item.source.source == VMRegSource::kHeld && heldOperand_ != operand) {
        return false;
      }
      // A global or a member read in its cell only by the arithmetic its stretch goes on to
      // (see TakenInPlace).
      if (item.pending && IsPlaced(item.source) &&
          (!placedTaker_ || item.firstInstruction < rangeStart)) {
        return false;
      }
      items_.pop_back();
      if (item.pending) {
        *out = item.source;
        // A waiting copy reads its original, whose place was kept from the base.
        if (out->source == VMRegSource::kTemp) {
          out->copy = true;
          out->at -= entry;
          *tempEnd = std::max(*tempEnd, out->at + item.bytes);
        }
        out->stackAt = position - entry;
        if (item.firstInstruction < rangeStart) {
          out->pushFirst = item.firstInstruction - item.replays;
          out->pushLast = item.lastInstruction - (item.replays != 0 ? 1 : 0);
        } else {
          owned_.push_back(item);
        }
        return true;
      }
    }
    *out = VMRegOperand{VMRegSource::kTemp, static_cast<uint8_t>(type), position - entry, 0, 0};
    *tempEnd = std::max(*tempEnd, position + bytes - entry);
    return true;
  }

  // Whether instruction 'k' is a not.b of mode 0 that a bt or bf in the block tests straight
  // after: not.b leaves 1 for 0 and 0 for anything else, so the branch on its result is the
  // opposite branch on the item before it.
  bool NegatedBranchAt(uint32_t word, int32_t k, int32_t to) const {
    if (!IsTruthNot(word) || k + 1 >= to) return false;
    const uint32_t next = ReadWord(code_ + offsets_[k + 1]);
    return (VM_WordOpcode(next) == kOpBt || VM_WordOpcode(next) == kOpBf) &&
           (next & kWordHasOperand) == 0;
  }

  // Whether a read of local 'slot' still waits among the first 'count' items (all by default).
  bool PendingLocal(int32_t slot, size_t count = SIZE_MAX) const {
    const auto end = items_.begin() + static_cast<std::ptrdiff_t>(std::min(count, items_.size()));
    return std::any_of(items_.begin(), end, [slot](const Item& i) {
      return i.pending && i.source.source == VMRegSource::kLocal && i.source.at == slot;
    });
  }

  // Makes the step of the arithmetic, comparison or conversion at 'k', with its tail. False when
  // the instruction is not one a step runs (nothing is changed then).
  bool Consumer(uint32_t word, int32_t k, int32_t to, int32_t rangeStart, int32_t entry,
                VMRegStep* step) {
    const uint8_t opcode = VM_WordOpcode(word);
    const int t1 = VM_WordType1(word);
    const int t2 = VM_WordType2(word);
    if ((word & kWordHasOperand) != 0) return false;
    if (IsStepCompare(word)) {
      return Make(word, VMRegKind::kCompare, VM_WordMode(word), kTypeBool, t1, t2, k, to,
                  rangeStart, entry, step);
    }
    if (!IsNumberType(t1)) return false;
    VMRegKind kind;
    int op = 0;
    int resultType;
    if (BinaryOpOf(opcode) >= 0 && (word & 0x7FFFu) == 0 && IsNumberType(t2)) {
      kind = VMRegKind::kBinary;
      op = BinaryOpOf(opcode);
      resultType = (t1 == kTypeVariable || t2 == kTypeVariable) ? kTypeVariable
                   : (t1 == kTypeInt32 && t2 == kTypeInt32)      ? kTypeInt32
                                                                   : kTypeDouble;
    } else if (opcode == kOpConv && (word & 0xFFFFu) == 0 &&
               (IsStepConv(t1, t2) || t2 == kTypeBool)) {
      kind = VMRegKind::kConv;  // to a bool: a truth (see TruthOf)
      resultType = t2;
    } else if ((opcode == kOpNeg || opcode == kOpNot) && (word & 0xFFFFu) == 0) {
      kind = VMRegKind::kUnary;
      op = opcode == kOpNot ? 1 : 0;
      resultType = t1;
    } else {
      return false;
    }
    return Make(word, kind, op, resultType, t1, t2, k, to, rangeStart, entry, step);
  }

  // push.v local.a[], argument.argumentN[], self.a[], other.a[] or global.a[] with its int32
  // index on the stack: the element read as a step.
  bool ElementRead(uint32_t word, const uint8_t* operand, int32_t k, int32_t to, int32_t rangeStart,
                   int32_t entry, VMRegStep* step) {
    const int owner = VM_WordImmediate(word);
    if (VM_WordOpcode(word) != kOpPush || VM_WordType1(word) != kTypeVariable ||
        (word & kWordHasOperand) == 0 ||
        (owner != kInstLocal && owner != kInstArgument && !IsElementMemberOwner(owner))) {
      return false;
    }
    const uint32_t r = ReadWord(operand);
    const bool kindInWord =
        (r & (kVarRefKindImmediate | kVarRefKindInstanceId)) == kVarRefKindImmediate;
    if (!kindInWord || (r & (kVarRefNoIndex | kVarRefWriteIntent)) != 0) return false;
    const auto id = static_cast<int32_t>(r & kVarRefIdMask);
    // argument[k] by the name without a number is the k-th argument itself, not an element of
    // one: its own handler reads it.
    if (owner == kInstArgument && id == BuiltinVariable_ArgumentId()) return false;
    if (!Make(word, VMRegKind::kElement, 0, kTypeVariable, kTypeInt32, kTypeInt32, k, to, rangeStart,
              entry, step)) {
      return false;
    }
    if (IsElementMemberOwner(owner)) {
      step->holderOwner = static_cast<int8_t>(owner);
      step->memberId = r & kVarRefIdMask;
      step->access = k;
      return true;
    }
    step->left = owner == kInstLocal
                     ? VMRegOperand{VMRegSource::kLocal, kTypeVariable, id, 0, 0}
                     : VMRegOperand{VMRegSource::kArgument, kTypeVariable, id,
                                    VM_ArgumentNumberOf(id), 0};
    return true;
  }

  // The step of the consuming instruction at 'k' (declared operand types t1, top, and t2; an
  // element read and a conversion take one operand), with its tail.
  bool Make(uint32_t word, VMRegKind kind, int op, int resultType, int t1, int t2, int32_t k,
            int32_t to, int32_t rangeStart, int32_t entry, VMRegStep* step) {
    // A member of self, other or the global object has no target operand.
    const bool ofSelf = (kind == VMRegKind::kMemberRead || kind == VMRegKind::kMemberStore) &&
                        op >= kVMRegMemberSelf;
    const int operands = kind == VMRegKind::kEnterWith          ? (op == 0 ? 2 : 1)
                         : (kind == VMRegKind::kMemberRead && ofSelf) ? 0
                         : (kind == VMRegKind::kConv || kind == VMRegKind::kCopy ||
                            kind == VMRegKind::kUnary ||
                            kind == VMRegKind::kElement ||
                            kind == VMRegKind::kDrop || kind == VMRegKind::kMemberRead ||
                            ofSelf)
                             ? 1
                         : kind == VMRegKind::kCallRead ? callOperands_
                                                        : 2;
    const std::vector<Item> saved = items_;
    owned_.clear();
    placedTaker_ = kind == VMRegKind::kBinary;
    int32_t tempEnd = 0;
    VMRegOperand right, left;
    const int32_t rightBytes = operands >= 1 ? VM_StackSizeOfType(t1) : 0;
    const int32_t leftBytes = operands >= 2 ? VM_StackSizeOfType(t2) : 0;
    if ((operands >= 1 && !TakeOperand(t1, cur_, entry, rangeStart, &right, &tempEnd, 1)) ||
        (operands >= 2 &&
         !TakeOperand(t2, cur_ + rightBytes, entry, rangeStart, &left, &tempEnd, 2))) {
      items_ = saved;
      return false;
    }
    // A call's further arguments, values like the first two.
    int32_t above = cur_ + rightBytes + leftBytes;
    for (int a = 2; a < operands; ++a) {
      if (!TakeOperand(kTypeVariable, above, entry, rangeStart, &extraOperands_[a - 2], &tempEnd,
                       a + 1)) {
        items_ = saved;
        return false;
      }
      above += VM_StackSizeOfType(kTypeVariable);
    }
    const int32_t resultBytes = VM_StackSizeOfType(resultType);
    const int32_t resultPos = above - resultBytes;
    step->kind = kind;
    step->op = static_cast<uint8_t>(op);
    if (kind == VMRegKind::kCompare) step->truthMask = TruthMaskOf(op);
    step->word = word;
    step->resultType = static_cast<uint8_t>(resultType);
    step->left = left;
    step->right = right;
    step->first = rangeStart;
    step->resultAt = resultPos - entry;
    step->highest = std::max({0, tempEnd, above - entry});
    step->end = k + 1;
    step->tail = VMRegTail::kStack;
    int32_t after = resultPos;
    bool pushed = resultBytes > 0;
    if (storeSlot_ >= 0) {
      // The step is the store itself: its result goes into the local.
      step->tail = VMRegTail::kLocal;
      step->destination = storeSlot_;
      after = above;
      pushed = false;
    } else if (k + 1 < to && pushed) {
      // A truth also covers a not.b after it, and branches on the truth or stores it as a bool
      // into a local.
      const bool truth = kind == VMRegKind::kConv && resultType == kTypeBool;
      int32_t tailAt = k + 1;
      if (truth && IsTruthNot(ReadWord(code_ + offsets_[tailAt]))) {
        step->op = kTruthNegated;
        step->end = ++tailAt;
      }
      const uint32_t nextWord = tailAt < to ? ReadWord(code_ + offsets_[tailAt]) : 0;
      const uint8_t next = VM_WordOpcode(nextWord);
      const int32_t slot =
          tailAt < to ? VM_LocalStoreSlotOf(nextWord, code_ + offsets_[tailAt] + 4,
                                            truth ? kTypeBool : kTypeVariable)
                      : -1;
      if (kind != VMRegKind::kCompare && (resultType == kTypeVariable || truth) && slot >= 0 &&
          !PendingLocal(slot)) {
        step->tail = VMRegTail::kLocal;
        step->destination = slot;
      } else if (kind == VMRegKind::kBinary && resultType == kTypeVariable && slot >= 0 &&
                 !IsPlaced(left) && !IsPlaced(right) && SaveOldValue(slot, rangeStart, entry, step)) {
        step->tail = VMRegTail::kLocal;
        step->destination = slot;
      } else if ((kind == VMRegKind::kCompare || truth) && tailAt < to &&
                 (next == kOpBt || next == kOpBf) && (nextWord & kWordHasOperand) == 0) {
        step->tail = next == kOpBt ? VMRegTail::kBranchTrue : VMRegTail::kBranchFalse;
        step->target = targetOf_[tailAt];
      }
      if (step->tail != VMRegTail::kStack) {
        step->end = tailAt + 1;
        after = above;
        pushed = false;
      } else if (kind == VMRegKind::kBinary && resultType == kTypeVariable && !IsPlaced(left) &&
                 !IsPlaced(right)) {
        KeepInLocal(k, to, step);
      }
    }
    step->exitDelta = after - entry;
    step->lowest = std::min(0, step->exitDelta);
    // The pushes of this stretch that later steps read stay reserved, not written.
    uint64_t mine = 0;
    for (const Item& item : owned_) {
      for (int32_t m = item.firstInstruction; m <= item.lastInstruction; ++m) {
        if (m - rangeStart < kMaxStepInstructions) mine |= uint64_t{1} << (m - rangeStart);
      }
    }
    uint64_t reserved = 0;
    for (int32_t m = rangeStart; m < k && m - rangeStart < kMaxStepInstructions; ++m) {
      if ((mine & (uint64_t{1} << (m - rangeStart))) == 0) reserved |= uint64_t{1} << (m - rangeStart);
    }
    step->reserved = reserved;
    uint64_t replays = 0;
    int32_t replayLength = 0;
    for (const Item& item : owned_) {
      const int32_t m = item.firstInstruction - rangeStart;
      if (item.replays == 0 || m >= kMaxStepInstructions) continue;
      // One length serves the step's copies (only a member access owns a held owner's).
      if (replayLength != 0 && replayLength != item.replays) {
        items_ = saved;
        return false;
      }
      replayLength = item.replays;
      replays |= uint64_t{1} << m;
    }
    step->replaysPrevious = replays;
    step->replayLength = static_cast<uint8_t>(std::max(replayLength, 1));
    step->waitingFirst = static_cast<int32_t>(waiting_.size());
    step->waitingCount = 0;
    for (const Item& item : items_) {
      if (item.pending && item.firstInstruction >= rangeStart &&
          (item.source.source == VMRegSource::kLocal ||
           item.source.source == VMRegSource::kArgument)) {
        waiting_.push_back(item.source);
        ++step->waitingCount;
      }
    }

    cur_ = after;
    if (pushed) items_.push_back({resultPos, resultBytes, false, VMRegOperand{}, k, k});
    return true;
  }

  const uint8_t* code_;
  const std::vector<int32_t>& offsets_;
  const std::vector<int32_t>& targetOf_;
  const std::vector<uint8_t>& starts_;     // 1 where a block starts
  const std::vector<int32_t>& jumpsInto_;  // how many jumps land on each instruction
  std::vector<uint8_t>& materialise_;
  std::vector<VMRegOperand>& waiting_;
  std::vector<Item> items_;
  std::vector<Item> owned_;
  std::vector<RepeatedIndex> repeated_;
  // The steps of the arms of the conditional expression the last block built branches into,
  // by each arm's first instruction (see BuildArms).
  std::vector<std::pair<int32_t, std::vector<VMRegStep>>> arms_;
  int32_t cur_ = 0;
  // Which operand of the step being made may be a held owner (see HeldOwnerAt): 1 the top
  // item, 2 the one below it, 0 none.
  int heldOperand_ = 0;
  // The operands of the call step being made (VMRegKind::kCallRead), and those past the first
  // two (its 'right' and 'left').
  int callOperands_ = 1;
  // The local slot the typed store being made writes (TypedLocalStore), or -1.
  int32_t storeSlot_ = -1;
  // Whether the step being made may take an operand read in its cell (see TakenInPlace).
  bool placedTaker_ = false;
  VMRegOperand extraOperands_[kMaxReadArguments - 2];
};

// ---- Running ----

// Clears the index-error record as a store or an element read does; the test stays inline in
// the run loop, where the compiler would otherwise keep a call.
KR_STEP_INLINE void ClearIndexError() {
  if (g_ArrayIndexError.raised) [[unlikely]] ArrayIndexError_Clear();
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
inline bool RunWith(VMHandler handler, int32_t k, uint8_t** sp, VMFrame* frame) {
  const VMInstruction& in = frame->instructions[k];
  frame->nextIndex = k + 1;
  *sp = handler(in.word, *sp, frame->data + in.offset + 4, frame);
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

// Runs the step's instructions through the general handlers, skipping the reserved pushes (their
// bytes are left unwritten for the steps that read them in place) unless 'pushAll'; operands
// reserved by earlier stretches are pushed first. Stops early when a handler moved the frame
// elsewhere, raised, or left the stack pointer for the loop to fix. A buffer that ends inside the
// step (a shorter code over the same block) runs up to its end, reserved pushes included: no
// later step of it will read them.
// An arm step's instructions one by one: the values waiting from before the arm pushed into
// their reserved bytes, then the arm's own instructions, which push its value and go on at the
// join, whose own steps read the stack.
uint8_t* RunArmSlowly(const VMRegStep* s, uint8_t* sp, VMFrame* frame) {
  const VMRegOperand* carried = s->waiting + s->waitingCount + CallExtraOperands(*s);
  for (int32_t n = 0; n < s->armCarried; ++n) {
    if (!PushWaitingOperand(carried[n], sp, frame)) return sp;
  }
  const int32_t end = std::min(s->armEnd, frame->endIndex);
  for (int32_t k = s->first; k < end; ++k) {
    if (!RunGeneral(k, &sp, frame)) return sp;
  }
  return sp;
}

uint8_t* RunStepSlowly(const VMRegStep* s, uint8_t* sp, VMFrame* frame, bool pushAll = false) {
  if (s->armEnd != 0) [[unlikely]] return RunArmSlowly(s, sp, frame);
  const bool truncated = s->end > frame->endIndex;
  // A member holding a string, an array or a struct: the chain's fast form declines it (its copy
  // takes a reference), and the step is done here at once rather than as its instructions.
  if (s->kind == VMRegKind::kMemberRead && !truncated && !pushAll) {
    if (uint8_t* after = HeldMemberStep(s, sp, frame)) {
      frame->nextIndex = s->end;
      return after;
    }
  }
  const int32_t end = truncated ? frame->endIndex : s->end;
  if (!truncated) {
    const int32_t resume = frame->nextIndex;
    // A direct call's arguments past the first two lie deeper still: the last one deepest.
    for (int32_t a = CallExtraOperands(*s); a-- > 0;) {
      if (!PushWaitingOperand(s->waiting[s->waitingCount + a], sp, frame)) return sp;
    }
    // The deeper operand was pushed first (a value-first store's 'left' lies above its 'right').
    const bool leftFirst = s->left.stackAt >= s->right.stackAt;
    const VMRegOperand& earlier = leftFirst ? s->left : s->right;
    const VMRegOperand& later = leftFirst ? s->right : s->left;
    if (!PushWaitingOperand(earlier, sp, frame) || !PushWaitingOperand(later, sp, frame)) {
      return sp;
    }
    frame->nextIndex = resume;
  }
  pushAll = pushAll || truncated;
  // A copy step's instructions are the push and the store it stands for: their own handlers run
  // them, as the push and store steps did (the general ones would make each copy the fast case
  // declines, of a struct read by push.v say, twice as dear).
  const bool ownHandlers = s->kind == VMRegKind::kCopy && !truncated;
  for (int32_t k = s->first; k < end; ++k) {
    const int32_t bit = k - s->first;
    if (!pushAll && ((s->reserved >> bit) & 1) != 0) {
      const VMInstruction& in = frame->instructions[k];
      sp -= PushedBytes(in.word, frame->data + in.offset + 4);
      continue;
    }
    // A dup of the push just before it runs that push again: the push may have been skipped.
    if (((s->replaysPrevious >> bit) & 1) != 0) {
      for (int32_t m = k - s->replayLength; m < k; ++m) {
        if (!RunGeneral(m, &sp, frame)) return sp;
      }
      frame->nextIndex = k + 1;
      continue;
    }
    if (ownHandlers) {
      if (!(k == s->first ? RunWith(s->plain, k, &sp, frame) : RunChosen(k, &sp, frame))) return sp;
      continue;
    }
    if (!RunGeneral(k, &sp, frame)) return sp;
  }
  return sp;
}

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
      return (out->kind & kKindMask) != kKindUnset && VM_IsPlainKind(out->kind);
    case VMRegSource::kArgument: {
      const RValue* a = VM_ArgumentAt(o.i);
      if (a == nullptr || (a->kind & kKindMask) == kKindUnset || !VM_IsPlainKind(a->kind)) {
        return false;
      }
      ClearIndexError();  // as the argument's push does
      *out = *a;
      return true;
    }
    case VMRegSource::kReal:
      if (o.type != kTypeVariable) return false;
      out->v64 = 0;
      out->val = o.d;
      out->flags = 0;
      out->kind = kKindReal;
      return true;
    case VMRegSource::kInt32: case VMRegSource::kSavedIndex: case VMRegSource::kHeld:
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

// The kinds a direct call reads as their 16 bytes: the plain kinds but unset, whose bit (its low
// five bits, all set) is cleared; kinds stop at 15, so one bit test decides.
constexpr uint32_t kDirectPlainKinds = ~kVMNonPlainKindsMask & ~(1u << (kKindUnset & 31));

KR_STEP_INLINE bool IsDirectPlainKind(uint32_t kind) {
  return ((1u << (kind & 31)) & kDirectPlainKinds) != 0;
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
    if (!IsDirectPlainKind(kind)) [[unlikely]] return false;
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
  if (!IsDirectPlainKind(kind) && (kind & kKindMask) != kKindString) [[unlikely]] return false;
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
constexpr auto kCallDirectSteps = CallDirectSteps<false>(std::make_index_sequence<kCallDirectOps>{});
constexpr auto kCallDirectBodySteps =
    CallDirectSteps<true>(std::make_index_sequence<kCallDirectOps>{});

// The global object's dense slot for variable 'id', or null.
KR_STEP_INLINE RValue* GlobalCell(uint32_t id) {
  QBObjectBase* global = g_pGlobalObject;
  if (global == nullptr || global->slots == nullptr || id >= global->slotCount) return nullptr;
  return &global->slots[id];
}

// The cell a call reads its held argument in (VMRegSource::kHeld of a global or of self's or
// other's member): the global's dense slot, or the member's own cell through its push's cache.
// Null where the push must run as itself: a built-in instance variable, a property, no cell.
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

// CallReadAt of the step's argument. Out of line: the body is a call anyway, and the run loop
// keeps no registers for it.
[[gnu::noinline]] bool CallReadFast(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                    VMFrame* frame) {
  if (s->right.source == VMRegSource::kLocal) [[likely]] {
    return CallReadAt(s, &slots[s->right.at], sp, slots, frame);
  }
  if (s->right.source == VMRegSource::kHeld) return CallReadHeld(s, sp, slots, frame);
  return CallReadAt(s, VM_ArgumentAt(s->right.i), sp, slots, frame);
}

// ---- Steps specialised by operand source, for real operands ----

// The real an operand of source 'kSource' holds, with its value's flags; false for anything else.
template <VMRegSource kSource>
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
    ClearIndexError();  // as the argument's push does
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
constexpr int kResultOnStack = 0;
constexpr int kResultInLocal = 1;
constexpr int kResultInLeft = 2;

template <VMRegSource kLeft, VMRegSource kRight, BinOp kOp, int kTail, bool kNegRight = false>
KR_STEP_INLINE bool BinaryRealFast(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  if constexpr (kTail == kResultInLeft && kLeft != VMRegSource::kLocal) {
    return false;  // never chosen: only a local is updated in place
  }
  double l, r;
  uint32_t leftFlags, rightFlags;
  if (!RealOf<kRight>(s->right, sp, slots, &r, &rightFlags) ||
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
    v.val = static_cast<double>(kOp == BinOp::kAnd ? (x & y) : kOp == BinOp::kOr ? (x | y) : (x ^ y));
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

// The text of a string comparison's operand, or null where it is no string; 'record' gets the
// string's record (null for a constant's text), and 'owned' whether the comparison consumes
// the stack item that holds a reference to it.
KR_STEP_INLINE const char* StringOperandText(const VMRegOperand& o, const uint8_t* sp,
                                            const RValue* slots, const RefString** record,
                                            bool* owned) {
  const RValue* v;
  RefString* r;
  switch (o.source) {
    case VMRegSource::kString:
      *record = nullptr;
      return GameFile_GetString(o.i, nullptr);
    case VMRegSource::kLocal: v = &slots[o.at]; break;
    case VMRegSource::kArgument:
      v = VM_ArgumentAt(o.i);
      if (v == nullptr) return nullptr;
      ClearIndexError();  // as the argument's push does
      break;
    case VMRegSource::kTemp: {
      if (o.type == kTypeString) {
        std::memcpy(&r, sp + o.at, sizeof(r));
      } else if (o.type != kTypeVariable) {
        return nullptr;
      } else {
        uint32_t kind;
        std::memcpy(&kind, sp + o.at + offsetof(RValue, kind), 4);
        if (kind != kKindString) return nullptr;
        std::memcpy(&r, sp + o.at + offsetof(RValue, pRefString), sizeof(r));
      }
      *owned = !o.copy;
      *record = r;
      return r != nullptr && r->text != nullptr ? r->text : "";
    }
    default: return nullptr;
  }
  if (v->kind != kKindString) return nullptr;
  r = v->pRefString;
  *record = r;
  return r != nullptr && r->text != nullptr ? r->text : "";
}

// The bytes of text 't' up to its byte 'length' (below 8) in byte order, zero bytes above them,
// for a text with a header (so up to eight bytes before the text are readable) whose block holds
// that byte.
KR_STEP_INLINE uint64_t TextWordUpTo(const char* t, int32_t length) {
  static_assert(std::endian::native == std::endian::little);
  static_assert(kRefStringHeaderBytes >= 8);
  const int before = 7 - length;  // bytes read before the text
  uint64_t w;
  std::memcpy(&w, t - before, 8);
  return w >> (8 * before);
}

// The bytes of text 't' of 'record' up to its byte 'length' (its terminator there or before it)
// in byte order, zero bytes above them; false where the record's block may hold fewer. A
// record's header lies before its text, so the eight bytes that end with that byte are read at
// once.
KR_STEP_INLINE bool TextBytesUpTo(const char* t, const RefString* record, int32_t length,
                                  uint64_t* out) {
  const RefStringInfo* info = RefString_Info(record);
  if (info == nullptr || info->capacity < length) return false;
  *out = TextWordUpTo(t, length);
  return true;
}

// The truth of a comparison of 'kind' whose strcmp sign is 'c'.
inline int TruthOfSign(int kind, int c) {
  return (TruthMaskOf(kind) >> (c < 0 ? 0 : c > 0 ? 2 : 1)) & 1;
}

// The strcmp sign of two texts' first bytes as TextBytesUpTo gives them, both up to a terminator:
// equal, or ordered by the lowest byte that differs.
KR_STEP_INLINE int OrderOfTextWords(uint64_t a, uint64_t b) {
  const uint64_t diff = a ^ b;
  if (diff == 0) return 0;
  const int shift = std::countr_zero(diff) & ~7;
  return ((a >> shift) & 0xFF) < ((b >> shift) & 0xFF) ? -1 : 1;
}

// The truth of a comparison of truth mask 'mask' between a text 'w' and a constant 'k' of up to
// seven bytes (TextBytesUpTo's form), 'kConstant' saying which side the constant is (as below).
// A step with a string constant has no number form, so its mask is its op's own. The texts are
// equal, or differ first at the lowest byte that differs (a shorter one at its terminator); ==
// and != need not see which way.
template <int kConstant>
KR_STEP_INLINE int TruthOfTextWords(uint64_t w, uint64_t k, uint8_t mask) {
  if (w == k) return (mask >> 1) & 1;
  if ((mask & 5) == 0 || (mask & 5) == 5) return mask & 1;
  const int c = kConstant == 1 ? OrderOfTextWords(w, k) : OrderOfTextWords(k, w);
  return (mask >> (c < 0 ? 0 : 2)) & 1;
}

// CompareStringStep for any operands: constants through the table, texts by strcmp, and the
// references of the stack items it consumes released.
[[gnu::noinline]] int CompareStringsGenerally(const VMRegStep* s, const uint8_t* sp,
                                              const RValue* slots) {
  const RefString* rightRecord;
  const RefString* leftRecord;
  bool rightOwned = false;
  bool leftOwned = false;
  const char* r = StringOperandText(s->right, sp, slots, &rightRecord, &rightOwned);
  if (r == nullptr) return -1;
  const char* l = StringOperandText(s->left, sp, slots, &leftRecord, &leftOwned);
  if (l == nullptr) return -1;
  const int c = std::strcmp(l, r);
  if (rightOwned) RefString_Release(const_cast<RefString*>(rightRecord));
  if (leftOwned) RefString_Release(const_cast<RefString*>(leftRecord));
  return TruthOfSign(s->op, c);
}

// Drops a stack item's reference to 'record': counted down in line for a record a table of
// constants keeps (its own reference keeps the count above 0, as RefString_Release relies on),
// else by RefString_Release.
KR_STEP_INLINE void ReleaseItemRecord(RefString* record) {
  if (RefString_IsConstant(record)) [[likely]] {
    --record->refs;
    return;
  }
  RefString_Release(record);
}

// CompareStringStep's case of a text 't' whose record a stack item holds (a call's result)
// against a string constant ('kConstant' as there): equal without reading the text when the
// record is the constant's own (a kind name typeof gives), else compared as there where the
// constant is short; the item's reference consumed. Anything else goes to
// CompareStringsGenerally.
template <int kConstant>
[[gnu::noinline]] int CompareHeldText(const VMRegStep* s, const uint8_t* sp, const RValue* slots,
                                      const char* t, const RefString* record) {
  const VMRegOperand& constant = kConstant == 1 ? s->right : s->left;
  int truth;
  const RefString* kept = GameFile_KeptStringRecord(constant.i);
  if (kept != nullptr && record == kept) {
    truth = (s->truthMask >> 1) & 1;
  } else {
    uint64_t w;
    if (!TextBytesUpTo(t, record, constant.at, &w)) return CompareStringsGenerally(s, sp, slots);
    uint64_t k;
    std::memcpy(&k, &constant.d, 8);
    truth = TruthOfTextWords<kConstant>(w, k, s->truthMask);
  }
  ReleaseItemRecord(const_cast<RefString*>(record));
  return truth;
}

// A comparison of two strings (VMRegKind::kCompare), byte by byte as the instruction compares
// them: 1 true, 0 false, and the operands' stack items consumed; -1 where either operand is no
// string, with no item consumed, for the instruction's own rules. 'kConstant': 1 the right
// operand is a string constant, 2 the left one, 0 neither. A constant of up to seven bytes is
// compared with the copy of its text the step keeps: here, with no call, against a string no
// stack item holds, by CompareHeldText against one that an item holds; anything else goes on to
// CompareStringsGenerally.
template <int kConstant>
[[gnu::noinline]] int CompareStringStep(const VMRegStep* s, const uint8_t* sp,
                                        const RValue* slots) {
  if constexpr (kConstant != 0) {
    const VMRegOperand& constant = kConstant == 1 ? s->right : s->left;
    const VMRegOperand& other = kConstant == 1 ? s->left : s->right;
    const RefString* record;
    bool owned = false;
    uint64_t w;
    if (constant.access != 0) {
      const char* t = StringOperandText(other, sp, slots, &record, &owned);
      if (t == nullptr) return -1;
      if (!owned && TextBytesUpTo(t, record, constant.at, &w)) {
        uint64_t k;
        std::memcpy(&k, &constant.d, 8);
        return TruthOfTextWords<kConstant>(w, k, s->truthMask);
      }
      if (owned) return CompareHeldText<kConstant>(s, sp, slots, t, record);
    }
  }
  return CompareStringsGenerally(s, sp, slots);
}

// Where a chain of a switch's string cases (see ChooseCaseChain) goes on: the link whose
// comparison decided and whether its branch is taken; a null link where the item is no string
// of a record whose block holds the longest kept constant's bytes, and the head then runs as
// its own step.
struct CaseLink {
  const VMRegStep* step;
  bool taken;
};

// Counts 'n' branches one by one (the pump may fall due among them) and gives back 'link'.
[[gnu::noinline]] CaseLink CountCaseBranches(int32_t n, CaseLink link) {
  for (; n > 0; --n) VM_CountBranch();
  return link;
}

// The item of the chain from 's' compared with each link's kept constant in turn by == or !=,
// as CompareStringStep compares them. Each comparison counts a branch, as its own step would; the
// comparisons have no effect, so the branches are counted together once the chain decided, and
// the common path makes no call.
[[gnu::noinline]] CaseLink StringCaseChain(const VMRegStep* s, const uint8_t* sp) {
  uint32_t kind;
  std::memcpy(&kind, sp + s->left.at + offsetof(RValue, kind), 4);
  if (kind != kKindString) return {nullptr, false};
  const RefString* record;
  std::memcpy(&record, sp + s->left.at + offsetof(RValue, pRefString), sizeof(record));
  const RefStringInfo* info = RefString_Info(record);
  if (info == nullptr || info->capacity < 7) return {nullptr, false};  // kept texts: 7 bytes
  CaseLink link{s, false};
  int32_t n = 1;
  for (;; ++n) {
    uint64_t k;
    std::memcpy(&k, &link.step->right.d, 8);
    // == or !=: the texts are equal or not, so the word of the text decides.
    const bool equal = TextWordUpTo(record->text, link.step->right.at) == k;
    const int truth = (link.step->truthMask >> (equal ? 1 : 0)) & 1;
    link.taken = truth == (link.step->tail == VMRegTail::kBranchTrue ? 1 : 0);
    if (link.taken || !link.step->caseChainNext) break;
    link.step = link.step->next;
  }
  if (g_VMBranchesLeft > n) [[likely]] {
    g_VMBranchesLeft -= n;
    return link;
  }
  return CountCaseBranches(n, link);
}

// Step forms: the general ones, then one per specialised (left source, right source, operation,
// tail) for add, sub, mul and div with a value result, then one per (left, right) for
// comparisons. Sources by class: 0 a constant, 1 a local, 2 an argument, 3 a value item.
// How an element step reads its index.
constexpr int kIndexGeneral = 0;        // through IndexOf
constexpr int kIndexValueOnStack = 1;   // a real value item on the stack, truncated
constexpr int kIndexValueInLocal = 2;   // a real local, truncated
constexpr int kIndexInt32OnStack = 3;   // an int32 item on the stack
constexpr int kIndexSaved = 4;          // the index of the element read the store repeats

int IndexClassOf(const VMRegStep& s) {
  if (s.right.source == VMRegSource::kSavedIndex) return kIndexSaved;
  if (s.indexFromValue && s.right.type == kTypeVariable) {
    if (s.right.source == VMRegSource::kTemp) return kIndexValueOnStack;
    if (s.right.source == VMRegSource::kLocal) return kIndexValueInLocal;
  }
  if (!s.indexFromValue && s.right.source == VMRegSource::kTemp && s.right.type == kTypeInt32) {
    return kIndexInt32OnStack;
  }
  return kIndexGeneral;
}

// The index of an element step of index class 'kIndex' when it lies in [0, limit), as IndexOf
// gives it; false for any other index (the general access decides). A real index is compared
// before it is truncated: one in (-1, limit) truncates into the range, and NaN or one beyond
// int32 fails the same two comparisons.
template <int kIndex>
KR_STEP_INLINE bool ElementIndexBelow(const VMRegStep* s, const uint8_t* sp, const RValue* slots,
                                      uint32_t limit, int32_t* index, int32_t saved = 0) {
  if constexpr (kIndex == kIndexSaved) {
    *index = saved;
  } else if constexpr (kIndex == kIndexGeneral) {
    Number n;
    if (!IndexOf(s, sp, slots, &n)) return false;
    *index = n.i;
  } else if constexpr (kIndex == kIndexInt32OnStack) {
    std::memcpy(index, sp + s->right.at, 4);
  } else {
    double d;
    uint32_t flags;
    constexpr VMRegSource kSource =
        kIndex == kIndexValueOnStack ? VMRegSource::kTemp : VMRegSource::kLocal;
    if (!RealOf<kSource>(s->right, sp, slots, &d, &flags)) return false;
    if (!(d > -1.0 && d < static_cast<double>(limit))) return false;
    *index = static_cast<int32_t>(d);
    return true;
  }
  return static_cast<uint32_t>(*index) < limit;
}

// Kinds 0-15 that are set and hold nothing to count: a value of one is copied as its 16 bytes.
// A kind word with any other bit set is left to the general access.
constexpr uint32_t kSetPlainKindsMask = 0xFFFFu & ~kVMNonPlainKindsMask;
KR_STEP_INLINE bool IsSetPlainKind(uint32_t kindWord) {
  return kindWord < 16 && ((1u << kindWord) & kSetPlainKindsMask) != 0;
}

// The cell of the member whose array a member element step reads or writes: self's, other's or
// the global object's own cell for the variable, found through the access instruction's cache;
// null when the general access must decide (no such object or cell, or a built-in instance
// variable, which its getter and setter serve).
KR_STEP_INLINE RValue* MemberHolder(const VMRegStep* s, const VMFrame* frame) {
  QBObjectBase* object = s->holderOwner == kInstGlobal ? g_pGlobalObject
                         : s->holderOwner == kInstSelf ? static_cast<QBObjectBase*>(frame->self)
                                                       : static_cast<QBObjectBase*>(frame->other);
  const uint32_t id = s->memberId;
  if (object == nullptr || VM_IsBuiltinMember(object, id)) return nullptr;
  return VM_CachedOwnCell<true>(object, id, s->cache);
}

// How an element read went.
enum class ElementRead : uint8_t {
  kGeneral,  // the general read must decide; nothing was changed
  kDone,
  kHeld,     // the element holds a string, an array or a struct: nothing was changed, and the
             // element and its array are handed back for the step to copy
};

// The copy of an element that holds a string, an array or a struct to 'to', as the general read
// makes it: a string or an array takes a reference (an array is stamped with the current owner);
// a struct is its 16 bytes, the read naming no holder to the write barrier. False for anything
// else (a property is read through its getter).
KR_STEP_INLINE bool CopyHeldElement(const RValue* element, uint8_t* to) {
  switch (element->Kind()) {
    case kKindString:
      if (element->pRefString != nullptr) ++element->pRefString->refs;
      break;
    case kKindArray:
      if (element->pArray != nullptr) {
        RefArray_AddRef(element->pArray);
        RefArray_SetOwner(element->pArray);
      }
      break;
    case kKindObject:
      if (element->pObj != nullptr && element->pObj->objectKind == kObjectKindProperty) {
        return false;
      }
      break;
    default:
      return false;
  }
  std::memcpy(to, element, 16);
  return true;
}

// An element read: a set element that needs no reference, at an index inside the array, is
// copied as it is; the read clears the index-error record and marks the array's owner as the
// general read does. An element that holds something is handed back to be copied.
template <int kIndex>
KR_STEP_INLINE ElementRead ElementReadFast(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                           const VMFrame* frame, const RValue** held,
                                           RefDynamicArrayOfRValue** heldIn, int32_t* indexRead) {
  const RValue* holder;
  if (s->left.source == VMRegSource::kLocal) [[likely]] {
    holder = &slots[static_cast<uint32_t>(s->left.at)];
  } else {
    holder = s->holderOwner != 0 ? MemberHolder(s, frame) : VM_ArgumentAt(s->left.i);
    if (holder == nullptr) return ElementRead::kGeneral;
  }
  if (holder->kind != kKindArray || holder->pArray == nullptr) return ElementRead::kGeneral;
  RefDynamicArrayOfRValue* array = holder->pArray;
  int32_t index;
  if (!ElementIndexBelow<kIndex>(s, sp, slots, static_cast<uint32_t>(array->length), &index)) {
    return ElementRead::kGeneral;
  }
  if (indexRead != nullptr) *indexRead = index;
  const RValue* element = &array->items[index];
  if (!IsSetPlainKind(element->kind)) [[unlikely]] {
    // A member's element is copied by the general read, whose holder passes the barrier.
    if ((element->kind & kKindMask) == kKindUnset || VM_IsPlainKind(element->kind) ||
        s->holderOwner != 0) {
      return ElementRead::kGeneral;
    }
    *held = element;
    *heldIn = array;
    return ElementRead::kHeld;
  }
  if (s->tail == VMRegTail::kLocal) {
    RValue* local = &slots[s->destination];
    if (!VM_IsPlainKind(local->kind)) return ElementRead::kGeneral;
    ClearIndexError();
    RefArray_SetOwner(array);
    *local = *element;
    return ElementRead::kDone;
  }
  ClearIndexError();
  RefArray_SetOwner(array);
  std::memcpy(sp + s->resultAt, element, 16);
  return ElementRead::kDone;
}

// An element store: a plain value over a plain element of an array the store may write as it is
// (not immutable, not one copy-on-write would copy first), or appended at its length where the
// block has room, as the general store does. False when the general store must decide.
template <int kIndex>
KR_STEP_INLINE bool ElementStoreFast(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                     VMFrame* frame, int32_t saved = 0) {
  // A member's array is stored into by the general and the saved index forms only (see
  // ChooseForm).
  const RValue* holder = &slots[static_cast<uint32_t>(s->destination)];
  if constexpr (kIndex == kIndexGeneral || kIndex == kIndexSaved) {
    if (s->holderOwner != 0) {
      holder = MemberHolder(s, frame);
      if (holder == nullptr) return false;
    }
  }
  if (holder->kind != kKindArray || holder->pArray == nullptr) return false;
  RefDynamicArrayOfRValue* array = holder->pArray;
  // Any index up to the length: the one at the length appends.
  const auto length = static_cast<uint32_t>(array->length);
  int32_t index;
  if (!ElementIndexBelow<kIndex>(s, sp, slots, length + 1, &index, saved)) return false;
  // One test for the common array: unshared and mutable; anything else as the general store
  // decides whether it writes it as it is.
  if (array->refs != 1 || array->arrayFlags != 0) [[unlikely]] {
    const bool writable = (array->arrayFlags & kArrayFlagImmutable) == 0 &&
                          !(g_ArrayCopyOnWrite && array->owner != g_CurrentArrayOwner &&
                            array->refs != 1);
    if (!writable) return false;
  }
  RValue value;
  if (!PlainValueOf(s->left, sp, slots, &value)) return false;
  if (static_cast<uint32_t>(index) < length) [[likely]] {
    if (!VM_IsPlainKind(array->items[index].kind)) return false;
  } else if (index >= array->capacity) {
    return false;
  } else {
    array->length = index + 1;
  }
  ClearIndexError();
  RefArray_SetOwner(array);
  std::memcpy(static_cast<void*>(&array->items[index]), &value, 16);
  return true;
}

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

// The object whose member a member step of owner 'kOp' accesses: self, other, or the struct or
// instance the target operand 'o' holds or names by its id. Null when the general access must
// decide.
template <int kOp>
KR_STEP_INLINE QBObjectBase* MemberOwner(const VMRegOperand& o, const uint8_t* sp,
                                         const RValue* slots, const VMFrame* frame) {
  if constexpr (kOp == kVMRegMemberSelf) return frame->self;
  if constexpr (kOp == kVMRegMemberOther) return frame->other;
  // The operand is read where it lies, but for a stack item.
  const RValue* target;
  RValue item;
  if (o.source == VMRegSource::kLocal) [[likely]] {
    target = &slots[o.at];
  } else if (o.source == VMRegSource::kTemp) {
    // A stack item may lie off a value's alignment: it is read through a copy.
    std::memcpy(static_cast<void*>(&item), sp + o.at, 16);
    target = &item;
  } else if (o.source == VMRegSource::kArgument) {
    target = VM_ArgumentAt(o.i);
    if (target == nullptr) return nullptr;
  } else {
    return nullptr;
  }
  return VMWorld_ObjectOfValue(*target);
}

// What HintedMemberCell answers, for a read, where the general access decides: an unset value,
// which no read's fast case takes, so a hit needs no null test.
constexpr RValue kNoOwnCell = {{0.0}, 0, kKindUnset};

// The entry of 'map' holding the step's member, kept as the step's hint: its cell, or 'none'.
[[gnu::noinline]] RValue* RefillMemberEntry(uint32_t* hint, uint32_t memberId,
                                            const CObjectVarMap* map, RValue* none) {
  const auto id = static_cast<int32_t>(memberId);
  const int32_t entry = map->EntryOf(id);
  if (entry < 0) return none;
  *hint = static_cast<uint32_t>(entry);
  return map->FindAtEntry(*hint, id);
}

// The own map cell of member 'id' of 'object' (an id above kVMBuiltinIdLimit: never a built-in
// variable, never 0, so an entry with that id is live and holds a cell): the entry 'hint' names
// when it still holds the id, else the one found now (kept as the hint). Null, or with
// 'kForRead' kNoOwnCell (never written), where the general access decides: no object, one
// keeping dense slots, or no such cell of its own. 'kRefill' false: a miss answers as no cell
// does, leaving the refill to a general path, so a caller whose fast case makes no call keeps
// no registers for one.
template <bool kForRead, bool kRefill = true>
KR_STEP_INLINE RValue* HintedCell(uint32_t* hint, uint32_t id, const QBObjectBase* object) {
  RValue* none = kForRead ? const_cast<RValue*>(&kNoOwnCell) : nullptr;
  if (object == nullptr || object->slots != nullptr) return none;
  const CObjectVarMap* map = object->varMap;
  if (map == nullptr) return none;
  const CObjectVarMap::Entry* entry = map->EntryAt(*hint);
  if (entry == nullptr || entry->id != static_cast<int32_t>(id)) [[unlikely]] {
    return kRefill ? RefillMemberEntry(hint, id, map, none) : none;
  }
  return entry->cell;
}
// HintedCell of a step's own hint, spelled out: the run loop's member forms inline it, and
// reading the hint through the step rather than a pointer keeps them cheaper (four instructions
// a pass of the probe's "members").
template <bool kForRead>
KR_STEP_INLINE RValue* HintedMemberCell(const VMRegStep* s, const QBObjectBase* object) {
  RValue* none = kForRead ? const_cast<RValue*>(&kNoOwnCell) : nullptr;
  if (object == nullptr || object->slots != nullptr) return none;
  const CObjectVarMap* map = object->varMap;
  if (map == nullptr) return none;
  const CObjectVarMap::Entry* entry = map->EntryAt(s->memberEntry);
  if (entry == nullptr || entry->id != static_cast<int32_t>(s->memberId)) [[unlikely]] {
    return RefillMemberEntry(&s->memberEntry, s->memberId, map, none);
  }
  return entry->cell;
}

// ---- Arithmetic reading a global or a member of a local's struct in its cell ----

// The number an operand holds: a global (VMRegSource::kGlobal) or a member of the struct a local
// holds (kMember) read in its cell as its push reads it, 'clears' set where that push clears the
// index-error record; any other source as Fetch reads it. False where the push must decide: an
// unset or non-number value, no such cell, a local holding neither a struct nor an instance's id.
KR_STEP_INLINE bool PlacedFetch(const VMRegOperand& o, const uint8_t* sp, const RValue* slots,
                                bool* clears, Number* n) {
  if (o.source == VMRegSource::kGlobal) {
    const RValue* cell = GlobalCell(static_cast<uint32_t>(o.at));
    *clears |= o.i != 0;
    return cell != nullptr && ValueNumber(cell, n);
  }
  if (o.source == VMRegSource::kMember) {
    const auto id = static_cast<uint32_t>(o.i);
    *clears = true;
    if (slots[o.at].kind == kKindObject) {
      return ValueNumber(HintedCell<true>(&o.hint, id, slots[o.at].pObj), n);
    }
    // An instance the local names by its id: its own cell, as the member read finds it.
    QBObjectBase* object = VMWorld_ObjectOfValue(slots[o.at]);
    if (object == nullptr || VM_IsBuiltinMember(object, id)) return false;
    const RValue* cell = object->slots != nullptr && id < object->slotCount
                             ? &object->slots[id]
                             : HintedCell<true>(&o.hint, id, object);
    return ValueNumber(cell, n);
  }
  return Fetch(o, sp, slots, n);
}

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

// Whether a member step reads through HintedMemberCell: a struct member of what a local holds.
bool ReadsLocalMember(const VMRegStep& s) {
  return s.op == kVMRegMemberTarget && s.right.source == VMRegSource::kLocal &&
         s.memberId > kVMBuiltinIdLimit;
}

// A member read of owner 'kOp': a plain value where the instruction's cache points (refilled on
// a miss), or a built-in instance variable kept in a float field of the instance (self, other or
// the one a target names), as the cached handler reads it, written where the step's tail puts
// it. False when the general read must decide (nothing is changed then).
template <int kOp>
KR_STEP_INLINE bool MemberReadFast(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                   VMFrame* frame, RValue** cellRead) {
  if constexpr (kOp == kVMRegMemberGlobal) {
    // Straight from the cell to where the value goes.
    const RValue* cell = GlobalCell(s->memberId);
    if (cell == nullptr || !IsSetPlainKind(cell->kind)) return false;
    const bool cleared = VM_WordOpcode(s->word) == kOpPush;  // pushglobal leaves the record
    if (s->tail == VMRegTail::kLocal) {
      if (!VM_IsPlainKind(slots[s->destination].kind)) return false;
      if (cleared) ClearIndexError();
      slots[s->destination] = *cell;
    } else {
      if (cleared) ClearIndexError();
      std::memcpy(sp + s->resultAt, static_cast<const void*>(cell), 16);
    }
    return true;
  }
  constexpr bool kOfSelf = kOp == kVMRegMemberSelf || kOp == kVMRegMemberOther;
  RValue value;
  if (s->tail == VMRegTail::kStack) [[likely]] {
    // The tail tested once: a struct or method value may go onto the stack.
    QBObjectBase* object = MemberOwner<kOp>(s->right, sp, slots, frame);
    if (object == nullptr) return false;
    VMAccessCache* cache = s->cache;
    const bool read =
        kOfSelf ? VM_CachedMemberRead<true, true>(object, s->memberId, cache, &value, cellRead)
                : VM_CachedMemberRead<true, true, true>(object, s->memberId, cache, &value,
                                                        cellRead);
    if (!read) return false;
    std::memcpy(sp + s->resultAt, &value, 16);
    return true;
  }
  if (!VM_IsPlainKind(slots[s->destination].kind)) return false;
  QBObjectBase* object = MemberOwner<kOp>(s->right, sp, slots, frame);
  if (object == nullptr) return false;
  VMAccessCache* cache = s->cache;
  const bool read =
      kOfSelf ? VM_CachedMemberRead<true, true>(object, s->memberId, cache, &value, cellRead)
              : VM_CachedMemberRead<true, true>(object, s->memberId, cache, &value, cellRead);
  if (!read) return false;
  slots[s->destination] = value;
  return true;
}

// Whether a local holding 'local' takes the held value 'value' in place: a string over a plain
// value or a string, an array or a struct over a plain value, an array or a struct.
bool LocalTakesHeld(const RValue& local, const RValue& value) {
  if (value.Kind() == kKindString) {
    return VM_IsPlainKind(local.kind) || local.Kind() == kKindString;
  }
  return VM_LocalTakesObject(local, value);
}

// A member read step of owner 'kOp' whose member holds a string, an array or a struct (not a
// property, which is read through its getter), run whole: the value is copied as the general
// read copies it (a reference taken, the holder on top of the context stack named to the
// barrier) where the step's tail puts it. The stack pointer after the step, or null where the
// general read must decide (nothing is changed then).
template <int kOp>
uint8_t* HeldMemberRead(const VMRegStep* s, uint8_t* sp, RValue* slots, uint32_t slotCount,
                        VMFrame* frame) {
  const RValue* cell;
  if constexpr (kOp == kVMRegMemberGlobal) {
    cell = GlobalCell(s->memberId);
  } else {
    if (s->right.source == VMRegSource::kLocal &&
        static_cast<uint32_t>(s->right.at) >= slotCount) {
      return nullptr;
    }
    QBObjectBase* object = MemberOwner<kOp>(s->right, sp, slots, frame);
    if (object == nullptr || VM_IsBuiltinMember(object, s->memberId)) return nullptr;
    cell = VM_CachedOwnCell<true>(object, s->memberId, s->cache);
  }
  if (cell == nullptr) return nullptr;
  const uint32_t kind = cell->Kind();
  if (kind != kKindString && kind != kKindArray &&
      (kind != kKindObject ||
       (cell->pObj != nullptr && cell->pObj->objectKind == kObjectKindProperty))) {
    return nullptr;
  }
  uint8_t* at = sp + s->resultAt;
  RValue* local = nullptr;
  if (s->tail == VMRegTail::kLocal) {
    if (static_cast<uint32_t>(s->destination) >= slotCount) return nullptr;
    local = &slots[s->destination];
    if (!LocalTakesHeld(*local, *cell)) return nullptr;
  }
  if (at < frame->stack + kVMStackReserve) return nullptr;
  VM_PushHeldLocal(cell, at + 16);
  if (VM_WordOpcode(s->word) == kOpPush) ClearIndexError();  // pushglobal leaves the record
  if (local == nullptr) return sp + s->exitDelta;
  // The local takes the copy's reference, as the store after the read does.
  if (!VM_StoreLocalInPlace(local, at, frame->locals)) VM_StoreStringLocal(local, at);
  return at + 16;
}

// A copy step's value that holds a string, or an array or a struct read from a local, over a
// local that takes it in place, copied as its push and the local store would leave it: the local
// takes a reference of its own and lets go of what it held. False where the instructions must
// run (nothing is changed then).
[[gnu::noinline]] bool CopyHeldToLocal(const VMRegStep* s, RValue* slots, VMFrame* frame) {
  const RValue* from = s->right.source == VMRegSource::kLocal    ? &slots[s->right.at]
                       : s->right.source == VMRegSource::kArgument ? VM_ArgumentAt(s->right.i)
                                                                   : nullptr;
  if (from == nullptr) return false;
  RValue* local = &slots[s->destination];
  if (from->kind == kKindString) {
    if (!VM_IsPlainKind(local->kind) && local->kind != kKindString) return false;
    if (local->kind == kKindString && local->pRefString == from->pRefString) {
      // The local holds the value's own record: the reference the push would take, the store
      // lets go of again.
      ClearIndexError();
      std::memcpy(static_cast<void*>(local), from, 16);
      return true;
    }
    if (from->pRefString != nullptr) ++from->pRefString->refs;
    return VM_MoveStringToLocal(local, *from);
  }
  if (!VM_LocalTakesObject(*local, *from)) return false;
  // The push's copy, made where the store takes it from.
  alignas(RValue) uint8_t item[16];
  if (s->op == kCopyOfPushL) {
    VM_PushHeldLocal(from, item + 16);
  } else if (s->right.source == VMRegSource::kLocal) {
    // push.v's general read of a local without index: a counted copy that stamps an array's
    // owner; it names no holder to the barrier (a property object never comes here).
    std::memcpy(item, from, 16);
    if (from->Kind() == kKindArray && from->pArray != nullptr) {
      RefArray_AddRef(from->pArray);
      RefArray_SetOwner(from->pArray);
    }
  } else {
    return false;
  }
  VM_StoreObjectLocal(local, item, frame->locals);
  return true;
}

// A copy step: a plain value over a local holding a plain value is its 16 bytes, as the push
// and the local store leave it; anything else out of line.
KR_STEP_INLINE bool CopyStep(const VMRegStep* s, uint8_t* sp, RValue* slots, VMFrame* frame) {
  RValue* local = &slots[s->destination];
  RValue v;
  if (VM_IsPlainKind(local->kind) && PlainValueOf(s->right, sp, slots, &v)) [[likely]] {
    ClearIndexError();
    std::memcpy(static_cast<void*>(local), &v, 16);
    return true;
  }
  return CopyHeldToLocal(s, slots, frame);
}

// Releases the value item at 'at' as the general pop releases it: false (nothing done) for an
// unset value, whose pop reports an error. Out of line: only items holding something come here.
[[gnu::noinline]] bool DropHeldItem(const uint8_t* at) {
  RValue v;
  std::memcpy(static_cast<void*>(&v), at, 16);
  if ((v.kind & kKindMask) == kKindUnset) return false;
  if ((v.kind & kKindMask) == kKindString) {  // the common case, without the kind's switch
    if (v.pRefString != nullptr) RefString_Release(v.pRefString);
    return true;
  }
  RValue_Release(&v);
  return true;
}

// A member store of owner 'kOp': a plain value over a plain cell where the cache points (a
// global's cell keeps its flags, as the global store keeps them). False when the general store
// must decide (nothing is changed then).
template <int kOp>
KR_STEP_INLINE bool MemberStoreFast(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                    VMFrame* frame) {
  constexpr bool kValueFirst = kOp != kVMRegMemberTarget;
  RValue value;
  if (!PlainValueOf(kValueFirst ? s->right : s->left, sp, slots, &value)) return false;
  if constexpr (kOp == kVMRegMemberGlobal) {
    RValue* cell = GlobalCell(s->memberId);
    if (cell == nullptr || !IsSetPlainKind(cell->kind)) return false;
    ClearIndexError();
    cell->v64 = value.v64;
    cell->kind = value.kind;
    return true;
  } else {
    QBObjectBase* object = MemberOwner<kOp>(kValueFirst ? s->left : s->right, sp, slots, frame);
    if (object == nullptr) return false;
    VMAccessCache* cache = s->cache;
    constexpr bool kOfSelf = kOp == kVMRegMemberSelf || kOp == kVMRegMemberOther;
    return VM_CachedMemberWrite<true, kOfSelf>(object, s->memberId, cache, value) ==
           VMMemberWrite::kDone;
  }
}

// Moves 'self' to x, y as its x and y setters do; true (the built-in update's answer, so that
// it ends in this call).
[[gnu::noinline]] bool MoveInstance(CInstance* self, float x, float y) {
  g_VMWorldHooks.setPosition(self, x, y);
  return true;
}

// Whether the mark a built-in variable's store found in its cache is one of a setter that only
// stores a float field or moves the instance.
bool IsPlainSetterMark(int32_t mark) {
  return mark == kCacheBuiltinField || mark == kCacheBuiltinPositionX ||
         mark == kCacheBuiltinPositionY;
}

// Stores 'value' as the setter of 'mark' (IsPlainSetterMark) does on 'self': in single precision
// into the field at 'offset', or by moving the instance; clears the index-error record as the
// store does. True, so that a built-in step's helper ends in this (a tail call to the move).
[[gnu::always_inline]] inline bool StoreByPlainSetter(CInstance* self, int32_t mark,
                                                      int32_t offset, double value) {
  ClearIndexError();
  const auto f = static_cast<float>(value);
  if (mark == kCacheBuiltinField) {
    std::memcpy(reinterpret_cast<uint8_t*>(self) + offset, &f, 4);
    return true;
  }
  const bool isX = mark == kCacheBuiltinPositionX;
  return MoveInstance(self, isX ? f : self->x, isX ? self->y : f);
}

// The object whose member a member update 's' (see ChooseMemberUpdate) updates: self, other or
// what the target local holds or names by its id; null when that is neither.
KR_STEP_INLINE QBObjectBase* UpdatedObject(const VMRegStep* s, const RValue* slots,
                                           const VMFrame* frame) {
  if (s->op != kVMRegMemberTarget) return s->op == kVMRegMemberSelf ? frame->self : frame->other;
  return VMWorld_ObjectOfValue(slots[s->right.at]);
}

// The own cell of the member a member update 's' (see ChooseMemberUpdate) updates, found through
// the step's hint for a local's struct, else through the read's cache (no refill: a miss is the
// read's own form); null for a built-in instance variable or where there is none. The target of
// a member update, compare or latch bound is a local.
KR_STEP_INLINE RValue* UpdatedMemberCell(const VMRegStep* s, const RValue* slots,
                                         const VMFrame* frame) {
  QBObjectBase* object;
  if (s->op == kVMRegMemberTarget) {
    const RValue& owner = slots[s->right.at];
    if (owner.kind != kKindObject) {
      object = VMWorld_InstanceOfIdValue(owner);
    } else {
      object = owner.pObj;
      if (s->memberId > kVMBuiltinIdLimit) [[likely]] {
        if (RValue* cell = HintedMemberCell<false>(s, object)) return cell;
      }
    }
  } else {
    object = s->op == kVMRegMemberSelf ? frame->self : frame->other;
  }
  if (object == nullptr || VM_IsBuiltinMember(object, s->memberId)) return nullptr;
  return VM_CachedOwnCell<false>(object, s->memberId, s->cache);
}

// The cell whose value a latch's bound read 'r' (see ReadsLatchBound) would push when that is a
// real: the global's dense slot, or the object's own cell (UpdatedMemberCell; self's through
// the read's cache, no refill: a miss is the read's own form). Null when the read must run as its own form (nothing is
// changed then). The index-error record the read would clear is clear already: the latch's
// update cleared it just before.
KR_STEP_INLINE const RValue* LatchBoundCell(const VMRegStep* r, const RValue* slots,
                                            const VMFrame* frame) {
  const RValue* cell;
  if (r->op == kVMRegMemberSelf) {
    // The frequent owner, ahead of UpdatedMemberCell's tests.
    QBObjectBase* object = frame->self;
    if (object == nullptr || VM_IsBuiltinMember(object, r->memberId)) return nullptr;
    cell = VM_CachedOwnCell<false>(object, r->memberId, r->cache);
  } else if (r->op == kVMRegMemberGlobal) {
    cell = GlobalCell(r->memberId);
  } else {
    cell = UpdatedMemberCell(r, slots, frame);
  }
  return cell != nullptr && cell->kind == kKindReal ? cell : nullptr;
}

// A member compare 'r' (see ChooseMemberCompare): whether the comparison after the read takes
// its branch, the member's real read in its cell (LatchBoundCell) and the other operand where it
// lies; -1 where the read must run as its own form (nothing is changed then). The read clears
// the index-error record, as a member's read does (a global's: but through pushglobal).
template <VMRegSource kOther>
KR_STEP_INLINE int MemberCompareTaken(const VMRegStep* r, const RValue* slots,
                                      const VMFrame* frame) {
  const RValue* cell = LatchBoundCell(r, slots, frame);
  if (cell == nullptr) return -1;
  const VMRegStep* c = r + 1;
  const bool memberLeft = c->left.source == VMRegSource::kTemp;
  double other;
  uint32_t unusedFlags;
  if (!RealOf<kOther>(memberLeft ? c->right : c->left, nullptr, slots, &other,
                                    &unusedFlags)) {
    return -1;
  }
  const double d = memberLeft ? cell->val - other : other - cell->val;
  if (std::isnan(d)) return -1;
  if (r->op != kVMRegMemberGlobal || VM_WordOpcode(r->word) == kOpPush) ClearIndexError();
  return (c->truthMask >> DifferenceBand(d, g_MathEpsilon)) & 1;
}

// A member update (see ChooseMemberUpdate) of a built-in instance variable, run as its three
// steps would run it: the read's getter only reads a float field, the store's setter only stores
// a float field or moves the instance, and the arithmetic's other operand is a constant or a real
// local. Then the result is stored in single precision, or the instance moved, as the store's
// setter does. False when the steps must run one by one (nothing is changed then): among others
// before the read's and the store's caches hold their accessors' marks, which running the steps
// one by one puts there. The marks checked imply the accessors exist: a cache holds a mark for
// the accessor it names.
[[gnu::noinline]] bool BuiltinUpdate(const VMRegStep* s, const RValue* slots, VMFrame* frame) {
  QBObjectBase* object = UpdatedObject(s, slots, frame);
  const uint32_t id = s->memberId;
  if (object == nullptr || !VM_IsBuiltinMember(object, id)) return false;
  auto* self = static_cast<CInstance*>(object);
  const BuiltinVariableEntry& e = g_BuiltinVariables[id];
  VMAccessCache* caches = frame->buffer->accessCaches;
  VMAccessCache* readCache = &caches[s->access];
  VMAccessCache* storeCache = &caches[s[2].access];
  if (VM_BuiltinAccessMark<false>(self, e.getter, nullptr, readCache) != kCacheBuiltinField ||
      e.setter == nullptr) {
    return false;
  }
  const int32_t mark = VM_BuiltinAccessMark<false>(self, nullptr, e.setter, storeCache);
  if (!IsPlainSetterMark(mark)) return false;
  float read;
  std::memcpy(&read, reinterpret_cast<const uint8_t*>(self) + readCache->a, 4);
  double updated;
  uint32_t flags;
  if (!UpdateOfRead(s + 1, slots, read, &updated, &flags)) return false;
  return StoreByPlainSetter(self, mark, storeCache->a, updated);  // clears as the read does too
}

// The store 'b' + 1 of the real result of binary step 'b' into a built-in instance variable of
// self or other whose setter only stores a float field or moves the instance, run as the two
// steps would run it: two real items added, subtracted, multiplied or divided, the result
// stored in single precision or the instance moved. False when the steps must run one by one
// (nothing is changed then), among others before the store's cache holds its setter's mark.
[[gnu::noinline]] bool BuiltinStoreOfBinary(const VMRegStep* b, const uint8_t* sp,
                                            VMFrame* frame) {
  const VMRegStep* store = b + 1;
  QBObjectBase* object = store->op == kVMRegMemberSelf ? frame->self : frame->other;
  const uint32_t id = store->memberId;
  if (object == nullptr || !VM_IsBuiltinMember(object, id)) return false;
  auto* self = static_cast<CInstance*>(object);
  const BuiltinVariableSetter setter = g_BuiltinVariables[id].setter;
  if (setter == nullptr) return false;
  VMAccessCache* cache = store->cache;
  const int32_t mark = VM_BuiltinAccessMark<false>(self, nullptr, setter, cache);
  if (!IsPlainSetterMark(mark)) return false;
  uint32_t leftKind, rightKind;
  std::memcpy(&leftKind, sp + b->left.at + offsetof(RValue, kind), 4);
  std::memcpy(&rightKind, sp + b->right.at + offsetof(RValue, kind), 4);
  if (leftKind != kKindReal || rightKind != kKindReal) return false;
  double l, r;
  std::memcpy(&l, sp + b->left.at, 8);
  std::memcpy(&r, sp + b->right.at, 8);
  return StoreByPlainSetter(self, mark, cache->a, UpdateArithmetic(b->op, l, r));
}

constexpr uint16_t kFormJump = 0;
constexpr uint16_t kFormConv = 1;
constexpr uint16_t kFormBinary = 2;
constexpr uint16_t kFormCompare = 3;
constexpr uint16_t kFormElement = 4;
constexpr uint16_t kFormDrop = 5;
constexpr uint16_t kFormPlain = 6;
constexpr uint16_t kFormBranch = 7;
constexpr uint16_t kFormConvToInt = 8;  // + source class 1-3: a real value truncated to an int32
constexpr uint16_t kFormPushLocal = 11;
constexpr uint16_t kFormPushArgument = 12;
constexpr uint16_t kFormPushConstant = 13;
constexpr uint16_t kFormStore = 14;
constexpr uint16_t kFormElementStore = 15;
constexpr uint16_t kFormGuard = 16;  // checks the stack's bounds and waiting reads, then 'inner'
constexpr uint16_t kFormExit = 17;   // no step: hands instruction 'first' to the loop
constexpr uint16_t kFormRoom = 18;   // checks the room its stretch needs, then 'inner'
constexpr uint16_t kFormMemberRead = 19;   // + the owner (VMRegMember)
constexpr uint16_t kFormMemberStore = 24;  // + the owner
constexpr uint16_t kFormElementRead = 28;   // + the index class 1-3 (kFormElement: class 0)
constexpr uint16_t kFormElementWrite = 31;  // + the index class 1-3 (kFormElementStore: class 0)
constexpr uint16_t kFormWaitLocal = 35;  // checks its room and one waiting local, then 'inner'
constexpr uint16_t kFormPushString = 36;
constexpr uint16_t kFormCallScript = 37;   // a plain step of call.i: the plain script call inline
constexpr uint16_t kFormReturnValue = 38;  // a plain step of ret.v: the plain return inline
constexpr uint16_t kFormCallMethod = 39;  // a plain step of callv.v: the plain method call inline
constexpr uint16_t kFormExitScript = 40;  // a plain step of exit.i: the plain return inline
constexpr uint16_t kFormCallInPlace = 41;  // a plain step of a built-in call with an in-place body
constexpr uint16_t kFormBinaryFast = 42;
// The operations of the specialised binary forms, by their number in the form.
constexpr BinOp kFastOps[8] = {BinOp::kAdd, BinOp::kSub, BinOp::kMul, BinOp::kDiv,
                               BinOp::kMod, BinOp::kAnd, BinOp::kOr,  BinOp::kXor};
constexpr int kFastOpCount = 8;
constexpr uint16_t BinaryForm(int left, int right, int op, int tail) {
  return static_cast<uint16_t>(kFormBinaryFast + ((left * 4 + right) * kFastOpCount + op) * 3 + tail);
}
// Comparisons: one form per (left, right) leaving the truth on the stack, then one per
// (left, right) branching on it.
constexpr uint16_t kFormCompareFast = BinaryForm(3, 3, kFastOpCount - 1, 2) + 1;
constexpr uint16_t CompareForm(int left, int right, bool branches) {
  return static_cast<uint16_t>(kFormCompareFast + (branches ? 16 : 0) + left * 4 + right);
}
// A loop's latch: a local updated in place by a constant, then the comparison that branches on
// it against a constant or a local, run as one step (see ChooseLatch).
constexpr uint16_t kFormLatch = CompareForm(3, 3, true) + 1;
// A chain of comparisons of one value item against constants that each branch when equal (a
// switch's cases), run as one step (see ChooseCaseChain).
constexpr uint16_t kFormCaseChain = kFormLatch + 1;
// An element store whose index is the one an element read before it in the block found.
constexpr uint16_t kFormElementStoreSaved = kFormCaseChain + 1;
// A member store that writes the cell its paired member read found (see PairMemberUpdates).
constexpr uint16_t kFormMemberStorePaired = kFormElementStoreSaved + 1;
// Element and member reads that keep their index or cell for a store paired with them.
constexpr uint16_t kFormElementReadKeep = kFormMemberStorePaired + 1;  // + the index class 0-3
constexpr uint16_t kFormMemberReadKeep = kFormElementReadKeep + 4;     // + the owner
// A read has no value-first owner: those forms read a member of the struct a local holds onto
// the stack through the step's own entry hint (see ChooseLocalMemberRead).
constexpr uint16_t kFormMemberReadLocal = kFormMemberRead + kVMRegMemberTargetValueFirst;
constexpr uint16_t kFormMemberReadKeepLocal = kFormMemberReadKeep + kVMRegMemberTargetValueFirst;
// A global's read, arithmetic on it and its store back, run as one step (see ChooseGlobalUpdate).
constexpr uint16_t kFormGlobalUpdate = kFormMemberReadKeep + 5;
// A member's read, arithmetic on it and the store paired with the read, run as one step (see
// ChooseMemberUpdate).
constexpr uint16_t kFormMemberUpdate = kFormGlobalUpdate + 1;
// Arithmetic on two stack items, one of them a global's or member's value, and the store of the
// result into that variable, run as one step (see ChooseUpdateByItem).
constexpr uint16_t kFormUpdateByItem = kFormMemberUpdate + 1;
constexpr uint16_t kFormUpdateByItemGlobal = kFormUpdateByItem + 1;  // the same into a global
// A member update of a built-in instance variable's float field or position, run as one step
// (see ChooseBuiltinUpdate).
constexpr uint16_t kFormBuiltinUpdate = kFormUpdateByItemGlobal + 1;
// Arithmetic on two stack items and the store of the result into a built-in instance variable of
// self or other, run as one step (see ChooseBuiltinStore).
constexpr uint16_t kFormBuiltinStore = kFormBuiltinUpdate + 1;
// A built-in call reading its one argument where it lies (VMRegKind::kCallRead).
constexpr uint16_t kFormCallRead = kFormBuiltinStore + 1;
// A read of a method onto the stack straight before the callv.v that calls it, run as one step
// where the call is a plain one (see ChooseMemberCall).
constexpr uint16_t kFormMemberCall = kFormCallRead + 1;
// A binary step of an operation without forms of its own in the run loop, specialised as those
// forms are and run out of line (see ChooseForm).
constexpr uint16_t kFormBinaryOutOfLine = kFormMemberCall + 1;
// A count kept as an int32 stack item, stepped by a constant, copied, made a truth and branched
// on, run as one step (see ChooseCountLatch).
constexpr uint16_t kFormCountLatch = kFormBinaryOutOfLine + 1;
// A plain step of pushenv or popenv (but the break-out form): the with's entry or end inline.
constexpr uint16_t kFormScope = kFormCountLatch + 1;
// A loop's latch whose bound is a global's or a member's value, or a built-in call's result,
// pushed just before the comparison, run as one step with that read and the comparison (see
// ReadsLatchBound).
constexpr uint16_t kFormLatchRead = kFormScope + 1;
// neg or not of a number (VMRegKind::kUnary).
constexpr uint16_t kFormUnary = kFormLatchRead + 1;
// The same of a real value read from source class 1-3, specialised by source, operation and
// tail and run out of line (VMRegStep::outOfLine); any other operand goes on to kFormUnary.
constexpr uint16_t kFormUnaryOutOfLine = kFormUnary + 1;
// A member read or store whose owner is held (VMRegSource::kHeld), run out of line (see
// HeldOwnerStep).
constexpr uint16_t kFormHeldOwner = kFormUnaryOutOfLine + 1;
// A plain popenv (but the break-out form) whose record may be a one-target with's: that record
// dropped, self and other back, inline; any other record goes on to kFormScope.
constexpr uint16_t kFormLeaveWith = kFormHeldOwner + 1;
// A with's entry whose target waits in local slot 'readAt' (VMRegKind::kEnterWith, the value
// forms 0 and 2): a struct or instance held, or the instance an id names found through the
// step's cache (never filled by the struct form, whose numbers are errors), entered inline;
// anything else goes on to kFormScope.
constexpr uint16_t kFormEnterWithLocal = kFormLeaveWith + 1;
// A comparison with a string operand (a constant read in the string table, or a string item):
// two strings compared out of line (CompareStringStep); anything else by its instructions. The
// general comparison goes on here too before it gives up, for two values holding strings.
constexpr uint16_t kFormCompareString = kFormEnterWithLocal + 1;
// A member's read onto the stack and the comparison after it that branches on that value against
// a constant, a local or an argument, run as one step (see ChooseMemberCompare): + the other
// operand's source class 0-2.
constexpr uint16_t kFormMemberCompare = kFormCompareString + 1;
// A value that waits copied into a local (VMRegKind::kCopy): a plain value over a plain one
// inline, a string, an array or a struct out of line (CopyHeldToLocal).
constexpr uint16_t kFormCopy = kFormMemberCompare + 3;
// A conversion of a number to a truth (conv to a bool, with the not.b after it if any) that
// leaves it on the stack, branches on it or stores it into a local (see TruthOf).
constexpr uint16_t kFormTruth = kFormCopy + 1;
// A chain of comparisons of one value item against string constants whose texts the steps keep,
// each branching on its answer (a switch's cases), run as one step out of line (see
// ChooseCaseChain, StringCaseChain).
constexpr uint16_t kFormStringCaseChain = kFormTruth + 1;
// Arithmetic with an operand read in its cell (a global, a member of a local's struct), or whose
// result a local keeps too (VMRegStep::keepsInLocal), run out of line (VMRegStep::outOfLine).
constexpr uint16_t kFormPlaced = kFormStringCaseChain + 1;
// A local updated by a constant whose old value a waiting read takes (z++, z--: a saving step
// of VMRegStep::savedAt), run in the loop; anything but a real goes on to the placed form.
constexpr uint16_t kFormSavingUpdate = kFormPlaced + 1;
// A with's entry over self or other by kind (VMRegKind::kEnterWith, the kind form 1): the
// one-target record and the new self inline; too little room goes on to kFormScope.
constexpr uint16_t kFormEnterWithKind = kFormSavingUpdate + 1;
// A with's entry over a constant object index (VMRegKind::kEnterWith, the kind form): its
// instance list walked into a buffer; one target enters inline, any other count through
// VM_EnterWithTargets; too little room goes on to kFormScope.
constexpr uint16_t kFormEnterWithObject = kFormEnterWithKind + 1;

// The strcmp sign of the texts of two string records ("" for none): where both headers know
// their lengths (measured here once), texts of two lengths differ for == and !=, and others
// compare up to the shorter one's terminator.
[[gnu::noinline]] int CompareRecordTexts(int kind, const RefString* l, const RefString* r) {
  if (RefString_Info(l) == nullptr || RefString_Info(r) == nullptr) {
    return TruthOfSign(kind, std::strcmp(l != nullptr && l->text != nullptr ? l->text : "",
                                          r != nullptr && r->text != nullptr ? r->text : ""));
  }
  const int32_t lb = RefString_TextBytes(l);
  const int32_t rb = RefString_TextBytes(r);
  if (lb != rb && (kind == kCmpEqual || kind == kCmpNotEqual)) return kind == kCmpNotEqual;
  const auto shorter = static_cast<size_t>(std::min(lb, rb));
  return TruthOfSign(kind, std::memcmp(l->text, r->text, shorter + 1));
}

// Two locals holding strings compared as CompareStringsGenerally compares them (by strcmp's
// sign): one record is equal to itself without a look at its text, and two whose headers know
// the same length below eight compare as words of their bytes up to the terminator; others go
// on to CompareRecordTexts. -1 where either holds no string.
KR_STEP_INLINE int CompareStringLocals(const VMRegStep* s, const RValue* slots) {
  const RValue& a = slots[s->left.at];
  const RValue& b = slots[s->right.at];
  if (a.kind != kKindString || b.kind != kKindString) return -1;
  const RefString* l = a.pRefString;
  const RefString* r = b.pRefString;
  if (l == r) return TruthOfSign(s->op, 0);
  const RefStringInfo* li = RefString_Info(l);
  const RefStringInfo* ri = RefString_Info(r);
  // A length the header measured lies within the block.
  if (li != nullptr && ri != nullptr && li->bytes == ri->bytes &&
      static_cast<uint32_t>(li->bytes) < 8) {
    return TruthOfSign(s->op, OrderOfTextWords(TextWordUpTo(l->text, li->bytes),
                                               TextWordUpTo(r->text, li->bytes)));
  }
  return CompareRecordTexts(s->op, l, r);
}

// CompareStringStep of a comparison without a string constant, which has number forms too. Its
// operands' kinds decide its form for the passes after: a step with a number form of its own
// that compared two strings goes straight to the string form from then on, and back to the
// number form the first time its operands hold no strings (that pass runs its instructions).
[[gnu::noinline]] int CompareStringsDeciding(const VMRegStep* s, const uint8_t* sp,
                                             const RValue* slots) {
  int answer;
  if (s->left.source == VMRegSource::kLocal && s->right.source == VMRegSource::kLocal) {
    answer = CompareStringLocals(s, slots);
    if (answer >= 0 && s->form == kFormCompareString) return answer;  // decided before
  } else {
    answer = CompareStringStep<0>(s, sp, slots);
  }
  // A step that checks something first keeps its form.
  auto* step = const_cast<VMRegStep*>(s);  // the steps live in their buffer's own list
  if (answer >= 0) {
    const bool numberForm = s->form == kFormCompare ||
                            (s->form >= kFormCompareFast && s->form < kFormLatch);
    if (numberForm && s->form == s->inner) step->form = kFormCompareString;
  } else if (s->form == kFormCompareString && s->inner != kFormCompareString) {
    step->form = s->inner;
  }
  return answer;
}

// HeldMemberRead for the step's owner, for a step that is a member read and no more.
uint8_t* HeldMemberStep(const VMRegStep* s, uint8_t* sp, VMFrame* frame) {
  if (s->form != kFormMemberRead + s->op && s->form != kFormMemberReadKeep + s->op &&
      s->form != kFormMemberReadLocal && s->form != kFormMemberReadKeepLocal) {
    return nullptr;
  }
  QBObjectBase* locals = frame->locals;
  RValue* slots = locals != nullptr ? locals->slots : nullptr;
  const uint32_t slotCount = slots != nullptr ? locals->slotCount : 0;
  switch (s->op) {
    case kVMRegMemberTarget:
      return HeldMemberRead<kVMRegMemberTarget>(s, sp, slots, slotCount, frame);
    case kVMRegMemberSelf:
      return HeldMemberRead<kVMRegMemberSelf>(s, sp, slots, slotCount, frame);
    case kVMRegMemberOther:
      return HeldMemberRead<kVMRegMemberOther>(s, sp, slots, slotCount, frame);
    case kVMRegMemberGlobal:
      return HeldMemberRead<kVMRegMemberGlobal>(s, sp, slots, slotCount, frame);
    default:
      return nullptr;
  }
}

// The struct or instance the held owner 'o' of holder 'kHolder' names (VMRegSource::kHeld): the
// value of self's or other's member found through its read's cache, of the global object's
// dense slot, or of the element inside its bounds of a local's array or of one a member of self,
// other or the global object holds (through the element push's cache), that is an object or names
// one by its id (a property, which its getter reads, is not). 'array' gets the element's array,
// which the element's push would stamp with the current owner. Null where the owner's push must
// run as itself (nothing is changed then).
template <int kHolder>
[[gnu::always_inline]] inline QBObjectBase* HeldObject(const VMRegOperand& o, const RValue* slots,
                                                       VMFrame* frame,
                                                       RefDynamicArrayOfRValue** array) {
  const RValue* cell;
  *array = nullptr;
  if constexpr (kHolder == kVMRegHeldSelf || kHolder == kVMRegHeldOther) {
    QBObjectBase* object = kHolder == kVMRegHeldSelf ? frame->self : frame->other;
    const auto id = static_cast<uint32_t>(o.at);
    if (object == nullptr || VM_IsBuiltinMember(object, id)) return nullptr;
    cell = VM_CachedOwnCell<true>(object, id, &frame->buffer->accessCaches[o.i]);
    if (cell == nullptr) return nullptr;
  } else if constexpr (kHolder == kVMRegHeldGlobal) {
    cell = GlobalCell(static_cast<uint32_t>(o.at));
    if (cell == nullptr) return nullptr;
  } else {
    const RValue* holder;
    if constexpr (kHolder >= kVMRegHeldMemberElement) {
      QBObjectBase* owner = o.holderOwner == kInstGlobal ? g_pGlobalObject
                            : o.holderOwner == kInstSelf ? static_cast<QBObjectBase*>(frame->self)
                                                         : static_cast<QBObjectBase*>(frame->other);
      const auto id = static_cast<uint32_t>(o.at);
      if (owner == nullptr || VM_IsBuiltinMember(owner, id)) return nullptr;
      holder = VM_CachedOwnCell<true>(owner, id, &frame->buffer->accessCaches[o.access]);
      if (holder == nullptr) return nullptr;
    } else {
      holder = &slots[o.at];
    }
    if (holder->kind != kKindArray || holder->pArray == nullptr) return nullptr;
    RefDynamicArrayOfRValue* elements = holder->pArray;
    const auto length = static_cast<uint32_t>(elements->length);
    int32_t index = o.i;
    if constexpr (kHolder == kVMRegHeldElementLocal || kHolder == kVMRegHeldMemberElementLocal) {
      // As conv.v.i truncates a real: one in (-1, length) truncates into the range.
      const RValue& v = slots[o.i];
      if (v.kind != kKindReal || !(v.val > -1.0 && v.val < static_cast<double>(length))) {
        return nullptr;
      }
      index = static_cast<int32_t>(v.val);
    }
    if (static_cast<uint32_t>(index) >= length) return nullptr;
    cell = &elements->items[index];
    *array = elements;
  }
  if (cell->kind == kKindObject) [[likely]] {
    QBObjectBase* object = cell->pObj;
    return object != nullptr && object->objectKind != kObjectKindProperty ? object : nullptr;
  }
  if ((cell->kind & kKindMask) == kKindUnset || cell->Kind() == kKindObject) return nullptr;
  return VMWorld_ObjectOfValue(*cell);
}

// What a held owner step does (the function kHeldSteps gives it).
constexpr int kHeldRead = 0;
constexpr int kHeldStore = 1;
constexpr int kHeldUpdate = 2;  // a read marked a held update (see ChooseHeldUpdate)

// A member read or store of owner kVMRegMemberTarget whose target is a held owner ('right') of
// holder 'kHolder', run as the owner's push and the access would run it, without the owner's
// copy on the stack: the access's fast case as the target's own form has it, on the object
// HeldObject finds. A held update in a whole run updates a real member in its cell with the
// arithmetic after it and goes on as the store after that; elsewhere it is the read. The owner's
// push and the access clear the index-error record; an element's push stamps its array's owner.
template <int kHolder, int kDoes>
[[gnu::noinline]] VMRegHeldNext HeldOwnerStep(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                              VMFrame* frame, bool whole) {
  RefDynamicArrayOfRValue* array;
  QBObjectBase* object = HeldObject<kHolder>(s->right, slots, frame, &array);
  if (object == nullptr) return {sp, nullptr};
  VMAccessCache* cache = s->cache;
  if constexpr (kDoes == kHeldStore) {
    RValue value;
    if (!PlainValueOf(s->left, sp, slots, &value) ||
        VM_CachedMemberWrite<true, false>(object, s->memberId, cache, value) !=
            VMMemberWrite::kDone) {
      return {sp, nullptr};
    }
    if (array != nullptr) RefArray_SetOwner(array);
    return {sp + s->exitDelta, s};
  } else {
    if (kDoes == kHeldUpdate && whole && !VM_IsBuiltinMember(object, s->memberId)) {
      // As a member update (see ChooseMemberUpdate): the store after the arithmetic writes the
      // cell the read finds.
      RValue* cell = VM_CachedOwnCell<true>(object, s->memberId, cache);
      const VMRegStep* b = s + 1;
      double updated;
      uint32_t flags;
      if (cell != nullptr && cell->kind == kKindReal &&
          UpdateOfRead(b, slots, cell->val, &updated, &flags)) {
        cell->val = updated;
        if (b->left.source != VMRegSource::kTemp) cell->flags = flags;
        ClearIndexError();
        if (array != nullptr) RefArray_SetOwner(array);
        return {sp + s->exitDelta + b->exitDelta + b[1].exitDelta, b + 1};
      }
    }
    RValue value;
    if (s->tail == VMRegTail::kLocal) {
      if (!VM_IsPlainKind(slots[s->destination].kind) ||
          !VM_CachedMemberRead<true, false>(object, s->memberId, cache, &value)) {
        return {sp, nullptr};
      }
      slots[s->destination] = value;
    } else {
      if (!VM_CachedMemberRead<true, false, true>(object, s->memberId, cache, &value)) {
        return {sp, nullptr};
      }
      std::memcpy(sp + s->resultAt, &value, 16);
    }
    if (array != nullptr) RefArray_SetOwner(array);
    return {sp + s->exitDelta, s};
  }
}

// The held owner steps by holder (VMRegHolder, from 1) and what they do.
#define KR_HELD_STEPS(H) \
  {HeldOwnerStep<H, kHeldRead>, HeldOwnerStep<H, kHeldStore>, HeldOwnerStep<H, kHeldUpdate>}
constexpr VMRegHeldStep kHeldSteps[7][3] = {
    KR_HELD_STEPS(kVMRegHeldSelf), KR_HELD_STEPS(kVMRegHeldOther), KR_HELD_STEPS(kVMRegHeldGlobal),
    KR_HELD_STEPS(kVMRegHeldElement), KR_HELD_STEPS(kVMRegHeldElementLocal),
    KR_HELD_STEPS(kVMRegHeldMemberElement), KR_HELD_STEPS(kVMRegHeldMemberElementLocal)};
#undef KR_HELD_STEPS

constexpr VMRegSource kFastSources[4] = {VMRegSource::kReal, VMRegSource::kLocal,
                                         VMRegSource::kArgument, VMRegSource::kTemp};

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
constexpr auto kRemainderSteps = RemainderSteps(std::make_integer_sequence<int, 48>{});

// The binary steps with forms of their own that read no stack item and leave nothing there, for
// a step that moves the stack pointer all the same: one taking values an earlier step let wait
// (an arm's step of a conditional expression). Run out of line, where the run loop adds the
// step's exit, as whole division's are.
template <int kLeft, int kRight, int kOp, int kTail>
[[gnu::noinline]] bool MovingBinaryStep(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  return BinaryRealFast<kFastSources[kLeft], kFastSources[kRight], kFastOps[kOp], kTail>(s, sp,
                                                                                        slots);
}
template <int... kN>
constexpr std::array<VMRegOutOfLineStep, sizeof...(kN)> MovingBinarySteps(
    std::integer_sequence<int, kN...>) {
  return {&MovingBinaryStep<kN / (6 * kFastOpCount), kN / (2 * kFastOpCount) % 3,
                            kN / 2 % kFastOpCount, kN % 2 + 1>...};
}
// By ((left class * 3 + right class) * kFastOpCount + operation) * 2 + tail - 1, for the
// classes of locals, arguments and constants and the tails into a local.
constexpr auto kMovingBinarySteps =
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
constexpr auto kUnaryRealSteps = UnaryRealSteps(std::make_integer_sequence<int, 12>{});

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
constexpr auto kNegThenBinarySteps =
    NegThenBinarySteps(std::make_integer_sequence<int, 4 * 2 * kFastOpCount * 3>{});

// neg or not of a number as UnaryFast makes it, out of line: unary operations are rarer than
// the ones with forms in the run loop.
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
      !BinaryRealFast<kFastSources[kLeft], kFastSources[kRight], kFastOps[kOp], kResultOnStack>(
          s, sp, slots)) {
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
      !BinaryRealFast<kFastSources[kLeft], kFastSources[kRight], kFastOps[kOp], kResultInLocal>(
          s, sp, slots)) {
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

// Whether a specialised step whose operands are of source classes 'left' and 'right' leaves the
// stack pointer where it found it: a step that reads no stack item and leaves nothing there (its
// result goes into a local or decides a branch) has let its operands' pushes wait.
constexpr bool StackStays(int left, int right, int notOnStack) {
  return left != 3 && right != 3 && notOnStack != 0;
}

// The source class of an operand for the specialised forms, or -1.
int FastSourceOf(const VMRegOperand& o) {
  switch (o.source) {
    case VMRegSource::kInt32: case VMRegSource::kReal: return 0;
    case VMRegSource::kLocal: return 1;
    case VMRegSource::kArgument: return 2;
    case VMRegSource::kTemp: return o.type == kTypeVariable ? 3 : -1;
    case VMRegSource::kSavedIndex: case VMRegSource::kHeld: case VMRegSource::kString:
    case VMRegSource::kGlobal: case VMRegSource::kMember:
      return -1;
  }
  return -1;
}

// Whether the step is one of those that hand values to each other on the stack.
bool IsStretchStep(const VMRegStep& s) {
  return s.kind == VMRegKind::kBinary || s.kind == VMRegKind::kCompare ||
         s.kind == VMRegKind::kConv || s.kind == VMRegKind::kCopy ||
         s.kind == VMRegKind::kUnary || s.kind == VMRegKind::kElement ||
         s.kind == VMRegKind::kElementStore || s.kind == VMRegKind::kDrop ||
         s.kind == VMRegKind::kMemberRead || s.kind == VMRegKind::kMemberStore ||
         s.kind == VMRegKind::kPush || s.kind == VMRegKind::kPushString ||
         s.kind == VMRegKind::kCallRead;
}

void ChooseChecks(VMRegStep* s);

// The run of a with's entry that read its operands in place (VMRegKind::kEnterWith) where its
// fast run declines: its instructions one by one, as the run loop's plain form calls a handler
// (the step is the one at the instruction before 'nextIndex', as DoRegisterRun finds it).
uint8_t* DoEnterWithSlowly(uint32_t, uint8_t* sp, const uint8_t*, VMFrame* frame) {
  return RunStepSlowly(frame->regSteps[frame->nextIndex - 1], sp, frame);
}

// The run as a step of a plain pushenv or popenv through its own handler, or null.
auto ScopeStepOf(const VMRegStep& s) -> decltype(VMRegStep::scopeStep) {
  const uint8_t opcode = VM_WordOpcode(s.word);
  if (opcode == kOpPushEnv && s.plain == DoPushEnv) return VM_EnterWithStep;
  if (opcode == kOpPopEnv && s.plain == DoPopEnv && ((s.word >> 16) & 0xFF) != kPopEnvBreakOut) {
    return VM_LeaveWithStep;
  }
  return nullptr;
}

// The run of a placed step: specialised by its operands' classes where both have one, its
// operation is one of the first four fast ones and its result a value; else the general one.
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

// The run of a binary step that also stores into a local or saves the local's old value:
// specialised where both operands have a source class, neither a constant, and its operation is
// one of the first four fast ones.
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

// Whether the with's entry 's' is of the kind form over a constant object index: its targets
// are the object's instances (kFormEnterWithObject, VM_EnterWithObjectStep).
bool EntersObjectInstances(const VMRegStep& s) {
  return s.op == 1 && s.right.i >= 0 && s.right.i < kFirstInstanceId;
}

// Picks the form of a step.
void ChooseForm(VMRegStep* s) {
  switch (s->kind) {
    case VMRegKind::kJump: s->form = kFormJump; break;
    case VMRegKind::kConv: s->form = s->resultType == kTypeBool ? kFormTruth : kFormConv; break;
    case VMRegKind::kUnary: s->form = kFormUnary; break;
    case VMRegKind::kBinary: s->form = kFormBinary; break;
    case VMRegKind::kCompare:
      // The number forms would read a string item as a number.
      s->form = s->left.type == kTypeString || s->right.type == kTypeString ? kFormCompareString
                                                                            : kFormCompare;
      break;
    case VMRegKind::kElement: {
      const int c = IndexClassOf(*s);
      s->form = s->keepsForStore ? static_cast<uint16_t>(kFormElementReadKeep + c)
                : c == 0         ? kFormElement
                                 : static_cast<uint16_t>(kFormElementRead + c);
      break;
    }
    case VMRegKind::kDrop: s->form = kFormDrop; break;
    case VMRegKind::kElementStore: {
      // The forms specialised by index read only a local's array, but for the saved index.
      const int c = IndexClassOf(*s) == kIndexSaved ? kIndexSaved
                    : s->holderOwner != 0           ? kIndexGeneral
                                                    : IndexClassOf(*s);
      s->form = c == kIndexSaved ? kFormElementStoreSaved
                : c == 0         ? kFormElementStore
                                 : static_cast<uint16_t>(kFormElementWrite + c);
      break;
    }
    case VMRegKind::kBranch: s->form = kFormBranch; break;
    case VMRegKind::kPlain:
      s->form = s->plain == DoCallScriptFast  ? kFormCallScript
                : s->plain == DoRetValueFast ? kFormReturnValue
                : s->plain == DoCallValueFast ? kFormCallMethod
                : s->plain == DoExitFast      ? kFormExitScript
                : s->inPlace != nullptr       ? kFormCallInPlace
                : s->scopeStep == VM_LeaveWithStep ? kFormLeaveWith
                : s->scopeStep != nullptr     ? kFormScope
                                              : kFormPlain;
      break;
    case VMRegKind::kStore: s->form = kFormStore; break;
    case VMRegKind::kCopy: s->form = kFormCopy; break;
    case VMRegKind::kEnterWith: {
      // A value form's target in a local is read from slot 'readAt'; with (self) and
      // with (other) need no value.
      const int form = s->op & 3;
      const VMRegOperand& value = form == 0 ? s->left : s->right;
      const int32_t kind = s->right.i;
      if (form != 1 && value.source == VMRegSource::kLocal) {
        s->form = kFormEnterWithLocal;
        s->readAt = value.at;
      } else if (form == 1 && (kind == kInstSelf || kind == kInstOther || kind == kInstBuiltin)) {
        s->form = kFormEnterWithKind;
      } else if (EntersObjectInstances(*s)) {
        s->form = kFormEnterWithObject;
      } else {
        s->form = kFormScope;
      }
      break;
    }
    case VMRegKind::kMemberRead:
      s->form = static_cast<uint16_t>((s->keepsForStore ? kFormMemberReadKeep : kFormMemberRead) +
                                      s->op);
      break;
    case VMRegKind::kMemberStore:
      s->form = s->pairedRead != nullptr ? kFormMemberStorePaired
                                         : static_cast<uint16_t>(kFormMemberStore + s->op);
      break;
    case VMRegKind::kPushString: s->form = kFormPushString; break;
    case VMRegKind::kCallRead: s->form = kFormCallRead; break;
    case VMRegKind::kPush:
      s->form = s->right.source == VMRegSource::kLocal      ? kFormPushLocal
                : s->right.source == VMRegSource::kArgument ? kFormPushArgument
                                                            : kFormPushConstant;
      break;
  }
  if (s->kind == VMRegKind::kBinary && (IsPlaced(s->left) || IsPlaced(s->right))) {
    s->form = kFormPlaced;
    s->outOfLine = PlacedStepOf(*s);
    return ChooseChecks(s);
  }
  if (s->keepsInLocal || s->savedAt != 0) {
    s->form = kFormPlaced;  // the same run: out of line, declining to the instructions
    s->outOfLine = KeptBinaryStepOf(*s);
    // A local updated by a constant (z++, z--, z *= 2), its old value saved: in the loop.
    const bool constantRight =
        s->right.source == VMRegSource::kInt32 || s->right.source == VMRegSource::kReal;
    if (s->savedAt != 0 && s->left.source == VMRegSource::kLocal &&
        s->left.at == s->destination && constantRight && s->op <= 3 &&
        s->resultType == kTypeVariable) {
      s->form = kFormSavingUpdate;
    }
    return ChooseChecks(s);
  }
  if (s->right.source == VMRegSource::kHeld && s->kind != VMRegKind::kCallRead) {
    s->form = kFormHeldOwner;
    s->held = kHeldSteps[s->right.holder - 1][s->kind == VMRegKind::kMemberStore ? kHeldStore
                                                                                  : kHeldRead];
  }
  // A built-in call run direct is done whole out of line, as a held owner step is.
  if (s->kind == VMRegKind::kCallRead && s->readBody == nullptr) {
    s->form = kFormHeldOwner;
    s->held = s->directBody != nullptr ? kCallDirectBodySteps[s->op] : kCallDirectSteps[s->op];
  }
  const int left = FastSourceOf(s->left);
  const int right = FastSourceOf(s->right);
  if (left >= 0 && right >= 0 && !(left == 0 && right == 0)) {
    int fastOp = -1;
    for (int n = 0; n < kFastOpCount; ++n) {
      if (static_cast<int>(kFastOps[n]) == s->op) fastOp = n;
    }
    // An int32 dividend's whole division is a 32-bit one: the general step's.
    const bool outOfLine = s->op == static_cast<int>(BinOp::kRem) &&
                           s->left.source != VMRegSource::kInt32;
    if (s->kind == VMRegKind::kBinary && s->resultType == kTypeVariable &&
        (fastOp >= 0 || outOfLine) &&
        (s->tail == VMRegTail::kLocal || s->tail == VMRegTail::kStack)) {
      const int tail = s->tail == VMRegTail::kStack ? kResultOnStack
                       : s->left.source == VMRegSource::kLocal && s->left.at == s->destination
                           ? kResultInLeft
                           : kResultInLocal;
      if ((!StackStays(left, right, tail) || s->exitDelta == 0) && fastOp >= 0) {
        s->form = BinaryForm(left, right, fastOp, tail);
      } else if (!StackStays(left, right, tail) || s->exitDelta == 0) {
        s->form = kFormBinaryOutOfLine;
        s->outOfLine = kRemainderSteps[(left * 4 + right) * 3 + tail];
      } else if (fastOp >= 0) {
        s->form = kFormBinaryOutOfLine;
        const int at = ((left * 3 + right) * kFastOpCount + fastOp) * 2 + tail - 1;
        s->outOfLine = kMovingBinarySteps[at];
      }
    } else if (s->kind == VMRegKind::kCompare) {
      const bool branches = s->tail == VMRegTail::kBranchTrue || s->tail == VMRegTail::kBranchFalse;
      if (branches && StackStays(left, right, 1) && s->exitDelta != 0) return ChooseChecks(s);
      s->form = CompareForm(left, right, branches);
      // A branching form takes the branch when its mask's bit is set: bf takes it when false.
      if (s->tail == VMRegTail::kBranchFalse) s->truthMask = static_cast<uint8_t>(~s->truthMask & 7);
    }
  }
  if (s->kind == VMRegKind::kUnary && s->op >= 2) {
    // A neg merged into an operation: the real forms where the operation has one.
    int fastOp = -1;
    for (int n = 0; n < kFastOpCount; ++n) {
      if (static_cast<int>(kFastOps[n]) == s->op - 2) fastOp = n;
    }
    if (s->right.type == kTypeVariable && (right == 1 || right == 2) && left >= 0 &&
        fastOp >= 0 && s->resultType == kTypeVariable) {
      const int tail = s->tail == VMRegTail::kStack ? kResultOnStack
                       : s->left.source == VMRegSource::kLocal && s->left.at == s->destination
                           ? kResultInLeft
                           : kResultInLocal;
      s->form = kFormUnaryOutOfLine;
      s->outOfLine = kNegThenBinarySteps[((left * 2 + right - 1) * kFastOpCount + fastOp) * 3 + tail];
    }
  } else if (s->kind == VMRegKind::kUnary && s->right.type == kTypeVariable && right >= 1) {
    s->form = kFormUnaryOutOfLine;
    s->outOfLine = kUnaryRealSteps[((right - 1) * 2 + s->op) * 2 +
                                   (s->tail == VMRegTail::kLocal ? 1 : 0)];
  }
  if (s->kind == VMRegKind::kConv && s->right.type == kTypeVariable &&
      s->resultType == kTypeInt32 && s->tail == VMRegTail::kStack && right >= 1) {
    s->form = static_cast<uint16_t>(kFormConvToInt + right - 1);
  }
  ChooseChecks(s);
}

// Puts the checks a step needs before its form.
void ChooseChecks(VMRegStep* s) {
  // Checks: a step that reads what its stretch did not push, or lets pushes wait, checks the
  // stack's bounds and its waiting reads; the first step of a stretch that pushes checks the room
  // the whole stretch needs; a push of a local, an argument or a constant checks its own room.
  // Every other step keeps the stack pointer where the steps before it were allowed to.
  const bool full = s->waitingCount > 0 || s->highest > -s->stretchOffset;
  const bool room = IsStretchStep(*s) && s->stretchStart && s->roomNeeded > 0;
  s->inner = s->form;
  // The common wait: one local pushed before a step that reads only its own stretch's items.
  const bool waitsForALocal = s->waitingCount == 1 && s->waiting[0].source == VMRegSource::kLocal &&
                              s->highest <= -s->stretchOffset;
  if (full && waitsForALocal) {
    s->form = kFormWaitLocal;
  } else if (full) {
    s->form = kFormGuard;
  } else if (room) {
    s->form = kFormRoom;
  }
}

bool TakesResultOf(const VMRegOperand& o, const VMRegStep& producer);

// Makes a member read onto the stack of a struct member (see ReadsLocalMember) of what a local
// holds, left to its own form by the other choices, read through the step's entry hint
// (HintedMemberCell); anything else that form meets goes on to the general read's form, and a
// local holding no struct makes that form the step's own (see GiveUpLocalMemberRead).
void ChooseLocalMemberRead(VMRegStep* s) {
  if (s->kind != VMRegKind::kMemberRead || s->tail != VMRegTail::kStack ||
      !ReadsLocalMember(*s)) {
    return;
  }
  const uint16_t local = s->inner == kFormMemberRead       ? kFormMemberReadLocal
                         : s->inner == kFormMemberReadKeep ? kFormMemberReadKeepLocal
                                                           : 0;
  if (local == 0) return;
  if (s->form == s->inner) s->form = local;
  s->inner = local;
}

// A read of kFormMemberReadLocal (or its keeping form) that met a local holding no struct (an
// instance's id, most often) runs the general read's form from then on.
[[gnu::noinline]] void GiveUpLocalMemberRead(const VMRegStep* s) {
  auto* step = const_cast<VMRegStep*>(s);  // the steps live in their buffer's own list
  const uint16_t general = s->inner == kFormMemberReadLocal ? kFormMemberRead : kFormMemberReadKeep;
  if (s->form == s->inner) step->form = general;
  step->inner = general;
}

// Whether 'r', the step a latch's update of local 'slot' goes on to, reads a global, or a member
// of self, of other or of what a local holds, onto the stack through its own form, or calls a
// built-in reading its one argument where it lies (kCallRead) leaving the result there, and the
// step straight after it compares that value with the local and branches: the latch then reads
// the value in its cell, or makes the call, and branches past both. 'updatedLeft' gets whether
// the local is the comparison's left operand. The read may check its room (the latch writes
// nothing) and wait for the local's push (the update left a real in it) or the call's argument
// (which the call checks), nothing else.
bool ReadsLatchBound(const VMRegStep& r, int32_t slot, bool* updatedLeft) {
  const bool memberRead =
      r.kind == VMRegKind::kMemberRead && r.inner == kFormMemberRead + r.op &&
      r.op != kVMRegMemberTargetValueFirst &&
      (r.op != kVMRegMemberTarget || r.right.source == VMRegSource::kLocal);
  const bool callRead =
      r.kind == VMRegKind::kCallRead && r.inner == kFormCallRead && r.readReal != nullptr;
  if ((!memberRead && !callRead) || r.tail != VMRegTail::kStack || !r.nextAdjacent ||
      r.highest > 0) {
    return false;
  }
  for (int32_t n = 0; n < r.waitingCount; ++n) {
    const VMRegOperand& o = r.waiting[n];
    const bool theLocal = o.source == VMRegSource::kLocal && o.at == slot;
    const bool theArgument = callRead && o.source == r.right.source && o.at == r.right.at &&
                             o.i == r.right.i;
    if (!theLocal && !theArgument) return false;
  }
  const VMRegStep& c = *r.next;
  if (c.kind != VMRegKind::kCompare || c.Guarded() || r.exitDelta + c.exitDelta != 0) return false;
  if (c.form == CompareForm(1, 3, true) && c.left.at == slot && TakesResultOf(c.right, r)) {
    *updatedLeft = true;
    return true;
  }
  if (c.form == CompareForm(3, 1, true) && c.right.at == slot && TakesResultOf(c.left, r)) {
    *updatedLeft = false;
    return true;
  }
  return false;
}

// Makes 's' a latch step where it updates a local in place by a real or int32 constant (add,
// sub, mul or div) and the step it goes on to (straight after it, or past a jump) is a comparison
// of that local against a constant or another local that branches, neither checking anything
// first, or the read or call that pushes the comparison's other operand (ReadsLatchBound). The
// latch runs in whole runs only; elsewhere it is the update's own form.
void ChooseLatch(VMRegStep* s) {
  if (s->kind != VMRegKind::kBinary || s->Guarded()) return;
  bool updateForm = false;
  for (int op = 0; op < 4; ++op) updateForm |= s->form == BinaryForm(1, 0, op, kResultInLeft);
  const VMRegStep* c = s->next;
  if (!updateForm || c == nullptr) return;
  const int32_t slot = s->left.at;
  if (c->kind != VMRegKind::kCompare || c->Guarded()) {
    if (ReadsLatchBound(*c, slot, &s->latchUpdatedLeft)) s->form = kFormLatchRead;
    return;
  }
  for (int other = 0; other < 2; ++other) {
    if (c->form == CompareForm(1, other, true) && c->left.at == slot) {
      s->latchUpdatedLeft = true;
    } else if (c->form == CompareForm(other, 1, true) && c->right.at == slot) {
      s->latchUpdatedLeft = false;
    } else {
      continue;
    }
    s->form = kFormLatch;
    return;
  }
}

// Makes 's' a count latch where it adds an int32 constant to the int32 item on top of the stack
// or subtracts one from it, leaving the result in the item's place, and the step straight after
// it converts a copy of that item (a dup it reads in place) to a truth and branches on it with
// bt or bf (a repeat loop's count, stepped down at the end of each pass). The latch does both at
// once, without the copy and the truth on the stack: the branch is taken on the new count being
// above 0 (bt) or not (bf). It runs in whole runs only; elsewhere, or when the stack does not
// hold the item, the steps run as their own forms.
void ChooseCountLatch(VMRegStep* s) {
  const bool update = s->kind == VMRegKind::kBinary && s->inner == kFormBinary &&
                      (s->op == static_cast<uint8_t>(BinOp::kAdd) ||
                       s->op == static_cast<uint8_t>(BinOp::kSub));
  if (!update || s->resultType != kTypeInt32 || s->tail != VMRegTail::kStack ||
      s->left.source != VMRegSource::kTemp || s->left.type != kTypeInt32 ||
      s->right.source != VMRegSource::kInt32 || s->right.pushFirst >= 0 ||
      s->left.at != s->resultAt || s->exitDelta != s->resultAt || s->waitingCount != 0 ||
      s->roomNeeded != 0 || !s->nextAdjacent) {
    return;
  }
  // The truth reads the copy in the count's own bytes, which the update left on top.
  const VMRegStep* truth = s + 1;
  if (truth->kind != VMRegKind::kConv ||
      truth->word != VM_MakeWord(kOpConv, kTypeInt32, kTypeBool) || truth->op != 0 ||
      truth->right.source != VMRegSource::kTemp || !truth->right.copy || truth->right.at != 0 ||
      (truth->tail != VMRegTail::kBranchTrue && truth->tail != VMRegTail::kBranchFalse)) {
    return;
  }
  s->form = kFormCountLatch;
}

// Makes 's' a member compare where it reads a global, or a member of self, of other or of what a
// local holds, onto the stack through its own form, and the step straight after it compares that
// value with a constant, a local or an argument and branches, checking nothing first: the step
// reads the real in its cell and branches past both. Whole runs only; elsewhere, or for anything
// but a real, the read's own form runs and then the comparison's.
void ChooseMemberCompare(VMRegStep* s) {
  const bool memberRead =
      s->kind == VMRegKind::kMemberRead && s->inner == kFormMemberRead + s->op &&
      s->op != kVMRegMemberTargetValueFirst &&
      (s->op != kVMRegMemberTarget || s->right.source == VMRegSource::kLocal);
  if (!memberRead || s->tail != VMRegTail::kStack || !s->nextAdjacent) return;
  const VMRegStep& c = s[1];
  if (c.kind != VMRegKind::kCompare || c.Guarded() || s->exitDelta + c.exitDelta != 0) return;
  for (int other = 0; other < 3; ++other) {
    if ((c.form == CompareForm(3, other, true) && TakesResultOf(c.left, *s)) ||
        (c.form == CompareForm(other, 3, true) && TakesResultOf(c.right, *s))) {
      if (s->form == s->inner) s->form = static_cast<uint16_t>(kFormMemberCompare + other);
      s->inner = static_cast<uint16_t>(kFormMemberCompare + other);
      return;
    }
  }
}

// Whether 'o', an operand of the step straight after 'producer', is the item 'producer' left on
// the stack.
bool TakesResultOf(const VMRegOperand& o, const VMRegStep& producer) {
  return o.source == VMRegSource::kTemp && o.at == producer.resultAt - producer.exitDelta;
}

// Whether 'b', the step straight after a read of a value onto the stack ('read'), adds,
// subtracts, multiplies or divides that value and a constant or a local, in either order,
// leaving the result on the stack, and goes on to the step straight after it, checking nothing
// first.
bool UpdatesReadValue(const VMRegStep& read, const VMRegStep& b) {
  bool readLeft = false, readRight = false;
  for (int other = 0; other < 2; ++other) {
    for (int op = 0; op < 4; ++op) {
      readLeft |= b.form == BinaryForm(3, other, op, kResultOnStack);
      readRight |= b.form == BinaryForm(other, 3, op, kResultOnStack);
    }
  }
  if (b.Guarded() || !b.nextAdjacent || (!readLeft && !readRight)) return false;
  return TakesResultOf(readLeft ? b.left : b.right, read);
}

// Makes 's' a global update where it reads a global onto the stack, the step straight after it
// adds, subtracts, multiplies or divides that value and a constant or a local (g op y or y op g),
// and the step after that stores the result into the same global, none of the three checking
// anything but the read's room first: the result is written in place in the global's dense
// cell. The update runs in whole runs only; elsewhere, or when the global or the operand is not a
// real, the read's own form runs and the three steps run one by one.
void ChooseGlobalUpdate(VMRegStep* s) {
  if (s->kind != VMRegKind::kMemberRead || s->op != kVMRegMemberGlobal ||
      s->inner != kFormMemberRead + kVMRegMemberGlobal || s->form == kFormGuard ||
      !s->nextAdjacent) {
    return;
  }
  const VMRegStep* b = s->next;
  if (!UpdatesReadValue(*s, *b)) return;
  const VMRegStep* store = b->next;
  if (store->kind != VMRegKind::kMemberStore || store->op != kVMRegMemberGlobal ||
      store->form != kFormMemberStore + kVMRegMemberGlobal || store->memberId != s->memberId ||
      !TakesResultOf(store->right, *b)) {
    return;
  }
  if (s->form == s->inner) s->form = kFormGlobalUpdate;
  s->inner = kFormGlobalUpdate;
}

// Makes 's' a member update where it reads a member of self, of other or of the struct or
// instance a local holds, the step straight after it updates that value as a global update's
// does, and the step after that is the store paired with the read (see PairMemberUpdates),
// storing the result: m op y or y op m, in place in the member's cell. The update runs in whole
// runs only; elsewhere, or when the cell is not a real one of the object's own, the read's own
// form runs and the three steps run one by one.
void ChooseMemberUpdate(VMRegStep* s) {
  if (s->kind != VMRegKind::kMemberRead || s->inner != kFormMemberReadKeep + s->op ||
      s->form == kFormGuard || !s->nextAdjacent || s->tail != VMRegTail::kStack ||
      (s->op == kVMRegMemberTarget && s->right.source != VMRegSource::kLocal) ||
      (s->op != kVMRegMemberTarget && s->op != kVMRegMemberSelf && s->op != kVMRegMemberOther)) {
    return;
  }
  const VMRegStep* b = s->next;
  if (!UpdatesReadValue(*s, *b)) return;
  const VMRegStep* store = b->next;
  if (store->kind != VMRegKind::kMemberStore || store->pairedRead != s ||
      store->form != kFormMemberStorePaired) {
    return;
  }
  if (!TakesResultOf(store->op == kVMRegMemberTarget ? store->left : store->right, *b)) return;
  if (s->form == s->inner) s->form = kFormMemberUpdate;
  s->inner = kFormMemberUpdate;
}

// Whether 'a' and 'b' are held owners read from the same place: the same member of the same
// object, or the same local's or member's array at the same constant or local index.
bool SameHeld(const VMRegOperand& a, const VMRegOperand& b) {
  return a.source == VMRegSource::kHeld && b.source == VMRegSource::kHeld &&
         a.holder == b.holder && a.at == b.at && a.holderOwner == b.holderOwner &&
         (a.holder < kVMRegHeldElement || a.i == b.i);
}

// Marks 's' a held update where it reads a member of a held owner (p.m with p a member of self,
// other or the global object, or an element of a local's array), the step straight after it
// updates that value as a member update's does, and the step after that stores the result into
// the same member of the owner held in the same place: m op y or y op m, in place in the
// member's cell. Nothing between can change what the place holds or which cell the member is:
// the arithmetic writes only its stack item. The update runs in whole runs only; elsewhere, or
// when the cell is not a real one of the object's own, the three steps run one by one.
void ChooseHeldUpdate(VMRegStep* s) {
  if (s->kind != VMRegKind::kMemberRead || s->inner != kFormHeldOwner ||
      s->form == kFormGuard || !s->nextAdjacent || s->tail != VMRegTail::kStack) {
    return;
  }
  const VMRegStep* b = s->next;
  if (!UpdatesReadValue(*s, *b)) return;
  const VMRegStep* store = b->next;
  if (store->kind != VMRegKind::kMemberStore || store->op != kVMRegMemberTarget ||
      store->form != kFormHeldOwner || store->memberId != s->memberId ||
      !SameHeld(store->right, s->right) || !TakesResultOf(store->left, *b)) {
    return;
  }
  s->held = kHeldSteps[s->right.holder - 1][kHeldUpdate];
}

// The member store straight after binary step 'b' when b adds, subtracts, multiplies or divides
// two stack items, leaving the result on the stack, and that store (of a global, or of a member
// of self, of other or of a target, in its own form or paired with its read) takes the result,
// neither checking anything first; else null.
const VMRegStep* StoreOfItemArithmetic(const VMRegStep& b) {
  if (b.kind != VMRegKind::kBinary || b.Guarded() || !b.nextAdjacent || b.op > 3 ||
      b.form != BinaryForm(3, 3, b.op, kResultOnStack)) {
    return nullptr;
  }
  const VMRegStep* store = b.next;
  if (store->kind != VMRegKind::kMemberStore || store->Guarded() ||
      !TakesResultOf(store->op == kVMRegMemberTarget ? store->left : store->right, b)) {
    return nullptr;
  }
  if (store->form != kFormMemberStore + store->op &&
      (store->form != kFormMemberStorePaired || store->op == kVMRegMemberGlobal)) {
    return nullptr;
  }
  return store;
}

// Whether step 's', whichever way it runs (its own form or its instructions one by one), writes
// no global and runs no script: pushes, and arithmetic, comparisons and conversions of mode 0
// (which call no script) leaving their result on the stack or storing it into a local (z++ whose
// old value waits, x = (z += 1)).
bool WritesNoGlobal(const VMRegStep& s) {
  switch (s.kind) {
    case VMRegKind::kPush:
      return true;
    case VMRegKind::kBinary:
    case VMRegKind::kConv:
      return s.tail == VMRegTail::kStack || s.tail == VMRegTail::kLocal;
    case VMRegKind::kCompare:
      return s.tail == VMRegTail::kStack;
    default:
      return false;
  }
}

// Makes binary step 'b', whose result 'store' stores (StoreOfItemArithmetic), an update by item
// where one of b's items is where a read of the same variable earlier in the run left its value
// (g = g + i * 2, p.px = p.px + p.vx). The step computes from the variable's cell and writes the
// result into it, once it has checked that the item still holds the cell's bytes: the answer is
// then the one the two steps give, whatever ran between the read and b. Elsewhere, or when the
// cell or the other item is not a real, the binary's own form runs and the store after it.
void ChooseUpdateByItem(std::vector<VMRegStep>& steps, size_t n, const VMRegStep* store) {
  VMRegStep* b = &steps[n];
  // The read: a few steps back along the run, of the same member of the same kind of owner.
  const bool ofTarget =
      store->op == kVMRegMemberTarget || store->op == kVMRegMemberTargetValueFirst;
  int32_t delta = 0;
  bool pure = true;  // no step between the read and b writes a global
  for (size_t m = n; m-- > 0 && n - m <= 8;) {
    const VMRegStep& r = steps[m];
    if (!r.nextAdjacent) return;
    delta += r.exitDelta;
    if (r.kind != VMRegKind::kMemberRead || r.memberId != store->memberId ||
        r.tail != VMRegTail::kStack ||
        (ofTarget ? r.op != kVMRegMemberTarget : r.op != store->op)) {
      pure = pure && WritesNoGlobal(r);
      continue;
    }
    const int32_t at = r.resultAt - delta;
    if (b->left.at != at && b->right.at != at) return;
    b->updateReadsLeft = b->left.at == at;
    b->updateOtherAt = b->updateReadsLeft ? b->right.at : b->left.at;
    // A global no step between can write still holds what its read left: no check is needed.
    b->updateUnchecked = pure && store->op == kVMRegMemberGlobal;
    b->form = b->inner =
        store->op == kVMRegMemberGlobal ? kFormUpdateByItemGlobal : kFormUpdateByItem;
    return;
  }
}

// The cell the member store 'store' writes (its operands read at the stack pointer 'sp' the
// store starts at), found through the store's cache: null for a built-in instance variable, a
// missing member or an owner that is not an object.
KR_STEP_INLINE RValue* StoredMemberCell(const VMRegStep* store, const uint8_t* sp,
                                        const RValue* slots, VMFrame* frame) {
  QBObjectBase* object;
  switch (store->op) {
    case kVMRegMemberSelf: object = frame->self; break;
    case kVMRegMemberOther: object = frame->other; break;
    case kVMRegMemberTarget:
      object = MemberOwner<kVMRegMemberTarget>(store->right, sp, slots, frame);
      break;
    default:
      object = MemberOwner<kVMRegMemberTarget>(store->left, sp, slots, frame);
      break;
  }
  if (object == nullptr || VM_IsBuiltinMember(object, store->memberId)) return nullptr;
  return VM_CachedOwnCell<true>(object, store->memberId,
                                store->cache);
}

// The arithmetic of an update by item 's' (its stack items at 'sp') done in the variable's
// 'cell': two real items, the variable's value among them still the bytes of its cell, so the
// answer computed from the cell is the binary's. The cell keeps its kind, and takes the flags
// the store would write: the left operand's ('kGlobal': a global's store keeps the cell's).
// False, with nothing changed, for anything else.
template <bool kGlobal>
KR_STEP_INLINE bool UpdateInCell(const VMRegStep* s, const uint8_t* sp, RValue* cell) {
  const uint8_t* other = sp + s->updateOtherAt;
  uint32_t otherKind;
  std::memcpy(&otherKind, other + offsetof(RValue, kind), 4);
  if (kGlobal && s->updateUnchecked) {
    if (cell->kind != kKindReal || otherKind != kKindReal) return false;
  } else {
    const uint8_t* item = sp + (s->updateReadsLeft ? s->left.at : s->right.at);
    uint64_t cellBits[2], itemBits[2];
    std::memcpy(cellBits, static_cast<const void*>(cell), 16);
    std::memcpy(itemBits, item, 16);
    if (cellBits[0] != itemBits[0] || cellBits[1] != itemBits[1] ||
        (cellBits[1] >> 32) != kKindReal || otherKind != kKindReal) {
      return false;
    }
  }
  double y;
  std::memcpy(&y, other, 8);
  const double c = cell->val;
  if (s->op == static_cast<uint8_t>(BinOp::kAdd)) {
    cell->val = c + y;  // either order: the sum is the same
  } else {
    const bool readsLeft = s->updateReadsLeft;
    cell->val = UpdateArithmetic(s->op, readsLeft ? c : y, readsLeft ? y : c);
  }
  if (!kGlobal && !s->updateReadsLeft) {
    std::memcpy(&cell->flags, other + offsetof(RValue, flags), 4);
  }
  return true;
}

// Makes a member update of a variable whose id is a built-in instance variable's a built-in
// update: on an instance it reads the float field, updates it and stores it or moves the
// instance through the accessors' marks (see BuiltinUpdate). On a struct, or when the accessors
// do more, the member update runs.
void ChooseBuiltinUpdate(VMRegStep* s) {
  if (s->inner != kFormMemberUpdate ||
      s->memberId >= static_cast<uint32_t>(g_InstanceBuiltinVariableCount)) {
    return;
  }
  if (s->form == s->inner) s->form = kFormBuiltinUpdate;
  s->inner = kFormBuiltinUpdate;
}

// Makes binary step 'b', whose result 'store' stores (StoreOfItemArithmetic), a built-in store
// where the store is of a variable of self or other whose id is a built-in instance variable's
// (x = x + hspeed): see BuiltinStoreOfBinary. Elsewhere, or on a struct, the step's form before
// (its 'inner' now: an update by item, or the binary's own form) runs.
void ChooseBuiltinStore(VMRegStep* b, const VMRegStep* store) {
  if ((store->op != kVMRegMemberSelf && store->op != kVMRegMemberOther) ||
      store->memberId >= static_cast<uint32_t>(g_InstanceBuiltinVariableCount)) {
    return;
  }
  b->inner = b->form;
  b->form = kFormBuiltinStore;
}

// Makes 's' a member call where it reads a member of the struct or instance on top of the stack
// (the "this" a dup.v copied), leaving it on top, and the step straight after it is the callv.v
// of that function value and "this": p.m(...). The member call enters a plain script method
// without writing the function value (the callee's frame header goes over both items), in whole
// runs only; elsewhere, or for any other callee, the read's own form runs and then the call's.
void ChooseMemberCall(VMRegStep* s) {
  if (s->kind != VMRegKind::kMemberRead || s->op != kVMRegMemberTarget ||
      s->inner != kFormMemberRead + kVMRegMemberTarget || s->tail != VMRegTail::kStack ||
      !s->nextAdjacent || s->reserved != 0 || s->resultAt != s->exitDelta ||
      s->right.source != VMRegSource::kTemp || s->right.type != kTypeVariable ||
      s->right.at != s->exitDelta + 16) {
    return;
  }
  const VMRegStep* call = s->next;
  if (call->kind != VMRegKind::kPlain || call->form != kFormCallMethod || call->first != s->end) {
    return;
  }
  if (s->form == s->inner) s->form = kFormMemberCall;
  s->inner = kFormMemberCall;
}

// Whether 's' compares a value item with a constant and branches on the answer: a number
// constant, or with 'strings' a string constant whose text the step keeps, by == or !=.
bool IsCaseTest(const VMRegStep& s, bool strings) {
  // An arm's step (see VMRegStep::armEnd) is no link: a chain runs its test in place.
  if (s.kind != VMRegKind::kCompare || s.armEnd != 0 || s.waitingCount != 0 ||
      s.exitDelta != 0 || s.left.source != VMRegSource::kTemp) {
    return false;
  }
  if (!strings) return s.inner == CompareForm(3, 0, true) || s.inner == kFormCaseChain;
  return (s.inner == kFormCompareString || s.inner == kFormStringCaseChain) &&
         (s.op == kCmpEqual || s.op == kCmpNotEqual) && s.left.copy &&
         s.left.type == kTypeVariable && s.right.source == VMRegSource::kString &&
         s.right.access != 0 &&
         (s.tail == VMRegTail::kBranchTrue || s.tail == VMRegTail::kBranchFalse);
}

// Makes 's' the head of a case chain where it is a case test whose step after it (straight
// after, no jump between) is a case test of the same item, with a constant of the same kind,
// that checks no more than 's' does. Built from the last step back, so each link knows whether
// the chain goes on after it.
void ChooseCaseChain(VMRegStep* s) {
  const bool strings = s->right.source == VMRegSource::kString;
  if (!IsCaseTest(*s, strings) || s->jumpsAfter) return;
  const VMRegStep* c = s->next;
  if (c == nullptr || !IsCaseTest(*c, strings) || c->left.at != s->left.at ||
      c->highest > s->highest || c->roomNeeded > s->roomNeeded) {
    return;
  }
  const uint16_t chain = strings ? kFormStringCaseChain : kFormCaseChain;
  s->caseChainNext = true;
  if (s->form == s->inner) s->form = chain;
  s->inner = chain;
}

// Pairs each member store of a block's 'steps' with the member read before it of the same
// member of the same object: self's, other's, or the target a local holds, read with its value
// left on the stack, and between them only steps that compute, push or read, none storing into
// that local or running code of its own, and no other member read. Then the cell the read found
// is the store's: nothing
// between can change which object the local holds or remove the member, and the chain that ran
// the read comes to the store with no other run of the read between.
void PairMemberUpdates(std::vector<VMRegStep>& steps) {
  for (size_t n = 0; n < steps.size(); ++n) {
    VMRegStep& store = steps[n];
    if (store.kind != VMRegKind::kMemberStore || store.op == kVMRegMemberGlobal) continue;
    const bool ofTarget = store.op == kVMRegMemberTarget || store.op == kVMRegMemberTargetValueFirst;
    const VMRegOperand& target = store.op == kVMRegMemberTarget ? store.right : store.left;
    if (ofTarget && target.source != VMRegSource::kLocal) continue;
    const auto writesTarget = [&](const VMRegStep& s) {
      return ofTarget && (s.tail == VMRegTail::kLocal || s.keepsInLocal) &&
             s.destination == target.at;
    };
    for (size_t m = n; m-- > 0;) {
      const VMRegStep& s = steps[m];
      if (s.kind == VMRegKind::kMemberRead && s.memberId == store.memberId &&
          s.tail == VMRegTail::kStack &&
          (ofTarget ? s.op == kVMRegMemberTarget && s.right.source == VMRegSource::kLocal &&
                          s.right.at == target.at
                    : s.op == store.op)) {
        store.pairedReadBack = static_cast<int32_t>(n - m);
        break;
      }
      // Another member read between would be the last read when the store runs.
      const bool computes = s.kind == VMRegKind::kBinary || s.kind == VMRegKind::kCompare ||
                            s.kind == VMRegKind::kConv || s.kind == VMRegKind::kUnary ||
                            s.kind == VMRegKind::kPush ||
                            s.kind == VMRegKind::kPushString || s.kind == VMRegKind::kElement ||
                            s.kind == VMRegKind::kDrop;
      if (!computes || s.tail == VMRegTail::kBranchTrue || s.tail == VMRegTail::kBranchFalse ||
          writesTarget(s)) {
        break;
      }
    }
  }
}

// Makes a truth of a constant that branches (while (true)'s test: pushint.e 1, conv.i.b, bf)
// a jump, to the branch's target or past the branch, which counts the branch as bf does.
// Only where the stack stays as it was (the step pushes and pops its constant), so the jump
// writes nothing; its slow path still runs the instructions.
void FoldConstantBranch(VMRegStep* s) {
  const VMRegSource from = s->right.source;
  if (s->kind != VMRegKind::kConv || s->resultType != kTypeBool || s->exitDelta != 0 ||
      s->waitingCount != 0 || s->armEnd != 0 || s->armFollows ||
      (from != VMRegSource::kInt32 && from != VMRegSource::kReal) ||
      (s->tail != VMRegTail::kBranchTrue && s->tail != VMRegTail::kBranchFalse)) {
    return;
  }
  const bool t = (from == VMRegSource::kInt32 ? s->right.i > 0 : s->right.d > 0.5) !=
                 (s->op == kTruthNegated);
  if (t != (s->tail == VMRegTail::kBranchTrue)) s->target = s->end;
  s->kind = VMRegKind::kJump;
  s->tail = VMRegTail::kStack;
  s->right = VMRegOperand{};
}

}  // namespace

void VM_BuildRegisterSteps(const uint8_t* code, int32_t size, const std::vector<int32_t>& offsets,
                           std::vector<VMHandler>& handlers, std::vector<VMRegStep>& steps,
                           std::vector<const VMRegStep*>& byInstruction,
                           std::vector<VMRegOperand>& waiting, std::vector<VMRegStep>& exits) {
  const int32_t count = static_cast<int32_t>(offsets.size());
  steps.clear();
  byInstruction.clear();
  exits.clear();
  // Instruction numbers of branch targets, and where blocks start.
  const auto indexOf = [&](int64_t offset) -> int32_t {
    if (offset >= size) return count;
    const auto it = std::lower_bound(offsets.begin(), offsets.end(), static_cast<int32_t>(offset));
    return it != offsets.end() && *it == offset ? static_cast<int32_t>(it - offsets.begin()) : -1;
  };
  std::vector<int32_t> targetOf(count, -1);
  std::vector<uint8_t> starts(count + 1, 0);
  if (count > 0) starts[0] = 1;
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t word = ReadWord(code + offsets[k]);
    const uint8_t opcode = VM_WordOpcode(word);
    if (!EndsBlock(opcode)) continue;
    starts[k + 1] = 1;
    const bool jumps = opcode == kOpB || opcode == kOpBt || opcode == kOpBf ||
                       opcode == kOpPushEnv ||
                       (opcode == kOpPopEnv && ((word >> 16) & 0xFF) != kPopEnvBreakOut);
    if (!jumps) continue;
    const int32_t target = indexOf(static_cast<int64_t>(offsets[k]) + 4 * VM_WordBranchOffset(word));
    if (target < 0) return;  // the decoder refuses such code before it runs
    targetOf[k] = target;
    starts[target] = 1;
  }
  std::vector<int32_t> jumpsInto(count + 1, 0);
  for (int32_t k = 0; k < count; ++k) {
    if (targetOf[k] >= 0) ++jumpsInto[targetOf[k]];
  }
  std::vector<uint8_t> materialise(count, 0);
  waiting.clear();
  BlockBuilder builder(code, offsets, targetOf, starts, jumpsInto, materialise, waiting);
  for (int32_t from = 0; from < count;) {
    int32_t to = from + 1;
    while (to < count && starts[to] == 0) ++to;
    std::vector<VMRegStep> blockSteps;
    const size_t waitingBefore = waiting.size();
    // Each failed build makes at least one more push run as itself, so this ends. An arm of a
    // conditional expression takes the steps the block before it made for it.
    while (!builder.TakeArm(from, blockSteps) && !builder.Build(from, to, blockSteps)) {
      blockSteps.clear();
      waiting.resize(waitingBefore);
    }
    PairMemberUpdates(blockSteps);
    for (VMRegStep& s : blockSteps) FoldConstantBranch(&s);
    // Each stretch's room: from its last step back to its first.
    for (size_t n = blockSteps.size(); n-- > 0;) {
      VMRegStep& s = blockSteps[n];
      s.roomNeeded = std::max(0, -s.lowest);
      const bool more = n + 1 < blockSteps.size() && !blockSteps[n + 1].stretchStart &&
                        IsStretchStep(blockSteps[n + 1]) && IsStretchStep(s);
      if (more) {
        const VMRegStep& after = blockSteps[n + 1];
        s.roomNeeded = std::max(s.roomNeeded,
                                after.roomNeeded + s.stretchOffset - after.stretchOffset);
      }
    }
    steps.insert(steps.end(), blockSteps.begin(), blockSteps.end());
    from = to;
  }
  if (steps.empty()) return;
  byInstruction.assign(count + 1, nullptr);
  for (VMRegStep& s : steps) {
    if (s.kind == VMRegKind::kPlain || s.kind == VMRegKind::kPush || s.kind == VMRegKind::kStore ||
        s.kind == VMRegKind::kCopy) {
      s.plain = handlers[s.first];
      if (s.kind == VMRegKind::kPlain) s.inPlace = VM_BuiltinInPlaceRunOf(s.plain);
      if (s.kind == VMRegKind::kPlain && s.target >= 0) {
        s.scopeStep = ScopeStepOf(s);
        s.access = s.first;  // a pushenv's cache keeps the instance an id named
      }
    }
    if (s.kind == VMRegKind::kEnterWith) {
      // pushenv keeps its own handler: only the step's start changes.
      s.scopeStep = EntersObjectInstances(s) ? VM_EnterWithObjectStep : VM_EnterWithReadStep;
      s.plain = DoEnterWithSlowly;
    }
    if (s.armFollows) continue;  // reached only from its arm's step
    byInstruction[s.first] = &s;
    handlers[s.first] = DoRegisterRun;
  }
  for (VMRegStep& s : steps) {
    if (s.pairedReadBack == 0) continue;
    VMRegStep* read = &s - s.pairedReadBack;  // a step of the same block
    read->keepsForStore = true;
    s.pairedRead = read;
  }
  for (VMRegStep& s : steps) {
    const auto needs = [&](int32_t slot) {
      s.slotsNeeded = std::max(s.slotsNeeded, static_cast<uint32_t>(slot) + 1);
    };
    for (const VMRegOperand* o : {&s.left, &s.right}) {
      if (o->source == VMRegSource::kLocal || o->source == VMRegSource::kMember) needs(o->at);
    }
    const int32_t extras = CallExtraOperands(s);
    for (int32_t a = 0; a < extras; ++a) {
      const VMRegOperand& o = waiting[static_cast<size_t>(s.waitingFirst + s.waitingCount + a)];
      if (o.source == VMRegSource::kLocal) needs(o.at);
    }
    if (s.right.source == VMRegSource::kHeld) {
      const uint8_t holder = s.right.holder;
      if (holder == kVMRegHeldElement || holder == kVMRegHeldElementLocal) needs(s.right.at);
      if (holder == kVMRegHeldElementLocal || holder == kVMRegHeldMemberElementLocal) {
        needs(s.right.i);
      }
    }
    if (s.tail == VMRegTail::kLocal || s.kind == VMRegKind::kStore || s.keepsInLocal ||
        (s.kind == VMRegKind::kElementStore && s.holderOwner == 0)) {
      needs(s.destination);
    }
    s.waiting = s.waitingCount + extras + s.armCarried > 0 ? waiting.data() + s.waitingFirst
                                                           : nullptr;
    ChooseForm(&s);
    s.nextAt = s.end;
    // An arm's steps go on with the one after them while values still wait.
    const bool armGoesOn = &s + 1 < steps.data() + steps.size() && (&s + 1)->armFollows;
    s.next = armGoesOn ? &s + 1 : byInstruction[s.end];
    if (s.kind == VMRegKind::kJump || s.kind == VMRegKind::kBranch ||
        s.tail == VMRegTail::kBranchTrue || s.tail == VMRegTail::kBranchFalse ||
        s.scopeStep != nullptr) {
      s.taken = byInstruction[s.target];
    }
  }
  // A step followed by a jump goes on at the jump's target itself, counting the branch.
  for (VMRegStep& s : steps) {
    const VMRegStep* jump = s.next;
    if (s.kind == VMRegKind::kJump || s.jumpsAfter || jump == nullptr ||
        jump->kind != VMRegKind::kJump) {
      continue;
    }
    s.jumpsAfter = true;
    s.nextAt = jump->target;
    s.next = jump->taken;
  }
  // Where a step goes on at an instruction no step starts at, an exit step hands that
  // instruction to the loop, so the run loop follows 'next' and 'taken' without a test. The exit
  // steps live in their own list: 'steps' is not moved once its steps are pointed at.
  std::vector<int32_t> exitAt(count + 1, -1);
  const auto exitFor = [&](int32_t index) {
    if (exitAt[index] < 0) {
      exitAt[index] = static_cast<int32_t>(exits.size());
      VMRegStep e;
      e.kind = VMRegKind::kJump;
      e.form = e.inner = kFormExit;
      e.first = e.end = e.nextAt = index;
      exits.push_back(e);
    }
    return exitAt[index];
  };
  const auto branches = [](const VMRegStep& s) {
    return s.kind == VMRegKind::kJump || s.kind == VMRegKind::kBranch ||
           s.tail == VMRegTail::kBranchTrue || s.tail == VMRegTail::kBranchFalse ||
           s.scopeStep != nullptr;
  };
  for (const VMRegStep& s : steps) {
    if (s.next == nullptr) exitFor(s.nextAt);
    if (branches(s) && s.taken == nullptr) exitFor(s.target);
  }
  for (VMRegStep& s : steps) {
    if (s.next == nullptr) s.next = &exits[exitAt[s.nextAt]];
    if (branches(s) && s.taken == nullptr) s.taken = &exits[exitAt[s.target]];
    s.nextAdjacent = !s.jumpsAfter && s.next == &s + 1;
    // A with's inline entry steps on to its body's first step by an addition alone: one whose
    // body's step lies elsewhere enters through its scope step.
    if (!s.nextAdjacent && (s.inner == kFormEnterWithLocal || s.inner == kFormEnterWithKind ||
                            s.inner == kFormEnterWithObject)) {
      if (s.form == s.inner) s.form = kFormScope;
      s.inner = kFormScope;
    }
  }
  // The forms that join a step with its neighbours in the block leave an arm's steps, whose
  // neighbours in memory are other blocks', as their own forms.
  const auto inArm = [](const VMRegStep& s) { return s.armEnd != 0 || s.armFollows; };
  for (void (*choose)(VMRegStep*) :
       {ChooseLatch, ChooseCountLatch, ChooseMemberCompare, ChooseGlobalUpdate, ChooseMemberUpdate,
        ChooseHeldUpdate}) {
    for (VMRegStep& s : steps) {
      if (!inArm(s)) choose(&s);
    }
  }
  for (size_t n = 0; n < steps.size(); ++n) {
    if (inArm(steps[n])) continue;
    if (const VMRegStep* store = StoreOfItemArithmetic(steps[n])) {
      ChooseUpdateByItem(steps, n, store);
      ChooseBuiltinStore(&steps[n], store);
    }
  }
  for (void (*choose)(VMRegStep*) : {ChooseBuiltinUpdate, ChooseMemberCall}) {
    for (VMRegStep& s : steps) {
      if (!inArm(s)) choose(&s);
    }
  }
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (!inArm(*it)) ChooseCaseChain(&*it);
  }
  for (VMRegStep& s : steps) ChooseLocalMemberRead(&s);
  // A step's slot need covers every step the chain may reach from it before an instruction run
  // by its own handler (after which the chain checks again): needs flow back along 'next' and
  // 'taken' until nothing changes. Needs only grow and are bounded, so this ends; most blocks
  // settle in two passes.
  for (bool changed = true; changed;) {
    changed = false;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
      VMRegStep& s = *it;
      // A with's step goes on to its next step or its target with the same locals.
      if (s.kind == VMRegKind::kPlain && s.scopeStep == nullptr) continue;
      uint32_t need = std::max(s.slotsNeeded, s.next->slotsNeeded);
      if (s.taken != nullptr) need = std::max(need, s.taken->slotsNeeded);
      if (need != s.slotsNeeded) {
        s.slotsNeeded = need;
        changed = true;
      }
    }
  }
}

namespace {

// Goes on with the next step. A code that runs its whole block jumps to the next step's form
// from here, so each form has a dispatch of its own for the branch predictor to learn.
#define KR_NEXT()                                                                                \
  do {                                                                                           \
    if constexpr (kWhole) {                                                                      \
      if (s->nextAdjacent) [[likely]] {                                                          \
        ++s;                                                                                     \
        goto *kLabels[s->form];                                                                  \
      }                                                                                          \
      if (s->jumpsAfter) VM_CountBranch();                                                       \
      s = s->next;                                                                               \
      goto *kLabels[s->form];                                                                    \
    }                                                                                            \
    goto advance;                                                                                \
  } while (false)
// A step whose fast case 'FN' returns false when the general path must decide, having changed
// nothing: then the step's instructions run by their handlers.
#define KR_FAST_STEP(LABEL, FN)                                                                  \
  LABEL:                                                                                         \
    if (FN(s, sp, slots, frame)) [[likely]] {                                                    \
      sp += s->exitDelta;                                                                        \
      KR_NEXT();                                                                                 \
    }                                                                                            \
    goto declined;
#define KR_BINARY_CASE(L, R, OP, T)                                                              \
  binary_##L##_##R##_##OP##_##T:                                                                \
    if (BinaryRealFast<kFastSources[L], kFastSources[R], kFastOps[OP], T>(s, sp, slots))         \
        [[likely]] {                                                                             \
      if constexpr (!StackStays(L, R, T)) sp += s->exitDelta;                                    \
      KR_NEXT();                                                                                 \
    }                                                                                            \
    goto binary;
#define KR_BINARY_TAILS(L, R, OP) \
  KR_BINARY_CASE(L, R, OP, 0) KR_BINARY_CASE(L, R, OP, 1) KR_BINARY_CASE(L, R, OP, 2)
#define KR_BINARY_OPS(L, R)                                                                      \
  KR_BINARY_TAILS(L, R, 0) KR_BINARY_TAILS(L, R, 1) KR_BINARY_TAILS(L, R, 2)                     \
  KR_BINARY_TAILS(L, R, 3) KR_BINARY_TAILS(L, R, 4) KR_BINARY_TAILS(L, R, 5)                     \
  KR_BINARY_TAILS(L, R, 6) KR_BINARY_TAILS(L, R, 7)
#define KR_BINARY_RIGHTS(L) \
  KR_BINARY_OPS(L, 0) KR_BINARY_OPS(L, 1) KR_BINARY_OPS(L, 2) KR_BINARY_OPS(L, 3)
#define KR_COMPARE_CASE(L, R)                                                                    \
  compare_##L##_##R: {                                                                           \
    const int answer = CompareRealFast<kFastSources[L], kFastSources[R]>(s, sp, slots); \
    if (answer < 0) [[unlikely]] goto compare;                                                   \
    truth = answer != 0;                                                                         \
    goto compared;                                                                               \
  }
#define KR_COMPARE_RIGHTS(L) \
  KR_COMPARE_CASE(L, 0) KR_COMPARE_CASE(L, 1) KR_COMPARE_CASE(L, 2) KR_COMPARE_CASE(L, 3)
// A comparison that branches: its mask says whether the branch is taken.
#define KR_BRANCH_CASE(L, R)                                                                     \
  compare_branch_##L##_##R: {                                                                    \
    const int taken = CompareRealFast<kFastSources[L], kFastSources[R]>(s, sp, slots);           \
    if (taken < 0) [[unlikely]] goto compare;                                                    \
    if constexpr (!StackStays(L, R, 1)) sp += s->exitDelta;                                      \
    /* Counted on each side, so the answer need not outlive the count's call. */                 \
    if (taken != 0) {                                                                            \
      VM_CountBranch();                                                                          \
      if constexpr (kWhole) {                                                                    \
        s = s->taken;                                                                            \
        continue;                                                                                \
      }                                                                                          \
      nextIndex = s->target;                                                                     \
      next = s->taken;                                                                           \
      goto moved;                                                                                \
    }                                                                                            \
    VM_CountBranch();                                                                            \
    KR_NEXT();                                                                                   \
  }
#define KR_BRANCH_RIGHTS(L) \
  KR_BRANCH_CASE(L, 0) KR_BRANCH_CASE(L, 1) KR_BRANCH_CASE(L, 2) KR_BRANCH_CASE(L, 3)
// The forms' labels, in the order of their numbers.
#define KR_BINARY_LABEL_TAILS(L, R, OP) \
  &&binary_##L##_##R##_##OP##_0, &&binary_##L##_##R##_##OP##_1, &&binary_##L##_##R##_##OP##_2,
#define KR_BINARY_LABEL_OPS(L, R)                                                                \
  KR_BINARY_LABEL_TAILS(L, R, 0) KR_BINARY_LABEL_TAILS(L, R, 1) KR_BINARY_LABEL_TAILS(L, R, 2)   \
  KR_BINARY_LABEL_TAILS(L, R, 3) KR_BINARY_LABEL_TAILS(L, R, 4) KR_BINARY_LABEL_TAILS(L, R, 5)   \
  KR_BINARY_LABEL_TAILS(L, R, 6) KR_BINARY_LABEL_TAILS(L, R, 7)
#define KR_BINARY_LABEL_RIGHTS(L)                                                                \
  KR_BINARY_LABEL_OPS(L, 0) KR_BINARY_LABEL_OPS(L, 1) KR_BINARY_LABEL_OPS(L, 2)                  \
  KR_BINARY_LABEL_OPS(L, 3)
#define KR_COMPARE_LABEL_RIGHTS(L) &&compare_##L##_0, &&compare_##L##_1, &&compare_##L##_2, &&compare_##L##_3,
#define KR_BRANCH_LABEL_RIGHTS(L)                                                                \
  &&compare_branch_##L##_0, &&compare_branch_##L##_1, &&compare_branch_##L##_2,                  \
  &&compare_branch_##L##_3,

// The step the caller of a call step 's' goes on with when the callee returns: the step at the
// call's next instruction, when the run is whole (the caller's buffer then runs whole too) and
// no jump follows the call; null otherwise.
template <bool kWhole>
[[gnu::always_inline]] inline const VMRegStep* ResumeStepOf(const VMRegStep* s) {
  if constexpr (kWhole) return s->jumpsAfter ? nullptr : s->next;
  return nullptr;
}

// Notes the resume step of 's' in the header of the frame (at 'entered') a call step's other
// path pushed; the plain path wrote it with the header.
template <bool kWhole>
[[gnu::always_inline]] inline void NoteResumeStep(const VMRegStep* s, uint8_t* entered) {
  if constexpr (kWhole) {
    reinterpret_cast<VMFrameHeader*>(entered)->resumeStep = ResumeStepOf<kWhole>(s);
  }
}

// VM_EnterOtherMethodCall for a member call step, with 'resume' noted in the header it writes.
[[gnu::noinline]] uint8_t* EnterOtherMemberCall(const CScriptRef* method, CCode* code,
                                                uint32_t word, uint8_t* sp, VMFrame* frame,
                                                const VMRegStep* resume) {
  uint8_t* entered = VM_EnterOtherMethodCall(method, code, word, sp, frame);
  if (entered != nullptr) reinterpret_cast<VMFrameHeader*>(entered)->resumeStep = resume;
  return entered;
}

// The call of a member call step 'read' (see ChooseMemberCall) at 'sp', its entry stack
// pointer, when the read would find a script method whose call EnterMethodCall makes without
// the general handler: the read's effects (the cache refilled, the index-error record cleared,
// the function value's barrier) and the callee's frame pushed and placed at its start, with
// 'resume' noted for its return. Null with nothing else changed for any other read or call,
// which their own steps make.
[[gnu::always_inline]] inline uint8_t* EnterMemberCall(const VMRegStep* read, uint8_t* sp,
                                                       VMFrame* frame, const VMRegStep* resume) {
  const VMRegStep* call = read + 1;
  // The call's stack: the function value's slot, then "this", then the arguments.
  uint8_t* callSp = sp + read->exitDelta;
  const auto n = static_cast<int32_t>(call->word & 0xFFFF);
  if (callSp + 32 + n * 16LL > vm_frame::StackTop(frame)) return nullptr;
  const uint8_t* thisBytes = sp + read->right.at;
  uint32_t thisKind;
  std::memcpy(&thisKind, thisBytes + offsetof(RValue, kind), 4);
  if (thisKind != kKindObject) return nullptr;
  QBObjectBase* object;
  std::memcpy(&object, thisBytes + offsetof(RValue, pObj), sizeof(object));
  if (object == nullptr || VM_IsBuiltinMember(object, read->memberId)) return nullptr;
  const RValue* cell =
      VM_CachedOwnCell<true>(object, read->memberId, read->cache);
  if (cell == nullptr || cell->kind != kKindObject || cell->pObj == nullptr ||
      cell->pObj->objectKind != kObjectKindFunction) {
    return nullptr;
  }
  const auto* method = static_cast<const CScriptRef*>(cell->pObj);
  CCode* code = method->script != nullptr ? method->script->code : nullptr;
  auto* args = reinterpret_cast<RValue*>(callSp + 32);
  const int32_t nextIndex = frame->nextIndex;
  frame->nextIndex = call->first + 1;  // where the callee's return goes on
  uint8_t* entered;
  if (vm_frame::PlainScriptCall(code, n, args, frame) &&
      ((code->flags & kCodeFlagNoLocals) != 0 ||
       (code->flags & (kCodeFlagWantsArguments | kCodeFlagLocalsNotOwned)) == 0)) [[likely]] {
    CInstance* calleeSelf = vm_frame::PlainMethodSelf(method, thisBytes, frame);
    entered = calleeSelf == nullptr ? nullptr
                                    : vm_frame::EnterScriptFrame<false, true>(
                                          code, n, args, frame, nullptr, calleeSelf, resume);
  } else {
    // Padded arguments or a locals object of the callee's own, as the call step makes them.
    entered = EnterOtherMemberCall(method, code, call->word, callSp, frame, resume);
  }
  if (entered == nullptr) {
    frame->nextIndex = nextIndex;
    return nullptr;
  }
  // As the read makes its copy of the function value.
  ArrayIndexError_Clear();
  GCWriteBarrier(ContextStackTop(), cell->pObj);
  return entered;
}

// Runs steps from 's' until one hands over to the loop. 'kWhole': the buffer runs its whole
// block, so no step reaches past its end, and the locals hold every slot the block's steps name;
// otherwise each step checks both first.
template <bool kWhole>
uint8_t* RunSteps(const VMRegStep* s, uint8_t* sp, VMFrame* frame) {
  const QBObjectBase* locals = frame->locals;
  RValue* slots = locals != nullptr ? locals->slots : nullptr;
  uint32_t slotCount = slots != nullptr ? locals->slotCount : 0;
  const uint8_t* low = frame->stack + kVMStackReserve;
  const uint8_t* high = reinterpret_cast<const uint8_t*>(frame->header);
  const int32_t endIndex = frame->endIndex;
  // Each step jumps straight to its form's code.
  static const void* const kLabels[] = {
      &&jump, &&conv_general, &&binary, &&compare, &&element_read_0, &&drop, &&plain, &&branch,
      &&conv_to_int_1, &&conv_to_int_2, &&conv_to_int_3, &&push_local, &&push_argument,
      &&push_constant, &&store, &&element_store_0, &&guard, &&exit, &&room, &&member_read_0,
      &&member_read_1, &&member_read_2, &&member_read_3, &&member_read_4, &&member_store_0,
      &&member_store_1, &&member_store_2, &&member_store_3, &&member_store_4, &&element_read_1,
      &&element_read_2, &&element_read_3, &&element_store_1, &&element_store_2, &&element_store_3,
      &&wait_local, &&push_string, &&call_script, &&return_value,
      &&call_method, &&exit_script, &&call_in_place,
      KR_BINARY_LABEL_RIGHTS(0) KR_BINARY_LABEL_RIGHTS(1) KR_BINARY_LABEL_RIGHTS(2)
      KR_BINARY_LABEL_RIGHTS(3)
      KR_COMPARE_LABEL_RIGHTS(0) KR_COMPARE_LABEL_RIGHTS(1) KR_COMPARE_LABEL_RIGHTS(2)
      KR_COMPARE_LABEL_RIGHTS(3)
      KR_BRANCH_LABEL_RIGHTS(0) KR_BRANCH_LABEL_RIGHTS(1) KR_BRANCH_LABEL_RIGHTS(2)
      KR_BRANCH_LABEL_RIGHTS(3) &&latch, &&case_chain, &&element_store_saved,
      &&member_store_paired, &&element_read_keep_0, &&element_read_keep_1,
      &&element_read_keep_2, &&element_read_keep_3, &&member_read_keep_0, &&member_read_keep_1,
      &&member_read_keep_2, &&member_read_keep_3, &&member_read_keep_4, &&global_update,
      &&member_update, &&update_by_item, &&update_by_item_global, &&builtin_update,
      &&builtin_store, &&call_read, &&member_call, &&binary_out_of_line, &&count_latch, &&scope,
      &&latch_read, &&unary, &&unary_out_of_line, &&held_owner, &&leave_with,
      &&enter_with_local, &&compare_string, &&member_compare_0, &&member_compare_1,
      &&member_compare_2, &&copy, &&truth_of, &&string_case_chain, &&placed, &&saving_update,
      &&enter_with_kind, &&enter_with_object};
  static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == kFormEnterWithObject + 1);
  // The cell the last member read of this run found (null: a built-in variable; anything for a
  // global, which no store is paired with), and that read's step.
  const VMRegStep* memberStep = nullptr;
  RValue* memberCell = nullptr;
  // The index the last element read of this run found, and that read's step.
  const VMRegStep* savedStep = nullptr;
  int32_t savedIndex = 0;
  for (;;) {
    int32_t nextIndex;
    const VMRegStep* next;
    Number l, r, result;
    bool truth;
    const RValue* held;
    RefDynamicArrayOfRValue* heldIn;
    const VMRegStep* resume;
    if (!kWhole && (s->end > endIndex || s->slotsNeeded > slotCount)) [[unlikely]] {
      return RunStepSlowly(s, sp, frame);
    }
    goto *kLabels[s->form];
    room:
      if (sp - s->roomNeeded < low) [[unlikely]] return RunStepSlowly(s, sp, frame);
      goto *kLabels[s->inner];
    guard:
      if (sp - s->roomNeeded < low || sp + s->highest > high) [[unlikely]] {
        return RunStepSlowly(s, sp, frame);
      }
      if (s->waitingCount > 0) {
        // One waiting local is the common case: its slot exists in a whole run.
        const VMRegOperand& o = s->waiting[0];
        const bool readable = kWhole && s->waitingCount == 1 && o.source == VMRegSource::kLocal
                                  ? (slots[o.at].kind & kKindMask) != kKindUnset
                                  : WaitingReadable(s, slots, slotCount);
        if (!readable) [[unlikely]] return RunStepSlowly(s, sp, frame, true);
      }
      goto *kLabels[s->inner];
    wait_local:
      // A partial run checks the local's slot too, as the guard does.
      if (!kWhole) goto guard;
      if (sp - s->roomNeeded < low) [[unlikely]] return RunStepSlowly(s, sp, frame);
      if ((slots[static_cast<uint32_t>(s->waiting->at)].kind & kKindMask) == kKindUnset) [[unlikely]] {
        return RunStepSlowly(s, sp, frame, true);
      }
      goto *kLabels[s->inner];
    exit:
      frame->nextIndex = s->first;
      return sp;
      jump:
        VM_CountBranch();
        nextIndex = s->target;
        next = s->taken;
        goto moved;
      KR_BINARY_RIGHTS(0) KR_BINARY_RIGHTS(1) KR_BINARY_RIGHTS(2) KR_BINARY_RIGHTS(3)
      KR_COMPARE_RIGHTS(0) KR_COMPARE_RIGHTS(1) KR_COMPARE_RIGHTS(2) KR_COMPARE_RIGHTS(3)
      KR_BRANCH_RIGHTS(0) KR_BRANCH_RIGHTS(1) KR_BRANCH_RIGHTS(2) KR_BRANCH_RIGHTS(3)
      binary_out_of_line:
        if (s->outOfLine(s, sp, slots)) [[likely]] {
          sp += s->exitDelta;
          KR_NEXT();
        }
        goto binary;
      placed:
        if (s->outOfLine(s, sp, slots)) [[likely]] {
          sp += s->exitDelta;
          KR_NEXT();
        }
        goto declined;
      saving_update: {
        // The old value's bytes into the waiting read's item, then the update in place as the
        // update form makes it (a real keeps its kind and flags).
        RValue& x = slots[s->left.at];
        if (x.kind != kKindReal) [[unlikely]] goto placed;
        std::memcpy(sp + s->savedAt, static_cast<const void*>(&x), 16);
        ClearIndexError();  // as the store does
        x.val = UpdateArithmetic(s->op, x.val, s->right.d);
        sp += s->exitDelta;
        KR_NEXT();
      }
      binary : {
        if (!Fetch(s->right, sp, slots, &r) || !Fetch(s->left, sp, slots, &l) ||
            !Compute(s->op, s->word, l, r, &result)) [[unlikely]] {
          goto declined;
        }
        const uint32_t flags = s->left.type == kTypeVariable ? l.flags : 0;
        if (s->tail == VMRegTail::kLocal) {
          if (!VM_IsPlainKind(slots[s->destination].kind)) [[unlikely]] {
            goto declined;
          }
          ClearIndexError();
          slots[s->destination] = NumberValue(result, flags);
        } else {
          WriteItem(sp + s->resultAt, s->resultType, result, flags);
        }
        sp += s->exitDelta;
        KR_NEXT();
      }
      compare:
        if (!Fetch(s->right, sp, slots, &r) || !Fetch(s->left, sp, slots, &l) ||
            !CompareStep(s->op, l, r, &truth)) [[unlikely]] {
          goto compare_string;
        }
      compared:
        sp += s->exitDelta;
        if (s->tail == VMRegTail::kStack) {
          const int32_t b = truth ? 1 : 0;
          std::memcpy(sp, &b, 4);
          KR_NEXT();
        }
        VM_CountBranch();
        if (truth == (s->tail == VMRegTail::kBranchTrue)) {
          nextIndex = s->target;
          next = s->taken;
          goto moved;
        }
        KR_NEXT();
      compare_string: {
        const int answer = s->right.source == VMRegSource::kString
                               ? CompareStringStep<1>(s, sp, slots)
                           : s->left.source == VMRegSource::kString
                               ? CompareStringStep<2>(s, sp, slots)
                               : CompareStringsDeciding(s, sp, slots);
        if (answer < 0) [[unlikely]] goto declined;
        truth = answer != 0;
        goto compared;
      }
      conv_general:
      conv : {
        if (!Fetch(s->right, sp, slots, &r)) [[unlikely]] goto declined;
        const int from = s->right.type;
        const int to = s->resultType;
        if (from == kTypeVariable) {
          // A value converts here only when it is a real.
          if (r.isInt) [[unlikely]] goto declined;
          result.isInt = to == kTypeInt32;
          result.i = vm_numbers::TruncToInt32(r.d);
          result.d = r.d;
        } else {
          result.isInt = false;
          result.i = 0;
          result.d = r.isInt ? static_cast<double>(r.i) : r.d;
        }
        if (s->tail == VMRegTail::kLocal) {
          if (!VM_IsPlainKind(slots[s->destination].kind)) [[unlikely]] {
            goto declined;
          }
          ClearIndexError();
          if (s->op == kConvMakesBool) {
            RValue_SetBool(&slots[s->destination], r.i != 0);
          } else {
            slots[s->destination] = NumberValue(result, 0);
          }
        } else {
          WriteItem(sp + s->resultAt, to, result, 0);
        }
        sp += s->exitDelta;
        KR_NEXT();
      }
// An element read; 'KEEP': a read whose index a store paired with it uses.
#define KR_ELEMENT_READ(C, NAME, KEEP)                                                           \
  NAME: {                                                                                        \
    const ElementRead read = ElementReadFast<C>(s, sp, slots, frame, &held, &heldIn,             \
                                                KEEP ? &savedIndex : nullptr);                   \
    if constexpr (KEEP) savedStep = s;                                                           \
    if (read == ElementRead::kDone) [[likely]] {                                                 \
      sp += s->exitDelta;                                                                        \
      KR_NEXT();                                                                                 \
    }                                                                                            \
    if (read == ElementRead::kGeneral) goto declined;                                            \
    goto element_held;                                                                           \
  }
      KR_ELEMENT_READ(0, element_read_0, false) KR_ELEMENT_READ(1, element_read_1, false)
      KR_ELEMENT_READ(2, element_read_2, false) KR_ELEMENT_READ(3, element_read_3, false)
      KR_ELEMENT_READ(0, element_read_keep_0, true) KR_ELEMENT_READ(1, element_read_keep_1, true)
      KR_ELEMENT_READ(2, element_read_keep_2, true) KR_ELEMENT_READ(3, element_read_keep_3, true)
#undef KR_ELEMENT_READ
      element_held: {
        // The element's copy goes where the read pushes it, as the read makes it; a store into
        // a local after the read then pops it as the local store does (an array or a struct
        // over a plain value, an array or a struct, releasing an array the local held), else
        // through its own handler.
        uint8_t* at = sp + s->resultAt;
        if (at < low || !CopyHeldElement(held, at)) [[unlikely]] goto declined;
        ClearIndexError();
        RefArray_SetOwner(heldIn);
        if (s->tail != VMRegTail::kLocal) {
          sp += s->exitDelta;
          KR_NEXT();
        }
        if (VM_StoreLocalInPlace(&slots[static_cast<uint32_t>(s->destination)], at,
                                 frame->locals)) [[likely]] {
          sp = at + 16;
          KR_NEXT();
        }
        if (!RunChosen(s->end - 1, &at, frame)) return at;
        sp = at;
        slots = frame->locals->slots;
        slotCount = frame->locals->slotCount;
        if (kWhole && slotCount < s->next->slotsNeeded) [[unlikely]] return sp;
        KR_NEXT();
      }
      push_local: {
        const RValue* cell = &slots[static_cast<uint32_t>(s->right.at)];
        // The stretch's first step checked the room for this push.
        if ((cell->kind & kKindMask) == kKindUnset) goto plain;
        const bool pushL = VM_WordOpcode(s->word) == kOpPushL;
        if (VM_IsPlainKind(cell->kind)) [[likely]] {
          if (!pushL) ClearIndexError();  // as push.v of a local does
          sp -= 16;
          std::memcpy(sp, cell, 16);
          KR_NEXT();
        }
        // push.l of a struct, an array or a string, and push.v of a string: copied as their
        // handlers copy them (a string takes a reference).
        if (pushL || (cell->kind & kKindMask) == kKindString) {
          if (uint8_t* out = VM_PushHeldLocal(cell, sp)) {
            if (!pushL) ClearIndexError();
            sp = out;
            KR_NEXT();
          }
        }
        goto plain;
      }
      push_argument: {
        const RValue* argument = VM_ArgumentAt(s->right.i);
        if (argument == nullptr || (argument->kind & kKindMask) == kKindUnset ||
            !VM_IsPlainKind(argument->kind)) {
          goto plain;
        }
        ClearIndexError();
        sp -= 16;
        std::memcpy(sp, argument, 16);
        KR_NEXT();
      }
      push_constant:
        if (s->right.type == kTypeInt32) {
          sp -= 4;
          std::memcpy(sp, &s->right.i, 4);
        } else if (s->right.type == kTypeVariable) {
          RValue v;
          v.val = s->right.d;
          v.flags = 0;
          v.kind = kKindReal;
          sp -= 16;
          std::memcpy(sp, &v, 16);
        } else {
          sp -= 8;
          std::memcpy(sp, &s->right.d, 8);
        }
        KR_NEXT();
      push_string: {
        // The table's record with a reference of its own for the pushed item, as the
        // instructions' handlers push it; null when the table has made no record yet.
        RefString* record = GameFile_MadeStringRecord(s->right.i);
        if (record == nullptr) [[unlikely]] goto declined;
        if (s->resultType == kTypeString) {
          sp -= 8;
          std::memcpy(sp, &record, 8);
        } else {
          RValue v;
          v.pRefString = record;
          v.flags = 0;
          v.kind = kKindString;
          sp -= 16;
          std::memcpy(sp, &v, 16);
        }
        KR_NEXT();
      }
      store:
        // A plain value over a plain cell, or a struct, is a copy, as the local store does; a
        // string over a plain value or a string moves the item's reference into the cell.
        if (!VM_StoreLocalInPlace(&slots[static_cast<uint32_t>(s->destination)], sp,
                                  frame->locals) &&
            !VM_StoreStringLocal(&slots[static_cast<uint32_t>(s->destination)], sp)) {
          goto plain;
        }
        sp += 16;
        KR_NEXT();
      declined:
        // A step whose fast case declined, after its checks passed: its instructions run by
        // their handlers, and the chain goes on after them as after a plain step, the stack
        // pointer being the one the fast case would have left. The cell and index the last
        // member and element reads kept may be stale by then.
        memberStep = nullptr;
        savedStep = nullptr;
        nextIndex = s->end;
        sp = RunStepSlowly(s, sp, frame);
        goto ran;
      plain:
        // The instruction's own handler, as the loop runs it; anything it does that the loop
        // must see (a jump, an error, an unwind, a stack to grow) hands control back.
        nextIndex = s->first + 1;
        frame->nextIndex = nextIndex;
        sp = s->plain(s->word, sp, s->operand, frame);
      ran:
        if (g_VMUnwind.pending || frame->stopping || VM_StackOutOfBounds(sp, frame)) [[unlikely]] {
          return sp;
        }
        // A store may have grown the locals' slots, a call or a return changed them.
        locals = frame->locals;
        slots = locals != nullptr ? locals->slots : nullptr;
        slotCount = slots != nullptr ? locals->slotCount : 0;
        low = frame->stack + kVMStackReserve;
        high = reinterpret_cast<const uint8_t*>(frame->header);
        if (frame->nextIndex == nextIndex) {
          if (kWhole && slotCount < s->next->slotsNeeded) [[unlikely]] return sp;
          KR_NEXT();
        }
        goto landed;
      call_script: {
        // The plain call goes straight into the callee's steps; any other call takes the
        // instruction's handler. Nothing on the plain path raises, unwinds or grows the stack.
        frame->nextIndex = s->first + 1;
        bool bare = false;  // the plain call: no locals object
        uint8_t* entered = vm_frame::EnterScriptCall(s->word, sp, s->operand, frame, &bare,
                                                     ResumeStepOf<kWhole>(s));
        if (entered == nullptr) [[unlikely]] goto plain;
        if (!bare) NoteResumeStep<kWhole>(s, entered);
        sp = entered;
        if (!bare && frame->locals != nullptr) goto returned;  // the callee's own locals
        goto entered_bare;
      }
      member_call: {
        // The read's method entered at once (EnterMemberCall); anything else runs the read and
        // then the call as their own steps.
        if constexpr (!kWhole) goto *kLabels[kFormMemberRead + kVMRegMemberTarget];
        uint8_t* entered = EnterMemberCall(s, sp, frame, ResumeStepOf<kWhole>(s + 1));
        if (entered == nullptr) [[unlikely]] goto *kLabels[kFormMemberRead + kVMRegMemberTarget];
        sp = entered;
        if (frame->locals != nullptr) goto returned;  // the callee's locals
        goto entered_bare;
      }
      latch: {
        // The update's fast case as its own form has it, then the comparison's with the new
        // value still in hand; where either's operands are not reals, that step runs as its own
        // form from the start, so everything it would do or raise is the same.
        if constexpr (!kWhole) goto *kLabels[s->inner];
        RValue& x = slots[s->left.at];
        if (x.kind != kKindReal) [[unlikely]] goto *kLabels[s->inner];
        const double by = s->right.d;
        const double v = UpdateArithmetic(s->op, x.val, by);
        ClearIndexError();
        x.val = v;
        if (s->jumpsAfter) VM_CountBranch();
        const bool updatedLeft = s->latchUpdatedLeft;
        s = s->next;
        const VMRegOperand& o = updatedLeft ? s->right : s->left;
        double bound = o.d;
        if (o.source == VMRegSource::kLocal) {
          const RValue& y = slots[o.at];
          if (y.kind != kKindReal) [[unlikely]] goto *kLabels[s->form];
          bound = y.val;
        }
        const double d = updatedLeft ? v - bound : bound - v;
        if (std::isnan(d)) [[unlikely]] goto *kLabels[s->form];
        const int band = DifferenceBand(d, g_MathEpsilon);
        VM_CountBranch();
        if ((s->truthMask >> band) & 1) {
          s = s->taken;
          continue;
        }
        KR_NEXT();
      }
      scope: {
        // A with's entry or end as its handler makes it, going on at the target where the
        // handler would jump; the locals stay. Anything else is the handler's (an entry that
        // read its operands in place: its instructions', see DoEnterWithSlowly).
        if constexpr (!kWhole) goto plain;
        bool jumps = false;
        uint8_t* after = s->scopeStep(s, sp, slots, frame, &jumps);
        if (after == nullptr) [[unlikely]] goto plain;
        sp = after;
        if (jumps) {
          s = s->taken;
          continue;
        }
        KR_NEXT();
      }
      enter_with_local: {
        // The one-target record (0, other, self) below the operands, other the old self and
        // self the target, for the frequent targets; anything else is the step's own run.
        if constexpr (!kWhole) goto plain;
        const RValue& v = slots[s->readAt];
        QBObjectBase* target;
        // An id held whole is tested first: the most frequent target takes one test.
        if (VM_KindHoldsWholeId(v.kind) || v.Kind() != kKindObject) [[likely]] {
          // The cache only ever keeps an instance, whose id is never below kFirstInstanceId, so
          // a smaller number (an object index, a kind) finds nothing there and goes on below.
          target = VM_CachedWithInstance(VM_WithIdOfValue(v), *s->cache);
        } else {
          target = v.pObj;
        }
        uint8_t* past = sp + s->resultAt;
        if (target == nullptr || past - kVMWithRecordBytes < low) goto scope;
        if ((s->op & 4) != 0) ArrayIndexError_Clear();
        sp = VM_EnterOneTarget(past, frame, reinterpret_cast<CInstance*>(target));
        ++s;  // the body's first step, just after (see VM_BuildRegisterSteps)
        goto *kLabels[s->form];
      }
      enter_with_kind: {
        // with (self) keeps self, with (other) makes other self; the old self is other.
        if constexpr (!kWhole) goto plain;
        uint8_t* past = sp + s->resultAt;
        if (past - kVMWithRecordBytes < low) [[unlikely]] goto scope;
        CInstance* const target = s->right.i == kInstOther ? frame->other : frame->self;
        sp = VM_EnterOneTarget(past, frame, target);
        ++s;  // the body's first step, just after
        goto *kLabels[s->form];
      }
      enter_with_object: {
        // with (obj): the walk of the object's instance list, taken before the body runs; one
        // target takes the one-target record, any other count VM_EnterWithTargets.
        if constexpr (!kWhole) goto plain;
        uint8_t* past = sp + s->resultAt;
        if (past - kVMWithMostRecordBytes < low) [[unlikely]] goto scope;
        QBObjectBase* found[kVMWithStackTargets];
        const int32_t n = VMWorld_CollectObjectTargets(s->right.i, found, kVMWithStackTargets);
        if (n == 1) [[likely]] {
          sp = VM_EnterOneTarget(past, frame, reinterpret_cast<CInstance*>(found[0]));
          ++s;  // the body's first step, just after
          goto *kLabels[s->form];
        }
        bool skips = false;
        uint8_t* entered = VM_EnterWithTargets(s->word, past, frame, s->right.i, found, n, &skips);
        if (entered == nullptr) [[unlikely]] goto scope;
        sp = entered;
        if (skips) {
          s = s->taken;
          continue;
        }
        ++s;
        goto *kLabels[s->form];
      }
      leave_with: {
        // The one-target record (0, other, self): self and other back and the record dropped.
        // A target waiting above it: the body again with that target as self.
        if constexpr (!kWhole) goto plain;
        int64_t first;
        if (sp + kVMWithRecordBytes > high) [[unlikely]] goto scope;
        std::memcpy(&first, sp, 8);
        if (first != 0) {
          if (first == -1) goto scope;  // a heap array's record
          std::memcpy(&frame->self, sp, 8);
          sp += 8;
          s = s->taken;
          continue;
        }
        sp = VM_RestoreWithRecord(sp + 8, frame);
        KR_NEXT();
      }
      count_latch: {
        // The update's checks and arithmetic as its own form has them (the item on the stack,
        // an int32 result that wraps), then the truth the copy would give (above 0) decides the
        // branch; the copy and the truth are never written. Anything else runs the update's
        // checks and the steps one by one.
        if constexpr (!kWhole) goto guard;
        if (sp + s->highest > high) [[unlikely]] goto guard;
        uint32_t count;
        std::memcpy(&count, sp + s->left.at, 4);
        const auto by = static_cast<uint32_t>(s->right.i);
        const bool adds = s->op == static_cast<uint8_t>(BinOp::kAdd);
        const auto stepped = static_cast<int32_t>(adds ? count + by : count - by);
        std::memcpy(sp + s->left.at, &stepped, 4);
        sp += s->exitDelta;  // the copy is pushed and the branch pops its truth: no change
        s += 1;  // the truth, which branches
        VM_CountBranch();
        if ((stepped > 0) == (s->tail == VMRegTail::kBranchTrue)) {
          s = s->taken;
          continue;
        }
        KR_NEXT();
      }
      latch_read: {
        // The update as the latch makes it, then the bound and the comparison's fast case with
        // both values in hand. A member's or global's bound that is not a real in a cell the
        // latch finds is the read's own form, which runs after the update as the steps one by
        // one do; a call's result that is not a real goes on to the comparison's own form.
        if constexpr (!kWhole) goto *kLabels[s->inner];
        RValue& x = slots[s->left.at];
        if (x.kind != kKindReal) [[unlikely]] goto *kLabels[s->inner];
        const double v = UpdateArithmetic(s->op, x.val, s->right.d);
        ClearIndexError();
        x.val = v;
        if (s->jumpsAfter) VM_CountBranch();
        const bool updatedLeft = s->latchUpdatedLeft;
        s = s->next;  // the bound's read or call
        double bound;
        if (s->kind == VMRegKind::kCallRead) {
          RValue* base = slots;
          if (s->right.source == VMRegSource::kHeld) [[unlikely]] {
            base = HeldArgumentCell(s->right, frame);
            if (base == nullptr) goto *kLabels[s->form];
          }
          // A bound that is not a real number: the call runs as itself.
          bound = s->readReal(base, s->readAt, frame);
          if (std::isnan(bound)) [[unlikely]] goto *kLabels[s->form];
        } else {
          const RValue* cell = LatchBoundCell(s, slots, frame);
          if (cell == nullptr) [[unlikely]] goto *kLabels[s->form];
          bound = cell->val;
        }
        const double d = updatedLeft ? v - bound : bound - v;
        // The read's or the call's own form, then the comparison's: the call is made again,
        // which leaves what it left (its body only reads; the stamp and the barrier hold).
        if (std::isnan(d)) [[unlikely]] goto *kLabels[s->form];
        ++s;  // the comparison
        const int band = DifferenceBand(d, g_MathEpsilon);
        VM_CountBranch();
        if ((s->truthMask >> band) & 1) {
          s = s->taken;
          continue;
        }
        KR_NEXT();
      }
#define KR_MEMBER_COMPARE(C)                                                                    \
  member_compare_##C: {                                                                          \
    if constexpr (!kWhole) goto *kLabels[kFormMemberRead + s->op];                               \
    const int taken = MemberCompareTaken<kFastSources[C]>(s, slots, frame);                     \
    if (taken < 0) [[unlikely]] goto *kLabels[kFormMemberRead + s->op];                          \
    ++s; /* the comparison, which leaves the stack pointer as the read found it */               \
    VM_CountBranch();                                                                            \
    if (taken != 0) {                                                                            \
      s = s->taken;                                                                              \
      continue;                                                                                  \
    }                                                                                            \
    KR_NEXT();                                                                                   \
  }
      KR_MEMBER_COMPARE(0) KR_MEMBER_COMPARE(1) KR_MEMBER_COMPARE(2)
#undef KR_MEMBER_COMPARE
      global_update: {
        // The read's, the arithmetic's and the store's fast cases as their own forms have them:
        // a real global and a real operand; the cell keeps its kind and flags, as the store of a
        // real result whose flags are the global's keeps them. Anything else is the read's own
        // form, and the steps run one by one.
        if constexpr (!kWhole) goto *kLabels[kFormMemberRead + kVMRegMemberGlobal];
        RValue* cell = GlobalCell(s->memberId);
        if (cell == nullptr || cell->kind != kKindReal) [[unlikely]] {
          goto *kLabels[kFormMemberRead + kVMRegMemberGlobal];
        }
        const VMRegStep* b = s + 1;
        double updated;
        uint32_t flags;
        if (!UpdateOfRead(b, slots, cell->val, &updated, &flags)) [[unlikely]] {
          goto *kLabels[kFormMemberRead + kVMRegMemberGlobal];
        }
        cell->val = updated;  // the global's store keeps the cell's flags
        ClearIndexError();  // as the store does
        sp += s->exitDelta + b->exitDelta + b[1].exitDelta;  // the read's, b's and the store's
        s = b + 1;  // the store: it goes on as the store would
        KR_NEXT();
      }
      member_update: {
        // As a global update, in the member's own cell found through the read's cache (a miss,
        // a built-in instance variable or anything but a real is the read's own form). The
        // store paired with the read writes the result with its left operand's flags, so the
        // cell keeps its kind, and its flags when the read value is that operand.
        if constexpr (!kWhole) goto *kLabels[kFormMemberReadKeep + s->op];
        RValue* cell = UpdatedMemberCell(s, slots, frame);
        if (cell == nullptr || cell->kind != kKindReal) [[unlikely]] {
          goto *kLabels[kFormMemberReadKeep + s->op];
        }
        const VMRegStep* b = s + 1;
        double updated;
        uint32_t flags;
        if (!UpdateOfRead(b, slots, cell->val, &updated, &flags)) [[unlikely]] {
          goto *kLabels[kFormMemberReadKeep + s->op];
        }
        cell->val = updated;
        // The paired store writes the result's flags: the cell's own when it was the left operand.
        if (b->left.source != VMRegSource::kTemp) cell->flags = flags;
        ClearIndexError();  // as the read and the store do
        sp += s->exitDelta + b->exitDelta + b[1].exitDelta;  // the read's, b's and the store's
        s = b + 1;  // the store: it goes on as the store would
        KR_NEXT();
      }
      update_by_item_global: {
        // As an update by item below, in the global's dense cell.
        if constexpr (!kWhole) goto update_by_item_own;
        RValue* cell = GlobalCell(s[1].memberId);
        if (cell == nullptr || !UpdateInCell<true>(s, sp, cell)) [[unlikely]] {
          goto update_by_item_own;
        }
        goto update_by_item_done;
      }
      update_by_item: {
        // The binary's and the store's fast cases as their own forms have them (see
        // UpdateInCell). A store paired with the variable's read writes the cell the read found,
        // when that read ran last in this run; any other store finds its cell through its cache.
        // Anything else is the binary's own form, and the store runs after it.
        if constexpr (!kWhole) goto update_by_item_own;
        const VMRegStep* store = s + 1;
        RValue* cell = store->form != kFormMemberStorePaired
                           ? StoredMemberCell(store, sp + s->exitDelta, slots, frame)
                       : memberStep == store->pairedRead ? memberCell
                                                         : nullptr;
        if (cell == nullptr || !UpdateInCell<false>(s, sp, cell)) [[unlikely]] {
          goto update_by_item_own;
        }
      }
      update_by_item_done:
        ClearIndexError();  // as the store does
        sp += s->exitDelta + s[1].exitDelta;
        ++s;  // the store: it goes on as the store would
        KR_NEXT();
      update_by_item_own:
        goto *kLabels[BinaryForm(3, 3, s->op, kResultOnStack)];
      builtin_update:
        // A built-in instance variable's update as one step; anything else is the member update.
        if constexpr (!kWhole) goto *kLabels[kFormMemberReadKeep + s->op];
        if (!BuiltinUpdate(s, slots, frame)) [[unlikely]] goto *kLabels[kFormMemberUpdate];
        sp += s->exitDelta + s[1].exitDelta + s[2].exitDelta;  // the read's, b's and the store's
        s += 2;  // the store: it goes on as the store would
        KR_NEXT();
      builtin_store:
        // A binary and the built-in variable's store of its result as one step; anything else is
        // the form the step had before (a struct's member updated by item, or the binary's own).
        if constexpr (!kWhole) goto *kLabels[s->inner];
        if (!BuiltinStoreOfBinary(s, sp, frame)) [[unlikely]] goto *kLabels[s->inner];
        sp += s->exitDelta + s[1].exitDelta;  // the binary's and the store's
        s += 1;  // the store: it goes on as the store would
        KR_NEXT();
      case_chain: {
        // The value is read once and compared with each case's constant in turn, each
        // comparison counted as its own step counts it. A value that is not a real, or a NaN
        // difference, leaves the comparison at hand to its own form: the first step's checks
        // hold for every step of the chain, which reads the same item at the same stack pointer.
        if constexpr (!kWhole) goto *kLabels[CompareForm(3, 0, true)];
        uint32_t kind;
        std::memcpy(&kind, sp + s->left.at + offsetof(RValue, kind), 4);
        if (kind != kKindReal) [[unlikely]] goto *kLabels[CompareForm(3, 0, true)];
        double v;
        std::memcpy(&v, sp + s->left.at, 8);
        const double eps = g_MathEpsilon;
        for (;;) {
          const double d = v - s->right.d;
          if (std::isnan(d)) [[unlikely]] goto *kLabels[CompareForm(3, 0, true)];
          const int band = DifferenceBand(d, eps);
          VM_CountBranch();
          if ((s->truthMask >> band) & 1) break;
          if (!s->caseChainNext) KR_NEXT();
          s = s->next;
        }
        s = s->taken;
        continue;
      }
      string_case_chain: {
        // A switch's string cases as one step out of line; an item it declines is the head's
        // own comparison.
        if constexpr (!kWhole) goto compare_string;
        const CaseLink link = StringCaseChain(s, sp);
        if (link.step == nullptr) [[unlikely]] goto compare_string;
        s = link.step;
        if (link.taken) {
          s = s->taken;
          continue;
        }
        KR_NEXT();
      }
      call_in_place: {
        // The built-in's common case on its arguments where they lie, as its handler runs it:
        // nothing on that path moves the frame or touches the locals, and a built-in run direct
        // that reports raises from the call's own instruction. Any other case is the handler's.
        frame->nextIndex = s->first + 1;
        uint8_t* after = s->inPlace(s->word, sp, s->operand, frame);
        if (after == nullptr) [[unlikely]] goto plain;
        sp = after;
        KR_NEXT();
      }
      KR_FAST_STEP(call_read, CallReadFast)
      held_owner: {
        const VMRegHeldNext after = s->held(s, sp, slots, frame, kWhole);
        if (after.step == nullptr) [[unlikely]] goto declined;
        sp = after.sp;
        s = after.step;
        KR_NEXT();
      }
      KR_FAST_STEP(unary, UnaryStep)
      KR_FAST_STEP(copy, CopyStep)
      unary_out_of_line:
        if (s->outOfLine(s, sp, slots)) [[likely]] {
          sp += s->exitDelta;
          KR_NEXT();
        }
        goto unary;
      call_method: {
        frame->nextIndex = s->first + 1;
        bool bare = false;
        uint8_t* entered =
            vm_frame::EnterMethodCall(s->word, sp, frame, &bare, ResumeStepOf<kWhole>(s));
        if (entered == nullptr) [[unlikely]] goto plain;
        if (!bare) NoteResumeStep<kWhole>(s, entered);
        sp = entered;
        if (!bare && frame->locals != nullptr) goto returned;  // the callee's locals
      }
      entered_bare: {
        // A call without a locals object for its callee. The callee's start is an instruction
        // of its decoded buffer, before the buffer's end: only the tests of 'landed' that such
        // a call may fail are made. A callee whose start step is known to run whole (its
        // code's entryStep) needs only the room that step checks.
        locals = nullptr;
        slots = nullptr;
        slotCount = 0;
        high = reinterpret_cast<const uint8_t*>(frame->header);
        if constexpr (kWhole) {
          const VMRegStep* entry = frame->code->entryStep;
          if (entry != nullptr && sp - entry->roomNeeded >= low) [[likely]] {
            s = entry;
            continue;
          }
        }
        if (frame->regSteps == nullptr) return sp;
        const VMRegStep* there = frame->regSteps[frame->nextIndex];
        if (there == nullptr) return sp;
        const bool whole = frame->endIndex == frame->buffer->instructionCount &&
                           there->slotsNeeded == 0 && sp - there->roomNeeded >= low;
        if (whole != kWhole || (!kWhole && frame->endIndex != endIndex)) return sp;
        s = there;
        continue;
      }
      exit_script: {
        resume = frame->header->resumeStep;
        // The common return made here; one with something to release releases it out of line.
        uint8_t* back = vm_frame::ReturnPlain(&vm_frame::kReturnedUndefined, frame);
        if (back == nullptr) [[unlikely]] goto plain;
        sp = back;
        goto returned_to_step;
      }
      return_value: {
        resume = frame->header->resumeStep;
        if (sp + 16 > vm_frame::StackTop(frame)) [[unlikely]] goto plain;
        uint8_t* back = vm_frame::ReturnPlain(sp, frame);
        if (back == nullptr) [[unlikely]] goto plain;
        sp = back;
      }
      returned_to_step:
        // The caller's call step noted the step it goes on with: its buffer runs whole, as this
        // run does, so only the locals and the room that step needs are checked.
        if (kWhole && resume != nullptr) {
          locals = frame->locals;
          slots = locals != nullptr ? locals->slots : nullptr;
          slotCount = slots != nullptr ? locals->slotCount : 0;
          high = reinterpret_cast<const uint8_t*>(frame->header);
          if (slotCount < resume->slotsNeeded || sp - resume->roomNeeded < low) [[unlikely]] {
            return sp;
          }
          s = resume;
          continue;
        }
      returned:
        // The frame runs another code: its locals are those of the code it went to.
        locals = frame->locals;
        slots = locals != nullptr ? locals->slots : nullptr;
        slotCount = slots != nullptr ? locals->slotCount : 0;
        high = reinterpret_cast<const uint8_t*>(frame->header);
      landed: {
        // The frame moved: a jump, a call or a return. The chain goes on with the step it
        // landed on, in a code that runs its whole block; the loop takes anything else.
        const int32_t at = frame->nextIndex;
        if (frame->regSteps == nullptr || at >= frame->endIndex || frame->buffer == nullptr) {
          return sp;
        }
        const VMRegStep* there = frame->regSteps[at];
        if (there == nullptr) return sp;
        // A code run the other way (or over another stretch) goes back to the loop.
        const bool whole = frame->endIndex == frame->buffer->instructionCount &&
                           slotCount >= there->slotsNeeded && sp - there->roomNeeded >= low;
        if (whole != kWhole || (!kWhole && frame->endIndex != endIndex)) return sp;
        s = there;
        continue;
      }
      truth_of: {
        const int t = TruthOf(s, sp, slots);
        if (t < 0) [[unlikely]] goto declined;
        truth = t != 0;
        if (s->tail != VMRegTail::kLocal) goto compared;
        RValue& cell = slots[s->destination];
        if (!VM_IsPlainKind(cell.kind)) [[unlikely]] goto declined;
        ClearIndexError();  // as the store does
        RValue_SetBool(&cell, truth);
        sp += s->exitDelta;
        KR_NEXT();
      }
      branch: {
        int32_t b;
        std::memcpy(&b, sp, 4);
        sp += 4;
        VM_CountBranch();
        if ((b != 0) == (s->tail == VMRegTail::kBranchTrue)) {
          nextIndex = s->target;
          next = s->taken;
          goto moved;
        }
        KR_NEXT();
      }
#define KR_CONV_TO_INT_CASE(C)                                                                   \
  conv_to_int_##C: {                                                                             \
    double d;                                                                                    \
    uint32_t unusedFlags;                                                                        \
    if (!RealOf<kFastSources[C]>(s->right, sp, slots, &d, &unusedFlags)) [[unlikely]] { \
      goto conv;                                                                                 \
    }                                                                                            \
    const int32_t truncated = vm_numbers::TruncToInt32(d);                                       \
    std::memcpy(sp + s->resultAt, &truncated, 4);                                                \
    sp += s->exitDelta;                                                                          \
    KR_NEXT();                                                                                   \
  }
      KR_CONV_TO_INT_CASE(1) KR_CONV_TO_INT_CASE(2) KR_CONV_TO_INT_CASE(3)
#undef KR_CONV_TO_INT_CASE
      KR_FAST_STEP(element_store_0, ElementStoreFast<0>)
      KR_FAST_STEP(element_store_1, ElementStoreFast<1>)
      KR_FAST_STEP(element_store_2, ElementStoreFast<2>)
      KR_FAST_STEP(element_store_3, ElementStoreFast<3>)
      element_store_saved:
        // The read this store repeats ran last in this run of the chain: its index is the one
        // the store's expression would compute.
        if (savedStep == s->pairedRead &&
            ElementStoreFast<kIndexSaved>(s, sp, slots, frame, savedIndex)) [[likely]] {
          sp += s->exitDelta;
          KR_NEXT();
        }
        goto declined;
// A member read; 'KEEP': a read whose cell a store paired with it uses.
#define KR_MEMBER_READ(C, NAME, KEEP)                                                            \
  NAME:                                                                                          \
    if (MemberReadFast<C>(s, sp, slots, frame, KEEP ? &memberCell : nullptr)) [[likely]] {      \
      if constexpr (KEEP) memberStep = s;                                                        \
      sp += s->exitDelta;                                                                        \
      KR_NEXT();                                                                                 \
    }                                                                                            \
    goto member_read_held;
      KR_MEMBER_READ(0, member_read_0, false) KR_MEMBER_READ(2, member_read_2, false)
      KR_MEMBER_READ(3, member_read_3, false) KR_MEMBER_READ(4, member_read_4, false)
      KR_MEMBER_READ(0, member_read_keep_0, true) KR_MEMBER_READ(2, member_read_keep_2, true)
      KR_MEMBER_READ(3, member_read_keep_3, true) KR_MEMBER_READ(4, member_read_keep_4, true)
#undef KR_MEMBER_READ
// A plain member of a local's struct onto the stack (kFormMemberReadLocal); anything else goes
// on to the general read of the target ('GENERAL').
#define KR_LOCAL_MEMBER_READ(NAME, KEEP, GENERAL)                                                \
  NAME: {                                                                                        \
    const RValue& owner = slots[s->right.at];                                                    \
    if (owner.kind != kKindObject) [[unlikely]] {                                                \
      GiveUpLocalMemberRead(s);                                                                  \
      goto *kLabels[GENERAL + kVMRegMemberTarget];                                               \
    }                                                                                            \
    RValue* cell = HintedMemberCell<true>(s, owner.pObj);                                        \
    if (!IsSetPlainKind(cell->kind)) [[unlikely]] {                                              \
      goto *kLabels[GENERAL + kVMRegMemberTarget];                                               \
    }                                                                                            \
    ClearIndexError();                                                                           \
    std::memcpy(sp + s->resultAt, static_cast<const void*>(cell), 16);                           \
    if constexpr (KEEP) {                                                                        \
      memberCell = cell;                                                                         \
      memberStep = s;                                                                            \
    }                                                                                            \
    sp += s->exitDelta;                                                                          \
    KR_NEXT();                                                                                   \
  }
      KR_LOCAL_MEMBER_READ(member_read_1, false, kFormMemberRead)
      KR_LOCAL_MEMBER_READ(member_read_keep_1, true, kFormMemberReadKeep)
#undef KR_LOCAL_MEMBER_READ
      member_read_held: {
        // A member holding a string, an array or a struct, copied as the general read copies it
        // (out of line) without leaving the chain; no cell is kept for a paired store.
        uint8_t* after = s->end <= endIndex ? HeldMemberStep(s, sp, frame) : nullptr;
        if (after == nullptr) [[unlikely]] goto declined;
        memberStep = nullptr;
        sp = after;
        KR_NEXT();
      }
      member_store_paired: {
        // The read of the same member ran last in this run: its cell is the one the store
        // writes. Anything else is the store's own form.
        RValue value;
        if (memberStep == s->pairedRead && memberCell != nullptr &&
            VM_IsPlainKind(memberCell->kind) &&
            PlainValueOf(s->op == kVMRegMemberTarget ? s->left : s->right, sp, slots, &value))
            [[likely]] {
          ClearIndexError();
          std::memcpy(static_cast<void*>(memberCell), &value, 16);
          sp += s->exitDelta;
          KR_NEXT();
        }
        goto *kLabels[kFormMemberStore + s->op];
      }
      KR_FAST_STEP(member_store_0, MemberStoreFast<0>) KR_FAST_STEP(member_store_1, MemberStoreFast<1>)
      KR_FAST_STEP(member_store_2, MemberStoreFast<2>) KR_FAST_STEP(member_store_3, MemberStoreFast<3>)
      KR_FAST_STEP(member_store_4, MemberStoreFast<4>)
#undef KR_FAST_STEP
      drop: {
        // A value that holds nothing is dropped as its bytes, one that holds something is
        // released; an unset one goes to the general pop (its error).
        uint32_t kind;
        std::memcpy(&kind, sp + s->right.at + 12, 4);
        if (!IsSetPlainKind(kind) && !DropHeldItem(sp + s->right.at)) [[unlikely]] {
          goto declined;
        }
        sp += s->exitDelta;
        KR_NEXT();
      }
  advance:
    if (!kWhole && s->end >= endIndex) {
      frame->nextIndex = s->end;
      return sp;
    }
    nextIndex = s->nextAt;
    next = s->next;
    if (s->jumpsAfter) VM_CountBranch();
  moved:
    if (!kWhole && nextIndex >= endIndex) {
      frame->nextIndex = nextIndex;
      return sp;
    }
    s = next;
  }
}

#undef KR_NEXT
#undef KR_BINARY_CASE
#undef KR_BINARY_TAILS
#undef KR_BINARY_OPS
#undef KR_BINARY_RIGHTS
#undef KR_COMPARE_CASE
#undef KR_COMPARE_RIGHTS
#undef KR_BINARY_LABEL_TAILS
#undef KR_BINARY_LABEL_OPS
#undef KR_BINARY_LABEL_RIGHTS
#undef KR_COMPARE_LABEL_RIGHTS
#undef KR_BRANCH_CASE
#undef KR_BRANCH_RIGHTS
#undef KR_BRANCH_LABEL_RIGHTS

}  // namespace

bool VM_RegStepNamesNoLocal(const VMRegStep* s) { return s->slotsNeeded == 0; }

uint8_t* DoRegisterRun(uint32_t, uint8_t* sp, const uint8_t*, VMFrame* frame) {
  const VMRegStep* s = frame->regSteps[frame->nextIndex - 1];
  // The whole run trusts that the locals hold every slot the steps it may reach name.
  const QBObjectBase* locals = frame->locals;
  const uint32_t slotCount = locals != nullptr && locals->slots != nullptr ? locals->slotCount : 0;
  // A chain may start inside a stretch (after a step fell back to the general handlers): the
  // room the rest of the stretch needs is checked here.
  if (sp - s->roomNeeded < frame->stack + kVMStackReserve) [[unlikely]] {
    return RunStepSlowly(s, sp, frame);
  }
  if (frame->buffer != nullptr && frame->endIndex == frame->buffer->instructionCount &&
      slotCount >= s->slotsNeeded) [[likely]] {
    return RunSteps<true>(s, sp, frame);
  }
  return RunSteps<false>(s, sp, frame);
}
