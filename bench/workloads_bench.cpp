// Interpreter throughput on five small workloads, each written once in our bytecode (through the
// test assembler) and once in Lua 5.4 embedded in the same process: recursive fib(30), a 20 M
// pass numeric loop, strings built from 1 M numbers, ten sums of a 1 M-element array, and 3 M
// two-member structs. Every workload checks its answer once before it is timed. Items are calls,
// loop passes, numbers, elements and structs. When the Lua run of a workload came first, our run
// carries the counter "ours_over_lua": our time per item over Lua's (above 1 means slower).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "script_game.h"
#include "platform/memory_manager.h"
#include "platform/thread.h"
#include "support/assembler.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/gc_slot_table.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/value_services.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/scripts.h"
#include "vm/value_text.h"

#ifdef KR_HAVE_LUA
#include <lua5.4/lua.hpp>
#endif

namespace {

constexpr int32_t kFibArgument = 30;
constexpr double kFibResult = 832040;
constexpr int64_t kFibCalls = 2692537;  // calls fib(30) makes, itself included
constexpr int32_t kLoopPasses = 20'000'000;
constexpr int32_t kStringNumbers = 1'000'000;
constexpr int32_t kStringChunk = 100;  // numbers per built string
constexpr int32_t kArrayLength = 1'000'000;
constexpr int32_t kArraySums = 10;
constexpr int32_t kStructs = 3'000'000;

// 0 + 1 + ... + (n - 1), exact in a double for every n used here.
constexpr double SumBelow(int64_t n) { return static_cast<double>(n * (n - 1) / 2); }

// What the string workload builds: the decimal texts of 0 .. kStringNumbers - 1 in order.
const std::string& ExpectedDigits() {
  static const std::string digits = [] {
    std::string s;
    for (int32_t i = 0; i < kStringNumbers; ++i) s += std::to_string(i);
    return s;
  }();
  return digits;
}

// ---- Ratio between the two runs of a workload ----

std::map<std::string, double>& LuaSecondsPerItem() {
  static std::map<std::string, double> seconds;
  return seconds;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void ReportItems(benchmark::State& state, int64_t itemsPerRun, double seconds,
                 const char* workload, bool isLua) {
  state.SetItemsProcessed(state.iterations() * itemsPerRun);
  if (state.iterations() == 0) return;
  const double perItem = seconds / static_cast<double>(state.iterations() * itemsPerRun);
  if (isLua) {
    LuaSecondsPerItem()[workload] = perItem;
    return;
  }
  auto lua = LuaSecondsPerItem().find(workload);
  if (lua != LuaSecondsPerItem().end() && lua->second > 0) {
    state.counters["ours_over_lua"] = perItem / lua->second;
  }
}

// ---- Benchmark support built-in ----

// string(value): the text form of a value. Registered here because the built-in library does not
// provide it yet; it converts through the value text writer into a scratch block kept between
// calls, so the cost is the conversion and the string made from it.
void F_BenchString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  static char* text = nullptr;
  static int32_t capacity = 0;
  char* cursor = text;
  if (text != nullptr) text[0] = '\0';
  RValue undefined;
  RValue_SetUndefined(&undefined);
  RValueToString(&cursor, &text, &capacity, argc > 0 ? &args[0] : &undefined);
  const int32_t length = text != nullptr ? static_cast<int32_t>(cursor - text) : 0;
  result.pRefString = RefString_Create(text != nullptr ? text : "", length);
  result.flags = 0;
  result.kind = kKindString;
}

constexpr BuiltinDef kBenchBuiltins[] = {{"string", F_BenchString, 1}};

// ---- Our side: one program holding every workload's script ----

// fib(n): n < 2 ? n : fib(n - 1) + fib(n - 2)
constexpr const char* kFibScript = R"(
fib:
  push.v argument.argument0
  pushint.e 2
  set.i.v lt
  bf fib_recurse
  push.v argument.argument0
  ret.v
fib_recurse:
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
)";

// s = 0; for (i = 0; i < 20000000; i++) s += i; return s
constexpr const char* kLoopScript = R"(
loop:
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.i
loop_test:
  pushlocal.v local.i
  push.i 20000000
  set.i.v lt
  bf loop_done
  pushlocal.v local.s
  pushlocal.v local.i
  add.v.v
  pop.v.v local.s
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b loop_test
loop_done:
  pushlocal.v local.s
  ret.v
)";

