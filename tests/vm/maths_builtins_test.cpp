// The numeric built-ins called in process, for what a game log cannot show: result kinds and
// string references, the fallbacks of suppressed errors, the read-only seed, randomize's seed
// formula, the whole range of the int64 random rows, and hostile arguments (missing, NaN,
// infinite, huge, wrong kinds) that must never crash.
#include "vm/maths_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/random.h"
#include "platform/timing.h"
#include "support/values.h"
#include "vm/errors.h"
#include "vm/language_builtins_internal.h"

namespace maths_builtins_test {

namespace {

using test::ErrorOf;
using test::Int64;
using test::Real;
using test::Str;

// Registration runs while the statics are initialised, because googletest wants its environments
// added before RUN_ALL_TESTS. Googletest takes ownership of the object, so nothing here deletes
// it; the pointer exists to give the call an initialiser to run in.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

using Handler = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// A result cell released when the test leaves, whatever the handler put into it.
struct Result {
  RValue v;
  // The cell starts undefined so that the destructor has a valid value to free even when a handler
  // raises an error before it writes a result.
  Result() { RValue_SetUndefined(&v); }
  ~Result() { RValue_Free(&v); }
  // A copy would hold the same string reference as the original, and the two destructors would
  // release it twice.
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
};

// The vector is taken by value, so a handler that overwrites an argument cell changes this call's
// cells and not the caller's table. Both instance pointers are null, which limits this helper to
// handlers that need no instance. An empty list passes a count of 0 and a data pointer that must
// not be read.
void Call(Handler handler, Result& result, std::vector<RValue> args) {
  handler(result.v, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
}

// The handlers read and write process-wide globals, so the fixture sets them both before and after
// each test; a changed epsilon or a suppressed error mode can then not leak into a neighbour. The
// random seed is not among them: tests that depend on the draws set it themselves.
class MathsBuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    g_RandomSeedReadOnly = false;
    g_MathEpsilon = 0.00001;
  }
  void TearDown() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    g_RandomSeedReadOnly = false;
    g_MathEpsilon = 0.00001;
  }
};

// ---- Errors ----

TEST_F(MathsBuiltinsTest, DomainErrorsReportTheirTextAndASuppressedReportLeavesRealZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    Handler handler;
    double x;
    const char* message;
  } rows[] = {
      {"sqrt -4", F_Sqrt, -4, "Cannot apply sqrt to negative number."},
      {"sqrt -infinity", F_Sqrt, -INFINITY, "Cannot apply sqrt to negative number."},
      {"sqrt NaN", F_Sqrt, nan, "Cannot apply sqrt to NaN"},
      {"arcsin 1.1", F_Arcsin, 1.1, "Error in function arcsin()."},
      {"arcsin -infinity", F_Arcsin, -INFINITY, "Error in function arcsin()."},
      {"arccos -1.1", F_Arccos, -1.1, "Error in function arccos()."},
      {"darcsin 2", F_Darcsin, 2, "Error in function arcsin()."},
      {"darccos infinity", F_Darccos, INFINITY, "Error in function arccos()."},
  };
  // Each row runs twice, first with errors reported, where the text is compared, then with errors
  // suppressed, where the handler carries on and its result is compared.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    g_SuppressErrors = false;
    {
      Result result;
      EXPECT_EQ(ErrorOf([&] { Call(r.handler, result, {Real(r.x)}); }), r.message);
    }
    g_SuppressErrors = true;
    // Cleared because the reported run just above may have left it set, and the check below would
    // then pass without the suppressed run raising anything.
    g_ErrorRaised = false;
    Result result;
    Call(r.handler, result, {Real(r.x)});
    EXPECT_TRUE(g_ErrorRaised);
    // The cell began as undefined, so a real zero here shows that the handler wrote a result
    // itself after the suppressed report.
    EXPECT_EQ(result.v.Kind(), kKindReal);
    EXPECT_EQ(result.v.val, 0.0);
  }
}

TEST_F(MathsBuiltinsTest, InverseTrigOfNaNIsNaNWithoutAnError) {
  // NaN fails both range tests, so it is neither reported nor clamped.
  for (Handler h : {F_Arcsin, F_Arccos, F_Darcsin, F_Darccos}) {
    Result result;
    // ErrorOf gives an empty text when the call raised nothing.
    EXPECT_EQ(ErrorOf([&] { Call(h, result, {Real(std::nan(""))}); }), "");
    EXPECT_TRUE(std::isnan(result.v.val));
  }
}

