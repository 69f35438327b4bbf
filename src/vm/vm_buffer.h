// VMBuffer: the bytecode of one code entry, and the pre-decoder that turns it once into threaded
// code: one handler per instruction and a table from word offset to instruction number.
//
// Decoding checks the code before it can run: the size is a whole number of words, no operand
// runs past the end, every opcode is one of the instruction set, and every branch, pushenv and
// popenv lands on an instruction of the block (or at its end). Code that fails is never run.
//
// Decoded arrays are shared by every buffer over the same bytecode block (functions declared
// inside an entry share the entry's block) through a cache keyed by the block's full address.
// The arrays live in a counted record: each buffer that uses them holds one count, and the last
// one to let go frees them and removes the cache entry, so no buffer can see freed arrays or
// another block's arrays.
#pragma once

#include <cstdint>
#include <cstring>

#include "vm/instructions.h"

struct VMFrame;
struct VMDecodedCode;
struct VMRegStep;

// Every instruction handler: (word, stack pointer, address of the operand, frame) -> new stack
// pointer. A handler that jumps sets the frame's pc and nextIndex itself.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);

// One decoded instruction: what the run loop needs to dispatch it without touching the bytecode
// or working out its size. The array ends with an entry past the last instruction (no handler,
// the block's size as its offset).
struct VMInstruction {
  VMHandler handler;
  uint32_t word;    // the instruction word
  int32_t offset;   // its byte offset in the block
};

// The local slot a store of an item of 'type' names: pop.v.<type> of a local without an
// index, whose kind is in the word. -1 for any other instruction.
inline int32_t VM_LocalStoreSlotOf(uint32_t word, const uint8_t* operand, int type) {
  if (VM_WordOpcode(word) != kOpPop || VM_WordType1(word) != kTypeVariable ||
      VM_WordType2(word) != type || VM_WordImmediate(word) != kInstLocal ||
      (word & kWordHasOperand) == 0) {
    return -1;
  }
  uint32_t r;
  std::memcpy(&r, operand, 4);
  const bool kindInWord =
      (r & (kVarRefKindImmediate | kVarRefKindInstanceId)) == kVarRefKindImmediate;
  if (!kindInWord || (r & (kVarRefNoIndex | kVarRefWriteIntent)) != kVarRefNoIndex) return -1;
  return static_cast<int32_t>(r & kVarRefIdMask);
}

// The local slot a plain store names: pop.v.v of a local without an index. -1 for any other
// instruction.
inline int32_t VM_LocalStoreSlot(uint32_t word, const uint8_t* operand) {
  return VM_LocalStoreSlotOf(word, operand, kTypeVariable);
}

// The inline cache of one member access instruction, kept per decoded instruction: what the
// access found last time, checked against the object before each use (see the member handlers
// of variable_instructions.cpp). Zero when nothing is cached.
struct VMAccessCache {
  uintptr_t key = 0;  // the accessor a built-in access resolved (0: none)
  int32_t a = 0;      // map entry number, or a built-in's field offset
  int32_t b = 0;      // how a built-in is written (a mark below 0); 0 for a map entry
};

class VMBuffer {
 public:
  VMBuffer() = default;
  // A buffer over 'sizeBytes' bytes at 'bytecode' (not owned unless 'ownsCode').
  VMBuffer(const uint8_t* bytecode, int32_t sizeBytes, int32_t locals, int32_t args,
           bool ownsCode = false);
  // FreeDecoded, then the code block is freed when this buffer owns it.
  virtual ~VMBuffer();
  VMBuffer(const VMBuffer&) = delete;
  VMBuffer& operator=(const VMBuffer&) = delete;

  // Lets go of the decoded arrays; the last buffer using them frees them.
  void FreeDecoded();

  // What a frame that runs this buffer copies (VMFrame): side by side, in the frame's order, so
  // that a call or a return that changes buffers copies them as one block.
  uint8_t* code = nullptr;              // the bytecode
  const VMInstruction* instructions = nullptr;  // one per instruction, then the end entry
  int32_t* offsetIndex = nullptr;       // instruction number per word offset, -1 at operands
  const VMRegStep* const* regSteps = nullptr;  // per instruction: the register step there, or null
  int32_t size = 0;                     // bytecode size in bytes
  int32_t endIndex = 0;                 // number of the first instruction at or past 'size'

