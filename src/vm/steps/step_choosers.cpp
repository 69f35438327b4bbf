// The choosers of the step forms (see step_choosers.h).
#include "vm/steps/step_choosers.h"
#include "vm/steps/bodies_members.h"
#include "vm/steps/bodies_calls.h"

namespace vm_steps {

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

uint8_t* DoEnterWithSlowly(uint32_t, uint8_t* sp, const uint8_t*, VMFrame* frame) {
  return RunStepSlowly(frame->regSteps[frame->nextIndex - 1], sp, frame);
}

auto ScopeStepOf(const VMRegStep& s) -> decltype(VMRegStep::scopeStep) {
  const uint8_t opcode = VM_WordOpcode(s.word);
  if (opcode == kOpPushEnv && s.plain == DoPushEnv) return VM_EnterWithStep;
  if (opcode == kOpPopEnv && s.plain == DoPopEnv && ((s.word >> 16) & 0xFF) != kPopEnvBreakOut) {
    return VM_LeaveWithStep;
  }
  return nullptr;
}

bool EntersObjectInstances(const VMRegStep& s) {
  return s.op == 1 && s.right.i >= 0 && s.right.i < kFirstInstanceId;
}

void ChooseForm(VMRegStep* s) {
  switch (s->kind) {
    case VMRegKind::kJump: s->form = kFormJump; break;
    case VMRegKind::kConv: s->form = s->resultType == kTypeBool ? kFormTruth : kFormConv; break;
    case VMRegKind::kUnary: s->form = kFormUnary; break;
    case VMRegKind::kBinary: s->form = kFormBinary; break;
    case VMRegKind::kCompare:
      // The number forms would read a string item as a number; undefined has a form of its own.
      s->form = s->left.source == VMRegSource::kUndefined ||
                        s->right.source == VMRegSource::kUndefined
                    ? kFormCompareUndefined
                : s->left.type == kTypeString || s->right.type == kTypeString ? kFormCompareString
                                                                              : kFormCompare;
      break;
    case VMRegKind::kElement: {
      const int c = IndexClassOf(*s);
      s->form = s->keepsForStore ? static_cast<uint16_t>(kFormElementReadKeep + c)
                : c == 0         ? kFormElement
                                 : static_cast<uint16_t>(kFormElementRead + c - 1);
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
                                 : static_cast<uint16_t>(kFormElementWrite + c - 1);
      break;
    }
    case VMRegKind::kBranch: s->form = kFormBranch; break;
    case VMRegKind::kPlain:
      s->form = s->plain == DoCallScriptFast  ? kFormCallScript
                : s->plain == DoRetValueFast ? kFormReturnValue
                : s->plain == DoCallValueFast ? kFormCallMethod
                : s->plain == DoExitFast      ? kFormExitScript
                : s->plain == DoNewObjectFast ? kFormCallNew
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

[[gnu::noinline]] void GiveUpLocalMemberRead(const VMRegStep* s) {
  auto* step = const_cast<VMRegStep*>(s);  // the steps live in their buffer's own list
  const uint16_t general = s->inner == kFormMemberReadLocal ? kFormMemberRead : kFormMemberReadKeep;
  if (s->form == s->inner) step->form = general;
  step->inner = general;
}

[[gnu::noinline]] void GiveUpBuiltinUpdate(const VMRegStep* s) {
  auto* step = const_cast<VMRegStep*>(s);  // the steps live in their buffer's own list
  if (s->form == s->inner) step->form = kFormMemberUpdate;
  step->inner = kFormMemberUpdate;
}

[[gnu::noinline]] void GiveUpExitScript(const VMRegStep* s) {
  auto* step = const_cast<VMRegStep*>(s);  // the steps live in their buffer's own list
  if (s->form == s->inner) step->form = kFormPlain;
  step->inner = kFormPlain;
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

namespace {

// The update a latch makes of its counter (VMRegStep::latchUpdate, latchAddend).
void ChooseLatchUpdate(VMRegStep* s, bool byLocal) {
  s->latchUpdate = static_cast<uint8_t>(s->op | (byLocal ? kLatchByLocal : 0));
  s->latchAddend = s->right.d;
  if (!byLocal && s->op == static_cast<uint8_t>(BinOp::kSub) && !std::isnan(s->right.d)) {
    // The same bits: a NaN constant is left as a sub, whose NaN keeps its sign.
    s->latchUpdate = static_cast<uint8_t>(BinOp::kAdd);
    s->latchAddend = -s->right.d;
  }
}

}  // namespace

void ChooseLatch(VMRegStep* s) {
  if (s->kind != VMRegKind::kBinary || s->Guarded()) return;
  // The counter stepped by a constant, or by another local (j = j + i).
  bool updateForm = false;
  bool byLocal = false;
  for (int op = 0; op < 4; ++op) {
    updateForm |= s->form == BinaryForm(1, 0, op, kResultInLeft);
    byLocal |= s->form == BinaryForm(1, 1, op, kResultInLeft);
  }
  const VMRegStep* c = s->next;
  if ((!updateForm && !byLocal) || c == nullptr) return;
  const int32_t slot = s->left.at;
  if (c->kind != VMRegKind::kCompare || c->Guarded()) {
    if (updateForm && ReadsLatchBound(*c, slot, &s->latchUpdatedLeft)) s->form = kFormLatchRead;
    return;
  }
  // The latch goes on where the comparison would without counting a branch of its own.
  if (c->jumpsAfter) return;
  for (int other = 0; other < 2; ++other) {
    if (c->form == CompareForm(1, other, true) && c->left.at == slot) {
      s->latchUpdatedLeft = true;
    } else if (c->form == CompareForm(other, 1, true) && c->right.at == slot) {
      s->latchUpdatedLeft = false;
    } else {
      continue;
    }
    s->form = kFormLatch;
    ChooseLatchUpdate(s, byLocal);
    const VMRegOperand& bound = s->latchUpdatedLeft ? c->right : c->left;
    s->latchBoundSlot = bound.source == VMRegSource::kLocal ? bound.at : -1;
    s->latchBound = bound.d;
    s->latchMask = c->truthMask;
    if (!s->latchUpdatedLeft) {
      // bound - value lies in band b where value - bound lies in band 2 - b.
      const uint8_t m = c->truthMask;
      s->latchMask = static_cast<uint8_t>(((m & 1) << 2) | (m & 2) | ((m >> 2) & 1));
    }
    s->latchBranches = static_cast<uint8_t>(s->jumpsAfter ? 2 : 1);
    s->latchTaken = c->taken;
    s->latchOn = c->next;
    return;
  }
}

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

void ChooseBuiltinUpdate(VMRegStep* s) {
  if (s->inner != kFormMemberUpdate ||
      s->memberId >= static_cast<uint32_t>(g_InstanceBuiltinVariableCount)) {
    return;
  }
  if (s->form == s->inner) s->form = kFormBuiltinUpdate;
  s->inner = kFormBuiltinUpdate;
}

void ChooseBuiltinStore(VMRegStep* b, const VMRegStep* store) {
  if ((store->op != kVMRegMemberSelf && store->op != kVMRegMemberOther) ||
      store->memberId >= static_cast<uint32_t>(g_InstanceBuiltinVariableCount)) {
    return;
  }
  b->inner = b->form;
  b->form = kFormBuiltinStore;
}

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

}  // namespace vm_steps
