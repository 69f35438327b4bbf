// Instance creation, change, copy and destruction end to end. The probe (object 0, id 100001)
// runs the cases in its Create event; object 1 ("thing", a 16 x 16 box) and object 2 ("other")
// log each lifecycle event they run with their id, object 3 is a child of object 1, and object 4
// changes into object 2 from its Destroy event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/image_writers.h"

namespace instance_lifecycle_test {

namespace {

using namespace e2e;

// Event types, the first number of an event entry in Play; kCreate and kStep, used beside them,
// come from the e2e helpers. The second number is the subtype, 0 for each event here except the
// probe's Begin Step.
constexpr int32_t kDestroyEvent = 1;
constexpr int32_t kCleanUpEvent = 12;
constexpr int32_t kPreCreateEvent = 14;
// These are the indices AddObject hands out, so they follow the order in which Play adds the
// objects: the probe first as 0, then thing, other, child and changer. Play checks each one,
// because the scripts and the expected logs use the numbers directly.
constexpr int32_t kThing = 1;
constexpr int32_t kOther = 2;
constexpr int32_t kChild = 3;
constexpr int32_t kChanger = 4;
// No object has this index: Play adds five, 0 to 4. It has to stay above the last one for the
// tests of missing objects to mean anything.
constexpr int32_t kMissing = 99;
constexpr uint32_t kBeginStep = 1;
// Layer ids that scripts can pass or read back. "Back" shows up as 8 in an instance's layer
// variable, and passing 7 to instance_create_layer picks "Instances".
constexpr int32_t kInstancesLayer = 7;
constexpr int32_t kBackLayer = 8;

// with (target) { body }.
std::string With(const std::string& target, const std::string& body, const std::string& label) {
  // The body is entered through pushenv and popenv jumps back to it for the next instance, or
  // falls through when none is left. The label is pasted into the jump targets, and all cases of a
  // test end up in one script, so each use there needs a label of its own (w1, w2 and so on).
  return target + "push.i -9\npushenv " + label + "_end\n" + label + "_body:\n" + body + label +
         "_end:\npopenv " + label + "_body\n";
}

std::string CreateDepth(int x, int y, int depth, int object) {
  // The code leaves the new instance's reference on the stack. A caller has to use it up, with
  // Store to keep it or Drop to discard it, or the stack is out of balance for what follows.
  return Call("instance_create_depth", {I32(x), I32(y), I32(depth), I32(object)});
}
// Counts instances of descendants too, so a child adds one to the count for kThing. Destroyed and
// deactivated instances are left out at once, within the same event.
std::string Number(int32_t object) { return Call("instance_number", {I32(object)}); }
std::string Exists(const std::string& of) { return Call("instance_exists", {of}); }

// Logs "<name> <event> ref <id>" for an object's event.
std::string EventLog(const std::string& name, const std::string& event) {
  // Both halves are turned into strings before the add, so that it joins text. The id turns into
  // "ref 100002", which is how the expected logs tell one instance from another. The closing
  // exit.i ends the event, so nothing can be appended after this code.
  return Show(Call("string", {Str(name + " " + event + " ")}) + Call("string", {Var("id")}) +
              "add.v.v\n") +
         "exit.i\n";
}

// Plays a game whose probe runs 'create' in its Create event and 'beginStep' (when given) in its
// Begin Step, and whose thing logs "thing step" in its Step; global.frame counts from 0.
test::GameRunResult Play(const std::string& create, const std::string& beginStep = "") {
  // Play returns a value, so it and its lambda can only use EXPECT checks: the ASSERT macros of
  // googletest return without a value. A failed build step is therefore reported and the game is
  // still written and run.
  test::GameHarness h;
  test::DataFileWriter w;
  constexpr int32_t kSize = 16;
  // One opaque white 16 x 16 texture. It is the first one added, which is why the page below
  // refers to texture 0.
  w.AddTexture({.blob = test::RawTextureBlob(kSize, kSize,
                                             std::vector<uint32_t>(kSize * kSize, 0xFFFFFFFFu))});
  const int32_t frame = w.AddTexturePage({.width = kSize, .height = kSize, .cropWidth = kSize,
                                          .cropHeight = kSize, .originalWidth = kSize,
                                          .originalHeight = kSize, .texture = 0});
  // The box edges are the last pixels inside it, 0 to 15, so an instance at x = 90 covers 90 up to
  // 106. The region and position tests depend on this size.
  const int32_t sprite = w.AddSprite({.name = "spr_box", .width = kSize, .height = kSize,
                                      .bboxRight = kSize - 1, .bboxBottom = kSize - 1,
                                      .collisionKind = 0, .frames = {frame}});
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);

