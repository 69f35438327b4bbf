// The numeric language built-ins end to end: games whose create event logs one line per case
// (rounding, trigonometry, geometry, argument lists, conversions, random numbers), judged by the
// output log of the real runner. Expected values come from the C library computed here (float
// routines for the single-precision rows) and from an independent WELL512a generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace maths_builtins_test {

namespace {

using e2e::Call;
using e2e::Describe;
using e2e::Drop;
using e2e::GameEnd;
using e2e::I64;
using e2e::Log;
using e2e::RunGame;
using e2e::Show;
using e2e::Str;
using test::GameRunResult;

// ---- Building the create event ----

// Code that pushes one value.
using Expr = std::string;

// Seventeen significant digits are enough for a finite double to survive the trip to text and back
// unchanged, so the game computes with the same bits as the test. The longest such text is about
// 24 characters, well inside the buffer.
std::string Exact(double d) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", d);
  return buffer;
}
// The conversion leaves the value on the stack as type v, which is what the sub.v.v and add.v.v of
// Sub and Add take on both sides.
Expr Num(double d) { return "push.d " + Exact(d) + "\nconv.d.v\n"; }
Expr Call1(const std::string& name, double a) { return Call(name, {Num(a)}); }
Expr Call2(const std::string& name, double a, double b) { return Call(name, {Num(a), Num(b)}); }
// Operands are pushed left to right, so the result is a - b. The order also fixes which expression
// runs first, which matters when 'a' has a side effect, as in the randomize rows.
Expr Sub(const Expr& a, const Expr& b) { return a + b + "sub.v.v\n"; }
Expr Add(const Expr& a, const Expr& b) { return a + b + "add.v.v\n"; }

// The runner's text of a real: whole numbers without decimals, others with two.
std::string RealText(double d) {
  // NaN and the infinities are settled first: they fail the range test below and would otherwise
  // come out in the C library's spelling of them.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // The largest double has 309 digits before the point; with sign, point, two decimals and
  // terminator that is 314 characters, so 400 holds every finite value.
  char buffer[400];
  // The range is tested before the cast because converting a double outside the 64-bit range is
  // undefined. A whole number past it takes the other branch: 1e19 gives
  // "10000000000000000000.00". Minus zero casts to 0 and loses its sign.
  if (d > -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d)) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(d));
  } else {
    std::snprintf(buffer, sizeof buffer, "%.2f", d);
  }
  return buffer;
}

// One logged line: the code that logs it and the line expected.
struct Line {
  // Used only to name the row when it fails.
  std::string what;
  // Must log exactly one line, since RunTable pairs lines and rows by position. It may run other
  // calls first, as the epsilon and seed rows do with Drop.
  std::string code;
  // Holds no line break: SplitLines has removed it from the logged text. Code that hands a row to
  // e2e::ExpectCases adds the "\n" itself.
  std::string expected;
};

// Logs 'e' as the runner prints it.
Line Shows(const std::string& what, const Expr& e, const std::string& expected) {
  return {what, Show(e), expected};
}
// Logs e - expected, which prints "0" only when e is exactly 'expected' (a difference of one
// unit in the last place prints "0.00" or a tiny number instead).
Line Is(const std::string& what, const Expr& e, double expected) {
  // Works for finite values only: infinity minus infinity is NaN, so rows that expect an infinity
  // or NaN go through Shows.
  return {what, Show(Sub(e, Num(expected))), "0"};
}

// Runs a one-instance game whose create event logs "begin", runs 'code', logs "end" and ends
// the game.
GameRunResult RunCreateCode(const std::string& code) {
  // The two markers let RunTable cut the rows' lines out of whatever else the log holds, and a
  // missing "end" shows that the code stopped early.
  return RunGame({Log("begin") + code + Log("end") + GameEnd() + "exit.i\n", "", {}});
}

// An empty line in the middle is kept as an empty string, a final line break adds nothing:
// "a\n\nb\n" gives "a", "", "b". Keeping empty lines matters because RunTable matches by index.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a break runs to the end of the text; 'start' then becomes size + 1,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Runs all lines in one game and compares each logged line with its expectation.
void RunTable(const std::vector<Line>& table) {
  // All rows run in one event of one game, so state set by a row (the epsilon, the random
  // generator) is still there for the rows after it. Reordering such a table changes its results.
  std::string code;
  for (const Line& l : table) code += l.code;
  const GameRunResult r = RunCreateCode(code);
  // The ASSERT macros return from this function only, not from the calling test, so a test should
  // have nothing after RunTable that relies on its success.
  ASSERT_FALSE(r.timedOut) << Describe(r);
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  const size_t begin = r.log.find("begin\n");
  // Searching from the back finds the closing marker even if a row's own text happens to finish
  // with "end".
  const size_t end = r.log.rfind("end\n");
  ASSERT_NE(begin, std::string::npos) << Describe(r);
  ASSERT_NE(end, std::string::npos) << Describe(r);
  // 6 is the length of "begin\n"; the slice starts on the first row's line and stops just before
  // the closing marker.
  const std::vector<std::string> got = SplitLines(r.log.substr(begin + 6, end - begin - 6));
  // The counts must agree before the loop indexes 'got'. A row that logged no line or two lines
  // would also shift every later comparison.
  ASSERT_EQ(got.size(), table.size()) << Describe(r);
  for (size_t i = 0; i < table.size(); ++i) {
    // EXPECT rather than ASSERT, so one run reports all the rows that differ.
    EXPECT_EQ(got[i], table[i].expected) << "line " << i << ": " << table[i].what;
  }
}