  int32_t localsWord = 0;  // the code entry's 16-bit locals count
  int32_t argWord = 0;     // the code entry's 16-bit argument word
  VMHandler* handlers = nullptr;        // one per instruction, then null; null before decoding
  int32_t instructionCount = 0;         // entries of 'handlers' before the null
  bool usesLocals = true;               // decoded: some instruction may use a locals object
  VMAccessCache* accessCaches = nullptr;  // per instruction: its inline cache (shared, mutable)
  bool ownsCode = false;                // the code block was allocated for this buffer
  VMDecodedCode* decoded = nullptr;     // the shared record behind handlers and offsetIndex
};

// Makes handlers and offsetIndex unless they exist. False when the code is malformed; then
// 'error' (when given) receives "Bytecode: what was wrong (where)" and nothing is decoded.
bool VM_PreDecode(VMBuffer* buffer, char* error = nullptr, int errorSize = 0);

// Whether the code reachable from byte offset 'start' of the decoded 'buffer' may use a locals
// object (true when unsure). Code that cannot runs without one.
bool VM_EntryUsesLocals(const VMBuffer* buffer, int32_t start);

// Notes that the decoded 'buffer' is entered at instruction 'index' with 'depth' bytes on its
// frame's stack, where the bytecode alone does not show it (a code's start, a catch): an entry
// with fewer bytes than its steps' left-out guards rely on puts them all back.
void VM_RegStepsEnteredAt(const VMBuffer* buffer, int32_t index, int64_t depth);

// The general handler of each of the 32 handler slots (opcode and 0x1F).
extern VMHandler g_VMHandlerTable[32];

// Moves on whenever a script slot, a code entry, a built-in or a buffer's decoded arrays are
// made, replaced or freed, or a code's plain-call facts are settled. A call step that keeps its
// callee's code keeps the count it found it under and looks the callee up again once the count
// has moved, so it never enters code that was freed or replaced. Starts at 1: a step's 0 never
// matches.
extern uint64_t g_VMCodeGeneration;
inline void VM_NoteCodeChanged() { ++g_VMCodeGeneration; }

// Fast handlers the pre-decoder picks for frequent shapes (defined with the general handlers).
uint8_t* DoPopLocalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// conv.v.i: a real variable truncated to an int32 (the usual index); others by DoConv.
uint8_t* DoConvVarToIntFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoConvIntToVarFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// conv.i.b, conv.v.b: the truth of an int32, or of a number or bool value; others by DoConv.
uint8_t* DoConvIntToBoolFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoConvVarToBoolFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoConvBoolToVarFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// conv.s.v: the string item becomes a string value, its reference moving into it.
uint8_t* DoConvStringToVarFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// push.s: the constant's record, once made, pushed with one more reference; DoPush otherwise.
uint8_t* DoPushStringFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// exit inside a script frame: the frame is left as a fast ret.v leaves it, undefined the result.
uint8_t* DoExitFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoCallBuiltinFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoCallScriptFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// call.i of the 'new' built-in: the common constructor call in a frame of the running code
// (interpreter.cpp); DoCallBuiltinFast otherwise.
uint8_t* DoNewObjectFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// callv.v: a plain script method call straight to its frame; DoCall otherwise.
uint8_t* DoCallValueFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// The call of function id 'id' with 'n' arguments at 'sp' by the general route (built-in,
// script, script id on the stack, extension); 'fast' as for DoCallBuiltinFast.
uint8_t* VM_CallFunctionId(int32_t id, int64_t n, uint8_t* sp, VMFrame* frame, bool fast);

// Member reads and writes with an inline cache (no index, no write intent; the kind in the
// word): self and other, and stacktop (pop.v.v with the target above the value, pop.i.v below).
uint8_t* DoPushSelfMemberCached(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoPopSelfMemberCached(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoPushStackTargetCached(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoPopStackTargetCached(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoPopStackTargetValueFirstCached(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                          VMFrame* frame);

// Number of blocks in the decoded-code cache (tests).
int32_t VM_DecodedCacheCount();

// VMWriteBuffer: a buffer that owns a growing block and appends words to it.
class VMWriteBuffer : public VMBuffer {
 public:
  explicit VMWriteBuffer(int32_t capacityBytes);
  ~VMWriteBuffer() override = default;

  void AppendWord(uint32_t word);
  void AppendInt32(int32_t value);
  void AppendFloat(float value);
  void AppendByte(uint8_t value);
  void AppendDouble(double value);
  void AppendInt64(int64_t value);

 private:
  void AppendBytes(const void* bytes, int32_t count);
  int32_t capacity_ = 0;
};
