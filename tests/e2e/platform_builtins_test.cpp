// The platform built-ins end to end: the other targets' stubs answer -1 or 0, the store
// editions' stubs also write their line to the debug log once per call, the extension string
// placeholder is empty, the cloud built-ins answer the same request id on every call and name a
// missing file in the debug log, the operating system's variables read as this platform's, and a
// malformed analytics call stops the game with its error.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdio>
#include <string>

#include "e2e/builtin_game.h"

namespace platform_builtins_test {

namespace {

using namespace e2e;

// The number of times 'line' appears in 'text'.
size_t Count(const std::string& text, const std::string& line) {
  // Overlapping matches count separately because the search resumes one character after each hit:
  // "aa" is found twice in "aaa". A text without the line gives 0.
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// Computes the os_version the game should log from the running kernel's release, with major in the
// bits above the low 16 and minor below: a release starting "6.8" gives 6 * 65536 + 8 = 393224.
std::string KernelVersion() {
  utsname name{};
  EXPECT_EQ(uname(&name), 0);
  unsigned major = 0;
  unsigned minor = 0;
  // Parsing stops after the second number, so a patch level or suffix in the release is ignored. A
  // failed check does not return, so the sum below still runs with whatever was parsed.
  EXPECT_EQ(std::sscanf(name.release, "%u.%u", &major, &minor), 2) << name.release;
  return std::to_string(major * 65536ull + minor);
}

TEST(PlatformBuiltinsE2E, StubsCloudAndSystemVariables) {
  // Each row pairs bytecode text with the lines it should log. Two rows avoid fixed values: the
  // browser size has the window size subtracted, so a match logs 0 whatever the window measures,
  // and os_version is compared with the kernel version read in this process.
  const std::vector<Case> cases = {
      {"console stubs answer -1",
       Show(Call("ps4_share_screenshot_enable", {I32(1)})) + Show(Call("xboxone_get_user_count")) +
           Show(Call("psn_account_id_for_pad", {I32(0)})) +
           Show(Call("switch_accounts_select_account", {Str("a"), I32(2), Real("0.5")})) +
           Show(Call("vnx_start_movie_recording", {Str("f"), I32(1), I32(2), I32(3)})),
       "-1\n-1\n-1\n-1\n-1\n"},
      {"notification, clickable and phone stubs answer 0",
       Show(Call("achievement_post", {Str("a"), I32(5)})) +
           Show(Call("clickable_exists", {I32(3)})) +
           Show(Call("winphone_tile_cycle_images", {Str("a"), Str("b"), Str("c")})) +
           Show(Call("extension_stubfunc_real")),
       "0\n0\n0\n0\n"},
      {"store edition stubs answer 0",
       Show(Call("win8_search_enable", {I32(1)})) +
           Show(Call("win8_share_url", {Str("u"), Str("t"), Str("d")})) +
           Show(Call("uwp_appbar_enable", {I32(0)})),
       "0\n0\n0\n"},
      {"the extension string placeholder is empty",
       Show(Str("[") + Call("extension_stubfunc_string") + "add.v.v\n" + Str("]") + "add.v.v\n"),
       "[]\n"},
      {"the cloud built-ins answer the same id twice",
       Show(Call("cloud_string_save", {Str("text"), Str("description")})) +
           Show(Call("cloud_string_save", {Str("text"), Str("description")})) +
           Show(Call("cloud_synchronise")),
       "0\n0\n0\n"},
      {"a missing file is not saved",
       Show(Call("cloud_file_save", {Str("nosuch.txt"), Str("description")})), "0\n"},
      {"accepted analytics calls",
       Drop(Call("analytics_event", {Str("ev")})) +
           Drop(Call("analytics_event_ext", {Str("ev"), Str("k"), Real("1"), Str("trailing")})) +
           Log("accepted"),
       "accepted\n"},
      {"the system's variables",
       Show(Builtin("os_type")) + Show(Builtin("os_device")) + Show(Builtin("os_browser")) +
           Show(Builtin("os_version")) +
           Show(Builtin("browser_width") + Call("window_get_width") + "sub.v.v\n") +
           Show(Builtin("browser_height") + Call("window_get_height") + "sub.v.v\n"),
       "0\n-1\n-1\n" + KernelVersion() + "\n0\n0\n"},
  };
  // All rows run in a single game, so the debug log counts below cover the whole table.
  const auto [code, expected] = ScriptOfCases("", cases);
  test::GameRunOptions options;
  options.debugOutput = true;
  const test::GameRunResult r = RunGame({code, "", {}}, options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  // Two calls in the table write this line, win8_search_enable and win8_share_url. Adding or
  // removing a win8 row changes the count.
  EXPECT_EQ(Count(r.debugLog, "Windows8 functionality not supported\n"), 2u) << r.debugLog;
  EXPECT_EQ(Count(r.debugLog, "Windows UWP functionality not supported\n"), 1u) << r.debugLog;
  EXPECT_EQ(Count(r.debugLog, "ERROR!!! :: Failed to open file: nosuch.txt\n"), 1u) << r.debugLog;
}

TEST(PlatformBuiltinsE2E, MalformedAnalyticsCallStopsTheGame) {
  // The pair after the event name is swapped, number before string, unlike the accepted call in
  // the test above. If the call were let through, the script would log "after" and end the game
  // itself, so the checks would fail without waiting for a timeout.
  const std::string code =
      Log("before") + Drop(Call("analytics_event_ext", {Str("ev"), Real("1"), Str("k")})) +
      Log("after") + GameEnd() + "exit.i\n";
  const test::GameRunResult r = RunGame({code, "", {}});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  // Shows that the script ran up to the bad call, so the exit code does not come from a failed
  // start.
  EXPECT_NE(r.log.find("before\n"), std::string::npos) << Describe(r);
  EXPECT_EQ(r.log.find("after\n"), std::string::npos) << Describe(r);
  const std::string kMalformed = "malformed analytics parameter must be string, number pair";
  // The three outputs are joined, so the message may appear in any of them.
  EXPECT_NE((r.log + r.out + r.err).find(kMalformed), std::string::npos) << Describe(r);
}

}  // namespace

}  // namespace platform_builtins_test
