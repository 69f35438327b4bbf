// Built-ins that belong to the runner itself: the scheduler resolution, sleep, and the console
// output of scripts (show_debug_message).
#pragma once

// "Game.." group: scheduler_resolution_get, scheduler_resolution_set, sleep.
void RunnerBuiltins_RegisterGame();
// "Misc.." group: show_debug_message.
void RunnerBuiltins_RegisterMisc();
