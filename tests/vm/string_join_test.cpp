// Joining strings with add: a joined text may be extended in place while nothing else holds it,
// so these programs check that texts held by variables, arguments or the string table never
// change under their holders, that results keep the general handler's kinds and flags, and that
// operands the joining path does not take still raise the general errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/assembler.h"
#include "support/values.h"
#include "support/vm_world.h"
#include "value/rvalue.h"
#include "vm/code.h"
#include "vm/interpreter.h"

namespace string_join_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

struct JoinRun {
  bool threw = false;
  std::string error;
  uint32_t kind = 0;
  uint32_t flags = 0;
  std::string text;
};

class StringJoinTest : public ::testing::Test {
 protected:
  void SetUp() override { test::StartVMWorld(); }
  void TearDown() override { test::StopVMWorld(); }

  // Runs 'text' through the decoded handlers or (general) the general handler of each opcode,
  // with 'args' as its arguments (left to the caller).
  JoinRun Once(const std::string& text, bool general, std::vector<RValue>& args) {
    test::AsmCode code;
    JoinRun r;
    if (!code.Load(text, 8, 0)) {
      ADD_FAILURE() << "assembly failed: " << code.error();
      return r;
    }
    RValue result;
    RValue_SetUndefined(&result);
    r.threw = test::RunCodeOneWay(code.code(), general, nullptr, &result,
                                  static_cast<int32_t>(args.size()), args.data(), &r.error);
    r.kind = result.Kind();
    r.flags = result.flags;
    if (r.kind == kKindString && result.pRefString != nullptr) {
      r.text = result.pRefString->text;
      EXPECT_EQ(result.pRefString->size, static_cast<int32_t>(r.text.size()));
    }
    RValue_Free(&result);
    return r;
  }
};

RValue TextArg(const char* text, uint32_t flags) {
  RValue v{};
  v.pRefString = RefString_Create(text, static_cast<int32_t>(std::strlen(text)));
  v.flags = flags;
  v.kind = kKindString;
  return v;
}

// Expected texts follow from joining left to right; each program then reads the other holders
// of the texts it joined, so a holder whose text changed shows in the result.
TEST_F(StringJoinTest, JoinsLeaveEveryOtherHolderUnchanged) {
  std::string built;
  for (int i = 0; i < 300; ++i) built += "\xC3\xA9x";
  const struct {
    const char* name;
    std::string program;
    std::string expected;
  } kCases[] = {
      {"chain on a variable",
       "push.s \"xyz\"\npop.v.s local.u\npush.v local.u\npush.s \"ab\"\nadd.s.v\npush.s \"c\"\n"
       "add.s.v\npop.v.v local.t\npush.v local.u\npush.s \"|\"\nadd.s.v\npush.v local.t\nadd.v.v\n",
       "xyz|xyzabc"},
      {"two variables, one text",
       "push.s \"x\"\npop.v.s local.a\npush.v local.a\npop.v.v local.b\npush.v local.b\n"
       "push.s \"y\"\nadd.s.v\npush.s \"z\"\nadd.s.v\npop.v.v local.b\npush.v local.a\n"
       "push.s \"|\"\nadd.s.v\npush.v local.b\nadd.v.v\n",
       "x|xyz"},
      {"a text joined to itself",
       "push.s \"ab\"\npop.v.s local.s\npush.v local.s\npush.v local.s\nadd.v.v\npush.v local.s\n"
       "add.v.v\npush.s \"|\"\nadd.s.v\npush.v local.s\nadd.v.v\n",
       "ababab|ab"},
      {"string items and a constant pushed again",
       "push.s \"a\"\npush.s \"b\"\nadd.s.s\npush.s \"c\"\nadd.s.s\npush.s \"a\"\nadd.s.s\nconv.s.v\n",
       "abca"},
      {"a loop building a text",
       "push.s \"\"\npop.v.s local.s\npushint.e 0\npop.v.i local.i\ntop:\npushlocal.v local.i\n"
       "push.i 300\nset.i.v lt\nbf done\npush.v local.s\npush.s \"\xC3\xA9\"\nadd.s.v\npush.s \"x\"\n"
       "add.s.v\npop.v.v local.s\npushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\n"
       "b top\ndone:\npush.v local.s\n",
       built},
      // s = s + t: the store takes the local's place, so the join may extend it in place.
      {"a local joined and stored back in a loop",
       "push.s \"\"\npop.v.s local.s\npush.s \"\xC3\xA9x\"\npop.v.s local.t\npushint.e 0\n"
       "pop.v.i local.i\ntop:\npushlocal.v local.i\npush.i 300\nset.i.v lt\nbf done\n"
       "push.v local.s\npush.v local.t\nadd.v.v\npop.v.v local.s\npushlocal.v local.i\n"
       "pushint.e 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\npush.v local.s\n",
       built},
      {"a copy taken before the local is joined and stored back",
       "push.s \"x\"\npop.v.s local.s\npush.v local.s\npop.v.v local.c\npush.v local.s\n"
       "push.s \"y\"\nadd.s.v\npop.v.v local.s\npush.v local.c\npush.s \"|\"\nadd.s.v\n"
       "push.v local.s\nadd.v.v\n",
       "x|xy"},
      {"a join stored into another local",
       "push.s \"x\"\npop.v.s local.s\npush.v local.s\npush.s \"y\"\nadd.s.v\npop.v.v local.u\n"
       "push.v local.s\npush.s \"|\"\nadd.s.v\npush.v local.u\nadd.v.v\n",
       "x|xy"},
      {"a local joined to itself and stored back",
       "push.s \"ab\"\npop.v.s local.s\npush.v local.s\npush.v local.s\nadd.v.v\npop.v.v local.s\n"
       "push.v local.s\n",
       "abab"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const bool general : {false, true}) {
      std::vector<RValue> args;
      const JoinRun r = Once(c.program + "ret.v\n", general, args);
      EXPECT_FALSE(r.threw) << r.error;
      EXPECT_EQ(r.kind, kKindString);
      EXPECT_EQ(r.text, c.expected);
    }
  }
}

