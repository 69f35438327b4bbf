// Crash reports: a child process installs the handler and dies of a fatal signal; the parent
// checks the exit code, the lines on standard output and the report file.
#include "host/crash_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "support/temp_dir.h"

namespace crash_handler_test {

namespace {

struct ChildResult {
  int exitCode = -1;  // -1 when the child didn't exit normally
  std::string out;    // everything it wrote on standard output
};

// Runs 'body' in a forked child whose standard output goes into a pipe.
ChildResult RunChild(const std::function<void()>& body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    body();
    _exit(99);  // the body was meant to crash
  }
  close(fds[1]);
  ChildResult result;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0) result.out.append(chunk, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

std::string UuidFrom(const std::string& out) {
  std::smatch m;
  std::regex pattern("minidump - ([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})\n");
  return std::regex_search(out, m, pattern) ? m[1].str() : std::string();
}

// A stack writer as the start-up plugs in: plain write(2) calls onto the descriptor it is given.
void ScriptStack(int fd) {
  const char text[] = "gml_Script_explode (line 3)\ngml_Object_obj_player_Step_0\n";
  // Runs inside the signal handler: no assertion here, the parent checks the output.
  if (write(fd, text, sizeof text - 1) < 0) return;
}

void FaultAtAddress8() {
  volatile int* p = reinterpret_cast<volatile int*>(uintptr_t{8});
  *p = 1;
}

}  // namespace

TEST(CrashHandler, FatalSignalsPrintLinesWriteReportAndExitWithOne) {
  struct Case {
    const char* name;
    std::function<void()> trigger;
    const char* signalLine;
    const char* codeLine;
  };
  const Case cases[] = {
      {"segv", FaultAtAddress8, "Signal: SIGSEGV (11)\n",
       "Exception happened code=c0000005 address=0x8\n"},
      {"fpe", [] { raise(SIGFPE); }, "Signal: SIGFPE (8)\n",
       "Exception happened code=c0000094 address=(nil)\n"},
      {"abort", [] { abort(); }, "Signal: SIGABRT (6)\n", "Exception happened code=40000015"},
      {"bus", [] { raise(SIGBUS); }, "Signal: SIGBUS (7)\n", "Exception happened code=c0000006"},
      {"ill", [] { raise(SIGILL); }, "Signal: SIGILL (4)\n", "Exception happened code=c000001d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::string dumpDir = dir.File("dumps");
    ChildResult r = RunChild([&] {
      g_CrashStackWriter = ScriptStack;
      CrashHandler_Install(dumpDir.c_str(), false);
      c.trigger();
    });
    EXPECT_EQ(r.exitCode, 1);
    std::string uuid = UuidFrom(r.out);
    ASSERT_FALSE(uuid.empty()) << r.out;
    std::string file = dumpDir + "/" + uuid + ".dmp";
    std::string expectedOut =
        "\nException detected during headless!\nKXL stack frame is!\n"
        "gml_Script_explode (line 3)\ngml_Object_obj_player_Step_0\n"
        "CreateMiniDump called...\nminidump - " + uuid + "\nMinidump created.\n"
        "Minidump filepath is " + std::filesystem::canonical(file).string() + ".\n";
    EXPECT_EQ(r.out.substr(0, expectedOut.size()), expectedOut);
    EXPECT_NE(r.out.find(c.codeLine, expectedOut.size()), std::string::npos) << r.out;

    std::string report = test::ReadFile(file);
    EXPECT_NE(report.find("Crash report " + uuid + "\n"), std::string::npos);
    EXPECT_NE(report.find(c.signalLine), std::string::npos) << report;
    EXPECT_NE(report.find("\nNative backtrace:\n"), std::string::npos);
    EXPECT_NE(report.find("\nScript call stack:\ngml_Script_explode (line 3)\n"
                          "gml_Object_obj_player_Step_0\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("Memory map:"), std::string::npos);
  }
}

TEST(CrashHandler, ReportDirectoryChoiceAndFullForm) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string dumpDir;      // "" installs without a dump directory
    std::string saveDir;      // handed over as the save directory
    bool full;
    std::string expectedDir;  // where the report must appear, no doubled separator
  };
  const Case cases[] = {
      {"trailing slash", dir.path() + "/a/", "", false, dir.path() + "/a/"},
      {"backslash", dir.path() + "\\b", "", false, dir.path() + "/b/"},
      {"save directory", "", dir.path() + "/save/", true, dir.path() + "/save/"},
      {"dump dir wins", dir.path() + "/c", dir.path() + "/save2/", false, dir.path() + "/c/"},
      // A fresh home has no ~/.local/share yet: the missing folders above are made too.
      {"save directory below missing folders", "", dir.path() + "/home/.local/share/Game/", false,
       dir.path() + "/home/.local/share/Game/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = RunChild([&] {
      CrashHandler_SetSaveDirectory(c.saveDir.c_str());
      CrashHandler_Install(c.dumpDir.empty() ? nullptr : c.dumpDir.c_str(), c.full);
      raise(SIGSEGV);
    });
    EXPECT_EQ(r.exitCode, 1);
    std::string uuid = UuidFrom(r.out);
    ASSERT_FALSE(uuid.empty()) << r.out;
    std::string file = c.expectedDir + uuid + ".dmp";
    EXPECT_TRUE(std::filesystem::exists(file)) << r.out;
    EXPECT_NE(r.out.find("Minidump filepath is " + file + ".\n"), std::string::npos) << r.out;
    EXPECT_EQ(test::ReadFile(file).find("\nMemory map:\n") != std::string::npos, c.full);
    EXPECT_NE(test::ReadFile(file).find("Script call stack:\n(not available)\n"), std::string::npos);
  }
}

TEST(CrashHandler, UncreatableReportIsPrintedAndStillExitsWithOne) {
  ChildResult r = RunChild([] {
    CrashHandler_Install("/proc/no-such-dir/x", false);
    raise(SIGSEGV);
  });
  EXPECT_EQ(r.exitCode, 1);
  std::string uuid = UuidFrom(r.out);
  ASSERT_FALSE(uuid.empty());
  EXPECT_NE(r.out.find("CreateFile /proc/no-such-dir/x/" + uuid + ".dmp failed. Error: 2 \n"),
            std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Minidump created."), std::string::npos);
}

TEST(CrashHandler, EachInstallPreparesAFreshUuidAndUninstallRestoresDefault) {
  CrashHandler_Install(nullptr, false);
  std::string first = CrashHandler_PendingUuid();
  CrashHandler_Install(nullptr, false);
  EXPECT_NE(first, CrashHandler_PendingUuid());
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  CrashHandler_Uninstall();
  ChildResult r = RunChild([] { raise(SIGILL); });
  EXPECT_EQ(r.exitCode, -1);  // the signal's default action, not the report path
  EXPECT_EQ(r.out.find("Exception detected"), std::string::npos);
}

}  // namespace crash_handler_test
