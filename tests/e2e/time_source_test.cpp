// Time sources end to end: games that create sources from their create event, count frames in
// their begin-step event and act on chosen frames in their step event, with callbacks that log
// the frame they run in. Frame units make the firing frames exact; seconds units are checked
// with small periods and generous frame counts. Judged by the whole output log of the runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace time_source_test {

namespace {

using e2e::Array;
using e2e::Bool;
using e2e::BuiltinId;
using e2e::Builtin;
using e2e::Call;
using e2e::Drop;
using e2e::GameEnd;
using e2e::I64;
using e2e::I32;
using e2e::Real;
using e2e::Resolve;
using e2e::Log;
using e2e::Show;
using e2e::Str;
using e2e::Undef;
using test::DataFileWriter;
using test::GameHarness;
using test::GameRunResult;

// These event numbers reappear in the code entry names that RunGame builds: Create_0 for create,
// Step_1 for the begin step and Step_0 for the normal step.
constexpr int32_t kCreate = 0;
constexpr int32_t kStep = 3;
constexpr uint32_t kStepNormal = 0;
constexpr uint32_t kStepBegin = 1;
// Callbacks are handed to the game as plain integers. Ids count up from here in the order RunGame
// registers the scripts, so the first entry of Scripts() is 100000 and the second is 100001.
constexpr int32_t kScriptBase = 100000;
// The room's instance list and its layer's id list both refer to the probe instance by this id.
constexpr int32_t kInstanceId = 100001;

// ---- Assembly pieces: each expression leaves one value on the stack ----

std::string Global(const std::string& name) { return "push.v global." + name + "\n"; }

// 'a' is pushed first and so becomes the left part of a joined string: "handled " and "boom" give
// "handled boom".
std::string Cat(const std::string& a, const std::string& b) { return a + b + "add.v.v\n"; }
// Whether two values are equal, as a bool.
std::string Eq(const std::string& a, const std::string& b) {
  // conv.b.v turns the raw comparison result into a variant, as the surrounding calls take. Tests
  // compare inside the game where printing would lose digits: fractions are logged with two
  // decimals, so a period of 0.000001 could not be told from its neighbours in the log.
  return a + b + "set.v.v eq\nconv.b.v\n";
}

// Statements.
std::string Store(const std::string& name, const std::string& expr) {
  // 'expr' must leave exactly one value, which the pop consumes. The stack is then as it was
  // before, so statements can be joined freely.
  return expr + "pop.v.v global." + name + "\n";
}

// The code of 'body' runs only in frame 'frame' (global.frame, counted from 1).
std::string AtFrame(int32_t frame, const std::string& body) {
  // Several of these blocks end up in one code entry, so each needs its own skip label. The static
  // counter keeps counting across calls and tests.
  static int next = 0;
  const std::string skip = "notframe" + std::to_string(next++);
  // bf jumps over 'body' when the comparison is false. Both paths meet at the label, so 'body'
  // must leave the stack as it found it. The test is for equality, so a block for frame 3 runs in
  // frame 3 and in no later one.
  return Global("frame") + "push.i " + std::to_string(frame) + "\nset.i.v eq\nbf " + skip + "\n" +
         body + skip + ":\n";
}

// Runs 'body' inside a try: logs the caught error's message (or the thrown value), else
// "no error".
std::string Caught(const std::string& body, bool errorStruct = true) {
  // Numbered for the same reason as the labels in AtFrame: one create event holds many of these
  // blocks.
  static int next = 0;
  const std::string label = "caught" + std::to_string(next++);
  // The hook receives the address of the label, where control lands after a throw with the thrown
  // value on the stack; the last pop stores it in global.err. Without a throw the code unhooks,
  // logs "no error" and branches past the handler. Both paths unhook, so the next block starts
  // with no hook left over from this one. 'body' must leave nothing on the stack.
  std::string code = "push.i -1\nconv.i.v\npush.i %" + label +
                     "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + body +
                     "call.i @@try_unhook@@ 0\npopz.v\n" + Log("no error") + "b " + label +
                     "_end\n" + label + ":\ncall.i @@try_unhook@@ 0\npopz.v\n" +
                     "call.i @@finish_catch@@ 0\npopz.v\npop.v.v global.err\n";
  // Errors raised by the runner are structs, and their text is read from the message field. A
  // script that throws a bare string, as cb_thrower does, has no such field, so its caller passes
  // false to show the value itself.
  code += errorStruct ? Show(Global("err") + "push.v stacktop.message\n") : Show(Global("err"));
  return code + label + "_end:\n";
}

// ---- Callback scripts, by function id (kScriptBase + index in this list) ----

struct ScriptSource {
  std::string name;
  std::string code;
};

const std::string kArg0 = "push.v builtin.argument0\n";
const std::string kArg1 = "push.v builtin.argument1\n";

// The order here must match the list in Scripts(), because ids come from the position in that
// list. Adding an entry in one place alone makes later callbacks run the wrong script.
enum Script : int32_t {
  kLog = kScriptBase,  // logs [frame, argument0]
  kLog2,               // logs [frame, argument0, argument1]
  kTag,                // logs argument0
  kSelfDestroy,        // destroys global.selfts from its own callback, logs whether it exists
  kKillParent,         // destroys the tree of global.pt from a child's callback
  kTry,                // a throw inside a try, caught in the callback
  kThrower,            // throws "boom"
  kHandler,            // the unhandled-exception handler: logs and answers 5
};

// Each body ends in exit.i, or in ret.v where a result matters. In cb_self_destroy the source no
// longer exists right after the destroy call, yet the game root still lists five children, itself
// included: it leaves that list later. cb_kill_parent destroys global.pt twice, so the second call
// has to report a missing index.
std::vector<ScriptSource> Scripts() {
  return {
      {"cb_log", Show(Array({Global("frame"), kArg0})) + "exit.i\n"},
      {"cb_log2", Show(Array({Global("frame"), kArg0, kArg1})) + "exit.i\n"},
      {"cb_tag", Show(kArg0) + "exit.i\n"},
      {"cb_self_destroy",
       Show(Global("frame")) + Drop(Call("time_source_destroy", {Global("selfts")})) +
           Show(Call("time_source_exists", {Global("selfts")})) +
           Show(Call("array_length", {Call("time_source_get_children", {I32(1)})})) + "exit.i\n"},
      {"cb_kill_parent",
       Log("kill") + Drop(Call("time_source_destroy", {Global("pt"), Bool(true)})) +
           Show(Call("time_source_exists", {Global("pt")})) +
           Show(Call("time_source_exists", {Global("ch")})) +
           Drop(Call("time_source_destroy", {Global("pt")})) + "exit.i\n"},
      {"cb_try", Caught(Drop(Call("cb_thrower")), false) + "exit.i\n"},
      {"cb_thrower", Str("boom") + "call.i @@throw@@ 1\npopz.v\nexit.i\n"},
      {"cb_handler", Show(Cat(Str("handled "), kArg0)) + I32(5) + "ret.v\n"},
  };
}

// Both code strings are pasted into the middle of larger event code, so they must leave the stack
// balanced and must not exit the event; otherwise the end marker or the closing code would be
// skipped.
struct GameDef {
  std::string create;     // logged between "begin" and the end of the create event
  std::string step;       // the step event, after the frame count of the begin step
  int32_t lastFrame = 1;  // the step event of this frame logs "end" and ends the game
};

// Builds a data file with the callback scripts, one object and one room holding one instance of
// it, then runs it and returns exit code and output. It returns a value, so it can use EXPECT but
// not ASSERT, which needs a void function; a build failure is recorded and the run goes on.
GameRunResult RunGame(const GameDef& def) {
  GameHarness h;
  DataFileWriter w;
  for (const ScriptSource& s : Scripts()) {
    // The scripts are added before anything else here and in list order, which is what makes the
    // ids in the Script enum hold.
    const int32_t entry = w.AddCode("gml_Script_" + s.name, Resolve(s.code));
    EXPECT_GE(entry, 0) << w.error();
    w.AddScript(s.name, entry);
  }
  test::ObjectDef object;
  object.name = "obj_probe";
  // The frame count is zeroed before the test's own code runs, so a source started in the create
  // event with a period of 1 frame logs frame 1.
  const std::string create = Store("frame", I32(0)) + Log("begin") + def.create + "exit.i\n";
  // The count goes up in the begin step. The expected logs show callbacks running after it and
  // before the normal step of the same frame, so a callback and the step code see the same frame
  // number.
  const std::string begin = Store("frame", Global("frame") + I32(1) + "add.v.v\n") + "exit.i\n";
  // The closing block follows the test's own step code, so what that code logs in the last frame
  // still comes before "end".
  const std::string step =
      def.step + AtFrame(def.lastFrame, Log("end") + GameEnd()) + "exit.i\n";
  const int32_t createEntry = w.AddCode("gml_Object_obj_probe_Create_0", Resolve(create));
  const int32_t beginEntry = w.AddCode("gml_Object_obj_probe_Step_1", begin);
  const int32_t stepEntry = w.AddCode("gml_Object_obj_probe_Step_0", Resolve(step));
  EXPECT_GE(createEntry, 0) << w.error();
  EXPECT_GE(beginEntry, 0) << w.error();
  EXPECT_GE(stepEntry, 0) << w.error();
  object.events.push_back({kCreate, 0, createEntry});
  object.events.push_back({kStep, kStepBegin, beginEntry});
  object.events.push_back({kStep, kStepNormal, stepEntry});
  const int32_t objectIndex = w.AddObject(object);
  test::RoomDef room;
  room.name = "rm_main";
  room.instances.push_back({.x = 0, .y = 0, .object = objectIndex, .id = kInstanceId});
  test::RoomLayerDef layer;
  layer.name = "Instances";
  layer.instanceIds = {kInstanceId};
  room.layers.push_back(layer);
  // The room order holds this one room, so the game starts in it and the probe's create event runs
  // at startup.
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run();
}

std::string Describe(const GameRunResult& r) {
  // The error stream is cut to 4000 characters to keep failure messages readable; a shorter one is
  // kept whole.
  return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") +
         "\n--- stdout ---\n" + r.out + "--- stderr ---\n" + r.err.substr(0, 4000);
}

// What standard output (where the output and runtime consoles both write, in order) holds from
// the "begin" marker to the "end" marker, the banner the runner prints before its first frame
// left out.
std::string Logged(const GameRunResult& r) {
  const size_t begin = r.out.find("begin\n");
  // The search starts at "begin" itself, not after it, so the newline that ends "begin" can also
  // serve as the one before "end" when nothing was logged in between. A missing "begin" makes this
  // search fail as well, and the check below covers both.
  const size_t end = r.out.find("\nend\n", begin);
  if (begin == std::string::npos || end == std::string::npos) return "<markers missing>";
  // 6 is the length of "begin\n", and the +1 keeps the newline of the last logged line. For
  // "begin\nA\nend\n", begin is 0 and end is 7, so 7 + 1 - 0 - 6 = 2 characters are taken: "A\n".
  std::string text = r.out.substr(begin + 6, end + 1 - begin - 6);
  for (const std::string line :
       {"**********************************.\n", "Entering main loop.\n"}) {
    // The search restarts from the front after each removal, so every copy goes, wherever it sits
    // among the game's own lines.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line)) {
      text.erase(at, line.size());
    }
  }
  return text;
}