// ---- An independent WELL512a, seeded through the LCG, as the generator is documented ----

struct Well512 {
  uint32_t s[16];
  uint32_t i = 0;
  // The state words come from a chain in which the shifted value, not the full product, feeds the
  // next step, so each word is below 65536. Arithmetic wraps at 32 bits. Seed 7: 7 * 214013 +
  // 2531011 = 4029102, shifted right by 16 gives 61; from 61 the next word is 237.
  explicit Well512(uint32_t seed) {
    uint32_t x = seed;
    for (uint32_t& w : s) {
      x = (x * 214013u + 2531011u) >> 16;
      w = x;
    }
  }
  // One step rewrites two words: the one at the current index, then the one before it, which is
  // also the result. From i = 0 it reads words 0, 13 and 9, writes word 0, moves to index 15, then
  // reads and rewrites word 15.
  uint32_t Next() {
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) % 16];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) % 16];
    c ^= c >> 11;
    a = s[i] = b ^ c;
    const uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    // Adding 15 modulo 16 steps back by one without the unsigned index going below zero. The move
    // must come after 'd' is computed and before 'a' is read again.
    i = (i + 15) % 16;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return s[i];
  }
  // Dividing by 2^32 is exact in a double and gives a value from 0 up to but not including 1. It
  // uses one word of the generator.
  double Unit() { return Next() / 4294967296.0; }
  // A draw of 63 bits (low word first) modulo |n| with the sign of n.
  int64_t I64(int64_t n) {
    // The two words are drawn in separate statements because the order of two calls inside one
    // expression is not fixed. A call therefore uses two words whatever n is, even for n = 1,
    // where the result must be 0.
    const uint64_t lo = Next();
    const uint64_t hi = Next() & 0x7FFFFFFFu;
    const uint64_t v = hi << 32 | lo;
    // n must not be 0, which would divide by zero, nor the smallest int64, whose negation
    // overflows. For n = -4 the remainder 0..3 is negated, giving 0 down to -3.
    const int64_t r = static_cast<int64_t>(v % static_cast<uint64_t>(n < 0 ? -n : n));
    return n < 0 ? -r : r;
  }
};

// ---- Tables ----

TEST(MathsBuiltinsE2E, NumbersAndRounding) {
  const double inf = INFINITY;
  // Some rows pin a particular way of computing. 9007199254740991 is 2^53 - 1, where adding 0.5
  // and taking the floor would give 2^53. The log2 and logn rows expect a quotient of logarithms,
  // which may differ from the library's log2 or log10 in the last place. Clamp with crossed bounds
  // expects the upper one applied last: 5 is raised to 10, then cut to 0; the other order would
  // give 10.
  RunTable({
      Shows("round 2.5 ties to even", Call1("round", 2.5), "2"),
      Shows("round 3.5", Call1("round", 3.5), "4"),
      Shows("round -2.5", Call1("round", -2.5), "-2"),
      Shows("round 2.6", Call1("round", 2.6), "3"),
      Shows("round -0.4", Call1("round", -0.4), "0"),
      Is("round of a number past the 64-bit range is the number", Call1("round", 1e19), 1e19),
      Is("round of -1e300", Call1("round", -1e300), -1e300),
      Shows("round of infinity", Call1("round", inf), "inf"),
      Shows("round of NaN", Call1("round", NAN), "NaN"),
      Is("round near 2^53", Call1("round", 9007199254740991.0), 9007199254740991.0),
      Shows("floor -1.5", Call1("floor", -1.5), "-2"),
      Shows("ceil -1.5", Call1("ceil", -1.5), "-1"),
      Shows("ceil 1.2", Call1("ceil", 1.2), "2"),
      Shows("abs -3.25", Call1("abs", -3.25), "3.25"),
      Shows("abs of -infinity", Call1("abs", -inf), "inf"),
      Shows("sign 5", Call1("sign", 5), "1"),
      Shows("sign -0.1", Call1("sign", -0.1), "-1"),
      Shows("sign 0", Call1("sign", 0), "0"),
      Shows("sign NaN is -1", Call1("sign", NAN), "-1"),
      Shows("frac -1.5 keeps the sign", Call1("frac", -1.5), "-0.50"),
      Is("frac 2.75", Call1("frac", 2.75), 0.75),
      Shows("sqrt 16", Call1("sqrt", 16), "4"),
      Is("sqrt 2", Call1("sqrt", 2), std::sqrt(2.0)),
      Shows("sqr -3", Call1("sqr", -3), "9"),
      Is("exp 1", Call1("exp", 1), std::exp(1.0)),
      Shows("ln 1", Call1("ln", 1), "0"),
      Shows("ln 0", Call1("ln", 0), "-inf"),
      Shows("ln -1", Call1("ln", -1), "NaN"),
      Is("log2 of 10 is ln(10) / ln(2)", Call1("log2", 10), std::log(10.0) / std::log(2.0)),
      Shows("log2 8", Call1("log2", 8), "3"),
      Shows("log10 1000", Call1("log10", 1000), "3"),
      Shows("logn base 2 of 8", Call2("logn", 2, 8), "3"),
      Is("logn base 10 of 1000 is ln(1000) / ln(10)", Call2("logn", 10, 1000),
         std::log(1000.0) / std::log(10.0)),
      Shows("power 2 10", Call2("power", 2, 10), "1024"),
      Is("power 2 0.5", Call2("power", 2, 0.5), std::pow(2.0, 0.5)),
      Shows("power -8 1/3 is NaN", Call2("power", -8, 1.0 / 3.0), "NaN"),
      Is("degtorad 180", Call1("degtorad", 180), 180 * 3.141592653589793 / 180),
      Is("degtorad 30", Call1("degtorad", 30), 30 * 3.141592653589793 / 180),
      Is("radtodeg 1", Call1("radtodeg", 1), 180 / 3.141592653589793),
      Shows("clamp 5 between 10 and 0 gives the upper bound", Call("clamp", {Num(5), Num(10), Num(0)}), "0"),
      Shows("clamp -3 to 0..10", Call("clamp", {Num(-3), Num(0), Num(10)}), "0"),
      Shows("clamp 30 to 0..10", Call("clamp", {Num(30), Num(0), Num(10)}), "10"),
      Shows("clamp 4 to 0..10", Call("clamp", {Num(4), Num(0), Num(10)}), "4"),
      Shows("lerp 10 20 0.25", Call("lerp", {Num(10), Num(20), Num(0.25)}), "12.50"),
      Shows("lerp extrapolates", Call("lerp", {Num(10), Num(20), Num(-1)}), "0"),
      Shows("a digit-led string reads as a number", Call("sqrt", {Str("25")}), "5"),
  });
}