  // Resolves the text, adds it as a code entry and returns its index for an event entry. A
  // negative index means the entry could not be added, and w.error() then says why.
  auto code = [&](const std::string& name, const std::string& text) {
    const int32_t c = w.AddCode(name, Resolve(text));
    EXPECT_GE(c, 0) << w.error();
    return c;
  };
  test::ObjectDef probe;
  probe.name = "obj_probe";
  probe.events.push_back({kCreate, 0, code("gml_Object_obj_probe_Create_0", create)});
  // Tests that do everything in the Create event pass no Begin Step text, and the probe then gets
  // no such event at all.
  if (!beginStep.empty()) {
    probe.events.push_back({kStep, kBeginStep, code("gml_Object_obj_probe_Step_1", beginStep)});
  }
  // Sets global.frame to 0 before any step. The Begin Step scripts add 1 before they look at it,
  // so the first Begin Step is frame 1.
  w.AddGlobalInit(code("gml_init", StoreGlobal("frame", I32(0)) + "exit.i\n"));
  // The probe has to be added first: the room below places object 0, and the constants for the
  // other objects start at 1. It has no sprite and so no box.
  EXPECT_EQ(w.AddObject(probe), 0);

  // The lifecycle events of a logging object.
  auto logging = [&](const std::string& name, int32_t parent) {
    // Builds one logging object and returns its index. Each object gets code entries under its own
    // name, so a child logs "child create" and not its parent's line, and a changed instance logs
    // under the name of the object it has become.
    test::ObjectDef def;
    def.name = "obj_" + name;
    def.sprite = sprite;
    def.parent = parent;
    def.events = {
        {kCreate, 0, code("gml_Object_obj_" + name + "_Create_0", EventLog(name, "create"))},
        {kDestroyEvent, 0, code("gml_Object_obj_" + name + "_Destroy_0", EventLog(name, "destroy"))},
        {kCleanUpEvent, 0, code("gml_Object_obj_" + name + "_CleanUp_0", EventLog(name, "cleanup"))},
        {kPreCreateEvent, 0,
         code("gml_Object_obj_" + name + "_PreCreate_0", EventLog(name, "precreate"))},
    };
    // Only thing has a Step of its own. The child inherits it through its parent, so an active
    // child also logs "thing step"; the frame by frame tests count these lines.
    if (name == "thing") {
      def.events.push_back(
          {kStep, 0, code("gml_Object_obj_thing_Step_0", Log("thing step") + "exit.i\n")});
    }
    return w.AddObject(def);
  };
  // The calls must keep this order. The child needs kThing as its parent index, and each result
  // has to equal the constant that the test scripts use.
  EXPECT_EQ(logging("thing", -1), kThing);
  EXPECT_EQ(logging("other", -1), kOther);
  EXPECT_EQ(logging("child", kThing), kChild);
  // Changes into "other", with events, from inside its own Destroy event.
  test::ObjectDef changer;
  changer.name = "obj_changer";
  // The Destroy text logs a fixed line without an id and then changes the instance while its
  // destruction is under way. Its own Clean Up is there to show up in the log if it ran; the
  // expected log has other's Clean Up in its place.
  changer.events = {
      {kDestroyEvent, 0,
       code("gml_Object_obj_changer_Destroy_0",
            Log("changer destroy") + Drop(Call("instance_change", {I32(kOther), Bool(true)})) +
                "exit.i\n")},
      {kCleanUpEvent, 0, code("gml_Object_obj_changer_CleanUp_0", EventLog("changer", "cleanup"))},
  };
  EXPECT_EQ(w.AddObject(changer), kChanger);

