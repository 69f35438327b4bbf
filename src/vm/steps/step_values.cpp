// The slow path of the steps: a step's instructions run one by one through their handlers, the
// reserved pushes skipped, so every conversion and error is the instruction set's own.
#include "vm/steps/step_values.h"
#include "vm/steps/bodies_members.h"

namespace vm_steps {
namespace {

// Notes the step the slow path runs (null: none whose waiting pushes can be told apart) for the
// handlers it runs, and puts back the one before when it is done, however it ends.
class SlowStepNote {
 public:
  explicit SlowStepNote(const VMRegStep* s)
      : step_(g_VMStepRaise.runningStep), pushed_(g_VMStepRaise.runningWaitingPushed) {
    g_VMStepRaise.runningStep = s;
    g_VMStepRaise.runningWaitingPushed = false;
  }
  ~SlowStepNote() {
    g_VMStepRaise.runningStep = step_;
    g_VMStepRaise.runningWaitingPushed = pushed_;
  }
  SlowStepNote(const SlowStepNote&) = delete;
  SlowStepNote& operator=(const SlowStepNote&) = delete;

 private:
  const VMRegStep* step_;
  bool pushed_;
};

}  // namespace

// Runs the step's instructions through the general handlers, skipping the reserved pushes (their
// bytes are left unwritten for the steps that read them in place) unless 'pushAll'; operands
// reserved by earlier stretches are pushed first. Stops early when a handler moved the frame
// elsewhere, raised, or left the stack pointer for the loop to fix. A buffer that ends inside the
// step (a shorter code over the same block) runs up to its end, reserved pushes included: no
// later step of it will read them.
// An arm step's instructions one by one: the values waiting from before the arm pushed into
// their reserved bytes, then the arm's own instructions, which push its value and go on at the
// join, whose own steps read the stack.
uint8_t* RunArmSlowly(const VMRegStep* s, uint8_t* sp, VMFrame* frame) {
  const SlowStepNote note(nullptr);
  const VMRegOperand* carried = s->waiting + s->waitingCount + CallExtraOperands(*s);
  for (int32_t n = 0; n < s->armCarried; ++n) {
    if (!PushWaitingOperand(carried[n], sp, frame)) return sp;
  }
  const int32_t end = std::min(s->armEnd, frame->endIndex);
  for (int32_t k = s->first; k < end; ++k) {
    if (!RunGeneral(k, &sp, frame)) return sp;
  }
  return sp;
}

uint8_t* RunStepSlowly(const VMRegStep* s, uint8_t* sp, VMFrame* frame, bool pushAll) {
  if (s->armEnd != 0) [[unlikely]] return RunArmSlowly(s, sp, frame);
  const bool truncated = s->end > frame->endIndex;
  // A member holding a string, an array or a struct: the chain's fast form declines it (its copy
  // takes a reference), and the step is done here at once rather than as its instructions.
  if (s->kind == VMRegKind::kMemberRead && !truncated && !pushAll) {
    if (uint8_t* after = HeldMemberStep(s, sp, frame)) {
      frame->nextIndex = s->end;
      return after;
    }
  }
  const int32_t end = truncated ? frame->endIndex : s->end;
  const SlowStepNote note(truncated || pushAll ? nullptr : s);
  if (!truncated) {
    const int32_t resume = frame->nextIndex;
    // A direct call's arguments past the first two lie deeper still: the last one deepest.
    for (int32_t a = CallExtraOperands(*s); a-- > 0;) {
      if (!PushWaitingOperand(s->waiting[s->waitingCount + a], sp, frame)) return sp;
    }
    // The deeper operand was pushed first (a value-first store's 'left' lies above its 'right').
    const bool leftFirst = s->left.stackAt >= s->right.stackAt;
    const VMRegOperand& earlier = leftFirst ? s->left : s->right;
    const VMRegOperand& later = leftFirst ? s->right : s->left;
    if (!PushWaitingOperand(earlier, sp, frame) || !PushWaitingOperand(later, sp, frame)) {
      return sp;
    }
    frame->nextIndex = resume;
    g_VMStepRaise.runningWaitingPushed = true;
  }
  pushAll = pushAll || truncated;
  // A copy step's instructions are the push and the store it stands for: their own handlers run
  // them, as the push and store steps did (the general ones would make each copy the fast case
  // declines, of a struct read by push.v say, twice as dear).
  const bool ownHandlers = s->kind == VMRegKind::kCopy && !truncated;
  for (int32_t k = s->first; k < end; ++k) {
    const int32_t bit = k - s->first;
    if (!pushAll && ((s->reserved >> bit) & 1) != 0) {
      const VMInstruction& in = frame->instructions[k];
      sp -= PushedBytes(in.word, frame->data + in.offset + 4);
      continue;
    }
    // A dup of the push just before it runs that push again: the push may have been skipped.
    if (((s->replaysPrevious >> bit) & 1) != 0) {
      for (int32_t m = k - s->replayLength; m < k; ++m) {
        if (!RunGeneral(m, &sp, frame)) return sp;
      }
      frame->nextIndex = k + 1;
      continue;
    }
    if (ownHandlers) {
      if (!(k == s->first ? RunWith(s->plain, k, &sp, frame) : RunChosen(k, &sp, frame))) return sp;
      continue;
    }
    if (!RunGeneral(k, &sp, frame)) return sp;
  }
  return sp;
}

}  // namespace vm_steps
