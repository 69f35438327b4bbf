// Collision masks and the bounding box as loading makes them: the data file's packed 1-bit masks
// unpacked on first use, precise masks from the frame bitmaps of sprites made at run time, and
// the box and radius recomputed after a load.
#include "sprite/sprite.h"

#include <algorithm>
#include <cmath>

namespace {

// Bytes of one packed mask row: one bit per pixel, most significant bit first.
int64_t PackedRowBytes(int32_t width) { return (static_cast<int64_t>(width) + 7) / 8; }

// Widens (l, t, r, b) by the pixels of 'bitmap' whose alpha is not 0.
void WidenByOpaque(const CBitmap32& bitmap, float* l, float* t, float* r, float* b) {
  // GetOpaqueRect answers left, top, right, bottom in that order, and the box only ever grows, so
  // one call per frame gives the union of all frames.
  const std::array<float, 4> box = bitmap.GetOpaqueRect();
  *l = std::min(*l, box[0]);
  *t = std::min(*t, box[1]);
  *r = std::max(*r, box[2]);
  *b = std::max(*b, box[3]);
}

}  // namespace

int64_t Sprite_PackedMaskBytes(int32_t width, int32_t height) {
  // An empty size needs no bytes. Otherwise rows are padded to whole bytes: 20 x 10 pixels take
  // (20 + 7) / 8 = 3 bytes a row, 30 in all.
  if (width <= 0 || height <= 0) return 0;
  return PackedRowBytes(width) * height;
}

// Unpacks the data file's masks once, one byte (0 or 1) per pixel. It does nothing when masks
// already exist, so masks built from bitmaps or by the script are not overwritten.
void CSprite::EnsureMasks() {
  if (masks_built || num_packed_masks <= 0 || packed_masks == nullptr) return;
  if (width <= 0 || height <= 0) return;
  // As many masks as frames means one for each frame; any other count marks the masks as not per
  // frame.
  per_frame_masks = num_packed_masks == num_subimages;
  const int64_t rowBytes = PackedRowBytes(width);
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  masks.assign(static_cast<size_t>(num_packed_masks), SpriteMask{});
  const uint8_t* p = packed_masks;
  for (SpriteMask& m : masks) {
    m.pixels.resize(pixels);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = p + y * rowBytes;
      for (int32_t x = 0; x < width; ++x) {
        // The leftmost pixel is the top bit: x = 10 reads byte 1 and shifts it right by 7 - 2 = 5.
        m.pixels[static_cast<size_t>(y) * width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
      }
    }
    p += rowBytes * height;
  }
  masks_built = true;
}

// Precise masks for a sprite whose frames are its own. The old masks go first, so each early
// return leaves the sprite with none rather than with masks of its former image.
void CSprite::BuildMasksFromBitmaps() {
  ClearMasks();
  if (!use_mask || !transparent || num_subimages <= 0 || type != kSpriteTypeBitmap) return;
  if (has_frames && !owns_frames) return;
  masks.assign(static_cast<size_t>(num_subimages), SpriteMask{});
  for (size_t i = 0; i < masks.size(); ++i) {
    SpriteMask& m = masks[i];
    // Every mask starts clear, so a frame whose bitmap is missing or has another size keeps a
    // full-sized mask that hits nothing.
    m.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    const CBitmap32* b = i < bitmaps.size() ? bitmaps[i].get() : nullptr;
    if (b == nullptr || b->GetWidth() != width || b->GetHeight() != height) continue;
    const auto px = b->GetPixels();
    for (size_t k = 0; k < m.pixels.size(); ++k) m.pixels[k] = (px[k] >> 24) != 0 ? 1 : 0;
  }
  masks_built = true;
}

void CSprite::ComputeBoundingBox() {
  // The radius depends on size and origin, not on the box, so it is refreshed even for a manual
  // box, which is otherwise left alone.
  radius = Sprite_CornerRadius(width, height, xoffset, yoffset);
  if (bbox_mode == kBBoxModeManual) return;
  // Edges are inclusive: a 32 pixel wide sprite gets right = 31. In automatic mode this box is
  // provisional, since the scan below replaces it when there are bitmaps.
  if (!transparent || bbox_mode == kBBoxModeFullImage) {
    bbox_left = 0.0f;
    bbox_top = 0.0f;
    bbox_right = static_cast<float>(width - 1);
    bbox_bottom = static_cast<float>(height - 1);
  }
  if (num_subimages <= 0) {
    bbox_left = bbox_top = bbox_right = bbox_bottom = 0.0f;
    return;
  }
  // Vector sprites take their box from their timeline, which is read elsewhere.
  if (type == kSpriteTypeVector) return;
  if (bbox_mode != kBBoxModeAutomatic) return;
  // A sprite without bitmaps has them read back from its textures for the scan. They are dropped
  // again at the end, so the sprite does not start to look like one that keeps bitmaps.
  const bool madeBitmaps = bitmaps.empty();
  if (madeBitmaps) BitmapsFromTextures();
  if (bitmaps.empty()) return;
  // The start is inside out (left and top at their highest, right and bottom at 0), so the first
  // frame's edges replace it through min and max.
  float l = static_cast<float>(width - 1), t = static_cast<float>(height - 1), r = 0.0f, b = 0.0f;
  for (const auto& bitmap : bitmaps) {
    if (bitmap != nullptr) WidenByOpaque(*bitmap, &l, &t, &r, &b);
  }
  bbox_left = l;
  bbox_top = t;
  bbox_right = r;
  bbox_bottom = b;
  if (madeBitmaps) bitmaps.clear();
}

