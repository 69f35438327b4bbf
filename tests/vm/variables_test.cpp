// Variable access instructions run as assembled programs: push and pop of every instance kind,
// the typed local, global and built-in pushes, the fast local store, the delete and rotate
// forms of pop, the with statement's iteration order and its skip and break-out paths, and the
// errors each raises.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "instance/instance_registry.h"
#include "instance/instance_variables.h"
#include "platform/thread.h"
#include "support/assembler.h"
#include "support/object_types.h"
#include "support/test_room.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/variable_names.h"
#include "vm/array_element.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"

namespace variables_test {

namespace {

RValue Real(double d) {
  RValue v{};
  v.val = d;
  v.kind = kKindReal;
  return v;
}

RValue Undefined() {
  RValue v;
  RValue_SetUndefined(&v);
  return v;
}

// Wraps the object without taking a reference; the caller's pointer stays valid as long as the
// object itself does.
RValue ObjectValue(QBObjectBase* o) {
  RValue v{};
  v.kind = kKindObject;
  v.pObj = o;
  return v;
}

// What one run left behind. The value starts undefined, and a string in it belongs to the test
// that asked for the run. When the program does not assemble, threw is set and the error text
// stays empty.
struct Outcome {
  bool threw = false;
  std::string error;
  RValue value{};
};

// A raised error is either a plain string or a struct whose "message" member holds the text.
// Anything else, a struct without that member included, gives a fixed placeholder, so a comparison
// fails readably instead of reading a null pointer.
std::string MessageOf(const RValue& thrown) {
  const RValue* text = &thrown;
  if (thrown.Kind() == kKindObject) {
    bool found = false;
    text = Object_GetMemberIfExists(thrown.pObj, "message", &found);
  }
  return (text != nullptr && text->Kind() == kKindString && text->pRefString != nullptr)
             ? text->pRefString->text
             : "<no message>";
}

// Gives each test a small world: self_ is instance 100001 of object 3, other_ is a plain struct
// rather than an instance, and object 4 has no instances until a test makes some. The tables, the
// global object and the registry are process-wide, so they are built before each test and taken
// down after it.
class VariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    GC_Init();
    g_SuppressErrors = false;
    g_VMMaxLocals = 8;
    VariableTablesInit(8, 8);
    InitBuiltinVariables();
    Instance_RegisterVariables();
    GlobalFlags_Init();
    InstanceRegistry_Clear();
    Global_Create(8);
    test::DefineObjectType(3, "obj_player", -1);
    test::DefineObjectType(4, "obj_enemy", -1);
    self_ = NewInstance(100001, 3);
    other_ = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  }
  void TearDown() override {
    // Every run must have left its frame by now, including those that ended in a raised error.
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    InstanceRegistry_Clear();
    room_.DeleteInstances();  // before the collector frees them
    Global_Forget();
    BuiltinVariables_Free();
    VariableTablesFree();
    g_VMMaxLocals = 0;
    g_SuppressErrors = false;
    EXPECT_EQ(gctest::FreeEverything(), 0);
    CInstance_ForgetPrototype();  // freed with everything else: the next test makes its own
  }

  // The room keeps the instance and TearDown deletes it through the room, so tests never delete
  // one themselves. From here on, accesses and with statements that name objectIndex find it.
  CInstance* NewInstance(int32_t id, int32_t objectIndex) {
    auto* instance = new CInstance(0, 0, id, objectIndex, false);
    room_.Add(instance);
    return instance;
  }
  test::TestRoom room_{false};

  // Assembles the text and runs it with self_ and other_. A raised error is caught and turned into
  // fields of the outcome, so a test can check it like any other result. The arguments are a copy
  // local to this call; stores by the program into its arguments land there.
  Outcome Run(const std::string& text, std::vector<RValue> args = {}) {
    Outcome o;
    RValue_SetUndefined(&o.value);
    test::AsmCode code;
    if (!code.Load(text, 8, static_cast<uint16_t>(args.size()))) {
      ADD_FAILURE() << "assembly failed: " << code.error();
      o.threw = true;
      return o;
    }
    try {
      // other_ is a struct, and the cast only satisfies the parameter type.
      VM_RunCode(code.code(), self_, reinterpret_cast<CInstance*>(other_), &o.value, nullptr,
                 static_cast<int32_t>(args.size()), args.empty() ? nullptr : args.data());
    } catch (QBKXLException& e) {
      o.threw = true;
      o.error = MessageOf(e.value);
      RValue_Free(&e.value);
    }
    // Reached after a raised error too, so a test can check that a refused store left the
    // arguments as they were.
    args_ = args;
    return o;
  }

  // FindSlot does not create the member, so asking leaves the object unchanged. A missing member
  // and one that is not a real both give -999, which the with tests use to see that a body never
  // ran on an instance.
  double Member(QBObjectBase* o, const char* name) {
    RValue* cell = o->FindSlot(VariableFindOrAddId(name));
    return (cell != nullptr && cell->Kind() == kKindReal) ? cell->val : -999.0;
  }

  CInstance* self_ = nullptr;
  QBObjectBase* other_ = nullptr;
  std::vector<RValue> args_;
};

