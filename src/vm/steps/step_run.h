// The run loop of the steps: one computed-goto loop that keeps the stack pointer, the local slots
// and the step in registers, each form a label. RunSteps<true> (a whole run) and
// RunSteps<false> (a partial one) are each instantiated in a file of their own
// (step_run_whole.cpp, step_run.cpp), so the two large functions compile in parallel.
#pragma once

#include "vm/steps/bodies_calls.h"
#include "vm/steps/bodies_grid.h"
#include "vm/steps/bodies_members.h"
#include "vm/steps/step_choosers.h"

namespace vm_steps {

// Jumps to form 'f''s code. Where the grid's forms share a label (see bodies_grid.h), the form
// is kept for that label, which may be reached from a step's own form or from its inner one.
#ifdef KR_STEP_GRID_INLINE
#define KR_DISPATCH(f) goto *kLabels[f]
#else
#define KR_DISPATCH(f)  \
  do {                  \
    dispatched = (f);   \
    goto *kLabels[dispatched]; \
  } while (false)
#endif

// The census (the CMake option KR_STEP_CENSUS): each dispatch of a step to its form's code counts
// an entry of the form's row; a step whose fast case goes on to other code (the general code of
// its kind, its instruction's own handler, its instructions one by one) counts a decline of its
// own form's row, or of its checks' row where its checks fail. A fast case of arithmetic, a
// comparison or a conversion counts nothing when it goes on to the general code of its kind,
// which counts the decline if it hands the step over in turn; nor does a with's inline entry or
// end going on to its scope step (which counts one if its handler must run), or a count latch
// going on to checks that fail (they count it). A latch's late decline counts against the latch
// that ran it, not the step it goes on to. Every count reads the form from the step, so
// the loop keeps no census state of its own (a variable live across some five hundred labels, or
// a count at each of them, makes it take minutes to compile instrumented). Without the option
// every macro is the bare jump.
#ifdef KR_STEP_CENSUS
#define KR_CENSUS_ENTER(f) StepCensus_Enter(f)
// The form whose code runs: the step's own, or the form that runs it together with the step
// after it; once its checks passed, the step's own.
#define KR_CENSUS_DECLINE()                                                                   \
  StepCensus_Decline(s->form == kFormGuard || s->form == kFormRoom || s->form == kFormWaitLocal \
                         ? s->inner                                                          \
                         : s->form)
#define KR_CENSUS_DECLINE_AT(f) StepCensus_Decline(f)
#define KR_CENSUS_STEP() (void)++g_StepCensus.steps
#define KR_GOTO_FORM(f)                 \
  do {                                  \
    const uint16_t censusTo = (f);      \
    KR_CENSUS_ENTER(censusTo);          \
    KR_DISPATCH(censusTo);              \
  } while (false)
#define KR_FALLBACK_FORM(f) \
  do {                      \
    KR_CENSUS_DECLINE();    \
    KR_DISPATCH(f);         \
  } while (false)
#define KR_FALLBACK_TO(label) \
  do {                        \
    KR_CENSUS_DECLINE();      \
    goto label;               \
  } while (false)
// A latch that declines after it moved on to the step it runs together with.
#define KR_LATCH_FALLBACK(latch, f)   \
  do {                                \
    KR_CENSUS_DECLINE_AT(latch);      \
    KR_DISPATCH(f);                   \
  } while (false)
#else
#define KR_CENSUS_ENTER(f) (void)0
#define KR_CENSUS_DECLINE() (void)0
#define KR_CENSUS_DECLINE_AT(f) (void)0
#define KR_CENSUS_STEP() (void)0
#define KR_GOTO_FORM(f) KR_DISPATCH(f)
#define KR_FALLBACK_FORM(f) KR_DISPATCH(f)
#define KR_FALLBACK_TO(label) goto label
#define KR_LATCH_FALLBACK(latch, f) KR_DISPATCH(f)
#endif

// Goes on with the next step. A code that runs its whole block jumps to the next step's form
// from here, so each form has a dispatch of its own for the branch predictor to learn. That is
// only where the compiler optimises for speed: elsewhere (the sanitizers, no optimisation) every
// case goes on through one shared block, since some five hundred cases each jumping to some five
// hundred labels make the whole run's control-flow graph take minutes to compile instrumented.
#if defined(__OPTIMIZE__) && !defined(KR_SANITIZED_BUILD) && !defined(KR_STEP_CENSUS)
#define KR_NEXT()                                                                                \
  do {                                                                                           \
    if constexpr (kWhole) {                                                                      \
      if (s->nextAdjacent) [[likely]] {                                                          \
        ++s;                                                                                     \
        KR_GOTO_FORM(s->form);                                                                  \
      }                                                                                          \
      if (s->jumpsAfter) VM_CountBranch();                                                       \
      s = s->next;                                                                               \
      KR_GOTO_FORM(s->form);                                                                    \
    }                                                                                            \
    goto advance;                                                                                \
  } while (false)
#else
#define KR_NEXT()                                                                                \
  do {                                                                                           \
    if constexpr (kWhole) goto next_whole;                                                       \
    goto advance;                                                                                \
  } while (false)
#endif
// Goes on with step 's' of a whole run, whose room the caller has just checked (a call's entry
// or a return's resume step): a Room step checks nothing else, so its inner form runs at once,
// counted as the Room step's entry, saving that step's dispatch and check on every call.
// A block, not a do-while, so that its 'continue' is the run loop's.
#define KR_ENTER_CHECKED()                                                                       \
  {                                                                                              \
    if (s->form == kFormRoom) {                                                                  \
      KR_CENSUS_STEP();                                                                          \
      KR_CENSUS_ENTER(kFormRoom);                                                                \
      KR_GOTO_FORM(s->inner);                                                                    \
    }                                                                                            \
    continue;                                                                                    \
  }
// A step whose fast case 'FN' returns false when the general path must decide, having changed
// nothing: then the step's instructions run by their handlers.
#define KR_FAST_STEP(LABEL, FN)                                                                  \
  LABEL:                                                                                         \
    if (FN(s, sp, slots, frame)) [[likely]] {                                                    \
      sp += s->exitDelta;                                                                        \
      KR_NEXT();                                                                                 \
    }                                                                                            \
    goto declined;
#define KR_BINARY_CASE(L, R, OP, T)                                                              \
  binary_##L##_##R##_##OP##_##T:                                                                \
    if (BinaryRealFast<kFastSources[L], kFastSources[R], kFastOps[OP], T>(s, sp, slots))         \
        [[likely]] {                                                                             \
      if constexpr (!StackStays(L, R, T)) sp += s->exitDelta;                                    \
      KR_NEXT();                                                                                 \
    }                                                                                            \
    goto binary;
#define KR_BINARY_TAILS(L, R, OP) \
  KR_BINARY_CASE(L, R, OP, 0) KR_BINARY_CASE(L, R, OP, 1) KR_BINARY_CASE(L, R, OP, 2)
#define KR_BINARY_OPS(L, R)                                                                      \
  KR_BINARY_TAILS(L, R, 0) KR_BINARY_TAILS(L, R, 1) KR_BINARY_TAILS(L, R, 2)                     \
  KR_BINARY_TAILS(L, R, 3) KR_BINARY_TAILS(L, R, 4) KR_BINARY_TAILS(L, R, 5)                     \
  KR_BINARY_TAILS(L, R, 6) KR_BINARY_TAILS(L, R, 7)
#define KR_BINARY_RIGHTS(L) \
  KR_BINARY_OPS(L, 0) KR_BINARY_OPS(L, 1) KR_BINARY_OPS(L, 2) KR_BINARY_OPS(L, 3)
#define KR_COMPARE_CASE(L, R)                                                                    \
  compare_##L##_##R: {                                                                           \
    const int answer = CompareRealFast<kFastSources[L], kFastSources[R]>(s, sp, slots); \
    if (answer < 0) [[unlikely]] goto compare;                                                   \
    truth = answer != 0;                                                                         \
    goto compared;                                                                               \
  }
#define KR_COMPARE_RIGHTS(L) \
  KR_COMPARE_CASE(L, 0) KR_COMPARE_CASE(L, 1) KR_COMPARE_CASE(L, 2) KR_COMPARE_CASE(L, 3)
// A comparison that branches: its mask says whether the branch is taken.
#define KR_BRANCH_CASE(L, R)                                                                     \
  compare_branch_##L##_##R: {                                                                    \
    const int taken = CompareRealFast<kFastSources[L], kFastSources[R]>(s, sp, slots);           \
    if (taken < 0) [[unlikely]] goto compare;                                                    \
    if constexpr (!StackStays(L, R, 1)) sp += s->exitDelta;                                      \
    /* Counted on each side, so the answer need not outlive the count's call. */                 \
    if (taken != 0) {                                                                            \
      VM_CountBranch();                                                                          \
      if constexpr (kWhole) {                                                                    \
        s = s->taken;                                                                            \
        continue;                                                                                \
      }                                                                                          \
      nextIndex = s->target;                                                                     \
      next = s->taken;                                                                           \
      goto moved;                                                                                \
    }                                                                                            \
    VM_CountBranch();                                                                            \
    KR_NEXT();                                                                                   \
  }