TEST_F(MathsBuiltinsTest, InverseTrigRangeFollowsTheEpsilon) {
  // With 0.2 the accepted range is -1.2 to 1.2, so 1.15 and -1.15 fall inside and 1.25 outside.
  // Under the fixture's 0.00001 all three would be errors.
  g_MathEpsilon = 0.2;
  Result inside;
  Call(F_Arccos, inside, {Real(1.15)});  // within 1 + e: clamped to 1
  EXPECT_EQ(inside.v.val, 0.0);
  Result darcsin;
  // The argument is clamped to -1, whose arcsine is -90 degrees.
  Call(F_Darcsin, darcsin, {Real(-1.15)});
  EXPECT_EQ(darcsin.v.val, -90.0);
  Result outside;
  EXPECT_EQ(ErrorOf([&] { Call(F_Arccos, outside, {Real(1.25)}); }), "Error in function arccos().");
}

// ---- Seeds ----

TEST_F(MathsBuiltinsTest, ReadOnlySeedRefusesBothSeedingBuiltins) {
  // Seeded directly and before the flag goes up, so that 5 is the known value both refused calls
  // must leave in place.
  Random_SetSeed(5);
  g_RandomSeedReadOnly = true;
  {
    Result result;
    EXPECT_EQ(ErrorOf([&] { Call(F_RandomSetSeed, result, {Real(9)}); }),
              "The random number seed is set to be read-only");
  }
  {
    Result result;
    EXPECT_EQ(ErrorOf([&] { Call(F_Randomize, result, {}); }),
              "The random number seed is set to be read-only");
  }
  EXPECT_EQ(Random_GetSeed(), 5u);

  // A suppressed report lets the seeding go on.
  g_SuppressErrors = true;
  Result set;
  Call(F_RandomSetSeed, set, {Real(9)});
  EXPECT_TRUE(g_ErrorRaised);
  EXPECT_EQ(Random_GetSeed(), 9u);
  EXPECT_EQ(set.v.Kind(), kKindReal);
  EXPECT_EQ(set.v.val, 0.0);
  // Cleared again so that the next check shows randomize raised its own error and does not see the
  // one from the call before.
  g_ErrorRaised = false;
  Result seeded;
  Call(F_Randomize, seeded, {});
  EXPECT_TRUE(g_ErrorRaised);
  // The new seed comes from the clock and cannot be known in advance, so the result is compared
  // with what the generator now holds.
  EXPECT_EQ(seeded.v.val, static_cast<double>(Random_GetSeed()));
}

// The seed mixes the clock reading a = Timing_Time + the raw start reading.
uint32_t SeedOf(int64_t a) {
  // For a = 0x100020003, high is 1, middle is 2 and the low 32 bits of low are 0x00030000. The sum
  // high + a is 0x100020004, and after both exclusive ors the low 32 bits give 0x00010006.
  const uint64_t high = static_cast<uint64_t>(a >> 32);
  const uint64_t middle = static_cast<uint64_t>((a >> 16) & 0xFFFF);
  // The cast comes before the shift so that bits pushed out at the top are dropped by unsigned
  // arithmetic instead of overflowing a signed value.
  const uint64_t low = static_cast<uint64_t>(a) << 16;
  return static_cast<uint32_t>((high + static_cast<uint64_t>(a)) ^ middle ^ low);
}

TEST_F(MathsBuiltinsTest, RandomizeSeedsFromTheClockAndReturnsTheSeed) {
  const int64_t start = Timing_StartValue();
  // The readings before and after the call bracket the one randomize takes, which the test cannot
  // see.
  const int64_t before = Timing_Time();
  Result result;
  Call(F_Randomize, result, {});
  const int64_t after = Timing_Time();
  ASSERT_EQ(result.v.Kind(), kKindReal);
  const uint32_t seed = Random_GetSeed();
  EXPECT_EQ(result.v.val, static_cast<double>(seed));
  bool matched = false;
  // Tries each reading in the bracket and stops at the first that yields the seed, so a clock that
  // ticks during the call does not fail the test.
  for (int64_t t = before; t <= after && !matched; ++t) matched = SeedOf(start + t) == seed;
  EXPECT_TRUE(matched) << "seed " << seed << " matches no clock reading in [" << before << ", "
                       << after << "]";
}

