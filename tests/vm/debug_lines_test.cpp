// Source lines for bytecode positions: the line-table search, line maps with "#line" directives
// and code-point positions, the source-line text and its 255-byte cut, and side files whose
// tables, offsets or texts run past the file (refused, never read outside it).
#include "vm/debug_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/capture_console.h"
#include "support/debug_side_file_writer.h"
#include "vm/vm_buffer.h"

namespace debug_lines_test {

namespace {

using test::DebugEntryDef;
using test::DebugSideFileDef;

// The little-endian words of a line table's pairs.
std::vector<uint8_t> Pairs(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  // Shifts put the low byte first whatever the host's byte order. The pair {20, 9} becomes 14 00
  // 00 00 09 00 00 00, the code offset before the source position.
  std::vector<uint8_t> b;
  for (const auto& [o, p] : pairs) {
    for (uint32_t v : {o, p}) {
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
  }
  return b;
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  // memcpy allows an unaligned 'at'; the caller must make sure that at + 4 stays within the
  // vector.
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

class DebugLinesTest : public ::testing::Test {
 protected:
  // The reader's state is process-wide, so without this clear the next test would start with this
  // one's side file and line maps.
  void TearDown() override { DebugLines_Clear(); }

  // Hands the written file's DBGI payload and SCPT table to the reader.
  bool Attach(const std::vector<uint8_t>& file, std::string* why) {
    const uint8_t* dbgi = nullptr;
    const uint8_t* scpt = nullptr;
    uint64_t dbgiSize = 0, scptSize = 0;
    // The walk skips the 8-byte file header, then steps from chunk to chunk: a 4-byte tag, a
    // 4-byte size, the payload. The loop condition guarantees a complete chunk header, which keeps
    // the subtraction below from going under zero.
    for (size_t at = 8; at + 8 <= file.size();) {
      // A chunk cut by the file's end keeps what is there.
      const uint32_t size =
          std::min<uint32_t>(U32At(file, at + 4), static_cast<uint32_t>(file.size() - at - 8));
      if (std::memcmp(file.data() + at, "DBGI", 4) == 0) {
        dbgi = file.data() + at + 8;
        dbgiSize = size;
      } else if (std::memcmp(file.data() + at, "SCPT", 4) == 0) {
        // The script table starts 4 bytes into the payload: 8 bytes of chunk header plus one
        // leading word make 12, and the size loses the same 4 bytes.
        scpt = file.data() + at + 12;
        scptSize = size - 4;
      }
      at += 8 + size;
    }
    // A chunk that was not found is passed as a null pointer with size 0.
    return DebugLines_SetSideFile(file.data(), file.size(), dbgi, dbgiSize, scpt, scptSize, why);
  }
};

TEST_F(DebugLinesTest, FindTakesTheLastPairAtOrBelowTheOffset) {
  const std::vector<uint8_t> bytes = Pairs({{4, 0}, {8, 5}, {20, 9}});
  const VMBuffer lines(bytes.data(), static_cast<int32_t>(bytes.size()), 0, 0);
  struct Case {
    int32_t offset;
    bool found;
    uint32_t position;
  };
  // Offsets 0 and 3 lie before the first pair and find nothing; 7 still belongs to the pair at 4,
  // and 5000 to the last one. The offset -1 must be compared as signed: read as unsigned it would
  // lie above 20 and take the last pair.
  const Case cases[] = {{0, false, 0}, {3, false, 0}, {4, true, 0},  {7, true, 0},
                        {8, true, 5},  {19, true, 5}, {20, true, 9}, {5000, true, 9},
                        {-1, false, 0}};
  for (const Case& c : cases) {
    DebugLinePair pair;
    EXPECT_EQ(DebugLineFind(&lines, c.offset, &pair), c.found) << c.offset;
    if (c.found) {
      EXPECT_EQ(pair.position, c.position) << c.offset;
    }
  }
  DebugLinePair pair;
  EXPECT_FALSE(DebugLineFind(nullptr, 8, &pair));
  // A table of an odd word count: its half pair is not read.
  const VMBuffer half(bytes.data(), 12, 0, 0);
  // Twelve bytes are the pair {4, 0} and the lone word 8. Offset 100 would reach an entry at 8 if
  // the half pair counted, so the answer 4 shows that it does not.
  ASSERT_TRUE(DebugLineFind(&half, 100, &pair));
  EXPECT_EQ(pair.offset, 4u);
}

TEST_F(DebugLinesTest, LinesAndScriptNamesFollowLineBreaksAndDirectives) {
  struct Case {
    const char* what;
    const char* text;
    uint32_t position;  // code points
    int32_t line;
    const char* script;
  };
  const Case cases[] = {
      {"first line", "a = 1;\nb = 2;\nc = 3;", 0, 1, ""},
      {"second line", "a = 1;\nb = 2;\nc = 3;", 7, 2, ""},
      {"third line", "a = 1;\nb = 2;\nc = 3;", 16, 3, ""},
      {"the end of the text", "a = 1;\nb = 2;", 13, -1, ""},
      {"past the end", "a = 1;\nb = 2;", 400, -1, ""},
      {"a directive names and renumbers", "x\n#line scr_named 10\ny\nz", 2, 10, "scr_named"},
      {"the line after it", "x\n#line scr_named 10\ny\nz", 21, 11, "scr_named"},
      {"before it", "x\n#line scr_named 10\ny\nz", 0, 1, ""},
      {"a directive at the top", "#line scr_top 10\nfirst();\n", 17, 11, "scr_top"},
      {"its own line", "#line scr_top 10\nfirst();\n", 3, 10, "scr_top"},
      {"no number: no directive", "x\n#line scr_named\ny", 18, 3, ""},
      {"positions count code points", "\xC3\xA9\xC3\xA9\nb", 3, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Line maps are kept by the text's place, which each case's text reuses: start afresh.
    DebugLines_Clear();
    const std::string text = c.text;
    const DebugLinePair pair{0, c.position};
    std::string script;
    EXPECT_EQ(DebugLineResolve(&pair, text.c_str(), &script), c.line);
    EXPECT_EQ(script, c.script);
  }
  EXPECT_EQ(DebugLineResolve(nullptr, "a\nb", nullptr), -1);
}

TEST_F(DebugLinesTest, SourceLineIsTheTextOfTheLineHoldingThePosition) {
  const std::string text = "first();\n  second(1);\nthird();";
  // The second line starts at position 9, after eight characters and the break, so 12 falls inside
  // "second". The result keeps the leading spaces and drops the break.
  const DebugLinePair inSecond{0, 12};
  EXPECT_STREQ(DebugSourceLine(&inSecond, text.c_str()), "  second(1);");
  const DebugLinePair atStart{0, 0};
  EXPECT_STREQ(DebugSourceLine(&atStart, text.c_str()), "first();");
  // A position past the end gives the last line here, whereas DebugLineResolve answers -1 for it.
  const DebugLinePair pastEnd{0, 999};
  EXPECT_STREQ(DebugSourceLine(&pastEnd, text.c_str()), "third();");
  EXPECT_STREQ(DebugSourceLine(nullptr, text.c_str()), "<unknown source line>");
  const std::string longLine = "x\n" + std::string(300, 'q') + "\ny";
  const DebugLinePair inLong{0, 5};
  EXPECT_EQ(std::string(DebugSourceLine(&inLong, longLine.c_str())), std::string(255, 'q'));
}

TEST_F(DebugLinesTest, SideFileGivesEachEntryItsTableAndSource) {
  DebugSideFileDef def;
  def.entries = {DebugEntryDef{.pairs = {{{0, 0}, {12, 7}}}, .source = "one();\ntwo();"},
                 DebugEntryDef{},
                 DebugEntryDef{.source = "only source"}};
  const std::vector<uint8_t> file = test::WriteDebugSideFile(def);
  std::string why;
  ASSERT_TRUE(Attach(file, &why)) << why;
  const uint8_t* pairs = nullptr;
  int32_t bytes = 0;
  ASSERT_TRUE(DebugLines_TableOf(0, &pairs, &bytes));
  EXPECT_EQ(bytes, 16);
  const VMBuffer lines(pairs, bytes, 0, 0);
  const DebugPosition p = DebugLines_Resolve(&lines, DebugLines_SourceOf(0), 12);
  EXPECT_EQ(p.line, 2);
  EXPECT_EQ(p.sourceLine, "two();");
  // Entries without pairs and indices outside the three entries have no table. A missing source
  // reads as an empty string, not as null.
  EXPECT_FALSE(DebugLines_TableOf(1, &pairs, &bytes));
  EXPECT_FALSE(DebugLines_TableOf(2, &pairs, &bytes));
  EXPECT_FALSE(DebugLines_TableOf(3, &pairs, &bytes));
  EXPECT_FALSE(DebugLines_TableOf(-1, &pairs, &bytes));
  EXPECT_STREQ(DebugLines_SourceOf(1), "");
  EXPECT_STREQ(DebugLines_SourceOf(2), "only source");
  EXPECT_STREQ(DebugLines_SourceOf(3), "");
  // Without a side file nothing resolves.
  DebugLines_Clear();
  EXPECT_FALSE(DebugLines_TableOf(0, &pairs, &bytes));
  EXPECT_STREQ(DebugLines_SourceOf(0), "");
  EXPECT_EQ(DebugLines_Resolve(nullptr, "", 0).line, -1);
}

TEST_F(DebugLinesTest, DamagedSideFilesAreRefusedOrLeftOutPieceByPiece) {
  DebugSideFileDef def;
  def.entries = {DebugEntryDef{.pairs = {{{0, 0}}}, .source = "a"},
                 DebugEntryDef{.pairs = {{{0, 0}}}, .source = "b"}};
  const std::vector<uint8_t> good = test::WriteDebugSideFile(def);
  // DBGI payload at 16: n, two indices, m, two table offsets; SCPT after it.
  const size_t dbgi = 16;
  // The word at 12 is the DBGI chunk's size, so 16 plus that size is where SCPT begins; its 8-byte
  // header and leading word add 12, as in Attach.
  const size_t scptTable = dbgi + U32At(good, 12) + 12;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    bool accepted;
    bool table0, table1;
    const char* source0;
    const char* console;
  };
  // Counts that do not fit refuse the file; a bad table or source costs just that piece, so table
  // 1 survives in each accepted case. 0x40000000 entries of 4 bytes are 2^32 bytes, which would
  // wrap to 0 in a 32-bit size check.
  const Case cases[] = {
      {"a code count past the chunk", dbgi, 0x40000000, false, false, false, "", ""},
      {"a table count past the chunk", dbgi + 12, 0x40000000, false, false, false, "", ""},
      {"a table offset past the file", dbgi + 16, 0xFFFFFF00, true, false, true, "a",
       "Debug file: line table 0 runs past the file, ignored\n"},
      {"a table longer than the file", U32At(good, dbgi + 16), 0x10000000, true, false, true, "a",
       "Debug file: line table 0 runs past the file, ignored\n"},
      {"a negative table index", dbgi + 4, 0xFFFFFFFF, true, false, true, "a", ""},
      {"a source word past the file", scptTable, 0xFFFFFFF0, true, true, true, "", ""},
      {"a text offset past the file", U32At(good, scptTable), 0xFFFFFFF0, true, true, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = good;
    std::memcpy(file.data() + c.at, &c.value, 4);
    test::ConsoleCapture console(g_pRuntimeConsole);
    std::string why;
    EXPECT_EQ(Attach(file, &why), c.accepted) << why;
    // The reason is filled in exactly when the file is refused.
    EXPECT_EQ(why.empty(), c.accepted);
    EXPECT_EQ(console.text, c.console);
    const uint8_t* pairs = nullptr;
    int32_t bytes = 0;
    EXPECT_EQ(DebugLines_TableOf(0, &pairs, &bytes), c.table0);
    EXPECT_EQ(DebugLines_TableOf(1, &pairs, &bytes), c.table1);
    EXPECT_STREQ(DebugLines_SourceOf(0), c.source0);
    // The reader was handed pointers into 'file', which dies at the end of this round, so it is
    // emptied first.
    DebugLines_Clear();
  }
  // A text that runs to the file's end without its NUL is refused.
  std::vector<uint8_t> cut = good;
  while (cut.back() != 'b') cut.pop_back();
  std::string why;
  // The cut removes the NUL after "b". The chunk it shortened still states its old size, which
  // Attach clamps to the bytes left, and the text of entry 0 stays readable.
  ASSERT_TRUE(Attach(cut, &why)) << why;
  EXPECT_STREQ(DebugLines_SourceOf(0), "a");
  EXPECT_STREQ(DebugLines_SourceOf(1), "");
}

}  // namespace

}  // namespace debug_lines_test
