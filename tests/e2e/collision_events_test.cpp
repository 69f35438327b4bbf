// The step's collision events end to end: games of 16 x 16 box sprites whose Collision events log
// what they see, played by the runner. A clock object's End Step (after the collision pass) logs
// the positions each step and ends the game after the last.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/image_writers.h"

namespace collision_events_test {

namespace {

using namespace e2e;

constexpr int32_t kCollisionEvent = 4;
constexpr int32_t kEndStep = 2;

// One instance of a collision game.
struct Placed {
  int32_t object;
  int32_t x, y;
  int32_t hspeed = 0;
};

// An object: its name, solid or not, and its Collision events as (other object, code).
struct Kind {
  std::string name;
  bool solid = false;
  std::vector<std::pair<int32_t, std::string>> collisions;
};

constexpr int32_t kFirstId = 100001;

// Code that logs the x of the instance with 'id'.
std::string ShowX(int32_t id) { return Show(Member(I32(id), "x")); }

// The game: the kinds as objects 0, 1, ... with a 16 x 16 box sprite; the clock as the last
// object, whose End Step logs "end" and the x of every placed instance, and ends the game after
// 'steps' steps (without the positions when 'showPositions' is false). Logs begin with "begin" (room start) and the game's lines follow.
test::GameRunResult Play(const std::vector<Kind>& kinds, const std::vector<Placed>& placed, int32_t steps,
                         bool showPositions = true) {
  test::GameHarness h;
  test::DataFileWriter w;
  constexpr int32_t kSize = 16;
  w.AddTexture({.blob = test::RawTextureBlob(kSize, kSize, std::vector<uint32_t>(kSize * kSize, 0xFFFFFFFFu))});
  const int32_t frame = w.AddTexturePage({.width = kSize, .height = kSize, .cropWidth = kSize,
                                          .cropHeight = kSize, .originalWidth = kSize,
                                          .originalHeight = kSize, .texture = 0});
  const int32_t sprite = w.AddSprite({.name = "spr_box", .width = kSize, .height = kSize,
                                      .bboxRight = kSize - 1, .bboxBottom = kSize - 1,
                                      .collisionKind = 0, .frames = {frame}});
  EXPECT_GE(w.AddCode("gml_Object_obj_Create_0", Resolve("exit.i\n")), 0) << w.error();
  for (size_t k = 0; k < kinds.size(); ++k) {
    test::ObjectDef def;
    def.name = kinds[k].name;
    def.sprite = sprite;
    def.solid = kinds[k].solid;
    for (const auto& [other, code] : kinds[k].collisions) {
      const int32_t c = w.AddCode("gml_Object_" + kinds[k].name + "_Collision_" + std::to_string(other),
                                  Resolve(code + "exit.i\n"));
      EXPECT_GE(c, 0) << w.error();
      def.events.push_back({kCollisionEvent, static_cast<uint32_t>(other), c});
    }
    w.AddObject(def);
  }
  std::string clock = "push.v global.step\npush.i 1\nadd.i.v\npop.v.v global.step\n" + Log("end");
  for (size_t i = 0; showPositions && i < placed.size(); ++i) clock += ShowX(kFirstId + static_cast<int32_t>(i));
  clock += "push.v global.step\npush.i " + std::to_string(steps) + "\nset.i.v eq\nbf going\n" +
           Log("done") + GameEnd() + "going:\n";
  const int32_t clockCode = w.AddCode("gml_Object_obj_clock_Step_2", Resolve(clock + "exit.i\n"));
  const int32_t start = w.AddCode("gml_Room_rm_main_Create", Resolve(Log("begin") + "exit.i\n"));
  const int32_t init = w.AddCode("gml_init", "push.i 0\nconv.i.v\npop.v.v global.step\nexit.i\n");
  EXPECT_GE(clockCode, 0) << w.error();
  EXPECT_GE(start, 0) << w.error();
  w.AddGlobalInit(init);
  test::ObjectDef clockDef;
  clockDef.name = "obj_clock";
  clockDef.events = {{kStep, kEndStep, clockCode}};
  const int32_t clockObject = w.AddObject(clockDef);

  test::RoomDef room;
  room.name = "rm_main";
  room.creationCode = start;
  test::RoomLayerDef layer;
  layer.name = "Instances";
  for (size_t i = 0; i < placed.size(); ++i) {
    const int32_t id = kFirstId + static_cast<int32_t>(i);
    int32_t code = -1;
    if (placed[i].hspeed != 0) {
      code = w.AddCode("gml_RoomCC_rm_main_" + std::to_string(i) + "_Create",
                       Resolve(Store("hspeed", I32(placed[i].hspeed)) + "exit.i\n"));
      EXPECT_GE(code, 0) << w.error();
    }
    room.instances.push_back({.x = placed[i].x, .y = placed[i].y, .object = placed[i].object, .id = id,
                              .creationCode = code});
    layer.instanceIds.push_back(id);
  }
  const int32_t clockId = kFirstId + static_cast<int32_t>(placed.size());
  room.instances.push_back({.x = 0, .y = 0, .object = clockObject, .id = clockId});
  layer.instanceIds.push_back(clockId);
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  w.gen8().lastInstanceId = static_cast<uint32_t>(clockId);
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run();
}

// The game's lines from "begin" to "done", without the runner's own lines between.
std::string Lines(const test::GameRunResult& r) {
  const size_t begin = r.log.find("begin\n");
  const size_t done = r.log.find("done\n", begin);
  if (begin == std::string::npos || done == std::string::npos) return "<markers missing>";
  std::string text = r.log.substr(begin + 6, done - begin - 6);
  for (const std::string line : {"**********************************.\n", "Entering main loop.\n"}) {
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line)) text.erase(at, line.size());
  }
  return text;
}

