// The test assembler: every instruction form against words computed by hand from the word
// layout, branch offsets, labels, references, error lines, and the bytes of both CODE layouts.
#include "support/assembler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace assembler_test {

namespace {

using test::AsmOptions;
using test::AsmProgram;
using test::Assemble;
using test::AssembleLabels;

// A failed assembly is recorded with its message but does not stop the caller, which then compares
// whatever words there are.
std::vector<uint32_t> WordsOf(const std::string& text, const AsmOptions& options = {}) {
  const AsmProgram p = Assemble(text, options);
  EXPECT_TRUE(p.ok()) << p.error;
  return p.Words();
}

// The first word holds the opcode in its top byte, then the second type and the first type in four
// bits each, then a 16-bit immediate. For pop.v.i local.#2 that is 0x45, 0x2 for i, 0x5 for v and
// 0xFFF9, which is -7 for the local scope; the reference follows as a second word.
TEST(Assembler, EachInstructionFormGivesTheHandComputedWords) {
  struct Row {
    const char* text;
    std::vector<uint32_t> words;
  };
  // Operands of 8 bytes are stored low word first, so push.l 4294967296 (2 to the 32nd) gives 0
  // and then 1. In variable references the low bits carry the id and the top bits the access form:
  // 100004 is 0x186A4, and the plain form adds 0xA0000000.
  const Row rows[] = {
      {"push.d 2.5", {0xC0000000, 0x00000000, 0x40040000}},
      {"push.f 1.5", {0xC0010000, 0x3FC00000}},
      {"push.i 7", {0xC0020000, 0x00000007}},
      {"push.i -2", {0xC0020000, 0xFFFFFFFE}},
      {"push.l 4294967296", {0xC0030000, 0x00000000, 0x00000001}},
      {"push.b true", {0xC0040000, 0x00000001}},
      {"push.e -3", {0xC00FFFFD}},
      {"push.v self.#100004", {0xC005FFFF, 0xA00186A4}},
      {"push.v global.#3[]", {0xC005FFFB, 0x20000003}},
      {"push.v self.#7[w]", {0xC005FFFF, 0x30000007}},
      {"push.v self.#7[wg]", {0xC005FFFF, 0xB0000007}},
      {"break.e.e 0", {0xFFFF0000}},
      {"break.e pushac", {0xFF0FFFFC}},
      {"push.v stack.#100000", {0xC0050000, 0x800186A0}},
      {"push.v id:5.#100001", {0xC0050005, 0xE00186A1}},
      {"push.v 3.#100002", {0xC0050003, 0xA00186A2}},
      {"pushint.e 5", {0x840F0005}},
      {"pushint.e -1", {0x840FFFFF}},
      {"pushlocal.v local.#1", {0xC105FFF9, 0xA0000001}},
      {"pushglobal.v global.#0", {0xC205FFFB, 0xA0000000}},
      {"pushbuiltin.v builtin.#12", {0xC305FFFA, 0xA000000C}},
      {"pushv.v stacktop", {0x8005FFF7}},
      {"pushv.v -10", {0x8005FFF6}},
      {"pop.v.i local.#2", {0x4525FFF9, 0xA0000002}},
      {"pop.i.v other.#100003", {0x4552FFFE, 0xA00186A3}},
      {"pop.e.v 3", {0x455F0003}},
      {"popv.v.v self", {0x0555FFFF}},
      {"popz.v", {0x9E050000}},
      {"dup.i 0", {0x86020000}},
      {"dup.v 0x8201", {0x86058201}},
      {"add.i.v", {0x0C520000}},
      {"sub.d.d", {0x0D000000}},
      {"mul.d.d mode=1", {0x08000100}},
      {"shr.l.i bit15", {0x14238000}},
      {"neg.v mode=2", {0x11050200}},
      {"not.b", {0x12040000}},
      {"conv.i.v", {0x07520000}},
      {"set.d.d lt", {0x15000100}},
      {"set.i.i ge", {0x15220500}},
      {"set.v.v ne", {0x15550400}},
      {"call.i 3 2", {0xD9020002, 0x00000003}},
      {"call.i 499999 1", {0xD9020001, 0x0007A11F}},
      {"callv.v 2", {0x99050002}},
      {"ret.v", {0x9C050000}},
      {"exit.i", {0x9D020000}},
      {"break.e chkindex", {0xFF0FFFFF}},
      {"break.e restorearef", {0xFF0FFFF7}},
      {"break.e -10", {0xFF0FFFF6}},
      {"b -1", {0xB67FFFFF}},
      {"b 2", {0xB6000002}},
      {"popenv breakout", {0xBBF00000}},
      {".word 0xDEADBEEF", {0xDEADBEEF}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(WordsOf(r.text), r.words);
  }
}

// Label values are byte offsets, while branches store a distance in words measured from the branch
// instruction itself. The program has forward and backward branches, so both signs are covered.
TEST(Assembler, LabelsCountOperandBytesAndBranchesAreWordOffsets) {
  const AsmProgram p = Assemble(
      "start:            ; offset 0\n"
      "  push.d 1.0      ; 12 bytes\n"
      "  bf end          ; at 12\n"
      "loop: b start     ; at 16\n"
      "  pushenv end struct\n"
      "  popenv loop     ; at 24\n"
      "end:\n"
      "  ret.i           ; at 28\n");
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.labels.at("start"), 0u);
  // push.d takes a word and an 8-byte operand, 12 bytes, and bf takes 4, which puts 'loop' at 16.
  EXPECT_EQ(p.labels.at("loop"), 16u);
  EXPECT_EQ(p.labels.at("end"), 28u);
  // The distance takes the low 23 bits, so -4 becomes 0x7FFFFC and leaves the bit above it clear.
  // pushenv sets that bit for 'struct': 0x800000 plus a distance of 2.
  const std::vector<uint32_t> expected = {
      0xC0000000, 0x00000000, 0x3FF00000,  // push.d 1.0
      0xB8000004,                          // (28 - 12) / 4
      0xB67FFFFC,                          // (0 - 16) / 4 = -4
      0xBA800002,                          // struct bit 23, (28 - 20) / 4
      0xBB7FFFFE,                          // (16 - 24) / 4 = -2
      0x9C020000,
  };
  EXPECT_EQ(p.Words(), expected);
}

// The label pass (which reads no operand) places every label where the full assembly does,
// over instructions of every size, several labels on one line and labels before comments; and it
// refuses what the full assembly refuses before it reads operands.
TEST(Assembler, TheLabelPassPlacesLabelsAsTheAssemblyDoes) {
  // Operand sizes decide where labels land. 'd', for example, is at 12 for push.d, plus 8 for
  // push.i, plus 12 for push.l, which is 32. A pass that took 'x:' inside the quoted string for a
  // label would add a wrong entry to the map.
  const std::string text =
      "a: b: push.d 1.5   ; 12 bytes\n"
      "c:\n"
      "  push.i 70000\n"
      "  push.l 1234567890123\n"
      "d: push.v.l local.x\n"
      "  pushint.e 3\n"
      "  push.s \"x: y\"   ; a label-like text inside a string\n"
      "e: call.i show_debug_message 1\n"
      "  pop.v.v local.y\n"
      "  pushglobal.v global.g\n"
      "f: ; only a comment\n"
      "  popz.v\n"
      "g: b a\n"
      "h:\n";
  AsmOptions ids;
  // The full assembly needs its names resolved, so these accept any name with id 0. The label pass
  // is given no resolvers, and its offsets must match regardless.
  ids.variableId = [](int32_t, const std::string&) { return 0; };
  ids.functionId = [](const std::string&) { return 0; };
  const AsmProgram p = Assemble(text, ids);
  ASSERT_TRUE(p.ok()) << p.error;
  std::map<std::string, uint32_t> labels;
  std::string error;
  ASSERT_TRUE(AssembleLabels(text, &labels, &error)) << error;
  EXPECT_EQ(labels, p.labels);
  // 'h' has no instruction after it, so it marks the end of the bytes.
  EXPECT_EQ(labels.at("h"), p.bytes.size());

  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"x:\npopz.v\nx:\n", "line 3: label 'x' defined twice"},
      {"popz.v\npush.q 1\n", "line 2: unknown type suffix '.q'"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.text);
    std::map<std::string, uint32_t> none;
    EXPECT_FALSE(AssembleLabels(r.text, &none, &error));
    EXPECT_EQ(error, r.error);
    // Both passes have to report the same text, line number included, so a caller sees no
    // difference in which of them found the fault.
    EXPECT_EQ(Assemble(r.text).error, r.error);
  }
}

