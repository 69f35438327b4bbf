// The JSON text of script values, maps and lists and the strict reader, in process: the writer's
// text style, tables of reader cases by the published JSON conformance categories (must accept,
// must reject), deep nesting on both sides, maps and lists out as JSON and JSON into new maps and
// lists, and values that go out and come back.
#include "data/json_value.h"

#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/json_from_value.h"
#include "data/json_map.h"
#include "ds_test_env.h"
#include "support/values.h"
#include "value/array.h"
#include "value/object.h"
#include "value/variable_names.h"

namespace json_test {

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

// The implementation-defined category (i): either outcome is allowed, but the reader must not
// crash, and what it accepts must write a text that reads back to itself.
TEST_F(JsonTest, ReaderSurvivesImplementationDefinedTexts) {
  const std::string rows[] = {
      "[1e99999]", "[-1e99999]", "[1e-99999]", "[123123e100000]", "[123.456e-789]",
      "[-123123123123123123123123123123]", "[\"\\uDFAA\"]", "[\"\\uD800\"]", "[\"\\uD800\\uD800\\n\"]",
      "[\"\\uDd1ea\"]", "[\"\xff\"]", "[\"\xe9\"]", "[\"\xed\xa0\x80\"]", "[\"\xc0\xaf\"]",
      "[\"\xf4\xbf\xbf\xbf\"]", "\xef\xbb\xbf{}", "\xfe\xff[]", "[\"\\u0000\"]",
      Repeat("[", 500) + Repeat("]", 500),
  };
  for (const std::string& text : rows) {
    const std::string once = ParsedBack(text);
    if (once == "<fail>") continue;
    EXPECT_EQ(ParsedBack(once), once) << text;
  }
}

TEST_F(JsonTest, ReadValuesHaveTheirKinds) {
  RValue v{};
  v.kind = kKindUndefined;
  ASSERT_TRUE(Json_ParseToValue(&v, "{\"x\":1,\"n\":null,\"i\":\"@i64@20000000000001$i64$\","
                                    "\"a\":[1,2,3]}"));
  ASSERT_EQ(v.Kind(), kKindObject);
  QBObjectBase* s = v.pObj;
  EXPECT_STREQ(s->ClassName(), "___struct___");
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

// ---- Maps and lists (the container family) ----

namespace {

using dstest::Marked;

// A new map (256 buckets unless told) in the lowest free slot; its handle.
int32_t NewMap(int32_t buckets = kDsMapDefaultBuckets) {
  return DsMapPool_Store(std::make_unique<CDS_Map>(buckets).release());
}
// A new list in the lowest free slot; its handle.
int32_t NewList() { return DsListCreate(); }
CDS_Map* MapOf(int32_t h) { return g_DsMaps.Get(h); }
CDS_List* ListOf(int32_t h) { return g_DsLists.Get(h); }

void Put(int32_t map, const RValue& key, const RValue& value) { MapOf(map)->Add(&key, &value); }
void Put(int32_t map, const char* key, const RValue& value) {
  test::Str k(key);
  MapOf(map)->Add(&k.v, &value);
}
void Append(int32_t list, const RValue& value) { ListOf(list)->Add(&value); }

// json_encode as a script calls it.
std::string Encode(const RValue& arg) {
  ScopedRValue result;
  RValue a = arg;
  F_JsonEncode(result.v, nullptr, nullptr, 1, &a);
  if (result.v.Kind() != kKindString) return "<not a string>";
  if (result.v.pRefString == nullptr || result.v.pRefString->text == nullptr) return "<no text>";
  return result.v.pRefString->text;
}
std::string Encode(int32_t map) { return Encode(Real(map)); }

// json_decode of a text as a script calls it: the result's real.
double Decode(const std::string& text) {
  test::Str arg(text.c_str());
  ScopedRValue result;
  F_JsonDecode(result.v, nullptr, nullptr, 1, &arg.v);
  EXPECT_EQ(result.v.Kind(), kKindReal);
  return result.v.val;
}

// The value under a string key, or null.
const RValue* Find(int32_t map, const char* key) {
  test::Str k(key);
  const DsMapEntry* e = MapOf(map) != nullptr ? MapOf(map)->Find(&k.v) : nullptr;
  return e != nullptr ? &e->value : nullptr;
}

std::string TextOf(const RValue* v) {
  if (v == nullptr) return "<absent>";
  if (v->Kind() != kKindString) return "<kind " + std::to_string(v->Kind()) + ">";
  return v->pRefString != nullptr && v->pRefString->text != nullptr ? v->pRefString->text : "<no text>";
}

class JsonMapTest : public dstest::DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    VariableTablesInit(64, 64);
  }
  void TearDown() override {
    DsTest::TearDown();
    VariableTablesFree();
  }
};

// Buckets of the keys used (256 buckets, the uninverted CRC-32 of Python's zlib): real 1.0 22,
// real 1.5 30, text "inner" 54, text "1" 72, text "b" 6, real 2.0 6, text "abc" 61, "x" 124.
TEST_F(JsonMapTest, MapsWriteInIterationOrderUnderTheirKeysTextForms) {
  struct Row {
    const char* what;
    std::vector<std::pair<RValue, RValue>> entries;  // string keys as test::StringValue
    const char* expected;
  };
  std::vector<Row> rows;
  rows.push_back({"empty", {}, "{ }"});
  rows.push_back({"real key 1, value 2.5", {{Real(1), Real(2.5)}}, "{ \"1\": 2.5 }"});
  rows.push_back({"real key 1, value 2", {{Real(1), Real(2)}}, "{ \"1\": 2.0 }"});
  rows.push_back({"real key 1.5", {{Real(1.5), Real(0)}}, "{ \"1.50\": 0.0 }"});
  rows.push_back({"int64 key 5", {{test::Int64(5), Real(1)}}, "{ \"5\": 1.0 }"});
  rows.push_back({"buckets in order", {{test::StringValue("abc"), Real(1)}, {Real(1), Real(2)}},
                  "{ \"1\": 2.0, \"abc\": 1.0 }"});
  rows.push_back({"one bucket in insertion order",
                  {{test::StringValue("b"), Real(1)}, {Real(2), Real(2)}}, "{ \"b\": 1.0, \"2\": 2.0 }"});
  rows.push_back({"one bucket, the other insertion order",
                  {{Real(2), Real(2)}, {test::StringValue("b"), Real(1)}}, "{ \"2\": 2.0, \"b\": 1.0 }"});
  // Real 1 and text "1" give one member: the later value in the earlier one's place.
  rows.push_back({"same name: later value, first place",
                  {{test::StringValue("1"), Real(30)}, {test::StringValue("inner"), Real(20)}, {Real(1), Real(10)}},
                  "{ \"1\": 30.0, \"inner\": 20.0 }"});
  rows.push_back({"values of every kind",
                  {{test::StringValue("x"), test::StringValue("t/\"")},
                   {test::StringValue("abc"), test::Ptr(nullptr)},
                   {test::StringValue("b"), test::Undefined()},
                   {test::StringValue("inner"), test::Int64((int64_t{1} << 53) + 1)},
                   {test::StringValue("1"), test::Bool(true)}},
                  "{ \"b\": null, \"inner\": \"@i64@20000000000001$i64$\", \"abc\": null, \"1\": true, "
                  "\"x\": \"t\\/\\\"\" }"});
  for (Row& row : rows) {
    const int32_t map = NewMap();
    for (auto& [key, value] : row.entries) {
      Put(map, key, value);
      RValue_Free(&key);
      RValue_Free(&value);
    }
    EXPECT_EQ(Encode(map), row.expected) << row.what;
    // The node form (json-c's own object add) agrees with the direct writer.
    json_object* node = Json_MapToObject(MapOf(map));
    std::string viaNode;
    Json_WriteNode(node, &viaNode);
    json_object_put(node);
    EXPECT_EQ(viaNode, row.expected) << row.what;
    DsMap_DestroyHandle(map);
  }
}

TEST_F(JsonMapTest, MarksNameNestedMapsAndLists) {
  const int32_t outer = NewMap();
  const int32_t inner = NewMap();
  const int32_t list = NewList();
  const int32_t innerList = NewList();
  Put(inner, "x", Real(1));
  Append(innerList, test::Undefined());
  Append(list, Real(1));
  Append(list, Marked(inner, kDsMarkMap));
  Append(list, Marked(innerList, kDsMarkList));
  Append(list, Real(inner));  // the same handle unmarked is a number
  Put(outer, "list", Marked(list, kDsMarkList));
  Put(outer, "inner", Marked(inner, kDsMarkMap));
  Put(outer, "b", Real(inner));
  const std::string inside = "[ 1.0, { \"x\": 1.0 }, [ null ], " + std::to_string(inner) + ".0 ]";
  const std::string expected = "{ \"b\": " + std::to_string(inner) + ".0, \"inner\": { \"x\": 1.0 }, \"list\": " +
                               inside + " }";
  EXPECT_EQ(Encode(outer), expected);
  // json_stringify of values carrying the marks writes the containers too.
  EXPECT_EQ(Written(Marked(list, kDsMarkList)), inside);
  EXPECT_EQ(Written(Marked(inner, kDsMarkMap | kDsMarkList)), "{ \"x\": 1.0 }");  // map mark first
  const RValue outerValue = Marked(outer, kDsMarkMap);
  json_object* node = Json_FromValue(&outerValue);
  std::string viaNode;
  Json_WriteNode(node, &viaNode);
  json_object_put(node);
  EXPECT_EQ(viaNode, expected);

  // Dead handles and cycles are null.
  EXPECT_EQ(Written(Marked(99, kDsMarkMap)), "null");
  EXPECT_EQ(Written(Marked(-1, kDsMarkList)), "null");
  EXPECT_EQ(Written(Marked(std::nan(""), kDsMarkList)), "null");
  Put(inner, "me", Marked(inner, kDsMarkMap));
  Append(innerList, Marked(innerList, kDsMarkList));
  EXPECT_EQ(Written(Marked(inner, kDsMarkMap)), "{ \"me\": null, \"x\": 1.0 }");
  EXPECT_EQ(Written(Marked(innerList, kDsMarkList)), "[ null, null ]");
  const RValue innerValue = Marked(inner, kDsMarkMap);
  node = Json_FromValue(&innerValue);
  viaNode.clear();
  Json_WriteNode(node, &viaNode);
  json_object_put(node);
  EXPECT_EQ(viaNode, "{ \"me\": null, \"x\": 1.0 }");
  // A marked value inside an array or struct member is written as its container.
  RValue array = NewArray(1);
  *array.pArray->Item(0) = Marked(innerList, kDsMarkList);
  EXPECT_EQ(Written(array), "[ [ null, null ] ]");
  RValue_Free(&array);
}


// json_decode: what each text becomes, read back from the maps and lists made.
TEST_F(JsonMapTest, DecodeWrapsWhatIsNotAnObject) {
  struct Row {
    std::string text;
    const char* defaultText;  // the "default" member's string
  } rows[] = {
      {"hello", "hello"},
      {"  hello world \t", "  hello world \t"},  // wrapped whole, untrimmed
      {"[1,2", "[1,2"},                          // not ending in ']': a plain text
      {"{a", "{a"},
      {"12.5", "12.5"},
      {"true", "true"},
      {"", ""},
      // Quotes, backslashes and control bytes are kept as they are (escaped when wrapped).
      {"say \"hi\"", "say \"hi\""},
      {"C:\\dir\\new", "C:\\dir\\new"},
      {"line\nnext", "line\nnext"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xef\xbb\xbfhello", "hello"},  // the byte-order mark is skipped
      {"\xef\xbb\xbf", ""},
      // An object that does not parse is wrapped once more as it is: without quotes it becomes
      // the string, with quotes it fails.
      {"{a:1}", "{a:1}"},
      {"{ nope }", "{ nope }"},
  };
  for (const Row& row : rows) {
    const double h = Decode(row.text);
    ASSERT_GE(h, 0.0) << row.text;
    const int32_t map = static_cast<int32_t>(h);
    EXPECT_EQ(MapOf(map)->Size(), 1) << row.text;
    const RValue* v = Find(map, "default");
    EXPECT_EQ(TextOf(v), row.defaultText) << row.text;
    if (v != nullptr) {
      EXPECT_EQ(v->kind, kKindString) << row.text;
    }
    DsMap_DestroyHandle(map);
  }
  for (const char* text : {"{\"a\":1,}", "{\"a\" 1}", "[1,]", "{\"a\":[1,]}", "[NaN]", "[\"a\"]]"}) {
    EXPECT_EQ(Decode(text), -1.0) << text;
  }
  // A string without text gives -1 at once.
  RValue noText = test::StringValue(nullptr);
  ScopedRValue result;
  F_JsonDecode(result.v, nullptr, nullptr, 1, &noText);
  EXPECT_EQ(result.v.Kind(), kKindReal);
  EXPECT_EQ(result.v.val, -1.0);
  EXPECT_EQ(g_DsMaps.Count(), 0);
  EXPECT_EQ(g_DsLists.Count(), 0);
}

// The published categories through json_decode: objects that must be accepted become maps
// written back in the writer's style; objects that must be refused (and hold quotes) give -1.
TEST_F(JsonMapTest, DecodeFollowsTheConformanceCategories) {
  struct Row {
    const char* text;
    const char* encoded;  // json_encode of the map made
  } accepted[] = {
      {"{\"asd\":\"sdf\"}", "{ \"asd\": \"sdf\" }"},
      {"{}", "{ }"},
      {" \t\r\n{ } \n", "{ }"},
      {"{\"\":0}", "{ \"\": 0.0 }"},
      {"{\"a\":\"b\",\"a\":\"c\"}", "{ \"a\": \"c\" }"},  // duplicated member: the later value
      {"{\"a\":[]}", "{ \"a\": [ ] }"},
      {"{\"a\":[[[]]]}", "{ \"a\": [ [ [ ] ] ] }"},
      {"{\"a\":-0}", "{ \"a\": 0.0 }"},
      {"{\"a\":1E22}", "{ \"a\": 10000000000000000000000.0 }"},
      {"{\"a\":\"\\u0060\\u012a\\uD834\\uDD1E\"}", "{ \"a\": \"`\xc4\xaa\xf0\x9d\x84\x9e\" }"},
      {"{\"a\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}", "{ \"a\": \"\\\"\\\\\\/\\b\\u000c\\n\\r\\t\" }"},
      {"{\"a\":[null,true,false]}", "{ \"a\": [ null, 1.0, 0.0 ] }"},
      {"{\"a\":100000000000000000000000}", "{ \"a\": 99999999999999991611392.0 }"},
      {"[]", "{ \"default\": [ ] }"},
      {"[[],{}]", "{ \"default\": [ [ ], { } ] }"},
  };
  for (const Row& row : accepted) {
    const double h = Decode(row.text);
    ASSERT_GE(h, 0.0) << row.text;
    EXPECT_EQ(Encode(Real(h)), row.encoded) << row.text;
    DsMap_DestroyHandle(static_cast<int32_t>(h));
  }
  const char* refused[] = {
      "{\"a\":1,}", "{\"a\" 1}", "{\"a\":1 \"b\":2}", "{\"a\":1:2}", "{\"a\":01}", "{\"a\":1.}",
      "{\"a\":.5}", "{\"a\":+1}", "{\"a\":0x1}", "{\"a\":NaN}", "{\"a\":Infinity}", "{\"a\":tru}",
      "{\"a\":\"\\x\"}", "{\"a\":\"\\u00G0\"}", "{\"a\":'b'}", "{\"a\":[1,]}", "{\"a\":[1 2]}",
      "{\"a\":1}}", "{\"a\":1} {}", "{/* c */\"a\":1}", "{\"a\":\"b\"]}", "[\"a\",]", "[\"a\"]]",
  };
  for (const char* text : refused) EXPECT_EQ(Decode(text), -1.0) << text;
  // Text not shaped as an object or a list is no JSON document: it is taken as a string.
  for (const char* text : {"{\"a\":1} x", "{\"a\":\"b\"]", "x {\"a\":1}"}) {
    const double h = Decode(text);
    ASSERT_GE(h, 0.0) << text;
    EXPECT_EQ(TextOf(Find(static_cast<int32_t>(h), "default")), text);
    DsMap_DestroyHandle(static_cast<int32_t>(h));
  }
  EXPECT_EQ(g_DsMaps.Count(), 0);
  EXPECT_EQ(g_DsLists.Count(), 0);
  // Arguments that are neither text nor number make nothing and report nothing.
  for (const RValue& arg : {test::Undefined(), test::Ptr(nullptr)}) {
    ScopedRValue result;
    RValue a = arg;
    F_JsonDecode(result.v, nullptr, nullptr, 1, &a);
    EXPECT_EQ(result.v.val, -1.0);
  }
  ScopedRValue result;
  RValue flag = test::Bool(true);
  F_JsonDecode(result.v, nullptr, nullptr, 1, &flag);
  ASSERT_GE(result.v.val, 0.0);
  EXPECT_EQ(Encode(Real(result.v.val)), "{ \"default\": \"1.00\" }");
}

TEST_F(JsonMapTest, DecodeBuildsMapsAndMarkedLists) {
  // [1,2]: "default" holds a list marked as one, of the reals 1 and 2.
  int32_t map = static_cast<int32_t>(Decode(" [1,2] "));
  ASSERT_EQ(map, 0);
  const RValue* v = Find(map, "default");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->kind, kKindReal | kDsMarkList);
  const CDS_List* list = ListOf(static_cast<int32_t>(v->val));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Size(), 2);
  EXPECT_EQ(list->GetItem(0)->kind, kKindReal);
  EXPECT_EQ(list->GetItem(0)->val, 1.0);
  EXPECT_EQ(list->GetItem(1)->val, 2.0);
  DsMap_DestroyHandle(map);  // destroys the list it marks
  EXPECT_EQ(g_DsLists.Count(), 0);

