// The typed and fused handlers the pre-decoder picks must behave exactly as the general handlers.
// Every program here runs twice: through the decoded handlers, and through the debug loop, which
// fetches the general handler of each opcode. Results (kind, flags, payload or text) and raised
// errors must be the same; a few cases also pin the expected answer itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "support/assembler.h"
#include "support/script_game.h"
#include "support/values.h"
#include "support/vm_world.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/gc_slot_table.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/variable_names.h"
#include "vm/array_element.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/vm_buffer.h"

namespace fast_paths_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// probe(): records the running frame's locals object.
QBObjectBase* g_probedLocals = nullptr;
void F_Probe(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_probedLocals = VM_CurrentFrame != nullptr ? VM_CurrentFrame->locals : nullptr;
}
// stack_fill(depth): the number of bytes from the running block's low end, past its first 16,
// that still hold the pool's fill byte (up to 4096); with a depth above 0 it runs g_fillCode
// again inside (holding this block) and answers the smallest count of all.
CCode* g_fillCode = nullptr;
void F_StackFill(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  double n = 0;
  const uint8_t* low = VM_CurrentFrame != nullptr ? VM_CurrentFrame->stack : nullptr;
  while (low != nullptr && n < 4096 && low[16 + static_cast<int>(n)] == 0x78) ++n;
  const double depth = argc > 0 ? args[0].val : 0;
  if (depth > 0) {
    RValue inner;
    RValue_SetUndefined(&inner);
    RValue arg{};
    arg.val = depth - 1;
    arg.kind = kKindReal;
    VM_RunCode(g_fillCode, nullptr, nullptr, &inner, nullptr, 1, &arg);
    if (inner.Kind() != kKindReal || inner.val < n) n = inner.Kind() == kKindReal ? inner.val : -1;
  }
  result.kind = kKindReal;
  result.val = n;
}
// int32_of(x): x truncated, as an int32 value (ordinary code makes int32 values only through
// built-ins).
void F_Int32Of(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  result.v64 = 0;
  result.v32 = argc > 0 ? static_cast<int32_t>(args[0].val) : 0;
  result.flags = 0;
  result.kind = kKindInt32;
}
constexpr BuiltinDef kProbe[] = {
    {"probe", F_Probe, 0}, {"stack_fill", F_StackFill, 1}, {"int32_of", F_Int32Of, 1}};

struct Outcome {
  bool threw = false;
  std::string error;
  uint32_t kind = 0;
  uint32_t flags = 0;
  int64_t bits = 0;   // the payload of a number-like result
  std::string text;   // the text of a string result
  uint64_t branches = 0;  // branches counted during the run
};

Outcome RunOnce(CCode* code, bool general, const std::vector<double>& numbers, const char* text) {
  std::vector<RValue> args;
  for (double d : numbers) {
    RValue v{};
    v.val = d;
    v.flags = kFlagWritable;  // flags travel with a value: results must keep the left one's
    v.kind = kKindReal;
    args.push_back(v);
  }
  if (text != nullptr) {
    RValue s{};
    s.pRefString = RefString_Create(text, static_cast<int32_t>(std::strlen(text)));
    s.kind = kKindString;
    args.push_back(s);
  }
  Outcome o;
  RValue result;
  RValue_SetUndefined(&result);
  const uint64_t branchesBefore = VM_BranchesCounted();
  o.threw = test::RunCodeOneWay(code, general, nullptr, &result,
                                static_cast<int32_t>(args.size()), args.data(), &o.error);
  o.branches = VM_BranchesCounted() - branchesBefore;
  for (RValue& a : args) RValue_Free(&a);
  o.kind = result.Kind();
  o.flags = result.flags;
  if (o.kind == kKindString) {
    o.text = result.pRefString != nullptr && result.pRefString->text != nullptr
                 ? result.pRefString->text
                 : "<null>";
  } else if (o.kind != kKindArray && o.kind != kKindObject) {
    o.bits = result.v64;
  }
  RValue_Free(&result);
  return o;
}

class FastPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartVMWorld();
    CodeRegisterBuiltins(kProbe, 3);
  }
  void TearDown() override {
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    EXPECT_EQ(VMStackPool_CellsInUse(), 0);
    test::StopVMWorld();
  }

  // Runs 'text' both ways with the given arguments and expects the same outcome; returns it.
  Outcome Both(const std::string& text, const std::vector<double>& numbers = {},
               const char* stringArg = nullptr) {
    test::AsmCode code;
    if (!code.Load(text, 8, 0)) {
      ADD_FAILURE() << "assembly failed: " << code.error();
      return {};
    }
    const Outcome fast = RunOnce(code.code(), false, numbers, stringArg);
    const Outcome general = RunOnce(code.code(), true, numbers, stringArg);
    EXPECT_EQ(fast.threw, general.threw);
    EXPECT_EQ(fast.error, general.error);
    EXPECT_EQ(fast.kind, general.kind);
    EXPECT_EQ(fast.flags, general.flags);
    EXPECT_EQ(fast.bits, general.bits);
    EXPECT_EQ(fast.text, general.text);
    EXPECT_EQ(fast.branches, general.branches);
    return fast;
  }
};

double AsDouble(const Outcome& o) {
  double d;
  std::memcpy(&d, &o.bits, 8);
  return d;
}

// Arithmetic on real locals, int32 and double items, in every operand order the typed handlers
// serve, plus the operands they hand to the general path (int64 and string variables, int32
// division).
TEST_F(FastPathsTest, ArithmeticMatchesTheGeneralHandlers) {
  const std::string setUp =
      "push.d 2.5\npop.v.d local.a\npushint.e 3\npop.v.i local.b\n"
      "push.l 5\npop.v.l local.c\npush.s \"7\"\npop.v.s local.s\n";
  struct Case {
    const char* name;
    const char* body;
    uint32_t kind;
    double expected;  // checked for real results
  };
  const Case cases[] = {
      {"var * var", "pushlocal.v local.a\npushlocal.v local.b\nmul.v.v\n", kKindReal, 7.5},
      {"var - var", "pushlocal.v local.a\npushlocal.v local.b\nsub.v.v\n", kKindReal, -0.5},
      {"var + int", "pushlocal.v local.a\npushint.e 4\nadd.i.v\n", kKindReal, 6.5},
      {"int - var", "pushint.e 4\npushlocal.v local.a\nsub.v.i\n", kKindReal, 1.5},
      {"var / double", "pushlocal.v local.a\npush.d 2\ndiv.d.v\n", kKindReal, 1.25},
      {"double / var", "push.d 10\npushlocal.v local.a\ndiv.v.d\n", kKindReal, 4},
      {"double * int", "push.d 1.5\npushint.e 4\nmul.i.d\nconv.d.v\n", kKindReal, 6},
      {"var / zero", "pushlocal.v local.a\npush.d 0\ndiv.d.v\n", kKindReal, INFINITY},
      {"int64 var + int", "pushlocal.v local.c\npushint.e 4\nadd.i.v\n", kKindInt64, 0},
      {"string var + var", "pushlocal.v local.s\npushlocal.v local.s\nadd.v.v\n", kKindString, 0},
      {"var + string var", "pushlocal.v local.a\npushlocal.v local.s\nadd.v.v\n", kKindReal, 9.5},
      {"string var - var", "pushlocal.v local.s\npushlocal.v local.a\nsub.v.v\n", kKindReal, 4.5},
      {"int / int", "pushint.e 7\npushint.e 2\ndiv.i.i\nconv.i.v\n", kKindReal, 3},
      {"int by zero", "pushint.e 7\npushint.e 0\ndiv.i.i\nconv.i.v\n", kKindUndefined, 0},
      {"undefined var + int", "pushlocal.v local.a\npushint.e 1\nadd.i.v\npopz.v\n"
                              "push.v argument.argument3\npushint.e 1\nadd.i.v\n", kKindUndefined, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(setUp + c.body + "ret.v\n");
    if (c.kind == kKindUndefined) {
      EXPECT_TRUE(o.threw);
      continue;
    }
    EXPECT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.kind, c.kind);
    if (c.kind == kKindReal) {
      EXPECT_EQ(AsDouble(o), c.expected);
    }
  }
}

// String constants pushed by the steps, as records and as values made by conv.s.v, into sums,
// stores and a loop that replaces a local's text with them many times (the table's records must
// keep their references).
TEST_F(FastPathsTest, StringConstantsMatchTheGeneralHandlers) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"records and values added", "push.s \"ab\"\nconv.s.v\npush.s \"c\"\nadd.s.v\npush.s \"d\"\n"
       "conv.s.v\nadd.v.v\nret.v\n", "abcd"},
      {"a value stored and read back", "push.s \"ab\"\nconv.s.v\npop.v.v local.t\npushlocal.v local.t\n"
       "push.s \"!\"\nadd.s.v\nret.v\n", "ab!"},
      {"a constant between a local's pushes", "push.d 2\npop.v.d local.i\npushlocal.v local.i\n"
       "push.s \"x\"\nconv.s.v\npop.v.v local.t\npushint.e 1\nadd.i.v\npop.v.v local.i\n"
       "pushlocal.v local.t\nret.v\n", "x"},
      {"a loop storing constants over each other",
       "push.d 0\npop.v.d local.i\nloop:\npushlocal.v local.i\npush.i 3000\nset.i.v lt\nbf done\n"
       "push.s \"ab\"\nconv.s.v\npop.v.v local.t\npush.s \"cd\"\nconv.s.v\npop.v.v local.t\n"
       "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb loop\ndone:\n"
       "pushlocal.v local.t\npush.s \"ab\"\nadd.s.v\nret.v\n", "cdab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(c.text);
    EXPECT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.kind, kKindString);
    EXPECT_EQ(o.text, c.expected);
  }
  // A string constant where a number is wanted fails as the general handlers do.
  EXPECT_TRUE(Both("push.s \"ab\"\nconv.s.v\npushint.e 1\nsub.i.v\nret.v\n").threw);
}