// ---- Masks made by the script ----

namespace {

// The box (min column, min row, max column, max row) of the pixels of 'b' whose alpha word
// (alpha x 2^24) exceeds 'tolerance'; false when there are none.
bool SolidRect(const CBitmap32& b, uint32_t tolerance, int32_t rect[4]) {
  const auto px = b.GetPixels();
  const int32_t w = b.GetWidth(), h = b.GetHeight();
  bool any = false;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Alpha stays in the top byte, so tolerance must be shifted the same way: with 0x80000000,
      // alpha 0x80 is not solid and 0x81 is.
      if ((px[static_cast<size_t>(y) * w + x] & 0xFF000000u) <= tolerance) continue;
      if (!any) {
        rect[0] = rect[2] = x;
        rect[1] = rect[3] = y;
        any = true;
      }
      rect[0] = std::min(rect[0], x);
      rect[1] = std::min(rect[1], y);
      rect[2] = std::max(rect[2], x);
      rect[3] = std::max(rect[3], y);
    }
  }
  return any;
}

// Trims an owned page entry to the frame's pixels of any alpha.
void TrimEntry(const CBitmap32* b, TexturePageEntry* e) {
  int32_t r[4];
  // A frame with nothing visible gets a 1 x 1 crop at offset 0 instead of an empty one; its x, y,
  // w and h stay as they were.
  if (b == nullptr || !SolidRect(*b, 0, r)) {
    e->xOffset = e->yOffset = 0;
    e->cropWidth = e->cropHeight = 1;
    return;
  }
  // Position and offset are equal because an owned frame starts at its texture's corner. Solid
  // columns 4 to 11 give x = 4, w = 8, xOffset = 4.
  e->x = static_cast<int16_t>(r[0]);
  e->y = static_cast<int16_t>(r[1]);
  e->w = e->cropWidth = static_cast<int16_t>(r[2] - r[0] + 1);
  e->h = e->cropHeight = static_cast<int16_t>(r[3] - r[1] + 1);
  e->xOffset = static_cast<int16_t>(r[0]);
  e->yOffset = static_cast<int16_t>(r[1]);
}

// Into [0, high]; NaN and negative values become 0.
float Clamp(float v, float high) {
  // Written as a negated test because every comparison with NaN is false; v < 0 would let NaN
  // through.
  if (!(v >= 0.0f)) return 0.0f;
  return std::min(v, std::max(high, 0.0f));
}

}  // namespace

void CSprite::BuildMaskFrame(const SpriteMask* previous, SpriteMask* target,
                             const CBitmap32* bitmap, int32_t mode, int32_t kind,
                             uint32_t tolerance) const {
  (void)mode;  // the box already follows the mode
  // Fills one frame's mask from the bitmap's alpha or from a shape drawn in the current box, so
  // the box must be final before the call. An unknown kind leaves the mask clear.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  target->pixels.assign(pixels, 0);
  if (kind == kMaskKindPrecise) {
    if (bitmap != nullptr && bitmap->GetWidth() == width && bitmap->GetHeight() == height) {
      const auto px = bitmap->GetPixels();
      for (size_t k = 0; k < pixels; ++k) {
        target->pixels[k] = (px[k] & 0xFF000000u) > tolerance ? 1 : 0;
      }
    }
  } else if (kind >= kMaskKindRectangle && kind <= kMaskKindDiamond) {
    // The extra 0.5 makes the radii reach the outer sides of the edge pixels. For a box from 0 to
    // 9, cx = 4.5 and rx = 5, so column 0 has u = -0.9 and can still be solid on the middle rows.
    const float cx = (bbox_left + bbox_right) / 2.0f, rx = cx - bbox_left + 0.5f;
    const float cy = (bbox_top + bbox_bottom) / 2.0f, ry = cy - bbox_top + 0.5f;
    // Rows and columns outside the frame hold no mask pixel.
    const int32_t r0 = std::max(0, static_cast<int32_t>(Clamp(bbox_top, height)));
    // Clamping comes before the cast so that NaN or a huge edge is never converted to an integer.
    // A left edge at or past the width leaves no columns to visit.
    const int32_t c0 = std::max(0, static_cast<int32_t>(Clamp(bbox_left, width)));
    for (int32_t r = r0; r < height && static_cast<float>(r) <= bbox_bottom; ++r) {
      for (int32_t c = c0; c < width && static_cast<float>(c) <= bbox_right; ++c) {
        bool solid = kind == kMaskKindRectangle;
        if (kind != kMaskKindRectangle && rx > 0.0f && ry > 0.0f) {
          const float u = (static_cast<float>(c) - cx) / rx;
          const float v = (static_cast<float>(r) - cy) / ry;
          solid = kind == kMaskKindEllipse ? u * u + v * v < 1.0f
                                           : std::fabs(u) + std::fabs(v) < 1.0f;
        }
        target->pixels[static_cast<size_t>(r) * width + c] = solid ? 1 : 0;
      }
    }
  }
  // Merges in the earlier mask, pixel by pixel; a mask of another size is ignored.
  if (previous == nullptr || previous->pixels.size() != pixels) return;
  for (size_t k = 0; k < pixels; ++k) target->pixels[k] |= previous->pixels[k];
}