  // A number argument: "%.2f" text under "default".
  struct NumberRow {
    double d;
    const char* text;
  } numbers[] = {{5, "5.00"}, {-0.125, "-0.12"}, {1e20, "100000000000000000000.00"}, {2.675, "2.67"}};
  for (const NumberRow& row : numbers) {
    ScopedRValue result;
    RValue arg = Real(row.d);
    F_JsonDecode(result.v, nullptr, nullptr, 1, &arg);
    ASSERT_EQ(result.v.Kind(), kKindReal);
    map = static_cast<int32_t>(result.v.val);
    EXPECT_EQ(TextOf(Find(map, "default")), row.text);
    DsMap_DestroyHandle(map);
  }

  // The byte-order mark before an object; null members and null items; scalars of each kind.
  map = static_cast<int32_t>(Decode("\xef\xbb\xbf{\"a\":null,\"l\":[null,true,\"@i64@20000000000001$i64$\"],"
                                    "\"n\":-2.5,\"i\":7,\"f\":false,\"s\":\"x\\ty\"}"));
  ASSERT_GE(map, 0);
  EXPECT_EQ(MapOf(map)->Size(), 6);
  v = Find(map, "a");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->kind, kKindPtr);
  EXPECT_EQ(v->ptr, nullptr);
  v = Find(map, "l");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->kind, kKindReal | kDsMarkList);
  list = ListOf(static_cast<int32_t>(v->val));
  ASSERT_EQ(list->Size(), 3);
  EXPECT_EQ(list->GetItem(0)->kind, kKindUndefined);
  EXPECT_EQ(list->GetItem(1)->kind, kKindReal);
  EXPECT_EQ(list->GetItem(1)->val, 1.0);
  EXPECT_EQ(list->GetItem(2)->kind, kKindInt64);
  EXPECT_EQ(list->GetItem(2)->v64, (int64_t{1} << 53) + 1);
  EXPECT_EQ(Find(map, "n")->val, -2.5);
  EXPECT_EQ(Find(map, "i")->kind, kKindReal);
  EXPECT_EQ(Find(map, "i")->val, 7.0);
  EXPECT_EQ(Find(map, "f")->val, 0.0);
  EXPECT_EQ(TextOf(Find(map, "s")), "x\ty");
  DsMap_DestroyHandle(map);
  EXPECT_EQ(g_DsMaps.Count(), 0);
  EXPECT_EQ(g_DsLists.Count(), 0);
}