// In doubles the sine of this pi is about 1.2e-16, which would print as "0.00"; the expected "0"
// holds because a result smaller than the epsilon becomes exactly zero.
TEST(MathsBuiltinsE2E, TrigonometrySnapsTinyResultsToZero) {
  const double pi = 3.141592653589793;
  // Precision differs by function: arcsin 0.3 is expected from 0.3f widened to double, darcsin 0.3
  // from the double itself, while 0.5 is the same number in both. Arguments a hair past 1 are
  // clamped; 1.1 is an error, tested further down. The epsilon rows must stay in order: each reads
  // what earlier ones stored. With 0.1, dsin 5 (about 0.087) becomes 0, and the row expecting
  // "undefined" also restores 0.00001.
  RunTable({
      Shows("sin pi is exactly 0", Call1("sin", pi), "0"),
      Is("sin 1 in double precision", Call1("sin", 1), std::sin(1.0)),
      Shows("cos pi/2 is exactly 0", Call1("cos", pi / 2), "0"),
      Is("cos 1 in single precision", Call1("cos", 1), static_cast<double>(std::cos(1.0f))),
      Is("cos 0.3 in single precision", Call1("cos", 0.3), static_cast<double>(std::cos(0.3f))),
      Shows("tan 0", Call1("tan", 0), "0"),
      Is("tan 1", Call1("tan", 1), std::tan(1.0)),
      Shows("tan pi is exactly 0", Call1("tan", pi), "0"),
      Is("arcsin 0.5 reads a float", Call1("arcsin", 0.5), std::asin(0.5)),
      Is("arcsin 0.3 reads a float", Call1("arcsin", 0.3),
         std::asin(static_cast<double>(0.3f))),
      Is("arcsin just above 1 is clamped", Call1("arcsin", 1.000001), std::asin(1.0)),
      Shows("arccos 1.000001 is 0", Call1("arccos", 1.000001), "0"),
      Is("arccos -1", Call1("arccos", -1), pi),
      Is("arccos 0.3 reads a real", Call1("arccos", 0.3), std::acos(0.3)),
      Is("arctan 1", Call1("arctan", 1), std::atan(1.0)),
      Is("arctan2 (y 1, x -1)", Call2("arctan2", 1, -1), std::atan2(1.0, -1.0)),
      Shows("arctan2 (0, 1) is 0", Call2("arctan2", 0, 1), "0"),
      Shows("dsin 30", Call1("dsin", 30), "0.50"),
      Shows("dsin 180 is exactly 0", Call1("dsin", 180), "0"),
      Shows("dcos 90 is exactly 0", Call1("dcos", 90), "0"),
      Is("dcos 60 in double precision", Call1("dcos", 60), std::cos(60 * pi / 180)),
      Is("dtan 45", Call1("dtan", 45), std::tan(45 * pi / 180)),
      Shows("darcsin 1", Call1("darcsin", 1), "90"),
      Is("darcsin 0.3", Call1("darcsin", 0.3), std::asin(0.3) * 180 / pi),
      Shows("darccos -1", Call1("darccos", -1), "180"),
      Shows("darccos just above 1 is 0", Call1("darccos", 1.000001), "0"),
      Is("darctan 1", Call1("darctan", 1), std::atan(1.0) * 180 / pi),
      Shows("darctan2 (1, 0)", Call2("darctan2", 1, 0), "90"),
      Is("darctan2 (-1, -1)", Call2("darctan2", -1, -1), std::atan2(-1.0, -1.0) * 180 / pi),
      Shows("sin of infinity is NaN", Call1("sin", INFINITY), "NaN"),
      // A larger epsilon snaps larger results; 0 stores 1e-11; 1 and negatives are ignored.
      Shows("math_get_epsilon starts at 0.00001",
            Sub(Call("math_get_epsilon"), Num(0.00001)), "0"),
      {"math_set_epsilon 0.1", Drop(Call1("math_set_epsilon", 0.1)) +
                                   Show(Call1("dsin", 5)), "0"},
      {"math_set_epsilon 0 stores 1e-11", Drop(Call1("math_set_epsilon", 0)) +
                                              Show(Sub(Call("math_get_epsilon"), Num(1e-11))),
       "0"},
      {"math_set_epsilon 1, -1 and NaN are ignored",
       Drop(Call1("math_set_epsilon", 1)) + Drop(Call1("math_set_epsilon", -1)) +
           Drop(Call1("math_set_epsilon", NAN)) + Show(Sub(Call("math_get_epsilon"), Num(1e-11))),
       "0"},
      {"math_set_epsilon returns nothing", Show(Call1("math_set_epsilon", 0.00001)), "undefined"},
      Is("with epsilon back at 0.00001", Call("math_get_epsilon"), 0.00001),
  });
}

