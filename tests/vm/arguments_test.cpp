// Argument accessors and single-value conversions: accepted kinds, the wrong-type message naming
// the built-in and the position, reads past the argument count, defined float-to-integer
// truncation, the string parsers, hashes, typed operand reads and the scratch text area.
#include "vm/arguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/hash.h"
#include "support/values.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "value/value_services.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/instructions.h"

namespace arguments_test {

namespace {

using test::Bool;
using test::Int32;
using test::Int64;
using test::Object;
using test::OfKind;
using test::Ptr;
using test::Real;
using test::Ref;
using test::Str;

// Error structs the raised errors leave behind are freed when the program ends.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

using test::ErrorOf;

// Registers a single built-in, "draw_sprite", and makes it the current one, because the accessors
// build their messages from the current built-in's name. Every expected text beginning
// "draw_sprite argument N" depends on this setup.
class ArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is emptied first so that "draw_sprite" lands at index 0, the entry
    // g_pCurrentBuiltin is pointed at below.
    CodeClearBuiltins();
    CodeRegisterBuiltin("draw_sprite", nullptr, 4, true);
    g_pCurrentBuiltin = &g_BuiltinFunctions[0];
    g_SuppressErrors = false;
    g_ErrorRaised = false;
  }
  void TearDown() override {
    // Dropped before the table is cleared, so that the pointer never names an entry that is gone.
    g_pCurrentBuiltin = nullptr;
    CodeClearBuiltins();
    g_SuppressErrors = false;
    // Texts handed out by ArgGetString live in the shared scratch area until this point, so a test
    // may hold several of them at once but must not keep one beyond its end.
    ScratchTextReset();
  }
};

