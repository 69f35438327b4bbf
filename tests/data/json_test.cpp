// The JSON text of script values and the strict reader, in process: the writer's text style,
// tables of reader cases by the published JSON conformance categories (must accept, must reject),
// deep nesting on both sides, and values that go out and come back.
#include "data/json_value.h"

#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "data/json_from_value.h"
#include "support/values.h"
#include "value/array.h"
#include "value/object.h"
#include "value/variable_names.h"

namespace {

using test::Real;

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

std::string Written(const RValue& v) {
  std::string out;
  Json_WriteValue(&v, &out);
  return out;
}

// An array value of 'n' zero items (reals 0), its reference held by the value.
RValue NewArray(int32_t n) {
  RefDynamicArrayOfRValue* array = ArrayCreate();
  if (n > 0) array->Resize(n);
  RValue v{};
  v.kind = kKindArray;
  v.pArray = array;
  return v;
}

// A chain of 'depth' arrays, each the only item of the one before; the innermost is empty.
RValue NestedArrays(int32_t depth) {
  RValue outer = NewArray(0);
  RefDynamicArrayOfRValue* at = outer.pArray;
  for (int32_t i = 1; i < depth; ++i) {
    RValue inner = NewArray(0);
    at->Resize(1);
    *at->Item(0) = inner;  // takes the reference
    at = inner.pArray;
  }
  return outer;
}

std::string Repeat(const std::string& s, int32_t n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) out += s;
  return out;
}

// Parses strictly and writes the result back: "<fail>" when the reader refuses.
std::string ParsedBack(const std::string& text) {
  RValue v{};
  v.kind = kKindUndefined;
  if (!Json_ParseToValue(&v, text.c_str())) return "<fail>";
  std::string out = Written(v);
  RValue_Free(&v);
  return out;
}

class JsonTest : public ::testing::Test {
 protected:
  void SetUp() override { VariableTablesInit(64, 64); }
  void TearDown() override { VariableTablesFree(); }
};

TEST_F(JsonTest, ScalarsFollowTheTextStyle) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    RValue value;
    const char* expected;
  } rows[] = {
      {Real(3), "3.0"},
      {Real(0.1), "0.10000000000000000555111512312578"},
      {Real(-2.5), "-2.5"},
      {Real(1e22), "10000000000000000000000.0"},
      {Real(1.5e300), "1.5000000000000000787571403828066e+300"},
      {Real(1e-7), "9.9999999999999995474811182588626e-08"},
      {Real(-0.0), "-0.0"},
      {Real(inf), "\"infinity\""},
      {Real(-inf), "\"-infinity\""},
      {Real(std::nan("")), "\"nan\""},
      {test::Bool(true), "true"},
      {test::Bool(false), "false"},
      {test::OfKind(kKindBool, 0x7FF8000000000000), "true"},  // a NaN bool is true
      {test::Int32(-7), "-7"},
      {test::Ref(42), "42"},
      {test::Int64(5), "5"},
      {test::Int64(-2147483647), "-2147483647"},
      {test::Int64(2147483646), "2147483646"},
      {test::Int64(2147483647), "2147483647.0"},
      {test::Int64(-2147483648LL), "-2147483648.0"},
      {test::Int64(int64_t{1} << 40), "1099511627776.0"},
      {test::Int64((int64_t{1} << 53) + 1), "\"@i64@20000000000001$i64$\""},
      {test::Int64(-((int64_t{1} << 53) + 1)), "\"@i64@ffdfffffffffffff$i64$\""},
      {test::Int64(std::numeric_limits<int64_t>::max()), "\"@i64@7fffffffffffffff$i64$\""},
      {test::Int64(std::numeric_limits<int64_t>::min()), "-9223372036854775808.0"},
      {test::Undefined(), "null"},
      {test::Ptr(nullptr), "null"},
      {test::OfKind(kKindNull), "null"},
      {test::OfKind(kKindVec3), "null"},
      {test::OfKind(kKindIterator), "null"},
      {test::OfKind(kKindReal | 0x80000000u, 0), "null"},  // marked: names no live map
      {test::OfKind(kKindReal | 0x40000000u, 0), "null"},  // marked: names no live list
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Written(row.value), row.expected) << row.expected;
  }
  int probe = 0;
  char pointer[32];
  std::snprintf(pointer, sizeof pointer, "\"%p\"", static_cast<void*>(&probe));
  EXPECT_EQ(Written(test::Ptr(&probe)), pointer);
}

TEST_F(JsonTest, StringsEscapeControlBytesAndPassUtf8) {
  struct Row {
    const char* text;
    const char* expected;
  } rows[] = {
      {"", "\"\""},
      {"\t/", "\"\\t\\/\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\n\r", "\"\\b\\n\\r\""},
      {"\x01\x1f\f", "\"\\u0001\\u001f\\u000c\""},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xf0\x9d\x84\x9e", "\"caf\xc3\xa9 \xf0\x9d\x84\x9e\""},
  };
  for (const Row& row : rows) {
    test::Str s(row.text);
    EXPECT_EQ(Written(s.v), row.expected) << row.text;
  }
  EXPECT_EQ(Written(test::StringValue(nullptr)), "\"\"");  // a string without a record
}

