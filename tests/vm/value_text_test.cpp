// The text form of values, the recursion guard and the binary value form.
#include "vm/value_text.h"

#include <gtest/gtest.h>
#include "data/value_serialise.h"
#include "support/owned_objects.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "data/ibuffer.h"
#include "platform/memory_manager.h"
#include "support/capture_console.h"
#include "support/values.h"
#include "value/array.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "value/value_services.h"
#include "value/variable_names.h"
#include "vm/errors.h"

namespace value_text_test {

namespace {

using test::OfKind;
using test::Real;
using test::StringValue;

// Error structs the raised errors leave behind are freed when the program ends.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// The array takes over the items as they are, without counting new references, so the caller must
// not free them afterwards. The value returned is released with FreeArray.
RValue ArrayOf(std::vector<RValue> items) {
  RefDynamicArrayOfRValue* array = ArrayCreate();
  array->Resize(static_cast<int32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) array->items[i] = items[i];  // takes their references
  RValue v{};
  v.kind = kKindArray;
  v.pArray = array;
  return v;
}
// Frees an array value made by ArrayOf and the arrays nested in it (no collector runs here).
void FreeArray(RValue* v) {
  RefDynamicArrayOfRValue* array = v->pArray;
  for (int32_t i = 0; i < array->length; ++i) {
    RValue* item = array->Item(i);
    // Nested arrays go first, depth first. The comparison with array stops an array that holds
    // itself from recursing for ever; only that direct case is recognised, so a test must not
    // build a longer cycle.
    if (item->Kind() == kKindArray && item->pArray != nullptr && item->pArray != array) {
      FreeArray(item);
    } else if (item->Kind() == kKindArray) {
      // A self reference was stored without a count, so it is blanked rather than released.
      RValue_SetUndefined(item);
    }
  }
  // The count is cleared by hand whatever it was (a deserialised array arrives with 1), so v must
  // be the last user of the array.
  array->refs = 0;
  array->Free(false);  // leaves the collector's table too
  RValue_SetUndefined(v);
}

// Starts with no block, no cursor and no capacity, which leaves the allocation to RValueToString.
// The block belongs to the caller, hence the copy into a std::string before it is freed. A block
// that is still null counts as empty text.
std::string TextForm(const RValue& v) {
  char* text = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 0;
  RValueToString(&cursor, &text, &capacity, &v);
  std::string result = text != nullptr ? text : "";
  MemoryManager::Free(text);
  return result;
}

// Gives an empty string when nothing is raised, so comparing with a message also proves that the
// error came.
std::string RaisedMessage(const RValue& v) {
  try {
    TextForm(v);
  } catch (QBKXLException& e) {
    std::string text = test::ErrorMessage(e.value);
    // The catcher owns the thrown value. It is released only after its message has been copied
    // out.
    RValue_Free(&e.value);
    return text;
  }
  return "";
}

TEST(TextForm, Scalars) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Row {
    RValue in;
    const char* expected;
  };
  // A bool keeps its number in the real field, so it is made as a real and relabelled. With 0.5
  // the row shows that the text is the truth value, "1", and not the number, which would be
  // "0.50".
  RValue yes = Real(0.5);
  yes.kind = kKindBool;
  RValue no = Real(0);
  no.kind = kKindBool;
  // A real that is whole and fits 64 bits is written without decimals, any other finite one with
  // two: 2/3 gives "0.67", while 1e20 is whole but too large and so ends in ".00". Negative zero
  // loses its sign.
  const Row rows[] = {
      {Real(3.0), "3"},
      {Real(3.5), "3.50"},
      {Real(-0.25), "-0.25"},
      {Real(1e20), "100000000000000000000.00"},  // beyond the 64-bit range
      {Real(-0.0), "0"},
      {Real(2.0 / 3.0), "0.67"},
      {Real(std::nan("")), "NaN"},
      {Real(kInf), "inf"},
      {Real(-kInf), "-inf"},
      {OfKind(kKindInt32, -12), "-12"},
      {OfKind(kKindInt64, 1LL << 40), "1099511627776"},
      {yes, "1"},
      {no, "0"},
      {OfKind(kKindRef, 5), "ref 5"},
      {OfKind(kKindUndefined), "undefined"},
      {OfKind(kKindPtr, 0), "null"},
      {OfKind(kKindObject, 0), "null"},
      {OfKind(kKindString, 0), ""},  // a string without a record writes nothing
      {OfKind(kKindNull), ""},
      {OfKind(kKindVec3), ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    EXPECT_EQ(TextForm(r.in), r.expected);
  }
  RValue s = StringValue("plain \"text\"");
  EXPECT_EQ(TextForm(s), "plain \"text\"");  // no quotes outside a container, no escaping
  RValue_Free(&s);
  EXPECT_EQ(RaisedMessage(OfKind(kKindUnset)), "STRING argument is unset");
}

// Whole reals are written as "%lld" writes them, at every digit count and sign and up to the
// largest double below 2^63; from -2^63 down they take two decimals. The length returned is
// the text's.
TEST(TextForm, WholeRealsAtEveryDigitCount) {
  std::vector<double> wholes = {9223372036854774784.0};  // the largest double below 2^63
  long long p = 1;
  for (int k = 0; k <= 18; ++k) {
    // The values sit on both sides of each change in digit count: for p = 1000 they are 999, 1000,
    // 1001, 5000 and 9000.
    for (long long n : {p - 1, p, p + 1, 5 * p, 9 * p}) wholes.push_back(static_cast<double>(n));
    // The last step is left out because 10^19 does not fit a long long, whereas 9 * 10^18 still
    // does.
    if (k < 18) p *= 10;
  }
  // Loops over a copy, since push_back on the vector being walked would invalidate its iterators.
  for (double d : std::vector<double>(wholes)) wholes.push_back(-d);
  for (double d : wholes) {
    char expected[64];
    // The expected text comes from the double, not from the integer it was made of: above 2^53 a
    // value such as p + 1 may round to a neighbour. Negative zero becomes plain 0 here.
    std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(d));
    SCOPED_TRACE(expected);
    char buffer[kRealTextBytes];
    // With the buffer prefilled, a missing terminator would show as trailing letters in the
    // comparison.
    std::memset(buffer, 'z', sizeof buffer);
    const int32_t length = RealToText(d, buffer);
    EXPECT_STREQ(buffer, expected);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(expected)));
    EXPECT_EQ(TextForm(Real(d)), expected);
  }
  char buffer[kRealTextBytes];
  // Sign, 19 digits and ".00" make 23 characters.
  EXPECT_EQ(RealToText(-9223372036854775808.0, buffer), 23);
  EXPECT_STREQ(buffer, "-9223372036854775808.00");
}

