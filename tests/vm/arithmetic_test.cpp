// Arithmetic, comparison and conversion instructions, run as assembled programs through the
// interpreter: result kinds and values for the pairs of operand types, the exact error texts,
// and the edge cases that must not trap.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/assembler.h"
#include "support/values.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/maths_builtins.h"

namespace arithmetic_test {

namespace {

// Error structs the raised errors leave behind are freed when the program ends.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// ---- Program pieces ----

std::string D(double v) {
  // Seventeen significant digits carry a double through text and back unchanged, so 0.1 reaches
  // the program as the same bits the test wrote. NaN and infinity come out as words, which the
  // assembler therefore has to accept too.
  char text[64];
  std::snprintf(text, sizeof text, "push.d %.17g\n", v);
  return text;
}
std::string I(int64_t v) { return "push.i " + std::to_string(v) + "\n"; }
std::string L(int64_t v) { return "push.l " + std::to_string(v) + "\n"; }
std::string B(int v) { return "push.b " + std::to_string(v) + "\n"; }
// The text goes between the quotes as it stands. Nothing is escaped here, so a quote or line break
// inside it would change the assembled line.
std::string S(const std::string& text) { return "push.s \"" + text + "\"\n"; }

// A set word in one of the script-object comparison modes, which the text form does not name.
std::string SetMode(int type1, int type2, int mode) {
  // Types follow the order of the instruction suffixes: type1 is the right operand, pushed last,
  // and type2 the left. S("5") + D(5) therefore needs SetMode(kTypeDouble, kTypeString, ...), just
  // as D(5) + S("3") is added by add.s.d.
  char text[32];
  std::snprintf(text, sizeof text, ".word 0x%08X\n", VM_MakeModeWord(kOpSet, type1, type2, mode));
  return text;
}

// A whole 16-byte value on the stack, built from two int64 pushes: first the flags and kind
// words (the upper half of the value), then the payload below them.
std::string V(uint32_t kindWord, uint64_t payload) {
  // The kind word is widened before the shift because shifting a 32-bit number by 32 is undefined.
  // Kind 99 becomes 0x0000006300000000: kind in the high half, flags zero in the low half. A
  // payload of 0 gives string, array and pointer kinds a null pointer.
  return L(static_cast<int64_t>(static_cast<uint64_t>(kindWord) << 32)) +
         L(static_cast<int64_t>(payload));
}
std::string VReal(double d) {
  uint64_t bits;
  // Copying the bytes keeps the exact bit pattern; a cast to uint64_t would convert the number
  // instead, turning 2.5 into 2.
  std::memcpy(&bits, &d, 8);
  return V(kKindReal, bits);
}
// Going through uint32_t stops sign extension, so a negative number fills only the low half of the
// payload: -1 gives 0x00000000FFFFFFFF.
std::string VInt32(int32_t i) { return V(kKindInt32, static_cast<uint32_t>(i)); }

// ---- Running ----

enum class Want { kNumber, kInt32, kInt64, kBool, kString, kError };

// What one program left behind. The receiver owns value and has to release it, after an error as
// well.
struct Outcome {
  // Also set when the program did not assemble; error is then empty.
  bool threw = false;
  std::string error;
  RValue value{};
};

// Assembles and runs one program from scratch, turning a thrown error into data so that a table
// row can compare its message.
Outcome RunProgram(const std::string& text) {
  Outcome o;
  // Set before anything can fail, so that every return path hands back a value that can be
  // released, even if the program never reaches its ret.
  RValue_SetUndefined(&o.value);
  test::AsmCode code;
  if (!code.Load(text)) {
    ADD_FAILURE() << "assembly failed: " << code.error() << "\n" << text;
    // Marking the run as thrown keeps a row that wants a result from inspecting the undefined
    // value; Check stops at its threw test.
    o.threw = true;
    return o;
  }
  try {
    VM_RunCode(code.code(), nullptr, nullptr, &o.value, nullptr, 0, nullptr);
  } catch (QBKXLException& e) {
    o.threw = true;
    // The message has to be taken while the thrown value is still alive; the release on the next
    // line gives that value up.
    o.error = test::ErrorMessage(e.value);
    RValue_Release(&e.value);
  }
  return o;
}

// One table entry. Fields are filled by position, so rows that expect text pass a 0 for number
// first.
struct Row {
  const char* name;
  std::string program;
  Want want;
  // Integers are held as doubles too, so an expected int64 must be exactly representable: any
  // magnitude up to 2^53 is, and so is -2^63, but 2^53 + 1 is not.
  double number = 0;       // kNumber, kInt32, kInt64, kBool
  std::string text = "";   // kString: the text; kError: the message
};

// Runs one row and compares both kind and content, since a right number of the wrong kind is still
// a failure. The trace adds the row's name to each failure message raised below.
void Check(const Row& row) {
  SCOPED_TRACE(row.name);
  Outcome o = RunProgram(row.program);
  if (row.want == Want::kError) {
    // The message is compared whole, so a change of spacing or punctuation in an error text fails
    // the row, as with "DoSub::" against "DoAdd ::".
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.error, row.text);
    RValue_Release(&o.value);
    return;
  }
  // A fatal assertion leaves only this function, so the remaining rows of the table still run.
  ASSERT_FALSE(o.threw) << o.error;
  const RValue& v = o.value;
  switch (row.want) {
    case Want::kNumber:
      EXPECT_EQ(v.Kind(), kKindReal);
      // NaN never equals itself, so an equality check could not accept it.
      if (std::isnan(row.number)) {
        EXPECT_TRUE(std::isnan(v.val));
      } else {
        EXPECT_DOUBLE_EQ(v.val, row.number);
      }
      break;
    case Want::kInt32:
      EXPECT_EQ(v.Kind(), kKindInt32);
      EXPECT_EQ(v.v32, static_cast<int32_t>(row.number));
      break;
    case Want::kInt64:
      EXPECT_EQ(v.Kind(), kKindInt64);
      EXPECT_EQ(v.v64, static_cast<int64_t>(row.number));
      break;
    case Want::kBool:
      EXPECT_EQ(v.Kind(), kKindBool);
      // A bool value keeps its 0 or 1 as a double in val, not in an integer member.
      EXPECT_EQ(v.val, row.number);
      break;
    case Want::kString:
      // Kind and pointer are both checked fatally before the text is read, because the payload is
      // only a string pointer for this kind. An empty result must therefore still come with a
      // string object.
      ASSERT_EQ(v.Kind(), kKindString);
      ASSERT_NE(v.pRefString, nullptr);
      EXPECT_EQ(std::string(v.pRefString->text), row.text);
      break;
    // Error rows returned before the switch; the label is here so that every Want has a case.
    case Want::kError:
      break;
  }
  RValue_Release(&o.value);
}

void CheckAll(const std::vector<Row>& rows) {
  for (const Row& row : rows) Check(row);
}

// The expected result both when int32 arithmetic wraps and when a double too large for int32 is
// converted.
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// Gives each test the same global settings and checks afterwards that the interpreter unwound
// completely, also for programs that ended in an error.
class ArithmeticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are globals that outlive a test, and some tests change them. Rows on epsilon
    // comparisons rely on 0.00001 being in force.
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    g_MathEpsilon = 0.00001;
  }
  void TearDown() override {
    g_SuppressErrors = false;
    g_MathEpsilon = 0.00001;
    // No frame may stay current and no stack cell may stay taken, whether the runs returned, threw
    // or stopped under suppression.
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    EXPECT_EQ(VMStackPool_CellsInUse(), 0);
  }
};

