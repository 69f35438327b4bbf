// Interpreter throughput on a script-heavy numeric loop: 20 million passes of a counting loop
// with an integer add, a double multiply, a comparison and a conditional branch, run through
// VM_RunCode as compiled code would be. Items are loop passes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "value/rvalue.h"
#include "vm/code.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/vm_buffer.h"

namespace {

constexpr int32_t kPasses = 20000000;

// i = 0; do { i = i + 1; (double)i * 0.5 (dropped) } while (i < kPasses); return i
std::vector<uint32_t> NumericLoop() {
  std::vector<uint32_t> w;
  auto push = [&](uint32_t word) { w.push_back(word); };
  auto pushDouble = [&](double d) {
    uint32_t halves[2];
    std::memcpy(halves, &d, 8);
    push(VM_MakeWord(kOpPush, kTypeDouble));
    push(halves[0]);
    push(halves[1]);
  };
  push(VM_MakeWord(kOpPushI, kTypeImmediate, 0, 0));
  const int32_t top = static_cast<int32_t>(w.size());
  push(VM_MakeWord(kOpPushI, kTypeImmediate, 0, 1));
  push(VM_MakeWord(kOpAdd, kTypeInt32, kTypeInt32));
  push(VM_MakeWord(kOpDup, kTypeInt32, 0, 0));
  push(VM_MakeWord(kOpConv, kTypeInt32, kTypeDouble));
  pushDouble(0.5);
  push(VM_MakeWord(kOpMul, kTypeDouble, kTypeDouble));
  push(VM_MakeWord(kOpPopz, kTypeDouble));
  push(VM_MakeWord(kOpDup, kTypeInt32, 0, 0));
  push(VM_MakeWord(kOpPush, kTypeInt32));
  push(static_cast<uint32_t>(kPasses));
  push(VM_MakeModeWord(kOpSet, kTypeInt32, kTypeInt32, kCmpLess));
  push(VM_MakeBranch(kOpBt, top - static_cast<int32_t>(w.size())));
  push(VM_MakeWord(kOpRet, kTypeInt32));
  return w;
}

void BM_NumericLoop(benchmark::State& state) {
  std::vector<uint32_t> words = NumericLoop();
  VMBuffer buffer(reinterpret_cast<const uint8_t*>(words.data()),
                  static_cast<int32_t>(words.size() * 4), 0, 0);
  CCode code(-1);
  code.code = &buffer;
  code.name = "bench_numeric_loop";

  RValue result;
  RValue_SetUndefined(&result);
  VM_RunCode(&code, nullptr, nullptr, &result, nullptr, 0, nullptr);
  if (result.Kind() != kKindInt32 || result.v32 != kPasses) {
    state.SkipWithError("the loop computed the wrong count");
    code.code = nullptr;
    return;
  }
  for (auto _ : state) {
    VM_RunCode(&code, nullptr, nullptr, &result, nullptr, 0, nullptr);
    benchmark::DoNotOptimize(result.v32);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPasses));
  code.code = nullptr;
}
BENCHMARK(BM_NumericLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
