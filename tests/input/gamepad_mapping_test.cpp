// The controller mapping database: parsing a line's bindings, the database's lookup order and
// platform filter, the text form, and applying a mapping to raw device values.
#include "input/gamepad_mapping.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/capture_console.h"

namespace gamepad_mapping_test {

namespace {

constexpr const char* kGuid = "0912a0b1000000000000504944564944";
constexpr uint8_t kGuidBytes[16] = {0x09, 0x12, 0xa0, 0xb1, 0, 0, 0, 0, 0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};

class MappingTest : public ::testing::Test {
 protected:
  void SetUp() override { GamepadMapping_Reset(); }
  void TearDown() override { GamepadMapping_Reset(); }
  static GamepadMapping Parse(const std::string& line) {
    GamepadMapping m;
    EXPECT_TRUE(GamepadMapping_Parse(line.data(), line.size(), &m)) << line;
    return m;
  }
  static int32_t Slot(const char* key) {
    for (int32_t i = 0; i < kMappingSlotCount; ++i) {
      if (std::strcmp(GamepadMapping_SlotKey(i), key) == 0) return i;
    }
    return -1;
  }
};

// One entry's value to the binding it makes.
TEST_F(MappingTest, EntryValuesBindAxesButtonsHatsAndHalves) {
  struct Case {
    const char* entry;
    const char* key;
    MappingKind kind;
    int32_t index, hatMask, modifiers;
  } cases[] = {
      {"leftx:a10~", "leftx", MappingKind::Axis, 10, -1, 4},
      {"lefttrigger:+a2", "lefttrigger", MappingKind::Axis, 2, -1, 1},
      {"dpup:-a1", "dpup", MappingKind::Axis, 1, -1, 2},
      {"righty:-a3~", "righty", MappingKind::Axis, 3, -1, 6},
      {"b:b12", "b", MappingKind::Button, 12, -1, 0},
      {"dpdown:h0.4", "dpdown", MappingKind::Hat, 0, 4, 0},
      {"dpleft:h2.8", "dpleft", MappingKind::Hat, 2, 8, 0},
      {"LeftShoulder:b4", "leftshoulder", MappingKind::Button, 4, -1, 0},  // keys ignore case
      {"back:", "back", MappingKind::None, -1, -1, 0},                     // empty: unbound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const GamepadMapping m = Parse(std::string(kGuid) + ",Pad," + c.entry + ",");
    const MappingBinding& b = m.bindings[static_cast<size_t>(Slot(c.key))];
    EXPECT_EQ(b.kind, c.kind);
    EXPECT_EQ(b.index, c.index);
    EXPECT_EQ(b.hatMask, c.hatMask);
    EXPECT_EQ(b.modifiers, c.modifiers);
    int32_t bound = 0;
    for (const MappingBinding& any : m.bindings) bound += any.kind != MappingKind::None;
    EXPECT_EQ(bound, c.kind == MappingKind::None ? 0 : 1);
  }
}

// A bad value prints its message and the rest of the line is still read; unknown keys are
// skipped; an entry without ":" ends the line.
TEST_F(MappingTest, BadValuesAndUnknownKeysLeaveTheRestOfTheLine) {
  test::ConsoleCapture out(g_pOutputConsole);
  const GamepadMapping m =
      Parse(std::string(kGuid) + ",Pad,a:z3,paddle1:b9,x:b2,platform:Mac OS X,oops,y:b3");
  EXPECT_EQ(out.text, "Unable to parse gamepad mapping value - z3");
  EXPECT_EQ(m.bindings[0].kind, MappingKind::None);
  EXPECT_EQ(m.bindings[2].kind, MappingKind::Button);
  EXPECT_EQ(m.bindings[2].index, 2);
  EXPECT_EQ(m.bindings[3].kind, MappingKind::None);  // after "oops"
  EXPECT_EQ(m.platform, kMappingMac);
  EXPECT_EQ(m.guid, kGuid);
  EXPECT_EQ(m.name, "Pad");
}

TEST_F(MappingTest, LinesNeedTwoCommas) {
  GamepadMapping m;
  EXPECT_FALSE(GamepadMapping_Parse(kGuid, std::strlen(kGuid), &m));
  const std::string bare = std::string(kGuid) + ",Bare";
  EXPECT_FALSE(GamepadMapping_Parse(bare.data(), bare.size(), &m));
  const GamepadMapping named = Parse(std::string(kGuid) + ",Named,");
  EXPECT_EQ(named.name, "Named");
  for (const MappingBinding& b : named.bindings) EXPECT_EQ(b.kind, MappingKind::None);

  test::ConsoleCapture debug(g_pDebugConsole);
  const std::string text = std::string("# comment\r\n") + kGuid + "\r\n\r\n" + kGuid + ",Two,\n";
  EXPECT_EQ(GamepadMapping_ParseText(text.data(), text.size()), 1);
  EXPECT_EQ(debug.text, std::string("Unable to parse mapping string - ") + kGuid + "\n");

  test::ConsoleCapture out(g_pOutputConsole);
  EXPECT_FALSE(GamepadMapping_AddLine("nocommas"));
  EXPECT_EQ(out.text, "Unable to parse mapping string - nocommas\n");
}

// The newest line for a product is found; lines of another platform never are.
TEST_F(MappingTest, LaterLinesWinAndOtherPlatformsAreNotFound) {
  EXPECT_EQ(GamepadMapping_Find(kGuidBytes), nullptr);
  const std::string text = std::string(kGuid) + ",First,a:b0,\n" + kGuid +
                           ",Second,a:b5,\n" + kGuid + ",Linux one,a:b7,platform:Linux,\n";
  EXPECT_EQ(GamepadMapping_ParseText(text.data(), text.size()), 3);
  const GamepadMapping* found = GamepadMapping_Find(kGuidBytes);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "Second");
  EXPECT_EQ(found->bindings[0].index, 5);
  EXPECT_TRUE(found->inDatabase);
  // Upper-case digits in a line still match.
  ASSERT_TRUE(GamepadMapping_AddLine("0912A0B1000000000000504944564944,Third,"));
  EXPECT_EQ(GamepadMapping_Find(kGuidBytes)->name, "Third");
  const std::string all = GamepadMapping_DatabaseText();
  EXPECT_EQ(all.find("Third"), all.find(',') + 1);  // newest first
  EXPECT_EQ(all.back(), '\n');
}

// The text form lists slots in slot order after "platform:", without modifiers, and parses back
// to the same bindings.
TEST_F(MappingTest, TextFormIsInSlotOrderWithoutModifiers) {
  const GamepadMapping m =
      Parse(std::string(kGuid) + ",Pad,x:b2,a:b0,back:b8,dpup:h0.1,leftx:-a0~,lefttrigger:+a4,");
  const std::string text = GamepadMapping_ToString(m);
  EXPECT_EQ(text, std::string(kGuid) +
                      ",Pad,platform:Windows,a:b0,x:b2,lefttrigger:a4,dpup:h0.1,leftx:a0,back:b8,");
  const GamepadMapping again = Parse(text);
  for (int32_t i = 0; i < kMappingSlotCount; ++i) {
    EXPECT_EQ(again.bindings[static_cast<size_t>(i)].kind, m.bindings[static_cast<size_t>(i)].kind);
    EXPECT_EQ(again.bindings[static_cast<size_t>(i)].index, m.bindings[static_cast<size_t>(i)].index);
  }
  struct { int32_t platform; const char* text; } platforms[] = {
      {kMappingMac, "platform:Mac OS X,"}, {kMappingLinux, "platform:linux,"},
      {kMappingAndroid, "platform:android,"}};
  for (const auto& p : platforms) {
    GamepadMapping q = m;
    q.platform = p.platform;
    EXPECT_NE(GamepadMapping_ToString(q).find(p.text), std::string::npos) << p.text;
  }
}

// A 12-button device with 10 buttons bound: 17 standard buttons, then raw buttons 3 and 9.
TEST_F(MappingTest, ApplyAppendsUnusedRawButtonsAndAxesInDeviceOrder) {
  const GamepadMapping m = Parse(std::string(kGuid) +
                                 ",Pad,a:b0,b:b1,x:b2,y:b4,leftshoulder:b5,rightshoulder:b6,"
                                 "start:b7,guide:b8,leftstick:b10,back:b11,lefttrigger:a2,"
                                 "dpup:h0.1,dpright:h0.2,leftx:a0,lefty:a1,rightx:b5,");
  float raw[12];
  for (int i = 0; i < 12; ++i) raw[i] = i % 2 == 0 ? 1.0f : 0.0f;
  raw[3] = 0.0f;
  raw[9] = 1.0f;
  const float axes[4] = {0.5f, -0.25f, -1.0f, 0.75f};
  const int32_t hats[1] = {3};
  float buttons[64];
  float outAxes[16];
  MappedValues out{buttons, 64, outAxes, 16, 0, 0};
  ASSERT_TRUE(GamepadMapping_Apply(m, raw, 12, axes, 4, hats, 1, &out));
  EXPECT_EQ(out.buttonCount, 19);
  EXPECT_EQ(buttons[0], raw[0]);
  EXPECT_EQ(buttons[3], raw[4]);
  EXPECT_EQ(buttons[6], 0.0f);   // lefttrigger from axis 2 at -1: (a + 1) / 2
  EXPECT_EQ(buttons[12], 1.0f);  // dpup: hat bit 1
  EXPECT_EQ(buttons[15], 1.0f);  // dpright: hat bit 2
  EXPECT_EQ(buttons[13], 0.0f);  // dpdown unbound
  EXPECT_EQ(buttons[16], raw[11]);  // back is last of the standard ones
  EXPECT_EQ(buttons[17], raw[3]);
  EXPECT_EQ(buttons[18], raw[9]);
  // Axes: leftx, lefty, rightx from button 5, righty unbound, then raw axes 2 and 3.
  EXPECT_EQ(out.axisCount, 6);
  EXPECT_EQ(outAxes[0], 0.5f);
  EXPECT_EQ(outAxes[1], -0.25f);
  EXPECT_EQ(outAxes[2], raw[5]);
  EXPECT_EQ(outAxes[3], 0.0f);
  EXPECT_EQ(outAxes[4], -1.0f);
  EXPECT_EQ(outAxes[5], 0.75f);
}

// Indices a line names beyond the device read 0 instead of reading past the raw arrays, and a
// raw button bound twice is counted once.
TEST_F(MappingTest, ApplyChecksIndicesAgainstTheDevice) {
  const GamepadMapping m = Parse(std::string(kGuid) +
                                 ",Pad,a:b200,b:b1,x:b1,y:b-5,dpup:h3.1,leftx:a99,lefty:b7000000000,");
  const float raw[2] = {1.0f, 1.0f};
  const float axes[1] = {0.5f};
  const int32_t hats[1] = {15};
  float buttons[32];
  float outAxes[8];
  MappedValues out{buttons, 32, outAxes, 8, 0, 0};
  ASSERT_TRUE(GamepadMapping_Apply(m, raw, 2, axes, 1, hats, 1, &out));
  EXPECT_EQ(buttons[0], 0.0f);
  EXPECT_EQ(buttons[1], 1.0f);
  EXPECT_EQ(buttons[2], 1.0f);
  EXPECT_EQ(buttons[12], 0.0f);
  EXPECT_EQ(outAxes[0], 0.0f);
  EXPECT_EQ(out.buttonCount, 18);  // raw 0 unused; raw 1 used by two slots
  EXPECT_EQ(buttons[17], 1.0f);
  EXPECT_EQ(out.axisCount, 5);  // the one raw axis is unused
  EXPECT_EQ(outAxes[4], 0.5f);
  // Output that would not fit is refused rather than written past the arrays.
  MappedValues small{buttons, 17, outAxes, 8, 0, 0};
  EXPECT_FALSE(GamepadMapping_Apply(m, raw, 2, axes, 1, hats, 1, &small));
}

// Every line of the built-in text parses, the reference product is found, and the text opens
// with its platform comment.
TEST_F(MappingTest, BuiltinTextParsesWhole) {
  const std::string text = GamepadMapping_BuiltinText();
  EXPECT_EQ(text.rfind("# Windows - DINPUT\n", 0), 0u);
  int32_t lines = 0;
  for (char c : text) lines += c == '\n';
  test::ConsoleCapture debug(g_pDebugConsole);
  EXPECT_EQ(GamepadMapping_ParseText(text.data(), text.size()), lines - 1);
  EXPECT_EQ(debug.text, "");
  const uint8_t f710[16] = {0x6d, 0x04, 0x19, 0xc2, 0, 0, 0, 0, 0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
  const GamepadMapping* m = GamepadMapping_Find(f710);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "Logitech F710 Gamepad");
  EXPECT_EQ(m->bindings[Slot("dpleft")].hatMask, 8);
  EXPECT_NE(GamepadMapping_Find(kGuidBytes), nullptr);
}

// Every mapping line SDL carries parses, or is skipped with the message; none is lost silently.
TEST_F(MappingTest, EverySdlMappingLineParsesOrIsReported) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  const int n = SDL_GameControllerNumMappings();
  ASSERT_GT(n, 10);
  std::string text;
  for (int i = 0; i < n; ++i) {
    char* line = SDL_GameControllerMappingForIndex(i);
    if (line == nullptr) continue;
    text += line;
    text += '\n';
    SDL_free(line);
  }
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  test::ConsoleCapture debug(g_pDebugConsole);
  test::ConsoleCapture out(g_pOutputConsole);
  const int32_t added = GamepadMapping_ParseText(text.data(), text.size());
  size_t reported = 0;
  for (size_t at = debug.text.find("Unable to parse mapping string - "); at != std::string::npos;
       at = debug.text.find("Unable to parse mapping string - ", at + 1)) {
    ++reported;
  }
  int32_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(static_cast<int32_t>(added + reported), lines);
  EXPECT_GT(added, lines / 2);
}

}  // namespace

}  // namespace gamepad_mapping_test
