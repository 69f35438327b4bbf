// The "GC Thread" and the deferred frees: batches are freed off the main thread, what only the
// main thread may do waits for its safe point, there is one thread per process, and without a
// thread every batch is still freed.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gc_test_object.h"
#include "support/capture_console.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/object.h"
#include "value/value_services.h"

namespace gc_thread_test {

namespace {

using gctest::Freed;
using gctest::Make;
using gctest::MakeGlobal;

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

class GCThread : public testing::Test {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    GC_Init();
    gctest::ClearLog();
    // The switch as at start-up: an earlier test in this process may have turned it off.
    g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = true;
  }
  void TearDown() override { EXPECT_EQ(gctest::FreeEverything(), 0); }
};

TEST_F(GCThread, BatchIsFreedOffTheMainThread) {
  ASSERT_TRUE(GC_StartThread());
  MakeGlobal();
  for (int i = 1; i <= 100; ++i) Make(i);
  GC_Collect();
  for (int i = 1; i <= 100; ++i) EXPECT_TRUE(Freed(i));
  EXPECT_EQ(gctest::TheLog().destroyedOffMain, 100);
  EXPECT_FALSE(GC_ThreadBusy());
}

TEST_F(GCThread, SecondStartKeepsTheOneThread) {
  ASSERT_TRUE(GC_StartThread());
  int threads = ThreadCount();
  EXPECT_TRUE(GC_StartThread());
  EXPECT_EQ(ThreadCount(), threads);
}

// The checks of the next test, in its process of its own; the process ends with 0 when all held
// (a failed assertion returns instead, which the parent reports too).
void FreeBatchesWithoutAThreadThenExit() {
  MakeGlobal();
  for (int i = 1; i <= 50; ++i) Make(i);
  ASSERT_TRUE(g_GCCycle.multithreaded);
  GC_Collect();
  for (int i = 1; i <= 50; ++i) EXPECT_TRUE(Freed(i));
  EXPECT_EQ(gctest::TheLog().destroyedOffMain, 0);
  EXPECT_FALSE(GC_ThreadBusy());
  std::fflush(stdout);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST_F(GCThread, WithoutAThreadEveryBatchIsStillFreed) {
  // Never started (the same path as a thread that failed to start): nothing may wait forever.
  // A started thread is never stopped, so this runs in a process of its own (the test program
  // started again for this test alone), where no other test started it.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FreeBatchesWithoutAThreadThenExit(), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(GCThread, SwitchingOffWhileABatchIsInFlightFreesLaterSweepsOnTheMainThread) {
  ASSERT_TRUE(GC_StartThread());
  MakeGlobal();
  for (int i = 1; i <= 20; ++i) Make(i);
  GC_CollectStep(4);  // handed over, not waited for
  g_GCCycle.multithreadedRequested = false;
  for (int i = 21; i <= 40; ++i) Make(i);
  GC_Collect();  // the safe point waits for the batch, then switches to main-thread frees
  EXPECT_FALSE(g_GCCycle.multithreaded);
  for (int i = 1; i <= 40; ++i) EXPECT_TRUE(Freed(i)) << i;
  EXPECT_EQ(gctest::TheLog().destroyedOffMain, 20);
}

TEST_F(GCThread, StringInAFreedStructIsReleasedAtTheMainThreadsSafePoint) {
  ASSERT_TRUE(GC_StartThread());
  MakeGlobal();
  RValue shared;
  RValueSetString(&shared, "shared text");
  QBObjectBase* s = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  PushContextStack(s);
  s->AddValueMember("text", &shared, kFlagsAllMember);
  PopContextStack(1);
  ASSERT_EQ(shared.pRefString->refs, 2);
  GC_CollectStep(4);
  GC_WaitForThread();
  EXPECT_EQ(shared.pRefString->refs, 2);  // the thread left the string to the main thread
  GC_ProcessDecRefList();
  EXPECT_EQ(shared.pRefString->refs, 1);
  RValue_Free(&shared);
}

TEST_F(GCThread, StringInAFreedDenseSlotIsReleasedAtTheMainThreadsSafePoint) {
  ASSERT_TRUE(GC_StartThread());
  MakeGlobal();
  RValue shared;
  RValueSetString(&shared, "slot text");
  QBObjectBase* s = QBObjectBase_Alloc(1, kKindUnset, kObjectKindStruct, true);
  PushContextStack(s);
  RValue_Assign(&s->slots[0], &shared);
  PopContextStack(1);
  ASSERT_EQ(shared.pRefString->refs, 2);
  GC_CollectStep(4);
  GC_WaitForThread();
  EXPECT_EQ(shared.pRefString->refs, 2);  // never touched on the collector thread
  GC_ProcessDecRefList();
  EXPECT_EQ(shared.pRefString->refs, 1);
  RValue_Free(&shared);
}

TEST_F(GCThread, BadDeferredEntriesAreReportedAndSkipped) {
  test::ConsoleCapture console{g_pRuntimeConsole};
  RValue cell;
  cell.val = 1.5;
  cell.flags = 7;
  cell.kind = kKindReal;
  GCDeferredFrees_AddDecRef(&g_GCDeferredFrees, &cell, 0);
  GCDeferredFrees_AddArray(&g_GCDeferredFrees, nullptr);
  GC_ProcessDecRefList();
  EXPECT_EQ(console.text, "Invalid rval found in decref list\nNULL array found in free list\n");
  EXPECT_EQ(cell.kind, kKindUnset);
  EXPECT_EQ(cell.flags, 0u);
  EXPECT_TRUE(g_GCDeferredFrees.Empty());
}

}  // namespace

}  // namespace gc_thread_test
