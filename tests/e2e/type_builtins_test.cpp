// The type, method and weak-reference built-ins end to end: one game per group of behaviour,
// whose create event logs one line per case (each case headed by a "# what" line), judged by the
// whole output log of the real runner. Errors are caught in the game and their messages logged.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "game/runner_startup.h"
#include "support/assembler.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "value/variable_names.h"
#include "vm/builtins.h"

namespace {

using test::DataFileWriter;
using test::GameHarness;
using test::GameRunResult;

constexpr int32_t kCreate = 0;
constexpr int32_t kScriptBase = 100000;
constexpr int32_t kInstanceId = 100001;

// ---- Assembly pieces: each expression leaves one value on the stack ----

std::string Real(const std::string& v) { return "push.d " + v + "\nconv.d.v\n"; }
std::string I32(int64_t v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }
std::string I64(int64_t v) { return "push.l " + std::to_string(v) + "\nconv.l.v\n"; }
std::string Bool(bool b) { return std::string("push.b ") + (b ? "1" : "0") + "\nconv.b.v\n"; }
std::string Str(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
std::string Builtin(const std::string& name) { return "pushbuiltin.v builtin." + name + "\n"; }
std::string Var(const std::string& name) { return "push.v self." + name + "\n"; }
std::string Undef() { return Builtin("undefined"); }

// A call of 'function' with the argument expressions in order (pushed last first).
std::string Call(const std::string& function, const std::vector<std::string>& args = {}) {
  std::string code;
  for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
  return code + "call.i " + function + " " + std::to_string(args.size()) + "\n";
}
std::string Array(const std::vector<std::string>& items) { return Call("@@NewKXLArray@@", items); }
std::string New(int32_t scriptId) { return Call("@@NewKXLObject@@", {I32(scriptId)}); }

// Statements.
std::string Store(const std::string& name, const std::string& expr) {
  return expr + "pop.v.v self." + name + "\n";
}
std::string Show(const std::string& expr) { return expr + "call.i show_debug_message 1\npopz.v\n"; }
std::string Log(const std::string& text) { return Show(Str(text)); }
// Logs typeof of the value and the value itself on one line ("bool 1", "undefined undefined").
std::string ShowTyped(const std::string& expr) {
  return Store("shown", expr) + Show(Call("typeof", {Var("shown")})) + Show(Var("shown"));
}
std::string GameEnd() { return Call("game_end", {I32(0)}) + "popz.v\n"; }

// Runs the statement 'code' inside a try: logs the caught error's message, else "no error".
std::string Caught(const std::string& code) {
  static int next = 0;
  const std::string label = "caught" + std::to_string(next++);
  // The catch position is a byte offset of the code entry: '%label' is filled in by Resolve.
  return "push.i -1\nconv.i.v\npush.i %" + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" +
         code + "call.i @@try_unhook@@ 0\npopz.v\n" + Log("no error") + "b " + label + "_end\n" +
         label + ":\ncall.i @@try_unhook@@ 0\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\n" +
         "pop.v.v self.err\n" + Show(Var("err") + "push.v stacktop.message\n") + label + "_end:\n";
}

// Replaces every "%label" in 'text' by offset(label).
template <typename Offset>
std::string Substitute(const std::string& text, Offset offset) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
      ++j;
    out += std::to_string(offset(text.substr(i + 1, j - i - 1)));
    i = j - 1;
  }
  return out;
}

// Replaces every "%label" by the label's byte offset: a first pass with zeros (the operands
// keep their size) gives the offsets.
std::string Resolve(const std::string& text) {
  test::AsmOptions any;
  any.variableId = [](int32_t, const std::string&) { return 0; };
  any.functionId = [](const std::string&) { return 0; };
  const test::AsmProgram first =
      test::Assemble(Substitute(text, [](const std::string&) { return 0u; }), any);
  EXPECT_TRUE(first.ok()) << first.error;
  return Substitute(text, [&](const std::string& label) {
    const auto it = first.labels.find(label);
    EXPECT_NE(it, first.labels.end()) << label;
    return it != first.labels.end() ? it->second : 0u;
  });
}

