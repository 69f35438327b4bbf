/*
 * Runs the path mapping and the file helpers against a real temporary folder tree. The fixture
 * sets the process-wide roots, allow lists and current directory before each test, because the
 * meaning of a name depends on them. Reads map into the game folder and writes into the save
 * folder, unless a list entry or the off switch admits the name as it stands. A refused name gives
 * return code 0 with an empty path, while unusable arguments give -1. Later tests go through the
 * load, save and delete helpers built on these mappings, then use the atomic writer directly with
 * full paths.
 */
#include "platform/sandbox.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "support/capture_console.h"
#include "support/temp_dir.h"

namespace file_io_test {

namespace {

namespace fs = std::filesystem;

using test::CaptureConsole;
using test::ConsoleCapture;

// Lets Block hand loaded buffers back to MemoryManager. unique_ptr skips the deleter for null, so
// a failed load can be wrapped in a Block too.
struct BlockFree {
  void operator()(uint8_t* p) const { MemoryManager::Free(p); }
};
using Block = std::unique_ptr<uint8_t, BlockFree>;

// A game folder, a save folder, a working (program) folder and a folder outside all of them,
// with the current directory in the game folder as the runner is normally started.
class Sandbox : public testing::Test {
 protected:
  // The expected paths are compared as text, so the temporary folder is made canonical first; a
  // link in its own path would otherwise make resolved names differ from root_. The switch and
  // both lists are global and are reset here in case an earlier test changed them.
  void SetUp() override {
    savedCwd_ = fs::current_path();
    root_ = fs::canonical(dir_.path()).string();
    game_ = root_ + "/game/";
    save_ = root_ + "/save/";
    work_ = root_ + "/work/";
    for (const char* sub : {"game", "save", "work", "outside", "elsewhere"}) {
      fs::create_directory(root_ + "/" + sub);
    }
    Sandbox_SetGameDirectory((root_ + "/game").c_str());  // the trailing "/" is added
    Sandbox_SetSaveDirectory(save_.c_str());
    Sandbox_SetWorkingDirectory("");
    Sandbox_SetDisabled(false);
    g_ReadPathList.head.reset();
    g_WritePathList.head.reset();
    fs::current_path(game_);
  }

  // The current directory is restored here, before dir_ is destroyed, so the process doesn't stay
  // inside the temporary tree. Roots and the off switch keep the test's values until the next
  // SetUp overwrites them.
  void TearDown() override {
    g_ReadPathList.head.reset();
    g_WritePathList.head.reset();
    fs::current_path(savedCwd_);
  }

  // Expects return code 0 even for a refused name, which shows up as "". Tests that expect -1 call
  // the mapping directly instead.
  static std::string Read(const std::string& name) {
    char out[1024];
    EXPECT_EQ(SandboxPathForRead(out, sizeof out, name.c_str()), 0);
    return out;
  }

  static std::string Write(const std::string& name) {
    char out[1024];
    EXPECT_EQ(SandboxPathForWrite(out, sizeof out, name.c_str()), 0);
    return out;
  }

  test::TempDir dir_;
  std::string root_, game_, save_, work_;
  ConsoleCapture console_{g_pRuntimeConsole};