#define KR_BRANCH_RIGHTS(L) \
  KR_BRANCH_CASE(L, 0) KR_BRANCH_CASE(L, 1) KR_BRANCH_CASE(L, 2) KR_BRANCH_CASE(L, 3)
// The forms' labels, in the order of their numbers; without KR_STEP_GRID_INLINE a grid row's
// forms all name its one shared label.
#ifdef KR_STEP_GRID_INLINE
#define KR_BINARY_LABEL_TAILS(L, R, OP) \
  &&binary_##L##_##R##_##OP##_0, &&binary_##L##_##R##_##OP##_1, &&binary_##L##_##R##_##OP##_2,
#else
#define KR_BINARY_LABEL_TAILS(L, R, OP) &&binary_grid, &&binary_grid, &&binary_grid,
#endif
#define KR_BINARY_LABEL_OPS(L, R)                                                                \
  KR_BINARY_LABEL_TAILS(L, R, 0) KR_BINARY_LABEL_TAILS(L, R, 1) KR_BINARY_LABEL_TAILS(L, R, 2)   \
  KR_BINARY_LABEL_TAILS(L, R, 3) KR_BINARY_LABEL_TAILS(L, R, 4) KR_BINARY_LABEL_TAILS(L, R, 5)   \
  KR_BINARY_LABEL_TAILS(L, R, 6) KR_BINARY_LABEL_TAILS(L, R, 7)
#define KR_BINARY_LABEL_RIGHTS(L)                                                                \
  KR_BINARY_LABEL_OPS(L, 0) KR_BINARY_LABEL_OPS(L, 1) KR_BINARY_LABEL_OPS(L, 2)                  \
  KR_BINARY_LABEL_OPS(L, 3)
#ifdef KR_STEP_GRID_INLINE
#define KR_COMPARE_LABEL_RIGHTS(L) &&compare_##L##_0, &&compare_##L##_1, &&compare_##L##_2, &&compare_##L##_3,
#define KR_BRANCH_LABEL_RIGHTS(L)                                                                \
  &&compare_branch_##L##_0, &&compare_branch_##L##_1, &&compare_branch_##L##_2,                  \
  &&compare_branch_##L##_3,
#else
#define KR_COMPARE_LABEL_RIGHTS(L) &&compare_grid, &&compare_grid, &&compare_grid, &&compare_grid,
#define KR_BRANCH_LABEL_RIGHTS(L) \
  &&compare_branch_grid, &&compare_branch_grid, &&compare_branch_grid, &&compare_branch_grid,
#endif
// The label lists of the grid rows of KR_STEP_FORMS.
#define KR_BINARY_LABEL_GRID                                                                     \
  KR_BINARY_LABEL_RIGHTS(0) KR_BINARY_LABEL_RIGHTS(1) KR_BINARY_LABEL_RIGHTS(2)                  \
  KR_BINARY_LABEL_RIGHTS(3)
#define KR_COMPARE_LABEL_GRID                                                                    \
  KR_COMPARE_LABEL_RIGHTS(0) KR_COMPARE_LABEL_RIGHTS(1) KR_COMPARE_LABEL_RIGHTS(2)               \
  KR_COMPARE_LABEL_RIGHTS(3)
#define KR_BRANCH_LABEL_GRID                                                                     \
  KR_BRANCH_LABEL_RIGHTS(0) KR_BRANCH_LABEL_RIGHTS(1) KR_BRANCH_LABEL_RIGHTS(2)                  \
  KR_BRANCH_LABEL_RIGHTS(3)

