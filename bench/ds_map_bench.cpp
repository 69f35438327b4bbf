// The script map against std::unordered_map on the same keys in the same run: one million keys
// set and then each read back, in three shapes games use: whole-number keys in order,
// whole-number keys in a shuffled order, and text keys ("key" followed by a number). The map is
// made as ds_map_create makes it (the default bucket count), values are reals. Each run checks
// the sum of what it read back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "script_game.h"
#include "data/ds_map.h"
#include "platform/memory_manager.h"
#include "platform/thread.h"
#include "value/gc.h"
#include "value/rvalue.h"
#include "value/variable_names.h"

namespace {

constexpr int32_t kKeys = 1'000'000;

// The expected sum of the values read back: value i is i + 0.5.
double ExpectedSum() { return static_cast<double>(kKeys) * (kKeys - 1) / 2.0 + kKeys * 0.5; }

const std::vector<double>& OrderedKeys() {
  static const std::vector<double> keys = [] {
    std::vector<double> k(kKeys);
    for (int32_t i = 0; i < kKeys; ++i) k[i] = i;
    return k;
  }();
  return keys;
}

const std::vector<double>& ShuffledKeys() {
  static const std::vector<double> keys = [] {
    std::vector<double> k = OrderedKeys();
    std::mt19937 random(12345);
    std::shuffle(k.begin(), k.end(), random);
    return k;
  }();
  return keys;
}

const std::vector<std::string>& TextKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k(kKeys);
    for (int32_t i = 0; i < kKeys; ++i) k[i] = "key" + std::to_string(i);
    return k;
  }();
  return keys;
}

// Script values for the keys, made once outside the timing (a game holds its keys as values).
std::vector<RValue> RealValues(const std::vector<double>& keys) {
  std::vector<RValue> values(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) RValue_SetReal(&values[i], keys[i]);
  return values;
}
const std::vector<RValue>& TextValues() {
  static const std::vector<RValue> values = [] {
    std::vector<RValue> v(kKeys);
    for (int32_t i = 0; i < kKeys; ++i) {
      v[i].pRefString = RefString_Create(TextKeys()[i].data(),
                                         static_cast<int32_t>(TextKeys()[i].size()));
      v[i].kind = kKindString;
      v[i].flags = 0;
    }
    return v;
  }();
  return values;
}

// Sets key i to i + 0.5 for every key, then reads every key back; returns the sum read.
double RunMap(const std::vector<RValue>& keys, const std::vector<int32_t>& valueOf) {
  CDS_Map map;
  RValue value;
  for (size_t i = 0; i < keys.size(); ++i) {
    RValue_SetReal(&value, valueOf[i] + 0.5);
    map.Set(&keys[i], &value);
  }
  double sum = 0;
  for (const RValue& key : keys) {
    const DsMapEntry* entry = map.Find(&key);
    if (entry != nullptr) sum += entry->value.val;
  }
  map.Free();
  return sum;
}

template <typename Key>
double RunStd(const std::vector<Key>& keys, const std::vector<int32_t>& valueOf) {
  std::unordered_map<Key, double> map;
  for (size_t i = 0; i < keys.size(); ++i) map[keys[i]] = valueOf[i] + 0.5;
  double sum = 0;
  for (const Key& key : keys) {
    auto it = map.find(key);
    if (it != map.end()) sum += it->second;
  }
  return sum;
}

// The value each key position stores: its key's number.
std::vector<int32_t> ValuesFor(const std::vector<double>& keys) {
  std::vector<int32_t> v(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) v[i] = static_cast<int32_t>(keys[i]);
  return v;
}
std::vector<int32_t> Identity() {
  std::vector<int32_t> v(kKeys);
  for (int32_t i = 0; i < kKeys; ++i) v[i] = i;
  return v;
}

template <typename Run>
void Measure(benchmark::State& state, Run run) {
  const double expected = ExpectedSum();
  if (run() != expected) {
    state.SkipWithError("wrong sum read back");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run());
  state.SetItemsProcessed(state.iterations() * kKeys * 2);
}

void BM_DsMap_OrderedNumbers(benchmark::State& state) {
  bench::InitValuesOnce();
  const std::vector<RValue> keys = RealValues(OrderedKeys());
  const std::vector<int32_t> values = ValuesFor(OrderedKeys());
  Measure(state, [&] { return RunMap(keys, values); });
}
void BM_StdMap_OrderedNumbers(benchmark::State& state) {
  const std::vector<int32_t> values = ValuesFor(OrderedKeys());
  Measure(state, [&] { return RunStd(OrderedKeys(), values); });
}
void BM_DsMap_ShuffledNumbers(benchmark::State& state) {
  bench::InitValuesOnce();
  const std::vector<RValue> keys = RealValues(ShuffledKeys());
  const std::vector<int32_t> values = ValuesFor(ShuffledKeys());
  Measure(state, [&] { return RunMap(keys, values); });
}
void BM_StdMap_ShuffledNumbers(benchmark::State& state) {
  const std::vector<int32_t> values = ValuesFor(ShuffledKeys());
  Measure(state, [&] { return RunStd(ShuffledKeys(), values); });
}
void BM_DsMap_Texts(benchmark::State& state) {
  bench::InitValuesOnce();
  const std::vector<int32_t> values = Identity();
  Measure(state, [&] { return RunMap(TextValues(), values); });
}
void BM_StdMap_Texts(benchmark::State& state) {
  const std::vector<int32_t> values = Identity();
  Measure(state, [&] { return RunStd(TextKeys(), values); });
}

BENCHMARK(BM_DsMap_OrderedNumbers)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StdMap_OrderedNumbers)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DsMap_ShuffledNumbers)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StdMap_ShuffledNumbers)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DsMap_Texts)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StdMap_Texts)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