TEST_F(JsonMapTest, NestedContainersTakeLowerSlotsThanTheirHolder) {
  const double h = Decode("{\"o\":{\"p\":{}},\"l\":[{\"q\":1},[]],\"z\":{}}");
  // Slots are taken as containers complete: p 0, o 1, the map in the list 2, the list's list
  // 0 then the list 1, z 3, the outer map 4.
  ASSERT_EQ(h, 4.0);
  const RValue* o = Find(4, "o");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->kind, kKindReal | kDsMarkMap);
  EXPECT_EQ(o->val, 1.0);
  EXPECT_EQ(Find(1, "p")->val, 0.0);
  const RValue* l = Find(4, "l");
  EXPECT_EQ(l->kind, kKindReal | kDsMarkList);
  EXPECT_EQ(l->val, 1.0);
  EXPECT_EQ(ListOf(1)->GetItem(0)->kind, kKindReal | kDsMarkMap);
  EXPECT_EQ(ListOf(1)->GetItem(0)->val, 2.0);
  EXPECT_EQ(ListOf(1)->GetItem(1)->kind, kKindReal | kDsMarkList);
  EXPECT_EQ(ListOf(1)->GetItem(1)->val, 0.0);
  EXPECT_EQ(Find(4, "z")->val, 3.0);
  // Encoded back as it was read, members in bucket order: "l" 1, "z" 80, "o" 187.
  EXPECT_EQ(Encode(4), "{ \"l\": [ { \"q\": 1.0 }, [ ] ], \"z\": { }, \"o\": { \"p\": { } } }");
  DsMap_DestroyHandle(4);
  EXPECT_EQ(g_DsMaps.Count(), 0);
  EXPECT_EQ(g_DsLists.Count(), 0);
}

