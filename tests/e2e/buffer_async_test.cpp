// Asynchronous buffer saves and loads end to end, in the harness's temporary save folder: an
// ungrouped save lands in "default/", a group's files in the group's folder, and each request
// raises one Save-Load event (72) with its "id", "status" and "error" in async_load; a load
// keeps its buffer from deletion until its event; a group with a missing file reports status 0
// and a group that mixes shipped and saved files is refused without keeping its buffers; the
// group calls' errors and options; a save range outside the buffer is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/temp_dir.h"

namespace buffer_async_test {

namespace {

using e2e::Call;
using e2e::Caught;
using e2e::GlobalVar;
using e2e::I32;
using e2e::Log;
using e2e::Resolve;
using e2e::Show;
using e2e::StoreGlobal;
using e2e::Str;
using e2e::Var;
using test::DataFileWriter;
using test::GameHarness;
using test::GameRunResult;

constexpr int32_t kCreate = 0;
constexpr int32_t kStep = 3;
constexpr int32_t kOther = 7;
constexpr int32_t kSaveLoad = 72;
constexpr int32_t kBufferFixed = 0, kBufferGrow = 1, kBufferU8 = 1;

std::string Do(const std::string& function, const std::vector<std::string>& args = {}) {
  return Call(function, args) + "popz.v\n";
}
std::string Found(const std::string& key) {
  return Call("ds_map_find_value", {Var("async_load"), Str(key)});
}
// Runs 'code' when global.n equals 'step'; 'tag' tells apart two tests of one step.
std::string AtStep(int32_t step, const std::string& code, const std::string& tag = "not") {
  const std::string label = tag + std::to_string(step);
  return "pushglobal.v global.n\npush.i " + std::to_string(step) + "\nset.i.v eq\nbf " + label +
         "\n" + code + label + ":\n";
}

// A file the game wrote below its save folder, or "<none>".
std::string Saved(const GameRunResult& r, const std::string& path) {
  const auto it = r.savedFiles.find(path);
  return it != r.savedFiles.end() ? it->second : "<none>";
}

using e2e::Describe;

// The log from "begin" to "end" inclusive, without the main loop's banner.
std::string Logged(const GameRunResult& r) {
  const std::string inner = e2e::Logged(r);
  return inner == "<markers missing>" ? inner : "begin\n" + inner + "end\n";
}

// One probe object: 'create', then per step 'steps[n - 1]' (the game ends after the last), and
// a Save-Load event that logs the event's map and then runs 'onEvent'.
GameRunResult Play(GameHarness& h, const std::string& create, const std::vector<std::string>& steps,
                   const std::string& onEvent) {
  DataFileWriter w;
  test::ObjectDef object;
  object.name = "obj_probe";
  std::string step = StoreGlobal("n", GlobalVar("n") + I32(1) + "add.v.v\n");
  for (size_t i = 0; i < steps.size(); ++i) step += AtStep(static_cast<int32_t>(i + 1), steps[i]);
  step += AtStep(static_cast<int32_t>(steps.size()), Log("end") + Do("game_end", {I32(0)}),
                 "notlast");
  const std::string event = Log("72") + Show(Found("id")) + Show(Found("status")) +
                            Show(Found("error")) + onEvent;
  const int32_t c =
      w.AddCode("gml_Object_obj_probe_Create_0",
                Resolve(StoreGlobal("n", I32(0)) + Log("begin") + create + "exit.i\n"));
  const int32_t s = w.AddCode("gml_Object_obj_probe_Step_0", Resolve(step + "exit.i\n"));
  const int32_t e = w.AddCode("gml_Object_obj_probe_7_72", Resolve(event + "exit.i\n"));
  EXPECT_GE(c, 0) << w.error();
  EXPECT_GE(s, 0) << w.error();
  EXPECT_GE(e, 0) << w.error();
  object.events = {{kCreate, 0, c}, {kStep, 0, s}, {kOther, kSaveLoad, e}};
  const int32_t objectIndex = w.AddObject(object);
  test::RoomDef room;
  room.name = "rm_main";
  room.instances.push_back({.x = 0, .y = 0, .object = objectIndex, .id = 100001});
  test::RoomLayerDef layer;
  layer.name = "Instances";
  layer.instanceIds = {100001};
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  EXPECT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions options;
  options.debugOutput = true;
  return h.Run(options);
}

// A fixed buffer "ABCD" in global.b.
const std::string kMakeAbcd =
    StoreGlobal("b", Call("buffer_create", {I32(4), I32(kBufferFixed), I32(1)})) +
    Do("buffer_write", {GlobalVar("b"), I32(kBufferU8), I32(65)}) +
    Do("buffer_write", {GlobalVar("b"), I32(kBufferU8), I32(66)}) +
    Do("buffer_write", {GlobalVar("b"), I32(kBufferU8), I32(67)}) +
    Do("buffer_write", {GlobalVar("b"), I32(kBufferU8), I32(68)});

TEST(BufferAsync, SavesLandInTheirGroupFoldersAndRaiseOneEventEach) {
  GameHarness h;
  const std::string outside = h.dir() + "/allowed";
  std::filesystem::create_directory(outside);
  const std::string create =
      kMakeAbcd + Show(Call("buffer_save_async", {GlobalVar("b"), Str("n.bin"), I32(0), I32(4)})) +
      Do("buffer_async_group_begin", {Str("slot1")}) +
      Show(Call("buffer_save_async", {GlobalVar("b"), Str("a.bin"), I32(1), I32(2)})) +
      Show(Call("buffer_save_async", {GlobalVar("b"), Str("sub/b.bin"), I32(0), I32(4)})) +
      Show(Call("buffer_async_group_option", {Str("temprloc"), Str(outside)})) +
      Show(Call("buffer_save_async", {GlobalVar("b"), Str(outside + "/t.bin"), I32(0), I32(3)})) +
      Show(Call("buffer_async_group_end")) +
      // Ranges outside the buffer are refused before any byte is read.
      Caught(Do("buffer_save_async", {GlobalVar("b"), Str("x.bin"), I32(2), I32(4)})) +
      Caught(Do("buffer_save_async", {GlobalVar("b"), Str("x.bin"), I32(-1), I32(2)})) +
      Caught(Do("buffer_save_async", {GlobalVar("b"), Str("x.bin"), I32(0), I32(-3)})) +
      Caught(Do("buffer_save_async", {I32(77), Str("x.bin"), I32(0), I32(1)})) +
      Show(Var("async_load"));
  // The group's request is linked at the head, so its event comes first.
  const GameRunResult r = Play(h, create, {Show(Var("async_load")), ""}, "");
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r),
            "begin\n0\n-1\n-1\n0\n-1\n1\n"
            "buffer_save_async: offset 2 and size 4 lie outside buffer 0 of 4 bytes\n"
            "buffer_save_async: offset -1 and size 2 lie outside buffer 0 of 4 bytes\n"
            "buffer_save_async: offset 0 and size -3 lie outside buffer 0 of 4 bytes\n"
            "Illegal Buffer Index 77\n"
            "-1\n-1\n"
            "72\n1\n1\n0\n72\n0\n1\n0\n"
            "end\n")
      << Describe(r);
  EXPECT_EQ(r.savedFiles.size(), 3u) << Describe(r);
  EXPECT_EQ(Saved(r, "default/n.bin"), "ABCD");
  EXPECT_EQ(Saved(r, "slot1/a.bin"), "BC");
  EXPECT_EQ(Saved(r, "slot1/sub/b.bin"), "ABCD");
  EXPECT_EQ(test::ReadFile(outside + "/t.bin"), "ABC");
}

