// The game data file: container checks, the header pass, the chunk pass and its table, GEN8 by
// version, the paths beside the game file, options.ini, the debug side file and RunnerLoadGame.
// Files come from the test writer; malformed ones are the writer's output with bytes changed.
#include "game/data_file.h"
#include "instance/event_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_group.h"
#include "game/options.h"
#include "game/patching.h"
#include "game/runner_startup.h"
#include "instance/object_types.h"
#include "platform/ini_file.h"
#include "platform/memory_manager.h"
#include "platform/sandbox.h"
#include "room/room_list.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/game_image.h"
#include "support/temp_dir.h"
#include "support/values.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/variable_names.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/scripts.h"
#include "vm/string_table.h"

namespace data_file_test {

namespace {

// Registered during static initialisation because googletest wants its environments before the
// tests start to run; it also takes ownership of the object, so nothing here deletes it.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

using test::DataFileWriter;

// Fixture for tests that run the loader on images held in the process-wide g_GameFile. googletest
// builds a new fixture object for each test, but the loader's globals outlive it, so SetUp and
// TearDown put them back. SetUp runs once per test, not per row: a test that loads several files
// in a loop has to free between rounds itself.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Errors have to throw for Raised to see them, so suppression starts off. The raised flag is
    // cleared here because the header pass leaves an old one standing.
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    g_RunnerFlags = RunnerStartupFlags{};
  }
  void TearDown() override {
    // A load made the global object and the root container: take them out of the collector's
    // roots and collect them, as the runner's shut-down does, so later tests start clean.
    Global_Forget();
    // Has to follow Global_Forget: while the global object is still a root, a collection would
    // keep it. The wait then lets the collector's thread finish before the tables below are freed.
    GC_Collect();
    GC_WaitForThread();
    Script_Free();
    GameFile_Free();
    VariableTablesFree();
    g_SuppressErrors = false;
  }

  // Copies 'bytes' into a fresh game image (owned by the loader from here on).
  void TakeImage(const std::vector<uint8_t>& bytes) { test::InstallGameImage(bytes); }

  // Runs the header pass over 'bytes'; the text of the error it raised, or "".
  std::string ReadHeader(const std::vector<uint8_t>& bytes) {
    // The pass gets the installed image and not 'bytes', so a later GameFile_ProcessChunks on
    // g_GameFile works on the same memory. The pass's own bool result is dropped: "" means only
    // that nothing was thrown, which is why tests also look at headerOk.
    TakeImage(bytes);
    return Raised([] { GameFile_ReadHeader(g_GameFile.image, g_GameFile.size); });
  }

  // Runs 'f' and turns a thrown runner error into its message, or gives "" when 'f' returns. Other
  // exception types pass through and fail the test. An error raised while g_SuppressErrors is set
  // does not throw, so it has to be looked for in g_ErrorRaised instead.
  template <typename F>
  std::string Raised(F f) {
    try {
      f();
    } catch (QBKXLException& e) {
      return test::ErrorMessage(e.value);
    }
    return "";
  }

  // The captures last as long as the fixture object, so their text starts empty in each test but
  // piles up over the rounds of a loop inside one.
  test::ConsoleCapture debug_{g_pDebugConsole}, runtime_{g_pRuntimeConsole}, output_{g_pOutputConsole};
};

// Builds the file and reports the writer's error if there is none. It uses EXPECT because
// googletest's fatal ASSERT macros work only in functions returning void. Tests ask the writer for
// its layout and string indexes after this call, when the places are settled.
std::vector<uint8_t> Build(DataFileWriter& w) {
  std::vector<uint8_t> bytes = w.Build();
  EXPECT_FALSE(bytes.empty()) << w.error();
  return bytes;
}

// ---- Paths beside the game file ----

TEST(DataFilePaths, OptionsAndSideFileSitBesideTheGame) {
  // The side path is cut at the last "." of the whole path, folders included: "/games/v1.2/data"
  // is cut to "/games/v1" before ".qbdebug" is added. The options path is cut at the last
  // separator of either kind instead, so the two can land in different folders.
  struct Row {
    const char* game;
    const char* options;
    const char* side;
  } rows[] = {
      {"C:\\g\\game.win", "C:/g/options.ini", "C:/g/game.qbdebug"},
      {"/home/u/data.win", "/home/u/options.ini", "/home/u/data.qbdebug"},
      {"/games/v1.2/data", "/games/v1.2/options.ini", "/games/v1.qbdebug"},  // "." only in a folder
      {"data.win", "", "data.qbdebug"},                                       // no separator
      {"/g/noext", "/g/options.ini", ""},                                     // no "."
      {"dir\\sub/data.win", "dir\\sub/options.ini", "dir/sub/data.qbdebug"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.game);
    // "\" becomes "/" in what the runner builds.
    std::string options = r.options;
    // Changes only the last row in practice, the one options path written with a backslash; the
    // side column already holds forward slashes.
    for (char& c : options) c = c == '\\' ? '/' : c;
    EXPECT_EQ(GameFile_OptionsIniPath(r.game), options);
    EXPECT_EQ(GameFile_DebugSidePath(r.game), r.side);
  }
  // A null game path gives an empty result and is not an error.
  EXPECT_EQ(GameFile_OptionsIniPath(nullptr), "");
}

