// A bitmap sprite's frames in their three forms: frame bitmaps in memory, textures made from
// them, and page entries telling drawing where each frame lies. These convert between the forms
// and free them; a sprite drawing from the data file's pages keeps those pages untouched.
#include "sprite/sprite.h"

#include <algorithm>
#include <cstring>

#include "platform/memory_manager.h"
#include "render/clear_read_back.h"
#include "sprite/bitmap.h"

namespace {

// Frame 'e' read back from its texture into a bitmap of the untrimmed size (divided by the
// reduction factor) with the trimmed margin transparent; null when the read-back gives nothing
// or the entry's sizes make no bitmap.
std::unique_ptr<CBitmap32> FrameFromPage(const TexturePageEntry& e) {
  if (e.w <= 0 || e.h <= 0) return nullptr;
  // Entries stored at reduced size have crop = k x source; a crop below the source makes no k.
  const int32_t k = static_cast<int32_t>(static_cast<float>(e.cropWidth) / static_cast<float>(e.w));
  if (k <= 0) return nullptr;
  const int32_t outWidth = e.originalWidth / k;
  const int32_t outHeight = e.originalHeight / k;
  GRTexture* texture = Texture_Get(e.texture);
  if (outWidth <= 0 || outHeight <= 0 || texture == nullptr) return nullptr;
  uint8_t* read = GR_Texture_ReadPixelsRect(texture, e.x, e.y, e.w, e.h);
  if (read == nullptr) return nullptr;
  std::unique_ptr<TBitmap> bitmap = TBitmap_Create();
  bitmap->SetWidth(outWidth);
  bitmap->SetHeight(outHeight);
  uint8_t* base = bitmap->Lock(0, nullptr, nullptr);
  if (base != nullptr) {
    // The entry comes from the data file: rows and columns outside the bitmap are dropped.
    const int32_t left = e.xOffset / k;
    const int32_t top = e.yOffset / k;
    const int32_t firstCol = std::max(0, -left);
    const int32_t cols = std::min<int32_t>(e.w, outWidth - left) - firstCol;
    for (int32_t row = 0; row < e.h && cols > 0; ++row) {
      const int32_t y = top + row;
      if (y < 0 || y >= outHeight) continue;
      std::memcpy(base + (static_cast<int64_t>(y) * outWidth + left + firstCol) * 4,
                  read + (static_cast<int64_t>(row) * e.w + firstCol) * 4,
                  static_cast<size_t>(cols) * 4);
    }
  }
  bitmap->Unlock(0);
  MemoryManager::Free(read);
  if (base == nullptr) return nullptr;
  return std::make_unique<CBitmap32>(bitmap.get(), false, false, true);
}

}  // namespace

void CSprite::ClearMasks() {
  if (!masks_built) return;
  masks.clear();
  masks_built = false;
}

void CSprite::FreeTextures() {
  for (int32_t& t : textures) {
    if (t >= 0) Texture_Free(t);
    t = -1;
  }
}

void CSprite::CreateTextures() {
  FreeTextures();
  if (has_frames && !owns_frames) return;
  const auto n = static_cast<size_t>(std::max(num_subimages, 0));
  textures.assign(n, -1);
  for (size_t i = 0; i < n; ++i) {
    textures[i] = i < bitmaps.size() ? Texture_CreateFromBitmap(bitmaps[i].get()) : -1;
    if (preload) Texture_Preload(textures[i]);
  }
}

void CSprite::BuildOwnedFrames() {
  if (has_frames && !owns_frames) return;
  owned_frames.assign(bitmaps.size(), TexturePageEntry{});
  for (size_t i = 0; i < bitmaps.size(); ++i) {
    TexturePageEntry& e = owned_frames[i];
    const CBitmap32* b = bitmaps[i].get();
    const auto w = static_cast<int16_t>(b != nullptr ? b->GetWidth() : 0);
    const auto h = static_cast<int16_t>(b != nullptr ? b->GetHeight() : 0);
    e.w = e.cropWidth = e.originalWidth = w;
    e.h = e.cropHeight = e.originalHeight = h;
    e.texture = static_cast<int16_t>(i < textures.size() ? textures[i] : -1);
  }
  BindOwnedFrames();
}

bool CSprite::BitmapsFromTextures() {
  if (type != kSpriteTypeBitmap) return false;
  bitmaps.clear();
  const auto n = static_cast<size_t>(std::max(num_subimages, 0));
  for (size_t i = 0; i < n; ++i) {
    const TexturePageEntry* e = i < frames.size() ? frames[i] : nullptr;
    std::unique_ptr<CBitmap32> b = e != nullptr ? FrameFromPage(*e) : nullptr;
    if (b == nullptr) return false;
    bitmaps.push_back(std::move(b));
  }
  return true;
}

std::unique_ptr<TBitmap> CSprite::FrameToTBitmap(int32_t frame) const {
  if (type != kSpriteTypeBitmap || frame < 0 || frame >= num_subimages) return nullptr;
  if (static_cast<size_t>(frame) >= bitmaps.size() || bitmaps[frame] == nullptr) return nullptr;
  return bitmaps[frame]->ToTBitmap();
}