 private:
  fs::path savedCwd_;
};

// A backslash root is stored with forward slashes and one "/" at its end. The empty working
// directory must stay empty: a "/" added to it would name the file system root.
TEST_F(Sandbox, RootsGetATrailingSeparator) {
  EXPECT_EQ(Sandbox_GetGameDirectory(), game_);
  Sandbox_SetSaveDirectory((root_ + "\\save").c_str());
  EXPECT_EQ(Sandbox_GetSaveDirectory(), save_);
  EXPECT_EQ(Sandbox_GetWorkingDirectory(), "");
}

// Relative names start from the current folder, here the game folder. "./sub/../c.txt" folds to
// "c.txt" although no "sub" exists. The empty name gives the game folder itself, and the save
// folder is as unreadable as any other outside folder.
TEST_F(Sandbox, ReadMappingFromTheGameFolder) {
  struct Row {
    std::string name;
    std::string mapped;
  } rows[] = {
      {"a.txt", game_ + "a.txt"},
      {"sub\\b.txt", game_ + "sub/b.txt"},
      {"./sub/../c.txt", game_ + "c.txt"},
      {game_ + "d.txt", game_ + "d.txt"},
      {"", game_},
      {"../save/x.txt", ""},
      {"../../../../../../etc/passwd", ""},
      {"/etc/passwd", ""},
      {root_ + "/outside/o.txt", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Read(r.name), r.mapped);
  }
  EXPECT_EQ(console_.text, "");  // the read mapping prints nothing
}

TEST_F(Sandbox, ReadMappingFromAnotherFolderDoublesTheSeparator) {
  fs::current_path(root_ + "/elsewhere");
  // game_ already ends in "/", so the exact text expected here is ".../game//a.txt". POSIX paths
  // treat the doubled separator as one, so it still opens the same file.
  EXPECT_EQ(Read("a.txt"), game_ + "/a.txt");
  EXPECT_EQ(Read("sub/b.txt"), game_ + "/sub/b.txt");
  EXPECT_EQ(Read(game_ + "g.txt"), game_ + "g.txt");  // absolute, outside the current folder
}

TEST_F(Sandbox, ReadMappingUsesTheWorkingDirectoryOnceKnown) {
  fs::current_path(root_ + "/elsewhere");
  // The same absolute name is refused while the working directory is unset. Once it is set, the
  // part below it moves to the game root: work/w.txt becomes game/w.txt.
  EXPECT_EQ(Read(work_ + "w.txt"), "");
  Sandbox_SetWorkingDirectory(work_.c_str());
  EXPECT_EQ(Read(work_ + "w.txt"), game_ + "w.txt");
  // The text starts with the working directory, but folding ".." puts it in "outside", so the
  // folded path has to be the one tested.
  EXPECT_EQ(Read(work_ + "../outside/o.txt"), "");
}

// Absolute names in the game folder are redirected too: game/g.txt becomes save/g.txt. Names
// already in the save folder stay as they are.
TEST_F(Sandbox, WriteMappingFromTheGameFolder) {
  struct Row {
    std::string name;
    std::string mapped;
  } rows[] = {
      {"a.txt", save_ + "a.txt"},
      {"sub\\b.txt", save_ + "sub/b.txt"},
      {save_ + "s.txt", save_ + "s.txt"},
      {game_ + "g.txt", save_ + "g.txt"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Write(r.name), r.mapped);
  }
  EXPECT_EQ(console_.text, "");
}

TEST_F(Sandbox, WriteMappingKeepsSavePathsUnderTheCurrentFolder) {
  // A runner started from a folder that holds the save folder must not nest it in itself.
  fs::current_path(root_);
  // Seen from root_, this name is "save/s.txt". Treating it as an ordinary relative name would
  // give save/save/s.txt.
  EXPECT_EQ(Write(save_ + "s.txt"), save_ + "s.txt");
  EXPECT_EQ(Write("x.txt"), save_ + "x.txt");
}

TEST_F(Sandbox, WriteMappingRefusesOutsideNamesUntilAllowed) {
  std::string outside = root_ + "/outside/o.txt";
  EXPECT_EQ(Write(outside), "");
  EXPECT_EQ(console_.text, "Error! not allowing file operation with filename '" + outside + "'.\n");

  // Drops the refusal message, so the empty check below covers the allowed write alone.
  console_.text.clear();
  std::string entry = root_ + "\\outside";
  // PathList_Add returns the stored entry, with backslashes already turned to "/". The last
  // argument marks it as a directory, which admits whatever lies below it.
  EXPECT_STREQ(PathList_Add(&g_WritePathList, entry.c_str(), true), (root_ + "/outside").c_str());
  EXPECT_EQ(Write(outside), outside);
  EXPECT_EQ(console_.text, "");

  // The directory entry covers whole folder names only.
  fs::create_directory(root_ + "/outsideX");
  EXPECT_EQ(Write(root_ + "/outsideX/o.txt"), "");
  // Starts with the allowed folder as text but folds to outsideX, so matching must come after ".."
  // is resolved.
  EXPECT_EQ(Write(root_ + "/outside/../outsideX/o.txt"), "");
}

TEST_F(Sandbox, WriteMappingWarnsWhenAnAllowedNameIsRedirected) {
  // "a.txt" resolves to game/a.txt, which this entry allows. The write still goes to the save
  // folder, and the warning tells the user that the allowed place wasn't used.
  PathList_Add(&g_WritePathList, game_.c_str(), true);
  EXPECT_EQ(Write("a.txt"), save_ + "a.txt");
  EXPECT_EQ(console_.text, "Warning! Save location - redirected to: '" + save_ + "a.txt'\n");
}

TEST_F(Sandbox, SwitchOffLetsOutsideNamesThrough) {
  // With the switch off, outside names come back unchanged and without an error message. Relative
  // writes still land in the save folder, so turning it off doesn't move a game's own saves.
  Sandbox_SetDisabled(true);
  EXPECT_TRUE(Sandbox_IsDisabled());
  std::string outside = root_ + "/outside/o.txt";
  EXPECT_EQ(Read(outside), outside);
  EXPECT_EQ(Write(outside), outside);
  EXPECT_EQ(Write("a.txt"), save_ + "a.txt");  // names inside the roots still map
  EXPECT_EQ(console_.text, "");
}

TEST_F(Sandbox, NullEmptyAndOversizedNames) {
  // The buffer is refilled with "junk" before each call, so finding "" shows that the failing call
  // cleared it and left no stale name to open.
  char out[16] = "junk";
  EXPECT_EQ(SandboxPathForRead(out, sizeof out, nullptr), -1);
  EXPECT_STREQ(out, "");
  strcpy(out, "junk");
  EXPECT_EQ(SandboxPathForWrite(out, sizeof out, nullptr), -1);
  EXPECT_STREQ(out, "");
  strcpy(out, "junk");
  // An empty name is an error for writing, although the read mapping accepts it as the game
  // folder.
  EXPECT_EQ(SandboxPathForWrite(out, sizeof out, ""), -1);
  EXPECT_STREQ(out, "");

  // A mapped path longer than the buffer is refused, never cut to another name.
  strcpy(out, "junk");
  EXPECT_EQ(SandboxPathForRead(out, sizeof out, "a.txt"), -1);
  EXPECT_STREQ(out, "");
  strcpy(out, "junk");
  EXPECT_EQ(SandboxPathForWrite(out, sizeof out, "a.txt"), -1);
  EXPECT_STREQ(out, "");
}

// Names that try to leave the game or save folder: ".." anywhere, absolute names, links inside
// either folder that point out (also a dangling one a write would create), folders whose names
// merely start like a root, and link loops. Each is refused by both mappings; names that stay
// inside through a link still map.
TEST_F(Sandbox, EscapeAttemptsAreRefused) {
  test::WriteFile(root_ + "/outside/o.txt", "secret");
  fs::create_directory(game_ + "sub");
  fs::create_directory(root_ + "/gameX");
  fs::create_directory(root_ + "/saveX");
  fs::create_directory_symlink(root_ + "/outside", game_ + "out");
  fs::create_directory_symlink(root_ + "/outside", save_ + "out");
  // A relative link is resolved from the folder that holds it, so this one leads from save/ to
  // root_/outside.
  fs::create_directory_symlink("../outside", save_ + "rel");
  // The target doesn't exist yet. Opening the link for writing would create new.txt outside, so a
  // missing target must not count as harmless.
  fs::create_symlink(root_ + "/outside/new.txt", save_ + "dangling");
  fs::create_symlink(root_ + "/outside/new.txt", game_ + "dangling");
  fs::create_directory_symlink(game_ + "sub", game_ + "inner");
  // save_ has no "sub", so this link dangles as well, but its target lies inside the save folder.
  // The "inner/b.txt" row expects it to map, which shows that dangling alone is no ground for
  // refusal.
  fs::create_directory_symlink(save_ + "sub", save_ + "inner");
  // The link points to itself, so following it never reaches a file and the lookup has to end in
  // refusal.
  fs::create_symlink("loop", game_ + "loop");
  fs::create_symlink("loop", save_ + "loop");
  struct Row {
    std::string name;
    std::string read;   // the read mapping, "" refused
    std::string write;  // the write mapping, "" refused
  } rows[] = {
      {"../outside/o.txt", "", ""},
      {"sub/../../outside/o.txt", "", ""},
      {"sub/../..", "", ""},
      {"sub/../../", "", ""},
      {"../../../../../../../../../../etc/passwd", "", ""},
      {"sub\\..\\..\\outside\\o.txt", "", ""},
      {"..\\outside\\o.txt", "", ""},
      {"/etc/passwd", "", ""},
      {"\\etc\\passwd", "", ""},
      {root_ + "/outside/o.txt", "", ""},
      {"out/o.txt", "", ""},
      {"rel/o.txt", game_ + "rel/o.txt", ""},  // no such link in the game folder
      {save_ + "out/o.txt", "", ""},
      {save_ + "rel/o.txt", "", ""},
      {"dangling", "", ""},
      {save_ + "dangling", "", ""},
      {root_ + "/gameX/a.txt", "", ""},
      {root_ + "/saveX/a.txt", "", ""},
      {game_ + "../gameX/a.txt", "", ""},
      {"loop/x", "", ""},
      {"inner/b.txt", game_ + "inner/b.txt", save_ + "inner/b.txt"},
      {game_ + "sub/./c.txt", game_ + "sub/c.txt", save_ + "sub/c.txt"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Cleared for each row, so an earlier row's error can't satisfy the check below.
    console_.text.clear();
    EXPECT_EQ(Read(r.name), r.read);
    EXPECT_EQ(Write(r.name), r.write);
    if (r.write.empty()) {
      EXPECT_NE(console_.text.find("Error! not allowing file operation with filename '"),
                std::string::npos);
    }
  }
  EXPECT_EQ(test::ReadFile(root_ + "/outside/o.txt"), "secret");
  // Repeats two refused rows through the real save path. Following the links would create new.txt
  // or overwrite o.txt, and the checks below rule out both.
  EXPECT_FALSE(SaveWholeFile("dangling", "x", 1));
  EXPECT_FALSE(SaveWholeFile("out/o.txt", "x", 1));
  EXPECT_FALSE(fs::exists(root_ + "/outside/new.txt"));
  EXPECT_EQ(test::ReadFile(root_ + "/outside/o.txt"), "secret");
}

// A name whose bytes hold a NUL is refused as a whole; it is never taken as the shorter name.
TEST_F(Sandbox, NamesCutByANulAreRefused) {
  char out[1024] = "junk";
  // The length is given because a plain C string would end at the NUL: 5 bytes of "a.txt", the
  // NUL, then 16 more make 22.
  const std::string cut("a.txt\0../../etc/passwd", 22);
  EXPECT_EQ(SandboxPathForRead(out, sizeof out, cut.data(), cut.size()), 0);
  EXPECT_STREQ(out, "");
  strcpy(out, "junk");
  EXPECT_EQ(SandboxPathForWrite(out, sizeof out, cut.data(), cut.size()), 0);
  EXPECT_STREQ(out, "");
  // The message prints the name as far as the NUL. One line appears for two calls, since the read
  // mapping prints nothing.
  EXPECT_EQ(console_.text, "Error! not allowing file operation with filename 'a.txt'.\n");
  // The same calls with a name free of NULs map as usual, so the refusal above comes from the NUL
  // and not from passing a length.
  const std::string whole = "a.txt";
  EXPECT_EQ(SandboxPathForRead(out, sizeof out, whole.data(), whole.size()), 0);
  EXPECT_EQ(out, game_ + "a.txt");
  EXPECT_EQ(SandboxPathForWrite(out, sizeof out, whole.data(), whole.size()), 0);
  EXPECT_EQ(out, save_ + "a.txt");
}

// An allowed folder admits its own files, not what a link inside it points to.
TEST_F(Sandbox, AllowListEntriesAreCheckedThroughLinks) {
  fs::create_directory(root_ + "/allowed");
  // The link sits in the allowed folder but leads to "elsewhere", so its text matches the entry
  // while its resolved path doesn't.
  fs::create_directory_symlink(root_ + "/elsewhere", root_ + "/allowed/link");
  fs::create_directory_symlink(root_ + "/allowed", root_ + "/alias");
  PathList_Add(&g_WritePathList, (root_ + "/allowed").c_str(), true);
  PathList_Add(&g_ReadPathList, (root_ + "/allowed").c_str(), true);
  EXPECT_EQ(Write(root_ + "/allowed/f.txt"), root_ + "/allowed/f.txt");
  EXPECT_EQ(Read(root_ + "/allowed/f.txt"), root_ + "/allowed/f.txt");
  EXPECT_EQ(Write(root_ + "/allowed/link/f.txt"), "");
  EXPECT_EQ(Read(root_ + "/allowed/link/f.txt"), "");
  EXPECT_EQ(Write(root_ + "/alias/f.txt"), "");  // the entry names its folder by that name only
}

// Uses a list of its own to compare the two queries. PathList_HasDirPrefix considers directory
// entries alone, while PathList_Match accepts either kind, so other/file.txt gives false for the
// first and true for the second.
TEST_F(Sandbox, AllowListMatching) {
  PathList list;
  PathList_Add(&list, (root_ + "/Dir").c_str(), true);
  PathList_Add(&list, (root_ + "/Other/File.TXT").c_str(), false);
  struct Row {
    std::string path;
    bool dirPrefix;
    bool match;
  } rows[] = {
      {root_ + "/Dir", true, true},
      {root_ + "/Dir/x.txt", true, true},
      {root_ + "/Dir\\x.txt", true, true},
      {root_ + "/dir/x.txt", false, false},    // directory entries are case-sensitive
      {root_ + "/Dirt/x.txt", false, false},   // and cover whole folder names only
      {root_ + "/other/file.txt", false, true},  // file entries ignore case
      {root_ + "/Other/File.TXT.bak", false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(PathList_HasDirPrefix(&list, r.path.c_str()), r.dirPrefix);
    EXPECT_EQ(PathList_Match(&list, r.path.c_str()), r.match);
  }

  // The read mapping admits an allowed file in any letter case.
  PathList_Add(&g_ReadPathList, (root_ + "/outside/Pick.PNG").c_str(), false);
  // The result keeps the caller's spelling, not the entry's "Pick.PNG", which matters on a
  // case-sensitive file system.
  EXPECT_EQ(Read(root_ + "/outside/pick.png"), root_ + "/outside/pick.png");
  EXPECT_EQ(Read(root_ + "/outside/other.png"), "");
}

TEST_F(Sandbox, WholeFileRoundTripThroughTheSaveArea) {
  // Holds a NUL, a 0xff byte and a newline, so a copy that stopped at the NUL or translated line
  // ends would be noticed.
  const std::string bytes("a\0b\xff\nz", 6);
  // Neither folder exists yet: saving creates dir/sub below the save folder and accepts mixed
  // separators.
  EXPECT_TRUE(SaveWholeFile("dir\\sub/data.bin", bytes.data(), bytes.size()));
  EXPECT_EQ(test::ReadFile(save_ + "dir/sub/data.bin"), bytes);
  EXPECT_TRUE(FileExistsWrite("dir/sub/data.bin"));

  size_t size = 99;
  Block block(LoadFileWrite("dir/sub/data.bin", &size));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.get()), size), bytes);
  // The block carries a zero byte after the data, not counted in size, so loaded text can be used
  // as a C string.
  EXPECT_EQ(block.get()[size], 0);