// Each row's label list names as many labels as the row occupies, so that each row's first
// label in the array is its kForm constant.
#define KR_STEP_FORM_TEXT(...) #__VA_ARGS__
#define KR_STEP_FORM_EXPANDED_TEXT(...) KR_STEP_FORM_TEXT(__VA_ARGS__)
#define KR_STEP_FORM_CHECK(name, family, labels, list, shape, declines)                         \
  static_assert(CountLabelsIn(KR_STEP_FORM_EXPANDED_TEXT(list)) == labels,                      \
                "the label list of row " #name " differs from its label count");
KR_STEP_FORMS(KR_STEP_FORM_CHECK)
#undef KR_STEP_FORM_CHECK
#undef KR_STEP_FORM_EXPANDED_TEXT
#undef KR_STEP_FORM_TEXT

// The step the caller of a call step 's' goes on with when the callee returns: the step at the
// call's next instruction, when the run is whole (the caller's buffer then runs whole too) and
// no jump follows the call; null otherwise.
template <bool kWhole>
[[gnu::always_inline]] inline const VMRegStep* ResumeStepOf(const VMRegStep* s) {
  if constexpr (kWhole) return s->jumpsAfter ? nullptr : s->next;
  return nullptr;
}

// Notes the resume step of 's' in the header of the frame (at 'entered') a call step's other
// path pushed; the plain path wrote it with the header.
template <bool kWhole>
[[gnu::always_inline]] inline void NoteResumeStep(const VMRegStep* s, uint8_t* entered) {
  if constexpr (kWhole) {
    reinterpret_cast<VMFrameHeader*>(entered)->resumeStep = ResumeStepOf<kWhole>(s);
  }
}

// Whether the caller's stack at 'sp' just after a return has the room its resume step 'resume'
// needs above 'low' (the stack block's start and its reserve): the check of the room a step
// needs beyond what every return leaves (see vm_frame::kVMRoomAfterReturn) is made only for a
// step that needs more.
[[gnu::always_inline]] inline bool RoomAfterReturn(const VMRegStep* resume, const uint8_t* sp,
                                                   const uint8_t* low) {
  assert(sp - low >= vm_frame::kVMRoomAfterReturn);
  return resume->roomNeeded <= vm_frame::kVMRoomAfterReturn || sp - resume->roomNeeded >= low;
}

// A member call's entry is inlined into the whole run where the compiler optimises for speed;
// elsewhere it stays a call, which the instrumented whole run compiles seconds faster.
#if defined(__OPTIMIZE__) && !defined(KR_SANITIZED_BUILD)
#define KR_RUN_CALL_ENTRY [[gnu::always_inline]] inline
#else
#define KR_RUN_CALL_ENTRY [[gnu::noinline]] inline
#endif

// VM_EnterOtherMethodCall for a member call step, with 'resume' noted in the header it writes.
[[gnu::noinline]] inline uint8_t* EnterOtherMemberCall(const CScriptRef* method, CCode* code,
                                                uint32_t word, uint8_t* sp, VMFrame* frame,
                                                const VMRegStep* resume) {
  uint8_t* entered = VM_EnterOtherMethodCall(method, code, word, sp, frame);
  if (entered != nullptr) reinterpret_cast<VMFrameHeader*>(entered)->resumeStep = resume;
  return entered;
}

// The call of a member call step 'read' (see ChooseMemberCall) at 'sp', its entry stack
// pointer, when the read would find a script method whose call EnterMethodCall makes without
// the general handler: the read's effects (the cache refilled, the index-error record cleared,
// the function value's barrier) and the callee's frame pushed and placed at its start, with
// 'resume' noted for its return. Null with nothing else changed for any other read or call,
// which their own steps make.
KR_RUN_CALL_ENTRY uint8_t* EnterMemberCall(const VMRegStep* read, uint8_t* sp,
                                                       VMFrame* frame, const VMRegStep* resume) {
  const VMRegStep* call = read + 1;
  // The call's stack: the function value's slot, then "this", then the arguments.
  uint8_t* callSp = sp + read->exitDelta;
  const auto n = static_cast<int32_t>(call->word & 0xFFFF);
  if (callSp + 32 + n * 16LL > vm_frame::StackTop(frame)) return nullptr;
  const uint8_t* thisBytes = sp + read->right.at;
  uint32_t thisKind;
  std::memcpy(&thisKind, thisBytes + offsetof(RValue, kind), 4);
  if (thisKind != kKindObject) return nullptr;
  QBObjectBase* object;
  std::memcpy(&object, thisBytes + offsetof(RValue, pObj), sizeof(object));
  if (object == nullptr || VM_IsBuiltinMember(object, read->memberId)) return nullptr;
  const RValue* cell =
      VM_CachedOwnCell<true>(object, read->memberId, read->cache);
  if (cell == nullptr) return nullptr;
  if (cell->kind != kKindObject) {
    // A script id (see vm_frame::ScriptOfIdValue), called with the struct as self.
    const int32_t nextIndex = frame->nextIndex;
    frame->nextIndex = call->first + 1;
    uint8_t* entered = vm_frame::EnterScriptIdCall(
        cell->kind, reinterpret_cast<const uint8_t*>(cell), call->word, callSp, frame, resume);
    if (entered == nullptr) {
      frame->nextIndex = nextIndex;
      return nullptr;
    }
    ArrayIndexError_Clear();  // as the read does
    return entered;
  }
  if (cell->pObj == nullptr || cell->pObj->objectKind != kObjectKindFunction) return nullptr;
  const auto* method = static_cast<const CScriptRef*>(cell->pObj);
  CCode* code = method->script != nullptr ? method->script->code : nullptr;
  auto* args = reinterpret_cast<RValue*>(callSp + 32);
  uint8_t* entered;
  if (vm_frame::PlainScriptCall(code, n, args, frame) &&
      ((code->flags & kCodeFlagNoLocals) != 0 ||
       (code->flags & (kCodeFlagWantsArguments | kCodeFlagLocalsNotOwned)) == 0)) [[likely]] {
    // "this" is the struct or instance 'object' (checked above), so the callee's self is the
    // method's bound object, else 'object' (PlainMethodSelf without its checks of "this"). A
    // method object with members (a "length" padding, bound arguments) takes the general call.
    if (method->varMap.HasBlock() && method->varMap.Count() != 0) [[unlikely]] return nullptr;
    CInstance* calleeSelf =
        method->boundSelf.Kind() == kKindObject && method->boundSelf.pObj != nullptr
            ? reinterpret_cast<CInstance*>(method->boundSelf.pObj)
            : reinterpret_cast<CInstance*>(object);
    // The caller's next instruction goes into the header alone: the frame's own index is the
    // callee's from here on, and nothing was written when the call is not made.
    entered = vm_frame::EnterScriptFrame<false, true, true>(code, n, args, frame, nullptr,
                                                            calleeSelf, resume, call->first + 1);
  } else {
    // Padded arguments or a locals object of the callee's own, as the call step makes them.
    const int32_t nextIndex = frame->nextIndex;
    frame->nextIndex = call->first + 1;  // where the callee's return goes on
    entered = EnterOtherMemberCall(method, code, call->word, callSp, frame, resume);
    if (entered == nullptr) frame->nextIndex = nextIndex;
  }
  if (entered == nullptr) return nullptr;
  // As the read makes its copy of the function value.
  ArrayIndexError_Clear();
  GCWriteBarrier(ContextStackTop(), cell->pObj);
  return entered;
}

// Runs steps from 's' until one hands over to the loop. 'kWhole': the buffer runs its whole
// block, so no step reaches past its end, and the locals hold every slot the block's steps name;
// otherwise each step checks both first.
template <bool kWhole>
uint8_t* RunSteps(const VMRegStep* s, uint8_t* sp, VMFrame* frame) {
  const QBObjectBase* locals = frame->locals;
  RValue* slots = locals != nullptr ? locals->slots : nullptr;
  uint32_t slotCount = slots != nullptr ? locals->SlotCount() : 0;
  const uint8_t* low = frame->stack + kVMStackReserve;
  const uint8_t* high = reinterpret_cast<const uint8_t*>(frame->header);
  const int32_t endIndex = frame->endIndex;
  // Each step jumps straight to its form's code.
  // The rows' label lists in the rows' order (see step_forms.h).
#define KR_STEP_FORM_LABEL_LIST(name, family, labels, list, shape, declines) list
  static const void* const kLabels[] = {KR_STEP_FORMS(KR_STEP_FORM_LABEL_LIST)};
#undef KR_STEP_FORM_LABEL_LIST
  static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == kStepFormLabelCount);
  // The cell the last member read of this run found (null: a built-in variable; anything for a
  // global, which no store is paired with), and that read's step.
  const VMRegStep* memberStep = nullptr;
  RValue* memberCell = nullptr;
  // The index the last element read of this run found, and that read's step.
  const VMRegStep* savedStep = nullptr;
  int32_t savedIndex = 0;
#ifndef KR_STEP_GRID_INLINE
  uint16_t dispatched = 0;  // the form the last dispatch went to (see KR_DISPATCH)
#endif
  for (;;) {
    int32_t nextIndex;
    const VMRegStep* next;
    Number l, r, result;
    bool truth;
    const RValue* held;
    RefDynamicArrayOfRValue* heldIn;
    const VMRegStep* resume;
    if (!kWhole && (s->end > endIndex || s->slotsNeeded > slotCount)) [[unlikely]] {
      return KR_CENSUS_DECLINE_AT(s->form), RunStepSlowly(s, sp, frame);
    }
    KR_CENSUS_STEP();
    KR_GOTO_FORM(s->form);
    // KR_NEXT of a whole run without a dispatch of each case's own.
    next_whole: __attribute__((unused));
      if constexpr (kWhole) {
        if (s->nextAdjacent) [[likely]] {
          ++s;
          continue;
        }
        if (s->jumpsAfter) VM_CountBranch();
        s = s->next;
        continue;
      }
      goto advance;
    room:
      if (sp - s->roomNeeded < low) [[unlikely]] {
        return KR_CENSUS_DECLINE_AT(s->form), RunStepSlowly(s, sp, frame);
      }
      KR_GOTO_FORM(s->inner);
    guard:
      if (sp - s->roomNeeded < low || sp + s->highest > high) [[unlikely]] {
        return KR_CENSUS_DECLINE_AT(s->form), RunStepSlowly(s, sp, frame);
      }
      if (s->waitingCount > 0) {
        // One waiting local is the common case: its slot exists in a whole run.
        const VMRegOperand& o = s->waiting[0];
        const bool readable = kWhole && s->waitingCount == 1 && o.source == VMRegSource::kLocal
                                  ? (slots[o.at].kind & kKindMask) != kKindUnset
                                  : WaitingReadable(s, slots, slotCount);
        if (!readable) [[unlikely]] return KR_CENSUS_DECLINE_AT(s->form), RunStepSlowly(s, sp, frame, true);
      }
      KR_GOTO_FORM(s->inner);
    wait_local:
      // A partial run checks the local's slot too, as the guard does.
      if (!kWhole) goto guard;
      if (sp - s->roomNeeded < low) [[unlikely]] {
        return KR_CENSUS_DECLINE_AT(s->form), RunStepSlowly(s, sp, frame);
      }
      if ((slots[static_cast<uint32_t>(s->waiting->at)].kind & kKindMask) == kKindUnset) [[unlikely]] {
        return KR_CENSUS_DECLINE_AT(s->form), RunStepSlowly(s, sp, frame, true);
      }
      KR_GOTO_FORM(s->inner);
    exit:
      frame->nextIndex = s->first;
      return sp;
      jump:
        VM_CountBranch();
        nextIndex = s->target;
        next = s->taken;
        goto moved;
#ifdef KR_STEP_GRID_INLINE
      KR_BINARY_RIGHTS(0) KR_BINARY_RIGHTS(1) KR_BINARY_RIGHTS(2) KR_BINARY_RIGHTS(3)
      KR_COMPARE_RIGHTS(0) KR_COMPARE_RIGHTS(1) KR_COMPARE_RIGHTS(2) KR_COMPARE_RIGHTS(3)
      KR_BRANCH_RIGHTS(0) KR_BRANCH_RIGHTS(1) KR_BRANCH_RIGHTS(2) KR_BRANCH_RIGHTS(3)
#else
      // The grid's forms through their bodies' tables, each as its own label above makes it.
      binary_grid: {
        const int n = dispatched - kFormBinaryFast;
        if (kBinaryGridSteps[n](s, sp, slots)) [[likely]] {
          if (!StackStays(BinaryGridLeft(n), BinaryGridRight(n), BinaryGridTail(n))) {
            sp += s->exitDelta;
          }
          KR_NEXT();
        }
        goto binary;
      }
      compare_grid: {
        const int answer = kCompareGridSteps[dispatched - kFormCompareFast](s, sp, slots);
        if (answer < 0) [[unlikely]] goto compare;
        truth = answer != 0;
        goto compared;
      }
      compare_branch_grid: {
        const int n = dispatched - kFormCompareBranch;
        const int taken = kCompareGridSteps[n](s, sp, slots);
        if (taken < 0) [[unlikely]] goto compare;
        if (!StackStays(n / 4, n % 4, 1)) sp += s->exitDelta;
        // Counted on each side, as the branch forms' own labels count it.
        if (taken != 0) {
          VM_CountBranch();
          if constexpr (kWhole) {
            s = s->taken;
            continue;
          }
          nextIndex = s->target;
          next = s->taken;
          goto moved;
        }
        VM_CountBranch();
        KR_NEXT();
      }
#endif
      binary_out_of_line:
        if (s->outOfLine(s, sp, slots)) [[likely]] {
          sp += s->exitDelta;
          KR_NEXT();
        }
        goto binary;
      placed:
        if (s->outOfLine(s, sp, slots)) [[likely]] {
          sp += s->exitDelta;
          KR_NEXT();
        }
        goto declined;
      saving_update: {
        // The old value's bytes into the waiting read's item, then the update in place as the
        // update form makes it (a real keeps its kind and flags).
        RValue& x = slots[s->left.at];
        if (x.kind != kKindReal) [[unlikely]] KR_FALLBACK_TO(placed);
        std::memcpy(sp + s->savedAt, static_cast<const void*>(&x), 16);
        ClearIndexError();  // as the store does
        x.val = UpdateArithmetic(s->op, x.val, s->right.d);
        sp += s->exitDelta;
        KR_NEXT();
      }
      binary : {
        if (!Fetch(s->right, sp, slots, &r) || !Fetch(s->left, sp, slots, &l) ||
            !Compute(s->op, s->word, l, r, &result)) [[unlikely]] {
          goto declined;
        }
        const uint32_t flags = s->left.type == kTypeVariable ? l.flags : 0;
        if (s->tail == VMRegTail::kLocal) {
          if (!VM_IsPlainKind(slots[s->destination].kind)) [[unlikely]] {
            goto declined;
          }
          ClearIndexError();
          slots[s->destination] = NumberValue(result, flags);
        } else {
          WriteItem(sp + s->resultAt, s->resultType, result, flags);
        }
        sp += s->exitDelta;
        KR_NEXT();
      }
      compare:
        if (!Fetch(s->right, sp, slots, &r) || !Fetch(s->left, sp, slots, &l) ||
            !CompareStep(s->op, l, r, &truth)) [[unlikely]] {
          KR_FALLBACK_TO(compare_string);
        }
      compared:
        sp += s->exitDelta;
        if (s->tail == VMRegTail::kStack) {
          const int32_t b = truth ? 1 : 0;
          std::memcpy(sp, &b, 4);
          KR_NEXT();
        }
        VM_CountBranch();
        if (truth == (s->tail == VMRegTail::kBranchTrue)) {
          nextIndex = s->target;
          next = s->taken;
          goto moved;
        }
        KR_NEXT();
      compare_string: {
        const int answer = s->right.source == VMRegSource::kString
                               ? CompareStringStep<1>(s, sp, slots)
                           : s->left.source == VMRegSource::kString
                               ? CompareStringStep<2>(s, sp, slots)
                               : CompareStringsDeciding(s, sp, slots);
        if (answer < 0) [[unlikely]] goto declined;
        truth = answer != 0;
        goto compared;
      }
      compare_undefined: {
        const int answer = CompareUndefinedStep(s, sp, slots);
        if (answer < 0) [[unlikely]] goto declined;
        truth = answer != 0;
        goto compared;
      }
      conv_general:
      conv : {
        if (!Fetch(s->right, sp, slots, &r)) [[unlikely]] goto declined;
        const int from = s->right.type;
        const int to = s->resultType;
        if (from == kTypeVariable) {
          // A value converts here only when it is a real.
          if (r.isInt) [[unlikely]] goto declined;
          result.isInt = to == kTypeInt32;
          result.i = vm_numbers::TruncToInt32(r.d);
          result.d = r.d;
        } else {
          result.isInt = false;
          result.i = 0;
          result.d = r.isInt ? static_cast<double>(r.i) : r.d;
        }
        if (s->tail == VMRegTail::kLocal) {
          if (!VM_IsPlainKind(slots[s->destination].kind)) [[unlikely]] {
            goto declined;
          }
          ClearIndexError();
          if (s->op == kConvMakesBool) {
            RValue_SetBool(&slots[s->destination], r.i != 0);
          } else {
            slots[s->destination] = NumberValue(result, 0);
          }
        } else {
          WriteItem(sp + s->resultAt, to, result, 0);
        }
        sp += s->exitDelta;
        KR_NEXT();
      }
// An element read; 'KEEP': a read whose index a store paired with it uses.
#define KR_ELEMENT_READ(C, NAME, KEEP)                                                           \
  NAME: {                                                                                        \
    const ElementRead read = ElementReadFast<C>(s, sp, slots, frame, &held, &heldIn,             \
                                                KEEP ? &savedIndex : nullptr);                   \
    if constexpr (KEEP) savedStep = s;                                                           \
    if (read == ElementRead::kDone) [[likely]] {                                                 \
      sp += s->exitDelta;                                                                        \
      KR_NEXT();                                                                                 \
    }                                                                                            \
    if (read == ElementRead::kGeneral) goto declined;                                            \
    goto element_held;                                                                           \
  }
      KR_ELEMENT_READ(0, element_read_0, false) KR_ELEMENT_READ(1, element_read_1, false)
      KR_ELEMENT_READ(2, element_read_2, false) KR_ELEMENT_READ(3, element_read_3, false)
      KR_ELEMENT_READ(0, element_read_keep_0, true) KR_ELEMENT_READ(1, element_read_keep_1, true)
      KR_ELEMENT_READ(2, element_read_keep_2, true) KR_ELEMENT_READ(3, element_read_keep_3, true)
#undef KR_ELEMENT_READ
      element_held: {
        // The element's copy goes where the read pushes it, as the read makes it; a store into
        // a local after the read then pops it as the local store does (an array or a struct
        // over a plain value, an array or a struct, releasing an array the local held), else
        // through its own handler.
        uint8_t* at = sp + s->resultAt;
        if (at < low || !CopyHeldElement(held, at)) [[unlikely]] goto declined;
        ClearIndexError();
        RefArray_SetOwner(heldIn);
        if (s->tail != VMRegTail::kLocal) {
          sp += s->exitDelta;
          KR_NEXT();
        }
        if (VM_StoreLocalInPlace(&slots[static_cast<uint32_t>(s->destination)], at,
                                 frame->locals)) [[likely]] {
          sp = at + 16;
          KR_NEXT();
        }
        if (!RunChosen(s->end - 1, &at, frame)) return at;
        sp = at;
        slots = frame->locals->slots;
        slotCount = frame->locals->SlotCount();
        if (kWhole && slotCount < s->next->slotsNeeded) [[unlikely]] return sp;
        KR_NEXT();
      }
      push_local: {
        const RValue* cell = &slots[static_cast<uint32_t>(s->right.at)];
        // The stretch's first step checked the room for this push. One bit test takes the
        // common kinds; the rest of the plain ones but unset are tested apart.
        const uint32_t kind = cell->kind;
        const bool pushL = VM_WordOpcode(s->word) == kOpPushL;
        if (IsPushedPlainKind(kind)) [[likely]] {
          if (!pushL) ClearIndexError();  // as push.v of a local does
          sp -= 16;
          std::memcpy(sp, cell, 16);
          KR_NEXT();
        }
        if ((kind & kKindMask) == kKindUnset) KR_FALLBACK_TO(plain);
        // push.l of a struct, an array or a string, and push.v of a string: copied as their
        // handlers copy them (a string takes a reference).
        if (pushL || (kind & kKindMask) == kKindString) {
          if (uint8_t* out = VM_PushHeldLocal(cell, sp)) {
            if (!pushL) ClearIndexError();
            sp = out;
            KR_NEXT();
          }
        }
        KR_FALLBACK_TO(plain);
      }
      push_argument: {
        const RValue* argument = VM_ArgumentAt(s->right.i);
        if (argument == nullptr || !IsPushedPlainKind(argument->kind)) {
          KR_FALLBACK_TO(plain);
        }
        ClearIndexError();
        sp -= 16;
        std::memcpy(sp, argument, 16);
        KR_NEXT();
      }
      push_constant:
        if (s->right.type == kTypeInt32) {
          sp -= 4;
          std::memcpy(sp, &s->right.i, 4);
        } else if (s->right.type == kTypeVariable) {
          RValue v;
          v.val = s->right.d;
          v.flags = 0;
          // op 1: a bool literal; kPushUndefined: undefined, whose payload 'd' leaves 0
          v.kind = s->op == 0 ? kKindReal : s->op == 1 ? kKindBool : kKindUndefined;
          sp -= 16;
          std::memcpy(sp, &v, 16);
        } else {
          sp -= 8;
          std::memcpy(sp, &s->right.d, 8);
        }
        KR_NEXT();
      push_string: {
        // The table's record with a reference of its own for the pushed item, as the
        // instructions' handlers push it; null when the table has made no record yet.
        RefString* record = GameFile_MadeStringRecord(s->right.i);
        if (record == nullptr) [[unlikely]] goto declined;
        if (s->resultType == kTypeString) {
          sp -= 8;
          std::memcpy(sp, &record, 8);
        } else {
          RValue v;
          v.pRefString = record;
          v.flags = 0;
          v.kind = kKindString;
          sp -= 16;
          std::memcpy(sp, &v, 16);
        }
        KR_NEXT();
      }
      store:
        // A plain value over a plain cell, or a struct, is a copy, as the local store does; a
        // string over a plain value or a string moves the item's reference into the cell.
        if (!VM_StoreLocalInPlace(&slots[static_cast<uint32_t>(s->destination)], sp,
                                  frame->locals) &&
            !VM_StoreStringLocal(&slots[static_cast<uint32_t>(s->destination)], sp)) {
          KR_FALLBACK_TO(plain);
        }
        sp += 16;
        KR_NEXT();
      declined:
        // A step whose fast case declined, after its checks passed: its instructions run by
        // their handlers, and the chain goes on after them as after a plain step, the stack
        // pointer being the one the fast case would have left. The cell and index the last
        // member and element reads kept may be stale by then.
        KR_CENSUS_DECLINE();
        memberStep = nullptr;
        savedStep = nullptr;
        nextIndex = s->end;
        sp = RunStepSlowly(s, sp, frame);
        goto ran;
      plain:
        // The instruction's own handler, as the loop runs it; anything it does that the loop
        // must see (a jump, an error, an unwind, a stack to grow) hands control back.
        nextIndex = s->first + 1;
        frame->nextIndex = nextIndex;
        NoteRaisePoint(s->first, sp, frame);
        sp = s->plain(s->word, sp, s->operand, frame);
        ClearRaisePoint();
      ran:
        if (g_VMUnwind.pending || frame->stopping || VM_StackOutOfBounds(sp, frame)) [[unlikely]] {
          return sp;
        }
        // A store may have grown the locals' slots, a call or a return changed them.
        locals = frame->locals;
        slots = locals != nullptr ? locals->slots : nullptr;
        slotCount = slots != nullptr ? locals->SlotCount() : 0;
        low = frame->stack + kVMStackReserve;
        high = reinterpret_cast<const uint8_t*>(frame->header);
        if (frame->nextIndex == nextIndex) {
          if (kWhole && slotCount < s->next->slotsNeeded) [[unlikely]] return sp;
          KR_NEXT();
        }
        goto landed;
      call_script: {
        // The plain call goes straight into the callee's steps; any other call takes the
        // instruction's handler. Nothing on the plain path raises, unwinds or grows the stack.
        // The caller's next instruction goes into the frame only on the paths that need it.
        if constexpr (kWhole) {
          // The kept callee's start step, whose room the call's check covers.
          if (uint8_t* entered =
                  vm_frame::EnterKeptEntryCall(s->word, sp, frame, &s->kept, s->first + 1))
              [[likely]] {
            sp = entered;
            locals = nullptr;
            slots = nullptr;
            slotCount = 0;
            high = entered;
            s = s->kept.entry;
            KR_ENTER_CHECKED();
          }
        }
        bool bare = false;  // the plain call: no locals object
        uint8_t* entered = vm_frame::EnterKeptScriptCall(s->word, sp, s->operand, frame, &s->kept,
                                                         &bare, ResumeStepOf<kWhole>(s),
                                                         s->first + 1, ResumeStepOf<true>(s));
        if (entered == nullptr) [[unlikely]] KR_FALLBACK_TO(plain);
        if (!bare) NoteResumeStep<kWhole>(s, entered);
        sp = entered;
        if (!bare && frame->locals != nullptr) goto returned;  // the callee's own locals
        goto entered_bare;
      }
      call_new: {
        // A 'new' of a kept constructor goes straight into the constructor's steps, as a plain
        // call does; any other takes the instruction's handler, which makes it with the
        // built-in. Nothing on the frame's path raises, unwinds or grows the stack.
        frame->nextIndex = s->first + 1;
        uint8_t* entered =
            VM_EnterNewObjectFrame(s->word, sp, s->operand, frame, ResumeStepOf<kWhole>(s));
        if (entered == nullptr) [[unlikely]] KR_FALLBACK_TO(plain);
        sp = entered;
        goto entered_bare;  // a constructor's frame of 'new' runs without a locals object
      }
      member_call: {
        // The read's method entered at once (EnterMemberCall); anything else runs the read and
        // then the call as their own steps.
        if constexpr (!kWhole) KR_FALLBACK_FORM(kFormMemberRead + kVMRegMemberTarget);
        uint8_t* entered = EnterMemberCall(s, sp, frame, ResumeStepOf<kWhole>(s + 1));
        if (entered == nullptr) [[unlikely]] KR_FALLBACK_FORM(kFormMemberRead + kVMRegMemberTarget);
        sp = entered;
        if (frame->locals != nullptr) goto returned;  // the callee's locals
        goto entered_bare;
      }
      latch: {
        // The update's fast case as its own form has it, then the comparison's with the new
        // value still in hand; where either's operands are not reals, that step runs as its own
        // form from the start, so everything it would do or raise is the same. The bound, the
        // mask and the branches counted were taken from the comparison when the steps were
        // built.
        if constexpr (!kWhole) KR_FALLBACK_FORM(s->inner);
        RValue& x = slots[s->left.at];
        if (x.kind != kKindReal) [[unlikely]] KR_FALLBACK_FORM(s->inner);
        double v;
        if (s->latchUpdate == static_cast<uint8_t>(BinOp::kAdd)) [[likely]] {
          v = x.val + s->latchAddend;
        } else {
          double by = s->right.d;
          if ((s->latchUpdate & kLatchByLocal) != 0) {
            const RValue& y = slots[s->right.at];
            if (y.kind != kKindReal) [[unlikely]] KR_FALLBACK_FORM(s->inner);
            by = y.val;
          }
          v = UpdateArithmetic(s->latchUpdate & ~kLatchByLocal, x.val, by);
        }
        ClearIndexError();
        x.val = v;
        double bound = s->latchBound;
        if (s->latchBoundSlot >= 0) {
          const RValue& y = slots[s->latchBoundSlot];
          if (y.kind != kKindReal) [[unlikely]] goto latch_declined;
          bound = y.val;
        }
        // The band as DifferenceBand finds it for d = v - bound: d < -eps is bound - v > eps,
        // bound - v being -d exactly. A NaN difference fails both tests, so only the middle band
        // needs the test for it.
        const double d = v - bound;
        const double eps = g_MathEpsilon;
        int band = 1;
        // Below the bound first: the band a counting-up loop goes on in.
        if (bound - v > eps) [[likely]] {
          band = 0;
        } else if (d > eps) {
          band = 2;
        } else if (std::isnan(d)) [[unlikely]] {
          goto latch_declined;
        }
        CountBranches(s->latchBranches);
        if ((s->latchMask >> band) & 1) {
          s = s->latchTaken;
          continue;
        }
        s = s->latchOn;
        continue;
      }
      latch_declined: {
        // The comparison runs as its own form after the update, as the steps one by one do.
        if (s->jumpsAfter) VM_CountBranch();
        s = s->next;
        KR_LATCH_FALLBACK(kFormLatch, s->form);
      }
      scope: {
        // A with's entry or end as its handler makes it, going on at the target where the
        // handler would jump; the locals stay. Anything else is the handler's (an entry that
        // read its operands in place: its instructions', see DoEnterWithSlowly).
        if constexpr (!kWhole) KR_FALLBACK_TO(plain);
        bool jumps = false;
        uint8_t* after = s->scopeStep(s, sp, slots, frame, &jumps);
        if (after == nullptr) [[unlikely]] KR_FALLBACK_TO(plain);
        sp = after;
        if (jumps) {
          s = s->taken;
          continue;
        }
        KR_NEXT();
      }
      enter_with_local: {
        // The one-target record (0, other, self) below the operands, other the old self and
        // self the target, for the frequent targets; anything else is the step's own run.
        if constexpr (!kWhole) KR_FALLBACK_TO(plain);
        const RValue& v = slots[s->readAt];
        QBObjectBase* target;
        // An id held whole is tested first: the most frequent target takes one test.
        if (VM_KindHoldsWholeId(v.kind) || v.Kind() != kKindObject) [[likely]] {
          // The cache only ever keeps an instance, whose id is never below kFirstInstanceId, so
          // a smaller number (an object index, a kind) finds nothing there and goes on below.
          target = VM_CachedWithInstance(VM_WithIdOfValue(v), *s->cache);
        } else {
          target = v.pObj;
        }
        uint8_t* past = sp + s->resultAt;
        if (target == nullptr || past - kVMWithRecordBytes < low) goto scope;
        if ((s->op & 4) != 0) ArrayIndexError_Clear();
        sp = VM_EnterOneTarget(past, frame, reinterpret_cast<CInstance*>(target));
        ++s;  // the body's first step, just after (see VM_BuildRegisterSteps)
        KR_GOTO_FORM(s->form);
      }
      enter_with_kind: {
        // with (self) keeps self, with (other) makes other self; the old self is other.
        if constexpr (!kWhole) KR_FALLBACK_TO(plain);
        uint8_t* past = sp + s->resultAt;
        if (past - kVMWithRecordBytes < low) [[unlikely]] goto scope;
        CInstance* const target = s->right.i == kInstOther ? frame->other : frame->self;
        sp = VM_EnterOneTarget(past, frame, target);
        ++s;  // the body's first step, just after
        KR_GOTO_FORM(s->form);
      }
      enter_with_object: {
        // with (obj): the walk of the object's instance list, taken before the body runs; one
        // target takes the one-target record, any other count VM_EnterWithTargets.
        if constexpr (!kWhole) KR_FALLBACK_TO(plain);
        uint8_t* past = sp + s->resultAt;
        if (past - kVMWithMostRecordBytes < low) [[unlikely]] goto scope;
        QBObjectBase* found[kVMWithStackTargets];
        const int32_t n = VMWorld_CollectObjectTargets(s->right.i, found, kVMWithStackTargets);
        if (n == 1) [[likely]] {
          sp = VM_EnterOneTarget(past, frame, reinterpret_cast<CInstance*>(found[0]));
          ++s;  // the body's first step, just after
          KR_GOTO_FORM(s->form);
        }
        bool skips = false;
        uint8_t* entered = VM_EnterWithTargets(s->word, past, frame, s->right.i, found, n, &skips);
        if (entered == nullptr) [[unlikely]] goto scope;
        sp = entered;
        if (skips) {
          s = s->taken;
          continue;
        }
        ++s;
        KR_GOTO_FORM(s->form);
      }
      leave_with: {
        // The one-target record (0, other, self): self and other back and the record dropped.
        // A target waiting above it: the body again with that target as self.
        if constexpr (!kWhole) KR_FALLBACK_TO(plain);
        int64_t first;
        if (sp + kVMWithRecordBytes > high) [[unlikely]] goto scope;
        std::memcpy(&first, sp, 8);
        if (first != 0) {
          if (first == -1) goto scope;  // a heap array's record
          std::memcpy(&frame->self, sp, 8);
          sp += 8;
          s = s->taken;
          continue;
        }
        sp = VM_RestoreWithRecord(sp + 8, frame);
        KR_NEXT();
      }
      count_latch: {
        // The update's checks and arithmetic as its own form has them (the item on the stack,
        // an int32 result that wraps), then the truth the copy would give (above 0) decides the
        // branch; the copy and the truth are never written. Anything else runs the update's
        // checks and the steps one by one; checks that fail count the decline themselves.
        if constexpr (!kWhole) {
          if (sp + s->highest <= high) KR_FALLBACK_TO(guard);
        }
        if (sp + s->highest > high) [[unlikely]] goto guard;
        uint32_t count;
        std::memcpy(&count, sp + s->left.at, 4);
        const auto by = static_cast<uint32_t>(s->right.i);
        const bool adds = s->op == static_cast<uint8_t>(BinOp::kAdd);
        const auto stepped = static_cast<int32_t>(adds ? count + by : count - by);
        std::memcpy(sp + s->left.at, &stepped, 4);
        sp += s->exitDelta;  // the copy is pushed and the branch pops its truth: no change
        s += 1;  // the truth, which branches
        VM_CountBranch();
        if ((stepped > 0) == (s->tail == VMRegTail::kBranchTrue)) {
          s = s->taken;
          continue;
        }
        KR_NEXT();
      }
      latch_read: {
        // The update as the latch makes it, then the bound and the comparison's fast case with
        // both values in hand. A member's or global's bound that is not a real in a cell the
        // latch finds is the read's own form, which runs after the update as the steps one by
        // one do; a call's result that is not a real goes on to the comparison's own form.
        if constexpr (!kWhole) KR_FALLBACK_FORM(s->inner);
        RValue& x = slots[s->left.at];
        if (x.kind != kKindReal) [[unlikely]] KR_FALLBACK_FORM(s->inner);
        const double v = UpdateArithmetic(s->op, x.val, s->right.d);
        ClearIndexError();
        x.val = v;
        if (s->jumpsAfter) VM_CountBranch();
        const bool updatedLeft = s->latchUpdatedLeft;
        s = s->next;  // the bound's read or call
        double bound;
        if (s->kind == VMRegKind::kCallRead) {
          RValue* base = slots;
          if (s->right.source == VMRegSource::kHeld) [[unlikely]] {
            base = HeldArgumentCell(s->right, frame);
            if (base == nullptr) KR_LATCH_FALLBACK(kFormLatchRead, s->form);
          }
          // A bound that is not a real number: the call runs as itself.
          bound = s->readReal(base, s->readAt, frame);
          if (std::isnan(bound)) [[unlikely]] KR_LATCH_FALLBACK(kFormLatchRead, s->form);
        } else {
          const RValue* cell = LatchBoundCell(s, slots, frame);
          if (cell == nullptr) [[unlikely]] KR_LATCH_FALLBACK(kFormLatchRead, s->form);
          bound = cell->val;
        }
        const double d = updatedLeft ? v - bound : bound - v;
        // The read's or the call's own form, then the comparison's: the call is made again,
        // which leaves what it left (its body only reads; the stamp and the barrier hold).
        if (std::isnan(d)) [[unlikely]] KR_LATCH_FALLBACK(kFormLatchRead, s->form);
        ++s;  // the comparison
        const int band = DifferenceBand(d, g_MathEpsilon);
        VM_CountBranch();
        if ((s->truthMask >> band) & 1) {
          s = s->taken;
          continue;
        }
        KR_NEXT();
      }
#define KR_MEMBER_COMPARE(C)                                                                    \
  member_compare_##C: {                                                                          \
    if constexpr (!kWhole) KR_FALLBACK_FORM(kFormMemberRead + s->op);                              \
    const int taken = MemberCompareTaken<kFastSources[C]>(s, slots, frame);                     \
    if (taken < 0) [[unlikely]] goto member_compare_builtin;                                     \
    ++s; /* the comparison, which leaves the stack pointer as the read found it */               \
    VM_CountBranch();                                                                            \
    if (taken != 0) {                                                                            \
      s = s->taken;                                                                              \
      continue;                                                                                  \
    }                                                                                            \
    KR_NEXT();                                                                                   \
  }
      KR_MEMBER_COMPARE(0) KR_MEMBER_COMPARE(1) KR_MEMBER_COMPARE(2)
#undef KR_MEMBER_COMPARE
      member_compare_builtin: {
        // A built-in instance variable's float field, out of line; anything else is the read's
        // own form.
        const int taken = BuiltinMemberCompareTaken(s, slots, frame);
        if (taken < 0) [[unlikely]] KR_FALLBACK_FORM(kFormMemberRead + s->op);
        ++s;  // the comparison, which leaves the stack pointer as the read found it
        VM_CountBranch();
        if (taken != 0) {
          s = s->taken;
          continue;
        }
        KR_NEXT();
      }
      global_update: {
        // The read's, the arithmetic's and the store's fast cases as their own forms have them:
        // a real global and a real operand; the cell keeps its kind and flags, as the store of a
        // real result whose flags are the global's keeps them. Anything else is the read's own
        // form, and the steps run one by one.
        if constexpr (!kWhole) KR_FALLBACK_FORM(kFormMemberRead + kVMRegMemberGlobal);
        RValue* cell = GlobalCell(s->memberId);
        if (cell == nullptr || cell->kind != kKindReal) [[unlikely]] {
          KR_FALLBACK_FORM(kFormMemberRead + kVMRegMemberGlobal);
        }
        const VMRegStep* b = s + 1;
        double updated;
        uint32_t flags;
        if (!UpdateOfRead(b, slots, cell->val, &updated, &flags)) [[unlikely]] {
          KR_FALLBACK_FORM(kFormMemberRead + kVMRegMemberGlobal);
        }
        cell->val = updated;  // the global's store keeps the cell's flags
        ClearIndexError();  // as the store does
        sp += s->exitDelta + b->exitDelta + b[1].exitDelta;  // the read's, b's and the store's
        s = b + 1;  // the store: it goes on as the store would
        KR_NEXT();
      }
      member_update: {
        // As a global update, in the member's own cell found through the read's cache (a miss,
        // a built-in instance variable or anything but a real is the read's own form). The
        // store paired with the read writes the result with its left operand's flags, so the
        // cell keeps its kind, and its flags when the read value is that operand.
        if constexpr (!kWhole) KR_FALLBACK_FORM(kFormMemberReadKeep + s->op);
        RValue* cell = UpdatedMemberCell(s, slots, frame);
        if (cell == nullptr || cell->kind != kKindReal) [[unlikely]] {
          KR_FALLBACK_FORM(kFormMemberReadKeep + s->op);
        }
        const VMRegStep* b = s + 1;
        double updated;
        uint32_t flags;
        if (!UpdateOfRead(b, slots, cell->val, &updated, &flags)) [[unlikely]] {
          KR_FALLBACK_FORM(kFormMemberReadKeep + s->op);
        }
        cell->val = updated;
        // The paired store writes the result's flags: the cell's own when it was the left operand.
        if (b->left.source != VMRegSource::kTemp) cell->flags = flags;
        ClearIndexError();  // as the read and the store do
        sp += s->exitDelta + b->exitDelta + b[1].exitDelta;  // the read's, b's and the store's
        s = b + 1;  // the store: it goes on as the store would
        KR_NEXT();
      }
      update_by_item_global: {
        // As an update by item below, in the global's dense cell.
        if constexpr (!kWhole) goto update_by_item_own;
        RValue* cell = GlobalCell(s[1].memberId);
        if (cell == nullptr || !UpdateInCell<true>(s, sp, cell)) [[unlikely]] {
          goto update_by_item_own;
        }
        goto update_by_item_done;
      }
      update_by_item: {
        // The binary's and the store's fast cases as their own forms have them (see
        // UpdateInCell). A store paired with the variable's read writes the cell the read found,
        // when that read ran last in this run; any other store finds its cell through its cache.
        // Anything else is the binary's own form, and the store runs after it.
        if constexpr (!kWhole) goto update_by_item_own;
        const VMRegStep* store = s + 1;
        RValue* cell = store->form != kFormMemberStorePaired
                           ? StoredMemberCell(store, sp + s->exitDelta, slots, frame)
                       : memberStep == store->pairedRead ? memberCell
                                                         : nullptr;
        if (cell == nullptr || !UpdateInCell<false>(s, sp, cell)) [[unlikely]] {
          goto update_by_item_own;
        }
      }
      update_by_item_done:
        ClearIndexError();  // as the store does
        sp += s->exitDelta + s[1].exitDelta;
        ++s;  // the store: it goes on as the store would
        KR_NEXT();
      update_by_item_own:
        KR_FALLBACK_FORM(BinaryForm(3, 3, s->op, kResultOnStack));
      builtin_update:
        // A built-in instance variable's update as one step; anything else is the member update.
        if constexpr (!kWhole) KR_FALLBACK_FORM(kFormMemberReadKeep + s->op);
        if (const int done = BuiltinUpdate(s, slots, frame); done <= 0) [[unlikely]] {
          KR_CENSUS_DECLINE();  // counted before a struct makes the step a member update
          if (done < 0) GiveUpBuiltinUpdate(s);
          goto *kLabels[kFormMemberUpdate];
        }
        sp += s->exitDelta + s[1].exitDelta + s[2].exitDelta;  // the read's, b's and the store's
        s += 2;  // the store: it goes on as the store would
        KR_NEXT();
      builtin_store:
        // A binary and the built-in variable's store of its result as one step; anything else is
        // the form the step had before (a struct's member updated by item, or the binary's own).
        if constexpr (!kWhole) KR_FALLBACK_FORM(s->inner);
        if (!BuiltinStoreOfBinary(s, sp, frame)) [[unlikely]] KR_FALLBACK_FORM(s->inner);
        sp += s->exitDelta + s[1].exitDelta;  // the binary's and the store's
        s += 1;  // the store: it goes on as the store would
        KR_NEXT();
      case_chain: {
        // The value is read once and compared with each case's constant in turn, each
        // comparison counted as its own step counts it. A value that is not a real, or a NaN
        // difference, leaves the comparison at hand to its own form: the first step's checks
        // hold for every step of the chain, which reads the same item at the same stack pointer.
        if constexpr (!kWhole) KR_FALLBACK_FORM(CompareForm(3, 0, true));
        uint32_t kind;
        std::memcpy(&kind, sp + s->left.at + offsetof(RValue, kind), 4);
        if (kind != kKindReal) [[unlikely]] KR_FALLBACK_FORM(CompareForm(3, 0, true));
        double v;
        std::memcpy(&v, sp + s->left.at, 8);
        const double eps = g_MathEpsilon;
        for (;;) {
          const double d = v - s->right.d;
          if (std::isnan(d)) [[unlikely]] KR_FALLBACK_FORM(CompareForm(3, 0, true));
          const int band = DifferenceBand(d, eps);
          VM_CountBranch();
          if ((s->truthMask >> band) & 1) break;
          if (!s->caseChainNext) KR_NEXT();
          s = s->next;
        }
        s = s->taken;
        continue;
      }
      string_case_chain: {
        // A switch's string cases as one step out of line; an item it declines is the head's
        // own comparison.
        if constexpr (!kWhole) KR_FALLBACK_TO(compare_string);
        const CaseLink link = StringCaseChain(s, sp);
        if (link.step == nullptr) [[unlikely]] KR_FALLBACK_TO(compare_string);
        s = link.step;
        if (link.taken) {
          s = s->taken;
          continue;
        }
        KR_NEXT();
      }
      call_in_place: {
        // The built-in's common case on its arguments where they lie, as its handler runs it:
        // nothing on that path moves the frame or touches the locals, and a built-in run direct
        // that reports raises from the call's own instruction. Any other case is the handler's.
        frame->nextIndex = s->first + 1;
        NoteRaisePoint(s->first, sp, frame);
        uint8_t* after = s->inPlace(s->word, sp, s->operand, frame);
        ClearRaisePoint();
        if (after == nullptr) [[unlikely]] KR_FALLBACK_TO(plain);
        sp = after;
        KR_NEXT();
      }
      KR_FAST_STEP(call_read, CallReadFast)
      held_owner: {
        const VMRegHeldNext after = s->held(s, sp, slots, frame, kWhole);
        if (after.step == nullptr) [[unlikely]] goto declined;
        sp = after.sp;
        s = after.step;
        KR_NEXT();
      }
      KR_FAST_STEP(unary, UnaryStep)
      KR_FAST_STEP(copy, CopyStep)
      unary_out_of_line:
        if (s->outOfLine(s, sp, slots)) [[likely]] {
          sp += s->exitDelta;
          KR_NEXT();
        }
        goto unary;
      call_method: {
        frame->nextIndex = s->first + 1;
        bool bare = false;
        uint8_t* entered =
            vm_frame::EnterMethodCall(s->word, sp, frame, &bare, ResumeStepOf<kWhole>(s));
        if (entered == nullptr) [[unlikely]] KR_FALLBACK_TO(plain);
        if (!bare) NoteResumeStep<kWhole>(s, entered);
        sp = entered;
        if (!bare && frame->locals != nullptr) goto returned;  // the callee's locals
      }
      entered_bare: {
        // A call without a locals object for its callee. The callee's start is an instruction
        // of its decoded buffer, before the buffer's end: only the tests of 'landed' that such
        // a call may fail are made. A callee whose start step is known to run whole (its
        // code's entryStep) needs only the room that step checks.
        locals = nullptr;
        slots = nullptr;
        slotCount = 0;
        high = reinterpret_cast<const uint8_t*>(frame->header);
        if constexpr (kWhole) {
          const VMRegStep* entry = frame->code->entryStep;
          if (entry != nullptr && sp - entry->roomNeeded >= low) [[likely]] {
            s = entry;
            KR_ENTER_CHECKED();
          }
        }
        if (frame->regSteps == nullptr) return sp;
        const VMRegStep* there = frame->regSteps[frame->nextIndex];
        if (there == nullptr) return sp;
        const bool whole = frame->endIndex == frame->buffer->instructionCount &&
                           there->slotsNeeded == 0 && sp - there->roomNeeded >= low;
        if (whole != kWhole || (!kWhole && frame->endIndex != endIndex)) return sp;
        s = there;
        continue;
      }
      exit_script: {
        resume = frame->header->resumeStep;
        // The common return made here; one with something to release releases it out of line.
        uint8_t* back = vm_frame::ReturnPlain<false>(&vm_frame::kReturnedUndefined, frame);
        if (back == nullptr) [[unlikely]] {
          // The end of an event's own code, at no call's depth: the run ends, as DoExit ends it.
          if (frame->depth == 0) {
            VM_StopAtEnd(frame);
            return sp;
          }
          // A constructor's frame of 'new' hands its caller the struct made.
          back = VM_ExitNewObject(frame);
          if (back != nullptr) {
            sp = back;
            goto returned_to_step;
          }
          KR_CENSUS_DECLINE();  // counted before a constructor makes the step a plain one
          if ((frame->code->flags & kCodeFlagConstructor) != 0) GiveUpExitScript(s);
          goto plain;
        }
        sp = back;
        // A call made as a statement: the caller's next step drops the undefined just returned,
        // which holds nothing to release. Its guard's checks are made here (the room its stretch
        // needs, the item below the caller's header) and the chain goes on after it; the drop
        // is still that guard and drop, or the drop alone where the builder left the guard out.
        if (kWhole && resume != nullptr && resume->dropsReturned) {
          locals = frame->locals;
          slots = locals != nullptr ? locals->slots : nullptr;
          slotCount = slots != nullptr ? locals->SlotCount() : 0;
          high = reinterpret_cast<const uint8_t*>(frame->header);
          if (slotCount >= resume->slotsNeeded && RoomAfterReturn(resume, sp, low) &&
              sp + 16 <= high) [[likely]] {
            KR_CENSUS_STEP();
            if (resume->form == kFormGuard) KR_CENSUS_ENTER(kFormGuard);
            KR_CENSUS_ENTER(kFormDrop);
            sp += 16;
            s = resume;
            goto next_whole;
          }
        }
        goto returned_to_step;
      }
      return_value: {
        resume = frame->header->resumeStep;
        if (sp + 16 > vm_frame::StackTop(frame)) [[unlikely]] KR_FALLBACK_TO(plain);
        uint8_t* back = vm_frame::ReturnPlain<true>(sp, frame);
        if (back == nullptr) [[unlikely]] KR_FALLBACK_TO(plain);
        sp = back;
      }
      returned_to_step:
        // The caller's call step noted the step it goes on with: its buffer runs whole, as this
        // run does, so only the locals and the room that step needs are checked.
        if (kWhole && resume != nullptr) {
          locals = frame->locals;
          slots = locals != nullptr ? locals->slots : nullptr;
          slotCount = slots != nullptr ? locals->SlotCount() : 0;
          high = reinterpret_cast<const uint8_t*>(frame->header);
          if (slotCount < resume->slotsNeeded || !RoomAfterReturn(resume, sp, low)) [[unlikely]] {
            return sp;
          }
          s = resume;
          KR_ENTER_CHECKED();
        }
      returned:
        // The frame runs another code: its locals are those of the code it went to.
        locals = frame->locals;
        slots = locals != nullptr ? locals->slots : nullptr;
        slotCount = slots != nullptr ? locals->SlotCount() : 0;
        high = reinterpret_cast<const uint8_t*>(frame->header);
      landed: {
        // The frame moved: a jump, a call or a return. The chain goes on with the step it
        // landed on, in a code that runs its whole block; the loop takes anything else.
        const int32_t at = frame->nextIndex;
        if (frame->regSteps == nullptr || at >= frame->endIndex || frame->buffer == nullptr) {
          return sp;
        }
        const VMRegStep* there = frame->regSteps[at];
        if (there == nullptr) return sp;
        // A code run the other way (or over another stretch) goes back to the loop.
        const bool whole = frame->endIndex == frame->buffer->instructionCount &&
                           slotCount >= there->slotsNeeded && sp - there->roomNeeded >= low;
        if (whole != kWhole || (!kWhole && frame->endIndex != endIndex)) return sp;
        s = there;
        continue;
      }
      truth_of: {
        const int t = TruthOf(s, sp, slots);
        if (t < 0) [[unlikely]] goto declined;
        truth = t != 0;
        if (s->tail != VMRegTail::kLocal) goto compared;
        RValue& cell = slots[s->destination];
        if (!VM_IsPlainKind(cell.kind)) [[unlikely]] goto declined;
        ClearIndexError();  // as the store does
        RValue_SetBool(&cell, truth);
        sp += s->exitDelta;
        KR_NEXT();
      }
      branch: {
        int32_t b;
        std::memcpy(&b, sp, 4);
        sp += 4;
        VM_CountBranch();
        if ((b != 0) == (s->tail == VMRegTail::kBranchTrue)) {
          nextIndex = s->target;
          next = s->taken;
          goto moved;
        }
        KR_NEXT();
      }
#define KR_CONV_TO_INT_CASE(C)                                                                   \
  conv_to_int_##C: {                                                                             \
    double d;                                                                                    \
    uint32_t unusedFlags;                                                                        \
    if (!RealOf<kFastSources[C]>(s->right, sp, slots, &d, &unusedFlags)) [[unlikely]] { \
      goto conv;                                                                                   \
    }                                                                                            \
    const int32_t truncated = vm_numbers::TruncToInt32(d);                                       \
    std::memcpy(sp + s->resultAt, &truncated, 4);                                                \
    sp += s->exitDelta;                                                                          \
    KR_NEXT();                                                                                   \
  }
      KR_CONV_TO_INT_CASE(1) KR_CONV_TO_INT_CASE(2) KR_CONV_TO_INT_CASE(3)