TEST(BufferAsync, LoadsHoldTheirBuffersUntilTheEventAndReportMissingFiles) {
  GameHarness h;
  // Step 1 saves two files; step 2 loads one back ungrouped (found in "default/") and a group
  // of one saved file and one missing; step 3 deletes every buffer.
  const std::string create = kMakeAbcd;
  const std::string save =
      Do("buffer_save_async", {GlobalVar("b"), Str("n.bin"), I32(0), I32(4)}) +
      Do("buffer_async_group_begin", {Str("g")}) +
      Do("buffer_save_async", {GlobalVar("b"), Str("a.bin"), I32(2), I32(2)}) +
      Do("buffer_async_group_end");
  const std::string load =
      StoreGlobal("l1", Call("buffer_create", {I32(2), I32(kBufferGrow), I32(1)})) +
      StoreGlobal("l2", Call("buffer_create", {I32(4), I32(kBufferFixed), I32(1)})) +
      StoreGlobal("l3", Call("buffer_create", {I32(4), I32(kBufferFixed), I32(1)})) +
      Do("buffer_load_async", {GlobalVar("l1"), Str("n.bin"), I32(2), I32(-1)}) +
      Do("buffer_async_group_begin", {Str("g")}) +
      Do("buffer_load_async", {GlobalVar("l2"), Str("a.bin"), I32(1), I32(2)}) +
      Do("buffer_load_async", {GlobalVar("l3"), Str("missing.bin"), I32(0), I32(4)}) +
      Do("buffer_async_group_end") +
      // A buffer with a load pending can't be deleted.
      Caught(Do("buffer_delete", {GlobalVar("l1")})) +
      Show(Call("buffer_exists", {GlobalVar("l1")}));
  const std::string peek = [] {
    std::string code;
    for (const char* b : {"l1", "l2"}) {
      code += Show(Call("buffer_get_size", {GlobalVar(b)}));
      for (int i = 0; i < 6; ++i) {
        code += Show(Call("buffer_peek", {GlobalVar(b), I32(i), I32(kBufferU8)}));
      }
    }
    return code;
  }();
  const std::string remove = Do("buffer_delete", {GlobalVar("l1")}) +
                             Do("buffer_delete", {GlobalVar("l2")}) +
                             Do("buffer_delete", {GlobalVar("l3")}) +
                             Show(Call("buffer_exists", {GlobalVar("l1")})) +
                             Show(Call("buffer_exists", {GlobalVar("l3")}));
  const GameRunResult r = Play(h, create, {save, load, peek + remove, ""}, "");
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r),
            "begin\n"
            // Ids count on from the audio status event's at game start.
            "72\n2\n1\n0\n72\n1\n1\n0\n"  // step 1's saves: the group first
            "Cannot delete buffer, it's in use by 1 others\n1\n"
            "72\n4\n0\n0\n72\n3\n1\n0\n"  // step 2's loads: the group (status 0) first
            // l1 grew to hold "ABCD" at 2; l2 got "CD" at 1 (peeks past its end read nothing).
            "6\n0\n0\n65\n66\n67\n68\n4\n0\n67\n68\n0\nundefined\nundefined\n"
            "0\n0\nend\n")
      << Describe(r);
  EXPECT_EQ(GameRunResult::MissingInOrder(
                r.debugLog, {"LOAD: numFiles 1, numBundleFiles 0\n", "LOAD: checking file a.bin\n",
                             "LOAD: checking file missing.bin\n",
                             "LOAD: numFiles 2, numBundleFiles 0\n"}),
            "")
      << r.debugLog;
}