  test::RoomDef room;
  room.name = "rm_main";
  // The probe stands at (10, 20). The region tests need it inside the square from 0 to 100, where
  // only the "not me" flag keeps it active.
  room.instances.push_back({.x = 10, .y = 20, .object = 0, .id = kProbeId});
  test::RoomLayerDef instances;
  instances.name = "Instances";
  instances.id = kInstancesLayer;
  // The layer lists the probe by its id, so this has to match the id of the room instance above.
  instances.instanceIds = {kProbeId};
  test::RoomLayerDef back;
  back.name = "Back";
  back.id = kBackLayer;
  // An instance made on this layer takes its depth, so the creation test expects 100 from "Back".
  back.depth = 100;
  room.layers = {instances, back};
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  // New instances are numbered on from this id. With the probe at 100001 the first one made is
  // 100002, and the expected logs of all tests here are written for that.
  w.gen8().lastInstanceId = kProbeId;
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run({});
}

// Runs all cases of a test in one game, in order, inside the probe's Create event. Variables,
// living instances and the id counter carry over from case to case, so adding, removing or moving
// a case that makes an instance shifts the ids expected by the later ones.
void ExpectLog(const std::vector<Case>& cases) {
  const auto [create, expected] = ScriptOfCases("", cases);
  const test::GameRunResult r = Play(create);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // The whole log is compared at once, so an event that runs too often or in the wrong order fails
  // the test just as a missing one does.
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// Each creation logs its two events before the call returns, so those lines come ahead of the
// shown reference. The last case counts what the others left: a and c are things, b is an other,
// which gives 2 and 1.
TEST(InstanceLifecycleE2E, CreationGivesNewIdsInOrderAndRunsPreCreateThenCreate) {
  ExpectLog({
      {"by depth", Store("a", CreateDepth(50, 60, -5, kThing)) + Show(Var("a")) +
                       Show(Member(Var("a"), "x")) + Show(Member(Var("a"), "depth")),
       "thing precreate ref 100002\nthing create ref 100002\nref 100002\n50\n-5\n"},
      {"by layer name", Store("b", Call("instance_create_layer",
                                        {I32(70), I32(80), Str("Back"), I32(kOther)})) +
                            Show(Var("b")) + Show(Member(Var("b"), "depth")) +
                            Show(Member(Var("b"), "layer")),
       "other precreate ref 100003\nother create ref 100003\nref 100003\n100\n8\n"},
      {"by layer id", Store("c", Call("instance_create_layer",
                                      {I32(1), I32(2), I32(kInstancesLayer), I32(kThing)})) +
                          Show(Var("c")) + Show(Member(Var("c"), "layer")),
       "thing precreate ref 100004\nthing create ref 100004\nref 100004\n7\n"},
      {"counted", Show(Number(kThing)) + Show(Number(kOther)), "2\n1\n"},
  });
}

TEST(InstanceLifecycleE2E, CreationFailuresReportAndMakeNothing) {
  // This test runs the game itself and does not use ExpectLog, because it needs the result
  // afterwards to look at the console output too.
  const auto [create, expected] = ScriptOfCases("", {
      {"unknown object by depth", Caught(Drop(CreateDepth(0, 0, 0, kMissing))),
       "Creating instance for non-existing object: 99\n"},
      {"unknown object by layer",
       Caught(Drop(Call("instance_create_layer", {I32(0), I32(0), Str("Back"), I32(kMissing)}))),
       "Creating instance for non-existing object: 99\n"},
      {"missing layer name",
       Caught(Drop(Call("instance_create_layer", {I32(0), I32(0), Str("nope"), I32(kThing)}))),
       "instance_create_layer :: specified layer \"nope\" does not exist\n"},
      // A missing layer id is a line on the runner's console, not an error: the answer is a
      // noone reference.
      {"missing layer id",
       Show(Call("instance_create_layer", {I32(0), I32(0), I32(12345), I32(kThing)})),
       "ref -4\n"},
      {"nothing made", Show(Number(kThing)), "0\n"},
  });
  const test::GameRunResult r = Play(create);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  // The console line is not part of what Logged returns, so it is looked for in the raw output.
  // Only its presence is checked, not its place.
  EXPECT_NE(r.out.find("Specified layer does not exist\n"), std::string::npos) << r.out;
}

TEST(InstanceLifecycleE2E, FifthArgumentSetsVariablesBeforeCreateOrIsReportedAndCreationGoesOn) {
  // Makes the struct s and sets s.hp to 7: the value is pushed first, then the struct, and the
  // store takes both. Only the first case runs this, and the 7 it shows is read from the new
  // instance.
  const std::string vars = Store("s", NewStruct()) + I32(7) + Var("s") + "pop.v.v stacktop.hp\n";
  // In the two error cases both events are logged ahead of the message, and the count includes the
  // new instance. Thing is at 2 after the second case: the one made with the struct, and 100003,
  // whose reference is lost to the error.
  ExpectLog({
      {"struct", vars + Store("a", Call("instance_create_depth",
                                        {I32(1), I32(2), I32(0), I32(kThing), Var("s")})) +
                     Show(Member(Var("a"), "hp")),
       "thing precreate ref 100002\nthing create ref 100002\n7\n"},
      {"not a struct",
       Caught(Drop(Call("instance_create_depth", {I32(1), I32(2), I32(0), I32(kThing), I32(5)}))) +
           Show(Number(kThing)),
       "thing precreate ref 100003\nthing create ref 100003\nargument 5 needs to be a struct\n2\n"},
      {"not a struct, by layer",
       Caught(Drop(Call("instance_create_layer",
                        {I32(1), I32(2), Str("Back"), I32(kOther), Str("x")}))) +
           Show(Number(kOther)),
       "other precreate ref 100004\nother create ref 100004\nargument 5 needs to be a struct\n1\n"},
  });
}

TEST(InstanceLifecycleE2E, DestroyRunsItsEventsOnceAndTheFlagChoosesCleanUpAlone) {
  // A destroyed instance stops existing for scripts at once, though the event that destroyed it is
  // still running; a second destroy in that event adds no log lines. In the last case the point
  // (300, 300) hits nothing, while (205, 210) lies in the box from 200 to 216.
  ExpectLog({
      {"twice in a frame", Store("a", CreateDepth(0, 0, 0, kThing)) +
                               Drop(Call("instance_destroy", {Var("a")})) +
                               Drop(Call("instance_destroy", {Var("a")})) + Show(Exists(Var("a"))),
       "thing precreate ref 100002\nthing create ref 100002\nthing destroy ref 100002\n"
       "thing cleanup ref 100002\n0\n"},
      {"self, twice, no arguments",
       Store("b", CreateDepth(0, 0, 0, kOther)) +
           With(Var("b"), Drop(Call("instance_destroy")) + Drop(Call("instance_destroy")), "w1") +
           Show(Exists(Var("b"))),
       "other precreate ref 100003\nother create ref 100003\nother destroy ref 100003\n"
       "other cleanup ref 100003\n0\n"},
      {"without the Destroy event",
       Store("c", CreateDepth(0, 0, 0, kThing)) +
           Drop(Call("instance_destroy", {Var("c"), Bool(false)})) + Show(Exists(Var("c"))),
       "thing precreate ref 100004\nthing create ref 100004\nthing cleanup ref 100004\n0\n"},
      // An object target takes its descendants' instances; other objects are left.
      {"object target", Drop(CreateDepth(0, 0, 0, kThing)) + Drop(CreateDepth(0, 0, 0, kChild)) +
                            Drop(CreateDepth(0, 0, 0, kOther)) +
                            Drop(Call("instance_destroy", {I32(kThing)})) +
                            Show(Number(kThing)) + Show(Number(kOther)),
       "thing precreate ref 100005\nthing create ref 100005\nchild precreate ref 100006\n"
       "child create ref 100006\nother precreate ref 100007\nother create ref 100007\n"
       "thing destroy ref 100005\nthing cleanup ref 100005\nchild destroy ref 100006\n"
       "child cleanup ref 100006\n0\n1\n"},
      {"at a position", Store("d", CreateDepth(200, 200, 0, kThing)) +
                            Drop(Call("position_destroy", {I32(300), I32(300)})) +
                            Drop(Call("position_destroy", {I32(205), I32(210)})) +
                            Show(Exists(Var("d"))),
       "thing precreate ref 100008\nthing create ref 100008\nthing destroy ref 100008\n"
       "thing cleanup ref 100008\n0\n"},
  });
}

TEST(InstanceLifecycleE2E, ChangeWithAndWithoutEvents) {
  // A change keeps the instance and its id: 100003 logs its last two events as thing and the next
  // two as other. Later cases lean on that one, since b is already an other when it is changed
  // into the same object. The failing cases make no instance, so the last case gets 100005.
  ExpectLog({
      {"without events", Store("a", CreateDepth(0, 0, 0, kThing)) +
                             With(Var("a"), Drop(Call("instance_change", {I32(kOther), Bool(false)})), "w1") +
                             Show(Member(Var("a"), "object_index")),
       "thing precreate ref 100002\nthing create ref 100002\n2\n"},
      {"with events", Store("b", CreateDepth(0, 0, 0, kThing)) +
                          With(Var("b"), Drop(Call("instance_change", {I32(kOther), Bool(true)})), "w2") +
                          Show(Member(Var("b"), "object_index")),
       "thing precreate ref 100003\nthing create ref 100003\nthing destroy ref 100003\n"
       "thing cleanup ref 100003\nother precreate ref 100003\nother create ref 100003\n2\n"},
      // The Destroy event has run (and is running): the change skips Destroy and Clean Up, and
      // the destroy's own Clean Up then runs as the new object's.
      {"during the Destroy event", Store("d", CreateDepth(0, 0, 0, kChanger)) +
                                       Drop(Call("instance_destroy", {Var("d")})) +
                                       Show(Exists(Var("d"))),
       "changer destroy\nother precreate ref 100004\nother create ref 100004\n"
       "other cleanup ref 100004\n0\n"},
      {"into the same object", With(Var("b"), Drop(Call("instance_change", {I32(kOther), Bool(true)})), "w3"),
       ""},
      {"into a missing object",
       Caught(With(Var("b"), Drop(Call("instance_change", {I32(kMissing), Bool(true)})), "w4")),
       "Asking to change into non-existing object: 99\n"},
      {"from a struct", Store("s", NewStruct()) +
                            Caught(With(Var("s"), Drop(Call("instance_change", {I32(kOther), Bool(false)})), "w5")),
       "not an instance\n"},
      {"at a position", Store("c", CreateDepth(300, 300, 0, kThing)) +
                            Drop(Call("position_change", {I32(301), I32(301), I32(kOther), Bool(false)})) +
                            Show(Member(Var("c"), "object_index")),
       "thing precreate ref 100005\nthing create ref 100005\n2\n"},
  });
}

TEST(InstanceLifecycleE2E, CopyKeepsVariablesAndPositionAndTakesTheNextId) {
  // Gives a an hp of 5 for the copy to take over. Only the first case runs it; the second copies
  // the same a again.
  const std::string setUp = Store("a", CreateDepth(40, 50, 0, kThing)) + I32(5) + Var("a") +
                            "pop.v.v stacktop.hp\n";
  // Inside the with block self is a, so k and m are stored on a and read back through it. The
  // copy's id is shown as a plain number, 100003, without "ref". Without events the copy logs
  // nothing; with them it logs Pre-Create and Create. The final count of 3 is a and its two
  // copies.
  ExpectLog({
      {"without events", setUp + With(Var("a"), Store("k", Call("instance_copy", {Bool(false)})), "w1") +
                             Show(Member(Var("a"), "k")) + Show(Member(Member(Var("a"), "k"), "hp")) +
                             Show(Member(Member(Var("a"), "k"), "x")) +
                             Show(Member(Member(Var("a"), "k"), "object_index")),
       "thing precreate ref 100002\nthing create ref 100002\n100003\n5\n40\n1\n"},
      {"with events", With(Var("a"), Store("m", Call("instance_copy", {Bool(true)})), "w2") +
                          Show(Number(kThing)),
       "thing precreate ref 100004\nthing create ref 100004\n3\n"},
  });
}

// ---- Activation ----

std::string ShowExists(const std::vector<std::string>& names) {
  std::string code;
  // The name "self" stands for the probe by its id; other names are variables of the probe that
  // hold an instance. A deactivated instance shows 0, just as a destroyed one does, so each call
  // prints one 0 or 1 per name, in the order given.
  for (const std::string& n : names) code += Show(Exists(n == "self" ? I32(kProbeId) : Var(n)));
  return code;
}
// The last argument chooses between boxes that touch the region (true) and boxes that lie wholly
// outside it (false). The area is given as left, top, width and height, not as two corners.
std::string Region(const char* name, int l, int t, int w, int h, bool inside) {
  return Drop(Call(name, {I32(l), I32(t), I32(w), I32(h), Bool(inside)}));
}
// Deactivation takes one more flag than Region passes: with notme true the calling instance stays
// active even when it matches.
std::string DeactivateRegion(int l, int t, int w, int h, bool inside, bool notme) {
  return Drop(Call("instance_deactivate_region",
                   {I32(l), I32(t), I32(w), I32(h), Bool(inside), Bool(notme)}));
}

TEST(InstanceActivationE2E, AllKeepingSelfAndBackAgain) {
  // Both calls take effect for scripts right away, within the same event. The probe passes true
  // and so still exists after the first call.
  ExpectLog({
      {"deactivate all but me",
       Store("a", CreateDepth(0, 0, 0, kThing)) + Store("b", CreateDepth(0, 0, 0, kOther)) +
           Drop(Call("instance_deactivate_all", {Bool(true)})) + ShowExists({"a", "b", "self"}) +
           Show(Number(kThing)),
       "thing precreate ref 100002\nthing create ref 100002\nother precreate ref 100003\n"
       "other create ref 100003\n0\n0\n1\n0\n"},
      {"activate all", Drop(Call("instance_activate_all")) + ShowExists({"a", "b", "self"}),
       "1\n1\n1\n"},
  });
}

TEST(InstanceActivationE2E, RegionsInsideAndOutside) {
  // Boxes: a 0..16, b 90..106, c 200..216; the probe is a point at (10, 20).
  const std::string made = Store("a", CreateDepth(0, 0, 0, kThing)) +
                           Store("b", CreateDepth(90, 90, 0, kThing)) +
                           Store("c", CreateDepth(200, 200, 0, kThing));
  // Each case starts from what the last one left. The region 0 to 100 touches a and b, whose box
  // begins at 90, and the probe is spared by notme. The region 100 to 150 brings back b alone.
  // When the outside of 0 to 100 goes, b stays because it straddles the edge and c goes. When the
  // outside of 0 to 50 comes back, c returns and a, which lies inside, does not.
  ExpectLog({
      {"deactivate touching", made + DeactivateRegion(0, 0, 100, 100, true, true) +
                                  ShowExists({"a", "b", "c", "self"}),
       "thing precreate ref 100002\nthing create ref 100002\nthing precreate ref 100003\n"
       "thing create ref 100003\nthing precreate ref 100004\nthing create ref 100004\n0\n0\n1\n1\n"},
      {"activate touching", Region("instance_activate_region", 100, 100, 50, 50, true) +
                                ShowExists({"a", "b"}),
       "0\n1\n"},
      {"deactivate wholly outside", DeactivateRegion(0, 0, 100, 100, false, true) +
                                        ShowExists({"b", "c", "self"}),
       "1\n0\n1\n"},
      {"activate wholly outside", Region("instance_activate_region", 0, 0, 50, 50, false) +
                                      ShowExists({"a", "c"}),
       "0\n1\n"},
  });
}

TEST(InstanceActivationE2E, ObjectTargetsTakeDescendantsAndIds) {
  // An object index also takes in the child h, while an instance id takes only that instance. The
  // target -3 covers all instances: after the deactivation it counts the probe alone, 1, and after
  // the activation the probe, t, h and o, 4.
  ExpectLog({
      {"by object", Store("t", CreateDepth(0, 0, 0, kThing)) + Store("h", CreateDepth(0, 0, 0, kChild)) +
                        Store("o", CreateDepth(0, 0, 0, kOther)) +
                        Drop(Call("instance_deactivate_object", {I32(kThing)})) +
                        ShowExists({"t", "h", "o"}),
       "thing precreate ref 100002\nthing create ref 100002\nchild precreate ref 100003\n"
       "child create ref 100003\nother precreate ref 100004\nother create ref 100004\n0\n0\n1\n"},
      {"back by object", Drop(Call("instance_activate_object", {I32(kThing)})) +
                             ShowExists({"t", "h"}),
       "1\n1\n"},
      {"by id", Drop(Call("instance_deactivate_object", {Var("h")})) + ShowExists({"t", "h"}) +
                    Drop(Call("instance_activate_object", {Var("h")})) + ShowExists({"h"}),
       "1\n0\n1\n"},
      {"all, then back with -3", Drop(Call("instance_deactivate_all", {Bool(true)})) +
                                     Show(Number(-3)) +
                                     Drop(Call("instance_activate_object", {I32(-3)})) +
                                     Show(Number(-3)),
       "1\n4\n"},
  });
}

TEST(InstanceActivationE2E, CachedActiveListIsRebuiltOnlyWhenMarkedStale) {
  // A region call that touches nothing rebuilds the active list and changes nothing, so the
  // list stays fresh: an instance made after it is not seen by deactivate_all until a destroy
  // marks the list stale.
  const std::string rebuild = DeactivateRegion(1000, 1000, 1, 1, true, false);
  // Each case rebuilds first, so the instance made next is missing from a fresh list. In the
  // first, a is on the list and goes while d is missed and stays. In the second, d is destroyed
  // without its event and f is missed as well. In the third, destroying f with its event has the
  // list built again, so g is found and goes.
  ExpectLog({
      {"made after the rebuild", Store("a", CreateDepth(0, 0, 0, kThing)) + rebuild +
                                     Store("d", CreateDepth(0, 0, 0, kOther)) +
                                     Drop(Call("instance_deactivate_all", {Bool(true)})) +
                                     ShowExists({"a", "d"}),
       "thing precreate ref 100002\nthing create ref 100002\nother precreate ref 100003\n"
       "other create ref 100003\n0\n1\n"},
      // Only the destroy that runs the Destroy event marks the list; Clean Up alone does not.
      {"a destroy without its event leaves it", rebuild + Store("f", CreateDepth(0, 0, 0, kOther)) +
                                       Drop(Call("instance_destroy", {Var("d"), Bool(false)})) +
                                       Drop(Call("instance_deactivate_all", {Bool(true)})) +
                                       ShowExists({"f", "self"}),
       "other precreate ref 100004\nother create ref 100004\nother cleanup ref 100003\n1\n1\n"},
      {"a destroy with its event marks it stale", rebuild + Store("g", CreateDepth(0, 0, 0, kOther)) +
                                       Drop(Call("instance_destroy", {Var("f")})) +
                                       Drop(Call("instance_deactivate_all", {Bool(true)})) +
                                       ShowExists({"g", "self"}),
       "other precreate ref 100005\nother create ref 100005\nother destroy ref 100004\n"
       "other cleanup ref 100004\n0\n1\n"},
  });
}

// Frame by frame: what the probe's Begin Step does in frame n, after it logs "frame n".
TEST(InstanceActivationE2E, DeactivatedInstancesSkipTheirStepUntilActivatedAndDestroysLand) {
  // Code that runs the body only when global.frame equals the given frame; otherwise bf jumps to
  // the label behind it. The blocks are joined into one script, so each needs a label of its own.
  auto at = [](int frame, const std::string& body, const std::string& label) {
    return GlobalVar("frame") + I32(frame) + "set.v.v eq\nbf " + label + "\n" + body + label +
           ":\n";
  };
  // The frame is counted up and logged before the blocks test it. Begin Step comes before Step, so
  // what a block does already decides whether thing steps in that same frame: it is off in 1 and
  // 2, steps in 3, and is gone before its Step in 4. Frame 5 checks that it stays gone, then ends
  // the game.
  const std::string beginStep =
      StoreGlobal("frame", GlobalVar("frame") + I32(1) + "add.v.v\n") +
      Show(Call("string", {Str("frame ")}) + Call("string", {GlobalVar("frame")}) + "add.v.v\n") +
      at(1, Drop(Call("instance_deactivate_object", {I32(kThing)})), "f1") +
      at(3, Drop(Call("instance_activate_all")), "f3") +
      at(4, Drop(Call("instance_destroy", {I32(kThing)})) + Show(Number(kThing)), "f4") +
      at(5, Show(Number(kThing)) + Log("end") + GameEnd(), "f5") + "exit.i\n";
  // "begin" is logged before the creation, so thing's two creation lines belong to the compared
  // log.
  const test::GameRunResult r =
      Play(Log("begin") + Drop(CreateDepth(0, 0, -10, kThing)) + "exit.i\n", beginStep);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r),
            "thing precreate ref 100002\nthing create ref 100002\n"
            "frame 1\n"
            "frame 2\n"
            "frame 3\nthing step\n"
            "frame 4\nthing destroy ref 100002\nthing cleanup ref 100002\n0\n"
            "frame 5\n0\n")
      << Describe(r);
}

