// Running out of memory end to end: a game that fills memory until requests fail must end with
// the failure's message and exit code 1, never with a signal, however many of the requests made
// while reporting the failure fail too; and a small game must start and end in an address space
// of 2 GB.
//
// Under AddressSanitizer the address space cannot be limited (its shadow memory alone reserves
// terabytes), so there the limit is AddressSanitizer's own: past a resident size it makes every
// request fail, as an exhausted address space does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "e2e/builtin_game.h"
#include "support/sanitizers.h"

namespace out_of_memory_test {

namespace {

using namespace e2e;

[[maybe_unused]] constexpr uint64_t kAddressSpaceBytes = 2'000'000ull * 1024;  // ulimit -v 2000000
// The resident size past which AddressSanitizer fails every request: well above what the
// sanitized runner needs to start.
constexpr int kSanitizedRssLimitMb = 600;

// Limits the runner's memory as the build allows (see the top of the file).
void LimitMemory(test::GameRunOptions* options) {
#if defined(KR_TEST_ASAN)
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string value = asan != nullptr ? std::string(asan) + ":" : "";
  value += "allocator_may_return_null=1:soft_rss_limit_mb=" + std::to_string(kSanitizedRssLimitMb);
  options->environment.push_back({"ASAN_OPTIONS", value});
#else
  options->addressSpaceLimitBytes = kAddressSpaceBytes;
#endif
}

// Pushes texts of 64 KiB onto an array until memory runs out.
const std::string kFillMemory =
    Log("filling") + Store("a", Array({})) + "fill:\n" +
    Drop(Call("array_push", {Var("a"), Call("string_repeat", {Str("x"), I32(65536)})})) +
    "b fill\n";

TEST(OutOfMemoryE2E, FillingMemoryEndsWithTheFailureMessageAndExitCodeOne) {
  test::GameRunOptions options;
  options.timeoutMs = 120'000;
  LimitMemory(&options);
  const test::GameRunResult r = RunGame({kFillMemory + "exit.i\n", "", {}}, options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.termSignal, 0) << Describe(r);
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_NE(r.log.find("filling\n"), std::string::npos) << Describe(r);
  EXPECT_NE((r.err + r.out + r.log).find("Memory allocation failed: Attempting to allocate "),
            std::string::npos)
      << Describe(r);
}

// The runner's threads and the graphics driver's reserve address space far beyond what they
// use; a game that draws must still fit into 2 GB, with the driver's threads one per core.
TEST(OutOfMemoryE2E, AGameThatDrawsRunsInTwoGigabytesOfAddressSpace) {
#if defined(KR_TEST_ASAN)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit into a limited address space";
#else
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  options.environment.push_back({"LP_NUM_THREADS", ""});
  options.addressSpaceLimitBytes = kAddressSpaceBytes;
  const test::GameRunResult r =
      RunGame({Log("begin") + Log("end") + "exit.i\n", GameEnd() + "exit.i\n", {}}, options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.termSignal, 0) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), "") << Describe(r);
#endif
}

}  // namespace

}  // namespace out_of_memory_test