TEST(MathsBuiltinsE2E, GeometryInSinglePrecision) {
  // The float parameters round the coordinates first; widening them for Num is exact, so a game
  // that narrows them again gets the very floats used in the expected formulas.
  const auto pd = [](float x1, float y1, float x2, float y2) {
    return Call("point_distance", {Num(x1), Num(y1), Num(x2), Num(y2)});
  };
  const auto dir = [](float x1, float y1, float x2, float y2) {
    return Call("point_direction", {Num(x1), Num(y1), Num(x2), Num(y2)});
  };
  // Takes doubles, unlike the two helpers above, so 0.1 reaches the game unrounded and the
  // narrowing to 0.1f is left to the built-in.
  const auto ad = [](double a, double b) { return Call2("angle_difference", a, b); };
  const float kPiF = 3.1415927f;
  // atan2 gives -180..180 with y growing down, while the built-in counts counterclockwise from 0
  // up to 360, so the sign is flipped and positive angles are taken from 360. For (3, -1) atan2 is
  // about -18.43 and the result 18.43; for (-2, 7) it is about 105.95 and the result 254.05.
  // Everything stays in float until the last cast, to reproduce the rounding.
  const auto direction = [&](float dx, float dy) {
    const float a = std::atan2(dy, dx) * 180.0f / kPiF;
    return static_cast<double>(a <= 0 ? -a : 360.0f - a);
  };
  // The angle_difference results lie in -180 up to but not including 180. By the formula of the
  // 0.1 row, 10 and 350 give -340, plus 540 is 200, minus 180 is 20; 0 and 180 give -180 + 540 =
  // 360, which wraps to 0 and ends at -180. The normalised dot products divide by the product of
  // two separately rounded float roots, so the expected values are written the same way instead of
  // as -1 or a double quotient.
  RunTable({
      Shows("point_distance 3-4-5", pd(0, 0, 3, 4), "5"),
      Is("point_distance (0,0)-(1,1) is the float root of 2", pd(0, 0, 1, 1),
         static_cast<double>(std::sqrt(2.0f))),
      Is("point_distance (0.1,0.2)-(1.3,-2.7)", pd(0.1f, 0.2f, 1.3f, -2.7f),
         static_cast<double>(std::sqrt((1.3f - 0.1f) * (1.3f - 0.1f) +
                                       (-2.7f - 0.2f) * (-2.7f - 0.2f)))),
      Is("point_distance_3d (1,2,3)-(2,3,4)",
         Call("point_distance_3d", {Num(1), Num(2), Num(3), Num(2), Num(3), Num(4)}),
         static_cast<double>(std::sqrt(3.0f))),
      Shows("point_direction to (0,10) is 270", dir(0, 0, 0, 10), "270"),
      Shows("point_direction to (0,-10) is 90", dir(0, 0, 0, -10), "90"),
      Shows("point_direction to itself is 0", dir(5, 5, 5, 5), "0"),
      Shows("point_direction to (10,0) is 0", dir(0, 0, 10, 0), "0"),
      Shows("point_direction to (-10,0) is 180", dir(0, 0, -10, 0), "180"),
      Shows("point_direction to (10,10) is 315 (y grows down)", dir(0, 0, 10, 10), "315"),
      Is("point_direction to (3,-1)", dir(0, 0, 3, -1), direction(3, -1)),
      Is("point_direction to (-2,7)", dir(1, 1, -1, 8), direction(-2, 7)),
      Shows("lengthdir_x 10 at 90 is 0", Call2("lengthdir_x", 10, 90), "0"),
      Shows("lengthdir_y 10 at 90 is -10", Call2("lengthdir_y", 10, 90), "-10"),
      Shows("lengthdir_x 10 at 180 is -10", Call2("lengthdir_x", 10, 180), "-10"),
      Shows("lengthdir_y 10 at 270 is 10", Call2("lengthdir_y", 10, 270), "10"),
      Is("lengthdir_x 10 at 30 in single precision", Call2("lengthdir_x", 10, 30),
         static_cast<double>(10.0f * std::cos(30.0f * kPiF / 180.0f))),
      Is("lengthdir_y 10 at 30 in single precision", Call2("lengthdir_y", 10, 30),
         static_cast<double>(-(10.0f * std::sin(30.0f * kPiF / 180.0f)))),
      Shows("angle_difference 10 350", ad(10, 350), "20"),
      Shows("angle_difference 350 10", ad(350, 10), "-20"),
      Shows("angle_difference 0 180", ad(0, 180), "-180"),
      Shows("angle_difference 720 -30", ad(720, -30), "30"),
      Is("angle_difference 0.1 0", ad(0.1, 0),
         static_cast<double>(std::fmod(std::fmod(0.1f, 360.0f) + 540.0f, 360.0f) - 180.0f)),
      Shows("dot_product", Call("dot_product", {Num(1), Num(2), Num(3), Num(4)}), "11"),
      Is("dot_product in double precision",
         Call("dot_product", {Num(0.1), Num(0.2), Num(0.3), Num(0.4)}), 0.1 * 0.3 + 0.2 * 0.4),
      Shows("dot_product_3d",
            Call("dot_product_3d", {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6)}), "32"),
      Shows("dot_product_normalised of perpendicular vectors",
            Call("dot_product_normalised", {Num(3), Num(0), Num(0), Num(5)}), "0"),
      Is("dot_product_normalized of opposite vectors misses -1 by the float rounding",
         Call("dot_product_normalized", {Num(2), Num(2), Num(-1), Num(-1)}),
         static_cast<double>(-4.0f / (std::sqrt(8.0f) * std::sqrt(2.0f)))),
      Is("dot_product_normalised (1,2)(3,4)",
         Call("dot_product_normalised", {Num(1), Num(2), Num(3), Num(4)}),
         static_cast<double>(11.0f / (std::sqrt(5.0f) * std::sqrt(25.0f)))),
      Shows("dot_product_normalised with a zero vector is NaN",
            Call("dot_product_normalised", {Num(0), Num(0), Num(1), Num(1)}), "NaN"),
      Is("dot_product_3d_normalised (1,2,3)(4,5,6)",
         Call("dot_product_3d_normalised", {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6)}),
         static_cast<double>(32.0f / (std::sqrt(14.0f) * std::sqrt(77.0f)))),
      Shows("dot_product_3d_normalized of parallel vectors",
            Call("dot_product_3d_normalized", {Num(0), Num(0), Num(2), Num(0), Num(0), Num(7)}),
            "1"),
  });
}