// Suffixes name the right operand first: add.s.d adds text on top of the stack to a double below
// it. Text on the right of a number contributes only its whole part, so 5 + "3.7" is 5 + 3 = 8 and
// int32 2 + "2.5" is 4. Text on the left of a number is an error instead. A string value with a
// null pointer joins as empty text.
TEST_F(ArithmeticTest, AddPairsGiveTheKindOfTheirTypes) {
  CheckAll({
      {"int32 value + int32 value", VInt32(2) + VInt32(3) + "add.v.v\nret.v\n", Want::kInt32, 5},
      {"number value + int32 value", VReal(2) + VInt32(3) + "add.v.v\nret.v\n", Want::kNumber, 5},
      {"int32 + int64 is int64", I(2) + L(40) + "add.l.i\nret.l\n", Want::kInt64, 42},
      {"int32 + double is double", I(2) + D(0.5) + "add.d.i\nret.d\n", Want::kNumber, 2.5},
      {"typed int32 + value int32 is a value", I(2) + VInt32(3) + "add.v.i\nret.v\n", Want::kInt32, 5},
      {"int32 wraps", I(2147483647) + I(1) + "add.i.i\nret.i\n", Want::kInt32, kMin32},
      {"number + digit string", D(5) + S("3") + "add.s.d\nret.d\n", Want::kNumber, 8},
      {"number + text with a fraction adds its whole number", D(5) + S("3.7") + "add.s.d\nret.d\n",
       Want::kNumber, 8},
      {"int32 + integer text stays int32", I(2) + S("40") + "add.s.i\nret.i\n", Want::kInt32, 42},
      {"int32 + fractional text stays int32", I(2) + S("2.5") + "add.s.i\nret.i\n", Want::kInt32, 4},
      {"string + string", S("ab") + S("cd") + "add.s.s\nret.s\n", Want::kString, 0, "abcd"},
      {"string value + string", V(kKindString, 0) + S("x") + "add.s.v\nret.v\n", Want::kString, 0,
       "x"},
      {"string left", S("3") + D(5) + "add.d.s\nret.d\n", Want::kError, 0, "DoAdd :: Execution Error"},
      {"bool pair", B(1) + B(1) + "add.b.b\nret.b\n", Want::kError, 0, "DoAdd :: Execution Error"},
  });
}