TEST(BufferAsync, GroupErrorsAndARefusedMixedGroupReleasesItsBuffers) {
  GameHarness h;
  // "game.win" is a file shipped with the game: a group of it and a saved file is refused, and
  // its buffers can be deleted at once.
  const std::string create =
      kMakeAbcd + Caught(Do("buffer_async_group_end")) +
      Caught(Do("buffer_async_group_begin", {Str("a b")})) +
      Caught(Do("buffer_async_group_begin", {Str("a/b")})) +
      Do("buffer_async_group_begin", {Str("g")}) + Caught(Do("buffer_async_group_end")) +
      Caught(Do("buffer_async_group_begin", {Str("h")})) +
      Do("buffer_save_async", {GlobalVar("b"), Str("s.bin"), I32(0), I32(1)}) +
      Caught(Do("buffer_load_async", {GlobalVar("b"), Str("s.bin"), I32(0), I32(1)})) +
      Show(Call("buffer_async_group_end")) +
      StoreGlobal("l1", Call("buffer_create", {I32(4), I32(kBufferFixed), I32(1)})) +
      StoreGlobal("l2", Call("buffer_create", {I32(4), I32(kBufferFixed), I32(1)})) +
      Do("buffer_async_group_begin", {Str("mixed")}) +
      Do("buffer_load_async", {GlobalVar("l1"), Str("game.win"), I32(0), I32(4)}) +
      Caught(Do("buffer_save_async", {GlobalVar("b"), Str("s.bin"), I32(0), I32(1)})) +
      Do("buffer_load_async", {GlobalVar("l2"), Str("other.bin"), I32(0), I32(4)}) +
      Caught(Do("buffer_async_group_end")) + Do("buffer_delete", {GlobalVar("l1")}) +
      Do("buffer_delete", {GlobalVar("l2")}) + Show(Call("buffer_exists", {GlobalVar("l1")})) +
      Show(Call("buffer_exists", {GlobalVar("l2")})) +
      Show(Call("buffer_async_group_option", {Str("subtitle"), Str("t")})) +
      Show(Call("buffer_async_group_option", {Str("showdialog"), I32(1)})) +
      Show(Call("buffer_async_group_option", {Str("saveslotsize"), I32(4)})) +
      Show(Call("buffer_async_group_option", {Str("nonsense"), I32(1)}));
  const GameRunResult r = Play(h, create, {"", ""}, "");
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r),
            "begin\n"
            "no matching buffer_group_begin\n"
            "Group name should not contain whitespace or slash characters.\n"
            "Group name should not contain whitespace or slash characters.\n"
            "no content in group to save\n"
            "only one buffer group at a time\n"
            "mixing async save and loads in the same group\n"
            "0\n"
            "mixing async save and loads in the same group\n"
            "Do not mix buffer loads from bundle and savedata in one group.\n"
            "0\n0\n"
            "1\n1\n0\n0\n"
            "72\n0\n1\n0\n"
            "end\n")
      << Describe(r);
  // Console lines go to the debug log.
  EXPECT_EQ(GameRunResult::MissingInOrder(
                r.debugLog,
                {"LOAD: checking file game.win\n", "LOAD: numFiles 2, numBundleFiles 1\n",
                 "unknown option nonsense passed to F_BUFFER_Async_Group_Option\n"}),
            "")
      << r.debugLog;
  EXPECT_EQ(r.debugLog.find("LOAD: checking file other.bin"), std::string::npos);
  EXPECT_EQ(Saved(r, "g/s.bin"), "A") << Describe(r);
}

}  // namespace

}  // namespace buffer_async_test
