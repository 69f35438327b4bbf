/*
 * Pins down the text that FormatDouble writes for doubles, then the helpers that classify digits,
 * white space and non-finite values. The formatting tests go through the Format helper, which
 * checks the returned end pointer and turns a refusal into the string "<null>", so tables can
 * compare plain strings. Fixed tables hold the edge cases, while a seeded random test compares the
 * output with the C library's strtod and printf. A digits argument of 0 asks for the shortest text
 * that reads back; a positive one caps the significant digits.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace number_text_test {

namespace {

// Formats into a heap buffer of exactly 'size' bytes, so a write past it trips the sanitizer.
// Returns "<null>" when FormatDouble refuses.
std::string Format(double value, int digits = 0, int size = 256) {
  // At least one byte is allocated so that data() points at real storage even for a zero or
  // negative size; the size handed to FormatDouble stays unchanged.
  std::vector<char> buffer(size > 0 ? size : 1);
  const char* end = FormatDouble(buffer.data(), value, digits, size);
  if (end == nullptr) return "<null>";
  // The returned pointer must sit on the terminating NUL, and the length check below rules out an
  // earlier NUL inside the text.
  EXPECT_EQ(*end, '\0');
  EXPECT_EQ(static_cast<size_t>(end - buffer.data()), std::strlen(buffer.data()));
  return buffer.data();
}

// Large values stay plain while at most 20 zeros follow the significant digits: 123e20 has 3
// digits and 20 zeros, but 1e21 would need 21 and switches to an exponent. Small values stay plain
// while the first non-zero digit is within six decimals, so 0.0000015 is plain and 1.5e-7 is not.
// Zero keeps its sign, NaN loses it.
TEST(NumberText, ShortestTextWithOwnExponentThresholds) {
  const struct {
    double value;
    const char* text;
  } rows[] = {
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {100, "100"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {123e20, "12300000000000000000000"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {0.0000015, "0.0000015"},
      {1e-7, "1e-7"},
      {std::ldexp(1.0, -1074), "5e-324"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {9007199254740993.0, "9007199254740992"},
      {12345678901234567890.0, "12345678901234567000"},
      {1.5e21, "1500000000000000000000"},  // plain up to 20 digits past the significant ones
      {1.5e22, "1.5e+22"},
      {-2e21, "-2e+21"},
      {123.456, "123.456"},
      {-0.00012, "-0.00012"},
      {1e100, "1e+100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {-1e-300, "-1e-300"},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::signaling_NaN(), "NaN"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Format(row.value), row.text);
  }
}

// Every text reads back to the same double, and one significant digit fewer (rounded by printf)
// never does: the digits are the shortest.
TEST(NumberText, ShortestTextRoundTripsAndIsMinimal) {
  // The fixed seed makes a failing value reproducible.
  std::mt19937_64 bits(20240601);
  for (int k = 0; k < 20000; ++k) {
    // Half raw bit patterns (mostly exponential texts), half magnitudes around the plain range.
    uint64_t pattern = bits();
    double value;
    std::memcpy(&value, &pattern, sizeof value);
    if (k % 2 == 1) {
      // The top 52 bits become a fraction in [0, 1), giving a significand in [1, 2), and the
      // exponent runs from -30 to 79. That covers both sides of each switch between plain and
      // exponential text.
      value = std::ldexp(1.0 + (pattern >> 12) * 0x1p-52, static_cast<int>(pattern % 110) - 30);
    }
    // Raw patterns can be infinities or NaN, which strtod equality can't check, and zero has no
    // significant digit to count.
    if (!std::isfinite(value) || value == 0) continue;
    const std::string text = Format(value);
    SCOPED_TRACE(text);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value);

    // Significant digits: from the first non-zero one, without the zeros that pad big numbers.
    int digitCount = 0;
    int trailingZeros = 0;
    bool started = false;
    // Cutting at 'e' keeps exponent digits out of the count; without an 'e', find gives npos and
    // the whole text is scanned.
    for (char c : text.substr(0, text.find('e'))) {
      if (c < '0' || c > '9') continue;
      started = started || c != '0';
      if (!started) continue;
      ++digitCount;
      trailingZeros = c == '0' ? trailingZeros + 1 : 0;
    }
    // For "120000" the loop counts 6 digits and 4 trailing zeros, leaving 2.
    digitCount -= trailingZeros;
    char sci[64];
    if (digitCount > 1) {
      // "%.*e" prints one digit before the point, so a precision of digitCount - 2 yields
      // digitCount - 1 digits: 0.25 has 2 and becomes "2e-01". A single digit can't be shortened,
      // hence the guard.
      std::snprintf(sci, sizeof sci, "%.*e", digitCount - 2, value);
      ASSERT_NE(std::strtod(sci, nullptr), value) << "shorter text " << sci << " also reads back";
    }
  }
}

// The digit count is an upper limit, since zeros after the decimal point are dropped: 9.99 at 2
// digits carries to "10", and 0.5 at 5 stays "0.5". Zeros that hold the magnitude remain, as in
// "120000". Rounding uses the exact binary value, so 0.125 at 2 digits is a true tie and goes to
// the even "0.12".
TEST(NumberText, SignificantDigitsAreCorrectlyRoundedWithoutTrailingZeros) {
  const struct {
    double value;
    int digits;
    const char* text;
  } rows[] = {
      {1.0 / 3.0, 3, "0.333"},
      {2.0 / 3.0, 3, "0.667"},
      {123456, 2, "120000"},
      {9.99, 2, "10"},
      {0.5, 5, "0.5"},
      {1e21, 3, "1e+21"},
      {0.1, 20, "0.10000000000000000555"},
      {2.5, 1, "2"},  // the double 2.5 is exact: ties go to even
      {3.5, 1, "4"},
      {-1234.5678, 6, "-1234.57"},
      {1.75e-7, 1, "2e-7"},
      {0.125, 2, "0.12"},
      {-0.0, 5, "-0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Format(row.value, row.digits), row.text);
  }

  // 2^-1074 is 5^1074 / 10^1074, and 5^1074 has 751 digits: asking for more gives the exact value.
  const std::string exact = Format(std::ldexp(1.0, -1074), 1000, 1010);
  // One leading digit, the point, 750 more digits and the five characters of "e-324".
  ASSERT_EQ(exact.size(), 1 + 1 + 750 + 5u);
  EXPECT_EQ(exact.substr(0, 12), "4.9406564584");
  EXPECT_EQ(exact.substr(exact.size() - 5), "e-324");
  EXPECT_NE(exact[exact.size() - 6], '0');
  EXPECT_EQ(std::strtod(exact.c_str(), nullptr), std::ldexp(1.0, -1074));
}

TEST(NumberText, SmallBuffersAreRefused) {
  const double values[] = {0.0, -0.0, 1.0, std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::infinity(), 1e300};
  for (double v : values) {
    SCOPED_TRACE(v);
    // Ten bytes is the minimum whatever the value, enough for "-Infinity" and its NUL, so even "0"
    // is refused at 9.
    EXPECT_EQ(Format(v, 0, 9), "<null>");
    EXPECT_EQ(Format(v, 0, 0), "<null>");
    EXPECT_EQ(Format(v, 5, 14), "<null>");  // digits + 10 bytes needed
  }
  EXPECT_EQ(Format(-std::numeric_limits<double>::infinity(), 0, 10), "-Infinity");
  EXPECT_EQ(Format(0.5, 0, 10), "0.5");
  EXPECT_EQ(Format(0.5, 5, 15), "0.5");
  // Adding 10 to this digit count would not fit in 32 bits, yet the request must still be refused.
  EXPECT_EQ(Format(1.0, std::numeric_limits<int32_t>::max(), 100), "<null>");
  EXPECT_EQ(Format(1.0, 0, -5), "<null>");

  // The digits need n + 6 usable characters besides fitting the text itself.
  EXPECT_EQ(Format(123456789, 0, 15), "<null>");
  // Nine digits need 9 + 6 = 15 characters plus the NUL, so 16 bytes pass and 15 fail, although
  // the text itself takes only 10.
  EXPECT_EQ(Format(123456789, 0, 16), "123456789");
  EXPECT_EQ(Format(1e20, 0, 21), "<null>");  // 21 characters and the NUL do not fit in 21
  EXPECT_EQ(Format(1e20, 0, 22), "100000000000000000000");
  EXPECT_EQ(Format(-1.25e-300, 0, 10), "<null>");
  EXPECT_EQ(Format(-1.25e-300, 0, 11), "-1.25e-300");
}

// Letters count in either case, and a radix of zero or below accepts nothing. The punctuation rows
// are the direct neighbours of the '0'-'9', 'A'-'Z' and 'a'-'z' ranges, which catches off-by-one
// bounds. 0xFF10, a full-width zero, shows that only ASCII digits count, and radix 99 still gives
// 'z' the value 35.
TEST(NumberText, DigitsInRadix) {
  const struct {
    int32_t c, radix, value;
  } rows[] = {
      {'F', 16, 15}, {'f', 16, 15}, {'g', 16, -1}, {'G', 16, -1}, {'z', 36, 35}, {'Z', 36, 35},
      {'0', 2, 0},   {'1', 2, 1},   {'2', 2, -1},  {'9', 10, 9},  {'a', 10, -1}, {'7', 8, 7},
      {'8', 8, -1},  {'0', 0, -1},  {'5', -3, -1}, {'/', 36, -1}, {':', 36, -1}, {'@', 36, -1},
      {'[', 36, -1}, {'`', 36, -1}, {'{', 36, -1}, {0xFF10, 36, -1}, {-1, 36, -1}, {'z', 99, 35},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.c << " radix " << row.radix);
    EXPECT_EQ(DigitValueInRadix(row.c, row.radix), row.value);
    EXPECT_EQ(IsDigitInRadix(row.c, row.radix), row.value >= 0);
  }
}

// The accepted set is wider than ordinary spaces: it also takes format characters such as 0xAD,
// surrogates, private-use code points and the spacing mark 0x0903. The control 0x85, the
// non-spacing mark 0x0300, the unassigned 0x0378 and values outside 0 to 0x10FFFF are rejected.
TEST(NumberText, UnicodeWhiteSpace) {
  const struct {
    int32_t c;
    bool space;
  } rows[] = {
      {' ', true},     {'\t', true},    {'\n', true},    {'\v', true},   {'\f', true},
      {'\r', true},    {0xA0, true},    {0x2028, true},  {0x2029, true}, {0x1680, true},
      {0x2000, true},  {0x200A, true},  {0x3000, true},  {0xFEFF, true}, {0x200B, true},
      {0xAD, true},    {0xD800, true},  {0xDFFF, true},  {0xE000, true}, {0xF0000, true},
      {0x10FFFD, true}, {0x0903, true}, {0xE0001, true},
      {0x85, false},   {0x1F, false},   {0x7F, false},   {0x9F, false},  {0, false},
      {'A', false},    {'0', false},    {0xA1, false},   {0x0300, false}, {0x4E00, false},
      {0x0378, false}, {0x110000, false}, {-1, false},   {INT32_MIN, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.c);
    EXPECT_EQ(IsUnicodeWhiteSpace(row.c), row.space);
  }
}

// Infinities and NaN share an exponent field of all ones. The largest finite double lies just
// below that, while the smallest subnormal and -0.0 have an exponent field of zero.
TEST(NumberText, NonFiniteTestsExponentBits) {
  EXPECT_TRUE(Double_IsNonFinite(std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(Double_IsNonFinite(-std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(Double_IsNonFinite(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(Double_IsNonFinite(std::numeric_limits<double>::max()));
  EXPECT_FALSE(Double_IsNonFinite(std::numeric_limits<double>::denorm_min()));
  EXPECT_FALSE(Double_IsNonFinite(-0.0));
}

}  // namespace

}  // namespace number_text_test