// Here rem yields a quotient, and mod the remainder. For doubles rem cuts both operands to
// integers first: 9 rem 2.9 is 9 / 2 = 4, whereas 9 / 2.9 would give 3. That is also why a divisor
// of 0.5 counts as zero. Shift counts wrap at the operand width, so int32 1 shl 33 shifts by 33 -
// 32 = 1 and gives 2.
TEST_F(ArithmeticTest, SubMulDivRemModFollowThePairTable) {
  // Shifting -8 right by one gives -4, which read as unsigned is 2^64 - 4. Doubles just below 2^64
  // are 2048 apart, so this rounds to 2^64. With bit15 the top bit is cleared, leaving 2^63 - 4,
  // which rounds to 2^63.
  const double two64 = 18446744073709551616.0;
  CheckAll({
      {"sub doubles", D(7.5) + D(0.5) + "sub.d.d\nret.d\n", Want::kNumber, 7},
      {"sub string converted", S("10") + I(4) + "sub.i.s\nret.d\n", Want::kNumber, 6},
      {"sub bools", B(1) + B(0) + "sub.b.b\nret.b\n", Want::kError, 0, "DoSub:: Execution Error"},
      {"sub unconvertible text", S("abc") + D(1) + "sub.d.s\nret.d\n", Want::kError, 0,
       "unable to convert string \"abc\" to float"},
      {"mul repeats text", D(3) + S("ab") + "mul.s.d\nret.s\n", Want::kString, 0, "ababab"},
      {"mul by zero gives empty", I(0) + S("ab") + "mul.s.i\nret.s\n", Want::kString, 0, ""},
      {"mul text on the left", S("ab") + D(3) + "mul.d.s\nret.d\n", Want::kError, 0,
       "DoMul :: Execution Error"},
      {"mul int64 by text", L(3) + S("ab") + "mul.s.l\nret.d\n", Want::kError, 0,
       "DoMul :: Execution Error"},
      {"div doubles by zero is IEEE", D(1) + D(0) + "div.d.d\nret.d\n", Want::kNumber, INFINITY},
      {"div integers truncate", I(-7) + I(2) + "div.i.i\nret.i\n", Want::kInt32, -3},
      {"div integer zero", I(7) + I(0) + "div.i.i\nret.i\n", Want::kError, 0, "DoDiv :: Divide by zero"},
      {"rem is the truncated quotient", D(7.9) + D(2.5) + "rem.d.d\nret.d\n", Want::kNumber, 3},
      {"rem by a magnitude below one", D(5) + D(0.5) + "rem.d.d\nret.d\n", Want::kError, 0,
       "DoRem :: Divide by zero"},
      {"rem int32 by double", I(9) + D(2.9) + "rem.d.i\nret.d\n", Want::kNumber, 4},
      {"mod int32 keeps the left sign", I(-7) + I(3) + "mod.i.i\nret.i\n", Want::kInt32, -1},
      {"mod doubles", D(5.5) + D(2) + "mod.d.d\nret.d\n", Want::kNumber, 1.5},
      {"mod by a tiny double", D(5.5) + D(1e-11) + "mod.d.d\nret.d\n", Want::kError, 0,
       "DoMod :: Divide by zero"},
      {"mod integer zero", L(5) + L(0) + "mod.l.l\nret.l\n", Want::kError, 0, "DoMod :: Divide by zero"},
      {"shr double right-shifts as unsigned", D(-8) + I(1) + "shr.i.d\nret.d\n", Want::kNumber, two64},
      {"shr with the sign bit cleared", D(-8) + I(1) + "shr.i.d bit15\nret.d\n", Want::kNumber,
       9223372036854775808.0},
      {"shr int32 arithmetic", I(-8) + I(1) + "shr.i.i\nret.i\n", Want::kInt32, -4},
      {"shl int32 count modulo 32", I(1) + I(33) + "shl.i.i\nret.i\n", Want::kInt32, 2},
      {"shl int64 count modulo 64", L(1) + L(65) + "shl.l.l\nret.l\n", Want::kInt64, 2},
      {"and int32", I(12) + I(10) + "and.i.i\nret.i\n", Want::kInt32, 8},
      {"xor doubles go through int64", D(6) + D(3) + "xor.d.d\nret.d\n", Want::kNumber, 5},
      {"or bools", B(0) + B(1) + "or.b.b\nret.b\n", Want::kBool, 1},
      {"and bool with double", B(1) + D(3) + "and.d.b\nret.d\n", Want::kNumber, 1},
      {"xor bool with double", B(1) + D(3) + "xor.d.b\nret.d\n", Want::kError, 0,
       "DoXor :: Execution Error"},
  });
}

