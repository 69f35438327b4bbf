// The bytecode instruction set: 32-bit little-endian words, some followed by one 4- or 8-byte
// operand. This header is the one description of the encoding that the interpreter, the
// pre-decoder, the code listing and the test assembler share.
//
// Word layout (bit 0 least significant):
//   bits 24-31  opcode; bit 30 of the word (0x40 in the opcode byte) = an operand follows
//   bits 20-23  type 2: second operand (arithmetic, comparison), destination (conv), stored (pop)
//   bits 16-19  type 1: first operand (top of stack, pushed value, operand word's type)
//   bits  0-15  immediate, read signed except as call's argument count
//   bits  8-11  mode: arithmetic, conv, neg and not (0 typed, 1/2 script-object); set's comparison
//   bits  0-22  branches, pushenv, popenv: signed count of words relative to the branch word
#pragma once

#include <cstdint>

// ---- Opcodes (the full opcode byte) ----
constexpr uint8_t kOpPopv = 0x05;
constexpr uint8_t kOpConv = 0x07;
constexpr uint8_t kOpMul = 0x08;
constexpr uint8_t kOpDiv = 0x09;
constexpr uint8_t kOpRem = 0x0A;
constexpr uint8_t kOpMod = 0x0B;
constexpr uint8_t kOpAdd = 0x0C;
constexpr uint8_t kOpSub = 0x0D;
constexpr uint8_t kOpAnd = 0x0E;
constexpr uint8_t kOpOr = 0x0F;
constexpr uint8_t kOpXor = 0x10;
constexpr uint8_t kOpNeg = 0x11;
constexpr uint8_t kOpNot = 0x12;
constexpr uint8_t kOpShl = 0x13;
constexpr uint8_t kOpShr = 0x14;
constexpr uint8_t kOpSet = 0x15;       // comparison; mode = kind (kCmp*)
constexpr uint8_t kOpPop = 0x45;       // operand: variable reference
constexpr uint8_t kOpPushv = 0x80;
constexpr uint8_t kOpPushI = 0x84;     // "push.i": the immediate as an int32
constexpr uint8_t kOpDup = 0x86;
constexpr uint8_t kOpCallV = 0x99;     // "call", value form
constexpr uint8_t kOpRet = 0x9C;
constexpr uint8_t kOpExit = 0x9D;
constexpr uint8_t kOpPopz = 0x9E;
constexpr uint8_t kOpB = 0xB6;
constexpr uint8_t kOpBt = 0xB7;
constexpr uint8_t kOpBf = 0xB8;
constexpr uint8_t kOpPushEnv = 0xBA;
constexpr uint8_t kOpPopEnv = 0xBB;
constexpr uint8_t kOpPush = 0xC0;      // operand by type 1
constexpr uint8_t kOpPushL = 0xC1;     // "push.l", variable reference
constexpr uint8_t kOpPushG = 0xC2;     // "push.g", variable reference
constexpr uint8_t kOpPushB = 0xC3;     // "push.b", variable reference
constexpr uint8_t kOpCall = 0xD9;      // "call", int32 function id operand
constexpr uint8_t kOpBreak = 0xFF;     // sub-operation in the immediate; type 1 is 15

// Bit 30 of the word: an operand follows.
constexpr uint32_t kWordHasOperand = 0x40000000u;

// ---- Data types (type 1 and type 2 fields) ----
constexpr uint8_t kTypeDouble = 0;       // ".d"
constexpr uint8_t kTypeFloat = 1;        // ".f"
constexpr uint8_t kTypeInt32 = 2;        // ".i"
constexpr uint8_t kTypeInt64 = 3;        // ".l"
constexpr uint8_t kTypeBool = 4;         // ".b"
constexpr uint8_t kTypeVariable = 5;     // ".v": a whole RValue; operand = variable reference
constexpr uint8_t kTypeString = 6;       // ".s": RefString*; operand = string table index
constexpr uint8_t kTypeDebugString = 7;  // ".ds": watch expression string
constexpr uint8_t kTypeDelete = 8;       // ".~": nothing; pop's delete form
constexpr uint8_t kTypeClear = 9;        // ".u": nothing; pop's clear-to-undefined form
constexpr uint8_t kTypeImmediate = 15;   // ".e": int32 from the immediate; pop's rotate form

// Comparison kinds of "set" (mode field, bits 8-11).
constexpr int kCmpLess = 1;
constexpr int kCmpLessEqual = 2;
constexpr int kCmpEqual = 3;
constexpr int kCmpNotEqual = 4;
constexpr int kCmpGreaterEqual = 5;
constexpr int kCmpGreater = 6;

// Bit 15 of shr: clear the sign bit after shifting. Bit 15 of dup: swap form.
constexpr uint32_t kWordBit15 = 0x8000u;

// Bits 16-23 = 0xF0 in popenv: the break-out form.
constexpr uint8_t kPopEnvBreakOut = 0xF0;

