// The sprite record's upkeep: releasing what a sprite holds and restoring its defaults, the mask
// a frame uses, and the origin-to-corner radius that drawing culls with.
#include "sprite/sprite.h"

#include "sprite/vector_sprite_load.h"

#include <algorithm>
#include <cmath>

void CSprite::Free() {
  owned_frames.clear();
  owns_frames = false;
  bitmaps.clear();
  ReleaseNineSlice();
  FreeTextures();
  textures.clear();
  bbox_left = bbox_top = bbox_right = bbox_bottom = 0.0f;
  num_subimages = 0;
  width = 1;
  height = 1;
  xoffset = 0;
  yoffset = 0;
  transparent = true;
  smooth = false;
  preload = true;
  bbox_mode = kBBoxModeAutomatic;
  use_mask = true;
  frames.clear();
  has_frames = false;
  ClearMasks();
  packed_masks = nullptr;
  num_packed_masks = 0;
  name = nullptr;
  index = 0;
  type = kSpriteTypeBitmap;
  vector_from_file = false;
  Sprite_FreeVectorData(*this);
  radius = 0;
}

void CSprite::BindOwnedFrames() {
  frames.resize(owned_frames.size());
  for (size_t i = 0; i < owned_frames.size(); ++i) frames[i] = &owned_frames[i];
  has_frames = true;
  owns_frames = true;
}

const SpriteMask* CSprite::MaskForFrame(int32_t frame) const {
  if (!masks_built || masks.empty()) return nullptr;
  const auto n = static_cast<int64_t>(masks.size());
  const int64_t i = ((static_cast<int64_t>(frame) % n) + n) % n;
  return &masks[static_cast<size_t>(i)];
}

int32_t Sprite_CornerRadius(int32_t width, int32_t height, int32_t xoffset, int32_t yoffset) {
  // In double: corners of frames up to 2^31 pixels away square without overflow.
  const double left = xoffset;
  const double top = yoffset;
  const double right = static_cast<double>(width) - xoffset;
  const double bottom = static_cast<double>(height) - yoffset;
  const auto corner = [](double dx, double dy) { return std::ceil(std::sqrt(dx * dx + dy * dy)); };
  const double r = std::max({corner(left, top), corner(right, top), corner(left, bottom),
                             corner(right, bottom)});
  return r >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(r);
}
