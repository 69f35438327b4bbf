// The OPTN chunk in both layouts, written by the test writer: option bits and their defaults,
// the settings, the special constants and the version constants, refused and truncated chunks.
#include "game/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "draw/draw_colour.h"
#include "game/data_file.h"
#include "game/runner_startup.h"
#include "host/window.h"
#include "instance/instance_box.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/sandbox.h"
#include "platform/timing.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/game_image.h"
#include "support/values.h"
#include "value/variable_names.h"
#include "vm/array_element.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace options_test {

namespace {

// Builds small game files with a chosen OPTN chunk, loads them with OPTN_Load and checks what
// reached g_GameOptions and the modules fed from it, such as the window colour, the draw colour
// and the sleep margin. This state is global, so the fixture resets the options before and after
// each test, and a refused load shows by the reset values still standing. A test fills in the
// writer's optn() record; Load turns it into an installed image and returns the chunk to parse.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

using test::DataFileWriter;
using test::OptnConstant;

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_RunnerFlags = RunnerStartupFlags{};
    // OPTN_Reset leaves bits 2, 23, 27, 28 and 29 as it finds them, so they are cleared by hand
    // first; otherwise a bit set by an earlier test would survive into this one.
    for (bool& o : g_GameOptions.option) o = false;
    OPTN_Reset();
  }
  void TearDown() override {
    for (bool& o : g_GameOptions.option) o = false;
    OPTN_Reset();
    GameFile_Free();
    VariableTablesFree();
    CodeClearBuiltins();
    // A "@@SleepMargin" constant changes this timing global, so each test ends by setting it to
    // 10.
    Timing_SetSleepMargin(10);
  }

  // Builds the writer's file, runs the header pass and returns its OPTN chunk.
  GameChunk Load(DataFileWriter& w) {
    const std::vector<uint8_t> bytes = w.Build();
    // The ASSERT macros need a function returning void, so a failure in this helper is reported
    // but does not stop it.
    EXPECT_FALSE(bytes.empty()) << w.error();
    uint8_t* image = test::InstallGameImage(bytes);
    EXPECT_TRUE(GameFile_ReadHeader(image, bytes.size()));
    return test::InstalledChunk(w, "OPTN");
  }

  test::ConsoleCapture debug_{g_pDebugConsole};
};

// Lets null and non-null strings be compared as std::string, which must not be built from a null
// pointer.
std::string Text(const char* s) { return s != nullptr ? s : "<null>"; }

TEST_F(OptionsTest, ResetGivesTheDefaultsAndKeepsTheUnchangedBits) {
  // The reset must clear 1, 3 and 21 of these and keep the other five.
  for (int bit : {1, 3, 2, 21, 23, 27, 28, 29}) g_GameOptions.option[bit] = true;
  g_GameOptions.settingA = 5;
  OPTN_Reset();
  for (int bit = 0; bit < 32; ++bit) {
    SCOPED_TRACE(bit);
    const bool defaultTrue = bit == 4 || bit == 9 || (bit >= 10 && bit <= 14) || bit == 16 || bit == 18;
    const bool kept = bit == 2 || bit == 23 || bit == 27 || bit == 28 || bit == 29;
    EXPECT_EQ(g_GameOptions.option[bit], defaultTrue || kept);
  }
  EXPECT_EQ(g_GameOptions.settingA, 100);
  EXPECT_EQ(g_GameOptions.windowColour, 0xFFFFFFFFu);
  EXPECT_EQ(Window_GetColour(), 0xFFFFFFu) << "the window colour follows the options";
  EXPECT_EQ(g_GameOptions.settingD, 255);
  EXPECT_EQ(g_GameOptions.constantCount, 0);
  EXPECT_TRUE(g_ArrayCopyOnWrite) << "the kept copy-on-write bit still reaches its reader";
  EXPECT_TRUE(Sandbox_IsDisabled());
}

