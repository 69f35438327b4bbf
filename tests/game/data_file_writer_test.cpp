// Checks the test data-file writer against layouts worked out by hand: the container, every chunk
// it generates, the VARI and FUNC chains (walked here the way a loader walks them), the old code
// layout, and a cross-check of its CODE and STRG chunks with the interpreter's own readers.
#include "support/data_file_writer.h"

#include "support/assembler.h"
#include "vm/code.h"
#include "vm/instructions.h"
#include "vm/string_table.h"
#include "vm/vm_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace data_file_writer_test {

namespace {

using test::DataFileWriter;

// Bounds are the caller's concern here, so the tests first take an offset from the image or the
// layout and then add small fixed steps to it.
uint32_t U32(const std::vector<uint8_t>& img, size_t at) { return DataFileWriter::GetU32(img, at); }
// Reads the same word as signed, for fields where -1 or -10 is a legal value, such as a parent, a
// depth or a variable's type.
int32_t I32(const std::vector<uint8_t>& img, size_t at) { return static_cast<int32_t>(U32(img, at)); }
// The bits are copied with memcpy because a cast would convert the integer's value, and reading it
// through a float pointer would break the aliasing rules.
float F32(const std::vector<uint8_t>& img, size_t at) {
  const uint32_t bits = U32(img, at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The NUL-terminated text at a name offset; also checks the STRG length word before it.
std::string TextAt(const std::vector<uint8_t>& img, uint32_t offset) {
  // An absent name is stored as offset 0. It ends here with a marker text, so a comparison fails
  // readably, and offset - 4 below can't wrap around.
  if (offset < 4 || offset >= img.size()) return "<bad offset>";
  std::string s;
  // Also stops at the end of the image, so a text without its NUL can't run past the buffer.
  for (size_t i = offset; i < img.size() && img[i] != 0; ++i) s += static_cast<char>(img[i]);
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which gtest allows only
  // in void functions. The stored length leaves out the NUL.
  EXPECT_EQ(U32(img, offset - 4), s.size()) << "length word of \"" << s << "\"";
  return s;
}

// One chunk as found in the file. The payload is an absolute file offset just past the 8-byte
// header, and the size doesn't count that header.
struct Chunk {
  std::string tag;
  uint32_t payload;
  uint32_t size;
};

// Walks the container the way the header pass does; fails the test when it doesn't fit.
std::vector<Chunk> Walk(const std::vector<uint8_t>& img) {
  std::vector<Chunk> chunks;
  // The image must hold at least the 8 bytes of the outer header before Walk is called.
  EXPECT_EQ(std::string(img.begin(), img.begin() + 4), "FORM");
  // The outer size word leaves out its own tag and size, hence the 8.
  EXPECT_EQ(U32(img, 4), img.size() - 8);
  size_t at = 8;
  // Goes on while a whole header still fits. A chunk of size 0 still moves the position on by 8,
  // so the walk always gets nearer to the end.
  while (at + 8 <= img.size()) {
    const Chunk c{std::string(img.begin() + static_cast<long>(at), img.begin() + static_cast<long>(at) + 4),
                  static_cast<uint32_t>(at + 8), U32(img, at + 4)};
    chunks.push_back(c);
    at = c.payload + c.size;
  }
  // A size that is too large ends the loop beyond the file, and one that is too small leaves a
  // remainder or a false header. Either way the position is compared with the true end.
  EXPECT_EQ(at, img.size()) << "chunks must end exactly at the end of the file";
  return chunks;
}

// Each lookup walks the container again, so it repeats the fit checks too. The first chunk with
// the tag wins.
Chunk Find(const std::vector<uint8_t>& img, const std::string& tag) {
  for (const Chunk& c : Walk(img)) {
    if (c.tag == tag) return c;
  }
  ADD_FAILURE() << "no chunk " << tag;
  // The failure isn't fatal, so the test runs on with an empty tag, payload 0 and size 0.
  return {};
}

// ---- Container ----

TEST(DataFileWriter, ContainerHoldsEveryChunkInLoaderOrder) {
  // Nothing is added to the writer, so the content comes from its defaults alone.
  DataFileWriter w;
  const std::vector<uint8_t> img = w.Build();
  ASSERT_FALSE(img.empty()) << w.error();
  const std::vector<std::string> expected = {
      "GEN8", "OPTN", "LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH", "SCPT",
      "GLOB", "SHDR", "FONT", "TMLN", "OBJT", "ACRV", "SEQN", "TAGS", "ROOM", "TPAG",
      "TGIN", "CODE", "VARI", "FUNC", "STRG", "TXTR", "AUDO", "EMBI", "FEDS", "KXEN"};
  const std::vector<Chunk> chunks = Walk(img);
  // Fatal, because the loop below uses one index for both lists.
  ASSERT_EQ(chunks.size(), expected.size());
  // These chunks have content even in an empty project, if only a count word. The others are
  // written as a bare header with size 0.
  const std::set<std::string> generated = {"GEN8", "OPTN", "LANG", "SCPT", "GLOB", "TMLN",
                                           "OBJT", "CODE", "VARI", "FUNC", "STRG"};
  for (size_t i = 0; i < chunks.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(chunks[i].tag, expected[i]);
    // Compares two truth values, so it fails both when a generated chunk is empty and when any
    // other chunk isn't.
    EXPECT_EQ(chunks[i].size == 0, generated.count(expected[i]) == 0) << "only chunks with content have a size";
    EXPECT_EQ(w.layout().chunks.at(expected[i]).payloadOffset, chunks[i].payload);
  }
}

// A raw chunk with a known tag supplies that chunk's payload, one with an unknown tag goes after
// the standard chunks, and an omitted chunk leaves no header behind.
TEST(DataFileWriter, RawChunksReplaceAppendAndOmit) {
  DataFileWriter w;
  w.SetRawChunk("ABCD", {1, 2, 3});
  w.SetRawChunk("SOND", {9, 9, 9, 9});
  w.OmitChunk("GEN8");
  const std::vector<uint8_t> img = w.Build();
  const std::vector<Chunk> chunks = Walk(img);
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.front().tag, "OPTN");
  EXPECT_EQ(chunks.back().tag, "ABCD");
  // The size stays 3 and isn't rounded up to a word. Walk also proves that no padding follows,
  // since the chunk must end with the file.
  EXPECT_EQ(chunks.back().size, 3u);
  EXPECT_EQ(img.back(), 3);
  const Chunk sond = Find(img, "SOND");
  EXPECT_EQ(sond.size, 4u);
  // Four equal bytes give the same word in either byte order, so only the position and the content
  // matter.
  EXPECT_EQ(U32(img, sond.payload), 0x09090909u);
}

TEST(DataFileWriter, BadChunkTagIsRefused) {
  DataFileWriter w;
  // A tag takes exactly four bytes in the header. With seven letters Build returns an empty image,
  // and the error text names the tag.
  w.SetRawChunk("TOOLONG", {});
  EXPECT_TRUE(w.Build().empty());
  EXPECT_NE(w.error().find("TOOLONG"), std::string::npos);
}

// ---- GEN8 ----

TEST(DataFileWriter, Gen8DefaultHeader) {
  DataFileWriter w;
  w.gen8().gameId = 77;
  w.gen8().roomOrder = {2, 0};
  const std::vector<uint8_t> img = w.Build();
  const Chunk g = Find(img, "GEN8");
  // 128 fixed bytes, the room order (count + 2), 40 uninterpreted bytes, the game speed.
  EXPECT_EQ(g.size, 128u + 12u + 40u + 4u);
  const uint32_t p = g.payload;
  EXPECT_EQ(img[p], 1) << "debugging disabled, or the runner waits for a debugger";
  EXPECT_EQ(img[p + 1], 15);
  EXPECT_EQ(U32(img, p + 8), 0u) << "no configuration name";
  EXPECT_EQ(U32(img, p + 12), 100000u);
  EXPECT_EQ(U32(img, p + 20), 77u);
  EXPECT_EQ(TextAt(img, U32(img, p + 40)), "test_game");
  EXPECT_EQ(I32(img, p + 44), 2);
  EXPECT_EQ(U32(img, p + 60), 800u);
  EXPECT_EQ(U32(img, p + 64), 480u);
  EXPECT_EQ(TextAt(img, U32(img, p + 100)), "Test Game");
  EXPECT_EQ(U32(img, p + 124), 6502u);
  // The room order is a count followed by the ids in the order given: 2 at 128, then 2 and 0 at
  // 132 and 136.
  EXPECT_EQ(U32(img, p + 128), 2u);
  EXPECT_EQ(U32(img, p + 132), 2u);
  EXPECT_EQ(U32(img, p + 136), 0u);
  // The room order ends at 128 + 4 + 2 * 4 = 140. After the 40 further bytes the speed sits at
  // 180, the last word of the 184-byte payload.
  EXPECT_EQ(F32(img, p + 140 + 40), 60.0f);
}

TEST(DataFileWriter, Gen8RoomOrderMovesWithVersion) {
  // For each version, countAt is the payload offset of the room count, and gameSpeed tells whether
  // the 44-byte tail follows the room ids.
  struct Row {
    int version;
    uint32_t countAt;
    bool gameSpeed;
  };
  const Row rows[] = {{7, 44, false},  {8, 100, false},  {9, 100, false}, {10, 104, false},
                      {11, 112, false}, {12, 120, false}, {13, 124, false}, {14, 128, true},
                      {17, 128, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.version);
    DataFileWriter w;
    w.gen8().bytecodeVersion = static_cast<uint8_t>(r.version);
    w.gen8().roomOrder = {5, 3, 4};
    w.gen8().gameSpeed = 30.0f;
    const std::vector<uint8_t> img = w.Build();
    const Chunk g = Find(img, "GEN8");
    EXPECT_EQ(U32(img, g.payload + r.countAt), 3u);
    EXPECT_EQ(U32(img, g.payload + r.countAt + 4), 5u);
    EXPECT_EQ(U32(img, g.payload + r.countAt + 12), 4u);
    // The count and three ids take 16 bytes, and the tail is 40 bytes plus the 4-byte speed. For
    // version 14 that gives 128 + 16 + 44 = 188, with the speed at 184.
    const uint32_t end = r.countAt + 16 + (r.gameSpeed ? 44 : 0);
    EXPECT_EQ(g.size, end);
    if (r.gameSpeed) {
      EXPECT_EQ(F32(img, g.payload + end - 4), 30.0f);
    }
    // The version 7 payload is only 44 + 16 = 60 bytes long, so offset 60 would already lie in the
    // next chunk.
    if (r.version >= 8) {
      EXPECT_EQ(U32(img, g.payload + 60), 800u);
    }
  }
}

TEST(DataFileWriter, Gen8WithoutNewBehaviourHasNoGameSpeed) {
  DataFileWriter w;
  // The bytecode version stays at its default of 15, so the project version alone takes the tail
  // away. What remains is 128 fixed bytes and a room count of 0, 132 in all.
  w.gen8().projectVersion = 1;
  const std::vector<uint8_t> img = w.Build();
  EXPECT_EQ(Find(img, "GEN8").size, 132u);
}

// ---- OPTN and LANG ----

TEST(DataFileWriter, OptnNewerLayout) {
  DataFileWriter w;
  w.optn().flags = 0x30000005u;
  w.optn().windowColour = 0x00123456;
  // Covers a full pair, one without a name and one without a value. A missing half is written as
  // offset 0, and its pair keeps its place in the list.
  w.optn().constants = {{"@@SleepMargin", "10"}, {std::nullopt, "x"}, {"VersionMajor", std::nullopt}};
  const std::vector<uint8_t> img = w.Build();
  const Chunk o = Find(img, "OPTN");
  const uint32_t p = o.payload;
  // Only the sign of the first word is checked, not its value.
  EXPECT_LT(I32(img, p), 0);
  EXPECT_EQ(U32(img, p + 4), 2u);
  EXPECT_EQ(U32(img, p + 8), 0x30000005u);
  EXPECT_EQ(U32(img, p + 12), 0u);
  EXPECT_EQ(U32(img, p + 16), 100u);
  EXPECT_EQ(U32(img, p + 20), 0x00123456u);
  // The count is at 60 and the pairs start at 64, 8 bytes each. The third pair is therefore at 80,
  // and the chunk ends at 64 + 3 * 8 = 88.
  EXPECT_EQ(U32(img, p + 60), 3u);
  EXPECT_EQ(TextAt(img, U32(img, p + 64)), "@@SleepMargin");
  EXPECT_EQ(TextAt(img, U32(img, p + 68)), "10");
  EXPECT_EQ(U32(img, p + 72), 0u);
  EXPECT_EQ(TextAt(img, U32(img, p + 76)), "x");
  EXPECT_EQ(TextAt(img, U32(img, p + 80)), "VersionMajor");
  EXPECT_EQ(U32(img, p + 84), 0u);
  EXPECT_EQ(o.size, 88u);
}

TEST(DataFileWriter, OptnOlderLayoutOneWordPerOption) {
  DataFileWriter w;
  w.optn().oldLayout = true;
  // The older layout has no flags word: the options are spread over words of their own, which hold
  // 1 or 0.
  w.optn().flags = (1u << 0) | (1u << 15) | (1u << 21) | (1u << 23);
  w.optn().windowColour = 0xABCDEF;
  const std::vector<uint8_t> img = w.Build();
  const Chunk o = Find(img, "OPTN");
  const uint32_t p = o.payload;
  EXPECT_EQ(o.size, 144u);
  struct Row {
    uint32_t at;
    uint32_t value;
  };
  // Holds set and cleared options as well as plain values such as the colour at 32. Offset 140 is
  // the last word of the 144-byte payload.
  const Row rows[] = {{0, 1}, {4, 0}, {16, 0}, {20, 100}, {32, 0xABCDEF}, {60, 0},
                      {88, 1}, {128, 1}, {136, 1}, {112, 1}, {140, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.at);
    EXPECT_EQ(U32(img, p + r.at), r.value);
  }
}

TEST(DataFileWriter, LangTable) {
  DataFileWriter w;
  w.lang().entryNames = {"hello", "bye"};
  // German has one text for two entry names, to show what is written for the gap.
  w.lang().languages = {{"English", "GB", {"Hello", "Bye"}}, {"Deutsch", "DE", {"Hallo"}}};
  const std::vector<uint8_t> img = w.Build();
  const Chunk l = Find(img, "LANG");
  const uint32_t p = l.payload;
  EXPECT_EQ(I32(img, p + 4), 2);
  EXPECT_EQ(I32(img, p + 8), 2);
  EXPECT_EQ(TextAt(img, U32(img, p + 12)), "hello");
  EXPECT_EQ(TextAt(img, U32(img, p + 16)), "bye");
  // Three header words and two name offsets take 20 bytes. A language record has two name words
  // and one word per entry, here 16 bytes, so the second record starts at 36.
  const uint32_t second = p + 20 + 16;
  EXPECT_EQ(TextAt(img, U32(img, p + 20)), "English");
  EXPECT_EQ(TextAt(img, U32(img, p + 28)), "Hello");
  EXPECT_EQ(TextAt(img, U32(img, second)), "Deutsch");
  EXPECT_EQ(TextAt(img, U32(img, second + 4)), "DE");
  EXPECT_EQ(TextAt(img, U32(img, second + 8)), "Hallo");
  EXPECT_EQ(U32(img, second + 12), 0u) << "a missing translation is offset 0";
  EXPECT_EQ(l.size, 36u + 16u);
}

// ---- SCPT, GLOB, TMLN, OBJT ----

TEST(DataFileWriter, ScriptsAndGlobalInitLists) {
  DataFileWriter w;
  w.AddScript("scr_a", 4);
  // An empty slot still takes an index, so "Ctor" stays script 2. In the offset table the slot is
  // 0.
  w.AddEmptyScriptSlot();
  w.AddScript("Ctor", 7, true);
  w.AddGlobalInit(2);
  w.AddGlobalInit(0);
  const std::vector<uint8_t> img = w.Build();
  const Chunk s = Find(img, "SCPT");
  EXPECT_EQ(U32(img, s.payload), 3u);
  EXPECT_EQ(U32(img, s.payload + 8), 0u);
  const uint32_t a = U32(img, s.payload + 4);
  const uint32_t c = U32(img, s.payload + 12);
  // The records start right after the count and three offsets, 4 + 3 * 4 = 16 bytes.
  EXPECT_EQ(a, s.payload + 16);
  EXPECT_EQ(TextAt(img, U32(img, a)), "scr_a");
  EXPECT_EQ(U32(img, a + 4), 4u);
  EXPECT_EQ(TextAt(img, U32(img, c)), "Ctor");
  // The third argument of AddScript sets the top bit of the code index, so 7 becomes 0x80000007.
  EXPECT_EQ(U32(img, c + 4), 0x80000007u);
  const Chunk g = Find(img, "GLOB");
  EXPECT_EQ(g.size, 12u);
  EXPECT_EQ(U32(img, g.payload), 2u);
  // The list keeps the order of the calls, 2 before 0, and isn't sorted.
  EXPECT_EQ(U32(img, g.payload + 4), 2u);
  EXPECT_EQ(U32(img, g.payload + 8), 0u);
}

TEST(DataFileWriter, TimelineRecordsAndActionLists) {
  DataFileWriter w;
  w.AddEmptyTimelineSlot();
  // Each moment is a step and a code index: step 0 runs entry 3 and step 10 runs entry 5.
  w.AddTimeline({"tl", {{0, 3}, {10, 5}}});
  const std::vector<uint8_t> img = w.Build();
  const Chunk t = Find(img, "TMLN");
  EXPECT_EQ(U32(img, t.payload), 2u);
  EXPECT_EQ(U32(img, t.payload + 4), 0u);
  const uint32_t r = U32(img, t.payload + 8);
  EXPECT_EQ(TextAt(img, U32(img, r)), "tl");
  EXPECT_EQ(I32(img, r + 4), 2);
  const int32_t codes[] = {3, 5};
  const int32_t steps[] = {0, 10};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    // The moments are 8-byte pairs of a step and a list offset, starting at record + 8. For k = 1
    // the step is at 16 and the list offset at 20.
    EXPECT_EQ(I32(img, r + 8 + 8 * k), steps[k]);
    const uint32_t list = U32(img, r + 12 + 8 * k);
    EXPECT_EQ(U32(img, list), 1u) << "one action";
    // Two hops: the list holds a count and the action's offset, and the action holds the code
    // index at byte 32.
    EXPECT_EQ(I32(img, U32(img, list + 4) + 32), codes[k]);
  }
}

TEST(DataFileWriter, ObjectRecordPhysicsAndEvents) {
  struct Row {
    int version;
    uint32_t eventsAt;  // record offset of the event block with one physics point
    bool friction;
  };
  // One point takes 8 bytes, so the events start at 84 + 8 = 92 with friction and at 72 + 8 = 80
  // without. In version 5 there is no physics block, and they follow the word at 32 directly.
  const Row rows[] = {{15, 92, true}, {9, 92, true}, {8, 80, false}, {5, 36, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.version);
    DataFileWriter w;
    w.gen8().bytecodeVersion = static_cast<uint8_t>(r.version);
    w.AddEmptyObjectSlot();
    test::ObjectDef o;
    o.name = "obj_child";
    o.sprite = 4;
    o.solid = true;
    o.depth = -10;
    o.parent = 7;
    o.physics.uses = true;
    o.physics.friction = 0.75f;
    o.physics.points = {{1.5f, -2.0f}};
    // Each event is a type, a subtype and a code index. The two Step events are split by a
    // collision on purpose, so the writer has to group by type and still keep their order.
    o.events = {{3, 0, 11}, {4, 2, 12}, {3, 2, 13}};
    w.AddObject(o);
    const std::vector<uint8_t> img = w.Build();
    const Chunk c = Find(img, "OBJT");
    EXPECT_EQ(U32(img, c.payload), 2u);
    EXPECT_EQ(U32(img, c.payload + 4), 0u);
    const uint32_t rec = U32(img, c.payload + 8);
    EXPECT_EQ(TextAt(img, U32(img, rec)), "obj_child");
    EXPECT_EQ(I32(img, rec + 4), 4);
    EXPECT_EQ(U32(img, rec + 8), 1u);
    EXPECT_EQ(U32(img, rec + 16), 1u);
    EXPECT_EQ(I32(img, rec + 20), -10);
    EXPECT_EQ(I32(img, rec + 28), 7);
    // Nothing above sets this field, so the default of -1 is expected.
    EXPECT_EQ(I32(img, rec + 32), -1);
    // Version 5 has no physics fields, so these offsets would read the event block instead.
    if (r.version >= 6) {
      EXPECT_EQ(U32(img, rec + 36), 1u);
      EXPECT_EQ(I32(img, rec + 68), 1);
      const uint32_t points = r.friction ? 84 : 72;
      if (r.friction) {
        EXPECT_EQ(F32(img, rec + 72), 0.75f);
      }
      EXPECT_EQ(F32(img, rec + points), 1.5f);
      EXPECT_EQ(F32(img, rec + points + 4), -2.0f);
    }
    const uint32_t block = rec + r.eventsAt;
    // Fatal, because the reads below index into this table by event type.
    ASSERT_EQ(U32(img, block), 15u) << "one list per event type 0..14";
    // Step (type 3): two entries in the order given, subtypes 0 and 2.
    const uint32_t step = U32(img, block + 4 + 4 * 3);
    ASSERT_EQ(U32(img, step), 2u);
    const uint32_t e0 = U32(img, step + 4);
    const uint32_t e1 = U32(img, step + 8);
    EXPECT_EQ(U32(img, e0), 0u);
    EXPECT_EQ(U32(img, e0 + 4), 1u);
    // An event entry is the subtype, the action count and the action's offset. The code index is
    // again at byte 32 of the action.
    EXPECT_EQ(I32(img, U32(img, e0 + 8) + 32), 11);
    EXPECT_EQ(U32(img, e1), 2u);
    EXPECT_EQ(I32(img, U32(img, e1 + 8) + 32), 13);
    const uint32_t collision = U32(img, block + 4 + 4 * 4);
    ASSERT_EQ(U32(img, collision), 1u);
    EXPECT_EQ(U32(img, U32(img, collision + 4)), 2u);
    // A type without events still has a valid offset, which leads to a list with count 0. It isn't
    // marked by offset 0 as an empty object slot is.
    EXPECT_EQ(U32(img, U32(img, block + 4)), 0u) << "no Create events";
  }
}

// ---- Code, VARI and FUNC ----

constexpr const char* kChainProgram = R"(
  push.v self.hp
  pop.v.v self.hp
  pushglobal.v global.score
  pushlocal.v local.n
  call.i helper 1
  push.v 3.hp
  call.i helper 1
  pushbuiltin.v builtin.room
  popz.v
  push.s "hi"
  ret.v
)";