// The operand of push.s is an index into the string table. The second "hi" reuses index 0 instead
// of adding a third entry.
TEST(Assembler, StringsAreNumberedByFirstUseWithEscapes) {
  const AsmProgram p = Assemble(
      "push.s \"hi\"\n"
      "push.s \"a;b \\\"q\\\"\\n\"   ; the ';' inside the string is text\n"
      "push.s \"hi\"\n");
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.Words(), (std::vector<uint32_t>{0xC0060000, 0, 0xC0060000, 1, 0xC0060000, 0}));
  ASSERT_EQ(p.strings.size(), 2u);
  EXPECT_EQ(p.strings[0], "hi");
  // The escapes are stored decoded, as a real quote and a real line break, and the ';' did not cut
  // the line short.
  EXPECT_EQ(p.strings[1], "a;b \"q\"\n");
}

TEST(Assembler, NamedVariablesAndFunctionsResolveAndAreListedAsReferences) {
  AsmOptions options;
  // The resolver gets the scope as its number, -1 for self, along with the bare name. A result of
  // -1 means the name is unknown, which the assembler turns into an error.
  options.variableId = [](int32_t scope, const std::string& name) -> int32_t {
    if (scope == -1 && name == "hp") return 100007;
    return -1;
  };
  options.functionId = [](const std::string& name) -> int32_t { return name == "show" ? 42 : -1; };
  const AsmProgram p = Assemble(
      "push.v self.hp\n"
      "call.i show 1\n"
      "call.i 7 0\n",
      options);
  ASSERT_TRUE(p.ok()) << p.error;
  // 100007 is 0x186A7, placed under the same 0xA0000000 as a numeric reference. In the call words
  // the low half is the argument count and the word after it the function id.
  EXPECT_EQ(p.Words(), (std::vector<uint32_t>{0xC005FFFF, 0xA00186A7, 0xD9020001, 42, 0xD9020000, 7}));
  ASSERT_EQ(p.references.size(), 2u);  // numeric ids are not references
  EXPECT_EQ(p.references[0].kind, test::AsmRefKind::kVariable);
  EXPECT_EQ(p.references[0].name, "hp");
  EXPECT_EQ(p.references[0].scope, -1);
  // Both offsets are in bytes: wordOffset finds the instruction and operandOffset the word to
  // patch, 4 bytes later. The first push fills 8 bytes, so the call starts at 8.
  EXPECT_EQ(p.references[0].wordOffset, 0u);
  EXPECT_EQ(p.references[0].operandOffset, 4u);
  EXPECT_EQ(p.references[1].kind, test::AsmRefKind::kFunction);
  EXPECT_EQ(p.references[1].wordOffset, 8u);
  EXPECT_EQ(p.references[1].operandOffset, 12u);
}

