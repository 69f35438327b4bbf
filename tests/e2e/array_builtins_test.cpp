// The array built-ins end to end: games whose create event runs tables of calls and logs each
// outcome (the value, or the message of the error a try block caught), judged by the output log
// of the real runner. Expected texts follow the built-ins' rules and error messages.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "support/assembler.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"

namespace {

using test::DataFileWriter;
using test::GameHarness;
using test::GameRunResult;

constexpr int32_t kCreate = 0;
constexpr int32_t kScriptIdBase = 100000;

// ---- Code pieces: each value piece pushes exactly one value ----

std::string Num(const std::string& d) { return "push.d " + d + "\nconv.d.v\n"; }
std::string Int(int64_t v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }
std::string Bool(bool b) { return std::string("push.b ") + (b ? "1" : "0") + "\nconv.b.v\n"; }
std::string Str(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Var(const std::string& name) { return "push.v self." + name + "\n"; }
// A call with its arguments (pushed last first, so argument 0 ends on top).
std::string Call(const std::string& fn, const std::vector<std::string>& args) {
  std::string code;
  for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
  return code + "call.i " + fn + " " + std::to_string(args.size()) + "\n";
}
std::string Arr(const std::vector<std::string>& items) { return Call("@@NewKXLArray@@", items); }
// Statements.
std::string Set(const std::string& name, const std::string& value) {
  return value + "pop.v.v self." + name + "\n";
}
std::string Show(const std::string& value) {
  return value + "call.i show_debug_message 1\npopz.v\n";
}
std::string Do(const std::string& value) { return value + "popz.v\n"; }
std::string Log(const std::string& text) { return Show(Str(text)); }
std::string GameEnd() { return "push.i 0\nconv.i.v\ncall.i game_end 1\npopz.v\n"; }

// Runs 'body' inside a try block: logs "no error" when it finishes, else the caught value's
// message (a run-time error) or the caught value itself (a thrown value). Labels are numbered
// by 'n', which must differ per use within one code entry.
std::string Caught(int n, const std::string& body, bool errorStruct = true) {
  const std::string id = std::to_string(n);
  std::string code = "push.i -1\nconv.i.v\npush.i %catch" + id +
                     "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + body + Log("no error") +
                     "call.i @@try_unhook@@ 0\npopz.v\nb done" + id + "\ncatch" + id + ":\n" +
                     "call.i @@try_unhook@@ 0\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\n" +
                     "pop.v.v self.caught\n";
  code += errorStruct ? Show(Var("caught") + "push.v stacktop.message\n") : Show(Var("caught"));
  return code + "done" + id + ":\n";
}

// Replaces "%label" by the label's byte offset in the assembled code (a first pass with 0 in
// their place gives the offsets: the operands keep their size).
std::string ResolveLabels(const std::string& text) {
  auto substitute = [&text](const std::map<std::string, uint32_t>* labels) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%' || i + 1 >= text.size() || !std::isalpha(static_cast<unsigned char>(text[i + 1]))) {
        out += text[i];
        continue;
      }
      size_t j = i + 1;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
      uint32_t offset = 0;
      if (labels != nullptr) {
        const auto it = labels->find(text.substr(i + 1, j - i - 1));
        EXPECT_NE(it, labels->end()) << text.substr(i + 1, j - i - 1);
        if (it != labels->end()) offset = it->second;
      }
      out += std::to_string(offset);
      i = j - 1;
    }
    return out;
  };
  test::AsmOptions options;
  options.variableId = [](int32_t, const std::string&) { return 0; };
  options.functionId = [](const std::string&) { return 0; };
  const test::AsmProgram first = test::Assemble(substitute(nullptr), options);
  EXPECT_TRUE(first.ok()) << first.error;
  return substitute(&first.labels);
}

struct ScriptSource {
  std::string name;
  std::string code;  // takes two arguments
};

