// Asynchronous events end to end: event_perform_async queues an event that the next frame's
// asynchronous stage raises on every instance whose object handles it, in creation order, with
// the event's map in async_load, which is -1 outside the event and whose map is gone afterwards;
// an instance made inside the event does not get that event; an event queued inside an event
// waits a frame; kinds that are not asynchronous events raise nothing; bad maps are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace async_events_test {

namespace {

using e2e::Builtin;
using e2e::Call;
using e2e::Caught;
using e2e::GlobalVar;
using e2e::I32;
using e2e::Log;
using e2e::Resolve;
using e2e::Show;
using e2e::Store;
using e2e::StoreGlobal;
using e2e::Str;
using e2e::Var;
using test::DataFileWriter;
using test::GameHarness;
using test::GameRunResult;

constexpr int32_t kCreate = 0;
constexpr int32_t kStep = 3;
constexpr int32_t kOther = 7;

std::string Do(const std::string& function, const std::vector<std::string>& args = {}) {
  return Call(function, args) + "popz.v\n";
}
std::string Find(const std::string& key) {
  return Call("ds_map_find_value", {Var("async_load"), Str(key)});
}
// A new map with key "k" = 'value' stored in self.'var'.
std::string MapWith(const std::string& var, const std::string& value) {
  return Store(var, Call("ds_map_create")) + Do("ds_map_add", {Var(var), Str("k"), Str(value)});
}

struct EventCode {
  int32_t type;
  uint32_t subtype;
  std::string code;
};

// Adds the objects (indices in list order) and one room holding one instance of each object
// listed in 'placed', in that order.
using ObjectEvents = std::pair<std::string, std::vector<EventCode>>;

void AddGame(DataFileWriter& w, const std::vector<ObjectEvents>& objects,
             const std::vector<int32_t>& placed) {
  for (const auto& [name, events] : objects) {
    test::ObjectDef object;
    object.name = name;
    for (const EventCode& e : events) {
      const int32_t code = w.AddCode(
          "gml_Object_" + name + "_" + std::to_string(e.type) + "_" + std::to_string(e.subtype),
          Resolve(e.code + "exit.i\n"));
      ASSERT_GE(code, 0) << w.error();
      object.events.push_back({e.type, e.subtype, code});
    }
    w.AddObject(object);
  }
  test::RoomDef room;
  room.name = "rm_main";
  test::RoomLayerDef layer;
  layer.name = "Instances";
  for (size_t i = 0; i < placed.size(); ++i) {
    const int32_t id = 100001 + static_cast<int32_t>(i);
    room.instances.push_back({.x = 10, .y = 10, .object = placed[i], .id = id});
    layer.instanceIds.push_back(id);
  }
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
}

using e2e::Describe;

// The log from "begin" to "end" inclusive, without the main loop's banner.
std::string Logged(const GameRunResult& r) {
  const std::string inner = e2e::Logged(r);
  return inner == "<markers missing>" ? inner : "begin\n" + inner + "end\n";
}

// Counts the steps in global.n, logs "step <n>" and async_load, and ends the game at step 'last'.
std::string StepCode(int32_t last, const std::string& extra) {
  return StoreGlobal("n", GlobalVar("n") + I32(1) + "add.v.v\n") +
         Show(Str("step ") + Call("string", {GlobalVar("n")}) + "add.v.v\n") +
         Show(Var("async_load")) + extra + "pushglobal.v global.n\npush.i " +
         std::to_string(last) + "\nset.i.v eq\nbf going\n" + Log("end") +
         Do("game_end", {I32(0)}) + "going:\n";
}

TEST(AsyncEvents, EventPerformAsyncReachesTheHandlersNextFrame) {
  // obj_a queues two events in its create event; obj_a and obj_b handle kind 70, only obj_a
  // kind 72; obj_idle handles neither. obj_a's kind-70 event makes an obj_late (which handles 70)
  // and, the first time, queues one more kind-70 event: both show only in the next frame.
  const std::string lateEvent =
      std::string("pushglobal.v global.again\npush.i 0\nset.i.v eq\nbf queued\n") +
      StoreGlobal("again", I32(1)) + MapWith("m3", "again") +
      Do("event_perform_async", {I32(70), Var("m3")}) +
      Do("instance_create_depth", {I32(0), I32(0), I32(0), I32(3)}) + "queued:\n";
  GameHarness h;
  DataFileWriter w;
  AddGame(w,
          {{"obj_a",
            {{kCreate, 0,
              StoreGlobal("n", I32(0)) + StoreGlobal("again", I32(0)) +
                  StoreGlobal("kept", I32(-1)) + Log("begin") +
                  MapWith("m1", "first") + Do("event_perform_async", {I32(70), Var("m1")}) +
                  MapWith("m2", "second") + Do("event_perform_async", {I32(72), Var("m2")}) +
                  Show(Var("async_load"))},
             {kStep, 0,
              StepCode(3, Show(Call("ds_exists", {GlobalVar("kept"), I32(1)})))},
             {kOther, 70,
              Log("a 70") + Show(Find("k")) + StoreGlobal("kept", Var("async_load")) +
                  lateEvent},
             {kOther, 72, Log("a 72") + Show(Find("k"))}}},
           {"obj_b", {{kOther, 70, Log("b 70") + Show(Find("k"))}}},
           {"obj_idle", {{kStep, 0, ""}}},
           {"obj_late", {{kOther, 70, Log("late 70") + Show(Find("k"))}}}},
          {0, 1, 2});
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // global.kept is not yet set in step 1 (ds_exists of undefined gives 0); in step 2 it names
  // the destroyed map.
  EXPECT_EQ(Logged(r),
            "begin\n-1\n"
            "step 1\n-1\n0\n"
            "a 70\nfirst\nb 70\nfirst\na 72\nsecond\n"
            "step 2\n-1\n0\n"
            "a 70\nagain\nb 70\nagain\nlate 70\nagain\n"
            "step 3\n-1\n0\nend\n")
      << Describe(r);
}

// Code may read async_load as a built-in (no instance): it names the same map as through self,
// and -1 outside the event.
TEST(AsyncEvents, AsyncLoadReadsTheSameAsABuiltInWithoutAnInstance) {
  const std::string builtin = "pushbuiltin.v builtin.async_load\n";
  GameHarness h;
  DataFileWriter w;
  AddGame(w,
          {{"obj_a",
            {{kCreate, 0,
              StoreGlobal("n", I32(0)) + Log("begin") + MapWith("m", "mine") +
                  Do("event_perform_async", {I32(70), Var("m")}) + Show(builtin)},
             {kStep, 0, StepCode(2, "")},
             {kOther, 70,
              Show(Call("ds_map_find_value", {builtin, Str("k")})) +
                  Show(builtin + Var("async_load") + "set.v.v eq\nconv.b.v\n")}}}},
          {0});
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), "begin\n-1\nstep 1\n-1\nmine\n1\nstep 2\n-1\nend\n") << Describe(r);
}

