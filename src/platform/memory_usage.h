// Memory figures for the memory manager's reports and the debugger link.
#pragma once

#include <cstdint>

// In-use bytes of the standard heap less the bytes held in free pool cells (never below 0, cut to
// 32 bits), and in 'other' the bytes those free cells hold. No side effects.
void Debug_GetMemoryUsage(uint32_t* inUse, uint64_t* other);