#undef KR_CONV_TO_INT_CASE
      KR_FAST_STEP(element_store_0, ElementStoreFast<0>)
      KR_FAST_STEP(element_store_1, ElementStoreFast<1>)
      KR_FAST_STEP(element_store_2, ElementStoreFast<2>)
      KR_FAST_STEP(element_store_3, ElementStoreFast<3>)
      element_store_saved:
        // The read this store repeats ran last in this run of the chain: its index is the one
        // the store's expression would compute.
        if (savedStep == s->pairedRead &&
            ElementStoreFast<kIndexSaved>(s, sp, slots, frame, savedIndex)) [[likely]] {
          sp += s->exitDelta;
          KR_NEXT();
        }
        goto declined;
// A member read; 'KEEP': a read whose cell a store paired with it uses.
#define KR_MEMBER_READ(C, NAME, KEEP)                                                            \
  NAME:                                                                                          \
    if (MemberReadFast<C>(s, sp, slots, frame, KEEP ? &memberCell : nullptr)) [[likely]] {      \
      if constexpr (KEEP) memberStep = s;                                                        \
      sp += s->exitDelta;                                                                        \
      KR_NEXT();                                                                                 \
    }                                                                                            \
    goto member_read_held;
      KR_MEMBER_READ(0, member_read_0, false) KR_MEMBER_READ(2, member_read_2, false)
      KR_MEMBER_READ(3, member_read_3, false) KR_MEMBER_READ(4, member_read_4, false)
      KR_MEMBER_READ(0, member_read_keep_0, true) KR_MEMBER_READ(2, member_read_keep_2, true)
      KR_MEMBER_READ(3, member_read_keep_3, true) KR_MEMBER_READ(4, member_read_keep_4, true)
