// An instance's bounding box: the axis-aligned box of its collision sprite (the mask when set,
// else the sprite) scaled, rotated and placed at the instance's position. The box is recomputed
// lazily: every change that can move it sets the dirty flag 0x8, and CInstance_ComputeBBox
// clears it. Main thread only.
#pragma once

#include "instance/instance_sprite.h"

class CInstance;

// Whole-pixel boxes with inclusive right and bottom edges (the game's collision-compatibility
// option); exact boxes with exclusive edges when false.
extern bool Option_CollisionCompatibility;

struct InstanceBox {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

// The room-space box of 'sprite' for an instance at (x, y) with the given scales and angle
// (degrees), whole-pixel when 'compat' is set.
InstanceBox CInstance_BoxFromSprite(const InstanceSpriteInfo& sprite, float x, float y,
                                    float xscale, float yscale, float angleDegrees, bool compat);
// Recomputes the box: without a collision sprite it collapses to the point (x, y) and the
// precise flag 0x200 is cleared (the tree is not touched); otherwise the box of the sprite (the
// nine-slice-aware box when its nine-slice is enabled), and 0x200 from its precise setting.
// Clears the dirty flag 0x8. With 'updateTree' the collision tree gets the box as it was before.
void CInstance_ComputeBBox(CInstance* instance, bool updateTree = false);
// CInstance_ComputeBBox (without tree update) when the box is dirty; nothing otherwise.
void CInstance_RefreshBBox(CInstance* instance);
