// The "@" move: which entries move, the folders made, and what is never touched.
#include "host/unflatten.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace unflatten_test {

namespace fs = std::filesystem;

// Fills temporary directories with files, runs UnflattenAtFiles on them and checks the result on
// disk. Each "@" in a moved name acts as a folder separator, so levels@one becomes levels/one and
// the missing folder is created. An entry that doesn't qualify, or whose target already exists,
// keeps its old name and content.
TEST(UnflattenAtFiles, MovesAtNamesIntoFoldersAndLeavesTheRest) {
  test::TempDir dir;
  const std::string path = dir.path();
  test::WriteFile(path + "/part1@part2@data", "payload");
  test::WriteFile(path + "/levels@one", "lvl");
  test::WriteFile(path + "/plain.txt", "plain");
  test::WriteFile(path + "/.hidden@x", "h");
  test::WriteFile(path + "/locked@x", "r");
  chmod((path + "/locked@x").c_str(), 0444);
  fs::create_directory(path + "/dir@name");
  fs::create_symlink(path + "/plain.txt", path + "/link@x");
  // As a path this would be a/../../escape, which climbs out of the directory. The name is refused
  // as a whole, so not even the folder "a" appears.
  test::WriteFile(path + "/a@..@..@escape", "e");
  test::WriteFile(path + "/" + std::string(200, 'n') + "@short", "s");

  UnflattenAtFiles(path.c_str());

  EXPECT_EQ(test::ReadFile(path + "/part1/part2/data"), "payload");
  EXPECT_FALSE(fs::exists(path + "/part1@part2@data"));
  EXPECT_EQ(test::ReadFile(path + "/levels/one"), "lvl");
  EXPECT_EQ(test::ReadFile(path + "/" + std::string(200, 'n') + "/short"), "s");
  for (const char* kept : {"plain.txt", ".hidden@x", "locked@x", "dir@name", "link@x",
                           "a@..@..@escape"}) {
    SCOPED_TRACE(kept);
    // symlink_status examines the entry itself, so link@x is checked as a link rather than through
    // plain.txt.
    EXPECT_TRUE(fs::exists(fs::symlink_status(path + "/" + kept)));
  }
  EXPECT_FALSE(fs::exists(path + "/.hidden"));
  EXPECT_FALSE(fs::exists(path + "/locked"));
  EXPECT_FALSE(fs::exists(path + "/link"));
  EXPECT_FALSE(fs::exists(path + "/a"));
}

TEST(UnflattenAtFiles, NeverOverwritesAnExistingFile) {
  test::TempDir dir;
  fs::create_directory(dir.File("save"));
  test::WriteFile(dir.File("save/slot1"), "player's save");
  test::WriteFile(dir.File("save@slot1"), "shipped default");
  UnflattenAtFiles(dir.path().c_str());
  EXPECT_EQ(test::ReadFile(dir.File("save/slot1")), "player's save");
  EXPECT_EQ(test::ReadFile(dir.File("save@slot1")), "shipped default");
}

TEST(UnflattenAtFiles, TouchesOnlyTheGivenDirectory) {
  test::TempDir game;
  test::TempDir user;
  test::WriteFile(user.File("me@example.com.pdf"), "mail");
  std::string cwd = fs::current_path().string();
  // With the working directory set to user, a null or empty path treated as the current directory
  // would move the file to me/example.com.pdf.
  ASSERT_EQ(chdir(user.path().c_str()), 0);
  UnflattenAtFiles(game.path().c_str());
  UnflattenAtFiles(nullptr);
  UnflattenAtFiles("");
  // Restores the working directory before the checks and before the temporary directories go out
  // of scope.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(test::ReadFile(user.File("me@example.com.pdf")), "mail");
  EXPECT_FALSE(fs::exists(user.File("me")));
}

}  // namespace unflatten_test