// ---- Reads and writes by kind ----

TEST_F(VariablesTest, SelfOtherAndBuiltinInstanceVariables) {
  // Both objects get a member of the same name. The sum 5 + 6 = 11 shows that the two reads reach
  // different cells.
  Outcome o = Run(
      "push.i 5\n pop.v.i self.hp\n"
      "push.i 6\n pop.v.i other.hp\n"
      "push.d 2.5\n pop.v.d self.x\n"
      "push.v self.hp\n push.v other.hp\n add.v.v\n ret.v\n");
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(o.value.val, 11.0);
  // The position is a field of the instance and not a member cell, so it is read directly. It is a
  // float, and 2.5 is exact in one.
  EXPECT_EQ(self_->x, 2.5f);
  EXPECT_EQ(Member(self_, "hp"), 5.0);
  EXPECT_EQ(Member(other_, "hp"), 6.0);
}

TEST_F(VariablesTest, LocalsGlobalsAndStatics) {
  struct Row {
    const char* name;
    const char* program;
    double expected;
  };
  // For an element, the value is pushed first and the index last, so the local row stores 6 at
  // index 2. The global row reads its variable through both push forms and adds them: 8 + 8 = 16.
  const Row rows[] = {
      {"local by push.l", "push.i 3\n pop.v.i local.n\n pushlocal.v local.n\n ret.v\n", 3},
      {"local by push", "push.i 4\n pop.v.i local.n\n push.v local.n\n ret.v\n", 4},
      {"fast local store", "push.d 7\n conv.d.v\n pop.v.v local.n\n pushlocal.v local.n\n ret.v\n", 7},
      {"global", "push.i 8\n pop.v.i global.g\n pushglobal.v global.g\n push.v global.g\n add.v.v\n ret.v\n", 16},
      {"static", "push.i 9\n pop.v.i static.count\n push.v static.count\n ret.v\n", 9},
      {"local element", "push.i 6\n push.i 2\n pop.v.i local.a[]\n push.i 2\n push.v local.a[]\n ret.v\n", 6},
      {"self element", "push.i 6\n push.i 1\n pop.v.i self.a[]\n push.i 1\n push.v self.a[]\n ret.v\n", 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome o = Run(row.program);
    ASSERT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.value.val, row.expected);
  }
}

TEST_F(VariablesTest, ArgumentsReadAndWriteOnlyInsideTheCallArea) {
  struct Row {
    const char* program;
    bool undefined;
    double expected;
  };
  // The calls pass 10 and 20 and arguments count from 0, so argument1 is 20. Reading argument3,
  // which was not passed, gives undefined and no error, unlike the stores further down.
  const Row rows[] = {
      {"push.v argument.argument1\n ret.v\n", false, 20},
      {"push.i 0\n push.v argument.argument[]\n ret.v\n", false, 10},
      {"push.v argument.argument3\n ret.v\n", true, 0},
      {"push.v builtin.argument1\n ret.v\n", false, 20},
      {"push.v builtin.argument_count\n ret.v\n", false, 2},
      {"pushbuiltin.v builtin.argument_count\n ret.v\n", false, 2},
      {"push.i 5\n pop.v.i argument.argument1\n push.v argument.argument1\n ret.v\n", false, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    Outcome o = Run(row.program, {Real(10), Real(20)});
    ASSERT_FALSE(o.threw) << o.error;
    if (row.undefined) {
      EXPECT_EQ(o.value.Kind(), kKindUndefined);
    } else {
      EXPECT_EQ(o.value.val, row.expected);
    }
  }
  // A write past the arguments the call has fails cleanly and leaves the caller's values: the
  // argument scope refuses the store, the built-in variable reports the missing argument.
  const struct {
    const char* program;
    const char* error;
  } writes[] = {
      {"push.i 9\n pop.v.i argument.argument5\n exit.i\n",
       "Pop :: Execution Error - Variable set failed argument"},
      {"push.i 9\n pop.v.i builtin.argument5\n exit.i\n",
       "illegal access of argument, argument is not provided to script"},
      {"push.i 9\n push.i 7\n pop.v.i argument.argument[]\n exit.i\n",
       "Pop :: Execution Error - Variable set failed argument"},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.program);
    Outcome o = Run(w.program, {Real(10), Real(20)});
    EXPECT_TRUE(o.threw);
    // Only part of the message is compared, as the raised text may hold more around it.
    EXPECT_NE(o.error.find(w.error), std::string::npos) << o.error;
    EXPECT_EQ(args_[0].val, 10.0);
    EXPECT_EQ(args_[1].val, 20.0);
  }
}