// ---- Header pass ----

TEST_F(DataFileTest, HeaderPassReadsGen8StringsAndRegistersBuiltins) {
  DataFileWriter w;
  w.gen8().projectName = "my_game";
  w.gen8().displayName = "My Game";
  w.gen8().configName = "Release";
  w.gen8().windowWidth = 1024;
  w.gen8().windowHeight = 768;
  // Comes back whole below because inAWindow is off after SetUp; with it on, the pass would drop
  // bit 0.
  w.gen8().infoFlags = 0x1001;
  w.gen8().gameId = 77;
  w.gen8().debuggerPort = 6510;
  w.gen8().optionBits = 0x1234;
  w.AddCode("gml_probe", "push.s \"hello\"\npopz.v\n");
  const std::vector<uint8_t> bytes = Build(w);
  ASSERT_EQ(ReadHeader(bytes), "");
  // A reference into the global state, so it is valid only until the next load or free.
  const GameFileHeader& h = g_GameFile.header;
  EXPECT_TRUE(g_GameFile.headerOk);
  EXPECT_TRUE(h.debuggingDisabled);
  EXPECT_EQ(h.bytecodeVersion, 15);
  EXPECT_TRUE(h.newCodeLayout);
  EXPECT_TRUE(h.newBehaviour);
  EXPECT_EQ(h.headerVersion, 800);
  EXPECT_EQ(h.projectName, "my_game");
  EXPECT_EQ(h.displayName, "My Game");
  EXPECT_EQ(h.configName, "Release");
  EXPECT_EQ(h.gameId, 77);
  EXPECT_EQ(h.windowWidth, 1024);
  EXPECT_EQ(h.windowHeight, 768);
  EXPECT_EQ(h.infoFlags, 0x1001u);
  EXPECT_TRUE(h.storePlatform);
  EXPECT_EQ(h.debuggerPort, 6510);
  EXPECT_EQ(h.optionBits, 0x1234u);
  // 0x1234 reaches no higher than bit 12, so bit 57, which selects this option, is clear.
  EXPECT_FALSE(g_CollisionPairOption);
  EXPECT_TRUE(h.codeChunkSeen);
  EXPECT_EQ(Code_EntryCount(), 1);
  int32_t length = 0;
  // The index is the writer's position of the text in the string table. The length handed back
  // leaves out the closing NUL, hence 5 for "hello".
  const char* text = GameFile_GetString(w.StringIndex("hello"), &length);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "hello");
  EXPECT_EQ(length, 5);
  int32_t id = -1;
  EXPECT_TRUE(CodeFindFunctionId("script_execute", &id)) << "built-ins are registered";
  // Looks for each line on its own, so their order in the log is not pinned here.
  for (const char* line : {"Get Header Information\n", "InitKXLFunctions\n", "ID_STRG\n",
                           "Code_Load()\n", "VARI_Load()\n"}) {
    EXPECT_NE(debug_.text.find(line), std::string::npos) << line;
  }
}

TEST_F(DataFileTest, OptionBit57SelectsCollisionPairs) {
  test::DataFileWriter w;
  // The one has to be 64 bits wide before the shift; shifting a 32-bit int by 57 is undefined.
  w.gen8().optionBits = uint64_t{1} << 57;
  ASSERT_EQ(ReadHeader(Build(w)), "");
  EXPECT_TRUE(g_CollisionPairOption);
}

TEST_F(DataFileTest, InAWindowClearsFullScreenAndConfigDefaults) {
  // Set before the header pass, since that pass applies the flag to the header it has just read:
  // 0x3 loses bit 0 and becomes 0x2.
  g_RunnerFlags.inAWindow = true;
  DataFileWriter w;
  w.gen8().infoFlags = 0x3;
  ASSERT_EQ(ReadHeader(Build(w)), "");
  EXPECT_EQ(g_GameFile.header.infoFlags, 0x2u);
  EXPECT_EQ(g_GameFile.header.configName, "Default");
}

