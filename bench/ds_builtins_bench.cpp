// ds_map through the built-ins, as a game uses it: an assembled script makes a map with
// ds_map_create, sets one million keys with ds_map_set (key i gets i + 0.5), reads every key
// back with ds_map_find_value, sums what it read and destroys the map. Three key shapes: real
// keys, text keys made with string(i) in both loops, and a mix of the two (even numbers as
// reals, odd ones as texts). std::unordered_map does the same in the same run (texts made with
// std::to_string in both loops); it runs first, and our run of each shape then carries
// "ours_over_std", our time per key over its time (above 1 means slower). Every run checks
// the sum it read back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "data/ds_builtins.h"
#include "script_game.h"
#include "platform/memory_manager.h"
#include "platform/thread.h"
#include "support/assembler.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/value_services.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/language_builtins.h"
#include "vm/scripts.h"

namespace {

constexpr int32_t kKeys = 1'000'000;
// Key i holds i + 0.5, so the sum read back is kKeys^2 / 2, exact in a double.
constexpr double kExpectedSum = static_cast<double>(kKeys) * kKeys / 2.0;

// ---- The scripts ----

// The key i + 'offset' as a real, or as its text.
std::string Key(int offset, bool text) {
  std::string code = "pushlocal.v local.i\n";
  if (offset != 0) code += "push.d " + std::to_string(offset) + "\nadd.d.v\n";
  if (text) code += "call.i string 1\n";
  return code;
}

// for (i = 0; i < kKeys; i += step) body
std::string Loop(const std::string& label, int step, const std::string& body) {
  return "pushint.e 0\npop.v.i local.i\n" + label + "_test:\npushlocal.v local.i\npush.i " +
         std::to_string(kKeys) + "\nset.i.v lt\nbf " + label + "_done\n" + body +
         "pushlocal.v local.i\npushint.e " + std::to_string(step) +
         "\nadd.i.v\npop.v.v local.i\nb " + label + "_test\n" + label + "_done:\n";
}

// ds_map_set(m, key, i + offset + 0.5)
std::string SetKey(int offset, bool text) {
  return "pushlocal.v local.i\npush.d " + std::to_string(offset) + ".5\nadd.d.v\n" +
         Key(offset, text) + "pushlocal.v local.m\ncall.i ds_map_set 3\npopz.v\n";
}

// s += ds_map_find_value(m, key)
std::string GetKey(int offset, bool text) {
  return "pushlocal.v local.s\n" + Key(offset, text) +
         "pushlocal.v local.m\ncall.i ds_map_find_value 2\nadd.v.v\npop.v.v local.s\n";
}

// A script named 'name' over the keys of one shape: each loop pass handles 'step' keys, key
// i + k being a text when 'text[k]' says so.
std::string MapScript(const std::string& name, const std::vector<bool>& text) {
  const int step = static_cast<int>(text.size());
  std::string set, get;
  for (int k = 0; k < step; ++k) {
    set += SetKey(k, text[k]);
    get += GetKey(k, text[k]);
  }
  return name + ":\ncall.i ds_map_create 0\npop.v.v local.m\npush.d 0\npop.v.d local.s\n" +
         Loop(name + "_set", step, set) + Loop(name + "_get", step, get) +
         "pushlocal.v local.m\ncall.i ds_map_destroy 1\npopz.v\npushlocal.v local.s\nret.v\n";
}

std::string Program() {
  return "exit.i\n" + MapScript("map_reals", {false}) + MapScript("map_texts", {true}) +
         MapScript("map_mixed", {false, true});
}

// ---- The interpreter with the scripts loaded ----

bench::ScriptGame& TheGame() {
  static bench::ScriptGame game({{"map_reals"}, {"map_texts"}, {"map_mixed"}},
                                [] {
                                  RegisterMathBuiltins();  // string()
                                  RegisterDataStructureBuiltins();
                                },
                                Program);
  return game;
}

// ---- Timing and the ratio between the two runs of a shape ----

std::map<std::string, double>& StdSecondsPerKey() {
  static std::map<std::string, double> seconds;
  return seconds;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Times 'run' (which returns the sum it read back) after checking one run; every run is
// checked. Each key is set once and read once.
template <typename Run>
void Measure(benchmark::State& state, const char* shape, bool isStd, Run run) {
  if (run() != kExpectedSum) {
    state.SkipWithError("wrong sum read back");
    return;
  }
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double sum = run();
    elapsed += std::chrono::steady_clock::now() - start;
    if (sum != kExpectedSum) {
      state.SkipWithError("a repeated run read back a wrong sum");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  if (state.iterations() == 0) return;
  const double perKey = Seconds(elapsed) / static_cast<double>(state.iterations() * kKeys);
  if (isStd) {
    StdSecondsPerKey()[shape] = perKey;
    return;
  }
  auto stdRun = StdSecondsPerKey().find(shape);
  if (stdRun != StdSecondsPerKey().end() && stdRun->second > 0) {
    state.counters["ours_over_std"] = perKey / stdRun->second;
  }
}

void RunScript(benchmark::State& state, const char* shape, const char* script) {
  bench::ScriptGame& game = TheGame();
  if (!game.error().empty()) {
    state.SkipWithError(game.error().c_str());
    return;
  }
  RValue result;
  RValue_SetUndefined(&result);
  Measure(state, shape, false, [&] {
    if (!game.Run(script, &result)) return -1.0;
    return result.Kind() == kKindReal ? result.val : -1.0;
  });
  if (!game.error().empty()) state.SkipWithError(("our script raised: " + game.error()).c_str());
  RValue_Free(&result);
}

// ---- std::unordered_map doing the same ----

double StdReals() {
  std::unordered_map<double, double> map;
  for (int32_t i = 0; i < kKeys; ++i) map[i] = i + 0.5;
  double sum = 0;
  for (int32_t i = 0; i < kKeys; ++i) sum += map.find(i)->second;
  return sum;
}

double StdTexts() {
  std::unordered_map<std::string, double> map;
  for (int32_t i = 0; i < kKeys; ++i) map[std::to_string(i)] = i + 0.5;
  double sum = 0;
  for (int32_t i = 0; i < kKeys; ++i) sum += map.find(std::to_string(i))->second;
  return sum;
}

using MixedKey = std::variant<double, std::string>;
MixedKey Mixed(int32_t i) {
  return (i & 1) != 0 ? MixedKey(std::to_string(i)) : MixedKey(static_cast<double>(i));
}

double StdMixed() {
  std::unordered_map<MixedKey, double> map;
  for (int32_t i = 0; i < kKeys; ++i) map[Mixed(i)] = i + 0.5;
  double sum = 0;
  for (int32_t i = 0; i < kKeys; ++i) sum += map.find(Mixed(i))->second;
  return sum;
}

void BM_StdMap_RealKeys(benchmark::State& state) { Measure(state, "reals", true, StdReals); }
void BM_DsMapBuiltins_RealKeys(benchmark::State& state) { RunScript(state, "reals", "map_reals"); }
void BM_StdMap_TextKeys(benchmark::State& state) { Measure(state, "texts", true, StdTexts); }
void BM_DsMapBuiltins_TextKeys(benchmark::State& state) { RunScript(state, "texts", "map_texts"); }
void BM_StdMap_MixedKeys(benchmark::State& state) { Measure(state, "mixed", true, StdMixed); }
void BM_DsMapBuiltins_MixedKeys(benchmark::State& state) { RunScript(state, "mixed", "map_mixed"); }

BENCHMARK(BM_StdMap_RealKeys)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DsMapBuiltins_RealKeys)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StdMap_TextKeys)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DsMapBuiltins_TextKeys)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StdMap_MixedKeys)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DsMapBuiltins_MixedKeys)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
