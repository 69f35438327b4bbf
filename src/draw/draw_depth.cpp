// The drawing depth.
#include "draw/draw_depth.h"

namespace {

constexpr float kDepthLimit = 16000.0f;  // the depth range the 2-D projection keeps in view

float g_depth = 0.0f;

}  // namespace

void Draw_SetDepth(float z) {
  const float low = z > -kDepthLimit ? z : -kDepthLimit;
  g_depth = low < kDepthLimit ? low : kDepthLimit;
}

float Draw_GetDepth() { return g_depth; }
