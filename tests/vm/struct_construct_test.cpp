// 'new' of a constructor script ("@@NewKXLObject@@" with a script id) as compiled code uses it:
// the constructor runs with the new struct as self and the caller's self as other, sees itself on
// the call stack, leaves its members in the order a literal of the same members has, names itself
// in the error it raises, releases its arguments once however it ends, gives the methods it binds
// the new struct as self, and is found by its name even after the name tables are made anew.
// Every program runs through the decoded handlers and through the debug loop; both must agree.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/memory_manager.h"
#include "support/script_game.h"
#include "support/vm_environment.h"
#include "support/vm_world.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/property.h"
#include "value/rvalue.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/arguments.h"
#include "vm/array_element.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/language_builtins.h"
#include "vm/method_binding.h"
#include "vm/method_calls.h"

namespace struct_construct_test {

namespace {

const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

// ---- Probes ----

std::vector<std::string> g_stacks;  // stack(): the call stack text as the running code sees it
std::vector<CInstance*> g_selves;   // who(): the running code's self and other
std::vector<CInstance*> g_others;
RefString* g_kept = nullptr;        // keep(): a string value sharing this record
int g_decoyRuns = 0;                // decoy(): counts its runs

void F_Stack(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_stacks.push_back(CallstackText());
  RValue_SetUndefined(&result);
}
void F_Who(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_selves.push_back(VM_CurrentFrame->self);
  g_others.push_back(VM_CurrentFrame->other);
  RValue_SetUndefined(&result);
}
void F_Keep(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValueSetSharedString(&result, g_kept);
}
void F_Decoy(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  ++g_decoyRuns;
  RValue_SetUndefined(&result);
}
std::vector<int32_t> g_depths;  // depth(): the running frame's script depth
void F_Depth(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_depths.push_back(VM_CurrentFrame->depth);
  RValue_SetUndefined(&result);
}

int32_t g_keptRefs = 0;  // mark(): the kept string's count when the probe runs
void F_Mark(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_keptRefs = g_kept->refs;
  RValue_SetUndefined(&result);
}

const BuiltinDef kProbes[] = {
    {"stack", F_Stack, 0}, {"who", F_Who, 0}, {"keep", F_Keep, 0}, {"decoy", F_Decoy, 0},
    {"depth", F_Depth, 0}, {"mark", F_Mark, 0}};

// ---- Scripts ----

// Point(a, b): px = a, py = b, with its stack and self recorded. Fails(a, b): raises "406"
// for a >= 7. Overwrites(a): replaces its argument by a number. Wide(): ten members m0..m9 = 0..9.
// Counter(): total = 0, add = method(self, counter_add); counter_add(v): total += v.
// Script ids follow the list: Point is the first script.
// Outer(): inner = new Point(1, 2). Nest(n): new Nest(n - 1) while n > 0. Returns(): n = 5,
// then returns 7. Dive(d): calls dive_down (which calls itself without end) when d > 0.
// Falls(): n = 4, leaves 6 on its stack and runs off the program's end (it comes last).
// Holds(a, b): a and b as members; Writes(a): a as a member, then self.a[0] = 5; both record
// their frame's depth first.
// Gives(a): a as a member, then returns the kept string. Guarded(): n = 3 inside a try that is
// still set when it leaves.
const std::vector<test::ScriptDef> kScripts = {
    {"kxl_Script_Point", "point", 2, true},       {"kxl_Script_Fails", "fails", 2, true},
    {"kxl_Script_Overwrites", "overwrites", 1, true}, {"kxl_Script_Wide", "wide", 0, true},
    {"kxl_Script_Counter", "counter", 0, true},   {"counter_add", "counteradd", 1, false},
    {"kxl_Script_Outer", "outer", 0, true},       {"kxl_Script_Nest", "nest", 1, true},
    {"kxl_Script_Returns", "returns", 0, true},   {"kxl_Script_Dive", "dive", 1, true},
    {"dive_down", "divedown", 0, false},          {"kxl_Script_Falls", "falls", 0, true},
    {"kxl_Script_Holds", "holds", 2, true},       {"kxl_Script_Writes", "writes", 1, true},
    {"kxl_Script_Gives", "gives", 1, true},       {"kxl_Script_Guarded", "guarded", 0, true}};
constexpr int32_t kPoint = kFunctionIdScriptBase;
constexpr int32_t kFails = kFunctionIdScriptBase + 1;
constexpr int32_t kOverwrites = kFunctionIdScriptBase + 2;
constexpr int32_t kWide = kFunctionIdScriptBase + 3;
constexpr int32_t kCounter = kFunctionIdScriptBase + 4;
constexpr int32_t kCounterAdd = kFunctionIdScriptBase + 5;
constexpr int32_t kOuter = kFunctionIdScriptBase + 6;
constexpr int32_t kNest = kFunctionIdScriptBase + 7;
constexpr int32_t kReturns = kFunctionIdScriptBase + 8;
constexpr int32_t kDive = kFunctionIdScriptBase + 9;
constexpr int32_t kFalls = kFunctionIdScriptBase + 11;
constexpr int32_t kHolds = kFunctionIdScriptBase + 12;
constexpr int32_t kWrites = kFunctionIdScriptBase + 13;
constexpr int32_t kGives = kFunctionIdScriptBase + 14;
constexpr int32_t kGuarded = kFunctionIdScriptBase + 15;

std::string WideBody() {
  std::string body;
  for (int k = 0; k < 10; ++k) {
    body += " pushint.e " + std::to_string(k) + "\n pop.v.i self.m" + std::to_string(k) + "\n";
  }
  return body;
}

std::string Scripts() {
  return "point:\n call.i stack 0\n popz.v\n call.i who 0\n popz.v\n"
         " push.v argument.argument0\n pop.v.v self.px\n push.v argument.argument1\n"
         " pop.v.v self.py\n exit.i\n"
         "fails:\n push.v argument.argument0\n pushint.e 7\n set.i.v lt\n bf failsraise\n exit.i\n"
         "failsraise:\n push.d 406\n conv.d.v\n call.i $FAIL 1\n popz.v\n exit.i\n"
         "overwrites:\n pushint.e 5\n conv.i.v\n pop.v.v argument.argument0\n exit.i\n"
         "wide:\n" + WideBody() + " exit.i\n"
         "counter:\n pushint.e 0\n pop.v.i self.total\n push.i " + std::to_string(kCounterAdd) +
         "\n conv.i.v\n call.i @@This@@ 0\n call.i method 2\n pop.v.v self.add\n exit.i\n"
         "counteradd:\n call.i who 0\n popz.v\n push.v self.total\n push.v argument.argument0\n"
         " add.v.v\n pop.v.v self.total\n exit.i\n"
         "outer:\n push.d 2\n conv.d.v\n push.d 1\n conv.d.v\n push.i " + std::to_string(kPoint) +
         "\n conv.i.v\n call.i @@NewKXLObject@@ 3\n pop.v.v self.inner\n exit.i\n"
         "nest:\n push.v argument.argument0\n pushint.e 0\n set.i.v gt\n bf nestdone\n"
         " push.v argument.argument0\n pushint.e 1\n sub.i.v\n push.i " + std::to_string(kNest) +
         "\n conv.i.v\n call.i @@NewKXLObject@@ 2\n popz.v\nnestdone:\n exit.i\n"
         "returns:\n pushint.e 5\n pop.v.i self.n\n pushint.e 7\n conv.i.v\n ret.v\n"
         "dive:\n push.v argument.argument0\n pushint.e 0\n set.i.v gt\n bf divedone\n"
         " call.i dive_down 0\n popz.v\ndivedone:\n exit.i\n"
         "divedown:\n call.i dive_down 0\n popz.v\n exit.i\n"
         "holds:\n call.i depth 0\n popz.v\n push.v argument.argument0\n pop.v.v self.a\n"
         " push.v argument.argument1\n pop.v.v self.b\n exit.i\n"
         "writes:\n call.i depth 0\n popz.v\n push.v argument.argument0\n pop.v.v self.a\n"
         " pushint.e 5\n conv.i.v\n pushint.e 0\n pop.v.v self.a[]\n exit.i\n"
         "gives:\n push.v argument.argument0\n pop.v.v self.a\n call.i keep 0\n ret.v\n"
         "guarded:\n push.i -1\n conv.i.v\n push.i %guardedcatch\n conv.i.v\n"
         " call.i @@try_hook@@ 2\n popz.v\n pushint.e 3\n pop.v.i self.n\n exit.i\n"
         "guardedcatch:\n exit.i\n"
         "falls:\n pushint.e 4\n pop.v.i self.n\n pushint.e 6\n conv.i.v\n";
}

// new <id>(<arguments as text>) with 'count' arguments pushed last first by 'pushes'.
std::string New(int32_t id, const std::string& pushes, int count) {
  return pushes + "push.i " + std::to_string(id) + "\nconv.i.v\ncall.i @@NewKXLObject@@ " +
         std::to_string(count + 1) + "\n";
}

std::string Push(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }

std::string TryHook(const std::string& catchPos) {
  return "push.i -1\nconv.i.v\npush.i " + catchPos + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n";
}
const char* const kCatchEnd =
    "call.i @@try_unhook@@ 0\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\n";

// What one run gave, comparable between the two loops (the struct itself is kept apart).
struct Outcome {
  bool threw = false;
  std::string message;
  std::vector<std::string> stackLines;  // of a raised error struct
  std::vector<std::string> stacks;
  size_t selfCount = 0;
  bool operator==(const Outcome&) const = default;
};

// The member names of a struct in its map's order.
std::vector<std::string> MemberOrder(QBObjectBase* object) {
  std::vector<std::string> names;
  if (object == nullptr || !object->varMap.HasBlock()) return names;
  object->varMap.ForEach(
      [&](CObjectVarMap::Entry& e) { names.push_back(VariableNameById(e.id)); });
  return names;
}

const RValue* Member(QBObjectBase* object, const char* name) {
  bool found = false;
  const RValue* cell = Object_GetMemberIfExists(object, name, &found);
  return found ? cell : nullptr;
}

class StructConstructTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ErrorRaised = false;
    test::StartVMWorld(4);
    RegisterMathBuiltins();  // method() among them
    CodeRegisterBuiltins(kProbes, sizeof(kProbes) / sizeof(kProbes[0]));
    g_kept = RefString_Create("kept", 4);
    g_decoyRuns = 0;
  }
  void TearDown() override {
    test::ExpectRunsLeftNothing();
    RefString_Release(g_kept);
    g_kept = nullptr;
    CodeClearBuiltins();
    test::StopVMWorld();
  }

