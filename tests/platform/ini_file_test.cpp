/*
 * Drives IniFile on text held in memory and on files in a temporary game directory and save
 * directory, and judges it mostly by the text that Flush returns or leaves on disk. Parsing puts
 * each new section or key at the front of its list, so flushed text runs opposite to the text that
 * was read, and many expected strings depend on that. The disk tests share a fixture that points
 * the sandbox at fresh directories before an IniFile is made. They follow the changed mark: a
 * change sets it, Flush writes only when it is set, and a failed write leaves it set.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <string>

#include "platform/sandbox.h"
#include "support/temp_dir.h"

namespace ini_file_test {

namespace {

// Parses text into a nameless IniFile and returns what Flush makes of it. With no name there is
// nothing to write to, so the result is just the returned text.
std::string Reparsed(const std::string& text) {
  IniFile ini;
  EXPECT_TRUE(ini.OpenFromString(text.c_str()));
  return ini.Flush();
}

// The flushed text shows what the scanner kept, in list order (the reverse of the file's).
TEST(IniFile, ScannerRules) {
  struct Row {
    const char* name;
    const char* text;
    const char* flushed;
  };
  // In the first row y is read after x and goes in front of it, and [b] goes in front of [a], so
  // everything comes out reversed. The blanks in " two " survive because they stand inside quotes,
  // while the blank before the quote is dropped.
  const Row rows[] = {
      {"sections and keys reverse, quotes and comments",
       "[a]\r\nx=1\r\ny = \" two \" ;c\r\n[b]\r\nz=3\r\n",
       "[b]\r\nz=\"3\"\r\n[a]\r\ny=\" two \"\r\nx=\"1\"\r\n"},
      {"unquoted value loses trailing blanks", "[s]\r\nk=v  \t\r\n", "[s]\r\nk=\"v\"\r\n"},
      {"unquoted value ends at a comment", "[s]\r\nk=v ;note\r\nh=w#x\r\n", "[s]\r\nh=\"w\"\r\nk=\"v\"\r\n"},
      {"key with = and nothing after it", "[s]\r\nempty=\r\nx=1\r\n", "[s]\r\nx=\"1\"\r\n"},
      {"key with = and only a comment", "[s]\r\nempty= ;c\r\nx=1\r\n", "[s]\r\nx=\"1\"\r\n"},
      {"line without = defines nothing", "[s]\r\njunk\r\nx=1\r\n", "[s]\r\nx=\"1\"\r\n"},
      {"line without = before a section", "[s]\njunk line\n[t]\nx=1\n", "[t]\r\nx=\"1\"\r\n[s]\r\n"},
      {"keys before the first section", "a=1\r\n[s]\r\nb=2\r\n", "[s]\r\nb=\"2\"\r\n"},
      {"byte-order mark", "\xEF\xBB\xBF[s]\r\nk=1\r\n", "[s]\r\nk=\"1\"\r\n"},
      {"half a byte-order mark is text", "\xEF\xBB[s]\r\nk=1\r\n", "[s]\r\nk=\"1\"\r\n"},
      {"names are case-sensitive", "[S]\nK=1\nk=2\n[s]\nk=3\n",
       "[s]\r\nk=\"3\"\r\n[S]\r\nk=\"2\"\r\nK=\"1\"\r\n"},
      {"comment ending in a bare LF", "[s]\n; note\nx=1\n# more\ny=2", "[s]\r\ny=\"2\"\r\nx=\"1\"\r\n"},
      {"apostrophes quote and keep ; and #", "[s]\nq='a;b#c' trailing\n", "[s]\r\nq=\"a;b#c\"\r\n"},
      {"unclosed quote ends at the line end", "[s]\nq=\"abc\ny=2\n", "[s]\r\ny=\"2\"\r\nq=\"abc\"\r\n"},
      {"[ without ] ends the parse", "[s]\nk=1\n[broken\nz=2\n", "[s]\r\nk=\"1\"\r\n"},
      {"empty key", "[s]\n=v\n", "[s]\r\n=\"v\"\r\n"},
      {"key keeps inner blanks, loses trailing ones", "[s]\nmy key \t= v\n", "[s]\r\nmy key=\"v\"\r\n"},
      {"section name kept unchanged", "[ a b ]\nk=1\n", "[ a b ]\r\nk=\"1\"\r\n"},
      {"key after ] on the header line", "[s] k=1\n", "[s]\r\nk=\"1\"\r\n"},
      {"no sections at all", "just text\nk=v\n", ""},
      {"empty text", "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Reparsed(r.text), r.flushed);
  }
}

TEST(IniFile, EachLoadAndSaveReversesTheOrder) {
  // The input must already have the form Flush writes, or the second pass could not give it back
  // byte for byte. One pass turns a, b into b, a and x, y into y, x; the next turns both back.
  const std::string original = "[a]\r\nx=\"1\"\r\ny=\"2\"\r\n[b]\r\nz=\"3\"\r\n";
  std::string once = Reparsed(original);
  EXPECT_EQ(once, "[b]\r\nz=\"3\"\r\n[a]\r\ny=\"2\"\r\nx=\"1\"\r\n");
  EXPECT_EQ(Reparsed(once), original);
}

TEST(IniFile, ReadsValuesWithDefaults) {
  IniFile ini;
  ini.OpenFromString("[n]\nint=42abc\nneg=-7\nreal=2.5\nnot=abc\n");
  EXPECT_STREQ(ini.ReadString("n", "int", "d"), "42abc");
  EXPECT_STREQ(ini.ReadString("n", "missing", "d"), "d");
  EXPECT_STREQ(ini.ReadString("other", "int", "d"), "d");
  // A null section name counts as not found, and the default comes back unchanged even when it is
  // null itself.
  EXPECT_EQ(ini.ReadString(nullptr, "int", nullptr), nullptr);
  EXPECT_EQ(ini.ReadInt("n", "int", 5), 42);
  EXPECT_EQ(ini.ReadInt("n", "neg", 5), -7);
  // The default stands in for a missing key only: this key is present but holds no number, so it
  // reads as 0 and not as 5.
  EXPECT_EQ(ini.ReadInt("n", "not", 5), 0);
  EXPECT_EQ(ini.ReadInt("n", "missing", 5), 5);
  EXPECT_EQ(ini.ReadReal("n", "real", 1.0f), 2.5f);
  EXPECT_EQ(ini.ReadReal("n", "missing", 1.25f), 1.25f);
  EXPECT_EQ(ini.FindKey("n", "INT"), nullptr);
  EXPECT_NE(ini.FindSection("n"), nullptr);
}

TEST(IniFile, WriteAndDelete) {
  IniFile ini;
  ini.OpenFromString("[old]\nk=1\n");
  EXPECT_TRUE(ini.WriteString("old", "k", "2"));
  EXPECT_TRUE(ini.WriteString("old", "new", nullptr));
  EXPECT_TRUE(ini.WriteString("fresh", "a", "b"));
  EXPECT_FALSE(ini.WriteString(nullptr, "a", "b"));
  EXPECT_FALSE(ini.WriteString("fresh", nullptr, "b"));
  EXPECT_EQ(ini.Flush(), "[fresh]\r\na=\"b\"\r\n[old]\r\nnew=\"\"\r\nk=\"2\"\r\n");

  EXPECT_TRUE(ini.DeleteKey("old", "k"));
  EXPECT_FALSE(ini.DeleteKey("old", "k"));
  EXPECT_FALSE(ini.DeleteKey("nope", "new"));
  EXPECT_TRUE(ini.DeleteSection("fresh"));
  EXPECT_FALSE(ini.DeleteSection("fresh"));
  EXPECT_EQ(ini.Flush(), "[old]\r\nnew=\"\"\r\n");
  // SYSTEM_COMMAND names a command channel and not a section: the call reports success although
  // nothing is stored.
  EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "other", "x"));
  EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr) << "system commands are never stored";
}

TEST(IniFile, HugeSectionIsFreedWithoutDeepRecursion) {
  std::string text = "[s]\n";
  // Each line repeats the same name, and repeated names are kept as separate records, so the
  // section ends up with 300,000 of them in one list.
  for (int i = 0; i < 300000; ++i) text += "k=1\n";
  {
    IniFile ini;
    ini.OpenFromString(text.c_str());
    EXPECT_EQ(ini.ReadInt("s", "k", 0), 1);
  }  // the destructor walks the 300,000 keys without recursing
  std::string sections;
  for (int i = 0; i < 300000; ++i) sections += "[s]\n";
  IniFile many;
  many.OpenFromString(sections.c_str());
  EXPECT_TRUE(many.DeleteSection("s"));
}

class IniFileOnDisk : public ::testing::Test {
 protected:
  // Both directories are made before the sandbox is pointed at them. GoogleTest builds a new
  // fixture object for each test, so dir_ and these two paths are new each time and no saved file
  // carries over.
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("game"));
    std::filesystem::create_directories(dir_.File("save"));
    Sandbox_SetGameDirectory(dir_.File("game").c_str());
    Sandbox_SetSaveDirectory(dir_.File("save").c_str());
  }
  std::string GameFile(const std::string& name) const { return dir_.File("game/" + name); }
  std::string SaveFile(const std::string& name) const { return dir_.File("save/" + name); }
  bool SaveExists(const std::string& name) const { return std::filesystem::exists(SaveFile(name)); }

  test::TempDir dir_;
};

TEST_F(IniFileOnDisk, LoadsFromTheGameAndWritesToTheSaveArea) {
  test::WriteFile(GameFile("options.ini"), "[g]\r\nfrom=game\r\n");
  IniFile ini("options.ini", true);
  EXPECT_STREQ(ini.ReadString("g", "from", ""), "game");
  EXPECT_TRUE(ini.WriteString("g", "to", "save"));
  ini.Flush();
  EXPECT_EQ(test::ReadFile(SaveFile("options.ini")), "[g]\r\nto=\"save\"\r\nfrom=\"game\"\r\n");

  // A saved copy shadows the game's file.
  IniFile again("options.ini", false);
  // The key "to" exists only in the saved copy, so reading it back proves which of the two files
  // was opened.
  EXPECT_STREQ(again.ReadString("g", "to", ""), "save");
}

TEST_F(IniFileOnDisk, FlushWritesOnlyWhenChanged) {
  // The comment and the blanks round = would be lost in a rewrite, so comparing the file with this
  // text shows whether Flush wrote.
  const std::string original = "; hand written\r\n[g]\r\nk = 1\r\n";
  test::WriteFile(SaveFile("a.ini"), original);
  IniFile ini("a.ini", true);
  EXPECT_EQ(ini.Flush(), "[g]\r\nk=\"1\"\r\n");
  EXPECT_EQ(test::ReadFile(SaveFile("a.ini")), original) << "an unchanged file is not rewritten";
  EXPECT_FALSE(ini.DeleteKey("g", "none"));
  ini.Flush();
  EXPECT_EQ(test::ReadFile(SaveFile("a.ini")), original) << "a failed delete changes nothing";
  EXPECT_TRUE(ini.DeleteKey("g", "k"));
  ini.Flush();
  EXPECT_EQ(test::ReadFile(SaveFile("a.ini")), "[g]\r\n");
}

TEST_F(IniFileOnDisk, SystemCommandFlushNowWritesAtOnce) {
  IniFile ini("cmd.ini", true);
  ini.WriteString("s", "k", "v");
  ASSERT_FALSE(SaveExists("cmd.ini"));
  EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "now"));
  EXPECT_FALSE(SaveExists("cmd.ini")) << "only the exact value NOW flushes";
  EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
  EXPECT_EQ(test::ReadFile(SaveFile("cmd.ini")), "[s]\r\nk=\"v\"\r\n");
  EXPECT_STREQ(ini.ReadString("s", "k", ""), "v") << "the file stays open";

  // "now" stores nothing but still marks the file changed, so the next flush writes.
  IniFile other("other.ini", true);
  other.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "now");
  EXPECT_EQ(other.FindSection("SYSTEM_COMMAND"), nullptr);
  other.Flush();
  EXPECT_TRUE(SaveExists("other.ini"));
  // This file holds no sections, so the write that the mark causes leaves an empty file.
  EXPECT_EQ(test::ReadFile(SaveFile("other.ini")), "");
}

TEST_F(IniFileOnDisk, MissingOrUnreadableFileGivesAnEmptyFileThatKeepsItsName) {
  IniFile missing("missing.ini", true);
  EXPECT_EQ(missing.FindSection("any"), nullptr);
  // Parse returns false because no text was loaded, yet the name is kept, so the later flush knows
  // where to write.
  EXPECT_FALSE(missing.Parse());
  missing.WriteString("s", "k", "v");
  missing.Flush();
  EXPECT_EQ(test::ReadFile(SaveFile("missing.ini")), "[s]\r\nk=\"v\"\r\n");

  // A folder where the file should be cannot be read (nor written).
  std::filesystem::create_directories(SaveFile("folder.ini"));
  IniFile unreadable("folder.ini", true);
  EXPECT_EQ(unreadable.Flush(), "");
  EXPECT_TRUE(unreadable.WriteString("s", "k", "v"));
  EXPECT_STREQ(unreadable.ReadString("s", "k", ""), "v");
}

TEST_F(IniFileOnDisk, FailedWriteKeepsTheChangeForTheNextFlush) {
  // A file in the way of the parent folder makes the write fail.
  test::WriteFile(SaveFile("blocked"), "not a folder");
  IniFile ini("blocked/opts.ini", true);
  ini.WriteString("s", "k", "v");
  // Flush returns the full text even when the write fails, so the return value does not tell
  // whether the file was saved.
  EXPECT_EQ(ini.Flush(), "[s]\r\nk=\"v\"\r\n");
  EXPECT_FALSE(SaveExists("blocked/opts.ini"));

  // With the blocking file gone, the next flush also has to make the folder "blocked", which does
  // not exist now.
  std::filesystem::remove(SaveFile("blocked"));
  ini.Flush();  // no change since the failed write: the mark alone makes it write
  EXPECT_EQ(test::ReadFile(SaveFile("blocked/opts.ini")), "[s]\r\nk=\"v\"\r\n");
}

TEST_F(IniFileOnDisk, NamelessFileIsNeverWritten) {
  IniFile ini;
  ini.OpenFromString("[s]\nk=1\n");
  ini.WriteString("s", "k", "2");
  EXPECT_EQ(ini.Flush(), "[s]\r\nk=\"2\"\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("save")));
}

}  // namespace

namespace {

// Look-ups go through the index: where a name appears twice the record a walk of the list finds
// first answers, and deleting it brings the other forward.
TEST(IniFile, IndexFollowsTheListThroughDuplicatesAndDeletes) {
  IniFile ini;
  // Both the sections and the keys go in at the front. The list is then s (k second), t (x 1), s
  // (k new, k old), and the checks below eat through it from the front.
  ini.OpenFromString("[s]\nk=old\nk=new\n[t]\nx=1\n[s]\nk=second\n");
  EXPECT_STREQ(ini.ReadString("s", "k", ""), "second");  // the later section stands first
  EXPECT_TRUE(ini.DeleteSection("s"));
  EXPECT_STREQ(ini.ReadString("s", "k", ""), "new");  // the earlier one, its later key first
  EXPECT_TRUE(ini.DeleteKey("s", "k"));
  EXPECT_STREQ(ini.ReadString("s", "k", ""), "old");
  EXPECT_TRUE(ini.DeleteKey("s", "k"));
  EXPECT_EQ(ini.FindKey("s", "k"), nullptr);
  EXPECT_FALSE(ini.DeleteKey("s", "k"));
  EXPECT_TRUE(ini.DeleteSection("s"));
  EXPECT_EQ(ini.FindSection("s"), nullptr);
  EXPECT_STREQ(ini.ReadString("t", "x", ""), "1");

  // The first write makes section n at the front of the list; the second must find that same
  // section through the index, or the flushed text would show [n] twice.
  ini.WriteString("n", "a", "1");
  ini.WriteString("n", "b", "2");
  EXPECT_STREQ(ini.ReadString("n", "a", ""), "1");
  EXPECT_STREQ(ini.ReadString("n", "b", ""), "2");
  EXPECT_EQ(ini.Flush(), "[n]\r\nb=\"2\"\r\na=\"1\"\r\n[t]\r\nx=\"1\"\r\n");
}

TEST(IniFile, TenThousandKeysAllFound) {
  std::string text = "[big]\n";
  for (int i = 0; i < 10000; ++i) text += "key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  IniFile ini;
  ini.OpenFromString(text.c_str());
  for (int i = 0; i < 10000; i += 37) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ini.ReadInt("big", ("key" + std::to_string(i)).c_str(), -1), i);
  }
  EXPECT_EQ(ini.FindKey("big", "key10000"), nullptr);
}

// Text a user or a damaged disk may hand over: nothing crashes, what is well formed reads.
TEST(IniFile, HostileTexts) {
  // The literal has two NUL bytes inside it, so its length has to come from sizeof; subtracting 1
  // drops the terminator.
  const char kBinary[] = "[s]\n\x01\xff=\x80\nk=v\n\x00\x00\n[t]\nu=1\n";
  // A dash is passed as the default, so it is the expected value wherever nothing may be found.
  // The first row also shows that a key before the first section cannot be reached through an
  // empty section name.
  struct Row {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    const char* expected;
  } rows[] = {
      {"no sections", "a=1\nb=2\n", "", "a", "-"},
      {"a byte-order mark", "\xEF\xBB\xBF[b]\nk=1\n", "b", "k", "1"},
      {"only part of a mark", "\xEF\xBB[b]\nk=1\n", "b", "k", "1"},
      {"binary bytes (a NUL ends the text)", std::string(kBinary, sizeof kBinary - 1), "s", "k", "v"},
      {"a huge line", "[s]\nk=" + std::string(1 << 22, 'x') + "\nz=2", "s", "z", "2"},
      {"an unterminated quote", "[s]\nk=\"abc\nz=2\n", "s", "k", "abc"},
      {"a bracket never closed", "[s]\nk=1\n[open\nz=2\n", "s", "z", "-"},
      {"nothing after =", "[s]\nk=\nz=2\n", "s", "k", "-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    IniFile ini;
    // c_str() passes no length, so the binary row is read up to its first NUL and [t] is not
    // reached.
    ini.OpenFromString(row.text.c_str());
    EXPECT_STREQ(ini.ReadString(row.section, row.key, "-"), row.expected);
  }
}

TEST_F(IniFileOnDisk, BinaryFileIsReadWholeAndAFailedWriteIsFlagged) {
  const char kBinary[] = "[s]\n\x01\xff=\x80\nk=v\n\x00\x00\n[t]\nu=1\n";
  test::WriteFile(SaveFile("bin.ini"), std::string(kBinary, sizeof kBinary - 1));
  IniFile ini("bin.ini", true);
  EXPECT_STREQ(ini.ReadString("s", "k", ""), "v");
  EXPECT_STREQ(ini.ReadString("t", "u", ""), "1");  // read past the NULs
  EXPECT_FALSE(ini.WriteFailed());

  std::filesystem::create_directories(SaveFile("dir.ini/x"));
  IniFile blocked("dir.ini", true);
  blocked.WriteString("s", "k", "v");
  blocked.Flush();
  EXPECT_TRUE(blocked.WriteFailed());
  std::filesystem::remove_all(SaveFile("dir.ini"));
  // The failed flush kept the change, so this one writes without a new change, and its success
  // clears the flag.
  blocked.Flush();
  EXPECT_FALSE(blocked.WriteFailed());
  EXPECT_EQ(test::ReadFile(SaveFile("dir.ini")), "[s]\r\nk=\"v\"\r\n");
}

// A write the file-size limit cuts short leaves the previous file whole; the next flush writes.
TEST_F(IniFileOnDisk, WriteCutShortKeepsThePreviousFile) {
  const std::string previous = "[s]\r\nk=\"old\"\r\n";
  test::WriteFile(SaveFile("cut.ini"), previous);
  IniFile ini("cut.ini", true);
  ini.WriteString("s", "k", std::string(4096, 'n').c_str());

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error that Flush can handle.
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ini.Flush();
  // Limit and handler are restored before any check, because the limit holds for every file this
  // process writes, test output included.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_TRUE(ini.WriteFailed());
  EXPECT_EQ(test::ReadFile(SaveFile("cut.ini")), previous);
  ini.Flush();
  EXPECT_FALSE(ini.WriteFailed());
  EXPECT_EQ(test::ReadFile(SaveFile("cut.ini")), "[s]\r\nk=\"" + std::string(4096, 'n') + "\"\r\n");
}

}  // namespace

}  // namespace ini_file_test