TEST_F(OptionsTest, NewLayoutReadsFlagsAndSettings) {
  DataFileWriter w;
  w.optn().flags = kOptnShowCursor | kOptnAllErrorsFatal | kOptnFreezeWhenInactive |
                   kOptnArrayCopyOnWrite | kOptnFullScreen | kOptnCollisionCompatibility;
  w.optn().settingA = 77;
  w.optn().windowColour = 0x00123456;
  w.optn().settingB = 3;
  w.optn().settingC = 4;
  w.optn().settingD = 9;
  ASSERT_TRUE(OPTN_Load(Load(w)));
  EXPECT_TRUE(g_GameOptions.Get(kOptnShowCursor));
  EXPECT_TRUE(g_GameOptions.Get(kOptnAllErrorsFatal));
  EXPECT_TRUE(g_GameOptions.Get(kOptnFreezeWhenInactive));
  EXPECT_TRUE(g_GameOptions.Get(kOptnFullScreen));
  EXPECT_FALSE(g_GameOptions.Get(kOptnFullScreenKey));
  EXPECT_FALSE(g_GameOptions.Get(kOptnFileSandboxOff));
  EXPECT_TRUE(g_ArrayCopyOnWrite);
  EXPECT_TRUE(Option_CollisionCompatibility) << "the collision-compatibility bit reaches the box";
  EXPECT_EQ(g_GameOptions.settingA, 77);
  // The file's top byte is 0 but the stored colour has 0xFF there; the window gets the low 24 bits
  // alone.
  EXPECT_EQ(g_GameOptions.windowColour, 0xFF123456u);
  EXPECT_EQ(Window_GetColour(), 0x123456u);
  EXPECT_EQ(g_GameOptions.settingB, 3);
  EXPECT_EQ(g_GameOptions.settingC, 4);
  // The 9 in the file comes back as 1, while settingB and settingC keep their numbers. The reset
  // value 255 shows that the field itself can hold more than 0 and 1.
  EXPECT_EQ(g_GameOptions.settingD, 1);
}

TEST_F(OptionsTest, InAWindowKeepsFullScreenOff) {
  g_RunnerFlags.inAWindow = true;
  for (bool oldLayout : {false, true}) {
    SCOPED_TRACE(oldLayout);
    DataFileWriter w;
    w.optn().oldLayout = oldLayout;
    w.optn().flags = kOptnFullScreen;
    ASSERT_TRUE(OPTN_Load(Load(w)));
    EXPECT_FALSE(g_GameOptions.Get(kOptnFullScreen));
  }
}

TEST_F(OptionsTest, NewLayoutOfAnotherVersionIsRefusedWithoutChange) {
  DataFileWriter w;
  // The settingA and flags below differ from the reset values (100, cursor shown), so a load that
  // stored anything before checking the version would be noticed.
  w.optn().layoutVersion = 3;
  w.optn().settingA = 1;
  w.optn().flags = 0;
  EXPECT_FALSE(OPTN_Load(Load(w)));
  EXPECT_EQ(g_GameOptions.settingA, 100);
  EXPECT_TRUE(g_GameOptions.Get(kOptnShowCursor));
}

TEST_F(OptionsTest, OldLayoutReadsOneWordPerOptionAndKeepsBits27To29) {
  g_GameOptions.option[27] = true;
  // Bit 24 has no counterpart in the file's flags and must end up cleared, whereas bit 27, equally
  // absent there, must stay set.
  g_GameOptions.option[24] = true;
  DataFileWriter w;
  w.optn().oldLayout = true;
  w.optn().flags = kOptnAudioEngine | kOptnFullScreenKey | (1u << 12) | kOptnFreezeWhenInactive |
                   kOptnAllErrorsFatal | (1u << 23) | (1u << 18);
  w.optn().settingA = 60;
  w.optn().windowColour = 0x00ABCDEF;
  ASSERT_TRUE(OPTN_Load(Load(w)));
  for (int bit = 0; bit < 32; ++bit) {
    SCOPED_TRACE(bit);
    // Seven bits come from the file and 27 from before the load. Reset defaults the file leaves
    // out, such as 4 and 10, must be off.
    const bool set = bit == 2 || bit == 9 || bit == 12 || bit == 15 || bit == 21 || bit == 23 ||
                     bit == 18 || bit == 27;
    EXPECT_EQ(g_GameOptions.option[bit], set);
  }
  EXPECT_EQ(g_GameOptions.settingA, 60);
  EXPECT_EQ(g_GameOptions.windowColour, 0xFFABCDEFu);
  EXPECT_EQ(Window_GetColour(), 0xABCDEFu);
}

