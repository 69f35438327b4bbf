// The breakpoint table and the stop of the break instruction's sub-operation 0.
//
// A breakpoint is an instruction word in the bytecode overwritten with kBreakpointWord; its entry
// keeps the word it replaced. Around every stop all saved words go back into the bytecode, the
// replaced instruction runs once, and the break words are written again, so a breakpoint stops
// before its instruction and never keeps it from running. The table lives for the process and is
// touched only on the main thread.
#pragma once

#include <cstdint>
#include <memory>

struct VMFrame;

constexpr int32_t kBreakpointSlots = 256;
// The address of a free entry.
constexpr uint64_t kBreakpointFree = 0xFFFFFFFFu;

struct BreakpointSlot {
  uint32_t savedWord = 0;               // the instruction word the break word replaced
  uint64_t address = kBreakpointFree;   // address of the patched word; kBreakpointFree: free
  int32_t conditionSize = 0;            // bytes of the condition, 0 for none
  std::unique_ptr<uint8_t[]> condition;  // the condition as the debugger sent it, or null
};

// What the stop needs from the debugger link, filled by it when it exists; every hook may be null.
struct BreakpointHooks {
  // Whether the debugger has suspended breakpoints (no break word is written back then).
  bool (*suspended)() = nullptr;
  // Waits until the debugger resumes or steps (called only while g_VMDebuggerConnected).
  void (*pauseLoop)(VMFrame* frame) = nullptr;
  // Pauses the frame profiler.
  void (*pauseProfiling)() = nullptr;
  // Evaluates a condition as a watch expression: false when it raised an error, else true with
  // the result read as a number in '*result'.
  bool (*evaluateCondition)(const uint8_t* bytes, int32_t size, double* result) = nullptr;
};
extern BreakpointHooks g_BreakpointHooks;

// The data file's new-behaviour flag: only then are breakpoint conditions looked at.
extern bool g_BreakpointConditionsApply;

// ---- The table ----
// Empties the table (once at start-up).
void VM_Init();
// Records a breakpoint at 'address' with the word now there and a copy of the condition; nothing
// when an entry already holds the address or the table is full. The break word itself is written
// by BreakpointsReapply.
void BreakpointAdd(uint64_t address, int32_t conditionSize, const uint8_t* condition);
// Frees the entry of 'address'; the word in the bytecode is not touched.
void BreakpointRemove(uint64_t address);
// Writes every used entry's saved word back to its address.
void BreakpointsRestoreAll();
// Writes the break word at every used entry's address, unless breakpoints are suspended.
void BreakpointsReapply();
// Whether 'address' is the first byte of an instruction in the bytecode of a listed code entry
// (the code list of vm/code.h): the only places a break word may be written.
bool BreakpointAddressIsInstruction(uint64_t address);
// BreakpointAdd of an address the debugger sent: refused (false, nothing recorded) unless it is
// such an instruction, so no debugger request writes memory elsewhere; a condition size of 0 or
// below is no condition. True when an entry holds the address afterwards.
bool BreakpointAddFromDebugger(uint64_t address, int32_t conditionSize, const uint8_t* condition);
// Entry 'i' (0 .. kBreakpointSlots - 1), for the debugger link and the tests.
const BreakpointSlot& BreakpointAt(int32_t i);

// ---- The stop ----
// Sub-operation 0 (a breakpoint, or the debug loop's pause) executed at the frame's current
// instruction: decides whether to stop, lifts the break words, waits for a connected debugger,
// runs the instruction now at that address and arms the breakpoints again. Returns the stack
// pointer the instruction leaves.
uint8_t* VM_BreakpointStop(uint32_t word, uint8_t* sp, VMFrame* frame);
