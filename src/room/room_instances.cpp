// A room's instances: its active list (depth order) and deactivated list, creating instances at
// run time and from the room's stored records, moving instances between the lists after
// (de)activation, carrying out destroys at the end of an update stage, and emptying the room.
// Every walk that can remove the entry it stands on reads the next link first.
#include <cstdio>

#include "instance/event_dispatch.h"
#include "instance/instance_registry.h"
#include "instance/object_types.h"
#include "instance/collision_upkeep.h"
#include "instance/instance_bookkeeping.h"
#include "instance/instance_id_map.h"
#include "instance/instance_list.h"
#include "instance/instance_state.h"
#include "instance/layer_hooks.h"
#include "room/room.h"
#include "room/room_list.h"
#include "value/instance.h"
#include "value/object_container.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/world_hooks.h"

int32_t g_RollbackBeforeStartCounter = 0;
RoomHooks g_RoomHooks;

namespace {

// The rollback session's state through g_RoomHooks (0 for a null entry).
int32_t RollbackActive() {
  return g_RoomHooks.rollbackActive != nullptr ? g_RoomHooks.rollbackActive() : 0;
}
int64_t RollbackFrame() {
  return g_RoomHooks.rollbackFrame != nullptr ? g_RoomHooks.rollbackFrame() : 0;
}
int64_t RollbackFrameLimit() {
  return g_RoomHooks.rollbackFrameLimit != nullptr ? g_RoomHooks.rollbackFrameLimit() : 0;
}

// More destroys than this in one stage drop the collision tree and build it again once, which is
// cheaper than removing each instance from it.
constexpr int32_t kTreeRebuildDestroyCount = 250;

constexpr uint32_t kCollisionMarks = kObjectFlagCollision | kObjectFlagCollisionTree;

// When the instance's object has no collision mark but an ancestor has one, the object gets the
// tree mark, so that collision queries against the ancestor find its instances.
void PropagateCollisionMark(const CInstance* instance) {
  CObjectType* type = Object_Get(instance->objectIndex);
  if (type == nullptr || (type->flags & kCollisionMarks) != 0) return;
  int32_t steps = 0;
  for (const CObjectType* p = type->parent; p != nullptr && steps <= g_ObjectCount;
       p = p->parent, ++steps) {
    if ((p->flags & kCollisionMarks) != 0) {
      type->flags |= kObjectFlagCollisionTree;
      return;
    }
  }
}

bool ObjectIsManaged(int32_t object) {
  const CObjectType* type = Object_Get(object);
  return type != nullptr && (type->flags & kObjectFlagManaged) != 0;
}

// A managed instance made while the rollback layer forbids it is reported; it is still made.
// The report comes before construction, so that a raised error leaves no half-made instance.
void CheckManagedCreation(int32_t object) {
  if (g_RollbackBeforeStartCounter != 0 && ObjectIsManaged(object)) {
    ReportError(
        "Unable to create managed object during draw or destroy event and before the rollback "
        "start event.");
  }
}

CInstance* NewInstance(float x, float y, int32_t id, int32_t object) {
  return new CInstance(x, y, id, object, true);
}

// The same destroy as the instance_destroy command: Destroy event, Clean Up event, destroyed
// flag, destroyed count raised.
void DestroyWithEvents(CInstance* instance) {
  if (!CInstance_HasFlag(instance, kInstanceFlagDestroyEventRan)) {
    CInstance_SetFlag(instance, kInstanceFlagDestroyEventRan, true);
    PerformEventSafe(instance, instance, kEventDestroy, 0);
  }
  PerformEventSafe(instance, instance, kEventCleanUp, 0);
  CInstance_SetFlag(instance, kInstanceFlagDestroyed, true);
  InstanceRegistry_SetDestroyedCount(InstanceRegistry_DestroyedCount() + 1);
}

// A layer being destroyed takes its instances with it, as instance_destroy with the Destroy event
// would: destroyed, deactivated and destroy-deferred instances are left alone; a rollback-managed
// instance in a rollback session is marked for a deferred destroy (its Destroy event to run then);
// any other goes at once with its events and the room removes it at the end of the stage. The
// managed-object lock is not reported here: a raised error would leave the layer half destroyed.
void DestroyLayerInstance(int32_t id) {
  CInstance* instance = Instance_FindById(id);
  if (instance == nullptr) return;
  const uint32_t flags = instance->instanceFlags;
  if ((flags & (kInstanceFlagDestroyed | kInstanceFlagDeactivated | kInstanceFlagDeferredDestroy)) != 0) {
    return;
  }
  if ((flags & kInstanceFlagManaged) != 0 && RollbackActive() != 0) {
    instance->instanceFlags =
        flags | kInstanceFlagDeferredDestroy | kInstanceFlagDeferredDestroyEvent;
    instance->deferredDestroyFrame = RollbackFrame();
    InstanceRegistry_SetDeferredDestroyCount(InstanceRegistry_DeferredDestroyCount() + 1);
    return;
  }
  DestroyWithEvents(instance);
}

bool RoomIsCurrent() { return Room_Current() != nullptr; }

// The `layer` variable's view of the current room's layers.
bool CurrentRoomHasLayer(int32_t layerId, bool* dynamic) {
  const CLayer* layer = Layer_FindById(Room_Current(), layerId);
  if (layer != nullptr && dynamic != nullptr) *dynamic = layer->dynamic;
  return layer != nullptr;
}
void RemoveInstanceFromLayer(CInstance* instance) {
  Layer_RemoveInstance(Room_Current(), instance);
}
void AddInstanceToLayer(CInstance* instance, int32_t layerId) {
  CRoom* room = Room_Current();
  if (CLayer* layer = Layer_FindById(room, layerId)) Layer_AddInstance(room, layer, instance);
}

}  // namespace