TEST_F(MathsBuiltinsTest, SeedIsReadAsUnsigned) {
  // Values wrap modulo 2^32: -1 becomes 4294967295 and 2^32 + 3 becomes 3. A fraction is cut off,
  // so 7.9 gives 7.
  const struct {
    RValue in;
    uint32_t seed;
  } rows[] = {{Real(-1), 4294967295u}, {Real(4294967296.0 + 3), 3u}, {Int64(-2), 4294967294u},
              {Real(7.9), 7u}};
  for (const auto& r : rows) {
    Result result;
    Call(F_RandomSetSeed, result, {r.in});
    EXPECT_EQ(Random_GetSeed(), r.seed);
    Result got;
    Call(F_RandomGetSeed, got, {});
    // The seed reads back as an unsigned number, so a seed set with -1 returns 4294967295 and not
    // -1.
    EXPECT_EQ(got.v.val, static_cast<double>(r.seed));
  }
}

// ---- Integer random rows over their whole range ----

TEST_F(MathsBuiltinsTest, IrandomCoversZeroToNInclusiveForEitherSign) {
  // A fixed seed makes the 400 draws the same on each run, so the coverage check below cannot fail
  // by chance from one run to the next.
  Random_SetSeed(11);
  const struct {
    double n;
    int64_t lo, hi;
  } rows[] = {{3, 0, 3}, {-3, -3, 0}, {0, 0, 0}, {1, 0, 1}, {2.7, 0, 2}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.n);
    std::set<int64_t> seen;
    for (int k = 0; k < 400; ++k) {
      Result result;
      Call(F_Irandom, result, {Real(r.n)});
      ASSERT_EQ(result.v.Kind(), kKindReal);
      const int64_t v = static_cast<int64_t>(result.v.val);
      // Casting to an integer and back must change nothing, which shows the real result is a whole
      // number.
      ASSERT_EQ(static_cast<double>(v), result.v.val);
      ASSERT_GE(v, r.lo);
      ASSERT_LE(v, r.hi);
      seen.insert(v);
    }
    // The draws are already known to lie within the bounds, so a set as large as the range means
    // each value came up: -3 to 0 needs 3 + 1 = 4 distinct values.
    EXPECT_EQ(seen.size(), static_cast<size_t>(r.hi - r.lo + 1));
  }
}

TEST_F(MathsBuiltinsTest, IrandomRangeCoversBothEndsInEitherOrder) {
  Random_SetSeed(12);
  const struct {
    RValue a, b;
    int64_t lo, hi;
  } rows[] = {{Real(5), Real(-2), -2, 5}, {Real(-2), Real(5), -2, 5}, {Real(4), Real(4), 4, 4},
              {Int64(-10), Int64(-8), -10, -8}};
  for (const auto& r : rows) {
    std::set<int64_t> seen;
    for (int k = 0; k < 400; ++k) {
      Result result;
      Call(F_IrandomRange, result, {r.a, r.b});
      const int64_t v = static_cast<int64_t>(result.v.val);
      ASSERT_GE(v, r.lo);
      ASSERT_LE(v, r.hi);
      seen.insert(v);
    }
    // For the bounds 5 and -2, given in either order, this asks for 5 + 2 + 1 = 8 distinct values.
    EXPECT_EQ(seen.size(), static_cast<size_t>(r.hi - r.lo + 1));
  }
}

TEST_F(MathsBuiltinsTest, IntegerRandomRowsAtTheInt64LimitsStayInRange) {
  // Bounds whose span or n +- 1 would overflow 64 bits: the results stay between the bounds.
  Random_SetSeed(13);
  const double huge = 9223372036854775808.0;  // 2^63; -2^63 reads as INT64_MIN
  for (int k = 0; k < 200; ++k) {
    Result full;
    Call(F_IrandomRange, full, {Int64(INT64_MIN), Int64(INT64_MAX)});
    // The whole int64 range is allowed here, so no bound can be checked, just the kind. The number
    // of possible values is 2^64, one more than an unsigned 64-bit integer can hold.
    ASSERT_EQ(full.v.Kind(), kKindReal);
    Result top;
    Call(F_IrandomRange, top, {Int64(INT64_MAX - 1), Int64(INT64_MAX)});
    // The result is a double, and INT64_MAX - 1 rounds to 2^63 as one, so the bound is compared at
    // that precision.
    ASSERT_GE(top.v.val, static_cast<double>(INT64_MAX - 1));
    Result most;
    Call(F_Irandom, most, {Int64(INT64_MAX)});
    ASSERT_GE(most.v.val, 0.0);
    Result least;
    Call(F_Irandom, least, {Int64(INT64_MIN)});
    ASSERT_LE(least.v.val, 0.0);
    Result nan;
    Call(F_Irandom, nan, {Real(std::nan(""))});
    // A NaN result would fail this comparison too, so it also shows that the NaN argument did not
    // pass through.
    ASSERT_LE(nan.v.val, 0.0);
    Result beyond;
    Call(F_Irandom, beyond, {Real(-huge)});
    ASSERT_LE(beyond.v.val, 0.0);
  }
}

