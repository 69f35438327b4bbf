// Register steps, the public entry: the builder that decodes each basic block a second time into
// steps reading their operands in place, and the handler that runs them. The step record and the
// rules a step keeps are in vm/steps/step_record.h; the code is in src/vm/steps.
#pragma once

#include <cstdint>
#include <vector>

#include "vm/steps/step_record.h"
#include "vm/vm_buffer.h"

// Builds the steps of a decoded block. 'offsets' holds every instruction's byte offset, in order;
// 'handlers' their chosen handlers (the steps' first instructions get DoRegisterRun). 'steps'
// receives the steps and 'byInstruction' (one entry per instruction, then one for the end) the
// step starting at each instruction, or null; 'waiting' the sources the steps check; 'exits' the
// steps that hand an instruction without a step of its own to the loop; 'entryDepths' (one
// entry per instruction, then one for the end, or none) the fewest stack bytes above the frame's
// header each instruction may start with, which the guards left out of the steps listed in
// 'leftOutGuards' (indexes in 'steps') rely on.
void VM_BuildRegisterSteps(const uint8_t* code, int32_t size, const std::vector<int32_t>& offsets,
                           std::vector<VMHandler>& handlers, std::vector<VMRegStep>& steps,
                           std::vector<const VMRegStep*>& byInstruction,
                           std::vector<VMRegOperand>& waiting, std::vector<VMRegStep>& exits,
                           std::vector<int32_t>& entryDepths, std::vector<uint32_t>& leftOutGuards);

// Puts back the guards the builder left out of the steps 'leftOut' lists (an entry started with
// fewer stack bytes than they relied on).
void VM_RegStepsKeepGuards(std::vector<VMRegStep>& steps, const std::vector<uint32_t>& leftOut);

// Whether the steps a run may reach from 's' before an instruction run by its own handler name
// no local slot, so a frame without a locals object runs them as a whole run does.
bool VM_RegStepNamesNoLocal(const VMRegStep* s);

// The handler at a step's first instruction: runs that step and the steps that follow it.
uint8_t* DoRegisterRun(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
