// The placeholder frame is drawn with the ordinary circle primitive onto a temporary surface and
// read back, so it looks exactly like a circle the game draws itself. A placeholder reports
// failure whenever the sprite was not filled, so a caller never takes an empty sprite for one.
#include "draw/sprite_placeholder.h"

#include <memory>

#include "draw/draw_primitives.h"
#include "draw/surfaces.h"
#include "sprite/bitmap.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"

namespace {

constexpr int32_t kPlaceholderSize = 64;

// The temporary surface, freed on every way out (a refused target raises a run-time error).
struct TemporarySurface {
  int32_t id;
  ~TemporarySurface() {
    if (id >= 0) Surface_Free(id, false);
  }
};

}  // namespace

int32_t Sprite_MakePlaceholder(int32_t index) {
  CSprite* sprite = Sprite_Get(index);
  if (sprite == nullptr) return -1;
  const TemporarySurface surface{Surface_Create(kPlaceholderSize, kPlaceholderSize, -1)};
  if (surface.id < 0) return -1;
  bool filled = false;
  if (Surface_SetTarget(0, surface.id)) {
    constexpr float kCentre = kPlaceholderSize / 2.0f;
    Draw_Circle(kCentre, kCentre, kCentre, 0);
    std::unique_ptr<TBitmap> bitmap =
        Surface_CopyToBitmap(surface.id, 0, 0, kPlaceholderSize, kPlaceholderSize);
    if (bitmap != nullptr) {
      sprite->LoadFromBitmap(bitmap.get(), true, true, true, false, 0, 0, false);
      filled = true;
    }
    Surface_ResetTarget();
  }
  return filled ? index : -1;
}