TEST(AsyncEvents, OnlyAsynchronousKindsAreRaisedAndBadMapsAreRefused) {
  // Kind 10 is User Defined 0 and 65 is never dispatched: neither runs, and their maps still go.
  // Map -1 raises the event with async_load -1. A map that does not exist, or one already
  // queued or being raised, is refused with an error and the queued one still raises once.
  const std::string create =
      StoreGlobal("n", I32(0)) + Log("begin") + MapWith("u", "user") +
      Do("event_perform_async", {I32(10), Var("u")}) + MapWith("v", "never") +
      Do("event_perform_async", {I32(65), Var("v")}) +
      Do("event_perform_async", {I32(75), I32(-1)}) + MapWith("q", "queued") +
      Do("event_perform_async", {I32(70), Var("q")}) +
      Caught(Do("event_perform_async", {I32(70), Var("q")})) +
      Caught(Do("event_perform_async", {I32(70), I32(4000)}));
  GameHarness h;
  DataFileWriter w;
  AddGame(w,
          {{"obj_a",
            {{kCreate, 0, create},
             {kStep, 0,
              StepCode(2, Show(Call("ds_exists", {Var("u"), I32(1)})) +
                              Show(Call("ds_exists", {Var("v"), I32(1)})))},
             {kOther, 10, Log("user 0 ran")},
             {kOther, 65, Log("65 ran")},
             {kOther, 70,
              Log("a 70") + Show(Find("k")) +
                  Caught(Do("event_perform_async", {I32(70), Var("async_load")}))},
             {kOther, 75, Log("a 75") + Show(Var("async_load"))}}}},
          {0});
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r),
            "begin\n"
            "event_perform_async: map 5 already belongs to an asynchronous event\n"
            "event_perform_async: map 4000 does not exist\n"
            "step 1\n-1\n1\n1\n"
            "a 75\n-1\na 70\nqueued\n"
            "event_perform_async: map 5 already belongs to an asynchronous event\n"
            "a 75\n7\n"  // the audio status at game start
            "step 2\n-1\n0\n0\nend\n")
      << Describe(r);
}

}  // namespace

}  // namespace async_events_test