TEST_F(OptionsTest, SpecialConstantsAreTakenOutOfTheList) {
  DataFileWriter w;
  // Three of the eight entries are special and leave the list, so five remain in file order. The
  // second "@@SleepMargin" wins over the first, and an entry lacking a name or a value still keeps
  // its place.
  w.optn().constants = {
      {"@@SleepMargin", "4"}, {"first", "1"},         {"@@DrawColour", "0x10"},
      {"@@SleepMargin", "7"}, {std::nullopt, "orphan"}, {"VersionMajor", "3"},
      {"VersionMinor", "14"}, {"empty", std::nullopt},
  };
  ASSERT_TRUE(OPTN_Load(Load(w)));
  EXPECT_EQ(Timing_GetSleepMargin(), 7);
  EXPECT_EQ(Draw_GetColour() & 0xFFFFFFu, 0x10u);  // the top byte is the draw alpha's
  EXPECT_EQ(Draw_GetDefaultColour(), 0x10u);
  ASSERT_EQ(g_GameOptions.constantCount, 5);
  const char* names[5] = {"first", nullptr, "VersionMajor", "VersionMinor", "empty"};
  const char* values[5] = {"1", "orphan", "3", "14", nullptr};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(g_GameOptions.constantNames[i]), Text(names[i]));
    EXPECT_EQ(Text(g_GameOptions.constantValues[i]), Text(values[i]));
  }
  // Unlike the "@@" constants, the version constants are both applied and left in the list.
  EXPECT_EQ(VersionMajor, 3);
  EXPECT_EQ(VersionMinor, 14);
}

TEST_F(OptionsTest, DrawColourFollowsTheNumberPrefix) {
  struct Row {
    const char* text;
    // A leading 0x means hexadecimal and a leading 0 octal, so "010" is 8. No reset runs between
    // rows, so "junk" must actively store 0 over the 0xFF00FF before it.
    uint32_t colour;
  } rows[] = {{"0x10", 16}, {"010", 8}, {"16", 16}, {"0xFF00FF", 0xFF00FF}, {"junk", 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    DataFileWriter w;
    w.optn().constants = {{"@@DrawColour", r.text}};
    ASSERT_TRUE(OPTN_Load(Load(w)));
    EXPECT_EQ(Draw_GetColour() & 0xFFFFFFu, r.colour);
    EXPECT_EQ(Draw_GetDefaultColour(), r.colour);
    EXPECT_EQ(g_GameOptions.constantCount, 0);
  }
}

TEST_F(OptionsTest, ConstantTableRunningPastTheChunkIsRefused) {
  DataFileWriter w;
  w.optn().settingA = 1;
  w.optn().constants = {{"a", "b"}};
  GameChunk c = Load(w);
  struct Row {
    const char* name;
    uint32_t count;
    // 0 leaves the valid name offset in place, so the first three rows can fail on their count
    // alone. The bad offset is never undone, which is why its row comes last.
    uint32_t nameOffset;
  } rows[] = {{"count past the chunk", 2, 0}, {"huge count", 0x7FFFFFFF, 0},
              {"negative count", 0x80000000u, 0}, {"name outside the file", 1, 0x7FFFFFF0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint8_t* p = c.Payload();
    // The constant count sits 60 bytes into the payload and the first entry's name offset right
    // after it; both are overwritten in the installed image.
    WriteLE32(p + 60, r.count);
    if (r.nameOffset != 0) WriteLE32(p + 64, r.nameOffset);
    EXPECT_FALSE(OPTN_Load(c));
    EXPECT_EQ(g_GameOptions.settingA, 100);
    EXPECT_EQ(g_GameOptions.constantCount, 0);
  }
  GameChunk shortChunk = c;
  // Cuts the chunk off before the constant count at byte 60.
  shortChunk.payloadSize = 40;
  EXPECT_FALSE(OPTN_Load(shortChunk));
}

}  // namespace

}  // namespace options_test
