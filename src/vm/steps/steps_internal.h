// What the files of the register steps share and nothing outside src/vm/steps includes: the
// headers the steps build on and the switch that inlines the step bodies into the run loop.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "value/array.h"
#include "value/object.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/array_element.h"
#include "vm/builtin_in_place.h"
#include "vm/code.h"
#include "vm/fast_handlers.h"
#include "vm/frame_calls.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/maths_builtins.h"
#include "vm/member_cache.h"
#include "vm/number_rules.h"
#include "vm/string_table.h"
#include "vm/with_record.h"
#include "vm/world_hooks.h"
#include "vm/register_code.h"

// The step bodies are inlined into the run loop's cases where the compiler optimises for speed.
// Without optimisation they stay calls, which keeps the loop's machine-stack frame small (runs
// nest through native code up to kVMMaxNestedRuns deep); under the sanitizers too, where some
// three hundred instrumented copies would make the run loop take minutes to compile.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KR_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KR_SANITIZED_BUILD 1
#endif
#if defined(__OPTIMIZE__) && !defined(KR_SANITIZED_BUILD)
#define KR_STEP_INLINE [[gnu::always_inline]] inline
#else
#define KR_STEP_INLINE inline
#endif

namespace vm_steps {

using vm_numbers::BinOp;

}  // namespace vm_steps