// power's value is the C library's pow on every path: in place on real arguments, by its
// handler on a 64-bit or text exponent, and in a script's loop on its arguments. Whole
// bases and exponents whose products stay below 2^53 are multiplied out; the rows just past that
// limit (where pow and the product differ in the last place) and the ones outside it (a
// fractional or negative exponent, more than eight factors, NaN and infinities) must still be
// pow's.
TEST(MathsBuiltinsE2E, PowerIsThePowOfTheLibraryOnEveryPath) {
  const double inf = INFINITY;
  const struct {
    // x is the base, n the exponent. 94906297 squared and 208069 cubed land just above 2^53 =
    // 9007199254740992; 46341 squared is the first square beyond a signed 32-bit integer;
    // exponents 8 and 9 sit on either side of the limit of eight factors.
    double x, n;
  } cases[] = {
      {3, 2}, {-7, 3}, {46341, 2}, {2, 8}, {5, 0}, {7, 1}, {-0.0, 3},
      {94906297, 2}, {208069, 3}, {2147483647, 2}, {3e9, 2}, {2, 9},
      {1.5, 2}, {2, -1}, {2, 0.5}, {-8, 2.5}, {NAN, 2}, {2, NAN}, {inf, 2}, {-inf, 3},
      {2, inf}, {0.5, inf},
  };
  // sum(n, x, y): s = 0; for k < n: s = s + power(x, y); returns s.
  const std::string sum = "push.d 0\nconv.d.v\npop.v.v local.s\n" + e2e::kArgumentLoopHead +
                          "pushlocal.v local.s\n" +
                          Call("power", {e2e::ArgumentPush(1), e2e::ArgumentPush(2)}) +
                          "add.v.v\npop.v.v local.s\n" + e2e::kArgumentLoopTail +
                          "done:\npushlocal.v local.s\nret.v\n";
  std::deque<std::string> titles;  // the rows' titles, which stay where they are
  std::vector<e2e::Case> rows;
  for (const auto& c : cases) {
    const double p = std::pow(c.x, c.n);
    // The script's sum starts at 0 and adds p three times. Adding p to 0 does not round, so the
    // additions here round exactly as the loop's do.
    const double three = p + p + p;
    // Picks the comparison by the expected value: an exact difference for finite results, the
    // printed text for NaN and infinities, where a difference would be NaN.
    const auto row = [&](const std::string& what, const Expr& e, double expected) {
      const Line l = std::isfinite(expected) ? Is(what, e, expected)
                                             : Shows(what, e, RealText(expected));
      // The row keeps only a pointer to its title. Appending to a deque leaves existing elements
      // in place, while a growing vector would move its strings and leave earlier pointers
      // dangling.
      rows.push_back({titles.emplace_back(what).c_str(), l.code, l.expected + "\n"});
    };
    const std::string name = "power(" + Exact(c.x) + ", " + Exact(c.n) + ")";
    row(name + " in place", Call2("power", c.x, c.n), p);
    // An infinite or NaN exponent has no int64 value, and casting it would be undefined, so these
    // cases skip the handler row.
    if (std::isfinite(c.n)) {
      // A 64-bit or text exponent is no plain number: the handler reads it.
      const Expr n = c.n == std::trunc(c.n) ? I64(static_cast<int64_t>(c.n)) : e2e::Str(Exact(c.n));
      row(name + " by its handler", Call("power", {Num(c.x), n}), p);
    }
    // The first argument is the number of passes; the script reads the base and exponent as its
    // arguments 1 and 2.
    row(name + " three times in a loop",
        Call("kxl_Script_sum", {e2e::I32(3), Num(c.x), Num(c.n)}), three);
  }
  e2e::ExpectCases("", rows, {{"kxl_Script_sum", sum, false, 3}});
}