TEST_F(VariablesTest, TargetsByObjectIndexAndInstanceId) {
  CInstance* enemy = NewInstance(100002, 4);
  // An instance written as id:2 is 100002, that is, 100000 is added to the number. The store
  // through object index 4 and the read through the id must meet in the same instance: 4 + 1 = 5.
  Outcome o = Run(
      "push.i 4\n pop.v.i 4.hp\n"
      "push.i 1\n push.v id:2.hp\n add.v.i\n ret.v\n");
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(o.value.val, 5.0);
  EXPECT_EQ(Member(enemy, "hp"), 4.0);
  // The message holds the variable's number, which depends on the order of registration, so the
  // test looks it up instead of fixing it.
  Outcome missing = Run("push.v id:9.hp\n ret.v\n");
  EXPECT_EQ(missing.error, "Variable <unknown_object>.hp(" +
                               std::to_string(VariableFindOrAddId("hp")) +
                               ", -2147483648) not set before reading it.");
}

TEST_F(VariablesTest, StackTargetAndStackMember) {
  QBObjectBase* s = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  // The value goes on the stack first and the target last, so the store finds its target on top.
  Outcome w = Run("push.i 8\n push.v argument.argument0\n pop.v.i stacktop.hp\n exit.i\n",
                  {ObjectValue(s)});
  ASSERT_FALSE(w.threw) << w.error;
  EXPECT_EQ(Member(s, "hp"), 8.0);
  Outcome r = Run("push.v argument.argument0\n push.v stacktop.hp\n ret.v\n", {ObjectValue(s)});
  ASSERT_FALSE(r.threw) << r.error;
  EXPECT_EQ(r.value.val, 8.0);
  // An instance id as the target value.
  Outcome byId = Run("push.i 3\n pop.v.i self.hp\n push.d 100001\n conv.d.v\n"
                     "push.v stacktop.hp\n ret.v\n");
  ASSERT_FALSE(byId.threw) << byId.error;
  EXPECT_EQ(byId.value.val, 3.0);

  // Element of an array on the stack under a key on the stack.
  RValue array = Undefined();
  RValue seven = Real(7);
  // Storing at index 1 turns the undefined value into an array.
  ArraySetValue(&array, &seven, nullptr, 1);
  // The key, 1, is pushed before the array, so the array lies on top of it when the element is
  // read.
  Outcome m = Run("push.v argument.argument1\n push.v argument.argument0\n pushv.v -10\n ret.v\n",
                  {array, Real(1)});
  ASSERT_FALSE(m.threw) << m.error;
  EXPECT_EQ(m.value.val, 7.0);

  // An undefined target cannot be resolved; with the bad-references switch it reads undefined.
  const std::string expected =
      "Variable undefined.hp(" + std::to_string(VariableFindOrAddId("hp")) +
      ", -2147483648) cannot be resolved.";
  Outcome u = Run("push.v argument.argument0\n push.v stacktop.hp\n ret.v\n", {Undefined()});
  EXPECT_EQ(u.error, expected);
  g_VMBadRefsIgnore = true;
  Outcome ignored = Run("push.v argument.argument0\n push.v stacktop.hp\n ret.v\n", {Undefined()});
  // The switch is global, so it is put back before any assertion can leave the test.
  g_VMBadRefsIgnore = false;
  ASSERT_FALSE(ignored.threw) << ignored.error;
  EXPECT_EQ(ignored.value.Kind(), kKindUndefined);
}

// ---- Errors ----