  // What a test checks of a run's result, while the game (whose script names the structs'
  // class names point into) is still loaded.
  using Inspect = std::function<void(const RValue& result)>;

  // Runs 'main' (the scripts after it) in one loop with 'self' as self and other; 'inspect'
  // sees the result.
  Outcome RunOnce(const std::string& main, bool general, CInstance* self, const Inspect& inspect) {
    Outcome o;
    // A new global object for each game: 'new' keeps its constructors there, bound to the
    // game's scripts.
    Global_Forget();
    Global_Create(4);
    test::ScriptGame game;
    if (!game.Load(kScripts, main + Scripts())) {
      ADD_FAILURE() << game.error();
      return o;
    }
    g_stacks.clear();
    g_selves.clear();
    g_others.clear();
    g_depths.clear();
    g_VMDebuggerConnected = general;
    {
      test::RunOutcome run = test::RunCode(game.main(), self, self);
      g_VMDebuggerConnected = false;
      o.threw = run.threw;
      if (run.threw) {
        o.message = Exception_MessageText(&run.thrown);
        o.stackLines = test::StackLinesOf(run.thrown);
      }
      if (inspect) inspect(run.value);
    }
    o.stacks = g_stacks;
    o.selfCount = g_selves.size();
    Exception_Reset();
    return o;
  }

