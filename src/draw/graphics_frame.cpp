// Opening and closing the renderer, the frame, the render size, the viewport and the 2D view.
// Every entry keeps g_GraphicsState in step with what it asks of the renderer, so the drawing
// code reads the current viewport, view and render size from one place.
#include "draw/graphics_frame.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw/cull_rect.h"
#include "draw/gpu_state.h"
#include "draw/graphics_state.h"
#include "draw/vertex_buffer.h"
#include "platform/matrix.h"
#include "platform/memory_manager.h"
#include "platform/timing.h"
#include "render/clear_read_back.h"
#include "render/display.h"
#include "render/frame_pacing.h"
#include "render/render_hooks.h"
#include "render/render_states.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "render/window_resize.h"
#include "sprite/texture_table.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
// The eye of a 2D view sits this far in front of the room plane; the projection's depth range
// (near 1, far 32000) then holds every depth a game draws at.
constexpr float kViewEyeDepth = -16000.0f;
constexpr float kViewNear = 1.0f;
constexpr float kViewFar = 32000.0f;
constexpr int32_t kClearAll = 7;  // colour, depth and stencil
constexpr uint32_t kWhitePixel = 0xFFFFFFFFu;

bool HaveDevice() { return GR_D3D_Device != nullptr; }

void StoreViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  int32_t* v = g_GraphicsState.viewport;
  v[0] = x;
  v[1] = y;
  v[2] = width;
  v[3] = height;
}

void ReleaseSurfaceTextures() {
  if (g_RenderHooks.surfaceReleaseAllTextures != nullptr) g_RenderHooks.surfaceReleaseAllTextures();
}

// The white texture, made once. One that outlived an earlier start of the renderer ('kept') is
// entered in the new, empty table again rather than made twice, so its index and entry are those
// of the table in use.
void EnsureWhiteTexture(GRTexture* kept) {
  GraphicsState& g = g_GraphicsState;
  if (kept != nullptr) {
    g.whiteTexture = Texture_AddExisting(kept, 1, 1);
  } else {
    g.whiteTexture = Texture_Create(1, 1, &kWhitePixel, sizeof kWhitePixel);
  }
  g.whiteTextureEntry = Texture_Exists(g.whiteTexture) ? Texture_GetRecord(g.whiteTexture) : nullptr;
}

}  // namespace

// ---- Opening and closing ----

bool Graphics_Init(SDL_Window* window, int32_t width, int32_t height, uint32_t flags) {
  GraphicsState& g = g_GraphicsState;
  // The back buffer is the window's client area: a game larger than the window it got (a window
  // shrunk to fit the screen) renders at the window's size.
  if (window != nullptr) {
    int clientWidth = 0, clientHeight = 0;
    SDL_GetWindowSize(window, &clientWidth, &clientHeight);
    if (clientWidth > 0) width = std::min(width, clientWidth);
    if (clientHeight > 0) height = std::min(height, clientHeight);
  }
  g.renderWidth = width;
  g.renderHeight = height;
  const bool ok = GR_D3D_InitDevice(window, width, height, flags);
  GR_D3D_SetMatrix(2, kMatrixIdentity.m);
  // The table starts empty; a white texture from an earlier start survives it.
  GRTexture* keptWhite = g.whiteTexture >= 0 ? Texture_Get(g.whiteTexture) : nullptr;
  Texture_FreeTable();
  GPUState_SetDefaults();
  Graphics_ResetStates();
  GR_D3D_Clear(0, 1.0f, kClearAll);
  const int32_t windowWidth = GR_D3D_GetBackBufferWidth();
  const int32_t windowHeight = GR_D3D_GetBackBufferHeight();
  if (HaveDevice()) {
    GR_Batch_Flush();
    StoreViewport(0, 0, windowWidth, windowHeight);
    GR_D3D_SetViewport(0, 0, windowWidth, windowHeight);
  }
  Graphics_SetViewArea(0, 0, static_cast<float>(windowWidth), static_cast<float>(windowHeight), 0);
  GR_D3D_PostInit();
  EnsureWhiteTexture(keptWhite);
  return ok;
}

void Graphics_Shutdown() {
  GraphicsState& g = g_GraphicsState;
  if (g.whiteTexture >= 0) {
    Texture_Free(g.whiteTexture);
    g.whiteTexture = -1;
    g.whiteTextureEntry = nullptr;
  }
  ReleaseSurfaceTextures();
  VertexBuffer_ReleaseAllGPU();
  GR_D3D_Shutdown();
}

// ---- Frames ----