// Runs a one-instance game whose create event logs "begin", runs 'code', logs "end" and ends
// the game. The scripts get function ids 100000, 100001, ... in order.
GameRunResult RunCreateCode(const std::string& code, const std::vector<ScriptSource>& scripts = {}) {
  GameHarness h;
  DataFileWriter w;
  for (const ScriptSource& s : scripts) {
    const int32_t entry = w.AddCode("gml_Script_" + s.name, s.code, 2);
    EXPECT_GE(entry, 0) << w.error();
    w.AddScript(s.name, entry);
  }
  test::ObjectDef object;
  object.name = "obj_probe";
  const int32_t entry = w.AddCode("gml_Object_obj_probe_0_0", ResolveLabels(Log("begin") + code + Log("end") + GameEnd() + "exit.i\n"));
  EXPECT_GE(entry, 0) << w.error();
  object.events.push_back({kCreate, 0, entry});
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
  return h.Run();
}

std::string Describe(const GameRunResult& r) {
  return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") +
         "\n--- log ---\n" + r.log + "--- stderr ---\n" + r.err.substr(0, 4000);
}

// What the create event logged after "begin" and before "end" (to the end of the log when the
// event stopped early).
std::string Logged(const GameRunResult& r) {
  const size_t begin = r.log.find("begin\n");
  if (begin == std::string::npos) return "<begin missing>";
  const size_t end = r.log.find("\nend\n", begin);
  return end == std::string::npos ? r.log.substr(begin + 6) + "<end missing>"
                                  : r.log.substr(begin + 6, end + 1 - begin - 6);
}

struct Case {
  const char* what;
  std::string code;
  std::string expected;  // the lines the code logs
};

// Runs all cases in one game and compares the whole log, then each case's share of it, so a
// failure names the case.
void RunCases(const std::vector<Case>& cases, const std::vector<ScriptSource>& scripts = {}) {
  std::string code;
  std::string expected;
  for (size_t i = 0; i < cases.size(); ++i) {
    code += Log("case " + std::to_string(i)) + cases[i].code;
    expected += "case " + std::to_string(i) + "\n" + cases[i].expected;
  }
  const GameRunResult r = RunCreateCode(code, scripts);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const std::string logged = Logged(r);
  if (logged == expected) return;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string marker = "case " + std::to_string(i) + "\n";
    const std::string next = "case " + std::to_string(i + 1) + "\n";
    const size_t at = logged.find(marker);
    const size_t stop = logged.find(next);
    const std::string got = at == std::string::npos ? "<missing>"
                            : logged.substr(at + marker.size(), (stop == std::string::npos ? logged.size() : stop) - at - marker.size());
    EXPECT_EQ(got, cases[i].expected) << cases[i].what;
  }
  ADD_FAILURE() << Describe(r);
}

const std::string kA = Str("a");
const std::string kB = Str("b");
const std::string kC = Str("c");

// ---- Creating and reshaping ----