// n = 0; for (c = 0; c < 10000; c++) { s = ""; repeat 100: s += string(n++); parts[c] = s }
// return parts
constexpr const char* kStringScript = R"(
strings:
  pushint.e 0
  pop.v.i local.n
  pushint.e 0
  pop.v.i local.c
strings_chunk:
  pushlocal.v local.c
  push.i 10000
  set.i.v lt
  bf strings_done
  push.s ""
  pop.v.s local.s
  pushint.e 0
  pop.v.i local.j
strings_number:
  pushlocal.v local.j
  push.i 100
  set.i.v lt
  bf strings_store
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
  b strings_number
strings_store:
  pushlocal.v local.s
  pushlocal.v local.c
  conv.v.i
  pop.v.v local.parts[]
  pushlocal.v local.c
  pushint.e 1
  add.i.v
  pop.v.v local.c
  b strings_chunk
strings_done:
  pushlocal.v local.parts
  ret.v
)";

// a[i] = i for i in 0 .. 999999; return a (set-up, not timed)
constexpr const char* kArrayBuildScript = R"(
array_build:
  pushint.e 0
  pop.v.i local.i
array_build_test:
  pushlocal.v local.i
  push.i 1000000
  set.i.v lt
  bf array_build_done
  pushlocal.v local.i
  pushlocal.v local.i
  conv.v.i
  pop.v.v local.a[]
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b array_build_test
array_build_done:
  pushlocal.v local.a
  ret.v
)";

// a = argument0; s = 0; repeat 10: for (i = 0; i < 1000000; i++) s += a[i]; return s
constexpr const char* kArraySumScript = R"(
array_sum:
  push.v argument.argument0
  pop.v.v local.a
  push.d 0
  pop.v.d local.s
  pushint.e 0
  pop.v.i local.k
array_sum_pass:
  pushlocal.v local.k
  push.i 10
  set.i.v lt
  bf array_sum_done
  pushint.e 0
  pop.v.i local.i
array_sum_element:
  pushlocal.v local.i
  push.i 1000000
  set.i.v lt
  bf array_sum_next_pass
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
  b array_sum_element
array_sum_next_pass:
  pushlocal.v local.k
  pushint.e 1
  add.i.v
  pop.v.v local.k
  b array_sum_pass
array_sum_done:
  pushlocal.v local.s
  ret.v
)";

// for (i = 0; i < 3000000; i++) p = {x: i, y: i}; return p
// A struct literal calls the internal built-in with name, value pairs (argument 0 pushed last).
constexpr const char* kStructScript = R"(
structs:
  pushint.e 0
  pop.v.i local.i
structs_test:
  pushlocal.v local.i
  push.i 3000000
  set.i.v lt
  bf structs_done
  pushlocal.v local.i
  push.s "y"
  conv.s.v
  pushlocal.v local.i
  push.s "x"
  conv.s.v
  call.i NEW_OBJECT 4
  pop.v.v local.p
  pushlocal.v local.i
  pushint.e 1
  add.i.v
  pop.v.v local.i
  b structs_test
structs_done:
  pushlocal.v local.p
  ret.v
)";

// The whole program, the struct literal's function id filled in.
std::string Program() {
  int32_t newObject = -1;
  if (!CodeFindFunctionId("@@NewObject@@", &newObject)) return "the struct literal built-in is missing";
  std::string text = std::string("exit.i\n") + kFibScript + kLoopScript + kStringScript +
                     kArrayBuildScript + kArraySumScript + kStructScript;
  const std::string placeholder = "NEW_OBJECT";
  text.replace(text.find(placeholder), placeholder.size(), std::to_string(newObject));
  return text;
}

// The interpreter with the benchmark's built-ins and the scripts loaded.
bench::ScriptGame& TheGame() {
  static bench::ScriptGame game(
      {{"fib", 1}, {"loop", 0}, {"strings", 0}, {"array_build", 0}, {"array_sum", 1}, {"structs", 0}},
      [] { CodeRegisterBuiltins(kBenchBuiltins, sizeof(kBenchBuiltins) / sizeof(kBenchBuiltins[0])); },
      Program);
  return game;
}

