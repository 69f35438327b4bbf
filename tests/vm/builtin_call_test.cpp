// Built-in calls through both call handlers (the decoded one and the general one of the debugger's
// loop): the holder a built-in sees on the context stack and the registers the call restores
// (also when the built-in raises), the scratch text emptied after every call, and an array
// argument that stays alive and correctly counted through a complete collection run from inside
// the built-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/script_game.h"
#include "support/vm_environment.h"
#include "support/vm_world.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/value_services.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/interpreter.h"

namespace builtin_call_test {

namespace {

const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

// What look() saw.
struct Seen {
  QBObjectBase* top;
  uint32_t depth;
  std::string name;
  int64_t owner;
};
std::vector<Seen> g_seen;
std::vector<void*> g_scratch;
// What collect() and refs() saw of their array argument.
struct ArraySeen {
  int32_t refs;
  double sum;
  bool structAlive;
};
std::vector<ArraySeen> g_arrays;

// look(x): records the holder stack, the current built-in and the array owner, then changes the
// owner (the call must restore it) and raises for a negative x.
void F_Look(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_seen.push_back({ContextStackTop(), g_GCContextStack.count, CodeCurrentBuiltinName(),
                    g_CurrentArrayOwner});
  g_CurrentArrayOwner = 991;
  if (argc > 0 && args[0].Kind() == kKindReal && args[0].val < 0) ReportError("look failed");
  RValue_SetReal(&result, argc);
}

// scratch(): takes 40 bytes of scratch text and records where they lie.
void F_Scratch(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_scratch.push_back(ScratchTextAlloc(40));
  RValue_SetUndefined(&result);
}

// Records the count of array argument 0, the sum of its real items and whether its item 2 is a
// live struct.
void RecordArray(const RValue& arg) {
  ArraySeen seen{-1, 0, false};
  if (arg.Kind() == kKindArray && arg.pArray != nullptr) {
    RefDynamicArrayOfRValue* array = arg.pArray;
    seen.refs = array->refs;
    for (int32_t i = 0; i < array->length; ++i) {
      if (array->Item(i)->Kind() == kKindReal) seen.sum += array->Item(i)->val;
    }
    seen.structAlive = array->length > 2 && array->Item(2)->Kind() == kKindObject &&
                       array->Item(2)->pObj->objectKind == kObjectKindStruct;
  }
  g_arrays.push_back(seen);
}

// collect(a): a complete collection of every generation, then a look at a.
void F_Collect(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GC_CollectStep(kGCGenerationCount - 1);
  if (argc > 0) RecordArray(args[0]);
  RValue_SetReal(&result, 1);
}
// refs(a): a look at a.
void F_Refs(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc > 0) RecordArray(args[0]);
  RValue_SetReal(&result, 2);
}

// leave(a): sets a string result, pushes the struct argument a as a holder and raises without
// popping it, as code inside a built-in that a raise cuts short does.
void F_Leave(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  result.pRefString = RefString_Create("left behind", 11);
  result.flags = 0;
  result.kind = kKindString;
  PushContextStack(argc > 0 && args[0].Kind() == kKindObject ? args[0].pObj : nullptr);
  ReportError("leave failed");
}

const BuiltinDef kProbes[] = {{"look", F_Look, -1},
                              {"leave", F_Leave, 1},
                              {"scratch", F_Scratch, 0},
                              {"collect", F_Collect, 1},
                              {"refs", F_Refs, 1}};

class BuiltinCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ErrorRaised = false;
    test::StartVMWorld(4);
    g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = false;
    CodeRegisterBuiltins(kProbes, sizeof(kProbes) / sizeof(kProbes[0]));
    g_seen.clear();
    g_scratch.clear();
    g_arrays.clear();
  }
  void TearDown() override {
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    EXPECT_FALSE(g_VMUnwind.pending);
    Exception_Reset();
    CodeClearBuiltins();
    test::StopVMWorld();
  }

  // Runs 'main' through the decoded handlers or ('general') the debugger's loop.
  test::RunOutcome Run(const std::string& main, bool general) {
    test::ScriptGame game;
    if (!game.Load({}, main)) {
      ADD_FAILURE() << game.error();
      return test::RunOutcome();
    }
    g_VMDebuggerConnected = general;
    test::RunOutcome out = test::RunCode(game.main());
    g_VMDebuggerConnected = false;
    return out;
  }
};

