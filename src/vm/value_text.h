// The text form of a script value (what string(), debug output and text-taking built-ins show).
// It walks arrays recursively, follows structs through their "toString" member and guards
// against cycles with a process-wide set of the containers being written, shared with the JSON
// writer.
// Main thread only: the guard set and its counters are process-wide.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// Appends 'value's text form at *cursor in the growable heap block *text of *capacity bytes
// (memory manager). The block may be null with capacity 0; it stays NUL-terminated. The
// block grows to twice its capacity, or to what the append needs when that is more.
void RValueToString(char** cursor, char** text, int32_t* capacity, const RValue* value);
// Room the text form of any real needs ("%.2f" of the largest double takes 312 characters).
constexpr int32_t kRealTextBytes = 400;
// Writes the text form of the real 'd' (NaN, inf, -inf, a whole number without decimals, else
// two decimals) NUL-terminated into 'buffer'; returns its length.
int32_t RealToText(double d, char (&buffer)[kRealTextBytes]);
// Appends a NUL-terminated text the same way.
void TextAppend(char** cursor, char** text, int32_t* capacity, const char* append);

// The recursion guard: a sorted set of container addresses.
int32_t RecursionGuardAdd(const void* object);  // position of the inserted entry
bool RecursionGuardContains(const void* object);
// Removes the entry at 'position', which must hold 'object'; otherwise writes
// "This should not happen\n" to the debug-output console and removes nothing.
void RecursionGuardRemove(int32_t position, const void* object);
// Nesting of text-form calls (the outermost call empties the guard set) and the depth of
// containers being written (strings inside one are quoted).
extern int32_t g_TextFormNesting;
extern int32_t g_TextQuoteDepth;

// Length of 'text' within its first 'n' bytes; 'n' when no NUL is found there.
int32_t BoundedStringLength(const char* text, int32_t n);
// 'value' written in 'radix' (2..36) into 'buffer' (C itoa: a '-' only in radix 10); returns
// 'buffer'. The buffer must hold 34 bytes.
char* IntToText(int32_t value, char* buffer, int32_t radix);
