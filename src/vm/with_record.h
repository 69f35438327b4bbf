// The record a with over one target keeps on the value stack while its body runs: 24 bytes,
// a zero word (no next target: the closing popenv ends the with), then the other and the self
// to restore. A with over up to kVMWithStackTargets targets keeps those still to run above it,
// the next on top: each popenv takes one as self until the zero word comes up. The handlers and
// the step chain's inline entry and end both build and read it through this pair, so its layout
// lives in one place.
#pragma once

#include <cstdint>
#include <cstring>

#include "vm/interpreter.h"

constexpr int32_t kVMWithRecordBytes = 24;
// Targets a with keeps on the value stack (more take a heap array), and the most bytes any
// entry writes below its operands: the record and seven waiting targets.
constexpr int32_t kVMWithStackTargets = 8;
constexpr int32_t kVMWithMostRecordBytes = kVMWithRecordBytes + 8 * (kVMWithStackTargets - 1);

// Writes the one-target record ending at 'past' with the self and other the body's end brings
// back, and returns its start, the new stack pointer.
[[gnu::always_inline]] inline uint8_t* VM_PushWithRecord(uint8_t* past, CInstance* self,
                                                         CInstance* other) {
  static_assert(sizeof(CInstance*) == 8);
  uint8_t* sp = past - kVMWithRecordBytes;
  std::memset(sp, 0, 8);
  std::memcpy(sp + 8, &other, 8);
  std::memcpy(sp + 16, &self, 8);
  return sp;
}

// Enters 'target' as the body's self, the old self its other, with the one-target record ending
// at 'past'; returns the new stack pointer.
[[gnu::always_inline]] inline uint8_t* VM_EnterOneTarget(uint8_t* past, VMFrame* frame,
                                                         CInstance* target) {
  CInstance* const oldSelf = frame->self;
  uint8_t* sp = VM_PushWithRecord(past, oldSelf, frame->other);
  frame->other = oldSelf;
  frame->self = target;
  return sp;
}

// Self and other back from the saved pair at 'saved' (the record's start plus 8); the stack
// pointer past the record.
[[gnu::always_inline]] inline uint8_t* VM_RestoreWithRecord(uint8_t* saved, VMFrame* frame) {
  std::memcpy(&frame->other, saved, 8);
  std::memcpy(&frame->self, saved + 8, 8);
  return saved + 16;
}