// Visits the chain of one VARI or FUNC entry as the loader does and returns the addresses of the
// words it would patch.
std::vector<uint32_t> FollowChain(const std::vector<uint8_t>& img, uint32_t first, uint32_t count,
                                  uint32_t patchDelta, uint32_t distanceBits) {
  // Starting at first, each link word gives the distance from the current occurrence to the next.
  // The link lies patchDelta bytes into an occurrence: 4 for the operand behind an instruction
  // word, 0 when the address is that of the link word itself.
  std::vector<uint32_t> words;
  uint32_t at = first;
  // The count ends the walk, not a special link value. The last link is read too, but the address
  // worked out from it is never used.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t word = U32(img, at + patchDelta);
    words.push_back(at + patchDelta);
    int64_t distance = word;
    // Narrow links share their word with flags, so those are masked off and the rest is
    // sign-extended. With 28 bits, 0x0FFFFFFF has bit 27 set and becomes -1. A full word needs its
    // own branch, as shifting a 32-bit value by 32 is undefined.
    if (distanceBits < 32) {
      distance = word & ((1u << distanceBits) - 1);
      if (distance & (int64_t{1} << (distanceBits - 1))) distance -= int64_t{1} << distanceBits;
    } else {
      distance = static_cast<int32_t>(word);
    }
    at = static_cast<uint32_t>(at + distance);
  }
  return words;
}