  // Runs 'main' both ways and expects the same outcome; 'inspect' sees both results.
  Outcome Both(const std::string& main, CInstance* self = nullptr, const Inspect& inspect = {}) {
    const Outcome fast = RunOnce(main, false, self, inspect);
    const Outcome slow = RunOnce(main, true, self, inspect);
    EXPECT_TRUE(fast == slow) << "decoded: " << fast.message << " / general: " << slow.message;
    return fast;
  }
};

// The constructor runs once per 'new' with the new struct as self and the caller's self as
// other, on top of its caller on the call stack; the struct holds the arguments as members.
TEST_F(StructConstructTest, ConstructorRunsWithTheNewStructAsSelfAndCallerAsOther) {
  RValue caller;
  QBObjectBase* callerObject = RValueSetNewStruct(&caller);
  auto* const callerSelf = reinterpret_cast<CInstance*>(callerObject);
  const std::string main = New(kPoint, "push.s \"text\"\nconv.s.v\n" + Push(1), 2) + "popz.v\n" +
                           New(kPoint, "push.s \"text\"\nconv.s.v\n" + Push(3), 2) + "ret.v\n";
  const Outcome o = Both(main, callerSelf, [&](const RValue& made) {
    ASSERT_EQ(made.Kind(), kKindObject);
    QBObjectBase* p = made.pObj;
    EXPECT_STREQ(p->ClassName(), "kxl_Script_Point");
    ASSERT_EQ(g_selves.size(), 2u);
    EXPECT_EQ(g_selves[1], reinterpret_cast<CInstance*>(p));
    EXPECT_NE(g_selves[0], g_selves[1]);
    EXPECT_EQ(g_others, std::vector<CInstance*>(2, callerSelf));
    const RValue* px = Member(p, "px");
    const RValue* py = Member(p, "py");
    ASSERT_NE(px, nullptr);
    ASSERT_NE(py, nullptr);
    EXPECT_EQ(RValueToReal(px), 3.0);
    EXPECT_EQ(test::StringText(*py), "text");
  });
  ASSERT_FALSE(o.threw) << o.message;
  EXPECT_EQ(o.stacks, std::vector<std::string>(2, "kxl_Script_Point:-1\nmain:-1\n"));
  EXPECT_EQ(o.selfCount, 2u);
}

