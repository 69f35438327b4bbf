// Script calls and returns taken by the decoded call handlers (call.i of a script, callv.v of a
// script method, ret.v, exit, argument reads and writes) must leave everything observable as the
// general handlers do: results, self, the call stack seen from inside, the error a callee raises
// with its stack lines, and exceptions caught across the calls. Every program runs twice: through
// the decoded handlers and through the debug loop, which fetches the general handler of each
// opcode; both runs must match and match the expected answer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/memory_manager.h"
#include "platform/thread.h"
#include "support/script_game.h"
#include "support/vm_environment.h"
#include "support/vm_world.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/gc_slot_table.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/interpreter.h"
#include "vm/method_binding.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"

namespace call_paths_test {

namespace {

const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

// What the probes saw during one run.
std::vector<std::string> g_stacks;
std::vector<CInstance*> g_selves;
RValue g_method{};
RValue g_this{};

// stack(): records the call stack text as the running code sees it.
void F_Stack(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_stacks.push_back(CallstackText());
  RValue_SetUndefined(&result);
}
// argc(): records the running script's argument count.
std::vector<int32_t> g_argCounts;
void F_ArgCount(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_argCounts.push_back(VM_ArgCount);
  RValue_SetUndefined(&result);
}
// who(): records the running code's self.
void F_Who(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_selves.push_back(VM_CurrentFrame->self);
  RValue_SetUndefined(&result);
}
// get_method(), get_this(): the method value and the "this" value the test prepared.
void F_GetMethod(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = g_method; }
void F_GetThis(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = g_this; }

// get_text(): a string sharing the test's record g_text, one reference more.
RefString* g_text = nullptr;
void F_GetText(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  ++g_text->refs;
  result = RValue{};
  result.pRefString = g_text;
  result.kind = kKindString;
}

// live(): records how many objects the collector's table holds.
std::vector<int32_t> g_live;
void F_Live(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_live.push_back(g_GCSlotTable.liveCount);
  RValue_SetUndefined(&result);
}

// blocks(): records how many heap blocks are live.
std::vector<int32_t> g_blocks;
void F_Blocks(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_blocks.push_back(MemoryManager::GetStats().heapBlocks);
  RValue_SetUndefined(&result);
}

const BuiltinDef kProbes[] = {{"text", F_GetText, 0},
                              {"blocks", F_Blocks, 0},
                              {"live", F_Live, 0},
                              {"stack", F_Stack, 0},
                              {"argc", F_ArgCount, 0},
                              {"who", F_Who, 0},
                              {"get_method", F_GetMethod, 0},
                              {"get_this", F_GetThis, 0}};

// The try prologue: catch at 'catchPos' (a label as %name, or -1), no finally.
std::string TryHook(const std::string& catchPos) {
  return "push.i -1\nconv.i.v\npush.i " + catchPos + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n";
}
const char* const kCatchEnd =
    "call.i @@try_unhook@@ 0\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\n";

// a(x) -> b(x) -> c(x) = x + 1, where c records the call stack; a2(x) -> b2(x) -> d(x), which
// raises for x >= 10; a3(x) -> b3(x) -> t(x), which throws x for x >= 5 and returns it otherwise.
// Each program calls a chain a few times, so the later calls find the code decoded and take the
// decoded handlers' own paths.
const char* const kChain =
    "a:\n push.v argument.argument0\n call.i b 1\n ret.v\n"
    "b:\n push.v argument.argument0\n call.i c 1\n ret.v\n"
    "c:\n call.i stack 0\n popz.v\n push.v argument.argument0\n pushint.e 1\n add.i.v\n ret.v\n"
    "a2:\n push.v argument.argument0\n call.i b2 1\n ret.v\n"
    "b2:\n push.v argument.argument0\n call.i d 1\n ret.v\n"
    "d:\n push.v argument.argument0\n pushint.e 10\n set.i.v lt\n bf draise\n exit.i\n"
    "draise:\n push.d 404\n conv.d.v\n call.i $FAIL 1\n popz.v\n exit.i\n"
    "a3:\n push.v argument.argument0\n call.i b3 1\n ret.v\n"
    "b3:\n push.v argument.argument0\n call.i t 1\n ret.v\n"
    "t:\n push.v argument.argument0\n pushint.e 5\n set.i.v lt\n bf tthrow\n"
    " push.v argument.argument0\n ret.v\n"
    "tthrow:\n push.v argument.argument0\n call.i @@throw@@ 1\n popz.v\n exit.i\n"
    // m(v): self.total += v, with the stack and self recorded; mfail(v) raises for v >= 7.
    "m:\n call.i stack 0\n popz.v\n call.i who 0\n popz.v\n push.v self.total\n"
    " push.v argument.argument0\n add.v.v\n pop.v.v self.total\n exit.i\n"
    "mfail:\n push.v argument.argument0\n pushint.e 7\n set.i.v lt\n bf mraise\n exit.i\n"
    "mraise:\n push.d 405\n conv.d.v\n call.i $FAIL 1\n popz.v\n exit.i\n"
    // down(n): counts its argument down to 0 in place and returns it with the passes made.
    "down:\n pushint.e 0\n conv.i.v\n pop.v.v argument.argument1\n"
    "downtop:\n push.v argument.argument0\n pushint.e 0\n set.i.v gt\n bf downdone\n"
    " push.v argument.argument0\n pushint.e 1\n sub.i.v\n pop.v.v argument.argument0\n"
    " push.v argument.argument1\n pushint.e 1\n add.i.v\n pop.v.v argument.argument1\n"
    " b downtop\n"
    "downdone:\n push.v argument.argument1\n push.v argument.argument0\n add.v.v\n ret.v\n"
    // Two arguments, the second a string: each returns another way. first2 returns argument 0
    // as it reads it, sum2 a sum, drop2 nothing, text2 the string itself, stack2 records the
    // call stack first, raise2 raises for x >= 2.
    "first2:\n push.v argument.argument0\n ret.v\n"
    "sum2:\n push.v argument.argument0\n pushint.e 1\n add.i.v\n ret.v\n"
    "drop2:\n exit.i\n"
    "text2:\n push.v argument.argument1\n ret.v\n"
    "stack2:\n call.i stack 0\n popz.v\n push.v argument.argument0\n ret.v\n"
    "raise2:\n push.v argument.argument0\n pushint.e 2\n set.i.v lt\n bf raise2now\n"
    " push.v argument.argument0\n ret.v\n"
    "raise2now:\n push.d 406\n conv.d.v\n call.i $FAIL 1\n popz.v\n exit.i\n"
    // keep(x) holds its argument in a local of its own and returns it; peek() reads that local
    // without setting it.
    "keep:\n push.v argument.argument0\n pop.v.v local.t\n push.v local.t\n ret.v\n"
    "peek:\n push.v local.t\n ret.v\n"
    // sumdown(n) keeps n in a local and adds it to sumdown(n - 1) once that returns; deepl(n)
    // keeps the text and n + 1 in locals and calls itself without end; throwl(n) keeps the text
    // and n in locals and throws n from three calls down; lraise(x) keeps x in a local and raises
    // for x >= 2.
    "sumdown:\n push.v argument.argument0\n pop.v.v local.t\n push.v argument.argument0\n"
    " pushint.e 0\n set.i.v gt\n bf sumdone\n push.v argument.argument0\n pushint.e 1\n"
    " sub.i.v\n call.i sumdown 1\n push.v local.t\n add.v.v\n ret.v\n"
    "sumdone:\n push.v local.t\n ret.v\n"
    "deepl:\n call.i text 0\n pop.v.v local.u\n push.v argument.argument0\n pushint.e 1\n"
    " add.i.v\n pop.v.v local.t\n push.v local.t\n call.i deepl 1\n ret.v\n"
    "throwl:\n call.i text 0\n pop.v.v local.u\n push.v argument.argument0\n pop.v.v local.t\n"
    " push.v argument.argument0\n pushint.e 3\n set.i.v ge\n bf throwlnext\n push.v local.t\n"
    " call.i @@throw@@ 1\n popz.v\n exit.i\n"
    "throwlnext:\n push.v argument.argument0\n pushint.e 1\n add.i.v\n call.i throwl 1\n ret.v\n"
    "lraise:\n push.v argument.argument0\n pop.v.v local.t\n push.v local.t\n pushint.e 2\n"
    " set.i.v lt\n bf lraisenow\n push.v local.t\n ret.v\n"
    "lraisenow:\n push.d 407\n conv.d.v\n call.i $FAIL 1\n popz.v\n exit.i\n"
    // pad3(x, y, z) records its argument count, the call stack and self and returns its argument
    // 'PADARG'; padraise(x, y, z) raises for x >= 2.
    "pad3:\n call.i argc 0\n popz.v\n call.i stack 0\n popz.v\n call.i who 0\n popz.v\n"
    " push.v argument.PADARG\n ret.v\n"
    "padraise:\n push.v argument.argument0\n pushint.e 2\n set.i.v lt\n bf padraisenow\n"
    " push.v argument.argument0\n ret.v\n"
    "padraisenow:\n push.d 408\n conv.d.v\n call.i $FAIL 1\n popz.v\n exit.i\n"
    // count(n): 0 for n <= 0, else count(n - 1) + 1, with no locals object.
    "count:\n push.v argument.argument0\n pushint.e 0\n set.i.v gt\n bf countdone\n"
    " push.v argument.argument0\n pushint.e 1\n sub.i.v\n call.i count 1\n pushint.e 1\n"
    " add.i.v\n ret.v\n"
    "countdone:\n pushint.e 0\n conv.i.v\n ret.v\n"
    // tryret(x) returns x + 1 and tryexit(x) ends, both from inside a try block of their own
    // that has a catch: the return leaves the block with the frame.
    "tryret:\n push.i -1\n conv.i.v\n push.i %tryretc\n conv.i.v\n call.i @@try_hook@@ 2\n"
    " popz.v\n push.v argument.argument0\n pushint.e 1\n add.i.v\n ret.v\n"
    "tryretc:\n call.i @@try_unhook@@ 0\n popz.v\n call.i @@finish_catch@@ 0\n popz.v\n"
    " pushint.e 0\n conv.i.v\n ret.v\n"
    "tryexit:\n push.i -1\n conv.i.v\n push.i %tryexitc\n conv.i.v\n call.i @@try_hook@@ 2\n"
    " popz.v\n exit.i\n"
    "tryexitc:\n call.i @@try_unhook@@ 0\n popz.v\n call.i @@finish_catch@@ 0\n popz.v\n"
    " exit.i\n";

const std::vector<test::ScriptDef> kScripts = {
    {"a", "a", 1},   {"b", "b", 1},   {"c", "c", 1},   {"a2", "a2", 1}, {"b2", "b2", 1},
    {"d", "d", 1},   {"a3", "a3", 1}, {"b3", "b3", 1}, {"t", "t", 1},   {"m", "m", 1},
    {"mfail", "mfail", 1}, {"down", "down", 2}, {"first2", "first2", 2}, {"sum2", "sum2", 2},
    {"drop2", "drop2", 2}, {"text2", "text2", 2}, {"stack2", "stack2", 2},
    {"raise2", "raise2", 2}, {"keep", "keep", 1}, {"peek", "peek", 0},
    {"sumdown", "sumdown", 1}, {"deepl", "deepl", 1}, {"throwl", "throwl", 1},
    {"lraise", "lraise", 1}, {"pad3", "pad3", 3}, {"padraise", "padraise", 3},
    {"count", "count", 1}, {"tryret", "tryret", 1}, {"tryexit", "tryexit", 1}};

// What one run gave, comparable between the two loops.
struct Outcome {
  bool threw = false;
  std::string message;
  std::vector<std::string> stackLines;  // of a raised error struct
  uint32_t kind = 0;
  double number = 0;
  std::vector<std::string> stacks;  // recorded by stack()
  std::vector<CInstance*> selves;   // recorded by who()
};

bool operator==(const Outcome& x, const Outcome& y) {
  return x.threw == y.threw && x.message == y.message && x.stackLines == y.stackLines &&
         x.kind == y.kind && x.number == y.number && x.stacks == y.stacks && x.selves == y.selves;
}

class CallPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ErrorRaised = false;
    test::StartVMWorld(4);
    CodeRegisterBuiltins(kProbes, sizeof(kProbes) / sizeof(kProbes[0]));
    RValue_SetUndefined(&g_method);
    RValue_SetUndefined(&g_this);
  }
  void TearDown() override {
    test::ExpectRunsLeftNothing();
    EXPECT_EQ(VM_ArgCount, 0);
    CodeClearBuiltins();
    test::StopVMWorld();
  }

