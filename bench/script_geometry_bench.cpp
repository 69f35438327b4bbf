// Script geometry on OpenGL (Mesa's software rasteriser on SDL's off-screen driver): one submit
// of a frozen 1,000,000-vertex buffer (degenerate triangles, so the time is the submit and the
// vertex work, not the fill), and 10,000 textured 8 x 8 quads a frame drawn with one script
// shader, or with two shaders alternating quad by quad (every quad a shader change, each a
// batch flush and the standard constants uploaded). An empty frame is the anchor of the submit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "draw/shader_table.h"
#include "draw/vertex_buffer.h"
#include "draw/vertex_format_table.h"
#include "gl_frame.h"
#include "render/render_hooks.h"
#include "render/script_shaders.h"
#include "render/shader_record.h"
#include "render/vertex_batch.h"
#include "sprite/texture_table.h"
#include "support/shader_chunk_writer.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;

int32_t CurrentShader(int32_t* type) {
  const CShader* s = Shader_CurrentRecord();
  *type = s != nullptr ? s->type : 0;
  return s != nullptr ? s->deviceShader : -1;
}

// A shader record with a device shader of the textured vertex stage and 'pixel'.
bool MakeShader(CShader* s, const test::ShaderBlob& pixel) {
  const std::vector<uint8_t> v = test::TexturedVertexStage().Write(), p = pixel.Write();
  s->deviceShader = GR_Shader_CreateDevice(v.data(), v.size(), p.data(), p.size());
  s->type = 0;
  s->baseTextureStage = 0;
  s->matricesHandle = GR_Shader_GetUniform(s->deviceShader, "kx_Matrices");
  s->ambientHandle = s->lightDirectionsHandle = s->lightColoursHandle = -1;
  s->lightPositionsHandle = s->lightingSwitchHandle = -1;
  return s->deviceShader >= 0;
}

// The same frame without the submit: the frame's own cost, the anchor of the submit's.
void BM_EmptyFrame(benchmark::State& state) {
  bench::GlFrame frame;
  if (!frame.Start(kWidth, kHeight)) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) {
    frame.Begin();
    frame.End();
  }
  frame.Stop();
}

void BM_FrozenSubmit1M(benchmark::State& state) {
  bench::GlFrame frame;
  if (!frame.Start(kWidth, kHeight)) {
    state.SkipWithError("no device");
    return;
  }
  VertexFormat_Begin();
  VertexFormat_Add(2, 1);
  VertexFormat_Add(5, 2);
  const int32_t format = VertexFormat_End();
  g_RenderHooks.vertexFormatFind = VertexFormatFind;
  constexpr uint32_t kVertices = 1'000'000;
  VertexBuffer* vb = VertexBufferGet(VertexBuffer_Create(kVertices * 12));
  VertexBuffer_Begin(vb, VertexFormatFind(format));
  vb->writeOffset = kVertices * 12;  // zero bytes: every triangle degenerate at the origin
  vb->vertexCount = kVertices;
  vb->format = format;
  vb->buildingFormat = -1;
  VertexBuffer_Freeze(vb);
  for (auto _ : state) {
    frame.Begin();
    VertexBuffer_Submit(vb, kPrimTriangleList, nullptr);
    frame.End();
  }
  VertexBuffer_DeleteAll();
  VertexFormat_Fini();
  frame.Stop();
}

void RunQuads(benchmark::State& state, bool alternate) {
  bench::GlFrame frame;
  if (!frame.Start(kWidth, kHeight)) {
    state.SkipWithError("no device");
    return;
  }
  CShader a, b;
  if (!MakeShader(&a, test::InvertPixelStage()) || !MakeShader(&b, test::InvertPixelStage())) {
    state.SkipWithError("shaders did not compile");
    frame.Stop();
    return;
  }
  g_RenderHooks.currentShader = CurrentShader;
  std::vector<uint32_t> pixels(16 * 16, 0xFF8080FFu);
  const int32_t texture = Texture_Create(16, 16, pixels.data(), 16 * 16 * 4);
  GRTexture* t = Texture_Get(texture);
  const int64_t drawsBefore = g_GRBatchCounters.drawCalls;
  for (auto _ : state) {
    frame.Begin();
    for (int32_t i = 0; i < 10'000; ++i) {
      ShaderSelect(alternate && (i & 1) != 0 ? &b : &a);
      Shader_ApplyPending();
      GRTexturedVertex* q = GR_Batch_AllocQuads(t, 1);
      if (q == nullptr) continue;
      const float x = static_cast<float>((i * 37) % (kWidth - 8));
      const float y = static_cast<float>((i * 53) % (kHeight - 8));
      q[0] = {0, 0, 0xFFFFFFFFu, x, y, 0};
      q[1] = {1, 0, 0xFFFFFFFFu, x + 8, y, 0};
      q[2] = {1, 1, 0xFFFFFFFFu, x + 8, y + 8, 0};
      q[3] = {0, 1, 0xFFFFFFFFu, x, y + 8, 0};
    }
    GR_Batch_Flush();
    frame.End();
  }
  state.counters["draw_calls_per_frame"] = static_cast<double>(
      g_GRBatchCounters.drawCalls - drawsBefore) / static_cast<double>(state.iterations());
  ShaderSelect(nullptr);
  Shader_ApplyPending();
  g_RenderHooks.currentShader = nullptr;
  Texture_Free(texture);
  frame.Stop();
}

void BM_Quads10kOneShader(benchmark::State& state) { RunQuads(state, false); }
void BM_Quads10kTwoShadersAlternating(benchmark::State& state) { RunQuads(state, true); }

}  // namespace

BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrozenSubmit1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Quads10kOneShader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Quads10kTwoShadersAlternating)->Unit(benchmark::kMillisecond)->UseRealTime();