  // The shipped game folder doesn't have it.
  size = 99;
  // size starts at 99 so that the 0 checked next must have been written by the failed load.
  EXPECT_EQ(Block(LoadFileRead("dir/sub/data.bin", &size)), nullptr);
  EXPECT_EQ(size, 0u);

  // File_GetSize takes the full path here. A missing file gives -1, which keeps it apart from an
  // empty file's 0.
  EXPECT_EQ(File_GetSize((save_ + "dir/sub/data.bin").c_str()), 6);
  EXPECT_TRUE(File_DeleteWrite("dir/sub/data.bin"));
  EXPECT_FALSE(FileExistsWrite("dir/sub/data.bin"));
  EXPECT_FALSE(File_DeleteWrite("dir/sub/data.bin"));
  EXPECT_EQ(File_GetSize((save_ + "dir/sub/data.bin").c_str()), -1);
}

TEST_F(Sandbox, LoadFileReadFindsShippedFiles) {
  test::WriteFile(game_ + "level.txt", "shipped");
  size_t size = 0;
  Block block(LoadFileRead("level.txt", &size));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.get()), size), "shipped");
  // The write-side lookup doesn't fall back to the game folder, so a shipped file doesn't count as
  // saved.
  EXPECT_FALSE(FileExistsWrite("level.txt"));
}