// The true quotient of -2^31 and -1 is 2^31, one more than int32 can hold; in C++ that division is
// undefined, and on x86 it faults. The expected answers are the wrapped ones: div and rem give the
// minimum back, mod gives 0. The int64 rows repeat this at -2^63.
TEST_F(ArithmeticTest, MostNegativeDividedByMinusOneDoesNotTrap) {
  CheckAll({
      {"int32 div", I(kMin32) + I(-1) + "div.i.i\nret.i\n", Want::kInt32, kMin32},
      {"int32 rem", I(kMin32) + I(-1) + "rem.i.i\nret.i\n", Want::kInt32, kMin32},
      {"int32 mod", I(kMin32) + I(-1) + "mod.i.i\nret.i\n", Want::kInt32, 0},
      {"int64 div", L(kMin64) + L(-1) + "div.l.l\nret.l\n", Want::kInt64, static_cast<double>(kMin64)},
      {"int64 rem", L(kMin64) + L(-1) + "rem.l.l\nret.l\n", Want::kInt64, static_cast<double>(kMin64)},
      {"int64 mod", L(kMin64) + L(-1) + "mod.l.l\nret.l\n", Want::kInt64, 0},
      {"int32 neg wraps", I(kMin32) + "neg.i\nret.i\n", Want::kInt32, kMin32},
  });
}

