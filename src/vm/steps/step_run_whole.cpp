// The whole run's instantiation of the run loop (see step_run.h).
#include "vm/steps/step_run.h"

namespace vm_steps {

template uint8_t* RunSteps<true>(const VMRegStep* s, uint8_t* sp, VMFrame* frame);

}  // namespace vm_steps