// The FORM size has to equal the file size less the 8 bytes of tag and size word. For a file of
// 1000 bytes 992 is right, and 991 and 993 are both refused, so a file that is too long fails just
// like one that is too short.
TEST_F(DataFileTest, WrongFormSizeStopsTheLoadWithTheSizeMessage) {
  DataFileWriter w;
  std::vector<uint8_t> bytes = Build(w);
  for (int delta : {-1, 1}) {
    SCOPED_TRACE(delta);
    std::vector<uint8_t> bad = bytes;
    // With delta -1 the int converts to a huge unsigned value, but the sum wraps back to the size
    // less 9, so the stored word is the intended one.
    DataFileWriter::PutU32(&bad, 4, static_cast<uint32_t>(bad.size() - 8 + delta));
    // The message quotes the real size of the file, not the wrong size written into it.
    const std::string expected =
        "Error attempting to load wad file with unexpected size " + std::to_string(bad.size()) + "\n";
    EXPECT_EQ(ReadHeader(bad), expected);
    EXPECT_FALSE(g_GameFile.headerOk);
    // With errors suppressed the pass stops, and the chunk pass loads nothing.
    g_SuppressErrors = true;
    // Runs over the same bad image that ReadHeader installed, this time called directly because a
    // suppressed error shows as a false result and a raised flag, not as an exception.
    EXPECT_FALSE(GameFile_ReadHeader(g_GameFile.image, g_GameFile.size));
    EXPECT_TRUE(g_ErrorRaised);
    // The chunk pass reports success even though the failed header made it skip everything;
    // callers that need to know must look at headerOk.
    EXPECT_TRUE(GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size));
    EXPECT_EQ(debug_.text.find("Process Chunk"), std::string::npos);
    // Put back for the next delta, whose first check needs the error to be thrown again.
    g_SuppressErrors = false;
    g_ErrorRaised = false;
  }
}

// Every cut of a file, with the FORM size made to match the cut, loads or fails cleanly.
TEST_F(DataFileTest, EveryTruncationFailsCleanly) {
  // The file carries a code entry, a script, a global, an instance name and a string, so the cuts
  // also fall inside the tables that the patching walks.
  DataFileWriter w;
  const int32_t code = w.AddCode("gml_g", "push.i 1\npop.v.i global.g\npush.v self.h\npopz.v\n");
  w.AddScript("s", code);
  std::vector<uint8_t> bytes = Build(w);
  int failures = 0;
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    // Below 8 bytes there is no whole size word to rewrite. From 8 on the size agrees with the cut
    // (8 gives 0), so the container check passes and the damage has to be noticed further in.
    if (cut >= 8) DataFileWriter::PutU32(&part, 4, static_cast<uint32_t>(cut - 8));
    const std::string error = ReadHeader(part);
    if (!error.empty()) ++failures;
    // The chunk pass runs only on a header that was accepted. Its message is ignored: loading and
    // raising an error are both allowed here, while a crash is not.
    if (error.empty() && g_GameFile.headerOk) {
      Raised([] { GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size); });
    }
    Script_Free();
    GameFile_Free();
  }
  // Guards against the loop passing without a single cut having been refused.
  EXPECT_GT(failures, 0);
}

TEST_F(DataFileTest, ChunkRunningPastTheEndIsReported) {
  DataFileWriter w;
  std::vector<uint8_t> bytes = Build(w);
  const test::ChunkPlace optn = w.layout().chunks.at("OPTN");
  // The size word sits 4 bytes after the tag. 0x7FFFFFF0 is still positive as a signed 32-bit
  // number, so only a comparison with the end of the file can catch it. The FORM size is left
  // alone, which lets the walk over the chunks reach this one.
  DataFileWriter::PutU32(&bytes, optn.headerOffset + 4, 0x7FFFFFF0u);
  const std::string error = ReadHeader(bytes);
  EXPECT_NE(error.find("Data file: chunk OPTN at offset " + std::to_string(optn.headerOffset) +
                       " runs past the end of the file"),
            std::string::npos)
      << error;
}

TEST_F(DataFileTest, StringRecordOutsideTheFileIsReported) {
  DataFileWriter w;
  w.AddCode("gml_s", "push.s \"abc\"\npopz.v\n");
  const std::vector<uint8_t> bytes = Build(w);
  // Skips the string count, so this is the place of the first record's offset; 'record' below is
  // where that record starts, with its length word.
  const uint32_t table = w.layout().chunks.at("STRG").payloadOffset + 4;
  const uint32_t record = w.layout().stringRecordOffsets.at(0);
  struct Row {
    const char* name;
    uint32_t at;     // word changed
    uint32_t value;
  } rows[] = {{"record past the end", table, static_cast<uint32_t>(bytes.size() - 2)},
              {"record at offset 0", table, 0},
              {"length beyond its NUL", record, 1000},
              {"length beyond the file", record, 0xFFFFFFFFu}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Starts from the good bytes again, so each row tests exactly one changed word.
    std::vector<uint8_t> bad = bytes;
    DataFileWriter::PutU32(&bad, r.at, r.value);
    const std::string error = ReadHeader(bad);
    EXPECT_NE(error.find("Data file: STRG string 0 at offset"), std::string::npos) << error;
  }
}

