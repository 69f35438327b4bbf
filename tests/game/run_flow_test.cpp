// The frame's update order, the per-step instance stages and the game-state requests, run on
// games written by the test data-file writer and loaded by the real loader. Events append a
// letter to the global string "log", so each test reads what ran, in which order.
#include "game/run_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/data_file.h"
#include "instance/event_lists.h"
#include "game/game_commands.h"
#include "instance/instance_registry.h"
#include "instance/object_types.h"
#include "game/runner_startup.h"
#include "instance/timelines.h"
#include "host/process_state.h"
#include "instance/instance_bookkeeping.h"
#include "instance/instance_id_map.h"
#include "instance/instance_state.h"
#include "platform/memory_manager.h"
#include "room/camera.h"
#include "room/layer.h"
#include "room/room.h"
#include "room/room_list.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/loaded_game.h"
#include "support/object_cleanup.h"
#include "support/values.h"
#include "value/builtin_variables.h"
#include "value/gc_thread.h"
#include "value/instance.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/scripts.h"

namespace run_flow_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

using test::DataFileWriter;
using test::EventDef;
using test::ObjectDef;
using test::RoomDef;
using test::RoomInstanceDef;

constexpr int32_t kStep = 3, kAlarm = 2, kOther = 7, kCreate = 0, kDestroy = 1, kTimelineSteps[] = {0, 4, 5, 10};

constexpr auto Log = test::LogCode;
constexpr uint32_t kOutsideRoomFlag = 0x2000;

// A built-in the tests add between the two load passes: creates an instance of object 1 in the
// current room, as instance_create would.
void F_TestSpawn(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  Room_Current()->CreateInstance(0.0f, 0.0f, 1);
}

// test_spawn, with the new instance's alarm 0 set to 1.
void F_TestSpawnArmed(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  Room_Current()->CreateInstance(0.0f, 0.0f, 1)->alarm[0] = 1;
}

// Makes sprite 0 of the sprite list one of 'info.frameCount' frames playing at the speed and
// speed type given (the games of these tests have no sprites of their own).
void SetTestSprite(const RunSpriteInfo& info) {
  if (Sprite_Get(0) == nullptr) {
    ASSERT_EQ(Sprite_AddEmpty(), 0);
  }
  CSprite* s = Sprite_Get(0);
  ASSERT_NE(s, nullptr);
  s->num_subimages = info.frameCount;
  s->playback_speed = info.playbackSpeed;
  s->playback_speed_type = info.speedType;
}

// Destroys the calling instance as instance_destroy would (Destroy event, destroyed mark).
void F_TestDestroySelf(RValue&, CInstance* self, CInstance*, int32_t, RValue*) {
  ASSERT_NE(g_LayerDestroyInstanceHook, nullptr);
  g_LayerDestroyInstanceHook(self->id);
}

// Turns instance 100002 into an instance of the object given as argument 0, as an object change
// made by another instance's event would.
void F_TestChangeSecond(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ASSERT_EQ(argc, 1);
  CInstance* second = Instance_FindById(100002);
  ASSERT_NE(second, nullptr);
  const auto object = static_cast<int32_t>(args[0].val);
  if (second->objectIndex != object) CInstance_SetObjectIndex(second, object, true);
}

// Once per test (g_Shaken): changes obj_a's instance list in every way a pass can meet: a new
// instance of object 0, instance 100003 destroyed, 100004 deactivated and 100005 moved to
// another depth, as instance_create, instance_destroy, instance_deactivate and a depth
// assignment would. The new instance's id goes to g_ShakeMade.
bool g_Shaken = false;
int32_t g_ShakeMade = -1;
void F_TestShakeList(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  if (g_Shaken) return;
  g_Shaken = true;
  g_ShakeMade = Room_Current()->CreateInstance(0.0f, 0.0f, 0)->id;
  g_LayerDestroyInstanceHook(100003);
  CInstance_Deactivate(Instance_FindById(100004));
  CInstance* moved = Instance_FindById(100005);
  moved->depth = -50.0f;
  InstanceRegistry_AddPendingChange(moved);
}

// Sets the playback speed of sprite 0 to argument 0.
void F_TestSpriteSpeed(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ASSERT_EQ(argc, 1);
  ASSERT_NE(Sprite_Get(0), nullptr);
  Sprite_Get(0)->playback_speed = static_cast<float>(args[0].val);
}

void RegisterTestSpawn() {
  CodeRegisterBuiltin("test_sprite_speed", F_TestSpriteSpeed, 1, false);
  CodeRegisterBuiltin("test_spawn", F_TestSpawn, 0, false);
  CodeRegisterBuiltin("test_spawn_armed", F_TestSpawnArmed, 0, false);
  CodeRegisterBuiltin("test_destroy_self", F_TestDestroySelf, 0, false);
  CodeRegisterBuiltin("test_change_second", F_TestChangeSecond, 1, false);
  CodeRegisterBuiltin("test_shake_list", F_TestShakeList, 0, false);
}

class RunFlowTest : public test::LoadedGameTest {
 protected:
  // An event that logs 'text' (and runs 'extra' code after).
  EventDef Ev(int32_t type, int32_t subtype, const std::string& text, const std::string& extra = "") {
    const int32_t code = w_.AddCode("gml_ev" + std::to_string(codes_++), Log(text) + extra + "exit.i\n");
    return EventDef{type, static_cast<uint32_t>(subtype), code};
  }

