// Fused instruction runs: a number expression over simple operands and what consumes its result,
// run by one handler. The pre-decoder recognises, starting at one instruction,
//
//   left operand, right operand, arithmetic (add, sub, mul, div) or comparison (set 1-6),
//   then optionally pop.v.v of a local (after arithmetic, and then optionally b) or bt/bf (after
//   a comparison)
//
// where an operand is push.l of a local, a push of an argument by number, an int32 or double
// constant, or the element read "push.l i; conv.v.i; push.v local.a[]". The declared types of
// the operation must be those the pushes produce and at least one operand must be a variable.
//
// At run time the handler checks that every operand is a real (kind word exactly 0) where it is
// read and every side effect is the plain one (a plain destination cell, an element in range);
// then it does the whole run at once, with the effects of the instructions it covers (index-error
// record cleared, array owner stamped, the branch counted). Otherwise it runs only its first
// instruction through that instruction's own handler, and the loop goes on one by one. Jumps into
// the middle of a run find the ordinary handlers there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vm/vm_buffer.h"

struct VMFrame;

enum class VMFusedSource : uint8_t {
  kLocal,     // a: slot
  kArgument,  // a: the argument's variable id
  kInt32,     // a: the constant
  kDouble,    // d: the constant
  kElement,   // a: the index local's slot, b: the array local's slot
};

enum class VMFusedTail : uint8_t { kPush, kPopLocal, kBranchFalse, kBranchTrue };

struct VMFusedOperand {
  VMFusedSource source = VMFusedSource::kInt32;
  int32_t a = 0;
  int32_t b = 0;
  double d = 0;
};

struct VMFusedRecord;
// Does a run's whole work when its fast case holds (see VM_FusedRunStep).
using VMFusedStep = int32_t (*)(const VMFusedRecord* record, VMFrame* frame, uint8_t** sp);

struct VMFusedRecord {
  VMFusedOperand left;
  VMFusedOperand right;
  uint32_t opWord = 0;         // the arithmetic or comparison word
  VMFusedTail tail = VMFusedTail::kPush;
  int32_t destination = 0;     // pop: the local slot
  int32_t maxSlot = -1;        // the largest local slot the run reads or writes, -1 for none
  int32_t count = 0;           // instructions covered
  int32_t lastOffset = 0;      // byte offset of the last one
  int32_t endOffset = 0;       // byte offset after the run
  int32_t branchTarget = 0;    // bt/bf: byte offset of the target
  int32_t jumpTarget = -1;     // after a pop: the target of a b that follows it, or -1
  VMHandler first = nullptr;   // the first instruction's own handler
  VMFusedStep step = nullptr;  // the run's work (VM_FusedRunStep), set with the handler
  int32_t endIndex = 0;        // instruction numbers of endOffset, branchTarget and jumpTarget,
  int32_t branchIndex = 0;     // set with the handler
  int32_t jumpIndex = 0;
};

// Recognises a fused run starting at instruction 'at' of 'offsets' (the byte offset of every
// instruction of the block, in order; 'handlers' their chosen handlers). True with 'out' filled.
bool VM_MatchFused(const uint8_t* code, int32_t size, const std::vector<int32_t>& offsets,
                   const std::vector<VMHandler>& handlers, size_t at, VMFusedRecord* out);

// The handler of a fused run: one per pair of operand sources and kind of operation.
VMHandler VM_FusedRunHandler(const VMFusedRecord& record);

// The work of a fused run: when every operand and the destination are the plain case, does the
// run with the effects of the instructions it covers, places the frame after it (or at its
// target) and returns the number of that instruction; otherwise -1 with nothing done. After a
// run that stores or branches, the handler goes on with the runs that follow through their
// steps, so a loop made of fused runs stays in one handler call.
VMFusedStep VM_FusedRunStep(const VMFusedRecord& record);
