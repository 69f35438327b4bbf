// The deferred object change. The instance's lists are left to the flush (which moves it from the
// recorded previous object's lists to the new one's), so a change inside an event does not
// disturb the object walk that runs the event.
#include "instance/object_change.h"

#include "data/game_image.h"
#include "instance/collision_upkeep.h"
#include "instance/instance_bookkeeping.h"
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
  CInstance_TakeObjectFlags(instance, type);
  // No room has a physics world in this runner, so there is no body to rebuild.
  instance->instanceFlags |= kInstanceFlagBBoxDirty;
  Collision_MarkInstanceMoved(instance);
}
