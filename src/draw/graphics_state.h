// The graphics state of the drawing subsystem, one per process: the GPU state block and the
// culling records.
#pragma once

#include "draw/cull_rect.h"
#include "draw/gpu_state.h"

struct GraphicsState {
  GPUStateBlock gpuState;
  CullRect cullRect;
  WorldBounds worldBounds;
  bool worldBoundsStale = true;  // rebuilt on the next Graphics_UpdateCullRect
};

extern GraphicsState g_GraphicsState;
