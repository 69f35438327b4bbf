// RValue_Compare: the three-way ordering of script values across kinds, with the tolerance only
// where a real takes part, texts read as numbers against numbers, and the reports.
#include "value/value_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/values.h"
#include "vm/errors.h"

namespace value_compare_test {

namespace {

using test::Bool;
using test::ErrorOf;
using test::Int32;
using test::Int64;
using test::OfKind;
using test::Ptr;
using test::Real;
using test::Ref;
using test::Str;
using test::Undefined;
using test::Unset;

// Registered while globals are initialised, so it is in place before main runs the tests.
// googletest takes ownership of the environment and deletes it, so nothing here may do so.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// The error switches are globals shared by the whole test program. They are cleared before each
// case, so an earlier report can't leak in, and after it, because the last case leaves suppression
// on.
class ValueCompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
  }
  void TearDown() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
  }
};

// The kinds decide the precision. 16777217 is 2^24 + 1, which a float can't hold: as an int32 it
// rounds to 16777216 and equals the real, while as an int64 it stays one larger and gives 1. For
// the int32 pair, INT32_MIN - 1 wraps in 32 bits to INT32_MAX, which is positive, so 1 is
// expected.
TEST_F(ValueCompareTest, NumbersOfEveryKindCompareByValue) {
  // Infinity minus itself is NaN, so equal infinities can't be recognised from their difference
  // alone; the row expecting 0 guards that.
  const double inf = INFINITY;
  struct Row {
    const char* what;
    RValue a, b;
    // Set per row because zero behaves differently: NaN against itself gives 1 with 1e-8 but 0
    // with 0.0. With 1e-8, a gap of 1e-9 counts as equal and one of 1e-5 does not.
    double epsilon;
    int32_t expected;
  } rows[] = {
      {"reals within the tolerance", Real(1.0), Real(1.0 + 1e-9), 1e-8, 0},
      {"reals beyond the tolerance", Real(1.0), Real(1.00001), 1e-8, -1},
      {"reals, larger first", Real(2.0), Real(1.0), 1e-8, 1},
      {"equal infinities", Real(inf), Real(inf), 1e-8, 0},
      {"opposite infinities", Real(-inf), Real(inf), 1e-8, -1},
      {"NaN against itself with a tolerance", Real(NAN), Real(NAN), 1e-8, 1},
      {"NaN against itself without one", Real(NAN), Real(NAN), 0.0, 0},
      {"bool and real", Bool(true), Real(1.0), 1e-8, 0},
      {"int32 against a real in single precision", Int32(16777217), Real(16777216.0), 1e-8, 0},
      {"int64 against the same real exactly", Int64(16777217), Real(16777216.0), 1e-8, 1},
      {"real against int64, tolerant", Real(5.0000000001), Int64(5), 1e-8, 0},
      {"int32 pair in 32-bit arithmetic", Int32(INT32_MIN), Int32(1), 1e-8, 1},
      {"int32 pair", Int32(3), Int32(7), 1e-8, -1},
      {"int32 and int64 exactly", Int32(-1), Int64(int64_t{1} << 40), 1e-8, -1},
      {"int64 pair", Int64(INT64_MAX), Int64(INT64_MIN), 1e-8, 1},
      {"ref pair by payload", Ref(4), Ref(4), 1e-8, 0},
      {"bool against int32", Bool(true), Int32(2), 1e-8, -1},
      {"int64 against bool", Int64(1), Bool(true), 1e-8, 0},
      {"int32 against ref has no rule", Int32(1), Ref(1), 1e-8, 1},
      {"huge real against int32 does not overflow the float", Real(1e300), Int32(0), 1e-8, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(RValue_Compare(&r.a, &r.b, r.epsilon, false), r.expected);
  }
}

TEST_F(ValueCompareTest, TextsCompareByBytesAndAgainstNumbersByTheirNumber) {
  // Declared ahead of the rows, so these outlive every comparison that uses their values.
  Str ten("10"), abc("abc"), a("a"), b("b"), upperB("B"), empty(""), yes("true"), half("0.4");
  Str huge("4294967297");  // cut to 32 bits: 1
  const RValue none = OfKind(kKindString, 0);  // a string value without a record
  // A result of 1 does not always mean "greater". It is also the answer where no order exists, so
  // "abc" against 1 gives 1 both ways round, as does a missing text against "a". Swapping the
  // operands therefore doesn't always flip the sign. Against a bool the text is first read as a
  // bool: "0.4" counts as false, which sorts below true and gives -1.
  struct Row {
    const char* what;
    RValue a, b;
    int32_t expected;
  } rows[] = {
      {"text number against a real", ten.v, Real(9), 1},
      {"real against a text number", Real(9), ten.v, -1},
      {"text that is no number, text first", abc.v, Real(1), 1},
      {"text that is no number, real first", Real(1), abc.v, 1},
      {"texts", a.v, b.v, -1},
      {"texts reversed", b.v, a.v, 1},
      {"capitals sort first", upperB.v, a.v, -1},
      {"equal texts", a.v, a.v, 0},
      {"missing text equals the empty text", none, empty.v, 0},
      {"missing text against a text", none, a.v, 1},
      {"a text against a missing text", a.v, none, 1},
      {"text against int32", ten.v, Int32(10), 0},
      {"text against int32, cut to 32 bits", huge.v, Int32(1), 0},
      {"text against int64", ten.v, Int64(11), -1},
      {"text read as a bool", yes.v, Bool(true), 0},
      {"number text read as a bool", half.v, Bool(true), -1},
      {"empty text is no number", empty.v, Real(0), 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(RValue_Compare(&r.a, &r.b, 1e-8, false), r.expected);
  }
}

TEST_F(ValueCompareTest, ArraysObjectsAndUndefinedFollowTheirOwnRules) {
  // Only the addresses of these two ints matter. They stand in as payloads for arrays and structs,
  // so the rows hold only while the comparison goes by address and does not read through it.
  int x = 0, y = 0;
  const RValue array = OfKind(kKindArray, reinterpret_cast<int64_t>(&x));
  const RValue other = OfKind(kKindArray, reinterpret_cast<int64_t>(&y));
  const RValue nullArray = OfKind(kKindArray, 0);
  // The order of two locals in memory isn't fixed, so they are sorted first. Structs and pointers
  // rank opposite to numbers: the lower address against the higher gives 1, and the reverse gives
  // -1.
  int* low = &x < &y ? &x : &y;
  int* high = &x < &y ? &y : &x;
  const RValue lowStruct = OfKind(kKindObject, reinterpret_cast<int64_t>(low));
  const RValue highStruct = OfKind(kKindObject, reinterpret_cast<int64_t>(high));
  Str text("a");
  // Undefined against a number or a struct gives -2 in either order, a value apart from the usual
  // three. A caller that tests only for a negative result would take it as "less".
  struct Row {
    const char* what;
    RValue a, b;
    int32_t expected;
  } rows[] = {
      {"the same array", array, array, 0},
      {"different arrays", array, other, 1},
      {"array against undefined", array, Undefined(), 1},
      {"null array against undefined", Undefined(), nullArray, 0},
      {"array against a number", Real(1), array, 1},
      {"same struct", lowStruct, lowStruct, 0},
      {"struct at the lower address first", lowStruct, highStruct, 1},
      {"struct at the higher address first", highStruct, lowStruct, -1},
      {"pointers by address", Ptr(low), Ptr(high), 1},
      {"undefined pair", Undefined(), Undefined(), 0},
      {"undefined against a number", Undefined(), Real(0), -2},
      {"a number against undefined", Int64(3), Undefined(), -2},
      {"undefined against a struct", Undefined(), lowStruct, -2},
      {"text against undefined: no rule", text.v, Undefined(), 1},
      {"real against a struct: no rule, real first", Real(1), lowStruct, -1},
      {"vec3 against anything", OfKind(kKindVec3), Real(1), 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(RValue_Compare(&r.a, &r.b, 1e-8, false), r.expected);
    // Runs the pair a second time to capture its report, since the call above checks only the
    // result.
    EXPECT_EQ(ErrorOf([&] { RValue_Compare(&r.a, &r.b, 1e-8, false); }), "");
  }
}

// The last argument of RValue_Compare asks for reports on arrays and on texts that are no number.
// Unset against a real or an array is reported even when it is false.
TEST_F(ValueCompareTest, ReportsUnsetAlwaysAndArrayMisuseOnlyWhenAsked) {
  int x = 0;
  const RValue array = OfKind(kKindArray, reinterpret_cast<int64_t>(&x));
  Str abc("abc");
  EXPECT_EQ(ErrorOf([] {
              const RValue u = Unset();
              const RValue one = Real(1);
              RValue_Compare(&u, &one, 1e-8, false);
            }),
            "Cannot compare unset variables");
  // The array comes first here, yet the report names the unset operand.
  EXPECT_EQ(ErrorOf([&] {
              const RValue u = Unset();
              RValue_Compare(&array, &u, 1e-8, false);
            }),
            "Cannot compare unset variables");
  EXPECT_EQ(ErrorOf([&] {
              const RValue one = Real(1);
              RValue_Compare(&array, &one, 1e-8, true);
            }),
            "Illegal array use");
  EXPECT_EQ(ErrorOf([&] {
              const RValue one = Real(1);
              RValue_Compare(&abc.v, &one, 1e-8, true);
            }),
            "unable to convert string \"abc\" to number");
  // With errors suppressed the report only raises the flag, and the rule's result stands.
  g_SuppressErrors = true;
  // Under suppression the comparison returns normally, so result and flag can both be checked:
  // unset against a real gives 0, an array against a real still gives 1.
  const RValue u = Unset();
  const RValue one = Real(1);
  EXPECT_EQ(RValue_Compare(&u, &one, 1e-8, true), 0);
  EXPECT_TRUE(g_ErrorRaised);
  // Cleared by hand between calls; otherwise the next check would pass on the flag left by the
  // previous report.
  g_ErrorRaised = false;
  EXPECT_EQ(RValue_Compare(&array, &one, 1e-8, true), 1);
  EXPECT_TRUE(g_ErrorRaised);
  g_ErrorRaised = false;
  const RValue text = OfKind(kKindString, 0);
  // The other operand matters too: against a text, unset falls through to the plain result 1 and
  // leaves the flag down.
  EXPECT_EQ(RValue_Compare(&u, &text, 1e-8, false), 1);  // unset against a text: no rule
  EXPECT_FALSE(g_ErrorRaised);
}

}  // namespace

}  // namespace value_compare_test