TEST(ArrayBuiltinsE2E, CreatePushPopInsertDeleteResizeAndLengths) {
  const std::vector<Case> cases = {
      {"array_create with a size gives real zeros, with a value that value",
       Show(Call("array_create", {Int(3)})) + Show(Call("array_create", {Int(3), Str("s")})) +
           Show(Call("array_create", {Num("2.9"), Num("1.5")})),
       "[ 0,0,0 ]\n[ \"s\",\"s\",\"s\" ]\n[ 1.50,1.50 ]\n"},
      {"array_create with 0, -1 or nothing is empty",
       Show(Call("array_create", {Int(0)})) + Show(Call("array_create", {Int(-1)})) +
           Show(Call("array_create", {})),
       "[  ]\n[  ]\n[  ]\n"},
      {"array_push appends in order; array_pop takes the last",
       Set("a", Arr({})) + Do(Call("array_push", {Var("a"), Int(1), Int(2), Int(3)})) +
           Show(Var("a")) + Do(Call("array_push", {Var("a"), kA})) + Show(Var("a")) +
           Show(Call("array_pop", {Var("a")})) + Show(Var("a")) +
           Show(Call("array_length", {Var("a")})),
       "[ 1,2,3 ]\n[ 1,2,3,\"a\" ]\na\n[ 1,2,3 ]\n3\n"},
      {"array_pop of an empty array is undefined",
       Show(Call("array_pop", {Arr({})})), "undefined\n"},
      {"array_push writes the array every holder sees",
       Set("a", Arr({Int(1)})) + Set("b", Var("a")) + Do(Call("array_push", {Var("b"), Int(9)})) +
           Show(Var("a")),
       "[ 1,9 ]\n"},
      {"array_insert moves the rest up, or fills a gap with zeros",
       Set("a", Arr({kA, kB})) + Do(Call("array_insert", {Var("a"), Int(1), Str("x"), Str("y")})) +
           Show(Var("a")) + Set("a", Arr({kA, kB})) +
           Do(Call("array_insert", {Var("a"), Int(4), Str("x")})) + Show(Var("a")) +
           Set("a", Arr({kA, kB})) + Do(Call("array_insert", {Var("a"), Int(2), Str("x")})) +
           Show(Var("a")) + Set("a", Arr({kA, kB})) +
           Do(Call("array_insert", {Var("a"), Int(0), Str("x")})) + Show(Var("a")) +
           Do(Call("array_insert", {Var("a"), Int(1)})) + Show(Var("a")),
       "[ \"a\",\"x\",\"y\",\"b\" ]\n[ \"a\",\"b\",0,0,\"x\" ]\n[ \"a\",\"b\",\"x\" ]\n"
       "[ \"x\",\"a\",\"b\" ]\n[ \"x\",\"a\",\"b\" ]\n"},
      {"array_delete clamps the count; at the end it deletes nothing",
       Set("a", Arr({kA, kB, kC})) + Do(Call("array_delete", {Var("a"), Int(1), Int(5)})) +
           Show(Var("a")) + Set("a", Arr({kA, kB, kC})) +
           Do(Call("array_delete", {Var("a"), Int(3), Int(1)})) + Show(Var("a")) +
           Do(Call("array_delete", {Var("a"), Int(0), Int(2)})) + Show(Var("a")) +
           Do(Call("array_delete", {Var("a"), Int(0), Int(0)})) + Show(Var("a")),
       "[ \"a\" ]\n[ \"a\",\"b\",\"c\" ]\n[ \"c\" ]\n[ \"c\" ]\n"},
      {"array_resize drops items or adds zeros",
       Set("a", Arr({Int(1), kA, Int(3)})) + Do(Call("array_resize", {Var("a"), Int(1)})) +
           Show(Var("a")) + Do(Call("array_resize", {Var("a"), Int(4)})) + Show(Var("a")) +
           Do(Call("array_resize", {Var("a"), Int(0)})) + Show(Var("a")) +
           Do(Call("array_resize", {Var("a"), Int(2)})) + Show(Var("a")),
       "[ 1 ]\n[ 1,0,0,0 ]\n[  ]\n[ 0,0 ]\n"},
      {"array_length is undefined for anything but an array",
       Show(Call("array_length", {Arr({Int(1), Int(2)})})) + Show(Call("array_length", {Int(5)})) +
           Show(Call("array_length_1d", {Arr({Int(1)})})) + Show(Call("array_length_1d", {kA})),
       "2\nundefined\n1\nundefined\n"},
      {"array_length_2d and array_height_2d",
       Set("g", Arr({Arr({Int(1), Int(2)}), Arr({Int(3)}), Int(4)})) +
           Show(Call("array_length_2d", {Var("g"), Int(0)})) +
           Show(Call("array_length_2d", {Var("g"), Int(1)})) +
           Show(Call("array_length_2d", {Var("g"), Int(2)})) +
           Show(Call("array_length_2d", {Var("g"), Int(3)})) +
           Show(Call("array_length_2d", {Var("g"), Int(-1)})) +
           Show(Call("array_length_2d", {Arr({Int(1)}), Int(0)})) +
           Show(Call("array_length_2d", {Int(7), Int(0)})) +
           Show(Call("array_height_2d", {Var("g")})) + Show(Call("array_height_2d", {Int(7)})) +
           Show(Call("array_height_2d", {Var("g"), Int(0)})),
       "2\n1\n0\n0\n0\n0\n0\n3\n0\n0\n"},
  };
  RunCases(cases);
}

// ---- Element reads and writes by call ----

