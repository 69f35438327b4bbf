// One input step with ten touch contacts held and moving: IO_Update, then the gesture
// recogniser over devices 0 to 9 (each contact dragging, the pairs tested for pinches and
// rotations every step). The counter "allocations" counts the memory-manager requests of the
// steps after warm-up (it must stay 0).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "host/io_state.h"
#include "input/gesture.h"
#include "input/io_main.h"
#include "platform/memory_manager.h"

namespace {

int64_t g_refused = 0;

void Hold(int64_t step) {
  for (int32_t d = 0; d < kGestureDevices; ++d) {
    g_InputState.mouseDown[static_cast<size_t>(d)][0] = 1;
    g_InputState.deviceX[static_cast<size_t>(d)] = 40 * d + static_cast<int32_t>(step % 50);
    g_InputState.deviceY[static_cast<size_t>(d)] = 30 + static_cast<int32_t>((step * 3) % 40);
  }
}

void BM_InputStepTenTouches(benchmark::State& state) {
  IO_Init();
  Gesture_Free();
  int64_t t = 0;
  for (int64_t warm = 0; warm < 100; ++warm) {
    IO_Update();
    Hold(warm);
    Gesture_Process(t += 16667);
  }
  int64_t step = 100;
  MemoryManager::SetFailureCallback([](const char*, bool) { ++g_refused; });
  MemoryManager::SetRequestLimit(0);
  for (auto _ : state) {
    IO_Update();
    Hold(step++);
    Gesture_Process(t += 16667);
    benchmark::DoNotOptimize(Gesture_Events().size());
  }
  MemoryManager::SetRequestLimit(UINT64_MAX);
  MemoryManager::SetFailureCallback(nullptr);
  state.counters["allocations"] = static_cast<double>(g_refused);
  state.counters["recognisers"] = Gesture_RecogniserCount();
  Gesture_Free();
  IO_Shutdown();
}
BENCHMARK(BM_InputStepTenTouches)->Unit(benchmark::kMicrosecond);

}  // namespace