TEST_F(VariablesTest, ReadErrorsNameWhatFailed) {
  // The two names are registered up front because the expected messages contain their numbers.
  const int32_t nothing = VariableFindOrAddId("nothing");
  const int32_t a = VariableFindOrAddId("a");
  struct Row {
    const char* program;
    std::string error;
  };
  // In the element row the store at index 2 gives the array a length of 3, so reading index 10
  // reports "out of range [3]". The lone pop.v.v finds an empty stack and must raise an error
  // instead of reading below it.
  const Row rows[] = {
      {"push.v self.nothing\n ret.v\n",
       "Variable obj_player.nothing(" + std::to_string(nothing) +
           ", -2147483648) not set before reading it."},
      {"pushlocal.v local.n\n ret.v\n", "local variable <local>(0) not set before reading it."},
      {"pushglobal.v global.never\n ret.v\n",
       "global variable name 'never' index (0) not set before reading it."},
      {"pushbuiltin.v builtin.#600\n ret.v\n",
       "DoPushBuiltin :: variable index is out of range 600 max is " +
           std::to_string(g_BuiltinVariableCount)},
      {"push.i 1\n push.i 2\n pop.v.i self.a[]\n push.i 10\n push.v self.a[]\n ret.v\n",
       "Push :: Execution Error - Variable Index [10] out of range [3] - -1.a(" +
           std::to_string(a) + ",10)"},
      {"push.i 1\n pop.v.i noone.a\n exit.i\n",
       "Pop :: Execution Error - Variable references invalid object (-4).a"},
      {"push.i 1\n pop.v.i builtin.argument_count\n exit.i\n",
       "unable to set built in variable argument_count\n"},
      {"pop.v.v self.a\n exit.i\n", "Interpreter: value stack underflow (offset 0)"},
      // pop with form type 0 (double): word 0x45500000 | kind -1, operand: id 100000, kind in
      // the immediate, no index.
      {"push.i 1\n .word 0x4550FFFF\n .word 0xA00186A0\n exit.i\n",
       "Pop :: Execution Error - Instruction malformed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    Outcome o = Run(row.program);
    EXPECT_TRUE(o.threw);
    // The whole message is compared here, trailing line breaks included.
    EXPECT_EQ(o.error, row.error);
  }
}

// The decoded handlers of self, other and global access without index copy plain values in
// place and hand everything else to the general handlers; each program runs on fresh objects
// both ways (the debug loop runs the general handlers) and must give the same value, flags and
// error.
TEST_F(VariablesTest, MemberAccessRunsAsTheGeneralHandlersDo) {
  struct Row {
    const char* name;
    const char* program;
    bool throws;
  };
  // The rows cover plain reals, strings stored over reals and the reverse, built-in variables,
  // unset members, whole arrays and single elements. The last column is the expected outcome,
  // stated apart from the comparison of the two paths.
  const Row rows[] = {
      {"self real", "push.d 2.5\n conv.d.v\n pop.v.v self.hp\n push.v self.hp\n ret.v\n", false},
      {"self sum", "push.d 2.5\n conv.d.v\n pop.v.v self.hp\n push.v self.hp\n push.v self.hp\n"
                   " add.v.v\n pop.v.v self.hp\n push.v self.hp\n ret.v\n", false},
      {"self string over real", "push.d 1\n conv.d.v\n pop.v.v self.hp\n push.s \"hi\"\n conv.s.v\n"
                                " pop.v.v self.hp\n push.v self.hp\n ret.v\n", false},
      {"self real over string", "push.s \"hi\"\n conv.s.v\n pop.v.v self.hp\n push.d 3\n conv.d.v\n"
                                " pop.v.v self.hp\n push.v self.hp\n ret.v\n", false},
      {"self built-in variable", "push.d 3.5\n conv.d.v\n pop.v.v self.x\n push.v self.x\n ret.v\n",
       false},
      {"self built-in read only", "push.d 3\n conv.d.v\n pop.v.v self.id\n push.v self.id\n ret.v\n",
       true},
      {"self unset read", "push.v self.nothing\n ret.v\n", true},
      {"self array without index", "push.i 6\n push.i 1\n pop.v.i self.a[]\n push.v self.a\n ret.v\n",
       false},
      {"self array, then real over it",
       "push.i 6\n push.i 1\n pop.v.i self.p[]\n push.v self.p\n popz.v\n push.d 1\n conv.d.v\n"
       " pop.v.v self.p\n push.v self.p\n ret.v\n", false},
      {"other real", "push.d 4\n conv.d.v\n pop.v.v other.hp\n push.v other.hp\n ret.v\n", false},
      {"other unset read", "push.v other.nothing\n ret.v\n", true},
      {"global first store", "push.d 4\n conv.d.v\n pop.v.v global.g\n push.v global.g\n ret.v\n",
       false},
      {"global store over a global", "push.d 4\n conv.d.v\n pop.v.v global.g\n push.d 5\n conv.d.v\n"
                                     " pop.v.v global.g\n pushglobal.v global.g\n ret.v\n", false},
      {"global string over real", "push.d 4\n conv.d.v\n pop.v.v global.g\n push.s \"s\"\n conv.s.v\n"
                                  " pop.v.v global.g\n push.v global.g\n ret.v\n", false},
      {"global unset read", "push.v global.never\n ret.v\n", true},
      {"global unset push.g", "pushglobal.v global.never\n ret.v\n", true},
      {"store with nothing on the stack", "pop.v.v global.g\n exit.i\n", true},
      {"self elements stored, appended and read",
       "push.i 6\n push.i 0\n pop.v.i self.a[]\n push.d 2\n conv.d.v\n push.i 0\n pop.v.v self.a[]\n"
       " push.d 3\n conv.d.v\n push.i 1\n pop.v.v self.a[]\n push.i 0\n push.v self.a[]\n"
       " push.i 1\n push.v self.a[]\n add.v.v\n ret.v\n", false},
      {"self element read past the end", "push.i 6\n push.i 0\n pop.v.i self.a[]\n push.i 3\n"
                                         " push.v self.a[]\n ret.v\n", true},
      {"self element stored into a real", "push.d 1\n conv.d.v\n pop.v.v self.a\n push.d 2\n conv.d.v\n"
                                          " push.i 1\n pop.v.v self.a[]\n push.i 1\n push.v self.a[]\n"
                                          " ret.v\n", false},
      {"self string element", "push.i 6\n push.i 0\n pop.v.i self.a[]\n push.s \"s\"\n conv.s.v\n"
                              " push.i 0\n pop.v.v self.a[]\n push.i 0\n push.v self.a[]\n ret.v\n", false},
      {"other element", "push.i 6\n push.i 0\n pop.v.i other.a[]\n push.d 4\n conv.d.v\n push.i 1\n"
                        " pop.v.v other.a[]\n push.i 1\n push.v other.a[]\n ret.v\n", false},
      {"global elements", "push.i 6\n push.i 0\n pop.v.i global.a[]\n push.d 4\n conv.d.v\n push.i 1\n"
                          " pop.v.v global.a[]\n push.d 5\n conv.d.v\n push.i 0\n pop.v.v global.a[]\n"
                          " push.i 1\n push.v global.a[]\n push.i 0\n push.v global.a[]\n add.v.v\n"
                          " ret.v\n", false},
      {"global element stored at a negative index", "push.i 6\n push.i 0\n pop.v.i global.a[]\n"
                                                    " push.d 4\n conv.d.v\n push.i -2\n"
                                                    " pop.v.v global.a[]\n exit.i\n", true},
  };
  // The flags and the text are copied out of the value, so they can still be compared as plain
  // data.
  struct Seen {
    Outcome outcome;
    uint32_t flags = 0;
    std::string text;
  };
  // The second parameter picks the path: with the debugger marked as connected, the debug loop
  // runs the program through the general handlers.
  auto runOne = [&](const char* program, bool general) {
    // Fresh globals and a fresh self for each run: stores of an earlier run must not decide the
    // path of a later one.
    Global_Forget();
    Global_Create(8);
    // The instance of an earlier run stays in the room, so the active count grows and each run
    // gets an id of its own.
    self_ = NewInstance(100002 + static_cast<int32_t>(room_.room.ActiveCount()), 3);
    g_VMDebuggerConnected = general;
    Seen seen;
    seen.outcome = Run(program);
    // Reset at once, so that later runs do not end up in the debug loop.
    g_VMDebuggerConnected = false;
    seen.flags = seen.outcome.value.flags;
    if (seen.outcome.value.Kind() == kKindString) seen.text = seen.outcome.value.pRefString->text;
    return seen;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Seen fast = runOne(row.program, false);
    Seen general = runOne(row.program, true);
    // Checked against the row as well, since two paths that are wrong in the same way would still
    // agree.
    EXPECT_EQ(fast.outcome.threw, row.throws) << fast.outcome.error;
    EXPECT_EQ(fast.outcome.threw, general.outcome.threw);
    EXPECT_EQ(fast.outcome.error, general.outcome.error);
    EXPECT_EQ(fast.outcome.value.Kind(), general.outcome.value.Kind());
    EXPECT_EQ(fast.flags, general.flags);
    EXPECT_EQ(fast.text, general.text);
    // Numbers are compared only for reals. Strings were compared as text above, and an array's
    // payload is a pointer that differs between the two runs.
    if (fast.outcome.value.Kind() == kKindReal) {
      EXPECT_EQ(fast.outcome.value.val, general.outcome.value.val);
    }
    // Each run returned a value of its own, so both are released.
    RValue_Free(&fast.outcome.value);
    RValue_Free(&general.outcome.value);
  }
  // A few answers pinned, not only compared.
  Seen sum = runOne(rows[1].program, false);
  EXPECT_EQ(sum.outcome.value.val, 5.0);
  // Row 12 stores 4 and then 5 into the same global. The second value must win while the cell's
  // flags stay.
  Seen kept = runOne(rows[12].program, false);
  EXPECT_EQ(kept.outcome.value.val, 5.0);
  EXPECT_EQ(kept.flags, kFlagsAllMember);  // the global's cell keeps the flags of its first store
  Seen x = runOne(rows[4].program, false);
  EXPECT_EQ(x.outcome.value.val, 3.5);
  // self_ is the instance that runOne has just made.
  EXPECT_EQ(self_->x, 3.5f);
  // In row 17 the first element goes from 6 to 2 and a second one, 3, is appended: 2 + 3 = 5.
  EXPECT_EQ(runOne(rows[17].program, false).outcome.value.val, 5.0);
  // Row 22 reads index 1 and then index 0 of the global array: 4 + 5 = 9.
  EXPECT_EQ(runOne(rows[22].program, false).outcome.value.val, 9.0);
}

// ---- Delete and rotate forms ----

TEST_F(VariablesTest, DeleteFormOfALocalTellsWhetherItIsUndefined) {
  struct Row {
    RValue value;
    double expected;
  };
  // The delete form leaves a bool in place of the local's value: 1 if the local was undefined, 0
  // if it held something.
  const Row rows[] = {{Undefined(), 1.0}, {Real(3), 0.0}};
  for (const Row& row : rows) {
    Outcome o = Run("push.v argument.argument0\n pop.v.v local.n\n pop.v.~ local.n\n ret.v\n",
                    {row.value});
    ASSERT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.value.Kind(), kKindBool);
    EXPECT_EQ(o.value.val, row.expected);
  }
}

