// The stack items before an instruction, by a walk over the bytecode from the code's start: each
// instruction's effect on a list of typed items, the list carried along every branch, and a
// join that finds another list than it already has ends the walk without an answer. A with's
// record is one item of no size: pushenv goes on into the body and to the closing popenv (the
// skip) with it, popenv back to the body with it and on without it.
#include "vm/stack_items.h"

#include <cstring>

#include "vm/instructions.h"
#include "vm/vm_buffer.h"

namespace {

constexpr int32_t kMaxWalkedInstructions = 1 << 16;  // a bound on the work of one answer

using Items = std::vector<VMStackItem>;

bool SameItems(const Items& a, const Items& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].bytes != b[i].bytes) return false;
  }
  return true;
}

// Takes the newest items that make exactly 'bytes'; false when no item boundary lies there.
bool PopBytes(Items* st, int32_t bytes, int32_t* count) {
  while (bytes > 0) {
    if (st->empty() || st->back().bytes <= 0 || st->back().bytes > bytes) return false;
    bytes -= st->back().bytes;
    st->pop_back();
    ++*count;
  }
  return true;
}

void Push(Items* st, int type, int32_t index) {
  st->push_back(VMStackItem{static_cast<uint8_t>(type), VM_StackSizeOfType(type), index});
}


// The type of the result of arithmetic of mode 0 on items of types 't1' and 't2', where the
// types fix its size: a value when either is one; two texts added give a text. Every binary
// operation on two numbers computes by the pair: two int32 items give an int32, any other pair
// of int32, int64 and double items a double or an int64 (8 bytes, nothing counted). -1
// otherwise (the other pairs with bools and texts).
int TypedResult(uint8_t opcode, int t1, int t2) {
  if (t1 == kTypeVariable || t2 == kTypeVariable) return kTypeVariable;
  if (opcode == kOpAdd && t1 == kTypeString && t2 == kTypeString) return kTypeString;
  auto number = [](int t) { return t == kTypeInt32 || t == kTypeDouble || t == kTypeInt64; };
  if (!number(t1) || !number(t2)) return -1;
  return t1 == kTypeInt32 && t2 == kTypeInt32 ? kTypeInt32 : kTypeDouble;
}

// The int32 constant instruction 'index' pushes (pushint.e, push.e, push.i); false for any other.
bool PushedConstant(const VMBuffer* b, int32_t index, int32_t* value) {
  if (index < 0 || index >= b->endIndex) return false;
  const VMInstruction& in = b->instructions[index];
  const uint8_t opcode = VM_WordOpcode(in.word);
  const int t1 = VM_WordType1(in.word);
  if (opcode == kOpPushI || ((opcode == kOpPush || opcode == kOpPushv) && t1 == kTypeImmediate)) {
    *value = VM_WordImmediate(in.word);
    return true;
  }
  if ((opcode == kOpPush || opcode == kOpPushv) && t1 == kTypeInt32 &&
      (in.word & kWordHasOperand) != 0) {
    std::memcpy(value, b->code + in.offset + 4, 4);
    return true;
  }
  return false;
}

// pushenv's operands taken off 'st' and its record pushed: the target value of the struct form,
// or the kind (a constant) and, for a stack target, the value below it.
bool EnterWithItems(const VMBuffer* b, int32_t index, uint32_t word, Items* st, int32_t* popped) {
  if ((word & 0x800000u) != 0) {
    if (!PopBytes(st, 16, popped)) return false;
  } else {
    int32_t kind = 0;
    if (st->empty() || st->back().type != kTypeInt32 ||
        !PushedConstant(b, st->back().producer, &kind) || !PopBytes(st, 4, popped)) {
      return false;
    }
    if (kind == kInstStackTarget && !PopBytes(st, 16, popped)) return false;
  }
  st->push_back(VMStackItem{kVMStackItemWithRecord, kVMStackItemUnsized, index});
  return true;
}

