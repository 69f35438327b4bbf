// The human-readable listing of a code entry's bytecode: one line per instruction with its
// address, offset, bytes, name, type suffixes and operand (a built-in's name for a call, a
// variable's name, a string of the data file, a branch's target offset). Operands are stepped
// over as the decoder steps them (OperandSizeOfType of vm/instructions.h), so the listing's
// instructions are the ones that run.
#pragma once

#include <cstdint>

struct tagIConsole;
class VMBuffer;

// The listing name of an opcode byte ("unknown" for none; the break opcode by its immediate).
const char* InstructionName(uint8_t opcode, int16_t immediate);
// The listing suffix of a type nibble ("" for none).
const char* TypeSuffix(int32_t type);
// Writes one line per instruction of 'code' to 'console', while the offset is inside the code;
// an operand that would run past the code's end is not read.
void VM_DumpCode(const VMBuffer* code, tagIConsole* console);
