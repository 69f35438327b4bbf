// The world's answers to the script core: target walks that skip flagged instances, instance
// lookup by id, object-type names and the pending lists, installed into g_VMWorldHooks.
#include "instance/world_hooks.h"

#include "instance/instance_id_map.h"
#include "instance/instance_registry.h"
#include "instance/instance_state.h"
#include "vm/world_hooks.h"

namespace {

void WalkTarget(int32_t target, CInstance* self, CInstance* other, VMTargetVisitor visit,
                void* context) {
  TargetWalk it(target, self, other);
  for (QBObjectBase* o = it.Next(); o != nullptr; o = it.Next()) {
    visit(o, it.FromPendingList(), context);
  }
}

}  // namespace

void World_InstallHooks() {
  CInstance_InstallHooks();
  g_VMWorldHooks.firstObjectOfTarget = &FindFirstObjectOfTarget;
  g_VMWorldHooks.walkTarget = &WalkTarget;
  g_VMWorldHooks.collectObjectTargets = &TargetWalk_CollectObjectList;
  g_VMWorldHooks.findInstanceById = &Instance_FindById;
  g_VMWorldHooks.idMapVersion = InstanceIdMap_Version();
  g_VMWorldHooks.objectName = &ObjectType_Name;
  g_VMWorldHooks.pendingListsHold = &InstanceRegistry_PendingHolds;
}