TEST_F(MathsBuiltinsTest, ChooseDrawsEveryArgumentAndRandomStaysBelowItsBound) {
  Random_SetSeed(14);
  std::set<double> chosen;
  for (int k = 0; k < 300; ++k) {
    Result c;
    Call(F_Choose, c, {Real(1), Real(2), Real(3)});
    chosen.insert(c.v.val);
    Result r;
    Call(F_Random, r, {Real(-5)});
    // A negative bound mirrors the range: zero may be drawn, and the bound itself may not.
    ASSERT_LE(r.v.val, 0.0);
    ASSERT_GT(r.v.val, -5.0);
    Result range;
    // The larger bound comes first, yet the result must include the lower end, -1, and exclude the
    // upper, 3.
    Call(F_RandomRange, range, {Real(3), Real(-1)});
    ASSERT_GE(range.v.val, -1.0);
    ASSERT_LT(range.v.val, 3.0);
  }
  EXPECT_EQ(chosen, (std::set<double>{1, 2, 3}));
}

// ---- Kinds ----

TEST_F(MathsBuiltinsTest, ChosenArgumentsAreCopiedInTheirOwnKindWithAReference) {
  Str three("3");
  Str two("2");
  const struct {
    const char* what;
    Handler handler;
    std::vector<RValue> args;
    const RValue* expected;
  } rows[] = {
      {"max picks the string", F_Max, {Real(1), three.v, Real(2)}, &three.v},
      {"max keeps the earlier of equals", F_Max, {two.v, Real(2)}, &two.v},
      {"min picks the string", F_Min, {Real(5), two.v, Real(3)}, &two.v},
      {"choose of one", F_Choose, {three.v}, &three.v},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Read after the table is built, so references its cells may hold are already counted and the
    // checks see the effect of the call alone.
    const int32_t refsBefore = r.expected->pRefString->refs;
    {
      Result result;
      Call(r.handler, result, r.args);
      ASSERT_EQ(result.v.Kind(), kKindString);
      // The same pointer means the result shares the string and holds one more reference to it,
      // which the end of this inner scope gives back.
      EXPECT_EQ(result.v.pRefString, r.expected->pRefString);
      EXPECT_EQ(r.expected->pRefString->refs, refsBefore + 1);
    }
    EXPECT_EQ(r.expected->pRefString->refs, refsBefore);
  }
  Result int64Max;
  Call(F_Max, int64Max, {Real(1), Int64(5), Real(2)});
  EXPECT_EQ(int64Max.v.Kind(), kKindInt64);
  EXPECT_EQ(int64Max.v.v64, 5);
}

TEST_F(MathsBuiltinsTest, ConversionsSetTheirKinds) {
  Str hex("ff");
  Result b;
  Call(F_Bool, b, {Real(0.7)});
  EXPECT_EQ(b.v.Kind(), kKindBool);
  EXPECT_EQ(b.v.val, 1.0);
  Result i;
  // Conversion cuts towards zero: -3.9 gives -3, where rounding down would give -4.
  Call(F_Int64, i, {Real(-3.9)});
  EXPECT_EQ(i.v.Kind(), kKindInt64);
  EXPECT_EQ(i.v.v64, -3);
  Result p;
  // The string is read as hexadecimal digits, so "ff" gives 255.
  Call(F_Ptr, p, {hex.v});
  EXPECT_EQ(p.v.Kind(), kKindPtr);
  EXPECT_EQ(p.v.v64, 255);
  Result r;
  Call(F_Real, r, {test::Bool(true)});
  EXPECT_EQ(r.v.Kind(), kKindReal);
  EXPECT_EQ(r.v.val, 1.0);
  Result nan;
  Call(F_Real, nan, {Real(std::nan(""))});
  EXPECT_TRUE(std::isnan(nan.v.val));
  Result eps;
  Call(F_MathSetEpsilon, eps, {Real(0.5)});
  EXPECT_EQ(eps.v.Kind(), kKindUndefined);
  EXPECT_EQ(g_MathEpsilon, 0.5);
}

TEST_F(MathsBuiltinsTest, DegToRadIsThePlainDoubleRule) {
  for (double x : {0.0, 1.0, 45.0, -720.0, 1e300}) {
    // The comparison is exact, so the order of operations matters: multiplying by a precomputed pi
    // / 180 can round differently in the last bit.
    EXPECT_EQ(DegToRad(x), x * 3.141592653589793 / 180.0);
  }
}

// ---- Median order with NaNs ----

