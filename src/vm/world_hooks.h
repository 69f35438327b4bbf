// What the script core asks of the world of instances: which objects a target id names, the
// instance with an id, an object type's name, the frame's pending lists and whether a room is
// running. The world and the room layer fill the table at start-up (World_InstallHooks,
// Room_InstallHooks); the test programs fill it too. A null entry does the least: no object is
// found, nothing is walked, no type has a name and no room is running. Whether walks skip an
// instance is read from its own flags (value/instance.h). Main thread only.
// Target ids: -1 self, -2 other, -3 every instance, -5 the global object, 0..99999 an object
// index (its instances and its descendants'), 100000 and up one instance id.
#pragma once

#include <cstdint>

#include "value/builtin_variables.h"

class CInstance;
class QBObjectBase;

constexpr int32_t kTargetSelf = -1;
constexpr int32_t kTargetOther = -2;
constexpr int32_t kTargetAll = -3;
constexpr int32_t kTargetGlobal = -5;
constexpr int32_t kFirstInstanceId = 100000;

// Called once per object of a walk; 'fromPendingList' when the object came from the frame's
// pending lists (it may have been given already).
using VMTargetVisitor = void (*)(QBObjectBase* object, bool fromPendingList, void* context);

// What a built-in instance variable's accessor does that the interpreter may do itself.
enum class VMDirectAccess : int32_t {
  kNone = 0,   // only the accessor
  kField,      // reads the float field widened, or stores the value in single precision
  kPositionX,  // stores x through setPosition, y kept
  kPositionY,  // stores y through setPosition, x kept
};

// The change count of a world that keeps none: no answer is ever kept with it, and an empty
// cache (count 0) never matches it.
inline constexpr uint64_t kVMNoIdMapVersion = ~uint64_t{0};

struct VMWorldHooks {
  // The first object 'target' names that walks do not skip (self and other as given), or null.
  QBObjectBase* (*firstObjectOfTarget)(int32_t target, CInstance* self, CInstance* other) = nullptr;
  // Calls 'visit' for every object 'target' names that walks do not skip, in walk order.
  void (*walkTarget)(int32_t target, CInstance* self, CInstance* other, VMTargetVisitor visit,
                     void* context) = nullptr;
  // The walk of object index 'objectIndex' into 'out' (room for 'capacity') when it is only the
  // type's instance list: the count written, or -1 where walkTarget must do it.
  int32_t (*collectObjectTargets)(int32_t objectIndex, QBObjectBase** out,
                                  int32_t capacity) = nullptr;
  // The instance with id 'id', or null when none has it.
  CInstance* (*findInstanceById)(int32_t id) = nullptr;
  // The change count of what findInstanceById answers (raised on every change, never lowered; an
  // instance it answered stays alive while the count is unchanged), or kVMNoIdMapVersion when
  // none is kept: an answer kept with the count holds while the count is the same. Never null,
  // so a kept answer is checked with one comparison.
  const uint64_t* idMapVersion = &kVMNoIdMapVersion;
  // The name of object type 'objectIndex', or null when it names none.
  const char* (*objectName)(int32_t objectIndex) = nullptr;
  // Whether the frame's pending lists hold an instance of 'objectIndex' or a descendant.
  bool (*pendingListsHold)(int32_t objectIndex) = nullptr;
  // Whether a room is current (filled by the room layer).
  bool (*roomIsCurrent)() = nullptr;
  // How a built-in instance variable's getter (setter null) or setter may be bypassed on 'self'
  // (the byte offset of its float field in 'offset'); kNone when it may not.
  VMDirectAccess (*directField)(const CInstance* self, BuiltinVariableGetter getter,
                                BuiltinVariableSetter setter, int32_t* offset) = nullptr;
  // Moves an instance as its x and y setters do (kPositionX and kPositionY write through it).
  void (*setPosition)(CInstance* instance, float x, float y) = nullptr;
};
extern VMWorldHooks g_VMWorldHooks;

// ---- Calls through the table (each the least when its entry is null) ----
inline QBObjectBase* VMWorld_FirstObjectOfTarget(int32_t target, CInstance* self,
                                                 CInstance* other) {
  return g_VMWorldHooks.firstObjectOfTarget != nullptr
             ? g_VMWorldHooks.firstObjectOfTarget(target, self, other)
             : nullptr;
}
inline void VMWorld_WalkTarget(int32_t target, CInstance* self, CInstance* other,
                               VMTargetVisitor visit, void* context) {
  if (g_VMWorldHooks.walkTarget != nullptr) {
    g_VMWorldHooks.walkTarget(target, self, other, visit, context);
  }
}
inline int32_t VMWorld_CollectObjectTargets(int32_t objectIndex, QBObjectBase** out,
                                            int32_t capacity) {
  return g_VMWorldHooks.collectObjectTargets != nullptr
             ? g_VMWorldHooks.collectObjectTargets(objectIndex, out, capacity)
             : -1;
}
inline CInstance* VMWorld_FindInstanceById(int32_t id) {
  return g_VMWorldHooks.findInstanceById != nullptr ? g_VMWorldHooks.findInstanceById(id)
                                                    : nullptr;
}
// The instance an instance id (a reference, or a number of kFirstInstanceId and up) names, as an
// access through the value (o.x with o that id) finds it: null for any other value, an id no
// instance has, or an instance that walks by id skip.
QBObjectBase* VMWorld_InstanceOfIdValue(const RValue& value);
// The struct or instance an access through 'value' reaches: the object it holds, or the instance
// its id names (VMWorld_InstanceOfIdValue); null for anything else.
[[gnu::always_inline]] inline QBObjectBase* VMWorld_ObjectOfValue(const RValue& value) {
  if (value.kind == kKindObject) [[likely]] return value.pObj;
  return VMWorld_InstanceOfIdValue(value);
}
inline const char* VMWorld_ObjectName(int32_t objectIndex) {
  return g_VMWorldHooks.objectName != nullptr ? g_VMWorldHooks.objectName(objectIndex) : nullptr;
}
inline bool VMWorld_PendingListsHold(int32_t objectIndex) {
  return g_VMWorldHooks.pendingListsHold != nullptr &&
         g_VMWorldHooks.pendingListsHold(objectIndex);
}
inline bool VMWorld_RoomIsCurrent() {
  return g_VMWorldHooks.roomIsCurrent != nullptr && g_VMWorldHooks.roomIsCurrent();
}
