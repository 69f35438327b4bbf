// Layer motion: once a step, before Begin Step, a newer-behaviour game moves every layer of the
// current room by its speeds and advances the elements that animate by themselves (background
// and sprite elements by their image speeds, tilemaps by their tile set's frame length). An
// element index wraps by one period only. Sprites played by sequences have no sequence data to
// play (no sequence reader is built in), so every sprite element takes the plain frame advance.
#include <cmath>
#include <cstdint>

#include "data/game_image.h"
#include "platform/timing.h"
#include "room/background.h"
#include "room/layer.h"
#include "room/room.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "value/instance.h"

namespace {

constexpr int32_t kSpeedPerFrame = 1;  // image speeds in frames per game frame, not per second

// Frames per second of the game-speed timer (the data file's game speed without one).
double GameSpeedFps() {
  if (g_RoomHooks.gameSpeedTimer != nullptr) {
    if (const CFrameTimer* timer = g_RoomHooks.gameSpeedTimer()) return FrameTimer_GetFPS(timer);
  }
  return g_GameFile.header.gameSpeed;
}

// One period back into [0, count): an index past the end or below 0 moves by 'count' once.
float WrapOnce(float index, int32_t count) {
  if (index >= static_cast<float>(count)) return index - static_cast<float>(count);
  if (index < 0.0f) return index + static_cast<float>(count);
  return index;
}

void AdvanceBackground(LayerBackgroundData* d, double fps) {
  if (d->speedType == kSpeedPerFrame) {
    d->imageIndex += d->imageSpeed;
  } else if (fps != 0.0) {
    d->imageIndex += static_cast<float>(d->imageSpeed / fps);
  }
  d->imageIndex = WrapOnce(d->imageIndex, Sprite_GetFrameCount(d->sprite));
}

// A per-second element speed is scaled by its sprite's playback speed. Without a sprite there
// is no playback speed: a per-second element then keeps its frame.
void AdvanceSprite(CLayerSpriteElement* e, double fps) {
  if (e->speedType == kSpeedPerFrame) {
    e->imageIndex += e->imageSpeed;
  } else if (fps != 0.0) {
    const CSprite* sprite = Sprite_Get(e->sprite);
    if (sprite == nullptr) return;
    e->imageIndex += static_cast<float>(sprite->playback_speed * e->imageSpeed / fps);
  }
  e->imageIndex = WrapOnce(e->imageIndex, Sprite_GetFrameCount(e->sprite));
}

// A tile set without frames, without a frame length or a game without a frame rate does not
// animate: the time would be unbounded or not a number.
void AdvanceTilemap(CLayerTilemapElement* e, double fps) {
  const CBackground* set = Background_Get(e->tileset);
  if (set == nullptr || set->framesPerTile <= 0 || set->frameLength <= 0 || fps <= 0.0) return;
  const double step = 1'000'000.0 / static_cast<double>(set->frameLength) / fps;
  e->frame = static_cast<float>(std::fmod(step + e->frame, static_cast<double>(set->framesPerTile)));
}

// Advances one layer's elements in list order. The elements of deactivated instances are the
// last of the list, so the first of them ends the walk: what follows it waits for a later step.
void AdvanceElements(CLayer* layer, double fps) {
  for (CLayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
    switch (e->kind) {
      case LayerElementKind::Background:
        if (auto* d = static_cast<CLayerBackgroundElement*>(e)->data) AdvanceBackground(d, fps);
        break;
      case LayerElementKind::Sprite:
        AdvanceSprite(static_cast<CLayerSpriteElement*>(e), fps);
        break;
      case LayerElementKind::Tilemap:
        AdvanceTilemap(static_cast<CLayerTilemapElement*>(e), fps);
        break;
      case LayerElementKind::Instance: {
        const CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
        if (i != nullptr && (i->instanceFlags & kInstanceFlagDeactivated) != 0) return;
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

int32_t Sprite_GetFrameCount(int32_t index) {
  const CSprite* sprite = Sprite_Get(index);
  if (sprite == nullptr) return 0;
  if (sprite->type == kSpriteTypeSkeleton) return 1;
  return sprite->num_subimages;
}

void CRoom::UpdateLayers() {
  if (!g_GameFile.header.newBehaviour) return;
  for (CLayer* layer = layers.first; layer != nullptr; layer = layer->next) {
    const double fps = GameSpeedFps();
    layer->x += layer->hSpeed;
    layer->y += layer->vSpeed;
    // A layer of instances only (the common case) has nothing to advance: its walk is skipped.
    if (layer->elements.steppedCount > 0) AdvanceElements(layer, fps);
  }
}
