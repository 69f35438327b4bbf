// The instance's built-in variables end to end: games that write variables from the create event
// and log what they read back, judged by the output log of the real runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace instance_variables_test {

namespace {

using e2e::Describe;
using e2e::GameEnd;
using e2e::kCreate;
using e2e::kProbeId;
using e2e::kStep;
using e2e::Log;
using e2e::Logged;
using e2e::RunGame;
using test::DataFileWriter;
using test::GameHarness;
using test::GameRunResult;

// Logs the value of self.'name' (element 'index' when given).
std::string Show(const std::string& name) {
  return "push.v self." + name + "\ncall.i show_debug_message 1\npopz.v\n";
}
std::string ShowAt(const std::string& name, int32_t index) {
  return "push.i " + std::to_string(index) + "\npush.v self." + name +
         "[]\ncall.i show_debug_message 1\npopz.v\n";
}
// Writes the real 'value' to self.'name' (element 'index' when given).
std::string Set(const std::string& name, const std::string& value) {
  return "push.d " + value + "\nconv.d.v\npop.v.v self." + name + "\n";
}
std::string SetAt(const std::string& name, int32_t index, const std::string& value) {
  return "push.d " + value + "\nconv.d.v\npush.i " + std::to_string(index) + "\npop.v.v self." +
         name + "[]\n";
}

// Runs a one-instance game whose create event logs "begin", runs 'code', logs "end" and ends
// the game.
GameRunResult RunCreateCode(const std::string& code) {
  return RunGame({Log("begin") + code + Log("end") + GameEnd() + "exit.i\n", "", {}});
}

constexpr int32_t kInstancesLayer = 7;   // depth 300, holds the probe
constexpr int32_t kBehindLayer = 9;      // depth -50, empty

// Runs a one-instance game on a room with two instance layers: the create event logs "begin"
// and runs 'create'; the step event runs 'step', logs "end" and ends the game (unless the create
// event ended it).
GameRunResult RunOnLayers(const std::string& create, const std::string& step) {
  GameHarness h;
  DataFileWriter w;
  test::ObjectDef object;
  object.name = "obj_probe";
  const int32_t createEntry =
      w.AddCode("gml_Object_obj_probe_Create_0", Log("begin") + create + "exit.i\n");
  const int32_t stepEntry = w.AddCode("gml_Object_obj_probe_Step_0",
                                      step + Log("end") + GameEnd() + "exit.i\n");
  EXPECT_GE(createEntry, 0) << w.error();
  EXPECT_GE(stepEntry, 0) << w.error();
  object.events.push_back({kCreate, 0, createEntry});
  object.events.push_back({kStep, 0, stepEntry});
  const int32_t objectIndex = w.AddObject(object);
  test::RoomDef room;
  room.name = "rm_layers";
  room.instances.push_back({.x = 10, .y = 20, .object = objectIndex, .id = kProbeId});
  test::RoomLayerDef instances;
  instances.name = "Instances";
  instances.id = kInstancesLayer;
  instances.depth = 300;
  instances.instanceIds = {kProbeId};
  test::RoomLayerDef behind;
  behind.name = "Behind";
  behind.id = kBehindLayer;
  behind.depth = -50;
  room.layers = {instances, behind};
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run();
}

// Logs whether self.'name' equals the int32 'value' (1 or 0).
std::string ShowEquals(const std::string& name, int32_t value) {
  return "push.v self." + name + "\npush.i " + std::to_string(value) +
         "\nset.i.v eq\nconv.b.v\ncall.i show_debug_message 1\npopz.v\n";
}
// Logs self.'shown' of the instance self.'target' names, inside a with over that value (-9: the
// target is the value below on the stack).
std::string ShowWith(const std::string& target, const std::string& shown) {
  static int label = 0;
  const std::string end = "with_end" + std::to_string(++label);
  const std::string body = "with_body" + std::to_string(label);
  return "push.v self." + target + "\npush.i -9\npushenv " + end + "\n" + body + ":\n" + Show(shown) +
         end + ":\npopenv " + body + "\n";
}


// The log without the banner the runner prints between room start and the first frame.
std::string WithoutMainLoopBanner(std::string text) {
  for (const std::string line :
       {"**********************************.\n", "Entering main loop.\n"}) {
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line)) {
      text.erase(at, line.size());
    }
  }
  return text;
}

