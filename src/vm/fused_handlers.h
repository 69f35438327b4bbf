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
//
// A run that stores or branches goes on with the runs that follow it in the same handler call (a
// chain), and a counted loop made of a comparison, one store and an increment with the closing
// jump goes round without leaving the chain, each with exactly the effects, branch counts and
// message pumps of the instructions one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vm/vm_buffer.h"

struct RValue;
struct VMFrame;

enum class VMFusedSource : uint8_t {
  kLocal,     // a: slot
  kArgument,  // a: the argument's variable id
  kInt32,     // a: the constant (d: the same, as a double)
  kDouble,    // d: the constant
  kElement,   // a: the index local's slot, b: the array local's slot
};

enum class VMFusedTail : uint8_t { kPush, kPopLocal, kBranchFalse, kBranchTrue };

struct VMFusedOperand {
  VMFusedSource source = VMFusedSource::kInt32;
  int32_t a = 0;
  int32_t b = 0;
  uint32_t aBytes = 0;  // local and element: a and b as byte offsets into the local slots
  uint32_t bBytes = 0;
  double d = 0;
};

// Where a run goes on: the instruction's number and its byte offset, packed as index | offset << 32
// (the layout of the index-offset pairs in the record, read as one 64-bit word).
using VMFusedNext = uint64_t;
// A step's answer when the run's fast case does not hold.
constexpr VMFusedNext kVMFusedFailed = ~VMFusedNext{0};

struct VMFusedRecord;
// Does the whole work of a run that stores or branches when its fast case holds (see
// VM_FusedRunStep). 'locals' and 'slotCount' are the frame's dense local slots (null and 0 when
// it has none); they stay the same for every run of a chain.
using VMFusedStep = VMFusedNext (*)(const VMFusedRecord* record, RValue* locals,
                                    uint32_t slotCount);

// The fields a run reads come first. Each index precedes its offset so the pair reads as one
// VMFusedNext.
struct VMFusedRecord {
  VMFusedStep step = nullptr;  // the run's work (VM_FusedRunStep), set with the handler
  int32_t slotsNeeded = 0;     // local slots the frame must hold: the largest one used, plus 1
  int32_t destination = 0;     // pop: the local slot
  uint32_t destinationBytes = 0;  // the same as a byte offset into the local slots
  bool updatesLeft = false;    // pop: the destination is the left operand, a local
  VMFusedOperand left;
  VMFusedOperand right;
  int32_t endIndex = 0;        // instruction numbers of endOffset, branchTarget and jumpTarget,
  int32_t endOffset = 0;       // byte offset after the run
  int32_t branchIndex = 0;     // set with the handler
  int32_t branchTarget = 0;    // bt/bf: byte offset of the target
  int32_t jumpIndex = 0;
  int32_t jumpTarget = -1;     // after a pop: the target of a b that follows it, or -1
  uint8_t operation = 0;       // arithmetic: 0 add, 1 sub, 2 mul, 3 div
  // Comparison: bit c set when the run's answer is true (with bt/bf: when it branches) for the
  // class c of the difference: 0 below -epsilon, 1 within it, 2 above +epsilon.
  uint8_t truthMask = 0;
  bool countsBranch = false;   // the run ends in a branch (bt, bf, or the b after a pop)
  uint8_t kernel = 0;          // how a chain runs it: 0 not at all (it pushes), 1 by its step,
                               // else one of the shapes the chain runs inline
  VMFusedTail tail = VMFusedTail::kPush;
  uint32_t opWord = 0;         // the arithmetic or comparison word
  int32_t maxSlot = -1;        // the largest local slot the run reads or writes, -1 for none
  int32_t count = 0;           // instructions covered
  VMHandler first = nullptr;   // the first instruction's own handler
  // The runs that follow this one, remembered by a chain the first time it goes on at each
  // place: followingAt[k] (kVMFusedFailed while unknown) and the record found there (one the
  // chain does not run when no run starts there). Chains read the next record from here, one
  // load from this record, instead of looking it up by instruction number; a counted loop is
  // recognised from them once a chain has been round it.
  mutable VMFusedNext followingAt[2] = {kVMFusedFailed, kVMFusedFailed};
  mutable const VMFusedRecord* following[2] = {nullptr, nullptr};
};

// Recognises a fused run starting at instruction 'at' of 'offsets' (the byte offset of every
// instruction of the block, in order; 'handlers' their chosen handlers). True with 'out' filled.
bool VM_MatchFused(const uint8_t* code, int32_t size, const std::vector<int32_t>& offsets,
                   const std::vector<VMHandler>& handlers, size_t at, VMFusedRecord* out);

// The handler of a fused run: one per pair of operand sources and kind of operation.
VMHandler VM_FusedRunHandler(const VMFusedRecord& record);

// The work of a fused run that stores or branches (null for one that pushes): when every operand
// and the destination are the plain case, does the run with the effects of the instructions it
// covers, except the branch count, and returns where it goes on; otherwise kVMFusedFailed with
// nothing done. After such a run the handler goes on with the runs that follow through their
// steps, so a loop made of fused runs stays in one handler call; the chain keeps the frame's
// position and the branch count in registers and writes them back whenever it stops or pumps
// messages.
VMFusedStep VM_FusedRunStep(const VMFusedRecord& record);