// In these texts :1: marks the right operand and :2: the left. Mul has wordings of its own without
// a name or number, and calls an array malformed. The kind word is judged whole, so stray top bits
// make a value malformed instead of being masked off. The bool payload 0x3FF0000000000000 is the
// bit pattern of 1.0, hence 1 + 2 = 3.
TEST_F(ArithmeticTest, VariableOperandsRaiseTheirHandlersTexts) {
  CheckAll({
      {"undefined on the left", V(kKindUndefined, 0) + D(1) + "add.d.v\nret.v\n", Want::kError, 0,
       "DoAdd :2: undefined value"},
      {"pointer on the right", D(1) + V(kKindPtr, 0) + "sub.v.d\nret.v\n", Want::kError, 0,
       "DoSub :1: illegal pointer use"},
      {"array on the right", D(1) + V(kKindArray, 0) + "div.v.d\nret.v\n", Want::kError, 0,
       "DoDiv :1: illegal array use"},
      {"unknown kind", D(1) + V(99, 0) + "mod.v.d\nret.v\n", Want::kError, 0, "DoMod :1: Malformed variable"},
      {"kind word with top bits", D(1) + V(0x01000000u, 0) + "add.v.d\nret.v\n", Want::kError, 0,
       "DoAdd :1: Malformed variable"},
      {"mul undefined right", D(1) + V(kKindUndefined, 0) + "mul.v.d\nret.v\n", Want::kError, 0,
       "undefined value"},
      {"mul array left", V(kKindArray, 0) + D(1) + "mul.d.v\nret.v\n", Want::kError, 0,
       "Variable is malformed"},
      {"mul pointer left", V(kKindPtr, 0) + D(1) + "mul.d.v\nret.v\n", Want::kError, 0,
       "illegal pointer use"},
      {"bool value counts as a double", V(kKindBool, 0x3FF0000000000000ull) + D(2) + "add.d.v\nret.v\n",
       Want::kNumber, 3},
  });
}

// A double is truncated before its bits are inverted: 5.7 becomes 5, and ~5 is -6; rounding to 6
// would give -7. On a bool, not is logical, so 0 becomes 1 and not -1. Negating text leaves a
// whole value on the stack, which is why that row ends in ret.v.
TEST_F(ArithmeticTest, UnaryInstructions) {
  CheckAll({
      {"neg double", D(2.5) + "neg.d\nret.d\n", Want::kNumber, -2.5},
      {"not double", D(5.7) + "not.d\nret.d\n", Want::kNumber, -6},
      {"not int32", I(5) + "not.i\nret.i\n", Want::kInt32, -6},
      {"not bool is logical", B(0) + "not.b\nret.b\n", Want::kBool, 1},
      {"neg int32 value keeps its kind", VInt32(4) + "neg.v\nret.v\n", Want::kInt32, -4},
      {"neg of a digit string is a number value", S("4") + "neg.s\nret.v\n", Want::kNumber, -4},
      {"not array", V(kKindArray, 0) + "not.v\nret.v\n", Want::kError, 0, "DoNot :: illegal array use"},
      {"not pointer", V(kKindPtr, 0) + "not.v\nret.v\n", Want::kError, 0, "DoNot :: Malformed variable"},
      {"neg undefined", V(kKindUndefined, 0) + "neg.v\nret.v\n", Want::kError, 0,
       "DoNeg :1: undefined value"},
      {"neg of letters", S("xy") + "neg.s\nret.v\n", Want::kError, 0,
       "unable to convert string \"xy\" to float"},
  });
}