// Applies the effect of instruction 'index' to 'st'; 'popped' counts the items it takes. False
// for an instruction whose effect the word does not fix.
bool Apply(const VMBuffer* b, int32_t index, Items* st, int32_t* popped) {
  const VMInstruction& in = b->instructions[index];
  const uint32_t word = in.word;
  const uint8_t* operand = b->code + in.offset + 4;
  const int t1 = VM_WordType1(word);
  const int t2 = VM_WordType2(word);
  const uint8_t opcode = VM_WordOpcode(word);
  *popped = 0;
  switch (opcode) {
    case kOpConv:
      if (VM_WordMode(word) != 0 || !PopBytes(st, VM_StackSizeOfType(t1), popped)) return false;
      Push(st, t2, index);
      return true;
    case kOpMul: case kOpDiv: case kOpRem: case kOpMod: case kOpAdd: case kOpSub: case kOpAnd:
    case kOpOr: case kOpXor: case kOpShl: case kOpShr:
    {
      const int result = TypedResult(opcode, t1, t2);
      if (VM_WordMode(word) != 0 || result < 0) return false;
      if (!PopBytes(st, VM_StackSizeOfType(t1) + VM_StackSizeOfType(t2), popped)) return false;
      Push(st, result, index);
      return true;
    }
    case kOpNeg: case kOpNot:
      if (VM_WordMode(word) != 0 || !PopBytes(st, VM_StackSizeOfType(t1), popped)) return false;
      Push(st, t1, index);
      return true;
    case kOpSet: {
      const int mode = VM_WordMode(word);
      if ((word & kWordHasOperand) != 0 || mode < kCmpLess || mode > kCmpGreater) return false;
      if (!PopBytes(st, VM_StackSizeOfType(t1) + VM_StackSizeOfType(t2), popped)) return false;
      Push(st, kTypeBool, index);
      return true;
    }
    case kOpPushI:
      Push(st, kTypeInt32, index);
      return true;
    case kOpPushL: case kOpPushG: case kOpPushB:
      if (t1 != kTypeVariable) return false;
      Push(st, kTypeVariable, index);
      return true;
    case kOpPush: case kOpPushv: {
      if (t1 == kTypeImmediate) {
        Push(st, kTypeInt32, index);
        return true;
      }
      if (t1 != kTypeVariable) {
        if (VM_StackSizeOfType(t1) == 0 || (word & kWordHasOperand) == 0) return false;
        Push(st, t1, index);
        return true;
      }
      const int32_t taken = VM_ReferenceBytes(word, operand, false);
      if (taken < 0 || !PopBytes(st, taken, popped)) return false;
      Push(st, kTypeVariable, index);
      return true;
    }
    case kOpPop: {
      if (t1 != kTypeInt32 && t1 != kTypeVariable) return false;  // a rotation, or malformed
      const bool noValue = t2 == kTypeDelete || t2 == kTypeClear;
      const int32_t taken = VM_ReferenceBytes(word, operand, true);
      if (taken < 0 || (noValue && t1 != kTypeVariable)) return false;
      return PopBytes(st, taken + (noValue ? 0 : VM_StackSizeOfType(t2)), popped);
    }
    case kOpPopz:
      return VM_StackSizeOfType(t1) > 0 && PopBytes(st, VM_StackSizeOfType(t1), popped);
    case kOpDup: {
      if ((word & kWordBit15) != 0) return false;
      const int type = (word >> 16) & 0xFF;
      const int32_t size = VM_StackSizeOfType(type);
      if (type > kTypeString || size == 0) return false;
      int32_t bytes = ((word & 0x7FFF) + 1) * size;
      size_t first = st->size();
      while (bytes > 0 && first > 0 && (*st)[first - 1].bytes > 0 &&
             (*st)[first - 1].bytes <= bytes) {
        bytes -= (*st)[--first].bytes;
      }
      if (bytes != 0) return false;
      for (size_t i = first, end = st->size(); i < end; ++i) {
        VMStackItem copy = (*st)[i];
        copy.producer = index;
        st->push_back(copy);
      }
      return true;
    }
    case kOpCall: {
      int32_t id;
      std::memcpy(&id, operand, 4);
      if ((word & kWordHasOperand) == 0 || id == kFunctionIdScriptOnStack) return false;
      if (!PopBytes(st, 16 * static_cast<int32_t>(word & 0xFFFF), popped)) return false;
      Push(st, kTypeVariable, index);
      return true;
    }
    case kOpBt: case kOpBf:
      return PopBytes(st, 4, popped);
    case kOpPushEnv:
      return EnterWithItems(b, index, word, st, popped);
    case kOpPopEnv:  // the with going on past its end (the jump back keeps the record)
      if (st->empty() || st->back().type != kVMStackItemWithRecord) return false;
      st->pop_back();
      ++*popped;
      return true;
    case kOpB: case kOpExit:
      return true;
    case kOpRet:
      return t1 == kTypeImmediate || PopBytes(st, VM_StackSizeOfType(t1), popped);
    case kOpBreak:
      switch (VM_WordImmediate(word)) {
        case kBreakChkIndex: case kBreakSaveARef: case kBreakRestoreARef: return true;
        case kBreakPushAF:
          if (!PopBytes(st, 20, popped)) return false;
          Push(st, kTypeVariable, index);
          return true;
        case kBreakPopAF: return PopBytes(st, 36, popped);
        case kBreakIsNullish: Push(st, kTypeBool, index); return true;
        default: return false;
      }
    default:
      return false;
  }
}

// The instruction a branch word at 'index' jumps to, or -1.
int32_t BranchTarget(const VMBuffer* b, int32_t index) {
  const VMInstruction& in = b->instructions[index];
  const int64_t offset = in.offset + 4LL * VM_WordBranchOffset(in.word);
  if (offset == b->size) return b->endIndex;
  if (offset < 0 || offset > b->size || offset % 4 != 0) return -1;
  return b->offsetIndex[offset / 4];
}

