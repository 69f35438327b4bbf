// The step builder: each basic block decoded a second time into steps that read their operands
// in place (BlockBuilder), then the passes that link the steps, choose their forms and settle
// each step's slot need. See register_code.h for the rules a step keeps.
#include "vm/register_code.h"

#include "value/builtin_variables.h"
#include "vm/steps/bodies_members.h"
#include "vm/steps/stack_depths.h"
#include "vm/steps/step_choosers.h"

namespace vm_steps {
namespace {

// Whether 'word' (its operand at 'operand') is pushbuiltin.v of the built-in variable undefined:
// its getter, which reads nothing, makes the undefined value with no payload and no flags.
bool PushesUndefined(uint32_t word, const uint8_t* operand) {
  if (VM_WordOpcode(word) != kOpPushB || VM_WordType1(word) != kTypeVariable ||
      (word & kWordHasOperand) == 0) {
    return false;
  }
  const auto id = static_cast<int32_t>(ReadWord(operand) & kVarRefIdMask);
  if (id < g_InstanceBuiltinVariableCount || id >= g_BuiltinVariableCount ||
      id != BuiltinVariable_FindIndex("undefined")) {
    return false;
  }
  const BuiltinVariableEntry& e = g_BuiltinVariables[id];
  if (e.getter == nullptr) return false;
  RValue v{};
  v.kind = kKindReal;
  e.getter(nullptr, INT32_MIN, &v);
  const bool undefined = v.kind == kKindUndefined && v.v64 == 0 && v.flags == 0;
  RValue_Release(&v);
  return undefined;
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
      if (double truth;
          materialise_[k] == 0 && k + 1 < to && !HasPending() &&
          BoolConstantPush(word, operand, ReadWord(code_ + offsets_[k + 1]), &truth)) {
        // A bool literal: its push and conversion are one push of the bool value, made now.
        VMRegStep step;
        step.kind = VMRegKind::kPush;
        step.word = word;
        step.first = k;
        step.end = k + 2;
        step.operand = operand;
        step.op = 1;
        step.right = VMRegOperand{VMRegSource::kReal, kTypeVariable, 0, 0, 0, truth};
        AddPushStep(kTypeVariable, rangeEntry, &stretchGoing, &step, out);
        k = step.end - 1;
        rangeStart = step.end;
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
      if (materialise_[k] == 0 && ComparedUndefined(word, operand, k, to)) {
        // A comparison reads undefined as a constant of its own: no value is pushed for it.
        cur_ -= 16;
        items_.push_back(
            {cur_, 16, true, VMRegOperand{VMRegSource::kUndefined, kTypeVariable, 0, 0, 0}, k, k});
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
        MergeBoolLiteralStore(out);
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
        } else if (PushesUndefined(word, operand)) {
          // undefined, which no step reads in place: pushed by the chain as a constant.
          step.kind = VMRegKind::kPush;
          step.op = kPushUndefined;
          step.right = VMRegOperand{VMRegSource::kUndefined, kTypeVariable, 0, 0, 0};
          AddPushStep(kTypeVariable, rangeEntry, &stretchGoing, &step, out);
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
      // The arm's jump is counted when the chain goes on to the step's next one; a branch the
      // step takes would skip that count, so such a step is not made (the arm runs as itself).
      if (step.jumpsAfter && step.armEnd != 0 &&
          (step.tail == VMRegTail::kBranchTrue || step.tail == VMRegTail::kBranchFalse ||
           step.kind == VMRegKind::kBranch)) {
        return false;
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

  // Whether 'word' at 'k' (its operand at 'operand') is a push of the built-in variable undefined
  // that a comparison of numbers and values in [k + 1, to) takes as an operand, as
  // ComparedConstant finds a string constant's comparison.
  bool ComparedUndefined(uint32_t word, const uint8_t* operand, int32_t k, int32_t to) const {
    if (!PushesUndefined(word, operand)) return false;
    int32_t above = 0;
    for (int32_t m = k + 1; m < to && m - k <= 16; ++m) {
      const uint32_t w = ReadWord(code_ + offsets_[m]);
      if (VM_WordOpcode(w) == kOpSet) {
        return above <= 1 && IsStepCompare(w) && IsNumberType(VM_WordType1(w)) &&
               IsNumberType(VM_WordType2(w));
      }
      int delta = 0, type = 0;
      if (!PureExpressionPart(m, &delta, &type) && !VariableRead(m, &delta)) return false;
      above += delta;
      if (above < 0) return false;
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

  // An element store of a bool literal that the push step just before it made, with nothing
  // else between (a[i] = true): the two become one store of the constant, whose slow path runs
  // the literal's push and conversion as themselves. True when merged into the last but one step
  // of 'out', which is then the last.
  static bool MergeBoolLiteralStore(std::vector<VMRegStep>& out) {
    if (out.size() < 2) return false;
    const VMRegStep& store = out.back();
    VMRegStep& push = out[out.size() - 2];
    if (store.kind != VMRegKind::kElementStore || push.kind != VMRegKind::kPush || push.op != 1 ||
        push.right.source != VMRegSource::kReal || push.end != store.first ||
        push.reserved != 0 || push.replaysPrevious != 0 || push.waitingCount != 0 ||
        push.resultAt != push.exitDelta) {
      return false;
    }
    // The value is the item the push left on top, the index read where it lies (a local, or a
    // constant), nothing waiting from before the push.
    if (store.left.source != VMRegSource::kTemp || store.left.at != 0 || store.left.copy ||
        store.right.source == VMRegSource::kTemp || store.right.pushFirst >= 0 ||
        store.left.pushFirst >= 0 || store.reserved != 0 || store.replaysPrevious != 0 ||
        store.waitingCount != 0) {
      return false;
    }
    // Offsets of the store are from its own entry, which is the push's exit.
    const int32_t d = push.exitDelta;
    VMRegStep merged = store;
    merged.first = push.first;
    merged.left = VMRegOperand{VMRegSource::kReal, kTypeBool, 0, 0, 0, push.right.d};
    CountFromEarlierEntry(&merged, push, d);
    push = merged;
    out.pop_back();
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
    // The type of the item a store of self's, other's or a global's member takes: a value, or
    // an int32 or double constant pushed in this stretch (pop.v.i, pop.v.d), which the store
    // makes a real with no flags, as the constant's conversion to a value would.
    int valueType = kTypeVariable;
    if (opcode == kOpPop && (owner == kInstGlobal || owner == kInstSelf || owner == kInstOther)) {
      valueType = VM_WordType2(word);
      if (valueType != kTypeVariable && !TypedConstantOnTop(valueType, rangeStart)) return false;
    }
    if (opcode == kOpPushG || owner == kInstGlobal) {
      op = kVMRegMemberGlobal;
      if (t1 != kTypeVariable) return false;
    } else if (owner == kInstSelf || owner == kInstOther) {
      op = owner == kInstSelf ? kVMRegMemberSelf : kVMRegMemberOther;
      if (t1 != kTypeVariable) return false;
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
    const bool made = Make(word, kind, op, resultType, valueType, kTypeVariable, k, to,
                           rangeStart, entry, step);
    heldOperand_ = 0;
    if (!made) return false;
    if (valueType != kTypeVariable) {
      // The constant, a real value from here on (its push is the step's own, run again by the
      // slow path with the store).
      VMRegOperand& value = step->right;
      value.d = value.source == VMRegSource::kInt32 ? static_cast<double>(value.i) : value.d;
      value.source = VMRegSource::kReal;
      value.type = kTypeVariable;
      value.i = 0;
    }
    if (op == kVMRegMemberTargetValueFirst && step->left.source == VMRegSource::kHeld) {
      // The held owner's steps take the target as 'right' and the value as 'left'.
      std::swap(step->left, step->right);
      step->op = kVMRegMemberTarget;
    }
    step->access = k;
    step->memberId = r & kVarRefIdMask;
    return true;
  }

  // Whether the item on top is an int32 or double constant of declared type 'type' pushed at or
  // after 'rangeStart' that waits: a store's step may read it as the real it stands for.
  bool TypedConstantOnTop(int type, int32_t rangeStart) const {
    if ((type != kTypeInt32 && type != kTypeDouble) || items_.empty()) return false;
    const Item& top = items_.back();
    const VMRegSource from = top.source.source;
    return top.pending && top.replays == 0 && top.firstInstruction >= rangeStart &&
           top.source.type == type &&
           (from == VMRegSource::kInt32 || (from == VMRegSource::kReal && type == kTypeDouble));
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

}  // namespace
}  // namespace vm_steps

using namespace vm_steps;

void VM_BuildRegisterSteps(const uint8_t* code, int32_t size, const std::vector<int32_t>& offsets,
                           std::vector<VMHandler>& handlers, std::vector<VMRegStep>& steps,
                           std::vector<const VMRegStep*>& byInstruction,
                           std::vector<VMRegOperand>& waiting, std::vector<VMRegStep>& exits,
                           std::vector<int32_t>& entryDepths,
                           std::vector<uint32_t>& leftOutGuards) {
  const int32_t count = static_cast<int32_t>(offsets.size());
  steps.clear();
  byInstruction.clear();
  exits.clear();
  entryDepths.clear();
  leftOutGuards.clear();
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
  for (VMRegStep& s : steps) {
    s.dropsReturned = s.kind == VMRegKind::kDrop && s.form == kFormGuard &&
                      s.inner == kFormDrop && s.waitingCount == 0 && s.right.at == 0 &&
                      s.exitDelta == 16 && s.highest == 16;
  }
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
  // The stack-bound checks the depths at the steps' starts make needless.
  entryDepths = EntryDepthBounds(code, offsets, targetOf);
  leftOutGuards = CutProvenGuards(steps, entryDepths);
}
