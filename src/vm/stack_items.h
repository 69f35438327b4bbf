// The typed items a code's value stack holds before one of its instructions, worked out from
// the bytecode alone: every instruction declares the types it pops and pushes, so a walk from
// the code's start along each branch gives the items at any instruction. The interpreter uses
// it when a script exception unwinds a frame, to release the references the dropped items hold.
// The walk knows only the instructions whose stack effect is fixed by their words, and a with
// scope whose target kind a constant gives; any other (value calls, rotations, results whose
// size the operands' kinds decide) or two paths meeting with different items make it answer
// that it does not know.
#pragma once

#include <cstdint>
#include <vector>

class VMBuffer;

// A with scope's record (with_record.h): its size grows with the targets still waiting, so the
// walk gives it no size ('bytes' is kVMStackItemUnsized); it holds no reference.
constexpr uint8_t kVMStackItemWithRecord = 0xF0;
constexpr int32_t kVMStackItemUnsized = -1;

struct VMStackItem {
  uint8_t type;      // the item's declared type (kTypeString and kTypeVariable hold references)
  int32_t bytes;     // its size on the stack (kVMStackItemUnsized for a with's record)
  int32_t producer;  // the instruction that wrote it last
};

// The bytes the variable reference of an instruction with 'word' and 'operand' takes off the
// stack before the access: its index, its kind and a stack target's operands ('forPop': the
// pop's, which a write intent adds no index to). -1 when they are not fixed by the word.
int32_t VM_ReferenceBytes(uint32_t word, const uint8_t* operand, bool forPop);

// The items on the stack before instruction 'index' of 'buffer' (decoded), for code that starts
// at instruction 'start', oldest first, in 'items'; 'popped' receives how many of the newest the
// instruction itself takes. False when the walk cannot tell.
bool VM_StackItemsBefore(const VMBuffer* buffer, int32_t start, int32_t index,
                         std::vector<VMStackItem>* items, int32_t* popped);