// A time_source_create call with the given argument expressions.
std::string Create(const std::vector<std::string>& args) {
  // The arguments are, in order: parent id, period, units (0 seconds, 1 frames), callback,
  // argument array, repetitions (-1 for no end) and expiry type (0 or 1). The first four are
  // required.
  return Call("time_source_create", args);
}
std::string Cb(Script s) { return I32(s); }
std::string Query(const char* builtin, const std::string& id) { return Show(Call(builtin, {id})); }

// ---- Frames: units, repetitions, state changes, parents and children ----

TEST(TimeSourceE2E, FrameSourcesFireOnTheirFramesAndFollowTheirStates) {
  // Ids 0 and 1 are the built-in global and game roots, so the eight sources created here get ids
  // 2 to 9 in order of creation.
  const std::string A = Global("a"), B = Global("b"), C = Global("c"), D = Global("d"),
                    P = Global("p"), Q = Global("q"), R = Global("r");
  GameDef def;
  // C asks for 2.5 frames and gets 2; D asks for 0 and gets 1. Each prints a warning, so the two
  // warnings come before the id list. E is never started and must stay silent in state 0. Q is not
  // started directly: starting its parent P is what moves it to state 1. The final queries check
  // that.
  def.create =
      Store("a", Create({I32(1), Real("3"), I32(1), Cb(kLog), Array({Str("A")})})) +
      Store("b", Create({I32(1), Real("2"), I32(1), Cb(kLog), Array({Str("B")}), I32(3)})) +
      Store("c", Create({I32(1), Real("2.5"), I32(1), Cb(kLog), Array({Str("C")}), I32(-1)})) +
      Store("d", Create({I32(1), Real("0"), I32(1), Cb(kLog), Array({Str("D")}), I32(4)})) +
      Store("e", Create({I32(1), Real("1"), I32(1), Cb(kLog), Array({Str("E")})})) +
      Store("p", Create({I32(1), Real("100"), I32(1), Cb(kLog), Array({Str("P")}), I32(-1)})) +
      Store("q", Create({P, Real("2"), I32(1), Cb(kLog), Array({Str("Q")}), I32(-1)})) +
      Store("r",
            Create({I32(1), Real("1"), I32(1), Cb(kLog), Array({Str("R")}), I32(-1), I32(0)})) +
      Show(Array({A, B, C, D, Global("e"), P, Q, R})) + Query("time_source_get_state", A) +
      Query("time_source_get_period", C) + Query("time_source_get_period", D) +
      Query("time_source_get_units", A) + Query("time_source_get_reps_remaining", C) +
      Query("time_source_get_reps_remaining", B) + Query("time_source_get_parent", Q) +
      Query("time_source_get_parent", A) + Query("time_source_get_parent", I32(1)) +
      Query("time_source_get_children", I32(1)) + Query("time_source_get_children", P) +
      Query("time_source_get_time_remaining", A) +
      Drop(Call("time_source_start", {A})) + Drop(Call("time_source_start", {B})) +
      Drop(Call("time_source_start", {C})) + Drop(Call("time_source_start", {D})) +
      Drop(Call("time_source_start", {P})) + Drop(Call("time_source_start", {R})) +
      Query("time_source_get_state", A) + Query("time_source_get_state", Q) +
      Query("time_source_get_state", Global("e"));
  // The states seen are 0 before a start or after a reset, 1 running, 2 paused, and 3 stopped or
  // out of repetitions. B uses up its three repetitions in frames 2, 4 and 6; restarted in the
  // step of frame 7, it begins a new set and fires in 9 and 11. Q has just fired when its parent
  // is paused in frame 4, so after the resume in frame 8 it waits its full 2 frames and fires in
  // 10.
  def.step =
      AtFrame(3, Log("s3") + Query("time_source_get_reps_completed", R) +
                     Drop(Call("time_source_stop", {R})) + Query("time_source_get_state", R)) +
      AtFrame(4, Log("s4") + Drop(Call("time_source_pause", {P})) +
                     Query("time_source_get_state", P) + Query("time_source_get_state", Q)) +
      AtFrame(5, Log("s5") + Drop(Call("time_source_start", {R}))) +
      AtFrame(7, Log("s7") + Query("time_source_get_state", B) +
                     Query("time_source_get_time_remaining", B) +
                     Query("time_source_get_reps_completed", B) +
                     Query("time_source_get_reps_remaining", B) +
                     Drop(Call("time_source_start", {B})) +
                     Drop(Call("time_source_reset", {R})) + Query("time_source_get_state", R) +
                     Query("time_source_get_reps_completed", R)) +
      AtFrame(8, Log("s8") + Drop(Call("time_source_resume", {P})) +
                     Query("time_source_get_state", Q)) +
      AtFrame(12, Log("s12") + Query("time_source_get_reps_completed", C) +
                      Query("time_source_get_reps_remaining", B) +
                      Query("time_source_get_time_remaining", C) +
                      Query("time_source_get_state", D));
  // Frame 12 is a firing frame for C and Q, so the last step block also shows that callbacks run
  // first. C has then completed 12 / 2 = 6 repetitions and is back at 2 frames remaining, while B
  // has 3 - 2 = 1 left.
  def.lastFrame = 12;
  const GameRunResult r = RunGame(def);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Within a frame, callbacks are logged in id order. Q, a child of P (id 7), comes before R (id
  // 9) in frame 2. Creating or starting sources in a different order in the create event would
  // change these lines.
  const std::string expected =
      "Warning: Non-integral period for a frame-based time source will be converted to an "
      "integer.\n"
      "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n"
      "[ 2,3,4,5,6,7,8,9 ]\n"
      "0\n2\n1\n1\nundefined\n3\n7\n1\nundefined\n[ 2,3,4,5,6,7,9 ]\n[ 8 ]\n3\n"
      "1\n1\n0\n"
      "[ 1,\"D\" ]\n[ 1,\"R\" ]\n"
      "[ 2,\"B\" ]\n[ 2,\"C\" ]\n[ 2,\"D\" ]\n[ 2,\"Q\" ]\n[ 2,\"R\" ]\n"
      "[ 3,\"A\" ]\n[ 3,\"D\" ]\n[ 3,\"R\" ]\ns3\n3\n3\n"
      "[ 4,\"B\" ]\n[ 4,\"C\" ]\n[ 4,\"D\" ]\n[ 4,\"Q\" ]\ns4\n2\n2\n"
      "s5\n"
      "[ 6,\"B\" ]\n[ 6,\"C\" ]\n[ 6,\"R\" ]\n"
      "[ 7,\"R\" ]\ns7\n3\n0\n3\n0\n0\n0\n"
      "[ 8,\"C\" ]\ns8\n1\n"
      "[ 9,\"B\" ]\n"
      "[ 10,\"C\" ]\n[ 10,\"Q\" ]\n"
      "[ 11,\"B\" ]\n"
      "[ 12,\"C\" ]\n[ 12,\"Q\" ]\ns12\n6\n1\n2\n3\n";
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// ---- Callbacks: arguments, methods, built-ins, destruction from callbacks, caught throws ----

TEST(TimeSourceE2E, CallbacksGetTheirArgumentsAndMayDestroySources) {
  // A built-in function's id can serve as a callback too. A negative id means the lookup failed,
  // and the test cannot go on without it.
  const int32_t showId = BuiltinId("show_debug_message");
  ASSERT_GE(showId, 0);
  GameDef def;
  // The argument array is changed after s1 is created, so both firings of s1 must still show
  // "orig". Ids run from 2 for s1 to 7 for t, with ch as 6 below pt as 5, which is why the refused
  // second destroy names index 5.
  def.create =
      Store("arr", Array({Str("orig"), Real("5")})) +
      Store("s1", Create({I32(1), Real("1"), I32(1), Call("method", {Undef(), Cb(kLog2)}),
                          Global("arr"), I32(2)})) +
      Drop(Call("array_set", {Global("arr"), I32(0), Str("changed")})) +
      Store("s2", Create({I32(1), Real("2"), I32(1), I32(showId), Array({Str("via built-in")})})) +
      Store("selfts", Create({I32(1), Real("1"), I32(1), Cb(kSelfDestroy), Array({}), I32(-1)})) +
      Store("pt", Create({I32(1), Real("100"), I32(1), Cb(kLog), Array({Str("PT")}), I32(-1)})) +
      Store("ch", Create({Global("pt"), Real("1"), I32(1), Cb(kKillParent), Array({}), I32(-1)})) +
      Store("t", Create({I32(1), Real("1"), I32(1), Cb(kTry), Array({}), I32(3)})) +
      Show(Array({Global("s1"), Global("s2"), Global("selfts"), Global("pt"), Global("ch"),
                  Global("t")})) +
      Drop(Call("time_source_start", {I32(1)}));  // the game root starts every source below it
  // By frame 3 s1 and s2 have used up their repetitions but are still listed as 2 and 3: a
  // finished source stays until it is destroyed. selfts (4) and pt (5) have left the list, and t
  // (7) has just fired for the third time. Destroying the unknown id 99 prints an error and the
  // event carries on.
  def.step = AtFrame(3, Log("s3") + Query("time_source_get_children", I32(1)) +
                            Drop(Call("time_source_destroy", {Global("s1")})) +
                            Query("time_source_exists", Global("s1")) +
                            Query("time_source_exists", Global("selfts")) +
                            Drop(Call("time_source_destroy", {I32(99)})));
  def.lastFrame = 3;
  const GameRunResult r = RunGame(def);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const std::string expected =
      "[ 2,3,4,5,6,7 ]\n"
      // frame 1: the argument copy keeps "orig"; the self-destroying source is gone at once;
      // the child's tree destruction is deferred and takes both; the throw is caught inside.
      "[ 1,\"orig\",5 ]\n"
      "1\n0\n5\n"
      "kill\n0\n0\nError: Index 5 does not correspond to an existing time source\n"
      "boom\n"
      "[ 2,\"orig\",5 ]\nvia built-in\nboom\n"
      "boom\ns3\n[ 2,3,7 ]\n0\n0\n"
      "Error: Index 99 does not correspond to an existing time source\n";
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// ---- Refusals, configuration errors and hostile values ----

TEST(TimeSourceE2E, BadRequestsAreRefusedWithTheirMessages) {
  const std::string X = Global("x"), Y = Global("y");
  // Wrong argument counts and bad settings throw, so these calls are wrapped in Caught and log the
  // message. Requests on unknown ids or on the roots print an "Error:" line instead and the code
  // continues, so they need no wrapper.
  auto create = [](std::vector<std::string> args) { return Caught(Show(Create(args))); };
  const std::string log = Cb(kLog);
  GameDef def;
  // Each of the ten rejected configurations uses up an id (2 to 11) though none joins the root's
  // children, so x is 12 and y is 13 in the messages. Calls with a wrong argument count or a
  // missing parent use none. The limit 9223372036854774784 is 2^63 - 1024, the largest double
  // below 2^63; in seconds it appears divided by a million. In the nesting loop a refused child
  // sets par to -1, so the single failure line means the thousandth and last pass was the one
  // refused.
  def.create =
      Log("# argument counts") + create({I32(1), Real("1"), I32(1)}) +
      create({I32(1), Real("1"), I32(1), log, Array({}), I32(1), I32(1), I32(0)}) +
      Log("# missing parent") + Show(Create({I32(99), Real("1"), I32(1), log})) +
      Log("# roots refuse") + Drop(Call("time_source_start", {I32(0)})) +
      Drop(Call("time_source_pause", {I32(0)})) + Drop(Call("time_source_resume", {I32(0)})) +
      Drop(Call("time_source_stop", {I32(0)})) + Drop(Call("time_source_stop", {I32(1)})) +
      Drop(Call("time_source_reset", {I32(1)})) +
      Drop(Call("time_source_reconfigure", {I32(0), Real("1"), I32(1), log})) +
      Drop(Call("time_source_destroy", {I32(0)})) + Drop(Call("time_source_destroy", {I32(1)})) +
      Query("time_source_exists", I32(1)) + Query("time_source_get_state", I32(1)) +
      Query("time_source_get_state", I32(0)) + Query("time_source_get_period", I32(1)) +
      Log("# configuration errors") + create({I32(1), Real("1"), I32(2), log}) +
      create({I32(1), Real("1"), I32(-1), log}) + create({I32(1), Real("1"), I32(1), Str("x")}) +
      create({I32(1), Real("1"), I32(1), I32(kScriptBase + 99)}) +
      create({I32(1), Real("1"), I32(1), I32(-1)}) +
      create({I32(1), Real("1"), I32(1), Array({I32(1)})}) +
      create({I32(1), Real("1"), I32(1), log, Real("5")}) +
      create({I32(1), Real("1"), I32(1), log, Array({}), I32(0)}) +
      create({I32(1), Real("1"), I32(1), log, Array({}), I32(-2)}) +
      create({I32(1), Real("1"), I32(1), log, Array({}), I32(1), I32(2)}) +
      Log("# failed creations join nothing") +
      Show(Call("array_length", {Call("time_source_get_children", {I32(1)})})) +
      Log("# a failed reconfiguration keeps the settings") +
      Store("x", Create({I32(1), Real("5"), I32(1), log})) +
      Caught(Drop(Call("time_source_reconfigure", {X, Real("3"), I32(7), log}))) +
      Query("time_source_get_period", X) + Query("time_source_get_units", X) +
      Caught(Drop(Call("time_source_reconfigure", {X}))) +
      Drop(Call("time_source_reconfigure", {X, Real("0.5"), I32(0), log, Array({}), I32(-1)})) +
      Query("time_source_get_period", X) + Query("time_source_get_units", X) +
      Query("time_source_get_reps_remaining", X) +
      Log("# a parent with a child") + Store("y", Create({X, Real("1"), I32(1), log})) +
      Drop(Call("time_source_destroy", {X})) + Query("time_source_exists", X) +
      Drop(Call("time_source_destroy", {X, Bool(true)})) + Query("time_source_exists", X) +
      Query("time_source_exists", Y) + Drop(Call("time_source_start", {Y})) +
      Log("# hostile periods, counts and ids") +
      Store("n", Create({I32(1), Builtin("NaN"), I32(1), log})) +
      Query("time_source_get_period", Global("n")) +
      Store("n", Create({I32(1), Real("-5"), I32(0), log})) +
      Show(Eq(Call("time_source_get_period", {Global("n")}), Real("0.000001"))) +
      Store("n", Create({I32(1), Builtin("NaN"), I32(0), log})) +
      Show(Eq(Call("time_source_get_period", {Global("n")}), Real("0.000001"))) +
      Store("n", Create({I32(1), Real("1e300"), I32(0), log})) +
      Show(Eq(Call("time_source_get_period", {Global("n")}), Real("9223372036854.774784"))) +
      Store("n", Create({I32(1), Builtin("infinity"), I32(1), log})) +
      Show(Eq(Call("time_source_get_time_remaining", {Global("n")}),
              Real("9223372036854774784"))) +
      Store("n", Create({I32(1), Real("1"), I32(1), log, Array({Str("n")}), I64(4000000000)})) +
      Show(Eq(Call("time_source_get_reps_remaining", {Global("n")}), Real("4000000000"))) +
      Drop(Call("time_source_start", {Global("n")})) +
      Query("time_source_exists", I32(-1)) + Query("time_source_exists", I32(2147483647)) +
      Query("time_source_get_state", I32(-7)) +
      Query("time_source_get_children", I32(2147483647)) +
      Log("# nesting is bounded") + Store("head", Create({I32(1), Real("1"), I32(1), log})) +
      Store("par", Global("head")) + Store("k", I32(0)) + "nest_loop:\n" +
      Store("par", Create({Global("par"), Real("1"), I32(1), log})) +
      Store("k", Global("k") + I32(1) + "add.v.v\n") + Global("k") +
      "push.i 1000\nset.i.v lt\nbt nest_loop\n" + Show(Global("par")) +
      Drop(Call("time_source_destroy", {Global("head"), Bool(true)})) +
      Query("time_source_exists", Global("head")) +
      Log("# tempo") + Query("time_bpm_to_seconds", Real("120")) +
      Query("time_seconds_to_bpm", Real("0.5")) +
      Show(Call("is_infinity", {Call("time_bpm_to_seconds", {Real("0")})})) +
      Show(Call("is_infinity", {Call("time_seconds_to_bpm", {Real("-1")})}));
  // Two firings are enough to show that a count beyond 32 bits is kept exactly: 4000000000 - 2 =
  // 3999999998.
  def.lastFrame = 2;  // the huge-count source fires twice and keeps going
  def.step = AtFrame(2, Show(Eq(Call("time_source_get_reps_remaining", {Global("n")}),
                                Real("3999999998"))));
  const GameRunResult r = RunGame(def);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // reconfigure on a root is answered with the same text as reset, hence two "Cannot reset" lines
  // for one call of each. After the failed reconfiguration the period is still 5 and the units
  // still 1, although the call also carried a valid new period of 3: nothing is applied unless all
  // settings are accepted.
  const std::string expected =
      "# argument counts\n"
      "time_source_create: 4-7 arguments are required\n"
      "time_source_create: 4-7 arguments are required\n"
      "# missing parent\n"
      "Error: Index 99 does not correspond to an existing time source\n-1\n"
      "# roots refuse\n"
      "Error: Cannot change the state of a stateless built-in time source\n"
      "Error: Cannot change the state of a stateless built-in time source\n"
      "Error: Cannot change the state of a stateless built-in time source\n"
      "Error: Cannot stop a built-in time source\n"
      "Error: Cannot stop a built-in time source\n"
      "Error: Cannot reset a built-in time source\n"
      "Error: Cannot reset a built-in time source\n"
      "Error: Cannot destroy a built-in time source\n"
      "Error: Cannot destroy a built-in time source\n"
      "1\n1\nundefined\nundefined\n"
      "# configuration errors\n"
      "Illegal time source unit type: 2\n"
      "Illegal time source unit type: -1\n"
      "Time source callback must be a method or function\n"
      "Time source callback must be a method or function\n"
      "Time source callback must be a method or function\n"
      "Time source callback must be a method or function\n"
      "Time source callback arguments must be an array\n"
      "Illegal time source repetition value: 0\n"
      "Illegal time source repetition value: -2\n"
      "Illegal time source expiry type: 2\n"
      "# failed creations join nothing\n0\n"
      "# a failed reconfiguration keeps the settings\n"
      "Illegal time source unit type: 7\n5\n1\n"
      "time_source_reconfigure: 4-7 arguments are required\n"
      "0.50\n0\nundefined\n"
      "# a parent with a child\n"
      "Error: Cannot destroy the time source (index 12) until its children have been destroyed\n"
      "1\n0\n0\n"
      "Error: Index 13 does not correspond to an existing time source\n"
      "# hostile periods, counts and ids\n"
      "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n1\n"
      "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n1\n"
      "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n1\n"
      "1\n1\n1\n"
      "0\n0\n"
      "Error: Index -7 does not correspond to an existing time source\nundefined\n"
      "Error: Index 2147483647 does not correspond to an existing time source\nundefined\n"
      "# nesting is bounded\nError: Failed to create the time source\n-1\n0\n"
      "# tempo\n0.50\n120\n1\n1\n"
      "[ 1,\"n\" ]\n[ 2,\"n\" ]\n1\n";
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// ---- A throw nobody catches reaches the unhandled-exception handler ----

TEST(TimeSourceE2E, AnUncaughtThrowFromACallbackReachesTheUnhandledHandler) {
  GameDef def;
  // The handler is installed before the source starts. With a period of 2 the callback throws in
  // frame 2, ahead of that frame's step event.
  def.create = Drop(Call("exception_unhandled_handler", {Cb(kHandler)})) +
               Store("t", Create({I32(1), Real("2"), I32(1), Cb(kThrower), Array({}), I32(-1)})) +
               Drop(Call("time_source_start", {Global("t")}));
  def.step = AtFrame(1, Log("frame 1")) + AtFrame(2, Log("frame 2 step"));
  // The game would end normally in frame 5. That ending gives exit code 0 in the other tests, so a
  // swallowed throw would show up as a wrong exit code rather than as a hang.
  def.lastFrame = 5;
  const GameRunResult r = RunGame(def);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  // 5 is the value cb_handler returns, so this shows that the handler ran to its end and its
  // answer became the exit code.
  EXPECT_EQ(r.exitCode, 5) << Describe(r);
  // Logged cannot be used here, because the game stops before the "end" marker is written.
  EXPECT_EQ(test::GameRunResult::MissingInOrder(r.out, {"begin\n", "frame 1\n", "handled boom\n"}),
            "")
      << Describe(r);
  EXPECT_EQ(r.out.find("frame 2 step"), std::string::npos) << Describe(r);
}

// ---- Seconds: real time under the global root, frame delta under the game root ----

TEST(TimeSourceE2E, SecondSourcesFireOnElapsedTime) {
  GameDef def;
  // Starting the game root starts g1, fast and slow, which are its children. g0 sits under the
  // global root, which refuses a start, so it is started by its own id.
  def.create =
      Store("g1", Create({I32(1), Real("0.05"), I32(0), Cb(kTag), Array({Str("game root")})})) +
      Store("g0", Create({I32(0), Real("0.05"), I32(0), Cb(kTag), Array({Str("global root")})})) +
      Store("fast",
            Create({I32(1), Real("0.000001"), I32(0), Cb(kTag), Array({Str("")}), I32(-1)})) +
      Store("slow", Create({I32(1), Real("1000"), I32(0), Cb(kTag), Array({Str("slow")})})) +
      Query("time_source_get_period", Global("slow")) +
      Drop(Call("time_source_start", {I32(1)})) + Drop(Call("time_source_start", {Global("g0")}));
  // At 60 frames a second the 0.05 s sources are due after about three frames; thirty leave
  // room for a slow machine. The 1 microsecond source fires once in every frame, never twice.
  def.step = AtFrame(30, Log("s30") + Query("time_source_get_state", Global("g1")) +
                             Query("time_source_get_state", Global("g0")) +
                             Query("time_source_get_reps_completed", Global("fast")) +
                             Query("time_source_get_state", Global("slow")));
  def.lastFrame = 30;
  const GameRunResult r = RunGame(def);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  std::string logged = Logged(r);
  // The two 0.05 s sources fire once each, in frames that depend on the clock.
  for (const std::string line : {"game root\n", "global root\n"}) {
    // Each line is required once, removed, and then must not be found again. Removing it leaves
    // text whose order no longer depends on the clock, so the rest can be compared exactly.
    const size_t at = logged.find(line);
    ASSERT_NE(at, std::string::npos) << Describe(r);
    logged.erase(at, line.size());
    EXPECT_EQ(logged.find(line), std::string::npos) << Describe(r);
  }
  std::string fast;
  // One line for each of the 30 frames, matching the 30 completed repetitions queried in the step
  // event. A source that caught up on missed time by firing several times in a frame would produce
  // more.
  for (int i = 0; i < 30; ++i) fast += "\n";
  EXPECT_EQ(logged, "1000\n" + fast + "s30\n3\n3\n30\n1\n") << Describe(r);
}

}  // namespace

}  // namespace time_source_test
