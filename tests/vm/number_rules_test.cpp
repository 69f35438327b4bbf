// The shared number rules: the saturating truncations at the edges of their ranges (NaN,
// infinities, the values just inside and just outside each bound) and the remainder of two
// reals, whole or not, small or beyond 64-bit integers, bit for bit as fmod gives it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "vm/number_rules.h"

namespace number_rules_test {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

TEST(NumberRulesTest, TruncationsSaturateOutsideTheirRange) {
  struct Case {
    double d;
    int32_t want;
  };
  const Case cases32[] = {
      {0.0, 0},           {-0.0, 0},         {2.9, 2},
      {-2.9, -2},         {0.5, 0},          {-0.5, 0},
      {2147483647.0, 2147483647},            {2147483647.75, 2147483647},
      {2147483648.0, kMin32},                {2147483648.5, kMin32},
      {-2147483647.5, -2147483647},          {-2147483648.0, kMin32},
      {-2147483648.75, kMin32},              {-2147483649.0, kMin32},
      {1e20, kMin32},     {-1e20, kMin32},   {kInf, kMin32},
      {-kInf, kMin32},    {kNaN, kMin32},
  };
  for (const Case& c : cases32) {
    EXPECT_EQ(vm_numbers::TruncToInt32(c.d), c.want) << c.d;
  }
  struct Case64 {
    double d;
    int64_t want;
  };
  const Case64 cases64[] = {
      {0.0, 0},
      {-7.9, -7},
      {4294967296.5, 4294967296LL},
      {9007199254740993.0, 9007199254740992LL},  // rounds to 2^53 as a double
      {9223372036854774784.0, 9223372036854774784LL},  // the largest double below 2^63
      {-9223372036854774784.0, -9223372036854774784LL},
      {9223372036854775808.0, kMin64},   // 2^63
      {-9223372036854775808.0, kMin64},  // -2^63 itself
      {-1e19, kMin64},
      {1e300, kMin64},
      {kInf, kMin64},
      {-kInf, kMin64},
      {kNaN, kMin64},
  };
  for (const Case64& c : cases64) {
    EXPECT_EQ(vm_numbers::TruncToInt64(c.d), c.want) << c.d;
  }
}

TEST(NumberRulesTest, RealRemainderIsExactForWholeOperandsAndKeepsTheDividendsSign) {
  struct Case {
    double x, y, want;
  };
  const Case cases[] = {
      {7, 3, 1},
      {-7, 3, -1},
      {7, -3, 1},
      {1029, 1024, 5},
      {2147483647, 1024, 1023},
      {-2147483647, 2, -1},
      {4294967301.0, 4294967296.0, 5},             // beyond int32
      {9007199254740991.0, 10, 1},                 // 2^53 - 1
      {7.5, 2, 1.5},
      {-7.5, 2, -1.5},
      {1e300, 7, std::fmod(1e300, 7)},             // beyond whole-number range: fmod
      {5, 0.5, 0},
  };
  for (const Case& c : cases) {
    const double got = vm_numbers::ModReal(c.x, c.y);
    EXPECT_EQ(got, c.want) << c.x << " mod " << c.y;
  }
  // A zero remainder keeps the dividend's sign, as fmod gives it.
  EXPECT_TRUE(std::signbit(vm_numbers::ModReal(-6, 3)));
  EXPECT_FALSE(std::signbit(vm_numbers::ModReal(6, -3)));
  EXPECT_TRUE(std::signbit(vm_numbers::ModReal(-4294967296.0, 2)));
  EXPECT_TRUE(std::isnan(vm_numbers::ModReal(5, 0)));
  EXPECT_TRUE(std::isnan(vm_numbers::ModReal(kInf, 3)));
  EXPECT_TRUE(std::isnan(vm_numbers::ModReal(kNaN, 3)));
}

uint64_t BitsOf(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// The remainder of two reals is fmod's to the bit over a large random table: special values
// against each other, random bit patterns (NaNs, infinities and subnormals among them), whole
// and fractional numbers of every size and sign, and dividends at and one step either side of a
// multiple of the divisor, where a rounded quotient is one too large or too small.
TEST(NumberRulesTest, RealRemainderIsFmodBitForBit) {
  const double specials[] = {0.0, -0.0, kInf, -kInf, kNaN, -kNaN, 5e-324, -5e-324,
                             2.2250738585072014e-308, -1e-310, 1.7976931348623157e308,
                             -1.7976931348623157e308, 1, -1, 0.5, 7.5, -7.5, 3, 360, 0.1,
                             1e-10, 1e-300, 1e300, 9007199254740992.0, 9007199254740993.0,
                             4294967296.0, 2147483648.0, -2147483648.0};
  int failures = 0;
  auto check = [&failures](double x, double y) {
    const double got = vm_numbers::ModReal(x, y);
    const double want = std::fmod(x, y);
    if (BitsOf(got) != BitsOf(want) && ++failures <= 10) {
      ADD_FAILURE() << std::hexfloat << x << " mod " << y << ": " << got << ", fmod " << want;
    }
  };
  for (double x : specials) {
    for (double y : specials) check(x, y);
  }
  std::mt19937_64 random(17);
  auto sign = [&random] { return (random() & 1) != 0 ? -1.0 : 1.0; };
  // A number of at most 'bits' significant bits (1 to 53) scaled by 2^e, e in [low, high].
  auto number = [&](int bits, int low, int high) {
    const auto m = static_cast<double>((random() >> (64 - bits)) | 1);
    return sign() * std::ldexp(m, low + static_cast<int>(random() % (high - low + 1)));
  };
  for (int k = 0; k < 400000; ++k) {
    uint64_t a = random(), b = random();
    double x, y;
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    check(x, y);
    // Whole numbers and small fractions, as game code divides them.
    check(static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000),
          number(1 + static_cast<int>(random() % 12), -4, 6));
    // Any significands, exponents near each other and far apart, subnormals included.
    check(number(1 + static_cast<int>(random() % 53), -60, 60),
          number(1 + static_cast<int>(random() % 53), -60, 60));
    check(number(53, -1074, 971), number(1 + static_cast<int>(random() % 53), -1074, 971));
    // A multiple of a short divisor, exact and one step either side.
    y = number(1 + static_cast<int>(random() % 22), -40, 40);
    x = static_cast<double>(random() % (uint64_t{1} << (random() % 33))) * y;
    check(x, y);
    check(std::nextafter(x, kInf), y);
    check(std::nextafter(x, -kInf), y);
    check(-std::nextafter(x, 0.0), y);
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace

}  // namespace number_rules_test
