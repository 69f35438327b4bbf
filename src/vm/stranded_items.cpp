// The items a script exception strands on the innermost script frame's stack: found from the
// bytecode at the instruction that raised, checked against the stack pointer, and released once.
#include "vm/stranded_items.h"

#include <cstring>

#include "value/rvalue.h"
#include "value/ref_string.h"
#include "vm/code.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/stack_items.h"
#include "vm/steps/step_record.h"
#include "vm/steps/step_values.h"
#include "vm/with_record.h"

VMStepRaisePoint g_VMStepRaise;

namespace {

// Whether some register step of the frame's buffer lets the push at 'producer' wait unwritten.
bool PushWaits(const VMFrame* frame, int32_t producer) {
  for (int32_t i = 0; i < frame->endIndex; ++i) {
    const VMRegStep* s = frame->regSteps[i];
    if (s == nullptr || producer < s->first || producer >= s->end || producer - s->first >= 64) {
      continue;
    }
    if (((s->reserved >> (producer - s->first)) & 1) != 0) return true;
  }
  return false;
}

// Whether 'producer' is one of the pushes of a waiting operand of 'step' that its slow run
// pushed into their reserved bytes before the handler that raised.
bool PushedForStep(const VMRegStep* step, int32_t producer) {
  auto in = [producer](const VMRegOperand& o) {
    return o.pushFirst >= 0 && producer >= o.pushFirst && producer <= o.pushLast;
  };
  if (in(step->left) || in(step->right)) return true;
  for (int32_t a = 0; a < vm_steps::CallExtraOperands(*step); ++a) {
    if (in(step->waiting[step->waitingCount + a])) return true;
  }
  return false;
}

}  // namespace

void VM_FindStrandedItems(VMFrame* frame, uint8_t* sp, bool debugLoop, VMStrandedItems* out) {
  out->items.clear();
  VMStepRaisePoint note = g_VMStepRaise;
  g_VMStepRaise.frame = nullptr;
  int32_t index = frame->nextIndex - 1;
  const bool noted = note.frame == frame && note.header == frame->header;
  if (noted) {
    // A handler that went on to later instructions itself moved the frame past the noted one:
    // the stack is no longer the one noted.
    if (note.index != index) return;
    sp = note.sp;
    // The slow step noted is this frame's only when the buffer holds it where it starts (a run
    // nested in a handler of an outer frame's slow step notes that outer step).
    const VMRegStep* step = note.step;
    if (step != nullptr && (frame->regSteps == nullptr || step->first < 0 ||
                            step->first >= frame->endIndex ||
                            frame->regSteps[step->first] != step)) {
      note.step = nullptr;
    }
  }
  const CCode* code = frame->code;
  if (frame->stopping || code == nullptr || frame->buffer == nullptr ||
      code->code != frame->buffer || code->startIndex < 0 || frame->header == nullptr) {
    return;
  }
  std::vector<VMStackItem> items;
  int32_t popped = 0;
  if (!VM_StackItemsBefore(frame->buffer, code->startIndex, index, &items, &popped)) return;
  // The walk's stack must be the one the handler was given, item for item; one with's record
  // takes what the items leave (its size depends on the targets still waiting).
  int64_t depth = 0;
  int32_t unsized = 0;
  for (const VMStackItem& item : items) {
    if (item.bytes < 0) {
      ++unsized;
    } else {
      depth += item.bytes;
    }
  }
  auto* base = reinterpret_cast<uint8_t*>(frame->header);
  if (sp == nullptr || unsized > 1) return;
  const int64_t recordBytes = (base - sp) - depth;
  if (unsized == 0 ? recordBytes != 0
                   : recordBytes < kVMWithRecordBytes || recordBytes % 8 != 0) {
    return;
  }
  const bool stepsRan = !debugLoop && frame->regSteps != nullptr;
  uint8_t* at = base;
  const size_t kept = items.size() - static_cast<size_t>(popped);
  for (size_t i = 0; i < kept; ++i) {
    const VMStackItem& item = items[i];
    at -= item.bytes < 0 ? recordBytes : item.bytes;
    if (item.type != kTypeString && item.type != kTypeVariable) continue;
    if (stepsRan && PushWaits(frame, item.producer) &&
        !(noted && note.step != nullptr && note.waitingPushed &&
          PushedForStep(note.step, item.producer))) {
      out->items.clear();  // an item whose bytes may be unwritten: nothing is certain
      return;
    }
    out->items.push_back(VMStrandedItems::Item{at, item.type});
  }
}

void VM_ReleaseStrandedItems(VMStrandedItems* stranded, const uint8_t* limit) {
  for (const VMStrandedItems::Item& item : stranded->items) {
    if (limit != nullptr && item.at >= limit) continue;
    if (item.type == kTypeString) {
      RefString* s;
      std::memcpy(&s, item.at, 8);
      if (s != nullptr) RefString_Release(s);
      std::memset(item.at, 0, 8);
    } else {
      RValue v;
      std::memcpy(&v, item.at, 16);
      RValue_Release(&v);
      RValue_SetUndefined(&v);
      std::memcpy(item.at, &v, 16);
    }
  }
  stranded->items.clear();
}