TEST_F(Sandbox, LoadWholeFileEdges) {
  test::WriteFile(root_ + "/empty", "");
  size_t size = 99;
  Block empty(LoadWholeFile((root_ + "/empty").c_str(), &size));
  // An empty file still yields a block holding its zero byte, so callers can take null to mean
  // failure.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(empty.get()[0], 0);

  // A missing file, a folder, a device and an empty name fail alike, with null and size 0.
  for (std::string path : {root_ + "/missing", root_ + "/game", std::string("/dev/null"),
                           std::string()}) {
    SCOPED_TRACE(path);
    size = 99;
    EXPECT_EQ(Block(LoadWholeFile(path.c_str(), &size)), nullptr);
    EXPECT_EQ(size, 0u);
  }
  EXPECT_EQ(Block(LoadWholeFile(nullptr, &size)), nullptr);
}

TEST_F(Sandbox, RefusedNamesFailLikeMissingFiles) {
  std::string outside = root_ + "/outside/o.txt";
  // The file really exists, so the failures below come from the refused name and not from absence.
  // The two loads also show that a null size pointer is accepted.
  test::WriteFile(outside, "secret");
  EXPECT_FALSE(SaveWholeFile(outside.c_str(), "x", 1));
  EXPECT_EQ(test::ReadFile(outside), "secret");
  EXPECT_FALSE(FileExistsWrite(outside.c_str()));
  EXPECT_EQ(Block(LoadFileWrite(outside.c_str(), nullptr)), nullptr);
  EXPECT_EQ(Block(LoadFileRead(outside.c_str(), nullptr)), nullptr);
  EXPECT_FALSE(File_DeleteWrite(outside.c_str()));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(SaveWholeFile("", "x", 1));
  // Null data with a nonzero length is an error; null with length 0 is a valid empty file.
  EXPECT_FALSE(SaveWholeFile("a.bin", nullptr, 1));
}

