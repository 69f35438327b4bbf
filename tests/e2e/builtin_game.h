// Shared pieces of the end-to-end games of the variable, collector and date built-ins: assembly
// snippets that each leave one value on the stack, statements that log, and a runner of one
// game whose create event logs one line per case (each case headed by a "# what" line).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/game_image.h"
#include "game/runner_startup.h"
#include "render/render_hooks.h"
#include "support/assembler.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "value/variable_names.h"
#include "vm/builtins.h"

namespace e2e {

inline std::string Real(const std::string& v) { return "push.d " + v + "\nconv.d.v\n"; }
inline std::string I32(int64_t v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }
inline std::string Str(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
inline std::string Bool(bool b) {
  return std::string("push.b ") + (b ? "1" : "0") + "\nconv.b.v\n";
}
inline std::string I64(int64_t v) { return "push.l " + std::to_string(v) + "\nconv.l.v\n"; }
inline std::string Builtin(const std::string& name) {
  return "pushbuiltin.v builtin." + name + "\n";
}
inline std::string Undef() { return Builtin("undefined"); }
inline std::string Var(const std::string& name) { return "push.v self." + name + "\n"; }
inline std::string GlobalVar(const std::string& name) {
  return "pushglobal.v global." + name + "\n";
}
// Member 'name' of the struct or instance the expression 'of' gives.
inline std::string Member(const std::string& of, const std::string& name) {
  return of + "push.v stacktop." + name + "\n";
}

// A call of 'function' with the argument expressions in order (pushed last first).
inline std::string Call(const std::string& function, const std::vector<std::string>& args = {}) {
  std::string code;
  for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
  return code + "call.i " + function + " " + std::to_string(args.size()) + "\n";
}

// A new array of the item expressions.
inline std::string Array(const std::vector<std::string>& items) {
  return Call("@@NewKXLArray@@", items);
}

// Statements.
inline std::string Store(const std::string& name, const std::string& expr) {
  return expr + "pop.v.v self." + name + "\n";
}
inline std::string StoreGlobal(const std::string& name, const std::string& expr) {
  return expr + "pop.v.v global." + name + "\n";
}
inline std::string Drop(const std::string& expr) { return expr + "popz.v\n"; }
inline std::string Show(const std::string& expr) {
  return expr + "call.i show_debug_message 1\npopz.v\n";
}
inline std::string Log(const std::string& text) { return Show(Str(text)); }
inline std::string GameEnd() { return Call("game_end", {I32(0)}) + "popz.v\n"; }

// Runs the statement 'code' inside a try: logs "no error" when it finishes, else the caught
// error's message (or, with 'errorStruct' false, the thrown value itself).
inline std::string Caught(const std::string& code, bool errorStruct = true) {
  static int next = 0;
  const std::string label = "caught" + std::to_string(next++);
  return "push.i -1\nconv.i.v\npush.i %" + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" +
         code + "call.i @@try_unhook@@ 0\npopz.v\n" + Log("no error") + "b " + label + "_end\n" +
         label + ":\ncall.i @@try_unhook@@ 0\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\n" +
         "pop.v.v self.err\n" +
         Show(errorStruct ? Var("err") + "push.v stacktop.message\n" : Var("err")) + label +
         "_end:\n";
}

// Replaces every "%label" in 'text' by the label's byte offset: the label pass over the text
// with zeros in their place (the operands keep their size) gives the offsets.
inline std::string Resolve(const std::string& text) {
  auto substitute = [&text](auto offset) {
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 1)) {
      // A label starts with a letter; any other '%' is text.
      if (i + 1 >= text.size() || !std::isalpha(static_cast<unsigned char>(text[i + 1]))) continue;
      size_t j = i + 1;
      while (j < text.size() &&
             (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) {
        ++j;
      }
      out.append(text, from, i - from);
      out += std::to_string(offset(text.substr(i + 1, j - i - 1)));
      from = j;
      i = j - 1;
    }
    out.append(text, from, std::string::npos);
    return out;
  };
  std::map<std::string, uint32_t> labels;
  std::string error;
  EXPECT_TRUE(test::AssembleLabels(substitute([](const std::string&) { return 0u; }), &labels,
                                   &error))
      << error;
  return substitute([&](const std::string& label) {
    const auto it = labels.find(label);
    EXPECT_NE(it, labels.end()) << label;
    return it != labels.end() ? it->second : 0u;
  });
}

// The function id the runner gives built-in 'name' (its registration, repeated here) in a game
// of the newer format, these games' default: that format adds built-ins to the middle of the
// table, which moves the ids of every later one.
inline int32_t BuiltinId(const char* name) {
  const RenderHooks saved = g_RenderHooks;
  const bool savedNewer = g_GameFile.header.newBehaviour;
  g_RenderHooks.newerBehaviour = [] { return true; };
  g_GameFile.header.newBehaviour = true;
  RegisterAllBuiltins();
  int32_t id = -1;
  CodeFindFunctionId(name, &id);
  CodeClearBuiltins();
  VariableTablesFree();
  g_RenderHooks = saved;
  g_GameFile.header.newBehaviour = savedNewer;
  return id;
}

struct Case {
  const char* what;
  std::string code;
  std::string expected;  // the lines the case logs
};

// 'setup', then every case after a log line of its title, between "begin" and "end" and the
// game's end: the code, and the log it should give after "begin".
struct CasesScript {
  std::string code;
  std::string expected;
};
inline CasesScript ScriptOfCases(const std::string& setup, const std::vector<Case>& cases) {
  CasesScript script{setup + Log("begin"), ""};
  for (const Case& c : cases) {
    script.code += Log(std::string("# ") + c.what) + c.code;
    script.expected += std::string("# ") + c.what + "\n" + c.expected;
  }
  script.code += Log("end") + GameEnd() + "exit.i\n";
  return script;
}

// A script's argument 'n' pushed as a value.
inline std::string ArgumentPush(int n) {
  return "push.v argument.argument" + std::to_string(n) + "\n";
}
// The head and tail of 'for k < argument n' in a script; the loop leaves at "done:".
inline std::string ArgumentLoopHead(int n) {
  return "pushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\n" + ArgumentPush(n) +
         "set.v.v lt\nbf done\n";
}
inline const std::string kArgumentLoopHead = ArgumentLoopHead(0);
inline const std::string kArgumentLoopTail =
    "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n";
// The whole loop around 'body': for k < argument n, then "done:".
inline std::string ArgumentLoop(const std::string& body, int n) {
  return ArgumentLoopHead(n) + body + kArgumentLoopTail + "done:\n";
}

// Three passes of 'body' in a script, k counting them from 0, after 'setup'; then "done:" and
// 'result' (what the script returns) with its ret.v.
inline std::string ThreePasses(const std::string& setup, const std::string& body,
                               const std::string& result) {
  return setup + "pushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\npushint.e 3\nset.i.v lt\n"
         "bf done\n" + body + kArgumentLoopTail + "done:\n" + result + "ret.v\n";
}

constexpr int32_t kCreate = 0;
constexpr int32_t kStep = 3;
constexpr int32_t kScriptBase = 100000;
constexpr int32_t kProbeId = 100001;

// The script id of the anonymous-struct constructor every game has.
constexpr int32_t kStructScript = kScriptBase;

inline std::string NewStruct() { return Call("@@NewKXLObject@@", {I32(kStructScript)}); }

// A script a game adds after the anonymous-struct constructor; the i-th gets the id
// kScriptBase + 1 + i.
struct ScriptDef {
  std::string name;  // "kxl_Script_<name>"
  std::string code;
  bool constructor = false;
  uint16_t argWord = 0;  // the code entry's argument word
};

struct Game {
  std::string create;  // the create event (ends with exit)
  std::string step;    // the step event, empty for none
  std::vector<ScriptDef> scripts;
  uint64_t optionFlags = 0;  // option bits set beside the writer's defaults
  int32_t projectVersion = 2;  // the header's project version: below 2 the older behaviour
  std::string videoDriver = "";  // empty: the harness's default (no GPU device)
  std::vector<test::PathDef> paths{};  // the PATH chunk's slots, in index order
  struct Event {
    int32_t type, subtype;
    std::string code;
  };
  std::vector<Event> events{};  // further events of the probe object
  int32_t probeX = 10, probeY = 20;  // where the probe instance stands
  // Adds the game's assets (textures, sprites, ...) to the data file before its objects.
  std::function<void(test::DataFileWriter&)> assets{};
  // Writes the files the game reads into the harness's folder before the run.
  std::function<void(test::GameHarness&)> files{};
  // Changes the room (views, further layers) after its instance layer is added.
  std::function<void(test::RoomDef&)> room{};
};

// Runs a game with one probe instance (object 0, id 100001, at 10, 20 unless the game says
// otherwise) running 'game', in the harness 'h' (whose folders stay for the next run).
inline test::GameRunResult RunGameIn(test::GameHarness& h, const Game& game,
                                     const test::GameRunOptions& options = {}) {
  if (game.files) game.files(h);
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  if (game.assets) game.assets(w);
  for (const ScriptDef& s : game.scripts) {
    const int32_t code = w.AddCode(s.name, Resolve(s.code), s.argWord);
    EXPECT_GE(code, 0) << w.error();
    w.AddScript(s.name, code, s.constructor);
  }
  test::ObjectDef object;
  object.name = "obj_probe";
  const int32_t create = w.AddCode("gml_Object_obj_probe_Create_0", Resolve(game.create));
  EXPECT_GE(create, 0) << w.error();
  object.events.push_back({kCreate, 0, create});
  if (!game.step.empty()) {
    const int32_t step = w.AddCode("gml_Object_obj_probe_Step_0", Resolve(game.step));
    EXPECT_GE(step, 0) << w.error();
    object.events.push_back({kStep, 0, step});
  }
  for (const Game::Event& e : game.events) {
    const int32_t code = w.AddCode("gml_Object_obj_probe_" + std::to_string(e.type) + "_" +
                                       std::to_string(e.subtype),
                                   Resolve(e.code));
    EXPECT_GE(code, 0) << w.error();
    object.events.push_back({e.type, static_cast<uint32_t>(e.subtype), code});
  }
  for (const test::PathDef& p : game.paths) w.AddPath(p);
  const int32_t objectIndex = w.AddObject(object);
  test::RoomDef room;
  room.name = "rm_main";
  room.instances.push_back({.x = game.probeX, .y = game.probeY, .object = objectIndex,
                            .id = kProbeId});
  test::RoomLayerDef layer;
  layer.name = "Instances";
  layer.instanceIds = {kProbeId};
  room.layers.push_back(layer);
  if (game.room) game.room(room);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  w.optn().flags |= game.optionFlags;
  w.gen8().projectVersion = game.projectVersion;
  EXPECT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions run = options;
  if (!game.videoDriver.empty()) run.videoDriver = game.videoDriver;
  return h.Run(run);
}

// The same in a harness of its own.
inline test::GameRunResult RunGame(const Game& game, const test::GameRunOptions& options = {}) {
  test::GameHarness h;
  return RunGameIn(h, game, options);
}

// A game whose only object ends it with exit code 3 in its first step, in a room of its own.
inline void AddEndingGame(test::DataFileWriter& w) {
  test::ObjectDef object;
  object.name = "obj_end";
  const int32_t code = w.AddCode("gml_Object_obj_end_3_0",
                                 "push.i 3\nconv.i.v\ncall.i game_end 1\npopz.v\n");
  ASSERT_GE(code, 0) << w.error();
  object.events.push_back({3, 0, code});
  test::RoomDef room;
  room.name = "rm_main";
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 0, 0);
}

