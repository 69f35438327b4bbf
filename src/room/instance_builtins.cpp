// Lifecycle and activation built-ins: short handlers over instance_commands.h and activation.h.
// Creation answers an instance reference: the id (or -1 / noone when nothing was made) in the low
// 32 bits under the reference tag.
#include "room/instance_builtins.h"

#include <iterator>

#include "instance/instance_registry.h"
#include "instance/instance_state.h"
#include "instance/managed_objects.h"
#include "instance/object_types.h"
#include "room/activation.h"
#include "room/instance_commands.h"
#include "room/room.h"
#include "value/instance.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/world_hooks.h"

namespace {

// Connects script calls to the lifecycle and activation commands: the handlers unbox the
// arguments, pass self and other on where the command needs them, and box the answer. Creation
// reads the optional struct first, makes the instance, stores the reference and then reports a bad
// struct. Change, destruction and activation by object go through the plain-argument functions at
// the end, which other code can call without script values. The table ties script names to
// handlers and takes effect once it is registered.
constexpr uint64_t kInstanceRefTag = 0x7FF8000000000000ull;
constexpr int32_t kNoone = -4;

void PutReference(RValue& result, int32_t id) {
  // The id goes through uint32_t so that a negative one is not sign-extended over the tag. Id -1
  // gives 0x7FF80000FFFFFFFF and -4 gives 0x7FF80000FFFFFFFC.
  result.v64 = static_cast<int64_t>(kInstanceRefTag | static_cast<uint32_t>(id));
  result.flags = 0;
  result.kind = kKindRef;
}

// The fifth argument's struct, or null. A fifth argument that is not a struct is reported once
// the instance is made, so that creation goes on whether or not the report raises.
QBObjectBase* VariablesArgument(int32_t argc, const RValue* args, bool* bad) {
  *bad = false;
  // Leaving the struct out is allowed and is not marked as bad.
  if (argc < 5) return nullptr;
  if (args[4].Kind() == kKindObject && args[4].pObj != nullptr) return args[4].pObj;
  *bad = true;
  return nullptr;
}

void ReportBadVariables(bool bad) {
  if (bad) ReportError("argument 5 needs to be a struct");
}

float F(int32_t argc, const RValue* args, int32_t i) { return ArgGetFloat(argc, args, i); }

void F_InstanceCreateDepth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  bool bad = false;
  QBObjectBase* vars = VariablesArgument(argc, args, &bad);
  // The script order is x, y, depth, object, while the command takes the object first.
  CInstance* made = Command_InstanceCreateDepth(ArgGetInt32(argc, args, 3), F(argc, args, 0),
                                                F(argc, args, 1), ArgGetInt32(argc, args, 2),
                                                nullptr, vars);
  // A failed creation answers -1 here, while the layer form answers noone, which is -4.
  PutReference(result, made != nullptr ? made->id : -1);
  ReportBadVariables(bad);
}

void F_InstanceCreateLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  bool bad = false;
  QBObjectBase* vars = VariablesArgument(argc, args, &bad);
  const int32_t object = ArgGetInt32(argc, args, 3);
  const float x = F(argc, args, 0), y = F(argc, args, 1);
  // A string names the layer and any other kind is read as a layer id. An unknown name raises an
  // error in the command, while an unknown id only prints to the console; both then give null.
  CInstance* made =
      argc > 2 && args[2].Kind() == kKindString
          ? Command_InstanceCreateLayer(object, x, y, ArgGetString(argc, args, 2), nullptr, vars)
          : Command_InstanceCreateLayerById(object, x, y, ArgGetInt32(argc, args, 2), nullptr, vars);
  PutReference(result, made != nullptr ? made->id : kNoone);
  ReportBadVariables(bad);
}

void F_InstanceCopy(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  // The instance test comes first because the command reads position and object from self, which a
  // struct self does not have. The answer is a plain number, not a tagged reference.
  RValue_SetReal(&result, Object_IsInstance(self) ? Command_InstanceCopy(self, ArgGetBool(argc, args, 0)) : -1);
}

void F_InstanceChange(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  Instance_Change(self, ArgGetInt32(argc, args, 0), ArgGetBool(argc, args, 1));
}

