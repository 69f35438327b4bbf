// Interpreter speed on ordinary code: over thirty workloads, each a script written in our bytecode
// the way a compiler emits the obvious source (several spellings where the instruction set has
// them), loaded from a game data file by the real loader and run by the real interpreter with a
// room instance as self; the same algorithms run in Lua 5.4 in the same process. Every workload's
// result is checked before it is timed. Prints one row per workload (median of several runs) and
// the geometric mean and the worst of the ratios ours / Lua.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "script_game.h"
#include "game/data_file.h"
#include "game/run_flow.h"
#include "game/runner_startup.h"
#include "host/process_state.h"
#include "instance/object_types.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/game_image.h"
#include "support/loaded_game.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/value_services.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/scripts.h"

#ifdef KR_HAVE_LUA
#include <lua5.4/lua.hpp>
#endif

namespace {

// Counts the timed runs of each workload; Run makes one more checking run per side before them.
// With 5 samples, Median takes the third smallest, so a single slow or fast run does not move the
// row.
constexpr int kRepetitions = 5;
// The id of the first script in the data file. It matches a helper's place only because LoadGame
// adds kHelpers before the workload scripts.
constexpr int32_t kScriptBase = 100000;

// ---- Workload sizes ----

constexpr int64_t kLoop = 2'000'000;         // passes of the single loops
// The two sizes give 1,000,000 inner passes, and the sum of i*j over them is 499,500 squared,
// 249,500,250,000. That is far below 2^53, so the double result is exact.
constexpr int64_t kNestedOuter = 1'000;      // nested loops: outer x inner passes
constexpr int64_t kNestedInner = 1'000;
constexpr int64_t kExpr = 1'000'000;         // passes of the expression and branch loops
constexpr int64_t kAcc = 1'000'000;          // accumulator passes
// Both script-call workloads make two calls per pass, so this is 1,000,000 calls of helper
// scripts.
constexpr int64_t kCalls = 500'000;          // passes of the call loops
constexpr int32_t kFib = 27;                 // fib(27) makes 635,621 calls
constexpr int64_t kMethod = 500'000;
constexpr int64_t kBuiltins = 500'000;
constexpr int64_t kAppend = 500'000;         // elements appended
// The index steps by j = (j * 17 + 5) mod 1024, which has full period for this length: it visits
// each of the 1,024 elements once before repeating. Another length may give a shorter cycle and so
// touch fewer elements.
constexpr int32_t kRandomLength = 1'024;     // random access: array length and reads
constexpr int64_t kRandomReads = 1'000'000;
constexpr int32_t kGrid = 100;               // nested arrays: a grid of kGrid x kGrid
// Passes over the kGrid grid: 400 x 100 x 100 makes 4,000,000 element reads against 10,000 stores,
// so the reads dominate the row.
constexpr int32_t kGridSums = 400;
constexpr int32_t kGrid2 = 1'000;            // a[i][j] access: a grid of kGrid2 x kGrid2
// The passes are copied one after another into the script text, and the expected values are
// computed from this same constant, so changing it keeps text and checks in step.
constexpr int32_t kGrid2Passes = 2;          // passes of a shape after the grid is filled
// 100 elements summed in each of 10,000 calls makes 1,000,000 reads, so the row measures the
// element loop more than the calls.
constexpr int32_t kPassedLength = 100;       // arrays passed to a script: length and calls
constexpr int32_t kPassedCalls = 10'000;
// A new string is begun for each chunk, which bounds what an append can have to copy: with numbers
// up to 199,999 a chunk's string stays within 600 characters.
constexpr int32_t kStringChunks = 2'000;     // strings: chunks of 100 appends each
// Each pass drops the struct of the pass before, so a run leaves garbage behind; TimeOurs counts a
// young collection into our time.
constexpr int64_t kStructs = 300'000;
constexpr int64_t kMembers = 1'000'000;

// ---- Our side: scripts in assembler text ----

// Replaces every "{NAME}" in 'text' by its value.
std::string Fill(std::string text, const std::map<std::string, int64_t>& values) {
  // A name that is missing from 'values' is left in the text with its braces, and the assembler
  // then meets it as it stands.
  for (const auto& [name, value] : values) {
    // The closing brace is part of the key, so {GRID} does not match inside {GRID2} or {GRID2M1},
    // and the order of the map does not matter.
    const std::string key = "{" + name + "}";
    // The search goes on from where the number was put in. Digits hold no brace, so a replaced
    // place cannot match again and the loop ends.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
      text.replace(at, key.size(), std::to_string(value));
    }
  }
  return text;
}

// Helper scripts the workloads call: name, declared argument count, body. Their function ids are
// kScriptBase + their place here (the struct constructors come first, as a compiler lists them).
struct HelperDef {
  // The name is what call.i refers to in the bodies. LoadGame also tests its beginning to tell the
  // struct constructors from plain scripts.
  const char* name;
  // The count is handed to AddCode with the code. Workload scripts take no arguments and leave it
  // out.
  uint16_t argc;
  // May hold the placeholders {ADD} and {RLEN}, the two that LoadGame fills for helpers; the
  // larger table in MakeWorkloads is not applied here.
  const char* body;
};

// The anonymous-struct constructors: {total: 0} and {x: a, y: b} and the method holder.
constexpr int32_t kStructTotal = kScriptBase + 1;
// The ids follow the row's place in kHelpers, not the digit in its name: the row ending in ___3 is
// at place 2, hence + 2.
constexpr int32_t kStructXY = kScriptBase + 2;
constexpr int32_t kStructCounter = kScriptBase + 3;
// The constructor at place 3 receives this id through {ADD} and binds the function to the new
// struct with 'method'.
constexpr int32_t kCounterAdd = kScriptBase + 4;
constexpr int32_t kStructMover = kScriptBase + 5;

// The first six rows are reached by id through the constants above, so inserting or moving a row
// among them makes a constant name another script. The rows after them are called by name and can
// be reordered or added to freely.
const HelperDef kHelpers[] = {
    {"kxl_Script____struct___1", 0, "exit.i\n"},
    {"kxl_Script____struct___2", 0, R"(
  push.d 0
  pop.v.d self.total
  exit.i
)"},
    {"kxl_Script____struct___3", 2, R"(
  push.v argument.argument0
  pop.v.v self.x
  push.v argument.argument1
  pop.v.v self.y
  exit.i
)"},
    // Counter(): total = 0; add = function(v) { total += v }
    {"kxl_Script____struct___4", 0, R"(
  pushint.e 0
  pop.v.i self.total
  push.i {ADD}
  conv.i.v
  call.i @@This@@ 0
  call.i method 2
  pop.v.v self.add
  exit.i
)"},
    {"counter_add", 1, R"(
  push.v self.total
  push.v argument.argument0
  add.v.v
  pop.v.v self.total
  exit.i
)"},
    {"kxl_Script____struct___5", 0, R"(
  push.d 0
  pop.v.d self.px
  push.d 0
  pop.v.d self.py
  push.d 1.5
  pop.v.d self.vx
  pushint.e 2
  pop.v.i self.vy
  exit.i
)"},
    // count_down(n): for (i = n; i > 0; i--) s += i
    {"count_down", 1, R"(
  push.d 0
  pop.v.d local.s
  push.v argument.argument0
  pop.v.v local.i
test:
  push.v local.i
  pushint.e 0
  set.i.v gt
  bf done
  push.v local.s
  push.v local.i
  add.v.v
  pop.v.v local.s
  push.v local.i
  pushint.e 1
  sub.i.v
  pop.v.v local.i
  b test
done:
  push.v local.s
  ret.v
)"},
    {"one", 0, "pushint.e 1\nconv.i.v\nret.v\n"},
    {"inc", 1, R"(
  push.v argument.argument0
  pushint.e 1
  add.i.v
  ret.v
)"},
    {"add2", 2, R"(
  push.v argument.argument0
  push.v argument.argument1
  add.v.v
  ret.v
)"},
    {"add4", 4, R"(
  push.v argument.argument0
  push.v argument.argument1
  add.v.v
  push.v argument.argument2
  add.v.v
  push.v argument.argument3
  add.v.v
  ret.v
)"},
    // fib(n): if (n <= 1) return n; return fib(n - 1) + fib(n - 2)
    {"fib", 1, R"(
  push.v argument.argument0
  pushint.e 1
  set.i.v le
  bf recurse
  push.v argument.argument0
  ret.v
recurse:
  push.v argument.argument0
  pushint.e 1
  sub.i.v
  call.i fib 1
  push.v argument.argument0
  pushint.e 2
  sub.i.v
  call.i fib 1
  add.v.v
  ret.v
)"},
    // sum_random(a, n): j = 0; s = 0; repeat n: j = (j * 17 + 5) mod len; s += a[j]
    {"sum_random", 2, R"(
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.j
  pushint.e 0
  pop.v.i local.k
test:
  pushlocal.v local.k
  push.v argument.argument1
  set.v.v lt
  bf done
  pushlocal.v local.j
  pushint.e 17
  mul.i.v
  pushint.e 5
  add.i.v
  push.i {RLEN}
  mod.i.v
  pop.v.v local.j
  pushlocal.v local.s
  pushlocal.v local.j
  conv.v.i
  push.v argument.argument0[]
  add.v.v
  pop.v.v local.s
  pushlocal.v local.k
  pushint.e 1
  add.i.v
  pop.v.v local.k
  b test
done:
  pushlocal.v local.s
  ret.v
)"},
    // sum_array(a): s = 0; for (i = 0; i < array_length(a); i++) s += a[i]
    {"sum_array", 1, R"(
  push.v argument.argument0
  pop.v.v local.a
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  pushlocal.v local.a
  call.i array_length 1
  set.v.v lt
  bf done
  pushlocal.v local.s
  pushlocal.v local.i
  conv.v.i
  push.v local.a[]
  add.v.v
  pop.v.v local.s
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
  pushlocal.v local.s
  ret.v
)"},
};