// Reals are cut toward zero and then reduced to their low 32 bits; text is read from its leading
// digits, so "12abc" stops at the 'a' and gives 12, while "0x1F" is taken as hex and "1e3" as an
// exponent.
TEST_F(ArgumentsTest, Int32AccessorTakesNumbersAndDigitLedText) {
  Str digits("12abc");
  Str hex("0x1F");
  Str exponent("1e3");
  struct Row {
    RValue in;
    int32_t expected;
  };
  // For 3000000000.0 the low 32 bits, read as signed, are 3000000000 - 4294967296 = -1294967296;
  // Int64 0x100000005 loses its upper half and leaves 5. NaN and 1e300 do not fit 64 bits and come
  // out as 0.
  const Row rows[] = {
      {Real(3.99), 3},
      {Real(-3.99), -3},
      {Real(3000000000.0), -1294967296},  // truncated to 64 bits, low 32 bits kept
      {Real(std::nan("")), 0},
      {Real(1e300), 0},
      {Bool(true), 1},
      {Int32(-7), -7},
      {Ref(9), 9},
      {Int64(0x100000005LL), 5},
      {digits.v, 12},
      {hex.v, 31},
      {exponent.v, 1000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    EXPECT_EQ(ArgGetInt32(1, &r.in, 0), r.expected);
  }
}

// The numeric accessors read a real or int32 argument inline; the edges of that reading (the
// int32 range, NaN, infinities, the kind word's ignored top bits) must give what the general
// conversion gives.
TEST_F(ArgumentsTest, InlineReadsKeepTheTruncationRulesAtTheirEdges) {
  // Infinity and NaN have no integer value, so the rows below pin down what each accessor gives
  // for them instead of leaving it to the platform's cast.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  RValue tagged = Real(-7.5);
  tagged.kind |= 0x5A000000u;  // top bits of the kind word are ignored
  RValue taggedInt = Int32(12);
  taggedInt.kind |= 0x80000000u;
  struct Row {
    RValue in;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    bool b;
  };
  // The signed read keeps the low 32 bits, so -2147483649 wraps to INT32_MAX. The unsigned read
  // does the same for positive reals (4294967301 gives 5) but holds negative ones at INT32_MIN,
  // hence 2147483648 for -2147483649 and for minus infinity. The 64-bit read gives INT64_MIN for
  // whatever does not fit. Bool is true only above 0.5, so 0.5 itself, negative numbers and NaN
  // are false.
  const Row rows[] = {
      {Real(2147483647.9), 2147483647, 2147483647u, 2147483647, true},
      {Real(-2147483648.9), INT32_MIN, 2147483648u, -2147483648LL, false},
      {Real(2147483648.0), INT32_MIN, 2147483648u, 2147483648LL, true},
      {Real(-2147483649.0), INT32_MAX, 2147483648u, -2147483649LL, false},
      {Real(4294967301.0), 5, 5u, 4294967301LL, true},
      {Real(-1.9), -1, 4294967295u, -1, false},
      {Real(-0.5), 0, 0u, 0, false},
      {Real(0.5), 0, 0u, 0, false},
      {Real(0.75), 0, 0u, 0, true},
      {Real(9223372036854775808.0), 0, 0u, INT64_MIN, true},
      {Real(-9223372036854775808.0), 0, 2147483648u, INT64_MIN, false},
      {Real(inf), 0, 0u, INT64_MIN, true},
      {Real(-inf), 0, 2147483648u, INT64_MIN, false},
      {Real(nan), 0, 0u, INT64_MIN, false},
      {tagged, -7, 4294967289u, -7, false},
      {Int32(INT32_MIN), INT32_MIN, 2147483648u, INT32_MIN, false},
      {Int32(0), 0, 0u, 0, false},
      {taggedInt, 12, 12u, 12, true},
  };
  for (const Row& r : rows) {
    // Rows have no names, so a failure is identified by both readings of the payload: the double
    // for real rows, the 32-bit integer for the int32 ones.
    SCOPED_TRACE(r.in.val);
    SCOPED_TRACE(r.in.v32);
    EXPECT_EQ(ArgGetInt32(1, &r.in, 0), r.i32);
    EXPECT_EQ(ArgGetUInt32(1, &r.in, 0), r.u32);
    EXPECT_EQ(ArgGetInt64(1, &r.in, 0), r.i64);
    EXPECT_EQ(ArgGetBool(1, &r.in, 0), r.b);
  }
  EXPECT_DOUBLE_EQ(ArgGetReal(1, &tagged, 0), -7.5);
  EXPECT_DOUBLE_EQ(ArgGetReal(1, &taggedInt, 0), 12.0);
  const RValue big = Int32(16777217);  // not a float: rounds to even
  // 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218; the tie goes to the
  // even one.
  EXPECT_EQ(ArgGetFloat(1, &big, 0), 16777216.0f);
  EXPECT_EQ(ArgGetFloat(1, &tagged, 0), -7.5f);
  // These pick rows by position, 13 being NaN and 11 plus infinity, so a row added above them
  // shifts the indices. The real and float reads pass both values through unchanged.
  EXPECT_TRUE(std::isnan(ArgGetReal(1, &rows[13].in, 0)));
  EXPECT_TRUE(std::isinf(ArgGetFloat(1, &rows[11].in, 0)));
  // SetUp cleared the flag, so this covers every read above: odd values and tagged kinds convert
  // without a report.
  EXPECT_FALSE(g_ErrorRaised);
}

// Each accessor, read at a position past the argument count or before 0, reports undefined with
// its own text even when a readable value lies there, and gives its default.
TEST_F(ArgumentsTest, InlineReadsNeverLookOutsideTheArguments) {
  Str text("12");
  // The calls below mostly pass block + 1 as the arguments, which puts a readable value on either
  // side: Real(1) at index -1 and the text "12" at index 1. A read that ignored the count would
  // find one of them and raise no error, and the memory touched would still belong to the test.
  RValue block[3] = {Real(1), Real(2), text.v};
  struct Row {
    const char* expected;
    void (*call)(int32_t argc, const RValue* a, int32_t index);
  };
  const Row rows[] = {
      {"Number (QBGR)", [](int32_t c, const RValue* a, int32_t i) { EXPECT_EQ(ArgGetReal(c, a, i), 0.0); }},
      {"Number (QBGI32)", [](int32_t c, const RValue* a, int32_t i) { EXPECT_EQ(ArgGetInt32(c, a, i), 0); }},
      {"Number (QBGU32)", [](int32_t c, const RValue* a, int32_t i) { EXPECT_EQ(ArgGetUInt32(c, a, i), 0u); }},
      {"Number", [](int32_t c, const RValue* a, int32_t i) { EXPECT_EQ(ArgGetInt64(c, a, i), 0); }},
      {"Number (QBGF)", [](int32_t c, const RValue* a, int32_t i) { EXPECT_EQ(ArgGetFloat(c, a, i), 0.0f); }},
      {"String (QBGS)", [](int32_t c, const RValue* a, int32_t i) { EXPECT_STREQ(ArgGetString(c, a, i), ""); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    const std::string tail = " incorrect type (undefined) expecting a " + std::string(r.expected);
    // Messages count positions from 1, so index 1 is "argument 2" and index -1 is "argument 0".
    // The third call shows that a negative count leaves even index 0 outside the arguments.
    EXPECT_EQ(ErrorOf([&] { r.call(1, block + 1, 1); }), "draw_sprite argument 2" + tail);
    EXPECT_EQ(ErrorOf([&] { r.call(2, block + 1, -1); }), "draw_sprite argument 0" + tail);
    EXPECT_EQ(ErrorOf([&] { r.call(-1, block, 0); }), "draw_sprite argument 1" + tail);
    g_SuppressErrors = true;  // the reads then give their defaults (checked inside 'call')
    // Cleared so that the check after the call answers for this read and not for an earlier row.
    g_ErrorRaised = false;
    r.call(1, block + 1, 1);
    EXPECT_TRUE(g_ErrorRaised);
    // Put back before the next row, whose ErrorOf calls need the errors raised again to have a
    // text to compare.
    g_SuppressErrors = false;
  }
  // Bool takes undefined as false without a report.
  EXPECT_FALSE(ArgGetBool(1, block + 1, 1));
  // Index 0 here holds Real(2), which would read as true; false shows that the negative count was
  // respected.
  EXPECT_FALSE(ArgGetBool(-2, block + 1, 0));
  EXPECT_EQ(ErrorOf([&] { ArgGetBool(1, block + 1, 1); }), "");
}

// A string's own text is read in place; a record whose text was freed reads "".
TEST_F(ArgumentsTest, StringReadInPlaceAndFreedRecords) {
  // A record built by hand in the state a freed string leaves: the record is still there but its
  // text pointer is null.
  RefString freed{nullptr, 1, 0};
  RValue freedValue{};
  freedValue.pRefString = &freed;
  freedValue.kind = kKindString;
  EXPECT_STREQ(ArgGetString(1, &freedValue, 0), "");
  Str own("in place");
  own.v.kind |= 0x01000000u;  // top bits ignored
  // Compares addresses, not characters: the accessor must hand out the record's own text and make
  // no copy, even with the kind's top bits set.
  EXPECT_EQ(ArgGetString(1, &own.v, 0), own.v.pRefString->text);
  EXPECT_FALSE(g_ErrorRaised);
}

TEST_F(ArgumentsTest, WrongKindReportsTheBuiltinPositionAndKind) {
  Str letters("abc");
  Str minus("-5");
  // The bad value sits at index 1 behind a good one, so the "argument 2" in the message must come
  // from the index asked for.
  RValue args[2] = {Real(1), letters.v};
  EXPECT_EQ(ErrorOf([&] { ArgGetInt32(2, args, 1); }),
            "draw_sprite argument 2 incorrect type (string) expecting a Number (QBGI32)");
  args[1] = minus.v;  // only the float accessor takes a leading minus sign
  EXPECT_EQ(ErrorOf([&] { ArgGetInt32(2, args, 1); }),
            "draw_sprite argument 2 incorrect type (string) expecting a Number (QBGI32)");
  EXPECT_FLOAT_EQ(ArgGetFloat(2, args, 1), -5.0f);

  struct Row {
    const char* expected;
    void (*call)(const RValue*);
  };
  const RValue undefinedArg = OfKind(kKindUndefined);
  // Each accessor names what it wanted in its own words, and the 64-bit one says just "Number"
  // with no suffix. The texts are compared whole, so changing any wording in the accessors means
  // changing it here.
  const Row rows[] = {
      {"draw_sprite argument 1 incorrect type (undefined) expecting a Number (QBGF)",
       [](const RValue* a) { ArgGetFloat(1, a, 0); }},
      {"draw_sprite argument 1 incorrect type (undefined) expecting a Number (QBGR)",
       [](const RValue* a) { ArgGetReal(1, a, 0); }},
      {"draw_sprite argument 1 incorrect type (undefined) expecting a Number",
       [](const RValue* a) { ArgGetInt64(1, a, 0); }},
      {"draw_sprite argument 1 incorrect type (undefined) expecting a Number (QBGU32)",
       [](const RValue* a) { ArgGetUInt32(1, a, 0); }},
      {"draw_sprite argument 1 incorrect type (undefined) expecting a Pointer",
       [](const RValue* a) { ArgGetPointer(1, a, 0); }},
      {"draw_sprite argument 1 incorrect type (undefined) expecting a Number or Pointer",
       [](const RValue* a) { ArgGetPointerOrNumber(1, a, 0); }},
      {"draw_sprite argument 1 incorrect type (undefined) expecting a String (QBGS)",
       [](const RValue* a) { ArgGetString(1, a, 0); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    EXPECT_EQ(ErrorOf([&] { r.call(&undefinedArg); }), r.expected);
  }
  // Undefined is no error for ArgGetBool, which reads it as false, so an array is used to bring
  // out its message.
  const RValue arrayArg = OfKind(kKindArray);
  EXPECT_EQ(ErrorOf([&] { ArgGetBool(1, &arrayArg, 0); }),
            "draw_sprite argument 1 incorrect type (array) expecting a Boolean (QBGB)");
}

TEST_F(ArgumentsTest, SuppressedErrorsGiveTheDefaultAndSetTheFlag) {
  g_SuppressErrors = true;
  const RValue undefinedArg = OfKind(kKindUndefined);
  // The default here is -1, unlike the 0, null and "" of the accessors below, so a caller can tell
  // a failed read from a null pointer or a zero.
  EXPECT_EQ(ArgGetPointerOrNumber(1, &undefinedArg, 0), -1);
  EXPECT_TRUE(g_ErrorRaised);
  // Cleared so that the last check answers for the three reads below and not for the one above.
  g_ErrorRaised = false;
  EXPECT_STREQ(ArgGetString(1, &undefinedArg, 0), "");
  EXPECT_EQ(ArgGetPointer(1, &undefinedArg, 0), nullptr);
  EXPECT_EQ(ArgGetUInt32(1, &undefinedArg, 0), 0u);
  EXPECT_TRUE(g_ErrorRaised);
}

// A built-in may read more arguments than it was given: the missing ones read as undefined,
// never as whatever lies past the argument array.
TEST_F(ArgumentsTest, PositionsPastTheArgumentCountReadAsUndefined) {
  // The second element really exists, so a read that went past the count would return 99 quietly,
  // and only the checks below would notice.
  std::vector<RValue> block = {Real(1.5), Real(99)};  // 99 lies past argc = 1
  EXPECT_EQ(ArgGet(1, block.data(), 1)->Kind(), kKindUndefined);
  EXPECT_EQ(ArgGet(1, block.data(), -1)->Kind(), kKindUndefined);
  EXPECT_FALSE(ArgGetBool(1, block.data(), 1));  // undefined is false without an error
  EXPECT_EQ(ErrorOf([&] { ArgGetReal(1, block.data(), 1); }),
            "draw_sprite argument 2 incorrect type (undefined) expecting a Number (QBGR)");
  // With a count of 0 the argument array may be null: the count has to be checked before the
  // pointer is used.
  EXPECT_EQ(ErrorOf([&] { ArgGetInt32(0, nullptr, 0); }),
            "draw_sprite argument 1 incorrect type (undefined) expecting a Number (QBGI32)");
}

TEST_F(ArgumentsTest, UnsignedAndWideAccessors) {
  // -1 becomes the unsigned value with the same 32 bits, 4294967295, and 4294967297 (2^32 + 1)
  // keeps only its low half, 1.
  const RValue minusOne = Real(-1.0);
  EXPECT_EQ(ArgGetUInt32(1, &minusOne, 0), 4294967295u);
  const RValue big = Real(4294967297.0);
  EXPECT_EQ(ArgGetUInt32(1, &big, 0), 1u);
  const RValue i32 = Int32(-2);
  EXPECT_EQ(ArgGetUInt32(1, &i32, 0), 4294967294u);
  EXPECT_EQ(ArgGetInt64(1, &i32, 0), -2);  // sign-extended
  const RValue huge = Real(1e300);
  EXPECT_EQ(ArgGetInt64(1, &huge, 0), std::numeric_limits<int64_t>::min());
  // 9007199254740993 is 2^53 + 1. Parsed by way of a double it would come out as 9007199254740992,
  // so the text has to be read directly as an integer.
  Str exact("9007199254740993");  // beyond a double's exact integers
  EXPECT_EQ(ArgGetInt64(1, &exact.v, 0), 9007199254740993LL);
  int marker = 0;
  const RValue p = Ptr(&marker);
  EXPECT_EQ(ArgGetPointer(1, &p, 0), &marker);
  // The combined accessor returns a pointer as its address in an int64; as a bool, any pointer
  // that is not null, like this one, is true.
  EXPECT_EQ(ArgGetPointerOrNumber(1, &p, 0), reinterpret_cast<int64_t>(&marker));
  EXPECT_TRUE(ArgGetBool(1, &p, 0));
  const RValue half = Real(0.5);
  EXPECT_FALSE(ArgGetBool(1, &half, 0));
  const RValue r = Ref(3);
  EXPECT_DOUBLE_EQ(ArgGetReal(1, &r, 0), 3.0);
}

TEST_F(ArgumentsTest, StringAccessorGivesTextFormsInTheScratchArea) {
  Str own("own text");
  // A string value with no text at all reads as "", not as an error.
  Str nullString(nullptr);
  EXPECT_STREQ(ArgGetString(1, &own.v, 0), "own text");
  EXPECT_EQ(ArgGetString(1, &own.v, 0), own.v.pRefString->text);  // no copy for a string
  EXPECT_STREQ(ArgGetString(1, &nullString.v, 0), "");
  struct Row {
    RValue in;
    const char* expected;
  };
  // Whole reals print without a fraction and others with two decimals, so 12.0 gives "12" and 12.5
  // gives "12.50". A reference is written with its number after "ref".
  const Row rows[] = {
      {Real(12.5), "12.50"}, {Real(12.0), "12"}, {Int32(-4), "-4"},
      {Int64(1LL << 40), "1099511627776"}, {Bool(true), "1"}, {Ref(7), "ref 7"},
  };
  // The raw pointers are kept and compared again once all the texts are made; this holds because
  // nothing resets the scratch area before TearDown.
  std::vector<const char*> handedOut;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    handedOut.push_back(ArgGetString(1, &r.in, 0));
    EXPECT_STREQ(handedOut.back(), r.expected);
  }
  // Earlier texts stay valid while later ones are made.
  for (size_t i = 0; i < handedOut.size(); ++i) EXPECT_STREQ(handedOut[i], rows[i].expected);
}

// Structs are read through their primitive value: "valueOf" for numbers, "toString" for text.
// The members are native function objects answering what the test sets.
class ObjectArgumentsTest : public ArgumentsTest {
 protected:
  void SetUp() override {
    ArgumentsTest::SetUp();
    // These tests add members by name, so they need the variable name tables, which the base
    // fixture does not create.
    VariableTablesInit(16, 16);
    // The answers are static and outlive a test: one that leaves s_raise set would make the next
    // test's member raise, so all three are reset each time.
    s_number = 0;
    s_text = nullptr;
    s_raise = false;
  }
  void TearDown() override {
    ArgumentsTest::TearDown();
    VariableTablesFree();
  }
  // Static because a function object takes a plain function pointer, which is also why the answer
  // comes from static fields. s_raise is looked at first, then a text if one is set, and otherwise
  // the number, so a test sets only what it needs.
  static void Answer(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    if (s_raise) ReportError("toString failed");
    if (s_text != nullptr) {
      RValueSetString(&result, s_text);
    } else {
      result = Real(s_number);
    }
  }
  static double s_number;
  static const char* s_text;
  static bool s_raise;
};
double ObjectArgumentsTest::s_number = 0;
const char* ObjectArgumentsTest::s_text = nullptr;
bool ObjectArgumentsTest::s_raise = false;

TEST_F(ObjectArgumentsTest, StructWithValueOfConvertsToItsNumber) {
  CScriptRef function(0, kKindUnset, false);
  function.nativeFunction = &Answer;
  s_number = 7.75;
  QBObjectBase object(0, kKindUnset);
  object.AddObjectMember("valueOf", &function, kFlagsAllMember);
  const RValue v = Object(&object);
  EXPECT_DOUBLE_EQ(ArgGetReal(1, &v, 0), 7.75);
  // The member answers 7.75 and the integer accessor then truncates it to 7, the same rule as for
  // a plain real.
  EXPECT_EQ(ArgGetInt32(1, &v, 0), 7);
  // The single-value conversions ask "valueOf" as well, so both ways of reading a struct must
  // agree.
  EXPECT_DOUBLE_EQ(RValueToReal(&v), 7.75);
  EXPECT_EQ(RValueToInt64(&v), 7);

  QBObjectBase plain(0, kKindUnset);  // no primitive value: the accessor's wrong-type message
  const RValue p = Object(&plain);
  EXPECT_EQ(ErrorOf([&] { ArgGetReal(1, &p, 0); }),
            "draw_sprite argument 1 incorrect type (struct) expecting a Number (QBGR)");
  // A function object is stored as an object like any struct, and only its kind name tells them
  // apart: "method" against "struct".
  const RValue f = Object(&function);
  EXPECT_STREQ(RValueKindName(&f), "method");
  EXPECT_STREQ(RValueKindName(&p), "struct");
  // The object's member refers to the function object on this test's stack, so the members are
  // given up while it is still alive.
  object.FreeVariables(false, nullptr);
}

TEST_F(ObjectArgumentsTest, StructTextComesFromToStringAndItsErrorsPassThrough) {
  CScriptRef function(0, kKindUnset, false);
  function.nativeFunction = &Answer;
  // With s_text set, Answer returns a string, as a "toString" member should; left null it would
  // return the number 0.
  s_text = "a point";
  QBObjectBase object(0, kKindUnset);
  object.AddObjectMember("toString", &function, kFlagsAllMember);
  const RValue v = Object(&object);
  EXPECT_STREQ(ArgGetString(1, &v, 0), "a point");

  // A toString that raises: the exception reaches the built-in's caller, nothing leaks.
  s_raise = true;
  // The text arrives exactly as the member raised it, with no "draw_sprite argument" in front: the
  // accessor must not replace it with its own wrong-type message.
  EXPECT_EQ(ErrorOf([&] { ArgGetString(1, &v, 0); }), "toString failed");
  object.FreeVariables(false, nullptr);
}

// These conversions follow rules of their own and are not interchangeable with the accessors:
// 3000000000.0 gives INT32_MIN here, while ArgGetInt32 gives -1294967296.
TEST_F(ArgumentsTest, SingleValueConversions) {
  // The words true and false are matched whatever their case, and a numeric text goes by the same
  // half-way rule as a real, so "0.7" is true.
  Str upperTrue("TRUE");
  Str pointSeven("0.7");
  Str falseWord("False");
  EXPECT_TRUE(RValueToBool(&upperTrue.v));
  EXPECT_TRUE(RValueToBool(&pointSeven.v));
  EXPECT_FALSE(RValueToBool(&falseWord.v));
  const RValue big = Real(3000000000.0);
  EXPECT_EQ(RValueToInt32(&big), -2147483648);  // not the low 32 bits
  const RValue nan = Real(std::nan(""));
  EXPECT_EQ(RValueToInt32(&nan), -2147483648);
  EXPECT_EQ(RValueToInt64(&nan), std::numeric_limits<int64_t>::min());
  Str over("99999999999");
  EXPECT_EQ(RValueToInt32(&over.v), 2147483647);  // the 32-bit parse saturates
  // Leading spaces are skipped and the parse ends at the first character that does not belong to
  // the number, leaving 42.
  Str spaced("  42xyz");
  EXPECT_EQ(RValueToInt64(&spaced.v), 42);
  EXPECT_DOUBLE_EQ(RValueToReal(&spaced.v), 42.0);
  // Pointer text is read as hex without needing a "0x": "ff" is 255.
  Str hex("ff");
  EXPECT_EQ(RValueToPointer(&hex.v), 255);
  const RValue i32 = Int32(-1);
  EXPECT_EQ(RValueToPointer(&i32), -1);
  EXPECT_EQ(RValueToInt64(&i32), -1);
  // An int64 source does keep just its low 32 bits, here all ones and so -1, whereas an
  // out-of-range real or text is held at a limit.
  const RValue i64 = Int64(0x1FFFFFFFFLL);
  EXPECT_EQ(RValueToInt32(&i64), -1);
  // A string without text converts quietly to false or zero; only text that is present but
  // unreadable, such as "maybe" in the next test, raises an error.
  Str nullString(nullptr);
  EXPECT_FALSE(RValueToBool(&nullString.v));
  EXPECT_EQ(RValueToInt32(&nullString.v), 0);
  EXPECT_DOUBLE_EQ(RValueToReal(&nullString.v), 0.0);
}

TEST_F(ArgumentsTest, ConversionErrorTexts) {
  Str word("maybe");
  const RValue array = OfKind(kKindArray);
  const RValue undefinedValue = OfKind(kKindUndefined);
  const RValue unset = OfKind(kKindUnset);
  const RValue vec3 = OfKind(kKindVec3);
  struct Row {
    std::string expected;
    std::string got;
  };
  // The messages are not uniform: the 64-bit conversion says "INT64" for an array but "I64" for
  // undefined and unset, and for a vec3 only the real conversion gives the kind's name where the
  // others give its number, 4. None of them mentions the current built-in, although the fixture
  // has set one.
  const Row rows[] = {
      {"unable to convert string \"maybe\" to bool", ErrorOf([&] { RValueToBool(&word.v); })},
      {"unable to convert string \"maybe\" to integer", ErrorOf([&] { RValueToInt32(&word.v); })},
      {"unable to convert string \"maybe\" to int64", ErrorOf([&] { RValueToInt64(&word.v); })},
      {"unable to convert string \"maybe\" to number", ErrorOf([&] { RValueToReal(&word.v); })},
      {"bool argument is array", ErrorOf([&] { RValueToBool(&array); })},
      {"I32 argument is array", ErrorOf([&] { RValueToInt32(&array); })},
      {"INT64 argument is array", ErrorOf([&] { RValueToInt64(&array); })},
      {"I32 argument is undefined", ErrorOf([&] { RValueToInt32(&undefinedValue); })},
      {"I64 argument is undefined", ErrorOf([&] { RValueToInt64(&undefinedValue); })},
      {"PTR argument is undefined", ErrorOf([&] { RValueToPointer(&undefinedValue); })},
      {"REAL argument incorrect type undefined", ErrorOf([&] { RValueToReal(&undefinedValue); })},
      {"bool argument is unset", ErrorOf([&] { RValueToBool(&unset); })},
      {"I32 argument is unset", ErrorOf([&] { RValueToInt32(&unset); })},
      {"I64 argument is unset", ErrorOf([&] { RValueToInt64(&unset); })},
      {"REAL argument is unset", ErrorOf([&] { RValueToReal(&unset); })},
      {"PTR argument is unset", ErrorOf([&] { RValueToPointer(&unset); })},
      {"HASH argument is unset", ErrorOf([&] { RValueToHash(&unset); })},
      {"bool argument incorrect type 4", ErrorOf([&] { RValueToBool(&vec3); })},
      {"I32 argument incorrect type 4", ErrorOf([&] { RValueToInt32(&vec3); })},
      {"I64 argument incorrect type 4", ErrorOf([&] { RValueToInt64(&vec3); })},
      {"PTR argument incorrect type 4", ErrorOf([&] { RValueToPointer(&vec3); })},
      {"REAL argument incorrect type vec3", ErrorOf([&] { RValueToReal(&vec3); })},
  };
  // The conversions have already run by now, each row's 'got' being filled in while the table was
  // built.
  for (const Row& r : rows) EXPECT_EQ(r.got, r.expected);
}

TEST(ValueHash, StringsHashByTheirCrcAndOtherKindsByPayload) {
  // This test has no fixture, so it builds the CRC table itself before hashing any string.
  Crc32_InitTable();
  Str check("123456789");
  EXPECT_EQ(RValueToHash(&check.v), 0x340BC6D9u);  // complement of the usual check value
  Str nullString(nullptr);
  EXPECT_EQ(RValueToHash(&nullString.v), 0u);
  const RValue undefinedValue = OfKind(kKindUndefined);
  EXPECT_EQ(RValueToHash(&undefinedValue), 1u);
  // A real is truncated before it is hashed: -2.7 becomes -2, whose 32 bits are 0xFFFFFFFE. An
  // int64 gives its low 32 bits, and a string without text hashes to 0.
  const RValue r = Real(-2.7);
  EXPECT_EQ(RValueToHash(&r), static_cast<uint32_t>(-2));
  const RValue i = Int64(0x1234567887654321LL);
  EXPECT_EQ(RValueToHash(&i), 0x87654321u);
}

TEST(KindNames, NameEveryKind) {
  // Indexed by kind number, so the order matters. The last entry is for 16, the first number past
  // the named kinds, which must give "unknown" instead of reading beyond the names.
  const char* expected[] = {"number", "string", "array", "ptr", "vec3", "undefined", "struct",
                            "int32", "vec4", "vec44", "int64", "accessor", "null", "bool",
                            "iterator", "ref", "unknown"};
  for (uint32_t kind = 0; kind <= 16; ++kind) {
    SCOPED_TRACE(kind);
    RValue v = OfKind(kind | 0x80000000u);  // the top bits of the kind word are ignored
    EXPECT_STREQ(RValueKindName(&v), expected[kind]);
  }
  // The unset kind has no name here either, although the conversion errors call it "unset".
  const RValue unset = OfKind(kKindUnset);
  EXPECT_STREQ(RValueKindName(&unset), "unknown");
}

TEST(TypedOperands, ReadEachStoredTypeAndAdvance) {
  // Sixteen bytes hold the largest operand, a whole RValue. Each case overwrites the start of the
  // buffer, and the returned pointer must be advanced by exactly the operand's stored size, since
  // that is where a reader would go on.
  uint8_t bytes[16] = {};
  RValue out{};
  const double d = -2.25;
  std::memcpy(bytes, &d, 8);
  EXPECT_EQ(VM_ReadTypedValue(&out, kTypeDouble, bytes), bytes + 8);
  EXPECT_EQ(out.Kind(), kKindReal);
  EXPECT_DOUBLE_EQ(out.val, -2.25);

  const float f = 1.5f;
  std::memcpy(bytes, &f, 4);
  EXPECT_EQ(VM_ReadTypedValue(&out, kTypeFloat, bytes), bytes + 4);
  EXPECT_DOUBLE_EQ(out.val, 1.5);

  // A stored int32 comes out as a real, not as an int32 value. The bool read below takes the same
  // four bytes and differs in the kind it sets.
  const int32_t i = -9;
  std::memcpy(bytes, &i, 4);
  EXPECT_EQ(VM_ReadTypedValue(&out, kTypeInt32, bytes), bytes + 4);
  EXPECT_EQ(out.Kind(), kKindReal);
  EXPECT_DOUBLE_EQ(out.val, -9.0);
  EXPECT_EQ(VM_ReadTypedValue(&out, kTypeBool, bytes), bytes + 4);
  EXPECT_EQ(out.Kind(), kKindBool);

  // The int64 is widened to a double too; 2^40 is well within a double's exact integers, so the
  // comparison loses nothing.
  const int64_t l = 1LL << 40;
  std::memcpy(bytes, &l, 8);
  EXPECT_EQ(VM_ReadTypedValue(&out, kTypeInt64, bytes), bytes + 8);
  EXPECT_DOUBLE_EQ(out.val, 1099511627776.0);

  // A variable operand is copied whole with its own kind, so this int32 stays an int32, unlike the
  // one read as kTypeInt32.
  const RValue whole = Int32(77);
  std::memcpy(bytes, &whole, 16);
  EXPECT_EQ(VM_ReadTypedValue(&out, kTypeVariable, bytes), bytes + 16);
  EXPECT_EQ(out.Kind(), kKindInt32);
  EXPECT_EQ(out.v32, 77);

  // This type has no stored bytes: the pointer does not move, but the result is still set to
  // undefined.
  EXPECT_EQ(VM_ReadTypedValue(&out, kTypeClear, bytes), bytes);
  EXPECT_EQ(out.Kind(), kKindUndefined);
  out = Real(5);
  // These types neither consume bytes nor touch the result, so the 5 written just before must
  // survive. The constants are cast to int to give the list a single type along with the plain 12.
  for (int type : {int{kTypeDebugString}, int{kTypeDelete}, 12}) {
    EXPECT_EQ(VM_ReadTypedValue(&out, type, bytes), bytes);
    EXPECT_DOUBLE_EQ(out.val, 5.0);  // unchanged
  }
}

TEST(ScratchTextArea, GrowingNeverMovesTextAlreadyHandedOut) {
  ScratchText scratch;
  std::vector<std::pair<char*, int>> pieces;
  // Sizes rise from 100 to 7463 bytes, about 756,000 in all, so the area has to grow while earlier
  // pieces are still held.
  for (int i = 0; i < 200; ++i) {
    const int n = 100 + i * 37;
    auto* p = static_cast<char*>(scratch.Alloc(n));
    ASSERT_NE(p, nullptr);
    // Each piece starts on a 16-byte boundary even though many of the requested sizes are not
    // multiples of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, 'a' + i % 26, static_cast<size_t>(n));
    pieces.emplace_back(p, n);
  }
  // Neighbouring pieces carry different letters, so a piece that ran into the next would show at
  // its first or last byte, and so would text lost when the area grew.
  for (size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(i);
    const char expected = static_cast<char>('a' + i % 26);
    EXPECT_EQ(pieces[i].first[0], expected);
    EXPECT_EQ(pieces[i].first[pieces[i].second - 1], expected);
  }
  const int64_t grown = scratch.Capacity();
  // From here on the pointers in 'pieces' must not be read, since the reset gives their memory
  // back to the area.
  scratch.Reset();
  // The reset folds the round's blocks into one block of the same capacity, reused next round.
  EXPECT_EQ(scratch.Capacity(), grown);
  void* first = scratch.Alloc(10);
  scratch.Reset();
  // The same address after a reset shows that allocation starts again at the front of the kept
  // block and does not take a new one.
  EXPECT_EQ(scratch.Alloc(10), first);
  // A negative size is refused with null and is not turned into a huge unsigned one.
  EXPECT_EQ(scratch.Alloc(-1), nullptr);
}

}  // namespace

}  // namespace arguments_test