// Bool literals (a 4-byte constant of any push form made a value by conv.b.v) stored into an
// element or a local and returned, inside a loop so that the steps run them, and a
// comparison's truth made a value: each a bool value of 1 or 0 as the general conversion makes
// it.
TEST_F(FastPathsTest, BoolLiteralsMatchTheGeneralHandlers) {
  const std::string loop = "pushint.e 0\npop.v.i local.i\ntop:\npushlocal.v local.i\npush.i 40\n"
                           "set.i.v lt\nbf done\n";
  const std::string next = "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb top\n"
                           "done:\n";
  struct Case {
    const char* name;
    std::string text;
    double expected;
  };
  const auto into = [&](const std::string& literal, const std::string& store,
                        const std::string& read) {
    return loop + literal + "conv.b.v\n" + store + next + read + "ret.v\n";
  };
  const std::string element = "pushlocal.v local.i\npushint.e 3\nand.i.v\nconv.v.i\n"
                              "pop.v.v local.a[]\n";
  const std::string readElement = "pushint.e 2\npush.v local.a[]\n";
  const Case cases[] = {
      {"pushint.e into an element", into("pushint.e 1\n", element, readElement), 1},
      {"push.e 0 into an element", into("push.e 0\n", element, readElement), 0},
      {"push.b into a local", into("push.b true\n", "pop.v.v local.b\n", "pushlocal.v local.b\n"),
       1},
      {"push.i of a negative into a local", into("push.i -5\n", "pop.v.v local.b\n",
                                                 "pushlocal.v local.b\n"), 1},
      {"push.b false returned", "push.b false\nconv.b.v\nret.v\n", 0},
      {"a comparison's truth", into("pushlocal.v local.i\npush.i 20\nset.i.v lt\n",
                                    "pop.v.v local.b\n", "pushlocal.v local.b\n"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(c.text);
    EXPECT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.kind, kKindBool);
    EXPECT_EQ(o.flags, 0u);
    EXPECT_EQ(AsDouble(o), c.expected);
  }
}

// A bool literal stored into an element (a[i] = true), the literal's push and the store run as
// one step: into an array that grows by the store, past its room, at a negative index, over an
// element holding a text, into a local that holds no array yet, and at a constant index. Results
// and error texts must match the general handlers.
TEST_F(FastPathsTest, BoolLiteralElementStoresMatchTheGeneralHandlers) {
  // for (i = FROM; i < 6; i++) a[INDEX] = LITERAL; returns a[2] or a[5].
  const auto loop = [](const std::string& setUp, const std::string& from,
                       const std::string& literal, const std::string& index,
                       const std::string& result) {
    return setUp + "push.d " + from + "\npop.v.d local.i\ntop:\npushlocal.v local.i\npush.i 6\n"
           "set.i.v lt\nbf done\n" + literal + "\nconv.b.v\n" + index + "pop.v.v local.a[]\n"
           "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n" +
           result + "ret.v\n";
  };
  const std::string three = "push.d 7\nconv.d.v\npush.d 8\nconv.d.v\npush.d 9\nconv.d.v\n"
                            "call.i @@NewKXLArray@@ 3\npop.v.v local.a\n";
  const std::string texts = "push.s \"x\"\nconv.s.v\npush.s \"y\"\nconv.s.v\npush.s \"z\"\n"
                            "conv.s.v\ncall.i @@NewKXLArray@@ 3\npop.v.v local.a\n";
  const std::string atI = "pushlocal.v local.i\nconv.v.i\n";
  const std::string readTwo = "pushint.e 2\npush.v local.a[]\n";
  const std::string readFive = "pushint.e 5\npush.v local.a[]\n";
  struct Case {
    const char* name;
    std::string text;
    bool throws;
    uint32_t kind;
    double expected;
  };
  const Case cases[] = {
      {"true over numbers", loop(three, "0", "push.e 1", atI, readTwo), false, kKindBool, 1},
      {"false over numbers", loop(three, "0", "push.e 0", atI, readTwo), false, kKindBool, 0},
      {"pushint.e 1 over numbers", loop(three, "0", "pushint.e 1", atI, readTwo), false,
       kKindBool, 1},
      {"growing the array past its room", loop(three, "0", "push.e 1", atI, readFive), false,
       kKindBool, 1},
      {"over elements holding texts", loop(texts, "0", "push.e 0", atI, readTwo), false,
       kKindBool, 0},
      {"into a local with no array yet", loop("", "0", "push.e 1", atI, readFive), false,
       kKindBool, 1},
      {"at a constant index", loop(three, "0", "push.e 1", "pushint.e 2\n", readTwo), false,
       kKindBool, 1},
      {"at a negative index", loop(three, "-2", "push.e 1", atI, readTwo), true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(c.text);
    EXPECT_EQ(o.threw, c.throws) << o.error;
    if (c.throws) continue;
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.flags, 0u);
    EXPECT_EQ(AsDouble(o), c.expected);
  }
}

// Elements that hold something (an array, a string, a struct) read by the steps: onto the stack,
// into a local over a number, over another array and over a text, into the local that holds the
// outer array itself, and rows of a grid summed in a loop. Results and error texts must match
// the general handlers; the sanitizers see any reference that goes astray.
TEST_F(FastPathsTest, HeldElementsMatchTheGeneralHandlers) {
  // g = [[10, 11], "ab", {x: 5}]
  const std::string grid =
      "pushint.e 11\npushint.e 1\npop.v.i local.r[]\npushint.e 10\npushint.e 0\npop.v.i local.r[]\n"
      "pushlocal.v local.r\npushint.e 0\npop.v.v local.g[]\npush.s \"ab\"\nconv.s.v\npushint.e 1\n"
      "pop.v.v local.g[]\npush.i 5\nconv.i.v\npush.s \"x\"\nconv.s.v\ncall.i @@NewObject@@ 2\n"
      "pushint.e 2\npop.v.v local.g[]\npush.d 0\npop.v.d local.r\npush.s \"old\"\npop.v.s local.t\n";
  struct Case {
    const char* name;
    const char* body;
    bool throws;
    double expected;  // checked when the result is a real
    const char* text;  // checked when the result is a string
  };
  const Case cases[] = {
      {"a row onto the stack", "pushint.e 0\npush.v local.g[]\npushint.e 1\npop.v.i local.u[]\n"
       "pushint.e 0\npush.v local.g[]\nret.v\n", false, 0, nullptr},
      {"a row into a local over a number",
       "pushint.e 0\npush.v local.g[]\npop.v.v local.r\npushint.e 1\npush.v local.r[]\nret.v\n",
       false, 11, nullptr},
      {"a row into a local over another row",
       "pushint.e 0\npush.v local.g[]\npop.v.v local.r\npushint.e 0\npush.v local.g[]\n"
       "pop.v.v local.r\npushint.e 0\npush.v local.r[]\nret.v\n",
       false, 10, nullptr},
      {"a text into a local over a text",
       "pushint.e 1\npush.v local.g[]\npop.v.v local.t\npushlocal.v local.t\nret.v\n", false, 0,
       "ab"},
      {"a struct's member through its element",
       "pushint.e 2\npush.v local.g[]\npop.v.v local.p\npushlocal.v local.p\npush.v stacktop.x\n"
       "ret.v\n", false, 5, nullptr},
      {"the outer array replaced by its own row",
       "pushint.e 0\npush.v local.g[]\npop.v.v local.g\npushint.e 1\npush.v local.g[]\nret.v\n",
       false, 11, nullptr},
      {"rows of a grid summed in a loop",
       "push.d 0\npop.v.d local.s\npush.d 0\npop.v.d local.i\nloop:\npushlocal.v local.i\n"
       "push.i 500\nset.i.v lt\nbf done\npushint.e 0\npush.v local.g[]\npop.v.v local.r\n"
       "pushlocal.v local.s\npushint.e 1\npush.v local.r[]\nadd.v.v\npop.v.v local.s\n"
       "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb loop\ndone:\n"
       "pushlocal.v local.s\nret.v\n",
       false, 500 * 11, nullptr},
      {"a text element in arithmetic", "pushint.e 1\npush.v local.g[]\npushint.e 1\nsub.i.v\nret.v\n",
       true, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(grid + c.body);
    EXPECT_EQ(o.threw, c.throws) << o.error;
    if (c.throws) continue;
    if (o.kind == kKindReal) {
      EXPECT_EQ(AsDouble(o), c.expected);
    }
    if (c.text != nullptr) {
      EXPECT_EQ(o.text, c.text);
    }
  }
}

// Comparisons, alone and fused with the branch after them, across the epsilon, NaN and the
// operand types; each program returns 1 or 0 through a branch.
TEST_F(FastPathsTest, ComparisonsAndBranchesMatchTheGeneralHandlers) {
  struct Case {
    const char* name;
    const char* operands;  // pushes the left, then the right operand
    const char* compare;
    bool expected;
  };
  const Case cases[] = {
      {"int < real var", "pushint.e 1\npushlocal.v local.x\n", "set.v.i lt", true},
      {"real var < int", "pushlocal.v local.x\npushint.e 1\n", "set.i.v lt", false},
      {"real var <= int", "pushlocal.v local.x\npushint.e 1\n", "set.i.v le", false},
      {"within epsilon ==", "pushlocal.v local.y\npush.d 0.3\n", "set.d.v eq", true},
      {"within epsilon !=", "pushlocal.v local.y\npush.d 0.3\n", "set.d.v ne", false},
      {"within epsilon <", "pushlocal.v local.y\npush.d 0.3\n", "set.d.v lt", false},
      {"within epsilon >=", "pushlocal.v local.y\npush.d 0.3\n", "set.d.v ge", true},
      {"var > var", "pushlocal.v local.x\npushlocal.v local.y\n", "set.v.v gt", true},
      {"NaN == NaN", "pushlocal.v local.n\npushlocal.v local.n\n", "set.v.v eq", false},
      {"NaN < 1", "pushlocal.v local.n\npushint.e 1\n", "set.i.v lt", false},
      {"NaN != 1", "pushlocal.v local.n\npushint.e 1\n", "set.i.v ne", false},
      {"int < int", "pushint.e -2\npushint.e 3\n", "set.i.i lt", true},
      {"string var == int", "pushlocal.v local.s\npushint.e 12\n", "set.i.v eq", true},
      {"string var < string var", "pushlocal.v local.s\npushlocal.v local.s\n", "set.v.v lt", false},
  };
  const std::string setUp =
      "push.d 1.5\npop.v.d local.x\npush.d 0.1\npush.d 0.2\nadd.d.d\npop.v.d local.y\n"
      "push.d 0\npush.d 0\ndiv.d.d\npop.v.d local.n\npush.s \"12\"\npop.v.s local.s\n";
  for (const Case& c : cases) {
    for (const char* branch : {"bf", "bt"}) {
      SCOPED_TRACE(std::string(c.name) + " " + branch);
      const bool onFalse = std::strcmp(branch, "bf") == 0;
      // The branch target returns the truth its branch stands for; the fall-through the other.
      const std::string text = setUp + c.operands + c.compare + "\n" + branch + " taken\n" +
                               (onFalse ? "pushint.e 1\n" : "pushint.e 0\n") +
                               "conv.i.v\nret.v\ntaken:\n" +
                               (onFalse ? "pushint.e 0\n" : "pushint.e 1\n") + "conv.i.v\nret.v\n";
      const Outcome o = Both(text);
      EXPECT_FALSE(o.threw) << o.error;
      EXPECT_EQ(AsDouble(o), c.expected ? 1.0 : 0.0);
    }
    SCOPED_TRACE(std::string(c.name) + " as a value");
    const Outcome o = Both(setUp + c.operands + c.compare + "\nconv.b.v\nret.v\n");
    EXPECT_EQ(o.kind, kKindBool);
    EXPECT_EQ(AsDouble(o), c.expected ? 1.0 : 0.0);
  }
}

// A switch's tests of one computed value against constants, run as one chain: each case, the
// default, a value within the epsilon of a case, and values the chain hands back to the single
// comparisons (an int32, a string, a NaN).
TEST_F(FastPathsTest, CaseChainsMatchTheGeneralHandlers) {
  // switch (value) { case 0: r = 10; case 1.5: r = 11; case 2: r = 12; default: r = 13 }, the
  // case tests taking the branch when equal; the last test branches away when not equal.
  const auto chain = [](const std::string& value) {
    return value +
           "dup.v 0\npushint.e 0\nset.i.v eq\nbt c0\ndup.v 0\npush.d 1.5\nset.d.v eq\nbt c1\n"
           "dup.v 0\npushint.e 2\nset.i.v ne\nbt cdef\npush.d 12\npop.v.d local.r\nb cend\n"
           "c0:\npush.d 10\npop.v.d local.r\nb cend\nc1:\npush.d 11\npop.v.d local.r\nb cend\n"
           "cdef:\npush.d 13\npop.v.d local.r\ncend:\npopz.v\npushlocal.v local.r\nret.v\n";
  };
  const std::string plus0 = "push.v argument.argument0\npushint.e 0\nadd.i.v\n";
  struct Case {
    const char* name;
    std::string value;  // pushes the switched value
    double argument;
    bool throws;
    double expected;
  };
  const Case cases[] = {
      {"the first case", plus0, 0, false, 10},
      {"the second case", plus0, 1.5, false, 11},
      {"the last case", plus0, 2, false, 12},
      {"within the epsilon of a case", plus0, 1.5000000000001, false, 11},
      {"the default", plus0, 7, false, 13},
      {"a NaN (unequal to everything, and not unequal either)", plus0, std::nan(""), false, 12},
      {"an int32", "push.v argument.argument0\ncall.i int32_of 1\n", 2, false, 12},
      {"a string", "push.v argument.argument1\n", 0, false, 13},
      {"a string made here", "push.v argument.argument1\npush.s \"\"\nadd.s.v\n", 0, false, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(chain(c.value), {c.argument}, "text");
    EXPECT_EQ(o.threw, c.throws) << o.error;
    if (!c.throws) {
      EXPECT_EQ(AsDouble(o), c.expected);
    }
  }
}

// Local reads and writes of plain and counted values, arguments present, missing and strings,
// array elements in and out of range, and the truncating conversion to an index.
TEST_F(FastPathsTest, VariableAccessMatchesTheGeneralHandlers) {
  struct Case {
    const char* name;
    const char* text;
    bool throws;
  };
  const Case cases[] = {
      {"real local round trip", "push.d 4.25\npop.v.d local.a\npushlocal.v local.a\nret.v\n", false},
      {"string over real local",
       "push.d 4\npop.v.d local.a\npush.s \"hi\"\npop.v.s local.a\npushlocal.v local.a\n"
       "pushlocal.v local.a\npop.v.v local.b\nret.v\n", false},
      {"real over string local",
       "push.s \"hi\"\npop.v.s local.a\npushlocal.v local.a\npop.v.v local.b\npush.d 3\n"
       "conv.d.v\npop.v.v local.b\npushlocal.v local.b\nret.v\n", false},
      {"unset local read", "pushlocal.v local.z\nret.v\n", true},
      {"real local by push.v", "push.d 4.25\npop.v.d local.a\npush.v local.a\npush.v local.a\nadd.v.v\n"
                               "ret.v\n", false},
      {"string local by push.v", "push.s \"hi\"\npop.v.s local.a\npush.v local.a\nret.v\n", false},
      {"array local by push.v", "push.d 7\npushint.e 1\npop.v.d local.a[]\npush.v local.a\nret.v\n", false},
      {"unset local by push.v", "push.v local.z\nret.v\n", true},
      {"dup of a real value", "push.v argument.argument0\ndup.v 0\nadd.v.v\nret.v\n", false},
      {"dup of a string value", "push.v argument.argument1\ndup.v 0\nadd.v.v\nret.v\n", false},
      {"dup of an undefined value", "push.v argument.argument4\ndup.v 0\npopz.v\nret.v\n", false},
      {"dup of two values", "push.v argument.argument0\npush.v argument.argument1\ndup.v 1\n"
                            "popz.v\npopz.v\npopz.v\nret.v\n", false},
      {"dup with nothing on the stack", "dup.v 0\nret.v\n", true},
      {"argument 0", "push.v argument.argument0\nret.v\n", false},
      {"argument 1 as text", "push.v argument.argument1\nret.v\n", false},
      {"argument past the count", "push.v argument.argument5\nret.v\n", false},
      {"argument sum", "push.v argument.argument0\npush.v argument.argument0\nadd.v.v\nret.v\n", false},
      {"int + argument", "pushint.e 2\npush.v argument.argument0\nmul.v.i\nret.v\n", false},
      {"argument - int", "push.v argument.argument0\npushint.e 2\nsub.i.v\nret.v\n", false},
      {"real stored into argument 0", "push.d 7\nconv.d.v\npop.v.v argument.argument0\n"
                                      "push.v argument.argument0\nret.v\n", false},
      {"int stored into argument 0", "push.i 3\nconv.i.v\npop.v.v argument.argument0\n"
                                     "push.v argument.argument0\nret.v\n", false},
      {"argument counted down", "top:\npush.v argument.argument0\npushint.e 0\nset.i.v gt\nbf done\n"
                                "push.v argument.argument0\npushint.e 1\nsub.i.v\n"
                                "pop.v.v argument.argument0\nb top\ndone:\npush.v argument.argument0\n"
                                "ret.v\n", false},
      {"string stored over a real argument", "push.s \"s\"\nconv.s.v\npop.v.v argument.argument0\n"
                                             "push.v argument.argument0\nret.v\n", false},
      {"real stored over a string argument", "push.d 3\nconv.d.v\npop.v.v argument.argument1\n"
                                             "push.v argument.argument1\nret.v\n", false},
      {"struct stored into an argument", "call.i @@NewObject@@ 0\npop.v.v argument.argument0\n"
                                         "push.v argument.argument0\nret.v\n", false},
      {"store past the argument count", "push.d 3\nconv.d.v\npop.v.v argument.argument5\n"
                                        "push.v argument.argument5\nret.v\n", true},
      {"argument without index read and stored", "push.v argument.argument\npush.v argument.argument\n"
                                                 "add.v.v\npop.v.v argument.argument\n"
                                                 "push.v argument.argument0\nret.v\n", false},
      {"element stored into an argument", "push.d 5\nconv.d.v\npushint.e 1\n"
                                          "pop.v.v argument.argument0[]\npushint.e 1\n"
                                          "push.v argument.argument0[]\nret.v\n", false},
      {"element in range",
       "push.d 7\npushint.e 1\npop.v.d local.a[]\npushint.e 1\npush.v local.a[]\nret.v\n", false},
      {"element at a truncated index",
       "push.d 7\npushint.e 1\npop.v.d local.a[]\npush.d 1.9\npop.v.d local.i\n"
       "pushlocal.v local.i\nconv.v.i\npush.v local.a[]\nret.v\n", false},
      {"element past the end",
       "push.d 7\npushint.e 1\npop.v.d local.a[]\npushint.e 5\npush.v local.a[]\nret.v\n", true},
      {"element at a negative index",
       "push.d 7\npushint.e 1\npop.v.d local.a[]\npushint.e -1\npush.v local.a[]\nret.v\n", true},
      {"element grown over",
       "push.d 7\npushint.e 2\npop.v.d local.a[]\npushint.e 0\npush.v local.a[]\nret.v\n", false},
      {"string element",
       "push.s \"el\"\npushint.e 0\npop.v.s local.a[]\npushint.e 0\npush.v local.a[]\nret.v\n", false},
      {"element stored over a real element",
       "push.d 7\npushint.e 1\npop.v.d local.a[]\npush.d 9\nconv.d.v\npushint.e 0\n"
       "pop.v.v local.a[]\npushint.e 0\npush.v local.a[]\nret.v\n", false},
      {"elements appended with room and past it",
       "push.d 7\npushint.e 0\npop.v.d local.a[]\npush.d 1\nconv.d.v\npushint.e 1\npop.v.v local.a[]\n"
       "push.d 2\nconv.d.v\npushint.e 2\npop.v.v local.a[]\npush.d 3\nconv.d.v\npushint.e 3\n"
       "pop.v.v local.a[]\npush.d 4\nconv.d.v\npushint.e 4\npop.v.v local.a[]\n"
       "pushint.e 4\npush.v local.a[]\npushint.e 1\npush.v local.a[]\nadd.v.v\nret.v\n", false},
      {"element stored past the length",
       "push.d 7\npushint.e 0\npop.v.d local.a[]\npush.d 5\nconv.d.v\npushint.e 3\n"
       "pop.v.v local.a[]\npushint.e 2\npush.v local.a[]\nret.v\n", false},
      {"element stored at a negative index",
       "push.d 7\npushint.e 0\npop.v.d local.a[]\npush.d 5\nconv.d.v\npushint.e -1\n"
       "pop.v.v local.a[]\npushint.e 0\npush.v local.a[]\nret.v\n", true},
      {"string stored into an element, then a real over it",
       "push.d 7\npushint.e 0\npop.v.d local.a[]\npush.s \"el\"\nconv.s.v\npushint.e 0\n"
       "pop.v.v local.a[]\npushint.e 0\npush.v local.a[]\npop.v.v local.t\npush.d 2\nconv.d.v\n"
       "pushint.e 0\npop.v.v local.a[]\npushlocal.v local.t\nret.v\n", false},
      {"element stored into a real local",
       "push.d 7\npop.v.d local.a\npush.d 5\nconv.d.v\npushint.e 1\npop.v.v local.a[]\n"
       "pushint.e 1\npush.v local.a[]\nret.v\n", false},
      {"element stored into an unset local",
       "push.d 5\nconv.d.v\npushint.e 0\npop.v.v local.a[]\npushint.e 0\npush.v local.a[]\nret.v\n",
       false},
      {"index of a non-array", "push.d 7\npop.v.d local.a\npushint.e 0\npush.v local.a[]\nret.v\n", true},
      {"conv of NaN", "push.d 0\npush.d 0\ndiv.d.d\npop.v.d local.n\npushlocal.v local.n\n"
                      "conv.v.i\nconv.i.v\nret.v\n", false},
      {"conv of a string item", "push.s \"abc\"\nconv.s.v\npop.v.v local.t\npushlocal.v local.t\nret.v\n",
       false},
      {"conv of text", "push.s \"12\"\npop.v.s local.n\npushlocal.v local.n\nconv.v.i\nconv.i.v\nret.v\n",
       false},
      {"struct over real local, then over itself and a struct",
       "push.d 1\npop.v.d local.p\ncall.i @@NewObject@@ 0\npop.v.v local.p\npushlocal.v local.p\n"
       "pop.v.v local.p\ncall.i @@NewObject@@ 0\npop.v.v local.p\npushlocal.v local.p\nret.v\n", false},
      {"struct member stored and read through the stack",
       "call.i @@NewObject@@ 0\npop.v.v local.p\npush.d 1\nconv.d.v\npushlocal.v local.p\n"
       "pop.v.v stacktop.m\npush.d 2\nconv.d.v\npushlocal.v local.p\npop.v.v stacktop.m\n"
       "pushlocal.v local.p\npush.v stacktop.m\npushlocal.v local.p\npush.v stacktop.m\nadd.v.v\n"
       "ret.v\n", false},
      {"struct member missing", "call.i @@NewObject@@ 0\npop.v.v local.p\npushlocal.v local.p\n"
                                "push.v stacktop.m\nret.v\n", true},
      {"string member over a real one",
       "call.i @@NewObject@@ 0\npop.v.v local.p\npush.d 1\nconv.d.v\npushlocal.v local.p\n"
       "pop.v.v stacktop.m\npush.s \"s\"\nconv.s.v\npushlocal.v local.p\npop.v.v stacktop.m\n"
       "pushlocal.v local.p\npush.v stacktop.m\nret.v\n", false},
      {"member of a number target", "pushint.e 5\nconv.i.v\npush.v stacktop.m\nret.v\n", true},
      {"member of an undefined target", "push.v argument.argument5\npush.v stacktop.m\nret.v\n", true},
      {"store into an undefined target", "push.d 1\nconv.d.v\npush.v argument.argument5\n"
                                         "pop.v.v stacktop.m\npushint.e 0\nconv.i.v\nret.v\n", true},
      {"real over struct local",
       "call.i @@NewObject@@ 0\npop.v.v local.p\npush.d 2\nconv.d.v\npop.v.v local.p\n"
       "pushlocal.v local.p\nret.v\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(c.text, {2.5}, "text");
    EXPECT_EQ(o.threw, c.throws) << o.error;
  }
  // A few answers pinned, not only compared.
  EXPECT_EQ(AsDouble(Both("push.v argument.argument0\nret.v\n", {2.5})), 2.5);
  EXPECT_EQ(AsDouble(Both("push.v argument.argument0\ndup.v 0\nadd.v.v\nret.v\n", {2.5})), 5.0);
  EXPECT_EQ(Both("push.v argument.argument1\ndup.v 0\nadd.v.v\nret.v\n", {2.5}, "ab").text, "abab");
  const Outcome sum = Both("push.v argument.argument0\npushint.e 2\nsub.i.v\nret.v\n", {2.5});
  EXPECT_EQ(AsDouble(sum), 0.5);
  EXPECT_EQ(sum.flags, kFlagWritable);
  EXPECT_EQ(Both("push.v argument.argument1\nret.v\n", {2.5}, "text").text, "text");
  EXPECT_EQ(Both("push.v argument.argument1\nret.v\n", {2.5}).kind, kKindUndefined);
  // Argument stores: the value lands in the call's argument area.
  EXPECT_EQ(AsDouble(Both("push.d 7\nconv.d.v\npop.v.v argument.argument0\n"
                          "push.v argument.argument0\nret.v\n", {2.5})), 7.0);
  // A whole number stored into an argument reads back as the real it became.
  const Outcome stored = Both("push.i 3\nconv.i.v\npop.v.v argument.argument0\n"
                              "push.v argument.argument0\nret.v\n", {2.5});
  EXPECT_EQ(stored.kind, kKindReal);
  EXPECT_EQ(AsDouble(stored), 3.0);
  EXPECT_EQ(AsDouble(Both("top:\npush.v argument.argument0\npushint.e 0\nset.i.v gt\nbf done\n"
                          "push.v argument.argument0\npushint.e 1\nsub.i.v\n"
                          "pop.v.v argument.argument0\nb top\ndone:\npush.v argument.argument0\n"
                          "ret.v\n", {4.5})), -0.5);
  EXPECT_EQ(AsDouble(Both("push.v argument.argument\npush.v argument.argument\nadd.v.v\n"
                          "pop.v.v argument.argument\npush.v argument.argument0\nret.v\n", {2.5})), 5.0);
  EXPECT_EQ(Both("push.s \"s\"\nconv.s.v\npop.v.v argument.argument0\npush.v argument.argument0\n"
                 "ret.v\n", {2.5}).text, "s");
  EXPECT_EQ(Both("push.d 3\nconv.d.v\npop.v.v argument.argument5\nret.v\n", {2.5}).error,
            "Pop :: Execution Error - Variable set failed argument5 - read only variable?");
  const Outcome nan = Both("push.d 0\npush.d 0\ndiv.d.d\npop.v.d local.n\npushlocal.v local.n\n"
                           "conv.v.i\nconv.i.v\nret.v\n");
  EXPECT_EQ(AsDouble(nan), -2147483648.0);
  EXPECT_EQ(Both("call.i @@NewObject@@ 0\npop.v.v local.p\npushlocal.v local.p\nret.v\n").kind,
            kKindObject);
  for (const Case& c : cases) {
    if (std::string(c.name) == "struct member stored and read through the stack") {
      EXPECT_EQ(AsDouble(Both(c.text)), 4.0);
    }
  }
}

// A local holding an array or a string pushed and dropped again takes and gives back exactly one
// reference per copy, through the decoded handlers as through the general ones, and the copy
// still reads as the same array or text.
TEST_F(FastPathsTest, PushingAnArrayOrTextLocalCountsItsReferences) {
  test::AsmCode code;
  ASSERT_TRUE(code.Load("push.v argument.argument0\npop.v.v local.a\npushlocal.v local.a\n"
                        "pushlocal.v local.a\npopz.v\npop.v.v local.b\npushlocal.v local.b\nret.v\n",
                        8, 1))
      << code.error();
  for (bool general : {false, true}) {
    SCOPED_TRACE(general ? "general" : "decoded");
    RefDynamicArrayOfRValue* array = ArrayCreate();
    ASSERT_TRUE(array->Resize(2));
    RValue held{};
    held.kind = kKindArray;
    held.pArray = array;
    RValue text{};
    text.kind = kKindString;
    text.pRefString = RefString_Create("abc", 3);
    for (RValue* argument : {&held, &text}) {
      RValue result;
      RValue_SetUndefined(&result);
      g_VMDebuggerConnected = general;
      VM_RunCode(code.code(), nullptr, nullptr, &result, nullptr, 1, argument);
      g_VMDebuggerConnected = false;
      ASSERT_EQ(result.Kind(), argument->Kind());
      if (argument == &held) {
        EXPECT_EQ(result.pArray, array);
        EXPECT_EQ(array->refs, 2);  // the argument and the result; the locals let go
      } else {
        EXPECT_EQ(result.pRefString, text.pRefString);
        EXPECT_EQ(text.pRefString->refs, 2);
      }
      RValue_Free(&result);
    }
    RValue_Free(&held);
    RValue_Free(&text);
  }
}

// An element store into an array that copy-on-write must copy first leaves the shared array as
// it was, through the decoded handlers as through the general ones.
TEST_F(FastPathsTest, AnElementStoreIntoASharedArrayCopiesItFirst) {
  test::AsmCode code;
  ASSERT_TRUE(code.Load("push.v argument.argument0\npop.v.v local.a\npush.d 5\nconv.d.v\n"
                        "pushint.e 1\npop.v.v local.a[]\npushlocal.v local.a\nret.v\n",
                        8, 1))
      << code.error();
  const bool savedOption = g_ArrayCopyOnWrite;
  g_ArrayCopyOnWrite = true;
  for (const bool general : {false, true}) {
    SCOPED_TRACE(general ? "general" : "decoded");
    RefDynamicArrayOfRValue* array = ArrayCreate();
    ASSERT_TRUE(array->Resize(4));
    array->owner = 777;  // taken by some other scope
    RValue shared{};
    shared.kind = kKindArray;
    shared.pArray = array;
    RValue argument = shared;
    RValue_CopyRef(&argument, &shared);  // two holders
    RValue result;
    RValue_SetUndefined(&result);
    g_VMDebuggerConnected = general;
    VM_RunCode(code.code(), nullptr, nullptr, &result, nullptr, 1, &argument);
    g_VMDebuggerConnected = false;
    ASSERT_EQ(result.Kind(), kKindArray);
    EXPECT_NE(result.pArray, array);
    EXPECT_EQ(result.pArray->items[1].val, 5.0);
    EXPECT_EQ(array->items[1].val, 0.0);
    EXPECT_EQ(array->length, 4);
    RValue_Free(&result);
    RValue_Free(&argument);
    RValue_Free(&shared);
  }
  g_ArrayCopyOnWrite = savedOption;
}

// Operand pushes, an operation and its consumer done as one register step, with every way out of
// the fast case: operands that are not reals, an index out of range, a destination holding a
// string, a jump into the middle of a step; nested expressions whose outer operand waits
// unpushed while inner steps run, and whose outer step then falls back.
TEST_F(FastPathsTest, RegisterStepsMatchTheGeneralHandlers) {
  // a = [1.5, 2.5], s = 10, i = <index>, t = "text"
  const auto setUp = [](const char* index) {
    return std::string("push.d 1.5\npushint.e 0\npop.v.d local.a[]\npush.d 2.5\npushint.e 1\n"
                       "pop.v.d local.a[]\npush.d 10\npop.v.d local.s\npush.s \"text\"\n"
                       "pop.v.s local.t\n") +
           index + "\n";
  };
  const std::string sum =
      "pushlocal.v local.s\npushlocal.v local.i\nconv.v.i\npush.v local.a[]\nadd.v.v\n"
      "pop.v.v local.s\npushlocal.v local.s\nret.v\n";
  const std::string int32Seven = "push.d 7\nconv.d.v\ncall.i int32_of 1\npop.v.v local.i";
  // s = <first> + i*0.25 + 1.5*(i%3) - i/8, the first operand waiting below three inner steps.
  const auto nestedSum = [](const char* first) {
    return std::string("pushlocal.v local.") + first +
           "\npushlocal.v local.i\npush.d 0.25\nconv.d.v\nmul.v.v\npush.d 1.5\n"
           "pushlocal.v local.i\npush.i 3\nconv.i.v\nmod.v.v\nmul.v.d\nadd.v.v\n"
           "pushlocal.v local.i\npush.d 8\nconv.d.v\ndiv.v.v\nsub.v.v\nadd.v.v\npop.v.v local.s\n"
           "pushlocal.v local.s\nret.v\n";
  };
  struct Case {
    const char* name;
    std::string text;
    bool throws;
    double expected;  // checked when it does not throw and the result is a real
  };
  const Case cases[] = {
      {"element sum", setUp("push.d 1\npop.v.d local.i") + sum, false, 12.5},
      {"element sum, truncated index", setUp("push.d 1.9\npop.v.d local.i") + sum, false, 12.5},
      {"element sum, index past the end", setUp("push.d 2\npop.v.d local.i") + sum, true, 0},
      {"element sum, index just above -1", setUp("push.d -0.5\npop.v.d local.i") + sum, false,
       11.5},
      {"element sum, index -1", setUp("push.d -1\npop.v.d local.i") + sum, true, 0},
      {"element sum, index 2^31", setUp("push.d 2147483648\npop.v.d local.i") + sum, true, 0},
      {"element sum, index 2^32", setUp("push.d 4294967296\npop.v.d local.i") + sum, true, 0},
      {"element sum, NaN index",
       setUp("push.d 0\npush.d 0\ndiv.d.d\npop.v.d local.i") + sum, true, 0},
      {"element sum, string element",
       setUp("push.s \"7\"\npushint.e 1\npop.v.s local.a[]\npush.d 1\npop.v.d local.i") + sum,
       false, 17},
      {"element sum into a string local",
       setUp("push.d 0\npop.v.d local.i") +
           "pushlocal.v local.s\npushlocal.v local.i\nconv.v.i\npush.v local.a[]\nadd.v.v\n"
           "pop.v.v local.t\npushlocal.v local.t\nret.v\n",
       false, 11.5},
      {"local plus constant into itself",
       setUp("push.d 0\npop.v.d local.i") +
           "pushlocal.v local.s\npushint.e 1\nadd.i.v\npop.v.v local.s\npushlocal.v local.s\nret.v\n",
       false, 11},
      {"string local minus constant",
       setUp("push.d 0\npop.v.d local.i") +
           "pushlocal.v local.t\npush.d 1\nsub.d.v\npop.v.v local.s\npushlocal.v local.s\nret.v\n",
       true, 0},
      {"argument times local",
       setUp("push.d 0\npop.v.d local.i") +
           "push.v argument.argument0\npushlocal.v local.s\nmul.v.v\nret.v\n",
       false, 25},
      {"text argument plus constant",
       setUp("push.d 0\npop.v.d local.i") + "push.v argument.argument1\npushint.e 1\nadd.i.v\nret.v\n",
       true, 0},
      {"jump into a run",
       setUp("push.d 0\npop.v.d local.i") +
           "pushlocal.v local.s\nb middle\nagain:\npushlocal.v local.s\nmiddle:\npushint.e 1\n"
           "add.i.v\nret.v\n",
       false, 11},
      {"counting loop",
       setUp("push.d 0\npop.v.d local.i") +
           "loop:\npushlocal.v local.i\npush.i 1000\nset.i.v lt\nbf done\npushlocal.v local.s\n"
           "pushlocal.v local.i\nadd.v.v\npop.v.v local.s\npushlocal.v local.i\npushint.e 1\n"
           "add.i.v\npop.v.v local.i\nb loop\ndone:\npushlocal.v local.s\nret.v\n",
       false, 10 + 999 * 1000 / 2},
      // The comparison's run starts from the loop on every pass and is followed by an ordinary
      // instruction; its branches count past 4,096.
      {"comparison entered by an ordinary jump",
       setUp("push.d 0\npop.v.d local.i") +
           "loop:\npushlocal.v local.i\npush.i 5000\nset.i.v lt\nbf done\npush.d 1\n"
           "pop.v.d local.t\npushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\npush.d 2\n"
           "pop.v.d local.t\nb loop\ndone:\npushlocal.v local.i\nret.v\n",
       false, 5000},
      // The loop's runs follow one another inside one handler call; here the middle one fails
      // its fast case on every pass (an int64 sum) and the general handlers take over there.
      {"nested expression over reals",
       setUp("push.d 7\npop.v.d local.i") + nestedSum("s"), false, 12.375},
      {"nested expression over int32 values",
       setUp(int32Seven.c_str()) + nestedSum("s"), false, 12.375},
      {"nested expression whose waiting operand is a string", setUp("push.d 7\npop.v.d local.i") +
       nestedSum("t"), true, 0},
      {"nested expression over an int64", setUp("push.l 7\npop.v.l local.i") + nestedSum("s"),
       false, 12.375},
      {"int32 division by zero inside an expression",
       setUp(int32Seven.c_str()) +
           "pushlocal.v local.s\npushlocal.v local.i\npushint.e 0\ndiv.i.v\nadd.v.v\nret.v\n",
       true, 0},
      {"int32 division by zero, divisor an int32 value",
       setUp(int32Seven.c_str()) +
           "pushlocal.v local.s\npushlocal.v local.i\npushlocal.v local.i\ndiv.v.v\npushlocal.v local.i\n"
           "pushint.e 7\nsub.i.v\ndiv.v.v\nadd.v.v\nret.v\n",
       true, 0},
      {"real division by zero inside an expression",
       setUp("push.d 7\npop.v.d local.i") +
           "pushlocal.v local.s\npushlocal.v local.i\npushint.e 0\ndiv.i.v\nadd.v.v\nret.v\n",
       false, 1.0 / 0.0},
      {"int32 modulo by zero inside an expression",
       setUp(int32Seven.c_str()) +
           "pushlocal.v local.s\npushlocal.v local.i\npushint.e 0\nmod.i.v\nsub.v.v\nret.v\n",
       true, 0},
      {"bits of an int32 and of a real",
       setUp(int32Seven.c_str()) +
           "pushlocal.v local.i\npush.i 3\nand.i.v\npushlocal.v local.i\npushint.e 1\nshl.i.v\n"
           "xor.v.v\npushlocal.v local.s\npush.i 2\nshr.i.v\nor.v.v\nret.v\n",
       false, 15},
      {"a store into the local a waiting operand reads",
       setUp("push.d 1\npop.v.d local.i") +
           "pushlocal.v local.s\npushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.s\n"
           "pushlocal.v local.s\nadd.v.v\nret.v\n",
       false, 12},
      {"a waiting argument below a failing step",
       setUp("push.d 0\npop.v.d local.i") +
           "push.v argument.argument0\npushlocal.v local.t\npush.d 1\nsub.d.v\nadd.v.v\nret.v\n",
       true, 0},
      {"a text made an index", setUp("push.d 0\npop.v.d local.i") +
       "pushlocal.v local.t\nconv.v.i\npush.v local.a[]\nret.v\n", true, 0},
      {"comparisons of int32 and real values",
       setUp("pushint.e 3\npop.v.i local.i") +
           "pushlocal.v local.i\npush.d 3.0000001\nset.d.v eq\nbf no\npushlocal.v local.i\n"
           "pushlocal.v local.s\nset.v.v gt\nbt no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 2\n"
           "conv.d.v\nret.v\n",
       false, 1},
      // Element indices made by arithmetic: a real value on the stack truncated by conv.v.i, and
      // an int32 item; in range, past the end, and a store through each.
      {"element at a computed real index",
       setUp("push.d 3\npop.v.d local.i") +
           "pushlocal.v local.s\npushlocal.v local.i\npush.d 2.5\nconv.d.v\nsub.v.v\nconv.v.i\n"
           "push.v local.a[]\nadd.v.v\nret.v\n",
       false, 11.5},
      {"element at a computed real index past the end",
       setUp("push.d 3\npop.v.d local.i") +
           "pushlocal.v local.i\npush.d 1\nconv.d.v\nsub.v.v\nconv.v.i\npush.v local.a[]\nret.v\n",
       true, 0},
      {"element at an int32 sum, stored through a real index",
       setUp("push.d 3\npop.v.d local.i") +
           "push.i 0\npush.i 0\nadd.i.i\npush.v local.a[]\npushlocal.v local.i\npush.d 2\nconv.d.v\n"
           "sub.v.v\nconv.v.i\npop.v.v local.a[]\npush.i 0\npush.i 1\nadd.i.i\npush.v local.a[]\n"
           "ret.v\n",
       false, 1.5},
      // dup.v of a local pushed just before it: both copies wait and read the local in place;
      // a failing step that owns the copy makes it again by pushing the local.
      {"square of a local by dup",
       setUp("push.d 3\npop.v.d local.i") +
           "pushlocal.v local.i\ndup.v 0\nmul.v.v\npushlocal.v local.s\nadd.v.v\nret.v\n",
       false, 19},
      {"dup of a local whose copy waits below a failing step",
       setUp("push.d 3\npop.v.d local.i") +
           "pushlocal.v local.i\ndup.v 0\npushlocal.v local.t\npush.d 1\nsub.d.v\nadd.v.v\nadd.v.v\n"
           "ret.v\n",
       true, 0},
      {"square of a text local by dup",
       setUp("push.d 3\npop.v.d local.i") +
           "pushlocal.v local.t\ndup.v 0\nmul.v.v\nret.v\n",
       true, 0},
      {"square of an int64 local by dup", setUp("push.l 7\npop.v.l local.i") +
       "pushlocal.v local.i\ndup.v 0\nmul.v.v\nret.v\n", false, 49},
      {"dup of a local whose copy waits below a step the general handlers finish",
       setUp("push.d 3\npop.v.d local.i") +
           "push.l 5\npop.v.l local.k\npushlocal.v local.i\ndup.v 0\npushlocal.v local.k\npushint.e 1\n"
           "sub.i.v\nadd.v.v\nadd.v.v\nret.v\n",
       false, 10},
      {"dup of a text local added to itself",
       setUp("push.d 3\npop.v.d local.i") +
           "pushlocal.v local.t\ndup.v 0\nadd.v.v\npop.v.v local.t\npushlocal.v local.i\nret.v\n",
       false, 3},
      {"dup of a local, the copy into an element and the local into a sum",
       setUp("push.d 1\npop.v.d local.i") +
           "pushlocal.v local.i\ndup.v 0\nconv.v.i\npush.v local.a[]\nadd.v.v\nret.v\n",
       false, 3.5},
      // Reals into the bitwise operations, the modulo and an index: truncations, negative
      // operands and saturation.
      {"bits, modulo and an index of awkward reals",
       setUp("push.d -7.9\npop.v.d local.i") +
           "pushlocal.v local.i\npush.d 3.5\nand.d.v\npushlocal.v local.i\npush.i 4\nor.i.v\n"
           "xor.v.v\npushlocal.v local.i\npush.d 2.5\nmod.d.v\nadd.v.v\npush.d 1e12\nconv.d.v\n"
           "conv.v.i\nconv.i.v\nadd.v.v\nret.v\n",
       false, ((-7 & 3) ^ (-7 | 4)) + std::fmod(-7.9, 2.5) + static_cast<double>(INT32_MIN)},
      // Pushes no step reads and stores of values an ordinary instruction made: numbers, a
      // text over a number, a number over a text, an unset argument.
      {"stores and pushes around a built-in",
       setUp("push.d 3\npop.v.d local.i") +
           "pushlocal.v local.i\ncall.i int32_of 1\npop.v.v local.s\npushlocal.v local.s\nret.v\n",
       false, 0},
      {"a text stored over a number and back",
       setUp("push.d 3\npop.v.d local.i") +
           "push.v argument.argument1\npop.v.v local.s\npushlocal.v local.i\ncall.i int32_of 1\n"
           "pop.v.v local.s\npushlocal.v local.t\npop.v.v local.i\npushlocal.v local.i\nret.v\n",
       false, 0},
      // Constants converted just after their push and handed to ordinary instructions.
      {"converted constants handed to calls",
       setUp("push.d 0\npop.v.d local.i") +
           "pushint.e 9\nconv.i.v\ncall.i int32_of 1\npush.i 4\nconv.i.d\nconv.d.v\n"
           "call.i int32_of 1\nadd.v.v\npush.d 0.5\nconv.d.v\npop.v.v local.s\npushlocal.v local.s\n"
           "add.v.v\nret.v\n",
       false, 13.5},
      // A local updated in place (x = x op y): reals keep their cell, anything else takes the
      // general handlers; the right operand from a local, a constant, an argument or the stack.
      {"locals updated in place",
       setUp("push.d 3\npop.v.d local.i") +
           "pushlocal.v local.s\npushlocal.v local.i\nmul.v.v\npop.v.v local.s\npushlocal.v local.s\n"
           "pushint.e 4\nsub.i.v\npop.v.v local.s\npushlocal.v local.s\npush.v argument.argument0\n"
           "div.v.v\npop.v.v local.s\npushlocal.v local.s\npushlocal.v local.i\npush.d 2\nconv.d.v\n"
           "mul.v.v\nadd.v.v\npop.v.v local.s\npushlocal.v local.s\nret.v\n",
       false, (10.0 * 3 - 4) / 2.5 + 6},
      {"an int32 local updated in place",
       setUp(int32Seven.c_str()) +
           "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\npushlocal.v local.i\n"
           "pushlocal.v local.i\nmul.v.v\npop.v.v local.i\npushlocal.v local.i\nret.v\n",
       false, 64},
      {"a text local updated in place", setUp("push.d 3\npop.v.d local.i") +
       "pushlocal.v local.t\npushint.e 1\nsub.i.v\npop.v.v local.t\npushlocal.v local.t\nret.v\n",
       true, 0},
      // A local that was never set waits below a step that succeeds and one that fails: its
      // push's error comes first, as one by one.
      {"an unset local waiting below an expression",
       setUp("push.d 3\npop.v.d local.i") +
           "pushlocal.v local.u\npushlocal.v local.i\npush.i 3\nmul.i.v\nadd.v.v\nret.v\n",
       true, 0},
      {"an unset local waiting below a failing step",
       setUp("push.d 3\npop.v.d local.i") +
           "pushlocal.v local.u\npushlocal.v local.t\npush.i 3\nmul.i.v\nadd.v.v\nret.v\n",
       true, 0},
      {"an argument that is not there pushed",
       setUp("push.d 3\npop.v.d local.i") + "push.v argument.argument5\nret.v\n", false, 0},
      // Element stores into a local array: in range from a local, a constant and a computed
      // value, past the end (the gap reads 0), a text over a number and a number over a text.
      {"element stores of every kind",
       setUp("push.d 1\npop.v.d local.i") +
           "pushlocal.v local.s\npushint.e 0\npop.v.v local.a[]\npush.d 0.5\nconv.d.v\npushint.e 1\n"
           "pop.v.v local.a[]\npushlocal.v local.i\npushint.e 3\nadd.i.v\npushlocal.v local.i\n"
           "pushint.e 2\nadd.i.v\nconv.v.i\npop.v.v local.a[]\npushlocal.v local.t\npushint.e 1\n"
           "pop.v.v local.a[]\npush.d 7\nconv.d.v\npushint.e 1\npop.v.v local.a[]\n"
           "pushint.e 0\npush.v local.a[]\npushint.e 1\npush.v local.a[]\nadd.v.v\npushint.e 2\n"
           "push.v local.a[]\nadd.v.v\npushint.e 3\npush.v local.a[]\nadd.v.v\nret.v\n",
       false, 10 + 7 + 0 + 4},
      {"element store at a negative index",
       setUp("push.d 1\npop.v.d local.i") +
           "pushlocal.v local.s\npushint.e -1\npop.v.v local.a[]\npushint.e 0\npush.v local.a[]\nret.v\n",
       true, 0},
      // Element stores at real indices made by conv.v.i: just above -1 (element 0), half past
      // the last item (appends at the length), 2^31 and NaN (the general error).
      {"element stores at awkward real indices",
       setUp("push.d -0.5\npop.v.d local.i") +
           "pushlocal.v local.s\npushlocal.v local.i\nconv.v.i\npop.v.v local.a[]\n"
           "pushlocal.v local.s\npush.d 2.5\nconv.d.v\nconv.v.i\npop.v.v local.a[]\n"
           "pushint.e 0\npush.v local.a[]\npushint.e 2\npush.v local.a[]\nadd.v.v\n"
           "pushint.e 1\npush.v local.a[]\nadd.v.v\nret.v\n",
       false, 10 + 10 + 2.5},
      {"element store at index 2^31",
       setUp("push.d 2147483648\npop.v.d local.i") +
           "pushlocal.v local.s\npushlocal.v local.i\nconv.v.i\npop.v.v local.a[]\n"
           "pushint.e 0\npush.v local.a[]\nret.v\n",
       true, 0},
      {"element store at a NaN index",
       setUp("push.d 0\npush.d 0\ndiv.d.d\npop.v.d local.i") +
           "pushlocal.v local.s\npushlocal.v local.i\nconv.v.i\npop.v.v local.a[]\n"
           "pushint.e 0\npush.v local.a[]\nret.v\n",
       true, 0},
      // Value-first element stores (pop.i.v): a[k] += s through dup.i of the index, a local's
      // value at a constant index, an append at the length, a store past it (the gap reads 0),
      // a text over a number, a negative index, and a value read from an unset local.
      {"value-first element stores",
       setUp("push.d 1\npop.v.d local.i") +
           "pushlocal.v local.i\nconv.v.i\ndup.i 0\npush.v local.a[]\npushlocal.v local.s\n"
           "add.v.v\npop.i.v local.a[]\npushint.e 0\npushlocal.v local.s\npop.i.v local.a[]\n"
           "pushint.e 2\npush.d 4\nconv.d.v\npop.i.v local.a[]\npushint.e 5\npush.d 8\n"
           "conv.d.v\npop.i.v local.a[]\npushint.e 0\npush.v local.a[]\npushint.e 1\n"
           "push.v local.a[]\nadd.v.v\npushint.e 2\npush.v local.a[]\nadd.v.v\npushint.e 3\n"
           "push.v local.a[]\nadd.v.v\npushint.e 5\npush.v local.a[]\nadd.v.v\nret.v\n",
       false, 10 + 12.5 + 4 + 0 + 8},
      {"value-first store of a text over a number",
       setUp("push.d 1\npop.v.d local.i") +
           "pushint.e 1\npushlocal.v local.t\npop.i.v local.a[]\npushint.e 1\n"
           "push.v local.a[]\npushint.e 0\npush.v local.a[]\nadd.v.v\nret.v\n",
       true, 0},
      {"value-first store at a negative index",
       setUp("push.d 1\npop.v.d local.i") +
           "pushint.e -1\npushlocal.v local.s\npop.i.v local.a[]\npushint.e 0\n"
           "push.v local.a[]\nret.v\n",
       true, 0},
      {"value-first store of an unset local",
       setUp("push.d 1\npop.v.d local.i") +
           "pushint.e 0\npushlocal.v local.u\npop.i.v local.a[]\npushint.e 0\n"
           "push.v local.a[]\nret.v\n",
       true, 0},
      // A switch: the selector is duplicated for each comparison, then dropped.
      {"switch over a computed value",
       setUp("push.d 0\npop.v.d local.i") +
           "pushlocal.v local.s\npushint.e 7\nmod.i.v\ndup.v 0\npushint.e 2\nset.i.v eq\nbt two\n"
           "dup.v 0\npushint.e 3\nset.i.v eq\nbt three\npopz.v\npush.d 1\nconv.d.v\nret.v\n"
           "two:\npopz.v\npush.d 2\nconv.d.v\nret.v\nthree:\npopz.v\npush.d 3\nconv.d.v\nret.v\n",
       false, 3},
      {"switch over a text",
       setUp("push.d 0\npop.v.d local.i") +
           "pushlocal.v local.t\npush.s \"x\"\nconv.s.v\nadd.v.v\ndup.v 0\npushint.e 2\nset.i.v eq\n"
           "bt two\npopz.v\npush.d 1\nconv.d.v\nret.v\ntwo:\npopz.v\npush.d 2\nconv.d.v\nret.v\n",
       false, 1},
      // Each pass leaves one computed value on the stack: the stack grows past its first block
      // while the loop's steps run one after another.
      {"a loop whose steps leave values behind",
       setUp("push.d 0\npop.v.d local.i") +
           "loop:\npushlocal.v local.i\npush.i 3000\nset.i.v lt\nbf done\npushlocal.v local.i\n"
           "pushint.e 1\nadd.i.v\npushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\n"
           "b loop\ndone:\npushlocal.v local.i\nret.v\n",
       false, 3000},
      {"counting loop into an int64 sum",
       setUp("push.d 0\npop.v.d local.i") +
           "push.l 5\npop.v.l local.s\n"
           "loop:\npushlocal.v local.i\npush.i 100\nset.i.v lt\nbf done\npushlocal.v local.s\n"
           "pushlocal.v local.i\nadd.v.v\npop.v.v local.s\npushlocal.v local.i\npushint.e 1\n"
           "add.i.v\npop.v.v local.i\nb loop\ndone:\npushlocal.v local.s\nconv.v.d\nconv.d.v\nret.v\n",
       false, 5 + 99 * 100 / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(c.text, {2.5}, "text");
    EXPECT_EQ(o.threw, c.throws) << o.error;
    if (!c.throws && o.kind == kKindReal) {
      EXPECT_EQ(AsDouble(o), c.expected);
    }
  }
}

// Counted loops ("while (i < n) { x = y op z; i = i + c }") whose runs go round inside one
// handler call: every pass matches the general handlers, including the branch count over more
// than 4,096 branches, and every way out of the fast case mid-loop hands over to the general
// handlers at the right place, after which the loop is taken up again.
TEST_F(FastPathsTest, CountedLoopsMatchTheGeneralHandlers) {
  // a[k] = k for k < 20; n = 20; s = 0; i = 0
  const std::string setUp =
      "pushint.e 0\npop.v.i local.i\nfill:\npushlocal.v local.i\npush.i 20\nset.i.v lt\n"
      "bf filled\npushlocal.v local.i\npushlocal.v local.i\nconv.v.i\npop.v.v local.a[]\n"
      "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb fill\nfilled:\n"
      "push.d 20\npop.v.d local.n\npush.d 0\npop.v.d local.s\npushint.e 0\npop.v.i local.i\n";
  const std::string elementSum =
      "pushlocal.v local.s\npushlocal.v local.i\nconv.v.i\npush.v local.a[]\nadd.v.v\n"
      "pop.v.v local.s\n";
  const std::string plusOne = "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\n";
  // The set-up, 'before', then the loop: test, body, step (i = i + 1 when empty), closing jump;
  // returns 'result'.
  const auto loop = [&](const std::string& test, const std::string& body,
                        const std::string& step = "", const char* result = "s",
                        const std::string& before = "") {
    return setUp + before + "loop:\n" + test + body + (step.empty() ? plusOne : step) +
           "b loop\ndone:\npushlocal.v local." + result + "\nret.v\n";
  };
  const std::string below20 = "pushlocal.v local.i\npush.i 20\nset.i.v lt\nbf done\n";
  struct Case {
    const char* name;
    std::string text;
    bool throws;
    double expected;  // checked when it does not throw
  };
  const Case cases[] = {
      {"element sum", loop(below20, elementSum), false, 190},
      {"element sum, bound in a local",
       loop("pushlocal.v local.i\npushlocal.v local.n\nset.v.v lt\nbf done\n", elementSum), false,
       190},
      {"element sum, ended by bt",
       loop("pushlocal.v local.i\npush.i 20\nset.i.v ge\nbt done\n", elementSum), false, 190},
      {"element sum, bound within the epsilon of the counter",
       loop("pushlocal.v local.i\npush.d 19.000001\nset.d.v lt\nbf done\n", elementSum), false,
       171},
      {"element sum, running past the end",
       loop("pushlocal.v local.i\npush.i 25\nset.i.v lt\nbf done\n", elementSum), true, 0},
      {"element sum over a text element",
       loop(below20, elementSum, "", "s", "push.s \"7\"\npushint.e 7\npop.v.s local.a[]\n"), false,
       190},
      {"element sum into another local",
       loop(below20, "pushlocal.v local.n\npushlocal.v local.i\nconv.v.i\npush.v local.a[]\n"
                     "add.v.v\npop.v.v local.t\n", "", "t"),
       false, 39},
      {"local sum", loop(below20, "pushlocal.v local.s\npushlocal.v local.i\nadd.v.v\npop.v.v local.s\n"),
       false, 190},
      {"constant product into another local",
       loop(below20, "pushlocal.v local.i\npush.d 0.5\nmul.d.v\npop.v.v local.t\n", "", "t"), false,
       9.5},
      {"counting by halves",
       loop(below20, "pushlocal.v local.s\npushint.e 1\nadd.i.v\npop.v.v local.s\n",
            "pushlocal.v local.i\npush.d 0.5\nadd.d.v\npop.v.v local.i\n"),
       false, 40},
      {"an int64 counter", loop(below20, elementSum, "", "s", "push.l 0\npop.v.l local.i\n"), false,
       190},
      {"the bound turning into a NaN",
       loop("pushlocal.v local.i\npushlocal.v local.n\nset.v.v lt\nbf done\n",
            "pushlocal.v local.n\npushlocal.v local.z\nmul.v.v\npop.v.v local.n\n", "", "i",
            "push.d 0\npush.d 0\ndiv.d.d\npop.v.d local.z\n"),
       false, 1},
      {"a body storing over a string",
       loop(below20, "pushlocal.v local.s\npushlocal.v local.i\nadd.v.v\npop.v.v local.t\n", "", "t",
            "push.s \"x\"\npop.v.s local.t\n"),
       false, 19},
      // Latches: the counter's update and the loop's test run as one step.
      {"counting down, the counter on the comparison's right",
       loop("push.i 0\npushlocal.v local.i\nset.v.i lt\nbf done\n", elementSum,
            "pushlocal.v local.i\npushint.e 1\nsub.i.v\npop.v.v local.i\n", "s",
            "push.d 19\npop.v.d local.i\n"),
       false, 190},
      {"a doubling counter",
       loop(below20, "pushlocal.v local.s\npushlocal.v local.i\nadd.v.v\npop.v.v local.s\n",
            "pushlocal.v local.i\npushint.e 2\nmul.i.v\npop.v.v local.i\n", "s",
            "push.d 1\npop.v.d local.i\n"),
       false, 31},
      {"a halving counter above a local bound",
       loop("pushlocal.v local.i\npushlocal.v local.n\nset.v.v gt\nbf done\n",
            "pushlocal.v local.s\npushint.e 1\nadd.i.v\npop.v.v local.s\n",
            "pushlocal.v local.i\npush.d 2\ndiv.d.v\npop.v.v local.i\n", "s",
            "push.d 1000\npop.v.d local.i\npush.d 1\npop.v.d local.n\n"),
       false, 10},
      {"a counter the body makes a text",
       loop(below20, "push.s \"x\"\npop.v.s local.i\n"), true, 0},
      {"a bound the body makes a text",
       loop("pushlocal.v local.i\npushlocal.v local.n\nset.v.v lt\nbf done\n",
            "push.s \"x\"\npop.v.s local.n\n"),
       true, 0},
      {"a counter the body makes an int32",
       loop(below20, elementSum + "pushlocal.v local.i\npush.d 0\nadd.d.v\ncall.i int32_of 1\n"
                                  "pop.v.v local.i\n"),
       false, 190},
      {"the counter becoming a NaN",
       loop(below20, "pushlocal.v local.s\npushint.e 1\nadd.i.v\npop.v.v local.s\n",
            "pushlocal.v local.i\npushlocal.v local.z\nadd.v.v\npop.v.v local.i\n", "s",
            "push.d 0\npush.d 0\ndiv.d.d\npop.v.d local.z\n"),
       false, 1},
      {"a latch tested at the loop's foot (do-until)",
       setUp + "loop:\n" + elementSum + plusOne +
           "pushlocal.v local.i\npush.i 20\nset.i.v lt\nbt loop\npushlocal.v local.s\nret.v\n",
       false, 190},
      {"10,000 passes",
       setUp + "loop:\npushlocal.v local.i\npush.i 10000\nset.i.v lt\nbf done\npushlocal.v local.s\n"
               "pushlocal.v local.i\nadd.v.v\npop.v.v local.s\n" + plusOne +
           "b loop\ndone:\npushlocal.v local.s\nret.v\n",
       false, 49995000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(c.text, {2.5}, "text");
    EXPECT_EQ(o.threw, c.throws) << o.error;
    if (!c.throws) {
      EXPECT_EQ(o.kind, kKindReal);
      EXPECT_EQ(AsDouble(o), c.expected);
    }
  }
}

// A loop's latch (the update of its counter, the jump back and the comparison with its branch,
// run as one step) against the handlers, for every comparison, both operand orders, a bound that
// is a constant or a local, the bound and the counter near 2^31 and 2^53, within the epsilon, a
// NaN bound, a bound and a counter changed in the body, and an inner loop left by a jump and
// entered again. Each runs at most 40 passes (a guard leaves it), and the branches counted must
// be the handlers'.
TEST_F(FastPathsTest, LatchesOfEveryComparisonAndBoundMatchTheGeneralHandlers) {
  // i = argument0, n = argument1, s = 0, g = 0; loop: TEST; s = s + i; g = g + 1; leave when
  // g > 40; BODY; i = i + STEP; b loop; returns s * 1000 + g.
  const auto loop = [](const std::string& test, const std::string& step,
                       const std::string& body = "") {
    return "push.v argument.argument0\npop.v.v local.i\npush.v argument.argument1\n"
           "pop.v.v local.n\npush.d 0\npop.v.d local.s\npush.d 0\npop.v.d local.g\nloop:\n" +
           test +
           "pushlocal.v local.s\npushlocal.v local.i\nadd.v.v\npop.v.v local.s\n"
           "pushlocal.v local.g\npushint.e 1\nadd.i.v\npop.v.v local.g\n"
           "pushlocal.v local.g\npush.i 40\nset.i.v gt\nbt done\n" + body +
           "pushlocal.v local.i\n" + step + "pop.v.v local.i\nb loop\ndone:\n"
           "pushlocal.v local.s\npush.i 1000\nmul.i.v\npushlocal.v local.g\nadd.v.v\nret.v\n";
  };
  // The test of i against the bound (local n, or the constant 'constant' when it is not empty),
  // in either order, branching out on false or on the negated comparison's true.
  const auto test = [](const char* cmp, bool boundFirst, const std::string& constant,
                       bool byTrue = false) {
    const std::string bound =
        constant.empty() ? "pushlocal.v local.n\n" : "push.d " + constant + "\n";
    const std::string i = "pushlocal.v local.i\n";
    const std::string types = constant.empty() ? "v.v" : boundFirst ? "v.d" : "d.v";
    static const std::pair<const char*, const char*> kNegated[] = {
        {"lt", "ge"}, {"le", "gt"}, {"gt", "le"}, {"ge", "lt"}, {"eq", "ne"}, {"ne", "eq"}};
    const char* negated = cmp;
    for (const auto& [c, n] : kNegated) {
      if (std::string(c) == cmp) negated = n;
    }
    return (boundFirst ? bound + i : i + bound) + "set." + types + " " + (byTrue ? negated : cmp) +
           (byTrue ? "\nbt done\n" : "\nbf done\n");
  };
  const std::string up = "pushint.e 1\nadd.i.v\n";
  const std::string down = "pushint.e 1\nsub.i.v\n";
  const std::string half = "push.d 0.5\nadd.d.v\n";
  struct Case {
    std::string name;
    std::string text;
    std::vector<double> args;  // argument0 (the counter's start) and argument1 (the bound)
    bool throws = false;
  };
  std::vector<Case> cases;
  // Every comparison in both orders over a local and a constant bound; counting up or down so
  // that the loop ends, 'eq' from the bound itself.
  struct Shape {
    const char* cmp;
    bool boundFirst;
    bool countsUp;
  };
  const Shape shapes[] = {{"lt", false, true},  {"le", false, true},  {"gt", true, true},
                          {"ge", true, true},   {"ne", false, true},  {"ne", true, false},
                          {"gt", false, false}, {"ge", false, false}, {"lt", true, false},
                          {"le", true, false},  {"eq", false, true},  {"eq", true, false}};
  for (const Shape& sh : shapes) {
    const bool eq = std::string(sh.cmp) == "eq";
    for (const std::string& constant : {std::string(), std::string("12")}) {
      for (bool byTrue : {false, true}) {
        const std::string name = std::string(sh.cmp) + (sh.boundFirst ? ", bound first" : "") +
                                 (constant.empty() ? ", local bound" : ", constant bound") +
                                 (byTrue ? ", left by bt" : "");
        const double start = eq ? 12 : sh.countsUp ? 3 : 20;
        cases.push_back({name, loop(test(sh.cmp, sh.boundFirst, constant, byTrue),
                                    sh.countsUp ? up : down),
                         {start, 12}});
      }
    }
  }
  const std::string lt = test("lt", false, "");
  const std::string ge = test("ge", true, "");
  cases.push_back({"across 2^31", loop(lt, up), {2147483640.0, 2147483655.0}});
  cases.push_back({"down across -2^31", loop(test("gt", false, ""), down),
                   {-2147483640.0, -2147483655.0}});
  cases.push_back({"up to 2^53", loop(lt, up), {9007199254740985.0, 9007199254740992.0}});
  cases.push_back({"at 2^53 the counter stands still", loop(lt, up),
                   {9007199254740992.0, 9007199254740999.0}});
  cases.push_back({"halves against a bound within the epsilon", loop(lt, half), {0, 5.000001}});
  cases.push_back({"le against a bound within the epsilon", loop(test("le", false, ""), up),
                   {0, 4.999999}});
  cases.push_back({"eq within the epsilon", loop(test("eq", false, ""), up), {3.0000001, 3}});
  cases.push_back({"a NaN bound, lt", loop(lt, up), {0, std::nan("")}});
  cases.push_back({"a NaN bound, ne", loop(test("ne", false, ""), up), {0, std::nan("")}});
  cases.push_back({"a NaN bound first, ge", loop(ge, up), {0, std::nan("")}});
  cases.push_back({"an infinite bound", loop(lt, up), {0, HUGE_VAL}});
  cases.push_back({"a NaN counter", loop(lt, up), {std::nan(""), 5}});
  cases.push_back({"the bound lowered in the body",
                   loop(lt, up, "pushlocal.v local.n\npushint.e 1\nsub.i.v\npop.v.v local.n\n"),
                   {0, 20}});
  cases.push_back({"the bound made a text in the body",
                   loop(lt, up, "push.s \"x\"\npop.v.s local.n\n"), {0, 20}, true});
  cases.push_back({"the bound made an int32 in the body",
                   loop(lt, up, "pushlocal.v local.n\ncall.i int32_of 1\npop.v.v local.n\n"),
                   {0, 7.5}});
  cases.push_back({"the counter moved on in the body",
                   loop(lt, up, "pushlocal.v local.i\npush.d 2\nadd.d.v\npop.v.v local.i\n"),
                   {0, 20}});
  cases.push_back({"the counter made an int32 in the body",
                   loop(lt, up, "pushlocal.v local.i\ncall.i int32_of 1\npop.v.v local.i\n"),
                   {0, 20}});
  cases.push_back({"down by a fraction", loop(test("gt", false, ""), "push.d 0.1\nsub.d.v\n"),
                   {1, -0.35}});
  cases.push_back({"down by a negative fraction, so up",
                   loop(lt, "push.d -0.3\nsub.d.v\n"), {-1, 2}});
  // The counter stepped by another local d (j = j + i), which the body sets, changes or makes
  // something else than a real.
  const std::string byD = "pushlocal.v local.d\nadd.v.v\n";
  const auto setD = [](const std::string& value) { return value + "pop.v.v local.d\n"; };
  cases.push_back({"stepped by a local", loop(lt, byD, setD("push.d 1.5\nconv.d.v\n")), {0, 20}});
  cases.push_back({"stepped down by a local",
                   loop(test("gt", false, ""), "pushlocal.v local.d\nsub.v.v\n",
                        setD("push.d 3\nconv.d.v\n")),
                   {40, 2}});
  cases.push_back({"multiplied by a local", loop(lt, "pushlocal.v local.d\nmul.v.v\n",
                                                 setD("push.d 3\nconv.d.v\n")),
                   {1, 1000}});
  cases.push_back({"stepped by itself", loop(lt, "pushlocal.v local.i\nadd.v.v\n"), {1, 1000}});
  cases.push_back({"stepped by the bound", loop(lt, "pushlocal.v local.n\nadd.v.v\n"), {-50, 7}});
  cases.push_back({"stepped by a local that grows",
                   loop(lt, byD, setD("pushlocal.v local.g\n")), {0, 100}});
  cases.push_back({"stepped by a local made a text", loop(lt, byD, setD("push.s \"x\"\nconv.s.v\n")),
                   {0, 20}, true});
  cases.push_back({"stepped by a local made an int32",
                   loop(lt, byD, setD("push.d 2\nconv.d.v\ncall.i int32_of 1\n")), {0, 20}});
  cases.push_back({"stepped by a NaN local",
                   loop(lt, byD, setD("push.d 0\npush.d 0\ndiv.d.d\nconv.d.v\n")), {0, 20}});
  // for (k = 0; k < 3; k++) for (j = 0; j < n; j++) { if (j == 4) break; s = s + j }
  cases.push_back(
      {"an inner loop left by a jump and entered again",
       "push.v argument.argument1\npop.v.v local.n\npush.d 0\npop.v.d local.s\npushint.e 0\n"
       "pop.v.i local.k\nouter:\npushlocal.v local.k\npush.i 3\nset.i.v lt\nbf done\n"
       "pushint.e 0\npop.v.i local.j\ninner:\npushlocal.v local.j\npushlocal.v local.n\n"
       "set.v.v lt\nbf next\npushlocal.v local.j\npush.i 4\nset.i.v eq\nbt next\n"
       "pushlocal.v local.s\npushlocal.v local.j\nadd.v.v\npop.v.v local.s\n"
       "pushlocal.v local.j\npushint.e 1\nadd.i.v\npop.v.v local.j\nb inner\nnext:\n"
       "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb outer\ndone:\n"
       "pushlocal.v local.s\nret.v\n",
       {0, 10}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(c.text, c.args);
    EXPECT_EQ(o.threw, c.throws) << o.error;
    if (!c.throws) EXPECT_EQ(o.kind, kKindReal);
    EXPECT_GT(o.branches, 0u);
  }
  // A few worked out here: lt from 3 to 12 sums 3 .. 11 in 9 passes; gt with the bound first
  // (12 > i) the same; ne counting down from 20 sums 13 .. 20 in 8; eq runs once at 12.
  const auto result = [&](size_t n) { return AsDouble(Both(cases[n].text, cases[n].args)); };
  EXPECT_EQ(result(0), 63 * 1000 + 9);
  EXPECT_EQ(result(2 * 4), 63 * 1000 + 9);
  EXPECT_EQ(result(5 * 4), 132 * 1000 + 8);
  EXPECT_EQ(result(10 * 4 + 1), 12 * 1000 + 1);
}

// Code that no instruction ties to a locals object runs without one; reaching a local, taking
// the kind from the stack, or installing a try handler keeps it.
TEST_F(FastPathsTest, EntriesThatCannotUseLocalsAreFound) {
  struct Case {
    const char* name;
    const char* text;
    bool uses;
  };
  const Case cases[] = {
      {"arguments only", "push.v argument.argument0\npushint.e 1\nadd.i.v\nret.v\n", false},
      {"a local read", "pushlocal.v local.x\nret.v\n", true},
      {"a local store", "push.d 1\npop.v.d local.x\nexit.i\n", true},
      {"a local behind a branch", "pushint.e 1\nbt later\nexit.i\nlater:\npushlocal.v local.x\nret.v\n",
       true},
      {"a local never reached", "b done\npushlocal.v local.x\npopz.v\ndone:\nexit.i\n", false},
      {"a local after the return", "push.d 1\nret.v\npushlocal.v local.x\nret.v\n", false},
      {"the kind on the stack", "pushint.e -7\npush.v stack.x\nret.v\n", true},
      // The handler's local is reached by an exception only.
      {"a try handler", "pushint.e -1\nconv.i.v\npushint.e 36\nconv.i.v\ncall.i @@try_hook@@ 2\n"
                        "popz.v\nexit.i\npushlocal.v local.x\nret.v\n", true},
      {"no try handler", "pushint.e -1\nconv.i.v\npushint.e 36\nconv.i.v\ncall.i @@throw@@ 1\n"
                         "popz.v\nexit.i\npushlocal.v local.x\nret.v\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::AsmCode code;
    ASSERT_TRUE(code.Load(c.text, 8, 0)) << code.error();
    ASSERT_TRUE(VM_PreDecode(code.code()->code));
    EXPECT_EQ(VM_EntryUsesLocals(code.code()->code, code.code()->startOffset), c.uses);
  }
}

// A run without a locals object makes none; one that stores a local has its own.
TEST_F(FastPathsTest, CodeWithoutLocalsRunsWithoutALocalsObject) {
  struct Case {
    const char* text;
    bool hasLocals;
  };
  const Case cases[] = {
      {"call.i probe 0\npopz.v\npush.v argument.argument0\nret.v\n", false},
      {"push.v argument.argument0\npop.v.v local.x\ncall.i probe 0\npopz.v\n"
       "pushlocal.v local.x\nret.v\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::AsmCode code;
    ASSERT_TRUE(code.Load(c.text, 8, 1)) << code.error();
    RValue arg{};
    arg.val = 3;
    arg.kind = kKindReal;
    RValue result;
    RValue_SetUndefined(&result);
    g_probedLocals = reinterpret_cast<QBObjectBase*>(&g_probedLocals);  // neither answer
    VM_RunCode(code.code(), nullptr, nullptr, &result, nullptr, 1, &arg);
    EXPECT_EQ(result.val, 3);
    EXPECT_EQ(g_probedLocals != nullptr, c.hasLocals);
    EXPECT_NE(g_probedLocals, reinterpret_cast<QBObjectBase*>(&g_probedLocals));
  }
}

// Value stacks come from the pool filled with its fill byte, the first cell of a chunk and later
// ones alike (nested runs hold 40 cells at once, more than one chunk has), and every cell goes
// back when its run ends.
TEST_F(FastPathsTest, FreshStackBlocksReadAsFilled) {
  test::AsmCode code;
  ASSERT_TRUE(code.Load("push.v argument.argument0\ncall.i stack_fill 1\nret.v\n", 8, 1))
      << code.error();
  g_fillCode = code.code();
  const int32_t freeBefore = VMStackPool_CellsFree();
  for (double depth : {0.0, 39.0, 39.0}) {
    SCOPED_TRACE(depth);
    RValue result;
    RValue_SetUndefined(&result);
    RValue arg{};
    arg.val = depth;
    arg.kind = kKindReal;
    VM_RunCode(code.code(), nullptr, nullptr, &result, nullptr, 1, &arg);
    EXPECT_EQ(result.Kind(), kKindReal);
    EXPECT_EQ(result.val, 4096);
    EXPECT_EQ(VMStackPool_CellsInUse(), 0);
  }
  EXPECT_GE(VMStackPool_CellsFree(), freeBefore + 40);
  g_fillCode = nullptr;
}

// exit leaves a script frame with undefined as the call's result and the caller going on, the
// same through the decoded handlers and the debug loop: after a plain call, a value call, and
// with a locals object and a non-plain argument to release; exit of the outermost code stops it.
TEST_F(FastPathsTest, ExitLeavesAFrameAsTheGeneralHandlerDoes) {
  const std::string scripts =
      "plain:\n push.v argument.argument0\n pop.v.v global.g\n exit.i\n"
      "withlocal:\n push.v argument.argument0\n pop.v.v local.x\n pushlocal.v local.x\n"
      " pop.v.v global.g\n exit.i\n";
  struct Case {
    const char* name;
    std::string main;
    uint32_t kind;  // of the result
  };
  const std::string result = "ret.v\n";                           // the call's own result
  const std::string after = "popz.v\npush.v global.g\nret.v\n";  // the caller goes on
  const std::string call = "push.d 5\nconv.d.v\ncall.i plain 1\n";
  const std::string value = "push.d 5\nconv.d.v\npush.i -1\nconv.i.v\npush.i 100000\nconv.i.v\ncallv.v 1\n";
  const std::string locals =
      "push.s \"a\"\nconv.s.v\npush.i -1\nconv.i.v\npush.i 100001\nconv.i.v\ncallv.v 1\n";
  const Case cases[] = {
      {"call", call + result, kKindUndefined},
      {"call, then on", call + after, kKindReal},
      {"value call", value + result, kKindUndefined},
      {"value call, then on", value + after, kKindReal},
      {"locals and a string", locals + result, kKindUndefined},
      {"locals and a string, then on", locals + after, kKindString},
      {"outermost", "push.d 5\nconv.d.v\npop.v.v global.g\nexit.i\npush.d 1\nconv.d.v\nret.v\n",
       kKindUndefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome results[2];
    for (int general = 0; general < 2; ++general) {
      test::ScriptGame game;
      ASSERT_TRUE(game.Load({{"plain", "plain", 1}, {"withlocal", "withlocal", 1}},
                            c.main + scripts))
          << game.error();
      ASSERT_EQ(game.Id("plain"), 100000);
      ASSERT_EQ(game.Id("withlocal"), 100001);
      g_VMDebuggerConnected = general != 0;
      test::RunOutcome o = test::RunCode(game.main());
      g_VMDebuggerConnected = false;
      results[general].threw = o.threw;
      if (o.threw) results[general].error = test::ErrorMessage(o.thrown);
      results[general].kind = o.value.Kind();
      if (o.value.Kind() == kKindString) results[general].text = o.value.pRefString->text;
    }
    EXPECT_FALSE(results[0].threw) << results[0].error;
    EXPECT_EQ(results[0].threw, results[1].threw);
    EXPECT_EQ(results[0].error, results[1].error);
    EXPECT_EQ(results[0].kind, results[1].kind);
    EXPECT_EQ(results[0].text, results[1].text);
    EXPECT_EQ(results[0].kind, c.kind);
  }
}

// A value call (callv of a script number) of code that never reaches a locals object runs it
// without one once the code is decoded, as a direct call does; code that uses locals still gets
// its own object, and both see their argument.
TEST_F(FastPathsTest, ValueCallsMakeALocalsObjectOnlyForCodeThatUsesOne) {
  struct Case {
    const char* id;
    bool hasLocals;
    double expected;
  };
  const Case cases[] = {{"100001", false, 5}, {"100000", true, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string call = std::string("push.d 5\nconv.d.v\npush.i -1\nconv.i.v\npush.i ") + c.id +
                             "\nconv.i.v\ncallv.v 1\n";
    const std::string text =
        call + "popz.v\n" + call + "ret.v\n" +
        "withlocal:\n push.v argument.argument0\n pop.v.v local.x\n call.i probe 0\n popz.v\n"
        " pushlocal.v local.x\n pushint.e 1\n add.i.v\n ret.v\n"
        "plain:\n call.i probe 0\n popz.v\n push.v argument.argument0\n pushint.e 0\n add.i.v\n"
        " ret.v\n";
    test::ScriptGame game;
    ASSERT_TRUE(game.Load({{"withlocal", "withlocal", 1}, {"plain", "plain", 1}}, text))
        << game.error();
    ASSERT_EQ(game.Id("withlocal"), 100000);
    ASSERT_EQ(game.Id("plain"), 100001);
    g_probedLocals = reinterpret_cast<QBObjectBase*>(&g_probedLocals);  // neither answer
    test::RunOutcome o = test::RunCode(game.main());
    ASSERT_FALSE(o.threw);
    ASSERT_EQ(o.value.Kind(), kKindReal);
    EXPECT_EQ(o.value.val, c.expected);
    EXPECT_EQ(g_probedLocals != nullptr, c.hasLocals);
    EXPECT_NE(g_probedLocals, reinterpret_cast<QBObjectBase*>(&g_probedLocals));
  }
}

}  // namespace

namespace {

// A string constant pushed again shares its record; the record outlives the table it came from,
// and a new table gives its own texts, not the old records.
TEST_F(FastPathsTest, StringConstantsShareARecordPerTable) {
  test::AsmCode code;
  ASSERT_TRUE(code.Load("push.s \"abc\"\nconv.s.v\nret.v\n", 8, 0)) << code.error();
  RValue first, second;
  RValue_SetUndefined(&first);
  RValue_SetUndefined(&second);
  VM_RunCode(code.code(), nullptr, nullptr, &first, nullptr, 0, nullptr);
  VM_RunCode(code.code(), nullptr, nullptr, &second, nullptr, 0, nullptr);
  ASSERT_EQ(first.Kind(), kKindString);
  ASSERT_EQ(second.Kind(), kKindString);
  EXPECT_EQ(first.pRefString, second.pRefString);
  EXPECT_STREQ(first.pRefString->text, "abc");

  const test::StringTableImage other({"xyz!"});
  other.Install();
  RValue third;
  RValue_SetUndefined(&third);
  VM_RunCode(code.code(), nullptr, nullptr, &third, nullptr, 0, nullptr);
  ASSERT_EQ(third.Kind(), kKindString);
  EXPECT_STREQ(third.pRefString->text, "xyz!");
  EXPECT_EQ(third.pRefString->size, 4);
  // The values made from the first table keep their text after it was replaced.
  EXPECT_STREQ(first.pRefString->text, "abc");
  EXPECT_STREQ(second.pRefString->text, "abc");
  test::StringTableImage::Clear();
  EXPECT_STREQ(third.pRefString->text, "xyz!");
  RValue_Free(&first);
  RValue_Free(&second);
  RValue_Free(&third);
}

}  // namespace

namespace {

// Two buffers over one block share its decoded arrays; the shorter one must stop at its own end
// even where a fused run of the longer one reaches past it.
// Locals made with fewer slots than the code names (a code sharing its block with others, or
// bytecode that declares too few): reads of the missing slots fail as the general handlers fail,
// stores grow the locals as they do, and the loops around them give the same answers.
TEST_F(FastPathsTest, StepsOverLocalsWithFewerSlotsMatchTheGeneralHandlers) {
  const std::string loop =
      "pushint.e 0\npop.v.i local.i\npush.d 0\npop.v.d local.s\n"
      "top:\npushlocal.v local.i\npush.i 10\nset.i.v lt\nbf done\n"
      "pushlocal.v local.s\npushlocal.v local.i\nadd.v.v\npop.v.v local.s\n"
      "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb top\n"
      "done:\npushlocal.v local.s\nret.v\n";
  struct Case {
    const char* name;
    std::string text;
    bool threw;
    double expected;
  };
  const Case cases[] = {
      {"loop over stored locals", loop, false, 45},
      {"read before any store", "pushlocal.v local.a\npushlocal.v local.b\nadd.v.v\nret.v\n", true, 0},
      {"read of a slot past the stored ones",
       "push.d 2\npop.v.d local.a\npushlocal.v local.a\npushlocal.v local.c\nadd.v.v\nret.v\n",
       true, 0},
  };
  const int32_t slotsBefore = g_VMMaxLocals;
  for (const int32_t slots : {1, 2}) {
    g_VMMaxLocals = slots;  // the slots a run's locals object starts with
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", slots " + std::to_string(slots));
      const Outcome o = Both(c.text);
      EXPECT_EQ(o.threw, c.threw) << o.error;
      if (!c.threw) {
        EXPECT_EQ(o.kind, kKindReal);
        EXPECT_EQ(AsDouble(o), c.expected);
      }
    }
  }
  g_VMMaxLocals = slotsBefore;
}

TEST_F(FastPathsTest, AShorterBufferStopsInsideARunOfItsLongerBlock) {
  test::AsmCode whole;
  ASSERT_TRUE(whole.Load("push.d 1\npop.v.d local.x\npushlocal.v local.x\npushint.e 5\nadd.i.v\n"
                         "pop.v.v local.x\npushlocal.v local.x\nret.v\n",
                         8, 0))
      << whole.error();
  RValue result;
  RValue_SetUndefined(&result);
  VM_RunCode(whole.code(), nullptr, nullptr, &result, nullptr, 0, nullptr);
  EXPECT_EQ(result.val, 6);
  // The same bytes up to and including the first push.l (12 + 8 + 8 bytes).
  VMBuffer* block = whole.code()->code;
  VMBuffer shorter(block->code, 28, block->localsWord, block->argWord);
  CCode part(-1);
  part.code = &shorter;
  RValue_SetUndefined(&result);
  VM_RunCode(&part, nullptr, nullptr, &result, nullptr, 0, nullptr);
  part.code = nullptr;
  EXPECT_EQ(shorter.handlers, block->handlers);  // the decoded arrays are shared
  EXPECT_EQ(result.Kind(), kKindReal);
  EXPECT_EQ(result.val, 1);
}

}  // namespace

namespace {

// An object behind an owning pointer value that records its own deletion.
struct OwnedPointee : CInstanceBase {
  static int& Deleted() {
    static int deleted = 0;
    return deleted;
  }
  bool alive = true;
  ~OwnedPointee() override {
    alive = false;
    ++Deleted();
  }
  RValue* GetSlotForRead(int32_t) override { return nullptr; }
  RValue* GetSlotForWrite(int32_t) override { return nullptr; }
};

OwnedPointee* g_lastPointee = nullptr;

// make_owned(): a new pointee in a value that owns it.
void F_MakeOwned(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_lastPointee = new OwnedPointee();
  result.ptr = g_lastPointee;
  result.flags = kFlagOwnsPointer;
  result.kind = kKindPtr;
}

// local_alive(): whether local 0 of the running frame still refers to the pointee, undeleted.
bool g_localWasAlive = false;
void F_LocalAlive(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  const QBObjectBase* locals = VM_CurrentFrame != nullptr ? VM_CurrentFrame->locals : nullptr;
  const RValue* cell = locals != nullptr && locals->slots != nullptr ? &locals->slots[0] : nullptr;
  g_localWasAlive = cell != nullptr && cell->Kind() == kKindPtr && cell->ptr == g_lastPointee &&
                    OwnedPointee::Deleted() == 0;
}
constexpr BuiltinDef kOwnership[] = {{"make_owned", F_MakeOwned, 0},
                                     {"local_alive", F_LocalAlive, 0}};

// A value that owns its pointer, stored into a local (directly and as an array element), leaves
// the stack: the local now holds the pointee, which lives until the local goes and is deleted
// once, by whichever handlers run the store.
TEST_F(FastPathsTest, AStoredOwningPointerStaysWithTheLocal) {
  CodeRegisterBuiltins(kOwnership, 2);
  const char* const stores[] = {
      "call.i make_owned 0\npop.v.v local.x\ncall.i local_alive 0\npopz.v\nexit.i\n",
      "call.i make_owned 0\npushint.e 0\npop.v.v local.x[]\nexit.i\n",
  };
  for (const char* text : stores) {
    for (const bool general : {false, true}) {
      SCOPED_TRACE(std::string(text) + (general ? " general" : " fast"));
      test::AsmCode code;
      ASSERT_TRUE(code.Load(text, 8, 0)) << code.error();
      OwnedPointee::Deleted() = 0;
      g_localWasAlive = false;
      RValue result;
      RValue_SetUndefined(&result);
      g_VMDebuggerConnected = general;
      VM_RunCode(code.code(), nullptr, nullptr, &result, nullptr, 0, nullptr);
      g_VMDebuggerConnected = false;
      RValue_Free(&result);
      if (text == stores[0]) {
        EXPECT_TRUE(g_localWasAlive);
      }
      GC_Collect();
      EXPECT_EQ(OwnedPointee::Deleted(), 1);
    }
  }
}

// A local store whose instance kind is not the word's own: popped from the stack, or offset to
// an instance id. The kind popped decides where the value goes, as the general pop does.
TEST_F(FastPathsTest, AStoreWithTheKindFromTheStackGoesWhereTheKindSays) {
  // Assembles 'text', then clears bit 29 of the reference of the instruction at 'patchAt' (the
  // kind comes from the stack while the word still says local), and spells it out as raw words.
  const auto withStackKind = [](const std::string& text, uint32_t patchAt) {
    const test::AsmProgram program = test::Assemble(text);
    EXPECT_TRUE(program.ok()) << program.error;
    std::vector<uint32_t> words = program.Words();
    words[patchAt / 4 + 1] &= ~kVarRefKindImmediate;
    std::string raw;
    for (uint32_t w : words) raw += ".word " + std::to_string(w) + "\n";
    return raw;
  };
  // 5 stored with the kind -5 (global) popped; global 0 is then read back.
  const std::string head = "push.d 5\nconv.d.v\npushint.e -5\n";
  const std::string store = "pop.v.v local.x\n";
  const std::string tail = "pushglobal.v global.#0\nret.v\n";
  const test::AsmProgram headOnly = test::Assemble(head);
  ASSERT_TRUE(headOnly.ok()) << headOnly.error;
  const Outcome stackKind =
      Both(withStackKind(head + store + tail, static_cast<uint32_t>(headOnly.bytes.size())));
  EXPECT_FALSE(stackKind.threw) << stackKind.error;
  EXPECT_EQ(AsDouble(stackKind), 5.0);
  // The kind offset to an instance id names no instance: nothing reaches the local.
  const Outcome instanceId = Both("push.d 5\nconv.d.v\npop.v.v id:-7.#0\npushlocal.v local.#0\nret.v\n");
  EXPECT_TRUE(instanceId.threw);
}

}  // namespace

namespace {

// Struct member names are looked up by string record and remembered by the record's address;
// the answer must follow the record's text, not its address, and must not outlive the tables.
TEST_F(FastPathsTest, NamesLookedUpByRecordFollowTheText) {
  char alpha[] = "alpha";
  char beta[] = "beta";
  RefString record{alpha, 1, 5};
  const int32_t alphaId = VariableIdByRecordOrAdd(&record);
  EXPECT_EQ(alphaId, VariableIdByNameOrAdd("alpha"));
  EXPECT_EQ(VariableIdByRecordOrAdd(&record), alphaId);  // remembered
  // The same record address with other text (a freed record's address reused).
  record.text = beta;
  record.size = 4;
  const int32_t betaId = VariableIdByRecordOrAdd(&record);
  EXPECT_NE(betaId, alphaId);
  EXPECT_EQ(betaId, VariableIdByNameOrAdd("beta"));
  // New tables number the names afresh: "alpha" is now the second name added.
  VariableTablesFree();
  VariableTablesInit(8, 8);
  const int32_t freshBeta = VariableIdByNameOrAdd("beta");
  record.text = alpha;
  record.size = 5;
  const int32_t freshAlpha = VariableIdByRecordOrAdd(&record);
  EXPECT_EQ(freshAlpha, VariableIdByNameOrAdd("alpha"));
  EXPECT_NE(freshAlpha, freshBeta);
  EXPECT_STREQ(VariableNameById(freshAlpha), "alpha");
}

}  // namespace

// mod, rem, and, or, xor, shl and shr (shr also with its sign-clearing bit) and conv.v.i over a
// table of operand kinds and values: int32 and double items, real variables, and the kinds the
// typed handlers hand on (int64 and string variables); zero divisors, negative operands, whole
// reals, values past int32 and shift counts past the width included.
TEST_F(FastPathsTest, IntegerOperationsMatchTheGeneralHandlers) {
  struct Item {
    char type;          // 'i' int32 item, 'd' double item, 'v' real variable, 'l' int64 variable
    const char* value;  // the assembler's text of the value
  };
  const Item items[] = {
      {'i', "7"},   {'i', "-7"},  {'i', "0"},   {'i', "-1"},   {'i', "33"},  {'i', "-2147483648"},
      {'d', "6"},   {'d', "-6"},  {'d', "6.5"}, {'d', "-0.5"}, {'d', "1e18"}, {'d', "3"},
      {'v', "7"},   {'v', "-7"},  {'v', "-6"},  {'v', "2.5"},  {'v', "0"},    {'v', "1e-11"},
      {'v', "-1"},  {'v', "64"},  {'v', "nan"}, {'v', "4294967296"}, {'l', "9"}, {'s', "\"5\""},
  };
  auto push = [](const Item& item, const char* local) {
    switch (item.type) {
      case 'i': return std::string("push.i ") + item.value + "\n";
      case 'd': return std::string("push.d ") + item.value + "\n";
      case 'l':
        return std::string("push.l ") + item.value + "\npop.v.l local." + local + "\npushlocal.v local." +
               local + "\n";
      case 's':
        return std::string("push.s ") + item.value + "\npop.v.s local." + local + "\npushlocal.v local." +
               local + "\n";
      default:
        return std::string("push.d ") + item.value + "\npop.v.d local." + local + "\npushlocal.v local." +
               local + "\n";
    }
  };
  auto stackType = [](const Item& item) { return item.type == 'i' ? 'i' : item.type == 'd' ? 'd' : 'v'; };
  const char* ops[] = {"mod", "rem", "and", "or", "xor", "shl", "shr", "shr bit15"};
  for (const char* op : ops) {
    for (const Item& left : items) {
      for (const Item& right : items) {
        const char l = stackType(left), r = stackType(right);
        std::string name(op);
        std::string suffix;
        if (name.size() > 3) {
          suffix = name.substr(3);
          name = name.substr(0, 3);
        }
        std::string text = push(left, "l") + push(right, "r") + name + "." + r + "." + l + suffix + "\n";
        if (l != 'v' && r != 'v') text += (l == 'i' && r == 'i') ? "conv.i.v\n" : "conv.d.v\n";
        SCOPED_TRACE(text);
        Both(text + "ret.v\n");
      }
    }
  }
  for (const Item& item : items) {
    if (stackType(item) != 'v') continue;
    const std::string text = push(item, "l") + "conv.v.i\nconv.i.v\nret.v\n";
    SCOPED_TRACE(text);
    Both(text);
  }

  // A few answers pinned: C's fmod and integer operators give them.
  struct Pinned {
    const char* text;
    double expected;
  };
  const Pinned pinned[] = {
      {"push.d -7\npop.v.d local.a\npushlocal.v local.a\npush.i 3\nmod.i.v\nret.v\n",
       std::fmod(-7.0, 3.0)},
      {"push.d 7.5\npop.v.d local.a\npushlocal.v local.a\npush.d -2\nmod.d.v\nret.v\n",
       std::fmod(7.5, -2.0)},
      {"push.d -6\npop.v.d local.a\npushlocal.v local.a\npush.i 3\nmod.i.v\nret.v\n",
       std::fmod(-6.0, 3.0)},
      {"push.d 7\npop.v.d local.a\npushlocal.v local.a\npush.i 2\nrem.i.v\nret.v\n", 3},
      {"push.i -7\npush.i 2\nrem.i.i\nconv.i.v\nret.v\n", -3},
      {"push.i -7\npush.i 3\nmod.i.i\nconv.i.v\nret.v\n", -1},
      {"push.d 6.5\npop.v.d local.a\npushlocal.v local.a\npush.i 3\nand.i.v\nret.v\n", 2},
      {"push.i 1\npush.i 33\nshl.i.i\nconv.i.v\nret.v\n", 2},
      {"push.i -8\npush.i 1\nshr.i.i bit15\nconv.i.v\nret.v\n", 0x7FFFFFFC},
      {"push.d 3.9\npop.v.d local.a\npushlocal.v local.a\nconv.v.i\nconv.i.v\nret.v\n", 3},
  };
  for (const Pinned& p : pinned) {
    SCOPED_TRACE(p.text);
    const Outcome o = Both(p.text);
    ASSERT_FALSE(o.threw) << o.error;
    const double got = AsDouble(o);
    EXPECT_EQ(got, p.expected);
    EXPECT_EQ(std::signbit(got), std::signbit(p.expected));
  }
  const Outcome zero = Both("push.d 5\npop.v.d local.a\npushlocal.v local.a\npush.i 0\nmod.i.v\nret.v\n");
  EXPECT_TRUE(zero.threw);
  EXPECT_NE(zero.error.find("DoMod :: Divide by zero"), std::string::npos) << zero.error;
}

// div, mod and rem (whole division) over operands of every source a step reads in place (a
// local, an argument, an int32 or double constant, a folded conversion, a value a step before
// left on the stack) and every kind a value may hold (real, int32, int64, bool, string,
// undefined), with the result left on the stack, stored into another local and stored back into
// the left operand's local. Zero and near-zero divisors, the most negative int32 by -1, NaN and
// values past the int32 and whole-number ranges included.
TEST_F(FastPathsTest, DivisionsOfEveryOperandSourceMatchTheGeneralHandlers) {
  struct Item {
    char kind;          // local: 'r' real, 'n' int32, 'l' int64, 'b' bool, 's' string; 'u' an
                        // argument past the count; 'i' int32 and 'd' double constants; 'c' an
                        // int32 constant made a value; 'a' argument 'value'; 't' a real and 'T'
                        // an int32 value left by a step before
    const char* value;
  };
  const Item lefts[] = {
      {'r', "17.25"}, {'r', "-17"}, {'r', "1e18"}, {'r', "nan"}, {'r', "-2147483648"},
      {'n', "-17"},   {'n', "-2147483648"}, {'l', "9"}, {'b', "1"}, {'s', "9"}, {'u', "5"},
      {'i', "-17"},   {'i', "-2147483648"}, {'d', "-7.5"}, {'c', "9"}, {'a', "0"},
      {'t', "17.25"}, {'T', "-17"},
  };
  const Item rights[] = {
      {'r', "7.5"}, {'r', "-0.5"}, {'r', "0.5"}, {'r', "1e-11"}, {'r', "2147483648"},
      {'r', "-1"},  {'r', "nan"},  {'r', "0"},   {'n', "5"},    {'n', "0"}, {'n', "-1"},
      {'l', "0"},   {'l', "-7"},   {'b', "1"},   {'s', "4"},    {'u', "6"}, {'i', "7"},
      {'i', "0"},   {'i', "-1"},   {'d', "2.5"}, {'d', "0.25"}, {'c', "3"}, {'a', "1"},
      {'a', "2"},   {'t', "7.5"},  {'T', "-1"},
  };
  // The arguments 'a' items name: 17.25, -0.5 and 3.
  const std::vector<double> arguments = {17.25, -0.5, 3};
  auto setUp = [](const Item& item, const char* local) {
    const std::string v = item.value;
    switch (item.kind) {
      case 'r': case 't': return "push.d " + v + "\npop.v.d local." + local + "\n";
      case 'n': return "push.d " + v + "\nconv.d.v\ncall.i int32_of 1\npop.v.v local." + local + "\n";
      case 'l': return "push.l " + v + "\npop.v.l local." + local + "\n";
      case 'b': return "push.b " + v + "\npop.v.b local." + local + "\n";
      case 's': return "push.s \"" + v + "\"\npop.v.s local." + local + "\n";
      default: return std::string();
    }
  };
  auto push = [](const Item& item, const char* local) {
    const std::string v = item.value;
    switch (item.kind) {
      case 'u': case 'a': return "push.v argument.argument" + v + "\n";
      case 'i': return "push.i " + v + "\n";
      case 'd': return "push.d " + v + "\n";
      case 'c': return "push.i " + v + "\nconv.i.v\n";
      case 't': return std::string("pushlocal.v local.") + local + "\npushint.e 0\nadd.i.v\n";
      case 'T': return "push.d " + v + "\nconv.d.v\ncall.i int32_of 1\n";
      default: return std::string("pushlocal.v local.") + local + "\n";
    }
  };
  auto type = [](const Item& item) { return item.kind == 'i' ? 'i' : item.kind == 'd' ? 'd' : 'v'; };
  auto isLocal = [](const Item& item) { return std::strchr("rnlbs", item.kind) != nullptr; };
  for (const char* op : {"div", "mod", "rem"}) {
    for (const Item& left : lefts) {
      for (const Item& right : rights) {
        const char l = type(left), r = type(right);
        const std::string text = setUp(left, "x") + setUp(right, "y") + push(left, "x") +
                                 push(right, "y") + op + "." + r + "." + l + "\n";
        std::vector<std::string> tails;
        if (l != 'v' && r != 'v') {
          tails.push_back(l == 'i' && r == 'i' ? "conv.i.v\nret.v\n" : "conv.d.v\nret.v\n");
        } else {
          tails.push_back("ret.v\n");
          tails.push_back("pop.v.v local.z\npushlocal.v local.z\nret.v\n");
          if (isLocal(left)) tails.push_back("pop.v.v local.x\npushlocal.v local.x\nret.v\n");
        }
        for (const std::string& tail : tails) {
          SCOPED_TRACE(text + tail);
          Both(text + tail, arguments);
        }
      }
    }
  }

  // A few answers pinned: the kind follows the operands, whole division truncates both sides
  // of a real (an int32 dividend's in 32 bits), and a divisor below one is refused.
  struct Pinned {
    const char* text;
    uint32_t kind;
    double expected;
  };
  const Pinned pinned[] = {
      {"push.d 17.25\npop.v.d local.x\npush.d 7.5\npop.v.d local.y\npushlocal.v local.x\n"
       "pushlocal.v local.y\nrem.v.v\nret.v\n", kKindReal, 2},
      {"push.d -17\npop.v.d local.x\npushlocal.v local.x\npushint.e 5\nrem.i.v\nret.v\n",
       kKindReal, -3},
      {"push.d -17\nconv.d.v\ncall.i int32_of 1\npop.v.v local.x\npush.d 5\nconv.d.v\n"
       "call.i int32_of 1\npop.v.v local.y\npushlocal.v local.x\npushlocal.v local.y\nrem.v.v\n"
       "ret.v\n", kKindInt32, -3},
      {"push.d -1\npop.v.d local.y\npush.i -2147483648\npushlocal.v local.y\nrem.v.i\nret.v\n",
       kKindReal, -2147483648.0},
      {"push.d -2147483648\npop.v.d local.x\npushlocal.v local.x\npush.i -1\nrem.i.v\nret.v\n",
       kKindReal, 2147483648.0},
      {"push.d 1e18\npop.v.d local.x\npushlocal.v local.x\npush.d 7.9\nrem.d.v\nret.v\n",
       kKindReal, 142857142857142857.0},
      {"push.d 17.25\npop.v.d local.x\npushlocal.v local.x\npush.d 7.5\nmod.d.v\nret.v\n",
       kKindReal, 2.25},
      {"push.d -17\npop.v.d local.x\npushlocal.v local.x\npush.d 7.5\nmod.d.v\npop.v.v local.x\n"
       "pushlocal.v local.x\nret.v\n", kKindReal, -2},
  };
  for (const Pinned& p : pinned) {
    SCOPED_TRACE(p.text);
    const Outcome o = Both(p.text);
    ASSERT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.kind, p.kind);
    const double got = o.kind == kKindInt32 ? static_cast<int32_t>(o.bits) : AsDouble(o);
    EXPECT_EQ(got, p.expected);
  }
  for (const char* text :
       {"push.d 5\npop.v.d local.x\npushlocal.v local.x\npush.d 0.5\nrem.d.v\nret.v\n",
        "push.d 5\npop.v.d local.x\npushlocal.v local.x\npush.d -0.99\nrem.d.v\npop.v.v local.x\n"
        "pushlocal.v local.x\nret.v\n"}) {
    SCOPED_TRACE(text);
    const Outcome o = Both(text);
    EXPECT_TRUE(o.threw);
    EXPECT_NE(o.error.find("DoRem :: Divide by zero"), std::string::npos) << o.error;
  }
}

}  // namespace fast_paths_test