// One timed workload: its script (no arguments, run with the room instance as self), the row's
// description, the check of its result and the Lua function running the same algorithm.
struct Workload {
  // LoadGame and RunOurs both put "w_" before it to form the script's name, so the two must agree.
  // The command line filter matches against the name without that prefix.
  const char* name;
  const char* shape;
  // Must have its placeholders filled already: LoadGame fills helper bodies but passes this text
  // to the assembler unchanged.
  std::string body;
  // Answers an empty string for a right result and otherwise the text of the failure, which
  // TimeOurs passes on as its error.
  std::function<std::string(const RValue&)> check;
  std::string lua;  // a Lua function body, returning the value 'luaCheck' checks
  // Takes a double because LuaSide::Time has already converted the returned value with
  // lua_tonumber, which gives 0 for something that is not a number.
  std::function<std::string(double)> luaCheck;
};

// The comparison is exact, with no tolerance, so an expected value must be computed with the same
// roundings as the scripts. A NaN compares unequal to everything and is therefore refused.
std::string Expect(double got, double expected) {
  if (got == expected) return "";
  char text[160];
  // Seventeen significant digits tell any two different doubles apart, so a result that is off in
  // its last bit does not print as equal to the expected one.
  std::snprintf(text, sizeof(text), "wrong result %.17g, expected %.17g", got, expected);
  return text;
}

// Brings the numeric kinds to one double, so a workload passes whether the interpreter leaves its
// sum as a real or as an integer. The kind itself is not checked.
double NumberOf(const RValue& v) {
  switch (v.Kind()) {
    case kKindReal: return v.val;
    case kKindInt32: return v.v32;
    case kKindInt64: return static_cast<double>(v.v64);
    case kKindBool: return v.val;
    // A string, an array or undefined becomes NaN, which Expect refuses, so a script that returns
    // no number fails instead of reading as 0.
    default: return std::nan("");
  }
}

// The expected value is captured by copy because the returned function is kept in a Workload and
// called long after MakeWorkloads has returned.
std::function<std::string(const RValue&)> IsNumber(double expected) {
  return [expected](const RValue& v) { return Expect(NumberOf(v), expected); };
}
std::function<std::string(double)> LuaIsNumber(double expected) {
  return [expected](double v) { return Expect(v, expected); };
}