TEST(DataFileWriter, Version15ChainsReachEveryReference) {
  DataFileWriter w;
  const int32_t code = w.AddCode("gml_Object_o_Step_0", kChainProgram);
  ASSERT_EQ(code, 0) << w.error();
  const std::vector<uint8_t> img = w.Build();
  ASSERT_FALSE(img.empty()) << w.error();
  const uint32_t blob = w.layout().bytecodeOffsets[0];
  EXPECT_EQ(blob % 4, 0u) << "bytecode words land on 4-byte boundaries";

  // The same text assembled on its own names every reference word.
  test::AsmOptions plain;
  // All ids are 0 because this second assembly serves only to give the reference positions and the
  // flag bits, which don't depend on the ids.
  plain.variableId = [](int32_t, const std::string&) { return 0; };
  plain.functionId = [](const std::string&) { return 0; };
  const test::AsmProgram program = test::Assemble(kChainProgram, plain);
  ASSERT_TRUE(program.ok()) << program.error;

  const Chunk v = Find(img, "VARI");
  EXPECT_EQ(U32(img, v.payload), 1u) << "globals";
  EXPECT_EQ(U32(img, v.payload + 4), 1u) << "instance names (hp)";
  EXPECT_EQ(U32(img, v.payload + 8), 1u) << "largest locals count";
  // Three header words, then five entries of 20 bytes each.
  ASSERT_EQ(v.size, 12u + 5u * 20u);
  struct Expected {
    const char* name;
    int32_t type;
    int32_t id;
    uint32_t count;
  };
  // In order of first use. The push and the pop of self.hp share one entry with count 2, while
  // 3.hp gets its own because its type differs, though its id is also 0.
  const Expected rows[] = {{"hp", -1, 0, 2}, {"score", -5, 0, 1}, {"n", -7, 0, 1}, {"hp", 3, 0, 1}, {"room", -6, -6, 1}};
  std::set<uint32_t> patched;
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(rows[i].name);
    const uint32_t e = v.payload + 12 + 20 * static_cast<uint32_t>(i);
    EXPECT_EQ(TextAt(img, U32(img, e)), rows[i].name);
    EXPECT_EQ(I32(img, e + 4), rows[i].type);
    EXPECT_EQ(I32(img, e + 8), rows[i].id);
    EXPECT_EQ(U32(img, e + 12), rows[i].count);
    // VARI addresses point at the instruction word, so the link is 4 bytes further on, in the low
    // 28 bits of the operand.
    for (uint32_t word : FollowChain(img, U32(img, e + 16), rows[i].count, 4, 28)) {
      // The insert fails when the word is already in the set, which would mean that two chains
      // claim the same operand.
      EXPECT_TRUE(patched.insert(word).second) << "a word in two chains";
      // Above the distance the operand keeps the reference's flags.
      const uint32_t original = U32(program.bytes, word - blob);
      EXPECT_EQ(U32(img, word) & 0xF0000000u, original & 0xF0000000u);
    }
  }
  std::set<uint32_t> expectedVars;
  std::set<uint32_t> expectedFuncs;
  for (const test::AsmReference& r : program.references) {
    (r.kind == test::AsmRefKind::kVariable ? expectedVars : expectedFuncs).insert(blob + r.operandOffset);
  }
  // Equal sets show both that no variable reference was missed and that no other word was linked.
  EXPECT_EQ(patched, expectedVars);

  const Chunk f = Find(img, "FUNC");
  ASSERT_EQ(U32(img, f.payload), 1u);
  EXPECT_EQ(TextAt(img, U32(img, f.payload + 4)), "helper");
  EXPECT_EQ(U32(img, f.payload + 8), 2u);
  // FUNC addresses point at the operand itself and the link fills the whole word, hence delta 0
  // and 32 bits.
  const std::vector<uint32_t> calls = FollowChain(img, U32(img, f.payload + 12), 2, 0, 32);
  EXPECT_EQ(std::set<uint32_t>(calls.begin(), calls.end()), expectedFuncs);
  // The local-names table: one table for the one entry with a local.
  const uint32_t names = f.payload + 16;
  EXPECT_EQ(U32(img, names), 1u);
  EXPECT_EQ(U32(img, names + 4), 1u);
  EXPECT_EQ(TextAt(img, U32(img, names + 8)), "gml_Object_o_Step_0");
  EXPECT_EQ(U32(img, names + 12), 0u);
  EXPECT_EQ(TextAt(img, U32(img, names + 16)), "n");
  EXPECT_EQ(f.size, 36u);
}

