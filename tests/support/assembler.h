// The bytecode assembler of the tests: a readable text form of the instruction set turned into
// the exact instruction words the interpreter decodes, plus CODE chunk images in both entry
// layouts, so interpreter tests run real code entries without a data file.
//
// Text form, one instruction a line:
//
//   ; a comment runs to the end of the line
//   loop:                      a label names the byte offset of the next instruction
//   push.d 2.5                 mnemonic, then the type suffixes, then the operands
//   push.i 7                   push with type int32 and a 4-byte operand
//   push.e -3                  push with type 15: the value is the immediate, no operand
//   push.s "text\n"            a string constant (\" \\ \n \t \r escapes); the operand is its
//                              index in the program's string table (first use first)
//   push.v self.x              variable reference: scope '.' name, see below
//   pushint.e 5                opcode 0x84 (written "push.i" in listings; a different mnemonic
//                              here because "push.i" above is push of type int32)
//   pushlocal.v local.n        opcodes 0xC1, 0xC2, 0xC3 ("push.l", "push.g", "push.b" in
//   pushglobal.v global.g      listings, renamed for the same reason: "push.l" and "push.b"
//   pushbuiltin.v builtin.x    are push of type int64 and bool)
//   pushv.v -9                 the immediate is an instance kind (a number or a scope name)
//   pop.v.i self.x             type 1 = the form, type 2 = the stored type; pop.e.v 3 is the
//                              rotate form with immediate 3
//   popv.v.v self   popz.v   dup.i 0   dup.v 0x8201  (raw immediates in decimal or 0x hex)
//   add.i.v  mul.d.d mode=1    arithmetic, conv, neg and not take an optional mode=N
//   shr.l.i bit15              bit 15 of the word (shr: clear the sign bit; dup: swap form)
//   set.d.d lt                 comparison kinds lt le eq ne ge gt
//   call.i name 2              function id (a name, resolved when assembling, or a number)
//                              and argument count (the immediate)
//   callv.v 1                  value form of call, immediate = argument count
//   b loop   bt done   bf done branches to a label (or a signed word count)
//   pushenv end  pushenv end struct   popenv loop  popenv breakout
//   ret.v   exit.i   break.e chkindex   break.e -10
//   .word 0xC0020000           a raw 32-bit word (for malformed code)
//
// Variable references: scope '.' name ['[]' | '[w]'].
//   scope: self other all noone global builtin local stacktop stackmember argument static,
//          a number (object index or instance kind), "stack" (kind popped from the stack:
//          bit 29 clear) or "id:N" (bit 30: the kind is N + 100000).
//   name:  an identifier, resolved by AsmOptions::variableId, or '#' and a raw id.
//   '[]'   an array index is popped (bit 31 clear); '[w]' also sets write intent (bit 28).
//   '[wg]' bits 31 and 28 together: the index is popped, the element is reached for a write that
//          grows the array (the reference a two-dimensional store starts from).
// The scope's kind goes into the immediate, bit 29 set; without '[]' bit 31 is set.
//
// Every named reference is also listed in AsmProgram::references with the byte offsets of its
// word and operand, for writers that build the load-time patch chains.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CCode;

namespace test {

// What a named operand refers to.
enum class AsmRefKind { kVariable, kFunction };

struct AsmReference {
  AsmRefKind kind;
  std::string name;
  int32_t scope = 0;           // instance kind of a variable reference
  uint32_t wordOffset = 0;     // byte offset of the instruction word
  uint32_t operandOffset = 0;  // byte offset of the operand
};

struct AsmOptions {
  // Id of variable 'name' in 'scope' (instance kind), or -1 when unknown. Default: locals
  // numbered per program in order of first use, globals through VariableFindOrAddGlobalId,
  // built-ins through BuiltinVariableFind, all others through VariableFindOrAddId.
  std::function<int32_t(int32_t scope, const std::string& name)> variableId;
  // Function id of 'name', or -1. Default: CodeFindFunctionId.
  std::function<int32_t(const std::string& name)> functionId;
};

struct AsmProgram {
  std::vector<uint8_t> bytes;              // the bytecode, little-endian words
  std::vector<std::string> strings;        // string table, by index
  std::map<std::string, uint32_t> labels;  // label -> byte offset
  std::vector<AsmReference> references;
  std::vector<std::string> localNames;     // locals in slot order (default resolver)
  std::string error;                       // "line N: what" when assembling failed

  bool ok() const { return error.empty(); }
  // The instruction words and operand words as 32-bit values, in order.
  std::vector<uint32_t> Words() const;
};

// Assembles 'text'. On failure the program's error names the line and what was wrong.
AsmProgram Assemble(const std::string& text, const AsmOptions& options = {});

// The byte offset of each label of 'text' as Assemble places it, from the lines' mnemonics and
// type suffixes alone (no operand is read, so an error there shows only when 'text' is
// assembled). False with 'error' ("line N: what") on a label defined twice or a bad suffix.
bool AssembleLabels(const std::string& text, std::map<std::string, uint32_t>* labels,
                    std::string* error);

// ---- CODE chunk images ----

struct CodeEntryDef {
  std::string name;                // empty: name offset 0
  std::vector<uint8_t> bytecode;   // ignored when 'parent' is set
  uint16_t locals = 0;             // version 15 layout only
  uint16_t argWord = 0;            // version 15 layout only: count | flags << 13
  int32_t parent = -1;             // version 15 layout: share entry 'parent's bytecode
  uint32_t startOffset = 0;        // version 15 layout: where this entry starts in it
};

struct CodeChunkImage {
  std::vector<uint8_t> image;  // a whole file image: offset 0 is never used
  uint64_t payloadOffset = 0;  // the CODE chunk payload inside 'image'
  uint64_t payloadSize = 0;
  std::vector<uint64_t> entryOffsets;     // file offset of each entry
  std::vector<uint64_t> bytecodeOffsets;  // file offset of each entry's bytecode
};

// Writes the CODE chunk of 'entries' into a fresh image: bytecode blocks first (each at a
// multiple of 4), then the payload (count, entry offsets), the entries and the names.
CodeChunkImage BuildCodeChunk(const std::vector<CodeEntryDef>& entries, bool newLayout);

// The string table image that GameFile_SetStringTable takes: records of u32 length, text, NUL.
struct StringTableImage {
  std::vector<uint8_t> image;
  std::vector<uint32_t> offsets;
  explicit StringTableImage(const std::vector<std::string>& strings);
  // Registers the table (it must outlive its use); Clear empties the registration.
  void Install() const;
  static void Clear();
};

// Assembles a program, loads it as entry 0 of a version-15 CODE chunk, installs its string
// table and makes its CCode. Unloads the chunk and the string table when destroyed.
class AsmCode {
 public:
  AsmCode() = default;
  ~AsmCode();
  AsmCode(const AsmCode&) = delete;
  AsmCode& operator=(const AsmCode&) = delete;

  // False with error() set when assembling or loading failed. 'locals' and 'argc' go into the
  // entry's locals count and argument word.
  bool Load(const std::string& text, uint16_t locals = 0, uint16_t argc = 0,
            const AsmOptions& options = {});
  CCode* code() const { return code_.get(); }
  const AsmProgram& program() const { return program_; }
  const std::string& error() const { return error_; }

 private:
  AsmProgram program_;
  CodeChunkImage chunk_;
  std::unique_ptr<StringTableImage> strings_;
  std::unique_ptr<CCode> code_;
  std::string error_;
};

}  // namespace test
