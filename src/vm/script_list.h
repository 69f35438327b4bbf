// The script list, as far as the built-in registry needs it: script slots by index with their
// names, and the lookup by name. Slots are filled in order; an empty slot has no name. Script id
// 100000 + index names slot 'index' everywhere. The records behind the names (code, method
// object, constructor flag) and the SCPT chunk arrive with script preparation.
// Main thread only.
#pragma once

#include <cstdint>

// Appends a slot named 'name' (null for an empty slot) and returns its index.
int32_t Script_Add(const char* name);
// Index of the last non-empty slot named exactly 'name', or -1.
int32_t Script_FindByName(const char* name);
// Number of slots.
int32_t Script_Count();
// Empties the list.
void Script_Init();