TEST_F(JsonMapTest, EncodeOfABadIndexIsTheEmptyString) {
  const int32_t map = NewMap();
  Put(map, "x", Real(1));
  EXPECT_EQ(Encode(map), "{ \"x\": 1.0 }");
  EXPECT_EQ(Encode(Real(map + 0.9)), "{ \"x\": 1.0 }");  // truncated
  EXPECT_EQ(Encode(test::Int64(map)), "{ \"x\": 1.0 }");
  for (const RValue& bad : {Real(-1), Real(1), Real(1e10), Real(std::nan("")), test::Undefined(),
                            test::Int64(int64_t{1} << 32)}) {
    EXPECT_EQ(Encode(bad), "") << bad.val;
  }
  test::Str text("0");
  EXPECT_EQ(Encode(text.v), "");  // a string names no map
  DsMap_DestroyHandle(map);
  EXPECT_EQ(Encode(Real(map)), "");  // a freed slot
  // No argument at all.
  ScopedRValue result;
  F_JsonEncode(result.v, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(result.v.Kind(), kKindString);
}

TEST_F(JsonMapTest, TextToMapAndMapToText) {
  EXPECT_EQ(Json_TextToMap("[1]", -1), -1);
  EXPECT_EQ(Json_TextToMap("{\"a\":1,}", -1), -1);
  EXPECT_EQ(Json_TextToMap("\xef\xbb\xbf{}", -1), -1);  // no byte-order mark skip here
  EXPECT_EQ(Json_TextToMap(nullptr, -1), -1);
  const int32_t made = Json_TextToMap("{\"a\":[1],\"b\":\"x\"}", -1);
  ASSERT_EQ(made, 0);  // the failed texts made nothing
  EXPECT_EQ(TextOf(Find(made, "b")), "x");
  // Into a live map: members added, existing keys kept, -1 returned.
  EXPECT_EQ(Json_TextToMap("{\"b\":\"y\",\"c\":2}", made), -1);
  EXPECT_EQ(TextOf(Find(made, "b")), "x");
  EXPECT_EQ(Find(made, "c")->val, 2.0);
  EXPECT_EQ(Json_TextToMap("{\"d\":1}", 77), -1);  // a dead target: nothing made
  EXPECT_EQ(g_DsMaps.Count(), 1);

  std::string text = "old";
  Json_MapToText(77, &text);
  EXPECT_EQ(text, "old");
  Json_MapToText(made, &text);
  EXPECT_EQ(text, "{ \"b\": \"x\", \"c\": 2.0, \"a\": [ 1.0 ] }");
  DsMap_DestroyHandle(made);
}

TEST_F(JsonMapTest, DeepNestingIsWrittenAndRefusedOnReadPastTheLimit) {
  constexpr int32_t kDeep = 100000;
  // Read: 100,000 levels fail cleanly in json_decode, as a list or as an object.
  EXPECT_EQ(Decode(Repeat("[", kDeep) + Repeat("]", kDeep)), -1.0);
  EXPECT_EQ(Decode(Repeat("{\"a\":", kDeep) + "1" + Repeat("}", kDeep)), -1.0);
  EXPECT_EQ(Json_TextToMap((Repeat("{\"a\":", kDeep) + "1" + Repeat("}", kDeep)).c_str(), -1), -1);
  EXPECT_EQ(g_DsMaps.Count(), 0);
  EXPECT_EQ(g_DsLists.Count(), 0);
  // The deepest object the reader takes is read whole.
  const double h = Decode(Repeat("{\"a\":", kJsonMaxDepth - 1) + "{}" + Repeat("}", kJsonMaxDepth - 1));
  EXPECT_EQ(h, kJsonMaxDepth - 1);
  EXPECT_EQ(g_DsMaps.Count(), kJsonMaxDepth);
  DsMap_DestroyHandle(static_cast<int32_t>(h));
  EXPECT_EQ(g_DsMaps.Count(), 0);

  // Write: a chain of 100,000 maps alternating with lists, written without recursion. The
  // containers go straight into consecutive slots (a slot search per container would make the
  // set-up quadratic).
  const int32_t pairs = kDeep / 2;
  const int32_t top = g_DsMaps.used;
  g_DsMaps.slots.resize(static_cast<size_t>(top + pairs + 1), nullptr);
  g_DsMaps.used = top + pairs + 1;
  const int32_t firstList = g_DsLists.used;
  g_DsLists.slots.resize(static_cast<size_t>(firstList + pairs), nullptr);
  g_DsLists.used = firstList + pairs;
  std::vector<int32_t> maps;
  std::vector<int32_t> lists;
  for (int32_t i = 0; i <= pairs; ++i) {
    maps.push_back(top + i);
    g_DsMaps.slots[top + i] = std::make_unique<CDS_Map>(1).release();
  }
  for (int32_t i = 0; i < pairs; ++i) {
    lists.push_back(firstList + i);
    g_DsLists.slots[firstList + i] = std::make_unique<CDS_List>().release();
    Put(maps[i], "a", Marked(lists[i], kDsMarkList));
    Append(lists[i], Marked(maps[i + 1], kDsMarkMap));
  }
  std::string expected = Repeat("{ \"a\": [ ", kDeep / 2) + "{ }" + Repeat(" ] }", kDeep / 2);
  EXPECT_EQ(Encode(top), expected);
  // The node form stops at the reader's limit.
  json_object* node = Json_MapToObject(MapOf(top));
  int32_t levels = 0;
  for (json_object* n = node; n != nullptr; ++levels) {
    n = json_object_is_type(n, json_type_object) ? json_object_object_get(n, "a") : json_object_array_get_idx(n, 0);
  }
  EXPECT_EQ(levels, kJsonMaxDepth);
  json_object_put(node);
  // Taken apart one by one: the nested destroy of so deep a chain is not what is tested here.
  test::Str a("a");
  for (int32_t h : maps) {
    if (DsMapEntry* e = MapOf(h)->Find(&a.v)) e->value.kind &= ~kDsMarkBits;
    DsMap_DestroyHandle(h);
  }
  for (int32_t h : lists) {
    ListOf(h)->GetItem(0)->kind &= ~kDsMarkBits;
    DsList_DestroyHandle(h);
  }
  EXPECT_EQ(g_DsMaps.Count(), 0);
}
}  // namespace

}  // namespace json_test