// Each expected value is worked out here in C++, by a closed formula or by the same loop, and is
// then required of both languages. The numbers in the scripts and in these formulas come from the
// same constants, so a size can be changed in one place.
std::vector<Workload> MakeWorkloads() {
  std::vector<Workload> w;
  // Filling does plain replacement with no arithmetic, which is why values such as LOOPM1
  // (1,999,999) and GRID2M1 (999) have entries of their own. The S_ names and ADD are script ids,
  // not sizes.
  const std::map<std::string, int64_t> sizes = {
      {"LOOP", kLoop},       {"NO", kNestedOuter},  {"NI", kNestedInner},     {"EXPR", kExpr},
      {"ACC", kAcc},         {"CALLS", kCalls},     {"FIB", kFib},            {"METHOD", kMethod},
      {"BUILTINS", kBuiltins}, {"APPEND", kAppend}, {"RLEN", kRandomLength},
      {"RREADS", kRandomReads}, {"GRID", kGrid},    {"GSUMS", kGridSums},
      {"PLEN", kPassedLength}, {"PCALLS", kPassedCalls}, {"CHUNKS", kStringChunks},
      {"STRUCTS", kStructs}, {"MEMBERS", kMembers}, {"LOOPM1", kLoop - 1},
      {"ADD", kCounterAdd},  {"S_TOTAL", kStructTotal}, {"S_XY", kStructXY},
      {"S_COUNTER", kStructCounter}, {"S_MOVER", kStructMover}, {"GRID2", kGrid2},
      {"GRID2M1", kGrid2 - 1}};
  auto F = [&sizes](const char* text) { return Fill(text, sizes); };
  // Gives one expected value to both sides. The Lua text is filled here, but 'body' is taken as it
  // comes, so callers pass it through F first.
  auto add = [&w, &F](const char* name, const char* shape, std::string body, double expected,
                      const char* lua) {
    w.push_back({name, shape, std::move(body), IsNumber(expected), F(lua), LuaIsNumber(expected)});
  };
  // The sum of 0 to n - 1 is 1,999,999,000,000 for the 2,000,000 passes, well within the integers
  // a double holds exactly.
  const double n = static_cast<double>(kLoop);

  // ---- Loops ----

  add("loop_const", "for i<2M const, pushlocal, add.i.v", F(R"(
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.i {LOOP}
  set.i.v lt
  bf done
  pushlocal.v local.s
  pushlocal.v local.i
  add.v.v
  pop.v.v local.s
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
  pushlocal.v local.s
  ret.v
)"), n * (n - 1) / 2, "local s = 0; for i = 0, {LOOP} - 1 do s = s + i end; return s");

  // Runs to 1,999,999 with <=, so it makes the same passes and has the same sum as loop_const.
  // What differs is the spelling: the bound is a local, and constants are converted to values
  // before use.
  add("loop_local_le", "for i<=n local, push.v local, conv.i.v step", F(R"(
  push.i {LOOPM1}
  conv.i.v
  pop.v.v local.n
  pushint.e 0
  conv.i.v
  pop.v.v local.s
  pushint.e 0
  conv.i.v
  pop.v.v local.i
test:
  push.v local.i
  push.v local.n
  set.v.v le
  bf done
  push.v local.s
  push.v local.i
  add.v.v
  pop.v.v local.s
  push.v local.i
  push.i 1
  conv.i.v
  add.v.v
  pop.v.v local.i
  b test
done:
  push.v local.s
  ret.v
)"), n * (n - 1) / 2,
      "local n = {LOOPM1}; local s = 0; local i = 0; while i <= n do s = s + i; i = i + 1 end; "
      "return s");

  // The workload is a single call; the loop runs inside count_down with the bound arriving as
  // argument0. Counting from n down to 1 adds n and leaves out 0, hence n * (n + 1) / 2.
  add("loop_arg_down", "for i=argument0 down to 1, script arg", F(R"(
  push.i {LOOP}
  conv.i.v
  call.i count_down 1
  ret.v
)"), n * (n + 1) / 2,
      "local function count_down(m) local s = 0; for i = m, 1, -1 do s = s + i end; return s end; "
      "return count_down({LOOP})");

  {
    // Added up by a loop because the last value depends on how the step meets the bound: with step
    // 3 below 2,000,000 it is 1,999,998, giving 666,667 passes and 666,666,333,333.
    double s = 0;
    for (int64_t i = 0; i < kLoop; i += 3) s += static_cast<double>(i);
    add("loop_global_step3", "for i<global.limit i+=3, pushglobal", F(R"(
  push.i {LOOP}
  conv.i.v
  pop.v.v global.limit
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  pushglobal.v global.limit
  set.v.v lt
  bf done
  pushlocal.v local.s
  pushlocal.v local.i
  add.v.v
  pop.v.v local.s
  pushlocal.v local.i
  pushint.e 3
  add.i.v
  pop.v.v local.i
  b test
done:
  pushlocal.v local.s
  ret.v
)"), s, "limit = {LOOP}; local s = 0; local i = 0; while i < limit do s = s + i; i = i + 3 end; "
        "return s");
  }

  {
    // The script raises i twice in a pass but adds it once, before the first raise. The values
    // added are thus the even ones, 0 to 1,999,998, which the step of 2 reproduces.
    double s = 0;
    for (int64_t i = 0; i < kLoop; i += 2) s += static_cast<double>(i);
    // dup.v leaves the old i on the stack while the raised copy is stored, so the add.v.v after it
    // uses the value from before the increment, as i++ requires.
    add("loop_self_while2", "while i<self.limit, s+=i++ (dup), i+=1", F(R"(
  push.i {LOOP}
  conv.i.v
  pop.v.v self.limit
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.v self.limit
  set.v.v lt
  bf done
  pushlocal.v local.s
  pushlocal.v local.i
  dup.v 0
  pushint.e 1
  add.i.v
  pop.v.v local.i
  add.v.v
  pop.v.v local.s
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
  pushlocal.v local.s
  ret.v
)"), s, "local self = {limit = {LOOP}}; local s = 0; local i = 0; while i < self.limit do "
        "s = s + i; i = i + 1; i = i + 1 end; return s");
  }

  {
    // a[i] = i for i < 1000, then 2,000 passes of do { s += a[i]; i++ } until (i >= len(a))
    const double s = 2000.0 * (999.0 * 1000.0 / 2);
    // The condition is tested after the body and bf jumps back while it is false, so a pass runs
    // at least once. The first part builds the array by storing at the index one past its end; the
    // 2,000,000 reads that follow outweigh it.
    add("loop_length_until", "do-until i>=array_length(a), a[i]", F(R"(
  pushint.e 0
  pop.v.i local.i
build:
  pushlocal.v local.i
  push.i 1000
  set.i.v lt
  bf built
  pushlocal.v local.i
  pushlocal.v local.i
  conv.v.i
  pop.v.v local.a[]
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b build
built:
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.k
pass:
  pushint.e 0
  pop.v.i local.i
body:
  pushlocal.v local.s
  pushlocal.v local.i
  conv.v.i
  push.v local.a[]
  add.v.v
  pop.v.v local.s
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  pushlocal.v local.i
  pushlocal.v local.a
  call.i array_length 1
  set.v.v ge
  bf body
  pushlocal.v local.k
  pushint.e 1
  add.i.v
  pop.v.v local.k
  pushlocal.v local.k
  push.i 2000
  set.i.v lt
  bt pass
  pushlocal.v local.s
  ret.v
)"), s,
        "local a = {}; for i = 0, 999 do a[i + 1] = i end; local s = 0; for k = 1, 2000 do "
        "local i = 0; repeat s = s + a[i + 1]; i = i + 1 until i >= #a end; return s");
  }

  {
    double s = 0;
    for (int64_t i = 0; i < kNestedOuter; ++i) {
      // The product is taken on 64-bit integers and then converted; the largest, 999 * 999, is
      // exact in a double as it is in the scripts.
      for (int64_t j = 0; j < kNestedInner; ++j) s += static_cast<double>(i * j);
    }
    // j is set to 0 at the top of each outer pass. Without that the inner loop would find j at its
    // bound after the first pass and add nothing more.
    add("nested_loops", "for i<1000 for j<1000 s+=i*j", F(R"(
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.i
outer:
  pushlocal.v local.i
  push.i {NO}
  set.i.v lt
  bf done
  pushint.e 0
  pop.v.i local.j
inner:
  pushlocal.v local.j
  push.i {NI}
  set.i.v lt
  bf next
  pushlocal.v local.s
  pushlocal.v local.i
  pushlocal.v local.j
  mul.v.v
  add.v.v
  pop.v.v local.s
  pushlocal.v local.j
  pushint.e 1
  add.i.v
  pop.v.v local.j
  b inner
next:
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b outer
done:
  pushlocal.v local.s
  ret.v
)"), s, "local s = 0; for i = 0, {NO} - 1 do for j = 0, {NI} - 1 do s = s + i * j end end; "
        "return s");
  }

  // ---- Expressions ----

  {
    // The terms are multiples of 0.5 and the total stays small enough for a double to hold each
    // partial sum exactly, so the result can be compared for equality.
    double s = 0;
    for (int64_t i = 0; i < kExpr; ++i) {
      const double d = static_cast<double>(i);
      // For i = 9 the pass adds (27 + 7) / 2 - 4 * 0.5 + 2 = 17. The integer i / 4 matches 'div'
      // because i is not negative.
      s = s + ((d * 3 + 7) / 2.0 - static_cast<double>(i % 5) * 0.5 + static_cast<double>(i / 4));
    }
    // mod.i.v gives the remainder and rem.i.v the integer quotient, the 'i div 4' of the shape.
    // The old s lies under the terms on the stack until the last add.v.v.
    add("expr_mixed", "s += (i*3+7)/2.0 - i%5*0.5 + i div 4", F(R"(
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.i {EXPR}
  set.i.v lt
  bf done
  pushlocal.v local.s
  pushlocal.v local.i
  pushint.e 3
  mul.i.v
  pushint.e 7
  add.i.v
  push.d 2
  div.d.v
  pushlocal.v local.i
  pushint.e 5
  mod.i.v
  push.d 0.5
  mul.d.v
  sub.v.v
  pushlocal.v local.i
  pushint.e 4
  rem.i.v
  add.v.v
  add.v.v
  pop.v.v local.s
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
  pushlocal.v local.s
  ret.v
)"), s, "local s = 0; for i = 0, {EXPR} - 1 do s = s + ((i * 3 + 7) / 2.0 - (i % 5) * 0.5 + i // 4) "
        "end; return s");
  }

  {
    double s = 0;
    for (int64_t i = 0; i < kExpr; ++i) {
      const double d = static_cast<double>(i);
      // For i = 8 the pass adds 2 + 1.5 * 2 - 1 = 4. The terms are multiples of 1/8, which doubles
      // hold exactly, so the check does not depend on rounding.
      s = s + (d * 0.25 + 1.5 * std::fmod(d, 3.0) - d / 8.0);
    }
    // Here constants are converted to values before an operator uses them, except 1.5, which stays
    // a real on the stack and is met by mul.v.d.
    add("expr_real_conv", "s = s + i*0.25 + 1.5*(i%3) - i/8 (push.v, conv.i.v)", F(R"(
  push.d 0
  pop.v.d local.s
  push.i 0
  conv.i.v
  pop.v.v local.i
test:
  push.v local.i
  push.i {EXPR}
  conv.i.v
  set.v.v lt
  bf done
  push.v local.s
  push.v local.i
  push.d 0.25
  conv.d.v
  mul.v.v
  push.d 1.5
  push.v local.i
  push.i 3
  conv.i.v
  mod.v.v
  mul.v.d
  add.v.v
  push.v local.i
  push.d 8
  conv.d.v
  div.v.v
  sub.v.v
  add.v.v
  pop.v.v local.s
  push.v local.i
  push.i 1
  conv.i.v
  add.v.v
  pop.v.v local.i
  b test
done:
  push.v local.s
  ret.v
)"), s, "local s = 0; for i = 0, {EXPR} - 1 do s = s + (i * 0.25 + 1.5 * (i % 3) - i / 8) end; "
        "return s");
  }

  // ---- Branches ----

  {
    double s = 0;
    for (int64_t i = 0; i < kExpr; ++i) {
      const int64_t k = i % 7;
      // Seven passes in a row add 1 + 3 + 5 + 5 + 7 + 7 + 7 = 35. A million passes are 142,857
      // such groups and one more with k = 0, so the total is 4,999,996.
      s += k == 0 ? 1 : k == 1 ? 3 : k < 4 ? 5 : 7;
    }
    // k is stored in a local and pushed again for each test. The switch workload keeps it on the
    // stack instead, which is the difference between the two rows.
    add("if_chain", "k=i%7; if k==0 .. else if k==1 .. else if k<4 .. else", F(R"(
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.i {EXPR}
  set.i.v lt
  bf done
  pushlocal.v local.i
  pushint.e 7
  mod.i.v
  pop.v.v local.k
  pushlocal.v local.k
  pushint.e 0
  set.i.v eq
  bf not0
  pushlocal.v local.s
  pushint.e 1
  add.i.v
  pop.v.v local.s
  b next
not0:
  pushlocal.v local.k
  pushint.e 1
  set.i.v eq
  bf not1
  pushlocal.v local.s
  pushint.e 3
  add.i.v
  pop.v.v local.s
  b next
not1:
  pushlocal.v local.k
  pushint.e 4
  set.i.v lt
  bf not3
  pushlocal.v local.s
  pushint.e 5
  add.i.v
  pop.v.v local.s
  b next
not3:
  pushlocal.v local.s
  pushint.e 7
  add.i.v
  pop.v.v local.s
next:
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
  pushlocal.v local.s
  ret.v
)"), s, "local s = 0; for i = 0, {EXPR} - 1 do local k = i % 7; if k == 0 then s = s + 1 elseif "
        "k == 1 then s = s + 3 elseif k < 4 then s = s + 5 else s = s + 7 end end; return s");
  }

  {
    double s = 0;
    for (int64_t i = 0; i < kExpr; ++i) {
      // A group of seven passes adds 1 + 3 + 3 + 7 + 7 + 5 + 7 = 33, and the one pass left over
      // adds 1, so the total is 4,714,282.
      switch (i % 7) {
        case 0: s += 1; break;
        case 1:
        case 2: s += 3; break;
        case 5: s += 5; break;
        default: s += 7;
      }
    }
    // The selector stays on the stack while the cases are tested, and each test compares a
    // duplicate because the comparison consumes it. Each case has to leave through cend, where
    // popz.v drops the selector; a path around it would leave one more value on the stack per
    // pass.
    add("switch", "switch (i%7) 4 cases + default, dup/set eq/bt", F(R"(
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.i {EXPR}
  set.i.v lt
  bf done
  pushlocal.v local.i
  pushint.e 7
  mod.i.v
  dup.v 0
  pushint.e 0
  set.i.v eq
  bt c0
  dup.v 0
  pushint.e 1
  set.i.v eq
  bt c1
  dup.v 0
  pushint.e 2
  set.i.v eq
  bt c1
  dup.v 0
  pushint.e 5
  set.i.v eq
  bt c5
  b cdef
c0:
  pushlocal.v local.s
  pushint.e 1
  add.i.v
  pop.v.v local.s
  b cend
c1:
  pushlocal.v local.s
  pushint.e 3
  add.i.v
  pop.v.v local.s
  b cend
c5:
  pushlocal.v local.s
  pushint.e 5
  add.i.v
  pop.v.v local.s
  b cend
cdef:
  pushlocal.v local.s
  pushint.e 7
  add.i.v
  pop.v.v local.s
cend:
  popz.v
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
  pushlocal.v local.s
  ret.v
)"), s, "local s = 0; for i = 0, {EXPR} - 1 do local k = i % 7; if k == 0 then s = s + 1 elseif "
        "k == 1 or k == 2 then s = s + 3 elseif k == 5 then s = s + 5 else s = s + 7 end end; "
        "return s");
  }

  // ---- Accumulators ----

  const double acc = static_cast<double>(kAcc) * static_cast<double>(kAcc - 1) / 2;
  // Holds the labels 'test' and 'done', so text joined to it must use other label names. The
  // counter is local.i, which a body may read but must not change.
  const char* kAccLoopHead = R"(
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.i {ACC}
  set.i.v lt
  bf done
)";
  // Ends right after the 'done' label, so the text placed behind it has to finish the script with
  // a return.
  const char* kAccLoopTail = R"(
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
)";
  // Joins the set-up, loop head, body, loop tail and closing text, then fills the placeholders of
  // the whole. The body has to leave the stack as it found it, since it is repeated for each pass.
  auto accLoop = [&](const char* before, const char* body, const char* after) {
    return F((std::string(before) + kAccLoopHead + body + kAccLoopTail + after).c_str());
  };

  // A global outlives the script's run, so the script stores 0 first; otherwise a repeated run
  // would start from the previous total and fail its check.
  add("acc_global", "global.total += i (pushglobal.v / pop global)", accLoop(R"(
  push.d 0
  pop.v.d global.total
)", R"(
  pushglobal.v global.total
  pushlocal.v local.i
  add.v.v
  pop.v.v global.total
)", "  pushglobal.v global.total\n  ret.v\n"), acc,
      "total = 0; for i = 0, {ACC} - 1 do total = total + i end; return total");

  // Does the work of acc_global but reads the global with push.v instead of pushglobal.v. It has a
  // variable of its own, as total3 has below, so the rows share no state.
  add("acc_global_push", "global.total = global.total + i (push.v global)", accLoop(R"(
  push.d 0
  pop.v.d global.total2
)", R"(
  push.v global.total2
  push.v local.i
  add.v.v
  pop.v.v global.total2
)", "  push.v global.total2\n  ret.v\n"), acc,
      "total2 = 0; for i = 0, {ACC} - 1 do total2 = total2 + i end; return total2");

  // The added i*2 puts an operator between reading the global and adding to it, and doubles the
  // expected sum to 999,999,000,000.
  add("acc_global_expr", "global.total3 = global.total3 + i*2 (push.v global, one more operator)",
      accLoop(R"(
  push.d 0
  pop.v.d global.total3
)", R"(
  push.v global.total3
  pushlocal.v local.i
  pushint.e 2
  mul.i.v
  add.v.v
  pop.v.v global.total3
)", "  push.v global.total3\n  ret.v\n"), 2 * acc,
      "total3 = 0; for i = 0, {ACC} - 1 do total3 = total3 + i * 2 end; return total3");

  // The variable lives on the room's instance, which stays for the whole process, so it too is set
  // to 0 at the start of each run.
  add("acc_self", "self.total += i (instance variable)", accLoop(R"(
  push.d 0
  pop.v.d self.total
)", R"(
  push.v self.total
  pushlocal.v local.i
  add.v.v
  pop.v.v self.total
)", "  push.v self.total\n  ret.v\n"), acc,
      "local self = {total = 0}; for i = 0, {ACC} - 1 do self.total = self.total + i end; "
      "return self.total");

  add("acc_self_expr", "self.total2 = self.total2 + i*2 (instance variable, one more operator)",
      accLoop(R"(
  push.d 0
  pop.v.d self.total2
)", R"(
  push.v self.total2
  pushlocal.v local.i
  pushint.e 2
  mul.i.v
  add.v.v
  pop.v.v self.total2
)", "  push.v self.total2\n  ret.v\n"), 2 * acc,
      "local self = {total2 = 0}; for i = 0, {ACC} - 1 do self.total2 = self.total2 + i * 2 end; "
      "return self.total2");

  // @@NewKXLObject@@ takes the constructor's id as its first argument, hence the count of 1 for a
  // constructor without arguments. For the store the struct is pushed after the sum, since pop.v.v
  // stacktop expects the struct on top and the value below it.
  add("acc_struct", "p.total += i (struct member, stacktop)", accLoop(R"(
  push.i {S_TOTAL}
  conv.i.v
  call.i @@NewKXLObject@@ 1
  pop.v.v local.p
)", R"(
  pushlocal.v local.p
  push.v stacktop.total
  pushlocal.v local.i
  add.v.v
  pushlocal.v local.p
  pop.v.v stacktop.total
)", "  pushlocal.v local.p\n  push.v stacktop.total\n  ret.v\n"), acc,
      "local p = {total = 0}; for i = 0, {ACC} - 1 do p.total = p.total + i end; return p.total");

  // The struct is pushed once and duplicated: the copy is used up by the read, and the first stays
  // under the sum. The value is then on top, the reverse of acc_struct, which is why the store is
  // pop.i.v.
  add("acc_struct_dup", "p.total += i: dup.v struct, pop.i.v stacktop (value first)", accLoop(R"(
  push.i {S_TOTAL}
  conv.i.v
  call.i @@NewKXLObject@@ 1
  pop.v.v local.p
)", R"(
  pushlocal.v local.p
  dup.v 0
  push.v stacktop.total
  pushlocal.v local.i
  add.v.v
  pop.i.v stacktop.total
)", "  pushlocal.v local.p\n  push.v stacktop.total\n  ret.v\n"), acc,
      "local p = {total = 0}; for i = 0, {ACC} - 1 do p.total = p.total + i end; return p.total");

  {
    double cells[8] = {};
    // 1,000,000 divides by 8, so each cell is given 125,000 of the values. Together the cells hold
    // the same total as the other accumulators, 499,999,500,000.
    for (int64_t i = 0; i < kAcc; ++i) cells[i & 7] += static_cast<double>(i);
    double s = 0;
    for (double c : cells) s += c;
    // The eight cells are made, then summed, around the loop.
    const char* kFill = R"(
  pushint.e 0
  pop.v.i local.k
fill:
  pushlocal.v local.k
  pushint.e 8
  set.i.v lt
  bf filled
  push.d 0
  conv.d.v
  pushlocal.v local.k
  conv.v.i
  pop.v.v local.a[]
  pushlocal.v local.k
  pushint.e 1
  add.i.v
  pop.v.v local.k
  b fill
filled:
)";
    // Adds the cells up after the timed loop's 'done' label. Its labels differ from those of the
    // fill and of the accumulator loop because the three texts form one script.
    const char* kSum = R"(
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.k
sum:
  pushlocal.v local.k
  pushint.e 8
  set.i.v lt
  bf summed
  pushlocal.v local.s
  pushlocal.v local.k
  conv.v.i
  push.v local.a[]
  add.v.v
  pop.v.v local.s
  pushlocal.v local.k
  pushint.e 1
  add.i.v
  pop.v.v local.k
  b sum
summed:
  pushlocal.v local.s
  ret.v
)";
    // Serves both array rows below, which differ only in bytecode. The + 1 moves the masked index,
    // 0 to 7, to Lua's tables counted from 1.
    const char* kLua =
        "local a = {}; for k = 1, 8 do a[k] = 0 end; for i = 0, {ACC} - 1 do local j = (i & 7) + 1; "
        "a[j] = a[j] + i end; local s = 0; for k = 1, 8 do s = s + a[k] end; return s";
    // The index i & 7 is worked out twice, once for the read and once for the store, with the sum
    // lying under the second index.
    add("acc_array", "a[i&7] = a[i&7] + i, then sum", accLoop(kFill, R"(
  pushlocal.v local.i
  pushint.e 7
  and.i.v
  conv.v.i
  push.v local.a[]
  pushlocal.v local.i
  add.v.v
  pushlocal.v local.i
  pushint.e 7
  and.i.v
  conv.v.i
  pop.v.v local.a[]
)", kSum), s, kLua);
    // The index is worked out once and duplicated. The read uses up the copy, the sum ends on top
    // of the remaining index, and pop.i.v takes them in that order.
    add("acc_array_dup", "a[i&7] += i: dup.i index, pop.i.v (value first)", accLoop(kFill, R"(
  pushlocal.v local.i
  pushint.e 7
  and.i.v
  conv.v.i
  dup.i 0
  push.v local.a[]
  pushlocal.v local.i
  add.v.v
  pop.i.v local.a[]
)", kSum), s, kLua);
  }

  // ---- Calls ----

  {
    const double c = static_cast<double>(kCalls);
    // one() gives 1 and inc(i) gives i + 1, so the passes add c ones and the sum of 1 to c:
    // 125,000,750,000 for 500,000 passes.
    add("call_0_1", "s += one() + inc(i): leaf scripts, 0 and 1 argument", F(R"(
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.i {CALLS}
  set.i.v lt
  bf done
  pushlocal.v local.s
  call.i one 0
  pushlocal.v local.i
  call.i inc 1
  add.v.v
  add.v.v
  pop.v.v local.s
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
  pushlocal.v local.s
  ret.v
)"), c + c * (c + 1) / 2,
        "local function one() return 1 end; local function inc(x) return x + 1 end; local s = 0; "
        "for i = 0, {CALLS} - 1 do s = s + (one() + inc(i)) end; return s");

    // Arguments are pushed last to first, so i, the first argument, goes on just before each call.
    // One pass adds (i + 1) + (i + 6) = 2i + 7, which is where the 7 * c comes from.
    add("call_2_4", "s += add2(i, 1) + add4(i, 1, 2, 3)", F(R"(
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.i {CALLS}
  set.i.v lt
  bf done
  pushlocal.v local.s
  pushint.e 1
  conv.i.v
  pushlocal.v local.i
  call.i add2 2
  pushint.e 3
  conv.i.v
  pushint.e 2
  conv.i.v
  pushint.e 1
  conv.i.v
  pushlocal.v local.i
  call.i add4 4
  add.v.v
  add.v.v
  pop.v.v local.s
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
  pushlocal.v local.s
  ret.v
)"), 2 * (c * (c - 1) / 2) + 7 * c,
        "local function add2(a, b) return a + b end; local function add4(a, b, c, d) return a + "
        "b + c + d end; local s = 0; for i = 0, {CALLS} - 1 do s = s + (add2(i, 1) + add4(i, 1, "
        "2, 3)) end; return s");
  }

  {
    // Steps the pair (fib(k), fib(k + 1)) forward from (0, 1); after 27 steps 'a' is fib(27) =
    // 196,418, reached without the recursion being measured.
    double a = 0, b = 1;
    for (int32_t i = 0; i < kFib; ++i) {
      const double t = a + b;
      a = b;
      b = t;
    }
    add("fib_recursion", "fib(27), n <= 1, push.v argument", F(R"(
  pushint.e {FIB}
  conv.i.v
  call.i fib 1
  ret.v
)"), a, "local function fib(n) if n <= 1 then return n end; return fib(n - 1) + fib(n - 2) end; "
        "return fib({FIB})");
  }

  {
    const double c = static_cast<double>(kMethod);
    // Under callv.v lie the argument, then the struct that becomes self, then the method read from
    // the duplicate. popz.v drops the result counter_add leaves, or the stack would grow by one
    // value a pass.
    add("method_struct", "p.add(i): method of a struct (dup, stacktop, callv)", F(R"(
  push.i {S_COUNTER}
  conv.i.v
  call.i @@NewKXLObject@@ 1
  pop.v.v local.p
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.i {METHOD}
  set.i.v lt
  bf done
  pushlocal.v local.i
  pushlocal.v local.p
  dup.v 0
  push.v stacktop.add
  callv.v 1
  popz.v
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
  pushlocal.v local.p
  push.v stacktop.total
  ret.v
)"), c * (c - 1) / 2,
        "local p = {total = 0}; function p:add(v) self.total = self.total + v end; "
        "for i = 0, {METHOD} - 1 do p:add(i) end; return p.total");
  }

  {
    // The 0.3 and the square roots are not exact in binary, so this total depends on the order of
    // the operations. C++, bytecode and Lua must group them alike.
    double s = 0;
    for (int64_t i = 0; i < kBuiltins; ++i) {
      const double d = static_cast<double>(i);
      // The three terms are summed before they join s, as on the interpreter's stack. For i = 16
      // that is floor(4.8) + |50 - 16| + 4 = 42.
      s = s + (std::floor(d * 0.3) + std::fabs(50 - std::fmod(d, 100.0)) + std::sqrt(d));
    }
    // 50 is pushed before the remainder, so it is the left operand of sub.v.i and the difference
    // is 50 - i % 100; abs removes the sign for remainders above 50.
    add("builtin_calls", "s += floor(i*0.3) + abs(50 - i%100) + sqrt(i)", F(R"(
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.i {BUILTINS}
  set.i.v lt
  bf done
  pushlocal.v local.s
  pushlocal.v local.i
  push.d 0.3
  mul.d.v
  call.i floor 1
  pushint.e 50
  pushlocal.v local.i
  pushint.e 100
  mod.i.v
  sub.v.i
  call.i abs 1
  add.v.v
  pushlocal.v local.i
  call.i sqrt 1
  add.v.v
  add.v.v
  pop.v.v local.s
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
  pushlocal.v local.s
  ret.v
)"), s, "local floor, abs, sqrt = math.floor, math.abs, math.sqrt; local s = 0; for i = 0, "
        "{BUILTINS} - 1 do s = s + (floor(i * 0.3) + abs(50 - i % 100) + sqrt(i)) end; return s");
  }

  // ---- Arrays ----

  {
    const double c = static_cast<double>(kAppend);
    // Shared by both append rows. Adding the length to the sum makes the check catch an extra
    // element holding 0, which the sum alone would miss. Its labels, 'sum' and 'summed', must stay
    // distinct from the 'test' and 'done' of the loop before it.
    const char* sumTail = R"(
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.i
sum:
  pushlocal.v local.i
  pushlocal.v local.a
  call.i array_length 1
  set.v.v lt
  bf summed
  pushlocal.v local.s
  pushlocal.v local.i
  conv.v.i
  push.v local.a[]
  add.v.v
  pop.v.v local.s
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b sum
summed:
  pushlocal.v local.s
  pushlocal.v local.a
  call.i array_length 1
  add.v.v
  ret.v
)";
    // The value is pushed before the array because arguments go on in reverse, making the array
    // the first one. What array_push answers is dropped by popz.v.
    add("array_push", "a = []; array_push(a, i); then sum + length", F((std::string(R"(
  call.i @@NewKXLArray@@ 0
  pop.v.v local.a
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.i {APPEND}
  set.i.v lt
  bf done
  pushlocal.v local.i
  pushlocal.v local.a
  call.i array_push 2
  popz.v
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
)") + sumTail).c_str()), c * (c - 1) / 2 + c,
        "local a = {}; for i = 0, {APPEND} - 1 do table.insert(a, i) end; local s = 0; "
        "for i = 1, #a do s = s + a[i] end; return s + #a");

    // The length is one past the last index, so each store adds one element. The value is pushed
    // first and waits under the index until the store takes both.
    add("array_append_index", "a[array_length(a)] = i; then sum + length", F((std::string(R"(
  call.i @@NewKXLArray@@ 0
  pop.v.v local.a
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.i {APPEND}
  set.i.v lt
  bf done
  pushlocal.v local.i
  pushlocal.v local.a
  call.i array_length 1
  conv.v.i
  pop.v.v local.a[]
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
)") + sumTail).c_str()), c * (c - 1) / 2 + c,
        "local a = {}; for i = 0, {APPEND} - 1 do a[#a + 1] = i end; local s = 0; "
        "for i = 1, #a do s = s + a[i] end; return s + #a");
  }

  {
    double s = 0;
    int64_t j = 0;
    for (int64_t k = 0; k < kRandomReads; ++k) {
      // Starting from 0, the index runs 5, 90, 511 (90 * 17 + 5 = 1,535, less 1,024) and so on. It
      // is stepped before the read, so the first element read is a[5].
      j = (j * 17 + 5) % kRandomLength;
      s += static_cast<double>(j * 2);
    }
    // The array holds a[i] = i * 2 and is read inside sum_random through its argument. The number
    // of reads is pushed first and so becomes argument1.
    add("array_random_arg", "a[j] at j=(j*17+5)%1024, array passed to a script", F(R"(
  pushint.e 0
  pop.v.i local.i
build:
  pushlocal.v local.i
  push.i {RLEN}
  set.i.v lt
  bf built
  pushlocal.v local.i
  pushint.e 2
  mul.i.v
  pushlocal.v local.i
  conv.v.i
  pop.v.v local.a[]
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b build
built:
  push.i {RREADS}
  conv.i.v
  pushlocal.v local.a
  call.i sum_random 2
  ret.v
)"), s,
        "local function sum_random(a, n) local j = 0; local s = 0; for k = 1, n do "
        "j = (j * 17 + 5) % {RLEN}; s = s + a[j + 1] end; return s end; local a = {}; "
        "for i = 0, {RLEN} - 1 do a[i + 1] = i * 2 end; return sum_random(a, {RREADS})");
  }

  {
    // i * 100 + j takes each value from 0 to 9,999 once in a pass, so a pass adds 49,995,000 and
    // the 400 passes 19,998,000,000.
    double s = 0;
    for (int32_t k = 0; k < kGridSums; ++k) {
      for (int32_t i = 0; i < kGrid; ++i) {
        for (int32_t j = 0; j < kGrid; ++j) s += i * kGrid + j;
      }
    }
    // A fresh array is made for each row before it is stored in g; one shared array would leave
    // all rows showing the last row's numbers. The sums fetch a row into local.r once and then
    // index that, unlike the grid2d rows, which go through g for each element.
    add("nested_arrays", "g[i] = row; row[j] = i*100+j; 400 sums via row = g[i]", F(R"(
  pushint.e 0
  pop.v.i local.i
rows:
  pushlocal.v local.i
  pushint.e {GRID}
  set.i.v lt
  bf built
  call.i @@NewKXLArray@@ 0
  pop.v.v local.row
  pushint.e 0
  pop.v.i local.j
cells:
  pushlocal.v local.j
  pushint.e {GRID}
  set.i.v lt
  bf row_done
  pushlocal.v local.i
  pushint.e {GRID}
  mul.i.v
  pushlocal.v local.j
  add.v.v
  pushlocal.v local.j
  conv.v.i
  pop.v.v local.row[]
  pushlocal.v local.j
  pushint.e 1
  add.i.v
  pop.v.v local.j
  b cells
row_done:
  pushlocal.v local.row
  pushlocal.v local.i
  conv.v.i
  pop.v.v local.g[]
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b rows
built:
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.k
pass:
  pushint.e 0
  pop.v.i local.i
outer:
  pushlocal.v local.i
  pushint.e {GRID}
  set.i.v lt
  bf pass_done
  pushlocal.v local.i
  conv.v.i
  push.v local.g[]
  pop.v.v local.r
  pushint.e 0
  pop.v.i local.j
inner:
  pushlocal.v local.j
  pushint.e {GRID}
  set.i.v lt
  bf inner_done
  pushlocal.v local.s
  pushlocal.v local.j
  conv.v.i
  push.v local.r[]
  add.v.v
  pop.v.v local.s
  pushlocal.v local.j
  pushint.e 1
  add.i.v
  pop.v.v local.j
  b inner
inner_done:
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b outer
pass_done:
  pushlocal.v local.k
  pushint.e 1
  add.i.v
  pop.v.v local.k
  pushlocal.v local.k
  pushint.e {GSUMS}
  set.i.v lt
  bt pass
  pushlocal.v local.s
  ret.v
)"), s,
        "local g = {}; for i = 0, {GRID} - 1 do local row = {}; for j = 0, {GRID} - 1 do "
        "row[j + 1] = i * {GRID} + j end; g[i + 1] = row end; local s = 0; for k = 1, {GSUMS} do "
        "for i = 1, {GRID} do local r = g[i]; for j = 1, {GRID} do s = s + r[j] end end end; "
        "return s");
  }

  {
    // Each call sums 0 to 99, which is 4,950, so the total is 49,500,000. The 2.0 makes the
    // division and the product after it floating point.
    const double s = kPassedCalls * (kPassedLength * (kPassedLength - 1) / 2.0);
    // The array is built once and handed to each call. sum_array asks for array_length at each
    // test of its loop, so that call is part of what is timed.
    add("array_arg_calls", "s += sum_array(a) x10000, a of 100, array_length bound", F(R"(
  pushint.e 0
  pop.v.i local.i
build:
  pushlocal.v local.i
  pushint.e {PLEN}
  set.i.v lt
  bf built
  pushlocal.v local.i
  pushlocal.v local.i
  conv.v.i
  pop.v.v local.a[]
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b build
built:
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.k
test:
  pushlocal.v local.k
  push.i {PCALLS}
  set.i.v lt
  bf done
  pushlocal.v local.s
  pushlocal.v local.a
  call.i sum_array 1
  add.v.v
  pop.v.v local.s
  pushlocal.v local.k
  pushint.e 1
  add.i.v
  pop.v.v local.k
  b test
done:
  pushlocal.v local.s
  ret.v
)"), s,
        "local function sum_array(a) local s = 0; local i = 0; while i < #a do s = s + a[i + 1]; "
        "i = i + 1 end; return s end; local a = {}; for i = 0, {PLEN} - 1 do a[i + 1] = i end; "
        "local s = 0; for k = 1, {PCALLS} do s = s + sum_array(a) end; return s");
  }

  // ---- Strings ----

  {
    // Chunks of 100 numbers, each chunk's string measured: the total length of all the texts.
    double length = 0;
    // Counts the digits of 0 to 199,999: 10 + 180 + 2,700 + 36,000 + 450,000 + 600,000 =
    // 1,088,890.
    for (int64_t v = 0; v < kStringChunks * 100; ++v) {
      length += static_cast<double>(std::to_string(v).size());
    }
    // local.n runs on through all the chunks while local.j restarts in each one. In Lua n begins
    // as an integer and stays one, so tostring gives plain digits without a ".0".
    add("string_of_numbers", "s += string(n) in chunks of 100; total length", F(R"(
  push.d 0
  pop.v.d local.t
  pushint.e 0
  pop.v.i local.n
  pushint.e 0
  pop.v.i local.c
chunk:
  pushlocal.v local.c
  push.i {CHUNKS}
  set.i.v lt
  bf done
  push.s ""
  pop.v.s local.s
  pushint.e 0
  pop.v.i local.j
number:
  pushlocal.v local.j
  pushint.e 100
  set.i.v lt
  bf measure
  pushlocal.v local.s
  pushlocal.v local.n
  call.i string 1
  add.v.v
  pop.v.v local.s
  pushlocal.v local.n
  pushint.e 1
  add.i.v
  pop.v.v local.n
  pushlocal.v local.j
  pushint.e 1
  add.i.v
  pop.v.v local.j
  b number
measure:
  pushlocal.v local.t
  pushlocal.v local.s
  call.i string_length 1
  add.v.v
  pop.v.v local.t
  pushlocal.v local.c
  pushint.e 1
  add.i.v
  pop.v.v local.c
  b chunk
done:
  pushlocal.v local.t
  ret.v
)"), length,
        "local t = 0; local n = 0; for c = 1, {CHUNKS} do local s = ''; for j = 1, 100 do "
        "s = s .. tostring(n); n = n + 1 end; t = t + #s end; return t");

    // Each piece adds three characters in two appends, first "ab" and then "c" onto the string
    // that results. A chunk gives 300 characters and the 2,000 chunks 600,000.
    add("string_concat", "s = s + \"ab\" + \"c\" in chunks of 100; total length", F(R"(
  push.d 0
  pop.v.d local.t
  pushint.e 0
  pop.v.i local.c
chunk:
  pushlocal.v local.c
  push.i {CHUNKS}
  set.i.v lt
  bf done
  push.s ""
  pop.v.s local.s
  pushint.e 0
  pop.v.i local.j
piece:
  pushlocal.v local.j
  pushint.e 100
  set.i.v lt
  bf measure
  push.v local.s
  push.s "ab"
  add.s.v
  push.s "c"
  add.s.v
  pop.v.v local.s
  pushlocal.v local.j
  pushint.e 1
  add.i.v
  pop.v.v local.j
  b piece
measure:
  pushlocal.v local.t
  pushlocal.v local.s
  call.i string_length 1
  add.v.v
  pop.v.v local.t
  pushlocal.v local.c
  pushint.e 1
  add.i.v
  pop.v.v local.c
  b chunk
done:
  pushlocal.v local.t
  ret.v
)"), kStringChunks * 300.0,
        "local t = 0; for c = 1, {CHUNKS} do local s = ''; for j = 1, 100 do s = s .. 'ab' .. 'c' "
        "end; t = t + #s end; return t");
  }

  // ---- Structs ----

  {
    const double c = static_cast<double>(kStructs);
    // The constructor's arguments are pushed in reverse, i*2 and then i, with the constructor's id
    // last. The count of 3 includes that id. Each pass adds i + 2i, hence the factor 3.
    add("struct_create", "p = {x: i, y: i*2}; s += p.x + p.y", F(R"(
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.i {STRUCTS}
  set.i.v lt
  bf done
  pushlocal.v local.i
  pushint.e 2
  mul.i.v
  pushlocal.v local.i
  push.i {S_XY}
  conv.i.v
  call.i @@NewKXLObject@@ 3
  pop.v.v local.p
  pushlocal.v local.s
  pushlocal.v local.p
  push.v stacktop.x
  pushlocal.v local.p
  push.v stacktop.y
  add.v.v
  add.v.v
  pop.v.v local.s
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
  pushlocal.v local.s
  ret.v
)"), 3 * (c * (c - 1) / 2),
        "local s = 0; for i = 0, {STRUCTS} - 1 do local p = {x = i, y = i * 2}; "
        "s = s + (p.x + p.y) end; return s");
  }

  {
    const double c = static_cast<double>(kMembers);
    // The constructor stores vx as the real 1.5 and vy as the integer 2, so the two additions of a
    // pass meet different kinds of number. The end sum is 1,500,000 + 2,000,000.
    add("struct_members", "p.px += p.vx; p.py += p.vy (struct from a constructor)", F(R"(
  push.i {S_MOVER}
  conv.i.v
  call.i @@NewKXLObject@@ 1
  pop.v.v local.p
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.i {MEMBERS}
  set.i.v lt
  bf done
  pushlocal.v local.p
  push.v stacktop.px
  pushlocal.v local.p
  push.v stacktop.vx
  add.v.v
  pushlocal.v local.p
  pop.v.v stacktop.px
  pushlocal.v local.p
  push.v stacktop.py
  pushlocal.v local.p
  push.v stacktop.vy
  add.v.v
  pushlocal.v local.p
  pop.v.v stacktop.py
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
  pushlocal.v local.p
  push.v stacktop.px
  pushlocal.v local.p
  push.v stacktop.py
  add.v.v
  ret.v
)"), c * 1.5 + c * 2,
        "local p = {px = 0, py = 0, vx = 1.5, vy = 2}; for i = 0, {MEMBERS} - 1 do "
        "p.px = p.px + p.vx; p.py = p.py + p.vy end; return p.px + p.py");

    // x and y belong to the room's real instance and keep their values between runs, so they are
    // set to 0 first. The result is 500,000 + 2,000,000.
    add("instance_move", "self.x += self.hs; self.y += self.vs (built-in x, y)", F(R"(
  push.d 0
  pop.v.d self.x
  push.d 0
  pop.v.d self.y
  push.d 0.5
  pop.v.d self.hs
  pushint.e 2
  pop.v.i self.vs
  pushint.e 0
  pop.v.i local.i
test:
  pushlocal.v local.i
  push.i {MEMBERS}
  set.i.v lt
  bf done
  push.v self.x
  push.v self.hs
  add.v.v
  pop.v.v self.x
  push.v self.y
  push.v self.vs
  add.v.v
  pop.v.v self.y
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b test
done:
  push.v self.x
  push.v self.y
  add.v.v
  ret.v
)"), c * 0.5 + c * 2,
        "local self = {x = 0, y = 0, hs = 0.5, vs = 2}; for i = 0, {MEMBERS} - 1 do "
        "self.x = self.x + self.hs; self.y = self.y + self.vs end; return self.x + self.y");
  }

  // ---- Two-dimensional arrays ----
  // g[i][j] as compiled: each index checked, the outer element reached as a reference, the
  // element read (pushaf) or stored (popaf) through it. Every workload first fills the grid,
  // g[i][j] = i + j (each row grown by the stores), which grid2d_fill measures alone; the others
  // then run their shape kGrid2Passes times, row-major (i outside) or column-major (j outside).
  {
    const double n2 = static_cast<double>(kGrid2);
    // Does what F does, but takes a std::string: the scripts below are put together from pieces at
    // run time instead of being single literals.
    auto G = [&sizes](const std::string& text) { return Fill(text, sizes); };
    // Follows each pushed index: it is converted to an integer and then checked, with the index
    // left on the stack for the access after it.
    const std::string index = "  conv.v.i\n  break.e chkindex\n";
    const std::string reach = "  pushlocal.v local.i\n" + index;
    // The value i + j goes on first and stays at the bottom. Above it the row is reached for
    // writing ([wg]) and j is checked, and popaf then takes the index, the row and the value.
    const std::string fill = "  pushlocal.v local.i\n  pushlocal.v local.j\n  add.v.v\n" + reach +
                             "  push.v local.g[wg]\n  pushlocal.v local.j\n" + index +
                             "  break.e popaf\n";
    // The old s is pushed first so that add.v.v finds it under the element. The row is reached
    // with [w] here, where nothing is stored, and with [wg] in the pieces that store.
    const std::string read = "  pushlocal.v local.s\n" + reach + "  push.v local.g[w]\n" +
                             "  pushlocal.v local.j\n" + index +
                             "  break.e pushaf\n  add.v.v\n  pop.v.v local.s\n";
    // Reaches the row and checks both indices once for the read and the store together. The
    // reference and index are duplicated so that pushaf can use up one pair and popaf the other,
    // with savearef and restorearef around the read.
    const std::string update = reach + "  push.v local.g[wg]\n  pushlocal.v local.j\n" + index +
                               "  dup.i 4\n  break.e savearef\n  break.e pushaf\n  pushint.e 1\n"
                               "  add.i.v\n  break.e restorearef\n  dup.i 0xA804\n"
                               "  break.e popaf\n";
    // The same store as in the fill, with i * 2 as the value. No element is read, so the row shows
    // the cost of storing into a grid that already has its full size.
    const std::string store = "  pushlocal.v local.i\n  pushint.e 2\n  mul.i.v\n" + reach +
                              "  push.v local.g[wg]\n  pushlocal.v local.j\n" + index +
                              "  break.e popaf\n";
    // Shared by reference with 'nest' and raised once per call. One script joins several nests,
    // and equal labels in it would clash.
    int loops = 0;
    // for outer < N: for inner < N: body (labels made unique per loop)
    auto nest = [&loops](const std::string& outer, const std::string& inner,
                         const std::string& body) {
      // The two declarations are evaluated left to right, so both labels carry the same number and
      // the counter rises after the second: o0 and n0 for the fill, then o1 and n1.
      const std::string o = "o" + std::to_string(loops), in = "n" + std::to_string(loops++);
      auto bump = [](const std::string& v) {
        return "  pushlocal.v local." + v + "\n  pushint.e 1\n  add.i.v\n  pop.v.v local." + v +
               "\n";
      };
      // The inner counter is set to 0 inside the outer loop, after the outer test. The {GRID2} in
      // the text is still a placeholder here; G fills it once the whole script is joined.
      return "  pushint.e 0\n  pop.v.i local." + outer + "\n" + o + ":\n  pushlocal.v local." +
             outer + "\n  push.i {GRID2}\n  set.i.v lt\n  bf " + o + "_end\n  pushint.e 0\n"
             "  pop.v.i local." + inner + "\n" + in + ":\n  pushlocal.v local." + inner +
             "\n  push.i {GRID2}\n  set.i.v lt\n  bf " + in + "_end\n" + body + bump(inner) +
             "  b " + in + "\n" + in + "_end:\n" + bump(outer) + "  b " + o + "\n" + o + "_end:\n";
    };
    // Repeats the nest as text instead of looping around it, so no third counter is added to what
    // is timed. Swapping 'outer' and 'inner' turns a row-major walk into a column-major one while
    // the body keeps using i and j.
    auto passes = [&](const std::string& outer, const std::string& inner, const std::string& body) {
      std::string text;
      for (int p = 0; p < kGrid2Passes; ++p) text += nest(outer, inner, body);
      return text;
    };
    // local.s is cleared here for the summing rows. The fill walks row-major, so each row grows
    // one element at a time from index 0.
    const std::string head = "  push.d 0\n  pop.v.d local.s\n" + nest("i", "j", fill);
    // Returns g[N-1][N-1] + g[1][N-1]: the last and another element.
    const std::string corners = "  pushint.e {GRID2M1}\n  break.e chkindex\n  push.v local.g[w]\n"
                                "  pushint.e {GRID2M1}\n  break.e chkindex\n  break.e pushaf\n"
                                "  pushint.e 1\n  break.e chkindex\n  push.v local.g[w]\n"
                                "  pushint.e {GRID2M1}\n  break.e chkindex\n  break.e pushaf\n"
                                "  add.v.v\n  ret.v\n";
    // Lua counts from 1, so the indices are lowered by one in the value to give the same numbers:
    // g[1][1] is 0 and g[N][N] is 1,998.
    const std::string luaFill =
        "local N = {GRID2}; local g = {}; for i = 1, N do g[i] = {} for j = 1, N do "
        "g[i][j] = (i - 1) + (j - 1) end end; ";
    // These are the elements [999][999] and [1][999] of the script, with each index one higher.
    const std::string luaCorners = " return g[N][N] + g[2][N]";
    auto luaPasses = [](const std::string& outer, const std::string& inner,
                        const std::string& body) {
      std::string text;
      for (int p = 0; p < kGrid2Passes; ++p) {
        text += "for " + outer + " = 1, N do for " + inner + " = 1, N do " + body + " end end; ";
      }
      return text;
    };
    // The fill leaves 999 + 999 = 1,998 in the last element and 1 + 999 = 1,000 in the other, so
    // the corners add up to 2,998.
    const double fillCorners = 2 * (n2 - 1) + (1 + n2 - 1);
    // The average of i + j over the grid is N - 1 = 999, so a pass over 1,000,000 elements adds
    // 999,000,000 and two passes 1,998,000,000. The order of the walk does not change it.
    const double sums = kGrid2Passes * n2 * n2 * (n2 - 1);
    // The grid rows are pushed directly because 'add' wants its Lua text as a literal-style
    // pointer and fills it with F, while these texts are joined strings already filled by G.
    w.push_back({"grid2d_fill", "g[i][j] = i + j over 1000 x 1000, rows grown by the stores",
                 G(head + corners), IsNumber(fillCorners), G(luaFill + luaCorners),
                 LuaIsNumber(fillCorners)});
    w.push_back({"grid2d_sum_rows", "fill, then s += g[i][j] row-major (2 passes)",
                 G(head + passes("i", "j", read) + "  pushlocal.v local.s\n  ret.v\n"),
                 IsNumber(sums),
                 G(luaFill + "local s = 0; " + luaPasses("i", "j", "s = s + g[i][j]") +
                   "return s"),
                 LuaIsNumber(sums)});
    w.push_back({"grid2d_sum_cols", "fill, then s += g[i][j] column-major (2 passes)",
                 G(head + passes("j", "i", read) + "  pushlocal.v local.s\n  ret.v\n"),
                 IsNumber(sums),
                 G(luaFill + "local s = 0; " + luaPasses("j", "i", "s = s + g[i][j]") +
                   "return s"),
                 LuaIsNumber(sums)});
    // Both corner elements are raised by 1 in each pass, so two passes add 4 and the corners come
    // to 3,002. A pass that was skipped or doubled would show.
    const double updated = fillCorners + 2 * kGrid2Passes;
    w.push_back({"grid2d_update_rows", "fill, then g[i][j] += 1 row-major (2 passes)",
                 G(head + passes("i", "j", update) + corners), IsNumber(updated),
                 G(luaFill + luaPasses("i", "j", "g[i][j] = g[i][j] + 1") + luaCorners),
                 LuaIsNumber(updated)});
    w.push_back({"grid2d_update_cols", "fill, then g[i][j] += 1 column-major (2 passes)",
                 G(head + passes("j", "i", update) + corners), IsNumber(updated),
                 G(luaFill + luaPasses("j", "i", "g[i][j] = g[i][j] + 1") + luaCorners),
                 LuaIsNumber(updated)});
    // After the stores g[999][999] is 1,998 and g[1][999] is 2, together 2,000. The fill alone
    // would leave 2,998, so the check fails if the stores did not happen.
    const double stored = 2 * (n2 - 1) + 2;
    w.push_back({"grid2d_store_cols", "fill, then g[i][j] = i * 2 column-major (2 passes)",
                 G(head + passes("j", "i", store) + corners), IsNumber(stored),
                 G(luaFill + luaPasses("j", "i", "g[i][j] = (i - 1) * 2") + luaCorners),
                 LuaIsNumber(stored)});
  }

  return w;
}

// ---- Our side: the game ----

// Ends the game and unloads it as a test fixture does, so nothing of it is left for the static
// destructors at exit.
void UnloadBenchGame() {
  // The captures take what unloading prints to the three consoles, so it does not follow the
  // result table.
  test::ConsoleCapture debug(g_pDebugConsole), runtime(g_pRuntimeConsole), output(g_pOutputConsole);
  test::EndAndUnloadGame();
}

// The room's instance, self of every workload.
CInstance* BenchInstance() {
  // Answers null when no room is current or the room has no active instance; LoadGame relies on
  // this to tell that the start failed.
  CRoom* room = Room_Current();
  return room != nullptr ? room->ActiveFirst() : nullptr;
}

// Writes the helpers and the workloads as scripts of one data file with one object and a room
// holding one instance of it, loads it through the real passes and starts it. False with 'error'.
bool LoadGame(const std::vector<Workload>& workloads, std::string* error) {
  // Start-up's console lines are kept out of the table; a failed load shows them.
  test::ConsoleCapture debug(g_pDebugConsole), runtime(g_pRuntimeConsole), output(g_pOutputConsole);
  GameStateRequest = kGameStateRunning;
  g_RunningFlag = true;
  test::DataFileWriter w;
  // Helper bodies are filled from this small map. A helper that uses another placeholder needs it
  // added here, since Fill leaves unknown names in place.
  const std::map<std::string, int64_t> ids = {{"ADD", kCounterAdd}, {"RLEN", kRandomLength}};
  // The helpers have to go in first: the constants made from kScriptBase assume that the script at
  // place k of the table is also the k-th script of the file.
  for (const HelperDef& h : kHelpers) {
    const int32_t code = w.AddCode(std::string("gml_Script_") + h.name, Fill(h.body, ids), h.argc);
    if (code < 0) {
      *error = std::string(h.name) + ": " + w.error();
      return false;
    }
    // rfind with position 0 can match only at the very beginning, so this is a prefix test. It is
    // true for the struct constructors and false for counter_add, which stands among them.
    w.AddScript(h.name, code, std::string(h.name).rfind("kxl_Script____struct", 0) == 0);
  }
  for (const Workload& item : workloads) {
    // The prefix keeps a workload from sharing a name with a helper script that its body calls.
    const std::string name = std::string("w_") + item.name;
    const int32_t code = w.AddCode("gml_Script_" + name, item.body);
    if (code < 0) {
      *error = name + ": " + w.error();
      return false;
    }
    w.AddScript(name, code);
  }
  test::ObjectDef object;
  object.name = "obj_bench";
  // The object's one event does nothing but exit, so starting the room leaves the instance without
  // variables from game code.
  object.events.push_back({0, 0, w.AddCode("gml_Object_obj_bench_Create_0", "exit.i\n")});
  const int32_t objectIndex = w.AddObject(object);
  test::RoomDef room;
  room.name = "rm_bench";
  w.AddOnlyRoomWithOneInstance(room, objectIndex, 0, 0);
  const std::vector<uint8_t> bytes = w.Build();
  if (bytes.empty()) {
    *error = "the data file was not written: " + w.error();
    return false;
  }
  test::InstallGameImage(bytes);
  // The steps depend on each other and stop at the first that fails: the header, then the chunks,
  // then the scripts and objects prepared from what the chunks gave.
  if (!GameFile_ReadHeader(g_GameFile.image, g_GameFile.size) ||
      !GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size) || !Script_Prepare() ||
      !Object_Prepare()) {
    *error = "the data file did not load:\n" + debug.text + runtime.text + output.text;
    return false;
  }
  // Has to come after the preparation above; the instance the workloads use as self exists once
  // the game has entered its room.
  Run_StartGame();
  if (BenchInstance() == nullptr) {
    *error = "the room holds no instance:\n" + debug.text + runtime.text + output.text;
    return false;
  }
  return true;
}

// Runs workload script 'name' into 'result'; false with the error text when it raised.
bool RunOurs(const std::string& name, RValue* result, std::string* error) {
  // The script is looked up by name on each run. TimeOurs calls this inside its timed span, so the
  // lookup is counted, a small fixed cost beside loops of many thousand passes.
  CScript* script = Script_Get(Script_FindByName(name.c_str()));
  if (script == nullptr || script->code == nullptr) {
    *error = "no script " + name;
    return false;
  }
  CInstance* self = BenchInstance();
  // Releases what an earlier run left before the result is reset. The caller must therefore hand
  // in an initialised value, not raw memory.
  RValue_Free(result);
  RValue_SetUndefined(result);
  try {
    // The room's instance is passed twice, as both instances the code runs with, and the workload
    // gets no arguments.
    VM_RunCode(script->code, self, self, result, nullptr, 0, nullptr);
  } catch (QBKXLException& e) {
    *error = bench::ErrorText(e.value);
    // The caught value is released here, after its text has been copied into 'error'. Releasing it
    // first would leave ErrorText reading a freed value.
    RValue_Free(&e.value);
    return false;
  }
  return true;
}

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// One run of our workload: the script, then a young collection of what it left (both timed);
// the check runs between them, untimed. Negative with 'error' set when the run went wrong.
double TimeOurs(const Workload& item, std::string* error) {
  RValue result;
  // RunOurs frees the value it is given before using it, so it must hold something valid from the
  // start.
  RValue_SetUndefined(&result);
  const auto start = std::chrono::steady_clock::now();
  const bool ran = RunOurs(std::string("w_") + item.name, &result, error);
  const auto end = std::chrono::steady_clock::now();
  // The check runs only after a script that ended normally; after a raised error it would
  // overwrite the error text. A passing check stores an empty string and so clears any older text.
  if (ran) *error = item.check(result);
  // The result is let go before the collection begins, so it does not keep anything of this run
  // alive through it.
  RValue_Free(&result);
  RValue_SetUndefined(&result);
  const auto collect = std::chrono::steady_clock::now();
  // Runs even when the script or its check failed, so one workload's garbage is not charged to the
  // next.
  GC_CollectStep(0);
  const auto collected = std::chrono::steady_clock::now();
  if (!ran || !error->empty()) return -1;
  // Adds the two spans and leaves out the gap between them, in which the result was checked and
  // freed.
  return Milliseconds((end - start) + (collected - collect));
}

// ---- Lua side ----

#ifdef KR_HAVE_LUA
// A Lua state holding every workload's function in the registry.
class LuaSide {
 public:
  // The standard libraries are opened because the workloads use math, table.insert and tostring.
  // One state serves all workloads, so a global such as 'total' stays set after its run; the
  // bodies assign their globals first.
  LuaSide() : state_(luaL_newstate()) { luaL_openlibs(state_); }
  ~LuaSide() { lua_close(state_); }
  // The destructor closes the state, so a copy would close the same state a second time.
  LuaSide(const LuaSide&) = delete;
  LuaSide& operator=(const LuaSide&) = delete;

  // Compiles 'body' as a function; its registry reference, or LUA_NOREF with 'error' set.
  int Compile(const std::string& body, std::string* error) {
    // Running this chunk only creates the function and returns it; the body is not executed until
    // Time calls it. A syntax error in the body shows up here.
    const std::string chunk = "return function() " + body + " end";
    if (luaL_dostring(state_, chunk.c_str()) != LUA_OK) {
      *error = lua_tostring(state_, -1);
      // The message is popped after it was copied into the string, since Lua guarantees its text
      // only while the value is on the stack.
      lua_pop(state_, 1);
      return LUA_NOREF;
    }
    // luaL_ref pops the function and keeps it in the registry, which protects it from Lua's
    // collector and leaves the stack empty.
    return luaL_ref(state_, LUA_REGISTRYINDEX);
  }

  // Runs function 'ref' timed; negative with 'error' set when it raised or 'check' refused.
  double Time(int ref, const std::function<std::string(double)>& check, std::string* error) {
    // Pushes the function again for each run because lua_pcall takes it off the stack. This
    // happens before the clock starts, so the fetch is not timed.
    lua_rawgeti(state_, LUA_REGISTRYINDEX, ref);
    const auto start = std::chrono::steady_clock::now();
    // Asks for exactly one result, so the stack holds one value afterwards in either case, the
    // result or the error message, and one pop clears it. Collection work that Lua does while
    // running falls inside the timed span.
    const int status = lua_pcall(state_, 0, 1, 0);
    const auto end = std::chrono::steady_clock::now();
    if (status != LUA_OK) {
      *error = lua_tostring(state_, -1);
      lua_pop(state_, 1);
      return -1;
    }
    *error = check(lua_tonumber(state_, -1));
    lua_pop(state_, 1);
    // A refused result has left its text in 'error', and the time is thrown away so that a wrong
    // run cannot enter the median.
    return error->empty() ? Milliseconds(end - start) : -1;
  }

 private:
  lua_State* state_;
};
#endif

// Takes its own copy, so sorting does not disturb the caller's list. The list must not be empty;
// with an even count the upper of the two middle values is taken.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// 'filter': only the workloads whose name contains it (all when empty).
int Run(const std::string& filter) {
  Runner_InstallHooks();
  MemoryManager::Init();  // as the runner starts: pools for small blocks, large freed blocks kept
  std::vector<Workload> workloads = MakeWorkloads();
  // Runs before the game is built, so the data file holds just the chosen scripts. An empty filter
  // is found at position 0 of any name and removes nothing.
  std::erase_if(workloads, [&filter](const Workload& item) {
    return std::string(item.name).find(filter) == std::string::npos;
  });
  std::string error;
  if (!LoadGame(workloads, &error)) {
    std::fprintf(stderr, "broad_bench: %s\n", error.c_str());
    return 1;
  }
  g_GameRunning = true;
#ifdef KR_HAVE_LUA
  LuaSide lua;
#endif
  std::printf("%-20s %-60s %9s %9s %7s\n", "workload", "shape", "ours ms", "Lua ms", "ratio");
  // The geometric mean is gathered as a sum of logarithms, which gives a ratio and its inverse
  // equal weight: 0.5 and 2 cancel to a mean of 1.
  double logSum = 0;
  int ratios = 0;
  double worst = 0;
  const char* worstName = "";
  int failures = 0;
  for (const Workload& item : workloads) {
    // A first run of each side checks the result; the timed runs alternate the two sides.
    std::vector<double> ours, theirs;
    // This time is used only to see whether the run failed, so the costs of a first run stay out
    // of the median.
    double first = TimeOurs(item, &error);
    if (first < 0) {
      std::printf("%-20s FAILED (ours): %s\n", item.name, error.c_str());
      ++failures;
      // A failed workload is reported and left out of the mean, while the others still run; the
      // failure count turns into the exit code.
      continue;
    }
#ifdef KR_HAVE_LUA
    const int ref = lua.Compile(item.lua, &error);
    // The function is run only if it compiled, because an invalid reference would push nothing
    // that can be called. Either failure leaves its reason in 'error'.
    if (ref == LUA_NOREF || lua.Time(ref, item.luaCheck, &error) < 0) {
      std::printf("%-20s FAILED (Lua): %s\n", item.name, error.c_str());
      ++failures;
      continue;
    }
#endif
    // Taking turns lets a slow spell of the machine fall on both sides instead of on one of them.
    for (int r = 0; r < kRepetitions; ++r) {
      const double o = TimeOurs(item, &error);
      // Leaves the loop with 'error' set, which the test after the loop turns into a failed row.
      if (o < 0) break;
      ours.push_back(o);
#ifdef KR_HAVE_LUA
      const double l = lua.Time(ref, item.luaCheck, &error);
      if (l < 0) break;
      theirs.push_back(l);
#endif
    }
    // Comes before the medians: a broken repetition leaves lists that are short or even empty, and
    // Median cannot take an empty one.
    if (!error.empty()) {
      std::printf("%-20s FAILED in a repeated run: %s\n", item.name, error.c_str());
      ++failures;
      continue;
    }
    const double oursMs = Median(ours);
    // With Lua built in, a workload that gets here has its full set of Lua times, so this is the
    // path of a build without it.
    if (theirs.empty()) {
      std::printf("%-20s %-60s %9.2f %9s %7s\n", item.name, item.shape, oursMs, "-", "-");
      continue;
    }
    const double luaMs = Median(theirs);
    // A ratio below 1 means our interpreter was the faster one; 2 means it took twice as long as
    // Lua.
    const double ratio = oursMs / luaMs;
    logSum += std::log(ratio);
    ++ratios;
    if (ratio > worst) {
      worst = ratio;
      worstName = item.name;
    }
    std::printf("%-20s %-60s %9.2f %9.2f %7.2f\n", item.name, item.shape, oursMs, luaMs, ratio);
  }
  if (ratios > 0) {
    std::printf("\ngeometric mean of ours / Lua over %d workloads: %.2f\n", ratios,
                std::exp(logSum / ratios));
    std::printf("worst: %s %.2f\n", worstName, worst);
  } else {
    std::printf("\nLua 5.4 is not available: no ratios\n");
  }
  // The table is pushed out before the game is taken down, so it is complete even if unloading
  // ends the process.
  std::fflush(stdout);
  UnloadBenchGame();
  // Any workload that failed, on either side, makes the exit code 1, so a script can use the
  // program as a check as well as a timing.
  return failures == 0 ? 0 : 1;
}

}  // namespace

// Usage: broad_bench [part of a workload name]
int main(int argc, char** argv) { return Run(argc > 1 ? argv[1] : ""); }