TEST_F(MathsBuiltinsTest, MedianWithNaNsStaysInsideItsArguments) {
  const double nan = std::nan("");
  const std::vector<std::vector<double>> rows = {
      {nan, 1, 2}, {1, nan, 2, nan}, {nan, nan, nan}, {3, 2, 1, nan, 5, 4, nan, 0}};
  for (const auto& values : rows) {
    std::vector<RValue> args;
    for (double d : values) args.push_back(Real(d));
    Result result;
    Call(F_Median, result, args);
    ASSERT_EQ(result.v.Kind(), kKindReal);
    bool isArgument = false;
    for (double d : values) {
      // NaN is not equal to itself, so a NaN argument is matched by testing the result with isnan
      // instead of ==.
      isArgument = isArgument || (std::isnan(d) ? std::isnan(result.v.val) : d == result.v.val);
    }
    EXPECT_TRUE(isArgument);
  }
  // A large descending list: the upper median.
  std::vector<RValue> many;
  // Sorted, the 1000 values have two in the middle, 500 and 501, and the upper one is expected,
  // not their mean of 500.5.
  for (int k = 1000; k >= 1; --k) many.push_back(Real(k));
  Result result;
  Call(F_Median, result, many);
  EXPECT_EQ(result.v.val, 501.0);
}

// ---- Hostile arguments ----

TEST_F(MathsBuiltinsTest, NoHandlerCrashesOnMissingOrExtremeArguments) {
  const Handler handlers[] = {
      F_Random, F_RandomRange, F_Irandom, F_IrandomRange, F_RandomGetSeed, F_Abs, F_Round,
      F_Floor, F_Ceil, F_Sign, F_Frac, F_Sqrt, F_Sqr, F_Exp, F_Ln, F_Log2, F_Log10, F_Sin, F_Cos,
      F_Tan, F_Arcsin, F_Arccos, F_Arctan, F_Arctan2, F_Dsin, F_Dcos, F_Dtan, F_Darcsin,
      F_Darccos, F_Darctan, F_Darctan2, F_Degtorad, F_Radtodeg, F_Power, F_Logn, F_Min, F_Max,
      F_Mean, F_Median, F_Choose, F_Clamp, F_Lerp, F_Real, F_Bool, F_Int64, F_Ptr,
      F_PointDistance, F_PointDirection, F_LengthdirX, F_LengthdirY, F_PointDistance3d,
      F_DotProduct, F_DotProductNormalised, F_DotProduct3d, F_DotProduct3dNormalised,
      F_MathGetEpsilon, F_AngleDifference, F_RandomSetSeed};
  const double nan = std::nan("");
  Str word("word");
  const RValue undefined = test::Undefined();
  const std::vector<std::vector<RValue>> argLists = {
      {},
      std::vector<RValue>(6, Real(nan)),
      std::vector<RValue>(6, Real(INFINITY)),
      std::vector<RValue>(6, Real(-INFINITY)),
      std::vector<RValue>(6, Real(1e308)),
      std::vector<RValue>(6, Real(-1e308)),
      std::vector<RValue>(6, Int64(INT64_MIN)),
      std::vector<RValue>(6, Int64(INT64_MAX)),
      std::vector<RValue>(6, word.v),
      std::vector<RValue>(6, undefined),
      std::vector<RValue>(6, test::Unset()),
  };
  // Suppressed mode makes handlers go on with the bad values after a report; the other mode takes
  // the path where the report ends the call.
  for (const bool suppressed : {true, false}) {
    g_SuppressErrors = suppressed;
    for (size_t h = 0; h < sizeof(handlers) / sizeof(handlers[0]); ++h) {
      for (size_t a = 0; a < argLists.size(); ++a) {
        SCOPED_TRACE(testing::Message() << "handler " << h << ", arguments " << a);
        Result result;
        // The error text is dropped on purpose: a handler may raise an error or not, as long as
        // control comes back and the result cell can be freed.
        ErrorOf([&] { Call(handlers[h], result, argLists[a]); });
      }
    }
  }
  // The epsilon keeps its invariant through every setter call above (0 < e < 1).
  const double inf = std::numeric_limits<double>::infinity();
  for (double e : {nan, inf, -inf, 1e308, -1e308, 0.0}) {
    Result result;
    Call(F_MathSetEpsilon, result, {Real(e)});
    // A NaN epsilon would fail both comparisons, so these two checks cover it as well as zero,
    // negative, huge and infinite values.
    EXPECT_GT(g_MathEpsilon, 0.0);
    EXPECT_LT(g_MathEpsilon, 1.0);
  }
}

}  // namespace

}  // namespace maths_builtins_test