TEST_F(DataFileTest, Gen8TooShortForItsVersionIsReported) {
  DataFileWriter w;
  // Byte 1 holds the bytecode version, 15, for which the room count alone lies 128 bytes into the
  // chunk, so 60 bytes cannot be enough.
  std::vector<uint8_t> gen8(60, 0);
  gen8[0] = 1;
  gen8[1] = 15;
  w.SetRawChunk("GEN8", gen8);
  EXPECT_NE(ReadHeader(Build(w)).find("Data file: GEN8 chunk of 60 bytes is too short"),
            std::string::npos);
}

// ---- GEN8 by version ----

TEST_F(DataFileTest, RoomOrderAndGameSpeedFollowTheVersion) {
  // In these rows the new behaviour needs version 8 or later and project version 2, and the game
  // speed needs version 14 on top of that. So {13, 2} is new without a speed, and {14, 1} is
  // neither.
  struct Row {
    uint8_t version;
    int32_t projectVersion;
    bool newBehaviour;
    bool hasSpeed;
  } rows[] = {
      {6, 2, false, false},  // before 8 the word at 44 is the room count, not a project version
      {8, 2, true, false},  {9, 2, true, false},  {10, 2, true, false}, {11, 2, true, false},
      {12, 2, true, false}, {13, 2, true, false}, {14, 2, true, true},  {14, 1, false, false},
      {15, 2, true, true},
  };
  for (const Row& r : rows) {
    // Cast because a uint8_t would be printed as a character, not as a number.
    SCOPED_TRACE(static_cast<int>(r.version));
    DataFileWriter w;
    w.gen8().bytecodeVersion = r.version;
    w.gen8().projectVersion = r.projectVersion;
    // Out of order on purpose of the check: sorting or renumbering would show. The file has no
    // rooms with these indexes, so the list is kept as stored and not matched against loaded
    // rooms.
    w.gen8().roomOrder = {4, 0, 2};
    w.gen8().gameSpeed = 50.0f;
    w.gen8().lastInstanceId = 100123;
    ASSERT_EQ(ReadHeader(Build(w)), "");
    // Checked before the chunk pass because the header pass alone decides it; the room order is
    // read only by the chunk pass.
    EXPECT_EQ(g_GameFile.header.newBehaviour, r.newBehaviour);
    ASSERT_TRUE(GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size));
    EXPECT_EQ(g_GameFile.header.roomOrder, (std::vector<int32_t>{4, 0, 2}));
    EXPECT_EQ(g_GameFile.header.hasGameSpeed, r.hasSpeed);
    if (r.hasSpeed) {
      EXPECT_EQ(g_GameFile.header.gameSpeed, 50.0f);
    }
    EXPECT_EQ(g_GameFile.header.lastInstanceId, 100123);
    Script_Free();
    GameFile_Free();
  }
}

TEST_F(DataFileTest, RoomOrderRunningPastGen8IsReported) {
  DataFileWriter w;
  w.gen8().roomOrder = {1};
  std::vector<uint8_t> bytes = Build(w);
  // 128 is the place of the room count in the GEN8 payload the writer makes by default. The count
  // 0x40000000 times 4 bytes per room is exactly 2 to the power 32, which is 0 in 32-bit
  // arithmetic, so a bounds check done in 32 bits would let it through.
  DataFileWriter::PutU32(&bytes, w.layout().chunks.at("GEN8").payloadOffset + 128, 0x40000000u);
  // The header pass accepts the file, because it does not read the room order.
  ASSERT_EQ(ReadHeader(bytes), "");
  const std::string error = Raised([] { GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size); });
  EXPECT_NE(error.find("Data file: GEN8 room order of 1073741824 rooms runs past its chunk"),
            std::string::npos)
      << error;
}

// ---- Chunk pass ----

