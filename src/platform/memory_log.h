// The memory log: a record stream for external analysis of memory use. Each record is a 4-byte
// tag, a 32-bit little-endian length and that many bytes, no terminator. "NAME" records carry a
// name the first time it is registered (ids 0, 1, 2, ... in order of first use); "EVNT" records
// carry event texts. Nothing opens the log during a normal run, so events cost one test.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts logging to 'fileName' (appended to, opened with "ab" for every flush). With a
// 'bufferBytes' of 0 every record piece is written at once; otherwise pieces are collected and
// written when the next one would fill the buffer, and on close.
bool MemoryLog_Open(const char* fileName, size_t bufferBytes);
void MemoryLog_Close();
// Appends an "EVNT" record with the formatted text, cut to 511 characters; nothing when closed.
void MemoryLog_Event(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The id of 'name', writing a "NAME" record the first time; -1 when the log is closed.
int32_t MemoryLog_RegisterName(const char* name);