// instance_number counts an instance once while its activation is pending, whether it was
// deactivated in the same step, in an earlier one (it then still sits on the room's deactivated
// list), or has its object changed as well; and once more after the changes land.
TEST(InstanceActivationE2E, NumberCountsEachInstanceOnceWhileItsActivationIsPending) {
  auto at = [](int frame, const std::string& body, const std::string& label) {
    return GlobalVar("frame") + I32(frame) + "set.v.v eq\nbf " + label + "\n" + body + label +
           ":\n";
  };
  // Prints the two counts on one line, things first. A child counts as a thing too, so one of each
  // reads "2 1".
  const std::string counts = Show(Call("string", {Number(kThing)}) + Str(" ") + "add.v.v\n" +
                                  Call("string", {Number(kChild)}) + "add.v.v\n");
  // Frame 1 ends with both instances off, so frame 2 starts at "0 0". Activating 100002 gives "1
  // 0"; changing it into a child gives "1 1", as it now counts under both objects; activating the
  // rest gives "2 2", two children. Counting an instance twice, on the deactivated list and as
  // pending, would show as a higher number.
  const std::string beginStep =
      StoreGlobal("frame", GlobalVar("frame") + I32(1) + "add.v.v\n") +
      at(1,
         Log("same step") + Drop(Call("instance_deactivate_object", {I32(kThing)})) + counts +
             Drop(Call("instance_activate_object", {I32(kThing)})) + counts +
             Drop(Call("instance_deactivate_object", {I32(kThing)})),
         "f1") +
      at(2,
         Log("deactivated earlier") + counts +
             Drop(Call("instance_activate_object", {I32(100002)})) + counts +
             Log("and changed") +
             With(I32(100002), Drop(Call("instance_change", {I32(kChild), Bool(false)})), "w2") +
             counts + Drop(Call("instance_activate_all")) + counts,
         "f2") +
      at(3, Log("landed") + counts + Log("end") + GameEnd(), "f3") + "exit.i\n";
  // The thing must be made first, because the script names it by its id, 100002. "begin" is logged
  // after both creations, which keeps their event lines out of the compared log.
  const test::GameRunResult r =
      Play(Drop(CreateDepth(0, 0, -10, kThing)) + Drop(CreateDepth(0, 0, -10, kChild)) +
               Log("begin") + "exit.i\n",
           beginStep);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // The two "thing step" lines come from the Step of frame 2, where both instances are children
  // running the inherited event. None appears for frame 1, as both were off again when its Step
  // came.
  EXPECT_EQ(Logged(r),
            "same step\n0 0\n2 1\n"
            "deactivated earlier\n0 0\n1 0\n"
            "and changed\n1 1\n2 2\n"
            "thing step\nthing step\n"
            "landed\n2 2\n")
      << Describe(r);
}

}  // namespace

}  // namespace instance_lifecycle_test