TEST_F(VariablesTest, RotateFormExchangesTheTopTwoValues) {
  // After the two pushes, 2 is on top. The exchange brings 1 up, and ret returns it; without the
  // exchange the result would be 2.
  Outcome o = Run("push.v argument.argument0\n push.v argument.argument1\n pop.e.v 4\n ret.v\n",
                  {Real(1), Real(2)});
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(o.value.val, 1.0);
}

// ---- with ----

// The instance id named by a value read from `id`, which is a reference value.
int32_t RefId(const RValue& v) {
  EXPECT_EQ(v.Kind(), kKindRef);
  return v.v32;
}

// Each visited instance takes the next sequence number from a global counter.
constexpr const char* kWithProgram =
    "  push.i %d\n"
    "  pushenv end\n"
    "body:\n"
    "  pushglobal.v global.n\n"
    "  pop.v.v self.seq\n"
    "  pushglobal.v global.n\n"
    "  push.i 1\n"
    "  add.i.v\n"
    "  pop.v.v global.n\n"
    "end:\n"
    "  popenv body\n"
    "  push.v self.id\n"
    "  ret.v\n";

// The target may be an object index, an instance id or one of the negative special values. The
// program returns self.id after the loop, which shows whether self was restored.
std::string WithOver(int32_t target) {
  char text[1024];
  std::snprintf(text, sizeof(text), kWithProgram, target);
  return text;
}

