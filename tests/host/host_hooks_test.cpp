#include "host/host_hooks.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "host/process_state.h"
#include "host/quit_signals.h"
#include "platform/platform_hooks.h"
#include "platform/timing.h"

namespace host_hooks_test {

namespace {

// A wait in the platform layer only reaches the message pump through the hooks: without them a
// pending SIGINT stays pending; once the host installs them, a precise sleep delivers the quit.
TEST(HostHooks, PlatformWaitsDeliverAQuitOnlyOnceInstalled) {
  g_PlatformHooks = PlatformHooks{};
  QuitSignals_Install();
  g_RunningFlag = true;
  g_QuitRequested = false;
  ASSERT_EQ(raise(SIGINT), 0);

  Timing_Sleep(2'000, true);
  EXPECT_FALSE(g_QuitRequested) << "no pump hook: the wait does not touch the quit";

  Host_InstallHooks();
  Timing_Sleep(2'000, true);
  EXPECT_TRUE(g_QuitRequested);
  EXPECT_FALSE(g_RunningFlag);
  g_PlatformHooks = PlatformHooks{};
}

}  // namespace

}  // namespace host_hooks_test
