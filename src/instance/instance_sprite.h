// The instance's sprite: what the instance reads of a sprite (size, origin, frame count,
// collision box), looked up by index in one place, and the sprite change, image index and frame
// count built on it. A sprite index that names no sprite reads as "no sprite" everywhere: frame
// count 0, size 0, point bounding box. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CSkeletonInstance;
class CSprite;

// The fields of a sprite the instance subsystem reads.
struct InstanceSpriteInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t xOrigin = 0;
  int32_t yOrigin = 0;
  int32_t frameCount = 0;
  // Collision box in frame pixels (right and bottom inclusive).
  float bboxLeft = 0.0f;
  float bboxTop = 0.0f;
  float bboxRight = 0.0f;
  float bboxBottom = 0.0f;
  bool precise = false;  // per-pixel collision asked for
  // Set when the sprite's nine-slice record is enabled: the box stretches only the centre band.
  const CSprite* nineSlice = nullptr;
};

// Fills 'out' with sprite 'index'; false (out untouched) when the index names no sprite.
bool Instance_LookUpSprite(int32_t index, InstanceSpriteInfo* out);

// The collision sprite's index: the mask when set (>= 0), else the sprite.
int32_t CInstance_CollisionSpriteIndex(const CInstance* instance);
// The instance's skeleton state. Skeleton sprites carry no skeleton data in this runner, so none
// is ever made here: the state the instance has, or null.
CSkeletonInstance* CInstance_GetSkeleton(CInstance* instance);

// Mask change: when different, stored, the box out of date and the instance marked moved.
void CInstance_SetMaskIndex(CInstance* instance, int32_t mask);
// Sprite change: nothing for the same sprite; otherwise the last frame count is forgotten, the
// skeleton state of the old sprite freed when the new one exists, an image index whose whole
// part is at or past the new frame count reset to 0, and the instance marked moved.
void CInstance_SetSpriteIndex(CInstance* instance, int32_t sprite);
// The image index.
float CInstance_GetImageIndex(const CInstance* instance);
// The frame count of the instance's sprite; 0 when it names no sprite.
float CInstance_GetImageNumber(const CInstance* instance);
