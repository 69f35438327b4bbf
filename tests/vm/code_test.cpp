// Code entries: both CODE layouts, functions sharing their parent's bytecode, the constructor
// flag, the code list and table, CodeExecute, and hostile chunks refused with a clear error.
#include "vm/code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/assembler.h"
#include "vm/errors.h"
#include "vm/vm_buffer.h"

namespace code_test {

namespace {

using test::BuildCodeChunk;
using test::CodeChunkImage;
using test::CodeEntryDef;

// Each word is copied in the host's byte order, four bytes apiece, so a list of five words gives
// 20 bytes. The tests count sizes and start offsets in bytes, not in words. An empty list gives an
// empty vector, because nothing is indexed outside the loop.
std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out(words.size() * 4);
  size_t i = 0;
  for (uint32_t w : words) {
    std::memcpy(&out[i], &w, 4);
    i += 4;
  }
  return out;
}

// The position counts from the start of the image, not of the payload, and nothing checks it: the
// four bytes from it on must lie inside the image. The copy goes through memcpy, so the position
// need not be aligned.
void Put32(std::vector<uint8_t>* image, uint64_t at, uint32_t v) { std::memcpy(image->data() + at, &v, 4); }

class CodeTest : public ::testing::Test {
 protected:
  // The code table, the loaded chunk and the execution switch are globals that outlive a test. The
  // chunk's bytecode pointers lead into an image that is a local of the test body, already
  // destroyed when this runs, so the chunk has to be dropped before the next test starts. This
  // also runs after a failed ASSERT, which leaves the body early.
  void TearDown() override {
    CodeClearTable();
    Code_Unload();
    g_CodeExecutionEnabled = true;
  }
  // The loaded entries point into the image's own bytes, so the CodeChunkImage must outlive every
  // use of the code. The layout flag has to be the one the image was built with.
  bool Load(const CodeChunkImage& c, bool newLayout, std::string* error = nullptr) {
    return Code_Load(c.image.data(), c.image.size(), c.payloadOffset, c.payloadSize, newLayout, error);
  }
};

TEST_F(CodeTest, Version15EntriesCarryCountsFlagsAndShareTheParentsBytecode) {
  CodeEntryDef parent;
  parent.name = "kxl_Script_outer";
  // Five words make a block of 20 bytes, the size both entries are expected to report.
  parent.bytecode = Bytes({0xC00F0000, 0xC00F0001, 0xC00F0002, 0xC00F0003, 0x9C000000});
  parent.locals = 3;
  // The low bits hold the argument count and the bits from 13 up the flags: 4 << 13 comes back as
  // kCodeFlagNoLocals, and the 2 below it as argc.
  parent.argWord = 2 | (4 << 13);  // two arguments, needs no locals object
  CodeEntryDef inner;
  inner.name = "inner";
  // The parent is named by its place in the list given to BuildCodeChunk. This entry gets no
  // bytecode of its own.
  inner.parent = 0;
  // The offset is in bytes: 12 is the fourth word of the parent's block, 0xC00F0003.
  inner.startOffset = 12;
  // The flag value 3 is two flags at once, 1 for kCodeFlagWantsArguments and 2 for
  // kCodeFlagLocalsNotOwned.
  inner.argWord = 1 | (3 << 13);
  CodeChunkImage c = BuildCodeChunk({parent, inner}, true);
  ASSERT_TRUE(Load(c, true));
  EXPECT_EQ(Code_EntryCount(), 2);

  CCode outer(0);
  CCode fn(1);
  ASSERT_NE(outer.code, nullptr);
  ASSERT_NE(fn.code, nullptr);
  EXPECT_STREQ(outer.name, "kxl_Script_outer");
  EXPECT_EQ(outer.code->code, c.image.data() + c.bytecodeOffsets[0]);
  EXPECT_EQ(outer.code->size, 20);
  EXPECT_EQ(outer.code->localsWord, 3);
  EXPECT_EQ(outer.code->argWord, 2 | (4 << 13));
  EXPECT_EQ(outer.locals, 3);
  EXPECT_EQ(outer.argc, 2);
  EXPECT_EQ(outer.flags, kCodeFlagNoLocals);
  EXPECT_EQ(outer.startOffset, 0);

  EXPECT_EQ(fn.code->code, outer.code->code);  // one bytecode block, two entry points
  // The size is that of the whole shared block, not of the 8 bytes left after the start offset.
  EXPECT_EQ(fn.code->size, 20);
  EXPECT_EQ(fn.startOffset, 12);
  EXPECT_EQ(fn.argc, 1);
  EXPECT_EQ(fn.flags, kCodeFlagWantsArguments | kCodeFlagLocalsNotOwned);
  EXPECT_EQ(fn.index, 1);
  EXPECT_STREQ(fn.source, "");
  // Both sides are char pointers, so this compares addresses: without debug data the two fields
  // hold the same pointer, not just equal text.
  EXPECT_EQ(fn.debugSource, fn.source);
  EXPECT_EQ(fn.lines, nullptr);
}

TEST_F(CodeTest, OldLayoutHasTheBytecodeAfterTheLengthAndNoCounts) {
  CodeEntryDef e;
  e.name = "old";
  e.bytecode = Bytes({0x84000005, 0x9C000000});
  CodeChunkImage c = BuildCodeChunk({e}, false);
  ASSERT_TRUE(Load(c, false));
  CCode code(0);
  ASSERT_NE(code.code, nullptr);
  // An old entry is two words, the name offset and the bytecode length, with the bytecode right
  // behind them. That puts it 8 bytes past the entry's start.
  EXPECT_EQ(code.code->code, c.image.data() + c.entryOffsets[0] + 8);
  EXPECT_EQ(code.code->size, 8);
  // The old layout stores neither word, so everything derived from them, from locals to flags,
  // must read as zero.
  EXPECT_EQ(code.code->localsWord, 0);
  EXPECT_EQ(code.code->argWord, 0);
  EXPECT_EQ(code.locals, 0);
  EXPECT_EQ(code.argc, 0);
  EXPECT_EQ(code.startOffset, 0);
  EXPECT_EQ(code.flags, 0);
  EXPECT_STREQ(code.name, "old");
}

TEST_F(CodeTest, ConstructorFlagGoesToBit31AndTheIndexKeepsTheRest) {
  CodeEntryDef a;
  a.bytecode = Bytes({0x9C000000});
  // The copy is taken before the argument word is set, so only entry 1 carries a flag of its own.
  // The test can then see that flag joined with the constructor flag.
  CodeEntryDef b = a;
  b.argWord = 1 << 13;
  CodeChunkImage c = BuildCodeChunk({a, b}, true);
  ASSERT_TRUE(Load(c, true));
  // 0x80000001 is bit 31 plus index 1. The constructor flag comes from the index passed in, while
  // the other flag comes from the entry.
  CCode code(static_cast<int32_t>(0x80000001u));
  EXPECT_EQ(code.index, 1);
  EXPECT_EQ(code.flags, kCodeFlagConstructor | kCodeFlagWantsArguments);
  EXPECT_EQ(code.name, nullptr);  // name offset 0
  ASSERT_NE(code.code, nullptr);
}

TEST_F(CodeTest, IndexBeyondTheChunkOrNoChunkGivesCodeWithoutBytecode) {
  {
    // No chunk is loaded yet, so even a plausible index finds nothing.
    CCode none(3);
    EXPECT_EQ(none.code, nullptr);
    EXPECT_EQ(none.name, nullptr);
  }
  CodeEntryDef e;
  e.bytecode = Bytes({0x9C000000});
  CodeChunkImage c = BuildCodeChunk({e}, true);
  ASSERT_TRUE(Load(c, true));
  // The chunk has one entry, so 1 is the first index past its end. The object still keeps the
  // index it was asked for.
  CCode beyond(1);
  EXPECT_EQ(beyond.code, nullptr);
  EXPECT_EQ(beyond.index, 1);
  RValue result{};
  // The result is given a known value beforehand, so that a write by CodeExecute would show. Code
  // without bytecode counts as a success and leaves the result alone.
  result.kind = kKindReal;
  result.val = 4;
  EXPECT_TRUE(CodeExecute(nullptr, nullptr, &beyond, &result, false));
  EXPECT_DOUBLE_EQ(result.val, 4);  // nothing ran
}

TEST_F(CodeTest, CodeListHoldsEveryEntryNewestFirstAndDestructionUnlinks) {
  // The count is compared with its value at the start, so the test holds even if other code
  // entries are already listed.
  const int32_t before = g_CodeListCount;
  auto a = std::make_unique<CCode>(5);
  auto b = std::make_unique<CCode>(6);
  auto c = std::make_unique<CCode>(7);
  EXPECT_EQ(g_CodeListCount, before + 3);
  EXPECT_EQ(g_CodeList, c.get());
  EXPECT_EQ(c->next, b.get());
  EXPECT_EQ(b->next, a.get());
  // Removing b has to join its neighbours, so c's next must now lead to a.
  b.reset();  // from the middle
  EXPECT_EQ(g_CodeListCount, before + 2);
  EXPECT_EQ(c->next, a.get());
  c.reset();  // the head
  EXPECT_EQ(g_CodeList, a.get());
  {
    // An entry made with index -1 never joins the list: the count stays at the one entry left, a.
    CCode unlisted(-1);
    EXPECT_EQ(g_CodeListCount, before + 1);
  }
  a.reset();
  EXPECT_EQ(g_CodeListCount, before);
}

TEST_F(CodeTest, CodeTableSlotsNullWithoutChunkOrForIndexMinusOne) {
  // Even a slot without code uses up an id, so this call takes the table's first one, 0.
  EXPECT_EQ(CodeFindById(CodeCreate(0)), nullptr);  // no chunk recorded
  CodeEntryDef e;
  e.bytecode = Bytes({0x9C000000});
  CodeChunkImage c = BuildCodeChunk({e, e, e}, true);
  ASSERT_TRUE(Load(c, true));
  const int32_t withCode = CodeCreate(2);
  const int32_t empty = CodeCreate(-1);
  // With the three slots made above, these ten bring the table to 13, ids 0 to 12. That is why 12
  // is found below and 13 is not.
  for (int i = 0; i < 10; ++i) CodeCreate(0);  // grows past the first capacity
  ASSERT_NE(CodeFindById(withCode), nullptr);
  EXPECT_EQ(CodeFindById(withCode)->index, 2);
  EXPECT_EQ(CodeFindById(empty), nullptr);
  EXPECT_EQ(CodeFindById(-1), nullptr);
  EXPECT_EQ(CodeFindById(13), nullptr);
  EXPECT_NE(CodeFindById(12), nullptr);
  CodeClearTable();
  EXPECT_EQ(CodeFindById(withCode), nullptr);
}

TEST_F(CodeTest, ExecuteIsSkippedWhenExecutionIsOffAndClearsTheErrorFlagOtherwise) {
  test::AsmCode program;
  ASSERT_TRUE(program.Load("push.d 2.5\nconv.d.v\n")) << program.error();
  RValue result{};
  result.kind = kKindUndefined;
  g_CodeExecutionEnabled = false;
  // The flag is raised by hand, so that the skipped run can be seen to leave it and the real run
  // to clear it. TearDown doesn't reset it.
  g_ErrorRaised = true;
  EXPECT_TRUE(CodeExecuteOrReport(nullptr, nullptr, program.code(), &result, false));
  EXPECT_EQ(result.Kind(), kKindUndefined);
  EXPECT_TRUE(g_ErrorRaised);  // untouched: nothing ran

  g_CodeExecutionEnabled = true;
  // The program has no return: the 2.5 it leaves on the stack becomes the result.
  EXPECT_TRUE(CodeExecuteOrError(nullptr, nullptr, program.code(), &result, false));
  EXPECT_FALSE(g_ErrorRaised);
  EXPECT_EQ(result.Kind(), kKindReal);
  EXPECT_DOUBLE_EQ(result.val, 2.5);
}

// Each row damages one field of a well-formed two-entry chunk; the load must refuse the chunk
// with the row's message and record nothing.
TEST_F(CodeTest, HostileChunksAreRefusedWithAClearError) {
  // Entry a has 8 bytes of bytecode, which the start offset rows rely on: 8 is the first offset
  // past the end, and 2 falls inside the first word.
  CodeEntryDef a;
  a.name = "a";
  a.bytecode = Bytes({0xC00F0001, 0x9C000000});
  CodeEntryDef b;
  b.name = "b";
  b.bytecode = Bytes({0x9C000000});
  struct Row {
    const char* what;
    bool newLayout;
    std::function<void(CodeChunkImage*)> damage;
    std::string expected;
  };
  // In the payload, the count is at +0 and the entry offsets follow from +4. In a new entry, the
  // name offset is at +0, the length at +4, the bytecode's offset at +12 and the start offset at
  // +16. A length of 0xFFFFFFFC is -4 when read as signed.
  const Row rows[] = {
      {"count beyond the payload", true,
       [](CodeChunkImage* c) { Put32(&c->image, c->payloadOffset, 3); },
       "CODE: entry table runs past its chunk"},
      {"huge count", true,
       [](CodeChunkImage* c) { Put32(&c->image, c->payloadOffset, 0xFFFFFFFFu); },
       "CODE: entry table runs past its chunk"},
      {"payload past the image", true,
       [](CodeChunkImage* c) { c->payloadSize = c->image.size(); },
       "CODE: chunk lies outside the file"},
      {"entry offset past the image", true,
       [](CodeChunkImage* c) { Put32(&c->image, c->payloadOffset + 8, 0x7FFFFFF0u); },
       "CODE: entry lies outside the file (entry 1)"},
      {"entry offset zero", true,
       [](CodeChunkImage* c) { Put32(&c->image, c->payloadOffset + 4, 0); },
       "CODE: entry lies outside the file (entry 0)"},
      {"entry header cut by the end", true,
       [](CodeChunkImage* c) {
         // The entry starts inside the image but has only 10 bytes left, too few for a header
         // whose last field, the start offset, ends at byte 20.
         Put32(&c->image, c->payloadOffset + 8, static_cast<uint32_t>(c->image.size() - 10));
       },
       "CODE: entry lies outside the file (entry 1)"},
      {"name offset past the image", true,
       [](CodeChunkImage* c) { Put32(&c->image, c->entryOffsets[0], 0xFFFFFF00u); },
       "CODE: name lies outside the file (entry 0)"},
      {"name without a terminator", true,
       [](CodeChunkImage* c) {
         c->image.back() = 'x';  // the last name's NUL
       },
       "CODE: name lies outside the file (entry 1)"},
      {"bytecode before the image", true,
       [](CodeChunkImage* c) { Put32(&c->image, c->entryOffsets[1] + 12, 0x80000000u); },
       "CODE: bytecode lies outside the file (entry 1)"},
      {"bytecode length past the image", true,
       [](CodeChunkImage* c) { Put32(&c->image, c->entryOffsets[0] + 4, 0x10000u); },
       "CODE: bytecode lies outside the file (entry 0)"},
      {"negative length", true,
       [](CodeChunkImage* c) { Put32(&c->image, c->entryOffsets[0] + 4, 0xFFFFFFFCu); },
       "CODE: bytecode length is too large (entry 0)"},
      {"start offset past the bytecode", true,
       [](CodeChunkImage* c) { Put32(&c->image, c->entryOffsets[0] + 16, 8); },
       "CODE: start offset lies outside the bytecode (entry 0)"},
      {"start offset inside a word", true,
       [](CodeChunkImage* c) { Put32(&c->image, c->entryOffsets[0] + 16, 2); },
       "CODE: start offset lies outside the bytecode (entry 0)"},
      {"old layout: bytecode past the image", false,
       [](CodeChunkImage* c) { Put32(&c->image, c->entryOffsets[1] + 4, 0x1000u); },
       "CODE: bytecode lies outside the file (entry 1)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The image is built anew for each row, so that one row's damage can't reach the next.
    CodeChunkImage c = BuildCodeChunk({a, b}, r.newLayout);
    std::string error;
    // Loading the undamaged chunk first shows that the refusal comes from the damage alone. It
    // also leaves a chunk on record, so the checks below prove that a refused load drops the
    // earlier chunk too.
    ASSERT_TRUE(Load(c, r.newLayout, &error)) << error;  // the undamaged chunk loads
    r.damage(&c);
    EXPECT_FALSE(Load(c, r.newLayout, &error));
    EXPECT_EQ(error, r.expected);
    EXPECT_FALSE(Code_HasChunk());
    EXPECT_EQ(Code_EntryCount(), 0);
    CCode code(0);
    EXPECT_EQ(code.code, nullptr);
  }
}

}  // namespace

}  // namespace code_test
