// The fewest bytes the value stack holds above the frame's header when each instruction starts,
// worked out from the bytecode, and the guards of the steps those bounds make needless.
// A code starts with an empty stack; each instruction whose stack effect its word fixes moves
// the bound along its fall-through and its branch, any other leaves nothing known (0), and
// where ways meet the smallest bound holds. An entry the bytecode does not show (a code's start
// inside the block, a catch) is checked against the bound when it is made (see
// VM_RegStepsEnteredAt): one with fewer bytes puts every guard back.
#pragma once

#include <cstdint>
#include <vector>

#include "vm/steps/step_record.h"

namespace vm_steps {

// The bound of each instruction of the block (one more entry for its end), in bytes.
std::vector<int32_t> EntryDepthBounds(const uint8_t* code, const std::vector<int32_t>& offsets,
                                      const std::vector<int32_t>& targetOf);

// Drops the stack-bound check of each guarded step whose first instruction's bound covers every
// byte the step reads above its entry stack pointer; the step keeps its room and waiting checks.
// Returns the indexes in 'steps' of the steps whose Guard form it replaced.
std::vector<uint32_t> CutProvenGuards(std::vector<VMRegStep>& steps,
                                      const std::vector<int32_t>& bounds);

}  // namespace vm_steps