void CSprite::SetCollisionMask(bool separate, int32_t mode, const SpriteRect& rect, int32_t kind,
                               uint32_t tolerance) {
  // Sets box mode, box and masks together from a script's request. A sprite drawing from the data
  // file's pages loses its masks and keeps its mode and box.
  if (type != kSpriteTypeBitmap) return;
  ClearMasks();
  if (has_frames && !owns_frames) return;
  const size_t count = static_cast<size_t>(std::max(num_subimages, 0));
  masks.assign(count, SpriteMask{});
  bbox_mode = mode;
  const auto bitmapAt = [this](size_t i) -> const CBitmap32* {
    return i < bitmaps.size() ? bitmaps[i].get() : nullptr;
  };
  if (mode == kBBoxModeFullImage) {
    bbox_left = bbox_top = 0.0f;
    bbox_right = static_cast<float>(width - 1);
    bbox_bottom = static_cast<float>(height - 1);
  } else if (mode == kBBoxModeManual) {
    // Manual edges are held inside the frame: with width 32, a right edge of 40 becomes 31.
    bbox_left = Clamp(rect.left, static_cast<float>(width - 1));
    bbox_right = Clamp(rect.right, static_cast<float>(width - 1));
    bbox_top = Clamp(rect.top, static_cast<float>(height - 1));
    bbox_bottom = Clamp(rect.bottom, static_cast<float>(height - 1));
  } else if (mode == kBBoxModeAutomatic) {
    bool any = false;
    int32_t box[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
      int32_t r[4];
      const CBitmap32* b = bitmapAt(i);
      if (b == nullptr || !SolidRect(*b, tolerance, r)) continue;
      // The first solid frame seeds the box; merging into the initial zeros would pin left and top
      // to 0. If no frame is solid, the box stays at the single pixel 0, 0.
      if (!any) std::copy(r, r + 4, box);
      box[0] = std::min(box[0], r[0]);
      box[1] = std::min(box[1], r[1]);
      box[2] = std::max(box[2], r[2]);
      box[3] = std::max(box[3], r[3]);
      any = true;
    }
    bbox_left = static_cast<float>(box[0]);
    bbox_top = static_cast<float>(box[1]);
    bbox_right = static_cast<float>(box[2]);
    bbox_bottom = static_cast<float>(box[3]);
    // Trimming uses tolerance 0, not the script's, so faint pixels are still drawn although the
    // collision box ignores them.
    if (owns_frames) {
      for (size_t i = 0; i < owned_frames.size(); ++i) TrimEntry(bitmapAt(i), &owned_frames[i]);
    }
  }
  // Without separate masks every frame's mask also holds frame 0's shape.
  for (size_t i = 0; i < count; ++i) {
    // Frame 0 is built first, so its finished mask is there for the later frames. The vector is
    // not resized in this loop, which keeps the pointer valid.
    const SpriteMask* previous = separate || i == 0 ? nullptr : &masks[0];
    BuildMaskFrame(previous, &masks[i], bitmapAt(i), mode, kind, tolerance);
  }
  masks_built = true;
}

void CSprite::SetBBoxMode(int32_t mode) {
  // Modes out of range are ignored, and so is the current mode. Switching to manual keeps the
  // present box as the starting point; the masks are not rebuilt.
  if (mode < kBBoxModeAutomatic || mode > kBBoxModeManual || mode == bbox_mode) return;
  bbox_mode = mode;
  ComputeBoundingBox();
}

void CSprite::SetBoundingBox(const SpriteRect& rect) {
  // Only a manual box can be set directly, because the other modes derive theirs. The edges are
  // stored as given, without the clamping SetCollisionMask does.
  if (bbox_mode != kBBoxModeManual) return;
  bbox_left = rect.left;
  bbox_top = rect.top;
  bbox_right = rect.right;
  bbox_bottom = rect.bottom;
}