// ---- Variable reference operand ----
constexpr uint32_t kVarRefIdMask = 0x07FFFFFFu;        // bits 0-26: variable id
constexpr uint32_t kVarRefWriteIntent = 1u << 28;      // element access for writing
constexpr uint32_t kVarRefKindImmediate = 1u << 29;    // instance kind is the immediate
constexpr uint32_t kVarRefKindInstanceId = 1u << 30;   // kind is immediate + 100000
constexpr uint32_t kVarRefNoIndex = 1u << 31;          // no array index on the stack
// Whether a push with reference 'r' pops an array index: bit 31 clear, or bits 31 and 28
// together (the element reached for a write that grows the array).
constexpr bool VM_PushPopsIndex(uint32_t r) {
  return (r & kVarRefNoIndex) == 0 || (r & kVarRefWriteIntent) != 0;
}

// Instance kinds of variable instructions.
constexpr int kInstSelf = -1;
constexpr int kInstOther = -2;
constexpr int kInstAll = -3;
constexpr int kInstNoone = -4;
constexpr int kInstGlobal = -5;
constexpr int kInstBuiltin = -6;
constexpr int kInstLocal = -7;
constexpr int kInstLocalOrSelf = -8;
constexpr int kInstStackTarget = -9;
constexpr int kInstStackMember = -10;
constexpr int kInstScopeChain = -11;
constexpr int kInstLocalsChain = -12;
constexpr int kInstCaptured = -13;
constexpr int kInstUnset = -14;
constexpr int kInstArgument = -15;
constexpr int kInstStatic = -16;

// ---- Break sub-operations (signed immediate of opcode 0xFF) ----
constexpr int kBreakChkIndex = -1;
constexpr int kBreakPushAF = -2;
constexpr int kBreakPopAF = -3;
constexpr int kBreakPushAC = -4;
constexpr int kBreakSetOwner = -5;
constexpr int kBreakIsStaticOk = -6;
constexpr int kBreakSetStatic = -7;
constexpr int kBreakSaveARef = -8;
constexpr int kBreakRestoreARef = -9;
constexpr int kBreakIsNullish = -10;  // listed as "break"
constexpr uint32_t kBreakpointWord = 0xFFFF0000u;  // written over an instruction by a breakpoint
constexpr uint32_t kDebugPauseWord = 0xFF0F0000u;  // break sub-operation 0 with type 1 = 15

// Function ids of "call".
constexpr int32_t kFunctionIdScriptBase = 100000;
constexpr int32_t kFunctionIdScriptOnStack = 499999;
constexpr int32_t kFunctionIdExtensionBase = 500000;

