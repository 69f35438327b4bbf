// The event, alarm, object-type, game-speed and room-flow built-ins end to end: games whose events
// log one line per case, run by the real runner and judged by the whole output log. Expected
// lines follow the documented behaviour: event_inherited reaches the parent of the type that
// defines the running event, user event n is Other subtype 10 + n, alarms are 0..11, a parent
// change refuses cycles, and room changes run Room End, then the new room's creates, then
// Room Start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace misc_builtins_test {

namespace {

using e2e::Builtin;
using e2e::Call;
using e2e::Caught;
using e2e::I32;
using e2e::Log;
using e2e::Resolve;
using e2e::Show;
using e2e::Store;
using e2e::Str;
using e2e::Var;
using test::DataFileWriter;
using test::GameHarness;
using test::GameRunResult;

// These numbers serve twice: as the event types stored with each object in the data file, and as
// arguments to event_perform. The type is also what event_type reports, so a user event logs 7 as
// its first value.
constexpr int32_t kCreate = 0;
constexpr int32_t kAlarm = 2;
constexpr int32_t kStep = 3;
constexpr int32_t kOther = 7;
// Subtypes of the Other event. The room-flow test attaches one logging event to each of them, so
// the order of its log shows the order in which the runner fires them.
constexpr uint32_t kGameStart = 2, kGameEnd = 3, kRoomStart = 4, kRoomEnd = 5;
// User events count up from here: the child's User 3 is stored as kUser0 + 3, and event_number
// then logs 13 while it runs.
constexpr uint32_t kUser0 = 10;

// ---- Code pieces ----

std::string Num(double d) {
  // The widest text "%.17g" makes of a double is about 24 characters, so the buffer has room to
  // spare.
  char buffer[64];
  // Seventeen significant digits are enough to bring any finite double back unchanged, so the game
  // gets exactly the number the test wrote. The pushed double is then converted to a variable
  // value, the form in which arguments are passed.
  std::snprintf(buffer, sizeof buffer, "%.17g", d);
  return std::string("push.d ") + buffer + "\nconv.d.v\n";
}
// Calls a function for its effect. The call leaves its result on the stack, and popz.v drops it so
// that the pieces joined after this one start with a balanced stack. Where the result matters,
// Show(Call(...)) is used instead.
std::string Do(const std::string& function, const std::vector<std::string>& args = {}) {
  return Call(function, args) + "popz.v\n";
}
std::string ShowRoom() { return Show("pushbuiltin.v builtin.room\n"); }
// The code given here becomes the exit code of the runner, which the tests compare: 0 after a
// table of cases, 5 at the end of the room flow.
std::string GameEnd(int32_t code = 0) { return Do("game_end", {I32(code)}); }

// ---- Games ----

struct EventCode {
  // Type and subtype together identify the event. They go into the object's event list and also
  // into the name of the code entry.
  int32_t type;
  uint32_t subtype;
  std::string code;
};

// An object as a test describes it; AddWorld copies it into the writer's own definition. The
// defaults describe a plain visible object without parent, sprite or mask, so a test names just
// the fields it cares about.
struct WorldObject {
  std::string name;
  // The parent's index in the same list that is handed to AddWorld, or -1 for none. With
  // obj_grand, obj_parent and obj_child in that order, the child's parent is 1 and the parent's is
  // 0.
  int32_t parent = -1;
  std::vector<EventCode> events;
  bool solid = false, visible = true, persistent = false;
  int32_t sprite = -1, mask = -1;
};

// Adds the objects (their indices follow the list) and one room per entry of 'roomObjects',
// each holding one instance of that object.
void AddWorld(DataFileWriter& w, const std::vector<WorldObject>& objects,
              const std::vector<int32_t>& roomObjects, int32_t roomSpeed = 60) {
  // Objects are added in list order, and parents, room contents and the object numbers in the
  // tests' code all count on that. Putting a new object in front of others shifts every number
  // after it.
  for (const WorldObject& wanted : objects) {
    test::ObjectDef object;
    object.name = wanted.name;
    object.parent = wanted.parent;
    object.solid = wanted.solid;
    object.visible = wanted.visible;
    object.persistent = wanted.persistent;
    object.sprite = wanted.sprite;
    object.mask = wanted.mask;
    for (const EventCode& e : wanted.events) {
      // Type and subtype keep the names of one object's events apart: User 3 of obj_child becomes
      // "gml_Object_obj_child_7_13". Two objects in one world need different names for the same
      // reason.
      const std::string name = "gml_Object_" + wanted.name + "_" + std::to_string(e.type) + "_" +
                               std::to_string(e.subtype);
      // The closing exit.i is added here, so the code pieces of a test can be joined freely and
      // must not end with one of their own.
      const int32_t code = w.AddCode(name, Resolve(e.code + "exit.i\n"));
      // ASSERT_GE needs a function that returns void, which is why AddWorld returns nothing. On
      // failure it leaves AddWorld alone, not the test that called it; the test carries on to its
      // own check of h.Write.
      ASSERT_GE(code, 0) << w.error();
      object.events.push_back({e.type, e.subtype, code});
    }
    w.AddObject(object);
  }
  // Collects the index AddRoom returns for each room. Stored as the room order below, it makes the
  // game start in the first entry of 'roomObjects' and makes room_next follow the list.
  std::vector<uint32_t> order;
  for (size_t i = 0; i < roomObjects.size(); ++i) {
    test::RoomDef room;
    room.name = "rm_" + std::to_string(i);
    room.speed = roomSpeed;
    // Instance ids must differ across the whole game, not just within a room, so they are counted
    // over all rooms: 100001 in the first, 100002 in the second.
    const int32_t id = 100001 + static_cast<int32_t>(i);
    room.instances.push_back({.x = 10, .y = 10, .object = roomObjects[i], .id = id});
    test::RoomLayerDef layer;
    layer.name = "Instances";
    // The layer refers to the instance by the same id that the room's instance list gives it, so
    // the two have to be changed together.
    layer.instanceIds = {id};
    room.layers.push_back(layer);
    order.push_back(static_cast<uint32_t>(w.AddRoom(room)));
  }
  w.gen8().roomOrder = order;
}

// One case of a table: what it checks, its code and the lines it logs.
struct Case {
  // Logged in front of the case's own lines and put into the expected text too. When the logs
  // differ, the nearest title shows which case went wrong.
  std::string what;
  std::string code;
  // Whole lines, each with its newline, or an empty string for a case that must log nothing.
  std::string expected;
};

// The create code of a table of cases, each led by a "# what" line, and the log expected of it.
std::string TableCode(const std::vector<Case>& cases, std::string* expected) {
  // The cases become one long piece of code and run in order within a single event, so what one
  // case changes is still changed for the next. Several tables rely on that, and moving a case can
  // alter the lines expected of later ones.
  std::string code = Log("begin");
  *expected = "begin\n";
  for (const Case& c : cases) {
    // The title goes through Log and into 'expected' in the same form; a change to one side needs
    // the same change on the other.
    code += Log("# " + c.what) + c.code;
    *expected += "# " + c.what + "\n" + c.expected;
  }
  *expected += "end\n";
  // "end" is logged before the game is told to stop, so a run that breaks off halfway lacks the
  // marker and Logged reports that instead of a partial log.
  return code + Log("end") + GameEnd();
}

// The text added to a failed check. Standard error is cut to its first 4000 characters here, while
// checks that search it use the whole of r.err.
std::string Describe(const GameRunResult& r) {
  return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") + " signal " +
         std::to_string(r.termSignal) + "\n--- log ---\n" + r.log + "--- stderr ---\n" +
         r.err.substr(0, 4000);
}

// Placeholders that end in a newline like the lines they stand for. The tests put them into their
// expected text, so a rebuild or a totals line that is missing, extra or out of place still fails
// the comparison even though its figures are ignored.
constexpr const char* kRebuilt = "(event lists rebuilt)\n";
constexpr const char* kTotals = "(memory totals)\n";

// The log with the main-loop banner left out, each timing line of an event-list rebuild
// replaced by kRebuilt and each memory-totals line by kTotals (their figures vary).
std::string Normalised(const std::string& log) {
  std::string out;
  // Walks the log line by line, with 'at' on the start of a line and 'next' just past its newline.
  // A last line without a newline runs to the end of the log, so it is kept and the loop still
  // ends.
  for (size_t at = 0; at < log.size();) {
    size_t next = log.find('\n', at);
    next = next == std::string::npos ? log.size() : next + 1;
    const std::string line = log.substr(at, next - at);
    // rfind with position 0 can match only at the start of the line, so this tests for a prefix. A
    // case that merely mentions the words further along a line is left as it is.
    if (line.rfind("CreateColPairs took", 0) == 0) {
      out += kRebuilt;
    } else if (line.rfind("Total memory used = ", 0) == 0) {
      out += kTotals;
    } else if (line != "**********************************.\n" && line != "Entering main loop.\n") {
      out += line;
    }
    at = next;
  }
  return out;
}

// The log from "begin" to the "end" line inclusive.
std::string Logged(const GameRunResult& r) {
  // Normalising comes first, so the positions found below and the text returned belong to the same
  // string.
  const std::string log = Normalised(r.log);
  const size_t begin = log.find("begin\n");
  // The newline in front of "end" makes it match a line of its own, not one such as "room end".
  // For "begin\nend\n" it is found at 5, and the 5 characters added below take the result through
  // the final newline.
  const size_t end = log.find("\nend\n", begin == std::string::npos ? 0 : begin);
  // This text equals no expected log, so a run without both markers fails the caller's comparison,
  // whose message then shows the full output.
  if (begin == std::string::npos || end == std::string::npos) return "<markers missing>";
  return log.substr(begin, end + 5 - begin);
}

// The message a caught run-time error carries.
std::string ErrorText(const std::string& message) { return message + "\n"; }

// ---- Events and alarms ----

TEST(MiscBuiltinsE2E, EventsRunByHandAndAlarms) {
  // obj_grand <- obj_parent <- obj_child. The child inherits the parent's User 0, which calls
  // event_inherited: that must reach the grandparent's, since the running event is the
  // parent's. The child's own User 3 logs the event values it runs with.
  const std::string showEvent = Show("pushbuiltin.v builtin.event_type\n") +
                                Show("pushbuiltin.v builtin.event_number\n");
  // Objects are numbered as in the AddWorld call below: 0 is the grandparent, 2 the child, 99 no
  // object. Order matters for the alarms: the case after alarm_set still finds 7 in alarm 0, which
  // shows that setting 12 and -1 touched no neighbour. Set and read happen within one event, so no
  // frame passes in which the alarms could count down. The error cases perform User 4 of the
  // child, whose object_delete of 99 fails before its Log runs, so "not reached" must not appear.
  std::vector<Case> cases = {
      {"event_user 0: inherited event, then the grandparent's through event_inherited",
       Do("event_user", {I32(0)}), "parent u0\ngrand u0\n"},
      {"event_user 3 is Other 13", Do("event_user", {I32(3)}), "child u3\n7\n13\n"},
      {"event_perform 7 13", Do("event_perform", {I32(kOther), I32(13)}), "child u3\n7\n13\n"},
      {"event_perform of an event inherited from the grandparent",
       Do("event_perform", {I32(kOther), I32(11)}), "grand u1\n"},
      {"event_perform_object runs another type's event on self",
       Do("event_perform_object", {I32(0), I32(kOther), I32(10)}), "grand u0\n"},
      {"event_perform_object: the child's inherited event; a missing type runs nothing",
       Do("event_perform_object", {I32(2), I32(kOther), I32(11)}) +
           Do("event_perform_object", {I32(99), I32(kOther), I32(10)}),
       "grand u1\n"},
      {"the create event's values come back after the nested events", showEvent, "0\n0\n"},
      {"event_perform of an event nobody defines", Do("event_perform", {I32(kAlarm), I32(5)}), ""},
      {"event_user far past the last user event", Do("event_user", {I32(2147483647)}), ""},
      {"event_inherited where the parent has no such event", Do("event_inherited"), ""},
      {"alarm_set and alarm_get of 0 and 11",
       Do("alarm_set", {I32(0), I32(7)}) + Do("alarm_set", {I32(11), I32(3)}) +
           Show(Call("alarm_get", {I32(0)})) + Show(Call("alarm_get", {I32(11)})),
       "7\n3\n"},
      {"alarm 12 and -1 are no alarms: -1, and setting them changes nothing",
       Do("alarm_set", {I32(12), I32(5)}) + Do("alarm_set", {I32(-1), I32(9)}) +
           Show(Call("alarm_get", {I32(12)})) + Show(Call("alarm_get", {I32(-1)})) +
           Show(Call("alarm_get", {I32(0)})),
       "-1\n-1\n7\n"},
      {"an error in an event run by hand reaches the caller's try",
       Caught(Do("event_user", {I32(4)})) + Caught(Do("event_perform", {I32(kOther), I32(14)})),
       ErrorText("Trying to delete non-existing object.") +
           ErrorText("Trying to delete non-existing object.")},
      {"event_perform_async refuses a map that does not exist",
       Caught(Do("event_perform_async", {I32(70), I32(0)})),
       ErrorText("event_perform_async: map 0 does not exist")},
      {"a built-in of a missing subsystem names itself",
       Caught(Do("external_call", {Str("f")})) + Caught(Do("physics_world_create", {I32(1)})) +
           Caught(Do("physics_pause_enable", {I32(1)})),
       ErrorText("external_call: not available") +
           ErrorText("physics_world_create: not available") +
           ErrorText("physics_pause_enable: not available")},
      {"saved games: a save and the load of a missing file raise no error; the buffer forms "
       "of a buffer that doesn't exist give false",
       Caught(Do("game_save", {Str("save.dat")})) + Caught(Do("game_load", {Str("missing.dat")})) +
           Show(Call("game_save_buffer", {I32(-1)})) + Show(Call("game_load_buffer", {I32(-1)})),
       "no error\nno error\n0\n0\n"},
      {"debug_event reports the memory totals and switches the copy of console lines to "
       "standard error on and off",
       Do("debug_event", {Str("OutputDebugOn")}) + Log("copied to stderr") +
           Do("debug_event", {Str("OutputDebugOff")}) + Log("not copied") +
           Do("debug_event", {Str("some marker")}),
       std::string(kTotals) + "copied to stderr\n" + kTotals + "not copied\n" + kTotals},
      {"debug_get_callstack: one frame, then a final 0; a count of 0 gives only the 0",
       Store("cs", Call("debug_get_callstack")) + Show(Call("array_length", {Var("cs")})) +
           Show("push.i 1\npush.v self.cs[]\n") +
           Show(Call("array_length", {Call("debug_get_callstack", {I32(0)})})),
       "2\n0\n1\n"},
  };
  std::string expected;
  const std::string create = TableCode(cases, &expected);
  GameHarness h;
  DataFileWriter w;
  // The room holds just an instance of object 2, the child. The lines of the parent and the
  // grandparent therefore come from events run on that one instance, and no Create event but the
  // child's starts the cases.
  AddWorld(w,
           {{.name = "obj_grand",
             .events = {{kOther, kUser0, Log("grand u0")}, {kOther, kUser0 + 1, Log("grand u1")}}},
            {.name = "obj_parent",
             .parent = 0,
             .events = {{kOther, kUser0, Log("parent u0") + Do("event_inherited")}}},
            {.name = "obj_child",
             .parent = 1,
             .events = {{kCreate, 0, create},
                        {kOther, kUser0 + 3, Log("child u3") + showEvent},
                        {kOther, kUser0 + 4, Do("object_delete", {I32(99)}) + Log("not reached")}}}},
           {2});
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  // Checked ahead of the rest, and fatally, because the exit code and log of a run that had to be
  // stopped say nothing about the cases.
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  // Both lines are in the game's log whichever way the switch stands, so the log comparison cannot
  // tell on from off. Standard error can: the line logged while copying was on must be there, and
  // the one logged after it was switched off must not.
  EXPECT_NE(r.err.find("copied to stderr\n"), std::string::npos) << Describe(r);
  EXPECT_EQ(r.err.find("not copied\n"), std::string::npos) << Describe(r);
}

// A user event that performs itself stops at the dispatch's nesting limit with its error.
TEST(MiscBuiltinsE2E, EventUserRecursionStopsAtTheNestingLimit) {
  // The count goes up before the nested call, and nothing in the event stops the recursion by
  // itself. The runner's own limit has to end it.
  const std::string user = Store("depth", Var("depth") + I32(1) + "add.v.v\n") +
                           Do("event_user", {I32(1)});
  GameHarness h;
  DataFileWriter w;
  AddWorld(w,
           {{.name = "obj_loop",
             .events = {{kCreate, 0, Store("depth", I32(0)) + Do("event_user", {I32(1)}) +
                                         Log("returned") + Show(Var("depth")) + GameEnd()},
                        {kOther, kUser0 + 1, user}}}},
           {0});
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  // A signal here would mean that the nesting used up the stack or crashed the runner in some
  // other way before the limit was reported.
  EXPECT_EQ(r.termSignal, 0) << Describe(r);
  // The three outputs are joined so that the test holds whichever of them carries the message.
  EXPECT_NE((r.log + r.out + r.err)
                .find("PerformEvent recursion depth failure - check for infinite loops, check "
                      "objects for parenting"),
            std::string::npos)
      << Describe(r);
}

// ---- Object types ----

TEST(MiscBuiltinsE2E, ObjectTypesAreReadChangedAndReparented) {
  // obj_a (0) <- obj_b (1) <- obj_c (2); obj_probe (3) runs the cases; the internal object
  // takes index 4, so object_add gives 5.
  std::vector<Case> cases = {
      {"names", Show(Call("object_get_name", {I32(1)})) + Show(Call("object_get_name", {I32(99)})),
       "obj_b\n<undefined>\n"},
      {"exists", Show(Call("object_exists", {I32(2)})) + Show(Call("object_exists", {I32(99)})),
       "1\n0\n"},
      {"parents", Show(Call("object_get_parent", {I32(2)})) +
                      Show(Call("object_get_parent", {I32(0)})) +
                      Show(Call("object_get_parent", {I32(99)})),
       "1\n-1\n-1\n"},
      {"sprite and mask, -1 when missing",
       Show(Call("object_get_sprite", {I32(0)})) + Show(Call("object_get_mask", {I32(0)})) +
           Show(Call("object_get_sprite", {I32(99)})) + Show(Call("object_get_mask", {I32(99)})),
       "5\n6\n-1\n-1\n"},
      {"flags: solid, visible, persistent, physics",
       Show(Call("object_get_solid", {I32(0)})) + Show(Call("object_get_visible", {I32(0)})) +
           Show(Call("object_get_persistent", {I32(0)})) +
           Show(Call("object_get_physics", {I32(0)})) + Show(Call("object_get_solid", {I32(99)})),
       "1\n0\n1\n0\n0\n"},
      {"setters change the type", Do("object_set_solid", {I32(0), I32(0)}) +
                                      Do("object_set_visible", {I32(0), I32(1)}) +
                                      Do("object_set_persistent", {I32(0), I32(0)}) +
                                      Do("object_set_sprite", {I32(0), I32(7)}) +
                                      Do("object_set_mask", {I32(0), I32(8)}) +
                                      Do("object_set_sprite", {I32(99), I32(7)}) +
                                      Show(Call("object_get_solid", {I32(0)})) +
                                      Show(Call("object_get_visible", {I32(0)})) +
                                      Show(Call("object_get_persistent", {I32(0)})) +
                                      Show(Call("object_get_sprite", {I32(0)})) +
                                      Show(Call("object_get_mask", {I32(0)})),
       "0\n1\n0\n7\n8\n"},
      {"ancestors: not itself, not a descendant, not of a missing object",
       Show(Call("object_is_ancestor", {I32(2), I32(0)})) +
           Show(Call("object_is_ancestor", {I32(2), I32(1)})) +
           Show(Call("object_is_ancestor", {I32(2), I32(2)})) +
           Show(Call("object_is_ancestor", {I32(0), I32(2)})) +
           Show(Call("object_is_ancestor", {I32(99), I32(0)})),
       "1\n1\n0\n0\n0\n"},
      {"a parent that is a descendant is a cycle; the old parent and its events stay",
       Caught(Do("object_set_parent", {I32(0), I32(2)})) +
           Show(Call("object_get_parent", {I32(0)})),
       ErrorText("Creating a cycle in the parent relation.") + "-1\n"},
      {"the object itself as parent: nothing, not even an error",
       Caught(Do("object_set_parent", {I32(2), I32(2)})) +
           Show(Call("object_get_parent", {I32(2)})),
       "no error\n1\n"},
      {"a missing parent is refused and the inherited events come back",
       Caught(Do("object_set_parent", {I32(2), I32(99)})) +
           Show(Call("object_get_parent", {I32(2)})) +
           Do("event_perform_object", {I32(2), I32(kOther), I32(11)}),
       ErrorText("Setting a non-existing parent.") + "1\na u1\n"},
      {"a new parent: the event lists are rebuilt and the events come from it",
       Do("object_set_parent", {I32(2), I32(3)}) + Show(Call("object_get_parent", {I32(2)})) +
           Show(Call("object_is_ancestor", {I32(2), I32(0)})) +
           Do("event_perform_object", {I32(2), I32(kOther), I32(11)}) +
           Do("event_perform_object", {I32(2), I32(kOther), I32(12)}),
       std::string(kRebuilt) + "3\n0\nprobe u2\n"},
      {"no parent: no inherited events",
       Do("object_set_parent", {I32(2), I32(-1)}) + Show(Call("object_get_parent", {I32(2)})) +
           Do("event_perform_object", {I32(2), I32(kOther), I32(12)}),
       "-1\n"},
      {"object_add makes a new named type",
       Store("added", Call("object_add")) + Show(Var("added")) +
           Show(Call("object_get_name", {Var("added")})) +
           Show(Call("object_exists", {Var("added")})),
       "5\n__QBInternalObject__5\n1\n"},
      {"object_delete, then deleting it again is an error",
       Show(Call("object_delete", {Var("added")})) + Show(Call("object_exists", {Var("added")})) +
           Caught(Do("object_delete", {Var("added")})),
       "1\n0\n" + ErrorText("Trying to delete non-existing object.")},
      {"deleting the running instance's own type: it runs on without it, errors still report",
       Do("object_delete", {I32(3)}) + Show(Call("object_exists", {I32(3)})) +
           Do("event_user", {I32(2)}) + Caught(Do("object_delete", {I32(3)})),
       "0\n" + ErrorText("Trying to delete non-existing object.")},
      {"object_event_clear rebuilds the lists for an own event only; the event stays",
       Do("object_event_clear", {I32(1), I32(kOther), I32(11)}) + Log("inherited: no rebuild") +
           Do("object_event_clear", {I32(0), I32(kOther), I32(11)}) +
           Do("event_perform_object", {I32(0), I32(kOther), I32(11)}),
       "inherited: no rebuild\n" + std::string(kRebuilt) + "a u1\n"},
      {"the deprecated object_event_add only says so, on the runtime console",
       Do("object_event_add", {I32(0), I32(0), I32(0), I32(0)}), ""},
  };
  // The cases above form one sequence. obj_c's parent goes from 1 to 3 and then to -1, and the
  // field "added" carries the new type from the case that makes it to the one that deletes it.
  // With parent 3, object 0 is no ancestor any more, so event 11, which came from obj_a, logs
  // nothing and 12 logs "probe u2". The probe's own type is deleted near the end, and the cases
  // after that still run in its Create event.
  std::string expected;
  const std::string create = TableCode(cases, &expected);
  GameHarness h;
  DataFileWriter w;
  // obj_a's flags are the opposite of WorldObject's defaults, so a getter that gave back a default
  // would be noticed. Sprite 5 and mask 6 differ so that mixing them up shows as well. They are
  // read purely as numbers here: AddWorld puts no sprites into the file.
  AddWorld(w,
           {{.name = "obj_a",
             .events = {{kOther, kUser0 + 1, Log("a u1")}},
             .solid = true,
             .visible = false,
             .persistent = true,
             .sprite = 5,
             .mask = 6},
            {.name = "obj_b", .parent = 0, .events = {}},
            {.name = "obj_c", .parent = 1, .events = {}},
            {.name = "obj_probe",
             .events = {{kCreate, 0, create}, {kOther, kUser0 + 2, Log("probe u2")}}}},
           {3});
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  // The case expects no line in the game's log, so the message is looked for in the runner's
  // standard output and standard error.
  EXPECT_NE((r.out + r.err).find("object_event_add :: deprecated function\n"), std::string::npos)
      << Describe(r);
}

// ---- Game speed ----

TEST(MiscBuiltinsE2E, GameSpeedReadsAndWritesInFramesAndMicroseconds) {
  // The two units are reciprocal: 1,000,000 / 60 is 16666.67, whether it is microseconds at 60
  // frames per second or frames per second at 60 microseconds. Logged values show two decimals, so
  // the second case multiplies by a million and rounds to compare more closely, giving 60000000.
  // The 30 set by the third case has to survive the refused -1 and the unknown type 7, which is
  // why both expect 30 again.
  std::vector<Case> cases = {
      {"the data file's speed", Show(Call("game_get_speed", {I32(0)})) +
                                    Show(Call("game_get_speed", {I32(1)})),
       "60\n16666.67\n"},
      {"60 microseconds per frame (read back to within a millionth)",
       Do("game_set_speed", {Num(60), I32(1)}) +
           Show(Call("round", {Call("game_get_speed", {I32(1)}) + Num(1e6) + "mul.v.v\n"})) +
           Show(Call("game_get_speed", {I32(0)})),
       "60000000\n16666.67\n"},
      {"30 frames per second", Do("game_set_speed", {Num(30), I32(0)}) +
                                   Show(Call("game_get_speed", {I32(0)})) +
                                   Show(Call("game_get_speed", {I32(1)})),
       "30\n33333.33\n"},
      {"a negative speed is refused", Caught(Do("game_set_speed", {Num(-1), I32(0)})) +
                                          Show(Call("game_get_speed", {I32(0)})),
       ErrorText("game_set_speed() - game time can't run backwards") + "30\n"},
      {"an unknown type changes nothing", Do("game_set_speed", {Num(5), I32(7)}) +
                                              Show(Call("game_get_speed", {I32(0)})),
       "30\n"},
      {"0 stops the pacing", Do("game_set_speed", {Num(0), I32(1)}) +
                                 Show(Call("game_get_speed", {I32(0)})) +
                                 Show(Call("game_get_speed", {I32(1)})),
       "0\n0\n"},
  };
  std::string expected;
  const std::string create = TableCode(cases, &expected);
  GameHarness h;
  DataFileWriter w;
  // No room speed is passed, so AddWorld's default of 60 applies, and that is the figure the first
  // case reads.
  AddWorld(w, {{.name = "obj_probe", .events = {{kCreate, 0, create}}}}, {0});
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// The main loop paces frames by the speed game_set_speed gives: 15 frames at 10 per second take
// about 1.5 s where the file's 60 would take a quarter of that; 300 frames of 1,000 microseconds
// take well under the 5 s of the file's speed. The game times its own frames with current_time,
// from the first step to the last, so a slow start of the runner on a loaded machine does not
// count.
TEST(MiscBuiltinsE2E, GameSetSpeedChangesTheFrameRate) {
  // One game per row: the code that sets the speed, the frame at which to stop, and the limits on
  // the time in seconds.
  struct Row {
    std::string set;
    int32_t frames;
    // 'atLeast' is meant for 'frames' full periods and is scaled down by one period in the check
    // below; 'atMost' is used as it stands.
    double atLeast, atMost;
  } rows[] = {
      {Do("game_set_speed", {Num(10), I32(0)}), 15, 1.35, 12.0},
      // Under 5 s, the file's speed; a loaded machine's sanitized frames may take 10 ms or more.
      {Do("game_set_speed", {Num(1000), I32(1)}), 300, 0.0, 4.5},
  };
  for (const Row& row : rows) {
    // Both rows go through the same checks, so the frame count, 15 or 300, is attached to tell
    // their failures apart.
    SCOPED_TRACE(row.frames);
    // Frame 1 notes the time; the last frame logs the milliseconds since then.
    const std::string step =
        Store("frames", Var("frames") + I32(1) + "add.v.v\n") + Var("frames") + I32(1) +
        "set.v.v eq\nbf not_first\n" + Store("t0", Builtin("current_time")) + "not_first:\n" +
        Var("frames") + I32(row.frames) + "set.v.v eq\nbf go_on\n" + Log("begin") +
        Show(Builtin("current_time") + Var("t0") + "sub.v.v\n") + Log("end") + GameEnd() +
        "go_on:\n";
    GameHarness h;
    DataFileWriter w;
    // Create sets the counter to 0 and then the speed, so the first Step raises the counter to 1
    // and notes the time with the new speed already in force.
    AddWorld(w,
             {{.name = "obj_probe",
               .events = {{kCreate, 0, Store("frames", I32(0)) + row.set}, {kStep, 0, step}}}},
             {0});
    ASSERT_TRUE(h.Write(w)) << w.error();
    const GameRunResult r = h.Run();
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    // The frames after the first, at the speed set: (frames - 1) periods.
    const std::string logged = Logged(r);
    // Without this, the "<markers missing>" text would be read as a number below and could be
    // mistaken for a very short time.
    ASSERT_EQ(logged.rfind("begin\n", 0), 0u) << Describe(r);
    // Skips the 6 characters of "begin\n"; strtod then reads the milliseconds and stops at the
    // newline.
    const double seconds = std::strtod(logged.c_str() + 6, nullptr) / 1000.0;
    // Between the first and the 15th frame lie 14 periods, 1.4 s at 10 frames per second. The
    // limit is 1.35 * 14 / 15 = 1.26 s, a little slack for timing but far above the 0.23 s that 60
    // frames per second would take. For the second row 299 periods last about 0.3 s, against 4.98
    // s at the file's speed, which its upper limit of 4.5 excludes.
    EXPECT_GE(seconds, row.atLeast * (row.frames - 1) / row.frames) << logged;
    EXPECT_LE(seconds, row.atMost) << logged;
  }
}

// ---- Rooms and restart ----

TEST(MiscBuiltinsE2E, RoomOrderNeighboursAndLegacyTransitions) {
  // The world below has rooms 0, 1 and 2 in that order. Both ends of the order give -1, and so do
  // 9 and -5, which are no rooms.
  std::vector<Case> cases = {
      {"room_next", Show(Call("room_next", {I32(0)})) + Show(Call("room_next", {I32(1)})) +
                        Show(Call("room_next", {I32(2)})) + Show(Call("room_next", {I32(9)})),
       "1\n2\n-1\n-1\n"},
      {"room_previous", Show(Call("room_previous", {I32(2)})) +
                            Show(Call("room_previous", {I32(0)})) +
                            Show(Call("room_previous", {I32(-5)})),
       "1\n-1\n-1\n"},
      {"transitions only answer -1", Show(Call("transition_exists", {I32(3)})) +
                                         Show(Call("transition_define", {I32(1), Str("t")})),
       "-1\n-1\n"},
  };
  std::string expected;
  const std::string create = TableCode(cases, &expected);
  GameHarness h;
  DataFileWriter w;
  // The same object stands in all three rooms, but the cases run and end the game in the Create
  // event of the first. The other two are there to be neighbours in the order.
  AddWorld(w, {{.name = "obj_probe", .events = {{kCreate, 0, create}}}}, {0, 0, 0});
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// Three rooms, one instance each. The step event moves on by stage: next, next, previous,
// restart, goto 0, then a game restart, and after it the game ends.
TEST(MiscBuiltinsE2E, RoomFlowRunsRoomEventsInOrderAndRestartRunsGameEndAndStart) {
  // The stage is a global because obj_room is not persistent: each room makes a new instance, and
  // a field would be lost with the old one. It must outlive the game restart too. Stage 6 restarts
  // and the next step reaches 7, which ends the game; a stage set back to 0 would run the whole
  // sequence again.
  const std::string stage = "push.v global.stage\n";
  auto onStage = [&](int32_t n, const std::string& then) {
    // The label carries the stage number because all the branches are joined into one piece of
    // code, where two equal labels would clash.
    const std::string skip = "stage" + std::to_string(n);
    return stage + I32(n) + "set.v.v eq\nbf " + skip + "\n" + then + skip + ":\n";
  };
  // The stage goes up once, ahead of the comparisons, and no branch changes it. So exactly one
  // branch matches in each of the steps from 1 to 7.
  const std::string step =
      stage + I32(1) + "add.v.v\npop.v.v global.stage\n" +
      onStage(1, Log("goto next") + Do("room_goto_next")) +
      onStage(2, Log("goto next") + Do("room_goto_next")) +
      onStage(3, Log("goto previous") + Do("room_goto_previous")) +
      onStage(4, Log("restart room") + Do("room_restart")) +
      onStage(5, Log("goto 0") + Do("room_goto", {I32(0)})) +
      onStage(6, Log("restart game") + Do("game_restart")) + onStage(7, GameEnd(5));
  GameHarness h;
  DataFileWriter w;
  // The first step reads global.stage before it writes it, so it needs a value by then. The Create
  // event is no place for that, since it runs again in every room entered and would set the stage
  // back to 0.
  const int32_t init =
      w.AddCode("gml_init", "push.i 0\nconv.i.v\npop.v.v global.stage\nexit.i\n");
  ASSERT_GE(init, 0) << w.error();
  w.AddGlobalInit(init);
  // Each event logs the current room after its name, so the log shows not just the order but also
  // that Room End still sees the old room while Create and Room Start see the new one.
  AddWorld(w,
           {{.name = "obj_room",
             .events = {{kCreate, 0, Log("create") + ShowRoom()},
                        {kOther, kGameStart, Log("game start") + ShowRoom()},
                        {kOther, kGameEnd, Log("game end") + ShowRoom()},
                        {kOther, kRoomStart, Log("room start") + ShowRoom()},
                        {kOther, kRoomEnd, Log("room end") + ShowRoom()},
                        {kStep, 0, step}}}},
           {0, 0, 0});
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  // Only the branch for stage 7 ends with 5, so this code shows that the whole sequence was run.
  EXPECT_EQ(r.exitCode, 5) << Describe(r);
  // This game logs no "begin" and "end" markers, so the normalised log is used directly in place
  // of Logged.
  const std::string log = Normalised(r.log);
  // A room restart gives Room End, Create and Room Start without the game events. A game restart
  // adds Game End after Room End and Game Start before Room Start, with the event lists rebuilt in
  // between.
  const std::string expected =
      "create\n0\ngame start\n0\nroom start\n0\n"
      "goto next\nroom end\n0\ncreate\n1\nroom start\n1\n"
      "goto next\nroom end\n1\ncreate\n2\nroom start\n2\n"
      "goto previous\nroom end\n2\ncreate\n1\nroom start\n1\n"
      "restart room\nroom end\n1\ncreate\n1\nroom start\n1\n"
      "goto 0\nroom end\n1\ncreate\n0\nroom start\n0\n"
      "restart game\nroom end\n0\ngame end\n0\n" + std::string(kRebuilt) +
      "create\n0\ngame start\n0\nroom start\n0\n"
      "###game_end###5\n";
  // Whatever the runner logs while starting up comes before the first Create event and is skipped.
  const size_t first = log.find("create\n");
  ASSERT_NE(first, std::string::npos) << Describe(r);
  // Compares as many characters as are expected and no more, so lines logged after the game_end
  // marker are not judged.
  EXPECT_EQ(log.substr(first, expected.size()), expected) << Describe(r);
}

}  // namespace

}  // namespace misc_builtins_test
