// A collector set up as the runner has it (a global root holding the global container, no
// collector thread) for container tests, and the tear-down that destroys every container and
// frees every collectable object, so the leak checker sees a clean heap.
#pragma once

#include <gtest/gtest.h>

#include "data/ds_handles.h"
#include "platform/thread.h"
#include "support/values.h"
#include "value/gc.h"
#include "value/object_container.h"
#include "value/value_compare.h"
#include "value/gc_test_object.h"

namespace dstest {

class DsTest : public testing::Test {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    GC_Init();
    g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = false;
    global_ = gctest::MakeGlobal();
    GC_SetBirthGeneration(4);
    g_pGCObjectContainer = new GCObjectContainer();
    GC_SetBirthGeneration(0);
    global_->Hold(g_pGCObjectContainer);
    g_DsPrecision = 1e-8;
  }
  void TearDown() override {
    g_SuppressErrors = false;
    DS_FreeAll();
    // DS_FreeAll keeps each table's used length; the next test starts from empty tables.
    g_DsMaps = {};
    g_DsLists = {};
    g_DsStacks = {};
    g_DsQueues = {};
    g_DsGrids = {};
    g_DsPriorities = {};
    EXPECT_EQ(gctest::FreeEverything(), 0);
  }

  gctest::TestObject* global_ = nullptr;
};

// A value marked as holding a map or list handle.
inline RValue Marked(double handle, uint32_t mark) {
  RValue v = test::Real(handle);
  v.kind |= mark;
  return v;
}

}  // namespace dstest