TEST(DataFileWriter, LocalNamesTableCanBeLeftOut) {
  DataFileWriter w;
  w.SetWriteLocalNames(false);
  // The code has a local, so a names table would be due. It calls no function, which leaves a
  // count of 0 as the only word.
  ASSERT_GE(w.AddCode("c", "pushlocal.v local.i\npopz.v\nexit.i"), 0) << w.error();
  const std::vector<uint8_t> img = w.Build();
  EXPECT_EQ(Find(img, "FUNC").size, 4u) << "the count word only";
}

TEST(DataFileWriter, LocalsOfDifferentEntriesGetEntriesOfTheirOwn) {
  DataFileWriter w;
  ASSERT_GE(w.AddCode("a", "pushlocal.v local.i\npopz.v\npushlocal.v local.j\npopz.v\nexit.i"), 0);
  ASSERT_GE(w.AddCode("b", "pushlocal.v local.j\npopz.v\nexit.i"), 0);
  const std::vector<uint8_t> img = w.Build();
  const Chunk v = Find(img, "VARI");
  // The header has the largest number of locals in any one entry, 2, not the sum of 3.
  EXPECT_EQ(U32(img, v.payload + 8), 2u) << "entry a has two locals";
  // The entries are i and j of a, then j of b. The two j aren't merged, because the same name has
  // a different slot in each code entry.
  ASSERT_EQ(v.size, 12u + 3u * 20u);
  const uint32_t third = v.payload + 12 + 40;
  EXPECT_EQ(TextAt(img, U32(img, third)), "j");
  EXPECT_EQ(I32(img, third + 8), 0) << "j is slot 0 in entry b";
  EXPECT_EQ(I32(img, v.payload + 12 + 20 + 8), 1) << "j is slot 1 in entry a";
}

