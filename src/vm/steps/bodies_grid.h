// The bodies of the specialised binary and comparison forms as tables by form, for builds whose
// run loop calls them from one label per row in place of a label per form. Where the compiler
// optimises for speed each form keeps its own label with its body inlined (KR_STEP_GRID_INLINE).
#pragma once

#include "vm/steps/bodies_arithmetic.h"

// Some four hundred instrumented cases in one function take the run loop over a minute to
// compile under the sanitizers: there (and without optimisation) the grid's forms share a label.
#if defined(__OPTIMIZE__) && !defined(KR_SANITIZED_BUILD)
#define KR_STEP_GRID_INLINE 1
#endif

namespace vm_steps {

// The source classes, operation and tail of the binary form 'kFormBinaryFast + n'.
constexpr int BinaryGridLeft(int n) { return n / (3 * kFastOpCount) / 4; }
constexpr int BinaryGridRight(int n) { return n / (3 * kFastOpCount) % 4; }
constexpr int BinaryGridOp(int n) { return n / 3 % kFastOpCount; }
constexpr int BinaryGridTail(int n) { return n % 3; }
static_assert(BinaryForm(3, 2, 5, 1) - kFormBinaryFast == (3 * 4 + 2) * kFastOpCount * 3 + 5 * 3 + 1);
static_assert(BinaryGridLeft(BinaryForm(3, 2, 5, 1) - kFormBinaryFast) == 3 &&
              BinaryGridRight(BinaryForm(3, 2, 5, 1) - kFormBinaryFast) == 2 &&
              BinaryGridOp(BinaryForm(3, 2, 5, 1) - kFormBinaryFast) == 5 &&
              BinaryGridTail(BinaryForm(3, 2, 5, 1) - kFormBinaryFast) == 1);

// A comparison form's body: 1 or 0 for its truth, -1 where the general comparison must decide.
using CompareGridStep = int (*)(const VMRegStep* s, const uint8_t* sp, const RValue* slots);

#ifndef KR_STEP_GRID_INLINE
// By form - kFormBinaryFast: BinaryRealFast of the form's classes, operation and tail.
extern const std::array<VMRegOutOfLineStep, 16 * kFastOpCount * 3> kBinaryGridSteps;
// By form - kFormCompareFast (or kFormCompareBranch): CompareRealFast of the form's classes.
extern const std::array<CompareGridStep, 16> kCompareGridSteps;
#endif

}  // namespace vm_steps