// Holds a value and releases it at the end of the scope.
struct Value {
  Value() { RValue_SetUndefined(&v); }
  ~Value() { RValue_Free(&v); }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  RValue v;
};

double NumberOf(const RValue& v) {
  switch (v.Kind()) {
    case kKindReal: return v.val;
    case kKindInt32: return v.v32;
    case kKindInt64: return static_cast<double>(v.v64);
    default: return -1;
  }
}

// Runs 'name' once, checks the result with 'check' (which returns an error text or ""), then
// times it. 'args' are copied for each run. 'collect': a young collection after each run, outside
// the timed region, frees the objects the run left (never with arguments the collector cannot see).
template <typename Check>
void RunOurs(benchmark::State& state, const char* workload, const char* name, int64_t items,
             const std::vector<RValue>& args, Check check, bool collect = false) {
  bench::ScriptGame& game = TheGame();
  if (!game.error().empty()) {
    state.SkipWithError(game.error().c_str());
    return;
  }
  Value result;
  std::vector<RValue> runArgs(args.size());
  auto copyArgs = [&] {
    for (size_t i = 0; i < args.size(); ++i) {
      RValue_SetUndefined(&runArgs[i]);
      RValue_Assign(&runArgs[i], &args[i]);
    }
  };
  auto freeArgs = [&] {
    for (RValue& a : runArgs) RValue_Free(&a);
  };
  copyArgs();
  const bool ran = game.Run(name, &result.v, static_cast<int32_t>(runArgs.size()), runArgs.data());
  freeArgs();
  if (!ran) {
    state.SkipWithError(("our script raised: " + game.error()).c_str());
    return;
  }
  const std::string wrong = check(result.v);
  if (!wrong.empty()) {
    state.SkipWithError(wrong.c_str());
    return;
  }
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    copyArgs();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = game.Run(name, &result.v, static_cast<int32_t>(runArgs.size()), runArgs.data());
    elapsed += std::chrono::steady_clock::now() - start;
    freeArgs();
    if (!ok) {
      state.SkipWithError(("our script raised: " + game.error()).c_str());
      break;
    }
    // Every run must give the checked answer: figures of a run that went wrong are not reported.
    const std::string again = check(result.v);
    if (!again.empty()) {
      state.SkipWithError(("a repeated run went wrong: " + again).c_str());
      break;
    }
    if (collect) {
      RValue_Free(&result.v);
      RValue_SetUndefined(&result.v);
      GC_CollectStep(0);
    }
  }
  ReportItems(state, items, Seconds(elapsed), workload, false);
}

std::string CheckNumber(const RValue& v, double expected) {
  if (NumberOf(v) == expected) return "";
  char text[128];
  std::snprintf(text, sizeof(text), "wrong result: kind %u value %.17g, expected %.17g",
                v.Kind(), NumberOf(v), expected);
  return text;
}

// ---- Lua side ----

#ifdef KR_HAVE_LUA

constexpr const char* kLuaSource = R"(
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

local function loop()
  local s = 0
  local i = 0
  while i < 20000000 do
    s = s + i
    i = i + 1
  end
  return s
end

local function strings()
  local parts = {}
  local n = 0
  for c = 1, 10000 do
    local s = ""
    for j = 1, 100 do
      s = s .. tostring(n)
      n = n + 1
    end
    parts[c] = s
  end
  return parts
end

local function array_build()
  local a = {}
  for i = 0, 999999 do a[i + 1] = i end
  return a
end

local function array_sum(a)
  local s = 0
  for k = 1, 10 do
    for i = 1, 1000000 do s = s + a[i] end
  end
  return s
end

local function structs()
  local p
  for i = 0, 2999999 do p = {x = i, y = i} end
  return p
end

return {fib = fib, loop = loop, strings = strings, array_build = array_build,
        array_sum = array_sum, structs = structs}
)";

// A Lua state with the workloads' functions in a table at the registry key kFunctions.
class LuaWorkloads {
 public:
  LuaWorkloads() : state_(luaL_newstate()) {
    luaL_openlibs(state_);
    if (luaL_dostring(state_, kLuaSource) != LUA_OK) {
      error_ = lua_tostring(state_, -1);
      return;
    }
    functions_ = luaL_ref(state_, LUA_REGISTRYINDEX);
  }
  ~LuaWorkloads() { lua_close(state_); }
  LuaWorkloads(const LuaWorkloads&) = delete;
  LuaWorkloads& operator=(const LuaWorkloads&) = delete;