// A struct made by a constructor lists its members as a literal of the same members in the same
// order does (both maps take the same inserts), here past the map's first capacity.
TEST_F(StructConstructTest, ConstructedMembersKeepTheOrderOfTheSameLiteral) {
  std::vector<RValue> pairs;
  for (int k = 0; k < 10; ++k) {
    const std::string name = std::string("m").append(std::to_string(k));
    RValue key{};
    key.pRefString = RefString_Create(name.c_str(), static_cast<int32_t>(name.size()));
    key.kind = kKindString;
    RValue value{};
    value.kind = kKindReal;
    value.val = k;
    pairs.push_back(key);
    pairs.push_back(value);
  }
  const Outcome o = Both(New(kWide, "", 0) + "ret.v\n", nullptr, [&](const RValue& made) {
    ASSERT_EQ(made.Kind(), kKindObject);
    RValue literal;
    RValue_SetUndefined(&literal);
    F_NewObject(literal, nullptr, nullptr, static_cast<int32_t>(pairs.size()), pairs.data());
    const std::vector<std::string> order = MemberOrder(made.pObj);
    EXPECT_EQ(order.size(), 10u);
    EXPECT_EQ(order, MemberOrder(literal.pObj));
    for (int k = 0; k < 10; ++k) {
      const std::string name = std::string("m").append(std::to_string(k));
      SCOPED_TRACE(name);
      const RValue* cell = Member(made.pObj, name.c_str());
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(RValueToReal(cell), k);
    }
  });
  EXPECT_FALSE(o.threw) << o.message;
  for (RValue& v : pairs) RValue_Free(&v);
}