// point_direction on real arguments runs in place, on a 64-bit one by its handler: the same
// single-precision angle either way, the vertical and zero cases included.
TEST(MathsBuiltinsE2E, PointDirectionIsTheSameInPlaceAndByItsHandler) {
  const float kPiF = 3.1415927f;
  const auto direction = [&](float dx, float dy) {
    // Vertical and zero vectors are given whole angles directly, not through atan2 and a rounded
    // multiplication. Any other vector goes on: (-200, 1) has an atan2 of about 179.71 degrees and
    // gives about 180.29.
    if (dx == 0.0f) return dy > 0.0f ? 270.0 : dy < 0.0f ? 90.0 : 0.0;
    const float a = std::atan2(dy, dx) * 180.0f / kPiF;
    return static_cast<double>(a <= 0 ? -a : 360.0f - a);
  };
  const struct {
    int x1, y1, x2, y2;
  } cases[] = {{0, 0, 3, -1}, {1, 1, -1, 8}, {5, 2, 5, 9}, {5, 2, 5, -9}, {4, 4, 4, 4},
               {-3, 7, 12, 7}, {100, 0, -100, 1}};
  std::vector<Line> table;
  for (const auto& c : cases) {
    // The subtraction is done on ints and the small results convert to float exactly, so rounding
    // first enters in the angle itself.
    const double expected = direction(static_cast<float>(c.x2 - c.x1),
                                      static_cast<float>(c.y2 - c.y1));
    const std::string what = "point_direction " + std::to_string(c.x1) + " " +
                             std::to_string(c.y1) + " " + std::to_string(c.x2) + " " +
                             std::to_string(c.y2);
    table.push_back(Is(what + " in place",
                       Call("point_direction", {Num(c.x1), Num(c.y1), Num(c.x2), Num(c.y2)}),
                       expected));
    // Making just y2 an int64 is enough to leave the in-place path; its value is unchanged, so the
    // expected angle is the same one.
    table.push_back(Is(what + " by its handler",
                       Call("point_direction", {Num(c.x1), Num(c.y1), Num(c.x2), I64(c.y2)}),
                       expected));
  }
  RunTable(table);
}

TEST(MathsBuiltinsE2E, ArgumentListsKeepKindsAndTheEarlierOfEqualArguments) {
  // Show prints the string "3" and the real 3 alike, so rows that expect a string append "|": the
  // joined "3|" shows that the argument came back as text. The text "1x" wins the minimum because
  // it compares as 1. For an even count the median is the element at index n / 2 of the sorted
  // list: 1, 2, 3, 4 gives index 2, the value 3.
  RunTable({
      Shows("max of 1, '3', 2 is the string itself",
            Add(Call("max", {Num(1), Str("3"), Num(2)}), Str("|")), "3|"),
      Shows("max of '2' and 2 keeps the earlier string",
            Add(Call("max", {Str("2"), Num(2)}), Str("|")), "2|"),
      Shows("min of 2 and '2' keeps the earlier real", Call("min", {Num(2), Str("2")}), "2"),
      Shows("min of 4, '1x', 3 is the string itself",
            Add(Call("min", {Num(4), Str("1x"), Num(3)}), Str("|")), "1x|"),
      Shows("max of 3, 9, -2", Call("max", {Num(3), Num(9), Num(-2)}), "9"),
      Shows("min of 3, 9, -2", Call("min", {Num(3), Num(9), Num(-2)}), "-2"),
      Shows("max without arguments is 0", Call("max"), "0"),
      Shows("min without arguments is 0", Call("min"), "0"),
      Shows("max of one int64", Call("max", {I64(1LL << 40)}), "1099511627776"),
      Shows("mean of 1, 2, 4", Call("mean", {Num(1), Num(2), Num(4)}), "2.33"),
      Shows("mean without arguments is 0", Call("mean"), "0"),
      Shows("median of 5, 1, 3", Call("median", {Num(5), Num(1), Num(3)}), "3"),
      Shows("median of 1, 2, 3, 4 is the upper one", Call("median", {Num(1), Num(2), Num(3), Num(4)}),
            "3"),
      Shows("median of 4, 3, 2, 1", Call("median", {Num(4), Num(3), Num(2), Num(1)}), "3"),
      Shows("median of one", Call("median", {Num(-7)}), "-7"),
      Shows("median without arguments is 0", Call("median"), "0"),
      Shows("median reads strings as reals",
            Call("median", {Str("10"), Num(30), Str("20")}), "20"),
      Shows("choose without arguments is 0", Call("choose"), "0"),
      Shows("choose of one string gives the string",
            Add(Call("choose", {Str("only")}), Str("|")), "only|"),
  });
}

TEST(MathsBuiltinsE2E, MedianOfManyArguments) {
  // More arguments than fit the small block, in descending order: the median is the upper one.
  std::vector<Expr> args;
  // Sorted upwards the values are 1 to 100, and index 100 / 2 = 50 holds 51. Descending input
  // makes sure the list really gets sorted.
  for (int i = 100; i >= 1; --i) args.push_back(Num(i));
  RunTable({Shows("median of 100..1", Call("median", args), "51")});
}

TEST(MathsBuiltinsE2E, Conversions) {
  // A real is true only above 0.5, so 0.6 gives 1 and 0.5 itself gives 0. The 2^40 and
  // 123456789012 rows do not fit 32 bits. In the last row 7.5 is cut to 7 before the addition; a
  // value still holding its fraction would print "8.50".
  RunTable({
      Shows("real of a real", Call1("real", 2.5), "2.50"),
      Shows("real of a string", Call("real", {Str("12.25")}), "12.25"),
      Shows("real of an int64", Call("real", {I64(-9)}), "-9"),
      Shows("bool of 0.6", Call1("bool", 0.6), "1"),
      Shows("bool of 0.5", Call1("bool", 0.5), "0"),
      Shows("bool of the string true", Call("bool", {Str("true")}), "1"),
      Shows("int64 of 2.9 truncates", Call1("int64", 2.9), "2"),
      Shows("int64 of -2.9", Call1("int64", -2.9), "-2"),
      Shows("int64 of 2^40", Call1("int64", 1099511627776.0), "1099511627776"),
      Shows("int64 of a string", Call("int64", {Str("123456789012")}), "123456789012"),
      Shows("ptr of 255", Call1("ptr", 255), "0xff"),
      Shows("ptr of 0", Call1("ptr", 0), "null"),
      // An int64 result takes part in arithmetic as an integer.
      Shows("int64 plus 1", Add(Call1("int64", 7.5), Num(1)), "8"),
  });
}