  lua_State* L() { return state_; }
  const std::string& error() const { return error_; }

  // Pushes function 'name'.
  void PushFunction(const char* name) {
    lua_rawgeti(state_, LUA_REGISTRYINDEX, functions_);
    lua_getfield(state_, -1, name);
    lua_remove(state_, -2);
  }

  // Calls the function and 'argc' arguments on the stack, leaving one result; false with the
  // error text taken when it raised.
  bool Call(int argc) {
    if (lua_pcall(state_, argc, 1, 0) == LUA_OK) return true;
    error_ = lua_tostring(state_, -1);
    lua_pop(state_, 1);
    return false;
  }

 private:
  lua_State* state_;
  int functions_ = LUA_NOREF;
  std::string error_;
};

// Runs 'name' once with the arguments 'pushArgs' pushes, checks its result with 'check' (the
// result on top of the stack; returns an error text or ""), then times it.
template <typename PushArgs, typename Check>
void RunLua(benchmark::State& state, LuaWorkloads& lua, const char* workload, const char* name,
            int64_t items, PushArgs pushArgs, Check check) {
  if (!lua.error().empty()) {
    state.SkipWithError(lua.error().c_str());
    return;
  }
  lua_State* L = lua.L();
  lua.PushFunction(name);
  const int argc = pushArgs(L);
  if (!lua.Call(argc)) {
    state.SkipWithError(("Lua raised: " + lua.error()).c_str());
    return;
  }
  const std::string wrong = check(L);
  lua_pop(L, 1);
  if (!wrong.empty()) {
    state.SkipWithError(wrong.c_str());
    return;
  }
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    lua.PushFunction(name);
    const int n = pushArgs(L);
    const auto start = std::chrono::steady_clock::now();
    lua.Call(n);
    elapsed += std::chrono::steady_clock::now() - start;
    lua_pop(L, 1);
  }
  lua_gc(L, LUA_GCCOLLECT);
  ReportItems(state, items, Seconds(elapsed), workload, true);
}

int NoArgs(lua_State*) { return 0; }

std::string CheckLuaNumber(lua_State* L, double expected) {
  if (lua_isnumber(L, -1) && lua_tonumber(L, -1) == expected) return "";
  char text[128];
  std::snprintf(text, sizeof(text), "Lua: wrong result %.17g, expected %.17g",
                lua_tonumber(L, -1), expected);
  return text;
}

#endif  // KR_HAVE_LUA

// ---- 1. Recursive fib(30) ----

#ifdef KR_HAVE_LUA
void BM_Fib30_Lua(benchmark::State& state) {
  LuaWorkloads lua;
  RunLua(
      state, lua, "fib", "fib", kFibCalls,
      [](lua_State* L) {
        lua_pushinteger(L, kFibArgument);
        return 1;
      },
      [](lua_State* L) { return CheckLuaNumber(L, kFibResult); });
}
BENCHMARK(BM_Fib30_Lua)->Unit(benchmark::kMillisecond);
#endif

void BM_Fib30_Ours(benchmark::State& state) {
  RValue n{};
  n.val = kFibArgument;
  n.kind = kKindReal;
  RunOurs(state, "fib", "fib", kFibCalls, {n},
          [](const RValue& v) { return CheckNumber(v, kFibResult); });
}
BENCHMARK(BM_Fib30_Ours)->Unit(benchmark::kMillisecond);

// ---- 2. Numeric loop ----

#ifdef KR_HAVE_LUA
void BM_NumericLoop20M_Lua(benchmark::State& state) {
  LuaWorkloads lua;
  RunLua(state, lua, "loop", "loop", kLoopPasses, NoArgs,
         [](lua_State* L) { return CheckLuaNumber(L, SumBelow(kLoopPasses)); });
}
BENCHMARK(BM_NumericLoop20M_Lua)->Unit(benchmark::kMillisecond);
#endif

