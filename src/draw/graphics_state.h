// The graphics state of the drawing subsystem, one per process: the GPU state block, the frame's
// render size, viewport and 2D view, the white texture and the culling records.
#pragma once

#include <cstdint>

#include "draw/cull_rect.h"
#include "draw/gpu_state.h"

struct TextureSlot;

struct GraphicsState {
  GPUStateBlock gpuState;
  CullRect cullRect;
  WorldBounds worldBounds;
  bool worldBoundsStale = true;  // rebuilt on the next Graphics_UpdateCullRect

  // Multiplies the height of every 2D projection; nothing changes it.
  int32_t yDirection = 1;
  // The render-target rectangle last set by Graphics_SetViewport or Graphics_SetRenderSize.
  int32_t viewport[4] = {-1, -1, -1, -1};  // x, y, width, height
  // The room rectangle the current 2D view shows, and its rotation in degrees.
  float viewArea[4] = {-1.0f, -1.0f, -1.0f, -1.0f};  // x, y, width, height
  float viewAngle = -1.0f;
  // The full-target size, never larger than the back buffer.
  int32_t renderWidth = 640;
  int32_t renderHeight = 480;
  // The 1 x 1 white texture untextured primitives draw with: its texture-table index (-1: none
  // made yet) and its table entry.
  int32_t whiteTexture = -1;
  TextureSlot* whiteTextureEntry = nullptr;
  // How long the last present took, without its wait for the vertical blank.
  int64_t presentTimeUs = 0;
};

extern GraphicsState g_GraphicsState;
