// Saved games through the real runner, in a temporary save folder. The game has two rooms (the
// first persistent), a controller object in each and an "other" object; a ds_list made at game
// start is not part of a save, so it tells the game's code whether a load has happened.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/temp_dir.h"

namespace saved_game_test {

namespace {

using namespace e2e;
using test::GameHarness;
using test::GameRunResult;

constexpr int32_t kOther = 1;
constexpr int32_t kHelperScript = kScriptBase + 1;

// Everything the runner printed: its log and its console (warnings go to the console).
std::string Said(const GameRunResult& r) { return r.log + r.out + r.err; }

std::string IncGlobal(const std::string& name) {
  return GlobalVar(name) + "push.i 1\nadd.i.v\npop.v.v global." + name + "\n";
}
std::string SetBuiltin(const std::string& name, const std::string& expr) {
  return expr + "pop.v.v builtin." + name + "\n";
}
std::string CreateOther(int x, int y) {
  return Drop(Call("instance_create_depth", {I32(x), I32(y), I32(0), I32(kOther)}));
}
std::string ListSize() { return Call("ds_list_size", {GlobalVar("dl")}); }
std::string ListItem(int32_t i) { return Call("ds_list_find_value", {GlobalVar("dl"), I32(i)}); }
std::string ListAdd(const std::string& expr) {
  return Drop(Call("ds_list_add", {GlobalVar("dl"), expr}));
}

// The game: obj_ctl (0) runs 'step' in its Step event in both rooms (after counting frames in
// global.frames and ending the game with "overran" at frame 200); obj_other (1) has no events.
// Room 0 ("rm_start", persistent) holds controller 100001; room 1 ("rm_play") holds controller
// 100002 and other 100003. Globals set at start: frames 0, back 0, dl a new ds_list.
void WriteGame(GameHarness& h, const std::string& step) {
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  w.AddScript("kxl_Script_helper", w.AddCode("kxl_Script_helper", "push.v self.mine\nret.v\n"), false);
  w.AddGlobalInit(w.AddCode("gml_init", StoreGlobal("frames", I32(0)) + StoreGlobal("back", I32(0)) +
                                            StoreGlobal("dl", Call("ds_list_create")) + "exit.i\n"));
  const std::string watchdog = IncGlobal("frames") + GlobalVar("frames") +
                               "push.i 200\nset.i.v eq\nbf alive\n" + Log("overran") + GameEnd() +
                               "exit.i\nalive:\n";
  test::ObjectDef ctl;
  ctl.name = "obj_ctl";
  const int32_t code = w.AddCode("gml_Object_obj_ctl_Step_0", Resolve(watchdog + step + "exit.i\n"));
  ASSERT_GE(code, 0) << w.error();
  ctl.events = {{kStep, 0, code}};
  ASSERT_EQ(w.AddObject(ctl), 0);
  test::ObjectDef other;
  other.name = "obj_other";
  ASSERT_EQ(w.AddObject(other), kOther);
  auto room = [](const char* name, std::vector<test::RoomInstanceDef> instances, bool persistent) {
    test::RoomDef r;
    r.name = name;
    r.persistent = persistent;
    test::RoomLayerDef layer;
    layer.name = "Instances";
    layer.id = 1;
    for (const test::RoomInstanceDef& i : instances) layer.instanceIds.push_back(i.id);
    test::RoomLayerDef back;
    back.name = "Back";
    back.id = 2;
    back.type = 1;
    back.depth = 100;
    r.layers = {layer, back};
    r.instances = std::move(instances);
    return r;
  };
  w.AddRoom(room("rm_start", {{.x = 10, .y = 10, .object = 0, .id = 100001}}, true));
  w.AddRoom(room("rm_play",
                 {{.x = 10, .y = 10, .object = 0, .id = 100002},
                  {.x = 30, .y = 40, .object = kOther, .id = 100003}},
                 false));
  w.gen8().roomOrder = {0, 1};
  w.gen8().lastInstanceId = 100003;
  ASSERT_TRUE(h.Write(w)) << w.error();
}

// Room 0 on the first frame: go to room 1, or, once global.back is set, log and end.
std::string Room0(const std::string& back) {
  return Builtin("room") + "push.i 0\nset.i.v eq\nbf inroom1\n" + GlobalVar("back") +
         "conv.v.b\nbt backin0\n" + Drop(Call("room_goto", {I32(1)})) + "exit.i\nbackin0:\n" +
         back + GameEnd() + "exit.i\ninroom1:\n";
}

TEST(SavedGameE2E, GameLoadRestoresRoomsInstancesGlobalsAndTheRandomState) {
  GameHarness h;
  const std::string saving =
      StoreGlobal("g", I32(7)) + SetBuiltin("score", I32(33)) + Store("mine", I32(55)) +
      Store("x", I32(123)) + Drop(Call("random_set_seed", {I32(99)})) + CreateOther(40, 50) +
      Log("saving") + Drop(Call("game_save", {Str("slot.sav")})) +
      // The next draw after the save, and a method bound to this controller.
      ListAdd(Call("random", {I32(1000)})) +
      ListAdd(Call("method", {Call("@@This@@"), I32(kHelperScript)})) +
      // More changes, then the load: this step goes on unchanged.
      StoreGlobal("g", I32(8)) + SetBuiltin("score", I32(44)) + Store("mine", I32(66)) +
      Store("x", I32(1)) + CreateOther(60, 70) + Drop(Call("random", {I32(1000)})) +
      Drop(Call("game_load", {Str("slot.sav")})) + Log("queued") + Show(GlobalVar("g")) +
      Show(Builtin("score")) + Show(Call("instance_number", {I32(kOther)}));
  const std::string loaded =
      Log("restored") + Show(Builtin("room")) + Show(GlobalVar("g")) + Show(Builtin("score")) +
      Show(Var("mine")) + Show(Var("x")) + Show(Call("instance_number", {I32(kOther)})) +
      Show(ListItem(0) + Call("random", {I32(1000)}) + "set.v.v eq\nconv.b.v\n") +
      // The controller the method is bound to was replaced by the load; after a collection it
      // is still there for the method, which reads the value it had when the load was asked for.
      Drop(Call("gc_collect")) + Show(Call("@@This@@") + ListItem(1) + "callv.v 0\n") +
      StoreGlobal("back", I32(1)) + Drop(Call("room_goto", {I32(0)}));
  const std::string step = Room0(Log("back in room 0") + Show(Var("id")) +
                                 Show(Call("instance_number", {I32(kOther)}))) +
                           ListSize() + "push.i 0\nset.i.v gt\nbt loaded\n" + saving +
                           "exit.i\nloaded:\n" + loaded;
  WriteGame(h, step);
  const GameRunResult run = h.Run();
  ASSERT_FALSE(run.timedOut) << Describe(run);
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_EQ(GameRunResult::MissingInOrder(
                run.log, {"saving\n", "queued\n8\n44\n3\n", "restored\n1\n7\n33\n55\n123\n2\n1\n66\n",
                          "back in room 0\n", "0\n", "###game_end###0"}),
            "")
      << Describe(run);
  EXPECT_EQ(run.log.find("overran"), std::string::npos) << Describe(run);
  ASSERT_EQ(run.savedFiles.count("slot.sav"), 1u) << Describe(run);
}

// On the first frame: global.g 1, score 2, then a load of "slot.sav". On the next: "going on"
// with g, score and the frame count, then g 77 and score 88 are saved to "slot.sav" and the game
// ends. Without a file (or with a refused one) the second frame shows 1, 2, 2; after a good load
// it shows the saved 77, 88 and the saved frame count 2 plus one.
std::string LoadThenGoOn() {
  return GlobalVar("frames") + "push.i 1\nset.i.v eq\nbf second\n" + StoreGlobal("g", I32(1)) +
         SetBuiltin("score", I32(2)) + Drop(Call("game_load", {Str("slot.sav")})) +
         "exit.i\nsecond:\n" + Log("going on") + Show(GlobalVar("g")) + Show(Builtin("score")) +
         Show(GlobalVar("frames")) + StoreGlobal("g", I32(77)) + SetBuiltin("score", I32(88)) +
         Drop(Call("game_save", {Str("slot.sav")})) + GameEnd();
}

TEST(SavedGameE2E, DamagedSavesAreRefusedAndTheGameGoesOn) {
  GameHarness h;
  WriteGame(h, LoadThenGoOn());
  const GameRunResult first = h.Run();
  ASSERT_FALSE(first.timedOut) << Describe(first);
  EXPECT_EQ(GameRunResult::MissingInOrder(Said(first), {"WARNING: Game load failed, ",
                                                        "slot.sav not found"}),
            "")
      << Describe(first);
  EXPECT_EQ(GameRunResult::MissingInOrder(first.log, {"going on\n1\n2\n2\n"}), "") << Describe(first);
  ASSERT_EQ(first.savedFiles.count("slot.sav"), 1u) << Describe(first);
  const std::string good = first.savedFiles.at("slot.sav");

  // The run state: eight words, the score caption, two words, the lives caption, a double, a
  // word, the health caption, three words; the globals block starts after it.
  const size_t globalsAt = 8 * 4 + std::strlen("Score: '") + 1 + 2 * 4 + std::strlen("Lives: ") + 1 +
                           8 + 4 + std::strlen("Health: ") + 1 + 3 * 4;
  ASSERT_LT(globalsAt + 4, good.size());
  auto patched = [&good](size_t at, int32_t v) {
    std::string b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  struct Row {
    const char* what;
    std::string bytes;
    std::string warning;
  } rows[] = {
      {"an empty file", "", "not a saved game"},
      {"another format's tag", patched(0, 999), "not a saved game"},
      {"a current room past the end", patched(8, 2), "its current room 2 is not one of its 2 rooms"},
      {"a negative current room", patched(8, -7), "its current room -7"},
      {"a huge global count", patched(globalsAt, 0x7FFFFFFF), "save game format has changed (globals)"},
      {"cut in the run state", good.substr(0, 21), "not a saved game"},
      {"cut in half", good.substr(0, good.size() / 2), ""},
      {"cut before the last byte", good.substr(0, good.size() - 1), "its random state is damaged"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    test::WriteFile(h.SaveDirectory("test_game") + "/slot.sav", r.bytes);
    const GameRunResult run = h.Run();
    ASSERT_FALSE(run.timedOut) << Describe(run);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(Said(run).find("WARNING: Game load failed, " + r.warning), std::string::npos)
        << Describe(run);
    EXPECT_EQ(GameRunResult::MissingInOrder(run.log, {"going on\n1\n2\n2\n", "###game_end###0"}), "")
        << Describe(run);
  }
  // The save the game wrote last loads.
  test::WriteFile(h.SaveDirectory("test_game") + "/slot.sav", good);
  const GameRunResult run = h.Run();
  EXPECT_EQ(GameRunResult::MissingInOrder(run.log, {"going on\n77\n88\n3\n"}), "") << Describe(run);
  EXPECT_EQ(Said(run).find("Game load failed"), std::string::npos) << Describe(run);
}

// A save that would lose a struct is refused with a message and leaves the earlier save whole.
TEST(SavedGameE2E, AStructInAGlobalRefusesTheSaveAndKeepsTheEarlierOne) {
  GameHarness h;
  const std::string step =
      GlobalVar("frames") + "push.i 1\nset.i.v eq\nbf second\n" +
      Drop(Call("game_save", {Str("first.sav")})) + Drop(Call("game_save", {Str("slot.sav")})) +
      StoreGlobal("s", NewStruct()) + Drop(Call("game_save", {Str("slot.sav")})) + Log("after") +
      Show(Call("typeof", {GlobalVar("s")})) + Drop(Call("game_load", {Str("slot.sav")})) +
      "exit.i\nsecond:\n" + Log("loaded") + Show(Call("variable_global_exists", {Str("s")})) +
      GameEnd();
  WriteGame(h, step);
  const GameRunResult run = h.Run();
  ASSERT_FALSE(run.timedOut) << Describe(run);
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_NE(Said(run).find("WARNING: Game save failed, global.s holds a struct or method"),
            std::string::npos)
      << Describe(run);
  EXPECT_EQ(GameRunResult::MissingInOrder(run.log, {"after\nstruct\n", "loaded\n0\n"}), "")
      << Describe(run);
  ASSERT_EQ(run.savedFiles.count("slot.sav"), 1u) << Describe(run);
  ASSERT_EQ(run.savedFiles.count("first.sav"), 1u) << Describe(run);
  EXPECT_EQ(run.savedFiles.at("slot.sav"), run.savedFiles.at("first.sav"));
}

// The buffer forms, and which loads a step may queue: two buffer loads in a step, the second
// wins without a warning; after a file load is queued, further loads are ignored with a warning.
TEST(SavedGameE2E, BufferSavesLoadAndOnlyOneFileLoadIsQueued) {
  GameHarness h;
  const std::string frame1 =
      StoreGlobal("g", I32(5)) + StoreGlobal("b", Call("buffer_create", {I32(1024), I32(1), I32(1)})) +
      Show(Call("game_save_buffer", {GlobalVar("b")})) +
      Show(Call("buffer_tell", {GlobalVar("b")}) + "push.i 100\nset.i.v gt\nconv.b.v\n") +
      StoreGlobal("g", I32(6)) + Show(Call("game_load_buffer", {GlobalVar("b")})) +
      Show(Call("game_load_buffer", {GlobalVar("b")})) + Show(Call("game_save_buffer", {I32(-5)})) +
      Show(Call("game_load_buffer", {I32(99)})) + Log("frame 1 done");
  const std::string frame2 =
      Log("buffer loaded") + Show(GlobalVar("g")) + StoreGlobal("g", I32(9)) +
      Drop(Call("game_save", {Str("slot.sav")})) + StoreGlobal("g", I32(10)) +
      Drop(Call("game_load", {Str("slot.sav")})) + Show(Call("game_load_buffer", {GlobalVar("b")})) +
      Drop(Call("game_load", {Str("slot.sav")})) + Log("frame 2 done") + Show(GlobalVar("g"));
  const std::string step = GlobalVar("frames") + "push.i 1\nset.i.v eq\nbf notfirst\n" + frame1 +
                           "exit.i\nnotfirst:\n" + GlobalVar("frames") +
                           "push.i 2\nset.i.v eq\nbf third\n" + frame2 + "exit.i\nthird:\n" +
                           Log("file loaded") + Show(GlobalVar("g")) + Show(GlobalVar("frames")) +
                           GameEnd();
  WriteGame(h, step);
  const GameRunResult run = h.Run();
  ASSERT_FALSE(run.timedOut) << Describe(run);
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_EQ(GameRunResult::MissingInOrder(
                run.log, {"1\n1\n1\n1\n0\n0\nframe 1 done\n", "buffer loaded\n5\n",
                          "frame 2 done\n10\n", "file loaded\n9\n3\n"}),
            "")
      << Describe(run);
  const std::string said = Said(run);
  EXPECT_NE(said.find("WARNING: No buffer available for 99"), std::string::npos) << said;
  const std::string ignored = "WARNING: Load game being ignored due to load game already queued";
  const size_t first = said.find(ignored);
  ASSERT_NE(first, std::string::npos) << said;
  EXPECT_NE(said.find(ignored, first + 1), std::string::npos) << said;
}

// A save that cannot be written is reported and the game goes on.
TEST(SavedGameE2E, ASaveThatCannotBeWrittenIsReported) {
  GameHarness h;
  // A file where the save's folder would have to be.
  std::filesystem::create_directories(h.SaveDirectory("test_game"));
  test::WriteFile(h.SaveDirectory("test_game") + "/blocker", "in the way");
  WriteGame(h, Drop(Call("game_save", {Str("blocker/slot.sav")})) + Log("going on") + GameEnd());
  const GameRunResult run = h.Run();
  ASSERT_FALSE(run.timedOut) << Describe(run);
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_NE(Said(run).find("WARNING: Game save failed, "), std::string::npos) << Describe(run);
  EXPECT_NE(Said(run).find("blocker/slot.sav could not be written"), std::string::npos)
      << Describe(run);
  EXPECT_NE(run.log.find("going on\n"), std::string::npos) << Describe(run);
  ASSERT_EQ(run.savedFiles.count("blocker"), 1u);
  EXPECT_EQ(run.savedFiles.at("blocker"), "in the way");
}

}  // namespace

}  // namespace saved_game_test
