/*
 * Exercises the path helpers, the directory and file operations, the temporary-file naming and the
 * program launcher against a real file system. Tests that touch the disk work inside their own
 * temporary folder, and expected results are mostly checked through std::filesystem or
 * test::ReadFile rather than through the functions under test. The current directory, the
 * environment and the random generator belong to the whole process, so guard objects save them
 * before a test changes them and put them back on scope exit. Launched programs are small shell
 * scripts that write what they received into a file, which the test then reads.
 */
#include "platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/memory_manager.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/timing.h"
#include "support/temp_dir.h"

namespace file_system_test {

namespace {

namespace fs = std::filesystem;

// Restores the current directory when the test ends.
class CwdGuard {
 public:
  // The guard must be built before the test changes the directory. Declared after the TempDir, it
  // is destroyed first, so the process has left the folder by the time the TempDir goes away.
  CwdGuard() : saved_(fs::current_path()) {}
  ~CwdGuard() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = getenv(name);
    if (v != nullptr) saved_ = v;
    // An unset variable and one set to "" both leave saved_ empty; had_ tells them apart, so the
    // destructor knows whether to set or to remove.
    had_ = v != nullptr;
  }
  ~EnvGuard() {
    if (had_) {
      setenv(name_.c_str(), saved_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string saved_;
  bool had_ = false;
};

// Restores the process-wide random generator when the test ends: the random number tests of
// this process start from the generator's start-up state.
class RandomGuard {
 public:
  // The whole state record is copied, not the seed, so the sequence later continues exactly where
  // it stood however many draws the test makes.
  RandomGuard() { Random_SaveState(&saved_); }
  ~RandomGuard() { Random_RestoreState(&saved_); }

 private:
  RandomStateRecord saved_{};
};

void WriteExecutable(const std::string& path, const std::string& text) {
  test::WriteFile(path, text);
  // The execute bits are set explicitly because the launcher refuses a script without them, as
  // ExecuteProgramFailures checks with mode 0644.
  chmod(path.c_str(), 0755);
}

// Polls for a file written by a program running in the background.
bool WaitForFile(const std::string& path) {
  // Gives up after 100 polls, so a program that never writes makes the test fail instead of hang.
  for (int i = 0; i < 100; ++i) {
    // A shell redirection creates the file before the command writes to it, so a file that exists
    // but is still empty counts as not ready.
    if (fs::exists(path) && !test::ReadFile(path).empty()) return true;
    Timing_Sleep(50'000, false);
  }
  return false;
}

TEST(PathPieces, NameExtDrivePath) {
  // Results come back with forward slashes whatever the input used. The extension runs from the
  // last dot of the whole path, not of the name: "a\b.c\d" has the name "d" but the extension
  // ".c/d". A drive needs a letter before the colon, so "1:x" has none.
  struct Row {
    const char* path;
    const char* name;
    const char* ext;
    const char* drive;
    const char* parent;         // FilenamePath without the separator
    const char* parentWithSep;  // FilenamePath with it
  } rows[] = {
      {"a/b\\c.txt", "c.txt", ".txt", "", "a/b", "a/b/"},
      {"a\\b.c\\d", "d", ".c/d", "", "a/b.c", "a/b.c/"},
      {"name", "name", "", "", "", ""},
      {"", "", "", "", "", ""},
      {"dir/", "", "", "", "dir", "dir/"},
      {"/a", "a", "", "", "", "/"},
      {"C:\\x\\y.png", "y.png", ".png", "C:", "C:/x", "C:/x/"},
      {"c:", "c:", "", "c:", "", ""},
      {"1:x", "1:x", "", "", "", ""},
      {"arch.tar.gz", "arch.tar.gz", ".gz", "", "", ""},
      {".hidden", ".hidden", ".hidden", "", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(FilenameName(r.path), r.name);
    EXPECT_EQ(FilenameExt(r.path), r.ext);
    EXPECT_EQ(FilenameDrive(r.path), r.drive);
    // For "/a" the parent is "" without the separator and "/" with it, so only the second form
    // tells a file in the root from a bare name.
    EXPECT_EQ(FilenamePath(r.path, false), r.parent);
    EXPECT_EQ(FilenamePath(r.path, true), r.parentWithSep);
  }
  EXPECT_EQ(FilenameName(nullptr), "");
  EXPECT_EQ(FilenameExt(nullptr), "");
}

TEST(PathPieces, FullPathIsLexicalAndNeverClimbsAboveRoot) {
  // Nothing here creates these folders: the result comes from the text alone. "..\..\etc/passwd"
  // in "/g/s" climbs to "/g", then to "/", and becomes "/etc/passwd"; further ".." pieces at the
  // root are dropped. A trailing separator survives in "a//b/./c/", while "a/.." gives "/g"
  // without one.
  struct Row {
    const char* path;
    const char* cwd;
    const char* full;
  } rows[] = {
      {"a.txt", "/g", "/g/a.txt"},
      {"sub\\b.txt", "/g", "/g/sub/b.txt"},
      {"..\\..\\etc/passwd", "/g/s", "/etc/passwd"},
      {"../../../../x", "/g", "/x"},
      {"/../x", "/g", "/x"},
      {"a//b/./c/", "/g", "/g/a/b/c/"},
      {"a/..", "/g", "/g"},
      {"", "/g", "/g"},
      {"/", "/g", "/"},
      {"\\abs\\p", "/g", "/abs/p"},
      {"x", "/", "/x"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.path << " in " << r.cwd);
    EXPECT_EQ(Path_GetFullPath(r.path, r.cwd), r.full);
  }
}

TEST(PathPieces, TrailingSeparatorAndSeparatorTests) {
  // Just one separator is removed, so "a//" keeps its first slash, and a text that is only a
  // separator stays as it is.
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {{"a\\", "a"}, {"a/", "a"}, {"a//", "a/"}, {"\\", "\\"}, {"ab", "ab"}, {"", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    // The function edits the buffer in place, so each literal is first copied into writable
    // memory.
    std::string text = r.in;
    RemoveTrailingBackslash(text.data());
    // Compares as a C string: shortening the buffer in place does not change what text.size()
    // reports.
    EXPECT_STREQ(text.c_str(), r.out);
  }

  EXPECT_TRUE(IsBackslashAt("a\\b", 1));
  EXPECT_TRUE(IsBackslashAt("a/b", 1));
  // Index 0 gives false even though a separator stands there. Index 3 of "ab\" is the terminator,
  // and a negative index is refused as well.
  EXPECT_FALSE(IsBackslashAt("\\b", 0));
  EXPECT_FALSE(IsBackslashAt("ab\\", 3));
  EXPECT_FALSE(IsBackslashAt("a\\", -1));
  EXPECT_FALSE(IsBackslashAt("abc", 1));

  for (const char* name : {".", ".."}) EXPECT_TRUE(IsDotOrDotDot(name)) << name;
  // Only the exact names "." and ".." match; "..." and "..b" are ordinary names that a directory
  // walk must not skip.
  for (const char* name : {"...", ".a", "..b", "", "a."}) EXPECT_FALSE(IsDotOrDotDot(name)) << name;
  EXPECT_FALSE(IsDotOrDotDot(nullptr));
}

TEST(PathPieces, ByteWiseWideCopies) {
  // Each byte becomes one 16-bit unit with no UTF-8 decoding, so the two bytes of an accented
  // letter stay two units.
  EXPECT_EQ(WideFromAnsiCopy("A\xC3\xA9"), (std::u16string{u'A', 0xC3, 0xA9}));
  // Going back keeps only the low byte of each unit: 0x0141 becomes 0x41, which is 'A', and 0x00E9
  // becomes the single byte 0xE9.
  EXPECT_EQ(AnsiFromWideCopy(u"\u0141B\u00E9"), "AB\xE9");
  EXPECT_EQ(WideFromAnsiCopy(nullptr), u"");
  EXPECT_EQ(AnsiFromWideCopy(nullptr), "");
}

TEST(PathPieces, SetTrimmedStringKeepsUtf8AndFreesOldText) {
  // Blanks and control bytes such as 0x01 and 0x1F are cut from both ends, but 0x7F and the bytes
  // of UTF-8 letters stay. A trim that compared plain signed chars with the blank would take those
  // letters for control bytes, since they are negative there.
  struct Row {
    const char* in;
    const char* out;  // null: the variable holds null
  } rows[] = {
      {"  x y \t\r\n", "x y"},
      {"   ", ""},
      {"", ""},
      {"caf\xC3\xA9 ", "caf\xC3\xA9"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\x01\x1Fmid\x7F", "mid\x7F"},
      {nullptr, nullptr},
  };
  char* variable = nullptr;
  // Gives the variable a text first, so that the first row already replaces an earlier value.
  SetTrimmedString(&variable, "previous");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in != nullptr ? r.in : "(null)");
    SetTrimmedString(&variable, r.in);
    // Text made only of blanks leaves an empty string, while null input leaves null; the two must
    // not be mixed up.
    if (r.out == nullptr) {
      EXPECT_EQ(variable, nullptr);
    } else {
      ASSERT_NE(variable, nullptr);
      EXPECT_STREQ(variable, r.out);
    }
  }
  // The last row already left null, so this also sets null over null.
  SetTrimmedString(&variable, nullptr);
}

TEST(FileSystem, ExistenceTests) {
  test::TempDir dir;
  test::WriteFile(dir.File("f.txt"), "x");
  fs::create_directory(dir.File("d"));
  // The two answers exclude each other, and a missing path gets false from both. The second row
  // reaches the same file through a backslash.
  struct Row {
    std::string path;
    bool file;
    bool directory;
  } rows[] = {
      {dir.File("f.txt"), true, false},
      {dir.path() + "\\f.txt", true, false},
      {dir.File("d"), false, true},
      {dir.File("missing"), false, false},
      {"/dev/null", false, false},  // a device is no file
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(FileExists(r.path.c_str()), r.file);
    EXPECT_EQ(DirectoryExists(r.path.c_str()), r.directory);
  }
  EXPECT_FALSE(FileExists(nullptr));
  EXPECT_FALSE(DirectoryExists(nullptr));
}

TEST(FileSystem, CreateDirectoryTreeCreatesEveryLevel) {
  test::TempDir dir;
  std::string deep = dir.path() + "\\x\\y\\z\\";
  EXPECT_TRUE(CreateDirectoryTree(deep.c_str()));
  // Looking with forward slashes proves that the backslashes were taken as separators and did not
  // end up inside one long folder name.
  EXPECT_TRUE(fs::is_directory(dir.File("x/y/z")));
  EXPECT_TRUE(CreateDirectoryTree(deep.c_str()));  // already there
  // The "." piece and the empty piece between two slashes are passed over rather than treated as
  // folders to create.
  EXPECT_TRUE(CreateDirectoryTree(dir.File("x/y/./w//v").c_str()));
  EXPECT_TRUE(fs::is_directory(dir.File("x/y/w/v")));

  EXPECT_FALSE(CreateDirectoryTree(""));
  EXPECT_FALSE(CreateDirectoryTree(nullptr));
  EXPECT_TRUE(CreateDirectoryTree("/"));

  test::WriteFile(dir.File("file"), "x");
  // A plain file in the way is a failure both as the last piece and as a parent, unlike an
  // existing folder, which counts as success.
  EXPECT_FALSE(CreateDirectoryTree(dir.File("file").c_str()));
  EXPECT_FALSE(CreateDirectoryTree(dir.File("file/below").c_str()));

  // The single-level call is stricter than the tree call: an existing folder and a missing parent
  // both make it fail.
  EXPECT_TRUE(CreateDirectoryUTF8(dir.File("one").c_str()));
  EXPECT_FALSE(CreateDirectoryUTF8(dir.File("one").c_str()));
  EXPECT_FALSE(CreateDirectoryUTF8(dir.File("no/such/parent").c_str()));
}

TEST(FileSystem, CreateDirectoryTreeCreatesRelativeFolders) {
  test::TempDir dir;
  CwdGuard cwd;
  fs::current_path(dir.path());
  // A name with no separator and no leading slash must still be created, relative to the current
  // directory.
  EXPECT_TRUE(CreateDirectoryTree("solo"));
  EXPECT_TRUE(fs::is_directory(dir.File("solo")));
  EXPECT_TRUE(CreateDirectoryTree("p\\q"));
  EXPECT_TRUE(fs::is_directory(dir.File("p/q")));
}

TEST(FileSystem, DeleteDirectoryTreeRemovesEverythingButFollowsNoLink) {
  test::TempDir dir;
  std::string root = dir.File("tree");
  fs::create_directories(root + "/sub/deeper");
  fs::create_directories(root + "/locked");
  fs::create_directories(dir.File("outside"));
  test::WriteFile(dir.File("outside/keep.txt"), "keep");
  // Names such as "..dotdot" and "..." start with dots but are real files; skipping more than
  // exactly "." and ".." would leave them behind and the folder could not be removed.
  for (const char* name : {"a.txt", ".dot", "..dotdot", "...", "sub/b.txt", "sub/deeper/c",
                           "locked/inner.txt"}) {
    test::WriteFile(root + "/" + name, "x");
  }
  // The modes change only after the files are written, since an ordinary user cannot create or
  // delete entries in a 0555 folder. The deletion has to cope with that to remove
  // locked/inner.txt.
  chmod((root + "/a.txt").c_str(), 0444);        // read-only file
  chmod((root + "/locked").c_str(), 0555);       // read-only folder
  // Both links lead out of the tree. The links themselves must go, but a walk that descended
  // through "link" would delete keep.txt.
  fs::create_directory_symlink(dir.File("outside"), root + "/link");
  fs::create_symlink(dir.File("outside/keep.txt"), root + "/filelink");

  EXPECT_TRUE(DeleteDirectoryTree((root + "/").c_str()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_EQ(test::ReadFile(dir.File("outside/keep.txt")), "keep");
}

TEST(FileSystem, DeleteDirectoryTreeRefusesNonDirectories) {
  test::TempDir dir;
  fs::create_directory(dir.File("target"));
  test::WriteFile(dir.File("target/t.txt"), "t");
  fs::create_directory_symlink(dir.File("target"), dir.File("link"));
  test::WriteFile(dir.File("plain"), "p");

  // A link to a folder is refused as the starting point, and the folder behind it keeps its
  // content.
  EXPECT_FALSE(DeleteDirectoryTree(dir.File("link").c_str()));
  EXPECT_TRUE(fs::exists(dir.File("target/t.txt")));
  EXPECT_FALSE(DeleteDirectoryTree(dir.File("plain").c_str()));
  EXPECT_TRUE(fs::exists(dir.File("plain")));
  EXPECT_FALSE(DeleteDirectoryTree(dir.File("missing").c_str()));
  EXPECT_FALSE(DeleteDirectoryTree(""));
  EXPECT_FALSE(DeleteDirectoryTree(nullptr));
}

TEST(FileSystem, RenameCurrentDirectoryAndEnvironment) {
  test::TempDir dir;
  test::WriteFile(dir.File("old"), "data");
  EXPECT_EQ(RenameFileUTF8(dir.File("old").c_str(), (dir.path() + "\\new").c_str()), 0);
  EXPECT_EQ(test::ReadFile(dir.File("new")), "data");
  // "old" was moved away by the first rename, so this one has no source and must report a nonzero
  // result.
  EXPECT_NE(RenameFileUTF8(dir.File("old").c_str(), dir.File("other").c_str()), 0);
  EXPECT_NE(RenameFileUTF8(nullptr, dir.File("other").c_str()), 0);

  CwdGuard cwd;
  fs::current_path(dir.path());
  // Compares with what the system reports, not with dir.path(), because the temporary path may
  // itself run through a symbolic link.
  EXPECT_EQ(GetCurrentDirectoryUTF8(), fs::current_path().string());

  EnvGuard env("KR_FILE_SYSTEM_TEST_VAR");
  unsetenv("KR_FILE_SYSTEM_TEST_VAR");
  // An unset variable gives nullopt, while a variable set to "" gives an empty string.
  EXPECT_EQ(GetEnvironmentVariableUTF8("KR_FILE_SYSTEM_TEST_VAR"), std::nullopt);
  setenv("KR_FILE_SYSTEM_TEST_VAR", "", 1);
  EXPECT_EQ(GetEnvironmentVariableUTF8("KR_FILE_SYSTEM_TEST_VAR"), std::optional<std::string>(""));
  setenv("KR_FILE_SYSTEM_TEST_VAR", "v\xC3\xA9", 1);
  EXPECT_EQ(GetEnvironmentVariableUTF8("KR_FILE_SYSTEM_TEST_VAR"),
            std::optional<std::string>("v\xC3\xA9"));
  EXPECT_EQ(GetEnvironmentVariableUTF8(nullptr), std::nullopt);
}

TEST(TempDirectory, InitTakesFirstNonEmptyVariable) {
  EnvGuard a("TMPDIR"), b("TEMP"), c("TMP");
  // The order is TMPDIR, TEMP, TMP, and an empty value is passed over like an unset one. With
  // nothing usable left the answer is "/tmp".
  struct Row {
    const char* tmpdir;  // null: unset
    const char* temp;
    const char* tmp;
    const char* expected;
  } rows[] = {
      {"/t1", "/t2", "/t3", "/t1"},
      {nullptr, "/t2", "/t3", "/t2"},
      {"", "/t2", "/t3", "/t2"},
      {nullptr, nullptr, "/t3", "/t3"},
      {nullptr, "", "", "/tmp"},
      {nullptr, nullptr, nullptr, "/tmp"},
  };
  auto set = [](const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    set("TMPDIR", r.tmpdir);
    set("TEMP", r.temp);
    set("TMP", r.tmp);
    // The call returns the chosen folder and also stores it, which the next line reads back.
    EXPECT_EQ(TempDirectory_Init(), r.expected);
    EXPECT_EQ(GetTempDirectory(), r.expected);
  }
  // The stored folder outlives this test, so a test that needs a certain one sets it first, as the
  // next test does.
  EXPECT_TRUE(SetTempDirectory("/elsewhere"));
  EXPECT_EQ(GetTempDirectory(), "/elsewhere");
}

TEST(TempDirectory, UniqueNameDrawsAgainWhileTheFileExists) {
  test::TempDir dir;
  SetTempDirectory(dir.path().c_str());
  RandomGuard random;

  // The same seed gives the same draws, so the test can work out in advance which numbers the name
  // maker will use.
  Random_SetSeed(1234);
  int32_t first = Random_Int(100000);
  int32_t second = Random_Int(100000);
  uint32_t afterTwo = Random_Next();
  // If both draws were equal, the second candidate would be taken too and the expected name below
  // would be wrong.
  ASSERT_NE(first, second);

  test::WriteFile(dir.path() + "/a" + std::to_string(first) + ".tmp", "taken");
  // Rewinds the generator: the first candidate now meets the file just written, so the second
  // number must be used.
  Random_SetSeed(1234);
  std::string name = MakeUniqueTempFilename(".tmp");
  EXPECT_EQ(name, dir.path() + "/a" + std::to_string(second) + ".tmp");
  EXPECT_EQ(Random_Next(), afterTwo);  // exactly two draws
  // Only a name is returned; the file is not created, so the name stays free until the caller uses
  // it.
  EXPECT_FALSE(fs::exists(name));

  Random_SetSeed(1234);  // no suffix: "a<first>" itself is free
  EXPECT_EQ(MakeUniqueTempFilename(nullptr), dir.path() + "/a" + std::to_string(first));
}

// The program path holds a blank and the arguments hold shell characters: both must reach the
// program unchanged, with no shell in between.
TEST(Process, ExecuteProgramPassesPathAndArgumentsWithoutAShell) {
  test::TempDir dir;
  fs::create_directory(dir.File("work dir"));
  std::string program = dir.File("my prog.sh");
  // The script writes each argument on its own line and then its working directory, so wrong
  // splitting or a wrong folder shows up in out.txt.
  WriteExecutable(program,
                  "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > out.txt\n"
                  "pwd >> out.txt\n");
  std::string workDir = dir.path() + "\\work dir";
  // The text splits into five arguments: quotes group "two words" and vanish, a backslash before a
  // quote makes it literal, and a;b and $(x) stay as they are. The final true waits for the
  // program, so out.txt can be read at once.
  EXPECT_TRUE(ExecuteProgram(program.c_str(), "one \"two words\" a;b \\\"q\\\" $(x)",
                             workDir.c_str(), true));
  std::string expected = "one\ntwo words\na;b\n\"q\"\n$(x)\n" + dir.File("work dir") + "\n";
  EXPECT_EQ(test::ReadFile(dir.File("work dir/out.txt")), expected);
}

TEST(Process, ExecuteProgramWithoutWaitStillRuns) {
  test::TempDir dir;
  std::string program = dir.File("bg.sh");
  WriteExecutable(program, "#!/bin/sh\necho done > \"$1\"\n");
  std::string out = dir.File("bg.txt");
  // The path is quoted so that a blank in it could not split the argument. With false the call may
  // return before the script has run, hence the polling.
  EXPECT_TRUE(ExecuteProgram(program.c_str(), ("\"" + out + "\"").c_str(), nullptr, false));
  EXPECT_TRUE(WaitForFile(out));
  EXPECT_EQ(test::ReadFile(out), "done\n");
}

TEST(Process, ExecuteProgramFailures) {
  test::TempDir dir;
  EXPECT_FALSE(ExecuteProgram(nullptr, "x", nullptr, true));
  EXPECT_FALSE(ExecuteProgram("", "x", nullptr, true));
  EXPECT_FALSE(ExecuteProgram(dir.File("missing").c_str(), nullptr, nullptr, true));
  test::WriteFile(dir.File("noexec.sh"), "#!/bin/sh\n");
  // Without an execute bit the system refuses to start the file, even for the superuser, and the
  // caller must learn of it.
  chmod(dir.File("noexec.sh").c_str(), 0644);
  EXPECT_FALSE(ExecuteProgram(dir.File("noexec.sh").c_str(), nullptr, nullptr, true));
}

TEST(Process, ShellExecuteOpenRunsTheDesktopOpener) {
  test::TempDir dir;
  fs::create_directory(dir.File("bin"));
  fs::create_directory(dir.File("docs"));
  std::string log = dir.File("opened.txt");
  // Stands in for the desktop opener and logs the argument count, the first argument and its
  // working directory.
  WriteExecutable(dir.File("bin/xdg-open"),
                  "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" \"$(pwd)\" > \"" + log + "\"\n");
  EnvGuard path("PATH");
  setenv("PATH", (dir.File("bin") + ":/usr/bin:/bin").c_str(), 1);

  EXPECT_TRUE(ShellExecuteOpen("my doc.txt", "ignored", dir.File("docs").c_str()));
  ASSERT_TRUE(WaitForFile(log));
  // The count of 1 shows that the second parameter of the call was not handed on, and the document
  // name with a blank stayed whole.
  EXPECT_EQ(test::ReadFile(log), "1|my doc.txt|" + dir.File("docs") + "\n");

  // The docs folder is empty, so the search through PATH finds nothing and the call must report
  // failure.
  setenv("PATH", dir.File("docs").c_str(), 1);  // no opener anywhere
  EXPECT_FALSE(ShellExecuteOpen("x.txt", nullptr, nullptr));
  EXPECT_FALSE(ShellExecuteOpen(nullptr, nullptr, nullptr));
}

}  // namespace

}  // namespace file_system_test