// Whether control may go from any instruction of 'from' on to instruction 'index': along the
// next instruction and every jump target (branches, pushenv and popenv), whatever the stack.
bool Reaches(const VMBuffer* b, const std::vector<int32_t>& from, int32_t index) {
  std::vector<uint8_t> seen(static_cast<size_t>(b->endIndex), 0);
  std::vector<int32_t> work;
  auto next = [&](int32_t at) {
    const uint8_t opcode = VM_WordOpcode(b->instructions[at].word);
    if (opcode == kOpRet || opcode == kOpExit) return;
    const bool jumps = opcode == kOpB || opcode == kOpBt || opcode == kOpBf ||
                       opcode == kOpPushEnv || opcode == kOpPopEnv;
    for (const int32_t to : {jumps ? BranchTarget(b, at) : -1, opcode == kOpB ? -1 : at + 1}) {
      if (to >= 0 && to < b->endIndex && seen[static_cast<size_t>(to)] == 0) {
        seen[static_cast<size_t>(to)] = 1;
        work.push_back(to);
      }
    }
  };
  for (const int32_t at : from) next(at);
  while (!work.empty()) {
    const int32_t at = work.back();
    work.pop_back();
    if (at == index) return true;
    next(at);
  }
  return false;
}

}  // namespace

int32_t VM_ReferenceBytes(uint32_t word, const uint8_t* operand, bool forPop) {
  if ((word & kWordHasOperand) == 0) return 0;
  uint32_t r;
  std::memcpy(&r, operand, 4);
  const bool noIndex = (r & kVarRefNoIndex) != 0;
  const bool writeIntent = (r & kVarRefWriteIntent) != 0;
  int32_t bytes = 0;
  if (!noIndex || (!forPop && writeIntent)) bytes += 4;
  if ((r & kVarRefKindImmediate) == 0) return -1;  // a kind from the stack: a target may follow
  const int kind = VM_WordImmediate(word);
  if ((r & kVarRefKindInstanceId) == 0 && kind == kInstStackTarget) bytes += 16;
  if ((r & kVarRefKindInstanceId) == 0 && kind == kInstStackMember) bytes += 32;
  return bytes;
}

bool VM_StackItemsBefore(const VMBuffer* buffer, int32_t start, int32_t index,
                         std::vector<VMStackItem>* items, int32_t* popped) {
  const int32_t count = buffer->endIndex;
  if (buffer->instructions == nullptr || buffer->offsetIndex == nullptr || start < 0 ||
      start >= count || index < 0 || index >= count) {
    return false;
  }
  std::vector<Items> before(static_cast<size_t>(count));
  std::vector<uint8_t> seen(static_cast<size_t>(count), 0);
  std::vector<int32_t> work{start};
  seen[static_cast<size_t>(start)] = 1;
  int32_t walked = 0;
  std::vector<int32_t> unknown;  // instructions whose effect the walk does not know
  // Hands 'st' to instruction 'to'; false when 'to' already holds other items.
  auto reach = [&](int32_t to, const Items& st) {
    if (to < 0 || to >= count) return to == count;  // running off the end leaves the code
    if (seen[static_cast<size_t>(to)] != 0) return SameItems(before[static_cast<size_t>(to)], st);
    seen[static_cast<size_t>(to)] = 1;
    before[static_cast<size_t>(to)] = st;
    work.push_back(to);
    return true;
  };
  while (!work.empty()) {
    if (++walked > kMaxWalkedInstructions) return false;
    const int32_t at = work.back();
    work.pop_back();
    Items st = before[static_cast<size_t>(at)];
    int32_t taken = 0;
    if (!Apply(buffer, at, &st, &taken)) {
      unknown.push_back(at);
      continue;
    }
    const uint32_t word = buffer->instructions[at].word;
    const uint8_t opcode = VM_WordOpcode(word);
    if (opcode == kOpRet || opcode == kOpExit) continue;
    if (opcode == kOpB || opcode == kOpBt || opcode == kOpBf || opcode == kOpPushEnv) {
      if (!reach(BranchTarget(buffer, at), st)) return false;
      if (opcode == kOpB) continue;
    }
    if (opcode == kOpPopEnv && ((word >> 16) & 0xFF) != kPopEnvBreakOut &&
        !reach(BranchTarget(buffer, at), before[static_cast<size_t>(at)])) {
      return false;
    }
    if (!reach(at + 1, st)) return false;
  }
  if (seen[static_cast<size_t>(index)] == 0 || Reaches(buffer, unknown, index)) return false;
  *items = before[static_cast<size_t>(index)];
  Items st = *items;
  return Apply(buffer, index, &st, popped);
}
