// The in-process GPU test fixture: an OpenGL window on SDL's off-screen driver (EGL, Mesa's
// software rasteriser), the renderer started on it, and helpers to draw into a target texture
// and read it back. Every test gets a fresh device; the render hooks it changes go back to what
// they were when it ends.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/sdl_video.h"
#include "platform/memory_manager.h"
#include "render/clear_read_back.h"
#include "render/display.h"
#include "render/render_hooks.h"
#include "render/render_states.h"
#include "render/textures.h"
#include "render/vertex_batch.h"

namespace test {

// Vertices of the two built-in 2-D formats.
struct ColourVertex {
  float x, y, z;
  uint32_t colour;  // 0xAABBGGRR
};
using TexturedVertex = GRTexturedVertex;

// Row-vector projection from pixels (x right, y down, origin top-left) of a w x h target to clip
// space with depth passed through.
inline void PixelProjection(float m[16], int32_t w, int32_t h) {
  const float p[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
  std::memcpy(m, p, sizeof p);
}

// One pixel read back: red, green, blue, alpha.
struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
inline Rgba FromWord(uint32_t c) {
  return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
          static_cast<int>((c >> 16) & 0xFF), static_cast<int>(c >> 24)};
}

class GpuFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kSize = 64;

  void SetUp() override {
    savedHooks_ = g_RenderHooks;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(SdlVideo_Init()) << SDL_GetError();
    window_ = SDL_CreateWindow("gpu test", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    // These tests set the renderer's states directly: the GPU state block of the drawing layer
    // must not send its own values over them when the batch flushes.
    g_RenderHooks.gpuStateFlush = nullptr;
    g_RenderHooks.gpuStateAnyDirty = nullptr;
    GR_States_SetDefaults();
    ASSERT_TRUE(GR_D3D_InitDevice(window_, kSize, kSize, 0));
  }

  void TearDown() override {
    while (GR_Surface_CurrentLevel() > 0) GR_Surface_PopTarget();
    for (int32_t slot = 0; slot < 4; ++slot) GR_Surface_SetTarget(slot, nullptr);
    for (GRTexture* t : textures_) GR_Texture_Destroy(t);
    GR_D3D_Shutdown();
    g_RenderHooks = savedHooks_;  // as start-up installed them, for the tests after this one
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SdlVideo_Shutdown();
    SDL_Quit();
  }

  // A w x h render target (exact size, with depth), bound as colour target 0, the viewport and a
  // pixel projection set for it, cleared to 'clear'.
  GRTexture* BindTarget(int32_t w = kSize, int32_t h = kSize, uint32_t clear = 0xFF000000u) {
    GRTexture* t = GR_Texture_Create(w, h, 0, 2 | 4, 6);
    textures_.push_back(t);
    GR_Surface_SetTarget(0, t);
    GR_D3D_SetViewport(0, 0, w, h);
    float m[16];
    PixelProjection(m, w, h);
    GR_D3D_SetMatrix(1, m);
    GR_D3D_Clear(clear, 1.0f, 3);
    return t;
  }

  // A texture holding 'pixels' (w x h words), for drawing.
  GRTexture* MakeTexture(const std::vector<uint32_t>& pixels, int32_t w, int32_t h) {
    GRTexture* t = GR_Texture_CreateSized(pixels.data(), w, h);
    textures_.push_back(t);
    return t;
  }

  // The states a sprite draw starts from: the normal blend (source alpha and its inverse, for
  // colour and alpha), no depth test, stage 0 sampled nearest without mipmaps.
  static void NormalBlendStates() {
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 1);
    GR_D3D_SetRenderState(kRSSrcBlend, 5);
    GR_D3D_SetRenderState(kRSDestBlend, 6);
    GR_D3D_SetRenderState(kRSSrcBlendAlpha, 5);
    GR_D3D_SetRenderState(kRSDestBlendAlpha, 6);
    GR_D3D_SetRenderState(kRSZEnable, 0);
    for (int32_t id : {kSSMagFilter, kSSMinFilter, kSSMipFilter}) GR_D3D_SetSamplerState(0, id, 0);
  }

  // Two triangles covering (x0, y0)..(x1, y1) in pixels, clockwise on screen, at depth z.
  static void Rect(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.0f) {
    auto* v = static_cast<ColourVertex*>(GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 6));
    v[0] = {x0, y0, z, colour};
    v[1] = {x1, y0, z, colour};
    v[2] = {x0, y1, z, colour};
    v[3] = {x1, y0, z, colour};
    v[4] = {x1, y1, z, colour};
    v[5] = {x0, y1, z, colour};
  }

  static void TexturedRect(GRTexture* t, float x0, float y0, float x1, float y1, float u0, float v0,
                           float u1, float v1, uint32_t colour = 0xFFFFFFFFu) {
    auto* v = static_cast<TexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleList, t, 24, 6));
    v[0] = {u0, v0, colour, x0, y0, 0};
    v[1] = {u1, v0, colour, x1, y0, 0};
    v[2] = {u0, v1, colour, x0, y1, 0};
    v[3] = {u1, v0, colour, x1, y0, 0};
    v[4] = {u1, v1, colour, x1, y1, 0};
    v[5] = {u0, v1, colour, x0, y1, 0};
  }

  // All pixels of a texture, rows top first.
  static std::vector<Rgba> ReadAll(GRTexture* t) {
    std::vector<Rgba> result;
    uint8_t* p = GR_Texture_ReadPixels(t, 0, 0, t->width, t->height);
    if (p == nullptr) return result;
    for (int32_t i = 0; i < t->width * t->height; ++i) {
      result.push_back({p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]});
    }
    MemoryManager::Free(p);
    return result;
  }

  static Rgba ReadOne(GRTexture* t, int32_t x, int32_t y) {
    Rgba c{-1, -1, -1, -1};
    uint8_t* p = GR_Texture_ReadPixels(t, x, y, 1, 1);
    if (p == nullptr) return c;
    c = {p[0], p[1], p[2], p[3]};
    MemoryManager::Free(p);
    return c;
  }

  SDL_Window* window_ = nullptr;
  std::vector<GRTexture*> textures_;
  RenderHooks savedHooks_;
};

}  // namespace test