void Room_InstallHooks() {
  g_LayerDestroyInstanceHook = &DestroyLayerInstance;
  g_VMWorldHooks.roomIsCurrent = &RoomIsCurrent;
  g_WorldLayerHooks = {.currentRoomHasLayer = &CurrentRoomHasLayer,
                       .removeInstanceFromLayer = &RemoveInstanceFromLayer,
                       .addInstanceToLayer = &AddInstanceToLayer};
}

// ---------------------------------------------------------------------------------------------
// Creating

// Steps shared by every way into the room: the global container, the active list by depth, the
// id map, a layer, the collision mark and the collision tree.
CInstance* CRoom::FinishCreate(CInstance* instance, CLayer* layer, bool placeOnLayer) {
  GCGlobalContainer_Add(instance);
  ActiveList_ResortByDepth(&active, instance);
  InstanceIdMap_Add(instance);
  if (layer != nullptr) {
    Layer_AddInstance(this, layer, instance);
  } else if (placeOnLayer) {
    Layer_PlaceInstance(this, instance);
  }
  PropagateCollisionMark(instance);
  Collision_InsertInstance(instance);
  return instance;
}

CInstance* CRoom::CreateInstance(float x, float y, int32_t object) {
  CInstance* instance = NewInstance(x, y, Instance_TakeNextId(), object);
  CInstance_CreatePhysicsFixture(instance, this);
  return FinishCreate(instance, nullptr, true);
}

CInstance* CRoom::CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t object) {
  CheckManagedCreation(object);
  CInstance* instance = NewInstance(x, y, Instance_TakeNextId(), object);
  instance->depth = static_cast<float>(depth);
  CInstance_CreatePhysicsFixture(instance, this);
  return FinishCreate(instance, nullptr, true);
}

CInstance* CRoom::CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t object) {
  if (layer == nullptr) return nullptr;
  CheckManagedCreation(object);
  CInstance* instance = NewInstance(x, y, Instance_TakeNextId(), object);
  instance->depth = static_cast<float>(layer->depth);
  CInstance_CreatePhysicsFixture(instance, this);
  return FinishCreate(instance, layer, false);
}

void CRoom::AddInstance(CInstance* instance) {
  if (instance == nullptr) return;
  FinishCreate(instance, nullptr, true);
}