TEST_F(VariablesTest, WithVisitsTwoInListOrderAndThreeBackwards) {
  struct Row {
    int32_t count;
    std::vector<double> sequence;  // sequence number each instance gets, in list order
  };
  // Up to two instances run in list order, and from three on the last one runs first. With three,
  // the instance made last stores 0 and the first one stores 2.
  const Row rows[] = {{1, {0}}, {2, {0, 1}}, {3, {2, 1, 0}}, {4, {3, 2, 1, 0}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    std::vector<CInstance*> enemies;
    for (int32_t i = 0; i < row.count; ++i) enemies.push_back(NewInstance(100010 + i, 4));
    // The previous row left the counter at its own number of instances, so it starts again from 0.
    RValue zero = Real(0);
    Global_SetVariable(VariableFindOrAddGlobalId("n"), INT32_MIN, &zero);
    Outcome o = Run(WithOver(4));
    ASSERT_FALSE(o.threw) << o.error;
    EXPECT_EQ(RefId(o.value), 100001);  // self is restored after the loop
    for (size_t i = 0; i < enemies.size(); ++i) {
      EXPECT_EQ(Member(enemies[i], "seq"), row.sequence[i]) << "instance " << i;
      // Instances of this row must not be seen by the next row's with, which would then walk too
      // many.
      room_.room.RemoveInstance(enemies[i], false);
    }
  }
}

TEST_F(VariablesTest, WithSkipsFlaggedAndMissingTargets) {
  CInstance* a = NewInstance(100010, 4);
  CInstance* b = NewInstance(100011, 4);
  a->instanceFlags = kInstanceFlagDeactivated;
  RValue zero = Real(0);
  const int32_t n = VariableFindOrAddGlobalId("n");
  Global_SetVariable(n, INT32_MIN, &zero);
  Outcome o = Run(WithOver(4));
  ASSERT_FALSE(o.threw) << o.error;
  // The deactivated instance never got the member, so Member gives its fallback, while b took
  // number 0 and left the counter at 1.
  EXPECT_EQ(Member(a, "seq"), -999.0);
  EXPECT_EQ(Member(b, "seq"), 0.0);
  // In turn: the deactivated instance named by its own id, an id no instance has, an object
  // without instances, and the value -4 that stands for noone. None of them may raise an error.
  for (int32_t target : {100010, 100099, 5, -4}) {
    SCOPED_TRACE(target);
    Outcome skipped = Run(WithOver(target));
    ASSERT_FALSE(skipped.threw) << skipped.error;
    EXPECT_EQ(RefId(skipped.value), 100001);
    EXPECT_EQ(g_pGlobalObject->slots[n].val, 1.0);  // the body never ran
  }
  // An undefined value as the target skips the body too.
  Outcome undefinedTarget = Run(
      "  push.v argument.argument0\n  push.i -9\n  pushenv end\nbody:\n"
      "  push.i 1\n  pop.v.i global.n\nend:\n  popenv body\n  push.v self.id\n  ret.v\n",
      {Undefined()});
  ASSERT_FALSE(undefinedTarget.threw) << undefinedTarget.error;
  EXPECT_EQ(g_pGlobalObject->slots[n].val, 1.0);
}

// A target named by an instance id held in a value (the id as a reference or a number): the
// instance, or nothing for an id no instance has, a deactivated instance or one being destroyed.
TEST_F(VariablesTest, WithOverAnIdValueSkipsFlaggedAndMissingInstances) {
  NewInstance(100010, 4);
  CInstance* off = NewInstance(100011, 4);
  CInstance* going = NewInstance(100012, 4);
  off->instanceFlags = kInstanceFlagDeactivated;
  // This instance is still in the room and in its object's list; the flag alone must keep the body
  // from running on it.
  going->instanceFlags = kInstanceFlagDeferredDestroy;
  const int32_t n = VariableFindOrAddGlobalId("n");
  // The target read from the argument, and from a local it was copied into.
  const std::string with = "  push.i -9\n  pushenv end\nbody:\n  push.v self.id\n"
                           "  pop.v.v global.n\nend:\n  popenv body\n  push.v self.id\n  ret.v\n";
  // Both programs run the same with. They differ in whether its target comes straight from the
  // argument or by way of a local.
  const struct {
    const char* from;
    std::string program;
  } programs[] = {
      {"the argument", "  push.v argument.argument0\n" + with},
      {"a local",
       "  push.v argument.argument0\n  pop.v.v local.t\n  pushlocal.v local.t\n" + with}};
  // A reference carries the id in its 32-bit integer field, while the other rows give the id as a
  // real. Both forms must find the same instance.
  RValue ref{};
  ref.kind = kKindRef;
  ref.v32 = 100010;
  const struct {
    const char* what;
    RValue target;
    int32_t entered;  // the id the body ran on, 0 for none
  } rows[] = {{"a live instance's id", Real(100010), 100010},
              {"its reference", ref, 100010},
              {"a deactivated instance", Real(100011), 0},
              {"an instance being destroyed", Real(100012), 0},
              {"an id no instance has", Real(100099), 0}};
  for (const auto& [from, program] : programs) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.what) + " from " + from);
      RValue zero = Real(0);
      // The body stores self.id, which is a reference. Starting from a real makes an untouched
      // global easy to tell apart.
      Global_SetVariable(n, INT32_MIN, &zero);
      Outcome o = Run(program, {row.target});
      ASSERT_FALSE(o.threw) << o.error;
      EXPECT_EQ(RefId(o.value), 100001);  // self is back after the body
      const RValue& seen = g_pGlobalObject->slots[n];
      // If the global is still a real, the body never ran, and that counts as 0.
      EXPECT_EQ(seen.Kind() == kKindRef ? seen.v32 : 0, row.entered);
    }
  }
}

