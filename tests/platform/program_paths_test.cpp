// Executable, game and absolute paths, the command line text and the save directory.
#include "platform/program_paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/platform_hooks.h"
#include "platform/save_directory.h"
#include "support/capture_console.h"
#include "support/temp_dir.h"

namespace program_paths_test {

// The expected path comes from /proc/self/exe with links resolved. The directory must keep its
// final '/', because the last check joins it to the file name with nothing in between.
TEST(HostPaths, ExecutablePathAndDirectoryNameThisProgram) {
  std::string exe = std::filesystem::canonical("/proc/self/exe").string();
  EXPECT_EQ(GetExecutablePath(), exe);
  std::string dir = GetExecutableDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir + std::filesystem::path(exe).filename().string(), exe);
}

// The result runs up to and including the last separator of either kind, with each backslash
// turned into '/'. Cutting at '/' alone would reduce the second row to "/games/". A name with no
// separator gives "./", which can still be put in front of a file name.
TEST(HostPaths, GameDirectoryCutsAtTheLastSeparator) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/games/space/data.win", "/games/space/"},
      {"/games/space\\sub\\data.win", "/games/space/sub/"},  // both separators count
      {"C:\\games\\space\\data.win", "C:/games/space/"},
      {"/data.win", "/"},
      {"data.win", "./"},
      {"", "./"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetGameDirectory(c.path), c.expected);
  }
  // A null path is accepted and counts as an empty one.
  EXPECT_EQ(GetGameDirectory(nullptr), "./");
}

TEST(HostPaths, AbsolutePathIsLexicalAgainstTheCurrentDirectory) {
  test::TempDir dir;
  // The working directory belongs to the whole process, so it is saved here and put back at the
  // end for the tests that follow.
  std::string saved = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // Read back after the move, since the system reports the folder with links resolved and that
  // text can differ from dir.path().
  std::string cwd = std::filesystem::current_path().string();
  // Nothing here creates "game", so ".." has to be cancelled in the text, without asking the file
  // system.
  EXPECT_EQ(MakeAbsolutePath("game/../data.win"), cwd + "/data.win");
  EXPECT_EQ(MakeAbsolutePath("./missing\\x.win"), cwd + "/missing/x.win");
  EXPECT_EQ(MakeAbsolutePath("/a/./b//c"), "/a/b/c");
  EXPECT_EQ(MakeAbsolutePath("\\a\\b\\..\\data.win"), "/a/data.win");
  EXPECT_EQ(MakeAbsolutePath("/../x"), "/x");  // nothing climbs above the root
  // A symbolic link is kept as written, not resolved.
  std::filesystem::create_directory_symlink("/tmp", cwd + "/ln");
  EXPECT_EQ(MakeAbsolutePath("ln/data.win"), cwd + "/ln/data.win");
  ASSERT_EQ(chdir(saved.c_str()), 0);
}

// An argument is quoted when it holds a space or tab or is empty; the others stay bare. Without
// its quotes the empty fourth argument would disappear between two spaces.
TEST(HostPaths, CommandLineQuotesArgumentsWithBlanks) {
  const char* args[] = {"/opt/kestrum-runner", "-game", "/my games/data.win", "", "-debugoutput",
                        "log\tfile"};
  EXPECT_EQ(CommandLineFromArgs(6, args),
            "/opt/kestrum-runner -game \"/my games/data.win\" \"\" -debugoutput \"log\tfile\"");
  EXPECT_EQ(CommandLineFromArgs(0, args), "");
}

