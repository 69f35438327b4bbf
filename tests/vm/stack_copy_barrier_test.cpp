// Copies onto the operand stack pass the collector's write barrier with the context stack's top as
// holder, through the decoded handlers as through the general ones: a struct or array pushed from
// a local under an older holder is remembered, so a young collection that runs while only the
// stack refers to it keeps it (and one pushed with no holder is not remembered).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/assembler.h"
#include "support/values.h"
#include "support/vm_world.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/object.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/interpreter.h"
#include "vm/language_builtins.h"

namespace stack_copy_barrier_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// The engine's roots while the code runs: the running frame's locals object, which the engine
// never collects under running code.
int32_t LocalsAsRoot(QBObjectBase** out, int32_t max) {
  if (max < 1 || VM_CurrentFrame == nullptr || VM_CurrentFrame->locals == nullptr) return 0;
  out[0] = VM_CurrentFrame->locals;
  return 1;
}

// collect_young(): a complete cycle over generation 0 only; answers the objects it freed.
void F_CollectYoung(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  GC_CollectStep(0);
  RValue_SetReal(&result, g_GCGenerations[0].freed);
}

constexpr BuiltinDef kCollect[] = {{"collect_young", F_CollectYoung, 0}};

class StackCopyBarrierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartVMWorld();
    RegisterMathBuiltins();  // array_length among them
    CodeRegisterBuiltins(kCollect, 1);
    g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = false;
    GC_SetEngineRoots(LocalsAsRoot);
  }
  void TearDown() override {
    GC_SetEngineRoots(nullptr);
    GC_SetBirthGeneration(0);
    g_VMDebuggerConnected = false;
    EXPECT_EQ(g_GCContextStack.count, 0u);
    test::StopVMWorld();
  }
};

// Runs 'text' one way with 'holder' (may be null) on the context stack, after a young collection
// that frees what earlier runs left; the real it answers, or NaN with a failure.
double RunUnder(const std::string& text, bool general, QBObjectBase* holder,
                QBObjectBase* self = nullptr, int32_t argc = 0) {
  test::AsmCode code;
  if (!code.Load(text, 8, 0)) {
    ADD_FAILURE() << "assembly failed: " << code.error();
    return std::nan("");
  }
  GC_CollectStep(0);
  RValue result;
  RValue_SetUndefined(&result);
  std::string error;
  if (holder != nullptr) PushContextStack(holder);
  RValue args[1];
  RValue_SetUndefined(&args[0]);
  const bool threw = test::RunCodeOneWay(code.code(), general, reinterpret_cast<CInstance*>(self),
                                         &result, argc, argc > 0 ? args : nullptr, &error);
  if (holder != nullptr) PopContextStack(1);
  EXPECT_FALSE(threw) << error;
  const double answer = result.Kind() == kKindReal ? result.val : std::nan("");
  RValue_Free(&result);
  return answer;
}

// An object of the oldest generation, as an instance made while the game loaded. Everything the
// code makes is born into generation 0.
QBObjectBase* OldHolder() {
  GC_SetBirthGeneration(4);
  QBObjectBase* holder = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  GC_SetBirthGeneration(0);
  return holder;
}

void FreeHolder(QBObjectBase* holder) {
  GC_RemoveFromRememberedSets(holder);
  holder->Free(false);
}

// Each program makes a value in a local, pushes a copy, lets the local go (so that only the
// stack holds it), runs a young collection and then reads the pushed copy: it must still read
// what was stored.
TEST_F(StackCopyBarrierTest, AValueOnlyOnTheStackSurvivesUnderAnOlderHolder) {
  struct Case {
    const char* name;
    std::string text;
    double read;
  };
  const std::string letGo = " push.d 0\n pop.v.d local.p\n call.i collect_young 0\n popz.v\n";
  const Case cases[] = {
      {"struct member", "call.i @@NewObject@@ 0\n pop.v.v local.p\n push.d 7\n conv.d.v\n"
                        " pushlocal.v local.p\n pop.v.v stacktop.total\n pushlocal.v local.p\n" +
                            letGo + " push.v stacktop.total\n ret.v\n",
       7},
      {"array element", "call.i @@NewKXLArray@@ 0\n pop.v.v local.p\n push.d 9\n pushint.e 0\n"
                        " pop.v.d local.p[]\n pushlocal.v local.p\n" +
                            letGo + " pop.v.v local.r\n pushint.e 0\n push.v local.r[]\n ret.v\n",
       9},
  };
  for (const Case& c : cases) {
    for (const bool general : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (general ? " general" : " decoded"));
      QBObjectBase* holder = OldHolder();
      ASSERT_NE(holder, nullptr);
      EXPECT_EQ(RunUnder(c.text, general, holder), c.read);
      FreeHolder(holder);
    }
  }
}

