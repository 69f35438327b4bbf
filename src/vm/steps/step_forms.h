// The step forms: the run loop's dispatch label numbers a step's 'form' and 'inner' name.
#pragma once

#include "vm/steps/steps_internal.h"

namespace vm_steps {

inline constexpr uint16_t kFormJump = 0;

inline constexpr uint16_t kFormConv = 1;

inline constexpr uint16_t kFormBinary = 2;

inline constexpr uint16_t kFormCompare = 3;

inline constexpr uint16_t kFormElement = 4;

inline constexpr uint16_t kFormDrop = 5;

inline constexpr uint16_t kFormPlain = 6;

inline constexpr uint16_t kFormBranch = 7;

inline constexpr uint16_t kFormConvToInt = 8;  // + source class 1-3: a real value truncated to an int32

inline constexpr uint16_t kFormPushLocal = 11;

inline constexpr uint16_t kFormPushArgument = 12;

inline constexpr uint16_t kFormPushConstant = 13;

inline constexpr uint16_t kFormStore = 14;

inline constexpr uint16_t kFormElementStore = 15;

inline constexpr uint16_t kFormGuard = 16;  // checks the stack's bounds and waiting reads, then 'inner'

inline constexpr uint16_t kFormExit = 17;   // no step: hands instruction 'first' to the loop

inline constexpr uint16_t kFormRoom = 18;   // checks the room its stretch needs, then 'inner'

inline constexpr uint16_t kFormMemberRead = 19;   // + the owner (VMRegMember)

inline constexpr uint16_t kFormMemberStore = 24;  // + the owner

inline constexpr uint16_t kFormElementRead = 28;   // + the index class 1-3 (kFormElement: class 0)

inline constexpr uint16_t kFormElementWrite = 31;  // + the index class 1-3 (kFormElementStore: class 0)

inline constexpr uint16_t kFormWaitLocal = 35;  // checks its room and one waiting local, then 'inner'

inline constexpr uint16_t kFormPushString = 36;

inline constexpr uint16_t kFormCallScript = 37;   // a plain step of call.i: the plain script call inline

inline constexpr uint16_t kFormReturnValue = 38;  // a plain step of ret.v: the plain return inline

inline constexpr uint16_t kFormCallMethod = 39;  // a plain step of callv.v: the plain method call inline

inline constexpr uint16_t kFormExitScript = 40;  // a plain step of exit.i: the plain return inline

inline constexpr uint16_t kFormCallInPlace = 41;  // a plain step of a built-in call with an in-place body

inline constexpr uint16_t kFormBinaryFast = 42;

// The operations of the specialised binary forms, by their number in the form.
inline constexpr BinOp kFastOps[8] = {BinOp::kAdd, BinOp::kSub, BinOp::kMul, BinOp::kDiv,
                               BinOp::kMod, BinOp::kAnd, BinOp::kOr,  BinOp::kXor};

inline constexpr int kFastOpCount = 8;

constexpr uint16_t BinaryForm(int left, int right, int op, int tail) {
  return static_cast<uint16_t>(kFormBinaryFast + ((left * 4 + right) * kFastOpCount + op) * 3 + tail);
}

// Comparisons: one form per (left, right) leaving the truth on the stack, then one per
// (left, right) branching on it.
inline constexpr uint16_t kFormCompareFast = BinaryForm(3, 3, kFastOpCount - 1, 2) + 1;

constexpr uint16_t CompareForm(int left, int right, bool branches) {
  return static_cast<uint16_t>(kFormCompareFast + (branches ? 16 : 0) + left * 4 + right);
}

// A loop's latch: a local updated in place by a constant, then the comparison that branches on
// it against a constant or a local, run as one step (see ChooseLatch).
inline constexpr uint16_t kFormLatch = CompareForm(3, 3, true) + 1;

// A chain of comparisons of one value item against constants that each branch when equal (a
// switch's cases), run as one step (see ChooseCaseChain).
inline constexpr uint16_t kFormCaseChain = kFormLatch + 1;

// An element store whose index is the one an element read before it in the block found.
inline constexpr uint16_t kFormElementStoreSaved = kFormCaseChain + 1;

// A member store that writes the cell its paired member read found (see PairMemberUpdates).
inline constexpr uint16_t kFormMemberStorePaired = kFormElementStoreSaved + 1;

// Element and member reads that keep their index or cell for a store paired with them.
inline constexpr uint16_t kFormElementReadKeep = kFormMemberStorePaired + 1;  // + the index class 0-3

inline constexpr uint16_t kFormMemberReadKeep = kFormElementReadKeep + 4;     // + the owner

// A read has no value-first owner: those forms read a member of the struct a local holds onto
// the stack through the step's own entry hint (see ChooseLocalMemberRead).
inline constexpr uint16_t kFormMemberReadLocal = kFormMemberRead + kVMRegMemberTargetValueFirst;

inline constexpr uint16_t kFormMemberReadKeepLocal = kFormMemberReadKeep + kVMRegMemberTargetValueFirst;

// A global's read, arithmetic on it and its store back, run as one step (see ChooseGlobalUpdate).
inline constexpr uint16_t kFormGlobalUpdate = kFormMemberReadKeep + 5;

// A member's read, arithmetic on it and the store paired with the read, run as one step (see
// ChooseMemberUpdate).
inline constexpr uint16_t kFormMemberUpdate = kFormGlobalUpdate + 1;

// Arithmetic on two stack items, one of them a global's or member's value, and the store of the
// result into that variable, run as one step (see ChooseUpdateByItem).
inline constexpr uint16_t kFormUpdateByItem = kFormMemberUpdate + 1;

inline constexpr uint16_t kFormUpdateByItemGlobal = kFormUpdateByItem + 1;  // the same into a global

// A member update of a built-in instance variable's float field or position, run as one step
// (see ChooseBuiltinUpdate).
inline constexpr uint16_t kFormBuiltinUpdate = kFormUpdateByItemGlobal + 1;

// Arithmetic on two stack items and the store of the result into a built-in instance variable of
// self or other, run as one step (see ChooseBuiltinStore).
inline constexpr uint16_t kFormBuiltinStore = kFormBuiltinUpdate + 1;

// A built-in call reading its one argument where it lies (VMRegKind::kCallRead).
inline constexpr uint16_t kFormCallRead = kFormBuiltinStore + 1;

// A read of a method onto the stack straight before the callv.v that calls it, run as one step
// where the call is a plain one (see ChooseMemberCall).
inline constexpr uint16_t kFormMemberCall = kFormCallRead + 1;

// A binary step of an operation without forms of its own in the run loop, specialised as those
// forms are and run out of line (see ChooseForm).
inline constexpr uint16_t kFormBinaryOutOfLine = kFormMemberCall + 1;

// A count kept as an int32 stack item, stepped by a constant, copied, made a truth and branched
// on, run as one step (see ChooseCountLatch).
inline constexpr uint16_t kFormCountLatch = kFormBinaryOutOfLine + 1;

// A plain step of pushenv or popenv (but the break-out form): the with's entry or end inline.
inline constexpr uint16_t kFormScope = kFormCountLatch + 1;

// A loop's latch whose bound is a global's or a member's value, or a built-in call's result,
// pushed just before the comparison, run as one step with that read and the comparison (see
// ReadsLatchBound).
inline constexpr uint16_t kFormLatchRead = kFormScope + 1;

// neg or not of a number (VMRegKind::kUnary).
inline constexpr uint16_t kFormUnary = kFormLatchRead + 1;

// The same of a real value read from source class 1-3, specialised by source, operation and
// tail and run out of line (VMRegStep::outOfLine); any other operand goes on to kFormUnary.
inline constexpr uint16_t kFormUnaryOutOfLine = kFormUnary + 1;

// A member read or store whose owner is held (VMRegSource::kHeld), run out of line (see
// HeldOwnerStep).
inline constexpr uint16_t kFormHeldOwner = kFormUnaryOutOfLine + 1;

// A plain popenv (but the break-out form) whose record may be a one-target with's: that record
// dropped, self and other back, inline; any other record goes on to kFormScope.
inline constexpr uint16_t kFormLeaveWith = kFormHeldOwner + 1;

// A with's entry whose target waits in local slot 'readAt' (VMRegKind::kEnterWith, the value
// forms 0 and 2): a struct or instance held, or the instance an id names found through the
// step's cache (never filled by the struct form, whose numbers are errors), entered inline;
// anything else goes on to kFormScope.
inline constexpr uint16_t kFormEnterWithLocal = kFormLeaveWith + 1;

// A comparison with a string operand (a constant read in the string table, or a string item):
// two strings compared out of line (CompareStringStep); anything else by its instructions. The
// general comparison goes on here too before it gives up, for two values holding strings.
inline constexpr uint16_t kFormCompareString = kFormEnterWithLocal + 1;

// A member's read onto the stack and the comparison after it that branches on that value against
// a constant, a local or an argument, run as one step (see ChooseMemberCompare): + the other
// operand's source class 0-2.
inline constexpr uint16_t kFormMemberCompare = kFormCompareString + 1;

// A value that waits copied into a local (VMRegKind::kCopy): a plain value over a plain one
// inline, a string, an array or a struct out of line (CopyHeldToLocal).
inline constexpr uint16_t kFormCopy = kFormMemberCompare + 3;

// A conversion of a number to a truth (conv to a bool, with the not.b after it if any) that
// leaves it on the stack, branches on it or stores it into a local (see TruthOf).
inline constexpr uint16_t kFormTruth = kFormCopy + 1;

// A chain of comparisons of one value item against string constants whose texts the steps keep,
// each branching on its answer (a switch's cases), run as one step out of line (see
// ChooseCaseChain, StringCaseChain).
inline constexpr uint16_t kFormStringCaseChain = kFormTruth + 1;

// Arithmetic with an operand read in its cell (a global, a member of a local's struct), or whose
// result a local keeps too (VMRegStep::keepsInLocal), run out of line (VMRegStep::outOfLine).
inline constexpr uint16_t kFormPlaced = kFormStringCaseChain + 1;

// A local updated by a constant whose old value a waiting read takes (z++, z--: a saving step
// of VMRegStep::savedAt), run in the loop; anything but a real goes on to the placed form.
inline constexpr uint16_t kFormSavingUpdate = kFormPlaced + 1;

// A with's entry over self or other by kind (VMRegKind::kEnterWith, the kind form 1): the
// one-target record and the new self inline; too little room goes on to kFormScope.
inline constexpr uint16_t kFormEnterWithKind = kFormSavingUpdate + 1;

// A with's entry over a constant object index (VMRegKind::kEnterWith, the kind form): its
// instance list walked into a buffer; one target enters inline, any other count through
// VM_EnterWithTargets; too little room goes on to kFormScope.
inline constexpr uint16_t kFormEnterWithObject = kFormEnterWithKind + 1;

}  // namespace vm_steps