TEST_F(DataFileTest, UnknownTagFailsThePassAfterLoadingEverythingElse) {
  DataFileWriter w;
  w.SetRawChunk("ABCD", {1, 2, 3, 4});
  w.SetRawChunk("ZZZZ", {});  // zero size: skipped before the tag is looked at
  w.SetRawChunk("EXTN", {9, 9, 9, 9});
  w.AddScript("only", w.AddCode("gml_only", "exit.i\n"));
  ASSERT_EQ(ReadHeader(Build(w)), "");
  // The false result comes only at the end of the pass: the checks below show that the chunks with
  // known tags were still handled.
  EXPECT_FALSE(GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size));
  // The number is the tag read as a little-endian word: "ABCD" is 0x44434241, or 1145258561. The
  // whole text is compared, so a line about the empty ZZZZ chunk would fail the test.
  EXPECT_EQ(runtime_.text, "unknown Chunk ABCD:1145258561\n");
  EXPECT_EQ(Script_FindByName("only"), 0) << "scripts still load";
  ASSERT_EQ(GameFile_RecordedChunks().size(), 1u) << "the raw EXTN chunk is handed on";
  EXPECT_EQ(GameFile_RecordedChunks()[0].tag, ChunkTag("EXTN"));
  EXPECT_EQ(GameFile_RecordedChunks()[0].payloadSize, 4u);
}

// The raised-error flag an error suppressed before the load left set neither fails the header
// pass nor is cleared by it, whether the VARI chunk patches variables or holds none.
TEST_F(DataFileTest, ErrorRaisedBeforeTheLoadNeitherFailsNorIsClearedByTheHeaderPass) {
  for (const bool raisedBefore : {false, true}) {
    for (const bool variables : {false, true}) {
      SCOPED_TRACE(testing::Message() << "raised before " << raisedBefore << ", variables "
                                      << variables);
      DataFileWriter w;
      if (variables) w.AddCode("gml_probe", "push.v self.speed\npop.v.v self.depth\n");
      const std::vector<uint8_t> bytes = Build(w);
      // Set after the file is built and right before the pass, so the flag can only come from
      // before the load.
      g_ErrorRaised = raisedBefore;
      EXPECT_EQ(ReadHeader(bytes), "");
      EXPECT_TRUE(g_GameFile.headerOk);
      EXPECT_EQ(g_ErrorRaised, raisedBefore);
      g_ErrorRaised = false;
      Script_Free();
      GameFile_Free();
      // Drops the names this round registered, so the round without variables does not find them
      // already in the tables.
      VariableTablesFree();
    }
  }
}

TEST_F(DataFileTest, ZeroSizeChunksReachNoLoader) {
  DataFileWriter w;  // the writer leaves chunks it has no content for empty
  ASSERT_EQ(ReadHeader(Build(w)), "");
  EXPECT_TRUE(GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size));
  EXPECT_TRUE(GameFile_RecordedChunks().empty());
  // The line is logged for an empty chunk too, so seeing it does not mean that a loader ran.
  EXPECT_NE(debug_.text.find("Process Chunk: SOND   0  (0.00MB)\n"), std::string::npos);
  EXPECT_NE(debug_.text.find("initialise everything! "), std::string::npos);
  // Even a game without content gets its global object, which is why TearDown has to let go of it.
  EXPECT_NE(g_pGlobalObject, nullptr);
}

// Rooms load through their row of the chunk table, with nothing plugged in at start-up, and the
// row's reset empties the room list at the start of the next pass.
TEST_F(DataFileTest, RoomsLoadThroughTheChunkTable) {
  DataFileWriter w;
  test::RoomDef room;
  room.name = "rm_first";
  w.AddRoom(room);
  ASSERT_EQ(ReadHeader(Build(w)), "");
  ASSERT_TRUE(GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size));
  EXPECT_TRUE(GameFile_RecordedChunks().empty()) << "the ROOM chunk reached its loader";
  EXPECT_EQ(Room_FindByName("rm_first"), 0);
  // The pass fails for want of an image, but the resets have run by then, so a failed load still
  // empties what the last one left.
  EXPECT_TRUE(GameFile_ProcessChunks(nullptr, 0) == false);
  EXPECT_EQ(Room_Count(), 0) << "the ROOM row's reset ran";
}

TEST_F(DataFileTest, AudioGroupsLoadOnlyWithTheAudioEngineOption) {
  for (bool audio : {false, true}) {
    SCOPED_TRACE(audio);
    DataFileWriter w;
    if (audio) w.optn().flags |= kOptnAudioEngine;
    w.audio().groups = {"audiogroup_default", "ag_music"};
    ASSERT_EQ(ReadHeader(Build(w)), "");
    ASSERT_TRUE(GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size));
    EXPECT_TRUE(GameFile_RecordedChunks().empty());
    // Without the option bit the names in the file are passed over: the count stays 0 and index 1
    // gives the placeholder name.
    EXPECT_EQ(AudioGroup_Count(), audio ? 2 : 0);
    EXPECT_STREQ(AudioGroup_GetName(1), audio ? "ag_music" : "<undefined>");
    // TearDown does not call this itself, so the groups are dropped here and do not reach later
    // tests.
    AudioGroup_FreeAll();
    Script_Free();
    GameFile_Free();
  }
}

