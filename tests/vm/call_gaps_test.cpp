// Where calls, frames and the value layer meet: a built-in's arguments are released once however
// it ends, try records die with their frames, constructor scripts can be used with 'new', the
// break-out form of popenv runs, error_last and error_occurred read the error state, weak
// references and built-in classes read their properties through one getter form, forgotten
// prototypes are made again, and a suppressed interpreter error leaves nothing behind.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/dialog.h"
#include "platform/memory_manager.h"
#include "support/assembler.h"
#include "support/script_game.h"
#include "support/vm_environment.h"
#include "support/vm_world.h"
#include "value/builtin_variables.h"
#include "value/builtin_variables.h"
#include "value/gc_slot_table.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/property.h"
#include "value/rvalue.h"
#include "value/script_ref.h"
#include "value/script_variables.h"
#include "value/weak_ref.h"
#include "vm/arguments.h"
#include "vm/array_element.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/method_binding.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"
#include "vm/vm_buffer.h"

namespace call_gaps_test {

namespace {

// ---- A game of scripts from one assembled text ----

using test::ScriptDef;
using Game = test::ScriptGame;

using Outcome = test::RunOutcome;
using test::RunCode;
constexpr auto Text = test::StringText;

std::string MessageOf(const RValue& v) { return Exception_MessageText(&v); }

// The try prologue: catch at %catchLabel (or -1), finally at %finallyLabel (or -1).
std::string TryHook(const std::string& catchPos, const std::string& finallyPos) {
  // The finally position is pushed first and the catch position last. TryHook("%catch", "-1")
  // therefore pushes -1, then the address of the label "catch". The closing popz.v drops the
  // call's result, leaving the stack as it was.
  return "push.i " + finallyPos + "\nconv.i.v\npush.i " + catchPos +
         "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n";
}

// Code at a catch label starts with the caught value on the stack. Both calls have their results
// popped, so ret.v returns that caught value and a test can read it from the outcome.
const char* const kCatchEnd =
    "call.i @@try_unhook@@ 0\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\nret.v\n";

// ---- Probes ----

RefString* g_kept = nullptr;  // the record keep() hands out
int g_marks = 0;
// One call of who() appends to both lists, so equal positions in g_selves and g_others describe
// the same moment.
std::vector<CInstance*> g_selves;
std::vector<CInstance*> g_others;

// keep(): a string value sharing g_kept (one more reference).
void F_Keep(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Sharing instead of copying makes the reference count a probe: a missed release leaves it above
  // the fixture's own 1, and a double release takes it below.
  RValueSetSharedString(&result, g_kept);
}

// raise2(a, b): raises a run-time error, leaving both arguments to its caller.
void F_Raise2(RValue&, CInstance*, CInstance*, int32_t, RValue*) { ReportError("raise2 failed"); }

// mark(): counts that it ran.
void F_Mark(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  ++g_marks;
  RValue_SetUndefined(&result);
}

// who(): records the running code's self and other.
void F_Who(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // The values come from the current frame and not from the handler's own parameters, because the
  // frame is what the with-block test needs to observe.
  g_selves.push_back(VM_CurrentFrame->self);
  g_others.push_back(VM_CurrentFrame->other);
  RValue_SetUndefined(&result);
}

// raisingFn(): a native function object whose call raises.
void F_RaisingFn(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // The function object wraps F_Raise2, so the error comes from calling the returned value, not
  // from calling raisingFn() itself.
  result.pObj = JS_NewFunctionObject(&F_Raise2, 0, false);
  result.flags = 0;
  result.kind = kKindObject;
}

const BuiltinDef kProbes[] = {{"keep", F_Keep, 0},          {"raise2", F_Raise2, 2},
                              {"mark", F_Mark, 0},          {"who", F_Who, 0},
                              {"raisingFn", F_RaisingFn, 0}};

// Nothing reads this pointer. It exists so that its initialiser makes the call at start-up, before
// the tests run.
const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

// Leak checks compare this count before and after repeated runs, so it has to be read when no
// outcome from a run is still alive.
int32_t HeapBlocks() { return MemoryManager::GetStats().heapBlocks; }

class CallGapsTest : public ::testing::Test {
 protected:
  // The fixture owns the one starting reference to g_kept. The table is cleared first, then gets
  // the internal built-ins that supply names such as @@try_hook@@, then the probes. All must be
  // there before a program that calls them runs.
  void SetUp() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    g_VMMaxLocals = 4;
    g_marks = 0;
    g_selves.clear();
    g_others.clear();
    g_kept = RefString_Create("kept", 4);
    CodeClearBuiltins();
    RegisterVMInternalBuiltins();
    CodeRegisterBuiltins(kProbes, sizeof(kProbes) / sizeof(kProbes[0]));
    Global_Create(4);
  }
  void TearDown() override {
    // The check for leftovers comes first, while the game is still loaded. The game is dropped
    // next, and only then does the fixture give up its reference to the kept string.
    test::ExpectRunsLeftNothing();
    game_.reset();
    RefString_Release(g_kept);
    g_kept = nullptr;
    // Tests that suppress errors do not switch the flag back themselves.
    g_SuppressErrors = false;
    CodeClearBuiltins();
  }

