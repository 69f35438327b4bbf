// Script-language conversions, equality, ordering, typeof and instanceof.
#include "value/conversions.h"

#include <gtest/gtest.h>
#include "support/owned_objects.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <iterator>
#include <string>
#include <vector>

#include "support/values.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "value/rvalue.h"
#include "value/value_services.h"
#include "value/variable_names.h"
#include "vm/errors.h"

namespace conversions_test {

namespace {

// Pins down the conversion and comparison rules of the script language by feeding values in and
// checking the kind, payload or error message that comes out. Most tests loop over a table of
// rows, so a new case is usually one more row, and the trace names the row that failed. The object
// tests instead build structs whose methods are native callbacks; those callbacks write to a
// shared call log, which shows the order in which a conversion tries them. Errors surface as
// script exceptions, which a helper turns into plain text for comparison.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using test::Bool;
using test::Int32;
using test::Int64;
using test::Object;
using test::OfKind;
using test::Real;
using test::Str;

// Error structs the raised errors leave behind are freed when the program ends.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// A value of the wrong kind gives a marker text, so a comparison fails with a readable message and
// a missing string record is never dereferenced.
std::string TextOf(const RValue& v) {
  return v.Kind() == kKindString && v.pRefString != nullptr ? v.pRefString->text : "<not a string>";
}

// The message of the script exception 'fn' raises, or "" when it raises none.
template <typename Fn>
std::string RaisedMessage(Fn fn) {
  try {
    fn();
  } catch (QBKXLException& e) {
    // The text is copied out first, because the exception value it is read from is freed on the
    // next line.
    std::string text = test::ErrorMessage(e.value);
    RValue_Free(&e.value);
    return text;
  }
  return "";
}

// Structs whose "valueOf"/"toString" are native function objects; s_calls records the calls.
std::string s_calls;

// Logs "N" for the number method, while the string method below logs "S", so a log of "NS" means
// valueOf ran first and toString second.
void ValueOfSeven(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  s_calls += "N";
  result = Real(7);
}
void ToStringSeven(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  s_calls += "S";
  // Releases whatever the result slot held before the string is written over it.
  RValue_Free(&result);
  RValueSetString(&result, "seven");
}
void ValueOfThree(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = Real(3); }
void ToStringThree(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_Free(&result);
  RValueSetString(&result, "three");
}
void NoOp(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

class ObjectConversionTest : public test::OwnedObjectsTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first. The log is a namespace-level variable, so without the
    // clear below, calls from an earlier test would show up in the next one's log.
    OwnedObjectsTest::SetUp();
    s_calls.clear();
  }
};

TEST(ToNumber, ParsesTextAsTheLanguageDoes) {
  struct Row {
    const char* text;
    double expected;  // NaN: expect NaN
  };
  // Prefixes and signs follow strict rules: "0x" without digits is NaN, as are trailing letters
  // and "Inf", while blank text is 0. The last row's literal is split in two so that the digit 7
  // isn't read as part of the hex escape before it.
  const Row rows[] = {
      {" 0x1F ", 31},       {"0x", kNaN},         {"1X5", kNaN},      {"12abc", kNaN},
      {"", 0},              {" \t\n ", 0},        {"Infinity", kInf}, {"-Infinity", -kInf},
      {"+Infinity", kInf},  {"Infinityx", kNaN},  {"Inf", kNaN},      {"+5", 5},
      {"-2.5e3", -2500},    {".5", 0.5},          {"abc", kNaN},      {"0XfF", 255},
      {"\xC2\xA0" "7\xE2\x80\xA8", 7},  // no-break space and line separator are blanks
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Str s(r.text);
    RValue out{};
    ASSERT_EQ(JS_ToNumber(&out, &s.v, false), kConvDone);
    ASSERT_EQ(out.Kind(), kKindReal);
    if (std::isnan(r.expected)) {
      // NaN never equals itself, so the bit pattern is compared instead, which also fixes the
      // exact NaN that bad text produces.
      EXPECT_EQ(static_cast<uint64_t>(out.v64), 0x7FFFFFFFFFFFFFFFull);
    } else {
      EXPECT_EQ(out.val, r.expected);
    }
  }
}

// The result kind depends on size and on the last argument. 0x100000000 is 4294967296, too big for
// 32 bits, so it becomes an int64 even when no integer is asked for. 0x10 becomes one only because
// the argument is true; small hex text otherwise gives a real, as in the table above.
TEST(ToNumber, HexBeyondInt32OrAskedForAnIntegerIsInt64) {
  Str big("0x100000000");
  RValue out{};
  ASSERT_EQ(JS_ToNumber(&out, &big.v, false), kConvDone);
  EXPECT_EQ(out.Kind(), kKindInt64);
  EXPECT_EQ(out.v64, 4294967296LL);
  Str small("0x10");
  ASSERT_EQ(JS_ToNumber(&out, &small.v, true), kConvDone);
  EXPECT_EQ(out.Kind(), kKindInt64);
  EXPECT_EQ(out.v64, 16);
}

TEST(ToNumber, OtherKinds) {
  struct Row {
    RValue in;
    double expected;
  };
  // Undefined counts as 0 here, where ECMAScript would give NaN. The int64 row is 2 to the power
  // 40, which a double holds exactly.
  const Row rows[] = {{OfKind(kKindUndefined), 0}, {OfKind(kKindNull), 0}, {Bool(true), 1},
                      {Int32(-7), -7},             {Int64(1LL << 40), 1099511627776.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in.kind);
    RValue out{};
    ASSERT_EQ(JS_ToNumber(&out, &r.in, false), kConvDone);
    EXPECT_EQ(out.Kind(), kKindReal);
    EXPECT_EQ(out.val, r.expected);
  }
  RValue nullString = OfKind(kKindString);  // a string value without a record reads as ""
  RValue out{};
  ASSERT_EQ(JS_ToNumber(&out, &nullString, false), kConvDone);
  EXPECT_EQ(out.val, 0.0);
}

// Negative zero loses its sign, 0.1 prints with no rounding digits, and 1e21 switches to an
// exponent. An array isn't an error here: it gives a placeholder text and still reports success,
// whereas JS_ToBoolean raises for it.
TEST(ToStringOfNumbers, UsesShortestRoundTripText) {
  struct Row {
    RValue in;
    const char* expected;
  };
  const Row rows[] = {
      {Real(-0.0), "0"},       {Real(kInf), "Infinity"}, {Real(-kInf), "-Infinity"},
      {Real(kNaN), "NaN"},     {Real(0.1), "0.1"},       {Real(1e21), "1e+21"},
      {Real(1.5), "1.5"},      {Int32(-42), "-42"},      {Int64(1LL << 40), "1099511627776"},
      {Bool(true), "true"},    {Bool(false), "false"},   {OfKind(kKindUndefined), "undefined"},
      {OfKind(kKindNull), "null"}, {OfKind(kKindArray), "[[unknown]]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    RValue out{};
    ASSERT_EQ(JS_ToString(&out, &r.in), kConvDone);
    EXPECT_EQ(TextOf(out), r.expected);
    // Each result owns a string reference, which has to be given back before the next row.
    RValue_Free(&out);
  }
}

// The fraction is dropped, then the value is reduced modulo 4294967296. For example, -1.5 becomes
// -1, which is 4294967295 unsigned, and 1e20 leaves 1661992960, which is below 2147483648 and so
// is the same in both forms. NaN and the infinities give 0.
TEST(ToInt32, WrapsModulo2To32) {
  struct Row {
    double in;
    double int32;
    double uint32;
  };
  const Row rows[] = {
      {2147483648.0, -2147483648.0, 2147483648.0}, {4294967297.0, 1, 1},
      {-1.5, -1, 4294967295.0},                    {kNaN, 0, 0},
      {-kInf, 0, 0},                               {1e20, 1661992960, 1661992960},
      {-0.0, 0, 0},                                {18446744073709551616.0 + 4096, 4096, 4096},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    RValue in = Real(r.in);
    RValue out{};
    ASSERT_EQ(JS_ToInt32(&out, &in), kConvDone);
    EXPECT_EQ(out.Kind(), kKindReal);
    EXPECT_EQ(out.val, r.int32);
    ASSERT_EQ(JS_ToUint32(&out, &in), kConvDone);
    EXPECT_EQ(out.val, r.uint32);
  }
  // 0x100000005 is 4294967301, and taking away 4294967296 leaves 5.
  Str hex("0x100000005");  // int64 text keeps its exact low bits
  RValue out{};
  ASSERT_EQ(JS_ToInt32(&out, &hex.v), kConvDone);
  EXPECT_EQ(out.val, 5.0);
}

TEST(ToBoolean, TruthTable) {
  // Declared ahead of the table because its rows copy these values, so the strings must outlive
  // it.
  Str empty("");
  Str zero("0");
  struct Row {
    RValue in;
    bool expected;
  };
  const Row rows[] = {
      {Real(0), false},        {Real(-0.0), false},  {Real(kNaN), false},
      {Real(0.5), true},       {Int32(0), false},    {Int64(3), true},
      {empty.v, false},        {zero.v, true},       {OfKind(kKindUndefined), false},
      {OfKind(kKindNull), false}, {Object(nullptr), true}, {Bool(false), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in.kind);
    EXPECT_EQ(JS_ToBoolean(&r.in), r.expected);
  }
  // As a real, NaN is false, but with the kind changed to bool the same payload is true because it
  // differs from 0.
  RValue nanBool = Real(kNaN);
  nanBool.kind = kKindBool;  // a bool's payload is tested against 0 only
  EXPECT_TRUE(JS_ToBoolean(&nanBool));
  // Unlike the string conversion, the truth test has no fallback for arrays and raises an error
  // that gives the kind number.
  RValue array = OfKind(kKindArray);
  EXPECT_EQ(RaisedMessage([&] { JS_ToBoolean(&array); }), "unhandled type (2) for JS_ToBoolean");
}

TEST(AbstractEquals, LooseEqualityTable) {
  Str one("1");
  Str abc("abc");
  Str abc2("abc");
  struct Row {
    RValue x;
    RValue y;
    bool expected;
  };
  // A bool is compared by its number, so true equals both 1 and "1". Undefined equals null but not
  // 0, even though it converts to 0. Int32(5) and Real(5) differ here, yet strict equality below
  // treats them as equal.
  const Row rows[] = {
      {one.v, Real(1), true},
      {Real(1), one.v, true},
      {Bool(true), Real(1), true},
      {Real(1), Bool(true), true},
      {Bool(true), one.v, true},
      {OfKind(kKindUndefined), OfKind(kKindNull), true},
      {OfKind(kKindNull), OfKind(kKindUndefined), true},
      {OfKind(kKindUndefined), Real(0), false},
      {Real(kNaN), Real(kNaN), false},
      {Real(0.0), Real(-0.0), true},
      {abc.v, abc2.v, true},
      {abc.v, one.v, false},
      {Int32(5), Int32(5), false},  // integer kinds are never loosely equal
      {Int32(5), Real(5), false},
      {Object(nullptr), Object(nullptr), true},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    // Starts at -1, which is neither answer, so a call that leaves the output unwritten is
    // noticed.
    double out = -1;
    ASSERT_EQ(JS_AbstractEquals(&out, &rows[i].x, &rows[i].y), kConvDone);
    EXPECT_EQ(out, rows[i].expected ? 1.0 : 0.0);
  }
}

TEST(StrictEquals, IsSymmetricAcrossNumericKinds) {
  Str a("a");
  Str a2("a");
  struct Row {
    RValue x;
    RValue y;
    bool expected;
  };
  // Mixed numeric kinds compare by value in both orders, and a bool takes part as 0 or 1. Null and
  // undefined are different here, though loosely equal above.
  const Row rows[] = {
      {Real(5), Int32(5), true},   {Int32(5), Real(5), true},
      {Int64(5), Bool(false), false}, {Bool(true), Int64(1), true},
      {Int32(5), Int32(5), false},  // same integer kind: never strictly equal
      {Real(kNaN), Real(kNaN), false}, {Real(0.0), Real(-0.0), true},
      {a.v, a2.v, true},           {a.v, Real(0), false},
      {OfKind(kKindNull), OfKind(kKindNull), true}, {OfKind(kKindNull), OfKind(kKindUndefined), false},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(RValue_StrictEquals(&rows[i].x, &rows[i].y), rows[i].expected);
  }
}

TEST(SameValue, ComparesKindThenPayload) {
  RValue two = Real(2);
  RValue two2 = Real(2);
  EXPECT_TRUE(RValue_SameValue(&two, &two2));
  RValue n = Real(kNaN);
  // NaN differs from itself even when both pointers name the same value.
  EXPECT_FALSE(RValue_SameValue(&n, &n));
  RValue i = Int32(3);
  RValue d = Real(3);
  EXPECT_FALSE(RValue_SameValue(&i, &d));
  RValue i2 = Int32(3);
  // Two equal int32 values match here, while both the loose and the strict comparison reject that
  // pair.
  EXPECT_TRUE(RValue_SameValue(&i, &i2));
}

TEST(RelationalCompare, OrdersStringsAndNumbers) {
  Str abc("abc");
  Str abd("abd");
  Str ab("ab");
  Str e("\xC3\xA9");      // U+00E9
  Str z("z");
  Str euro("\xE2\x82\xAC");  // U+20AC
  Str two("2");
  struct Row {
    RValue x;
    RValue y;
    int expected;  // 1 true, 0 false, -1 undefined
  };
  // Two strings compare by code point, and a prefix sorts first. If either side is a number, both
  // are compared as numbers: "2" is below 10, although as text it would sort after "10". NaN on
  // either side gives undefined rather than false.
  const Row rows[] = {
      {abc.v, abd.v, 1},     {ab.v, abc.v, 1},      {abc.v, ab.v, 0},    {abc.v, abc.v, 0},
      {z.v, e.v, 1},         {e.v, euro.v, 1},      {euro.v, e.v, 0},
      {Real(kNaN), Real(1), -1}, {Real(1), Real(kNaN), -1}, {Real(1), Real(2), 1},
      {Real(-kInf), Real(-kInf), 0}, {Real(kInf), Real(kInf), 0}, {Real(-kInf), Real(0), 1},
      {Real(0.0), Real(-0.0), 0},    {ab.v, Real(1), -1},   // "ab" is NaN as a number
      {two.v, Real(10), 1},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    RValue out{};
    ASSERT_EQ(JS_RelationalCompare(&out, &rows[i].x, &rows[i].y, true), kConvDone);
    if (rows[i].expected < 0) {
      EXPECT_EQ(out.Kind(), kKindUndefined);
    } else {
      EXPECT_EQ(out.Kind(), kKindReal);
      EXPECT_EQ(out.val, rows[i].expected);
    }
  }
}

TEST(RelationalCompare, MalformedTextThatDecodesAlikeIsReported) {
  // Continuation bytes are not validated: 0x41 and 0x81 give the same low six bits.
  Str x("\xC3\x41");
  Str y("\xC3\x81");
  RValue out{};
  EXPECT_EQ(RaisedMessage([&] { JS_RelationalCompare(&out, &x.v, &y.v, true); }),
            "I don't think we should get here...");
}

TEST(Utf8DecodeCursor, FollowsLeadBytesAndStopsAtTheTerminator) {
  struct Row {
    const char* text;
    int32_t codePoint;
    int32_t advance;
  };
  // Each text holds at most one character, so one decode leaves the cursor on the terminator. In
  // the truncated row, the lead byte gives 2 and the one continuation byte gives 2, so the result
  // is 2 * 64 + 2 = 0x82.
  const Row rows[] = {
      {"A", 0x41, 1},          {"\xC3\xA9", 0xE9, 2},          {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4}, {"\xE2\x82", 0x82, 2},  // truncated: the NUL is kept
      {"\xF0", 0, 1},          {"", 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.codePoint);
    const char* p = r.text;
    EXPECT_EQ(Utf8_DecodeCursor(&p), r.codePoint);
    EXPECT_EQ(p - r.text, r.advance);
    // A second call must return 0 and leave the cursor in place, so a loop that decodes until 0
    // can't run past the end.
    EXPECT_EQ(Utf8_DecodeCursor(&p), 0);  // never beyond the terminator
    EXPECT_EQ(*p, '\0');
  }
}

TEST(TypeOf, NamesEveryKind) {
  // These two objects differ only in objectKind, which is what separates "function" from "object".
  QBObjectBase structObject(0, kKindUnset);
  QBObjectBase function(0, kKindUnset);
  function.objectKind = kObjectKindFunction;
  Str s("x");
  struct Row {
    RValue in;
    const char* expected;
  };
  const Row rows[] = {
      {Real(1), "number"},       {Int64(1), "number"},          {s.v, "string"},
      {OfKind(kKindUndefined), "undefined"}, {OfKind(kKindUnset), "undefined"},
      {Object(&function), "function"}, {Object(&structObject), "object"},
      {Object(nullptr), "object"}, {OfKind(kKindNull), "object"}, {Bool(true), "boolean"},
      {OfKind(kKindArray), "[[unknown]]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    RValue result{};
    result.kind = kKindUndefined;
    // The native function takes a pointer to a mutable argument, and the row is const, so a copy
    // is passed.
    RValue arg = r.in;
    F_JS_typeof(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(TextOf(result), r.expected);
    RValue_Free(&result);
  }
}

TEST_F(ObjectConversionTest, DefaultValueTriesValueOfThenToString) {
  QBObjectBase* o = NewStruct();
  o->AddObjectMember("valueOf", NewFunction(ValueOfSeven), kFlagsAllMember);
  o->AddObjectMember("toString", NewFunction(ToStringSeven), kFlagsAllMember);
  RValue v = Object(o);

  RValue n{};
  ASSERT_EQ(JS_ToNumber(&n, &v, false), kConvDone);
  EXPECT_EQ(n.val, 7.0);
  RValue s{};
  ASSERT_EQ(JS_ToString(&s, &v), kConvDone);  // the string hint asks "toString" first
  EXPECT_EQ(TextOf(s), "seven");
  RValue_Free(&s);
  // Checked before the equality tests, since those call valueOf again and would add to the log.
  // "NS" also shows that each conversion stopped at its first usable method.
  EXPECT_EQ(s_calls, "NS");

  Str text("seven");
  double eq = 0;
  ASSERT_EQ(JS_AbstractEquals(&eq, &v, &text.v), kConvDone);  // valueOf gives 7, not "seven"
  EXPECT_EQ(eq, 0.0);
  RValue seven = Real(7);
  ASSERT_EQ(JS_AbstractEquals(&eq, &seven, &v), kConvDone);
  EXPECT_EQ(eq, 1.0);
}

TEST_F(ObjectConversionTest, MethodsComeFromThePrototypeAndDateAsksForTextFirst) {
  QBObjectBase* proto = NewStruct();
  proto->AddObjectMember("valueOf", NewFunction(ValueOfThree), kFlagsAllMember);
  proto->AddObjectMember("toString", NewFunction(ToStringThree), kFlagsAllMember);
  QBObjectBase* date = NewStruct();
  // The struct has no methods of its own, so both conversions can succeed only through the
  // prototype.
  date->prototype = proto;
  // The class name makes the default hint prefer toString; the plain struct in the previous test
  // was compared through valueOf. An explicit number hint still picks valueOf.
  date->SetClassName("Date");
  RValue v = Object(date);
  RValue p{};
  ASSERT_EQ(F_JS_ToPrimitive(&p, &v, kHintDefault), kConvDone);
  EXPECT_EQ(TextOf(p), "three");
  // The value holds a string at this point and is about to be reused for the number result.
  RValue_Free(&p);
  ASSERT_EQ(F_JS_ToPrimitive(&p, &v, kHintNumber), kConvDone);
  EXPECT_EQ(p.val, 3.0);
}

// The only candidate method is a plain number and there is no toString, so no primitive can be
// produced. The error names the side of the operator that failed.
TEST_F(ObjectConversionTest, AnObjectWithoutPrimitiveMethodsFailsWithTheEqualityMessage) {
  QBObjectBase* o = NewStruct();
  o->AddRealMember("valueOf", 1, kFlagsAllMember);  // not callable: skipped
  RValue v = Object(o);
  RValue p{};
  EXPECT_EQ(F_JS_ToPrimitive(&p, &v, kHintNumber), kConvFailed);
  Str text("x");
  double eq = -1;
  EXPECT_EQ(RaisedMessage([&] { JS_AbstractEquals(&eq, &text.v, &v); }),
            "Failed to convert right-hand-side of == to a primitive.");
  EXPECT_EQ(RaisedMessage([&] { JS_AbstractEquals(&eq, &v, &text.v); }),
            "Failed to convert left-hand-side of == to a primitive.");
  RValue out{};
  EXPECT_EQ(RaisedMessage([&] { JS_RelationalCompare(&out, &v, &text.v, true); }),
            "Comparison failed to convert left argument to primitive value.");
  EXPECT_EQ(eq, -1);  // not written after a failure

  // With errors suppressed, the same failure comes back as a return code plus a flag instead of an
  // exception. The flag is cleared first so that an earlier error can't satisfy the check.
  g_SuppressErrors = true;
  g_ErrorRaised = false;
  EXPECT_EQ(JS_AbstractEquals(&eq, &v, &text.v), kConvFailed);
  EXPECT_TRUE(g_ErrorRaised);
  // Must be restored before the next check, which relies on an exception being thrown again.
  g_SuppressErrors = false;

  RValue array = OfKind(kKindArray);
  EXPECT_EQ(RaisedMessage([&] { F_JS_ToPrimitive(&p, &array, 0); }),
            "unhandled type for F_JS_ToPrimitive (2)");
}

TEST_F(ObjectConversionTest, InstanceOfWalksThePrototypeChain) {
  QBObjectBase* classProto = NewStruct();
  CScriptRef* constructor = NewFunction(NoOp);
  // Slot 0 holds the object that the prototype walk looks for.
  constructor->GetSlotRef(0)->kind = kKindObject;  // member id 0: the prototype object
  constructor->GetSlotRef(0)->pObj = classProto;
  constructor->hasInstance = &JS_DefaultHasInstance;
  QBObjectBase* middle = NewStruct();
  // Puts a link between the instance and the class prototype, so a match needs two steps up the
  // chain: instance, middle, classProto.
  middle->prototype = classProto;
  QBObjectBase* instance = NewStruct();
  instance->prototype = middle;
  QBObjectBase* stranger = NewStruct();

  struct Row {
    RValue value;
    double expected;
  };
  // A value that isn't an object is simply not an instance and raises nothing, unlike the unset
  // value tested below.
  const Row rows[] = {{Object(instance), 1}, {Object(stranger), 0}, {Real(1), 0}};
  for (const Row& r : rows) {
    RValue args[2] = {Object(constructor), r.value};
    RValue result = OfKind(kKindUndefined);
    F_JS_instanceof(result, nullptr, nullptr, 2, args);
    EXPECT_EQ(result.Kind(), kKindBool);
    EXPECT_EQ(result.val, r.expected);
  }

  // The constructor comes first in the argument array although it is the right-hand operand in a
  // script.
  auto raised = [](RValue constructorValue, RValue value) {
    RValue args[2] = {constructorValue, value};
    RValue result = OfKind(kKindUndefined);
    return RaisedMessage([&] { F_JS_instanceof(result, nullptr, nullptr, 2, args); });
  };
  EXPECT_EQ(raised(Object(constructor), OfKind(kKindUnset)), "ReferenceError: lhs of instanceof does not exist");
  EXPECT_EQ(raised(OfKind(kKindUnset), Object(instance)), "ReferenceError: rhs of instanceof does not exist");
  EXPECT_EQ(raised(Real(1), Object(instance)),
            "Trying to look for instances of something which isn't an object");
  // The number in the message tells two cases apart: 2 for an object that isn't a function, and 1
  // for a function whose hasInstance this test hasn't set.
  EXPECT_EQ(raised(Object(stranger), Object(instance)),
            "Trying to find instances of something which isn't a function (2)");
  EXPECT_EQ(raised(Object(NewFunction(NoOp)), Object(instance)),
            "Trying to find instances of something which isn't a function (1)");
  // Kept last because it spoils the constructor for the checks above: with no object in slot 0
  // there is nothing to search for, and the call raises.
  constructor->GetSlotRef(0)->kind = kKindUndefined;
  EXPECT_EQ(raised(Object(constructor), Object(instance)),
            "Left-hand side of instanceof is not an object");
}

}  // namespace

}  // namespace conversions_test