TEST(TextForm, ArraysQuoteStringsAndNest) {
  // Each bracket has a space on its inner side, so the empty array below shows two spaces in a
  // row.
  RValue v = ArrayOf({Real(1), StringValue("a"), ArrayOf({Real(2)})});
  EXPECT_EQ(TextForm(v), "[ 1,\"a\",[ 2 ] ]");
  FreeArray(&v);
  RValue empty = ArrayOf({});
  EXPECT_EQ(TextForm(empty), "[  ]");
  FreeArray(&empty);
  // A null array is given the text of a cycle, not that of an empty array.
  RValue nullArray = OfKind(kKindArray, 0);
  EXPECT_EQ(TextForm(nullArray), "\"Warning: recursive array found\"");
}

TEST(TextForm, ASelfContainingArrayIsCut) {
  RValue v = ArrayOf({OfKind(kKindUndefined)});
  v.pArray->items[0] = v;  // no reference taken: FreeArray undoes it
  EXPECT_EQ(TextForm(v), "[ \"Warning: recursive array found\" ]");
  // The same array twice side by side is not a cycle.
  RValue inner = ArrayOf({Real(4)});
  // Both slots share one array. The second visit is no cycle because the guard holds only what is
  // being written at that moment, and inner has left it by then.
  RValue outer = ArrayOf({inner, inner});
  EXPECT_EQ(TextForm(outer), "[ [ 4 ],[ 4 ] ]");
  // One of the two slots is cleared first, otherwise FreeArray would free inner twice.
  outer.pArray->items[1] = OfKind(kKindUndefined);
  FreeArray(&outer);
  FreeArray(&v);
}

class StructTextFormTest : public test::OwnedObjectsTest {
 protected:
  QBObjectBase* NewToString(ScriptRefNativeFn fn) { return NewFunction(fn); }
  static void VecText(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    // Whatever the result slot held is released before the new string goes in.
    RValue_Free(&result);
    RValueSetString(&result, "<vec 1 2>");
  }
  static void Number(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = Real(9); }
};

TEST_F(StructTextFormTest, ToStringTextIsWrittenWithoutQuotes) {
  QBObjectBase* proto = NewStruct();
  // The method sits on the prototype, so finding it from s takes a walk up the chain.
  proto->AddObjectMember("toString", NewToString(&VecText), kFlagsAllMember);
  QBObjectBase* s = NewStruct();
  s->prototype = proto;
  RValue v = OfKind(kKindObject);
  v.pObj = s;
  EXPECT_EQ(TextForm(v), "<vec 1 2>");
  RValue array = ArrayOf({v, StringValue("b")});
  EXPECT_EQ(TextForm(array), "[ <vec 1 2>,\"b\" ]");
  FreeArray(&array);

  QBObjectBase* numeric = NewStruct();
  numeric->AddObjectMember("toString", NewToString(&Number), kFlagsAllMember);
  v.pObj = numeric;
  EXPECT_EQ(TextForm(v), "");  // a result that is not a string writes nothing
}