  int32_t Object(const std::string& name, std::vector<EventDef> events, bool persistent = false) {
    ObjectDef o;
    o.name = name;
    o.persistent = persistent;
    o.events = std::move(events);
    return w_.AddObject(o);
  }

  int32_t Room(const std::string& name, std::vector<RoomInstanceDef> instances,
               bool persistent = false) {
    RoomDef r;
    r.name = name;
    r.width = 100;
    r.height = 80;
    r.persistent = persistent;
    r.instances = std::move(instances);
    const int32_t index = w_.AddRoom(r);
    w_.gen8().roomOrder.push_back(static_cast<uint32_t>(index));
    return index;
  }

  void Start() { LoadedGameTest::Start(&RegisterTestSpawn); }

  void TearDown() override {
    LoadedGameTest::TearDown();
    Sprite_Init();  // the sprite SetTestSprite made
  }

  int32_t codes_ = 0;
};

// ---- Update order ----

TEST_F(RunFlowTest, StagesRunInOrderWithinOneFrame) {
  const int32_t a = Object("obj_a", {Ev(kCreate, 0, "c"), Ev(kOther, 2, "g"), Ev(kOther, 4, "r"),
                                     Ev(kStep, 1, "b"), Ev(kAlarm, 0, "a"), Ev(kStep, 0, "s"),
                                     Ev(kStep, 2, "e")});
  Room("room0", {{10, 10, a, 100001}});
  Start();
  EXPECT_EQ(TakeLog(), "cgr");
  InstanceOf(a)->alarm[0] = 1;
  Run_Update();
  EXPECT_EQ(TakeLog(), "base");
  Run_Update();
  EXPECT_EQ(TakeLog(), "bse");
}

TEST_F(RunFlowTest, InstanceCreatedInStepGetsEndStepButNotStep) {
  Object("obj_spawner", {Ev(kStep, 0, "s", "call.i test_spawn 0\npopz.v\n")});
  Object("obj_new", {Ev(kStep, 0, "S"), Ev(kStep, 2, "E")});
  Room("room0", {{0, 0, 0, 100001}});
  Start();
  Run_Update();
  EXPECT_EQ(TakeLog(), "sE");
  Run_Update();
  // The second spawner run makes another new instance, which again waits for its Step.
  EXPECT_EQ(TakeLog(), "sSEE");
}

TEST_F(RunFlowTest, PendingRequestStopsTheRemainingStages) {
  Object("obj_a", {Ev(kStep, 1, "b", "push.i 1\nconv.i.v\ncall.i room_goto 1\npopz.v\n"), Ev(kStep, 0, "s"),
                   Ev(kStep, 2, "e"), Ev(kOther, 5, "x")});
  Object("obj_b", {Ev(kCreate, 0, "n")});
  Room("room0", {{0, 0, 0, 100001}});
  Room("room1", {{0, 0, 1, 100002}});
  Start();
  const int64_t drawn = g_RunState.framesDrawn;
  Run_Frame();
  EXPECT_EQ(TakeLog(), "b");
  EXPECT_EQ(GameStateRequest, 1);
  EXPECT_EQ(g_RunState.framesDrawn, drawn);  // no draw while the request waits
  EXPECT_FALSE(Run_ProcessStateRequest());
  EXPECT_EQ(TakeLog(), "xn");
  EXPECT_EQ(Room_CurrentIndex(), 1);
  EXPECT_EQ(GameStateRequest, kGameStateRunning);
}

// ---- Per-step stages ----