void F_InstanceDestroy(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  // With no arguments the caller destroys itself and its Destroy event runs. A second argument of
  // false skips that event but still runs CleanUp.
  const int32_t target = argc > 0 ? ArgGetInt32(argc, args, 0) : kTargetSelf;
  const bool runDestroyEvent = argc > 1 ? ArgGetBool(argc, args, 1) : true;
  Instance_DestroyTarget(self, other, target, runDestroyEvent);
}

void F_PositionDestroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Command_PositionDestroy(F(argc, args, 0), F(argc, args, 1));
}

void F_PositionChange(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Command_PositionChange(F(argc, args, 0), F(argc, args, 1), ArgGetInt32(argc, args, 2),
                         ArgGetBool(argc, args, 3));
}

void F_InstanceActivateAll(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  Command_ActivateAll();
}

void F_InstanceActivateObject(RValue&, CInstance* self, CInstance* other, int32_t argc,
                              RValue* args) {
  // Both self and other are passed on so that the command can resolve a target relative to the
  // caller.
  Instance_ActivateObject(self, other, ArgGetInt32(argc, args, 0));
}

void F_InstanceActivateRegion(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Command_ActivateRegion(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                         ArgGetBool(argc, args, 4));
}

void F_InstanceDeactivateAll(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  // The deactivate handlers pass self along, unlike the activate-all and activate-region ones.
  Command_DeactivateAll(self, ArgGetBool(argc, args, 0));
}

void F_InstanceDeactivateObject(RValue&, CInstance* self, CInstance* other, int32_t argc,
                                RValue* args) {
  Command_DeactivateObject(self, other, ArgGetInt32(argc, args, 0));
}

void F_InstanceDeactivateRegion(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  Command_DeactivateRegion(self, F(argc, args, 0), F(argc, args, 1), F(argc, args, 2),
                           F(argc, args, 3), ArgGetBool(argc, args, 4), ArgGetBool(argc, args, 5));
}

// For the change, position and activation entries the number covers the highest argument the
// handler reads: the deactivate region handler reads indices 0 to 5 and is listed with 6. The
// handler of instance_destroy, listed with -1, supplies its own defaults.
constexpr BuiltinDef kInstanceBuiltins[] = {
    {"instance_create_depth", F_InstanceCreateDepth, 4},
    {"instance_create_layer", F_InstanceCreateLayer, 4},
    {"instance_copy", F_InstanceCopy, 1},
    {"instance_change", F_InstanceChange, 2},
    {"instance_destroy", F_InstanceDestroy, -1},
    {"position_destroy", F_PositionDestroy, 2},
    {"position_change", F_PositionChange, 4},
    {"instance_deactivate_all", F_InstanceDeactivateAll, 1},
    {"instance_deactivate_object", F_InstanceDeactivateObject, 1},
    {"instance_deactivate_region", F_InstanceDeactivateRegion, 6},
    {"instance_activate_all", F_InstanceActivateAll, 0},
    {"instance_activate_object", F_InstanceActivateObject, 1},
    {"instance_activate_region", F_InstanceActivateRegion, 5},
};

}  // namespace

// Answers the bare id, without the reference tag the script handlers add.
int32_t Instance_Create(int32_t object, float x, float y) {
  const CInstance* made = Command_InstanceCreate(object, x, y);
  return made != nullptr ? made->id : -1;
}

void Instance_Change(CInstance* self, int32_t object, bool perform) {
  // Self may be a struct, so it is tested before its flags are read. The command makes its own
  // test later and reports a self that is not an instance.
  if (Object_IsInstance(self) && g_RollbackBeforeStartCounter != 0 &&
      CInstance_HasFlag(self, kInstanceFlagManaged)) {
    ManagedObject_ReportChangeRefused(self);
  }
  Command_InstanceChange(self, object, perform);
}

void Instance_DestroyTarget(CInstance* self, CInstance* other, int32_t target,
                            bool runDestroyEvent) {
  // The last argument is the immediate switch. Passing false lets a managed instance be deferred
  // while rollback is active.
  Instance_Destroy(self, other, target, runDestroyEvent, false);
}

void Instance_ActivateObject(CInstance* self, CInstance* other, int32_t target) {
  Command_ActivateObject(self, other, target);
}

void Instance_RegisterBuiltins() {
  CodeRegisterBuiltins(kInstanceBuiltins, std::size(kInstanceBuiltins));
}