void ExpectPlayed(const test::GameRunResult& r, const std::string& expected) {
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Lines(r), expected) << Describe(r);
}

TEST(CollisionEventsE2E, OnlyTheObjectWithTheEventRunsItAndStillInstancesCollideEveryStep) {
  // A at 0 and B at 8 overlap and never move; only A has an event for B.
  const std::vector<Kind> kinds = {
      {"obj_a", false, {{1, Log("a meets") + Show("push.v other.object_index\n") + Show(Var("x"))}}},
      {"obj_b", false, {}},
  };
  ExpectPlayed(Play(kinds, {{0, 0, 0}, {1, 8, 0}}, 3),
               "a meets\n1\n0\nend\n0\n8\n"
               "a meets\n1\n0\nend\n0\n8\n"
               "a meets\n1\n0\nend\n0\n8\n");
}

TEST(CollisionEventsE2E, TouchingBoxesDoNotCollide) {
  const std::vector<Kind> kinds = {{"obj_a", false, {{1, Log("a meets")}}}, {"obj_b", false, {}}};
  ExpectPlayed(Play(kinds, {{0, 0, 0}, {1, 16, 0}}, 2), "end\n0\n16\nend\n0\n16\n");
}

TEST(CollisionEventsE2E, ASolidPairBacksOffRunsTheEventAndRetriesItsMotion) {
  // The mover runs right at 4 a step, the solid wall left at 1. In step 2 they overlap (8..24
  // against 22..38): both go back to where the step began (4 and 23), the mover's event runs
  // there, and both retry their motion.
  const std::string seen = Show(Var("x")) + Show("push.v other.x\n");
  {
    SCOPED_TRACE("the retried move still collides: both back again, every step");
    const std::vector<Kind> kinds = {{"obj_pusher", false, {{1, Log("pusher meets") + seen}}},
                                     {"obj_wall", true, {}}};
    ExpectPlayed(Play(kinds, {{0, 0, 0, 4}, {1, 24, 0, -1}}, 3),
                 "end\n4\n23\n"
                 "pusher meets\n4\n23\nend\n4\n23\n"
                 "pusher meets\n4\n23\nend\n4\n23\n");
  }
  {
    SCOPED_TRACE("the event turns the mover round: the retried moves part them");
    const std::vector<Kind> kinds = {
        {"obj_bouncer", false, {{1, Log("bouncer meets") + seen + Store("hspeed", I32(-4))}}},
        {"obj_wall", true, {}}};
    ExpectPlayed(Play(kinds, {{0, 0, 0, 4}, {1, 24, 0, -1}}, 3),
                 "end\n4\n23\n"
                 "bouncer meets\n4\n23\nend\n0\n22\n"
                 "end\n-4\n21\n");
  }
}

