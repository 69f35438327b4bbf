// The handler that enters a chain of steps, and the partial run's instantiation of the run loop
// (see step_run.h; see register_code.h for the rules a step keeps).
#include "vm/register_code.h"

#include "vm/steps/step_run.h"

namespace vm_steps {

template uint8_t* RunSteps<false>(const VMRegStep* s, uint8_t* sp, VMFrame* frame);

}  // namespace vm_steps

using namespace vm_steps;

bool VM_RegStepNamesNoLocal(const VMRegStep* s) { return s->slotsNeeded == 0; }

uint8_t* DoRegisterRun(uint32_t, uint8_t* sp, const uint8_t*, VMFrame* frame) {
  const VMRegStep* s = frame->regSteps[frame->nextIndex - 1];
  // The whole run trusts that the locals hold every slot the steps it may reach name.
  const QBObjectBase* locals = frame->locals;
  const uint32_t slotCount = locals != nullptr && locals->slots != nullptr ? locals->SlotCount() : 0;
  // A chain may start inside a stretch (after a step fell back to the general handlers): the
  // room the rest of the stretch needs is checked here.
  if (sp - s->roomNeeded < frame->stack + kVMStackReserve) [[unlikely]] {
    return KR_CENSUS_DECLINE_AT(s->form), RunStepSlowly(s, sp, frame);
  }
  if (frame->buffer != nullptr && frame->endIndex == frame->buffer->instructionCount &&
      slotCount >= s->slotsNeeded) [[likely]] {
    return RunSteps<true>(s, sp, frame);
  }
  return RunSteps<false>(s, sp, frame);
}