TEST_F(JsonTest, ArraysAndStructsNestAndCyclesBecomeNull) {
  RValue empty = NewArray(0);
  EXPECT_EQ(Written(empty), "[ ]");
  RValue list = NewArray(3);
  *list.pArray->Item(0) = Real(1);
  *list.pArray->Item(1) = test::StringValue("x");
  RValue inner = NewArray(1);
  *inner.pArray->Item(0) = test::Bool(true);
  *list.pArray->Item(2) = inner;
  EXPECT_EQ(Written(list), "[ 1.0, \"x\", [ true ] ]");
  // An array holding itself: the inner occurrence is null; a second sibling occurrence of
  // another array is written in full each time.
  RValue self = NewArray(3);
  *self.pArray->Item(0) = Real(1);
  *self.pArray->Item(1) = self;
  RValue_CopyRef(self.pArray->Item(2), &inner);
  self.pArray->Item(2)->kind = kKindArray;
  EXPECT_EQ(Written(self), "[ 1.0, null, [ true ] ]");

  QBObjectBase* s = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  Object_SetupPrototype(s);
  s->AddRealMember("x", 1, kFlagsAllMember);
  RValue sv = test::Object(s);
  EXPECT_EQ(Written(sv), "{ \"x\": 1.0 }");
  s->AddObjectMember("me", s, kFlagsAllMember);
  EXPECT_EQ(Written(sv), "{ \"x\": 1.0, \"me\": null }");
  QBObjectBase* none = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  EXPECT_EQ(Written(test::Object(none)), "{ }");
}

