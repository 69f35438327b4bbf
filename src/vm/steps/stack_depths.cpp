// Lower bounds of the stack's depth at each instruction: a forward walk over the block from every
// place a code may start, each bound only ever lowered, and the steps whose stack-bound check
// the bounds prove. The bound is a floor, never the depth itself: an instruction that takes
// fewer bytes than its word names (a call the run refuses, which reports and stops) leaves more
// on the stack, which the floor still holds.
#include "vm/steps/stack_depths.h"

#include "vm/stack_items.h"
#include "vm/steps/step_forms.h"
#include "vm/steps/step_decode.h"

namespace vm_steps {
namespace {

constexpr int32_t kUnseen = INT32_MAX;
// Lowerings of one instruction's bound before it is taken as 0: a loop that takes more than it
// gives would otherwise lower it a few bytes a pass.
constexpr uint8_t kMaxLowerings = 8;
// The largest bound kept, past any stack block: a floor may always be lower than the depth.
constexpr int64_t kMaxBound = int64_t{1} << 26;

// What an instruction does to the stack: at most 'popped' bytes taken, at least 'pushed' put
// on; 'known' false when its word does not fix them.
struct Effect {
  bool known = false;
  int32_t popped = 0;
  int32_t pushed = 0;
};

Effect Fixed(int32_t popped, int32_t pushed) { return Effect{true, popped, pushed}; }

// The bytes of the result of arithmetic of mode 0 on items of types 't1' and 't2' where the
// types fix them: a value when either is one; two int32 items added, subtracted, multiplied or
// divided give an int32; numbers with an 8-byte one among them, under those or a modulo, give 8
// bytes. 0 (none counted) otherwise.
int32_t ResultBytes(uint8_t opcode, int t1, int t2) {
  if (t1 == kTypeVariable || t2 == kTypeVariable) return 16;
  const auto number = [](int t) { return t == kTypeInt32 || t == kTypeDouble || t == kTypeInt64; };
  const bool sizeFixed = opcode == kOpAdd || opcode == kOpSub || opcode == kOpMul ||
                         opcode == kOpDiv;
  if (!number(t1) || !number(t2)) return 0;
  if (t1 == kTypeInt32 && t2 == kTypeInt32) return sizeFixed ? 4 : 0;
  return sizeFixed || opcode == kOpMod ? 8 : 0;
}

Effect EffectOf(uint32_t word, const uint8_t* operand) {
  const int t1 = VM_WordType1(word);
  const int t2 = VM_WordType2(word);
  const int32_t s1 = VM_StackSizeOfType(t1);
  const int32_t s2 = VM_StackSizeOfType(t2);
  switch (VM_WordOpcode(word)) {
    case kOpConv:
      return VM_WordMode(word) == 0 && s1 > 0 && s2 > 0 ? Fixed(s1, s2) : Effect{};
    case kOpMul: case kOpDiv: case kOpRem: case kOpMod: case kOpAdd: case kOpSub: case kOpAnd:
    case kOpOr: case kOpXor: case kOpShl: case kOpShr:
      return VM_WordMode(word) == 0 && s1 > 0 && s2 > 0
                 ? Fixed(s1 + s2, ResultBytes(VM_WordOpcode(word), t1, t2))
                 : Effect{};
    case kOpNeg: case kOpNot:
      return VM_WordMode(word) == 0 && s1 > 0 ? Fixed(s1, s1) : Effect{};
    case kOpSet: {
      const int mode = VM_WordMode(word);
      const bool plain = (word & kWordHasOperand) == 0 && mode >= kCmpLess && mode <= kCmpGreater;
      return plain && s1 > 0 && s2 > 0 ? Fixed(s1 + s2, 4) : Effect{};
    }
    case kOpPushI:
      return Fixed(0, 4);
    case kOpPushL: case kOpPushG: case kOpPushB: {
      // Only a plain variable of an immediate kind: nothing taken first.
      if (t1 != kTypeVariable || (word & kWordHasOperand) == 0) return Effect{};
      const uint32_t r = ReadWord(operand);
      const bool plain = (r & kVarRefKindImmediate) != 0 && (r & kVarRefNoIndex) != 0 &&
                         (r & kVarRefWriteIntent) == 0;
      return plain ? Fixed(0, 16) : Effect{};
    }
    case kOpPush: {
      if (t1 == kTypeImmediate) return Fixed(0, 4);
      if (t1 != kTypeVariable) {
        return s1 > 0 && (word & kWordHasOperand) != 0 ? Fixed(0, s1) : Effect{};
      }
      const int32_t taken = VM_ReferenceBytes(word, operand, false);
      return taken >= 0 ? Fixed(taken, 16) : Effect{};
    }
    case kOpPop: {
      if (t1 != kTypeInt32 && t1 != kTypeVariable) return Effect{};  // a rotation
      const bool noValue = t2 == kTypeDelete || t2 == kTypeClear;
      const int32_t taken = VM_ReferenceBytes(word, operand, true);
      if (taken < 0 || (noValue && t1 != kTypeVariable) || (!noValue && s2 == 0)) return Effect{};
      return Fixed(taken + (noValue ? 0 : s2), 0);
    }
    case kOpPopz:
      return s1 > 0 ? Fixed(s1, 0) : Effect{};
    case kOpDup: {
      if ((word & kWordBit15) != 0) return Effect{};  // a swap
      const int type = (word >> 16) & 0xFF;
      const int32_t size = VM_StackSizeOfType(type);
      if (type > kTypeString || size == 0) return Effect{};
      return Fixed(0, static_cast<int32_t>((word & 0x7FFF) + 1) * size);
    }
    case kOpCall: {
      if ((word & kWordHasOperand) == 0) return Effect{};
      if (ReadWord(operand) == static_cast<uint32_t>(kFunctionIdScriptOnStack)) return Effect{};
      return Fixed(16 * static_cast<int32_t>(word & 0xFFFF), 16);
    }
    case kOpCallV:
      // The function and "this" above the arguments; the result in their place.
      if (t1 != kTypeVariable) return Effect{};
      return Fixed(32 + 16 * static_cast<int32_t>(word & 0xFFFF), 16);
    case kOpBt: case kOpBf:
      return (word & kWordHasOperand) == 0 ? Fixed(4, 0) : Effect{};
    case kOpB:
      return Fixed(0, 0);
    case kOpBreak:
      switch (VM_WordImmediate(word)) {
        case kBreakChkIndex: case kBreakSaveARef: case kBreakRestoreARef: return Fixed(0, 0);
        default: return Effect{};
      }
    default:
      return Effect{};
  }
}

// Whether control goes on to the next instruction after 'word' (a branch may also jump).
bool FallsThrough(uint32_t word) {
  const uint8_t opcode = VM_WordOpcode(word);
  return opcode != kOpB && opcode != kOpRet && opcode != kOpExit;
}

}  // namespace

std::vector<int32_t> EntryDepthBounds(const uint8_t* code, const std::vector<int32_t>& offsets,
                                      const std::vector<int32_t>& targetOf) {
  const auto count = static_cast<int32_t>(offsets.size());
  std::vector<int32_t> bound(static_cast<size_t>(count) + 1, kUnseen);
  std::vector<uint8_t> lowerings(static_cast<size_t>(count) + 1, 0);
  std::vector<int32_t> work;
  const auto reach = [&](int32_t k, int32_t depth) {
    if (k < 0 || k > count || depth >= bound[k]) return;
    bound[k] = ++lowerings[k] > kMaxLowerings ? 0 : depth;
    if (k < count) work.push_back(k);
  };
  // Each instruction no walk has reached yet may be a code's start, with an empty stack: a walk
  // from the first such one, then from the next, until every instruction has its bound.
  for (int32_t start = 0; start < count; ++start) {
    if (bound[start] != kUnseen) continue;
    reach(start, 0);
    while (!work.empty()) {
      const int32_t k = work.back();
      work.pop_back();
      const uint32_t word = ReadWord(code + offsets[k]);
      const Effect e = EffectOf(word, code + offsets[k] + 4);
      const int64_t moved = int64_t{bound[k]} - e.popped + e.pushed;
      const auto after =
          static_cast<int32_t>(e.known ? std::clamp<int64_t>(moved, 0, kMaxBound) : 0);
      if (FallsThrough(word)) reach(k + 1, after);
      if (targetOf[k] >= 0) reach(targetOf[k], after);
    }
  }
  if (bound[count] == kUnseen) bound[count] = 0;
  return bound;
}

std::vector<uint32_t> CutProvenGuards(std::vector<VMRegStep>& steps,
                                      const std::vector<int32_t>& bounds) {
  std::vector<uint32_t> cut;
  for (size_t n = 0; n < steps.size(); ++n) {
    VMRegStep& s = steps[n];
    // An arm's steps read values from before the arm.
    if (s.form != kFormGuard || s.armEnd != 0 || s.armFollows) continue;
    if (bounds[static_cast<size_t>(s.first)] < s.highest) continue;
    uint16_t checked;
    if (s.waitingCount == 0) {
      checked = s.roomNeeded > 0 ? kFormRoom : s.inner;
    } else if (s.waitingCount == 1 && s.waiting[0].source == VMRegSource::kLocal) {
      checked = kFormWaitLocal;
    } else {
      continue;  // the general checks of its waiting reads
    }
    s.form = checked;
    cut.push_back(static_cast<uint32_t>(n));
  }
  return cut;
}

}  // namespace vm_steps

void VM_RegStepsKeepGuards(std::vector<VMRegStep>& steps, const std::vector<uint32_t>& leftOut) {
  for (const uint32_t n : leftOut) steps[n].form = vm_steps::kFormGuard;
}
