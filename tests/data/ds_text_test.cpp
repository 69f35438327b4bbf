// The containers' text form: exact texts of known containers, round trips of every container kind
// with values of every written kind, the older layouts and the older map text, unsupported kinds,
// refused version words, and hostile texts that must be refused or read without harm.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>
#include <string>
#include <vector>

#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "data/ds_text.h"
#include "ds_test_env.h"
#include "platform/stream.h"
#include "support/capture_console.h"
#include "value/array.h"
#include "vm/method_calls.h"

namespace ds_text_test {

namespace {

using dstest::DsTest;
using test::Real;
using test::Str;

using DsTextTest = DsTest;

// ---- Building texts by hand ----

// Little-endian byte writer for hand-made texts.
struct Hex {
  std::string text;
  // Copies the bytes as they lie in memory, so the output is little-endian on a little-endian
  // machine: 303 is 0x12F and becomes 2F010000. The writers return the builder so that calls can
  // be chained.
  Hex& I32(int32_t v) { return Bytes(&v, 4); }
  Hex& I64(int64_t v) { return Bytes(&v, 8); }
  Hex& F64(double v) { return Bytes(&v, 8); }
  Hex& S(const std::string& s) {
    // A text is its byte count followed by its bytes without a terminator: "hi" becomes 02000000
    // 6869.
    I32(static_cast<int32_t>(s.size()));
    return Bytes(s.data(), s.size());
  }
  Hex& Bytes(const void* p, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      // High half first, so the byte 0x2F gives the characters 2 and F.
      text.push_back(kDigits[b[i] >> 4]);
      text.push_back(kDigits[b[i] & 15]);
    }
    return *this;
  }
};

// A value as text for comparisons: 1.5, "hi", i32:-7, i64:5, bool:1, ptr:0, ref:3, undef,
// [..] for arrays, kind:N for anything else. Marks are ignored, as the kind is.
std::string Describe(const RValue* v) {
  char buffer[64];
  switch (v->Kind()) {
    case kKindReal:
      // 17 significant digits tell any two different finite doubles apart, so equal descriptions
      // mean equal numbers. Whole numbers come out short, as in "5".
      std::snprintf(buffer, sizeof buffer, "%.17g", v->val);
      return buffer;
    case kKindString:
      // A missing buffer gets a mark of its own, so it can't pass for an empty text, which is
      // described as two quotes.
      if (v->pRefString == nullptr || v->pRefString->text == nullptr) return "\"<null>\"";
      return std::string("\"") + v->pRefString->text + "\"";
    case kKindArray: {
      if (v->pArray == nullptr) return "[<null>]";
      std::string out = "[";
      for (int32_t i = 0; i < v->pArray->length; ++i) {
        if (i > 0) out += ",";
        // Recurses into nested arrays with no depth limit, so an array that holds itself must not
        // be passed in; the test for that case compares written records instead.
        out += Describe(v->pArray->Item(i));
      }
      return out + "]";
    }
    case kKindInt32: return "i32:" + std::to_string(v->v32);
    case kKindInt64: return "i64:" + std::to_string(v->v64);
    case kKindBool: return std::string("bool:") + (v->val != 0.0 ? "1" : "0");
    case kKindPtr: return "ptr:" + std::to_string(v->v64);
    case kKindRef: return "ref:" + std::to_string(v->v64);
    case kKindUndefined: return "undef";
    default: return "kind:" + std::to_string(v->Kind());
  }
}

std::string Text(const RValue* v) {
  if (v == nullptr || v->Kind() != kKindString || v->pRefString == nullptr || v->pRefString->text == nullptr) {
    return "<not a text>";
  }
  return v->pRefString->text;
}

// Every value a container visits, described (the sink is a file static: visitors take none).
std::vector<std::string>* g_sink = nullptr;
// Needs g_sink set, which Contents does around the visit. The shared pointer allows one visit at a
// time.
void Collect(const RValue* v) { g_sink->push_back(Describe(v)); }
// The container's own visit decides what is listed. A queue or priority queue also shows its
// unused slots, so comparing two of them compares their storage size as well.
template <class C>
std::vector<std::string> Contents(const C& container) {
  std::vector<std::string> out;
  g_sink = &out;
  container.VisitValues(Collect);
  g_sink = nullptr;
  return out;
}

// The map reader takes no legacy flag. This overload drops it so that the round-trip helper can
// treat the map like the other containers.
bool ReadInto(CDS_Map* map, const char* text, bool) { return map->ReadFromString(text); }
template <class C>
bool ReadInto(C* container, const char* text, bool legacy) {
  return container->ReadFromString(text, legacy);
}

// An array value holding 'items' (their references move in).
RValue NewArray(std::initializer_list<RValue> items) {
  RefDynamicArrayOfRValue* array = ArrayCreate();
  if (items.size() > 0) array->Resize(static_cast<int32_t>(items.size()));
  int32_t i = 0;
  // A plain struct copy that takes no reference. The caller must therefore not free the items
  // afterwards; releasing the array releases them.
  for (const RValue& item : items) *array->Item(i++) = item;
  RValue v{};
  v.kind = kKindArray;
  v.pArray = array;
  return v;
}

// Values of every kind the text carries, released when the set goes.
struct MixedValues {
  // These values own references that the destructor gives back, so a set is used in place and not
  // copied.
  std::vector<RValue> values;
  MixedValues() {
    // The int64 of 2 to the power 40 doesn't fit in 32 bits, so a record that cut it short would
    // show. Empty texts and arrays are included as the zero-length cases.
    values = {Real(1.5), test::StringValue("hi"), test::Int32(-7), test::Int64(int64_t{1} << 40),
              test::Bool(true), NewArray({Real(1), test::StringValue("x"), NewArray({test::Int32(2)})}),
              test::Undefined(), test::Ref(12), test::StringValue(""), Real(-3.25), NewArray({})};
  }
  ~MixedValues() {
    for (RValue& v : values) RValue_Free(&v);
  }
};

// Hex of one value record.
std::string Record(const RValue& v) {
  // Writes a single value with no version word or count in front, so the result can be compared
  // directly with the bytes of one record.
  CStream stream(0);
  DsWriteValue(&stream, &v);
  return DsContainerText(&stream);
}

// The values of a list text read in 'layout' terms, described; "<refused>" when refused.
std::vector<std::string> ListRead(const std::string& text, bool legacy = false) {
  CDS_List list;
  // The marker keeps a refused text apart from an accepted empty list, which gives an empty
  // vector.
  if (!list.ReadFromString(text.c_str(), legacy)) return {"<refused>"};
  return Contents(list);
}

// ---- Exact texts ----

TEST_F(DsTextTest, KnownContainersWriteTheirExactTexts) {
  CDS_List empty;
  EXPECT_EQ(empty.WriteToString(), "2F01000000000000");

  CDS_List one;
  const RValue r1 = Real(1.0);
  one.Add(&r1);
  // Reads as version word 303 (2F010000), count 1, kind 0 for a real, then the eight bytes of 1.0
  // with the lowest first.
  EXPECT_EQ(one.WriteToString(), "2F0100000100000000000000000000000000F03F");

  CDS_Map map;
  Str a("a");
  const RValue r2 = Real(2.0);
  map.Add(&a.v, &r2);
  // Version word 403, count 1, then the key record (kind 1, length 1, byte 61) and the value
  // record (kind 0 and 2.0). Each key comes directly before its value.
  EXPECT_EQ(map.WriteToString(), "9301000001000000010000000100000061000000000000000000000040");
}

TEST_F(DsTextTest, ListTextReadsBackInEitherCase) {
  for (const char* text : {"2F0100000100000000000000000000000000F03F", "2f0100000100000000000000000000000000f03f"}) {
    CDS_List list;
    ASSERT_TRUE(list.ReadFromString(text, false)) << text;
    ASSERT_EQ(list.Size(), 1) << text;
    EXPECT_EQ(list.GetItem(0)->Kind(), kKindReal);
    EXPECT_EQ(list.GetItem(0)->val, 1.0);
  }
}

TEST_F(DsTextTest, LegacyMapTexts) {
  CDS_Map map;
  // The first digit tells what the pair holds, then come the key and the value in hex. A real is
  // written with its highest byte first here, unlike in the record form, so 4000000000000000 is
  // 2.0.
  ASSERT_TRUE(map.ReadFromString("1:61:4000000000000000"));
  Str a("a");
  ASSERT_EQ(map.Size(), 1);
  ASSERT_NE(map.Find(&a.v), nullptr);
  EXPECT_EQ(map.Find(&a.v)->value.Kind(), kKindReal);
  EXPECT_EQ(map.Find(&a.v)->value.val, 2.0);

  // Reading replaces the earlier pair, so the size is 2 and not 3. Equal keys are both kept, and
  // Find gives the first one, "b".
  ASSERT_TRUE(map.ReadFromString("3:61:62,3:61:63"));
  EXPECT_EQ(map.Size(), 2);
  ASSERT_NE(map.Find(&a.v), nullptr);
  EXPECT_EQ(Text(&map.Find(&a.v)->value), "b");
}


TEST_F(DsTextTest, ValueRecordsOfEveryWrittenKind) {
  Str empty("");
  Str ab("ab");
  RValue nullArray{};
  nullArray.kind = kKindArray;
  RValue one = NewArray({Real(1)});
  // A record is the kind word, then a body set by the kind: eight bytes for real, bool, int64,
  // pointer and reference, four for int32, none for undefined. A bool is normalised, so a stored
  // 5.0 is written as 1.0. Null texts and null arrays are written with length 0, just like empty
  // ones.
  const struct {
    const char* name;
    RValue value;
    const char* hex;
  } cases[] = {
      {"real", Real(1), "00000000000000000000F03F"},
      {"marked real", dstest::Marked(2, kDsMarkList), "000000000000000000000040"},
      {"bool true", test::Bool(true), "0D000000000000000000F03F"},
      {"bool of 5", test::OfKind(kKindBool, 0x4014000000000000), "0D000000000000000000F03F"},
      {"text", ab.v, "01000000020000006162"},
      {"empty text", empty.v, "0100000000000000"},
      {"null text", test::OfKind(kKindString, 0), "0100000000000000"},
      {"int32", test::Int32(-2), "07000000FEFFFFFF"},
      {"int64", test::Int64(0x0102030405060708), "0A0000000807060504030201"},
      {"ref", test::Ref(5), "0F0000000500000000000000"},
      {"pointer", test::OfKind(kKindPtr, 0x1122), "030000002211000000000000"},
      {"undefined", test::Undefined(), "05000000"},
      {"null array", nullArray, "0200000000000000"},
      {"array [1]", one, "020000000100000000000000000000000000F03F"},
  };
  for (const auto& c : cases) EXPECT_EQ(Record(c.value), c.hex) << c.name;
  RValue_Free(&one);
}

TEST_F(DsTextTest, EveryContainerKindRoundTripsMixedValues) {
  MixedValues mixed;
  const std::vector<RValue>& v = mixed.values;
  // Reads the written text into a fresh container of the same type, compares the visited values
  // and then writes again. The second text also covers what a visit doesn't show, such as a
  // queue's head and tail. A failing ASSERT leaves only this lambda, so the next container is
  // still tried.
  const auto roundTrip = [](const auto& original, const char* name) {
    const std::string text = original.WriteToString();
    std::remove_cvref_t<decltype(original)> copy;
    ASSERT_TRUE(ReadInto(&copy, text.c_str(), false)) << name;
    EXPECT_EQ(Contents(copy), Contents(original)) << name;
    EXPECT_EQ(copy.WriteToString(), text) << name;
  };

  CDS_Stack stack;
  for (const RValue& x : v) stack.Push(&x);
  roundTrip(stack, "stack");

  CDS_Queue queue;
  for (const RValue& x : v) queue.Enqueue(&x);
  // Releases the last dequeued value at the end of the scope.
  ScopedRValue out;
  queue.Dequeue(out.get());
  queue.Dequeue(out.get());
  // A head other than 0 shows that the position is carried in the text and not rebuilt from the
  // values.
  ASSERT_EQ(queue.HeadIndex(), 2);
  roundTrip(queue, "queue");

  CDS_List list;
  for (const RValue& x : v) list.Add(&x);
  roundTrip(list, "list");

  CDS_Map map;
  for (size_t i = 0; i < v.size(); ++i) {
    // Each turn adds one text key and one real key, so both key kinds are written, and the values
    // run once forwards and once backwards.
    Str key(("k" + std::to_string(i)).c_str());
    map.Add(&key.v, &v[i]);
    const RValue realKey = Real(static_cast<double>(i) + 0.5);
    map.Add(&realKey, &v[v.size() - 1 - i]);
  }
  roundTrip(map, "map");

  CDS_Priority priority;
  // 16 pairs fill the storage exactly, as a read sizes it (the visit covers every slot).
  for (size_t i = 0; i < 16; ++i) priority.Add(&v[i % v.size()], &v[(i + 3) % v.size()]);
  ASSERT_EQ(priority.Capacity(), 16);
  roundTrip(priority, "priority");

  CDS_Grid grid;
  // 12 cells for 11 values: the last cell, (3, 2), has index 11 and wraps round to the first
  // value.
  ASSERT_TRUE(grid.SetSize(4, 3));
  for (int32_t x = 0; x < 4; ++x) {
    for (int32_t y = 0; y < 3; ++y) grid.CellOp(kDsGridOpSet, grid.Cell(x, y), &v[(x * 3 + y) % v.size()]);
  }
  roundTrip(grid, "grid");
}

TEST_F(DsTextTest, ReadContainersTakeTheRecordsShapes) {
  CDS_Grid grid;
  // Version word, width 2, height 3, then six cell records. Cell (x, y) is record x * 3 + y, so
  // (0, 2) is the third and (1, 0) the fourth.
  ASSERT_TRUE(grid.ReadFromString(Hex{}.I32(603).I32(2).I32(3).I32(0).F64(1).I32(0).F64(2).I32(0).F64(3)
                                      .I32(0).F64(4).I32(0).F64(5).I32(0).F64(6).text.c_str(), false));
  ASSERT_EQ(grid.Width(), 2);
  ASSERT_EQ(grid.Height(), 3);
  EXPECT_EQ(grid.Cell(0, 2)->val, 3);  // x outer, y inner
  EXPECT_EQ(grid.Cell(1, 0)->val, 4);

  CDS_Stack stack;
  ASSERT_TRUE(stack.ReadFromString(Hex{}.I32(103).I32(2).I32(0).F64(1).I32(0).F64(2).text.c_str(), false));
  EXPECT_EQ(stack.Size(), 2);
  // A read sizes the storage to the count in the text, not to a step of 16.
  EXPECT_EQ(stack.Capacity(), 2);
  EXPECT_EQ(stack.Top()->val, 2);  // bottom written first

  CDS_Priority priority;
  // The priorities come first as a block, then the values: 10 and 20, then "low" and "high". The
  // first priority belongs to the first value, so the highest is "high".
  ASSERT_TRUE(priority.ReadFromString(Hex{}.I32(503).I32(2).I32(0).F64(10).I32(0).F64(20).I32(1).S("low")
                                          .I32(1).S("high").text.c_str(), false));
  EXPECT_EQ(priority.Capacity(), 2);
  EXPECT_EQ(Text(priority.FindMax()), "high");
  EXPECT_EQ(Text(priority.FindMin()), "low");

  CDS_List list;
  // Undefined records are four bytes each, the smallest a record can be, so three of them exactly
  // meet the size check on the count.
  ASSERT_TRUE(list.ReadFromString(Hex{}.I32(303).I32(3).I32(5).I32(5).I32(5).text.c_str(), false));
  EXPECT_EQ(list.Capacity(), 3);
  EXPECT_EQ(Contents(list), (std::vector<std::string>{"undef", "undef", "undef"}));
}

// A grid with a side of 0 or below has no cells, however long the other side: it reads and
// writes no records (and takes no time over the long side).
TEST_F(DsTextTest, GridWithoutCellsKeepsItsSides) {
  for (const auto& [w, h] : {std::pair{0x7FFFFFFF, -1}, std::pair{-3, 0x7FFFFFFF}, std::pair{5, 0}}) {
    const std::string text = Hex{}.I32(603).I32(w).I32(h).text;
    CDS_Grid grid;
    ASSERT_TRUE(grid.ReadFromString(text.c_str(), false)) << w << "x" << h;
    EXPECT_EQ(grid.Width(), w);
    EXPECT_EQ(grid.Height(), h);
    EXPECT_EQ(grid.WriteToString(), text);
  }
}

// A queue keeps its head, tail and every slot; slots outside head..tail-1 keep plain values but
// never a reference, which the queue's compaction would overwrite unreleased.
TEST_F(DsTextTest, QueueKeepsHeadTailAndPlainOutsideSlots) {
  CDS_Queue queue;
  // The words after the version are tail 3, head 1 and capacity 4, in that order, followed by one
  // record for each slot. The live slots are 1 and 2. Slot 0 holds a text outside them and becomes
  // undefined, while the real 7 in slot 3 stays.
  ASSERT_TRUE(queue.ReadFromString(Hex{}.I32(203).I32(3).I32(1).I32(4).I32(1).S("gone").I32(0).F64(5).I32(1)
                                       .S("kept").I32(0).F64(7).text.c_str(), false));
  EXPECT_EQ(queue.HeadIndex(), 1);
  EXPECT_EQ(queue.TailIndex(), 3);
  EXPECT_EQ(queue.Capacity(), 4);
  EXPECT_EQ(Contents(queue), (std::vector<std::string>{"undef", "5", "\"kept\"", "7"}));
  ScopedRValue out;
  ASSERT_TRUE(queue.Dequeue(out.get()));
  EXPECT_EQ(out->val, 5);
  ASSERT_TRUE(queue.Dequeue(out.get()));
  EXPECT_EQ(Text(out.get()), "kept");
  EXPECT_TRUE(queue.Empty());
}

TEST_F(DsTextTest, NestingMarksAreNotWritten) {
  CDS_List list;
  const RValue marked = dstest::Marked(3, kDsMarkMap);
  list.Add(&marked);
  const RValue plain = Real(3);
  CDS_List plainList;
  plainList.Add(&plain);
  // The mark is lost in the text, so a handle that was nested in the list comes back as a plain
  // number.
  EXPECT_EQ(list.WriteToString(), plainList.WriteToString());
  CDS_List back;
  ASSERT_TRUE(back.ReadFromString(list.WriteToString().c_str(), false));
  EXPECT_EQ(back.GetItem(0)->kind, kKindReal);  // the whole kind word: no mark
}

// ---- Older layouts ----

TEST_F(DsTextTest, VersionOneListsReadRowsAndBodilessKinds) {
  // In this layout an array is a row count, then each row with its own length: two rows, [5] and
  // ["a", 0], become an array of arrays. An int32 has no body and reads as 0. Kind 6 has none
  // either and becomes undefined.
  const std::string text = Hex{}
                               .I32(301).I32(5)
                               .I32(1).S("hi")
                               .I32(7)  // an int32 0; the next record starts right after
                               .I32(0).F64(2.5)
                               .I32(2).I32(2).I32(1).I32(0).F64(5).I32(2).I32(1).S("a").I32(7)
                               .I32(6)
                               .text;
  EXPECT_EQ(ListRead(text), (std::vector<std::string>{"\"hi\"", "i32:0", "2.5", "[[5],[\"a\",i32:0]]", "undef"}));
}

// Layout 2 gives the other kinds no body; only those whose zero payload is a sound value keep
// their kind, never a struct, accessor or vector without its object.
TEST_F(DsTextTest, VersionOneKindsWithoutBodyAreSafe) {
  const struct {
    uint32_t kind;
    const char* expected;
  } cases[] = {
      {kKindPtr, "ptr:0"},      {kKindUndefined, "undef"}, {kKindInt32, "i32:0"},   {kKindInt64, "i64:0"},
      {kKindNull, "kind:12"},   {kKindBool, "bool:0"},     {kKindRef, "ref:0"},     {kKindVec3, "undef"},
      {kKindObject, "undef"},   {kKindVec4, "undef"},      {kKindVec44, "undef"},   {kKindAccessor, "undef"},
      {kKindIterator, "undef"}, {kKindUnset, "undef"},     {kDsMarkMap, "undef"},   {kDsMarkList | 1, "undef"},
      {99, "undef"},
  };
  for (const auto& c : cases) {
    // The real 9 right behind the tested kind is the probe: if the reader took even one body byte
    // for that kind, the second value would come out wrong.
    const std::string text = Hex{}.I32(301).I32(2).I32(static_cast<int32_t>(c.kind)).I32(0).F64(9).text;
    CDS_List list;
    ASSERT_TRUE(list.ReadFromString(text.c_str(), false)) << c.kind;
    EXPECT_EQ(Contents(list), (std::vector<std::string>{c.expected, "9"})) << c.kind;
    // Compares the whole kind word, since Kind() ignores marks and would hide one that slipped
    // through from the text.
    const uint32_t kindWord = std::string(c.expected) == "undef" ? kKindUndefined : c.kind;
    EXPECT_EQ(list.GetItem(0)->kind, kindWord) << c.kind;
  }
}

TEST_F(DsTextTest, VersionTwoArraysAreOneDimensionalOrRows) {
  // After the kind comes a row count. With 1 the array is flat: a length, then its items. With
  // more, each row has a length and becomes an inner array, and 0 rows give an empty array. Int32
  // and int64 carry their bodies in this layout, as 4 and 5 show.
  const std::string text = Hex{}
                               .I32(302).I32(4)
                               .I32(2).I32(1).I32(3).I32(0).F64(1).I32(1).S("b").I32(10).I64(5)
                               .I32(2).I32(2).I32(1).I32(7).I32(4).I32(0)
                               .I32(2).I32(1).I32(1).I32(2).I32(1).I32(1).I32(0).F64(7)
                               .I32(2).I32(0)
                               .text;
  EXPECT_EQ(ListRead(text), (std::vector<std::string>{"[1,\"b\",i64:5]", "[[i32:4],[]]", "[[7]]", "[]"}));
}

TEST_F(DsTextTest, LegacyFlagReadsEveryValueAsItsText) {
  // With the legacy flag each record is a kind, a real and a text, whatever the kind says. The
  // text alone becomes the value, so the 3 and the kind 7 leave no trace.
  const std::string records = Hex{}.I32(2).I32(0).F64(3).S("x").I32(7).F64(0).S("").text;
  for (int32_t version : {301, 302, 303}) {
    const std::string text = Hex{}.I32(version).text + records;
    EXPECT_EQ(ListRead(text, true), (std::vector<std::string>{"\"x\"", "\"\""})) << version;
  }
  CDS_Stack stack;
  ASSERT_TRUE(stack.ReadFromString((Hex{}.I32(101).text + records).c_str(), true));
  EXPECT_EQ(Text(stack.Top()), "");
  // The flag does not make a foreign version word acceptable.
  EXPECT_EQ(ListRead(Hex{}.I32(103).text + records, true), (std::vector<std::string>{"<refused>"}));
}

// ---- The older map text ----

TEST_F(DsTextTest, LegacyMapTextForms) {
  // The leading digit works as two bits: 1 means the key is a text, 2 means the value is a text,
  // and a clear bit means a real. So 0 is real to real and 3 is text to text. A refused text can
  // still leave pairs behind: those read before the damage stay in the map, as the row ending in
  // "1:62" shows.
  const struct {
    const char* text;
    bool accepted;
    std::vector<std::string> contents;  // keys and values in iteration order
  } cases[] = {
      {"1:61:40", true, {"\"a\"", "2"}},                        // fewer digits fill the high bytes
      {"1:61:3FF00000000000000000FFFF", true, {"\"a\"", "1"}},  // only 8 bytes are taken
      {"0:3FF0000000000000:4000000000000000", true, {"1", "2"}},
      {"2:4000000000000000:6869", true, {"2", "\"hi\""}},
      {"1:61:3ff0000000000000", true, {"\"a\"", "1"}},
      {"1::40", true, {"\"\"", "2"}},
      {"1:61:40,", true, {"\"a\"", "2"}},
      {"1:6:40", false, {}},  // an odd digit count breaks the key
      {"1:61;40", false, {}},
      {"1:61:4G", false, {}},
      {"1:61:40,1:62", false, {"\"a\"", "2"}},
      {"1:", false, {}},
  };
  for (const auto& c : cases) {
    CDS_Map map;
    EXPECT_EQ(map.ReadFromString(c.text), c.accepted) << c.text;
    EXPECT_EQ(Contents(map), c.contents) << c.text;
  }
}

TEST_F(DsTextTest, HexTextReaderStopsAtTheFirstNonPair) {
  const char* text = "6162:rest";
  const char* cursor = text;
  EXPECT_EQ(DsReadHexText(&cursor), "ab");
  // The cursor is left on the first character not used, so the caller can check for the separator.
  // In "616" the lone 6 is not consumed, which is how an odd digit count makes the next check
  // fail.
  EXPECT_EQ(cursor, text + 4);
  const char* odd = "616";
  cursor = odd;
  EXPECT_EQ(DsReadHexText(&cursor), "a");
  EXPECT_EQ(cursor, odd + 2);
}

// ---- Unsupported kinds ----

TEST_F(DsTextTest, UnsupportedKindsPrintAndCarryNoBody) {
  CDS_Map map;
  Str key("s");
  ScopedRValue structValue;
  // A struct has no written form: its kind word 6 goes out without a body and a message is
  // printed.
  RValueSetNewStruct(structValue.get());
  map.Add(&key.v, structValue.get());
  std::string text;
  {
    // The capture lasts for this block only, so the message from writing is checked apart from the
    // one from reading.
    test::ConsoleCapture out(g_pOutputConsole);
    text = map.WriteToString();
    EXPECT_EQ(out.text, "Attempting to WriteValue for unsupported type 6\n");
  }
  // The version, the count and the text key "s" are written as usual, then the bare kind 6. As
  // both sides agree on no body, the text stays readable and the key survives with an undefined
  // value.
  EXPECT_EQ(text, "93010000010000000100000001000000" "73" "06000000");
  CDS_Map back;
  {
    test::ConsoleCapture out(g_pOutputConsole);
    ASSERT_TRUE(back.ReadFromString(text.c_str()));
    EXPECT_EQ(out.text, "Attempting to ReadValue for unsupported type 6\n");
  }
  EXPECT_EQ(Contents(back), (std::vector<std::string>{"\"s\"", "undef"}));

  CDS_List list;
  const RValue unset = test::Unset();
  list.Add(&unset);
  test::ConsoleCapture out(g_pOutputConsole);
  text = list.WriteToString();
  // The unset kind is 0x00FFFFFF, which is 16777215 in the messages and FFFFFF00 with the low byte
  // first.
  EXPECT_EQ(text, "2F01000001000000FFFFFF00");
  EXPECT_EQ(ListRead(text), (std::vector<std::string>{"undef"}));
  EXPECT_EQ(out.text, "Attempting to WriteValue for unsupported type 16777215\n"
                      "Attempting to ReadValue for unsupported type 16777215\n");
}

// ---- Refused texts ----

TEST_F(DsTextTest, ForeignVersionWordsLeaveTheContainerUntouched) {
  const RValue r = Real(42);
  CDS_Stack stack;
  stack.Push(&r);
  CDS_Queue queue;
  queue.Enqueue(&r);
  CDS_List list;
  list.Add(&r);
  CDS_Priority priority;
  priority.Add(&r, &r);
  CDS_Grid grid;
  grid.SetSize(1, 1);
  grid.CellOp(kDsGridOpSet, grid.Cell(0, 0), &r);
  // Takes the base of a container's version words. The accepted ones lie between base and base +
  // 4, so both ends are tried, along with the word of another container. "2F01" holds half a word;
  // a field that is cut short reads as 0, so even the list refuses it.
  const auto refuses = [](auto* container, int32_t base) {
    // The written text stands for the whole state, so comparing it after each refusal also covers
    // sizes and positions.
    const std::string before = container->WriteToString();
    for (const std::string& text :
         {Hex{}.I32(base).I32(0).text, Hex{}.I32(base + 4).I32(0).text, Hex{}.I32(base == 300 ? 103 : 303).I32(0).text,
          std::string(), std::string("2F01"), std::string("zz")}) {
      EXPECT_FALSE(container->ReadFromString(text.c_str(), false)) << base << " " << text;
      EXPECT_EQ(container->WriteToString(), before) << base << " " << text;
    }
    // A null text is refused with the legacy flag set as well.
    EXPECT_FALSE(container->ReadFromString(nullptr, true)) << base;
    EXPECT_EQ(container->WriteToString(), before) << base;
  };
  refuses(&stack, 100);
  refuses(&queue, 200);
  refuses(&list, 300);
  refuses(&priority, 500);
  refuses(&grid, 600);
}

TEST_F(DsTextTest, AMapIsClearedAndItsChildrenDestroyedWhateverTheText) {
  // Unlike the other containers, which keep their content when they refuse a text, a map is
  // emptied before the text is judged. The texts here fail in different ways, from a foreign
  // version word to a null pointer, and the outcome must be the same.
  for (const char* text : {"2F01000000000000", "FFFFFFFF", "1", "", "1:6:40", static_cast<const char*>(nullptr)}) {
    CDS_Map map;
    const int32_t child = DsListCreate();
    ASSERT_NE(g_DsLists.Get(child), nullptr);
    Str key("child");
    const RValue marked = dstest::Marked(child, kDsMarkList);
    // The list mark on the value makes the map responsible for the child, so clearing the map
    // destroys the list behind the handle.
    map.Add(&key.v, &marked);
    EXPECT_FALSE(map.ReadFromString(text)) << (text ? text : "null");
    EXPECT_EQ(map.Size(), 0) << (text ? text : "null");
    EXPECT_EQ(g_DsLists.Get(child), nullptr) << (text ? text : "null");
  }
}

TEST_F(DsTextTest, AcceptedListTextDestroysMarkedChildren) {
  CDS_List list;
  const int32_t child = DsListCreate();
  const RValue marked = dstest::Marked(child, kDsMarkList);
  list.Add(&marked);
  // An accepted text replaces the old values, and a marked child goes with them. This one is a
  // valid list with no items.
  ASSERT_TRUE(list.ReadFromString("2F01000000000000", false));
  EXPECT_EQ(list.Size(), 0);
  EXPECT_EQ(g_DsLists.Get(child), nullptr);
}

// ---- Short and damaged texts ----

TEST_F(DsTextTest, ShortTextsReadTheirMissingFieldsAsZero) {
  // A field with too few bytes reads as 0 as a whole: the int64 has four of its eight bytes,
  // holding 5, and still gives 0. A text is the exception and keeps the bytes that are there. The
  // cut array passes the size check, as 12 bytes are left for two records of at least 4, and its
  // missing second item reads as a real 0.
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      {"second record has only its kind", Hex{}.I32(303).I32(2).I32(0).F64(1).I32(0).text, {"1", "0"}},
      {"text longer than the bytes left", Hex{}.I32(303).I32(1).I32(1).I32(10).text + "616263", {"\"abc\""}},
      {"int64 cut short", Hex{}.I32(303).I32(1).I32(10).I32(5).text, {"i64:0"}},
      {"odd last digit ignored", Hex{}.I32(303).I32(1).I32(0).F64(1).text + "A", {"1"}},
      {"non-hex character ends the stream", Hex{}.I32(303).I32(1).I32(0).text + "Z" + Hex{}.F64(1).text, {"0"}},
      {"array cut short", Hex{}.I32(303).I32(1).I32(2).I32(2).I32(0).F64(4).text, {"[4,0]"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ListRead(c.text), c.expected) << c.name;
}

// Counts from a text are bounded by the bytes left (a record takes at least 4), head and tail
// must lie within the queue's slots, and nesting is capped: each text is refused without a
// large allocation and the container keeps its value.
TEST_F(DsTextTest, HostileTextsAreRefused) {
  // Builds kDsTextMaxDepth + 2 arrays inside each other, one more than the deepest chain that is
  // accepted.
  std::string deep = Hex{}.I32(303).I32(1).text;
  for (int32_t i = 0; i < kDsTextMaxDepth + 1; ++i) deep += Hex{}.I32(2).I32(1).text;
  deep += Hex{}.I32(2).I32(0).text;
  // Several rows sit right at a bound. Three list records need 12 bytes but 8 are left, and two
  // priority pairs need four records but three are there. Sides of 0x10000 make 2 to the power 32
  // cells, which is 0 in 32-bit arithmetic, and the two largest sides would overflow a signed
  // 64-bit number once multiplied by four bytes.
  const struct {
    const char* name;
    int32_t kind;  // kDsKind*
    std::string text;
  } cases[] = {
      {"list count huge", kDsKindList, Hex{}.I32(303).I32(0x7FFFFFFF).I32(0).F64(1).text},
      {"list count negative", kDsKindList, Hex{}.I32(303).I32(-1).text},
      {"list count one past the bytes", kDsKindList, Hex{}.I32(303).I32(3).I32(0).I32(0).text},
      {"stack count huge", kDsKindStack, Hex{}.I32(103).I32(1000).I32(5).text},
      {"priority needs two records each", kDsKindPriority, Hex{}.I32(503).I32(2).I32(5).I32(5).I32(5).text},
      {"priority count huge", kDsKindPriority, Hex{}.I32(503).I32(0x40000000).text},
      {"grid cells huge", kDsKindGrid, Hex{}.I32(603).I32(0x10000).I32(0x10000).I32(5).text},
      {"grid width huge", kDsKindGrid, Hex{}.I32(603).I32(0x7FFFFFFF).I32(2).text},
      {"grid cells past 2^62", kDsKindGrid, Hex{}.I32(603).I32(0x7FFFFFFF).I32(0x7FFFFFFF).text},
      {"queue head > tail > capacity", kDsKindQueue, Hex{}.I32(203).I32(5).I32(9).I32(2).I32(5).I32(5).text},
      {"queue tail past capacity", kDsKindQueue, Hex{}.I32(203).I32(3).I32(0).I32(2).I32(5).I32(5).text},
      {"queue head negative", kDsKindQueue, Hex{}.I32(203).I32(1).I32(-1).I32(2).I32(5).I32(5).text},
      {"queue capacity huge", kDsKindQueue, Hex{}.I32(203).I32(0).I32(0).I32(0x7FFFFFFF).text},
      {"nested array count huge", kDsKindList, Hex{}.I32(303).I32(1).I32(2).I32(2).I32(2).I32(0x10000000).text},
      {"nested array count negative", kDsKindList, Hex{}.I32(303).I32(1).I32(2).I32(-5).text},
      {"layout 2 row count huge", kDsKindList, Hex{}.I32(301).I32(1).I32(2).I32(0x7FFFFFFF).text},
      {"layout 2 row length huge", kDsKindList, Hex{}.I32(301).I32(1).I32(2).I32(1).I32(0x7FFFFFFF).text},
      {"layout 3 length huge", kDsKindList, Hex{}.I32(302).I32(1).I32(2).I32(1).I32(0x7FFFFFFF).text},
      {"layout 3 rows huge", kDsKindList, Hex{}.I32(302).I32(1).I32(2).I32(0x7FFFFFF).I32(0).text},
      {"layout 3 row length huge", kDsKindList, Hex{}.I32(302).I32(1).I32(2).I32(2).I32(0x7FFFFFF).text},
      {"nesting too deep", kDsKindList, deep},
  };
  const RValue keep = Real(42);
  for (const auto& c : cases) {
    std::vector<std::string> contents;
    // Starts as true so that a row whose kind has no case below fails the check instead of passing
    // unnoticed.
    bool read = true;
    switch (c.kind) {
      case kDsKindList: {
        CDS_List x;
        x.Add(&keep);
        read = x.ReadFromString(c.text.c_str(), false);
        contents = Contents(x);
        break;
      }
      case kDsKindStack: {
        CDS_Stack x;
        x.Push(&keep);
        read = x.ReadFromString(c.text.c_str(), false);
        contents = Contents(x);
        break;
      }
      case kDsKindQueue: {
        CDS_Queue x;
        x.Enqueue(&keep);
        read = x.ReadFromString(c.text.c_str(), false);
        // Looks at the head alone, because a visit would also list the unused slots of the
        // storage.
        contents = {Describe(x.Head())};
        break;
      }
      case kDsKindPriority: {
        CDS_Priority x;
        x.Add(&keep, &keep);
        read = x.ReadFromString(c.text.c_str(), false);
        contents = Contents(x);
        // The visit lists each value slot and then each priority slot; the first entry is the one
        // value that was added.
        contents.resize(1);
        break;
      }
      case kDsKindGrid: {
        CDS_Grid x;
        x.SetSize(1, 1);
        x.CellOp(kDsGridOpSet, x.Cell(0, 0), &keep);
        read = x.ReadFromString(c.text.c_str(), false);
        contents = Contents(x);
        break;
      }
    }
    EXPECT_FALSE(read) << c.name;
    EXPECT_EQ(contents, (std::vector<std::string>{"42"})) << c.name;
  }

  // Checked apart from the table because a map doesn't keep its old content when it refuses a
  // text.
  CDS_Map map;
  EXPECT_FALSE(map.ReadFromString(Hex{}.I32(403).I32(0x20000000).I32(0).F64(1).text.c_str()));
  EXPECT_EQ(map.Size(), 0);
}

TEST_F(DsTextTest, NestingUpToTheLimitReadsAndDeeperIsCutWhenWritten) {
  // A chain of kDsTextMaxDepth + 1 arrays: the innermost at the deepest depth read.
  std::string text = Hex{}.I32(303).I32(1).text;
  // Each turn opens an array with one item, and the empty array added after the loop is that last
  // item.
  for (int32_t i = 0; i < kDsTextMaxDepth; ++i) text += Hex{}.I32(2).I32(1).text;
  text += Hex{}.I32(2).I32(0).text;
  CDS_List list;
  ASSERT_TRUE(list.ReadFromString(text.c_str(), false));
  EXPECT_EQ(list.WriteToString(), text);

  // Rows count as one level more than the array holding them.
  std::string chain = Hex{}.I32(302).I32(1).text;
  // In this layout the words are kind 2, one row, length 1, so each array is flat and counts as a
  // single level.
  for (int32_t i = 0; i < kDsTextMaxDepth; ++i) chain += Hex{}.I32(2).I32(1).I32(1).text;
  EXPECT_NE(ListRead(chain + Hex{}.I32(2).I32(0).text), (std::vector<std::string>{"<refused>"}));
  // The same chain ends in an array with two rows. The rows are arrays themselves, one level below
  // the limit, so the text is refused although both are empty.
  EXPECT_EQ(ListRead(chain + Hex{}.I32(2).I32(2).I32(0).I32(0).text), (std::vector<std::string>{"<refused>"}));

  // A deeper chain is written down to the limit, so what is written always reads back.
  RValue outer = NewArray({});
  RefDynamicArrayOfRValue* at = outer.pArray;
  for (int32_t i = 0; i < kDsTextMaxDepth + 50; ++i) {
    // The chain grows from the outside in: the new array's single reference moves into the slot of
    // the one before, so freeing the outermost value is enough to release them all.
    const RValue inner = NewArray({});
    at->Resize(1);
    *at->Item(0) = inner;
    at = inner.pArray;
  }
  CDS_List deep;
  deep.Add(&outer);
  // The list took its own reference in Add, so the chain lives on after this release.
  RValue_Free(&outer);
  // The chain has kDsTextMaxDepth + 51 arrays, but the writer puts out the array at the limit with
  // count 0. The result equals the longest chain that was read above.
  EXPECT_EQ(deep.WriteToString(), text);
}

TEST_F(DsTextTest, AnArrayHoldingItselfIsWrittenEmptyWhereItRecurs) {
  RValue self = NewArray({Real(1), Real(0)});
  // Puts the array into its own second slot, so a writer that simply followed the items would
  // never finish.
  RValue_Assign(self.pArray->Item(1), &self);
  // Kind 2 and count 2, the real 1, then the inner occurrence as an array with count 0. The outer
  // count stays 2, so the record is still well formed.
  EXPECT_EQ(Record(self), "02000000" "02000000" "00000000000000000000F03F" "02000000" "00000000");
  RValue_Free(&self);
}

}  // namespace

}  // namespace ds_text_test
