// The step forms: one row per form in KR_STEP_FORMS, in the order of the run loop's dispatch
// labels. A row gives the form's name, its family, how many labels it occupies (a form
// specialised by operand sources, owners or index classes takes one label each), the labels
// themselves (a list the run loop expands into its label array), the shape of code it covers in
// the assembler's listing syntax, and whether its guard can fail and hand the step over to the
// general step code or the instructions' own handlers. Every step, whatever its row, also runs by
// its instructions' handlers in a partial run that ends inside it or lacks a local it names (a
// buffer over a shorter stretch of its block, or locals fewer than its code uses): that alone
// makes no row one that declines. The form constants, the label array's
// order and the name table are all generated from the rows, so they cannot drift apart.
#pragma once

#include <cstdint>

#include "vm/steps/steps_internal.h"

// KR_LABELS(a, b, ...): the address of each named label, each followed by a comma; expanded only
// inside the run loop, where the labels exist.
#define KR_LABEL_1(a) &&a,
#define KR_LABEL_2(a, b) &&a, &&b,
#define KR_LABEL_3(a, b, c) &&a, &&b, &&c,
#define KR_LABEL_4(a, b, c, d) &&a, &&b, &&c, &&d,
#define KR_LABEL_5(a, b, c, d, e) &&a, &&b, &&c, &&d, &&e,
#define KR_LABEL_PICK(a, b, c, d, e, NAME, ...) NAME
#define KR_LABELS(...)                                                                          \
  KR_LABEL_PICK(__VA_ARGS__, KR_LABEL_5, KR_LABEL_4, KR_LABEL_3, KR_LABEL_2, KR_LABEL_1)        \
  (__VA_ARGS__)