TEST(MathsBuiltinsE2E, RandomNumbersFollowTheSeededGenerator) {
  // Mirrors the game's generator. The table is built in the order the game will run it, so each
  // expected value must be drawn here at the same point and with the same number of words as the
  // built-in uses; one draw too many or too few breaks the rows after it.
  Well512 g(7);
  std::vector<Line> table;
  table.push_back({"random_set_seed gives 0", Show(Call1("random_set_seed", 7)), "0"});
  table.push_back(Shows("random_get_seed", Call("random_get_seed"), "7"));
  for (int k = 0; k < 3; ++k) {
    const double u = g.Unit();
    table.push_back(Is("random 100", Call1("random", 100), u * 100));
  }
  {
    const double u = g.Unit();
    // The bounds are given in reverse, and the result is still counted up from the smaller one: 10
    // + u * 10.
    table.push_back(Is("random_range 20 10", Call2("random_range", 20, 10), 10 + u * 10));
  }
  for (int k = 0; k < 4; ++k) {
    // The upper end is included, so irandom(99) picks among 100 values. Unlike random, it uses two
    // words per call.
    table.push_back(Shows("irandom 99", Call1("irandom", 99), std::to_string(g.I64(100))));
  }
  for (int k = 0; k < 3; ++k) {
    // The inclusive end works downwards too: -3 becomes a modulus of -4 and the results run from 0
    // to -3.
    table.push_back(Shows("irandom -3", Call1("irandom", -3), std::to_string(g.I64(-4))));
  }
  for (int k = 0; k < 3; ++k) {
    // -5 to 5 inclusive is 11 values; a draw of 0..10 is shifted down by 5 although the bounds are
    // passed in reverse.
    table.push_back(Shows("irandom_range 5 -5", Call2("irandom_range", 5, -5),
                          std::to_string(g.I64(11) - 5)));
  }
  {
    // irandom reads its argument as int64: 2^40 is drawn over the whole range.
    const int64_t n = (1LL << 40) + 1;
    table.push_back(Shows("irandom 2^40", Call1("irandom", 1099511627776.0),
                          std::to_string(g.I64(n))));
  }
  const char* const words[] = {"a", "b", "c"};
  for (int k = 0; k < 4; ++k) {
    // choose takes a single 32-bit word modulo the number of arguments, not the 63-bit draw of
    // irandom.
    table.push_back(Shows("choose a, b, c",
                          Call("choose", {Str("a"), Str("b"), Str("c")}), words[g.Next() % 3]));
  }
  for (int k = 0; k < 2; ++k) {
    const uint32_t i = g.Next() % 4;
    table.push_back(Shows("choose 10, 20, 30, 40",
                          Call("choose", {Num(10), Num(20), Num(30), Num(40)}),
                          std::to_string((i + 1) * 10)));
  }
  // irandom 0 is 0 and still draws.
  table.push_back(Shows("irandom 0", Call1("irandom", 0), "0"));
  // Throws away the two words that irandom(0) uses; without this the next row would expect numbers
  // from too early in the sequence.
  g.I64(1);
  table.push_back(Shows("irandom after irandom 0", Call1("irandom", 1000000),
                        std::to_string(g.I64(1000001))));
  // Seeding again repeats the sequence from its start.
  Well512 again(7);
  // From here 'g' no longer matches the game, which has been seeded again, so a fresh generator
  // supplies the expected value. The comparison is on the printed text with two decimals.
  table.push_back({"seeding with 7 again", Drop(Call1("random_set_seed", 7)) +
                                               Show(Call1("random", 100)),
                   RealText(again.Unit() * 100)});
  // A negative seed is read as unsigned.
  Well512 negative(0xFFFFFFFFu);
  // -1 wraps to 2^32 - 1, the same value that seeds 'negative' for the next row.
  table.push_back({"seed -1 is 4294967295", Drop(Call1("random_set_seed", -1)) +
                                                Show(Call("random_get_seed")),
                   "4294967295"});
  table.push_back(Shows("the sequence of seed 4294967295", Call1("irandom", 1000),
                        std::to_string(negative.I64(1001))));
  // randomize returns the seed it set.
  table.push_back(Shows("randomize returns the new seed",
                        Sub(Call("randomize"), Call("random_get_seed")), "0"));
  table.push_back(Shows("randomise is the same built-in",
                        Sub(Call("randomise"), Call("random_get_seed")), "0"));
  RunTable(table);
}

// ---- Errors: each ends the game with its message ----

