// What an asynchronous buffer load holds and when it lets go: the refCount a queued load raises
// comes down when its event runs, when an open group is dropped, and when the request list is
// cleared before the event ever ran, so no buffer stays undeletable after shut-down.
#include "data/buffer_async.h"

#include <gtest/gtest.h>

#include "data/buffer_table.h"
#include "ds_test_env.h"

namespace {

using dstest::DsTest;

int32_t g_asyncLoad = -1;
int32_t g_events = 0;

class BufferAsyncLifetime : public DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    g_events = 0;
  }
  void TearDown() override {
    AsyncRequestList_Clear();
    BufferAsync_Reset();
    BufferTable_Clear();
    DsTest::TearDown();
  }
  static void RunStage() {
    AsyncRequestList_RunStage({.asyncLoad = &g_asyncLoad, .raiseEvent = [](int32_t kind) {
                                 EXPECT_EQ(kind, 72);
                                 ++g_events;
                               }});
  }
};

TEST_F(BufferAsyncLifetime, TheEventReleasesTheBuffer) {
  const int32_t b = BufferCreate(4, kBufferFixed, 1);
  ASSERT_GE(b, 0);
  EXPECT_GE(BufferAsync_Load(b, "absent.bin", 0, 4), 0);
  EXPECT_EQ(BufferGet(b)->refCount, 1);
  RunStage();
  EXPECT_EQ(g_events, 1);
  EXPECT_EQ(BufferGet(b)->refCount, 0);
  EXPECT_EQ(g_asyncLoad, -1);
}

TEST_F(BufferAsyncLifetime, DroppedGroupsAndClearedRequestsReleaseTheirBuffers) {
  const int32_t b = BufferCreate(4, kBufferFixed, 1);
  const int32_t c = BufferCreate(4, kBufferFixed, 1);
  ASSERT_TRUE(BufferAsync_GroupBegin("g"));
  EXPECT_EQ(BufferAsync_Load(b, "x.bin", 0, 4), -1);
  EXPECT_EQ(BufferAsync_Load(b, "y.bin", 0, 4), -1);
  EXPECT_EQ(BufferGet(b)->refCount, 2);
  BufferAsync_Reset();
  EXPECT_FALSE(BufferAsync_GroupOpen());
  EXPECT_EQ(BufferGet(b)->refCount, 0);

  EXPECT_GE(BufferAsync_Load(c, "z.bin", 0, 4), 0);
  EXPECT_EQ(BufferGet(c)->refCount, 1);
  AsyncRequestList_Clear();  // the request never reached its event
  EXPECT_EQ(BufferGet(c)->refCount, 0);
  RunStage();
  EXPECT_EQ(g_events, 0);
}

}  // namespace