TEST(DataFileWriter, CodeChunkReadsBackThroughTheCodeTable) {
  DataFileWriter w;
  // The packed word has the argument count in the low 13 bits and the flags above, so 3 | (2 <<
  // 13) reads back as argc 3 and flags 2. The 4 is the locals count, given outright since the text
  // uses no locals.
  const int32_t outer = w.AddCode("outer", "push.i 1\npopz.i\nfn:\npush.i 2\nret.i", 3 | (2 << 13), 4);
  ASSERT_GE(outer, 0) << w.error();
  const int32_t inner = w.AddNestedCode("inner", outer, "fn", 1);
  ASSERT_GE(inner, 0) << w.error();
  const std::vector<uint8_t> img = w.Build();
  const Chunk c = Find(img, "CODE");
  std::string error;
  ASSERT_TRUE(Code_Load(img.data(), img.size(), c.payload, c.size, true, &error)) << error;
  {
    // The inner block ends both objects before Code_Unload drops the table they were made from.
    CCode a(outer);
    CCode b(inner);
    ASSERT_NE(a.code, nullptr);
    ASSERT_NE(b.code, nullptr);
    EXPECT_STREQ(a.name, "outer");
    EXPECT_STREQ(b.name, "inner");
    // The code pointer leads straight into the image and isn't a copy, so the image has to outlive
    // the loaded table.
    EXPECT_EQ(a.code->code, img.data() + w.layout().bytecodeOffsets[0]);
    EXPECT_EQ(b.code->code, a.code->code) << "a nested entry shares its parent's bytecode";
    EXPECT_EQ(a.code->size, 24);
    EXPECT_EQ(a.locals, 4);
    EXPECT_EQ(a.argc, 3);
    EXPECT_EQ(a.flags, 2);
    // The label comes after push.i with its operand, 8 bytes, and popz.i, 4 bytes. The second half
    // is 12 bytes as well, which gives the size of 24.
    EXPECT_EQ(b.startOffset, 12);
    EXPECT_EQ(b.argc, 1);
  }
  Code_Unload();
}