// The events a step ran, as lines, per step (split at "end" and its position lines).
std::vector<std::vector<std::string>> Steps(const std::string& text, size_t placed) {
  std::vector<std::vector<std::string>> steps(1);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line != "end") {
      steps.back().push_back(line);
      continue;
    }
    for (size_t i = 0; i < placed && std::getline(in, line); ++i) {
    }
    steps.emplace_back();
  }
  steps.pop_back();
  return steps;
}

TEST(CollisionEventsE2E, ThreeOverlappingMoversMeetEachPairOncePerStep) {
  // Three objects with events for each other, all three overlapping and moving together.
  const char* names[] = {"p", "q", "r"};
  std::vector<Kind> kinds;
  for (int32_t k = 0; k < 3; ++k) {
    Kind kind{std::string("obj_") + names[k], false, {}};
    for (int32_t o = 0; o < 3; ++o) {
      if (o != k) kind.collisions.push_back({o, Log(std::string(names[k]) + "-" + names[o])});
    }
    kinds.push_back(kind);
  }
  const test::GameRunResult r = Play(kinds, {{0, 0, 0, 1}, {1, 4, 0, 1}, {2, 8, 0, 1}}, 3);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  const std::vector<std::vector<std::string>> steps = Steps(Lines(r), 3);
  ASSERT_EQ(steps.size(), 3u) << Describe(r);
  for (const std::vector<std::string>& step : steps) {
    // Each pair once: its two events one after the other, and all three pairs.
    ASSERT_EQ(step.size(), 6u) << Describe(r);
    std::vector<std::string> pairs;
    for (size_t i = 0; i < step.size(); i += 2) {
      const std::string& first = step[i];
      const std::string& second = step[i + 1];
      const std::string reversed{first[2], '-', first[0]};
      EXPECT_EQ(second, reversed) << Describe(r);
      pairs.push_back(std::string{std::min(first[0], first[2]), std::max(first[0], first[2])});
    }
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (std::vector<std::string>{"pq", "pr", "qr"})) << Describe(r);
  }
}

TEST(CollisionEventsE2E, AnInstanceDeactivatedByAnEarlierEventGetsNoMore) {
  // A, B and C overlap; A's event for B deactivates C. Whatever order the pairs come in, no
  // event of A with C or of C with A runs after that, in that step or later.
  const std::vector<Kind> kinds = {
      {"obj_a", false,
       {{1, Log("a-b") + Drop(Call("instance_deactivate_object", {I32(2)}))}, {2, Log("a-c")}}},
      {"obj_b", false, {}},
      {"obj_c", false, {{0, Log("c-a")}}},
  };
  const test::GameRunResult r = Play(kinds, {{0, 0, 0}, {1, 4, 0}, {2, 8, 0}}, 3, false);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const std::string lines = Lines(r);
  const size_t deactivated = lines.find("a-b\n");
  ASSERT_NE(deactivated, std::string::npos) << Describe(r);
  const std::string after = lines.substr(deactivated);
  EXPECT_EQ(after.find("a-c"), std::string::npos) << lines;
  EXPECT_EQ(after.find("c-a"), std::string::npos) << lines;
  // A still meets B in every step.
  EXPECT_EQ(after, "a-b\nend\na-b\nend\na-b\nend\n") << lines;
}

}  // namespace

}  // namespace collision_events_test