namespace {

// Gives each test a known HOME and no XDG variables, so the developer's own environment can't
// change the results. The prefix is cached for the process, hence the reset in TearDown. The
// capture is a member, so it outlives TearDown and also covers that reset.
struct SaveDirectoryFixture : ::testing::Test {
  void SetUp() override {
    setenv("HOME", "/home/player", 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    SaveDirectory_Reset();
  }
  test::ConsoleCapture console{g_pDebugConsole};
};

}  // namespace

TEST_F(SaveDirectoryFixture, PrefixFromBaseFolderAndProjectName) {
  struct Case {
    const char* name;
    const char* dataHome;    // null: unset
    const char* configHome;  // null: unset
    uint32_t flags;
    const char* project;
    const char* expected;
  };
  // The flag picks the config base instead of the data base; the row that adds 1 shows it is
  // tested as a bit, not compared as a whole value. Separators in a project name become '_', and
  // the name ".." becomes "__", so the result stays one folder below the base.
  const Case cases[] = {
      {"data default", nullptr, nullptr, 0, "Game", "/home/player/.local/share/Game/"},
      {"data variable", "/xdg/data/", nullptr, 0, "Game", "/xdg/data/Game/"},
      {"relative variable ignored", "rel/data", nullptr, 0, "Game",
       "/home/player/.local/share/Game/"},
      {"config default", "/xdg/data", nullptr, kInfoFlagSaveInConfig, "Game",
       "/home/player/.config/Game/"},
      {"config variable", nullptr, "/xdg/conf", kInfoFlagSaveInConfig | 1, "Game",
       "/xdg/conf/Game/"},
      {"empty project", nullptr, nullptr, 0, "", ""},
      {"separators stay inside", nullptr, nullptr, 0, "../evil\\x", "/home/player/.local/share/.._evil_x/"},
      {"dot-dot name", nullptr, nullptr, 0, "..", "/home/player/.local/share/__/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are set or cleared for each row, otherwise a value from the row before would
    // leak into the next.
    if (c.dataHome) setenv("XDG_DATA_HOME", c.dataHome, 1); else unsetenv("XDG_DATA_HOME");
    if (c.configHome) setenv("XDG_CONFIG_HOME", c.configHome, 1); else unsetenv("XDG_CONFIG_HOME");
    // There is no reset between rows, so naming a project must itself drop the cached prefix.
    SaveDirectory_SetProject(c.project, c.flags);
    EXPECT_EQ(GetSaveDirectory(), c.expected);
  }
}

TEST_F(SaveDirectoryFixture, ComputedOnceAndLoggedUntilReset) {
  SaveDirectory_SetProject("Game", 0);
  EXPECT_EQ(GetSaveDirectory(), "/home/player/.local/share/Game/");
  setenv("XDG_DATA_HOME", "/elsewhere", 1);
  EXPECT_EQ(GetSaveDirectory(), "/home/player/.local/share/Game/");  // cached
  EXPECT_EQ(console.text, "SavePrePend = /home/player/.local/share/Game/\n");
  SaveDirectory_Reset();
  // A reset forgets the project as well as the prefix, so the getter has nothing to compute until
  // a project is named again.
  EXPECT_EQ(GetSaveDirectory(), "");
  SaveDirectory_SetProject("Game", 0);
  EXPECT_EQ(GetSaveDirectory(), "/elsewhere/Game/");
}

// SetUp has already cleared XDG_DATA_HOME, so without HOME no base folder is left. The prefix
// stays empty and no log line is written.
TEST_F(SaveDirectoryFixture, NoHomeAndNoVariableGivesTheEmptyPrefix) {
  unsetenv("HOME");
  SaveDirectory_SetProject("Game", 0);
  EXPECT_EQ(GetSaveDirectory(), "");
  EXPECT_EQ(console.text, "");
}

// The crash reports learn the save directory through the hook: "" when a project is named, the
// prefix once it is computed.
std::vector<std::string> g_savedDirectories;

TEST_F(SaveDirectoryFixture, EveryChangeReachesTheSaveDirectoryHook) {
  g_savedDirectories.clear();
  g_PlatformHooks.saveDirectoryChanged = [](const char* dir) { g_savedDirectories.push_back(dir); };
  SaveDirectory_SetProject("Game", 0);
  GetSaveDirectory();
  GetSaveDirectory();  // cached: no second notice
  // The hooks go back to their defaults before TearDown, so its reset can't call the lambda.
  g_PlatformHooks = PlatformHooks{};
  EXPECT_EQ(g_savedDirectories, (std::vector<std::string>{"", "/home/player/.local/share/Game/"}));
}

}  // namespace program_paths_test