  // A failed load is reported here with the loader's message. Callers still wrap the call in
  // ASSERT_TRUE, because ADD_FAILURE alone would let them go on to run a game that did not load.
  bool Load(const std::vector<ScriptDef>& scripts, const std::string& text) {
    game_ = std::make_unique<Game>();
    if (!game_->Load(scripts, text)) {
      ADD_FAILURE() << "load failed: " << game_->error();
      return false;
    }
    return true;
  }

  std::unique_ptr<Game> game_;
};

// ======================================================================= built-in arguments

TEST_F(CallGapsTest, ArgumentsOfABuiltinThatRaisesAreReleasedOnce) {
  // The caught flag says where to look for the error: in the returned value when a catch block
  // handled it, otherwise in the thrown value.
  struct Row {
    const char* name;
    std::string text;
    bool caught;
  };
  // If the call did not raise, the program would fall through and return 0, which is no error
  // struct, so the check below would fail.
  const std::string failInTry = TryHook("%catch", "-1") + "call.i keep 0\ncall.i $FAIL 1\npopz.v\n"
                                "push.i 0\nconv.i.v\nret.v\ncatch:\n" + kCatchEnd;
  const std::string twoInTry = TryHook("%catch", "-1") +
                               "call.i keep 0\ncall.i keep 0\ncall.i raise2 2\npopz.v\n"
                               "push.i 0\nconv.i.v\nret.v\ncatch:\n" + kCatchEnd;
  // Two kept values lie under the function object although callv.v names only one argument, so
  // everything the method call takes from the stack is covered, not just its argument.
  const std::string nativeInTry = TryHook("%catch", "-1") +
                                  "call.i keep 0\ncall.i keep 0\ncall.i raisingFn 0\n"
                                  "callv.v 1\npopz.v\n"
                                  "push.i 0\nconv.i.v\nret.v\ncatch:\n" + kCatchEnd;
  const Row rows[] = {
      {"$FAIL caught by a try", failInTry, true},
      {"two arguments caught by a try", twoInTry, true},
      {"a native method caught by a try", nativeInTry, true},
      {"$FAIL with no try", "call.i keep 0\ncall.i $FAIL 1\npopz.v\nexit.i\n", false},
      {"two arguments with no try", "call.i keep 0\ncall.i keep 0\ncall.i raise2 2\npopz.v\nexit.i\n",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Load({}, row.text));
    {
      Outcome o;
      RunCode(game_->main(), &o);
      EXPECT_EQ(o.threw, !row.caught);
      const RValue& error = row.caught ? o.value : o.thrown;
      EXPECT_TRUE(Exception_IsErrorStruct(&error)) << MessageOf(error);
    }
    // Only the fixture's reference may remain. In the two-argument rows the count reaches 3 before
    // the call; one missed release would leave 2 here.
    EXPECT_EQ(g_kept->refs, 1);
    EXPECT_STREQ(g_kept->text, "kept");
    // The exception state can hold the error beyond the run, so it is emptied before the game is
    // destroyed and the next row loaded.
    Exception_Reset();
    game_.reset();
  }
}

TEST_F(CallGapsTest, ThrownArgumentMovesToTheCatchAndIsNotReleasedTwice) {
  ASSERT_TRUE(Load({}, TryHook("%catch", "-1") + "call.i keep 0\ncall.i @@throw@@ 1\npopz.v\n"
                       "push.i 0\nconv.i.v\nret.v\ncatch:\n" + kCatchEnd));
  {
    Outcome o;
    RunCode(game_->main(), &o);
    ASSERT_FALSE(o.threw) << MessageOf(o.thrown);
    ASSERT_EQ(o.value.Kind(), kKindString);
    // Comparing pointers shows that the very record passed to the throw arrives, not a copy with
    // equal text. At this point the fixture, the result and the exception state each hold a
    // reference.
    EXPECT_EQ(o.value.pRefString, g_kept);
    Exception_Reset();  // the exception state's own reference
    EXPECT_EQ(g_kept->refs, 2);  // ours and the result's
  }
  // Closing the scope destroyed the outcome and with it the result's reference.
  EXPECT_EQ(g_kept->refs, 1);
}

// ======================================================================= try records

TEST_F(CallGapsTest, EveryTryRecordIsFreedWhenItsFrameEnds) {
  // Two try blocks left open in the outermost code and two in a called script.
  const std::string text = TryHook("-1", "%fin") + TryHook("-1", "%fin") +
                           "call.i inner 0\npopz.v\npush.i 0\nconv.i.v\nret.v\n"
                           "fin:\npush.i 1\nconv.i.v\nret.v\n"
                           "inner:\n" + TryHook("-1", "%innerfin") + TryHook("-1", "%innerfin") +
                           "push.i 2\nconv.i.v\nret.v\n"
                           "innerfin:\npush.i 3\nconv.i.v\nret.v\n";
  ASSERT_TRUE(Load({{"inner", "inner"}}, text));
  {
    // The first run may allocate things that stay for later runs, so the baseline is taken only
    // after it. Its scope ends first, so its values are not counted.
    Outcome warmUp;
    RunCode(game_->main(), &warmUp);
    ASSERT_FALSE(warmUp.threw) << MessageOf(warmUp.thrown);
  }
  const int32_t before = HeapBlocks();
  for (int i = 0; i < 3; ++i) {
    Outcome o;
    RunCode(game_->main(), &o);
    ASSERT_FALSE(o.threw);
    // The main code returns 0 itself, while its finally label would return 1. Getting 0 shows that
    // leaving a frame with open try blocks drops the records without jumping to the finally code.
    EXPECT_EQ(RValueToReal(&o.value), 0.0);
  }
  EXPECT_EQ(HeapBlocks(), before);
}

// ======================================================================= constructors

TEST_F(CallGapsTest, MethodsOfConstructorScriptsAreMarkedConstructors) {
  // The main code ends at once. Only the labels matter here, as entry points for the two scripts.
  const std::string text = "exit.i\npoint:\nexit.i\nplain:\nexit.i\n";
  ASSERT_TRUE(Load({{"kxl_Script_Point", "point", 0, true}, {"kxl_Script_Plain", "plain", 0, false}},
                   text));
  const struct {
    // Ids follow load order: the first script is the base id, the second is the base plus one.
    int32_t id;
    bool constructor;
  } rows[] = {{kFunctionIdScriptBase, true}, {kFunctionIdScriptBase + 1, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    RValue method;
    // The method is bound by id alone, with no instance or other object, so the constructor flag
    // can only come from the script's definition.
    Method_Bind(&method, nullptr, row.id, nullptr, nullptr);
    ASSERT_EQ(method.Kind(), kKindObject);
    EXPECT_EQ((method.pObj->flags & kObjectFlagConstructor) != 0, row.constructor);
    RValue_Free(&method);
  }
}

TEST_F(CallGapsTest, NewRunsAConstructorScriptAndRefusesAPlainOne) {
  const std::string text =
      "push.i %id\nconv.i.v\ncall.i @@NewKXLObject@@ 1\nret.v\n"
      "point:\ncall.i mark 0\npopz.v\nexit.i\n";
  const struct {
    const char* name;
    bool constructor;
  } rows[] = {{"constructor", true}, {"plain", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string program = text;
    // The script's id is known only as a constant, so its decimal text replaces the three
    // characters of "%id". The game has one script, hence the base id with no offset.
    program.replace(program.find("%id"), 3, std::to_string(kFunctionIdScriptBase));
    // Both rows run the same program under the same script name. Only the constructor flag
    // differs, so it alone decides the outcome.
    ASSERT_TRUE(Load({{"kxl_Script_Point", "point", 0, row.constructor}}, program));
    g_marks = 0;
    Outcome o;
    RunCode(game_->main(), &o);
    if (row.constructor) {
      ASSERT_FALSE(o.threw) << MessageOf(o.thrown);
      ASSERT_EQ(o.value.Kind(), kKindObject);
      // The new object's class name is the full script name, and a mark count of 1 shows that the
      // constructor body ran exactly once.
      EXPECT_STREQ(o.value.pObj->ClassName(), "kxl_Script_Point");
      EXPECT_EQ(g_marks, 1);
    } else {
      ASSERT_TRUE(o.threw);
      EXPECT_EQ(MessageOf(o.thrown), "target function for 'new' must be a constructor");
    }
    Exception_Reset();
    game_.reset();
    Global_Create(4);  // the next round's script is cached afresh
  }
}

// ======================================================================= popenv break-out

TEST_F(CallGapsTest, PreDecoderAcceptsTheBreakOutFormOnly) {
  // The opcode fills the top byte of the word and the rest is its operand. The buffer is just two
  // words long, so neither loop form has a valid target in it. The break-out form jumps nowhere,
  // so its low bits are ignored.
  const struct {
    const char* name;
    uint32_t word;
    bool accepted;
  } rows[] = {
      {"break-out form", (uint32_t{kOpPopEnv} << 24) | (uint32_t{kPopEnvBreakOut} << 16), true},
      {"break-out form with low bits", (uint32_t{kOpPopEnv} << 24) | 0xF01234u, true},
      {"loop form far behind", (uint32_t{kOpPopEnv} << 24) | 0x7FFFF0u, false},
      {"loop form past the end", (uint32_t{kOpPopEnv} << 24) | 0x000009u, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const uint32_t words[2] = {row.word, 0x9D000000u};  // the word, then exit
    VMBuffer buffer(reinterpret_cast<const uint8_t*>(words), 8, 0, 0, false);
    char error[256] = "";
    // The decoder's error text is printed only when the result differs from the row's expectation.
    EXPECT_EQ(VM_PreDecode(&buffer, error, sizeof(error)), row.accepted) << error;
  }
}

TEST_F(CallGapsTest, BreakOutOfAWithBodyRestoresSelfAndOther) {
  // with (other): the body runs with self and other swapped and leaves early.
  const std::string text =
      "push.i -2\npushenv end\nbody:\ncall.i who 0\npopz.v\npopenv breakout\n"
      "call.i who 0\npopz.v\npush.d 7\nconv.d.v\nret.v\n"
      "end:\npopenv body\npush.d 1\nconv.d.v\nret.v\n";
  ASSERT_TRUE(Load({}, text));
  // Two plain structs serve as self and other. The test compares only their addresses, so no real
  // instances are needed.
  QBObjectBase* a = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  QBObjectBase* b = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  auto* selfA = reinterpret_cast<CInstance*>(a);
  auto* otherB = reinterpret_cast<CInstance*>(b);
  Outcome o;
  RunCode(game_->main(), &o, selfA, otherB);
  ASSERT_FALSE(o.threw) << MessageOf(o.thrown);
  // Each path has its own return value: 7 follows the break-out, while 1 follows the loop form at
  // "end". The 7 shows that execution went on after the break-out and never reached the loop.
  EXPECT_EQ(RValueToReal(&o.value), 7.0);
  // Two records mean one pass through the body and one call after it.
  ASSERT_EQ(g_selves.size(), 2u);
  EXPECT_EQ(g_selves[0], otherB);  // inside the body
  EXPECT_EQ(g_others[0], selfA);
  EXPECT_EQ(g_selves[1], selfA);   // after the break-out
  EXPECT_EQ(g_others[1], otherB);
}

// ======================================================================= error variables

TEST_F(CallGapsTest, ErrorVariablesReadAndWriteTheErrorState) {
  BuiltinVariableGetter getLast = nullptr;
  BuiltinVariableSetter setLast = nullptr;
  BuiltinVariableGetter getOccurred = nullptr;
  BuiltinVariableSetter setOccurred = nullptr;
  // The accessors can be looked up by name only once the variables are registered.
  Script_RegisterVariables();
  BuiltinVariables_FindAccessors("error_last", &getLast, &setLast);
  BuiltinVariables_FindAccessors("error_occurred", &getOccurred, &setOccurred);
  ASSERT_NE(getLast, nullptr);
  ASSERT_NE(setLast, nullptr);
  ASSERT_NE(getOccurred, nullptr);
  ASSERT_NE(setOccurred, nullptr);

  // The current record is set aside without touching its count, so the state before any error can
  // be tested. The pointer goes back at the end.
  RefString* saved = g_ErrorLast;
  g_ErrorLast = nullptr;
  RValue v;
  RValue_SetUndefined(&v);
  ASSERT_TRUE(getLast(nullptr, kNoArrayIndex, &v));
  EXPECT_EQ(Text(v), "");  // before any error
  RValue_Free(&v);

  ErrorShow("it broke");
  // The global holds one reference to the new record. Reading the variable adds a second, and
  // freeing the value read takes the count back to 1.
  ASSERT_NE(g_ErrorLast, nullptr);
  ASSERT_TRUE(getLast(nullptr, kNoArrayIndex, &v));
  EXPECT_EQ(v.pRefString, g_ErrorLast);  // the kept record, shared
  EXPECT_EQ(Text(v), "it broke");
  EXPECT_EQ(g_ErrorLast->refs, 2);
  RValue_Free(&v);
  EXPECT_EQ(g_ErrorLast->refs, 1);

  RValue text;
  text.pRefString = RefString_Create("set by code", 11);
  text.flags = 0;
  text.kind = kKindString;
  ASSERT_TRUE(setLast(nullptr, kNoArrayIndex, &text));
  // Assigning shares the caller's record instead of copying the text: one reference belongs to the
  // local value, one to the error state. The text therefore survives the release of the local
  // value.
  EXPECT_EQ(g_ErrorLast, text.pRefString);
  EXPECT_EQ(text.pRefString->refs, 2);
  RValue_Free(&text);
  EXPECT_STREQ(g_ErrorLast->text, "set by code");

  const struct {
    double value;
    bool occurred;
  } rows[] = {{0.7, true}, {0.2, false}, {0.5, true}, {-3.0, false}};
  // The flag is true from 0.5 upwards, not for every non-zero number: 0.5 sets it, while 0.2 and
  // -3 clear it. Reading it back gives exactly 1 or 0.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    RValue in{};
    in.val = row.value;
    in.kind = kKindReal;
    ASSERT_TRUE(setOccurred(nullptr, kNoArrayIndex, &in));
    EXPECT_EQ(g_ErrorOccurred, row.occurred);
    RValue out;
    RValue_SetUndefined(&out);
    ASSERT_TRUE(getOccurred(nullptr, kNoArrayIndex, &out));
    EXPECT_EQ(RValueToReal(&out), row.occurred ? 1.0 : 0.0);
  }

  // This releases the reference that the assignment above gave to the error state. The saved
  // pointer can then go back as it was.
  RefString_Release(g_ErrorLast);
  g_ErrorLast = saved;
  // The fixture does not reset these three globals, so the test does it to keep its error from
  // showing in later tests.
  g_ErrorOccurred = false;
  g_FatalErrorShown = false;
  GameStateRequest = -1;
}

std::vector<std::string> g_boxes;
// The backend takes a plain function pointer, which cannot carry state, so the texts go to a
// global list. The first argument is ignored.
void CaptureBox(const char*, const char* text) { g_boxes.emplace_back(text); }

TEST_F(CallGapsTest, TooManyBuiltinVariablesGoesToTheMessageBox) {
  InitBuiltinVariables();
  // A deque does not move its elements when it grows at the end, so each c_str() handed out stays
  // valid. A vector would move short strings and leave earlier pointers dangling.
  std::deque<std::string> names;
  // Filling up to the capacity, whatever is already registered, makes the next addition exactly
  // one too many.
  while (g_BuiltinVariableCount < kBuiltinVariableCapacity) {
    names.push_back("gap_probe_" + std::to_string(names.size()));
    AddBuiltinVariable(names.back().c_str(), nullptr, nullptr);
  }
  g_boxes.clear();
  g_DialogBackend.messageBox = &CaptureBox;
  AddBuiltinVariable("gap_probe_one_too_many", nullptr, nullptr);
  g_DialogBackend.messageBox = nullptr;
  // The extra variable is refused outright: the count stays at the limit and the name cannot be
  // found.
  EXPECT_EQ(g_BuiltinVariableCount, kBuiltinVariableCapacity);
  EXPECT_EQ(BuiltinVariable_FindIndex("gap_probe_one_too_many"), -1);
  EXPECT_EQ(g_boxes, std::vector<std::string>{"INTERNAL ERROR: Adding too many variables"});
  // The table is freed while the strings that its names came from are still alive.
  BuiltinVariables_Free();
}

// ======================================================================= properties

TEST_F(CallGapsTest, WeakRefIsAPlainStructWhoseRefReadsThroughElementAccess) {
  auto* w = new CWeakRef();
  EXPECT_EQ(w->prototype, Object_StructPrototype());
  EXPECT_STREQ(w->ClassName(), "WeakRef");
  EXPECT_EQ(w->HookGetOwn(), &JS_GetOwnProperty);
  QBObjectBase* target = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  CWeakRef_SetTarget(w, target);
  // The same member pointer is read before and after the target changes. Getting a different
  // result each time shows that the value is worked out on reading, not stored in the member.
  RValue* ref = w->FindMemberByName("ref");
  ASSERT_NE(ref, nullptr);

  RValue out;
  RValue_SetUndefined(&out);
  ASSERT_TRUE(ArrayGetElement(&out, ref, nullptr, kNoArrayIndex, false, false));
  ASSERT_EQ(out.Kind(), kKindObject);
  EXPECT_EQ(out.pObj, target);
  RValue_Free(&out);

  CWeakRef_SetTarget(w, nullptr);
  ASSERT_TRUE(ArrayGetElement(&out, ref, nullptr, kNoArrayIndex, false, false));
  EXPECT_EQ(out.Kind(), kKindUndefined);
  // The exception is caught by hand because its message has to be checked. The catcher also owns
  // the thrown value and frees it.
  try {
    ArrayGetElement(&out, ref, nullptr, 3, false, false);
    ADD_FAILURE() << "an index was accepted";
  } catch (QBKXLException& e) {
    EXPECT_EQ(MessageOf(e.value), "trying to index a property which is not an array");
    RValue_Free(&e.value);
  }
}

struct GetterCall {
  int calls = 0;
  CInstance* self = nullptr;
  int32_t argc = 0;
  int64_t index = 0;
};
GetterCall g_getter;

void CountingGetter(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ++g_getter.calls;
  g_getter.self = self;
  g_getter.argc = argc;
  // The index arrives as a 64-bit integer in the first argument. The -1 stands for a call without
  // arguments.
  g_getter.index = argc > 0 ? args[0].v64 : -1;
  result.val = 11.0;
  result.flags = 0;
  result.kind = kKindReal;
}

TEST_F(CallGapsTest, BuiltinClassMemberGetterIsCalledByElementAccess) {
  const BuiltinClassMember members[] = {{"gap_member", &CountingGetter, nullptr}};
  // The slot starts out null and receives the prototype that the set-up call creates. The object
  // is then linked to that same prototype.
  QBObjectBase* slot = nullptr;
  QBObjectBase* object = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  QBObjectBase::SetupBuiltinClass(object, &slot, "Gap", "GapPrototype", members, 1);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(object->prototype, slot);
  EXPECT_STREQ(object->ClassName(), "Gap");
  bool found = false;
  // The member lives on the prototype, so it is looked up there. The read below passes the object
  // separately, which is how the getter learns whom it is called for.
  RValue* member = Object_GetMemberIfExists(slot, "gap_member", &found);
  ASSERT_TRUE(found);
  ASSERT_NE(member, nullptr);

  // Clearing the record makes the call count cover only the read that follows.
  g_getter = GetterCall{};
  RValue out;
  RValue_SetUndefined(&out);
  ASSERT_TRUE(ArrayGetElement(&out, member, object, kNoArrayIndex, false, false));
  EXPECT_EQ(RValueToReal(&out), 11.0);
  EXPECT_EQ(g_getter.calls, 1);
  EXPECT_EQ(g_getter.self, reinterpret_cast<CInstance*>(object));  // no store: the caller's self
  EXPECT_EQ(g_getter.argc, 1);
  EXPECT_EQ(g_getter.index, kNoArrayIndex);
}

// ======================================================================= prototypes

TEST_F(CallGapsTest, ForgottenMethodPrototypeIsMadeAgain) {
  QBObjectBase* first = Script_MethodPrototype();
  ASSERT_NE(first, nullptr);
  // The cached prototype is among the freed objects, so the cache must be forgotten before
  // anything asks for it again; otherwise the next call would return a dead pointer.
  test::FreeTableObjects();
  Object_ForgetPrototypes();
  QBObjectBase* again = Script_MethodPrototype();
  // The new address is not compared with the first one, since the allocator may hand out the same
  // memory again.
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->ClassName(), "[[Method]]");
  ASSERT_GE(again->tableIndex, 0);
  // The slot check shows that the new prototype is properly entered in the object table and not
  // merely allocated.
  EXPECT_EQ(g_GCSlotTable.slots[static_cast<size_t>(again->tableIndex)], again);
  Global_Create(4);
}

// ======================================================================= suppressed VM errors

TEST_F(CallGapsTest, SuppressedVMErrorInACalledScriptLeavesNothingBehind) {
  // main calls inner(kept); inner opens a try and calls a function id that names nothing.
  const std::string text =
      "call.i keep 0\ncall.i inner 1\npopz.v\ncall.i mark 0\npopz.v\nexit.i\n"
      "fin:\nexit.i\n"
      "inner:\n" + TryHook("-1", "%fin") +
      "call.i keep 0\ncall.i 99999 1\npopz.v\ncall.i mark 0\npopz.v\nexit.i\n";
  // Id 99999 lies just below the first script id and far above the few registered built-ins, so it
  // resolves to nothing. When the error strikes, the kept string has three holders: the fixture,
  // inner's argument and the argument of the failed call.
  ASSERT_TRUE(Load({{"inner", "inner", 1}}, text));
  // With this flag on, an interpreter error sets g_ErrorRaised and ends the run instead of
  // throwing.
  g_SuppressErrors = true;
  {
    Outcome warmUp;
    RunCode(game_->main(), &warmUp);
  }
  const int32_t before = HeapBlocks();
  for (int i = 0; i < 3; ++i) {
    // Clearing the flag in each round makes each run prove that it raised the error itself.
    g_ErrorRaised = false;
    Outcome o;
    RunCode(game_->main(), &o);
    EXPECT_FALSE(o.threw);
    EXPECT_TRUE(g_ErrorRaised);
    EXPECT_EQ(o.value.Kind(), kKindUndefined);
  }
  EXPECT_EQ(g_marks, 0);  // neither the script nor its caller went on
  EXPECT_EQ(g_kept->refs, 1);
  EXPECT_EQ(HeapBlocks(), before);
  // No current frame and no arguments mean that both the script's frame and its caller's were
  // unwound.
  EXPECT_EQ(VM_CurrentFrame, nullptr);
  EXPECT_EQ(VM_ArgCount, 0);
}

TEST_F(CallGapsTest, SuppressedVMErrorPutsAConstructorsPrototypeLinkBack) {
  const std::string text =
      "call.i kxl_Script_Point 0\npopz.v\nexit.i\n"
      "point:\ncall.i 99999 0\npopz.v\nexit.i\n";
  ASSERT_TRUE(Load({{"kxl_Script_Point", "point", 0, true}}, text));
  g_SuppressErrors = true;
  QBObjectBase* self = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  QBObjectBase* prototype = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  // The script is called directly, not with 'new', so it works on this self. A constructor script
  // changes the prototype link while it runs, and the error leaves the script before its normal
  // end, so the error path has to restore the link.
  self->prototype = prototype;
  Outcome o;
  RunCode(game_->main(), &o, reinterpret_cast<CInstance*>(self));
  EXPECT_TRUE(g_ErrorRaised);
  EXPECT_EQ(self->prototype, prototype);
}

}  // namespace

}  // namespace call_gaps_test
