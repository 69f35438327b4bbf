// Calls of built-ins whose arguments a step reads where they lie.
#pragma once

#include "vm/steps/step_values.h"

namespace vm_steps {

// The cell a call reads its held argument in (VMRegSource::kHeld of a global or of self's or
// other's member): the global's dense slot, or the member's own cell through its push's cache.
// Null where the push must run as itself: a built-in instance variable, a property, no cell.
[[gnu::noinline]] RValue* HeldArgumentCell(const VMRegOperand& o, VMFrame* frame);

// CallReadAt of the step's argument. Out of line: the body is a call anyway, and the run loop
// keeps no registers for it.
[[gnu::noinline]] bool CallReadFast(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                    VMFrame* frame);

// The runs of a direct call step by its 'op', for a built-in without and with an in-place body.
extern const std::array<VMRegHeldStep, kCallDirectOps> kCallDirectSteps;
extern const std::array<VMRegHeldStep, kCallDirectOps> kCallDirectBodySteps;

}  // namespace vm_steps