// A whole game: globals set by the GLOB code, a script called through FUNC, instance names.
TEST_F(DataFileTest, RoundTripRunsPatchedCode) {
  DataFileWriter w;
  // Stores 7 from inside the script, so global.h is right only if the call in the init code was
  // patched to reach this script.
  const int32_t setter = w.AddCode("gml_Script_setter", "push.i 7\npop.v.i global.h\nexit.i\n");
  w.AddScript("setter", setter);
  const int32_t init = w.AddCode("gml_init",
                                 "push.i 5\npop.v.i global.g\ncall.i setter 0\npopz.v\n"
                                 "push.i 3\npop.v.i self.speed_x\npush.v self.speed_x\n"
                                 "pop.v.v global.s\nexit.i\n");
  w.AddGlobalInit(init);
  ASSERT_EQ(ReadHeader(Build(w)), "");
  ASSERT_TRUE(GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size));
  // -1 would mean that the name was not registered by the load.
  EXPECT_NE(VariableFindId("speed_x"), -1);
  ASSERT_NE(g_pGlobalObject, nullptr);
  ASSERT_EQ(Raised([] { Script_Prepare(); }), "");
  // This lookup adds a missing name, so getting an id proves nothing by itself; the slot check and
  // the values below do.
  const int32_t g = VariableFindOrAddGlobalId("g");
  const int32_t h = VariableFindOrAddGlobalId("h");
  // The cast turns a negative id into a huge number, so this one comparison guards the read from
  // both sides.
  ASSERT_LT(static_cast<uint32_t>(h), g_pGlobalObject->SlotCount());
  // Reads the raw real value without converting, so the integer 5 pushed by the code has to be
  // held as a real in the slot.
  EXPECT_EQ(g_pGlobalObject->slots[g].val, 5.0);
  EXPECT_EQ(g_pGlobalObject->slots[h].val, 7.0);
  // Both uses of the instance name resolved to one id: what was stored reads back.
  const int32_t stored = VariableFindOrAddGlobalId("s");
  ASSERT_LT(static_cast<uint32_t>(stored), g_pGlobalObject->SlotCount());
  EXPECT_EQ(RValueToReal(&g_pGlobalObject->slots[stored]), 3.0);
}

// Chains of several occurrences, in code entries of their own and shared with other names.
TEST_F(DataFileTest, RoundTripFollowsLongChains) {
  // global.n is used four times, twice in each code entry, and bump is called three times. The
  // three calls take n from 0 to 3, and m becomes 3 * 10 = 30; a use left unpatched would spoil
  // one of the two results.
  DataFileWriter w;
  const int32_t bump = w.AddCode("gml_Script_bump",
                                 "push.v global.n\npush.i 1\nadd.i.v\npop.v.v global.n\nexit.i\n");
  w.AddScript("bump", bump);
  const int32_t init = w.AddCode("gml_init",
                                 "push.i 0\npop.v.i global.n\ncall.i bump 0\npopz.v\n"
                                 "call.i bump 0\npopz.v\ncall.i bump 0\npopz.v\n"
                                 "push.v global.n\npush.i 10\nmul.i.v\npop.v.v global.m\nexit.i\n");
  w.AddGlobalInit(init);
  ASSERT_EQ(ReadHeader(Build(w)), "");
  ASSERT_TRUE(GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size));
  ASSERT_EQ(Raised([] { Script_Prepare(); }), "");
  const int32_t n = VariableFindOrAddGlobalId("n");
  const int32_t m = VariableFindOrAddGlobalId("m");
  ASSERT_LT(static_cast<uint32_t>(m), g_pGlobalObject->SlotCount());
  EXPECT_EQ(RValueToReal(&g_pGlobalObject->slots[n]), 3.0);
  EXPECT_EQ(RValueToReal(&g_pGlobalObject->slots[m]), 30.0);
}