// The error a constructor raises names the constructor first, then its caller (each a frame
// record of its own run); a try around the 'new' catches it and the caller goes on. The
// constructor's arguments (string values sharing one record) are released once on every path,
// also when the constructor replaced one of them.
TEST_F(StructConstructTest, ConstructorErrorsNameTheConstructorAndArgumentsAreReleasedOnce) {
  const std::string kept = "call.i keep 0\n";
  const std::string raise = New(kFails, kept + Push(1), 2) + "popz.v\n" +
                            New(kFails, kept + Push(8), 2) + "ret.v\n";
  const std::string caught = TryHook("%catch") + New(kFails, kept + Push(9), 2) + "popz.v\n" +
                             Push(0) + "ret.v\ncatch:\n" + kCatchEnd + "popz.v\n" + Push(2) +
                             "ret.v\n";
  const std::string overwritten = New(kOverwrites, kept, 1) + "popz.v\n" +
                                  New(kOverwrites, kept, 1) + "popz.v\n" + Push(3) + "ret.v\n";
  const std::string stored = New(kPoint, kept + kept, 2) + "pop.v.v local.p\n" + Push(0) +
                             "pushlocal.v local.p\npop.v.v stacktop.px\n" + Push(0) +
                             "pushlocal.v local.p\npop.v.v stacktop.py\n" + Push(4) + "ret.v\n";
  struct Case {
    const char* name;
    std::string main;
    bool threw;
    std::vector<std::string> stackLines;
    double result;
  };
  const Case cases[] = {
      {"raised", raise, true, {"kxl_Script_Fails (line -1)", "main (line -1)"}, 0},
      {"caught by the caller", caught, false, {}, 2},
      {"argument replaced by the constructor", overwritten, false, {}, 3},
      {"arguments stored as members, then replaced", stored, false, {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(c.main, nullptr, [&](const RValue& result) {
      if (c.threw) return;
      EXPECT_EQ(result.Kind(), kKindReal);
      EXPECT_EQ(RValueToReal(&result), c.result);
    });
    EXPECT_EQ(o.threw, c.threw);
    EXPECT_EQ(o.stackLines, c.stackLines);
    if (c.threw) {
      EXPECT_NE(o.message.find("406"), std::string::npos) << o.message;
    }
    EXPECT_EQ(g_kept->refs, 1);
    EXPECT_STREQ(g_kept->text, "kept");
  }
}

// A method the constructor binds to its self runs with that struct as self: two counters made
// by the same constructor count apart.
TEST_F(StructConstructTest, MethodsBoundInTheConstructorRunWithTheirStruct) {
  const std::string add = "dup.v 0\npush.v stacktop.add\ncallv.v 1\npopz.v\n";
  const std::string main =
      New(kCounter, "", 0) + "pop.v.v local.p\n" + New(kCounter, "", 0) + "pop.v.v local.q\n" +
      Push(5) + "pushlocal.v local.p\n" + add + Push(6) + "pushlocal.v local.p\n" + add +
      Push(1) + "pushlocal.v local.q\n" + add +
      "pushlocal.v local.p\npush.v stacktop.total\npushint.e 100\nmul.i.v\n"
      "pushlocal.v local.q\npush.v stacktop.total\nadd.v.v\nret.v\n";
  const Outcome o = Both(main, nullptr, [&](const RValue& result) {
    EXPECT_EQ(RValueToReal(&result), 1101.0);  // p.total 11, q.total 1
    ASSERT_EQ(g_selves.size(), 3u);
    EXPECT_EQ(g_selves[0], g_selves[1]);
    EXPECT_NE(g_selves[1], g_selves[2]);
  });
  EXPECT_FALSE(o.threw) << o.message;
}

// 'new' finds its constructor as the global member named after the script. After the name tables
// are made anew (as a restart makes them) that name has another id, and the id it had before
// names a member holding another function: 'new' still runs the script's own constructor.
TEST_F(StructConstructTest, NewFindsItsConstructorByNameAfterTheNameTablesAreMadeAnew) {
  test::ScriptGame game;
  // Twice: the first 'new' makes the member, the second finds it.
  const std::string twice =
      New(kPoint, Push(2) + Push(1), 2) + "popz.v\n" + New(kPoint, Push(2) + Push(1), 2) + "ret.v\n";
  ASSERT_TRUE(game.Load(kScripts, twice + Scripts())) << game.error();
  g_selves.clear();
  {
    test::RunOutcome run = test::RunCode(game.main());
    ASSERT_FALSE(run.threw) << Exception_MessageText(&run.thrown);
  }
  const int32_t oldId = VariableIdByName("Point");
  ASSERT_GE(oldId, 0);

  // New tables and a new global object; names are added until one takes Point's old id.
  Global_Forget();
  BuiltinVariables_Free();
  VariableTablesFree();
  VariableTablesInit(8, 8);
  InitBuiltinVariables();
  Global_Create(4);
  int32_t decoyId = -1;
  for (int i = 0; i < 1000 && decoyId < oldId; ++i) {
    decoyId = VariableIdByNameOrAdd(("decoy" + std::to_string(i)).c_str());
  }
  ASSERT_EQ(decoyId, oldId);
  ASSERT_NE(VariableIdByName("Point"), oldId);
  RValue decoy;
  decoy.pObj = JS_NewFunctionObject(&F_Decoy, 0, true);
  decoy.flags = 0;
  decoy.kind = kKindObject;
  g_pGlobalObject->AddValueMember(VariableNameById(oldId), &decoy, 0);

  g_selves.clear();
  test::RunOutcome run = test::RunCode(game.main());
  ASSERT_FALSE(run.threw) << Exception_MessageText(&run.thrown);
  EXPECT_EQ(g_decoyRuns, 0);
  ASSERT_EQ(run.value.Kind(), kKindObject);
  EXPECT_STREQ(run.value.pObj->ClassName(), "kxl_Script_Point");
  EXPECT_EQ(g_selves.size(), 2u);
}

// A 'new' in the running code keeps the global member it found, and finds what that member holds
// after the map's entries move: another member's removal moves it into that member's place, it is
// set to another constructor there, and its old place is taken by a new member holding the
// function it held before. The next 'new' runs the other constructor, in the running code too;
// the global object's growth afterwards (sixty members more) changes nothing either.
TEST_F(StructConstructTest, NewFindsWhatTheGlobalMemberHoldsAfterItsEntryMoves) {
  test::ScriptGame game;
  const std::string twice = New(kPoint, Push(2) + Push(1), 2) + "popz.v\n" +
                            New(kPoint, Push(2) + Push(1), 2) + "ret.v\n";
  ASSERT_TRUE(game.Load(kScripts, twice + Scripts())) << game.error();
  RValue number{};
  number.val = 1;
  number.kind = kKindReal;
  g_pGlobalObject->AddValueMember("spare", &number, 0);
  const auto run = [&](const char* className) {
    g_depths.clear();
    test::RunOutcome outcome = test::RunCode(game.main());
    ASSERT_FALSE(outcome.threw) << Exception_MessageText(&outcome.thrown);
    ASSERT_EQ(outcome.value.Kind(), kKindObject);
    EXPECT_STREQ(outcome.value.pObj->ClassName(), className);
  };
  run("kxl_Script_Point");
  bool found = false;
  const RValue kept = *Object_GetMemberIfExists(g_pGlobalObject, "Point", &found);
  ASSERT_TRUE(found);
  const int32_t pointEntry = g_pGlobalObject->varMap.EntryOf(VariableIdByName("Point"));
  RValue removed;
  ASSERT_TRUE(g_pGlobalObject->varMap.Remove(VariableIdByName("spare"), &removed));
  ASSERT_NE(g_pGlobalObject->varMap.EntryOf(VariableIdByName("Point")), pointEntry);
  RValue other;
  Method_Bind(&other, nullptr, kHolds, nullptr, nullptr);
  g_pGlobalObject->AddValueMember("Point", &other, 0);
  g_pGlobalObject->AddValueMember("stale", &kept, 0);
  ASSERT_EQ(g_pGlobalObject->varMap.EntryOf(VariableIdByName("stale")), pointEntry);
  // Holds records its frame's depth: a 'new' in the running code runs one frame deeper than
  // main. Its code's first run is the built-in's, every later one in a frame.
  const std::vector<int32_t> inFrames = {1, 1};
  run("kxl_Script_Holds");
  EXPECT_EQ(g_depths, (std::vector<int32_t>{0, 1}));
  run("kxl_Script_Holds");
  EXPECT_EQ(g_depths, inFrames);
  for (int i = 0; i < 60; ++i) {
    g_pGlobalObject->AddValueMember(("grown" + std::to_string(i)).c_str(), &number, 0);
  }
  run("kxl_Script_Holds");
  EXPECT_EQ(g_depths, inFrames);
}

// A 'new' in the running code runs the code its constructor's script has when it runs: after
// every script's code is made anew, after Point's slot is bound to Holds' code entry (its members
// are then Holds' a and b, its class still Point's) and after the decoded arrays of Point's code
// are freed, the next run of two 'new's gives what the general loop gives.
TEST_F(StructConstructTest, NewRunsTheCodeItsScriptHasAfterTheCodesChange) {
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* member;  // a member the struct made holds, 1
  };
  const Case cases[] = {
      {"every code made anew", [] { Script_Prepare(); }, "py"},
      {"bound to another script's code",
       [] {
         Script_Get(kPoint - kFunctionIdScriptBase)->codeIndex =
             Script_Get(kHolds - kFunctionIdScriptBase)->codeIndex;
         Script_Prepare();
       },
       "b"},
      {"its decoded arrays freed",
       [] { Script_Get(kPoint - kFunctionIdScriptBase)->code->code->FreeDecoded(); }, "py"},
  };
  const std::string twice = New(kPoint, Push(1) + Push(2), 2) + "popz.v\n" +
                            New(kPoint, Push(1) + Push(2), 2) + "ret.v\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Global_Forget();  // the last game's constructors go with its global object
    Global_Create(4);
    test::ScriptGame game;
    ASSERT_TRUE(game.Load(kScripts, twice + Scripts())) << game.error();
    std::vector<double> members;
    for (int round = 0; round < 2; ++round) {
      if (round == 1) c.change();
      for (const bool general : {false, true}) {
        g_VMDebuggerConnected = general;
        test::RunOutcome run = test::RunCode(game.main());
        g_VMDebuggerConnected = false;
        ASSERT_FALSE(run.threw) << Exception_MessageText(&run.thrown);
        ASSERT_EQ(run.value.Kind(), kKindObject);
        EXPECT_STREQ(run.value.pObj->ClassName(), "kxl_Script_Point");
        const RValue* cell = Member(run.value.pObj, round == 0 ? "py" : c.member);
        ASSERT_NE(cell, nullptr);
        members.push_back(RValueToReal(cell));
      }
    }
    EXPECT_EQ(members, std::vector<double>(4, 1));
  }
}

