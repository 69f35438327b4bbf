// Debugger state records byte for byte: each value kind's record, the string form, counted lists
// of members and globals, the data-structure counts and ranges (the 50-item window, negative
// starts, starts past the end), and handles and starts the debugger names that do not exist.
#include "data/debug_state_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "data/ibuffer.h"
#include "ds_test_env.h"
#include "value/builtin_variables.h"
#include "value/object.h"
#include "value/ref_string.h"
#include "value/variable_names.h"
#include "vm/method_calls.h"

namespace debug_state_writer_test {

namespace {

using test::Real;

// The expected bytes, built field by field.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U32(uint32_t v) { return Raw(&v, 4); }
  Bytes& S32(int32_t v) { return Raw(&v, 4); }
  Bytes& U64(uint64_t v) { return Raw(&v, 8); }
  Bytes& F64(double v) { return Raw(&v, 8); }
  // A string is its length, then its text, and the length counts the closing NUL: "ab" gives the
  // word 3 and the bytes 'a', 'b', 0.
  Bytes& Str(const std::string& s) {
    U32(static_cast<uint32_t>(s.size() + 1));
    return Raw(s.c_str(), static_cast<int32_t>(s.size() + 1));
  }
  // Every other method ends here. It copies the value's memory as it lies, so numbers are in the
  // host's byte order, and it returns the object so that a record can be written as one chain. 'p'
  // must point at no fewer than n readable bytes.
  Bytes& Raw(const void* p, int32_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
    return *this;
  }
  // A real value's record.
  Bytes& RealValue(double v) { return U32(kKindReal).F64(v); }
};

// Takes a copy of Size() bytes from the buffer's start, so comparing it with the expected vector
// checks the length too: a missing or extra field fails the test even when the shared part agrees.
std::vector<uint8_t> Written(const IBuffer& buffer) {
  return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Size());
}

class DebugStateWriterTest : public dstest::DsTest {};