TEST(DataFileWriter, StringConstantsShareOneTable) {
  DataFileWriter w;
  ASSERT_GE(w.AddCode("a", "push.s \"a\"\npush.s \"b\"\nexit.i"), 0);
  ASSERT_GE(w.AddCode("b", "push.s \"b\"\npush.s \"c\"\nexit.i"), 0);
  const std::vector<uint8_t> img = w.Build();
  const auto& offsets = w.layout().bytecodeOffsets;
  // Each push.s is an instruction word and an operand, 8 bytes, so the two operands of an entry
  // are at 4 and 12.
  const uint32_t operands[] = {offsets[0] + 4, offsets[0] + 12, offsets[1] + 4, offsets[1] + 12};
  const char* texts[] = {"a", "b", "b", "c"};
  const Chunk s = Find(img, "STRG");
  const std::vector<uint32_t>& records = w.layout().stringRecordOffsets;
  std::vector<uint32_t> strgTable(U32(img, s.payload));
  for (size_t i = 0; i < strgTable.size(); ++i) strgTable[i] = U32(img, s.payload + 4 + 4 * i);
  EXPECT_EQ(strgTable, records);
  GameFile_SetStringTable(img.data(), records.data(), static_cast<int32_t>(records.size()));
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(texts[k]);
    const auto index = static_cast<int32_t>(U32(img, operands[k]));
    // "b" is used by both code entries and must give the same index each time.
    EXPECT_EQ(index, w.StringIndex(texts[k]));
    int32_t length = 0;
    const char* text = GameFile_GetString(index, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, texts[k]);
    EXPECT_EQ(length, 1);
  }
  // The image and the record list go away when the test ends, so the reader's table is reset and
  // can't lead later tests to them.
  GameFile_SetStringTable(nullptr, nullptr, 0);
}

