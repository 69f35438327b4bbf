// The script-facing debugging built-ins: the script call stack as an array and the debug-event
// commands. Registered with the miscellaneous group.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;

// debug_get_callstack([count]): "name:line" per frame, innermost first, then a final 0.
void F_DebugGetCallstack(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// debug_event(text): logs the text to the memory log and switches the named debug options.
void F_DebugEvent(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