TEST(ArrayBuiltinsE2E, ElementReadsAndWritesOneAndTwoDimensional) {
  const std::vector<Case> cases = {
      {"array_get reads; array_set stores and grows with zeros",
       Set("a", Arr({Int(10), Int(20), Int(30)})) + Show(Call("array_get", {Var("a"), Int(1)})) +
           Show(Call("array_get", {Var("a"), Num("2.7")})) +
           Do(Call("array_set", {Var("a"), Int(4), Int(7)})) + Show(Var("a")),
       "20\n30\n[ 10,20,30,0,7 ]\n"},
      {"array_set_pre gives the new value, array_set_post the old one",
       Set("a", Arr({Int(1), Int(2)})) + Show(Call("array_set_pre", {Var("a"), Int(0), Int(5)})) +
           Show(Call("array_set_post", {Var("a"), Int(0), Int(6)})) + Show(Var("a")),
       "5\n5\n[ 6,2 ]\n"},
      {"array_get with writable gives a reference that the element built-ins follow",
       Set("g", Arr({Int(1), Int(2)})) + Set("r", Call("array_get", {Var("g"), Int(1), Bool(true)})) +
           Do(Call("array_set", {Var("r"), Int(0), Str("z")})) + Show(Var("g")) +
           Show(Call("array_get", {Var("r"), Int(0)})),
       "[ 1,[ \"z\" ] ]\nz\n"},
      {"array_get_2D reads the inner element",
       Set("g", Arr({Arr({Int(1), Int(2)}), Arr({Int(3)})})) +
           Show(Call("array_get_2D", {Var("g"), Int(0), Int(1)})) +
           Show(Call("array_get_2D", {Var("g"), Int(1), Int(0)})),
       "2\n3\n"},
      {"array_set_2D grows the inner array, and the outer one with an empty inner array",
       Set("g", Arr({Arr({Int(1), Int(2)}), Arr({Int(3)})})) +
           Do(Call("array_set_2D", {Var("g"), Int(1), Int(2), Int(9)})) + Show(Var("g")) +
           Do(Call("array_set_2D", {Var("g"), Int(3), Int(0), Int(5)})) + Show(Var("g")) +
           Do(Call("array_set_2D", {Var("g"), Int(2), Int(0), kA})) + Show(Var("g")),
       "[ [ 1,2 ],[ 3,0,9 ] ]\n[ [ 1,2 ],[ 3,0,9 ],0,[ 5 ] ]\n"
       "[ [ 1,2 ],[ 3,0,9 ],[ \"a\" ],[ 5 ] ]\n"},
      {"array_set_2D_pre gives the new value, array_set_2D_post the old one",
       Set("g", Arr({Arr({Int(1), Int(2)})})) +
           Show(Call("array_set_2D_pre", {Var("g"), Int(0), Int(0), Int(8)})) +
           Show(Call("array_set_2D_post", {Var("g"), Int(0), Int(0), Int(4)})) + Show(Var("g")),
       "8\n8\n[ [ 4,2 ] ]\n"},
  };
  RunCases(cases);
}

// ---- Copying, comparing and sorting ----