TEST(DataFileWriter, OldLayoutCodeAndChains) {
  DataFileWriter w;
  w.gen8().bytecodeVersion = 14;
  // The instructions start at 0, 8, 20, 24, 28, 36 and 44, because push.d carries an 8-byte
  // operand. With the final ret the code is 48 bytes long.
  const char* text = "push.v self.hp\npush.d 1\nset.v.d le\nbf end\ncall.i f 0\npush.v self.hp\nend:\nret.v";
  ASSERT_GE(w.AddCode("old", text), 0) << w.error();
  const std::vector<uint8_t> img = w.Build();
  ASSERT_FALSE(img.empty()) << w.error();
  const Chunk c = Find(img, "CODE");
  const uint32_t entry = U32(img, c.payload + 4);
  EXPECT_EQ(TextAt(img, U32(img, entry)), "old");
  EXPECT_EQ(U32(img, entry + 4), 48u);
  // In this layout the bytecode follows its entry directly, after the name and length words.
  const uint32_t code = entry + 8;
  EXPECT_EQ(code, w.layout().bytecodeOffsets[0]);
  // push 0xC0 stays, the comparison 0x15 (kind 2) becomes 0x12, bf 0xB8 -> 0xB9, call 0xD9 ->
  // 0xDA, ret 0x9C -> 0x9D; everything below the opcode byte is unchanged.
  struct Row {
    uint32_t at;
    uint8_t opcode;
  };
  const Row rows[] = {{0, 0xC0}, {8, 0xC0}, {20, 0x12}, {24, 0xB9}, {28, 0xDA}, {36, 0xC0}, {44, 0x9D}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.at);
    // The opcode is the top byte of the instruction word, which is the fourth byte in the
    // little-endian file.
    EXPECT_EQ(img[code + r.at + 3], r.opcode);
  }
  // VARI: 12-byte entries, no header; the link in the low 29 bits of the operand.
  const Chunk v = Find(img, "VARI");
  ASSERT_EQ(v.size, 12u);
  EXPECT_EQ(TextAt(img, U32(img, v.payload)), "hp");
  EXPECT_EQ(U32(img, v.payload + 4), 2u);
  EXPECT_EQ(U32(img, v.payload + 8), code);
  // Both uses of hp form one chain. The first link, in the operand at code + 4, is the distance 36
  // to the second push; here it has 29 bits, not 28.
  const std::vector<uint32_t> words = FollowChain(img, code, 2, 4, 29);
  EXPECT_EQ(words, (std::vector<uint32_t>{code + 4, code + 36 + 4}));
  // FUNC: 12-byte entries, no count; the occurrence is the instruction word.
  const Chunk f = Find(img, "FUNC");
  ASSERT_EQ(f.size, 12u);
  EXPECT_EQ(TextAt(img, U32(img, f.payload)), "f");
  // Here the address is that of the call instruction at 28, not of its operand at 32 as in the
  // newer layout.
  EXPECT_EQ(U32(img, f.payload + 8), code + 28);
}

TEST(DataFileWriter, CodeErrorsAreReported) {
  DataFileWriter w;
  // The first line is valid, so the error has to count lines to name the second one.
  EXPECT_EQ(w.AddCode("bad", "push.v self.x\nnosuch.i"), -1);
  EXPECT_NE(w.error().find("line 2"), std::string::npos) << w.error();

  DataFileWriter old;
  old.gen8().bytecodeVersion = 14;
  // AddCode succeeds although the version is already 14. The opcode is refused only in Build, so
  // callers have to check both results.
  ASSERT_GE(old.AddCode("z", "push.i 1\npopz.i\nexit.i"), 0);
  EXPECT_TRUE(old.Build().empty()) << "popz has no form in the old instruction set";
  EXPECT_NE(old.error().find("0x9E"), std::string::npos) << old.error();

  DataFileWriter nested;
  nested.gen8().bytecodeVersion = 14;
  const int32_t parent = nested.AddCode("p", "f:\nexit.i");
  // Here too the call succeeds and Build refuses, as the nested entry is accepted at first under
  // version 14. An unknown label, by contrast, gives -1 at once.
  ASSERT_GE(nested.AddNestedCode("n", parent, "f"), 0);
  EXPECT_TRUE(nested.Build().empty());
  EXPECT_EQ(nested.AddNestedCode("m", parent, "nolabel"), -1);
}

}  // namespace