// A joined value carries the left operand's flags when that is a variable, none when the left is
// a string item; the caller's argument keeps its text.
TEST_F(StringJoinTest, ResultsCarryTheLeftVariablesFlags) {
  const struct {
    const char* name;
    const char* program;
    uint32_t flags;
    const char* expected;
  } kCases[] = {
      {"variable + item", "push.v argument.argument0\npush.s \"!\"\nadd.s.v\nret.v\n", kFlagWritable,
       "arg!"},
      {"item + variable", "push.s \"!\"\npush.v argument.argument0\nadd.v.s\nret.v\n", 0, "!arg"},
      {"variable + variable", "push.v argument.argument0\npush.v argument.argument0\nadd.v.v\nret.v\n",
       kFlagWritable, "argarg"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<RValue> args = {TextArg("arg", kFlagWritable)};
    const JoinRun r = Once(c.program, false, args);
    EXPECT_FALSE(r.threw) << r.error;
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_STREQ(args[0].pRefString->text, "arg");
    EXPECT_EQ(args[0].pRefString->refs, 1);
    RValue_Free(&args[0]);
  }
}

// Operands the joining path leaves alone (an undefined variable, a number) get the general
// handler's answer: the undefined left operand's error, a number added to a string's number.
TEST_F(StringJoinTest, OtherOperandsTakeTheGeneralPath) {
  std::vector<RValue> none;
  const JoinRun undefinedLeft =
      Once("push.v argument.argument3\npush.s \"x\"\nadd.s.v\nret.v\n", false, none);
  EXPECT_TRUE(undefinedLeft.threw);
  EXPECT_NE(undefinedLeft.error.find("DoAdd :2: undefined value"), std::string::npos)
      << undefinedLeft.error;
  const JoinRun numberLeft = Once("push.d 1.5\npush.s \"2\"\nadd.s.d\nconv.d.v\nret.v\n", false, none);
  EXPECT_FALSE(numberLeft.threw) << numberLeft.error;
  EXPECT_EQ(numberLeft.kind, kKindReal);
}

}  // namespace

namespace {

// A text stored into a local over a number or a text takes over the stored item's reference and
// releases the text the local held: once the program and its locals are gone, the caller's
// argument is the only holder of its text again, whichever way the program ran.
TEST_F(StringJoinTest, StoresIntoLocalsReleaseTheTextTheyReplace) {
  const std::string kTakeArg = "push.v argument.argument0\npop.v.v local.t\n";
  const std::string kFive = "push.s \"5\"\nconv.s.v\n";
  const struct {
    const char* name;
    std::string program;
    const char* expected;
  } kCases[] = {
      {"a made text over the argument's", kTakeArg + kFive + "pop.v.v local.t\npushlocal.v local.t\nret.v\n",
       "5"},
      {"the argument's text over a made one",
       kFive + "pop.v.v local.t\n" + kTakeArg + "pushlocal.v local.t\nret.v\n", "arg"},
      {"a local's text stored over itself",
       kTakeArg + "push.v local.t\npop.v.v local.t\npushlocal.v local.t\nret.v\n", "arg"},
      {"a second holder keeps the text the first lets go of",
       kTakeArg + "pushlocal.v local.t\npop.v.v local.u\n" + kFive +
           "pop.v.v local.t\npushlocal.v local.u\npushlocal.v local.t\nadd.v.v\nret.v\n",
       "arg5"},
      {"a join over the text it read",
       kTakeArg + "pushlocal.v local.t\npush.s \"!\"\nadd.s.v\npop.v.v local.t\n"
                  "pushlocal.v local.t\nret.v\n",
       "arg!"},
      {"a number over a text, then a text over the number",
       kTakeArg + "push.d 2.5\nconv.d.v\npop.v.v local.t\n" + kTakeArg +
           "push.d 1\nconv.d.v\npop.v.v local.t\npushlocal.v local.t\nret.v\n",
       ""},
  };
  for (const auto& c : kCases) {
    for (const bool general : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (general ? " (general handlers)" : ""));
      std::vector<RValue> args = {TextArg("arg", kFlagWritable)};
      const JoinRun r = Once(c.program, general, args);
      EXPECT_FALSE(r.threw) << r.error;
      EXPECT_EQ(r.text, c.expected);
      EXPECT_STREQ(args[0].pRefString->text, "arg");
      EXPECT_EQ(args[0].pRefString->refs, 1);
      RValue_Free(&args[0]);
    }
  }
}

}  // namespace

}  // namespace string_join_test