bool Graphics_BeginScene() {
  if (!HaveDevice()) return false;
  GR_D3D_StartFrame();
  return true;
}

bool Graphics_EndScene(bool present) {
  if (!HaveDevice()) return false;
  GR_D3D_FinishFrame();
  GraphicsState& g = g_GraphicsState;
  if (present) {
    const int64_t t0 = Timing_Time();
    GR_D3D_Present();
    g.presentTimeUs = Timing_Time() - t0 - GR_D3D_LastVSyncWait();
  } else {
    // A frame that is not shown still keeps the frame rate's pace.
    GR_D3D_WaitVSync();
    g.presentTimeUs = 0;
  }
  return true;
}

bool Graphics_PresentEmptyFrame() {
  GR_D3D_StartFrame();
  GR_D3D_FinishFrame();
  GR_D3D_Present();
  return true;
}

// ---- Window size ----

bool Graphics_ResizeAndRestore() {
  ReleaseSurfaceTextures();
  if (!GR_Window_Resize()) return false;
  GR_D3D_Clear(0, 1.0f, kClearAll);
  // Newer games keep the states they set across a resize; older ones start from the defaults.
  const bool newer = g_RenderHooks.newerBehaviour != nullptr && g_RenderHooks.newerBehaviour();
  if (newer) {
    GPUState_ApplyAll();
  } else {
    Graphics_ResetStates();
  }
  return true;
}

void Graphics_ApplySavedWindowSize() { GR_Window_ApplySavedSize(); }

void Graphics_ResetStates() {
  if (!HaveDevice()) return;
  GR_D3D_ResetRenderStates();
  GPUState_SetRenderState(kRSAlphaBlendEnable, 1);
  GR_Texture_Bind(0, nullptr);
  GPUState_SetInterpolation(g_GRDisplay.interpolate);
  GR_Batch_Flush();
  GPUState_ApplyAll();
}

// ---- Render size, viewport and 2D view ----

void Graphics_SetRenderSize(int32_t width, int32_t height) {
  GraphicsState& g = g_GraphicsState;
  width = std::min(width, GR_D3D_GetBackBufferWidth());
  height = std::min(height, GR_D3D_GetBackBufferHeight());
  if (width == g.renderWidth && height == g.renderHeight) return;
  g.renderWidth = width;
  g.renderHeight = height;
  if (HaveDevice()) {
    GR_Batch_Flush();
    StoreViewport(0, 0, width, height);
    GR_D3D_SetViewport(0, 0, width, height);
  }
  Graphics_SetViewArea(0, 0, static_cast<float>(width), static_cast<float>(height), 0);
}

void Graphics_GetRenderSize(int32_t* width, int32_t* height) {
  *width = g_GraphicsState.renderWidth;
  *height = g_GraphicsState.renderHeight;
}

void Graphics_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!HaveDevice()) return;
  GR_Batch_Flush();
  StoreViewport(x, y, width, height);
  GR_D3D_SetViewport(x, y, width, height);
}

void Graphics_RecordViewArea(float x, float y, float width, float height, float angle) {
  GraphicsState& g = g_GraphicsState;
  g.viewArea[0] = x;
  g.viewArea[1] = y;
  g.viewArea[2] = width;
  g.viewArea[3] = height;
  g.viewAngle = angle;
  Graphics_SetCullRect(x, y, width, height, angle);
}

void Graphics_SetViewArea(float x, float y, float width, float height, float angle) {
  const GraphicsState& g = g_GraphicsState;
  Graphics_RecordViewArea(x, y, width, height, angle);
  // Looking at the view's centre from in front of the room, 'up' turned by the view's angle.
  const float cx = x + width * 0.5f;
  const float cy = y + height * 0.5f;
  const float b = -angle * kDegToRad;
  Matrix44 view;
  Matrix_BuildLookAt(view, {cx, cy, kViewEyeDepth}, {cx, cy, 0.0f}, {std::sin(b), std::cos(b), 0.0f});
  // A negative height makes y grow downward on screen.
  Matrix44 projection;
  Matrix_BuildOrtho(projection, width, static_cast<float>(g.yDirection) * -height, kViewNear,
                    kViewFar);
  GR_D3D_SetViewProjection(nullptr, view.m, projection.m);
}

// ---- Reading back ----

uint32_t Graphics_ReadScreenPixel(int32_t x, int32_t y) {
  uint8_t* block = GR_Screen_ReadPixels(x, y, 1, 1);
  if (block == nullptr) return 0;
  uint32_t pixel = 0;
  std::memcpy(&pixel, block, sizeof pixel);
  MemoryManager::Free(block);
  return pixel;
}