  using Prepare = std::function<void(const test::ScriptGame&)>;

  // Runs 'main' (with the chain scripts after it) in one loop, 'self' as self and other, once
  // 'prepare' has seen the loaded game.
  Outcome RunOnce(const std::string& main, bool general, CInstance* self, const Prepare& prepare) {
    Outcome o;
    test::ScriptGame game;
    std::string chain = kChain;
    chain.replace(chain.find("PADARG"), 6, padArgument_);
    if (!game.Load(kScripts, main + chain)) {
      ADD_FAILURE() << game.error();
      return o;
    }
    if (prepare) prepare(game);
    g_stacks.clear();
    g_selves.clear();
    g_VMDebuggerConnected = general;
    test::RunOutcome run = test::RunCode(game.main(), self, self);
    g_VMDebuggerConnected = false;
    o.threw = run.threw;
    if (run.threw) {
      o.message = Exception_MessageText(&run.thrown);
      o.stackLines = test::StackLinesOf(run.thrown);
    }
    o.kind = run.value.Kind();
    if (o.kind == kKindReal) o.number = run.value.val;
    o.stacks = g_stacks;
    o.selves = g_selves;
    return o;
  }

  std::string padArgument_ = "argument0";  // the argument pad3 returns

  // Runs 'main' both ways; expects the same outcome and returns it.
  Outcome Both(const std::string& main, CInstance* self = nullptr, const Prepare& prepare = {}) {
    const Outcome fast = RunOnce(main, false, self, prepare);
    const Outcome slow = RunOnce(main, true, self, prepare);
    EXPECT_TRUE(fast == slow) << "decoded: " << fast.message << " / general: " << slow.message;
    return fast;
  }
};