inline std::string Describe(const test::GameRunResult& r) {
  return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") +
         "\n--- log ---\n" + r.log + "--- stderr ---\n" + r.err.substr(0, 4000);
}

// What the game logged between its "begin" and "end" lines, without the banner the runner
// prints between room start and the first frame.
inline std::string Logged(const test::GameRunResult& r) {
  const size_t begin = r.log.find("begin\n");
  const size_t end = r.log.find("\nend\n", begin);
  if (begin == std::string::npos || end == std::string::npos) return "<markers missing>";
  std::string text = r.log.substr(begin + 6, end + 1 - begin - 6);
  for (const std::string line :
       {"**********************************.\n", "Entering main loop.\n"}) {
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line)) {
      text.erase(at, line.size());
    }
  }
  return text;
}

// Runs 'setup' and then every case in the create event, with 'optionFlags' set beside the
// writer's default options, and compares the log with the cases' expected lines.
inline void ExpectCases(const std::string& setup, const std::vector<Case>& cases,
                        const std::vector<ScriptDef>& scripts = {}, uint64_t optionFlags = 0) {
  const auto [code, expected] = ScriptOfCases(setup, cases);
  const test::GameRunResult r = RunGame({code, "", scripts, optionFlags});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// An error struct whose script and line show "-": what a case that raises nothing logs.
inline const std::string kNoError = Store("err", NewStruct()) + Str("-") + Var("err") +
                                    "pop.v.v stacktop.script\n" + Str("-") + Var("err") +
                                    "pop.v.v stacktop.line\n";

// Runs 'code' in a try: what it logs, or the error's message, then the error's script and line.
inline std::string Where(const std::string& code) {
  return kNoError + Caught(code) + Show(Member(Var("err"), "script")) +
         Show(Member(Var("err"), "line"));
}

// The log of a game whose scripts are plain twins ("<name>_plain") of others, read as the
// originals' (errors name the twin's own script).
inline std::string TwinLogged(const test::GameRunResult& r) {
  std::string log = Logged(r);
  for (size_t at = log.find("_plain"); at != std::string::npos; at = log.find("_plain")) {
    log.erase(at, 6);
  }
  return log;
}

// Runs the cases through the scripts' steps and through their plain twins, in two games, and
// returns the two logs, the twins' names read as their originals'.
inline std::pair<std::string, std::string> BothWays(const std::vector<Case>& steps,
                                                    const std::vector<Case>& plain,
                                                    const std::vector<ScriptDef>& scripts,
                                                    uint64_t optionFlags = 0) {
  const test::GameRunResult a = RunGame({ScriptOfCases("", steps).code, "", scripts, optionFlags});
  const test::GameRunResult b = RunGame({ScriptOfCases("", plain).code, "", scripts, optionFlags});
  EXPECT_FALSE(a.timedOut || b.timedOut) << Describe(a) << Describe(b);
  EXPECT_EQ(a.exitCode, 0) << Describe(a);
  EXPECT_EQ(b.exitCode, 0) << Describe(b);
  return {Logged(a), TwinLogged(b)};
}

}  // namespace e2e
