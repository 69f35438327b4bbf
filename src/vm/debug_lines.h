// Source lines for bytecode positions, from the debug side file: each code entry's line table
// (pairs of bytecode offset and character position, ascending by offset), the entry's source
// text, the line map of each source text ("#line <name> <number>" renames and renumbers what
// follows), and the text of one source line.
//
// The side file is untrusted: DebugLines_SetSideFile keeps only its place, and every table and
// text offset is checked against it when a code entry asks, so what these functions hand out
// lies inside the side file (a source text ends with a NUL inside it). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class VMBuffer;

// One line-table pair.
struct DebugLinePair {
  uint32_t offset = 0;    // bytecode byte offset
  uint32_t position = 0;  // character (code point) position in the source text
};

// ---- The side file ----
// Takes the side file's image and its DBGI payload and SCPT table (the u32 entries after the
// table's count); null pointers for absent chunks. Forgets the line maps of an earlier one.
// False, with the reason in 'why', when the DBGI counts do not fit the chunk; nothing is kept
// then. A line table that runs past the file is reported on the console and left out.
bool DebugLines_SetSideFile(const uint8_t* image, uint64_t size, const uint8_t* dbgi,
                            uint64_t dbgiSize, const uint8_t* scptTable, uint64_t scptSize,
                            std::string* why);
// Forgets the side file and every line map (before its image is freed).
void DebugLines_Clear();
// The line table of code entry 'codeIndex': its first pair and its size in bytes (4 x the
// table's word count, whole pairs inside the side file). False without one.
bool DebugLines_TableOf(int32_t codeIndex, const uint8_t** pairs, int32_t* sizeBytes);
// The source text of code entry 'codeIndex', or "" without one.
const char* DebugLines_SourceOf(int32_t codeIndex);

// ---- Lookup ----
// The last pair whose offset is at or below 'offset'; false without a table or when the first
// pair is already beyond it.
bool DebugLineFind(const VMBuffer* lines, int32_t offset, DebugLinePair* pair);
// The line of 'pair' in 'source' (its line map built on first use); -1 without a pair or when no
// line holds the position. 'scriptName' (when given) receives the name a "#line" directive gave
// that line, and is left alone when none did.
int32_t DebugLineResolve(const DebugLinePair* pair, const char* source, std::string* scriptName);
// The source line holding 'pair' (at most 255 bytes), or "<unknown source line>" without a pair.
// The text stays valid until the next call.
const char* DebugSourceLine(const DebugLinePair* pair, const char* source);

// Resolves a position of code with line table 'lines' and source 'source' in one step: the line
// (-1 when unknown), the "#line" name when one applies, and the source line's text.
struct DebugPosition {
  int32_t line = -1;
  std::string script;      // "" unless a "#line" directive named the script
  std::string sourceLine = "<unknown source line>";
};
DebugPosition DebugLines_Resolve(const VMBuffer* lines, const char* source, int32_t offset);
