// Room and game flow and archive extraction in real runs: moving past the last or before the
// first room and into a room that doesn't exist report and quit; the game-end code entries run
// once however often game_end is called; zip_unzip extracts an archive beside the game into the
// save area and keeps every entry inside the folder it names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace game_flow_test {

namespace {

using namespace e2e;
using test::DataFileWriter;
using test::GameHarness;
using test::GameRunResult;

constexpr uint32_t kStepNormal = 0;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}


// Two rooms, each holding one instance of the object whose Create logs "room N" and whose Step
// runs 'step' (the current room in builtin.room) and then logs "stepped". A run that outlives
// 120 frames ends itself with "overran".
GameRunResult PlayTwoRooms(const std::string& step, DataFileWriter* extra = nullptr,
                           GameHarness* harness = nullptr) {
  GameHarness ownHarness;
  GameHarness& h = harness != nullptr ? *harness : ownHarness;
  DataFileWriter own;
  DataFileWriter& w = extra != nullptr ? *extra : own;
  test::ObjectDef object;
  object.name = "obj_flow";
  // The counters are globals, set once: a room restart must not reset them.
  std::string init;
  for (const char* name : {"frames", "restarts"}) {
    init += Call("variable_global_exists", {Str(name)}) + "conv.v.b\nbt has_" + name + "\n" +
            StoreGlobal(name, I32(0)) + "has_" + name + ":\n";
  }
  const int32_t create = w.AddCode("gml_Object_obj_flow_Create_0",
                                   Resolve(init + Log("room") + Show(Builtin("room")) + "exit.i\n"));
  const std::string watchdog = "pushglobal.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n"
                               "pushglobal.v global.frames\npush.i 120\nset.i.v eq\nbf alive\n" +
                               Log("overran") + GameEnd() + "alive:\n";
  const int32_t stepCode = w.AddCode("gml_Object_obj_flow_Step_0",
                                     Resolve(watchdog + step + Log("stepped") + "exit.i\n"));
  EXPECT_GE(create, 0) << w.error();
  EXPECT_GE(stepCode, 0) << w.error();
  object.events = {{kCreate, 0, create}, {kStep, kStepNormal, stepCode}};
  const int32_t index = w.AddObject(object);
  std::vector<uint32_t> order;
  for (int32_t i = 0; i < 2; ++i) {
    test::RoomDef room;
    room.name = "rm_" + std::to_string(i);
    room.instances.push_back({.x = 10, .y = 10, .object = index, .id = 100001 + i});
    test::RoomLayerDef layer;
    layer.name = "Instances";
    layer.instanceIds = {100001 + i};
    room.layers.push_back(layer);
    order.push_back(static_cast<uint32_t>(w.AddRoom(room)));
  }
  w.gen8().roomOrder = order;
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run();
}

// In room 0 'first', in room 1 'second'.
std::string ByRoom(const std::string& first, const std::string& second) {
  return Builtin("room") + "push.i 0\nset.i.v eq\nbf inroom1\n" + first + "b roomdone\ninroom1:\n" +
         second + "roomdone:\n";
}

TEST(GameFlowE2E, LeavingTheRoomOrderOrAskingForAMissingRoomReportsAndQuits) {
  struct Row {
    const char* what;
    std::string step;
    std::vector<std::string> inOrder;
    size_t steps;  // "stepped" lines: the frame that asked is the last one
    bool reachesRoom1;
  } rows[] = {
      {"next after the last",
       ByRoom(Drop(Call("room_goto_next")), Caught(Drop(Call("room_goto_next")))),
       {"room\n0\n", "stepped\n", "room\n1\n", "Moving to next room after the last room.", "stepped\n"}, 2, true},
      {"previous before the first", Caught(Drop(Call("room_goto_previous"))),
       {"room\n0\n", "Moving to previous room before the first room.", "stepped\n"}, 1, false},
      {"a room that doesn't exist", Caught(Drop(Call("room_goto", {I32(7)}))),
       {"room\n0\n", "Unexisting room number: 7", "stepped\n"}, 1, false},
      {"restart asks for the same room again",
       ByRoom("pushglobal.v global.restarts\npush.i 1\nadd.i.v\npop.v.v global.restarts\n"
              "pushglobal.v global.restarts\npush.i 3\nset.i.v lt\nbf norestart\n" + Drop(Call("room_restart")) +
                  "b restarted\nnorestart:\n" + Drop(Call("room_goto_next")) + "restarted:\n",
              GameEnd()),
       {"room\n0\n", "stepped\n", "room\n0\n", "stepped\n", "room\n0\n", "stepped\n", "room\n1\n",
        "###game_end###0"},
       4, true},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    const GameRunResult run = PlayTwoRooms(r.step);
    ASSERT_FALSE(run.timedOut) << Describe(run);
    EXPECT_EQ(run.termSignal, 0) << Describe(run);
    EXPECT_EQ(GameRunResult::MissingInOrder(run.log, r.inOrder), "") << Describe(run);
    EXPECT_EQ(Count(run.log, "stepped\n"), r.steps) << Describe(run);
    EXPECT_EQ(run.log.find("room\n1\n") != std::string::npos, r.reachesRoom1) << Describe(run);
    EXPECT_EQ(run.log.find("overran"), std::string::npos) << Describe(run);
  }
}

