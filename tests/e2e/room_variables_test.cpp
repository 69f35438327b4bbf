// The room, background and view built-in variables end to end: one game per group of variables,
// whose create event runs a table of cases (each logging its name, then what it reads back) and
// ends the game; the whole log between the markers is compared with the expected lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace room_variables_test {

namespace {

using e2e::Caught;
using e2e::Describe;
using e2e::GameEnd;
using e2e::kCreate;
using e2e::Log;
using e2e::Logged;
using e2e::Resolve;
using test::DataFileWriter;
using test::GameHarness;
using test::GameRunResult;

// Logs the global built-in 'name' (element 'index' when given).
std::string Show(const std::string& name) {
  // The value goes through the variable's plain form, with no index on the stack. The closing
  // popz.v drops what show_debug_message returns; the cases are strung together in one event, so a
  // snippet must leave the stack as it found it.
  return "pushbuiltin.v builtin." + name + "\ncall.i show_debug_message 1\npopz.v\n";
}
std::string ShowAt(const std::string& name, int32_t index) {
  // The array form takes its index from the stack, so the index is pushed before the variable is
  // read: ShowAt("instance_id", 2) pushes 2 and then reads instance_id[].
  return "push.i " + std::to_string(index) + "\npush.v builtin." + name +
         "[]\ncall.i show_debug_message 1\npopz.v\n";
}
// Logs "<" + name + ">": a string reads as its text, anything else stops the game.
std::string ShowBracketed(const std::string& name) {
  // The two additions join "<", the value and ">" into one string. The brackets make an empty
  // string visible: a cleared caption logs "<>", where Show would log only a blank line.
  return "push.s \"<\"\nconv.s.v\npushbuiltin.v builtin." + name +
         "\nadd.v.v\npush.s \">\"\nconv.s.v\nadd.v.v\ncall.i show_debug_message 1\npopz.v\n";
}
// Writes the real 'value' to the global built-in 'name' (element 'index' when given).
std::string Set(const std::string& name, const std::string& value) {
  // The text of 'value' is pasted behind push.d, so it has to be a number literal such as "-3.5".
  // It is converted from double to a variable value because pop.v.v stores that type.
  return "push.d " + value + "\nconv.d.v\npop.v.v builtin." + name + "\n";
}
std::string SetAt(const std::string& name, int32_t index, const std::string& value) {
  // The value is pushed first and the index last, so the index is on top when the store runs.
  // SetAt("background_x", 2, "2.25") pushes 2.25, then 2, and stores into background_x[2].
  return "push.d " + value + "\nconv.d.v\npush.i " + std::to_string(index) + "\npop.v.v builtin." +
         name + "[]\n";
}
// The text is pasted between the quotes without escaping, so it must not hold a quote or a line
// break itself.
std::string SetText(const std::string& name, const std::string& text) {
  return "push.s \"" + text + "\"\nconv.s.v\npop.v.v builtin." + name + "\n";
}
// One step of a probe run. The cases of a table share one game and one event, so a value written
// by one case is still there for the next; moving or removing a case can change what later ones
// read.
struct Case {
  const char* what;
  std::string code;
  std::string expected;  // the lines the case logs after its name
};

// What a game needs besides the probe: the first room's settings and stored instances.
struct GameSetup {
  int32_t projectVersion = 2;  // 2 and later: the new behaviour (game speed on the frame timer)
  // May be left empty, in which case the room keeps the writer's defaults. It runs before the
  // instances and their layer are added.
  std::function<void(test::RoomDef&)> room;
  std::vector<test::RoomInstanceDef> instancesBefore;  // stored before the probe, object 1
};

// Runs a game of two rooms: the first holds the probe instance (id 100010, after the setup's
// instances), whose create event logs "begin", each case's name and lines, "end" and ends the game.
GameRunResult RunCases(const std::vector<Case>& cases, const GameSetup& setup,
                       std::string* expected) {
  // The script and the log it should give are built side by side in one pass, so the two can't
  // drift apart when a case is added.
  std::string code = Log("begin");
  *expected = "";
  for (const Case& c : cases) {
    // A case named "no camera" that reads -1 adds "- no camera\n-1\n" to the expected text. The
    // name line shows in a failed comparison which case went wrong.
    code += Log(std::string("- ") + c.what) + c.code;
    *expected += std::string("- ") + c.what + "\n" + c.expected;
  }
  code += Log("end") + GameEnd() + "exit.i\n";
  GameHarness h;
  DataFileWriter w;
  w.gen8().projectVersion = setup.projectVersion;
  const int32_t entry = w.AddCode("gml_Object_obj_probe_0_0", Resolve(code));
  // The checks in this function are EXPECT and not ASSERT, because a fatal gtest check returns
  // without a value and this function has to return a result.
  EXPECT_GE(entry, 0) << w.error();
  test::ObjectDef probe;
  probe.name = "obj_probe";
  probe.events.push_back({kCreate, 0, entry});
  // The order of the two AddObject calls fixes the indices: the probe is object 0 and the other
  // object is 1. The view test stores 0 as its followed object.
  const int32_t probeIndex = w.AddObject(probe);
  test::ObjectDef other;
  other.name = "obj_other";
  const int32_t otherIndex = w.AddObject(other);
  test::RoomDef room;
  room.name = "rm_main";
  if (setup.room) setup.room(room);
  test::RoomLayerDef layer;
  layer.name = "Instances";
  // The loop takes a copy because the setup is const and the object index has to be filled in
  // here; whatever the table gave as object is replaced.
  for (test::RoomInstanceDef i : setup.instancesBefore) {
    i.object = otherIndex;
    room.instances.push_back(i);
    // An instance is entered twice, in the room's own list and by id in the layer. Both lists are
    // filled in the same order, and the ids must match.
    layer.instanceIds.push_back(i.id);
  }
  // The probe comes last, so with two stored instances before it instance_id[2] is 100010 and
  // instance_count is 3.
  room.instances.push_back({.x = 10, .y = 20, .object = probeIndex, .id = 100010});
  layer.instanceIds.push_back(100010);
  room.layers.push_back(layer);
  test::RoomDef second;
  second.name = "rm_second";
  // The main room is added first and heads the room order, so the game starts in it with index 0.
  // The second room holds no instances; it is there so that room_last reads 1 and differs from
  // room_first.
  const auto first = static_cast<uint32_t>(w.AddRoom(room));
  w.gen8().roomOrder = {first, static_cast<uint32_t>(w.AddRoom(second))};
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run();
}


GameRunResult ExpectCases(const std::vector<Case>& cases, const GameSetup& setup) {
  std::string expected;
  // The exit code and the time limit are checked besides the log, so a game that logs the right
  // lines and then hangs or fails still fails the test. The result is handed back for checks on
  // other output, such as standard output.
  const GameRunResult r = RunCases(cases, setup, &expected);
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  return r;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search goes on one character after the last hit, so overlapping hits count too: "aa" is
  // found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const std::string kTransitionMessage =
    "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
    "SV_TransitionKind() .\n";
// The text has no line break of its own, unlike the read-only error below. The break after it in
// the expected lines comes from logging it.
const std::string kSpeedError = "Trying to set the room speed to a value <= 0.";

// The numbers are chosen to tell rounding rules apart. 1000.5 gives 1000 but 1001.5 gives 1002, so
// ties go to the even neighbour, and -3.5 gives -4. Rounding comes before the flag test, so
// persistent stays 0 for 0.5 and becomes 1 for 0.6.
TEST(RoomVariablesE2E, RoomSizeCaptionPersistenceAndColour) {
  GameSetup setup;
  setup.room = [](test::RoomDef& room) {
    room.caption = "Hello";
    room.width = 800;
    room.height = 600;
    // The three bytes differ, so a swapped byte order would change the number read back, 1193046.
    room.colour = 0x123456;
  };
  ExpectCases(
      {
          {"room indices", Show("room") + Show("room_first") + Show("room_last"), "0\n0\n1\n"},
          {"size from the file, written rounded ties to even",
           Show("room_width") + Show("room_height") + Set("room_width", "1000.5") +
               Show("room_width") + Set("room_width", "1001.5") + Show("room_width") +
               Set("room_height", "-3.5") + Show("room_height"),
           "800\n600\n1000\n1002\n-4\n"},
          {"caption: a string is copied, any other value clears it",
           Show("room_caption") + SetText("room_caption", "World") + Show("room_caption") +
               Set("room_caption", "5") + ShowBracketed("room_caption"),
           "Hello\nWorld\n<>\n"},
          {"persistent is set above one half of the rounded value",
           Show("room_persistent") + Set("room_persistent", "0.5") + Show("room_persistent") +
               Set("room_persistent", "0.6") + Show("room_persistent") +
               Set("room_persistent", "-2") + Show("room_persistent"),
           "0\n0\n1\n0\n"},
          {"background colour and its show flag under both spellings",
           Show("background_color") + Set("background_colour", "255.5") +
               Show("background_color") + Show("background_showcolour") +
               Set("background_showcolor", "0.4") + Show("background_showcolour") +
               Set("background_showcolour", "1") + Show("background_showcolor"),
           std::to_string(0x123456) + "\n256\n1\n0\n1\n"},
      },
      setup);
}

// The speed cases depend on their order. The first leaves 12.5, so the refused write of 0 sets 45
// again beforehand, and the two refusals after it expect that same 45. Reals with a fraction are
// logged with two decimals, hence "12.50".
TEST(RoomVariablesE2E, InstancesTransitionsAndGameSpeed) {
  GameSetup setup;
  // The object is left out here because RunCases fills it in. With the probe the room has three
  // instances, so indices 3 and -1 both lie outside the list and read -4.
  setup.instancesBefore = {{.x = 0, .y = 0, .id = 100001}, {.x = 5, .y = 5, .id = 100002}};
  const GameRunResult r = ExpectCases(
      {
          {"the room's instances in list order, -4 outside it",
           Show("instance_count") + ShowAt("instance_id", 0) + ShowAt("instance_id", 1) +
               ShowAt("instance_id", 2) + ShowAt("instance_id", 3) + ShowAt("instance_id", -1),
           "3\n100001\n100002\n100010\n-4\n-4\n"},
          {"instance_id at instance_count",
           "pushbuiltin.v builtin.instance_count\nconv.v.i\npush.v builtin.instance_id[]\n"
           "call.i show_debug_message 1\npopz.v\n",
           "-4\n"},
          {"a transition kind reads 0 after a write",
           Show("transition_kind") + Set("transition_kind", "3") + Show("transition_kind"),
           "0\n0\n"},
          {"transition steps read 0 whatever is written",
           Set("transition_steps", "5") + Show("transition_steps"), "0\n"},
          {"room speed is the game speed of the frame timer",
           Show("room_speed") + Set("room_speed", "45") + Show("room_speed") +
               Set("room_speed", "12.5") + Show("room_speed"),
           "60\n45\n12.50\n"},
          {"room speed 0 is refused and changes nothing",
           Set("room_speed", "45") + Caught(Set("room_speed", "0")) +
               Show("room_speed"),
           kSpeedError + "\n45\n"},
          {"room speed 0.5 rounds to 0 and is refused too",
           Caught(Set("room_speed", "0.5")) + Show("room_speed"),
           kSpeedError + "\n45\n"},
          {"a negative room speed is refused",
           Caught(Set("room_speed", "-3")) + Show("room_speed"),
           kSpeedError + "\n45\n"},
      },
      setup);
  // The runtime console (standard output) carries the transition report, once for one write.
  EXPECT_EQ(CountOf(r.out, kTransitionMessage), 1u) << r.out;
}

// Without the new behaviour the room keeps its own speed, written truncated.
TEST(RoomVariablesE2E, RoomSpeedIsTheRoomsOwnWithoutTheNewBehaviour) {
  // Version 1 selects the older behaviour. Here 45.7 is cut to 45, where rounding would give 46,
  // and 0.5 is cut to 0 and so refused, leaving the 45 in place.
  GameSetup setup;
  setup.projectVersion = 1;
  // A speed other than 60 shows that the value comes from the room, since the game speed in the
  // test above starts at 60.
  setup.room = [](test::RoomDef& room) { room.speed = 30; };
  ExpectCases(
      {
          {"the room's speed, written truncated",
           Show("room_speed") + Set("room_speed", "45.7") + Show("room_speed"), "30\n45\n"},
          {"0.5 is refused", Caught(Set("room_speed", "0.5")) + Show("room_speed"),
           kSpeedError + "\n45\n"},
      },
      setup);
}

TEST(RoomVariablesE2E, BackgroundSlots) {
  GameSetup setup;
  setup.room = [](test::RoomDef& room) {
    // The flags of the two slots are opposites, visible against foreground, so a read that mixes
    // up slots or fields gives a wrong digit.
    room.backgrounds.push_back({.visible = true, .foreground = false, .index = 3, .x = 10,
                                .y = 20, .hTiled = true, .vTiled = false, .hSpeed = 2,
                                .vSpeed = -1});
    room.backgrounds.push_back({.visible = false, .foreground = true, .index = 1});
  };
  // Slot 2 isn't in the file but can still be written. Its flags show the one-half rule: 0.5 gives
  // 0, while 0.6 and 1.5 give 1. Index 2.5 rounds to 2 and blend 255.5 to 256. The write through
  // index 9 lands in slot 0, whose visible flag then reads 0.
  ExpectCases(
      {
          {"slot 0 as the file gives it",
           ShowAt("background_visible", 0) + ShowAt("background_foreground", 0) +
               ShowAt("background_index", 0) + ShowAt("background_x", 0) +
               ShowAt("background_y", 0) + ShowAt("background_htiled", 0) +
               ShowAt("background_vtiled", 0) + ShowAt("background_hspeed", 0) +
               ShowAt("background_vspeed", 0) + ShowAt("background_xscale", 0) +
               ShowAt("background_blend", 0) + ShowAt("background_alpha", 0),
           "1\n0\n3\n10\n20\n1\n0\n2\n-1\n1\n16777215\n1\n"},
          {"slot 1 as the file gives it",
           ShowAt("background_visible", 1) + ShowAt("background_foreground", 1) +
               ShowAt("background_index", 1),
           "0\n1\n1\n"},
          {"index 9, -1 and no index address slot 0",
           ShowAt("background_index", 9) + ShowAt("background_index", -1) +
               Show("background_index") + SetAt("background_visible", 9, "0") +
               ShowAt("background_visible", 0) + Set("background_x", "7") +
               ShowAt("background_x", 0),
           "3\n3\n3\n0\n7\n"},
          {"flags above one half, index and blend rounded, the rest as real",
           SetAt("background_htiled", 2, "0.5") + SetAt("background_vtiled", 2, "1.5") +
               SetAt("background_foreground", 2, "0.6") + SetAt("background_index", 2, "2.5") +
               SetAt("background_blend", 2, "255.5") + SetAt("background_x", 2, "2.25") +
               SetAt("background_y", 2, "-1.5") + SetAt("background_xscale", 2, "0.5") +
               SetAt("background_yscale", 2, "3") + SetAt("background_hspeed", 2, "0.25") +
               SetAt("background_vspeed", 2, "-0.75") + SetAt("background_alpha", 2, "0.5") +
               ShowAt("background_htiled", 2) + ShowAt("background_vtiled", 2) +
               ShowAt("background_foreground", 2) + ShowAt("background_index", 2) +
               ShowAt("background_blend", 2) + ShowAt("background_x", 2) +
               ShowAt("background_y", 2) + ShowAt("background_xscale", 2) +
               ShowAt("background_yscale", 2) + ShowAt("background_hspeed", 2) +
               ShowAt("background_vspeed", 2) + ShowAt("background_alpha", 2),
           "0\n1\n1\n2\n256\n2.25\n-1.50\n0.50\n3\n0.25\n-0.75\n0.50\n"},
          {"slot 2's writes leave slot 0 alone",
           ShowAt("background_index", 0) + ShowAt("background_htiled", 0), "3\n1\n"},
          {"no background asset is loaded: width and height read 0",
           ShowAt("background_width", 0) + ShowAt("background_height", 0), "0\n0\n"},
      },
      setup);
}

TEST(RoomVariablesE2E, ViewsWithViewsEnabled) {
  GameSetup setup;
  setup.room = [](test::RoomDef& room) {
    // This flag value makes view_enabled read 1 at the start; the last case then writes 0.5, which
    // counts as off.
    room.flags = 1;
    // Nearly all the fields have different numbers, so a getter that returns its neighbour's field
    // is noticed.
    room.views.push_back({.visible = true, .viewX = 5, .viewY = 6, .viewWidth = 320,
                          .viewHeight = 240, .portX = 1, .portY = 2, .portWidth = 640,
                          .portHeight = 480, .hBorder = 16, .vBorder = 8, .hSpeed = 3,
                          .vSpeed = 4, .followObject = 0});
  };
  // View 3 takes the writes so that view 0 can be checked for side effects afterwards. Positions,
  // sizes and the angle keep their fractions, while ports go to whole numbers: 10.5 gives 10, 11.5
  // gives 12 and -2.6 gives -3. The camera value 4.5 becomes 4. The writes through view 12 and
  // through no index come later because they do change view 0.
  ExpectCases(
      {
          {"views enabled and the view being drawn",
           Show("view_enabled") + Show("view_current"), "1\n0\n"},
          {"view 0 as the file gives it",
           ShowAt("view_visible", 0) + ShowAt("view_xview", 0) + ShowAt("view_yview", 0) +
               ShowAt("view_wview", 0) + ShowAt("view_hview", 0) + ShowAt("view_xport", 0) +
               ShowAt("view_yport", 0) + ShowAt("view_wport", 0) + ShowAt("view_hport", 0) +
               ShowAt("view_angle", 0) + ShowAt("view_hborder", 0) +
               ShowAt("view_vborder", 0) + ShowAt("view_hspeed", 0) +
               ShowAt("view_vspeed", 0) + ShowAt("view_object", 0),
           "1\n5\n6\n320\n240\n1\n2\n640\n480\n0\n16\n8\n3\n4\n0\n"},
          // Camera 0 is the default camera, 1 the view's camera made at load, 2 the copy the
          // live room looks through.
          {"no surface is assigned; the view looks through the live room's copy of its camera",
           ShowAt("view_surface_id", 0) + ShowAt("view_camera", 0), "-1\n2\n"},
          {"view fields: as real, ports and the rest rounded",
           SetAt("view_visible", 3, "0.6") + SetAt("view_xview", 3, "12.5") +
               SetAt("view_yview", 3, "-4.25") + SetAt("view_wview", 3, "100.75") +
               SetAt("view_hview", 3, "50") + SetAt("view_angle", 3, "30.5") +
               SetAt("view_xport", 3, "10.5") + SetAt("view_yport", 3, "11.5") +
               SetAt("view_wport", 3, "320.4") + SetAt("view_hport", 3, "-2.6") +
               SetAt("view_hborder", 3, "7.5") + SetAt("view_vborder", 3, "8.5") +
               SetAt("view_hspeed", 3, "-1") + SetAt("view_vspeed", 3, "2.2") +
               SetAt("view_object", 3, "2") + SetAt("view_surface_id", 3, "3") +
               SetAt("view_camera", 3, "4.5") + ShowAt("view_visible", 3) +
               ShowAt("view_xview", 3) + ShowAt("view_yview", 3) + ShowAt("view_wview", 3) +
               ShowAt("view_hview", 3) + ShowAt("view_angle", 3) + ShowAt("view_xport", 3) +
               ShowAt("view_yport", 3) + ShowAt("view_wport", 3) + ShowAt("view_hport", 3) +
               ShowAt("view_hborder", 3) + ShowAt("view_vborder", 3) +
               ShowAt("view_hspeed", 3) + ShowAt("view_vspeed", 3) + ShowAt("view_object", 3) +
               ShowAt("view_surface_id", 3) + ShowAt("view_camera", 3),
           "1\n12.50\n-4.25\n100.75\n50\n30.50\n10\n12\n320\n-3\n8\n8\n-1\n2\n2\n3\n4\n"},
          {"view 3's writes leave view 0 alone",
           ShowAt("view_xview", 0) + ShowAt("view_xport", 0) + ShowAt("view_camera", 0),
           "5\n1\n2\n"},
          {"view 12 and no index address view 0",
           ShowAt("view_wview", 12) + SetAt("view_yport", 12, "9") + ShowAt("view_yport", 0) +
               Set("view_hport", "99") + ShowAt("view_hport", 0),
           "320\n9\n99\n"},
          {"views switched off", Set("view_enabled", "0.5") + Show("view_enabled"), "0\n"},
      },
      setup);
}

// Views of games without the newer behaviour look through no camera.
TEST(RoomVariablesE2E, OlderGamesGiveViewsNoCamera) {
  GameSetup setup;
  setup.projectVersion = 1;
  setup.room = [](test::RoomDef& room) {
    room.flags = 1;
    room.views.push_back({.visible = true});
  };
  // The same read gives 2 in the test above, where the newer version is in force; -1 stands for no
  // camera.
  ExpectCases({{"no camera", ShowAt("view_camera", 0), "-1\n"}}, setup);
}

// Read-only variables refuse writes with a script error naming the variable (the error text ends
// with its own line break).
TEST(RoomVariablesE2E, ReadOnlyVariablesRefuseWrites) {
  std::vector<Case> cases;
  for (const char* name : {"room_first", "room_last", "instance_count", "instance_id",
                           "background_width", "background_height", "view_current"}) {
    // Two line breaks end the expected text: one belongs to the error and one comes from logging
    // it. The case keeps only a pointer to the name, which is fine because the names are string
    // literals.
    cases.push_back({name, Caught(Set(name, "1")),
                     std::string("unable to set built in variable ") + name + "\n\n"});
  }
  // The default setup has no room hook, so this run takes the path in RunCases that skips it.
  ExpectCases(cases, GameSetup{});
}

}  // namespace

}  // namespace room_variables_test