// 1.00002 is off by 0.00002 and differs, while 1.000001 lies within 0.00001, so ge holds although
// 1 is smaller. Infinities need care because their difference is NaN, and int64 extremes because
// min - max wraps to 1, which would look greater. Unconvertible text only raises for ordering; eq
// and ne just answer. Byte 0xC3 is 195, above 'z' at 122, but would be negative as a signed char.
TEST_F(ArithmeticTest, ComparisonsUseTheEpsilonAndTheKindClasses) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The operands may hold instructions of their own, as in the first row, which adds 0.1 and 0.2
  // before comparing.
  auto cmp = [](const std::string& operands, const char* word) {
    return operands + word + "\nret.b\n";
  };
  CheckAll({
      {"0.1 + 0.2 equals 0.3", cmp(D(0.1) + D(0.2) + "add.d.d\n" + D(0.3), "set.d.d eq"), Want::kBool, 1},
      {"1 and 1.00002 differ", cmp(D(1) + D(1.00002), "set.d.d eq"), Want::kBool, 0},
      {"less", cmp(D(1) + D(2), "set.d.d lt"), Want::kBool, 1},
      {"greater or equal within epsilon", cmp(D(1) + D(1.000001), "set.d.d ge"), Want::kBool, 1},
      {"NaN against a number is false even for ne", cmp(D(nan) + D(1), "set.d.d ne"), Want::kBool, 0},
      {"NaN against NaN is not equal", cmp(D(nan) + D(nan), "set.d.d ne"), Want::kBool, 1},
      {"infinities are equal", cmp(D(INFINITY) + D(INFINITY), "set.d.d eq"), Want::kBool, 1},
      {"int64 extremes do not overflow", cmp(L(kMin64) + L(std::numeric_limits<int64_t>::max()),
                                             "set.l.l lt"), Want::kBool, 1},
      {"letters equal to a number: false, silently", cmp(S("abc") + D(5), "set.d.s eq"), Want::kBool, 0},
      {"letters not equal to a number", cmp(S("abc") + D(5), "set.d.s ne"), Want::kBool, 1},
      {"letters ordered against a number", cmp(S("abc") + D(5), "set.d.s lt"), Want::kError, 0,
       "unable to convert string \"abc\" to float"},
      {"digit text equals its number", cmp(S("5") + I(5), "set.i.s eq"), Want::kBool, 1},
      {"strings compare bytewise", cmp(S("abc") + S("abd"), "set.s.s lt"), Want::kBool, 1},
      {"bytes compare unsigned", cmp(S("\xc3\xa9") + S("z"), "set.s.s gt"), Want::kBool, 1},
      {"undefined equals undefined", cmp(V(kKindUndefined, 0) + V(kKindUndefined, 0), "set.v.v eq"),
       Want::kBool, 1},
      {"mixed kinds are unequal", cmp(V(kKindString, 0) + V(kKindUndefined, 0), "set.v.v ne"),
       Want::kBool, 1},
      {"array ordered against a number", cmp(V(kKindArray, 0) + D(1), "set.d.v lt"), Want::kError, 0,
       "illegal array use"},
      {"malformed value", cmp(D(1) + V(99, 0), "set.v.d eq"), Want::kError, 0, "DoSet :1: Malformed variable"},
  });
  // Set only after the table has run, since a wide epsilon would alter its answers. Now 1 and 1.4
  // are 0.4 apart and count as equal. TearDown puts the usual value back.
  g_MathEpsilon = 0.5;
  Check({"a wider epsilon", cmp(D(1) + D(1.4), "set.d.d eq"), Want::kBool, 1});
}