TEST_F(StructTextFormTest, WithoutToStringAStructListsItsMembers) {
  QBObjectBase* s = NewStruct();
  s->AddRealMember("a", 1, kFlagsAllMember);
  QBObjectBase* inner = NewStruct();
  inner->AddStringMember("name", "x", kFlagsAllMember);
  s->AddObjectMember("inner", inner, kFlagsAllMember);
  QBObjectBase* single = NewStruct();
  // The struct is its own member, the shortest cycle there is.
  single->AddObjectMember("me", single, kFlagsAllMember);
  RValue v = OfKind(kKindObject);
  v.pObj = single;
  EXPECT_EQ(TextForm(v), "{ me : \"Warning: recursive struct found\" }");
  v.pObj = inner;
  EXPECT_EQ(TextForm(v), "{ name : \"x\" }");  // members are inside the struct: quoted
  v.pObj = s;
  const std::string text = TextForm(v);
  // The order in which members are listed is not fixed, so both orders pass.
  EXPECT_TRUE(text == "{ a : 1, inner : { name : \"x\" } }" || text == "{ inner : { name : \"x\" }, a : 1 }")
      << text;
}

TEST(RecursionGuard, KeepsAddressOrderAndRefusesAWrongPosition) {
  test::ConsoleCapture console{g_pDebugConsole};
  int cells[3];
  const int32_t p2 = RecursionGuardAdd(&cells[2]);
  // The lower address takes position 0 and moves cells[2] up to 1, which makes the position
  // returned for cells[2] out of date. Removing in the reverse order of adding keeps returned
  // positions right.
  const int32_t p0 = RecursionGuardAdd(&cells[0]);
  EXPECT_EQ(p2, 0);
  EXPECT_EQ(p0, 0);  // inserted before the higher address
  EXPECT_TRUE(RecursionGuardContains(&cells[2]));
  EXPECT_FALSE(RecursionGuardContains(&cells[1]));
  // The address is checked against the position. On a mismatch a message is printed and nothing is
  // removed.
  RecursionGuardRemove(0, &cells[2]);  // position 0 now holds cells[0]
  EXPECT_EQ(console.text, "This should not happen\n");
  EXPECT_TRUE(RecursionGuardContains(&cells[2]));
  RecursionGuardRemove(1, &cells[2]);
  RecursionGuardRemove(0, &cells[0]);
  EXPECT_FALSE(RecursionGuardContains(&cells[0]));
  EXPECT_FALSE(RecursionGuardContains(&cells[2]));
}

TEST(TextAppend, GrowsTheBlockAndKeepsItTerminated) {
  char* text = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 0;
  TextAppend(&cursor, &text, &capacity, "abc");
  EXPECT_EQ(capacity, 4);  // exactly what the first append needs
  std::string expected = "abc";
  for (int i = 0; i < 100; ++i) {
    // The block may move when it grows, so the cursor and the block pointer are both passed by
    // address and updated together.
    TextAppend(&cursor, &text, &capacity, "0123456789");
    expected += "0123456789";
  }
  EXPECT_EQ(std::string(text), expected);
  // The cursor rests on the terminator: 3 + 100 * 10 = 1003 characters in.
  EXPECT_EQ(cursor - text, static_cast<ptrdiff_t>(expected.size()));
  EXPECT_GE(capacity, static_cast<int32_t>(expected.size()) + 1);
  MemoryManager::Free(text);
}

TEST(Helpers, BoundedStringLengthAndIntToText) {
  EXPECT_EQ(BoundedStringLength("abc", 10), 3);
  EXPECT_EQ(BoundedStringLength("abcdef", 4), 4);
  EXPECT_EQ(BoundedStringLength("", 0), 0);
  struct Row {
    int32_t value;
    int32_t radix;
    const char* expected;
  };
  // Only radix 10 writes a sign; in the others the bits are read as unsigned, so -1 in radix 16 is
  // "ffffffff".
  const Row rows[] = {{0, 10, "0"},        {-42, 10, "-42"},   {255, 16, "ff"},
                      {-1, 16, "ffffffff"}, {5, 2, "101"},      {INT32_MIN, 10, "-2147483648"},
                      {35, 36, "z"}};
  for (const Row& r : rows) {
    // Radix 2 needs up to 32 digits; 34 leaves room for a sign and the terminator.
    char buffer[34];
    EXPECT_STREQ(IntToText(r.value, buffer, r.radix), r.expected);
  }
}

// ---- Binary form ----

