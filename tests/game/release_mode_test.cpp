// The release-mode switch's seam: one call puts the checked or the unchecked grid pair under both
// names, sets the run-time checks from the same flag, and hands the vertex writers' installer the
// same choice (verify = checked), whichever way and however often it is switched.
#include "game/release_mode.h"

#include <gtest/gtest.h>

#include <vector>

#include "data/ds_builtins.h"
#include "vm/builtins.h"
#include "vm/release_mode.h"

namespace release_mode_test {

namespace {

std::vector<bool> g_installed;
void RecordInstall(bool verify) { g_installed.push_back(verify); }

BuiltinHandler HandlerOf(const char* name) {
  int32_t id = -1;
  if (!CodeFindFunctionId(name, &id)) return nullptr;
  const char* found = nullptr;
  BuiltinHandler handler = nullptr;
  int32_t argc = 0;
  CodeGetBuiltinInfo(id, &found, &handler, &argc);
  return handler;
}

class ReleaseModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CodeClearBuiltins();
    RegisterDataStructureBuiltins();
    ReleaseMode_RegisterBuiltins();
    g_installed.clear();
  }
  void TearDown() override {
    g_ReleaseMode.installVertexWriters = nullptr;
    ReleaseMode_Reset();
    CodeClearBuiltins();
  }
};

TEST_F(ReleaseModeTest, OneFlagChoosesTheGridPairTheChecksAndTheVertexWriters) {
  EXPECT_TRUE(ReleaseMode_RunTimeChecks());
  EXPECT_EQ(HandlerOf("ds_grid_get"), F_DsGridGet);
  g_ReleaseMode.installVertexWriters = RecordInstall;
  struct Step {
    int32_t flag;
    bool checked;
  };
  for (const Step s : {Step{0, false}, Step{0, false}, Step{1, true}, Step{7, true}, Step{0, false}}) {
    SCOPED_TRACE(s.flag);
    Runner_SetReleaseMode(s.flag);
    EXPECT_EQ(ReleaseMode_RunTimeChecks(), s.checked);
    EXPECT_EQ(g_ReleaseMode.checkedFlag, s.checked ? 1 : 0);
    EXPECT_EQ(HandlerOf("ds_grid_get"), s.checked ? F_DsGridGet : F_DsGridGetUnchecked);
    EXPECT_EQ(HandlerOf("ds_grid_set"), s.checked ? F_DsGridSet : F_DsGridSetUnchecked);
    ASSERT_FALSE(g_installed.empty());
    EXPECT_EQ(g_installed.back(), s.checked);
  }
  EXPECT_EQ(g_installed.size(), 5u);
  // A new registration (the next game) starts checked again.
  ReleaseMode_RegisterBuiltins();
  EXPECT_TRUE(ReleaseMode_RunTimeChecks());
}

}  // namespace

}  // namespace release_mode_test
