// Sprites per frame through the vertex batch: N textured 26 x 37 quads at random positions into
// an 800 x 600 screen texture, each reserved as 6 vertices of the textured format, then the
// frame presented. "frame" runs the whole frame on the OpenGL device (Mesa's software
// rasteriser on SDL's off-screen driver); "batch_only" runs the same requests on the no-device
// implementation, which is the batch's own cost: the CPU work that every sprite adds.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "host/gpu_device.h"
#include "gl_frame.h"
#include "platform/memory_manager.h"
#include "render/clear_read_back.h"
#include "render/display.h"
#include "render/render_states.h"
#include "render/textures.h"
#include "render/vertex_batch.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;
constexpr float kQuadW = 26.0f, kQuadH = 37.0f;

struct Vertex {
  float u, v;
  uint32_t colour;
  float x, y, z;
};

int32_t CreateNoDevice(SDL_Window*, int32_t driverType, std::unique_ptr<GpuDevice>* out) {
  if (driverType != kGpuDriverHardware) return kGpuErrorUnsupported;
  *out = GpuDevice_CreateNull(kWidth, kHeight);
  return kGpuOk;
}

// The renderer on an 800 x 600 off-screen window, on OpenGL or on the no-device implementation.
struct Scene {
  bench::GlFrame frame;
  GRTexture* texture = nullptr;
  std::vector<float> positions;

  bool Start(bool gpu, int32_t quads) {
    if (!frame.Start(kWidth, kHeight, gpu ? GpuDevice_Create : CreateNoDevice)) return false;
    std::vector<uint32_t> pixels(26 * 37);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    texture = GR_Texture_CreateSized(pixels.data(), 26, 37);
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> x(0.0f, kWidth - kQuadW), y(0.0f, kHeight - kQuadH);
    for (int32_t i = 0; i < quads; ++i) {
      positions.push_back(x(random));
      positions.push_back(y(random));
    }
    return true;
  }

  void Frame() {
    frame.Begin();
    const float u1 = 26.0f / texture->width, v1 = 37.0f / texture->height;
    for (size_t i = 0; i < positions.size(); i += 2) {
      float x0 = positions[i], y0 = positions[i + 1], x1 = x0 + kQuadW, y1 = y0 + kQuadH;
      auto* v = static_cast<Vertex*>(GR_Batch_AllocVerts(kPrimTriangleList, texture, 24, 6));
      v[0] = {0, 0, 0xFFFFFFFFu, x0, y0, 0};
      v[1] = {u1, 0, 0xFFFFFFFFu, x1, y0, 0};
      v[2] = {0, v1, 0xFFFFFFFFu, x0, y1, 0};
      v[3] = {u1, 0, 0xFFFFFFFFu, x1, y0, 0};
      v[4] = {u1, v1, 0xFFFFFFFFu, x1, y1, 0};
      v[5] = {0, v1, 0xFFFFFFFFu, x0, y1, 0};
    }
    frame.End();
  }

  void Stop() {
    GR_Texture_Destroy(texture);
    frame.Stop();
  }
};

void Run(benchmark::State& state, bool gpu) {
  Scene scene;
  if (!scene.Start(gpu, static_cast<int32_t>(state.range(0)))) {
    state.SkipWithError("no device");
    return;
  }
  scene.Frame();  // first frame: objects made
  int64_t draws = g_GRBatchCounters.drawCalls;
  scene.Frame();
  state.counters["draw_calls_per_frame"] = static_cast<double>(g_GRBatchCounters.drawCalls - draws);
  for (auto _ : state) scene.Frame();
  scene.Stop();
}

void BM_Frame(benchmark::State& state) { Run(state, true); }
void BM_BatchOnly(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_Frame)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchOnly)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
