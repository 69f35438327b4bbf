// The items a script exception strands on a frame's value stack, and their release. The stack
// holds bare typed items, so which of them hold references is worked out from the bytecode
// (VM_StackItemsBefore) at the instruction that raised. Every answer errs on one side: an item
// is released only when its place and type are certain and it was written (the register steps
// leave the bytes of an operand they read in place unwritten); anything less leaves it as it is.
#pragma once

#include <cstdint>
#include <vector>

struct VMFrame;
struct VMFrameHeader;
struct VMRegStep;

// The instruction whose handler the register steps are running (RunWith), noted so that an
// exception it raises can be placed: the stack pointer the handler was given and the step whose
// instructions the slow path runs one by one, if any. 'frame' is null when no handler runs.
struct VMStepRaisePoint {
  const VMFrame* frame = nullptr;
  const VMFrameHeader* header = nullptr;
  uint8_t* sp = nullptr;
  int32_t index = -1;
  const VMRegStep* step = nullptr;  // the slow step, when the handler is one of its own
  bool waitingPushed = false;       // that step's waiting operands were all pushed
  // What the slow path runs now (copied into the note by each handler run).
  const VMRegStep* runningStep = nullptr;
  bool runningWaitingPushed = false;
};
extern VMStepRaisePoint g_VMStepRaise;

// The items to release, with their places.
struct VMStrandedItems {
  struct Item {
    uint8_t* at;
    uint8_t type;  // kTypeString or kTypeVariable
  };
  std::vector<Item> items;
};

// Finds the items holding references that the innermost script frame of 'frame' held below the
// operands of the instruction that raised, 'sp' being the stack pointer that instruction's
// handler was given by the loop ('debugLoop': the debug loop, which runs no register steps).
// Consumes the steps' note. Leaves 'out' empty when anything is uncertain.
void VM_FindStrandedItems(VMFrame* frame, uint8_t* sp, bool debugLoop, VMStrandedItems* out);
// Releases the items that lie below 'limit' (every item when null), each once.
void VM_ReleaseStrandedItems(VMStrandedItems* stranded, const uint8_t* limit);
