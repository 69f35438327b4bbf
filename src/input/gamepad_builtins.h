// The gamepad_* built-ins over the slot table of gamepad.h and the mapping database. A slot
// outside the table answers 0, false, "device index out of range" or nothing; only the two
// range-checked setters raise errors.
#pragma once

// Hands the rows to the registry.
void Gamepad_RegisterBuiltins();