// draws(n): n passes of a loop logging irandom(10), random_range(k, k + 2^32),
// irandom_range(-3, k), irandom(x) with x = k + 0.5, irandom(u) with u the text "7" and
// random(2^32): constant, local and text arguments, each call's draws in the generator's order.
TEST(MathsBuiltinsE2E, RandomDrawsInALoopFollowTheSeededGenerator) {
  const std::string k = "pushlocal.v local.k\n";
  // One pass uses ten words of the generator: two for each of the four irandom and irandom_range
  // calls, one for random_range and one for random. A path that skipped or repeated a draw would
  // put all later lines out of step.
  const std::string loop =
      e2e::Str("7") + "pop.v.v local.u\n" + e2e::kArgumentLoopHead +
      Show(Call("irandom", {e2e::I32(10)})) +
      Show(Call("random_range", {k, k + Num(4294967296.0) + "add.v.v\n"})) +
      Show(Call("irandom_range", {e2e::I32(-3), k})) + k + "push.d 0.5\nadd.d.v\n"
      "pop.v.v local.x\n" + Show(Call("irandom", {"pushlocal.v local.x\n"})) +
      Show(Call("irandom", {"pushlocal.v local.u\n"})) +
      Show(Call("random", {Num(4294967296.0)})) + e2e::kArgumentLoopTail +
      "done:\npush.i 0\nconv.i.v\nret.v\n";
  // Sets both the argument passed to the script and the number of passes modelled below, so the
  // two cannot drift apart.
  constexpr int kPasses = 4;
  Well512 g(11);
  std::string expected;
  // 'pass' is 64 bits wide so that adding the 32-bit word from Next does not wrap: 3 + 4294967295
  // must stay 4294967298.
  for (int64_t pass = 0; pass < kPasses; ++pass) {
    expected += std::to_string(g.I64(11)) + "\n";
    // A range 2^32 wide cancels the division in Unit, so the result is k plus the raw word, a
    // whole number that prints in full without decimals.
    expected += std::to_string(pass + g.Next()) + "\n";
    // From -3 to k inclusive there are k + 4 values.
    expected += std::to_string(g.I64(pass + 4) - 3) + "\n";
    // k + 0.5 is cut to k, so the modulus is k + 1. On the first pass that is 1: the result is 0,
    // yet two words are still used.
    expected += std::to_string(g.I64(pass + 1)) + "\n";
    expected += std::to_string(g.I64(8)) + "\n";
    expected += std::to_string(g.Next()) + "\n";
  }
  // The seed is set before the script runs, and the script's own result is dropped because the
  // lines to compare are logged inside the loop.
  e2e::ExpectCases("", {{"draws", Drop(Call1("random_set_seed", 11)) +
                                      Drop(Call("kxl_Script_draws", {e2e::I32(kPasses)})),
                         expected}},
                   {{"kxl_Script_draws", loop, false, 1}});
}

// bound(a): for (k = 0; k < random(a); k++) a = NaN, then irandom(1000): the bound drawn once
// per test, the NaN one too, whichever way the loop reads it.
TEST(MathsBuiltinsE2E, ARandomLoopBoundDrawsOncePerTest) {
  // With a = 1e9 the first test, 0 < random(a), holds for any nonzero draw. The body then sets a
  // to NaN and k to 1, and the second test is false because no number is less than NaN, so the
  // loop ends after two tests. The final irandom reveals how many words were used.
  const std::string bound =
      "push.v argument.argument0\npop.v.v local.a\npushint.e 0\npop.v.i local.k\ntop:\n"
      "pushlocal.v local.k\n" + Call("random", {"pushlocal.v local.a\n"}) +
      "set.v.v lt\nbf done\npushbuiltin.v builtin.NaN\npop.v.v local.a\n"
      "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\ndone:\n" +
      Call("irandom", {e2e::I32(1000)}) + "ret.v\n";
  Well512 g(5);
  // These two skipped words stand for the two loop tests. If the bound were drawn once for the
  // whole loop, or not drawn for NaN, the irandom(1000) below would come from a different place in
  // the sequence.
  g.Next();
  g.Next();
  e2e::ExpectCases("", {{"bound", Drop(Call1("random_set_seed", 5)) +
                                      Show(Call("kxl_Script_bound", {Num(1e9)})),
                         std::to_string(g.I64(1001)) + "\n"}},
                   {{"kxl_Script_bound", bound, false, 1}});
}

TEST(MathsBuiltinsE2E, BadInputIsReportedWithTheExactText) {
  // The accepted side of the arc limits is in the trigonometry table, where 1.000001 is clamped;
  // the arguments here lie clearly outside. The degree variants report the name of the radian
  // function, so darcsin expects the arcsin text.
  const struct {
    const char* what;
    Expr call;
    const char* message;
  } cases[] = {
      {"sqrt of a negative number", Call1("sqrt", -1), "Cannot apply sqrt to negative number."},
      {"sqrt of NaN", Call1("sqrt", NAN), "Cannot apply sqrt to NaN"},
      {"arcsin past 1", Call1("arcsin", 1.1), "Error in function arcsin()."},
      {"arccos past 1", Call1("arccos", 1.1), "Error in function arccos()."},
      {"darcsin below -1", Call1("darcsin", -1.5), "Error in function arcsin()."},
      {"darccos of 2", Call1("darccos", 2), "Error in function arccos()."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a game of its own, because the error ends the run and later rows would not
    // be reached.
    const GameRunResult r = RunCreateCode(Show(c.call));
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    // The closing marker must be absent: finding it would mean that the event carried on after the
    // error.
    EXPECT_EQ(r.log.find("\nend\n"), std::string::npos) << Describe(r);
    // The message may appear in the log or on either output stream, so all three are searched
    // together.
    EXPECT_NE((r.log + r.out + r.err).find(c.message), std::string::npos) << Describe(r);
  }
}

}  // namespace

}  // namespace maths_builtins_test