#undef KR_MEMBER_READ
// A plain member of a local's struct onto the stack (kFormMemberReadLocal); anything else goes
// on to the general read of the target ('GENERAL').
#define KR_LOCAL_MEMBER_READ(NAME, KEEP, GENERAL)                                                \
  NAME: {                                                                                        \
    const RValue& owner = slots[s->right.at];                                                    \
    if (owner.kind != kKindObject) [[unlikely]] {                                                \
      GiveUpLocalMemberRead(s);                                                                  \
      KR_FALLBACK_FORM(GENERAL + kVMRegMemberTarget);                                              \
    }                                                                                            \
    RValue* cell = HintedMemberCell<true>(s, owner.pObj);                                        \
    if (!IsSetPlainKind(cell->kind)) [[unlikely]] {                                              \
      KR_FALLBACK_FORM(GENERAL + kVMRegMemberTarget);                                              \
    }                                                                                            \
    ClearIndexError();                                                                           \
    std::memcpy(sp + s->resultAt, static_cast<const void*>(cell), 16);                           \
    if constexpr (KEEP) {                                                                        \
      memberCell = cell;                                                                         \
      memberStep = s;                                                                            \
    }                                                                                            \
    sp += s->exitDelta;                                                                          \
    KR_NEXT();                                                                                   \
  }
      KR_LOCAL_MEMBER_READ(member_read_1, false, kFormMemberRead)
      KR_LOCAL_MEMBER_READ(member_read_keep_1, true, kFormMemberReadKeep)