TEST_F(DataFileTest, ObjectTypesLoadThroughTheChunkTable) {
  DataFileWriter w;
  test::ObjectDef parent;
  parent.name = "obj_parent";
  parent.events = {{3, 0, w.AddCode("gml_Object_obj_parent_Step_0", "exit.i\n")}};
  w.AddObject(parent);
  test::ObjectDef child;
  child.name = "obj_child";
  // The parent is named by its index, the order of the AddObject calls, so obj_parent has to be
  // added first.
  child.parent = 0;
  w.AddObject(child);
  ASSERT_EQ(ReadHeader(Build(w)), "");
  ASSERT_TRUE(GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size));
  EXPECT_TRUE(GameFile_RecordedChunks().empty());
  // Index 1 is the child, so the loader went past the first object and its event list.
  EXPECT_TRUE(Object_Exists(1));
}

// ---- options.ini ----

TEST_F(DataFileTest, OptionsIniSetsStartUpFlags) {
  struct Row {
    const char* value;
    // "True" and a number other than zero switch the flag on; "yes" is neither and counts as off.
    int32_t expected;
  } orientation[] = {{"True", 1}, {"False", 0}, {"2", 1}, {"yes", 0}};
  for (const Row& r : orientation) {
    SCOPED_TRACE(r.value);
    // Clears the 1 left by the "True" row, which would otherwise hide a "False" row that did
    // nothing.
    g_RunnerFlags = RunnerStartupFlags{};
    IniFile ini;
    // The joined text is a temporary that dies with this statement, while the reading happens in
    // the next one, so the ini object must not go on pointing into it.
    ini.OpenFromString((std::string("[DEFAULT]\r\nOrientPortrait=") + r.value + "\r\n").c_str());
    Options_ReadIni(&ini);
    EXPECT_EQ(g_RunnerFlags.orientation[2], r.expected);
  }
  g_RunnerFlags = RunnerStartupFlags{};
  IniFile ini;
  // Debug=1 alone accounts for several results below: the debug flag, the overlay flags and the
  // physics assertions. The debugger address is split at the colon into host and port.
  ini.OpenFromString("[DEFAULT]\r\nDebug=1\r\nTrace=1\r\ndebugIP=10.0.0.5:6510\r\n"
                     "[Windows]\r\nVertexBufferMethod=2\r\nAlternateSyncMethod=1\r\n");
  Options_ReadIni(&ini);
  EXPECT_TRUE(g_RunnerFlags.debug);
  EXPECT_EQ(g_RunnerFlags.debugOverlayFlags, 2);
  EXPECT_TRUE(g_RunnerFlags.physicsAssertions);
  EXPECT_TRUE(g_RunnerFlags.trace);
  EXPECT_EQ(g_RunnerFlags.debugHost, "10.0.0.5");
  EXPECT_EQ(g_RunnerFlags.debugPort, 6510);
  EXPECT_TRUE(g_RunnerFlags.useNewDebugger);
  EXPECT_EQ(g_RunnerFlags.vertexBufferMethod, 2);
  EXPECT_TRUE(g_RunnerFlags.manualVsync);
  // Compares the whole console text, so the four orientation files read earlier must have printed
  // nothing.
  EXPECT_EQ(runtime_.text, "debugIP=10.0.0.5 Port=6510\n");
}

TEST_F(DataFileTest, OptionsIniSwitchesWinOverTheFile) {
  g_RunnerFlags.noVbSwitch = true;
  // The switch only keeps the file from deciding: AlternateSyncMethod=1 is ignored and manualVsync
  // stays at the false it was reset to.
  g_RunnerFlags.manualVsyncSwitch = true;
  g_RunnerFlags.debugPort = 7000;
  IniFile ini;
  ini.OpenFromString("[Windows]\r\nVertexBufferMethod=0\r\nAlternateSyncMethod=1\r\n"
                     "[DEFAULT]\r\ndebugIP=myhost\r\nDebug=0\r\n");
  Options_ReadIni(&ini);
  // The file asks for method 0, but noVbSwitch is set and the result is 1.
  EXPECT_EQ(g_RunnerFlags.vertexBufferMethod, 1);
  EXPECT_FALSE(g_RunnerFlags.manualVsync);
  EXPECT_EQ(g_RunnerFlags.debugHost, "myhost");
  EXPECT_EQ(g_RunnerFlags.debugPort, 7000) << "a host without a port keeps the port";
  EXPECT_FALSE(g_RunnerFlags.useNewDebugger);
  EXPECT_EQ(g_RunnerFlags.debugOverlayFlags, 0);
}

// ---- RunnerLoadGame and the side file ----

