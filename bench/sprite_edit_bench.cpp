// sprite_add of a 1024 x 1024 PNG through the sandbox (decode, frame bitmap, texture, mask and
// box), beside the bare decode of the same file in the same run (the yardstick: what the rest
// of the add costs on top); then sprite_duplicate and sprite_merge of that sprite. Textures are
// made on the no-device renderer, so the times are the runner's CPU work only.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/gpu_device.h"
#include "host/sdl_video.h"
#include "platform/sandbox.h"
#include "render/display.h"
#include "render/render_states.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "sprite/image_decode.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "sprite/texture_table.h"
#include "support/image_writers.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kSide = 1024;

int32_t CreateNoDevice(SDL_Window*, int32_t driverType, std::unique_ptr<GpuDevice>* out) {
  if (driverType != kGpuDriverHardware) return kGpuErrorUnsupported;
  *out = GpuDevice_CreateNull(64, 64);
  return kGpuOk;
}

// A sprite-like image: flat areas, a gradient and noise, a transparent border.
const std::string& BigPng() {
  static const std::string png = [] {
    test::PngDescription d;
    d.width = kSide;
    d.height = kSide;
    d.colourType = 6;
    uint32_t s = 0x2545F491u;
    for (uint32_t y = 0; y < kSide; ++y) {
      for (uint32_t x = 0; x < kSide; ++x) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const bool border = x < 32 || y < 32 || x >= kSide - 32 || y >= kSide - 32;
        const uint32_t band = (y / 128) % 3;
        d.samples.insert(d.samples.end(),
                         {static_cast<uint16_t>(band == 0 ? 40 : (band == 1 ? x / 4 : s & 0xFF)),
                          static_cast<uint16_t>(band == 0 ? 90 : (y / 4) & 0xFF),
                          static_cast<uint16_t>((x + y) / 8 & 0xFF),
                          static_cast<uint16_t>(border ? 0 : 255)});
      }
    }
    const std::vector<uint8_t> bytes = test::WritePng(d);
    return std::string(bytes.begin(), bytes.end());
  }();
  return png;
}

// The renderer on the no-device implementation and a sandbox holding "big.png", for the run.
bool Setup() {
  static const bool ready = [] {
    static test::TempDir dir;
    test::WriteFile(dir.File("big.png"), BigPng());
    Sandbox_SetSaveDirectory(dir.path().c_str());
    Sandbox_SetGameDirectory(dir.path().c_str());
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    if (!SdlVideo_Init()) return false;
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    if (window == nullptr) return false;
    g_GRDeviceFactory = CreateNoDevice;
    GR_States_SetDefaults();
    if (!GR_D3D_InitDevice(window, 64, 64, 0)) return false;
    Sprite_Init();
    return true;
  }();
  return ready;
}

int32_t AddBig() { return Sprite_Add("big.png", 1, true, true, false, true, 0, 0); }

void BM_SpriteAdd1024Png(benchmark::State& state) {
  if (!Setup()) return state.SkipWithError("no renderer");
  for (auto _ : state) {
    const int32_t index = AddBig();
    if (index < 0 || Sprite_Get(index)->width != static_cast<int32_t>(kSide)) {
      return state.SkipWithError("sprite_add failed");
    }
    Sprite_Delete(index);
  }
}
BENCHMARK(BM_SpriteAdd1024Png)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The yardstick: the decode alone.
void BM_DecodeOnly1024Png(benchmark::State& state) {
  const std::string& png = BigPng();
  for (auto _ : state) {
    int32_t w = 0, h = 0;
    benchmark::DoNotOptimize(Image_Load(reinterpret_cast<const uint8_t*>(png.data()),
                                        static_cast<uint32_t>(png.size()), &w, &h, false));
    Image_FreeDecoder();
  }
}
BENCHMARK(BM_DecodeOnly1024Png)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SpriteDuplicate1024(benchmark::State& state) {
  if (!Setup()) return state.SkipWithError("no renderer");
  const int32_t source = AddBig();
  for (auto _ : state) {
    const int32_t copy = Sprite_Duplicate(source);
    if (copy < 0) return state.SkipWithError("sprite_duplicate failed");
    Sprite_Delete(copy);
  }
  Sprite_Delete(source);
}
BENCHMARK(BM_SpriteDuplicate1024)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Merging one 1024 x 1024 frame into a copy: every frame's texture and mask is remade.
void BM_SpriteMerge1024(benchmark::State& state) {
  if (!Setup()) return state.SkipWithError("no renderer");
  const int32_t source = AddBig();
  for (auto _ : state) {
    const int32_t copy = Sprite_Duplicate(source);
    Sprite_Get(copy)->Merge(*Sprite_Get(source));
    if (Sprite_Get(copy)->num_subimages != 2) return state.SkipWithError("sprite_merge failed");
    Sprite_Delete(copy);
  }
  Sprite_Delete(source);
}
BENCHMARK(BM_SpriteMerge1024)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