TEST(ArrayBuiltinsE2E, CopyInBothDirectionsEqualsAndSort) {
  const std::vector<Case> cases = {
      {"array_copy within one array to a later place",
       Set("a", Arr({Int(1), Int(2), Int(3)})) +
           Do(Call("array_copy", {Var("a"), Int(1), Var("a"), Int(0), Int(3)})) + Show(Var("a")),
       "[ 1,1,2,3 ]\n"},
      {"array_copy within one array to an earlier place",
       Set("a", Arr({Int(1), Int(2), Int(3)})) +
           Do(Call("array_copy", {Var("a"), Int(0), Var("a"), Int(1), Int(2)})) + Show(Var("a")) +
           Set("a", Arr({Int(1), Int(2), Int(3), Int(4), Int(5)})) +
           Do(Call("array_copy", {Var("a"), Int(0), Var("a"), Int(2), Int(9)})) + Show(Var("a")),
       "[ 2,3,3 ]\n[ 3,4,5,4,5 ]\n"},
      {"array_copy copies only the source items that exist; gaps are zeros",
       Set("s", Arr({Int(1), Int(2), Int(3)})) + Set("d", Arr({Int(9)})) +
           Do(Call("array_copy", {Var("d"), Int(2), Var("s"), Int(1), Int(5)})) + Show(Var("d")) +
           Set("d", Arr({Int(9), Int(8)})) +
           Do(Call("array_copy", {Var("d"), Int(0), Var("s"), Int(-1), Int(2)})) + Show(Var("d")) +
           Set("d", Arr({Int(7), Int(7)})) +
           Do(Call("array_copy", {Var("d"), Int(-1), Var("s"), Int(0), Int(3)})) + Show(Var("d")),
       "[ 9,0,2,3 ]\n[ 9,1 ]\n[ 2,3 ]\n"},
      {"array_copy with a length below 1 copies nothing; a huge length only what exists",
       Set("s", Arr({Int(1), Int(2), Int(3)})) + Set("d", Arr({kA})) +
           Do(Call("array_copy", {Var("d"), Int(0), Var("s"), Int(0), Int(0)})) +
           Do(Call("array_copy", {Var("d"), Int(0), Var("s"), Int(0), Int(-3)})) + Show(Var("d")) +
           Do(Call("array_copy", {Var("d"), Int(0), Var("s"), Int(0), Int(2000000000)})) +
           Show(Var("d")),
       "[ \"a\" ]\n[ 1,2,3 ]\n"},
      {"array_equals compares nested arrays by content, numbers within the epsilon",
       Show(Call("array_equals", {Arr({Int(1), Arr({Int(2), Int(3)})}),
                                  Arr({Int(1), Arr({Int(2), Int(3)})})})) +
           Show(Call("array_equals", {Arr({Int(1)}), Arr({Num("1.000001")})})) +
           Show(Call("array_equals", {Arr({Int(1)}), Arr({Num("1.001")})})) +
           Show(Call("array_equals", {Arr({Int(1)}), Arr({Int(1), Int(2)})})) +
           Show(Call("array_equals", {Arr({Int(1), Arr({Int(2), Int(3)})}),
                                      Arr({Int(1), Arr({Int(2), Int(4)})})})) +
           Show(Call("array_equals", {Arr({kA, Num("2")}), Arr({kA, Int(2)})})) +
           Show(Call("array_equals", {Arr({kA}), Arr({kB})})) +
           Show(Call("array_equals", {Arr({}), Arr({})})),
       "1\n1\n0\n0\n0\n1\n0\n1\n"},
      {"array_equals ends on arrays that contain themselves",
       Set("a", Arr({Int(1)})) + Do(Call("array_set", {Var("a"), Int(1), Var("a")})) +
           Set("b", Arr({Int(1)})) + Do(Call("array_set", {Var("b"), Int(1), Var("b")})) +
           Show(Call("array_equals", {Var("a"), Var("b")})) +
           Show(Call("array_equals", {Var("a"), Var("a")})),
       "1\n1\n"},
      {"array_sort ascending and descending",
       Set("a", Arr({Int(3), Num("1.5"), Int(2), Int(-4)})) +
           Do(Call("array_sort", {Var("a"), Bool(true)})) + Show(Var("a")) +
           Do(Call("array_sort", {Var("a"), Bool(false)})) + Show(Var("a")) +
           Set("a", Arr({kB, kC, kA, Str("B")})) + Do(Call("array_sort", {Var("a"), Bool(true)})) +
           Show(Var("a")) + Set("e", Arr({})) + Do(Call("array_sort", {Var("e"), Bool(true)})) +
           Show(Var("e")),
       "[ -4,1.50,2,3 ]\n[ 3,2,1.50,-4 ]\n[ \"B\",\"a\",\"b\",\"c\" ]\n[  ]\n"},
      {"array_sort with a function id and with a method",
       Set("a", Arr({Int(5), Int(1), Int(4), Int(2), Int(3)})) +
           Do(Call("array_sort", {Var("a"), Int(kScriptIdBase)})) + Show(Var("a")) +
           Do(Call("array_sort",
                   {Var("a"), Call("method", {"call.i @@This@@ 0\n", Int(kScriptIdBase + 1)})})) +
           Show(Var("a")),
       "[ 1,2,3,4,5 ]\n[ 5,4,3,2,1 ]\n"},
  };
  const std::vector<ScriptSource> scripts = {
      {"cmp_up", "push.v argument.argument0\npush.v argument.argument1\nsub.v.v\nret.v\n"},
      {"cmp_down", "push.v argument.argument1\npush.v argument.argument0\nsub.v.v\nret.v\n"},
  };
  RunCases(cases, scripts);
}

// ---- Errors: every failure reaches the script's try block with its exact text ----

