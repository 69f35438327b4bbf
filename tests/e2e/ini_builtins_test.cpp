// The INI built-ins end to end: one current file, read and changed in memory, written back to the
// save folder only by a flush (ini_close, a replacing open, the "SYSTEM_COMMAND" flush write),
// never when left open at the game's end; failures reported, hostile files read without harm.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/builtin_game.h"

namespace ini_builtins_test {

namespace {

using namespace e2e;

// The result is dropped, so opening logs nothing and a case's expected text starts with its first
// read or test.
std::string Open(const std::string& name) { return Drop(Call("ini_open", {Str(name)})); }
// The text is pasted into script source as a string literal, so callers write a line break as \\n:
// C++ passes on a backslash and an n, which the script's literal turns into the break.
std::string OpenText(const std::string& text) {
  return Drop(Call("ini_open_from_string", {Str(text)}));
}
// Section and key are quoted here, but dflt is a ready-made script expression. That lets a case
// hand a real to a string read: Real("5.5") for a missing key logs 5.50.
std::string ReadS(const std::string& s, const std::string& k, const std::string& dflt) {
  return Show(Call("ini_read_string", {Str(s), Str(k), dflt}));
}
// The default stands in only for a missing key. A key that exists with text that is no number,
// such as bad=x1, reads as 0 even with a default of 7.
std::string ReadR(const std::string& s, const std::string& k, const std::string& dflt) {
  return Show(Call("ini_read_real", {Str(s), Str(k), dflt}));
}
std::string WriteS(const std::string& s, const std::string& k, const std::string& v) {
  return Drop(Call("ini_write_string", {Str(s), Str(k), Str(v)}));
}
// v is the number's spelling and is passed as a real, unlike in WriteS, so the stored form is the
// built-in's own: "0.1" ends up as 0.100000.
std::string WriteR(const std::string& s, const std::string& k, const std::string& v) {
  return Drop(Call("ini_write_real", {Str(s), Str(k), Real(v)}));
}
// Shown rather than dropped, so the closed file's whole text lands in the log. Show adds its own
// \n after it, which is why expected texts end in \r\n\n and an empty text leaves a lone \n.
std::string Close() { return Show(Call("ini_close")); }

// Binary mode keeps line ends and NULs exactly as given. The stream is a temporary, so the file is
// complete and closed when the statement ends, before a game can open it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the cases in harness 'h' and returns the run.
test::GameRunResult RunCases(test::GameHarness& h, const std::vector<Case>& cases) {
  // All cases go into one script and run in order in one game, so a file left open by one case is
  // still current in the next.
  const auto [code, expected] = ScriptOfCases("", cases);
  test::GameRunResult r = RunGameIn(h, {code, "", {}});
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  return r;
}

TEST(IniBuiltinsE2E, ReadsWritesAndTheTextForm) {
  test::GameHarness h;
  // Order matters: the first case needs no file to be open, and the "ini_write_real" and "tests
  // and deletes" cases work on the text opened by the defaults case. Reading puts new entries
  // first just as writing does, so [a] then [b] in the source comes back as [b] then [a], with a
  // later [c] ahead of both.
  RunCases(h, {
      {"no file open: each kind of built-in reports, ini_close gives the empty text",
       Caught(ReadS("s", "k", Str("d"))) + Caught(ReadR("s", "k", Real("3"))) +
           Caught(Show(Call("ini_key_exists", {Str("s"), Str("k")}))) +
           Caught(Show(Call("ini_section_exists", {Str("s")}))) + Caught(WriteS("s", "k", "v")) +
           Caught(WriteR("s", "k", "1")) + Caught(Drop(Call("ini_key_delete", {Str("s"), Str("k")}))) +
           Caught(Drop(Call("ini_section_delete", {Str("s")}))) + Close(),
       "Trying to read from undefined INI file\nTrying to read from undefined INI file\n"
       "Trying to read from undefined INI file\nTrying to read from undefined INI file\n"
       "Trying to write to undefined INI file\nTrying to write to undefined INI file\n"
       "Trying to change undefined INI file\nTrying to change undefined INI file\n\n"},
      {"defaults: a real default as text, a missing real",
       OpenText("[s]\\nk = v ; comment\\nn=2.5\\nbad=x1\\n") + ReadS("s", "missing", Real("5.5")) +
           ReadS("s", "missing", Str("x")) + ReadS("s", "missing", Real("5")) +
           ReadS("s", "k", Str("d")) + ReadR("s", "n", Real("0")) + ReadR("s", "bad", Real("7")) +
           ReadR("s", "missing", Real("7")) + ReadS("S", "k", Str("names match exactly")),
       "5.50\nx\n5\nv\n2.50\n0\n7\nnames match exactly\n"},
      {"ini_write_real stores six decimals and reads back",
       WriteR("s", "r", "0.1") + ReadS("s", "r", Str("")) + ReadR("s", "r", Real("0")) +
           WriteR("s", "one", "1") + ReadS("s", "one", Str("")),
       "0.100000\n0.10\n1.000000\n"},
      {"tests and deletes",
       Show(Call("ini_key_exists", {Str("s"), Str("k")})) +
           Show(Call("ini_section_exists", {Str("s")})) +
           Drop(Call("ini_key_delete", {Str("s"), Str("k")})) +
           Show(Call("ini_key_exists", {Str("s"), Str("k")})) +
           Drop(Call("ini_key_delete", {Str("s"), Str("never")})) +
           Drop(Call("ini_section_delete", {Str("s")})) +
           Show(Call("ini_section_exists", {Str("s")})) +
           Show(Call("ini_key_exists", {Str("s"), Str("n")})),
       "1\n1\n0\n0\n0\n"},
      {"ini_close returns the text: new sections and keys first, values quoted",
       OpenText("[a]\\nx=1\\n[b]\\ny=2\\n") + WriteS("a", "z", "3") + WriteS("c", "w", "4") + Close(),
       "[c]\r\nw=\"4\"\r\n[b]\r\ny=\"2\"\r\n[a]\r\nz=\"3\"\r\nx=\"1\"\r\n\n"},
      {"ini_open with an empty name keeps the current file",
       OpenText("[q]\\nz=1\\n") + Open("") + ReadS("q", "z", Str("none")) + Close(),
       "1\n[q]\r\nz=\"1\"\r\n\n"},
      {"the SYSTEM_COMMAND section is never stored",
       OpenText("") + WriteS("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW") +
           WriteS("SYSTEM_COMMAND", "other", "x") +
           Show(Call("ini_section_exists", {Str("SYSTEM_COMMAND")})) + Close(),
       "0\n\n"},
  });
}

TEST(IniBuiltinsE2E, FilesAreWrittenOnlyByAFlush) {
  test::GameHarness h;
  const std::string save = h.SaveDirectory("test_game");
  const std::string untidy = "[a]\nx=1\n";  // not the written form, so a rewrite shows
  WriteFile(save + "/same.ini", untidy);
  // This one goes to the game's own folder, not the save folder, so the write-back has to create a
  // second copy and leave this one alone.
  WriteFile(h.dir() + "/shipped.ini", "[g]\nlevel=4\n");
  // The flushed.ini case must stay last: another open after it would flush the pending "after" key
  // and spoil the check of a file left open at the end.
  const test::GameRunResult r = RunCases(h, {
      {"opening the same file twice without changes writes nothing",
       Open("same.ini") + ReadS("a", "x", Str("")) + Open("same.ini") + Close(), "1\n[a]\r\nx=\"1\"\r\n\n"},
      {"a shipped file is read from the game folder, written to the save folder",
       Open("shipped.ini") + ReadR("g", "level", Real("0")) + WriteR("g", "level", "5") + Close(),
       "4\n[g]\r\nlevel=\"5.000000\"\r\n\n"},
      {"a text is never written, even when changed",
       OpenText("[t]\\nk=1\\n") + WriteS("t", "k", "2") + Close(), "[t]\r\nk=\"2\"\r\n\n"},
      {"a replacing open flushes the previous file",
       Open("sub/replaced.ini") + WriteS("r", "k", "v") + OpenText("") + Close(), "\n"},
      {"the flush write stores every change so far and the file stays open",
       Open("flushed.ini") + WriteS("f", "before", "1") +
           WriteS("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW") + WriteS("f", "after", "2") +
           ReadS("f", "before", Str("")),
       "1\n"},
  });
  EXPECT_EQ(r.savedFiles.at("same.ini"), untidy);
  EXPECT_EQ(r.savedFiles.at("shipped.ini"), "[g]\r\nlevel=\"5.000000\"\r\n");
  // Nothing in the test creates the sub folder, so the flush has to make it.
  EXPECT_EQ(r.savedFiles.at("sub/replaced.ini"), "[r]\r\nk=\"v\"\r\n");
  // Left open at the end: the change after the flush never reached the disk.
  EXPECT_EQ(r.savedFiles.at("flushed.ini"), "[f]\r\nbefore=\"1\"\r\n");
  // Together with the four names looked up above, the count shows that nothing else was saved,
  // neither the opened texts nor a leftover temporary.
  EXPECT_EQ(r.savedFiles.size(), 4u);
  std::ifstream shipped(h.dir() + "/shipped.ini", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(shipped), {}), "[g]\nlevel=4\n");
}

TEST(IniBuiltinsE2E, FailedWriteBackIsReportedAndTriedAgain) {
  test::GameHarness h;
  const std::string save = h.SaveDirectory("test_game");
  // A folder where the file should go: the rename over it fails.
  std::filesystem::create_directories(save + "/blocked.ini/inside");
  // A failed flush leaves the change pending, so ini_close tries again and still returns the full
  // text. That gives two attempts and two console lines from one case.
  const test::GameRunResult r = RunCases(h, {
      {"the flush write and ini_close both report the failure, keep the text",
       Open("blocked.ini") + WriteS("b", "k", "v") +
           WriteS("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW") + Close(),
       "[b]\r\nk=\"v\"\r\n\n"},
  });
  // Both failed flushes say so on the console.
  const std::string line = "INI: Failed to write file 'blocked.ini'\n";
  const size_t at = r.out.find(line);
  // Fatal on purpose: the next search starts at an offset from this position, which would be
  // meaningless if nothing was found.
  ASSERT_NE(at, std::string::npos) << Describe(r) << r.out;
  // Searching from the end of the first match keeps one message from counting as both.
  EXPECT_NE(r.out.find(line, at + line.size()), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::is_directory(save + "/blocked.ini/inside"));
  for (const auto& [path, bytes] : r.savedFiles) {
    EXPECT_EQ(path.find("blocked.ini"), std::string::npos) << path;  // no temporary left behind
  }
}

TEST(IniBuiltinsE2E, HostileFilesReadWithoutHarm) {
  test::GameHarness h;
  const std::string save = h.SaveDirectory("test_game");
  WriteFile(save + "/nosections.ini", "x=1\ny=2\n");
  // 1 << 20 is 1048576, the length the game must report. The z key after it shows that reading
  // carries on properly past the long line.
  WriteFile(save + "/huge.ini", "[s]\nk=" + std::string(1 << 20, 'a') + "\nz=2\n");
  const char kBinary[] = "[s]\n\x01\x02\xff\xfe=\x80\x81\nk=v\n\x00\x00\n[t]\nu=1\n";
  // The length is passed explicitly because building from a plain pointer would stop at the first
  // NUL and lose section [t]. The minus 1 leaves out the literal's own terminator.
  WriteFile(save + "/binary.ini", std::string(kBinary, sizeof kBinary - 1));
  WriteFile(save + "/bom.ini", "\xEF\xBB\xBF[b]\r\nk=1\r\n");
  WriteFile(save + "/open.ini", "[a]\nk=1\n[unterminated\nj=2\n");
  // If the search for = ran past the end of the junk line, it would swallow x into a wrong key and
  // the read would give "lost".
  WriteFile(save + "/nokey.ini", "[s]\njunk\nx=1\n");
  RunCases(h, {
      {"keys before any section belong to none",
       Open("nosections.ini") + ReadS("", "x", Str("none")) +
           Show(Call("ini_section_exists", {Str("")})) + Close(),
       "none\n0\n\n"},
      {"a line of a megabyte",
       Open("huge.ini") + Show(Call("string_length", {Call("ini_read_string", {Str("s"), Str("k"), Str("")})})) +
           ReadS("s", "z", Str("")) + Drop(Call("ini_close")),
       "1048576\n2\n"},
      {"binary bytes and NULs",
       Open("binary.ini") + ReadS("s", "k", Str("")) + ReadS("t", "u", Str("")) +
           Drop(Call("ini_close")),
       "v\n1\n"},
      {"a byte-order mark is skipped",
       Open("bom.ini") + Show(Call("ini_section_exists", {Str("b")})) + ReadS("b", "k", Str("")) +
           Drop(Call("ini_close")),
       "1\n1\n"},
      {"a section name without its bracket ends the reading",
       Open("open.ini") + ReadS("a", "k", Str("")) +
           Show(Call("ini_section_exists", {Str("unterminated")})) + Drop(Call("ini_close")),
       "1\n0\n"},
      {"a line without = does not take the next line's key",
       Open("nokey.ini") + ReadS("s", "x", Str("lost")) + Drop(Call("ini_close")), "1\n"},
  });
}

}  // namespace

}  // namespace ini_builtins_test
