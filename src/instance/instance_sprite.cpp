// The instance's sprite: the one sprite lookup the instance subsystem makes, and the sprite
// change, image index and frame count read through it. The sprite table is not loaded yet, so
// the lookup finds no sprite for any index; every caller already handles "no sprite".
#include "instance/instance_sprite.h"

#include <cmath>

#include "instance/collision_upkeep.h"
#include "value/instance.h"

bool Instance_LookUpSprite(int32_t index, InstanceSpriteInfo* out) {
  // The sprite subsystem answers here once it loads sprites.
  (void)index;
  (void)out;
  return false;
}

void CInstance_SetSpriteIndex(CInstance* instance, int32_t sprite) {
  if (instance == nullptr || instance->spriteIndex == sprite) return;
  instance->lastFrameCount = -1.0f;
  instance->spriteIndex = sprite;
  InstanceSpriteInfo info;
  int32_t frameCount = 0;
  if (Instance_LookUpSprite(sprite, &info)) {
    frameCount = info.frameCount;
    if (instance->skeleton != nullptr) {
      if (g_CInstanceHooks.destroySkeleton != nullptr) {
        g_CInstanceHooks.destroySkeleton(instance->skeleton);
      }
      instance->skeleton = nullptr;
    }
  }
  if (std::trunc(instance->imageIndex) >= static_cast<float>(frameCount)) {
    instance->imageIndex = 0.0f;
  }
  instance->instanceFlags |= kInstanceFlagBBoxDirty;
  Collision_MarkInstanceMoved(instance);
}

float CInstance_GetImageIndex(const CInstance* instance) {
  return instance != nullptr ? instance->imageIndex : 0.0f;
}

float CInstance_GetImageNumber(const CInstance* instance) {
  InstanceSpriteInfo info;
  if (instance == nullptr || !Instance_LookUpSprite(instance->spriteIndex, &info)) return 0.0f;
  return static_cast<float>(info.frameCount);
}