// For conv the first suffix is the source and the second the target. An int32 turned into a value
// becomes a number, while an int64 keeps its kind. Doubles that do not fit give the target's
// minimum, but int64 to int32 keeps the low 32 bits, so 0x100000005 gives 5. Truth needs more than
// one half: 0.6 is true, 0.5 is false. Leading digits are enough for an integer, as in "12abc".
TEST_F(ArithmeticTest, ConversionsFollowTheTable) {
  CheckAll({
      {"int32 to value is a number", I(5) + "conv.i.v\nret.v\n", Want::kNumber, 5},
      {"int64 to value stays int64", L(5) + "conv.l.v\nret.v\n", Want::kInt64, 5},
      {"bool to value", B(1) + "conv.b.v\nret.v\n", Want::kBool, 1},
      {"double to int32 truncates", D(-2.7) + "conv.d.i\nret.i\n", Want::kInt32, -2},
      {"double beyond int32", D(1e20) + "conv.d.i\nret.i\n", Want::kInt32, kMin32},
      {"NaN to int64", D(std::numeric_limits<double>::quiet_NaN()) + "conv.d.l\nret.l\n", Want::kInt64,
       static_cast<double>(kMin64)},
      {"int64 to int32 keeps the low bits", L(0x100000005LL) + "conv.l.i\nret.i\n", Want::kInt32, 5},
      {"double to bool above one half", D(0.6) + "conv.d.b\nret.b\n", Want::kBool, 1},
      {"double to bool at one half", D(0.5) + "conv.d.b\nret.b\n", Want::kBool, 0},
      {"TRUE to bool", S("TRUE") + "conv.s.b\nret.b\n", Want::kBool, 1},
      {"a number text to bool", S("0.7") + "conv.s.b\nret.b\n", Want::kBool, 1},
      {"another word to bool", S("maybe") + "conv.s.b\nret.b\n", Want::kError, 0,
       "unable to convert string \"maybe\" to bool"},
      {"text to int32", S("12abc") + "conv.s.i\nret.i\n", Want::kInt32, 12},
      {"letters to int64", S("abc") + "conv.s.l\nret.l\n", Want::kError, 0,
       "unable to convert string \"abc\" to int64"},
      {"double to text", D(0.1) + "conv.d.s\nret.s\n", Want::kString, 0, "0.1"},
      {"large double to text", D(1e20) + "conv.d.s\nret.s\n", Want::kString, 0, "1e+20"},
      {"int64 to text", L(-123456789012LL) + "conv.l.s\nret.s\n", Want::kString, 0, "-123456789012"},
      {"bool to text", B(0) + "conv.b.s\nret.s\n", Want::kString, 0, "false"},
      {"text to value keeps the text", S("hi") + "conv.s.v\nret.v\n", Want::kString, 0, "hi"},
      {"undefined to bool", V(kKindUndefined, 0) + "conv.v.b\nret.b\n", Want::kBool, 0},
      {"undefined to double", V(kKindUndefined, 0) + "conv.v.d\nret.d\n", Want::kError, 0,
       "DoConv :1: illegal undefined/null use"},
      {"array to double", V(kKindArray, 0) + "conv.v.d\nret.d\n", Want::kError, 0,
       "DoConv :1: illegal array use"},
      {"unset to double", V(kKindUnset, 0) + "conv.v.d\nret.d\n", Want::kError, 0,
       "DoConv :1: Could not find variable"},
      {"to the immediate type", I(1) + "conv.i.e\nret.i\n", Want::kError, 0, "DoConv :: Execution Error"},
  });
}

