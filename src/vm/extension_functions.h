// Extension functions, as far as the built-in registry needs them: a list of defined function
// names whose position is the function id (the call instruction adds 500000). Loading packages,
// binding native libraries and calling them arrive with the extension subsystem.
// Main thread only.
#pragma once

#include <cstdint>

// Defines a function named 'name' and returns its id.
int32_t Extension_DefineFunction(const char* name);
// The id of the function named exactly 'name', or -1.
int32_t Extension_FindFunctionByName(const char* name);
// Forgets every function.
void Extension_Clear();