// The function id the runner gives built-in 'name' (its registration, repeated here).
int32_t BuiltinId(const char* name) {
  RegisterAllBuiltins();
  int32_t id = -1;
  CodeFindFunctionId(name, &id);
  CodeClearBuiltins();
  VariableTablesFree();
  return id;
}

// Scripts of every game: two constructors and a plain function.
struct Scripts {
  int32_t point = 0;   // constructor "kxl_Script_Point"
  int32_t anon = 0;    // constructor "kxl_Script____struct___1" (an anonymous struct literal)
  int32_t helper = 0;  // "kxl_Script_helper", returns 7
};

struct Case {
  const char* what;
  std::string code;
  std::string expected;  // the lines the case logs
};

// The setup every game runs first: a Point, an anonymous struct, a method, weak references.
std::string Setup(const Scripts& s) {
  return Store("pt", New(s.point)) + Store("anon", New(s.anon)) +
         Store("m", Call("method", {Undef(), I32(s.helper)})) + Store("me", Call("@@This@@")) +
         Store("w", Call("weak_ref_create", {Var("pt")})) +
         Store("w2", Call("weak_ref_create", {Var("anon")}));
}

// Runs a one-instance game whose create event runs the setup and every case, then ends.
GameRunResult RunCases(const std::vector<Case>& cases, std::string* expected) {
  GameHarness h;
  DataFileWriter w;
  Scripts s;
  s.point = kScriptBase +
            w.AddScript("kxl_Script_Point", w.AddCode("kxl_Script_Point", "exit.i\n"), true);
  s.anon = kScriptBase + w.AddScript("kxl_Script____struct___1",
                                     w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  s.helper = kScriptBase +
             w.AddScript("kxl_Script_helper", w.AddCode("kxl_Script_helper", I32(7) + "ret.v\n"));
  std::string code = Setup(s) + Log("begin");
  expected->clear();
  for (const Case& c : cases) {
    code += Log(std::string("# ") + c.what) + c.code;
    *expected += std::string("# ") + c.what + "\n" + c.expected;
  }
  code += Log("end") + GameEnd() + "exit.i\n";
  test::ObjectDef object;
  object.name = "obj_probe";
  const int32_t entry = w.AddCode("gml_Object_obj_probe_0_0", Resolve(code));
  EXPECT_GE(entry, 0) << w.error();
  object.events.push_back({kCreate, 0, entry});
  const int32_t objectIndex = w.AddObject(object);
  test::RoomDef room;
  room.name = "rm_main";
  room.instances.push_back({.x = 0, .y = 0, .object = objectIndex, .id = kInstanceId});
  test::RoomLayerDef layer;
  layer.name = "Instances";
  layer.instanceIds = {kInstanceId};
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run();
}

std::string Describe(const GameRunResult& r) {
  return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") +
         "\n--- log ---\n" + r.log + "--- stderr ---\n" + r.err.substr(0, 4000);
}

// What the create event logged between its markers.
std::string Logged(const GameRunResult& r) {
  const size_t begin = r.log.find("begin\n");
  const size_t end = r.log.find("\nend\n", begin);
  if (begin == std::string::npos || end == std::string::npos) return "<markers missing>";
  return r.log.substr(begin + 6, end + 1 - begin - 6);
}

void ExpectCases(const std::vector<Case>& cases) {
  std::string expected;
  const GameRunResult r = RunCases(cases, &expected);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// A 16-item array of the given item expression, with item 'odd' replaced by 'other'.
std::string Matrix(int32_t count, const std::string& item, int32_t odd = -1,
                   const std::string& other = "") {
  std::vector<std::string> items;
  for (int32_t i = 0; i < count; ++i) items.push_back(i == odd ? other : item);
  return Array(items);
}

TEST(TypeBuiltinsE2E, TypeTestsFollowTheKindOfTheValue) {
  ExpectCases({
      // Scripts make no int32 values (conversions to a variable give reals): the int32 kind is
      // tested in process.
      {"is_real: real only",
       Show(Call("is_real", {Real("1.5")})) + Show(Call("is_real", {I64(5)})) +
           Show(Call("is_real", {Bool(true)})),
       "1\n0\n0\n"},
      {"is_numeric: real, int64, bool; not string, undefined or struct",
       Show(Call("is_numeric", {Real("2")})) + Show(Call("is_numeric", {I64(5)})) +
           Show(Call("is_numeric", {Bool(false)})) + Show(Call("is_numeric", {Str("5")})) +
           Show(Call("is_numeric", {Undef()})) + Show(Call("is_numeric", {Var("pt")})),
       "1\n1\n1\n0\n0\n0\n"},
      {"is_int32, is_int64, is_bool",
       Show(Call("is_int32", {Real("5")})) + Show(Call("is_int32", {I64(5)})) +
           Show(Call("is_int64", {I64(5)})) + Show(Call("is_int64", {Real("5")})) +
           Show(Call("is_bool", {Bool(true)})) + Show(Call("is_bool", {Real("1")})),
       "0\n0\n1\n0\n1\n0\n"},
      {"is_string, is_array, is_undefined, is_ptr",
       Show(Call("is_string", {Str("a")})) + Show(Call("is_string", {Real("1")})) +
           Show(Call("is_array", {Array({I32(1)})})) + Show(Call("is_array", {Str("a")})) +
           Show(Call("is_undefined", {Undef()})) + Show(Call("is_undefined", {Real("0")})) +
           Show(Call("is_ptr", {Builtin("pointer_null")})) + Show(Call("is_ptr", {Real("0")})),
       "1\n0\n1\n0\n1\n0\n1\n0\n"},
      {"is_vec3 and is_vec4 of scalars",
       Show(Call("is_vec3", {Real("1")})) + Show(Call("is_vec4", {Array({I32(1)})})), "0\n0\n"},
      {"is_struct: structs, methods and weak references; not instances or numbers",
       Show(Call("is_struct", {Var("pt")})) + Show(Call("is_struct", {Var("anon")})) +
           Show(Call("is_struct", {Var("m")})) + Show(Call("is_struct", {Var("w")})) +
           Show(Call("is_struct", {Var("me")})) + Show(Call("is_struct", {Real("1")})),
       "1\n1\n1\n1\n0\n0\n"},
      {"is_method: methods only",
       Show(Call("is_method", {Var("m")})) + Show(Call("is_method", {Var("pt")})) +
           Show(Call("is_method", {I32(kScriptBase)})),
       "1\n0\n0\n"},
      {"is_matrix: 16 numbers of kinds real, int32, int64; vec44 is not made here",
       Show(Call("is_matrix", {Matrix(16, Real("0.5"))})) +
           Show(Call("is_matrix", {Matrix(16, Real("0.5"), 3, I64(-2))})) +
           Show(Call("is_matrix", {Matrix(16, Real("0.5"), 15, I64(2))})) +
           Show(Call("is_matrix", {Matrix(16, Real("0.5"), 7, Bool(true))})) +
           Show(Call("is_matrix", {Matrix(16, Real("0.5"), 0, Str("1"))})) +
           Show(Call("is_matrix", {Matrix(15, Real("0.5"))})) +
           Show(Call("is_matrix", {Matrix(17, Real("0.5"))})) +
           Show(Call("is_matrix", {Real("1")})),
       "1\n1\n1\n0\n0\n0\n0\n0\n"},
      {"is_nan and is_infinity read silently: an unconvertible value is neither",
       Show(Call("is_nan", {Builtin("NaN")})) + Show(Call("is_nan", {Real("1")})) +
           Caught(Show(Call("is_nan", {Str("not a number")}))) +
           Caught(Show(Call("is_nan", {Undef()}))) +
           Show(Call("is_infinity", {Builtin("infinity")})) +
           Show(Call("is_infinity", {Builtin("infinity") + "neg.v\n"})) +
           Show(Call("is_infinity", {Builtin("NaN")})) +
           Caught(Show(Call("is_infinity", {Str("x")}))),
       "1\n0\n0\nno error\n0\nno error\n1\n1\n0\n0\nno error\n"},
      {"qbAsm has no result", ShowTyped(Call("qbAsm", {Str("nop")})), "undefined\nundefined\n"},
  });
}

TEST(TypeBuiltinsE2E, TypeofAndInstanceofNameTheValue) {
  ExpectCases({
      {"typeof of each kind a script makes",
       Show(Call("typeof", {Real("1")})) + Show(Call("typeof", {Str("a")})) +
           Show(Call("typeof", {Array({})})) + Show(Call("typeof", {Builtin("pointer_null")})) +
           Show(Call("typeof", {Undef()})) + Show(Call("typeof", {Var("m")})) +
           Show(Call("typeof", {Var("pt")})) + Show(Call("typeof", {I64(1)})) +
           Show(Call("typeof", {Call("@@Null@@")})) + Show(Call("typeof", {Bool(true)})) +
           Show(Call("typeof", {Var("me")})) + Show(Call("typeof", {Var("w")})),
       "number\nstring\narray\nptr\nundefined\nmethod\nstruct\nint64\nnull\nbool\nstruct\n"
       "struct\n"},
      {"instanceof by object kind and class name",
       Show(Call("instanceof", {Var("anon")})) + Show(Call("instanceof", {Var("pt")})) +
           Show(Call("instanceof", {Var("me")})) + Show(Call("instanceof", {Var("m")})) +
           Show(Call("instanceof", {Var("w")})),
       "struct\nPoint\ninstance\nfunction\nweakref\n"},
      {"instanceof of a value that is no object is undefined",
       ShowTyped(Call("instanceof", {Real("5")})) + ShowTyped(Call("instanceof", {Str("Point")})) +
           ShowTyped(Call("instanceof", {Array({})})),
       "undefined\nundefined\nundefined\nundefined\nundefined\nundefined\n"},
      {"instanceof takes exactly one argument",
       Caught(Show(Call("instanceof", {Var("pt"), Var("pt")}))) + Caught(Show(Call("instanceof"))),
       "too many arguments to instanceof\ntoo many arguments to instanceof\n"},
  });
}

TEST(TypeBuiltinsE2E, MethodBindsAndIsTakenApart) {
  const int32_t isReal = BuiltinId("is_real");
  const int32_t arrayLength = BuiltinId("array_length");
  const int32_t arrayLength1d = BuiltinId("array_length_1d");
  ASSERT_GE(isReal, 0);
  ASSERT_EQ(arrayLength1d, arrayLength + 1);
  const int32_t helper = kScriptBase + 2;
  ExpectCases({
      {"a built-in index gives a function object that maps back to the index",
       Store("f", Call("method", {Undef(), I32(isReal)})) + Show(Call("typeof", {Var("f")})) +
           Show(Call("instanceof", {Var("f")})) + Show(Call("method_get_index", {Var("f")})) +
           ShowTyped(Call("method_get_self", {Var("f")})) +
           Show(Call("method_get_index", {Call("method", {Var("pt"), I32(isReal)})})) +
           ShowTyped(Call("method_get_self", {Call("method", {Var("pt"), I32(isReal)})})),
       "method\nfunction\n" + std::to_string(isReal) + "\nundefined\nundefined\n" +
           std::to_string(isReal) + "\nundefined\nundefined\n"},
      {"a built-in index is read from the low 24 bits; a shared handler maps to its last name",
       Show(Call("method_get_index", {Call("method", {Undef(), I32(0x1000000 + isReal)})})) +
           Show(Call("method_get_index", {Call("method", {Undef(), I32(arrayLength)})})),
       std::to_string(isReal) + "\n" + std::to_string(arrayLength1d) + "\n"},
      {"a script id gives a method that calls the script and maps back to the id",
       Show(Call("typeof", {Var("m")})) + Show(Call("method_get_index", {Var("m")})) +
           ShowTyped(Call("method_get_self", {Var("m")})) +
           Show(I32(-1) + Var("m") + "callv.v 0\n") + Show(Var("m")),
       "method\n" + std::to_string(helper) + "\nundefined\nundefined\n7\nfunction helper\n"},
      {"bound to an instance id, to self (-1) and to a struct",
       Show(Call("method_get_self", {Call("method", {I32(kInstanceId), I32(helper)})})) +
           Show(Call("method_get_self", {Call("method", {I32(-1), I32(helper)})})) +
           Show(Call("method_get_self", {Call("method", {Real("-1"), I32(helper)})})) +
           Show(Call("instanceof",
                     {Call("method_get_self", {Call("method", {Var("pt"), I32(helper)})})})) +
           Show(Call("is_struct",
                     {Call("method_get_self", {Call("method", {Var("me"), I32(helper)})})})),
       std::to_string(kInstanceId) + "\n" + std::to_string(kInstanceId) + "\n" +
           std::to_string(kInstanceId) + "\nPoint\n0\n"},
      {"a method rebinds: its script, the new self",
       Store("rebound", Call("method", {Var("anon"), Var("m")})) +
           Show(Call("method_get_index", {Var("rebound")})) +
           Show(Call("instanceof", {Call("method_get_self", {Var("rebound")})})),
       std::to_string(helper) + "\nstruct\n"},
      {"numbers that name nothing give undefined",
       ShowTyped(Call("method", {Undef(), I32(-1)})) +
           ShowTyped(Call("method", {Undef(), I32(kScriptBase + 99)})) +
           ShowTyped(Call("method", {Undef(), I32(0x1000000 + helper)})) +
           ShowTyped(Call("method", {Undef(), Var("pt")})),
       "undefined\nundefined\nundefined\nundefined\nundefined\nundefined\nundefined\nundefined\n"},
      {"an instance id that names nothing is an error",
       Caught(Show(Call("method", {I32(123456), I32(helper)}))) +
           Caught(Show(Call("method", {I32(-4), I32(helper)}))),
       "Unable to find instance for id 123456\nUnable to find instance for id -4\n"},
      {"what is not callable has no index and no self",
       ShowTyped(Call("method_get_index", {Real("5")})) +
           ShowTyped(Call("method_get_self", {Var("pt")})) +
           ShowTyped(Call("method_get_index", {Undef()})),
       "undefined\nundefined\nundefined\nundefined\nundefined\nundefined\n"},
      {"an array or a pointer cannot be asked whether it is callable",
       Caught(Show(Call("method_get_index", {Array({I32(1)})}))) +
           Caught(Show(Call("method_get_self", {Builtin("pointer_null")}))),
       "unhandled type for JS_IsCallable 2\nunhandled type for JS_IsCallable 3\n"},
  });
}

TEST(TypeBuiltinsE2E, WeakReferencesSeeTheirTargets) {
  const std::string ww = Array({Var("w"), Var("w2")});
  const std::string w5 = Array({Var("w"), Real("5")});
  const std::string fw = Array({Real("5"), Var("w")});
  auto anyAlive = [](const std::string& array, std::vector<std::string> more = {}) {
    more.insert(more.begin(), array);
    return ShowTyped(Call("weak_ref_any_alive", more));
  };
  ExpectCases({
      {"a weak reference to a live struct",
       ShowTyped(Call("weak_ref_alive", {Var("w")})) + Show(Call("instanceof", {Var("w")})) +
           Show(Call("instanceof", {Var("w") + "push.v stacktop.ref\n"})),
       "bool\n1\nweakref\nPoint\n"},
      {"weak_ref_alive of anything else is undefined",
       ShowTyped(Call("weak_ref_alive", {Var("pt")})) +
           ShowTyped(Call("weak_ref_alive", {Real("5")})),
       "undefined\nundefined\nundefined\nundefined\n"},
      {"a weak reference to an instance and to a method",
       ShowTyped(Call("weak_ref_alive", {Call("weak_ref_create", {Var("me")})})) +
           ShowTyped(Call("weak_ref_alive", {Call("weak_ref_create", {Var("m")})})),
       "bool\n1\nbool\n1\n"},
      {"weak_ref_any_alive: all weak references, at least one alive",
       anyAlive(ww) + anyAlive(Array({Var("w")})), "bool\n1\nbool\n1\n"},
      {"weak_ref_any_alive: any item not a weak reference makes it undefined",
       anyAlive(w5) + anyAlive(fw), "undefined\nundefined\nundefined\nundefined\n"},
      {"weak_ref_any_alive: offset and length pick the items examined",
       anyAlive(fw, {I32(1)}) + anyAlive(w5, {I32(0), I32(1)}) + anyAlive(w5, {I32(1), I32(1)}) +
           anyAlive(w5, {I32(0), I32(99)}),
       "bool\n1\nbool\n1\nundefined\nundefined\nundefined\nundefined\n"},
      {"weak_ref_any_alive: a negative offset starts at 0 and shortens the length",
       anyAlive(fw, {I32(-1), I32(2)}) + anyAlive(w5, {I32(-1), I32(2)}) + anyAlive(w5, {I32(-1)}) +
           anyAlive(w5, {I32(-5), I32(2)}),
       "undefined\nundefined\nbool\n1\nbool\n1\nundefined\nundefined\n"},
      {"weak_ref_any_alive: nothing to examine gives undefined",
       anyAlive(ww, {I32(2)}) + anyAlive(ww, {I32(0), I32(0)}) + anyAlive(ww, {I32(0), I32(-3)}) +
           anyAlive(Array({})),
       "undefined\nundefined\nundefined\nundefined\nundefined\nundefined\nundefined\nundefined\n"},
      {"weak_ref_any_alive: offsets and lengths at the int32 limits read nothing outside",
       anyAlive(ww, {I32(2147483647)}) + anyAlive(ww, {I32(-2147483648LL)}) +
           anyAlive(ww, {I32(0), I32(2147483647)}) + anyAlive(ww, {I32(1), I32(2147483647)}) +
           anyAlive(ww, {I32(-2147483648LL), I32(2147483647)}) +
           anyAlive(ww, {I32(2147483647), I32(2147483647)}),
       "undefined\nundefined\nundefined\nundefined\nbool\n1\nbool\n1\nundefined\nundefined\n"
       "undefined\nundefined\n"},
      {"argument counts and kinds are checked",
       Caught(Show(Call("weak_ref_create"))) +
           Caught(Show(Call("weak_ref_create", {Var("pt"), Var("pt")}))) +
           Caught(Show(Call("weak_ref_create", {Real("5")}))) +
           Caught(Show(Call("weak_ref_create", {Array({})}))) +
           Caught(Show(Call("weak_ref_alive"))) +
           Caught(Show(Call("weak_ref_alive", {Var("w"), Var("w")}))) +
           Caught(Show(Call("weak_ref_any_alive"))) +
           Caught(Show(Call("weak_ref_any_alive", {ww, I32(0), I32(1), I32(2)}))) +
           Caught(Show(Call("weak_ref_any_alive", {Var("w")}))),
       "incorrect number of arguments to weak_ref_create\n"
       "incorrect number of arguments to weak_ref_create\n"
       "invalid argument passed to weak_ref_create\n"
       "invalid argument passed to weak_ref_create\n"
       "incorrect number of arguments to weak_ref_alive\n"
       "incorrect number of arguments to weak_ref_alive\n"
       "incorrect number of arguments to weak_ref_any_alive\n"
       "incorrect number of arguments to weak_ref_any_alive\n"
       "first argument to weak_ref_any_alive is not an array\n"},
  });
}

}  // namespace
