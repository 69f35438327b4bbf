// The cull rectangle (the room-space box around the current view, rotated views included) and
// the world bounds (that box mapped through the inverse world matrix, whole numbers only), which
// sprite drawing tests against. The bounds are recomputed lazily: whatever changes the world
// matrix or the view marks them stale, and the next Graphics_UpdateCullRect rebuilds them once.
#pragma once

struct CullRect {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};
// True when the area (x, y)..(x2, y2), its corners taken in either order, touches the rectangle
// (edges included).
inline bool CullRect_Touches(const CullRect& r, float x, float y, float x2, float y2) {
  return r.right >= (x < x2 ? x : x2) && r.bottom >= (y < y2 ? y : y2) &&
         (x > x2 ? x : x2) >= r.left && (y > y2 ? y : y2) >= r.top;
}
struct WorldBounds {
  float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
};

// Set while sprite drawing skips its cull test; saved and restored by the surface target stack.
extern bool Graphics_NoCull;

// The cull rectangle of a view at (x, y), w × h, rotated 'angle' degrees about its centre.
void Graphics_SetCullRect(float x, float y, float w, float h, float angle);
// Marks the world bounds stale after a change of the world matrix or the view.
void Graphics_InvalidateCullRect();
// Rebuilds the world bounds when they are stale. A world matrix without an inverse (a zero
// scale, say) gives bounds that cull nothing.
void Graphics_UpdateCullRect();
const CullRect& Graphics_GetCullRect();
// The world bounds as last rebuilt (call Graphics_UpdateCullRect first).
const WorldBounds& Graphics_GetWorldBounds();