// X(name, family, labels, label list, shape, declines)
#define KR_STEP_FORMS(X)                                                                        \
  X(Jump, control, 1, KR_LABELS(jump), "b L", false)                                            \
  /* conv between int32, double and variable, or pop.v.i/.d/.b of a local */                    \
  X(Conv, conversions, 1, KR_LABELS(conv_general), "push.v.l x; conv.v.d", true)                \
  X(Binary, arithmetic, 1, KR_LABELS(binary),                                                   \
    "push.v.l x; conv.v.d; push.d 1.0; add.d.d", true)                                          \
  X(Compare, compare, 1, KR_LABELS(compare),                                                    \
    "push.v.l x; conv.v.d; push.d 1.0; set.d.d lt", true)                                       \
  /* an element read at index class 0 (through IndexOf) */                                      \
  X(Element, elements, 1, KR_LABELS(element_read_0), "pushint.e 1; push.v local.a[]", true)     \
  X(Drop, stack, 1, KR_LABELS(drop), "popz.v", true)                                            \
  /* any other instruction but break operations, run by its own handler inside the chain */     \
  X(Plain, control, 1, KR_LABELS(plain), "call.i name 0", false)                                \
  /* pops the truth and branches: nothing fails but a partial run's checks */                   \
  X(Branch, control, 1, KR_LABELS(branch), "push.v.l x; conv.v.b; not.b; bt L", false)          \
  /* + source class - 1: a real value truncated to an int32 */                                  \
  X(ConvToInt, conversions, 3, KR_LABELS(conv_to_int_1, conv_to_int_2, conv_to_int_3),          \
    "push.v.l x; conv.v.i", true)                                                               \
  X(PushLocal, stack, 1, KR_LABELS(push_local), "push.v.l x", true)                             \
  X(PushArgument, stack, 1, KR_LABELS(push_argument), "push.v argument.n", true)                \
  X(PushConstant, stack, 1, KR_LABELS(push_constant), "push.d 2.0", false)                      \
  X(Store, stack, 1, KR_LABELS(store), "call.i name 0; pop.v.v local.y", true)                  \
  X(ElementStore, elements, 1, KR_LABELS(element_store_0),                                      \
    "push.v.l v; pushint.e 1; pop.v.v local.a[]", true)                                         \
  /* checks the stack's bounds and waiting reads, then 'inner'; a waiting */                    \
  /* argument not given fails it */                                                             \
  X(Guard, checks, 1, KR_LABELS(guard), "push.v.l x; ... (any step)", true)                     \
  /* no step: hands instruction 'first' to the loop */                                          \
  X(Exit, control, 1, KR_LABELS(exit), "(an instruction without a step)", false)                \
  /* checks the room its stretch needs, then 'inner'; a deep recursion that */                  \
  /* brings the stack block near full fails it */                                               \
  X(Room, checks, 1, KR_LABELS(room), "(the first step of a stretch)", true)                    \
  /* + the owner (VMRegMember) */                                                               \
  X(MemberRead, members, 5,                                                                     \
    KR_LABELS(member_read_0, member_read_1, member_read_2, member_read_3, member_read_4),       \
    "push.v self.x", true)                                                                      \
  X(MemberStore, members, 5,                                                                    \
    KR_LABELS(member_store_0, member_store_1, member_store_2, member_store_3, member_store_4),  \
    "push.v.l v; pop.v.v self.x", true)                                                         \
  /* + the index class - 1 (class 0: Element) */                                                \
  X(ElementRead, elements, 3, KR_LABELS(element_read_1, element_read_2, element_read_3),        \
    "push.v.l i; conv.v.i; push.v local.a[]", true)                                             \
  /* + the index class - 1 (class 0: ElementStore) */                                           \
  X(ElementWrite, elements, 3, KR_LABELS(element_store_1, element_store_2, element_store_3),    \
    "push.v.l v; push.v.l i; conv.v.i; pop.v.v local.a[]", true)                                \
  /* checks its room and one waiting local, then 'inner' */                                     \
  X(WaitLocal, checks, 1, KR_LABELS(wait_local), "push.v.l x; ... (a step reading it)", true)   \
  X(PushString, strings, 1, KR_LABELS(push_string), "push.s \"text\"; conv.s.v", true)          \
  /* plain steps whose instruction's plain case runs inline */                                  \
  X(CallScript, calls, 1, KR_LABELS(call_script), "call.i script 1", true)                      \
  X(ReturnValue, calls, 1, KR_LABELS(return_value), "ret.v", true)                              \
  X(CallMethod, calls, 1, KR_LABELS(call_method), "callv.v 1", true)                            \
  /* an exit at no call's depth ends the run here; a constructor's exit declines once and */    \
  /* runs as Plain after */                                                                     \
  X(ExitScript, calls, 1, KR_LABELS(exit_script), "exit.i", true)                               \
  X(CallInPlace, calls, 1, KR_LABELS(call_in_place), "push.v.l x; call.i abs 1", true)          \
  /* by ((left class * 4 + right class) * 8 + operation) * 3 + tail, see BinaryForm */          \
  X(BinaryFast, arithmetic, 384, KR_BINARY_LABEL_GRID,                                          \
    "push.v.l x; push.d 2.0; add.d.v; pop.v.v local.y", true)                                   \
  /* by left class * 4 + right class, see CompareForm */                                        \
  X(CompareFast, compare, 16, KR_COMPARE_LABEL_GRID, "push.v.l x; push.d 1.0; set.d.v lt",      \
    true)                                                                                       \
  X(CompareBranch, compare, 16, KR_BRANCH_LABEL_GRID,                                           \
    "push.v.l x; push.d 1.0; set.d.v lt; bt L", true)                                           \
  /* a local updated in place by a constant, then the comparison that branches on it (see       \
     ChooseLatch) */                                                                            \
  X(Latch, updates, 1, KR_LABELS(latch),                                                        \
    "push.v.l i; push.d 1.0; add.d.v; pop.v.v local.i; push.v.l i; push.v.l n; set.v.v lt; "    \
    "bt L",                                                                                     \
    true)                                                                                       \
  /* a switch's cases over constants (see ChooseCaseChain) */                                   \
  X(CaseChain, compare, 1, KR_LABELS(case_chain),                                               \
    "dup.v 0; push.d 1.0; set.d.v eq; bt A; dup.v 0; push.d 2.0; set.d.v eq; bt B", true)       \
  /* an element store whose index an element read before it found */                            \
  X(ElementStoreSaved, elements, 1, KR_LABELS(element_store_saved),                             \
    "push.v.l i; push.v local.a[]; ...; push.v.l i; pop.v.v local.a[]", true)                   \
  /* a member store into the cell its paired read found (see PairMemberUpdates) */              \
  X(MemberStorePaired, members, 1, KR_LABELS(member_store_paired),                              \
    "push.v.l s; push.v stacktop.m; ...; push.v.l s; pop.v.v stacktop.m", true)                 \
  /* reads that keep their index or cell for a paired store: + index class, + owner */          \
  X(ElementReadKeep, elements, 4,                                                               \
    KR_LABELS(element_read_keep_0, element_read_keep_1, element_read_keep_2,                    \
              element_read_keep_3),                                                             \
    "push.v.l i; push.v local.a[] (a store of a[i] follows)", true)                             \
  X(MemberReadKeep, members, 5,                                                                 \
    KR_LABELS(member_read_keep_0, member_read_keep_1, member_read_keep_2, member_read_keep_3,   \
              member_read_keep_4),                                                              \
    "push.v self.x (a store of self.x follows)", true)                                          \
  X(GlobalUpdate, updates, 1, KR_LABELS(global_update),                                         \
    "pushglobal.v global.g; push.d 1.0; add.d.v; pop.v.v global.g", true)                       \
  X(MemberUpdate, updates, 1, KR_LABELS(member_update),                                         \
    "push.v self.x; push.d 1.0; add.d.v; pop.v.v self.x", true)                                 \
  /* arithmetic on two stack items, one a variable's value, stored into that variable */        \
  X(UpdateByItem, updates, 1, KR_LABELS(update_by_item),                                        \
    "push.v self.x; push.v.l y; call.i abs 1; add.v.v; pop.v.v self.x", true)                   \
  X(UpdateByItemGlobal, updates, 1, KR_LABELS(update_by_item_global),                           \
    "pushglobal.v global.g; push.v.l y; call.i abs 1; add.v.v; pop.v.v global.g", true)         \
  /* a built-in instance variable's float field or position (see ChooseBuiltinUpdate); */       \
  /* on a struct it declines once and becomes a MemberUpdate */                                 \
  X(BuiltinUpdate, updates, 1, KR_LABELS(builtin_update),                                       \
    "push.v self.x; push.d 1.0; add.d.v; pop.v.v self.x (x built in)", true)                    \
  X(BuiltinStore, updates, 1, KR_LABELS(builtin_store),                                         \
    "push.v.l a; call.i abs 1; push.v.l b; "                                                    \
    "call.i abs 1; add.v.v; pop.v.v self.x (x built in)", true)                                 \
  X(CallRead, calls, 1, KR_LABELS(call_read), "push.v.l x; call.i abs 1", true)                 \
  X(MemberCall, calls, 1, KR_LABELS(member_call), "push.v.l o; push.v stacktop.m; callv.v 0",   \
    true)                                                                                       \
  /* a binary operation without forms of its own, specialised and run out of line */            \
  X(BinaryOutOfLine, arithmetic, 1, KR_LABELS(binary_out_of_line),                              \
    "push.v.l x; push.d 2.0; rem.d.v", true)                                                    \
  /* declines in a partial run, or over a count above the frame's own stack */                  \
  X(CountLatch, updates, 1, KR_LABELS(count_latch),                                             \
    "push.i 1; sub.i.i; dup.i 0; conv.i.b; bt L", true)                                         \
  /* a plain pushenv or popenv (but the break-out form); a target its handler */                \
  /* reports (with (global)) declines */                                                        \
  X(Scope, with, 1, KR_LABELS(scope), "pushenv end", true)                                      \
  /* a latch whose bound is read (a member, a global, a call's result) before */                \
  /* the comparison; a bound that is not a real declines */                                     \
  X(LatchRead, updates, 1, KR_LABELS(latch_read),                                               \
    "push.v.l i; push.d 1.0; add.d.v; pop.v.v local.i; push.v.l i; push.v self.n; set.v.v lt; " \
    "bt L",                                                                                     \
    true)                                                                                       \
  /* a neg merged into an operation without forms of its own (shl, rem, ...) */                 \
  /* declines on a string or undefined */                                                       \
  X(Unary, arithmetic, 1, KR_LABELS(unary), "push.v.l x; neg.v", true)                          \
  X(UnaryOutOfLine, arithmetic, 1, KR_LABELS(unary_out_of_line), "push.v.l x; neg.v", true)     \
  X(HeldOwner, members, 1, KR_LABELS(held_owner), "pushglobal.v global.s; push.v stacktop.m",   \
    true)                                                                                       \
  /* declines in a partial run, or over a record the frame's stack lacks (a heap */             \
  /* record's end is its scope step's, no decline) */                                           \
  X(LeaveWith, with, 1, KR_LABELS(leave_with), "popenv loop", true)                             \
  X(EnterWithLocal, with, 1, KR_LABELS(enter_with_local), "push.v.l o; pushenv end", true)      \
  X(CompareString, strings, 1, KR_LABELS(compare_string),                                       \
    "push.v.l x; push.s \"a\"; set.s.v eq", true)                                               \
  /* + the other operand's source class 0-2 */                                                  \
  X(MemberCompare, members, 3,                                                                  \
    KR_LABELS(member_compare_0, member_compare_1, member_compare_2),                            \
    "push.v self.x; push.d 1.0; set.d.v lt; bt L", true)                                        \
  X(Copy, stack, 1, KR_LABELS(copy), "push.v.l x; pop.v.v local.y", true)                       \
  X(Truth, conversions, 1, KR_LABELS(truth_of), "push.v.l x; conv.v.b; bt L", true)             \
  X(StringCaseChain, strings, 1, KR_LABELS(string_case_chain),                                  \
    "dup.v 0; push.s \"a\"; set.s.v eq; bt A; dup.v 0; push.s \"b\"; set.s.v eq; bt B", true)   \
  /* arithmetic reading a global or a local's struct member in its cell, or kept in a local */  \
  X(Placed, arithmetic, 1, KR_LABELS(placed), "pushglobal.v global.g; push.d 1.0; add.d.v",     \
    true)                                                                                       \
  X(SavingUpdate, updates, 1, KR_LABELS(saving_update),                                         \
    "push.v.l z; push.v.l z; push.d 1.0; add.d.v; pop.v.v local.z", true)                       \
  /* these two decline in a partial run, or with the stack block too full for */                \
  /* the with's record */                                                                       \
  X(EnterWithKind, with, 1, KR_LABELS(enter_with_kind), "pushv.v self; pushenv end", true)      \
  X(EnterWithObject, with, 1, KR_LABELS(enter_with_object), "pushv.v 3; pushenv end", true)   \
  /* a comparison with undefined, which is read as a constant: declines on an unset or */      \
  /* malformed value and on an array ordered against undefined (their errors) */                \
  X(CompareUndefined, compare, 1, KR_LABELS(compare_undefined),                                 \
    "push.v.l x; pushbuiltin.v builtin.undefined; set.v.v eq; bt L", true)                     \
  /* a 'new' of a kept constructor entered as a frame of the running code; the first 'new' */  \
  /* of a constructor (which keeps it) and any other the built-in makes decline */             \
  X(CallNew, calls, 1, KR_LABELS(call_new), "push.i Point; conv.i.v; call.i @@NewKXLObject@@ 1", \
    true)