// The decoded call runs a built-in under a null holder; the general one under the holder the
// caller had. Either way the holder stack, the current built-in and the array owner are back as
// they were after the call, also after a built-in that raised.
TEST_F(BuiltinCallTest, HolderAndRegistersAreRestoredAfterEveryCall) {
  QBObjectBase* outer = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  PushContextStack(outer);
  const uint32_t depth = g_GCContextStack.count;
  const std::string looks = "push.d 1\nconv.d.v\ncall.i look 1\npopz.v\ncall.i look 0\npopz.v\n";
  for (bool general : {false, true}) {
    SCOPED_TRACE(general ? "general" : "decoded");
    for (bool raise : {false, true}) {
      SCOPED_TRACE(raise ? "raising" : "returning");
      g_seen.clear();
      const std::string main =
          looks + (raise ? "push.d -1\nconv.d.v\ncall.i look 1\npopz.v\n" : "") +
          "push.d 3\nconv.d.v\nret.v\n";
      test::RunOutcome out = Run(main, general);
      EXPECT_EQ(out.threw, raise);
      if (raise) {
        EXPECT_NE(Exception_MessageText(&out.thrown).find("look failed"), std::string::npos);
      }
      ASSERT_EQ(g_seen.size(), raise ? 3u : 2u);
      for (const Seen& s : g_seen) {
        EXPECT_EQ(s.top, general ? outer : nullptr);
        EXPECT_EQ(s.depth, general ? depth : depth + 1);
        EXPECT_EQ(s.name, "look");
      }
      // The owner look() changed was restored before the next call.
      EXPECT_EQ(g_seen[1].owner, g_seen[0].owner);
      EXPECT_NE(g_seen[1].owner, 991);
      EXPECT_EQ(g_GCContextStack.count, depth);
      EXPECT_EQ(ContextStackTop(), outer);
      EXPECT_STREQ(CodeCurrentBuiltinName(), "");
    }
  }
  PopContextStack(1);
}

// A built-in that raised with a holder of its own still pushed: the caller's holder stack is
// back at its depth, and the struct argument and the string result it had set are released (the
// sanitizer build sees a leak otherwise).
TEST_F(BuiltinCallTest, RaiseInsideABuiltinLeavesTheHolderStackAsItWas) {
  QBObjectBase* outer = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  PushContextStack(outer);
  const uint32_t depth = g_GCContextStack.count;
  for (bool general : {false, true}) {
    SCOPED_TRACE(general ? "general" : "decoded");
    test::RunOutcome out = Run("call.i @@NewObject@@ 0\ncall.i leave 1\nret.v\n", general);
    EXPECT_TRUE(out.threw);
    EXPECT_NE(Exception_MessageText(&out.thrown).find("leave failed"), std::string::npos);
    EXPECT_EQ(g_GCContextStack.count, depth);
    EXPECT_EQ(ContextStackTop(), outer);
    EXPECT_STREQ(CodeCurrentBuiltinName(), "");
  }
  PopContextStack(1);
}

// Text a built-in takes from the scratch area is given back when the call ends, whether or not
// calls that took none ran in between.
TEST_F(BuiltinCallTest, ScratchTextIsEmptiedAfterEachCall) {
  for (bool general : {false, true}) {
    SCOPED_TRACE(general ? "general" : "decoded");
    g_scratch.clear();
    Run("call.i scratch 0\npopz.v\ncall.i look 0\npopz.v\ncall.i scratch 0\npopz.v\n"
        "call.i scratch 0\npopz.v\npush.d 0\nconv.d.v\nret.v\n",
        general);
    ASSERT_EQ(g_scratch.size(), 3u);
    EXPECT_NE(g_scratch[0], nullptr);
    EXPECT_EQ(g_scratch[1], g_scratch[0]);
    EXPECT_EQ(g_scratch[2], g_scratch[0]);
  }
}

// g = [5, 7, {}]: collect(g) runs a complete collection with the argument on the operand stack;
// the array and its struct survive it, and every argument holds one count during its call and
// gives it back after: refs(g) sees the global's count and its own, one more with a further copy
// of g on the stack.
TEST_F(BuiltinCallTest, ArrayArgumentsSurviveACollectionAndAreReleasedOnce) {
  const std::string main =
      "push.d 5\nconv.d.v\npush.i 0\npop.v.v global.g[]\n"
      "push.d 7\nconv.d.v\npush.i 1\npop.v.v global.g[]\n"
      "call.i @@NewObject@@ 0\npush.i 2\npop.v.v global.g[]\n"
      "push.v global.g\ncall.i collect 1\npopz.v\n"
      "push.v global.g\ncall.i refs 1\npopz.v\n"
      "push.v global.g\npush.v global.g\ncall.i refs 1\npopz.v\npopz.v\n"
      "push.v global.g\ncall.i refs 1\nret.v\n";
  for (bool general : {false, true}) {
    SCOPED_TRACE(general ? "general" : "decoded");
    g_arrays.clear();
    test::RunOutcome out = Run(main, general);
    ASSERT_FALSE(out.threw) << Exception_MessageText(&out.thrown);
    EXPECT_EQ(out.value.Kind(), kKindReal);
    EXPECT_EQ(out.value.val, 2);
    ASSERT_EQ(g_arrays.size(), 4u);
    const int32_t refs[] = {2, 2, 3, 2};  // the third refs() runs with one more copy on the stack
    for (size_t i = 0; i < g_arrays.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(g_arrays[i].refs, refs[i]);
      EXPECT_EQ(g_arrays[i].sum, 12);
      EXPECT_TRUE(g_arrays[i].structAlive);
    }
  }
}

}  // namespace

}  // namespace builtin_call_test
