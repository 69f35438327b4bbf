// The run-time error text the debugger is told about: set when an error stops the game for the
// debugger, sent with the next paused-state reply and cleared by it. Main thread only.
#pragma once

class IBuffer;

// Keeps a copy of 'text' (null clears it) as the pending error.
void Debug_SetPendingError(const char* text);
// Writes the pending error text as a debugger string (the empty string when none) and clears it.
void Debug_WriteLastError(IBuffer* buffer);
