// The breakpoint table and the stop sequence. The replaced instruction runs through the general
// handler table, and the break words go back even when it raises, so a stop never leaves the
// code without its breakpoints nor with one half applied.
#include "vm/breakpoints.h"

#include <cstring>

#include "vm/code.h"
#include "vm/errors.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/vm_buffer.h"

BreakpointHooks g_BreakpointHooks;
bool g_BreakpointConditionsApply = false;

namespace {

BreakpointSlot g_breakpoints[kBreakpointSlots];

uint8_t* AddressOf(uint64_t address) {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
}

uint32_t ReadWordAt(uint64_t address) {
  uint32_t word;
  std::memcpy(&word, AddressOf(address), 4);
  return word;
}

void WriteWordAt(uint64_t address, uint32_t word) { std::memcpy(AddressOf(address), &word, 4); }

BreakpointSlot* FindSlot(uint64_t address) {
  for (BreakpointSlot& s : g_breakpoints) {
    if (s.address == address) return &s;
  }
  return nullptr;
}

void FreeSlot(BreakpointSlot* s) {
  s->address = kBreakpointFree;
  s->savedWord = 0;
  s->conditionSize = 0;
  s->condition.reset();
}

// A word that stops: the break instruction's sub-operation 0 (the breakpoint and pause words).
bool IsStopWord(uint32_t word) {
  return VM_WordOpcode(word) == kOpBreak && VM_WordImmediate(word) == 0;
}

// Whether a conditional breakpoint stops: when its condition raised an error or gives more than
// 0.5. A condition that cannot be evaluated (no watch evaluation) counts as one that raised.
bool ConditionStops(const BreakpointSlot& s) {
  if (g_BreakpointHooks.evaluateCondition == nullptr) return true;
  double result = 0;
  const bool evaluated = g_BreakpointHooks.evaluateCondition(s.condition.get(), s.conditionSize,
                                                             &result);
  g_ErrorRaised = false;
  return !evaluated || result > 0.5;
}

// Puts the break words back when the stop ends, also when the replaced instruction raises.
class ReapplyOnExit {
 public:
  ReapplyOnExit() = default;
  ~ReapplyOnExit() { BreakpointsReapply(); }
  ReapplyOnExit(const ReapplyOnExit&) = delete;
  ReapplyOnExit& operator=(const ReapplyOnExit&) = delete;
};

// Runs the instruction 'word' that stands at byte 'offset' of the frame's code, as the loop would.
uint8_t* RunReplaced(uint32_t word, uint8_t* sp, VMFrame* frame, int32_t offset) {
  const int32_t next = offset + VM_InstructionSize(word);
  if (next > frame->size || (next < frame->size && frame->offsetIndex[next / 4] < 0)) {
    VM_Error(frame, "Interpreter: breakpoint over a malformed instruction (offset %d)", offset);
    return sp;
  }
  VM_SetPosition(frame, next);
  VM_CurrentFrame = frame;
  return g_VMHandlerTable[VM_WordSlot(word)](word, sp, frame->data + offset + 4, frame);
}

}  // namespace

void VM_Init() {
  for (BreakpointSlot& s : g_breakpoints) FreeSlot(&s);
}

void BreakpointAdd(uint64_t address, int32_t conditionSize, const uint8_t* condition) {
  if (address == 0 || address == kBreakpointFree || FindSlot(address) != nullptr) return;
  BreakpointSlot* s = FindSlot(kBreakpointFree);
  if (s == nullptr) return;
  s->address = address;
  s->savedWord = ReadWordAt(address);
  if (conditionSize > 0 && condition != nullptr) {
    s->condition = std::make_unique<uint8_t[]>(static_cast<size_t>(conditionSize));
    std::memcpy(s->condition.get(), condition, static_cast<size_t>(conditionSize));
    s->conditionSize = conditionSize;
  }
}

void BreakpointRemove(uint64_t address) {
  if (address == kBreakpointFree) return;
  if (BreakpointSlot* s = FindSlot(address)) FreeSlot(s);
}

void BreakpointsRestoreAll() {
  for (const BreakpointSlot& s : g_breakpoints) {
    if (s.address != kBreakpointFree) WriteWordAt(s.address, s.savedWord);
  }
}

void BreakpointsReapply() {
  if (g_BreakpointHooks.suspended != nullptr && g_BreakpointHooks.suspended()) return;
  for (const BreakpointSlot& s : g_breakpoints) {
    if (s.address != kBreakpointFree) WriteWordAt(s.address, kBreakpointWord);
  }
}

const BreakpointSlot& BreakpointAt(int32_t i) { return g_breakpoints[i]; }

bool BreakpointAddressIsInstruction(uint64_t address) {
  for (const CCode* c = g_CodeList; c != nullptr; c = c->next) {
    const VMBuffer* b = c->code;
    if (b == nullptr || b->code == nullptr || b->size < 4) continue;
    const uint64_t base = reinterpret_cast<uintptr_t>(b->code);
    if (address < base || address - base > static_cast<uint64_t>(b->size) - 4) continue;
    const int32_t target = static_cast<int32_t>(address - base);
    // Walk the instructions from the start; a word already replaced by a breakpoint is read as
    // the instruction it replaced, so its operand is stepped over.
    int32_t offset = 0;
    while (offset < target) {
      const uint64_t at = base + static_cast<uint64_t>(offset);
      const BreakpointSlot* s = FindSlot(at);
      offset += VM_InstructionSize(s != nullptr ? s->savedWord : ReadWordAt(at));
      if (offset > b->size - 4) break;
    }
    if (offset == target) return true;
  }
  return false;
}

bool BreakpointAddFromDebugger(uint64_t address, int32_t conditionSize, const uint8_t* condition) {
  if (!BreakpointAddressIsInstruction(address)) return false;
  BreakpointAdd(address, conditionSize > 0 ? conditionSize : 0,
                conditionSize > 0 ? condition : nullptr);
  return FindSlot(address) != nullptr;
}

uint8_t* VM_BreakpointStop(uint32_t word, uint8_t* sp, VMFrame* frame) {
  (void)word;
  const int32_t offset = VM_CurrentOffset(frame);
  const uint8_t* at = frame->data + offset;
  bool stop = true;
  if (g_BreakpointConditionsApply) {
    const BreakpointSlot* s = FindSlot(reinterpret_cast<uintptr_t>(at));
    if (s != nullptr && s->conditionSize > 0) stop = ConditionStops(*s);
  }
  if (stop && g_BreakpointHooks.pauseProfiling != nullptr) g_BreakpointHooks.pauseProfiling();
  ReapplyOnExit reapply;
  BreakpointsRestoreAll();
  if (stop && g_VMDebuggerConnected && g_BreakpointHooks.pauseLoop != nullptr) {
    g_BreakpointHooks.pauseLoop(frame);
  }
  uint32_t replaced;
  std::memcpy(&replaced, at, 4);
  // A break word no breakpoint put there has nothing under it: the code goes on after it.
  if (IsStopWord(replaced)) return sp;
  return RunReplaced(replaced, sp, frame, offset);
}