// Makes the stored records of 'src' live, in record order; no event runs here. Records without
// an object, and records whose id a carried persistent instance already has, make nothing.
void CRoom::CreateStoredInstances(const CRoom* src) {
  const int32_t n = src->StoredInstanceCount();
  for (int32_t i = 0; i < n; ++i) {
    const RoomInstanceRecord& r = src->StoredInstance(i);
    if (r.objectIndex < 0 || InstanceRegistry_IsCarriedId(r.id)) continue;
    CInstance* instance =
        NewInstance(static_cast<float>(r.x), static_cast<float>(r.y), r.id, r.objectIndex);
    instance->creationCode = CodeFindById(r.creationCode);
    instance->preCreateCode = CodeFindById(r.preCreateCode);
    CInstance_SetImageXScale(instance, r.xScale);
    CInstance_SetImageYScale(instance, r.yScale);
    instance->imageSpeed = r.imageSpeed;
    instance->imageIndex = static_cast<float>(r.imageIndex);
    instance->sequenceHeadPosition = static_cast<float>(r.imageIndex);
    instance->imageBlend = r.colour & 0xFFFFFF;
    Instance_UpdateDefaultDrawFlag(instance);
    instance->imageAlpha = static_cast<float>(r.colour >> 24) / 255.0f;
    Instance_UpdateDefaultDrawFlag(instance);
    CInstance_SetImageAngle(instance, r.rotation);
    g_CurrentEventObject = instance->objectIndex;
    CInstance_CreatePhysicsFixture(instance, this);
    // The layer whose instance element names the id; without one, room start places it.
    CLayer* layer = nullptr;
    const int32_t layerId = Layer_GetInstanceLayer(this, r.id);
    if (layerId != -1) layer = Layer_FindById(this, layerId);
    GCGlobalContainer_Add(instance);
    if (layer != nullptr) Layer_AddInstance(this, layer, instance);
    ActiveList_ResortByDepth(&active, instance);
    InstanceIdMap_Add(instance);
    Collision_InsertInstance(instance);
    newInstanceIds.push_back(r.id);
  }
}

// ---------------------------------------------------------------------------------------------
// Removing

void CRoom::RemoveInstance(CInstance* instance, bool releaseToCollector) {
  if (instance == nullptr) return;
  Layer_RemoveInstance(this, instance);
  InstanceIdMap_Remove(instance);
  CInstance_Cleanup(instance);
  if (releaseToCollector) GCGlobalContainer_Remove(instance);
  ActiveList_Unlink(CInstance_HasFlag(instance, kInstanceFlagDeactivated) ? &deactivated : &active, instance);
  // An instance whose flag and list disagree (deactivated in the middle of a stage) still
  // leaves the room.
  ActiveList_Unlink(&active, instance);
  ActiveList_Unlink(&deactivated, instance);
}

// As RemoveInstance without the collector, and the instance keeps its object type and stays on
// its type's instance lists: it travels on to the next room as it is.
void CRoom::DetachInstance(CInstance* instance) {
  if (instance == nullptr) return;
  Layer_RemoveInstance(this, instance);
  InstanceIdMap_Remove(instance);
  Run_RemoveFromPendingLists(instance);
  Collision_RemoveInstance(instance);
  ActiveList_Unlink(&active, instance);
  ActiveList_Unlink(&deactivated, instance);
}

void CRoom::UnlinkInstance(CInstance* instance) {
  for (ActiveInstanceList* list : {&deactivated, &active}) {
    if (ActiveList_Contains(list, instance)) {
      GCGlobalContainer_Remove(instance);
      ActiveList_Unlink(list, instance);
      return;
    }
  }
}

void CRoom::DeleteList(ActiveInstanceList* list, bool dropPending) {
  const bool activeList = list == &active;
  for (CInstance* instance = activeList ? list->tail : list->head; instance != nullptr;) {
    CInstance* next = activeList ? ActiveNext(instance) : DeactivatedNext(instance);
    Layer_RemoveInstance(this, instance);
    InstanceIdMap_Remove(instance);
    CInstance_Cleanup(instance);
    GCGlobalContainer_Remove(instance);
    ActiveList_Unlink(list, instance);
    if (dropPending) {
      InstanceRegistry_RemoveCreated(instance);
      Run_RemoveFromPendingLists(instance);
    }
    instance = next;
  }
  *list = ActiveInstanceList{};
}

void CRoom::DeleteActiveInstances() { DeleteList(&active, true); }
void CRoom::DeleteDeactivatedInstances() { DeleteList(&deactivated, false); }