TEST_F(DebugStateWriterTest, EachValueKindHasItsRecord) {
  RValue str{};
  RValueSetString(&str, "ab");
  // Has the string kind but no string behind it. The writer sends the text "<null>" in its place,
  // with a length of 7.
  RValue nullString{};
  nullString.kind = kKindString;
  RValue i64{};
  i64.kind = kKindInt64;
  // Each of the eight bytes differs, so swapped halves or a value cut to 32 bits would show.
  i64.v64 = 0x0102030405060708;
  RValue undef{};
  undef.kind = kKindUndefined;
  RValue nullObject{};
  nullObject.kind = kKindObject;
  RValue flagged = Real(2.5);
  flagged.kind |= 0x80000000u;  // flag bits travel in the kind word, the kind picks the payload
  struct Case {
    const char* what;
    RValue value;
    Bytes want;
  };
  // The kind words are plain numbers here rather than the kKind constants, so renumbering a
  // constant fails the test instead of silently changing what the debugger receives. A bool
  // travels as a double, undefined is its kind word alone, and an object is a 64-bit pointer
  // followed by a 32-bit word.
  const Case cases[] = {
      {"real", Real(1.5), Bytes().U32(0).F64(1.5)},
      {"bool", test::Bool(true), Bytes().U32(13).F64(1.0)},
      {"string", str, Bytes().U32(1).U32(3).Raw("ab", 3)},
      {"null string", nullString, Bytes().U32(1).Str("<null>")},
      {"int32", test::Int32(-2), Bytes().U32(7).S32(-2)},
      {"int64", i64, Bytes().U32(10).U64(0x0102030405060708)},
      {"undefined", undef, Bytes().U32(5)},
      {"null object", nullObject, Bytes().U32(6).U64(0).S32(0)},
      {"kind word with flags", flagged, Bytes().U32(0x80000000u).F64(2.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IBuffer buffer;
    RValueWriteDebug(&buffer, &c.value);
    EXPECT_EQ(Written(buffer), c.want.b);
  }
  // Freed only after the loop, because a case in the table was built from this string.
  RValue_Free(&str);
}

TEST_F(DebugStateWriterTest, ListRangesSendAtMostFiftyItemsFromTheStart) {
  const int32_t h = DsListCreate();
  CDS_List* list = g_DsLists.Get(h);
  // Each item's value equals its index, so a wrong starting point shows in the first value sent.
  for (int32_t i = 0; i < 120; ++i) {
    const RValue v = Real(i);
    list->Add(&v);
  }
  struct Case {
    int32_t start;
    int32_t n;      // the header's count
    int32_t first;  // the first item sent
  };
  // From a start of 0 or more the count is the smaller of 50 and 120 - start: 69 leaves 51 and
  // sends 50, 70 leaves exactly 50, 119 leaves 1. The count isn't raised to 0 when the start is
  // past the end, so 125 gives -5. A start of -1 sends no items of a list this long.
  const Case cases[] = {{100, 20, 100}, {-1, 0, 0}, {0, 50, 0}, {69, 50, 69}, {70, 50, 70},
                        {119, 1, 119},  {120, 0, 0}, {125, -5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Bytes want;
    // The first word is the list's full size, whatever the range. A count of -5 goes out as
    // 0xFFFFFFFB, and the loop below then adds no items.
    want.U32(120).U32(static_cast<uint32_t>(c.n));
    for (int32_t i = 0; i < c.n; ++i) want.RealValue(c.first + i);
    IBuffer buffer;
    DebugWriteDsList(&buffer, h, c.start);
    EXPECT_EQ(Written(buffer), want.b);
  }
  // A short list asked from -1 sends it whole.
  const int32_t small = DsListCreate();
  for (double d : {7.0, 8.0}) {
    const RValue v = Real(d);
    g_DsLists.Get(small)->Add(&v);
  }
  IBuffer buffer;
  DebugWriteDsList(&buffer, small, -1);
  EXPECT_EQ(Written(buffer), Bytes().U32(2).U32(2).RealValue(7).RealValue(8).b);
}

TEST_F(DebugStateWriterTest, StacksGoFromTheTopAndQueuesFromTheHead) {
  const int32_t s = DsStack_Create();
  const int32_t q = DsQueue_Create();
  CDS_Queue* queue = g_DsQueues.Get(q);
  for (double d : {1.0, 2.0, 3.0, 4.0}) {
    const RValue v = Real(d);
    g_DsStacks.Get(s)->Push(&v);
    queue->Enqueue(&v);
  }
  RValue out{};
  queue->Dequeue(&out);  // the head moves: 2, 3, 4 remain
  IBuffer stack;
  // Start 1 skips the top item, 4, and leaves 3, 2, 1. The first word still gives all four.
  DebugWriteDsStack(&stack, s, 1);
  EXPECT_EQ(Written(stack), Bytes().U32(4).U32(3).RealValue(3).RealValue(2).RealValue(1).b);
  IBuffer fromQueue;
  // The start is counted from the present head, not from the first item ever queued: 2 is skipped,
  // and 3 and 4 are sent.
  DebugWriteDsQueue(&fromQueue, q, 1);
  EXPECT_EQ(Written(fromQueue), Bytes().U32(3).U32(2).RealValue(3).RealValue(4).b);
}

TEST_F(DebugStateWriterTest, GridsSendAllColumnsOfSmallGridsOrTheAskedOne) {
  const int32_t small = DsGrid_Create(10, 10);
  const int32_t large = DsGrid_Create(30, 30);
  CDS_Grid* g = g_DsGrids.Get(small);
  for (int32_t x = 0; x < 10; ++x) {
    // The value encodes the cell, so column 3, row 4 holds 304 and a writer that mixed up x and y
    // would be caught.
    for (int32_t y = 0; y < 10; ++y) g->Cell(x, y)->val = x * 100 + y;
  }
  // Builds a grid's record: width, height, the number of columns sent (not cells), then those
  // columns one after another, each from row 0 down. Column 3 of the small grid is 10, 10, 1 and
  // then 300 to 309.
  auto columns = [](int32_t w, int32_t h, int32_t from, int32_t count) {
    Bytes b;
    b.U32(static_cast<uint32_t>(w)).U32(static_cast<uint32_t>(h)).U32(static_cast<uint32_t>(count));
    for (int32_t x = from; x < from + count; ++x) {
      for (int32_t y = 0; y < h; ++y) b.RealValue(w == 10 ? x * 100 + y : 0);
    }
    return b.b;
  };
  struct Case {
    const char* what;
    int32_t handle, start;
    std::vector<uint8_t> want;
  };
  // The last case is the largest int32, for which start + 1 would overflow, so the writer has to
  // reject it without relying on that sum.
  const Case cases[] = {
      {"a small grid from -1: all columns", small, -1, columns(10, 10, 0, 10)},
      {"a large grid from -1: none", large, -1, columns(30, 30, 0, 0)},
      {"column 3", small, 3, columns(10, 10, 3, 1)},
      {"the last column", small, 9, columns(10, 10, 9, 1)},
      {"a start at the width: none", small, 10, columns(10, 10, 0, 0)},
      {"a start far past the width: none", small, 0x7FFFFFFF, columns(10, 10, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IBuffer buffer;
    DebugWriteDsGrid(&buffer, c.handle, c.start);
    EXPECT_EQ(Written(buffer), c.want);
  }
}

TEST_F(DebugStateWriterTest, HandlesThatNameNothingWriteTheBadHandleWordAlone) {
  const std::vector<uint8_t> bad = Bytes().U32(0xFFFFFFFFu).b;
  using Writer = void (*)(IBuffer*, int32_t, int32_t);
  const Writer writers[] = {DebugWriteDsList, DebugWriteDsStack, DebugWriteDsQueue,
                            DebugWriteDsMap, DebugWriteDsGrid};
  // Destroyed before the loop below, which also tries handle 0: that works only while no structure
  // of these kinds is alive.
  const int32_t destroyed = DsListCreate();
  DsList_DestroyHandle(destroyed);
  for (Writer w : writers) {
    for (int32_t handle : {-1, 0, 5000, INT32_MIN}) {
      IBuffer buffer;
      w(&buffer, handle, 0);
      EXPECT_EQ(Written(buffer), bad) << handle;
    }
  }
  IBuffer buffer;
  DebugWriteDsList(&buffer, destroyed, 0);
  EXPECT_EQ(Written(buffer), bad);
}

TEST_F(DebugStateWriterTest, MapsSendKeyAndValueFromTheStart) {
  const int32_t m = DsMap_CreateWithPairs(0);
  // Each value is the character code of its one-letter key, 97 for "a", so a pair can be checked
  // without knowing the map's order. Keys of equal length also give all entries the same size.
  for (const char* key : {"a", "b", "c"}) DsMap_AddReal(m, key, key[0]);
  // Whatever the order, from start 1 the two entries after the first one are sent, each its key
  // record and its value record.
  IBuffer all;
  DebugWriteDsMap(&all, m, -1);
  IBuffer rest;
  DebugWriteDsMap(&rest, m, 1);
  const std::vector<uint8_t> a = Written(all), r = Written(rest);
  // An entry takes 22 bytes: 4 + 4 + 2 for the key record and 4 + 8 for the value record. With the
  // two header words, the whole map is 74 bytes and the range from 1 is 52.
  const size_t entry = Bytes().U32(1).Str("a").RealValue(0).b.size();
  // These sizes are asserted, not just expected, because the slices and offsets below would run
  // outside the vectors if they were wrong.
  ASSERT_EQ(a.size(), 8 + 3 * entry);
  ASSERT_EQ(r.size(), 8 + 2 * entry);
  EXPECT_EQ(Bytes().U32(3).U32(3).b, std::vector<uint8_t>(a.begin(), a.begin() + 8));
  EXPECT_EQ(Bytes().U32(3).U32(2).b, std::vector<uint8_t>(r.begin(), r.begin() + 8));
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + 8 + entry, a.end()),
            std::vector<uint8_t>(r.begin() + 8, r.end()));
  for (size_t i = 0; i < 3; ++i) {
    // The key's letter follows the entry's kind and length words, hence the second 8; the first
    // one skips the header.
    const uint8_t key = a[8 + i * entry + 8];
    double value = 0;
    // The double is the entry's last 8 bytes. It is copied out because it needn't be aligned: the
    // first one begins at byte 22.
    std::memcpy(&value, a.data() + 8 + i * entry + entry - 8, 8);
    EXPECT_EQ(value, static_cast<double>(key)) << i;
  }
}

TEST_F(DebugStateWriterTest, MemberListsAreCountedAndGlobalsSkipWhatTheDebuggerCannotShow) {
  QBObjectBase* object = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  object->CreateVariableMap();
  *object->GetSlotRef(100003) = Real(4);
  RValue undef{};
  undef.kind = kKindUndefined;
  *object->GetSlotRef(100001) = undef;
  object->GetSlotRef(100002);  // made, still unset
  *object->GetSlotRef(12) = Real(1);  // below the user ids

  // Members: every entry, in map order, counted.
  IBuffer members;
  DebugWriteObjectMembers(&members, object, true);
  const std::vector<uint8_t> m = Written(members);
  ASSERT_GE(m.size(), 4u);
  uint32_t count = 0;
  std::memcpy(&count, m.data(), 4);
  // The unset variable and id 12 count here as well; the globals below leave both out.
  EXPECT_EQ(count, 4u);
  IBuffer notWanted;
  // With the flag off a zero count is still written, so the list keeps its place in the output.
  DebugWriteObjectMembers(&notWanted, object, false);
  EXPECT_EQ(Written(notWanted), Bytes().U32(0).b);

  // Globals: user ids only, set values only; undefined is listed.
  QBObjectBase* const savedGlobal = g_pGlobalObject;
  g_pGlobalObject = object;
  IBuffer globals;
  DebugWriteGlobals(&globals, true);
  // Put back before the checks, so the test object is the global object only during the write.
  g_pGlobalObject = savedGlobal;
  Bytes want;
  want.U32(2);
  // Walks the same map as the writer to get the same order. User ids are sent less 100000: 100003
  // becomes 3 and 100001 becomes 1.
  object->varMap.ForEach([&](CObjectVarMap::Entry& e) {
    if (e.id == 100003) want.S32(3).RealValue(4);
    if (e.id == 100001) want.S32(1).U32(kKindUndefined);
  });
  EXPECT_EQ(Written(globals), want.b);

  // Instance variables: ids from the limit on go by name.
  IBuffer vars;
  // Only the count is checked. Of the four entries 12, 100001 and 100003 remain, so unlike the
  // globals this list keeps ids below the user range.
  DebugWriteInstanceVariables(&vars, object, 100002, true);
  const std::vector<uint8_t> v = Written(vars);
  std::memcpy(&count, v.data(), 4);
  EXPECT_EQ(count, 3u);  // the unset one is left out
}

}  // namespace

namespace {

TEST_F(DebugStateWriterTest, ObjectsAreNamedByInstanceIdOrAsValues) {
  IBuffer none;
  // No object gives two words, an id of -1 and the unset kind, with no payload.
  DebugWriteInstanceRef(&none, nullptr);
  EXPECT_EQ(Written(none), Bytes().U32(0xFFFFFFFFu).U32(kKindUnset).b);
  QBObjectBase* s = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  IBuffer object;
  // A struct has no instance id, so the id word is again -1, but a full object record with the
  // pointer follows. The second word tells the two cases apart.
  DebugWriteInstanceRef(&object, s);
  EXPECT_EQ(Written(object),
            Bytes().U32(0xFFFFFFFFu).U32(kKindObject).U64(reinterpret_cast<uintptr_t>(s)).S32(0).b);
}

TEST_F(DebugStateWriterTest, PriorityItemsCarryTheirPriority) {
  const int32_t h = DsPriority_Create();
  const RValue value = Real(5), priority = Real(2.5);
  g_DsPriorities.Get(h)->Add(&value, &priority);
  IBuffer buffer;
  DebugWriteDsPriority(&buffer, h, -1);
  // The value has a full record with its kind word, while the priority is a bare double: 12 and 8
  // bytes after the two header words.
  EXPECT_EQ(Written(buffer), Bytes().U32(1).U32(1).RealValue(5).F64(2.5).b);
  IBuffer bad;
  DebugWriteDsPriority(&bad, h + 1, 0);
  EXPECT_EQ(Written(bad), Bytes().U32(0xFFFFFFFFu).b);
}

TEST_F(DebugStateWriterTest, StructMembersFollowThePrototypeChainButSkipMethodObjects) {
  const int32_t a = VariableIdByNameOrAdd("dbg_member_a");
  const int32_t b = VariableIdByNameOrAdd("dbg_member_b");
  const int32_t c = VariableIdByNameOrAdd("dbg_member_c");
  QBObjectBase* method = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  // The class name is all that marks this object to be skipped; it is allocated just as the other
  // two are.
  method->SetClassName("[[Method]]");
  *method->GetSlotRef(c) = Real(3);
  QBObjectBase* base = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  *base->GetSlotRef(b) = Real(2);
  base->prototype = method;
  QBObjectBase* s = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  *s->GetSlotRef(a) = Real(1);
  // The name c is thus on the chain twice, unset here and set to 3 in the method object, and
  // neither may appear in the output.
  s->GetSlotRef(c);  // unset: left out
  s->prototype = base;
  IBuffer buffer;
  // The chain is s, base, method. The single count of 2 covers a from s and b from base, with the
  // nearer object's members first.
  DebugWriteStructMembers(&buffer, s, true);
  EXPECT_EQ(Written(buffer),
            Bytes().U32(2).Str("dbg_member_a").RealValue(1).Str("dbg_member_b").RealValue(2).b);
  IBuffer notWanted;
  DebugWriteStructMembers(&notWanted, s, false);
  EXPECT_EQ(Written(notWanted), Bytes().U32(0).b);
  s->prototype = nullptr;
  base->prototype = nullptr;
}

}  // namespace

}  // namespace debug_state_writer_test
