// The input step with twelve controllers attached: four Xbox-kind virtual devices and eight
// generic ones (one of them mapped through the database), timed per IO_Update, each step moving
// an axis of every device. The counter "io_update_allocations" counts the memory requests of 1000
// further steps run with every request refused (it must be 0).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "input/gamepad.h"
#include "input/io_main.h"
#include "platform/memory_manager.h"

namespace {

int64_t g_refused = 0;

// IO_Update with every memory request refused; answers the requests it made.
int64_t GuardedIoUpdate() {
  const int64_t before = g_refused;
  MemoryManager::SetFailureCallback([](const char*, bool) { ++g_refused; });
  MemoryManager::SetRequestLimit(0);
  IO_Update();
  MemoryManager::SetRequestLimit(UINT64_MAX);
  MemoryManager::SetFailureCallback(nullptr);
  return g_refused - before;
}

}  // namespace

namespace {

int AttachPad(bool xbox, uint16_t product) {
  SDL_VirtualJoystickDesc d = {};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = xbox ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_FLIGHT_STICK;
  d.naxes = 6;
  d.nbuttons = xbox ? 15 : 12;
  d.nhats = 1;
  d.vendor_id = xbox ? 0x045E : 0x1209;
  d.product_id = product;
  if (xbox) {
    d.button_mask = (1u << 15) - 1;
    d.axis_mask = (1u << 6) - 1;
  }
  d.name = "Bench pad";
  return SDL_JoystickAttachVirtualEx(&d);
}

void BM_InputStepTwelvePads(benchmark::State& state) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  MemoryManager::Init();
  IO_Init();
  Gamepad_CreatePads(true);
  for (int i = 0; i < 4; ++i) AttachPad(true, 0x028E);
  for (int i = 0; i < 8; ++i) AttachPad(false, i == 0 ? 0xb1a0 : static_cast<uint16_t>(0x100 + i));
  std::vector<SDL_Joystick*> open;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) open.push_back(SDL_JoystickOpen(i));
  IO_Update();
  int32_t connected = 0;
  for (int32_t s = 0; s < Gamepad_Count(); ++s) connected += Gamepad_Get(s)->connected ? 1 : 0;
  if (connected != 12) state.SkipWithError("not every pad connected");
  int16_t v = 0;
  for (auto _ : state) {
    v = static_cast<int16_t>(v + 97);
    for (SDL_Joystick* j : open) SDL_JoystickSetVirtualAxis(j, 0, v);
    IO_Update();
  }
  int64_t allocations = 0;
  for (int i = 0; i < 1000; ++i) {
    v = static_cast<int16_t>(v + 97);
    for (SDL_Joystick* j : open) SDL_JoystickSetVirtualAxis(j, 0, v);
    allocations += GuardedIoUpdate();
  }
  state.counters["io_update_allocations"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("IO_Update allocated");
  state.counters["pads"] = connected;
  for (SDL_Joystick* j : open) SDL_JoystickClose(j);
  while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
  Gamepad_Shutdown();
  IO_Shutdown();
}
BENCHMARK(BM_InputStepTwelvePads)->Unit(benchmark::kMicrosecond);

}  // namespace