// A 'new' of a constructor kept already (every one after the first) with arguments that hold
// no references runs in a frame of the running code, not in a run of its own; the debug loop
// keeps the run of its own. Both must give the same: the struct as the result (whatever the
// constructor returns, also when it runs off its end), self and other, call stacks with a 'new'
// inside a constructor, an error's script names and stack lines, a catch in the caller, and the
// same limits of nested runs and script depth. The holder stack and the current built-in are as
// they were after each run.
TEST_F(StructConstructTest, NewInTheRunningCodeMatchesTheRunOfItsOwn) {
  const auto twice = [](int32_t id, const std::string& first, const std::string& second,
                        int count) {
    return New(id, first, count) + "popz.v\n" + New(id, second, count);
  };
  const std::string caught = TryHook("%catch") +
                             twice(kFails, Push(0) + Push(1), Push(0) + Push(9), 2) + "popz.v\n" +
                             Push(0) + "ret.v\ncatch:\n" + kCatchEnd + "popz.v\n" + Push(2) +
                             "ret.v\n";
  const std::vector<std::string> pointInOuter(
      2, "kxl_Script_Point:-1\nkxl_Script_Outer:-1\nmain:-1\n");
  struct Case {
    const char* name;
    std::string main;
    const char* member;  // of the struct returned, with 'value'; null: a number 'value'
    double value;
    std::vector<std::string> stacks;
    const char* raised;  // part of the error's message; null: none
  };
  const Case cases[] = {
      {"plain arguments", twice(kPoint, Push(2) + Push(1), Push(4) + Push(3), 2) + "ret.v\n", "px",
       3, std::vector<std::string>(2, "kxl_Script_Point:-1\nmain:-1\n"), nullptr},
      {"a new inside the constructor", twice(kOuter, "", "", 0) + "ret.v\n", nullptr, 0,
       pointInOuter, nullptr},
      {"the constructor's return value", twice(kReturns, "", "", 0) + "ret.v\n", "n", 5, {},
       nullptr},
      {"running off the end", twice(kFalls, "", "", 0) + "ret.v\n", "n", 4, {}, nullptr},
      {"raised", twice(kFails, Push(0) + Push(1), Push(0) + Push(8), 2) + "ret.v\n", nullptr, 0, {},
       "406"},
      {"caught by the caller", caught, nullptr, 2, {}, nullptr},
      {"runs nested too deep", twice(kNest, Push(2), Push(300), 1) + "ret.v\n", nullptr, 0, {},
       "nested deeper than"},
      {"script calls too deep", twice(kDive, Push(0), Push(1), 1) + "ret.v\n", nullptr, 0, {},
       "script calls nested deeper than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RValue caller;
    auto* const callerSelf = reinterpret_cast<CInstance*>(RValueSetNewStruct(&caller));
    const uint32_t holders = g_GCContextStack.count;
    const Outcome o = Both(c.main, callerSelf, [&](const RValue& result) {
      if (c.raised != nullptr) return;
      if (c.member == nullptr && c.stacks.empty()) {
        EXPECT_EQ(RValueToReal(&result), c.value);
        return;
      }
      ASSERT_EQ(result.Kind(), kKindObject);
      if (c.member != nullptr) {
        const RValue* cell = Member(result.pObj, c.member);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(RValueToReal(cell), c.value);
      }
      // Point ran with the struct made for it as self and its caller's self as other: main's
      // self, or the Outer being made.
      if (c.stacks.empty()) return;
      ASSERT_EQ(g_selves.size(), 2u);
      EXPECT_NE(g_selves[0], g_selves[1]);
      if (c.member != nullptr) {
        EXPECT_EQ(g_selves[1], reinterpret_cast<CInstance*>(result.pObj));
        EXPECT_EQ(g_others, std::vector<CInstance*>(2, callerSelf));
      } else {
        const RValue* inner = Member(result.pObj, "inner");
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(reinterpret_cast<CInstance*>(inner->pObj), g_selves[1]);
        EXPECT_EQ(g_others[1], reinterpret_cast<CInstance*>(result.pObj));
      }
    });
    EXPECT_EQ(g_GCContextStack.count, holders);
    EXPECT_EQ(g_pCurrentBuiltin, nullptr);
    EXPECT_EQ(VM_ScriptDepth(), 0);  // no frame of a 'new' is left counted
    EXPECT_EQ(o.stacks, c.stacks);
    EXPECT_EQ(o.threw, c.raised != nullptr);
    if (c.raised != nullptr) {
      EXPECT_NE(o.message.find(c.raised), std::string::npos) << o.message;
      ASSERT_GE(o.stackLines.size(), 2u);
      EXPECT_EQ(o.stackLines.back(), "main (line -1)");
    }
  }
}

// Arguments that hold references (structs, strings, arrays another value shares) take the frame
// in the running code too (the constructor runs one frame deeper than main, where the run of its
// own starts at depth 0), and give what the built-in's counted copies give: the same struct in
// the members, the same string, and an array that a write through the member copies first or
// not as copy on write decides with those copies, seen from the member (a) and from the caller's
// own local (b). An array only the call holds takes the built-in while copy on write is on.
TEST_F(StructConstructTest, ArgumentsHoldingReferencesStayInTheRunningCode) {
  const std::string makeQ = "call.i @@NewObject@@ 0\npop.v.v local.q\n";
  const std::string makeA = "pushint.e 1\nconv.i.v\npushint.e 0\npop.v.v local.a[]\n";
  const std::string literal = "pushint.e 1\nconv.i.v\ncall.i @@NewKXLArray@@ 1\n";
  const auto twice = [](int32_t id, const std::string& pushes, int count) {
    return New(id, pushes, count) + "popz.v\n" + New(id, pushes, count) + "ret.v\n";
  };
  // p = the second Writes(a); p.b = a[0]; return p.
  const std::string shared = makeA + New(kWrites, "pushlocal.v local.a\n", 1) + "popz.v\n" +
                             New(kWrites, "pushlocal.v local.a\n", 1) + "pop.v.v local.p\n"
                             "pushint.e 0\npush.v local.a[]\npushlocal.v local.p\n"
                             "pop.v.v stacktop.b\npushlocal.v local.p\nret.v\n";
  enum class Want { kSameStruct, kKeptText, kItems };
  struct Case {
    const char* name;
    std::string main;
    bool copyOnWrite;
    int32_t fastDepth;  // the second constructor's depth in the decoded loop
    Want want;
    double item;        // kItems: member a's item 0
    double callerItem;  // kItems with a member b: the caller's a[0]
  };
  const Case cases[] = {
      {"structs", makeQ + twice(kHolds, "pushlocal.v local.q\npushlocal.v local.q\n", 2), false,
       1, Want::kSameStruct, 0, 0},
      {"strings", twice(kHolds, "call.i keep 0\ncall.i keep 0\n", 2), false, 1, Want::kKeptText,
       0, 0},
      {"a shared array, copy on write", shared, true, 1, Want::kItems, 5, 1},
      {"a shared array, no copy on write", shared, false, 1, Want::kItems, 5, 5},
      {"an array only the call holds, copy on write", twice(kWrites, literal, 1), true, 0,
       Want::kItems, 5, 0},
      {"an array only the call holds, no copy on write", twice(kWrites, literal, 1), false, 1,
       Want::kItems, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_ArrayCopyOnWrite = c.copyOnWrite;
    std::vector<int32_t> fastDepths;
    RValue caller;
    auto* const callerSelf = reinterpret_cast<CInstance*>(RValueSetNewStruct(&caller));
    const uint32_t holders = g_GCContextStack.count;
    Both(c.main, callerSelf, [&](const RValue& result) {
      if (fastDepths.empty()) fastDepths = g_depths;  // the decoded loop runs first
      ASSERT_EQ(result.Kind(), kKindObject);
      const RValue* a = Member(result.pObj, "a");
      const RValue* b = Member(result.pObj, "b");
      ASSERT_NE(a, nullptr);
      switch (c.want) {
        case Want::kSameStruct:
          ASSERT_NE(b, nullptr);
          ASSERT_EQ(a->Kind(), kKindObject);
          EXPECT_EQ(a->pObj, b->pObj);
          EXPECT_NE(a->pObj, result.pObj);
          break;
        case Want::kKeptText:
          ASSERT_EQ(a->Kind(), kKindString);
          EXPECT_EQ(a->pRefString, g_kept);
          break;
        case Want::kItems:
          ASSERT_EQ(a->Kind(), kKindArray);
          ASSERT_GE(a->pArray->length, 1);
          EXPECT_EQ(RValueToReal(a->pArray->Item(0)), c.item);
          if (b != nullptr) EXPECT_EQ(RValueToReal(b), c.callerItem);
          break;
      }
    });
    g_ArrayCopyOnWrite = false;
    EXPECT_EQ(fastDepths, (std::vector<int32_t>{0, c.fastDepth}));
    EXPECT_EQ(g_depths, (std::vector<int32_t>{0, 0}));  // the debug loop's runs of their own
    EXPECT_EQ(g_GCContextStack.count, holders);
  }
}

// A constructor's return in the running code hands the caller the struct made whatever the
// constructor returns: a returned string is dropped and the arguments released once each (the
// kept string counted by the struct's member alone), the caller's locals are its own again, and
// a return from inside a try takes the try with it. The struct is made three times in a row.
TEST_F(StructConstructTest, ConstructorReturnsHandTheCallerTheStructAndDropTheirValue) {
  const std::string thrice = [] {
    std::string text = "call.i mark 0\npopz.v\n";
    for (int k = 0; k < 3; ++k) text += New(kGives, "call.i keep 0\n", 1) + "popz.v\n";
    return text;
  }();
  // x = 9; p = new Gives(keep()); p.x = x; return p (with three made and dropped before it).
  const std::string gives = thrice + "pushint.e 9\npop.v.i local.x\n" +
                            New(kGives, "call.i keep 0\n", 1) +
                            "pop.v.v local.p\npushlocal.v local.x\npushlocal.v local.p\n"
                            "pop.v.v stacktop.x\npushlocal.v local.p\nret.v\n";
  const std::string guarded = New(kGuarded, "", 0) + "popz.v\n" + New(kGuarded, "", 0) + "ret.v\n";
  struct Case {
    const char* name;
    std::string main;
    const char* member;  // of the struct returned, a number 'value'
    double value;
    bool keepsText;      // the struct's member 'a' holds the kept string
  };
  const Case cases[] = {
      {"a returned string", gives, "x", 9, true},
      {"a return inside a try", guarded, "n", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t holders = g_GCContextStack.count;
    Both(c.main, nullptr, [&](const RValue& result) {
      ASSERT_EQ(result.Kind(), kKindObject);
      const RValue* cell = Member(result.pObj, c.member);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(RValueToReal(cell), c.value);
      if (!c.keepsText) return;
      const RValue* a = Member(result.pObj, "a");
      ASSERT_NE(a, nullptr);
      ASSERT_EQ(a->Kind(), kKindString);
      EXPECT_EQ(a->pRefString, g_kept);
      // Four structs made, each member holding the string once (nothing is collected while
      // the code runs); a returned string or an argument left held would count again.
      EXPECT_EQ(g_kept->refs - g_keptRefs, 4);
    });
    EXPECT_EQ(g_GCContextStack.count, holders);
    EXPECT_EQ(g_pCurrentBuiltin, nullptr);
    EXPECT_EQ(VM_ScriptDepth(), 0);
  }
}

}  // namespace

}  // namespace struct_construct_test
