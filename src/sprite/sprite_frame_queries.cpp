// The frame queries other subsystems ask of a sprite: a frame's used rectangle, the scaled box
// relative to the origin that instance bounding boxes start from, and the skeleton slot search.
#include <cmath>

#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "sprite/vector_sprite.h"

namespace {

// One axis of the box of an enabled nine-slice sprite drawn at 'drawn' pixels: coordinate 'v' of
// the frame ('full' pixels, borders 'a' and 'b') moved as the slices move. The first border keeps
// its size (cut to the drawn size), the centre takes what is left, and the far border follows.
float SliceCoordinate(float v, float full, float drawn, float a, float b) {
  const float first = std::fmin(a, drawn);
  const float centre = (a > drawn || a + b > drawn) ? 0.0f : drawn - (a + b);
  if (v <= a) return v;
  if (v >= full - b) return v - (full - b) + centre + first;
  return (v - a) / (full - b - a) * centre + first;
}

// Mirrors an edge pair for a negative scale and puts it in order; the edge that ends up on the
// far side is truncated toward zero.
void MirrorAndOrder(float scale, float* low, float* high) {
  if (scale < 0.0f) {
    *low = -*low;
    *high = -*high;
  }
  if (*low > *high) {
    const float was = *low;
    *low = *high;
    *high = std::trunc(was);
  }
}

}  // namespace

std::array<float, 4> CSprite::GetFrameRect(int32_t frame) const {
  std::array<float, 4> rect{0.0f, 0.0f, 0.0f, 0.0f};
  if (frame < 0 || frame >= num_subimages) return rect;
  const auto f = static_cast<size_t>(frame);
  if (type == kSpriteTypeVector) {
    // The frame's bounds from the timeline; a vector sprite without data has none.
    if (vector_data == nullptr || f >= vector_data->timeline.frames.size()) return rect;
    const VectorFrame& vf = vector_data->timeline.frames[f];
    return {vf.left, vf.top, vf.right, vf.bottom};
  }
  if (has_frames) {
    const TexturePageEntry* e = f < frames.size() ? frames[f] : nullptr;
    if (e == nullptr) return rect;
    rect[0] = e->xOffset;
    rect[1] = e->yOffset;
    rect[2] = rect[0] + static_cast<float>(e->w);
    rect[3] = rect[1] + static_cast<float>(e->h);
    return rect;
  }
  if (f < bitmaps.size() && bitmaps[f] != nullptr) return bitmaps[f]->GetOpaqueRect();
  return rect;
}

bool CSprite::SkeletonFindSlots(CInstance* instance, float x, float y, CDS_List* list) const {
  (void)x;
  (void)y;
  if (instance == nullptr || type != kSpriteTypeSkeleton || list == nullptr) return false;
  // A skeleton runtime would pose the instance's skeleton and search it here.
  return false;
}

bool Sprite_HasEnabledNineSlice(const CSprite& sprite) {
  return sprite.nineslice != nullptr && sprite.nineslice->enabled;
}

std::array<float, 4> CollisionMask_BoundingBox(const CSprite& s, float xscale, float yscale,
                                               bool compat) {
  const float ax = std::fabs(xscale);
  const float ay = std::fabs(yscale);
  const float e = compat ? 1.0f : 0.0f;
  const float l = s.bbox_left, t = s.bbox_top, r = s.bbox_right + 1.0f, b = s.bbox_bottom + 1.0f;
  float left, top, right, bottom;
  const CNineSliceData* n = s.nineslice;
  if (n == nullptr || !n->enabled) {
    left = (l - static_cast<float>(s.xoffset)) * ax;
    right = (r - static_cast<float>(s.xoffset)) * ax;
    top = (t - static_cast<float>(s.yoffset)) * ay;
    bottom = (b - static_cast<float>(s.yoffset)) * ay;
  } else if (l == 0.0f && t == 0.0f &&
             std::trunc(r) == std::trunc(static_cast<float>(s.width) - 1.0f + e) &&
             std::trunc(b) == std::trunc(static_cast<float>(s.height) - 1.0f + e)) {
    // A box covering the whole frame stretches with it (the origin is not subtracted here).
    left = top = 0.0f;
    right = r * ax;
    bottom = b * ay;
  } else {
    const auto w = static_cast<float>(s.width), h = static_cast<float>(s.height);
    const float drawnW = w * ax, drawnH = h * ay;
    const auto bl = static_cast<float>(n->left), br = static_cast<float>(n->right);
    const auto bt = static_cast<float>(n->top), bb = static_cast<float>(n->bottom);
    left = std::fmin(SliceCoordinate(l, w, drawnW, bl, br), drawnW);
    right = std::fmin(SliceCoordinate(r, w, drawnW, bl, br), drawnW);
    top = std::fmin(SliceCoordinate(t, h, drawnH, bt, bb), drawnH);
    bottom = std::fmin(SliceCoordinate(b, h, drawnH, bt, bb), drawnH);
    left -= static_cast<float>(s.xoffset) * ax;
    right -= static_cast<float>(s.xoffset) * ax;
    top -= static_cast<float>(s.yoffset) * ay;
    bottom -= static_cast<float>(s.yoffset) * ay;
  }
  MirrorAndOrder(xscale, &left, &right);
  MirrorAndOrder(yscale, &top, &bottom);
  return {left, top, right - e, bottom - e};
}
