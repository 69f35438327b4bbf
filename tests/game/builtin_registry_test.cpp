// The built-in table's layout against the name lists in tests/game/builtin_names (one file per
// registration routine: "name<TAB>argc[<TAB>condition]" a line, in registration order), and the
// table start-up builds from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "data/game_image.h"
#include "game/builtin_registry.h"
#include "game/runner_startup.h"
#include "support/builtin_name_lists.h"
#include "support/capture_console.h"
#include "value/variable_names.h"
#include "vm/builtins.h"

namespace builtin_registry_test {

namespace {

const char* WhenText(BuiltinWhen when) {
  switch (when) {
    case BuiltinWhen::kAlways: return "";
    case BuiltinWhen::kNewer: return "newer";
    case BuiltinWhen::kNotStore: return "nostore";
  }
  return "?";
}

// Registers the whole table for a game of the given format, as the header pass does.
class BuiltinTable : public ::testing::Test {
 protected:
  void Register(bool newer, bool store = false) {
    g_GameFile.header.newBehaviour = newer;
    g_GameFile.header.storePlatform = store;
    RegisterAllBuiltins();
  }
  void TearDown() override {
    CodeClearBuiltins();
    VariableTablesFree();
    g_GameFile = GameFileState{};
  }
  // Every layout row a game of this format registers, in table order.
  static std::vector<const BuiltinLayoutRow*> Expected(bool newer, bool store) {
    std::vector<const BuiltinLayoutRow*> rows;
    for (const BuiltinLayoutGroup& g : BuiltinLayout_Groups()) {
      for (const BuiltinLayoutRoutine& r : g.routines) {
        for (const BuiltinLayoutRow& row : r.rows) {
          if (row.when == BuiltinWhen::kNewer && !newer) continue;
          if (row.when == BuiltinWhen::kNotStore && store) continue;
          rows.push_back(&row);
        }
      }
    }
    return rows;
  }
};

}  // namespace

// Every routine's rows are its list's lines, in order, with the same count and condition; every
// list belongs to a routine.
TEST(BuiltinLayout, EveryRoutineMatchesItsNameList) {
  std::set<std::string> lists;
  for (const auto& entry : std::filesystem::directory_iterator(test::BuiltinNameListDir())) {
    if (entry.path().extension() == ".txt") lists.insert(entry.path().stem().string());
  }
  std::set<std::string> routines;
  for (const BuiltinLayoutGroup& g : BuiltinLayout_Groups()) {
    for (const BuiltinLayoutRoutine& r : g.routines) {
      SCOPED_TRACE(r.name);
      EXPECT_TRUE(routines.insert(r.name).second) << "routine listed twice";
      const std::vector<test::ListedBuiltin> listed =
          test::ReadBuiltinNameList(test::BuiltinNameListDir() / (std::string(r.name) + ".txt"));
      ASSERT_EQ(r.rows.size(), listed.size());
      for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(r.rows[i].name, listed[i].name) << "row " << i;
        EXPECT_EQ(r.rows[i].argc, listed[i].argc) << listed[i].name;
        EXPECT_EQ(WhenText(r.rows[i].when), listed[i].when) << listed[i].name;
      }
    }
  }
  EXPECT_EQ(routines, lists);
}

// The table holds exactly the layout's rows in order, for either format and a store run; every
// handler a module has sits at its name's place with the layout's count.
TEST_F(BuiltinTable, HoldsTheLayoutInOrderForEveryFormat) {
  struct Format {
    bool newer;
    bool store;
  };
  for (const Format f : {Format{true, false}, Format{false, false}, Format{true, true}}) {
    SCOPED_TRACE(std::string(f.newer ? "newer" : "older") + (f.store ? ", store" : ""));
    Register(f.newer, f.store);
    const std::vector<const BuiltinLayoutRow*> rows = Expected(f.newer, f.store);
    ASSERT_EQ(g_BuiltinCount, static_cast<int32_t>(rows.size()));
    for (int32_t i = 0; i < g_BuiltinCount; ++i) {
      const char* name = nullptr;
      BuiltinHandler handler = nullptr;
      int32_t argc = 0;
      CodeGetBuiltinInfo(i, &name, &handler, &argc);
      ASSERT_STREQ(name, rows[i]->name) << "id " << i;
      EXPECT_EQ(argc, rows[i]->argc) << name;
      EXPECT_NE(handler, nullptr) << name;
    }
    EXPECT_EQ(BuiltinLayout_Mismatches(), std::vector<std::string>{});
    CodeClearBuiltins();
    VariableTablesFree();
  }
}

// A name the layout holds twice has two entries; lookups find the first.
TEST_F(BuiltinTable, ANameRegisteredTwiceIsFoundAtItsFirstPlace) {
  Register(true);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < g_BuiltinCount; ++i) {
    if (std::string(g_BuiltinFunctions[i].name) == "psn_account_id_for_pad") ids.push_back(i);
  }
  ASSERT_EQ(ids.size(), 2u);
  int32_t found = -1;
  ASSERT_TRUE(CodeFindFunctionId("psn_account_id_for_pad", &found));
  EXPECT_EQ(found, ids[0]);
}

// The state by group counts every registered name once, as real or not available.
TEST_F(BuiltinTable, StateByGroupCountsEveryName) {
  Register(true);
  int32_t total = 0;
  int32_t real = 0;
  for (const BuiltinGroupState& s : BuiltinLayout_State()) {
    total += s.real + s.notAvailable;
    real += s.real;
  }
  EXPECT_EQ(total, g_BuiltinCount);
  int32_t handled = 0;
  for (int32_t i = 0; i < g_BuiltinCount; ++i) handled += g_BuiltinFunctions[i].handler != F_NotAvailable;
  EXPECT_EQ(real, handled);
  EXPECT_GT(real, 700);
}

// The debug console shows each group's label before its names, in the fixed order, then "Fini".
TEST_F(BuiltinTable, WritesEachGroupsLabelInOrder) {
  test::ConsoleCapture debug(g_pDebugConsole);
  Register(true);
  EXPECT_NE(debug.text.find("HighScore..Game..Math..Graphic..Action..File..Resource..Interaction.."
                            "3D..Particle..Misc..Time..DS..Sound..Physics..Gamepad..Buffers.."
                            "Networking..Shaders..Quibo..Multiplayer..Fini\n"),
            std::string::npos)
      << debug.text;
}

}  // namespace builtin_registry_test
