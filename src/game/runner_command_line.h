// The command line: a tokenizer over one UTF-8 line (blanks and control bytes separate tokens,
// double quotes group and are dropped) and the switch parser that fills g_RunnerFlags.
//
// A token is read into a 4,096-byte buffer. A longer token is never cut or copied past the buffer:
// the parser refuses the whole command line instead, since a cut path or value would silently
// name something else. The argument list grows with the command line (no fixed count).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bytes of the token buffer, terminator included.
constexpr int32_t kCommandLineTokenBytes = 4096;

// Reads the token at or after 'position' of 'text' into the token buffer, appends a copy to the
// argument list and returns the position of the first byte not consumed. A null text or a
// position at the terminator returns the position unchanged with an empty token (nothing added).
// A token of more than 4,095 bytes is consumed whole, leaves the buffer empty, is not added, and
// sets the too-long mark that CommandLineParse checks.
int32_t CommandLineNextToken(int32_t position, const char* text);
// The last token read.
const char* CommandLine_Token();
// Every token of the last parse, the program path first.
const std::vector<std::string>& CommandLine_Arguments();

// Parses 'commandLine' (null: only the per-parse defaults are set) into g_RunnerFlags and the
// process-wide switches (consoles, error dialogs, collector, interpreter trace, sleep margin).
// False, after "Command line refused: ..." on standard error, when a token is longer than the
// token buffer.
bool CommandLineParse(const char* commandLine);