// ---- Word fields ----
constexpr uint8_t VM_WordOpcode(uint32_t word) { return static_cast<uint8_t>(word >> 24); }
constexpr uint8_t VM_WordType1(uint32_t word) { return (word >> 16) & 0xF; }
constexpr uint8_t VM_WordType2(uint32_t word) { return (word >> 20) & 0xF; }
constexpr int16_t VM_WordImmediate(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
constexpr int VM_WordMode(uint32_t word) { return (word >> 8) & 0xF; }
// Handler slot: opcodes that share their low five bits share a handler.
constexpr int VM_WordSlot(uint32_t word) { return (word >> 24) & 0x1F; }

// Signed word count of a branch, pushenv or popenv (low 23 bits, sign-extended).
constexpr int32_t VM_WordBranchOffset(uint32_t word) {
  return static_cast<int32_t>((word & 0x7FFFFFu) ^ 0x400000u) - 0x400000;
}

// Operand bytes that follow a word with bit 30 set, by type 1: 8 for double and int64, 4 for the
// other types up to 7, none for the rest.
constexpr int OperandSizeOfType(int type) {
  return (type == kTypeDouble || type == kTypeInt64) ? 8 : (type >= 0 && type <= 7) ? 4 : 0;
}

// Bytes the whole instruction occupies, by (operand bit, first type): the run loops ask this for
// every instruction, so it is one table read.
struct VMInstructionSizeTable {
  uint8_t bytes[32];
  constexpr VMInstructionSizeTable() : bytes{} {
    for (int i = 0; i < 32; ++i) {
      bytes[i] = static_cast<uint8_t>(4 + (i >= 16 ? OperandSizeOfType(i - 16) : 0));
    }
  }
};
inline constexpr VMInstructionSizeTable kVMInstructionSizes{};
constexpr int VM_InstructionSize(uint32_t word) {
  return kVMInstructionSizes.bytes[((word >> 26) & 0x10u) | ((word >> 16) & 0xFu)];
}
static_assert(VM_InstructionSize(kWordHasOperand) == 12 &&
                  VM_InstructionSize(kWordHasOperand | (2u << 16)) == 8 &&
                  VM_InstructionSize(kWordHasOperand | (15u << 16)) == 4 &&
                  VM_InstructionSize(3u << 16) == 4,
              "instruction sizes: 8-byte operands, 4-byte operands, none");

// Bytes an item of 'type' takes on the value stack (0 for the types that hold nothing; the
// immediate type 15 pushes a 4-byte int32).
constexpr int VM_StackSizeOfType(int type) {
  switch (type) {
    case kTypeDouble: case kTypeInt64: case kTypeString: case kTypeDebugString: return 8;
    case kTypeFloat: case kTypeInt32: case kTypeBool: case kTypeImmediate: return 4;
    case kTypeVariable: return 16;
    default: return 0;
  }
}

// ---- Word builders ----

// A general word. 'operand' sets bit 30 (the opcode byte of the table may already carry it).
constexpr uint32_t VM_MakeWord(uint8_t opcode, int type1 = 0, int type2 = 0, int32_t immediate = 0) {
  return (static_cast<uint32_t>(opcode) << 24) | ((static_cast<uint32_t>(type2) & 0xF) << 20) |
         ((static_cast<uint32_t>(type1) & 0xF) << 16) | (static_cast<uint32_t>(immediate) & 0xFFFF);
}

// An arithmetic, conv, neg or not word with its mode, or set with its comparison kind.
constexpr uint32_t VM_MakeModeWord(uint8_t opcode, int type1, int type2, int mode) {
  return VM_MakeWord(opcode, type1, type2, (mode & 0xF) << 8);
}

// A branch, pushenv or popenv word jumping 'words' words from itself; 'extraBits' are or-ed in
// (bit 23 for pushenv's struct form, 0xF0 << 16 for popenv's break-out form).
constexpr uint32_t VM_MakeBranch(uint8_t opcode, int32_t words, uint32_t extraBits = 0) {
  return (static_cast<uint32_t>(opcode) << 24) | (static_cast<uint32_t>(words) & 0x7FFFFFu) |
         extraBits;
}

// A variable reference operand.
constexpr uint32_t VM_MakeVarRef(uint32_t id, uint32_t flags) {
  return (id & kVarRefIdMask) | flags;
}

// ---- Names (the mnemonics the listing and the assembler use) ----

struct VMOpcodeInfo {
  uint8_t opcode;
  const char* name;
};

// Every opcode of the instruction set. Both call forms print as "call"; the value form is also
// known as "callv" so that a text form can name it apart.
inline constexpr VMOpcodeInfo kVMOpcodes[] = {
    {kOpPopv, "popv"}, {kOpConv, "conv"},   {kOpMul, "mul"},       {kOpDiv, "div"},
    {kOpRem, "rem"},   {kOpMod, "mod"},     {kOpAdd, "add"},       {kOpSub, "sub"},
    {kOpAnd, "and"},   {kOpOr, "or"},       {kOpXor, "xor"},       {kOpNeg, "neg"},
    {kOpNot, "not"},   {kOpShl, "shl"},     {kOpShr, "shr"},       {kOpSet, "set"},
    {kOpPop, "pop"},   {kOpPushv, "pushv"}, {kOpPushI, "push.i"},  {kOpDup, "dup"},
    {kOpCallV, "call"}, {kOpRet, "ret"},    {kOpExit, "exit"},     {kOpPopz, "popz"},
    {kOpB, "b"},       {kOpBt, "bt"},       {kOpBf, "bf"},         {kOpPushEnv, "pushenv"},
    {kOpPopEnv, "popenv"}, {kOpPush, "push"}, {kOpPushL, "push.l"}, {kOpPushG, "push.g"},
    {kOpPushB, "push.b"}, {kOpCall, "call"}, {kOpBreak, "break"},
};

// True for opcodes of the table.
constexpr bool VM_IsKnownOpcode(uint8_t opcode) {
  for (const VMOpcodeInfo& info : kVMOpcodes) {
    if (info.opcode == opcode) return true;
  }
  return false;
}

// "push.i", "call", ...; "unknown" for an opcode outside the table.
constexpr const char* VM_OpcodeName(uint8_t opcode) {
  for (const VMOpcodeInfo& info : kVMOpcodes) {
    if (info.opcode == opcode) return info.name;
  }
  return "unknown";
}

namespace vm_detail {
constexpr bool NameEquals(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}
}  // namespace vm_detail

// Opcode byte of a mnemonic, -1 when none. "call" gives the function-id form 0xD9, "callv" the
// value form 0x99.
constexpr int VM_OpcodeByName(const char* name) {
  if (vm_detail::NameEquals(name, "callv")) return kOpCallV;
  if (vm_detail::NameEquals(name, "call")) return kOpCall;
  for (const VMOpcodeInfo& info : kVMOpcodes) {
    if (vm_detail::NameEquals(info.name, name)) return info.opcode;
  }
  return -1;
}

inline constexpr const char* kVMTypeSuffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                                    ".~", ".u", "",   "",   "",   "",   "",   ".e"};

// ".d", ".i", ...; "" for a type without a suffix.
constexpr const char* VM_TypeSuffix(int type) {
  return (type >= 0 && type < 16) ? kVMTypeSuffixes[type] : "";
}

// Type number of a suffix without its dot ("d", "i", "v", "e", "ds", ...); -1 when none.
constexpr int VM_TypeBySuffix(const char* suffix) {
  if (suffix[0] == 0) return -1;
  for (int t = 0; t < 16; ++t) {
    const char* s = kVMTypeSuffixes[t];
    if (s[0] != 0 && vm_detail::NameEquals(s + 1, suffix)) return t;
  }
  return -1;
}
