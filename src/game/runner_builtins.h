// Built-ins that belong to the runner itself: the scheduler resolution, sleep, and the console
// output of scripts (show_debug_message).
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;

// "Game.." group: scheduler_resolution_get, scheduler_resolution_set, sleep.
void RunnerBuiltins_RegisterGame();
// show_debug_message(value): the value's text and a line break on the output console.
void F_ShowDebugMessage(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                        RValue* args);