std::string Push(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }

// Direct calls three deep: the result, the call stack seen from the innermost callee, the error
// a callee raises (its own script first, then each caller), an exception thrown two calls down
// and caught by the outermost code, after which calls work as before.
TEST_F(CallPathsTest, DirectCallsKeepStacksErrorsAndExceptions) {
  struct Case {
    const char* name;
    std::string main;
    bool threw;
    std::string message;
    std::vector<std::string> stackLines;
    double result;
    std::vector<std::string> stacks;
  };
  const std::string chainStack = "c:-1\nb:-1\na:-1\nmain:-1\n";
  const Case cases[] = {
      {"three deep", Push(4) + "call.i a 1\nret.v\n", false, "", {}, 5, {chainStack}},
      {"twice", Push(4) + "call.i a 1\n" + Push(10) + "call.i a 1\nadd.v.v\nret.v\n", false, "",
       {}, 16, {chainStack, chainStack}},
      {"error three deep",
       Push(4) + "call.i a2 1\npopz.v\n" + Push(5) + "call.i a2 1\npopz.v\n" + Push(10) +
           "call.i a2 1\nret.v\n",
       true, "404", {"d (line -1)", "b2", "a2", "main"}, 0, {}},
      {"caught across the calls",
       TryHook("%catch") + Push(1) + "call.i a3 1\npopz.v\n" + Push(2) + "call.i a3 1\npopz.v\n" +
           Push(7) + "call.i a3 1\npopz.v\npush.d 0\nconv.d.v\nret.v\ncatch:\n" + kCatchEnd +
           Push(1) + "call.i a 1\nadd.v.v\nret.v\n",
       false, "", {}, 9, {chainStack}},
      {"arguments written in place", Push(0) + Push(6) + "call.i down 2\nret.v\n", false, "", {},
       6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(c.main);
    EXPECT_EQ(o.threw, c.threw);
    EXPECT_NE(o.message.find(c.message), std::string::npos) << o.message;
    EXPECT_EQ(o.stackLines, c.stackLines);
    EXPECT_EQ(o.stacks, c.stacks);
    if (!c.threw) {
      EXPECT_EQ(o.kind, kKindReal);
      EXPECT_EQ(o.number, c.result);
    }
  }
}

// A script that returns or ends inside a try block of its own takes the block's record with its
// frame, by the decoded return as by the general one: no record stays allocated, and what the
// caller throws afterwards is caught by the caller's own try, or by none.
TEST_F(CallPathsTest, ReturnsFromInsideATryTakeItsRecordWithTheFrame) {
  // Three rounds of both calls, the heap blocks counted after each: a record left behind by
  // either return would add to the count from one round to the next.
  std::string rounds;
  for (int i = 0; i < 3; ++i) {
    rounds += Push(4) + "call.i tryret 1\npopz.v\n" + Push(4) +
              "call.i tryexit 1\npopz.v\ncall.i blocks 0\npopz.v\n";
  }
  // The game data may flag code to run without a locals object whatever it holds, a try too.
  const Prepare flagged = [](const test::ScriptGame& game) {
    for (const char* name : {"tryret", "tryexit"}) {
      Script_Get(game.Id(name) - kFunctionIdScriptBase)->code->flags |= kCodeFlagNoLocals;
    }
  };
  struct Case {
    const char* name;
    std::string main;
    bool threw;
    double result;
    bool flagged;
  };
  const std::string goesOn = Push(5) + rounds + Push(2) + "call.i a3 1\nadd.v.v\nret.v\n";
  const std::string throws = rounds + Push(7) + "call.i a3 1\nret.v\n";
  const std::string caught = TryHook("%catch") + rounds + Push(7) + "call.i a3 1\nret.v\n" +
                             "catch:\n" + kCatchEnd + Push(3) + "add.v.v\nret.v\n";
  const Case cases[] = {
      {"goes on", goesOn, false, 7, false},
      {"throws past the returned try", throws, true, 0, false},
      {"caught by the caller", caught, false, 10, false},
      {"goes on, no locals", goesOn, false, 7, true},
      {"throws past the returned try, no locals", throws, true, 0, true},
      {"caught by the caller, no locals", caught, false, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_blocks.clear();
    g_blocks.reserve(16);  // so that the counts themselves take no block
    const Outcome o = Both(c.main, nullptr, c.flagged ? flagged : Prepare{});
    EXPECT_EQ(o.threw, c.threw);
    if (c.threw) {
      EXPECT_NE(o.message.find('7'), std::string::npos) << o.message;
    } else {
      EXPECT_EQ(o.kind, kKindReal);
      EXPECT_EQ(o.number, c.result);
    }
    // Three counts for each of the two runs, the same within a run.
    ASSERT_EQ(g_blocks.size(), 6u);
    for (size_t run = 0; run < 6; run += 3) {
      EXPECT_EQ(g_blocks[run + 1], g_blocks[run]) << "run " << run / 3;
      EXPECT_EQ(g_blocks[run + 2], g_blocks[run]) << "run " << run / 3;
    }
  }
}

// The caller goes on with whatever follows the call once the callee returns: a store of the
// result into the caller's own local (the callee's locals object gone again), a jump, an
// arithmetic step, or a read that raises, whose error names the caller alone; recursion deep
// enough to move the value stack to a larger block returns through every level.
TEST_F(CallPathsTest, CallersGoOnWithWhatFollowsTheCall) {
  const Prepare withLocals = [](const test::ScriptGame& game) {
    for (const char* name : {"keep", "sumdown"}) {
      Script_Get(game.Id(name) - kFunctionIdScriptBase)->code->locals = 4;
    }
  };
  // s = 0; for (i = 0; i < 30; i++) { r = keep(i) ; s += r } with r and s the caller's locals.
  const std::string keepLoop =
      "pushint.e 0\npop.v.i local.i\npush.d 0\npop.v.d local.s\n"
      "top:\npushlocal.v local.i\npush.i 30\nset.i.v lt\nbf done\n"
      "pushlocal.v local.i\ncall.i keep 1\npop.v.v local.r\n"
      "pushlocal.v local.s\npushlocal.v local.r\nadd.v.v\npop.v.v local.s\n"
      "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb top\n"
      "done:\npushlocal.v local.s\nret.v\n";
  struct Case {
    const char* name;
    std::string main;
    bool threw;
    std::vector<std::string> stackLines;
    double result;
    const char* message = "not set before reading";
  };
  const Case cases[] = {
      {"result into the caller's local", keepLoop, false, {}, 29 * 30 / 2},
      {"a string met by the callee's first step",
       Push(0) + "push.s \"x\"\nconv.s.v\ncall.i sum2 2\nret.v\n", true,
       {"sum2 (line -1)", "main"}, 0, ""},
      {"a jump after the call",
       Push(0) + Push(5) + "call.i sum2 2\nb after\npush.d 99\nconv.d.v\nadd.v.v\nafter:\nret.v\n",
       false, {}, 6},
      {"arithmetic after the call", Push(8) + "call.i count 1\npushint.e 3\nmul.i.v\nret.v\n",
       false, {}, 24},
      {"unset read after a callee with locals",
       Push(3) + "call.i keep 1\npush.v local.q\nadd.v.v\nret.v\n", true, {"main (line -1)"}, 0},
      {"unset read after a callee without locals",
       Push(0) + Push(3) + "call.i first2 2\npush.v local.q\nadd.v.v\nret.v\n", true,
       {"main (line -1)"}, 0},
      {"recursion that grows the stack, no locals",
       Push(3000) + "call.i count 1\npop.v.v local.r\npushlocal.v local.r\nret.v\n", false, {},
       3000},
      {"recursion that grows the stack, with locals",
       Push(1500) + "call.i sumdown 1\npop.v.v local.r\npushlocal.v local.r\nret.v\n", false,
       {}, 1500 * 1501 / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(c.main, nullptr, withLocals);
    EXPECT_EQ(o.threw, c.threw) << o.message;
    EXPECT_EQ(o.stackLines, c.stackLines);
    if (c.threw) {
      EXPECT_NE(o.message.find(c.message), std::string::npos) << o.message;
    } else {
      EXPECT_EQ(o.kind, kKindReal);
      EXPECT_EQ(o.number, c.result);
    }
  }
}

// callv of a script method: with a bound struct self, with a struct "this" and no bound self, and
// one whose callee raises. The method runs with the right self, sees itself on the call stack,
// and the caller goes on with the result in place.
TEST_F(CallPathsTest, MethodCallsRunWithTheirSelfAndKeepStacksAndErrors) {
  RValue owner;
  QBObjectBase* ownerObject = RValueSetNewStruct(&owner);
  RValue target;
  QBObjectBase* targetObject = RValueSetNewStruct(&target);
  ASSERT_NE(ownerObject, nullptr);
  ASSERT_NE(targetObject, nullptr);
  CInstance* const boundSelf = reinterpret_cast<CInstance*>(ownerObject);
  CInstance* const thisSelf = reinterpret_cast<CInstance*>(targetObject);
  g_this = target;
  // Each call: the argument, then "this", then the method value on top. The first call finds
  // the callee's code not yet decoded; the later ones take the decoded handler's own path.
  std::string callThrice = "pushint.e 0\nconv.i.v\npop.v.v self.total\n";
  for (double v : {5.0, 6.0, 7.0}) {
    callThrice += Push(v) + "call.i get_this 0\ncall.i get_method 0\ncallv.v 1\npopz.v\n";
  }
  callThrice += "push.v self.total\nret.v\n";
  struct Case {
    const char* name;
    const char* script;
    bool bound;
    bool threw;
  };
  const Case cases[] = {
      {"bound self", "m", true, false},
      {"this value", "m", false, false},
      {"raising", "mfail", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Prepare bind = [&](const test::ScriptGame& game) {
      RValue boundValue = owner;
      RValue none;
      RValue_SetUndefined(&none);
      Method_Bind(&g_method, c.bound ? &boundValue : &none, game.Id(c.script), nullptr, nullptr);
      ASSERT_EQ(g_method.Kind(), kKindObject);
      ownerObject->AddRealMember("total", 0, 0);
    };
    const Outcome o = Both(callThrice, thisSelf, bind);
    EXPECT_EQ(o.threw, c.threw);
    if (c.threw) {
      EXPECT_NE(o.message.find("405"), std::string::npos) << o.message;
      EXPECT_EQ(o.stackLines, (std::vector<std::string>{"mfail (line -1)", "main"}));
      continue;
    }
    CInstance* const expectedSelf = c.bound ? boundSelf : thisSelf;
    EXPECT_EQ(o.selves, std::vector<CInstance*>(3, expectedSelf));
    EXPECT_EQ(o.stacks, std::vector<std::string>(3, "m:-1\nmain:-1\n"));
    // Bound: the owner's total took the calls; unbound: main's own self did.
    EXPECT_EQ(o.kind, kKindReal);
    EXPECT_EQ(o.number, c.bound ? 0 : 18);
  }
}

// A function value that is a script id (a real or an int32, in a struct's member or handed to
// callv.v directly) calls the script as a method without a bound self: the struct "this" is self,
// the call stack and a raised error are a method call's, and once the first call has made the
// script's static struct, a call through the decoded handlers makes no object.
TEST_F(CallPathsTest, ScriptIdsCalledAsMethodsRunWithTheStructAsSelfAndMakeNoObject) {
  RValue caller;
  CInstance* const callerSelf = reinterpret_cast<CInstance*>(RValueSetNewStruct(&caller));
  const std::string makeP = "call.i @@NewObject@@ 0\npop.v.v local.p\npushint.e 0\nconv.i.v\n"
                            "pushlocal.v local.p\npop.v.v stacktop.total\n";
  // Four calls adding 5, 6, 7 and 0, the collector's live count recorded after each: the first
  // two find the callee not yet decoded and not yet known to run without locals.
  const auto thrice = [](const std::string& call) {
    std::string code;
    for (double v : {5.0, 6.0, 7.0, 0.0}) {
      code += Push(v) + call + "popz.v\ncall.i live 0\npopz.v\n";
    }
    return code;
  };
  // p.f = the id, then p.f(v) three times, then p.total.
  const std::string member =
      makeP + "call.i get_method 0\npushlocal.v local.p\npop.v.v stacktop.f\n" +
      thrice("pushlocal.v local.p\ndup.v 0\npush.v stacktop.f\ncallv.v 1\n") +
      "pushlocal.v local.p\npush.v stacktop.total\nret.v\n";
  // The id and "this" straight from the stack: get_this() is a struct the test makes.
  const std::string direct =
      thrice("call.i get_this 0\ncall.i get_method 0\ncallv.v 1\n") +
      "call.i get_this 0\npush.v stacktop.total\nret.v\n";
  struct Case {
    const char* name;
    const std::string& main;
    const char* script;
    bool int32Id;
    bool threw;
  };
  const Case cases[] = {
      {"a real id in a member", member, "m", false, false},
      {"an int32 id in a member", member, "m", true, false},
      {"a real id on the stack", direct, "m", false, false},
      {"raising", member, "mfail", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QBObjectBase* target = nullptr;
    const Prepare setId = [&](const test::ScriptGame& game) {
      g_method = RValue{};
      if (c.int32Id) {
        g_method.v32 = game.Id(c.script);
        g_method.kind = kKindInt32;
      } else {
        g_method.val = game.Id(c.script);
        g_method.kind = kKindReal;
      }
      g_live.clear();
      target = RValueSetNewStruct(&g_this);
      target->AddRealMember("total", 0, 0);
    };
    const Outcome fast = RunOnce(c.main, false, callerSelf, setId);
    const std::vector<int32_t> fastLive = g_live;
    QBObjectBase* const fastTarget = target;
    Outcome slow = RunOnce(c.main, true, callerSelf, setId);
    const std::vector<int32_t> slowLive = g_live;
    // Each run makes its own struct: the selves are compared below.
    ASSERT_EQ(slow.selves.size(), fast.selves.size());
    slow.selves = fast.selves;
    EXPECT_TRUE(fast == slow) << "decoded: " << fast.message << " / general: " << slow.message;
    EXPECT_EQ(fast.threw, c.threw);
    if (c.threw) {
      EXPECT_NE(fast.message.find("405"), std::string::npos) << fast.message;
      EXPECT_EQ(fast.stackLines, (std::vector<std::string>{"mfail (line -1)", "main"}));
      continue;
    }
    ASSERT_EQ(fast.selves.size(), 4u);
    for (CInstance* self : fast.selves) {
      EXPECT_EQ(self, fast.selves[0]);
      EXPECT_NE(self, callerSelf);
    }
    if (&c.main == &direct) {
      EXPECT_EQ(fast.selves[0], reinterpret_cast<CInstance*>(fastTarget));
    }
    EXPECT_EQ(fast.stacks, std::vector<std::string>(4, "m:-1\nmain:-1\n"));
    EXPECT_EQ(fast.kind, kKindReal);
    EXPECT_EQ(fast.number, 18);
    // The general handler binds a method object per call.
    ASSERT_EQ(fastLive.size(), 4u);
    ASSERT_EQ(slowLive.size(), 4u);
    EXPECT_EQ(fastLive[3], fastLive[2]);
    EXPECT_EQ(slowLive[3], slowLive[2] + 1);
  }
}

// A method's "length" member pads its calls; the member is found by name each time, so it still
// does after the name tables are made anew (as a restart makes them) with the name at another id.
TEST_F(CallPathsTest, AMethodsLengthPadsItsCallsAfterTheNameTablesAreMadeAnew) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) {
      BuiltinVariables_Free();
      VariableTablesFree();
      VariableTablesInit(8, 8);
      VariableIdByNameOrAdd("taken_first");  // "length" gets another id this time
      VariableIdByNameOrAdd("taken_second");
      InitBuiltinVariables();
    }
    test::ScriptGame game;
    ASSERT_TRUE(game.Load({{"counted", "counted", 0}},
                          Push(1) + "call.i get_this 0\ncall.i get_method 0\ncallv.v 1\nret.v\n"
                          "counted:\n call.i argc 0\n popz.v\n exit.i\n"))
        << game.error();
    RValue none;
    RValue_SetUndefined(&none);
    Method_Bind(&g_method, &none, game.Id("counted"), nullptr, nullptr);
    ASSERT_EQ(g_method.Kind(), kKindObject);
    g_method.pObj->AddRealMember("length", 3, 0);
    RValue target;
    RValueSetNewStruct(&target);
    g_this = target;
    g_argCounts.clear();
    test::RunOutcome o = test::RunCode(game.main());
    ASSERT_FALSE(o.threw) << Exception_MessageText(&o.thrown);
    EXPECT_EQ(g_argCounts, std::vector<int32_t>{3});
  }
}

// A callee's string argument is released exactly once however the callee returns: its value
// read in place and returned, a computed value, nothing (exit), the string itself, after a call
// stack is taken inside it, and by an error raised inside it. Each callee is called three times
// from one code (the later calls take the decoded handlers' own paths); afterwards the string's
// record holds only the test's reference, in both loops.
TEST_F(CallPathsTest, ReturnsReleaseAStringArgumentOnceWhateverTheWay) {
  g_text = RefString_Create("held", 4);  // the test's own reference
  const auto callThrice = [](const char* script) {
    std::string text;
    for (int i = 0; i < 3; ++i) {
      text += std::string("call.i text 0\n") + Push(i) + "call.i " + script + " 2\n";
    }
    return text + "add.v.v\nadd.v.v\nret.v\n";
  };
  struct Case {
    const char* script;
    bool threw;
    uint32_t kind;
    double result;
    std::vector<std::string> stacks;
    std::vector<std::string> stackLines;
  };
  const std::string inner = "stack2:-1\nmain:-1\n";
  const Case cases[] = {
      {"first2", false, kKindReal, 0 + 1 + 2, {}, {}},
      {"sum2", false, kKindReal, 1 + 2 + 3, {}, {}},
      {"stack2", false, kKindReal, 0 + 1 + 2, {inner, inner, inner}, {}},
      {"raise2", true, 0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Outcome o = Both(callThrice(c.script));
    EXPECT_EQ(o.threw, c.threw) << o.message;
    EXPECT_EQ(o.stacks, c.stacks);
    if (c.threw) {
      EXPECT_NE(o.message.find("406"), std::string::npos) << o.message;
      EXPECT_EQ(o.stackLines, (std::vector<std::string>{"raise2 (line -1)", "main"}));
    } else {
      EXPECT_EQ(o.kind, c.kind);
      EXPECT_EQ(o.number, c.result);
    }
    EXPECT_EQ(g_text->refs, 1);
  }
  // exit.i returns undefined and the string itself comes back as the result: one call each.
  for (const char* script : {"drop2", "text2"}) {
    SCOPED_TRACE(script);
    for (int i = 0; i < 3; ++i) {
      const Outcome o = Both(std::string("call.i text 0\n") + Push(1) + "call.i " + script +
                             " 2\nret.v\n");
      EXPECT_FALSE(o.threw) << o.message;
      EXPECT_EQ(o.kind, std::string(script) == "drop2" ? kKindUndefined : kKindString);
    }
    EXPECT_EQ(g_text->refs, 1);
  }
  RefString_Release(g_text);
  g_text = nullptr;
}

// A callee given structs returns by the bare path (dropping a struct gives nothing back), and one
// given a struct beside a string still drops the string: first2 returns its struct argument,
// text2 its string argument, three calls each from one code. The string's record holds only the
// test's reference afterwards, in both loops.
TEST_F(CallPathsTest, ReturnsWithStructArgumentsDropOnlyTheirStrings) {
  g_text = RefString_Create("held", 4);  // the test's own reference
  RValue target;
  ASSERT_NE(RValueSetNewStruct(&target), nullptr);
  g_this = target;
  struct Case {
    const char* what;
    const char* call;  // pushes argument 1, then argument 0, and calls
    uint32_t kind;
  };
  const Case cases[] = {
      {"two structs", "call.i get_this 0\ncall.i get_this 0\ncall.i first2 2\n", kKindObject},
      {"a struct, then a string", "call.i text 0\ncall.i get_this 0\ncall.i first2 2\n",
       kKindObject},
      {"the string of a struct and a string",
       "call.i text 0\ncall.i get_this 0\ncall.i text2 2\n", kKindString},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string main;
    for (int i = 0; i < 2; ++i) main += std::string(c.call) + "popz.v\n";
    const Outcome o = Both(main + c.call + "ret.v\n");
    EXPECT_FALSE(o.threw) << o.message;
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(g_text->refs, 1);
  }
  RValue_SetUndefined(&g_this);
  RefString_Release(g_text);
  g_text = nullptr;
}

// A script that needs a locals object gets a fresh one each call, whatever the calls before it
// left in theirs: keep's local holds the string it was given (called directly or as a method of
// a struct), and peek, whose object has as many slots, finds its local unset. Each string a
// local held is released once; in both loops.
TEST_F(CallPathsTest, EachCallsLocalsStartUnsetAndReleaseWhatTheyHeld) {
  g_text = RefString_Create("held", 4);  // the test's own reference
  RValue target;
  QBObjectBase* const targetObject = RValueSetNewStruct(&target);
  ASSERT_NE(targetObject, nullptr);
  g_this = target;
  const Prepare withLocals = [](const test::ScriptGame& game) {
    // The test game's codes declare no locals: these get as many slots as a method call's
    // locals object has (the world's largest count).
    for (const char* name : {"keep", "peek"}) {
      Script_Get(game.Id(name) - kFunctionIdScriptBase)->code->locals = 4;
    }
    RValue none;
    RValue_SetUndefined(&none);
    Method_Bind(&g_method, &none, game.Id("keep"), nullptr, nullptr);
  };
  std::string keepThrice;
  for (int i = 0; i < 3; ++i) keepThrice += "call.i text 0\ncall.i keep 1\npopz.v\n";
  // keep as a method of a struct "this", which runs it with its own locals object.
  std::string methodThrice;
  for (int i = 0; i < 3; ++i) {
    methodThrice += "call.i text 0\ncall.i get_this 0\ncall.i get_method 0\ncallv.v 1\npopz.v\n";
  }
  struct Case {
    const char* name;
    std::string main;
    bool threw;
    uint32_t kind;
  };
  const Case cases[] = {
      {"kept and returned", keepThrice + "call.i text 0\ncall.i keep 1\nret.v\n", false,
       kKindString},
      {"read unset after others", keepThrice + "call.i peek 0\nret.v\n", true, 0},
      {"method kept and returned",
       methodThrice + "call.i text 0\ncall.i get_this 0\ncall.i get_method 0\ncallv.v 1\nret.v\n",
       false, kKindString},
      {"read unset after methods", methodThrice + "call.i peek 0\nret.v\n", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(c.main, nullptr, withLocals);
    EXPECT_EQ(o.threw, c.threw) << o.message;
    if (c.threw) {
      EXPECT_NE(o.message.find("not set before reading"), std::string::npos) << o.message;
    } else {
      EXPECT_EQ(o.kind, c.kind);
    }
    EXPECT_EQ(g_text->refs, 1);
  }
  RValue_SetUndefined(&g_method);
  RValue_SetUndefined(&g_this);
  RefString_Release(g_text);
  g_text = nullptr;
}

// Callees that keep values in locals of their own, called so that many frames hold a locals
// object at once and frames leave in every way: a recursion forty deep whose levels each read
// their own local after the deeper calls returned, nesting past the limit (its error names the
// script, and every text a level's local held is released), an exception thrown three calls down
// and caught by the outermost code, and an error raised inside such a callee with its stack
// lines; in both loops, and each followed by calls that find their locals unset.
TEST_F(CallPathsTest, CalleesWithLocalsKeepTheirOwnThroughRecursionErrorsAndExceptions) {
  g_text = RefString_Create("held", 4);  // the test's own reference
  const Prepare withLocals = [](const test::ScriptGame& game) {
    for (const char* name : {"sumdown", "deepl", "throwl", "lraise", "peek"}) {
      Script_Get(game.Id(name) - kFunctionIdScriptBase)->code->locals = 4;
    }
  };
  const std::string thenPeek = "call.i peek 0\nret.v\n";
  struct Case {
    const char* name;
    std::string main;
    bool threw;
    std::string message;
    std::vector<std::string> stackLines;
    double result;
  };
  const Case cases[] = {
      {"recursion forty deep", Push(40) + "call.i sumdown 1\n" + Push(3) +
                                   "call.i sumdown 1\nadd.v.v\nret.v\n",
       false, "", {}, 826},
      {"nesting past the limit", Push(0) + "call.i deepl 1\nret.v\n", true,
       "nested deeper than 8192 (deepl)", {}, 0},
      {"caught three calls down",
       TryHook("%catch") + Push(0) + "call.i throwl 1\npopz.v\npush.d 0\nconv.d.v\nret.v\n" +
           "catch:\n" + kCatchEnd + Push(4) + "call.i sumdown 1\nadd.v.v\nret.v\n",
       false, "", {}, 13},
      {"unset after the throw",
       TryHook("%catch") + Push(0) + "call.i throwl 1\npopz.v\ncatch:\n" + kCatchEnd +
           "popz.v\n" + thenPeek,
       true, "not set before reading", {"peek (line -1)", "main"}, 0},
      {"error inside a callee with locals",
       Push(1) + "call.i lraise 1\npopz.v\n" + Push(5) + "call.i lraise 1\nret.v\n", true,
       "407", {"lraise (line -1)", "main"}, 0},
      {"unset after the recursion", Push(20) + "call.i sumdown 1\npopz.v\n" + thenPeek, true,
       "not set before reading", {"peek (line -1)", "main"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(c.main, nullptr, withLocals);
    EXPECT_EQ(o.threw, c.threw) << o.message;
    EXPECT_NE(o.message.find(c.message), std::string::npos) << o.message;
    if (!c.stackLines.empty()) {
      EXPECT_EQ(o.stackLines, c.stackLines);
    }
    if (!c.threw) {
      EXPECT_EQ(o.kind, kKindReal);
      EXPECT_EQ(o.number, c.result);
    }
    EXPECT_EQ(g_text->refs, 1);
  }
  RefString_Release(g_text);
  g_text = nullptr;
}

// A locals object is what a new one reads as however the one before it was left: the slot count
// asked for (whatever room an earlier call's object had), every slot unset with nothing else in
// it, no scope link, no map; a slot past the count is not one of its dense slots. What a freed
// object's slots held is released once, and no locals object ever counts in the collector's
// object table. Pairs of counts around the world's largest (4).
TEST_F(CallPathsTest, LocalsObjectsComeBackAsNewOnesOfTheCountAskedFor) {
  g_text = RefString_Create("held", 4);
  RValue staticStruct;
  QBObjectBase* const scope = RValueSetNewStruct(&staticStruct);
  ASSERT_NE(scope, nullptr);
  const int32_t liveBefore = g_GCSlotTable.liveCount;
  const struct {
    int32_t first;
    int32_t second;
  } cases[] = {{4, 4}, {4, 2}, {2, 4}, {6, 3}, {3, 6}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    QBObjectBase* first = LocalsObjectCreate(c.first);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->SlotCount(), static_cast<uint32_t>(c.first));
    first->SetScopeLink(scope);
    ++g_text->refs;
    first->slots[0].pRefString = g_text;
    first->slots[0].flags = 0;
    first->slots[0].kind = kKindString;
    if (c.first > 1) {
      first->slots[c.first - 1].val = 5;
      first->slots[c.first - 1].flags = 7;
      first->slots[c.first - 1].kind = kKindReal;
    }
    EXPECT_EQ(g_GCSlotTable.liveCount, liveBefore);
    LocalsObjectFree(first);
    EXPECT_EQ(g_text->refs, 1);

    QBObjectBase* second = LocalsObjectCreate(c.second);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->SlotCount(), static_cast<uint32_t>(c.second));
    EXPECT_STREQ(second->ClassName(), "Locals");
    EXPECT_EQ(second->ScopeLink(), nullptr);
    EXPECT_EQ(second->prototype, nullptr);
    EXPECT_FALSE(second->varMap.HasBlock());
    for (int32_t i = 0; i < c.second; ++i) {
      EXPECT_EQ(second->slots[i].kind, kKindUnset) << i;
      EXPECT_EQ(second->slots[i].flags, 0u) << i;
      EXPECT_EQ(second->slots[i].v64, 0) << i;
    }
    // Past its count a slot is a map cell, made on demand, not one of the dense slots.
    RValue* past = second->GetSlot(c.second);
    ASSERT_NE(past, nullptr);
    EXPECT_TRUE(past < second->slots || past >= second->slots + second->DenseCapacity());
    EXPECT_EQ(g_GCSlotTable.liveCount, liveBefore);
    LocalsObjectFree(second);
  }
  EXPECT_EQ(g_GCSlotTable.liveCount, liveBefore);
  EXPECT_EQ(g_text->refs, 1);
  RefString_Release(g_text);
  g_text = nullptr;
}

// A method whose code keeps its locals object past the call (code flag 2) leaves it to the
// collector: each call's object is one more in the collector's table, where the collector finds
// it, rather than a kept object no one frees. Methods whose frame owns the object add none.
TEST_F(CallPathsTest, LocalsKeptPastTheCallAreLeftToTheCollector) {
  RValue target;
  ASSERT_NE(RValueSetNewStruct(&target), nullptr);
  g_this = target;
  const std::string call =
      Push(5) + "call.i get_this 0\ncall.i get_method 0\ncallv.v 1\npopz.v\n";
  const std::string main = "call.i live 0\npopz.v\n" + call + call + call +
                           "call.i live 0\npopz.v\n" + Push(0) + "ret.v\n";
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept past the call" : "owned by the frame");
    const Prepare prepare = [kept](const test::ScriptGame& game) {
      CCode* code = Script_Get(game.Id("keep") - kFunctionIdScriptBase)->code;
      code->locals = 4;
      if (kept) code->flags |= kCodeFlagLocalsNotOwned;
      RValue none;
      RValue_SetUndefined(&none);
      Method_Bind(&g_method, &none, game.Id("keep"), nullptr, nullptr);
    };
    for (const bool general : {false, true}) {
      g_live.clear();
      const Outcome o = RunOnce(main, general, nullptr, prepare);
      EXPECT_FALSE(o.threw) << o.message;
      ASSERT_EQ(g_live.size(), 2u);
      EXPECT_EQ(g_live[1] - g_live[0], kept ? 3 : 0);
    }
  }
  RValue_SetUndefined(&g_method);
  RValue_SetUndefined(&g_this);
}

// A script called with fewer arguments than it declares runs with the missing ones undefined and
// its declared count, wherever the call's end was: with one, none or two of three, a few times
// over (the later calls find the code decoded and take the decoded handler's own path), its own
// error with its stack lines, and a call with all three after them; in both loops.
TEST_F(CallPathsTest, CallsWithFewerArgumentsThanDeclaredPadThemWithUndefined) {
  struct Case {
    const char* name;
    const char* returned;  // the argument pad3 returns
    std::string main;
    bool threw;
    uint32_t kind;
    double result;
    std::vector<std::string> stackLines;
    size_t calls;          // of pad3
  };
  const std::string twice = Push(4) + "call.i pad3 1\npopz.v\n" + Push(5) + "call.i pad3 1\npopz.v\n";
  const Case cases[] = {
      {"one of three", "argument0", twice + Push(6) + "call.i pad3 1\nret.v\n", false, kKindReal, 6,
       {}, 3},
      {"the missing one reads undefined", "argument2", twice + Push(6) + "call.i pad3 1\nret.v\n",
       false, kKindUndefined, 0, {}, 3},
      {"none of three", "argument0", twice + "call.i pad3 0\nret.v\n", false, kKindUndefined, 0, {},
       3},
      {"two of three, under a value left below", "argument1",
       Push(100) + twice + Push(7) + Push(8) + "call.i pad3 2\nadd.v.v\nret.v\n", false, kKindReal,
       107, {}, 3},
      {"all three after padded ones", "argument2",
       twice + Push(3) + Push(2) + Push(1) + "call.i pad3 3\nret.v\n", false, kKindReal, 3, {}, 3},
      {"an error inside a padded callee", "argument0",
       Push(1) + "call.i padraise 1\npopz.v\n" + Push(1) + "call.i padraise 1\npopz.v\n" +
           Push(5) + "call.i padraise 1\nret.v\n",
       true, 0, 0, {"padraise (line -1)", "main"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    padArgument_ = c.returned;
    g_argCounts.clear();
    const Outcome o = Both(c.main);
    EXPECT_EQ(o.threw, c.threw) << o.message;
    if (c.threw) {
      EXPECT_NE(o.message.find("408"), std::string::npos) << o.message;
      EXPECT_EQ(o.stackLines, c.stackLines);
      continue;
    }
    EXPECT_EQ(o.kind, c.kind);
    if (c.kind == kKindReal) {
      EXPECT_EQ(o.number, c.result);
    }
    EXPECT_EQ(o.stacks, std::vector<std::string>(c.calls, "pad3:-1\nmain:-1\n"));
    // Both loops: each call of pad3 ran with its declared count.
    EXPECT_EQ(g_argCounts, std::vector<int32_t>(2 * c.calls, 3));
  }
}

// The same as methods called through callv with one argument of three: with a bound self and
// with a struct "this", the callee runs with its self, its declared count and the missing
// arguments undefined, and one that raises names itself; in both loops.
TEST_F(CallPathsTest, MethodCallsWithFewerArgumentsThanDeclaredPadThemWithUndefined) {
  RValue owner;
  QBObjectBase* ownerObject = RValueSetNewStruct(&owner);
  RValue target;
  QBObjectBase* targetObject = RValueSetNewStruct(&target);
  ASSERT_NE(ownerObject, nullptr);
  ASSERT_NE(targetObject, nullptr);
  g_this = target;
  std::string calls;
  for (double v : {5.0, 6.0}) {
    calls += Push(v) + "call.i get_this 0\ncall.i get_method 0\ncallv.v 1\npopz.v\n";
  }
  calls += Push(7) + "call.i get_this 0\ncall.i get_method 0\ncallv.v 1\nret.v\n";
  struct Case {
    const char* name;
    const char* script;
    const char* returned;
    bool bound;
  };
  const Case cases[] = {
      {"bound self, the given one", "pad3", "argument0", true},
      {"this value, the given one", "pad3", "argument0", false},
      {"bound self, a missing one", "pad3", "argument2", true},
      {"this value, a missing one", "pad3", "argument1", false},
      {"raising", "padraise", "argument0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    padArgument_ = c.returned;
    g_argCounts.clear();
    const Prepare bind = [&](const test::ScriptGame& game) {
      RValue boundValue = owner;
      RValue none;
      RValue_SetUndefined(&none);
      Method_Bind(&g_method, c.bound ? &boundValue : &none, game.Id(c.script), nullptr, nullptr);
      ASSERT_EQ(g_method.Kind(), kKindObject);
    };
    const Outcome o = Both(calls, nullptr, bind);
    if (std::string(c.script) == "padraise") {
      EXPECT_TRUE(o.threw);
      EXPECT_NE(o.message.find("408"), std::string::npos) << o.message;
      EXPECT_EQ(o.stackLines, (std::vector<std::string>{"padraise (line -1)", "main"}));
      continue;
    }
    EXPECT_FALSE(o.threw) << o.message;
    CInstance* const expectedSelf = reinterpret_cast<CInstance*>(c.bound ? ownerObject : targetObject);
    EXPECT_EQ(o.selves, std::vector<CInstance*>(3, expectedSelf));
    EXPECT_EQ(o.stacks, std::vector<std::string>(3, "pad3:-1\nmain:-1\n"));
    EXPECT_EQ(g_argCounts, std::vector<int32_t>(6, 3));
    const bool given = std::string(c.returned) == "argument0";
    EXPECT_EQ(o.kind, given ? kKindReal : kKindUndefined);
    if (given) {
      EXPECT_EQ(o.number, 7);
    }
  }
  RValue_SetUndefined(&g_method);
  RValue_SetUndefined(&g_this);
}

}  // namespace

}  // namespace call_paths_test
