// What an asynchronous buffer request holds and what it reports: the refCount a queued load
// raises comes down when its event runs, when an open group is dropped, and when the request list
// is cleared before the event ever ran, so no buffer stays undeletable after shut-down; a save
// that can't be written whole reports status 0 and leaves the previous file as it was.
#include "data/buffer_async.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "ds_test_env.h"
#include "platform/sandbox.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace buffer_async_lifetime_test {

namespace {

using dstest::DsTest;

int32_t g_asyncLoad = -1;
int32_t g_events = 0;
double g_status = -1;  // "status" of the latest event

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
                                 test::Str key("status");
                                 const DsMapEntry* e = DsMap_Get(g_asyncLoad)->Find(&key.v);
                                 g_status = e != nullptr ? e->value.val : -1;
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

TEST_F(BufferAsyncLifetime, AFailedSaveReportsStatusZeroAndKeepsThePreviousFile) {
  test::TempDir dir;
  const std::string savedRoot = Sandbox_GetSaveDirectory();
  Sandbox_SetSaveDirectory(dir.path().c_str());
  std::filesystem::create_directory(dir.File("default"));
  test::WriteFile(dir.File("default/n.bin"), "previous");
  const int32_t b = BufferCreate(4096, kBufferFixed, 1);
  EXPECT_GE(BufferAsync_Save(b, "n.bin", 0, 4096), 0);
  {
    test::FileSizeLimit limit(64);
    RunStage();
  }
  EXPECT_EQ(g_events, 1);
  EXPECT_EQ(g_status, 0);
  EXPECT_EQ(test::ReadFile(dir.File("default/n.bin")), "previous");
  EXPECT_GE(BufferAsync_Save(b, "n.bin", 0, 4096), 0);
  RunStage();
  EXPECT_EQ(g_status, 1);
  EXPECT_EQ(test::ReadFile(dir.File("default/n.bin")), std::string(4096, '\0'));
  Sandbox_SetSaveDirectory(savedRoot.c_str());
}

// A file name with a NUL inside names no file: the item fails rather than writing the shorter
// name.
TEST_F(BufferAsyncLifetime, ANameCutByANulFailsItsItem) {
  test::TempDir dir;
  const std::string savedRoot = Sandbox_GetSaveDirectory();
  Sandbox_SetSaveDirectory(dir.path().c_str());
  const int32_t b = BufferCreate(4, kBufferFixed, 1);
  EXPECT_GE(BufferAsync_Save(b, std::string("n.bin\0../../x", 14), 0, 4), 0);
  RunStage();
  EXPECT_EQ(g_status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("default/n.bin")));
  Sandbox_SetSaveDirectory(savedRoot.c_str());
}

}  // namespace

}  // namespace buffer_async_lifetime_test