TEST(ArrayBuiltinsE2E, ErrorsCarryTheirTextsAndLeaveArraysAlone) {
  int n = 0;
  auto caught = [&n](const std::string& body) { return Caught(++n, body); };
  const std::vector<Case> cases = {
      {"array_get",
       caught(Do(Call("array_get", {Num("5"), Int(0)}))) +
           caught(Do(Call("array_get", {kA, Int(0)}))) +
           caught(Do(Call("array_get", {Arr({Int(1)}), Int(3)}))) +
           caught(Do(Call("array_get", {Arr({Int(1)}), Int(-1)}))),
       "array_get :: argument 0 is not an array 0(00000000)\n"
       "array_get :: argument 0 is not an array 1(00000001)\n"
       "array_get :: Index [3] out of range [1]\narray_get :: Index [-1] out of range [1]\n"},
      {"array_set and array_set_pre",
       caught(Do(Call("array_set", {Arr({Int(1)}), Int(0)}))) +
           caught(Do(Call("array_set", {Int(5), Int(0), Int(1)}))) +
           caught(Do(Call("array_set", {Arr({Int(1)}), Int(-2), Int(1)}))) +
           caught(Do(Call("array_set_pre", {Arr({Int(1)}), Int(0)}))) +
           caught(Do(Call("array_set_pre", {Int(5), Int(0), Int(1)}))) +
           caught(Do(Call("array_set_pre", {Arr({Int(1)}), Int(-1), Int(1)}))),
       "array_set :: takes 3 arguments\narray_set :: argument 0 is not an array\n"
       "array_set :: variable Index [-2] out of range [1]\n"
       "array_set_pre :: takes 3 arguments\narray_set_pre :: argument 0 is not an array\n"
       "array_set_pre :: variable Index [-1] out of range [1]\n"},
      {"array_set_post never grows the array; array_set at the same index does",
       Set("a", Arr({Int(1)})) + caught(Do(Call("array_set_post", {Var("a"), Int(1), Int(5)}))) +
           Show(Var("a")) + caught(Do(Call("array_set_post", {Int(5), Int(0), Int(1)}))) +
           caught(Do(Call("array_set", {Var("a"), Int(1), Int(5)}))) + Show(Var("a")),
       "array_set_post :: variable Index [1] out of range [1]\n[ 1 ]\n"
       "trying to index a variable which is not an array\nno error\n[ 1,5 ]\n"},
      {"array_get_2D",
       caught(Do(Call("array_get_2D", {Arr({Int(1)}), Int(0)}))) +
           caught(Do(Call("array_get_2D", {Int(5), Int(0), Int(0)}))) +
           caught(Do(Call("array_get_2D", {Arr({Int(1)}), Int(0), Int(0)}))) +
           caught(Do(Call("array_get_2D", {Arr({Arr({Int(1)})}), Int(1), Int(0)}))) +
           caught(Do(Call("array_get_2D", {Arr({Arr({Int(1)})}), Int(0), Int(2)}))),
       "array_get_2D :: takes 3 arguments\narray_get_2D :: argument 0 is not an array\n"
       "array_get_2D :: first referenced entry is not an array\n"
       "array_get_2d :: variable Index [1] out of range [1]\n"
       "array_get_2d :: variable Index [2] out of range [1]\n"},
      {"array_set_2D",
       caught(Do(Call("array_set_2D", {Arr({Int(1)}), Int(0), Int(0)}))) +
           caught(Do(Call("array_set_2D", {Int(5), Int(0), Int(0), Int(1)}))) +
           caught(Do(Call("array_set_2D", {Arr({Arr({Int(1)})}), Int(-1), Int(0), Int(1)}))) +
           caught(Do(Call("array_set_2D", {Arr({Arr({Int(1)})}), Int(0), Int(-1), Int(1)}))),
       "array_set_2d :: takes 4 arguments\narray_set_2d :: argument 0 is not an array\n"
       "array_set_2d :: variable Index [-1] out of range [1]\n"
       "array_set_2d :: variable Index [-1] out of range [1]\n"},
      {"array_set_2D_pre and array_set_2D_post; _post stores past the end and still reports",
       caught(Do(Call("array_set_2D_pre", {Arr({Int(1)}), Int(0), Int(0)}))) +
           caught(Do(Call("array_set_2D_pre", {Int(5), Int(0), Int(0), Int(1)}))) +
           caught(Do(Call("array_set_2D_pre", {Arr({Arr({})}), Int(0), Int(-3), Int(1)}))) +
           caught(Do(Call("array_set_2D_post", {Arr({Int(1)}), Int(0), Int(0)}))) +
           caught(Do(Call("array_set_2D_post", {Int(5), Int(0), Int(0), Int(1)}))) +
           Set("g", Arr({Arr({Int(1)})})) +
           caught(Do(Call("array_set_2D_post", {Var("g"), Int(0), Int(2), Int(7)}))) +
           Show(Var("g")),
       "array_set_2d_pre :: takes 4 arguments\narray_set_2d_pre :: argument 0 is not an array\n"
       "array_set_2d_pre :: variable Index [-3] out of range [0]\n"
       "array_set_2d_post :: takes 4 arguments\narray_set_2d_post :: argument 0 is not an array\n"
       "array_set_2d_post :: variable Index [2] out of range [1]\n[ [ 1,0,7 ] ]\n"},
      {"array_equals and array_copy",
       caught(Do(Call("array_equals", {Arr({})}))) +
           caught(Do(Call("array_equals", {Arr({}), Int(5)}))) +
           caught(Do(Call("array_equals", {Int(5), Arr({})}))) +
           caught(Do(Call("array_copy", {Arr({}), Int(0), Arr({}), Int(0)}))) +
           caught(Do(Call("array_copy", {Arr({}), Int(0), Int(5), Int(0), Int(1)}))) +
           caught(Do(Call("array_copy", {Int(5), Int(0), Arr({}), Int(0), Int(1)}))),
       "array_equals :: takes 2 arguments\narray_equals :: argument 1 is not an array\n"
       "array_equals :: argument 0 is not an array\narray_copy :: takes 5 arguments\n"
       "array_copy :: argument 2 is not an array\narray_copy :: argument 0 is not an array\n"},
      {"array_resize, array_push, array_pop, array_sort",
       Set("a", Arr({Int(1)})) + caught(Do(Call("array_resize", {Int(5), Int(1)}))) +
           caught(Do(Call("array_resize", {Var("a"), Int(-1)}))) + Show(Var("a")) +
           caught(Do(Call("array_push", {Int(5), Int(1)}))) +
           caught(Do(Call("array_pop", {Int(5)}))) +
           caught(Do(Call("array_sort", {Int(5), Bool(true)}))),
       "array_resize :: argument 0 is not an array\narray_resize :: size cannot be negative\n"
       "[ 1 ]\narray_push :: argument 0 is not an array\narray_pop :: argument 0 is not an array\n"
       "array_sort :: argument 0 is not an array\n"},
      {"array_insert and array_delete, checked in order",
       Set("a", Arr({kA, kB, kC})) +
           caught(Do(Call("array_insert", {Int(5), Int(-1), Int(0)}))) +
           caught(Do(Call("array_insert", {Int(5), Int(0), Int(1)}))) +
           caught(Do(Call("array_delete", {Int(5), Int(-1), Int(-1)}))) +
           caught(Do(Call("array_delete", {Int(5), Int(0), Int(-1)}))) +
           caught(Do(Call("array_delete", {Int(5), Int(0), Int(1)}))) +
           caught(Do(Call("array_delete", {Var("a"), Int(4), Int(1)}))) + Show(Var("a")),
       "array_insert :: base index cannot be negative\narray_insert :: argument 0 is not an array\n"
       "array_delete :: base index cannot be negative\n"
       "array_delete :: count delete cannot be negative\n"
       "array_delete :: argument 0 is not an array\n"
       "array_delete :: index is not within the array bounds\n[ \"a\",\"b\",\"c\" ]\n"},
      {"huge sizes and indices are refused before anything is allocated or changed",
       Set("a", Arr({Int(1)})) +
           caught(Do(Call("array_set", {Var("a"), Num("2000000000"), Int(1)}))) +
           caught(Do(Call("array_set", {Var("a"), Int(2147483647), Int(1)}))) +
           caught(Do(Call("array_create", {Num("2000000000")}))) +
           caught(Do(Call("array_resize", {Var("a"), Num("2000000000")}))) +
           caught(Do(Call("array_insert", {Var("a"), Int(2147483647), Int(1)}))) +
           caught(Do(Call("array_copy", {Var("a"), Int(2147483647), Arr({Int(1), Int(2)}), Int(0),
                                         Int(2)}))) +
           caught(Do(Call("array_set_2D", {Var("a"), Int(0), Int(100000000), Int(1)}))) +
           Show(Var("a")),
       "Array: index 2000000000 is beyond the largest array size (67108864)\n"
       "Array: index 2147483647 is beyond the largest array size (67108864)\n"
       "Array: length 2000000000 is beyond the largest array size (67108864)\n"
       "Array: length 2000000000 is beyond the largest array size (67108864)\n"
       "Array: index 2147483647 is beyond the largest array size (67108864)\n"
       "Array: index 2147483648 is beyond the largest array size (67108864)\n"
       "Array: index 100000000 is beyond the largest array size (67108864)\n[ 1 ]\n"},
  };
  RunCases(cases);
}