namespace vm_steps {

// The rows of KR_STEP_FORMS, in order.
enum StepFormRow : uint16_t {
#define KR_STEP_FORM_ROW(name, family, labels, list, shape, declines) kRow##name,
  KR_STEP_FORMS(KR_STEP_FORM_ROW)
#undef KR_STEP_FORM_ROW
  kStepFormRowCount
};

// The number of labels of each row.
inline constexpr uint16_t kStepFormLabels[] = {
#define KR_STEP_FORM_LABELS(name, family, labels, list, shape, declines) labels,
    KR_STEP_FORMS(KR_STEP_FORM_LABELS)
#undef KR_STEP_FORM_LABELS
};

// The first label of row 'row': the labels of the rows before it.
constexpr uint16_t FirstLabelOf(int row) {
  int first = 0;
  for (int n = 0; n < row; ++n) first += kStepFormLabels[n];
  return static_cast<uint16_t>(first);
}

// The number of dispatch labels, the run loop's label array's size.
inline constexpr uint16_t kStepFormLabelCount = FirstLabelOf(kStepFormRowCount);

// kForm<name>: the first label of each row, the number a step's 'form' and 'inner' hold.
#define KR_STEP_FORM_CONSTANT(name, family, labels, list, shape, declines)                      \
  inline constexpr uint16_t kForm##name = FirstLabelOf(kRow##name);
KR_STEP_FORMS(KR_STEP_FORM_CONSTANT)
#undef KR_STEP_FORM_CONSTANT

// The row each label belongs to.
inline constexpr auto kStepFormRowOfLabel = [] {
  std::array<uint8_t, kStepFormLabelCount> rows{};
  int label = 0;
  for (int row = 0; row < kStepFormRowCount; ++row) {
    for (int n = 0; n < kStepFormLabels[row]; ++n) rows[label++] = static_cast<uint8_t>(row);
  }
  return rows;
}();
static_assert(kStepFormRowCount <= 256, "a label's row is kept in a byte");

// The number of "&&" label addresses in a label list's text: the run loop checks each row's
// list against its label count with it.
constexpr int CountLabelsIn(const char* text) {
  int n = 0;
  for (const char* p = text; p[0] != '\0'; ++p) {
    if (p[0] == '&' && p[1] == '&') {
      ++n;
      ++p;
    }
  }
  return n;
}

// The operations of the specialised binary forms, by their number in the form.
inline constexpr BinOp kFastOps[8] = {BinOp::kAdd, BinOp::kSub, BinOp::kMul, BinOp::kDiv,
                                      BinOp::kMod, BinOp::kAnd, BinOp::kOr,  BinOp::kXor};
inline constexpr int kFastOpCount = 8;

// The specialised binary form of source classes 'left' and 'right' (0 constant, 1 local,
// 2 argument, 3 stack item), fast operation 'op' and tail (see kResultOnStack).
constexpr uint16_t BinaryForm(int left, int right, int op, int tail) {
  return static_cast<uint16_t>(kFormBinaryFast + ((left * 4 + right) * kFastOpCount + op) * 3 +
                               tail);
}
static_assert(kStepFormLabels[kRowBinaryFast] == 16 * kFastOpCount * 3);

// The specialised comparison of source classes 'left' and 'right': leaving the truth on the
// stack, or branching on it.
constexpr uint16_t CompareForm(int left, int right, bool branches) {
  return static_cast<uint16_t>((branches ? kFormCompareBranch : kFormCompareFast) + left * 4 +
                               right);
}

// A read has no value-first owner: those forms read a member of the struct a local holds onto
// the stack through the step's own entry hint (see ChooseLocalMemberRead).
inline constexpr uint16_t kFormMemberReadLocal = kFormMemberRead + kVMRegMemberTargetValueFirst;
inline constexpr uint16_t kFormMemberReadKeepLocal =
    kFormMemberReadKeep + kVMRegMemberTargetValueFirst;

#ifdef KR_STEP_CENSUS
// The census's one table (see vm/step_census.h): by row, the steps that entered its code and
// those it handed over, and the steps run.
struct StepCensusTable {
  uint64_t entries[kStepFormRowCount];
  uint64_t declines[kStepFormRowCount];
  uint64_t steps;
};
extern StepCensusTable g_StepCensus;
// The run loop's counts, out of line: a call at each of its few dozen counting sites keeps the
// loop's own code small where the sanitizers instrument every access.
[[gnu::noinline]] void StepCensus_Enter(uint16_t form);
[[gnu::noinline]] void StepCensus_Decline(uint16_t form);
#endif

}  // namespace vm_steps