// The code entries the KXEN chunk lists run at the first game_end only, in order, with the
// global object as self.
TEST(GameFlowE2E, GameEndCodeRunsOnce) {
  DataFileWriter w;
  const int32_t a = w.AddCode("gml_end_a", Log("end code a") + "exit.i\n");
  const int32_t b = w.AddCode("gml_end_b", Log("end code b") + Drop(Call("game_end")) + "exit.i\n");
  ASSERT_GE(a, 0) << w.error();
  ASSERT_GE(b, 0) << w.error();
  std::vector<uint8_t> kxen(12, 0);
  DataFileWriter::PutU32(&kxen, 0, 2);
  DataFileWriter::PutU32(&kxen, 4, static_cast<uint32_t>(a));
  DataFileWriter::PutU32(&kxen, 8, static_cast<uint32_t>(b));
  w.SetRawChunk("KXEN", kxen);
  const GameRunResult run =
      PlayTwoRooms(Drop(Call("game_end")) + Log("between") + Drop(Call("game_end")), &w);
  ASSERT_FALSE(run.timedOut) << Describe(run);
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_EQ(GameRunResult::MissingInOrder(run.log, {"room\n0\n", "end code a\n", "end code b\n",
                                                    "between\n", "stepped\n"}),
            "")
      << Describe(run);
  EXPECT_EQ(Count(run.log, "end code a\n"), 1u) << Describe(run);
  EXPECT_EQ(Count(run.log, "end code b\n"), 1u) << Describe(run);
  EXPECT_EQ(Count(run.log, "stepped\n"), 1u) << Describe(run);
}

TEST(GameFlowE2E, ZipUnzipExtractsIntoTheSaveAreaAndKeepsEntriesInside) {
  GameHarness h;
  std::string text;
  for (int i = 0; i < 300; ++i) text += "row " + std::to_string(i) + "\n";
  test::WriteFile(h.dir() + "/pack.zip",
                  test::ZipArchiveBytes({{.name = "docs/"},
                                         {.name = "empty.txt"},
                                         {.name = "docs/notes.txt", .data = text, .deflate = true},
                                         {.name = "../../escape.txt", .data = "out"},
                                         {.name = "top.bin", .data = std::string("\0\x80", 2)}}));
  const GameRunResult run =
      PlayTwoRooms(Show(Call("zip_unzip", {Str("pack.zip"), Str("unpacked")})) +
                       Show(Call("zip_unzip", {Str("missing.zip"), Str("unpacked")})) + GameEnd(),
                   nullptr, &h);
  ASSERT_FALSE(run.timedOut) << Describe(run);
  EXPECT_EQ(GameRunResult::MissingInOrder(run.log, {"4\n", "0\n"}), "") << Describe(run);
  EXPECT_NE((run.log + run.out + run.err).find("for decompression"), std::string::npos) << Describe(run);
  EXPECT_NE((run.log + run.out + run.err).find("Refused entry name"), std::string::npos) << Describe(run);
  ASSERT_EQ(run.savedFiles.count("unpacked/docs/notes.txt"), 1u) << Describe(run);
  EXPECT_EQ(run.savedFiles.at("unpacked/docs/notes.txt"), text);
  ASSERT_EQ(run.savedFiles.count("unpacked/top.bin"), 1u);
  EXPECT_EQ(run.savedFiles.at("unpacked/top.bin"), std::string("\0\x80", 2));
  EXPECT_EQ(run.savedFiles.count("unpacked/empty.txt"), 0u);
  EXPECT_EQ(run.savedFiles.size(), 2u) << Describe(run);
  for (const std::string& p : {h.dir() + "/escape.txt", h.SaveDirectory("test_game") + "../escape.txt"}) {
    struct stat st {};
    EXPECT_NE(stat(p.c_str(), &st), 0) << p;
  }
}

}  // namespace

}  // namespace game_flow_test
