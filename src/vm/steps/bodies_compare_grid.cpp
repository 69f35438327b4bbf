// The specialised comparison forms' bodies as a table by form (see bodies_grid.h), for the
// builds whose run loop does not inline them.
#include "vm/steps/bodies_grid.h"

#ifndef KR_STEP_GRID_INLINE
namespace vm_steps {
namespace {

template <int kN>
int CompareGridBody(const VMRegStep* s, const uint8_t* sp, const RValue* slots) {
  return CompareRealFast<kFastSources[kN / 4], kFastSources[kN % 4]>(s, sp, slots);
}

template <int... kN>
constexpr std::array<CompareGridStep, sizeof...(kN)> CompareGridSteps(
    std::integer_sequence<int, kN...>) {
  return {&CompareGridBody<kN>...};
}

}  // namespace

const std::array<CompareGridStep, 16> kCompareGridSteps =
    CompareGridSteps(std::make_integer_sequence<int, 16>{});

}  // namespace vm_steps
#endif