// The same instructions under other rules once a mode is set. Add joins a number with text on its
// right instead of converting the text, and not answers with a bool. Bit operations work in 32
// bits but return a number: 5.9 | 2 is 5 | 2 = 7, and -1 shifted right by 28 with bit15 is
// 0xFFFFFFFF >> 28 = 15. Unset operands are reported by side, "before" for the left and "after"
// for the right.
TEST_F(ArithmeticTest, ScriptObjectModes) {
  CheckAll({
      {"add mode 1 joins a number and text", D(5) + S("x") + "add.s.d mode=1\nret.v\n", Want::kString, 0,
       "5x"},
      {"add mode 1 adds numbers", D(5) + I(2) + "add.i.d mode=1\nret.v\n", Want::kNumber, 7},
      {"sub mode 1 converts text", S("7") + D(2) + "sub.d.s mode=1\nret.v\n", Want::kNumber, 5},
      {"or mode 1 in int32", D(5.9) + D(2) + "or.d.d mode=1\nret.v\n", Want::kNumber, 7},
      {"shr mode 1 unsigned", I(-1) + I(28) + "shr.i.i mode=1 bit15\nret.v\n", Want::kNumber, 15},
      {"abstract equality", S("5") + D(5) + SetMode(kTypeDouble, kTypeString, 12) + "ret.b\n", Want::kBool, 1},
      {"strict equality", S("5") + D(5) + SetMode(kTypeDouble, kTypeString, 14) + "ret.b\n", Want::kBool, 0},
      {"relational less", D(1) + D(2) + SetMode(kTypeDouble, kTypeDouble, 7) + "ret.b\n", Want::kBool, 1},
      {"relational greater or equal", D(1) + D(2) + SetMode(kTypeDouble, kTypeDouble, 10) + "ret.b\n", Want::kBool, 0},
      {"logical not", D(0) + "not.d mode=1\nret.b\n", Want::kBool, 1},
      {"unary minus of text", S("3") + "neg.s mode=1\nret.v\n", Want::kNumber, -3},
      {"conv to truth", S("") + "conv.s.b mode=1\nret.b\n", Want::kBool, 0},
      {"conv to number", S("2.5") + "conv.s.v mode=2\nret.v\n", Want::kNumber, 2.5},
      {"unset left", V(kKindUnset, 0) + D(1) + "add.d.v mode=1\nret.v\n", Want::kError, 0,
       "could not find variable before '+' operator"},
      {"unset right", D(1) + V(kKindUnset, 0) + "sub.v.d mode=1\nret.v\n", Want::kError, 0,
       "could not find variable after '-'"},
  });
}

TEST_F(ArithmeticTest, SuppressedErrorsStopTheCodeWithoutThrowing) {
  g_SuppressErrors = true;
  // The tail after the division would return 99, and conv.i.v makes that a kKindReal value.
  // Finding any other kind in the result therefore shows that the tail did not run.
  Outcome o = RunProgram(I(7) + I(0) + "div.i.i\n" + I(99) + "conv.i.v\nret.v\n");
  EXPECT_FALSE(o.threw);
  EXPECT_TRUE(g_ErrorRaised);
  // The code finished at the error: the value after it was never made.
  EXPECT_NE(o.value.Kind(), kKindReal);
  RValue_Release(&o.value);
}

// Each program feeds a result into a further instruction, so a result left at the wrong depth
// would make the next one read wrong bytes. In the second row a double and a 16-byte value shrink
// to one 16-byte value, 10 - 4 = 6, and the int32 added to it gives 7. In the third, 3 > 2 holds,
// so bf falls through and 1 is returned.
TEST_F(ArithmeticTest, ResultsReplaceBothOperandsOnTheStack) {
  // Mixed item sizes: each result must sit exactly where its operands were.
  CheckAll({
      {"nested", D(1) + I(2) + I(3) + "add.i.i\nconv.i.d\nadd.d.d\nret.d\n", Want::kNumber, 6},
      {"value and typed", D(10) + VInt32(4) + "sub.v.d\n" + I(1) + "add.i.v\nret.v\n", Want::kNumber, 7},
      {"comparison then branch", D(3) + D(2) + "set.d.d gt\nbf no\n" + I(1) + "ret.i\nno:\n" + I(0) +
       "ret.i\n", Want::kInt32, 1},
  });
}

}  // namespace

}  // namespace arithmetic_test