void BM_NumericLoop20M_Ours(benchmark::State& state) {
  RunOurs(state, "loop", "loop", kLoopPasses, {},
          [](const RValue& v) { return CheckNumber(v, SumBelow(kLoopPasses)); });
}
BENCHMARK(BM_NumericLoop20M_Ours)->Unit(benchmark::kMillisecond);

// ---- 3. Strings from 1 M numbers ----
// Appending to one string copies it each time, in both languages, so 1 M appends to a single
// string would cost terabytes of copying: the numbers go into strings of 100 each, kept in an
// array, and the check joins them and compares with the whole expected text.

#ifdef KR_HAVE_LUA
void BM_StringBuild1M_Lua(benchmark::State& state) {
  LuaWorkloads lua;
  RunLua(state, lua, "strings", "strings", kStringNumbers, NoArgs, [](lua_State* L) -> std::string {
    if (!lua_istable(L, -1)) return "Lua: the string workload returned no table";
    std::string joined;
    const lua_Integer count = luaL_len(L, -1);
    for (lua_Integer c = 1; c <= count; ++c) {
      lua_rawgeti(L, -1, c);
      size_t length = 0;
      const char* text = lua_tolstring(L, -1, &length);
      if (text != nullptr) joined.append(text, length);
      lua_pop(L, 1);
    }
    if (count != kStringNumbers / kStringChunk || joined != ExpectedDigits()) {
      return "Lua: the built strings differ from the expected text (length " +
             std::to_string(joined.size()) + ")";
    }
    return "";
  });
}
BENCHMARK(BM_StringBuild1M_Lua)->Unit(benchmark::kMillisecond);
#endif

void BM_StringBuild1M_Ours(benchmark::State& state) {
  RunOurs(state, "strings", "strings", kStringNumbers, {}, [](const RValue& v) -> std::string {
    if (v.Kind() != kKindArray || v.pArray == nullptr) return "the string workload returned no array";
    const int32_t count = v.pArray->length;
    std::string joined;
    for (int32_t c = 0; c < count; ++c) {
      const RValue* part = v.pArray->Item(c);
      if (part->Kind() != kKindString || part->pRefString == nullptr) {
        return "element " + std::to_string(c) + " is not a string";
      }
      joined.append(part->pRefString->text, static_cast<size_t>(part->pRefString->size));
    }
    if (count != kStringNumbers / kStringChunk || joined != ExpectedDigits()) {
      return "the built strings differ from the expected text (length " +
             std::to_string(joined.size()) + ", first " + joined.substr(0, 24) + ")";
    }
    return "";
  }, true);
}
BENCHMARK(BM_StringBuild1M_Ours)->Unit(benchmark::kMillisecond);

// ---- 4. Ten sums of a 1 M-element array ----

#ifdef KR_HAVE_LUA
void BM_ArraySum1Mx10_Lua(benchmark::State& state) {
  LuaWorkloads lua;
  if (!lua.error().empty()) {
    state.SkipWithError(lua.error().c_str());
    return;
  }
  lua_State* L = lua.L();
  lua.PushFunction("array_build");
  if (!lua.Call(0)) {
    state.SkipWithError(("Lua raised: " + lua.error()).c_str());
    return;
  }
  const int array = luaL_ref(L, LUA_REGISTRYINDEX);
  RunLua(
      state, lua, "array_sum", "array_sum", int64_t{kArrayLength} * kArraySums,
      [array](lua_State* S) {
        lua_rawgeti(S, LUA_REGISTRYINDEX, array);
        return 1;
      },
      [](lua_State* S) { return CheckLuaNumber(S, kArraySums * SumBelow(kArrayLength)); });
}
BENCHMARK(BM_ArraySum1Mx10_Lua)->Unit(benchmark::kMillisecond);
#endif

void BM_ArraySum1Mx10_Ours(benchmark::State& state) {
  bench::ScriptGame& game = TheGame();
  Value array;
  if (game.error().empty() && !game.Run("array_build", &array.v)) {
    state.SkipWithError(("our script raised: " + game.error()).c_str());
    return;
  }
  if (game.error().empty() &&
      (array.v.Kind() != kKindArray || array.v.pArray == nullptr ||
       array.v.pArray->length != kArrayLength)) {
    state.SkipWithError("the array build did not give 1 M elements");
    return;
  }
  RunOurs(state, "array_sum", "array_sum", int64_t{kArrayLength} * kArraySums, {array.v},
          [](const RValue& v) { return CheckNumber(v, kArraySums * SumBelow(kArrayLength)); });
}
BENCHMARK(BM_ArraySum1Mx10_Ours)->Unit(benchmark::kMillisecond);

