// Script exception dispatch.
#include "vm/exceptions.h"

#include "vm/interpreter.h"

namespace {

// Whether a header chain of 'frame' (the running code and its depth callers) holds a usable try.
bool FrameHasTry(const VMFrame* frame) {
  const uint8_t* blockEnd = frame->stack + frame->stackSize;
  const VMFrameHeader* h = frame->header;
  for (int32_t i = 0; h != nullptr && i <= frame->depth; ++i) {
    if (h->marker != kVMFrameMarker) return false;
    for (const TryRecord* t = h->tryRecord; t != nullptr; t = t->next) {
      if (t->catchOffset >= 0 || t->finallyOffset >= 0) return true;
    }
    if (h->callerHeader < 0) break;
    h = reinterpret_cast<const VMFrameHeader*>(blockEnd - h->callerHeader);
  }
  return false;
}

}  // namespace

bool VM_HasActiveTry() {
  for (const VMFrame* f = VM_CurrentFrame; f != nullptr; f = f->older) {
    if (FrameHasTry(f)) return true;
  }
  return false;
}

bool Exception_ThrowValue(const RValue* value) {
  // Try blocks are entered through the try hooks, which do not exist yet: no frame can hold a
  // try record, so nothing is dispatched here.
  (void)value;
  return false;
}
