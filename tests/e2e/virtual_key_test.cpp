// Virtual keys through the real runner: the table fills at 128 keys, a room change empties it, a
// saved game brings the keys back, a save whose key count the table cannot hold is refused, and
// a bad handle is a run-time error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "e2e/builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/temp_dir.h"

namespace virtual_key_test {

namespace {

using namespace e2e;
using test::GameHarness;
using test::GameRunResult;

std::string Said(const GameRunResult& r) { return r.log + r.out + r.err; }
std::string ListSize() { return Call("ds_list_size", {GlobalVar("dl")}); }
std::string ListAdd(int32_t v) { return Drop(Call("ds_list_add", {GlobalVar("dl"), I32(v)})); }
std::string AddKey(int32_t x, int32_t code) {
  return Call("virtual_key_add", {I32(x), I32(0), I32(10), I32(10), I32(code)});
}
// Jumps to 'label' when the list (made at game start, never saved) holds 'n' entries.
std::string WhenListHolds(int32_t n, const std::string& label) {
  return ListSize() + "push.i " + std::to_string(n) + "\nset.i.v eq\nbt " + label + "\n";
}

// obj_ctl (0) runs 'step' in its Step event in rooms 0 and 1 (one controller each); the game
// ends with "overran" after 100 frames.
void WriteGame(GameHarness& h, const std::string& step) {
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  w.AddGlobalInit(w.AddCode("gml_init", StoreGlobal("frames", I32(0)) +
                                            StoreGlobal("dl", Call("ds_list_create")) + "exit.i\n"));
  const std::string watchdog =
      GlobalVar("frames") + "push.i 1\nadd.i.v\npop.v.v global.frames\n" + GlobalVar("frames") +
      "push.i 100\nset.i.v eq\nbf alive\n" + Log("overran") + GameEnd() + "exit.i\nalive:\n";
  test::ObjectDef ctl;
  ctl.name = "obj_ctl";
  const int32_t code = w.AddCode("gml_Object_obj_ctl_Step_0", Resolve(watchdog + step + "exit.i\n"));
  ASSERT_GE(code, 0) << w.error();
  ctl.events = {{kStep, 0, code}};
  ASSERT_EQ(w.AddObject(ctl), 0);
  for (int32_t n = 0; n < 2; ++n) {
    test::RoomDef r;
    r.name = n == 0 ? "rm_a" : "rm_b";
    test::RoomLayerDef layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.instanceIds = {100001 + n};
    r.layers = {layer};
    r.instances = {{.x = 10, .y = 10, .object = 0, .id = 100001 + n}};
    w.AddRoom(r);
  }
  w.gen8().roomOrder = {0, 1};
  w.gen8().lastInstanceId = 100002;
  ASSERT_TRUE(h.Write(w)) << w.error();
}

// First pass (room 0): 128 keys fill the table, the 129th add answers -1, key 2 is shown, the
// game is saved and room 1 starts. Room 1: the table is empty again, so an add answers 1; then
// the save is loaded. Back in room 0 after the load: the table is full again, and handle 0 is
// an error.
std::string Script(bool save = true) {
  std::string fill;
  for (int32_t n = 0; n < 128; ++n) fill += Drop(AddKey(n, 65));
  return WhenListHolds(0, "first") + WhenListHolds(1, "second") + Log("loaded") +
         Show(AddKey(0, 66)) + Drop(Call("virtual_key_delete", {I32(0)})) + Log("not reached") +
         GameEnd() + "exit.i\n" +
         "first:\n" + ListAdd(1) + fill + Log("full") + Show(AddKey(0, 65)) +
         Drop(Call("virtual_key_show", {I32(2)})) +
         (save ? Drop(Call("game_save", {Str("vk.sav")})) : std::string()) +
         Drop(Call("room_goto", {I32(1)})) + "exit.i\n" +
         "second:\n" + ListAdd(2) + Log("next room") + Show(AddKey(5, 67)) +
         Drop(Call("game_load", {Str("vk.sav")})) + "exit.i\n";
}

TEST(VirtualKeyE2E, TableFillsClearsWithTheRoomAndComesBackWithASave) {
  GameHarness h;
  WriteGame(h, Script());
  const GameRunResult run = h.Run();
  ASSERT_FALSE(run.timedOut) << Describe(run);
  EXPECT_EQ(GameRunResult::MissingInOrder(run.log, {"full\n-1\n", "next room\n1\n", "loaded\n-1\n"}),
            "")
      << Describe(run);
  EXPECT_NE(Said(run).find("Illegal virtual key handle"), std::string::npos) << Describe(run);
  EXPECT_EQ(run.log.find("not reached"), std::string::npos) << Describe(run);
  EXPECT_EQ(run.log.find("overran"), std::string::npos) << Describe(run);
  ASSERT_EQ(run.savedFiles.count("vk.sav"), 1u) << Describe(run);

  // The block: tag 852, count 128, then 44-byte records, followed by the random state (18 words).
  const std::string good = run.savedFiles.at("vk.sav");
  const size_t block = good.size() - 18 * 4 - (8 + 128 * 44);
  ASSERT_LT(block, good.size());
  int32_t words[2];
  std::memcpy(words, good.data() + block, sizeof words);
  ASSERT_EQ(words[0], 852);
  ASSERT_EQ(words[1], 128);
  int16_t second[2];  // key 2's flags and slot
  std::memcpy(second, good.data() + block + 8 + 44, sizeof second);
  EXPECT_EQ(second[0], 3) << "in use and shown";
  EXPECT_EQ(second[1], 1);
  int32_t code;
  std::memcpy(&code, good.data() + block + 8 + 44 + 4 + 8 * 4, sizeof code);
  EXPECT_EQ(code, 65);

  // A save holding more keys than the table is refused, and the game goes on in room 1.
  struct Row {
    const char* what;
    size_t at;
    int32_t value;
  } rows[] = {{"129 keys", block + 4, 129}, {"a negative count", block + 4, -1},
              {"a key code past 255", block + 8 + 44 + 4 + 8 * 4, 300}};
  // The same game without its save, in the same save folder.
  WriteGame(h, Script(false));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string bad = good;
    std::memcpy(bad.data() + r.at, &r.value, 4);
    test::WriteFile(h.SaveDirectory("test_game") + "/vk.sav", bad);
    const GameRunResult refused = h.Run();
    ASSERT_FALSE(refused.timedOut) << Describe(refused);
    EXPECT_NE(Said(refused).find("WARNING: Game load failed, its virtual keys are damaged"),
              std::string::npos)
        << Describe(refused);
    // Still in room 1 with its one key: the next add takes handle 2.
    EXPECT_EQ(GameRunResult::MissingInOrder(refused.log, {"next room\n1\n", "loaded\n2\n"}), "")
        << Describe(refused);
  }
  // The good save loads in the same way.
  test::WriteFile(h.SaveDirectory("test_game") + "/vk.sav", good);
  const GameRunResult loaded = h.Run();
  EXPECT_EQ(GameRunResult::MissingInOrder(loaded.log, {"loaded\n-1\n"}), "") << Describe(loaded);
}

}  // namespace

}  // namespace virtual_key_test
