// The deferred object change. The instance's lists are left to the flush (which moves it from the
// recorded previous object's lists to the new one's), so a change inside an event does not
// disturb the object walk that runs the event.
#include "instance/object_change.h"

#include "data/game_image.h"
#include "instance/collision_upkeep.h"
#include "instance/instance_registry.h"
#include "instance/instance_sprite.h"
#include "instance/object_types.h"
#include "value/instance.h"

void CInstance_ChangeObject(CInstance* instance, int32_t objectIndex) {
  if (instance == nullptr) return;
  InstanceRegistry_AddPendingChange(instance);
  instance->instanceFlags |= kInstanceFlagChangePending;
  if (instance->previousObject == nullptr) instance->previousObject = instance->objectType;
  instance->objectIndex = objectIndex;
  CObjectType* type = Object_Get(objectIndex);
  instance->objectType = type;
  if (type == nullptr) return;
  instance->maskIndex = type->mask;
  const bool newBehaviour = g_GameFile.header.newBehaviour;
  if (!newBehaviour) instance->depth = static_cast<float>(type->depth);
  if ((type->flags & kObjectFlagSolid) != 0) {
    instance->instanceFlags |= kInstanceFlagSolid | kInstanceFlagBBoxDirty;
    Collision_MarkInstanceMoved(instance);
  } else {
    instance->instanceFlags &= ~kInstanceFlagSolid;
    if (!Collision_KeepAllInTree &&
        (type->flags & (kObjectFlagCollision | kObjectFlagCollisionTree)) == 0) {
      Collision_RemoveInstance(instance);
    }
  }
  uint32_t& flags = instance->instanceFlags;
  const auto copy = [&flags](bool on, uint32_t flag) { flags = on ? flags | flag : flags & ~flag; };
  copy((type->flags & kObjectFlagVisible) != 0, kInstanceFlagVisible);
  copy((type->flags & kObjectFlagPersistent) != 0, kInstanceFlagPersistent);
  CInstance_SetSpriteIndex(instance, type->sprite);
  // No room has a physics world in this runner, so there is no body to rebuild.
  instance->instanceFlags |= kInstanceFlagBBoxDirty;
  Collision_MarkInstanceMoved(instance);
}