#undef KR_LOCAL_MEMBER_READ
      member_read_held: {
        // A member holding a string, an array or a struct, copied as the general read copies it
        // (out of line) without leaving the chain; no cell is kept for a paired store.
        uint8_t* after = s->end <= endIndex ? HeldMemberStep(s, sp, frame) : nullptr;
        if (after == nullptr) [[unlikely]] goto declined;
        memberStep = nullptr;
        sp = after;
        KR_NEXT();
      }
      member_store_paired: {
        // The read of the same member ran last in this run: its cell is the one the store
        // writes. Anything else is the store's own form.
        RValue value;
        if (memberStep == s->pairedRead && memberCell != nullptr &&
            VM_IsPlainKind(memberCell->kind) &&
            PlainValueOf(s->op == kVMRegMemberTarget ? s->left : s->right, sp, slots, &value))
            [[likely]] {
          ClearIndexError();
          std::memcpy(static_cast<void*>(memberCell), &value, 16);
          sp += s->exitDelta;
          KR_NEXT();
        }
        KR_FALLBACK_FORM(kFormMemberStore + s->op);
      }
      KR_FAST_STEP(member_store_0, MemberStoreFast<0>) KR_FAST_STEP(member_store_1, MemberStoreFast<1>)
      KR_FAST_STEP(member_store_2, MemberStoreFast<2>) KR_FAST_STEP(member_store_3, MemberStoreFast<3>)
      KR_FAST_STEP(member_store_4, MemberStoreFast<4>)
