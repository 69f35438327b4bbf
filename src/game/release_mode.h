// The release-mode switch behind kxl_release_mode: one call swaps the checked and unchecked
// handlers of the grid accessors (and of the vertex writers, once they register an installer)
// and turns the run-time checks on or off with them.
#pragma once

#include <cstdint>

// Stores 'flag' (non-zero: checked) and installs the checked or unchecked handlers of ds_grid_get,
// ds_grid_set and the vertex writers; the run-time checks follow the flag.
void Runner_SetReleaseMode(int32_t flag);

// Registers kxl_release_mode and puts the switch back to its state at start (checks on).
void ReleaseMode_RegisterBuiltins();