// A side file: FORM with a DBGI chunk mapping code 0 to record 1 and code 1 to no record.
std::string SideFile() {
  // Both size words start as 0 and are filled in once the length is known. The DBGI payload begins
  // at byte 16, so the seven words below lie at 16, 20, 24, 28, 32, 36 and 40.
  std::vector<uint8_t> b = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'D', 'B', 'G', 'I', 0, 0, 0, 0};
  auto put = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(2);   // A
  put(1);   // code 0 -> record 1
  put(5);   // code 1 -> record 5 (out of range)
  put(2);   // B
  put(0);   // record 0: none
  // Counted from the start of the file, not of the chunk; adding a word before the record means
  // raising this number too.
  put(40);  // record 1 at 40
  put(0xABCD1234);  // the record itself, at offset 40
  // 44 bytes in all give a DBGI size of 28, the number the load test expects in the log, and a
  // FORM size of 36.
  DataFileWriter::PutU32(&b, 12, static_cast<uint32_t>(b.size() - 16));
  DataFileWriter::PutU32(&b, 4, static_cast<uint32_t>(b.size() - 8));
  // Built from the byte range because the data holds zeros, at which a C string would end.
  return std::string(b.begin(), b.end());
}

TEST_F(DataFileTest, RunnerLoadGameReadsGameOptionsAndSideFile) {
  test::TempDir dir;
  DataFileWriter w;
  const std::vector<uint8_t> bytes = Build(w);
  test::WriteFile(dir.File("data.win"), std::string(bytes.begin(), bytes.end()));
  test::WriteFile(dir.File("options.ini"), "[DEFAULT]\r\nTrace=1\r\n");
  test::WriteFile(dir.File("data.qbdebug"), SideFile());
  // The game directory and path have to be in place before RunnerLoadGame, which takes the file
  // from g_RunnerFlags and finds the options and side files by its name.
  Sandbox_SetGameDirectory(dir.path().c_str());
  g_RunnerFlags.gamePath = dir.File("data.win");
  RunnerLoadGame();
  ASSERT_NE(g_GameFile.image, nullptr);
  EXPECT_EQ(g_GameFile.size, bytes.size());
  EXPECT_EQ(std::memcmp(g_GameFile.image, bytes.data(), bytes.size()), 0);
  EXPECT_TRUE(g_RunnerFlags.trace);
  EXPECT_TRUE(IsInGameFile(g_GameFile.image));
  // The upper end is inclusive: the address just past the last byte still counts as inside, and
  // the one after it does not.
  EXPECT_TRUE(IsInGameFile(g_GameFile.image + bytes.size()));
  EXPECT_FALSE(IsInGameFile(g_GameFile.image + bytes.size() + 1));
  const uint8_t* record = DebugInfo_GetEntry(0);
  ASSERT_NE(record, nullptr);
  // Code 0 leads to record 1, whose stored offset 40 is added to the start of the side file's
  // image.
  EXPECT_EQ(record, g_DebugSideFile.image + 40);
  // Code 1 leads to record 5 of 2, which gives null. The next two lookups use codes outside the
  // table of two entries, one past its end and one negative.
  EXPECT_EQ(DebugInfo_GetEntry(1), nullptr);
  EXPECT_EQ(DebugInfo_GetEntry(2), nullptr);
  EXPECT_EQ(DebugInfo_GetEntry(-1), nullptr);
  for (const std::string& line :
       {"QBG Game launching. Game file: " + dir.File("data.win") + "\n", std::string("IFF wad found\n"),
        "Loaded File " + dir.File("data.win") + "(" + std::to_string(bytes.size()) + ")\n",
        std::string("Process Chunk: DBGI   28\n"), "INIFile " + dir.File("options.ini") + " Exists, loading....\n"}) {
    EXPECT_NE(debug_.text.find(line), std::string::npos) << line;
  }
}

TEST_F(DataFileTest, NoGameEndsTheProcess) {
  test::TempDir dir;
  Sandbox_SetGameDirectory(dir.path().c_str());
  Sandbox_SetSaveDirectory(dir.path().c_str());
  g_RunnerFlags.gamePath = dir.File("missing.win");
  // The death test runs the load in a child process, so the exit and whatever the loader changed
  // there do not touch this one, and the test can go on to the second case.
  EXPECT_EXIT(RunnerLoadGame(), ::testing::ExitedWithCode(1), "Unable to find game!!: ");
  g_RunnerFlags.gamePath.clear();
  g_RunnerFlags.headless = true;
  EXPECT_EXIT(RunnerLoadGame(), ::testing::ExitedWithCode(1), "");
}

TEST_F(DataFileTest, AddBaseKeepsZeroAsNone) {
  const uint8_t base[8] = {};
  // Offset 0 would be the start of the file's own container header, so it is free to mean "nothing
  // there" and must not turn into the base pointer.
  EXPECT_EQ(GameFile_AddBase(0, base), nullptr);
  EXPECT_EQ(GameFile_AddBase(5, base), base + 5);
}

}  // namespace

}  // namespace data_file_test