// ---- 5. 3 M small structs ----
// Lua's run includes its incremental collector; ours is followed by a young-generation
// collection inside the timed region so that both pay for freeing what they made. The counter
// "collect_ms" is our collection alone.

#ifdef KR_HAVE_LUA
void BM_Structs3M_Lua(benchmark::State& state) {
  LuaWorkloads lua;
  RunLua(state, lua, "structs", "structs", kStructs, NoArgs, [](lua_State* L) -> std::string {
    if (!lua_istable(L, -1)) return "Lua: the struct workload returned no table";
    lua_getfield(L, -1, "x");
    lua_getfield(L, -2, "y");
    const bool ok = lua_tointeger(L, -2) == kStructs - 1 && lua_tointeger(L, -1) == kStructs - 1;
    lua_pop(L, 2);
    return ok ? "" : "Lua: the last struct holds the wrong members";
  });
}
BENCHMARK(BM_Structs3M_Lua)->Unit(benchmark::kMillisecond);
#endif

// A struct's member 'name' as a number, or -1.
double MemberNumber(QBObjectBase* o, const char* name) {
  bool found = false;
  RValue* cell = Object_GetMemberIfExists(o, name, &found);
  return found && cell != nullptr ? NumberOf(*cell) : -1;
}

void BM_Structs3M_Ours(benchmark::State& state) {
  bench::ScriptGame& game = TheGame();
  if (!game.error().empty()) {
    state.SkipWithError(game.error().c_str());
    return;
  }
  const bool wasRunning = g_GameRunning;
  g_GameRunning = true;
  GC_CollectStep(0);
  Value result;
  const int32_t liveBefore = g_GCSlotTable.liveCount;
  if (!game.Run("structs", &result.v)) {
    g_GameRunning = wasRunning;
    state.SkipWithError(("our script raised: " + game.error()).c_str());
    return;
  }
  const int32_t made = g_GCSlotTable.liveCount - liveBefore;
  std::string wrong;
  if (made != kStructs) {
    wrong = "the run made " + std::to_string(made) + " objects, expected " + std::to_string(kStructs);
  } else if (result.v.Kind() != kKindObject || result.v.pObj == nullptr ||
             MemberNumber(result.v.pObj, "x") != kStructs - 1 ||
             MemberNumber(result.v.pObj, "y") != kStructs - 1) {
    wrong = "the last struct holds the wrong members";
  }
  RValue_Free(&result.v);
  RValue_SetUndefined(&result.v);
  GC_CollectStep(0);
  if (wrong.empty() && g_GCSlotTable.liveCount != liveBefore) {
    wrong = "a collection left " + std::to_string(g_GCSlotTable.liveCount - liveBefore) +
            " of the structs alive";
  }
  if (!wrong.empty()) {
    g_GameRunning = wasRunning;
    state.SkipWithError(wrong.c_str());
    return;
  }
  std::chrono::steady_clock::duration elapsed{};
  std::chrono::steady_clock::duration collecting{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = game.Run("structs", &result.v);
    if (!ok || result.v.Kind() != kKindObject || result.v.pObj == nullptr ||
        MemberNumber(result.v.pObj, "x") != kStructs - 1) {
      state.SkipWithError("a repeated run went wrong");
      break;
    }
    RValue_Free(&result.v);
    RValue_SetUndefined(&result.v);
    const auto collect = std::chrono::steady_clock::now();
    GC_CollectStep(0);
    const auto end = std::chrono::steady_clock::now();
    elapsed += end - start;
    collecting += end - collect;
  }
  g_GameRunning = wasRunning;
  state.counters["collect_ms"] = benchmark::Counter(Seconds(collecting) * 1000.0,
                                                    benchmark::Counter::kAvgIterations);
  ReportItems(state, kStructs, Seconds(elapsed), "structs", false);
}
BENCHMARK(BM_Structs3M_Ours)->Unit(benchmark::kMillisecond);

}  // namespace