// ---- Sorting with comparators that throw or change the array ----

TEST(ArrayBuiltinsE2E, SortComparatorThatThrowsReachesTheTryAndLeavesTheArray) {
  const std::string throwing = Int(kScriptIdBase);
  const std::string failing = Int(kScriptIdBase + 1);
  const std::string shrinking = Int(kScriptIdBase + 2);
  const std::string growing = Int(kScriptIdBase + 3);
  const std::string inconsistent = Int(kScriptIdBase + 4);
  const std::vector<Case> cases = {
      {"a thrown value reaches the catch; the array keeps its order and stays usable",
       Set("a", Arr({Int(3), Int(1), Int(2), Int(4)})) +
           Caught(1, Do(Call("array_sort", {Var("a"), throwing})), false) + Show(Var("a")) +
           Do(Call("array_sort", {Var("a"), Bool(false)})) + Show(Var("a")),
       "cmp boom\n[ 3,1,2,4 ]\n[ 4,3,2,1 ]\n"},
      {"a run-time error inside a method comparator reaches the catch as an error struct",
       Set("a", Arr({Int(2), Int(1)})) +
           Caught(2, Do(Call("array_sort",
                             {Var("a"), Call("method", {"call.i @@This@@ 0\n", failing})}))) +
           Show(Var("a")),
       "array_get :: argument 0 is not an array 0(00000000)\n[ 2,1 ]\n"},
      {"a comparator that empties the array leaves it as the comparator made it",
       Set("a", Arr({Int(3), Int(1), Int(2)})) +
           Do(Call("array_sort", {Var("a"), shrinking})) + Show(Var("a")) +
           Do(Call("array_push", {Var("a"), Int(4)})) + Show(Var("a")),
       "[  ]\n[ 4 ]\n"},
      {"a comparator that grows the array (moving its items) leaves the items unsorted",
       Set("a", Arr({Int(3), Int(1), Int(2), kA, kB})) +
           Do(Call("array_sort", {Var("a"), growing})) +
           Show(Call("array_get", {Var("a"), Int(0)})) + Show(Call("array_get", {Var("a"), Int(3)})) +
           Show(Call("array_get", {Var("a"), Int(4)})),
       "3\na\nb\n"},
      {"a comparator that always answers 'after' gives some order of the same items",
       Set("a", Arr({Int(3), Int(5), Int(1), Int(4), Int(2)})) +
           Do(Call("array_sort", {Var("a"), inconsistent})) +
           Do(Call("array_sort", {Var("a"), Bool(true)})) + Show(Var("a")),
       "[ 1,2,3,4,5 ]\n"},
  };
  const std::vector<ScriptSource> scripts = {
      {"cmp_throw", Str("cmp boom") + "call.i @@throw@@ 1\npopz.v\n" + Int(0) + "ret.v\n"},
      {"cmp_fail", Call("array_get", {Num("0"), Int(0)}) + "ret.v\n"},
      {"cmp_shrink", Do(Call("array_resize", {Var("a"), Int(0)})) + Int(0) + "ret.v\n"},
      {"cmp_grow", Do(Call("array_push", {Var("a"), Int(0), Int(0), Int(0), Int(0)})) + Int(-1) +
                       "ret.v\n"},
      {"cmp_after", Int(1) + "ret.v\n"},
  };
  RunCases(cases, scripts);
}

}  // namespace