#undef KR_FAST_STEP
      drop: {
        // A value that holds nothing is dropped as its bytes, one that holds something is
        // released; an unset one goes to the general pop (its error).
        uint32_t kind;
        std::memcpy(&kind, sp + s->right.at + 12, 4);
        if (!IsSetPlainKind(kind) && !DropHeldItem(sp + s->right.at)) [[unlikely]] {
          goto declined;
        }
        sp += s->exitDelta;
        KR_NEXT();
      }
  advance:
    if (!kWhole && s->end >= endIndex) {
      frame->nextIndex = s->end;
      return sp;
    }
    nextIndex = s->nextAt;
    next = s->next;
    if (s->jumpsAfter) VM_CountBranch();
  moved:
    if (!kWhole && nextIndex >= endIndex) {
      frame->nextIndex = nextIndex;
      return sp;
    }
    s = next;
  }
}

#undef KR_NEXT
#undef KR_DISPATCH
#undef KR_RUN_CALL_ENTRY
#undef KR_BINARY_CASE
#undef KR_BINARY_TAILS
#undef KR_BINARY_OPS
#undef KR_BINARY_RIGHTS
#undef KR_COMPARE_CASE
#undef KR_COMPARE_RIGHTS
#undef KR_BINARY_LABEL_TAILS
#undef KR_BINARY_LABEL_OPS
#undef KR_BINARY_LABEL_RIGHTS
#undef KR_COMPARE_LABEL_RIGHTS
#undef KR_BRANCH_CASE
#undef KR_BRANCH_RIGHTS
#undef KR_BRANCH_LABEL_RIGHTS
#undef KR_BINARY_LABEL_GRID
#undef KR_COMPARE_LABEL_GRID
#undef KR_BRANCH_LABEL_GRID


// Instantiated in step_run_whole.cpp and step_run.cpp.
extern template uint8_t* RunSteps<true>(const VMRegStep* s, uint8_t* sp, VMFrame* frame);
extern template uint8_t* RunSteps<false>(const VMRegStep* s, uint8_t* sp, VMFrame* frame);

}  // namespace vm_steps