// ---------------------------------------------------------------------------------------------
// Activation

void CRoom::ApplyActivationChanges() {
  for (CInstance* instance = deactivated.head; instance != nullptr;) {
    CInstance* next = DeactivatedNext(instance);
    if (!CInstance_HasFlag(instance, kInstanceFlagDeactivated)) {
      ActiveList_Unlink(&deactivated, instance);
      ActiveList_ResortByDepth(&active, instance);
      CInstance_SetFlag(instance, kInstanceFlagInDeactivatedList, false);
      Object_AddInstance(instance->objectType, instance);
      Layer_ResortInstance(this, instance);
    }
    instance = next;
  }
  for (CInstance* instance = active.tail; instance != nullptr;) {
    CInstance* next = ActiveNext(instance);
    if (CInstance_HasFlag(instance, kInstanceFlagDeactivated)) {
      ActiveList_Unlink(&active, instance);
      ActiveList_Append(&deactivated, instance);
      Object_RemoveInstance(instance->objectType, instance);
      CInstance_SetFlag(instance, kInstanceFlagInDeactivatedList, true);
      Layer_ResortInstance(this, instance);
    }
    instance = next;
  }
}

// ---------------------------------------------------------------------------------------------
// Destroys

void CRoom::ProcessPendingInstances(bool nextRollbackFrame) {
  const int64_t limit =
      nextRollbackFrame ? RollbackFrame() + 1 : RollbackFrameLimit();
  if (InstanceRegistry_DeferredDestroyCount() > 0) {
    for (CInstance* instance = active.tail; instance != nullptr;) {
      CInstance* next = ActiveNext(instance);
      if ((instance->instanceFlags & kInstanceFlagDeferredDestroy) != 0 &&
          instance->deferredDestroyFrame < limit) {
        CInstance_SetFlag(instance, kInstanceFlagDeferredDestroy, false);
        if (CInstance_HasFlag(instance, kInstanceFlagDeferredDestroyEvent)) {
          DestroyWithEvents(instance);
        } else {
          PerformEventSafe(instance, instance, kEventCleanUp, 0);
          CInstance_SetFlag(instance, kInstanceFlagDestroyed, true);
          InstanceRegistry_SetDestroyedCount(InstanceRegistry_DestroyedCount() + 1);
        }
        InstanceRegistry_SetDeferredDestroyCount(InstanceRegistry_DeferredDestroyCount() - 1);
      }
      instance = next;
    }
  }
  const bool rebuildTree = InstanceRegistry_DestroyedCount() > kTreeRebuildDestroyCount;
  if (rebuildTree) Collision_DeleteTree();
  if (InstanceRegistry_DestroyedCount() > 0) {
    // Active list first, then, while destroyed instances remain, the deactivated list.
    for (ActiveInstanceList* list : {&active, &deactivated}) {
      if (InstanceRegistry_DestroyedCount() <= 0) break;
      const bool activeList = list == &active;
      for (CInstance* instance = activeList ? list->tail : list->head; instance != nullptr;) {
        CInstance* next = activeList ? ActiveNext(instance) : DeactivatedNext(instance);
        if (CInstance_HasFlag(instance, kInstanceFlagDestroyed)) {
          InstanceRegistry_RemoveCreated(instance);
          Layer_RemoveInstance(this, instance);
          InstanceIdMap_Remove(instance);
          CInstance_Cleanup(instance);
          GCGlobalContainer_Remove(instance);
          ActiveList_Unlink(list, instance);
          InstanceRegistry_SetDestroyedCount(InstanceRegistry_DestroyedCount() - 1);
        }
        instance = next;
      }
    }
  }
  if (rebuildTree) Collision_RebuildTree(&active, false);
  InstanceRegistry_SetDestroyedCount(0);
}

void CRoom::RunCleanUpEvents() {
  for (CInstance* instance = active.tail; instance != nullptr;) {
    CInstance* next = ActiveNext(instance);
    if (CInstance_HasFlag(instance, kInstanceFlagPersistent)) {
      PerformEventSafe(instance, instance, kEventCleanUp, 0);
    }
    instance = next;
  }
}
