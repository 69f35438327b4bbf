// The instance's sprite: the one sprite lookup the instance subsystem makes, and the sprite
// change, image index and frame count read through it. The lookup reads the sprite list; an
// index naming no sprite answers "no sprite", which every caller handles.
#include "instance/instance_sprite.h"

#include <cmath>

#include "instance/collision_upkeep.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "value/instance.h"

bool Instance_LookUpSprite(int32_t index, InstanceSpriteInfo* out) {
  const CSprite* s = Sprite_Get(index);
  if (s == nullptr) return false;
  out->width = s->width;
  out->height = s->height;
  out->xOrigin = s->xoffset;
  out->yOrigin = s->yoffset;
  out->frameCount = s->num_subimages;
  out->bboxLeft = s->bbox_left;
  out->bboxTop = s->bbox_top;
  out->bboxRight = s->bbox_right;
  out->bboxBottom = s->bbox_bottom;
  out->precise = s->use_mask;
  // The pointer leads into the sprite itself, not to a copy, so the filled info must not be used
  // after that sprite is gone.
  out->nineSlice = Sprite_HasEnabledNineSlice(*s) ? s : nullptr;
  return true;
}

int32_t CInstance_CollisionSpriteIndex(const CInstance* instance) {
  return instance->maskIndex >= 0 ? instance->maskIndex : instance->spriteIndex;
}

CSkeletonInstance* CInstance_GetSkeleton(CInstance* instance) {
  return instance != nullptr ? instance->skeleton : nullptr;
}

void CInstance_SetMaskIndex(CInstance* instance, int32_t mask) {
  // An unchanged mask leaves the box and the collision upkeep alone, so writing the same value
  // every step costs only this comparison.
  if (instance == nullptr || instance->maskIndex == mask) return;
  instance->maskIndex = mask;
  instance->instanceFlags |= kInstanceFlagBBoxDirty;
  Collision_MarkInstanceMoved(instance);
}

void CInstance_SetSpriteIndex(CInstance* instance, int32_t sprite) {
  if (instance == nullptr || instance->spriteIndex == sprite) return;
  instance->lastFrameCount = -1.0f;
  instance->spriteIndex = sprite;
  InstanceSpriteInfo info;
  int32_t frameCount = 0;
  // When the index names no sprite the count stays 0 and the skeleton state is kept, but the
  // change still goes through with the new index stored.
  if (Instance_LookUpSprite(sprite, &info)) {
    frameCount = info.frameCount;
    if (instance->skeleton != nullptr) {
      if (g_CInstanceHooks.destroySkeleton != nullptr) {
        g_CInstanceHooks.destroySkeleton(instance->skeleton);
      }
      // Cleared even when no destroy hook is installed, so the instance cannot go on using the old
      // sprite's state.
      instance->skeleton = nullptr;
    }
  }
  // Only the whole part counts. With 4 frames, 3.7 stays and 4.0 becomes 0; with a count of 0, 0.5
  // also becomes 0. A negative index such as -1.5 passes the test unchanged while there are
  // frames.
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