struct Case {
  const char* what;
  std::string code;
  std::string expected;  // the lines logged between the markers
};

TEST(InstanceVariablesE2E, WritesAndReadsBackAsTheInstanceStateDefines) {
  const Case cases[] = {
      {"speed and direction follow hspeed and vspeed, and the other way round",
       Set("hspeed", "3") + Set("vspeed", "-4") + Show("speed") + Show("direction") +
           Set("speed", "10") + Show("hspeed") + Show("vspeed") + Set("direction", "450") +
           Show("direction") + Show("hspeed") + Show("vspeed"),
       "5\n53.13\n6\n-8\n90\n0\n-10\n"},
      {"position, start, previous, friction and gravity are stored",
       Set("x", "5.5") + Set("y", "-2") + Set("xstart", "1") + Set("ystart", "2") +
           Set("xprevious", "3") + Set("yprevious", "4") + Set("friction", "0.25") +
           Set("gravity", "0.5") + Set("gravity_direction", "90") + Show("x") + Show("y") +
           Show("xstart") + Show("ystart") + Show("xprevious") + Show("yprevious") +
           Show("friction") + Show("gravity") + Show("gravity_direction"),
       "5.50\n-2\n1\n2\n3\n4\n0.25\n0.50\n90\n"},
      {"image transform, alpha, blend, speed and mask",
       Set("image_xscale", "2") + Set("image_yscale", "-1") + Set("image_angle", "45") +
           Set("image_alpha", "0.5") + Set("image_blend", "255") + Set("image_speed", "0.25") +
           Set("mask_index", "2.5") + Show("image_xscale") + Show("image_yscale") +
           Show("image_angle") + Show("image_alpha") + Show("image_blend") +
           Show("image_speed") + Show("mask_index"),
       "2\n-1\n45\n0.50\n255\n0.25\n2\n"},
      {"flags round the value: 0.4 clears, 0.6 sets",
       Set("visible", "0.4") + Show("visible") + Set("visible", "0.6") + Show("visible") +
           Set("solid", "0.4") + Show("solid") + Set("solid", "2") + Show("solid") +
           Set("solid", "0") + Show("solid") + Set("persistent", "1") + Show("persistent") +
           Set("persistent", "0") + Show("persistent"),
       "0\n1\n0\n1\n0\n1\n0\n"},
      {"path and timeline read their defaults without a record",
       Show("path_index") + Show("path_position") + Show("path_scale") +
           Show("path_endaction") + Show("timeline_index") + Show("timeline_position") +
           Show("timeline_speed") + Show("timeline_running") + Show("timeline_loop"),
       "-1\n0\n0\n0\n-1\n-1\n-1\n0\n0\n"},
      {"a path write makes the record with its initial values",
       Set("path_speed", "2") + Show("path_speed") + Show("path_index") + Show("path_scale") +
           Show("timeline_index") + Show("timeline_position") + Show("timeline_speed"),
       "2\n-1\n0\n-1\n0\n1\n"},
      {"path and timeline writes: positions clamped, indices rounded to even",
       Set("path_position", "1.5") + Set("path_positionprevious", "-3") +
           Set("path_scale", "3") + Set("path_orientation", "30") + Set("path_endaction", "2.5") +
           Set("timeline_index", "3.5") + Set("timeline_position", "7.25") +
           Set("timeline_speed", "0.5") + Show("path_position") +
           Show("path_positionprevious") + Show("path_scale") + Show("path_orientation") +
           Show("path_endaction") + Show("timeline_index") + Show("timeline_position") +
           Show("timeline_speed"),
       "1\n0\n3\n30\n2\n4\n7.25\n0.50\n"},
      {"timeline flags are set above one half of the rounded value",
       Set("timeline_running", "0.6") + Show("timeline_running") +
           Set("timeline_running", "0.5") + Show("timeline_running") +
           Set("timeline_loop", "1") + Show("timeline_loop") + Set("timeline_loop", "0.4") +
           Show("timeline_loop"),
       "1\n0\n1\n0\n"},
      {"alarms are truncated",
       SetAt("alarm", 0, "4") + SetAt("alarm", 3, "2.9") + ShowAt("alarm", 0) +
           ShowAt("alarm", 3) + ShowAt("alarm", 11),
       "4\n2\n-1\n"},
      {"read-only flags read as 0 on a plain instance",
       Show("in_collision_tree") + Show("managed") + Show("in_sequence"), "0\n0\n0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GameRunResult r = RunCreateCode(c.code);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(Logged(r), c.expected) << Describe(r);
  }
}

// One game reads and writes the box, sprite, image, identity and layer rows in turn; each case
// logs its lines in order.
TEST(InstanceVariablesE2E, BoxSpriteIdentityAndLayerRows) {
  const Case cases[] = {
      {"the box of an instance without a sprite is its position",
       Show("bbox_left") + Show("bbox_top") + Show("bbox_right") + Show("bbox_bottom"),
       "10\n20\n10\n20\n"},
      {"the box follows a move; scale and a missing mask leave it a point",
       Set("x", "35") + Set("y", "-4") + Set("image_xscale", "3") + Set("mask_index", "4") +
           Show("bbox_left") + Show("bbox_top") + Show("bbox_right") + Show("bbox_bottom"),
       "35\n-4\n35\n-4\n"},
      {"sprite measures without a sprite read 0",
       Show("sprite_index") + Show("image_number") + Show("sprite_width") +
           Show("sprite_height") + Show("sprite_xoffset") + Show("sprite_yoffset"),
       "-1\n0\n0\n0\n0\n0\n"},
      {"a sprite index that names no sprite: stored, no frames, image back to 0",
       Set("image_index", "3.5") + Show("image_index") + Set("sprite_index", "5") +
           Show("sprite_index") + Show("image_number") + Show("sprite_width") +
           Show("image_index"),
       "3.50\n5\n0\n0\n0\n"},
      {"image_single: -1 while animating; a value stops on that image; below 0 animates again",
       Set("image_speed", "0.5") + Show("image_single") + Set("image_single", "2") +
           Show("image_index") + Show("image_speed") + Show("image_single") +
           Set("image_single", "-1") + Show("image_speed") + Show("image_index") +
           Show("image_single"),
       "-1\n2\n0\n2\n1\n2\n-1\n"},
      {"id is a reference: shown as one, equal to the number, usable as a with target",
       Show("id") + ShowEquals("id", 100001) + ShowEquals("id", 100002) + ShowWith("id", "x"),
       "ref 100001\n1\n0\n35\n"},
      {"no sequence drives the instance", Show("sequence_instance") + Show("in_sequence"),
       "undefined\n0\n"},
      {"layer: the room's layer; an id no layer has reads -1; a layer write takes its depth",
       Show("layer") + Set("layer", "12345") + Show("layer") + Set("layer", "9.7") +
           Show("layer") + Show("depth") + Set("layer", "7") + Show("layer") + Show("depth"),
       "7\n-1\n9\n-50\n7\n300\n"},
  };
  std::string code;
  std::string expected;
  for (const Case& c : cases) {
    code += Log(std::string("case: ") + c.what) + c.code;
    expected += std::string("case: ") + c.what + "\n" + c.expected;
  }
  const GameRunResult r = RunOnLayers(code + Log("end") + GameEnd(), "");
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// A depth write shows at once; the frame's flush then moves the instance off its room layer to
// a runner-made layer of that depth, which `layer` reads as -1.
TEST(InstanceVariablesE2E, DepthWriteMovesTheInstanceToALayerOfThatDepth) {
  const GameRunResult r = RunOnLayers(
      Set("depth", "42") + Show("depth") + Show("layer") + Set("depth", "42"),
      Show("depth") + Show("layer") + Set("layer", "7") + Show("layer") + Show("depth"));
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(WithoutMainLoopBanner(Logged(r)), "42\n7\n42\n-1\n7\n300\n") << Describe(r);
}

// A write to a read-only variable is a script error naming the variable: the game stops there.
TEST(InstanceVariablesE2E, ReadOnlyVariablesRefuseWrites) {
  const char* const names[] = {"object_index",   "id",          "path_index",
                               "in_collision_tree", "managed",  "in_sequence",
                               "sequence_instance", "bbox_left", "bbox_top",
                               "bbox_right",     "bbox_bottom", "image_number",
                               "sprite_width",   "sprite_height", "sprite_xoffset",
                               "sprite_yoffset"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const GameRunResult r = RunCreateCode(Show(name) + Set(name, "7") + Show(name));
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(r.log.find("\nend\n"), std::string::npos) << Describe(r);
    const std::string all = r.log + r.out + r.err;
    EXPECT_NE(all.find(std::string("unable to set built in variable ") + name), std::string::npos)
        << Describe(r);
  }
}

// Element 'index' of self.alarm read inside arithmetic: alarm[index] + 1, logged.
std::string ShowAlarmPlusOne(int32_t index) {
  return "push.i " + std::to_string(index) +
         "\npush.v self.alarm[]\npush.i 1\nadd.i.v\ncall.i show_debug_message 1\npopz.v\n";
}
// Logs "equal" or "unequal" by a compare and branch on alarm[index] == value.
std::string ShowAlarmEquals(int32_t index, int32_t value, const std::string& label) {
  return "push.i " + std::to_string(index) + "\npush.v self.alarm[]\npush.i " +
         std::to_string(value) + "\nset.i.v eq\nbf " + label + "_no\n" + e2e::Log("equal") +
         "b " + label + "_end\n" + label + "_no:\n" + e2e::Log("unequal") + label + "_end:\n";
}
// alarm[index] += 2, the index duplicated for the store.
std::string AddTwoToAlarm(int32_t index) {
  return "push.i " + std::to_string(index) +
         "\ndup.i 0\npush.v self.alarm[]\npush.i 2\nadd.i.v\npop.i.v self.alarm[]\n";
}
// Three passes of alarm[index] = alarm[index] + 1 in a loop over local k.
std::string CountUpAlarmInLoop(int32_t index) {
  const std::string at = "push.i " + std::to_string(index) + "\n";
  return "pushint.e 0\npop.v.i local.k\nloop_top:\npushlocal.v local.k\npushint.e 3\n"
         "set.i.v lt\nbf loop_done\n" + at + "push.v self.alarm[]\npush.i 1\nadd.i.v\n" + at +
         "pop.v.v self.alarm[]\npushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\n"
         "b loop_top\nloop_done:\n";
}
// alarm[index] of the instance 'owner' names ("other", or "id:1" for the probe by its id).
std::string SetAlarmOf(const std::string& owner, int32_t index, const std::string& value) {
  return "push.d " + value + "\nconv.d.v\npush.i " + std::to_string(index) + "\npop.v.v " + owner +
         ".alarm[]\n";
}
std::string ShowAlarmOf(const std::string& owner, int32_t index) {
  return "push.i " + std::to_string(index) + "\npush.v " + owner +
         ".alarm[]\ncall.i show_debug_message 1\npopz.v\n";
}

// alarm[n] for n outside 0..11 reads and writes alarm 0, whichever way the code reaches it: a
// plain read or write, a read inside arithmetic or a compare, an update of the element, a loop
// and the other instance's alarm. The alarm_get and alarm_set built-ins name no alarm there.
TEST(InstanceVariablesE2E, AlarmIndexOutsideTheTwelveNamesAlarmZero) {
  using e2e::Call;
  using e2e::I32;
  const std::vector<e2e::Case> cases = {
      {"a write past the last alarm writes alarm 0",
       SetAt("alarm", 0, "4") + SetAt("alarm", 12, "9") + ShowAt("alarm", 0) +
           ShowAt("alarm", 11),
       "9\n-1\n"},
      {"reads outside the twelve read alarm 0",
       SetAt("alarm", 0, "6") + SetAt("alarm", 11, "1") + ShowAt("alarm", -1) +
           ShowAt("alarm", 12) + ShowAt("alarm", 1000),
       "6\n6\n6\n"},
      {"a write below the first alarm writes alarm 0, truncated",
       SetAt("alarm", -1, "3.7") + ShowAt("alarm", 0), "3\n"},
      {"a read inside arithmetic and a compare and branch",
       SetAt("alarm", 0, "6") + ShowAlarmPlusOne(12) + ShowAlarmPlusOne(-1) +
           ShowAlarmEquals(-1, 6, "cmp_a") + ShowAlarmEquals(12, 7, "cmp_b"),
       "7\n7\nequal\nunequal\n"},
      {"an update of the element through its duplicated index",
       SetAt("alarm", 0, "6") + AddTwoToAlarm(12) + AddTwoToAlarm(-5) + ShowAt("alarm", 0),
       "10\n"},
      {"a loop adding to the element",
       SetAt("alarm", 0, "1") + CountUpAlarmInLoop(-1) + ShowAt("alarm", 0), "4\n"},
      {"the other instance's alarm and the alarm of an instance by its id",
       SetAlarmOf("other", 12, "5") + ShowAlarmOf("other", 0) + ShowAlarmOf("other", -1) +
           SetAlarmOf("id:1", -1, "3") + ShowAlarmOf("id:1", 12) + ShowAlarmOf("self", 0),
       "5\n5\n3\n3\n"},
      {"alarm_get outside the twelve is -1 and alarm_set there changes nothing",
       SetAt("alarm", 0, "8") + e2e::Show(Call("alarm_get", {I32(12)})) +
           e2e::Show(Call("alarm_get", {I32(-1)})) +
           e2e::Drop(Call("alarm_set", {I32(12), I32(2)})) +
           e2e::Drop(Call("alarm_set", {I32(-1), I32(2)})) + ShowAt("alarm", 0) +
           e2e::Drop(Call("alarm_set", {I32(11), I32(2)})) +
           e2e::Show(Call("alarm_get", {I32(11)})),
       "-1\n-1\n8\n2\n"},
  };
  e2e::ExpectCases("", cases);
}

// alarm[12] = 2 in the create event sets alarm 0: its event runs in the second frame.
TEST(InstanceVariablesE2E, AlarmTwelveSetsAlarmZeroWhichFires) {
  GameHarness h;
  DataFileWriter w;
  test::ObjectDef object;
  object.name = "obj_probe";
  const int32_t create = w.AddCode("gml_Object_obj_probe_Create_0",
                                   Log("begin") + SetAt("alarm", 12, "2") +
                                       "push.i 0\npop.v.i self.steps\nexit.i\n");
  const int32_t step = w.AddCode(
      "gml_Object_obj_probe_Step_0",
      "push.v self.steps\npush.i 1\nadd.i.v\npop.v.v self.steps\n" + Show("steps") +
          "push.v self.steps\npush.i 5\nset.i.v lt\nbt go_on\n" + Log("no alarm") + GameEnd() +
          "go_on:\nexit.i\n");
  const int32_t alarm0 = w.AddCode("gml_Object_obj_probe_Alarm_0",
                                   Log("alarm 0") + Log("end") + GameEnd() + "exit.i\n");
  ASSERT_GE(create, 0) << w.error();
  ASSERT_GE(step, 0) << w.error();
  ASSERT_GE(alarm0, 0) << w.error();
  object.events.push_back({kCreate, 0, create});
  object.events.push_back({kStep, 0, step});
  object.events.push_back({2, 0, alarm0});
  test::RoomDef room;
  room.name = "rm_main";
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 0, 0);
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // The alarm pass runs before the Step event: the alarm reaches 0 in the second frame.
  EXPECT_EQ(Logged(r), "1\nalarm 0\n") << Describe(r);
}

}  // namespace

}  // namespace instance_variables_test