// What the walk test's body does to the world: world_act() in each body, with self the target.
// The bodies' selves by id, in the order they ran.
std::function<void(int32_t)> g_worldAct;
std::vector<int32_t> g_walked;
void F_WorldAct(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  RValue_SetUndefined(&result);
  // Recorded before the hook acts, so the list also holds an instance whose own body flags it.
  g_walked.push_back(self->id);
  // The hook gets the number of bodies run so far, this one included, counted over both withs. A
  // value of 1 therefore means the first body of the first with.
  if (g_worldAct) g_worldAct(static_cast<int32_t>(g_walked.size()));
}

// A with over an object's instances takes them all before the body runs: instances made,
// destroyed or deactivated by the body change nothing of that walk, only the next one. Those
// flagged before it are skipped, and the frame's pending lists (an instance whose object
// changed) and long lists take the world's general walk.
TEST_F(VariablesTest, WithOverAnObjectWalksWhatItHeldOnEntry) {
  // The name has to be known before the programs that call it are assembled.
  CodeRegisterBuiltin("world_act", F_WorldAct, 0, false);
  const std::string twice = "  push.i 4\n  pushenv e1\nb1:\n  call.i world_act 0\n  popz.v\n"
                            "e1:\n  popenv b1\n  push.i 4\n  pushenv e2\nb2:\n"
                            "  call.i world_act 0\n  popz.v\ne2:\n  popenv b2\n"
                            "  push.v self.id\n  ret.v\n";
  struct Row {
    const char* what;
    int32_t count;                        // instances of object 4, ids 100010 up
    // Runs after the row's instances are made and before the program starts, to arrange the state
    // that the first with finds.
    std::function<void(std::vector<CInstance*>&)> before;
    std::function<void(std::vector<CInstance*>&, int32_t)> act;  // on the body's n-th run
    std::vector<int32_t> walked;          // both withs' bodies' selves
  };
  const auto none = [](std::vector<CInstance*>&) {};
  const auto still = [](std::vector<CInstance*>&, int32_t) {};
  // Makes an action that sets one flag on the first instance during the first body. With two
  // instances the walk is in list order, so that instance flags itself while its own body runs.
  const auto flag = [](uint32_t bit) {
    return [bit](std::vector<CInstance*>& e, int32_t n) {
      if (n == 1) e[0]->instanceFlags |= bit;
    };
  };
  // Each list of ids holds the first with's walk followed by the second's. In the row that
  // destroys an instance, the first body flags 100011: the first walk still gives 100010 and
  // 100011, the second only 100010. The row of ten runs backwards, like any walk over more than
  // two.
  const Row rows[] = {
      {"no instances", 0, none, still, {}},
      {"one", 1, none, still, {100010, 100010}},
      {"two, in list order", 2, none, still, {100010, 100011, 100010, 100011}},
      {"made in the body: walked by the next with only", 1, none,
       [this](std::vector<CInstance*>& e, int32_t n) {
         // The new instance joins enemies too, so the clean-up at the end of the row removes it.
         if (n == 1) e.push_back(NewInstance(100011, 4));
       },
       {100010, 100010, 100011}},
      {"destroyed in the body: its walk goes on, the next skips it", 2, none,
       [](std::vector<CInstance*>& e, int32_t n) {
         // The flag is set during the first body, while this instance is still waiting for its
         // turn in the same walk.
         if (n == 1) e[1]->instanceFlags |= kInstanceFlagDestroyed;
       },
       {100010, 100011, 100010}},
      {"deactivated in its own body", 2, none, flag(kInstanceFlagDeactivated),
       {100010, 100011, 100011}},
      {"flagged before the with", 3,
       [](std::vector<CInstance*>& e) {
         // With the first and the last flagged, only the middle instance, 100011, is left for both
         // walks.
         e[0]->instanceFlags |= kInstanceFlagDestroyed;
         e[2]->instanceFlags |= kInstanceFlagDeactivated;
       },
       still, {100011, 100011}},
      {"an instance whose object changed waits in the pending list", 1,
       [this](std::vector<CInstance*>& e) {
         CInstance* moved = NewInstance(100011, 3);
         // Writing the field directly leaves the instance in the list of object 3, which is why it
         // must be announced as a pending change to be found under object 4.
         moved->objectIndex = 4;  // not yet in object 4's list
         InstanceRegistry_AddPendingChange(moved);
         InstanceRegistry_AddPendingChange(e[0]);  // in both: walked once
         e.push_back(moved);
       },
       still, {100010, 100011, 100010, 100011}},
      {"ten: past the few a with collects in place", 10, none, still,
       {100019, 100018, 100017, 100016, 100015, 100014, 100013, 100012, 100011, 100010,
        100019, 100018, 100017, 100016, 100015, 100014, 100013, 100012, 100011, 100010}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<CInstance*> enemies;
    for (int32_t i = 0; i < row.count; ++i) enemies.push_back(NewInstance(100010 + i, 4));
    row.before(enemies);
    g_walked.clear();
    // The hook refers to locals of this loop pass, so it is cleared straight after the run, before
    // an assertion can leave the test.
    g_worldAct = [&](int32_t n) { row.act(enemies, n); };
    Outcome o = Run(twice);
    g_worldAct = nullptr;
    ASSERT_FALSE(o.threw) << o.error;
    EXPECT_EQ(RefId(o.value), 100001);
    EXPECT_EQ(g_walked, row.walked);
    // Without this, the next row would still find this row's instances in the pending list.
    InstanceRegistry_ClearPendingChanges();
    for (CInstance* e : enemies) room_.room.RemoveInstance(e, false);
  }
}

TEST_F(VariablesTest, WithOverGlobalOrLocalIsAnError) {
  // The target -5 means global and -7 means local. Both are refused with an error instead of being
  // skipped like noone.
  EXPECT_EQ(Run(WithOver(-5)).error, "Cannot use global in with statement");
  EXPECT_EQ(Run(WithOver(-7)).error, "Cannot use local in with statement");
}

// The break-out form leaves a with early: it frees the target array and restores self and
// other. (Run against the handler: the pre-decoder does not yet accept the break-out word.)
TEST_F(VariablesTest, BreakOutOfAWithOverManyInstancesRestoresSelf) {
  // Four instances, so the walk has targets left over when the break-out comes.
  for (int32_t i = 0; i < 4; ++i) NewInstance(100010 + i, 4);
  alignas(16) uint8_t stack[512] = {};
  VMFrame frame{};
  frame.stack = stack;
  frame.stackSize = sizeof(stack);
  // The frame is laid out by hand: the header sits at byte 384 and the value stack grows down from
  // it, so sp equal to the header's address means an empty stack.
  frame.header = reinterpret_cast<VMFrameHeader*>(stack + 384);
  frame.self = self_;
  frame.other = reinterpret_cast<CInstance*>(other_);
  uint8_t* sp = stack + 384;
  int32_t kind = 4;
  // Pushes the object index the way push.i would: move down 4 bytes, then write.
  sp -= 4;
  std::memcpy(sp, &kind, 4);
  const uint32_t pushenv = VM_MakeBranch(kOpPushEnv, 1);
  sp = DoPushEnv(pushenv, sp, nullptr, &frame);
  ASSERT_EQ(frame.self->id, 100013);  // the last of the list runs first
  // Inside the body, the instance that was self outside becomes other.
  EXPECT_EQ(frame.other, self_);
  const uint32_t breakOut = VM_MakeBranch(kOpPopEnv, 0, uint32_t{kPopEnvBreakOut} << 16);
  sp = DoPopEnv(breakOut, sp, nullptr, &frame);
  // Back at the start, so the target and everything DoPushEnv put on the stack is gone.
  EXPECT_EQ(sp, stack + 384);
  EXPECT_EQ(frame.self, self_);
  EXPECT_EQ(frame.other, reinterpret_cast<CInstance*>(other_));
  // LeakSanitizer reports the target array if the break-out did not free it.
}

TEST_F(VariablesTest, WithOverAStructValueMakesItSelf) {
  QBObjectBase* s = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  // Inside the body the struct is self, so hp lands in it, and other is the outer self, whose id
  // is kept in global.n.
  Outcome o = Run(
      "  push.v argument.argument0\n  pushenv end struct\nbody:\n"
      "  push.i 12\n  pop.v.i self.hp\n  push.v other.id\n  pop.v.v global.n\n"
      "end:\n  popenv body\n  push.v self.id\n  ret.v\n",
      {ObjectValue(s)});
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(Member(s, "hp"), 12.0);
  // This id was read through other in the body; the next check reads self after the loop. Both
  // must name instance 100001.
  EXPECT_EQ(RefId(g_pGlobalObject->slots[VariableFindOrAddGlobalId("n")]), 100001);
  EXPECT_EQ(RefId(o.value), 100001);
}

}  // namespace

}  // namespace variables_test