TEST(Serialise, SizesOfEachKind) {
  struct Row {
    RValue in;
    int32_t bytes;
  };
  RValue two = ArrayOf({Real(1), Real(2)});
  // Every value starts with a 4-byte kind word. A real or int64 adds 8 bytes, an int32 adds 4, and
  // an array adds a 4-byte length and then its items, so two reals take 4 + 4 + 24 = 32. An object
  // writes its kind word alone.
  const Row rows[] = {
      {OfKind(kKindInt64, 7), 12}, {two, 4 + 4 + 2 * 12}, {OfKind(kKindObject), 4},
      {Real(1), 12},             {OfKind(kKindInt32, 1), 8}, {OfKind(kKindUndefined), 4},
      {OfKind(kKindArray, 0), 8},  // a null array is written as an empty one
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in.kind);
    IBuffer buffer;
    RValueSerialise(&r.in, &buffer);
    EXPECT_EQ(buffer.Size(), r.bytes);
  }
  FreeArray(&two);
}

TEST(Serialise, RoundTripKeepsKindsAndPayloads) {
  RValue yes = Real(1);
  yes.kind = kKindBool;
  RValue source = ArrayOf({Real(-2.5), StringValue("h\xC3\xA9llo"), OfKind(kKindInt32, -3), OfKind(kKindInt64, 1LL << 50),
                           OfKind(kKindRef, 12), yes, OfKind(kKindUndefined), ArrayOf({StringValue("")})});
  IBuffer buffer;
  RValueSerialise(&source, &buffer);
  // Writing left the position at the end, so it is moved back before reading.
  buffer.Seek(0, 0);
  RValue copy{};
  ASSERT_TRUE(RValueDeserialise(&copy, &buffer));
  EXPECT_EQ(buffer.Position(), buffer.Size());
  ASSERT_EQ(copy.Kind(), kKindArray);
  EXPECT_EQ(copy.pArray->refs, 1);
  EXPECT_EQ(TextForm(copy), TextForm(source));
  // The text alone cannot tell an int32 -3 from a real -3, so the kinds are compared as well.
  for (int32_t i = 0; i < source.pArray->length; ++i) {
    EXPECT_EQ(copy.pArray->items[i].kind, source.pArray->items[i].kind);
  }
  EXPECT_EQ(copy.pArray->items[3].v64, 1LL << 50);
  FreeArray(&copy);
  FreeArray(&source);
}

TEST(Deserialise, RefusesHostileInput) {
  RValue source = ArrayOf({StringValue("abc"), Real(1), ArrayOf({OfKind(kKindInt64, 5)})});
  IBuffer whole;
  RValueSerialise(&source, &whole);
  FreeArray(&source);
  // Every truncation of a valid value fails cleanly (ASan checks that nothing leaks or overruns).
  for (int32_t cut = 0; cut < whole.Size(); ++cut) {
    SCOPED_TRACE(cut);
    IBuffer part;
    part.Assign(whole.Data(), cut);
    RValue out{};
    EXPECT_FALSE(RValueDeserialise(&out, &part));
    // A failed read leaves the output undefined, so the caller has nothing to free.
    EXPECT_EQ(out.Kind(), kKindUndefined);
  }

  auto words = [](std::vector<int32_t> w) {
    IBuffer b;
    b.Assign(reinterpret_cast<const uint8_t*>(w.data()), static_cast<int32_t>(w.size() * 4));
    return b;
  };
  IBuffer huge = words({kKindArray, 0x7FFFFFFF, 0});  // a length the data cannot hold
  IBuffer negative = words({kKindArray, -1});
  std::vector<int32_t> deep;
  // Each level is a one-item array of 8 bytes. The data runs out at the innermost level, so the
  // read has to fail, and it must do so without using up the call stack on 100000 levels.
  for (int i = 0; i < 100000; ++i) {
    deep.push_back(kKindArray);
    deep.push_back(1);
  }
  IBuffer nested = words(deep);
  // None of the four bytes after the kind word is zero, so the string has no end within the data.
  IBuffer unterminated = words({kKindString, 0x41414141});
  for (IBuffer* b : {&huge, &negative, &nested, &unterminated}) {
    RValue out{};
    EXPECT_FALSE(RValueDeserialise(&out, b));
    EXPECT_EQ(out.Kind(), kKindUndefined);
  }

  // A kind word with flag bits set carries no payload.
  IBuffer flagged = words({static_cast<int32_t>(0x01000000 | kKindString)});
  RValue out{};
  ASSERT_TRUE(RValueDeserialise(&out, &flagged));
  // The kind word comes back whole, flag bits included.
  EXPECT_EQ(out.kind, 0x01000000u | kKindString);
  EXPECT_EQ(out.pRefString, nullptr);
}

}  // namespace

}  // namespace value_text_test