// The young collection frees exactly one object more when the local lets go of the struct
// before it than when the local keeps it, with no holder on the context stack (the stack is no
// root: the engine never collects while code runs), and none more under an older holder: the
// barrier of the push, not some other root, keeps the struct in the test above.
TEST_F(StackCopyBarrierTest, OnlyTheHolderOfThePushKeepsTheValue) {
  const std::string head = "call.i @@NewObject@@ 0\n pop.v.v local.p\n pushlocal.v local.p\n";
  const std::string tail = " call.i collect_young 0\n pop.v.v local.q\n popz.v\n"
                           " pushlocal.v local.q\n ret.v\n";
  const std::string kept = head + tail;
  const std::string letGo = head + " push.d 0\n pop.v.d local.p\n" + tail;
  for (const bool general : {false, true}) {
    SCOPED_TRACE(general ? "general" : "decoded");
    const double keptFreed = RunUnder(kept, general, nullptr);
    EXPECT_EQ(RunUnder(letGo, general, nullptr), keptFreed + 1);
    QBObjectBase* holder = OldHolder();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(RunUnder(letGo, general, holder), RunUnder(kept, general, holder));
    FreeHolder(holder);
  }
}

// A built-in call that reads its argument in the local's cell instead of a pushed copy passes
// the barrier that copy would: under an older holder, the array whose length was read stays
// remembered after the local lets go of it, and the young collection frees what the general call
// leaves it to free (without a holder, that includes the array).
TEST_F(StackCopyBarrierTest, AnArgumentReadInPlacePassesTheBarrierOfItsCopy) {
  const std::string text = "call.i @@NewKXLArray@@ 0\n pop.v.v local.p\n pushlocal.v local.p\n"
                           " call.i array_length 1\n popz.v\n push.d 0\n pop.v.d local.p\n"
                           " call.i collect_young 0\n ret.v\n";
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "older holder" : "no holder");
    QBObjectBase* holder = held ? OldHolder() : nullptr;
    const double decoded = RunUnder(text, false, holder);
    EXPECT_EQ(decoded, RunUnder(text, true, holder));
    EXPECT_EQ(decoded, held ? 0 : 1);
    if (holder != nullptr) FreeHolder(holder);
  }
}

// A young struct stored into a member of an older self (from a call's result, and from a script
// argument) passes the barrier of self: once the argument lets go of it, a young collection keeps
// it, through the steps as through the general store.
TEST_F(StackCopyBarrierTest, AStructStoredIntoAnOlderSelfSurvivesAYoungCollection) {
  const std::string fill = " push.d 7\n conv.d.v\n push.v self.m\n pop.v.v stacktop.total\n";
  const std::string check = " call.i collect_young 0\n popz.v\n push.v self.m\n"
                            " push.v stacktop.total\n ret.v\n";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"a call's result", " call.i @@NewObject@@ 0\n pop.v.v self.m\n" + fill + check},
      {"a script argument", " call.i @@NewObject@@ 0\n pop.v.v argument.argument0\n"
                            " push.v argument.argument0\n pop.v.v self.m\n push.d 0\n conv.d.v\n"
                            " pop.v.v argument.argument0\n" + fill + check},
  };
  for (const Case& c : cases) {
    for (const bool general : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (general ? " general" : " decoded"));
      QBObjectBase* self = OldHolder();
      ASSERT_NE(self, nullptr);
      EXPECT_EQ(RunUnder(c.text, general, nullptr, self, 1), 7);
      FreeHolder(self);
    }
  }
}

}  // namespace

}  // namespace stack_copy_barrier_test