// Locals need no resolver. 'a' gets 0 and 'b' gets 1 when first met, and the later pushlocal finds
// 'a' again as 0 although its opcode differs.
TEST(Assembler, LocalsAreNumberedPerProgramInOrderOfFirstUse) {
  const AsmProgram p = Assemble(
      "pop.v.v local.a\n"
      "push.v local.b\n"
      "pushlocal.v local.a\n");
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.Words(), (std::vector<uint32_t>{0x4555FFF9, 0xA0000000, 0xC005FFF9, 0xA0000001,
                                              0xC105FFF9, 0xA0000000}));
  EXPECT_EQ(p.localNames, (std::vector<std::string>{"a", "b"}));
}

TEST(Assembler, ErrorsNameTheLineAndTheFault) {
  AsmOptions options;
  // Both resolvers reject whatever they are asked, so the rows with 'hp' and 'show' get as far as
  // the lookup and fail there.
  options.variableId = [](int32_t, const std::string&) -> int32_t { return -1; };
  options.functionId = [](const std::string&) -> int32_t { return -1; };
  struct Row {
    const char* text;
    const char* expected;
  };
  // Lines are counted from 1. The value 40000 would fit 16 bits unsigned, but push.e takes a
  // signed immediate, which ends at 32767; 4294967296 is the first value past 32 bits.
  const Row rows[] = {
      {"frob", "line 1: unknown mnemonic 'frob'"},
      {"push.i 1\npush.q 2", "line 2: unknown type suffix '.q'"},
      {"b nowhere", "line 1: unknown label 'nowhere'"},
      {"x:\nx:", "line 2: label 'x' defined twice"},
      {"push.e 40000", "line 1: immediate 40000 does not fit 16 bits"},
      {"push.d", "line 1: 'push' needs 1 operand(s)"},
      {"push 1", "line 1: 'push' needs a type"},
      {"push.s hi", "line 1: string operand must be quoted"},
      {"push.s \"open", "line 1: unterminated string"},
      {"push.s \"\\q\"", "line 1: unknown escape \\q"},
      {"push.i 4294967296", "line 1: bad 32-bit value '4294967296'"},
      {"push.v hp", "line 1: variable reference 'hp' needs scope.name"},
      {"push.v nowhere.hp", "line 1: unknown scope 'nowhere'"},
      {"push.v self.hp", "line 1: unknown variable 'hp'"},
      {"pop.d.v self.#1", "line 1: type cannot carry a variable reference"},
      {"call.i show 1", "line 1: unknown function 'show'"},
      {"set.d.d about", "line 1: unknown comparison 'about'"},
      {"add.d.d extra", "line 1: bad number 'extra'"},
      {"push.i.d.v 1", "line 1: at most two type suffixes"},
      {"push.i 1 2", "line 1: unexpected operand '2'"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const AsmProgram p = Assemble(r.text, options);
    EXPECT_FALSE(p.ok());
    EXPECT_EQ(p.error, r.expected);
  }
}

// Reads a little-endian word. The bounds check comes first because a short image would otherwise
// be read past its end; a failed check leaves this helper and not the calling test.
void ExpectU32(const std::vector<uint8_t>& image, size_t at, uint32_t expected) {
  ASSERT_LE(at + 4, image.size());
  // The top byte is cast before the shift, since as an int a byte of 0x80 or more would run into
  // the sign bit. The 0x9C of a ret word is such a byte.
  const uint32_t v = image[at] | image[at + 1] << 8 | image[at + 2] << 16 | static_cast<uint32_t>(image[at + 3]) << 24;
  EXPECT_EQ(v, expected) << "at " << at;
}

TEST(CodeChunkImage, Version15LayoutBytes) {
  test::CodeEntryDef f;
  f.name = "f";
  f.bytecode = {0x00, 0x00, 0x00, 0x9C};  // ret
  f.locals = 2;
  f.argWord = 1;
  test::CodeEntryDef g;
  // The parent is an index into the list passed below, so 0 is 'f'. 'g' brings neither a name nor
  // bytecode of its own and shares those of its parent.
  g.parent = 0;
  g.startOffset = 0;
  const test::CodeChunkImage c = test::BuildCodeChunk({f, g}, true);
  // 4 bytes unused, bytecode at 4, payload at 8 (count and two offsets), entries at 20 and 40,
  // the name at 60.
  const std::vector<uint8_t>& im = c.image;
  // 4 unused bytes, 4 of bytecode, 12 of payload, two entries of 20 and the name with its
  // terminator, 2: 62 in total.
  ASSERT_EQ(im.size(), 62u);
  EXPECT_EQ(c.payloadOffset, 8u);
  EXPECT_EQ(c.payloadSize, 12u);
  ExpectU32(im, 4, 0x9C000000);
  ExpectU32(im, 8, 2);
  ExpectU32(im, 12, 20);
  ExpectU32(im, 16, 40);
  ExpectU32(im, 20, 60);                       // name offset
  ExpectU32(im, 24, 4);                        // length
  // Two 16-bit values share this word, the locals in the low half and the argument word in the
  // high half, giving 0x00010002.
  ExpectU32(im, 28, 2 | 1 << 16);              // locals, argument word
  // The bytecode offset is relative to the field that holds it. The field is at 20 + 12 = 32 and
  // the bytecode at 4, so it stores -28.
  ExpectU32(im, 32, static_cast<uint32_t>(4 - (20 + 12)));
  ExpectU32(im, 36, 0);                        // start offset
  ExpectU32(im, 40, 0);                        // no name
  ExpectU32(im, 44, 4);                        // the parent's length
  // The field of 'g' lies at 52, so it takes -48 to reach the same bytecode at 4.
  ExpectU32(im, 52, static_cast<uint32_t>(4 - (40 + 12)));
  EXPECT_EQ(im[60], 'f');
  EXPECT_EQ(im[61], 0);
}

// In this layout an entry is just a name offset and a length, and the bytecode follows it
// directly. The entry at 12 is 8 bytes long, so the code runs from 20 to 28 and the name takes the
// last 2 of the 30 bytes.
TEST(CodeChunkImage, OldLayoutBytes) {
  test::CodeEntryDef f;
  f.name = "f";
  f.bytecode = {0x05, 0x00, 0x0F, 0x84, 0x00, 0x00, 0x00, 0x9C};
  const test::CodeChunkImage c = test::BuildCodeChunk({f}, false);
  const std::vector<uint8_t>& im = c.image;
  // 4 bytes unused, payload at 4 (count, offset), the entry at 12 with its bytecode at 20.
  ASSERT_EQ(im.size(), 30u);
  EXPECT_EQ(c.payloadOffset, 4u);
  ExpectU32(im, 4, 1);
  ExpectU32(im, 8, 12);
  ExpectU32(im, 12, 28);  // name offset
  ExpectU32(im, 16, 8);   // length
  ExpectU32(im, 20, 0x840F0005);
  ExpectU32(im, 24, 0x9C000000);
  EXPECT_EQ(im[28], 'f');
  // Reports where the code of each entry landed in the image, which in this layout is right behind
  // its header.
  EXPECT_EQ(c.bytecodeOffsets[0], 20u);
}

}  // namespace

}  // namespace assembler_test
