// The choosers: each picks a step's form from its kind and operand sources, or fuses a step with
// those after it into one form where they make a known shape (a latch, an update, a case chain).
#pragma once

#include "vm/steps/step_values.h"

namespace vm_steps {

// Whether the step is one of those that hand values to each other on the stack.
bool IsStretchStep(const VMRegStep& s);

// The run of a with's entry that read its operands in place (VMRegKind::kEnterWith) where its
// fast run declines: its instructions one by one, as the run loop's plain form calls a handler
// (the step is the one at the instruction before 'nextIndex', as DoRegisterRun finds it).
uint8_t* DoEnterWithSlowly(uint32_t, uint8_t* sp, const uint8_t*, VMFrame* frame);

// The run as a step of a plain pushenv or popenv through its own handler, or null.
auto ScopeStepOf(const VMRegStep& s) -> decltype(VMRegStep::scopeStep);

// Whether the with's entry 's' is of the kind form over a constant object index: its targets
// are the object's instances (kFormEnterWithObject, VM_EnterWithObjectStep).
bool EntersObjectInstances(const VMRegStep& s);

// Picks the form of a step.
void ChooseForm(VMRegStep* s);

// Makes a member read onto the stack of a struct member (see ReadsLocalMember) of what a local
// holds, left to its own form by the other choices, read through the step's entry hint
// (HintedMemberCell); anything else that form meets goes on to the general read's form, and a
// local holding no struct makes that form the step's own (see GiveUpLocalMemberRead).
void ChooseLocalMemberRead(VMRegStep* s);

// A read of kFormMemberReadLocal (or its keeping form) that met a local holding no struct (an
// instance's id, most often) runs the general read's form from then on.
[[gnu::noinline]] void GiveUpLocalMemberRead(const VMRegStep* s);

// A built-in update (see ChooseBuiltinUpdate) that met a struct, whose member of that name is
// its own variable (a method's or a with's self), is the member update it was chosen from again.
[[gnu::noinline]] void GiveUpBuiltinUpdate(const VMRegStep* s);

// An exit step in a constructor's code runs by its instruction's handler from then on, once a
// frame of it that is not a 'new' frame of the running code has returned through it (a
// constructor called as a script, or in a run of its own): such a frame never returns the plain
// way, so the inline return would fail every time.
[[gnu::noinline]] void GiveUpExitScript(const VMRegStep* s);

// Makes 's' a latch step where it updates a local in place by a real or int32 constant or by
// another local (add, sub, mul or div) and the step it goes on to (straight after it, or past a
// jump) is a comparison of that local against a constant or another local that branches, neither
// checking anything first and no jump after the comparison, or (stepped by a constant) the read
// or call that pushes the comparison's other operand (ReadsLatchBound). The latch runs in whole
// runs only; elsewhere it is the update's own form.
void ChooseLatch(VMRegStep* s);

// Makes 's' a count latch where it adds an int32 constant to the int32 item on top of the stack
// or subtracts one from it, leaving the result in the item's place, and the step straight after
// it converts a copy of that item (a dup it reads in place) to a truth and branches on it with
// bt or bf (a repeat loop's count, stepped down at the end of each pass). The latch does both at
// once, without the copy and the truth on the stack: the branch is taken on the new count being
// above 0 (bt) or not (bf). It runs in whole runs only; elsewhere, or when the stack does not
// hold the item, the steps run as their own forms.
void ChooseCountLatch(VMRegStep* s);

// Makes 's' a member compare where it reads a global, or a member of self, of other or of what a
// local holds, onto the stack through its own form, and the step straight after it compares that
// value with a constant, a local or an argument and branches, checking nothing first: the step
// reads the real in its cell and branches past both. Whole runs only; elsewhere, or for anything
// but a real, the read's own form runs and then the comparison's.
void ChooseMemberCompare(VMRegStep* s);

// Makes 's' a global update where it reads a global onto the stack, the step straight after it
// adds, subtracts, multiplies or divides that value and a constant or a local (g op y or y op g),
// and the step after that stores the result into the same global, none of the three checking
// anything but the read's room first: the result is written in place in the global's dense
// cell. The update runs in whole runs only; elsewhere, or when the global or the operand is not a
// real, the read's own form runs and the three steps run one by one.
void ChooseGlobalUpdate(VMRegStep* s);

// Makes 's' a member update where it reads a member of self, of other or of the struct or
// instance a local holds, the step straight after it updates that value as a global update's
// does, and the step after that is the store paired with the read (see PairMemberUpdates),
// storing the result: m op y or y op m, in place in the member's cell. The update runs in whole
// runs only; elsewhere, or when the cell is not a real one of the object's own, the read's own
// form runs and the three steps run one by one.
void ChooseMemberUpdate(VMRegStep* s);

// Marks 's' a held update where it reads a member of a held owner (p.m with p a member of self,
// other or the global object, or an element of a local's array), the step straight after it
// updates that value as a member update's does, and the step after that stores the result into
// the same member of the owner held in the same place: m op y or y op m, in place in the
// member's cell. Nothing between can change what the place holds or which cell the member is:
// the arithmetic writes only its stack item. The update runs in whole runs only; elsewhere, or
// when the cell is not a real one of the object's own, the three steps run one by one.
void ChooseHeldUpdate(VMRegStep* s);

// The member store straight after binary step 'b' when b adds, subtracts, multiplies or divides
// two stack items, leaving the result on the stack, and that store (of a global, or of a member
// of self, of other or of a target, in its own form or paired with its read) takes the result,
// neither checking anything first; else null.
const VMRegStep* StoreOfItemArithmetic(const VMRegStep& b);

// Makes binary step 'b', whose result 'store' stores (StoreOfItemArithmetic), an update by item
// where one of b's items is where a read of the same variable earlier in the run left its value
// (g = g + i * 2, p.px = p.px + p.vx). The step computes from the variable's cell and writes the
// result into it, once it has checked that the item still holds the cell's bytes: the answer is
// then the one the two steps give, whatever ran between the read and b. Elsewhere, or when the
// cell or the other item is not a real, the binary's own form runs and the store after it.
void ChooseUpdateByItem(std::vector<VMRegStep>& steps, size_t n, const VMRegStep* store);

// Makes a member update of a variable whose id is a built-in instance variable's a built-in
// update: on an instance it reads the float field, updates it and stores it or moves the
// instance through the accessors' marks (see BuiltinUpdate). On a struct, or when the accessors
// do more, the member update runs; the first struct it meets makes the step a member update
// again.
void ChooseBuiltinUpdate(VMRegStep* s);

// Makes binary step 'b', whose result 'store' stores (StoreOfItemArithmetic), a built-in store
// where the store is of a variable of self or other whose id is a built-in instance variable's
// (x = x + hspeed): see BuiltinStoreOfBinary. Elsewhere, or on a struct, the step's form before
// (its 'inner' now: an update by item, or the binary's own form) runs.
void ChooseBuiltinStore(VMRegStep* b, const VMRegStep* store);

// Makes 's' a member call where it reads a member of the struct or instance on top of the stack
// (the "this" a dup.v copied), leaving it on top, and the step straight after it is the callv.v
// of that function value and "this": p.m(...). The member call enters a plain script method
// without writing the function value (the callee's frame header goes over both items), in whole
// runs only; elsewhere, or for any other callee, the read's own form runs and then the call's.
void ChooseMemberCall(VMRegStep* s);

// Makes 's' the head of a case chain where it is a case test whose step after it (straight
// after, no jump between) is a case test of the same item, with a constant of the same kind,
// that checks no more than 's' does. Built from the last step back, so each link knows whether
// the chain goes on after it.
void ChooseCaseChain(VMRegStep* s);

// Pairs each member store of a block's 'steps' with the member read before it of the same
// member of the same object: self's, other's, or the target a local holds, read with its value
// left on the stack, and between them only steps that compute, push or read, none storing into
// that local or running code of its own, and no other member read. Then the cell the read found
// is the store's: nothing
// between can change which object the local holds or remove the member, and the chain that ran
// the read comes to the store with no other run of the read between.
void PairMemberUpdates(std::vector<VMRegStep>& steps);

// Makes a truth of a constant that branches (while (true)'s test: pushint.e 1, conv.i.b, bf)
// a jump, to the branch's target or past the branch, which counts the branch as bf does.
// Only where the stack stays as it was (the step pushes and pops its constant), so the jump
// writes nothing; its slow path still runs the instructions.
void FoldConstantBranch(VMRegStep* s);

}  // namespace vm_steps
