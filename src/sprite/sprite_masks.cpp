// Collision masks and the bounding box as loading makes them: the data file's packed 1-bit masks
// unpacked on first use, precise masks from the frame bitmaps of sprites made at run time, and
// the box and radius recomputed after a load.
#include "sprite/sprite.h"

#include <algorithm>

namespace {

// Bytes of one packed mask row: one bit per pixel, most significant bit first.
int64_t PackedRowBytes(int32_t width) { return (static_cast<int64_t>(width) + 7) / 8; }

// Widens (l, t, r, b) by the pixels of 'bitmap' whose alpha is not 0.
void WidenByOpaque(const CBitmap32& bitmap, float* l, float* t, float* r, float* b) {
  const std::array<float, 4> box = bitmap.GetOpaqueRect();
  *l = std::min(*l, box[0]);
  *t = std::min(*t, box[1]);
  *r = std::max(*r, box[2]);
  *b = std::max(*b, box[3]);
}

}  // namespace

int64_t Sprite_PackedMaskBytes(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  return PackedRowBytes(width) * height;
}

void CSprite::EnsureMasks() {
  if (masks_built || num_packed_masks <= 0 || packed_masks == nullptr) return;
  if (width <= 0 || height <= 0) return;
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
        m.pixels[static_cast<size_t>(y) * width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
      }
    }
    p += rowBytes * height;
  }
  masks_built = true;
}

void CSprite::BuildMasksFromBitmaps() {
  ClearMasks();
  if (!use_mask || !transparent || num_subimages <= 0 || type != kSpriteTypeBitmap) return;
  if (has_frames && !owns_frames) return;
  masks.assign(static_cast<size_t>(num_subimages), SpriteMask{});
  for (size_t i = 0; i < masks.size(); ++i) {
    SpriteMask& m = masks[i];
    m.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    const CBitmap32* b = i < bitmaps.size() ? bitmaps[i].get() : nullptr;
    if (b == nullptr || b->GetWidth() != width || b->GetHeight() != height) continue;
    const auto px = b->GetPixels();
    for (size_t k = 0; k < m.pixels.size(); ++k) m.pixels[k] = (px[k] >> 24) != 0 ? 1 : 0;
  }
  masks_built = true;
}

void CSprite::ComputeBoundingBox() {
  radius = Sprite_CornerRadius(width, height, xoffset, yoffset);
  if (bbox_mode == kBBoxModeManual) return;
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
  const bool madeBitmaps = bitmaps.empty();
  if (madeBitmaps) BitmapsFromTextures();
  if (bitmaps.empty()) return;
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