// The published conformance categories: texts every parser must accept (y) and must reject (n).
TEST_F(JsonTest, ReaderAcceptsWhatJsonAllows) {
  struct Row {
    const char* text;
    const char* back;  // the parsed value written again
  } rows[] = {
      {"[]", "[ ]"},
      {"{}", "{ }"},
      {" [1] ", "[ 1.0 ]"},
      {"\t\r\n[1]\n", "[ 1.0 ]"},
      {"[-0]", "[ 0.0 ]"},  // an integer literal: its sign goes
      {"[1E22]", "[ 10000000000000000000000.0 ]"},
      {"[1e-2]", "[ 0.010000000000000000208166817117217 ]"},
      {"[1.0e+2]", "[ 100.0 ]"},
      {"[123e65]", "[ 1.2300000000000000580848510754426e+67 ]"},
      {"[-123]", "[ -123.0 ]"},
      {"[4294967296]", "[ 4294967296.0 ]"},
      {"[9223372036854775807]", "[ 9223372036854775808.0 ]"},
      {"[-9223372036854775809]", "[ -9223372036854775808.0 ]"},
      {"[18446744073709551617]", "[ 18446744073709551616.0 ]"},
      {"[-100000000000000000000000]", "[ -99999999999999991611392.0 ]"},
      {"[100000000000000000000000]", "[ 99999999999999991611392.0 ]"},
      {"[null, true, false]", "[ null, 1.0, 0.0 ]"},
      {"\"asd\"", "\"asd\""},
      {"123", "123.0"},
      {"true", "1.0"},
      {"[[[]]]", "[ [ [ ] ] ]"},
      {"{\"\":0}", "{ \"\": 0.0 }"},
      {"[\"\\u0060\\u012a\\u12AB\"]", "[ \"`\xc4\xaa\xe1\x8a\xab\" ]"},
      {"[\"\\uD834\\uDD1E\"]", "[ \"\xf0\x9d\x84\x9e\" ]"},
      {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", "[ \"\\\"\\\\\\/\\b\\u000c\\n\\r\\t\" ]"},
      {"[\"caf\xc3\xa9\"]", "[ \"caf\xc3\xa9\" ]"},
      {"{\"a\":[1,{\"b\":\"NaN\"}]}", "{ \"a\": [ 1.0, { \"b\": \"NaN\" } ] }"},
      {"{\"a\":\"b\",\"a\":\"c\"}", "{ \"a\": \"c\" }"},
      {"[\"@i64@20000000000001$i64$\"]", "[ \"@i64@20000000000001$i64$\" ]"},
      {"[\"@i64@$i64$\"]", "[ \"@i64@$i64$\" ]"},  // ten characters: a plain string
  };
  for (const Row& row : rows) EXPECT_EQ(ParsedBack(row.text), row.back) << row.text;
}

TEST_F(JsonTest, ReaderRefusesWhatJsonForbids) {
  const char* rows[] = {
      "", " ", "[", "]", "{", "[1,]", "[,1]", "[1,,2]", "{\"a\":1,}", "{\"a\" 1}",
      "{\"a\":1 \"b\":2}", "{\"a\":1:2}", "{1:1}", "{a:1}", "['a']", "[1 2]", "[1] x", "[1]]",
      "{\"a\":1}}", "[01]", "[-01]", "[.5]", "[1.]", "[2.e3]", "[+1]", "[-]", "[1e]", "[1e+]",
      "[0x1]", "[NaN]", "[Infinity]", "[-Infinity]", "nan", "[tru]", "[True]", "[nul]",
      "[\"a\\x\"]", "[\"\\u00G0\"]", "\"\\u00\"", "[\"a\tb\"]", "[\"a\nb\"]", "[\"abc",
      "/* c */ [1]", "[1] // c", "[1]\x01", "\xef\xbb\xbf[1]", "\xef\xbb\xbf{}", "[\xff]",
      "null", " null ",  // the JSON null counts as a failure too
  };
  for (const char* text : rows) EXPECT_EQ(ParsedBack(text), "<fail>") << text;
  RValue v = Real(7);
  EXPECT_TRUE(Json_ParseToValue(&v, nullptr));  // null text: undefined, no failure
  EXPECT_EQ(v.Kind(), kKindUndefined);
}

TEST_F(JsonTest, ReadValuesHaveTheirKinds) {
  RValue v{};
  v.kind = kKindUndefined;
  ASSERT_TRUE(Json_ParseToValue(&v, "{\"x\":1,\"n\":null,\"i\":\"@i64@20000000000001$i64$\","
                                    "\"a\":[1,2,3]}"));
  ASSERT_EQ(v.Kind(), kKindObject);
  QBObjectBase* s = v.pObj;
  EXPECT_STREQ(s->className, "___struct___");
  const RValue* x = s->FindMemberByName("x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->Kind(), kKindReal);
  EXPECT_EQ(x->val, 1.0);
  const RValue* n = s->FindMemberByName("n");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Kind(), kKindPtr);
  EXPECT_EQ(n->ptr, nullptr);
  const RValue* i = s->FindMemberByName("i");
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->Kind(), kKindInt64);
  EXPECT_EQ(i->v64, (int64_t{1} << 53) + 1);
  const RValue* a = s->FindMemberByName("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->Kind(), kKindArray);
  ASSERT_EQ(a->pArray->length, 3);
  EXPECT_EQ(a->pArray->Item(2)->val, 3.0);
  RValue_Free(&v);
}

TEST_F(JsonTest, DeepNestingIsWrittenAndRefusedOnReadPastTheLimit) {
  constexpr int32_t kDeep = 100000;
  RValue deep = NestedArrays(kDeep);
  const std::string text = Written(deep);
  EXPECT_EQ(text, Repeat("[ ", kDeep - 1) + "[ ]" + Repeat(" ]", kDeep - 1));
  // The node form gives up at the reader's limit instead of recursing on.
  json_object* node = Json_FromValue(&deep);
  ASSERT_NE(node, nullptr);
  int32_t levels = 0;
  for (json_object* at = node; at != nullptr; at = json_object_array_get_idx(at, 0)) ++levels;
  EXPECT_EQ(levels, kJsonMaxDepth);
  json_object_put(node);

  // Reading: the limit parses, one more level and 100,000 levels are refused.
  EXPECT_EQ(ParsedBack(Repeat("[", kJsonMaxDepth) + Repeat("]", kJsonMaxDepth)),
            Repeat("[ ", kJsonMaxDepth - 1) + "[ ]" + Repeat(" ]", kJsonMaxDepth - 1));
  EXPECT_EQ(ParsedBack(Repeat("[", kJsonMaxDepth + 1) + Repeat("]", kJsonMaxDepth + 1)), "<fail>");
  EXPECT_EQ(ParsedBack(Repeat("[", kDeep) + Repeat("]", kDeep)), "<fail>");
  EXPECT_EQ(ParsedBack(Repeat("{\"a\":", kDeep) + "1" + Repeat("}", kDeep)), "<fail>");

  // A deep chain of structs is written without recursion too.
  QBObjectBase* outer = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  QBObjectBase* at = outer;
  for (int32_t i = 1; i < kDeep; ++i) {
    QBObjectBase* inner = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
    at->AddObjectMember("a", inner, kFlagsAllMember);
    at = inner;
  }
  EXPECT_EQ(Written(test::Object(outer)), Repeat("{ \"a\": ", kDeep - 1) + "{ }" + Repeat(" }", kDeep - 1));
}

TEST_F(JsonTest, NodeWriterMatchesTheValueWriter) {
  RValue v{};
  v.kind = kKindUndefined;
  ASSERT_TRUE(Json_ParseToValue(&v, "{\"a\":[1.5,\"t/\",true,null,{}],\"b\":{\"c\":[]}}"));
  const std::string direct = Written(v);
  json_object* node = Json_FromValue(&v);
  std::string viaNode;
  Json_WriteNode(node, &viaNode);
  json_object_put(node);
  EXPECT_EQ(viaNode, direct);
  EXPECT_EQ(direct, "{ \"a\": [ 1.5, \"t\\/\", 1.0, null, { } ], \"b\": { \"c\": [ ] } }");
  RValue_Free(&v);
  std::string null;
  Json_WriteNode(nullptr, &null);
  EXPECT_EQ(null, "null");
}

}  // namespace