TEST_F(Sandbox, SaveWholeFileReportsAFullDisk) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The device lies outside the roots, so the mapping would refuse it before a byte was written.
  Sandbox_SetDisabled(true);
  std::string bytes(100'000, 'x');
  EXPECT_FALSE(SaveWholeFile("/dev/full", bytes.data(), bytes.size()));
  EXPECT_FALSE(SaveWholeFile("/dev/full", "x", 1));  // the loss shows only when flushed
}

TEST_F(Sandbox, SaveWholeFileWritesAnEmptyFile) {
  test::WriteFile(save_ + "e.bin", "old");
  // The file must be cut to nothing: keeping the 3 old bytes would turn an empty save into stale
  // data.
  EXPECT_TRUE(SaveWholeFile("e.bin", nullptr, 0));
  EXPECT_TRUE(fs::exists(save_ + "e.bin"));
  EXPECT_EQ(fs::file_size(save_ + "e.bin"), 0u);
}

TEST_F(Sandbox, CreateParentDirectoriesAndOpen) {
  // Creates the folders before the last separator and leaves the final part, r.txt, alone. A name
  // with no separator, like "plain" below, creates nothing.
  File_CreateParentDirectories((root_ + "\\p\\q/r.txt").c_str());
  EXPECT_TRUE(fs::is_directory(root_ + "/p/q"));
  EXPECT_FALSE(fs::exists(root_ + "/p/q/r.txt"));
  File_CreateParentDirectories("plain");
  EXPECT_FALSE(fs::exists(game_ + "plain"));
  File_CreateParentDirectories(nullptr);

  test::WriteFile(root_ + "/p/f.txt", "hi");
  FILE* f = fopen_utf8((root_ + "\\p\\f.txt").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_TRUE(FileExistsUtf8((root_ + "/p/f.txt").c_str()));
  // On Linux a plain fopen for reading succeeds on a folder and fails later at the read, so the
  // helper has to test for it.
  EXPECT_EQ(fopen_utf8((root_ + "/p").c_str(), "rb"), nullptr);  // a folder is no file
  EXPECT_FALSE(FileExistsUtf8((root_ + "/p").c_str()));
  EXPECT_EQ(fopen_utf8(nullptr, "rb"), nullptr);
  EXPECT_EQ(fopen_utf8("x", nullptr), nullptr);
}

// Nothing but the target is left in its folder, whatever happened to the write.
std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, and the callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Sandbox, AnUnfinishedWriteLeavesThePreviousFileWhole) {
  std::string target = save_ + "progress.sav";
  test::WriteFile(target, "level 7");
  {
    // The inner scope ends the writer's life without Commit. Its destructor must discard the
    // partial data, which the folder listing afterwards confirms.
    AtomicFileWriter writer(target.c_str());
    ASSERT_NE(writer.File(), nullptr);
    EXPECT_TRUE(writer.Write("level 8 and half a recor", 24));
    EXPECT_EQ(test::ReadFile(target), "level 7");  // not yet replaced
  }  // dropped without Commit, as when the game stops mid-write
  EXPECT_EQ(test::ReadFile(target), "level 7");
  EXPECT_EQ(FolderNames(save_), std::vector<std::string>{"progress.sav"});

  AtomicFileWriter failing(target.c_str());
  // The error sticks: the valid Write after it fails too, and Commit leaves the old file in place.
  // The writer is still alive when the folder is listed, so the failed Commit has already cleaned
  // up.
  EXPECT_FALSE(failing.Write(nullptr, 5));  // a failed write spoils the whole commit
  EXPECT_FALSE(failing.Write("level 9", 7));
  EXPECT_FALSE(failing.Commit());
  EXPECT_EQ(test::ReadFile(target), "level 7");
  EXPECT_EQ(FolderNames(save_), std::vector<std::string>{"progress.sav"});

  EXPECT_TRUE(File_WriteAtomic(target.c_str(), "level 9", 7));
  EXPECT_EQ(test::ReadFile(target), "level 9");
  EXPECT_EQ(FolderNames(save_), std::vector<std::string>{"progress.sav"});
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

TEST_F(Sandbox, AtomicWritesRefuseFoldersAndWriteDevicesInPlace) {
  fs::create_directory(save_ + "folder");
  EXPECT_FALSE(File_WriteAtomic((save_ + "folder").c_str(), "x", 1));
  EXPECT_TRUE(fs::is_directory(save_ + "folder"));
  // The atomic write doesn't create missing parent folders, unlike SaveWholeFile, which made
  // dir/sub in the round-trip test.
  EXPECT_FALSE(File_WriteAtomic((root_ + "/missing/dir/f").c_str(), "x", 1));
  EXPECT_FALSE(File_WriteAtomic(nullptr, "x", 1));
  EXPECT_FALSE(File_WriteAtomic("", "x", 1));
  // A device is written, not replaced by a regular file.
  EXPECT_TRUE(File_WriteAtomic("/dev/null", "x", 1));
  EXPECT_FALSE(fs::is_regular_file("/dev/null"));
}

}  // namespace

}  // namespace file_io_test