namespace {

// TXTR entries with their blobs, TPAG items padded to a word, EMBI pairs and TGIN group records
// with their lists, as worked out by hand.
TEST(DataFileWriter, TextureChunks) {
  DataFileWriter w;
  w.AddTexture({.flags = 1, .mipCount = 3, .blob = {'R', 'A', 'W', ' ', 9}});
  w.AddTexture({});
  // Three items of 22 bytes end in the middle of a word, which brings the padding into play. The
  // negative x values check that the field is written as signed.
  for (int16_t i = 0; i < 3; ++i) {
    w.AddTexturePage({.x = static_cast<int16_t>(-2 - i), .cropHeight = 7, .texture = static_cast<int16_t>(i)});
  }
  w.AddEmbeddedImage({"pt_shape_star", 2});
  // Neither a name nor a page: both words of this pair must come out as 0.
  w.AddEmbeddedImage({std::nullopt, -1});
  w.AddTextureGroup({.name = "Default", .textures = {1, 0}, .fonts = {5}});
  const std::vector<uint8_t> img = w.Build();
  ASSERT_FALSE(img.empty()) << w.error();
  const auto& chunks = w.layout().chunks;

  const uint32_t tpag = chunks.at("TPAG").payloadOffset;
  EXPECT_EQ(chunks.at("TPAG").size, 4u + 12u + 66u + 2u) << "66 bytes of items padded to a word";
  ASSERT_EQ(U32(img, tpag), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const uint32_t item = U32(img, tpag + 4 + 4 * i);
    EXPECT_EQ(item, w.layout().texturePageOffsets[i]);
    // The items start after the count and three offsets, at 16, and are packed 22 bytes apart. The
    // second one at 38 isn't on a word boundary.
    EXPECT_EQ(item, tpag + 16 + 22 * i);
    // The two bytes are joined low byte first and then narrowed to 16 bits, so that 0xFFFE reads
    // as -2 and not as 65534.
    EXPECT_EQ(static_cast<int16_t>(img[item] | img[item + 1] << 8), -2 - static_cast<int>(i));
    EXPECT_EQ(img[item + 14], 7);
    EXPECT_EQ(img[item + 20], i);
  }

  const uint32_t txtr = chunks.at("TXTR").payloadOffset;
  ASSERT_EQ(U32(img, txtr), 2u);
  const uint32_t e0 = U32(img, txtr + 4);
  EXPECT_EQ(e0, w.layout().textureEntryOffsets[0]);
  EXPECT_EQ(U32(img, e0), 1u);
  EXPECT_EQ(U32(img, e0 + 4), 3u);
  EXPECT_EQ(U32(img, e0 + 8), 5u);
  const uint32_t blob = U32(img, e0 + 12);
  // The entry has the blob's length at 8 and its absolute file offset at 12.
  EXPECT_EQ(std::string(img.begin() + blob, img.begin() + blob + 5), std::string("RAW \x09", 5));
  const uint32_t e1 = U32(img, txtr + 8);
  EXPECT_EQ(U32(img, e1 + 8), 0u);
  EXPECT_EQ(U32(img, e1 + 12), 0u) << "an empty blob has offset 0";

  const uint32_t embi = chunks.at("EMBI").payloadOffset;
  EXPECT_EQ(chunks.at("EMBI").size, 24u);
  EXPECT_EQ(U32(img, embi), 1u);
  EXPECT_EQ(U32(img, embi + 4), 2u);
  EXPECT_EQ(TextAt(img, U32(img, embi + 8)), "pt_shape_star");
  // The image was added with page index 2, but the file stores the offset of that page's item.
  EXPECT_EQ(U32(img, embi + 12), w.layout().texturePageOffsets[2]);
  EXPECT_EQ(U32(img, embi + 16), 0u);
  EXPECT_EQ(U32(img, embi + 20), 0u);

  const uint32_t tgin = chunks.at("TGIN").payloadOffset;
  EXPECT_EQ(U32(img, tgin), 1u);
  ASSERT_EQ(U32(img, tgin + 4), 1u);
  const uint32_t group = U32(img, tgin + 8);
  EXPECT_EQ(group, w.layout().textureGroupOffsets[0]);
  EXPECT_EQ(TextAt(img, U32(img, group)), "Default");
  // Five lists in file order: the textures come first and the fonts fourth. Those left unset are
  // still written, as lists with count 0.
  const std::vector<std::vector<uint32_t>> lists = {{1, 0}, {}, {}, {5}, {}};
  for (uint32_t l = 0; l < 5; ++l) {
    SCOPED_TRACE(l);
    const uint32_t list = U32(img, group + 4 + 4 * l);
    ASSERT_EQ(U32(img, list), lists[l].size());
    // The order within a list is kept, so the textures stay 1, 0.
    for (uint32_t i = 0; i < lists[l].size(); ++i) EXPECT_EQ(U32(img, list + 4 + 4 * i), lists[l][i]);
  }
}

}  // namespace

}  // namespace data_file_writer_test
