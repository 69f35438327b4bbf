// The cull rectangle of the current view and the world bounds derived from it, rebuilt once
// after each change of the world matrix or the view rather than once per sprite.
#include "draw/cull_rect.h"

#include <cmath>

#include "draw/graphics_state.h"
#include "platform/matrix.h"
#include "render/render_states.h"

bool Graphics_NoCull = false;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kUnrotated = 0.001f;  // degrees below which a view counts as unrotated
constexpr float kGrow = 0.999f;       // an unrotated rectangle grows by this on every side
constexpr float kFloatMax = 3.4028235e38f;

// Bounds that contain every point: nothing is culled.
constexpr WorldBounds kEverything{-kFloatMax, -kFloatMax, kFloatMax, kFloatMax};

// The cull rectangle mapped through 'inverse'; false when a corner comes out infinite or NaN.
bool MapCullRect(const CullRect& r, const Matrix44& inverse, WorldBounds* out) {
  const float corners[4][2] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom},
                               {r.left, r.bottom}};
  WorldBounds b{kFloatMax, kFloatMax, -kFloatMax, -kFloatMax};
  for (const auto& c : corners) {
    const float x = c[0] * inverse.At(0, 0) + c[1] * inverse.At(1, 0) + inverse.At(3, 0);
    const float y = c[0] * inverse.At(0, 1) + c[1] * inverse.At(1, 1) + inverse.At(3, 1);
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    // Whole numbers, toward zero; truncating as a float stays defined beyond the int range.
    const float tx = std::trunc(x);
    const float ty = std::trunc(y);
    b.minX = std::fmin(b.minX, tx);
    b.minY = std::fmin(b.minY, ty);
    b.maxX = std::fmax(b.maxX, tx);
    b.maxY = std::fmax(b.maxY, ty);
  }
  *out = b;
  return true;
}

}  // namespace

void Graphics_SetCullRect(float x, float y, float w, float h, float angle) {
  CullRect& r = g_GraphicsState.cullRect;
  if (std::fabs(angle) < kUnrotated) {
    r = {x - kGrow, y - kGrow, x + w + kGrow, y + h + kGrow};
    return;
  }
  // The bounding box of the view rotated about its centre.
  const float a = angle * kDegToRad;
  const float c = std::fabs(std::cos(a));
  const float s = std::fabs(std::sin(a));
  const float rw = c * w + s * h;
  const float rh = s * w + c * h;
  r = {(w - rw) * 0.5f + x, (h - rh) * 0.5f + y, (rw + w) * 0.5f + x, (rh + h) * 0.5f + y};
}

void Graphics_InvalidateCullRect() { g_GraphicsState.worldBoundsStale = true; }

void Graphics_UpdateCullRect() {
  GraphicsState& g = g_GraphicsState;
  if (!g.worldBoundsStale) return;
  Matrix44 world;
  GR_D3D_GetMatrix(2, world.m);
  // A world matrix without an inverse squeezes the room onto a line or a point: no room
  // rectangle maps back to the view, so nothing may be culled (the matrix left by a failed
  // inversion would give arbitrary bounds). Non-finite corners from a nearly singular one
  // are treated the same way.
  if (!Matrix_Inverse(world) || !MapCullRect(g.cullRect, world, &g.worldBounds)) {
    g.worldBounds = kEverything;
  }
  g.worldBoundsStale = false;
}

const CullRect& Graphics_GetCullRect() { return g_GraphicsState.cullRect; }

const WorldBounds& Graphics_GetWorldBounds() { return g_GraphicsState.worldBounds; }