TEST_F(RunFlowTest, AlarmsCountDownAndFireAtZero) {
  const int32_t a = Object("obj_a", {Ev(kAlarm, 0, "0"), Ev(kAlarm, 3, "3")});
  Room("room0", {{0, 0, a, 100001}});
  Start();
  CInstance* i = InstanceOf(a);
  ASSERT_NE(i, nullptr);
  struct Row {
    const char* what;
    int32_t start;
    const char* logs[2];   // after the first and the second stage
    int32_t after[2];
  } rows[] = {
      {"one fires next stage, rests at 0, then stops", 1, {"0", ""}, {0, -1}},
      {"two fires one stage later", 2, {"", "0"}, {1, 0}},
      {"zero set by a script never fires", 0, {"", ""}, {-1, -1}},
      {"off stays off", -1, {"", ""}, {-1, -1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    i->alarm[0] = r.start;
    for (int k = 0; k < 2; ++k) {
      Run_ProcessAlarms();
      EXPECT_EQ(TakeLog(), r.logs[k]);
      EXPECT_EQ(i->alarm[0], r.after[k]);
    }
  }
  // An alarm whose object has no event for it does not count down.
  i->alarm[5] = 3;
  Run_ProcessAlarms();
  EXPECT_EQ(i->alarm[5], 3);
}

TEST_F(RunFlowTest, TimelinesRunPassedMomentsInBothDirections) {
  test::TimelineDef def;
  def.name = "tl";
  for (int32_t step : kTimelineSteps) {
    def.moments.push_back({step, w_.AddCode("gml_tl" + std::to_string(step), Log(std::to_string(step) + ",") + "exit.i\n")});
  }
  const int32_t timeline = w_.AddTimeline(def);
  const int32_t a = Object("obj_a", {});
  Room("room0", {{0, 0, a, 100001}});
  Start();
  CInstance* i = InstanceOf(a);
  ASSERT_NE(i, nullptr);
  struct Row {
    const char* what;
    float position, speed;
    bool loop;
    const char* logs[2];
    float positions[2];
  } rows[] = {
      {"forward runs [p, p+s)", 4, 2, false, {"4,5,", ""}, {6, 8}},
      {"forward past the end keeps going", 9, 2, false, {"10,", ""}, {11, 13}},
      {"looping wraps past the last moment", 9, 2, true, {"10,", "0,"}, {0, 2}},
      {"looping from beyond the last moment wraps to 0", 11, 2, true, {"", "0,"}, {0, 2}},
      {"backward runs (p+s, p] once each", 5, -1, false, {"5,", "4,"}, {4, 3}},
      {"backward looping wraps below zero", 0.5f, -1, true, {"0,", "10,"}, {10, 9}},
      {"speed zero runs what a script jumped over", 7, 0, false, {"4,5,", ""}, {7, 7}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CInstance_SetTimelineIndex(i, timeline);
    CInstance_SetTimelineSpeed(i, r.speed);
    CInstance_SetTimelinePosition(i, r.position);
    CInstance_SetTimelinePositionPrevious(i, r.speed == 0 ? 3.0f : r.position);
    uint32_t flags = i->instanceFlags | kInstanceFlagTimelineRunning;
    flags = r.loop ? flags | kInstanceFlagTimelineLoop : flags & ~kInstanceFlagTimelineLoop;
    i->instanceFlags = flags;
    for (int k = 0; k < 2; ++k) {
      Run_ProcessTimelines();
      EXPECT_EQ(TakeLog(), r.logs[k]);
      EXPECT_FLOAT_EQ(CInstance_GetPathState(i).timelinePosition, r.positions[k]);
    }
  }
  // A stopped timeline runs nothing.
  i->instanceFlags &= ~kInstanceFlagTimelineRunning;
  CInstance_SetTimelinePosition(i, 4);
  CInstance_SetTimelineSpeed(i, 2);
  Run_ProcessTimelines();
  EXPECT_EQ(TakeLog(), "");
}

TEST_F(RunFlowTest, AnimationWrapsAndRaisesAnimationEnd) {
  const int32_t a = Object("obj_a", {Ev(kOther, 7, "A")});
  Room("room0", {{0, 0, a, 100001}});
  Start();
  SetTestSprite({4, 1.0f, 1});
  CInstance* i = InstanceOf(a);
  ASSERT_NE(i, nullptr);
  i->spriteIndex = 0;
  struct Row {
    float index, speed, after;
    const char* log;
  } rows[] = {
      {3.5f, 1.0f, 0.5f, "A"}, {0.5f, -1.0f, 3.5f, "A"}, {1.0f, 1.0f, 2.0f, ""}, {2.0f, 0.5f, 2.5f, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    i->imageIndex = r.index;
    i->imageSpeed = r.speed;
    CInstance_AdvanceAnimation(i);
    EXPECT_FLOAT_EQ(i->imageIndex, r.after);
    EXPECT_EQ(TakeLog(), r.log);
  }
  // Sprite speed given per second: image speed x sprite speed / game speed.
  SetTestSprite({4, 30.0f, 0});
  i->imageIndex = 0.0f;
  i->imageSpeed = 1.0f;
  CInstance_AdvanceAnimation(i);
  EXPECT_FLOAT_EQ(i->imageIndex, 30.0f / static_cast<float>(g_GameFile.header.gameSpeed));
  // Without a sprite the index moves but nothing wraps and no Animation End is raised.
  i->spriteIndex = -1;
  i->imageIndex = 5.0f;
  for (int step = 0; step < 3; ++step) CInstance_AdvanceAnimation(i);
  EXPECT_FLOAT_EQ(i->imageIndex, 8.0f);
  EXPECT_EQ(TakeLog(), "");
}

// Animation End runs when the object inherits the event from its parent; an object with no
// such event still wraps its index.
TEST_F(RunFlowTest, AnimationEndInheritedFromTheParent) {
  const int32_t parent = Object("obj_parent", {Ev(kOther, 7, "P")});
  ObjectDef child;
  child.name = "obj_child";
  child.parent = parent;
  const int32_t c = w_.AddObject(child);
  const int32_t plain = Object("obj_plain", {});
  Room("room0", {{0, 0, c, 100001}, {0, 0, plain, 100002}});
  Start();
  SetTestSprite({4, 1.0f, 1});
  for (int32_t object : {c, plain}) {
    SCOPED_TRACE(object);
    CInstance* i = InstanceOf(object);
    ASSERT_NE(i, nullptr);
    i->spriteIndex = 0;
    i->imageIndex = 3.5f;
    i->imageSpeed = 1.0f;
    CInstance_AdvanceAnimation(i);
    EXPECT_FLOAT_EQ(i->imageIndex, 0.5f);
    EXPECT_EQ(TakeLog(), object == c ? "P" : "");
  }
}

// The update advances every instance's animation in active-list order; an Animation End event
// that changes the sprite is seen by the instances after it, and instances of other sprites or
// none in between advance by their own.
TEST_F(RunFlowTest, AnimationEndChangingTheSpriteReachesTheInstancesAfterIt) {
  const int32_t a = Object("obj_a", {Ev(kOther, 7, "A", "push.d 2\nconv.d.v\ncall.i test_sprite_speed 1\npopz.v\n")});
  Room("room0", {{0, 0, a, 100001}, {0, 0, a, 100002}, {0, 0, a, 100003}, {0, 0, a, 100004}});
  Start();
  SetTestSprite({4, 1.0f, 1});
  std::vector<CInstance*> walk;
  for (CInstance* i = Room_Current()->ActiveFirst(); i != nullptr; i = CRoom::ActiveNext(i)) {
    walk.push_back(i);
    i->imageSpeed = 1.0f;
    i->imageIndex = 0.0f;
    i->spriteIndex = 0;
  }
  ASSERT_EQ(walk.size(), 4u);
  walk[0]->imageIndex = 3.5f;   // wraps: its Animation End doubles the sprite's speed
  walk[2]->spriteIndex = -1;    // no sprite: moves by its image speed alone
  Run_Update();
  EXPECT_EQ(TakeLog(), "A");
  EXPECT_FLOAT_EQ(walk[0]->imageIndex, 0.5f);
  EXPECT_FLOAT_EQ(walk[1]->imageIndex, 2.0f);
  EXPECT_FLOAT_EQ(walk[2]->imageIndex, 1.0f);
  EXPECT_FLOAT_EQ(walk[3]->imageIndex, 2.0f);
}

TEST_F(RunFlowTest, OutsideRoomOncePerExitIntersectEveryStep) {
  const int32_t a = Object("obj_a", {Ev(kOther, 0, "O"), Ev(kOther, 1, "I")});
  Room("room0", {{0, 0, a, 100001}});
  Start();
  CInstance* i = InstanceOf(a);
  ASSERT_NE(i, nullptr);
  struct Row {
    float x;
    const char* log;
  } steps[] = {{100.0f, ""}, {100.5f, "OI"}, {120.0f, "I"}, {99.0f, ""}, {-1.0f, "OI"}, {-2.0f, "I"}};
  for (const auto& r : steps) {
    SCOPED_TRACE(r.x);
    i->x = r.x;
    Run_ProcessBoundaryEvents();
    EXPECT_EQ(TakeLog(), r.log);
  }
}

TEST_F(RunFlowTest, BoxCrossingTheEdgeIntersectsWhileInsideBoxDoesNot) {
  const int32_t a = Object("obj_a", {Ev(kOther, 0, "O"), Ev(kOther, 1, "I")});
  Room("room0", {{0, 0, a, 100001}});
  Start();
  SetTestSprite({1, 1.0f, 1});
  CInstance* i = InstanceOf(a);
  i->spriteIndex = 0;
  i->instanceFlags &= ~kInstanceFlagBBoxDirty;
  struct Row {
    float left, right;
    const char* log;
  } rows[] = {{10, 20, ""}, {95, 105, "I"}, {95, 105, "I"}, {101, 110, "OI"}, {-5, 5, "I"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.left);
    i->bboxLeft = r.left;
    i->bboxRight = r.right;
    i->bboxTop = 10;
    i->bboxBottom = 20;
    Run_ProcessBoundaryEvents();
    EXPECT_EQ(TakeLog(), r.log);
  }
}

TEST_F(RunFlowTest, OutsideViewFollowsTheRotatedViewArea) {
  w_.gen8().projectVersion = 1;  // views without cameras
  const int32_t a = Object("obj_a", {Ev(kOther, 40, "V")});
  RoomDef r;
  r.name = "room0";
  r.flags = 1;  // views enabled
  r.views.resize(1);
  r.views[0].visible = true;
  r.views[0].viewWidth = 100;
  r.views[0].viewHeight = 100;
  r.instances = {{50, 50, a, 100001}};
  w_.gen8().roomOrder.push_back(static_cast<uint32_t>(w_.AddRoom(r)));
  Start();
  CInstance* i = InstanceOf(a);
  ASSERT_NE(i, nullptr);
  // At 45 degrees the view is a diamond about (50, 50): (5, 5) lies inside its bounding
  // rectangle but outside the diamond.
  struct Row {
    float angle, x, y;
    const char* log;
  } rows[] = {{0, 50, 50, ""}, {0, 5, 5, ""}, {0, 101, 50, "V"}, {45, 50, 50, ""},
              {45, 5, 5, "V"}, {45, 110, 50, ""}, {45, 130, 50, "V"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.angle << " " << row.x << "," << row.y);
    Room_Current()->views[0].angle = row.angle;
    i->x = row.x;
    i->y = row.y;
    Run_ProcessBoundaryEvents();
    EXPECT_EQ(TakeLog(), row.log);
  }
}

// A view-event fixture: one object with Outside View 0 ("V") and Boundary View 0 ("B"), one
// instance whose bounding box the test sets, and view 0 visible over (0, 0) .. (100, 100).
class ViewEventsTest : public RunFlowTest {
 protected:
  void StartWithView(bool newerBehaviour) {
    if (!newerBehaviour) w_.gen8().projectVersion = 1;  // views without cameras
    object_ = Object("obj_a", {Ev(kOther, 40, "V"), Ev(kOther, 50, "B")});
    RoomDef r;
    r.name = "room0";
    r.width = 300;
    r.height = 300;
    r.flags = 1;  // views enabled
    r.views.resize(1);
    r.views[0].visible = true;
    r.views[0].viewWidth = 100;
    r.views[0].viewHeight = 100;
    r.instances = {{50, 50, object_, 100001}};
    w_.gen8().roomOrder.push_back(static_cast<uint32_t>(w_.AddRoom(r)));
    Start();
    SetTestSprite({1, 1.0f, 1});
    instance_ = InstanceOf(object_);
    ASSERT_NE(instance_, nullptr);
    instance_->spriteIndex = 0;
  }

  struct Row {
    float angle, left, top, right, bottom;
    const char* log;
  };

  void Check(const Row& row) {
    SCOPED_TRACE(testing::Message() << "angle " << row.angle << " box " << row.left << ","
                                    << row.top << " .. " << row.right << "," << row.bottom);
    Room_Current()->views[0].angle = row.angle;
    instance_->instanceFlags &= ~kInstanceFlagBBoxDirty;
    instance_->bboxLeft = row.left;
    instance_->bboxTop = row.top;
    instance_->bboxRight = row.right;
    instance_->bboxBottom = row.bottom;
    Run_ProcessBoundaryEvents();
    EXPECT_EQ(TakeLog(), row.log);
  }

  int32_t object_ = -1;
  CInstance* instance_ = nullptr;
};

TEST_F(ViewEventsTest, OutsideAndBoundaryViewOnPlainAndRotatedViews) {
  StartWithView(false);
  // At 45 degrees the view is a diamond about (50, 50) whose upper-left edge is x + y = 29.3;
  // its bounding rectangle reaches from -20.7 to 120.7 on both axes.
  const Row rows[] = {
      {0, 10, 10, 20, 20, ""},      // strictly inside
      {0, 95, 10, 105, 20, "B"},    // across the right edge
      {0, 0, 10, 20, 20, "B"},      // on the left edge: not strictly inside
      {0, 100, 10, 110, 20, "B"},   // touching the right edge from outside still overlaps
      {0, 101, 10, 110, 20, "V"},   // entirely outside: no boundary event
      {0, 10, -30, 20, -1, "V"},
      {45, 45, 45, 55, 55, ""},     // inside all four edges
      {45, 0, 0, 10, 10, "V"},      // inside the bounding rectangle, beyond the upper-left edge
      {45, 10, 10, 20, 20, "B"},    // across the upper-left edge
      {45, 130, 45, 140, 55, "V"},  // beyond the bounding rectangle
  };
  for (const Row& row : rows) Check(row);
  // Views disabled: no view events at all.
  Room_Current()->viewsEnabled = false;
  Check({0, 101, 10, 110, 20, ""});
}

// In this behaviour the loader gives each room view a camera built from its rectangle: view 0's
// camera shows the room square (0, 0) .. (100, 100).
TEST_F(ViewEventsTest, NewerBehaviourTakesTheViewAreaFromTheCamera) {
  StartWithView(true);
  CView& view = Room_Current()->views[0];
  CCamera* camera = Camera_Get(view.cameraId);
  ASSERT_NE(camera, nullptr);
  const Row rows[] = {
      {0, 10, 10, 20, 20, ""}, {0, 95, 10, 105, 20, "B"}, {0, 101, 10, 110, 20, "V"}};
  for (const Row& row : rows) Check(row);
  // The camera moved away, the view record left as it was: the area follows the camera.
  camera->viewX = 200.0f;
  camera->dirty = true;
  Check({0, 10, 10, 20, 20, "V"});
  Check({0, 250, 10, 260, 20, ""});
  // A view without a camera has an empty area at the origin: everything away from it is outside.
  view.cameraId = -1;
  Check({0, 10, 10, 20, 20, "V"});
}

// ---- Eligibility in event passes ----

// The alarm pass walks only objects whose instances have alarms set, yet what an alarm event
// does during the pass counts: an alarm it sets on an object that had none set fires in the same
// pass, instances it makes wait for the next pass, and the instances after it still count down.
TEST_F(RunFlowTest, AlarmEventsChangingAlarmsAndInstancesDuringThePass) {
  // obj_a's Alarm 0 makes an obj_a with alarm 0 set to 1 and sets alarm 1 of instance 100001,
  // an obj_c with no alarm set before the pass.
  const std::string spawnAndArm = "call.i test_spawn_armed 0\npopz.v\n"
                                  "push.i 1\npush.i 1\npop.v.i id:1.alarm[]\n";
  const int32_t c = Object("obj_c", {Ev(kAlarm, 0, "c"), Ev(kAlarm, 1, "C")});
  const int32_t a = Object("obj_a", {Ev(kAlarm, 0, "a", spawnAndArm)});
  ASSERT_EQ(a, 1);  // test_spawn_armed makes instances of object 1
  Room("room0", {{0, 0, c, 100001}, {0, 0, a, 100002}, {0, 0, a, 100003}, {0, 0, a, 100004}});
  Start();
  CInstance* instances[4];
  for (int32_t k = 0; k < 4; ++k) {
    instances[k] = Instance_FindById(100001 + k);
    ASSERT_NE(instances[k], nullptr);
    instances[k]->alarm.fill(-1);
  }
  instances[1]->alarm[0] = 1;
  instances[2]->alarm[0] = 3;
  instances[3]->alarm[0] = 1;
  const int32_t before = Room_Current()->ActiveCount();
  Run_ProcessAlarms();
  EXPECT_EQ(TakeLog(), "aaC");
  EXPECT_EQ(instances[0]->alarm[1], 0);
  EXPECT_EQ(instances[2]->alarm[0], 2);
  ASSERT_EQ(Room_Current()->ActiveCount(), before + 2);
  int32_t spawnedWaiting = 0;
  for (CInstance* i = Room_Current()->ActiveFirst(); i != nullptr; i = CRoom::ActiveNext(i)) {
    const bool spawned = std::find(instances, instances + 4, i) == instances + 4;
    spawnedWaiting += spawned && i->alarm[0] == 1;
  }
  EXPECT_EQ(spawnedWaiting, 2);
  // The next pass: the two new instances fire, and set obj_c's alarm 1 again.
  Run_ProcessAlarms();
  EXPECT_EQ(TakeLog(), "aaC");
  EXPECT_EQ(instances[2]->alarm[0], 1);
}

TEST_F(RunFlowTest, EventPassesSkipDeactivatedDestroyedAndDeferredInstances) {
  const int32_t a = Object("obj_a", {Ev(kStep, 0, "s"), Ev(kAlarm, 0, "a"), Ev(kOther, 0, "o")});
  Room("room0", {{-10, -10, a, 100001}, {-10, -10, a, 100002}});
  Start();
  ASSERT_EQ(Room_Current()->ActiveCount(), 2);
  CInstance* skipped = Instance_FindById(100002);
  CInstance* other = Instance_FindById(100001);
  ASSERT_NE(skipped, nullptr);
  ASSERT_NE(other, nullptr);
  struct Row {
    const char* what;
    uint32_t flag;  // 0: deactivated through the activation request and a flush
  } rows[] = {{"deactivated", 0}, {"destroyed", kInstanceFlagDestroyed},
              {"destroy deferred", kInstanceFlagDeferredDestroy}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const uint32_t before = skipped->instanceFlags;
    if (r.flag == 0) {
      CInstance_Deactivate(skipped);
      Run_FlushPendingChanges();
      ASSERT_NE(skipped->instanceFlags & kInstanceFlagDeactivated, 0u);
    } else {
      skipped->instanceFlags = before | r.flag;
    }
    // Both count as having just left the room, so Outside Room is due for each.
    other->instanceFlags &= ~kOutsideRoomFlag;
    skipped->instanceFlags &= ~kOutsideRoomFlag;
    skipped->alarm[0] = 1;
    other->alarm[0] = 1;
    Run_ProcessStepEvents(0);
    Run_ProcessAlarms();
    Run_ProcessBoundaryEvents();
    // One instance's events only; the skipped one's alarm did not count down either.
    EXPECT_EQ(TakeLog(), "sao");
    EXPECT_EQ(skipped->alarm[0], 1);
    EXPECT_EQ(other->alarm[0], 0);
    if (r.flag == 0) {
      CInstance_Activate(skipped);
      Run_FlushPendingChanges();
    }
    skipped->instanceFlags &= ~r.flag;
    ASSERT_EQ(skipped->instanceFlags & kInstanceFlagsSkipped, 0u);
  }
  // Both take part again.
  Run_ProcessStepEvents(0);
  EXPECT_EQ(TakeLog(), "ss");
}

TEST_F(RunFlowTest, InstanceDestroyingItselfInItsStepLeavesTheOthersTheirEvents) {
  const int32_t a = Object("obj_a", {Ev(kStep, 0, "a", "call.i test_destroy_self 0\npopz.v\n"),
                                     Ev(kDestroy, 0, "d"), Ev(kStep, 2, "A")});
  const int32_t b = Object("obj_b", {Ev(kStep, 0, "b"), Ev(kStep, 2, "B")});
  Room("room0", {{0, 0, a, 100001}, {0, 0, b, 100002}, {0, 0, a, 100003}});
  Start();
  Run_Update();
  // Both instances of obj_a ran their Step and Destroy events and no End Step.
  EXPECT_EQ(TakeLog(), "adadbB");
  EXPECT_EQ(Instance_FindById(100001), nullptr);
  EXPECT_EQ(Instance_FindById(100003), nullptr);
  EXPECT_EQ(InstanceOf(a), nullptr);
  EXPECT_EQ(ActiveIds(), std::vector<int32_t>{100002});
  ASSERT_NE(InstanceOf(b), nullptr);
  Run_Update();
  EXPECT_EQ(TakeLog(), "bB");
}

// An object's instances take their Step in the order they joined it, whatever a pass does to the
// list: an instance made during the pass waits for the next, destroyed and deactivated ones are
// skipped from the moment it happens, a depth change moves nobody, and a reactivated instance
// joins at the end.
TEST_F(RunFlowTest, StepOrderSurvivesInstancesMadeDestroyedDeactivatedAndMovedDuringThePass) {
  const std::string logId =
      "push.v global.log\npush.v self.id\ncall.i string 1\nadd.v.v\npush.s \" \"\nadd.s.v\n"
      "pop.v.v global.log\n";
  const int32_t a = Object(
      "obj_a", {Ev(kStep, 0, "", logId + "call.i test_shake_list 0\npopz.v\n"),
                Ev(kDestroy, 0, "d ")});
  const int32_t b = Object("obj_b", {Ev(kStep, 0, "b ")});
  std::vector<RoomInstanceDef> instances;
  for (int32_t id = 100001; id <= 100006; ++id) instances.push_back({0, 0, a, id});
  instances.insert(instances.begin() + 2, {0, 0, b, 100007});
  Room("room0", instances);
  w_.gen8().lastInstanceId = 100007;
  g_Shaken = false;
  Start();
  const auto step = [&] {
    Run_ProcessStepEvents(0);
    Run_FlushPendingChanges();
    Room_Current()->ProcessPendingInstances(false);
    return TakeLog();
  };
  EXPECT_EQ(step(), "ref 100001 d ref 100002 ref 100005 ref 100006 b ");
  ASSERT_EQ(g_ShakeMade, 100008);
  const std::string next = "ref 100001 ref 100002 ref 100005 ref 100006 ref 100008 ";
  EXPECT_EQ(step(), next + "b ");
  CInstance_Activate(Instance_FindById(100004));
  Run_FlushPendingChanges();
  EXPECT_EQ(step(), next + "ref 100004 b ");
}

// A pass looks an object's handler up once for all its instances: an instance whose object
// changed while the pass ran gets the handler of its new object when its turn comes.
TEST_F(RunFlowTest, InstanceChangedToAnotherObjectDuringAPassRunsTheNewObjectsEvent) {
  const int32_t a = Object(
      "obj_a", {Ev(kStep, 0, "a", "push.i 1\nconv.i.v\ncall.i test_change_second 1\npopz.v\n")});
  const int32_t b = Object("obj_b", {Ev(kStep, 0, "b")});
  ASSERT_EQ(b, 1);
  Room("room0", {{0, 0, a, 100001}, {0, 0, a, 100002}});
  Start();
  Run_ProcessStepEvents(0);
  // The second instance runs obj_b's Step in obj_a's turn, and in obj_b's own turn again.
  EXPECT_EQ(TakeLog(), "abb");
  Run_ProcessStepEvents(0);
  EXPECT_EQ(TakeLog(), "ab");
}

// The same when the object's events change during the pass: obj_c has no Step of its own; its
// first instance runs the parent's, which puts obj_c under obj_q, so the second runs obj_q's.
TEST_F(RunFlowTest, ParentChangedDuringAPassGivesTheRemainingInstancesTheNewHandler) {
  Object("obj_p", {Ev(kStep, 0, "p",
                      "push.i 1\nconv.i.v\npush.i 2\nconv.i.v\ncall.i object_set_parent 2\n"
                      "popz.v\n")});
  Object("obj_q", {Ev(kStep, 0, "q")});
  ObjectDef c;
  c.name = "obj_c";
  c.parent = 0;
  ASSERT_EQ(w_.AddObject(c), 2);
  Room("room0", {{0, 0, 2, 100001}, {0, 0, 2, 100002}});
  Start();
  Run_ProcessStepEvents(0);
  EXPECT_EQ(TakeLog(), "pq");
}

// ---- Rooms and requests ----

TEST_F(RunFlowTest, PersistentInstanceTravelsWithoutASecondCreate) {
  const int32_t p = Object("obj_keeper", {Ev(kCreate, 0, "c"), Ev(kOther, 4, "r")}, true);
  Room("room0", {{0, 0, p, 100001}});
  Room("room1", {});
  Start();
  EXPECT_EQ(TakeLog(), "cr");
  CInstance* keeper = InstanceOf(p);
  ASSERT_NE(keeper, nullptr);
  keeper->x = 42.0f;
  Run_SwitchRoom(1);
  EXPECT_EQ(TakeLog(), "r");
  EXPECT_EQ(InstanceOf(p), keeper);
  EXPECT_EQ(Instance_FindById(100001), keeper);
  EXPECT_EQ(keeper->x, 42.0f);
  // Back in the first room, its stored record of the same id makes no second instance.
  Run_SwitchRoom(0);
  EXPECT_EQ(TakeLog(), "r");
  EXPECT_EQ(Room_Current()->ActiveCount(), 1);
  EXPECT_EQ(InstanceOf(p), keeper);
}

TEST_F(RunFlowTest, PersistentRoomKeepsItsInstancesAndRunsRoomStartAgain) {
  const int32_t n = Object("obj_plain", {Ev(kCreate, 0, "c"), Ev(kOther, 4, "r"), Ev(kStep, 0, "s")});
  Room("room0", {{5, 5, n, 100001}}, true);
  Room("room1", {});
  Start();
  EXPECT_EQ(TakeLog(), "cr");
  CInstance* plain = InstanceOf(n);
  ASSERT_NE(plain, nullptr);
  plain->x = 17.0f;
  Run_SwitchRoom(1);
  EXPECT_EQ(TakeLog(), "");
  EXPECT_EQ(Instance_FindById(100001), nullptr);
  Run_Update();
  EXPECT_EQ(TakeLog(), "");  // off its object's lists while its room is kept aside
  Run_SwitchRoom(0);
  EXPECT_EQ(TakeLog(), "r");
  EXPECT_EQ(InstanceOf(n), plain);
  EXPECT_EQ(plain->x, 17.0f);
  Run_Update();
  EXPECT_EQ(TakeLog(), "s");
}

TEST_F(RunFlowTest, RoomGotoInTheFirstCreateSwitchesBeforeTheFirstFrame) {
  Object("obj_a", {Ev(kCreate, 0, "c", "push.i 1\nconv.i.v\ncall.i room_goto 1\npopz.v\n"),
                   Ev(kOther, 2, "g"), Ev(kOther, 4, "r"), Ev(kOther, 5, "x")});
  Object("obj_b", {Ev(kCreate, 0, "C"), Ev(kOther, 4, "R")});
  Room("room0", {{0, 0, 0, 100001}});
  Room("room1", {{0, 0, 1, 100002}});
  Start();
  EXPECT_EQ(TakeLog(), "cgrxCR");
  EXPECT_EQ(Room_CurrentIndex(), 1);
  EXPECT_EQ(GameStateRequest, kGameStateRunning);
}

TEST_F(RunFlowTest, RestartEndsTheGameAndStartsItAgain) {
  const int32_t a = Object("obj_a", {Ev(kCreate, 0, "c"), Ev(kOther, 2, "g"), Ev(kOther, 3, "G"),
                                     Ev(kOther, 4, "r"), Ev(kOther, 5, "x"), Ev(kStep, 0, "s"),
                                     Ev(kAlarm, 0, "a", "call.i game_restart 0\npopz.v\n")});
  const int32_t keeper = Object("obj_keeper", {Ev(kCreate, 0, "K"), Ev(kStep, 0, "k")}, true);
  Room("room0", {{0, 0, a, 100001}, {0, 0, keeper, 100002}});
  Start();
  EXPECT_EQ(TakeLog(), "cKgr");
  InstanceOf(a)->alarm[0] = 1;
  Run_Frame();
  EXPECT_EQ(GameStateRequest, kGameStateRestart);
  EXPECT_FALSE(Run_ProcessStateRequest());
  EXPECT_EQ(TakeLog(), "axGcKgr");
  EXPECT_EQ(Room_CurrentIndex(), 0);
  EXPECT_EQ(Room_Current()->ActiveCount(), 2);
  // The persistent instance of the ended game is gone, not carried into the new one.
  Run_Update();
  EXPECT_EQ(TakeLog(), "sk");
}

TEST_F(RunFlowTest, GameEndKeepsTheLastExitCode) {
  const int32_t endCode = w_.AddCode("gml_end", "push.i 5\nconv.i.v\ncall.i game_end 1\npopz.v\nexit.i\n");
  std::vector<uint8_t> kxen(8, 0);
  DataFileWriter::PutU32(&kxen, 0, 1);
  DataFileWriter::PutU32(&kxen, 4, static_cast<uint32_t>(endCode));
  w_.SetRawChunk("KXEN", kxen);
  Object("obj_a", {Ev(kStep, 0, "s", "push.i 3\nconv.i.v\ncall.i game_end 1\npopz.v\ncall.i game_end 0\npopz.v\n")});
  Room("room0", {{0, 0, 0, 100001}});
  Start();
  Run_Frame();
  // The game-end code's own game_end(5) only changed the code; the second call kept it.
  std::string ends;
  for (size_t at = output_.text.find("###"); at != std::string::npos; at = output_.text.find("###", at + 1)) {
    const size_t eol = output_.text.find('\n', at);
    ends += output_.text.substr(at, eol - at + 1);
    at = eol;
  }
  EXPECT_EQ(ends, "###game_end###3\n###game_end###5\n");
  EXPECT_EQ(g_ExitCode, 5);
  EXPECT_EQ(GameStateRequest, kGameStateEnd);
  EXPECT_TRUE(Run_ProcessStateRequest());
  EXPECT_FALSE(g_RunningFlag);
}

TEST_F(RunFlowTest, RoomCommandsRefuseBadRoomsAndEndings) {
  Object("obj_a", {});
  Room("room0", {{0, 0, 0, 100001}});
  Room("room1", {});
  Start();
  auto call = [](const char* name, std::vector<RValue> args, RValue* result) -> std::string {
    int32_t id = -1;
    EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
    if (id < 0) return "<no such built-in>";
    *result = test::Undefined();
    try {
      g_BuiltinFunctions[id].handler(*result, nullptr, nullptr, static_cast<int32_t>(args.size()),
                                     args.data());
    } catch (QBKXLException& e) {
      std::string message = test::ErrorMessage(e.value);
      RValue_Release(&e.value);
      return message;
    }
    return "";
  };
  struct Row {
    const char* what;
    int32_t current;
    int32_t requestBefore;
    const char* name;
    std::vector<RValue> args;
    const char* error;
    int32_t request;
  } rows[] = {
      {"goto a room", 0, -1, "room_goto", {test::Real(1)}, "", 1},
      {"goto a missing room", 0, -1, "room_goto", {test::Real(7)}, "Unexisting room number: 7", -400},
      {"next after the last", 1, -1, "room_goto_next", {}, "Moving to next room after the last room.", -400},
      {"previous before the first", 0, -1, "room_goto_previous", {}, "Moving to previous room before the first room.", -400},
      {"next", 0, -1, "room_goto_next", {}, "", 1},
      {"restart", 1, -1, "room_restart", {}, "", 1},
      {"refused while ending", 0, -100, "room_goto", {test::Real(1)}, "", -100},
      {"refused while quitting", 0, -400, "room_restart", {}, "", -400},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    Room_SetCurrent(r.current, Room_Current());
    GameStateRequest = r.requestBefore;
    RValue result;
    const std::string error = call(r.name, r.args, &result);
    EXPECT_NE(error.find(r.error), std::string::npos) << error;
    EXPECT_EQ(error.empty(), std::string(r.error).empty()) << error;
    EXPECT_EQ(GameStateRequest, r.request);
  }
  EXPECT_EQ(runtime_.text,
            "Unable to change room when exiting the game\nUnable to change room when exiting the game\n");
  GameStateRequest = kGameStateRunning;
  Room_SetCurrent(0, Room_Current());
  struct Value {
    const char* name;
    double arg, expected;
  } values[] = {{"room_next", 0, 1},     {"room_next", 1, -1},     {"room_next", 9, -1},
                {"room_previous", 1, 0}, {"room_previous", 0, -1}, {"transition_exists", 0, -1}};
  for (const Value& v : values) {
    SCOPED_TRACE(v.name);
    RValue result;
    EXPECT_EQ(call(v.name, {test::Real(v.arg)}, &result), "");
    EXPECT_EQ(result.val, v.expected);
  }
}

}  // namespace

}  // namespace run_flow_test
