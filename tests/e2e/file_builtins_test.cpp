// The file built-ins end to end: games that write and read text and binary files, search,
// copy and delete files and folders, load CSV grids and unzip archives, run by the real runner
// with a temporary game folder (the shipped files) and save area. Files are judged by their
// bytes on disk after the run; strings with line ends are logged through json_stringify.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/game_harness.h"
#include "support/temp_dir.h"

namespace file_builtins_test {

namespace {

using namespace e2e;

// Files placed before the run: in the game's folder (shipped) and in its save area.
struct Files {
  // The keys are paths relative to the folder, with '/' between the parts, and the values are the
  // exact bytes. The same key in both maps sets up a file that exists in both places.
  std::map<std::string, std::string> shipped;
  std::map<std::string, std::string> saved;
};

// Holds paths, not the folders themselves, so look at them while the harness given to RunWithFiles
// is still in scope.
struct FileRun {
  test::GameRunResult result;
  std::string gameDir;
  std::string saveDir;
};

// Makes the parent folders first, so a name such as "f/sub/inner.txt" needs no preparation.
// Folders that are already there are left as they are.
void Put(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  test::WriteFile(path, bytes);
}

// Is true for folders as well as files, and the folder checks below rely on that.
bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Runs the create-event 'code' (which ends the game) in a game whose folder and save area hold
// 'files'; the harness is the caller's, so the folders can be looked at afterwards.
FileRun RunWithFiles(test::GameHarness& h, const std::string& code, const Files& files,
                     const test::GameRunOptions& options = {}) {
  // The save area goes by the game's name. FileNamePiecesAndEnvironment asks for the same name to
  // build its expected paths, so change both together.
  const std::string save = h.SaveDirectory("test_game");
  for (const auto& [name, bytes] : files.shipped) Put(h.dir() + "/" + name, bytes);
  for (const auto& [name, bytes] : files.saved) Put(save + "/" + name, bytes);
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  test::ObjectDef object;
  object.name = "obj_probe";
  // A negative index means the code could not be added; the writer's error then says why.
  const int32_t create = w.AddCode("gml_Object_obj_probe_Create_0", Resolve(code));
  EXPECT_GE(create, 0) << w.error();
  // The create event is the object's one event, so the whole test script runs there, once, as the
  // room starts.
  object.events.push_back({kCreate, 0, create});
  const int32_t objectIndex = w.AddObject(object);
  test::RoomDef room;
  room.name = "rm_main";
  // The instance is listed in the room and again, by the same id, in the layer below; the two have
  // to agree.
  room.instances.push_back({.x = 10, .y = 20, .object = objectIndex, .id = kProbeId});
  test::RoomLayerDef layer;
  layer.name = "Instances";
  layer.instanceIds = {kProbeId};
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  // A failed write is recorded but does not stop here, since ASSERT cannot be used in a function
  // that returns a value. The run that follows then fails too.
  EXPECT_TRUE(h.Write(w)) << w.error();
  return {h.Run(options), h.dir(), save};
}

// Runs the cases and compares what they log; the run is handed back for checks on disk.
FileRun ExpectFileCases(test::GameHarness& h, const std::vector<Case>& cases, const Files& files,
                        const test::GameRunOptions& options = {}) {
  // There is no setup code: the cases run one after another in a single game, so variables,
  // handles and files left by one case are still there for the next.
  const auto [code, expected] = ScriptOfCases("", cases);
  FileRun run = RunWithFiles(h, code, files, options);
  EXPECT_FALSE(run.result.timedOut) << Describe(run.result);
  EXPECT_EQ(run.result.exitCode, 0) << Describe(run.result);
  EXPECT_EQ(Logged(run.result), expected) << Describe(run.result);
  return run;
}

// The short helpers from here on return instruction text. Nothing happens until the joined text
// runs inside the game, so their order in an expression is the order of execution.
std::string S(const std::string& text) { return Str(text); }
// 17 significant digits are enough to give back any double exactly, and 32 characters hold the
// longest such text. Whole numbers come out plain: 1e12 becomes 1000000000000.
std::string N(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return Real(text);
}
std::string V(const std::string& name) { return Var(name); }
std::string Set(const std::string& name, const std::string& expr) { return Store(name, expr); }
// For calls made for their effect: the result is dropped, so a long chain of them leaves the stack
// as it was.
std::string Do(const std::string& function, const std::vector<std::string>& args = {}) {
  return Drop(Call(function, args));
}
// For calls whose result is under test: it is logged on a line of its own, and an empty string
// therefore gives an empty line.
std::string Out(const std::string& function, const std::vector<std::string>& args = {}) {
  return Show(Call(function, args));
}
// A string logged with its line ends visible.
std::string J(const std::string& expr) { return Show(Call("json_stringify", {expr})); }

// Everything the runner printed: its console lines may go to the log or to standard output.
std::string Printed(const test::GameRunResult& r) { return r.log + r.out + r.err; }

// The marker keeps a file that was not written apart from an empty one, which matters where the
// expected bytes are "".
std::string ReadBytes(const std::string& path) {
  return Exists(path) ? test::ReadFile(path) : std::string("<missing>");
}

TEST(FileBuiltinsE2E, TextFilesAreWrittenWithCrLfLineEnds) {
  test::GameHarness h;
  // "\\n" reaches the instruction text as a backslash and an n, and the game's string then holds a
  // line feed. In lf.txt the two lone line feeds gain a CR, while the CR LF before z stays a
  // single pair. Each real is followed by one space, giving "0.5 -3 ".
  struct Row {
    const char* file;
    std::string writes;  // statements on handle 'f'
    std::string bytes;   // the file afterwards
  } rows[] = {
      {"ab.txt",
       Do("file_text_write_string", {V("f"), S("a")}) + Do("file_text_writeln", {V("f")}) +
           Do("file_text_write_string", {V("f"), S("b")}),
       "a\r\nb"},
      {"lf.txt", Do("file_text_write_string", {V("f"), S("\\nx\\ny\\r\\nz")}), "\r\nx\r\ny\r\nz"},
      {"real.txt",
       Do("file_text_write_real", {V("f"), N(0.5)}) + Do("file_text_write_real", {V("f"), N(-3)}),
       "0.5 -3 "},
      {"empty.txt", "", ""},
      {"dir/deep/nested.txt", Do("file_text_write_string", {V("f"), S("n")}), "n"},
  };
  // Each case closes its file, so the next open gets the number 1 again and the same "1\n" is
  // expected from each row.
  std::vector<Case> cases;
  for (const Row& r : rows) {
    cases.push_back({r.file,
                     Set("f", Call("file_text_open_write", {S(r.file)})) + Show(V("f")) + r.writes +
                         Do("file_text_close", {V("f")}),
                     "1\n"});
  }
  const FileRun run = ExpectFileCases(h, cases, {});
  // The bytes are compared after the runner has exited, so this checks what reached the disk and
  // not what the game could read back.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    EXPECT_EQ(ReadBytes(run.saveDir + "/" + r.file), r.bytes);
  }
}

TEST(FileBuiltinsE2E, TextFilesReadLinesStringsRealsAndEnds) {
  test::GameHarness h;
  Files files;
  files.shipped["lines.txt"] = "x\r\ny\r\n";
  files.shipped["bom.txt"] = "\xEF\xBB\xBFhello\n";
  // The hex escape ends at 'h', which is no hex digit, so the file starts with the three bytes of
  // the UTF-8 mark followed by "hello".
  files.shipped["reals.txt"] = "  3.25 -7\r\n1e3 junk";
  files.shipped["both.txt"] = "shipped";
  files.saved["both.txt"] = "saved";
  files.shipped["nolf.txt"] = "last";
  // Opens into variable 'f', which each case closes before the next one reuses it.
  const auto open = [](const char* name) { return Set("f", Call("file_text_open_read", {S(name)})); };
  const std::string f = V("f");
  const std::string close = Do("file_text_close", {f});
  // In the read_string case, the second read gives "" because the position still stands before the
  // line end; only readln moves past it, after which "y" follows. In reals.txt the fourth read
  // meets "junk" and gives 0 without an error.
  const FileRun run = ExpectFileCases(
      h,
      {
          {"readln keeps each line's CR LF and gives an empty string at the end",
           open("lines.txt") + J(Call("file_text_readln", {f})) + J(Call("file_text_readln", {f})) +
               Out("file_text_eof", {f}) + J(Call("file_text_readln", {f})) + close,
           "\"x\\r\\n\"\n\"y\\r\\n\"\n1\n\"\"\n"},
          {"read_string stops before the line end, eoln sees it",
           open("lines.txt") + J(Call("file_text_read_string", {f})) + Out("file_text_eoln", {f}) +
               J(Call("file_text_read_string", {f})) + Drop(Call("file_text_readln", {f})) +
               J(Call("file_text_read_string", {f})) + close,
           "\"x\"\n1\n\"\"\n\"y\"\n"},
          {"a byte-order mark is skipped",
           open("bom.txt") + J(Call("file_text_readln", {f})) + close, "\"hello\\n\"\n"},
          {"reals skip white space, line ends included",
           open("reals.txt") + Out("file_text_read_real", {f}) + Out("file_text_read_real", {f}) +
               Out("file_text_read_real", {f}) + Out("file_text_read_real", {f}) + close,
           "3.25\n-7\n1000\n0\n"},
          {"the save area shadows the shipped file",
           open("both.txt") + J(Call("file_text_readln", {f})) + close, "\"saved\"\n"},
          {"a last line without its end",
           open("nolf.txt") + J(Call("file_text_readln", {f})) + Out("file_text_eof", {f}) + close,
           "\"last\"\n1\n"},
          {"from a string",
           Set("f", Call("file_text_open_from_string", {S("p\\nq")})) +
               J(Call("file_text_readln", {f})) + J(Call("file_text_readln", {f})) +
               Out("file_text_eof", {f}) + close,
           "\"p\\n\"\n\"q\"\n1\n"},
          {"a missing file gives -1",
           Out("file_text_open_read", {S("nothere.txt")}) +
               Out("file_text_open_from_string", {N(5)}),
           "-1\n-1\n"},
      },
      files);
  // Reading must leave both copies as they were, whichever of them was opened.
  EXPECT_EQ(ReadBytes(run.gameDir + "/both.txt"), "shipped");
  EXPECT_EQ(ReadBytes(run.saveDir + "/both.txt"), "saved");
  const std::string printed = Printed(run.result);
  // Both failed opens give the script -1, so only the printed text tells a missing file from an
  // argument that is not a string.
  EXPECT_NE(printed.find("ERROR!!! :: Failed to open file: nothere.txt\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("ERROR!!! :: wrong type for filename\n"), std::string::npos) << printed;
}

// An append to a shipped file starts from its text but goes to the save area: "one" plus "two"
// becomes "onetwo" there, and the game's folder keeps "one".
TEST(FileBuiltinsE2E, AppendContinuesTheSavedOrShippedTextAndLeavesTheShippedFile) {
  test::GameHarness h;
  Files files;
  files.shipped["ship.txt"] = "one";
  files.saved["log.txt"] = "first\r\n";
  const std::string f = V("f");
  const FileRun run = ExpectFileCases(
      h,
      {
          {"shipped", Set("f", Call("file_text_open_append", {S("ship.txt")})) +
                          Do("file_text_write_string", {f, S("two")}) + Do("file_text_close", {f}),
           ""},
          {"saved", Set("f", Call("file_text_open_append", {S("log.txt")})) +
                        Do("file_text_write_string", {f, S("second\\n")}) + Do("file_text_close", {f}),
           ""},
      },
      files);
  EXPECT_EQ(ReadBytes(run.saveDir + "/ship.txt"), "onetwo");
  EXPECT_EQ(ReadBytes(run.gameDir + "/ship.txt"), "one");
  // The text that was already there keeps its single CR LF, and the line feed added by the script
  // is written as CR LF.
  EXPECT_EQ(ReadBytes(run.saveDir + "/log.txt"), "first\r\nsecond\r\n");
}

TEST(FileBuiltinsE2E, BinaryFilesSeekSizeUpdateAndRewrite) {
  test::GameHarness h;
  Files files;
  // The length is passed explicitly so that these strings are taken as bytes. The expected bytes
  // of new.bin contain zeros, where a plain literal would end.
  files.saved["old.bin"] = std::string("\x10\x20\x30\x40", 4);
  files.shipped["ship.bin"] = std::string("\xAA\xBB", 2);
  files.shipped["ship2.bin"] = "shipped";
  const std::string b = V("b");
  // Both helpers work on whatever handle variable 'b' holds when the code runs, so the same text
  // serves each file in turn.
  const auto put = [&](int byte) { return Do("file_bin_write_byte", {b, N(byte)}); };
  const auto get = [&] { return Out("file_bin_read_byte", {b}); };
  const std::string close = Do("file_bin_close", {b});
  // Mode 0 opens for reading, 1 for writing and 2 for both. In the first case 259 is stored as its
  // low byte, 3; going back to position 1 and writing 9 leaves position 2 and size 3; writing 7 at
  // position 5 makes the size 6. In the update case position 2 holds 0x30, read as 48, and 0x99
  // then replaces the fourth byte.
  const FileRun run = ExpectFileCases(
      h,
      {
          {"write, seek back, overwrite, seek past the end",
           Set("b", Call("file_bin_open", {S("new.bin"), N(1)})) + put(1) + put(2) + put(259) +
               Do("file_bin_seek", {b, N(1)}) + put(9) + Out("file_bin_position", {b}) +
               Out("file_bin_size", {b}) + Do("file_bin_seek", {b, N(5)}) + put(7) +
               Out("file_bin_size", {b}) + close,
           "2\n3\n6\n"},
          {"read back, then past the end",
           Set("b", Call("file_bin_open", {S("new.bin"), N(0)})) + get() + get() + get() +
               Out("file_bin_size", {b}) + put(5) + Do("file_bin_seek", {b, N(6)}) +
               Caught(get()) + close,
           "1\n9\n3\n6\nError reading byte.\n"},
          {"update keeps what is not written",
           Set("b", Call("file_bin_open", {S("old.bin"), N(2)})) + Do("file_bin_seek", {b, N(2)}) +
               get() + put(0x99) + Out("file_bin_size", {b}) + close,
           "48\n4\n"},
          {"update of a shipped file writes the save area",
           Set("b", Call("file_bin_open", {S("ship.bin"), N(2)})) + get() + put(0xCC) + close, "170\n"},
          {"rewrite empties the file",
           Set("b", Call("file_bin_open", {S("old.bin"), N(2)})) + Do("file_bin_rewrite", {b}) +
               Out("file_bin_size", {b}) + put(0x55) + close,
           "0\n"},
          {"rewrite of a shipped file opened for reading writes the save area",
           Set("b", Call("file_bin_open", {S("ship2.bin"), N(0)})) + Do("file_bin_rewrite", {b}) +
               put(0x42) + close,
           ""},
          {"a missing file does not open for reading, and opens for writing",
           Out("file_bin_open", {S("missing.bin"), N(0)}) +
               Set("b", Call("file_bin_open", {S("made/here.bin"), N(1)})) + close,
           "-1\n"},
      },
      files);
  // Bytes 3 and 4 were skipped by the seek and read as zero. The 5 written through the handle
  // opened for reading left no trace.
  EXPECT_EQ(ReadBytes(run.saveDir + "/new.bin"), std::string("\x01\x09\x03\x00\x00\x07", 6));
  // The update case had left 10 20 30 99 here, but the later rewrite case emptied the file and
  // wrote one byte.
  EXPECT_EQ(ReadBytes(run.saveDir + "/old.bin"), "\x55");
  // The save area gets a full copy, not just the changed byte: AA comes from the shipped file and
  // CC from the write.
  EXPECT_EQ(ReadBytes(run.saveDir + "/ship.bin"), std::string("\xAA\xCC", 2));
  EXPECT_EQ(ReadBytes(run.gameDir + "/ship.bin"), std::string("\xAA\xBB", 2));
  EXPECT_EQ(ReadBytes(run.saveDir + "/made/here.bin"), "");
  EXPECT_EQ(ReadBytes(run.gameDir + "/ship2.bin"), "shipped");
  // 0x42 is 'B'. Rewriting turned a handle opened for reading into one that can write, and the
  // seven shipped bytes were not carried over.
  EXPECT_EQ(ReadBytes(run.saveDir + "/ship2.bin"), "B");
  EXPECT_NE(Printed(run.result).find("Error opening binary file missing.bin\n"), std::string::npos);
}

// Handles used after close, of the other kind, never opened or out of range: the message, then
// the game goes on.
TEST(FileBuiltinsE2E, BadHandlesGetTheirMessagesAndNeverCrash) {
  test::GameHarness h;
  Files files;
  files.shipped["r.txt"] = "r";
  const std::string t = V("t");
  std::string fill;  // 31 open text files, then the 32nd
  // The handles are dropped because their numbers are known: with no text file open, they are
  // handed out from 1 upwards.
  for (int i = 0; i < 31; ++i) fill += Drop(Call("file_text_open_from_string", {S("x")}));
  std::string empty;
  // Closes those same numbers, 1 to 31. This works only if the earlier cases have left no text
  // file open.
  for (int i = 1; i <= 31; ++i) empty += Do("file_text_close", {N(i)});
  // In the last case 31 files are open, so the next open raises the error and Show logs nothing.
  // Once they are closed, a new file gets number 1, which shows that numbers are reused.
  ExpectFileCases(
      h,
      {
          {"text handle after close",
           Set("t", Call("file_text_open_read", {S("r.txt")})) + Do("file_text_close", {t}) +
               Caught(Drop(Call("file_text_readln", {t}))) +
               Caught(Drop(Call("file_text_eof", {t}))) + Caught(Do("file_text_close", {t})),
           "File is not opened for reading.\nFile is not opened for reading.\nno error\n"},
          {"reading a writer, writing a reader",
           Set("t", Call("file_text_open_write", {S("w.txt")})) +
               Caught(Drop(Call("file_text_read_string", {t}))) + Do("file_text_close", {t}) +
               Set("t", Call("file_text_open_read", {S("r.txt")})) +
               Caught(Do("file_text_write_string", {t, S("x")})) + Caught(Do("file_text_writeln", {t})) +
               Do("file_text_close", {t}),
           "File is not opened for reading.\nFile not opened for writing.\nFile not opened for writing.\n"},
          {"a text handle is no binary handle",
           Set("t", Call("file_text_open_read", {S("r.txt")})) +
               Caught(Drop(Call("file_bin_read_byte", {t}))) + Caught(Do("file_bin_close", {t})) +
               Do("file_text_close", {t}),
           "File is not opened.\nTrying to close unopened file.\n"},
          {"never opened and out of range",
           Caught(Drop(Call("file_bin_size", {N(5)}))) + Caught(Do("file_bin_seek", {N(-1), N(0)})) +
               Caught(Do("file_bin_rewrite", {N(3)})) + Caught(Do("file_bin_close", {N(99)})) +
               Caught(Do("file_text_close", {N(0)})) + Caught(Do("file_text_close", {N(1e12)})) +
               Caught(Drop(Call("file_text_readln", {N(32)}))),
           "File is not opened.\nFile is not opened.\nTrying to rewrite unopened file.\n"
           "Trying to close unopened file.\nTrying to close text file that has not been opened.\n"
           "Trying to close text file that has not been opened.\nFile is not opened for reading.\n"},
          {"the 32nd open file",
           fill + Caught(Show(Call("file_text_open_from_string", {S("y")}))) + empty +
               Out("file_text_open_from_string", {S("z")}) + Do("file_text_close", {N(1)}),
           "Cannot open another file (maximum exceeded).\n1\n"},
      },
      files);
}

TEST(FileBuiltinsE2E, FilesAndFoldersAreMadeFoundCopiedAndDeleted) {
  test::GameHarness h;
  Files files;
  files.shipped["ship.txt"] = "s";
  files.shipped["a.txt"] = "shipped a";
  files.shipped["c.txt"] = "c";
  // a.txt and f/a.txt exist in both places with different bytes, so a rename or a listing shows
  // which copy was used and whether a name is listed twice.
  files.saved["a.txt"] = "a";
  files.saved["b.txt"] = "b";
  files.saved["f/b.txt"] = "b";
  files.saved["f/a.txt"] = "a";
  files.saved["f/.hidden.txt"] = "h";
  files.saved["f/sub/inner.txt"] = "i";
  files.saved["f/sa.dat"] = "d";
  files.shipped["f/a.txt"] = "shipped a";
  files.shipped["f/c.txt"] = "c";
  files.shipped["f/s.txt"] = "s";
  files.saved["sub/inner.txt"] = "i";
  files.saved["gone/x/y.txt"] = "y";
  // This makes "blocked" a folder, so that a file of that name cannot be written later on.
  files.saved["blocked/keep.txt"] = "k";
  // Asks for one first and four next results, so each search logs exactly five lines; after the
  // last match the rest are empty. In the filter, 16 lets folders in and 2 asks for hidden files.
  const auto find = [](const char* mask, int filter) {
    return Show(Call("file_find_first", {S(mask), N(filter)})) + Out("file_find_next") +
           Out("file_find_next") + Out("file_find_next") + Out("file_find_next") + Do("file_find_close");
  };
  const FileRun run = ExpectFileCases(
      h,
      {
          {"exists in either place",
           Out("file_exists", {S("ship.txt")}) + Out("file_exists", {S("b.txt")}) +
               Out("file_exists", {S("nope.txt")}) + Out("file_exists", {S("sub")}),
           "1\n1\n0\n0\n"},
          {"only the save area is deleted",
           Out("file_delete", {S("ship.txt")}) + Out("file_delete", {S("b.txt")}) +
               Out("file_exists", {S("b.txt")}) + Out("file_exists", {S("ship.txt")}),
           "0\n1\n0\n1\n"},
          {"rename within the save area only",
           Out("file_rename", {S("a.txt"), S("renamed.txt")}) +
               Out("file_rename", {S("ship.txt"), S("stolen.txt")}),
           "1\n0\n"},
          {"copy from either place", Out("file_copy", {S("ship.txt"), S("copies/ship.txt")}) +
                                         Out("file_copy", {S("nope.txt"), S("x.txt")}),
           "0\n-1\n"},
          {"folders",
           Out("directory_create", {S("new/deep/er")}) + Out("directory_exists", {S("new/deep")}) +
               Out("directory_exists", {S("sub")}) + Out("directory_exists", {S("a.txt")}) +
               Do("directory_destroy", {S("gone")}) + Out("directory_exists", {S("gone")}) +
               Out("file_exists", {S("gone/x/y.txt")}),
           "1\n1\n1\n0\n0\n0\n"},
          // Save area first (sorted), then the game's files not already listed.
          {"find all text files", find("f/*.txt", 0), ".hidden.txt\na.txt\nb.txt\nc.txt\ns.txt\n"},
          {"find folders too", find("f/s*", 16), "sa.dat\nsub\ns.txt\n\n\n"},
          {"files only without the folder bit", find("f/s*", 0), "sa.dat\ns.txt\n\n\n\n"},
          {"find hidden only", find("f/*", 2), ".hidden.txt\n\n\n\n\n"},
          {"every name", find("f/sub/*.*", 0), "inner.txt\n\n\n\n\n"},
          {"nothing found, and next after close",
           find("f/*.none", 0) + Out("file_find_next"), "\n\n\n\n\n\n"},
          {"names that climb out of the sandbox find nothing",
           Out("file_text_open_read", {S("../../../../../../../../etc/hostname")}) +
               Out("file_copy", {S("../../../../../../../../etc/hostname"), S("stolen.txt")}),
           "-1\n-1\n"},
          {"a write that fails at close is reported and the game goes on",
           Set("t", Call("file_text_open_write", {S("blocked")})) +
               Do("file_text_write_string", {V("t"), S("x")}) + Do("file_text_close", {V("t")}) +
               Out("directory_exists", {S("blocked")}),
           "1\n"},
          {"attributes",
           Out("file_attributes", {S("sub"), N(16)}) + Out("file_attributes", {S("c.txt"), N(16)}) +
               Out("file_attributes", {S("f/.hidden.txt"), N(2)}) +
               Out("file_attributes", {S("nope"), N(255)}),
           "16\n0\n2\n0\n"},
      },
      files);
  // The saved copy was the one renamed; the shipped a.txt holds other bytes.
  EXPECT_EQ(ReadBytes(run.saveDir + "/renamed.txt"), "a");
  EXPECT_EQ(ReadBytes(run.saveDir + "/copies/ship.txt"), "s");
  EXPECT_EQ(ReadBytes(run.gameDir + "/ship.txt"), "s");
  EXPECT_TRUE(Exists(run.saveDir + "/new/deep/er"));
  EXPECT_FALSE(Exists(run.saveDir + "/gone"));
  EXPECT_NE(Printed(run.result).find("Unable to open source file nope.txt\n"), std::string::npos);
  // Opening and writing gave the script no error: the text is held back until the close, and the
  // failure shows up there as a printed line.
  EXPECT_NE(Printed(run.result).find("File: failed to write '" + run.saveDir + "/blocked'\n"), std::string::npos)
      << Printed(run.result);
  // The failed write must not have replaced the folder or touched what is in it.
  EXPECT_EQ(ReadBytes(run.saveDir + "/blocked/keep.txt"), "k");
  // Both the rename of a shipped file and the copy from outside the sandbox aimed at this name,
  // and neither may have made it.
  EXPECT_FALSE(Exists(run.saveDir + "/stolen.txt"));
}

TEST(FileBuiltinsE2E, FileNamePiecesAndEnvironment) {
  test::GameHarness h;
  test::GameRunOptions options;
  // Set for the runner's process; the case also asks for a name that is not set, which must read
  // as an empty string.
  options.environment = {{"KR_FILE_TEST", "value 1"}};
  Files files;
  files.shipped["here.txt"] = "h";
  files.saved["mine.txt"] = "m";
  // Needed before the run because the expected log contains the path itself. RunWithFiles asks the
  // harness for the same name again and must get the same folder.
  const std::string save = h.SaveDirectory("test_game");
  // A new extension replaces the text from the last dot on and is taken as given: "a.txt" with
  // "png" becomes "apng". A name without a dot gets one, so "a" becomes "a.png". filename_ext
  // looks for the last dot in the whole path, which is why "d.x/file" gives ".x/file".
  // filename_path keeps the final slash and filename_dir drops it.
  ExpectFileCases(
      h,
      {
          {"change_ext", Out("filename_change_ext", {S("a.txt"), S(".png")}) +
                             Out("filename_change_ext", {S("a.txt"), S("png")}) +
                             Out("filename_change_ext", {S("a"), S("png")}),
           "a.png\napng\na.png\n"},
          {"name, ext, dir, path",
           Out("filename_name", {S("d.x/file")}) + Out("filename_ext", {S("d.x/file")}) +
               Out("filename_dir", {S("one/two/f.txt")}) + Out("filename_path", {S("one/two/f.txt")}),
           "file\n.x/file\none/two\none/two/\n"},
          {"environment", Out("environment_get_variable", {S("KR_FILE_TEST")}) +
                              J(Call("environment_get_variable", {S("KR_FILE_TEST_UNSET")})),
           "value 1\n\"\"\n"},
          // A bare name takes the folder of the file it finds, the save area first.
          {"folders of bare names",
           Out("filename_path", {S("mine.txt")}) + Out("filename_dir", {S("mine.txt")}) +
               Out("filename_dir", {S("here.txt")}) +
               J(Call("filename_path", {S("nowhere.txt")})) + Caught(Drop(Call("filename_dir", {N(1)}))),
           save + "/\n" + save + "\n" + h.dir() + "\n\"\"\nnull string passed to filename_dir\n"},
      },
      files, options);
}

TEST(FileBuiltinsE2E, LoadCsvMakesGridsOfQuotedFields) {
  test::GameHarness h;
  // The first line sets the width: with "a,b" first, the short row "c" is filled up with 0, the f
  // of "d,e,f" is dropped and the empty line makes no row. An empty field is an empty string, not
  // 0, so "z," logs as "z" and a space.
  struct Row {
    const char* what;
    std::string text;
    std::string expected;  // width, height, then every cell row by row
  } rows[] = {
      {"rows, an empty line, a short and a long row", "a,b\nc\n\nd,e,f\n", "2 3\na b\nc 0\nd e\n"},
      {"doubled quotes and commas inside quotes", "\"x\"\"y\",\"p,q\"\r\nz,\r\n", "2 2\nx\"y p,q\nz \n"},
      {"CR LF and CR line ends, empty fields", "a,,b\r\n,,\rc", "3 3\na  b\n  \nc 0 0\n"},
      {"an unbalanced quote runs to the line's end", "\"abc,def\nx\"y,z\n", "1 2\nabc,def\nxy\n"},
      {"a zero byte ends the text", std::string("k,l\nm\0n,o\n", 10), "2 2\nk l\nm 0\n"},
  };
  Files files;
  std::vector<Case> cases;
  int i = 0;
  for (const Row& r : rows) {
    const std::string name = "t" + std::to_string(i++) + ".csv";
    // The text is shipped under a generated name, t0.csv and so on, so the rows cannot overwrite
    // each other.
    files.shipped[name] = r.text;
    // Logs "w h", then each row's cells joined by spaces.
    std::string code = Set("g", Call("load_csv", {S(name)})) + Set("w", Call("ds_grid_width", {V("g")})) +
                       Set("hh", Call("ds_grid_height", {V("g")})) +
                       Show(Call("string", {V("w")}) + Str(" ") + "add.v.v\n" +
                            Call("string", {V("hh")}) + "add.v.v\n");
    std::string expectedLog;
    // Reads the size from the first and third characters of the expected text, so a row's grid can
    // be at most 9 by 9.
    const int width = r.expected[0] - '0', height = r.expected[2] - '0';
    for (int y = 0; y < height; ++y) {
      // The first cell stands outside the loop so that the line does not begin with a space. Each
      // cell goes through string() first, because the cells may be numbers as well as texts.
      std::string line = Call("string", {Call("ds_grid_get", {V("g"), N(0), N(y)})});
      for (int x = 1; x < width; ++x) {
        line += Str(" ") + "add.v.v\n" + Call("string", {Call("ds_grid_get", {V("g"), N(x), N(y)})}) +
                "add.v.v\n";
      }
      code += Show(line);
    }
    // Frees the grid before 'g' is given the next one.
    code += Do("ds_grid_destroy", {V("g")});
    cases.push_back({r.what, code, r.expected});
  }
  files.shipped["empty.csv"] = "";
  // A zero byte ends the text, so this file counts as empty although it is five bytes long. The
  // length has to be passed, or the string itself would be empty.
  files.shipped["nul.csv"] = std::string("\0a,b\n", 5);
  files.shipped["shadow.csv"] = "shipped\n";
  files.saved["shadow.csv"] = "saved,first\n";
  cases.push_back({"files that give no grid",
                   Out("load_csv", {S("empty.csv")}) + Out("load_csv", {S("nul.csv")}) +
                       Out("load_csv", {S("missing.csv")}) + Caught(Show(Call("load_csv", {N(3)}))),
                   "-1\n-1\n-1\nload_csv - parameter should be a filename\n"});
  const std::string g = V("g");
  // Column 1 of row 0 is "first", which appears only in the saved copy. The arguments are the
  // column and then the row.
  cases.push_back({"the save area first",
                   Set("g", Call("load_csv", {S("shadow.csv")})) + Out("ds_grid_get", {g, N(1), N(0)}) +
                       Out("ds_grid_height", {g}),
                   "first\n1\n"});
  ExpectFileCases(h, cases, files);
}

TEST(FileBuiltinsE2E, ParametersAreTheCommandLineWords) {
  test::GameHarness h;
  test::GameRunOptions options;
  // The second word contains a space and must reach the game as one parameter, not two.
  options.extraArgs = {"-myflag", "word two"};
  // This is the call's instruction text, so each use asks for the count again while the game runs.
  const std::string count = Call("parameter_count");
  // Indexes are taken back from the count, so words placed before these two do not matter: count -
  // 2 is "-myflag" and count - 1 is "word two". The count itself and -1 lie outside the range and
  // give an empty string. Index 0 is the program's path, cut down to its name here.
  ExpectFileCases(
      h,
      {
          {"the last two words and outside the range",
           Out("parameter_string", {count + N(2) + "sub.v.v\n"}) +
               Out("parameter_string", {count + N(1) + "sub.v.v\n"}) +
               J(Call("parameter_string", {N(-1)})) + J(Call("parameter_string", {count})),
           "-myflag\nword two\n\"\"\n\"\"\n"},
          {"the first is the program", Out("filename_name", {Call("parameter_string", {N(0)})}),
           "kestrum-runner\n"},
      },
      {}, options);
}

// Archives made by Python's zipfile: one to extract, and one whose entries try to leave the
// destination (a parent folder, an absolute name, a symbolic link) beside one good entry.
TEST(FileBuiltinsE2E, UnzipsPythonArchivesAndRefusesEntriesLeavingTheFolder) {
  test::GameHarness h;
  // The script and its archives go into the game's folder, so zip_unzip finds them as shipped
  // files.
  const std::string script = h.dir() + "/make_zips.py";
  // In good.zip one file is deflated and the other stored, so both ways of reading an entry are
  // used. For the link, system 3 means Unix, and the upper 16 bits of external_attr then hold the
  // file mode, in which 0o120000 marks a symbolic link; the entry's text is the link's target.
  test::WriteFile(script,
                  "import sys, zipfile\n"
                  "d = sys.argv[1]\n"
                  "with zipfile.ZipFile(d + '/good.zip', 'w') as z:\n"
                  "    z.writestr('dir/', '')\n"
                  "    z.writestr('dir/a.txt', 'alpha ' * 200, compress_type=zipfile.ZIP_DEFLATED)\n"
                  "    z.writestr('b.txt', 'beta')\n"
                  "with zipfile.ZipFile(d + '/bad.zip', 'w') as z:\n"
                  "    z.writestr('ok.txt', 'ok')\n"
                  "    z.writestr('../escape.txt', 'x')\n"
                  "    z.writestr(zipfile.ZipInfo('/abs.txt'), 'x')\n"
                  "    link = zipfile.ZipInfo('link')\n"
                  "    link.create_system = 3\n"
                  "    link.external_attr = 0o120777 << 16\n"
                  "    z.writestr(link, '../../outside.txt')\n");
  // Without python3 on the path there are no archives to test, so the test stops here with its own
  // message.
  ASSERT_EQ(std::system(("python3 " + script + " " + h.dir()).c_str()), 0) << "python3 made no archives";
  // The result is the number of entries extracted: the folder entry counts, so good.zip gives 3.
  // Of the four entries in bad.zip only ok.txt counts, and the refused ones do not stop it. A
  // missing archive gives 0.
  const FileRun run = ExpectFileCases(
      h,
      {
          {"a folder entry and two files", Out("zip_unzip", {S("good.zip"), S("out")}), "3\n"},
          {"only the good entry", Out("zip_unzip", {S("bad.zip"), S("bad")}), "1\n"},
          {"an archive that is not there", Out("zip_unzip", {S("none.zip"), S("x")}), "0\n"},
      },
      {});
  // The same 1200 bytes the Python script compressed, so a wrong or cut-off decompression shows.
  std::string alpha;
  for (int i = 0; i < 200; ++i) alpha += "alpha ";
  EXPECT_EQ(ReadBytes(run.saveDir + "/out/dir/a.txt"), alpha);
  EXPECT_EQ(ReadBytes(run.saveDir + "/out/b.txt"), "beta");
  EXPECT_EQ(ReadBytes(run.saveDir + "/bad/ok.txt"), "ok");
  // These are places a refused entry could have ended up: "../escape.txt" taken from bad/ would
  // land in the save area itself, and /abs.txt either there or at the root of the disk.
  for (const std::string& p : {run.saveDir + "/escape.txt", run.saveDir + "/bad/link", run.gameDir + "/escape.txt",
                               run.saveDir + "/abs.txt", std::string("/abs.txt"), run.saveDir + "/outside.txt"}) {
    EXPECT_FALSE(Exists(p)) << p;
  }
  const std::string printed = Printed(run.result);
  // Each refusal is printed with the entry's name, so the count of 1 above is known to come from
  // these checks and not from a damaged archive.
  EXPECT_NE(printed.find("Refused entry name outside the destination: ../escape.txt"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Refused entry name outside the destination: /abs.txt"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Refused symbolic link entry: link"), std::string::npos) << printed;
}

// What a game leaves open is written at its end; a runner killed before that leaves the previous
// file whole.
TEST(FileBuiltinsE2E, OpenFilesAreWrittenAtGameEndAndAKillKeepsThePreviousFile) {
  {
    // Each half has its own harness, so the second starts with "old" in a fresh save area.
    test::GameHarness h;
    Files files;
    files.saved["keep.txt"] = "old";
    // Neither file is closed, so anything found on disk was written as the game ended.
    // ExpectFileCases does not fit here, because the code ends the game itself and logs nothing to
    // compare.
    const std::string code =
        Set("t", Call("file_text_open_write", {S("keep.txt")})) +
        Do("file_text_write_string", {V("t"), S("new")}) +
        Set("b", Call("file_bin_open", {S("keep.bin"), N(1)})) + Do("file_bin_write_byte", {V("b"), N(65)}) +
        GameEnd() + "exit.i\n";
    const FileRun run = RunWithFiles(h, code, files);
    EXPECT_EQ(run.result.exitCode, 0) << Describe(run.result);
    // The old text has been replaced, not added to.
    EXPECT_EQ(ReadBytes(run.saveDir + "/keep.txt"), "new");
    EXPECT_EQ(ReadBytes(run.saveDir + "/keep.bin"), "A");
  }
  {
    test::GameHarness h;
    Files files;
    files.saved["keep.txt"] = "old";
    // Writes, says so, then spins until killed.
    const std::string code = Set("t", Call("file_text_open_write", {S("keep.txt")})) +
                             Do("file_text_write_string", {V("t"), S("new")}) + Log("written") +
                             "spin:\nb spin\n";
    test::GameRunOptions options;
    // The word is logged after the write call has returned, so the kill arrives while the new text
    // is accepted but the file is still open.
    options.signalWhenLogHas = "written";
    // SIGKILL cannot be caught, so the runner gets no chance to write its open files on the way
    // out.
    options.signal = SIGKILL;
    const FileRun run = RunWithFiles(h, code, files, options);
    // Shows that the run got as far as the write; without it, a runner that failed earlier would
    // also leave "old" behind.
    EXPECT_TRUE(run.result.signalSent) << Describe(run.result);
    // Opening for writing must therefore leave the existing file alone: cutting it to nothing at
    // the open would give "" here.
    EXPECT_EQ(ReadBytes(run.saveDir + "/keep.txt"), "old");
  }
}

}  // namespace

}  // namespace file_builtins_test
