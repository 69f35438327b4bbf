// The specialised binary forms' bodies as a table by form (see bodies_grid.h), for the builds
// whose run loop does not inline them.
#include "vm/steps/bodies_grid.h"

#ifndef KR_STEP_GRID_INLINE
namespace vm_steps {
namespace {

template <int kN>
bool BinaryGridBody(const VMRegStep* s, uint8_t* sp, RValue* slots) {
  return BinaryRealFast<kFastSources[BinaryGridLeft(kN)], kFastSources[BinaryGridRight(kN)],
                        kFastOps[BinaryGridOp(kN)], BinaryGridTail(kN)>(s, sp, slots);
}

template <int... kN>
constexpr std::array<VMRegOutOfLineStep, sizeof...(kN)> BinaryGridSteps(
    std::integer_sequence<int, kN...>) {
  return {&BinaryGridBody<kN>...};
}

}  // namespace

const std::array<VMRegOutOfLineStep, 16 * kFastOpCount * 3> kBinaryGridSteps =
    BinaryGridSteps(std::make_integer_sequence<int, 16 * kFastOpCount * 3>{});

}  // namespace vm_steps
#endif
