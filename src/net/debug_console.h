// Console text gathered for the debugger link, sent with its next reply.
#pragma once

#include <string>

class IBuffer;

// Appends a formatted console line; a line that would take the block past 32,766 bytes is dropped.
void Debug_AppendConsoleOutput(const char* line);

// Hands over the gathered text and empties the block.
std::string Debug_TakeConsoleOutput();

// Writes the gathered text into a reply as a debugger string (u32 length + 1, the bytes, a NUL;
// the empty string when nothing was gathered) and empties the block.
void Debug_WriteConsoleOutput(IBuffer* buffer);

// Fills the hooks the network layer serves: Debug_AppendConsoleOutput becomes the consoles'
// debugger sink (g_PlatformHooks.consoleSink). Once at start-up, and by fixtures that need it.
void Net_InstallHooks();
