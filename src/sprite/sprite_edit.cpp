// Copies and edits of bitmap sprites: a deep copy into another record, frames appended from
// another sprite or a grabbed bitmap, and alpha taken from another sprite. Every edit works on
// the frame bitmaps and then remakes the frame textures and own page entries from them.
#include <memory>

#include "sprite/bitmap.h"
#include "sprite/bitmap32.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "vm/errors.h"

// True when the frames can be edited in memory: the page entries are not shared, there is at least
// one bitmap per frame, and no bitmap is null, including any held past the frame count. A negative
// count is taken as zero, so a sprite with no frames and no bitmaps passes, which lets Merge fill
// an empty sprite.
bool CSprite::HasFrameBitmaps() const {
  // CreateTextures and BuildOwnedFrames return early for shared entries, so edited bitmaps would
  // not reach drawing.
  if (has_frames && !owns_frames) return false;
  if (bitmaps.size() < static_cast<size_t>(num_subimages < 0 ? 0 : num_subimages)) return false;
  for (const std::unique_ptr<CBitmap32>& b : bitmaps) {
    if (b == nullptr) return false;
  }
  return true;
}

void CSprite::CopyFrom(const CSprite& source) {
  // The test for the same record has to come before Free(), because the fields read below would be
  // the ones just freed.
  if (source.type != kSpriteTypeBitmap || &source == this) return;
  Free();
  width = source.width;
  height = source.height;
  bbox_left = source.bbox_left;
  bbox_top = source.bbox_top;
  bbox_right = source.bbox_right;
  bbox_bottom = source.bbox_bottom;
  transparent = source.transparent;
  smooth = source.smooth;
  preload = source.preload;
  bbox_mode = source.bbox_mode;
  use_mask = source.use_mask;
  xoffset = source.xoffset;
  yoffset = source.yoffset;
  num_subimages = source.num_subimages;
  radius = source.radius;
  // Entries the source owns are not copied, since they carry the numbers of the source's textures;
  // BuildOwnedFrames makes new ones below.
  if (!source.owns_frames) {
    // Entries in the data file image are shared, never owned by a copy.
    frames = source.frames;
    has_frames = source.has_frames;
    owns_frames = false;
  }
  bitmaps.clear();
  bitmaps.reserve(source.bitmaps.size());
  for (const std::unique_ptr<CBitmap32>& b : source.bitmaps) {
    // A null bitmap stays null in its place, so positions in the array keep matching frame
    // numbers.
    bitmaps.push_back(b != nullptr ? std::make_unique<CBitmap32>(*b) : nullptr);
  }
  // Textures come before entries here and in the edits below, because BuildOwnedFrames writes each
  // texture's number into its entry. For shared entries this call makes no textures.
  CreateTextures();
  if (!source.has_frames || source.owns_frames) BuildOwnedFrames();
  BuildMasksFromBitmaps();
  if (source.nineslice != nullptr) {
    // The copy gets a nine-slice object of its own, so later changes to one sprite's slices do not
    // show in the other.
    CNineSliceData* copy = NineSlice_Create();
    if (copy != nullptr) {
      const CNineSliceData& from = *source.nineslice;
      copy->left = from.left;
      copy->top = from.top;
      copy->right = from.right;
      copy->bottom = from.bottom;
      copy->enabled = from.enabled;
      for (int32_t i = 0; i < 5; ++i) copy->tilemode[i] = from.tilemode[i];
      copy->cache_dirty = true;
      SetNineSlice(copy);
    }
  }
}

void CSprite::Merge(const CSprite& source) {
  // Both checks come first so that a refused merge leaves the sprite as it was.
  if (!HasFrameBitmaps()) {
    ReportErrorText("sprite_merge() requires the destination sprite to have been duplicated");
    return;
  }
  if (!source.HasFrameBitmaps()) {
    ReportErrorText("sprite_merge() requires the source sprite to have been duplicated");
    return;
  }
  // An empty destination takes the source's frame size; otherwise its own size stands and the
  // added frames are resized to it. Merging two 64x64 frames into three of 32x32 gives five of
  // 32x32.
  if (num_subimages <= 0) {
    width = source.width;
    height = source.height;
  }
  const int32_t old = num_subimages < 0 ? 0 : num_subimages;
  const int32_t added = source.num_subimages < 0 ? 0 : source.num_subimages;
  // Copies are made before the array grows, so merging a sprite with itself reads its own
  // frames as they were.
  std::vector<std::unique_ptr<CBitmap32>> copies;
  copies.reserve(static_cast<size_t>(added));
  for (int32_t n = 0; n < added; ++n) {
    // HasFrameBitmaps has already shown that the first 'added' bitmaps exist and are not null.
    copies.push_back(std::make_unique<CBitmap32>(*source.bitmaps[static_cast<size_t>(n)]));
    copies.back()->Resize(width, height);
  }
  // Drops bitmaps held past the frame count, so the first added frame lands at index 'old'.
  bitmaps.resize(static_cast<size_t>(old));
  for (std::unique_ptr<CBitmap32>& c : copies) bitmaps.push_back(std::move(c));
  num_subimages = old + added;
  CreateTextures();
  BuildOwnedFrames();
  ComputeBoundingBox();
  BuildMasksFromBitmaps();
}

void CSprite::AddFrameFromBitmap(TBitmap* bitmap, bool transparentArg, bool smoothArg,
                                 bool path32) {
  if (bitmap == nullptr) return;
  // The first frame sets the sprite's size; later ones are resized to it below.
  if (num_subimages <= 0) {
    width = bitmap->GetWidth();
    height = bitmap->GetHeight();
    num_subimages = 0;
  }
  num_subimages += 1;
  // Cuts or pads with nulls to the old frame count, so the new bitmap sits at index num_subimages
  // - 1 even when fewer bitmaps were held.
  bitmaps.resize(static_cast<size_t>(num_subimages - 1));
  bitmaps.push_back(path32 ? std::make_unique<CBitmap32>(bitmap, transparentArg, smoothArg, true)
                           : std::make_unique<CBitmap32>(bitmap, transparentArg, smoothArg));
  // Shared entries must be let go before the rebuild, as CreateTextures and BuildOwnedFrames do
  // nothing while has_frames is set without owns_frames.
  owned_frames.clear();
  frames.clear();
  has_frames = false;
  owns_frames = false;
  bitmaps.back()->Resize(width, height);
  CreateTextures();
  BuildOwnedFrames();
  ComputeBoundingBox();
  BuildMasksFromBitmaps();
}

void CSprite::SetAlphaFromSprite(const CSprite& source) {
  // Also keeps the divisor of the modulo below above zero.
  if (source.num_subimages <= 0) return;
  if (has_frames && !owns_frames) {
    ReportErrorText(
        "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
    return;
  }
  if (source.has_frames && !source.owns_frames) {
    ReportErrorText(
        "sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
    return;
  }
  const size_t count = bitmaps.size() < static_cast<size_t>(num_subimages < 0 ? 0 : num_subimages)
                           ? bitmaps.size()
                           : static_cast<size_t>(num_subimages);
  const auto sourceCount = static_cast<size_t>(source.num_subimages);
  for (size_t n = 0; n < count; ++n) {
    // Source frames repeat when there are fewer of them: five destination frames and two source
    // frames pair as 0, 1, 0, 1, 0.
    const size_t from = n % sourceCount;
    if (bitmaps[n] == nullptr || from >= source.bitmaps.size()) continue;
    bitmaps[n]->SetAlphaFromBitmap(source.bitmaps[from].get());
  }
  CreateTextures();
  BuildOwnedFrames();
}
