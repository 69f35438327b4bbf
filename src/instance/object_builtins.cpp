// The event, alarm and object-type built-ins. Events run through the ordinary dispatch, so they
// share its nesting limit and its saving of the current-event values. The object setters change
// the type only: instances already made keep what they copied at creation. When a parent link
// changes, the instance lists of the old and new ancestors are moved along with it, so that no
// ancestor list keeps an instance that its removal would no longer reach.
#include "instance/object_builtins.h"

#include <iterator>

#include "instance/event_dispatch.h"
#include "instance/event_lists.h"
#include "instance/instance_state.h"
#include "instance/object_types.h"
#include "platform/console.h"
#include "value/instance.h"
#include "value/value_services.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/method_calls.h"

namespace {

constexpr int32_t kFirstUserEvent = 10;  // Other subtypes 10.. are "User Defined 0".."15"

// Events run on instances only; anything else gets the dispatch's own message.
bool RequireInstance(const CInstance* self) {
  if (Object_IsInstance(self)) return true;
  ReportError("Attempt to dispatch event on non-instance object");
  return false;
}

CObjectType* ArgObject(int32_t argc, const RValue* args) {
  return Object_Get(ArgGetInt32(argc, args, 0));
}

// ---- Events ----

// Inside a try an error of the performed event goes to that try, as errors of any built-in do;
// otherwise it is reported as uncaught at once.
void PerformOwnEvent(CInstance* self, CInstance* other, int64_t type, int64_t subtype) {
  // Keys are 32-bit: a subtype outside that range names no event.
  if (subtype < INT32_MIN || subtype > INT32_MAX) return;
  const auto t = static_cast<int32_t>(type);
  const auto s = static_cast<int32_t>(subtype);
  if (VM_HasActiveTry()) PerformEvent(self, other, self->objectIndex, t, s);
  else PerformEventSafe(self, other, t, s);
}

}  // namespace

// The parent of the type that defines the running event: an inherited event's owner is the
// ancestor it came from, so calling this there reaches the grandparent, not the parent again.
void F_EventInherited(RValue&, CInstance* self, CInstance* other, int32_t, RValue*) {
  const CObjectType* owner = Object_Get(g_CurrentEventObject);
  if (owner == nullptr || !Object_Exists(owner->parentIndex)) return;
  PerformEvent(self, other, owner->parentIndex, g_CurrentEventType, g_CurrentEventNumber);
}

void F_EventPerform(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  if (!RequireInstance(self)) return;
  PerformOwnEvent(self, other, ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1));
}

void F_EventUser(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  if (!RequireInstance(self)) return;
  PerformOwnEvent(self, other, kEventOther,
                  static_cast<int64_t>(ArgGetInt32(argc, args, 0)) + kFirstUserEvent);
}

void F_EventPerformObject(RValue&, CInstance* self, CInstance* other, int32_t argc,
                          RValue* args) {
  PerformEvent(self, other, ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1),
               ArgGetInt32(argc, args, 2));
}

// ---- Alarms ----

void F_AlarmSet(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  if (!Object_IsInstance(self)) return;
  CInstance_SetAlarm(self, ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1));
}

void F_AlarmGet(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, Object_IsInstance(self) ? self->GetAlarm(ArgGetInt32(argc, args, 0)) : -1);
}

namespace {

// ---- Object types ----

void F_ObjectAdd(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Object_Add());
}

void F_ObjectDelete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t index = ArgGetInt32(argc, args, 0);
  const CObjectType* type = Object_Get(index);
  if (type == nullptr) {
    RValue_SetBool(&result, false);
    ReportError("Trying to delete non-existing object.");
    return;
  }
  // The running event's error context names its object by pointer; when that is the type being
  // deleted, a later error in the same event must not read the freed name.
  if (type->name != nullptr && g_ErrorEventContext.objectName == type->name) {
    g_ErrorEventContext.objectName = "";
  }
  RValue_SetBool(&result, Object_Delete(index));
}

void F_ObjectExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, ArgObject(argc, args) != nullptr ? 1 : 0);
}

void F_ObjectGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* name = Object_GetName(ArgGetInt32(argc, args, 0));
  RValueSetRefString(&result, name != nullptr ? name : "");
}

void F_ObjectGetSprite(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CObjectType* type = ArgObject(argc, args);
  RValue_SetReal(&result, type != nullptr ? type->sprite : -1);
}

void F_ObjectGetMask(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CObjectType* type = ArgObject(argc, args);
  RValue_SetReal(&result, type != nullptr ? type->mask : -1);
}

void F_ObjectGetParent(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CObjectType* type = ArgObject(argc, args);
  RValue_SetReal(&result, type != nullptr ? type->parentIndex : -1);
}

template <uint32_t kFlag>
void F_ObjectGetFlag(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CObjectType* type = ArgObject(argc, args);
  RValue_SetReal(&result, type != nullptr && (type->flags & kFlag) != 0 ? 1 : 0);
}

void F_ObjectGetPhysics(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CObjectType* type = ArgObject(argc, args);
  RValue_SetReal(&result, type != nullptr && type->usesPhysics ? 1 : 0);
}

// The walk starts at the object's parent, so an object is not its own ancestor; a parent index
// that names no type ends it. Bounded by the object count, so bad data cannot loop.
void F_ObjectIsAncestor(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CObjectType* type = ArgObject(argc, args);
  const int32_t ancestor = ArgGetInt32(argc, args, 1);
  bool found = false;
  if (type != nullptr) {
    int32_t p = type->parentIndex;
    for (int32_t steps = 0; steps <= g_ObjectCount; ++steps) {
      if (p == ancestor) {
        found = true;
        break;
      }
      const CObjectType* parent = Object_Get(p);
      if (parent == nullptr) break;
      p = parent->parentIndex;
    }
  }
  RValue_SetBool(&result, found);
}

void F_ObjectSetSprite(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CObjectType* type = ArgObject(argc, args)) type->sprite = ArgGetInt32(argc, args, 1);
}

void F_ObjectSetMask(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CObjectType* type = ArgObject(argc, args)) type->mask = ArgGetInt32(argc, args, 1);
}

template <uint32_t kFlag>
void F_ObjectSetFlag(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CObjectType* type = ArgObject(argc, args);
  if (type == nullptr) return;
  if (ArgGetBool(argc, args, 1)) type->flags |= kFlag;
  else type->flags &= ~kFlag;
}

// Calls fn(list) for the all-instances list of every ancestor of 'type' (not the type itself),
// following parent pointers; bounded by the object count.
template <typename Fn>
void ForEachAncestorList(CObjectType* type, Fn fn) {
  int32_t steps = 0;
  for (CObjectType* t = type->parent; t != nullptr && t != type && steps <= g_ObjectCount;
       t = t->parent, ++steps) {
    fn(t->allInstances);
  }
}

// Moves the parent pointer of 'type' to 'parent'. The instances of the type and its descendants
// leave the old ancestors' lists and join the new ones', and the children maps follow the
// pointer, so deleting either parent later leaves nothing pointing at freed memory.
void Relink(CObjectType* type, CObjectType* parent) {
  for (InstanceList::Node* n = type->allInstances.First(); n != nullptr; n = n->next) {
    ForEachAncestorList(type, [&](InstanceList& list) { list.Remove(n->item); });
  }
  if (type->parent != nullptr) type->parent->children.Remove(type->index);
  type->parent = parent;
  if (parent != nullptr) parent->children.Insert(type->index, type);
  for (InstanceList::Node* n = type->allInstances.First(); n != nullptr; n = n->next) {
    ForEachAncestorList(type, [&](InstanceList& list) { list.Append(n->item); });
  }
}

void F_ObjectSetParent(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t c = ArgGetInt32(argc, args, 0);
  const int32_t d = ArgGetInt32(argc, args, 1);
  CObjectType* type = Object_Get(c);
  if (c == d || type == nullptr) return;
  Object_RemoveInheritedEvents(type);
  const char* error = nullptr;
  if (d < 0) {
    type->parentIndex = -1;  // the parent pointer stays: the instance lists still follow it
  } else if (CObjectType* parent = Object_Get(d); parent == nullptr) {
    error = "Setting a non-existing parent.";
  } else if (Object_IsChildOf(parent, c)) {
    error = "Creating a cycle in the parent relation.";
  } else {
    type->parentIndex = d;
    Relink(type, parent);
    Object_BuildEventLists();
  }
  // The inherited events come back before an error is raised, which leaves the running code.
  Object_InheritEvents(type);
  if (error != nullptr) ReportErrorText(error);
}

void F_ObjectEventClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CObjectType* type = ArgObject(argc, args);
  const int32_t eventType = ArgGetInt32(argc, args, 1);
  const int32_t subtype = ArgGetInt32(argc, args, 2);
  if (type != nullptr && Object_FindOwnEvent(type, eventType, subtype) != nullptr) {
    Object_BuildEventLists();
  }
}

void F_ObjectEventAdd(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  g_pRuntimeConsole->Output("object_event_add :: deprecated function\n");
}

constexpr BuiltinDef kObjectBuiltins[] = {
    {"object_add", F_ObjectAdd, 0},
    {"object_delete", F_ObjectDelete, 1},
    {"object_exists", F_ObjectExists, 1},
    {"object_get_name", F_ObjectGetName, 1},
    {"object_get_sprite", F_ObjectGetSprite, 1},
    {"object_get_mask", F_ObjectGetMask, 1},
    {"object_get_parent", F_ObjectGetParent, 1},
    {"object_get_solid", F_ObjectGetFlag<kObjectFlagSolid>, 1},
    {"object_get_visible", F_ObjectGetFlag<kObjectFlagVisible>, 1},
    {"object_get_persistent", F_ObjectGetFlag<kObjectFlagPersistent>, 1},
    {"object_get_physics", F_ObjectGetPhysics, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2},
    {"object_set_sprite", F_ObjectSetSprite, 2},
    {"object_set_mask", F_ObjectSetMask, 2},
    {"object_set_solid", F_ObjectSetFlag<kObjectFlagSolid>, 2},
    {"object_set_visible", F_ObjectSetFlag<kObjectFlagVisible>, 2},
    {"object_set_persistent", F_ObjectSetFlag<kObjectFlagPersistent>, 2},
    {"object_set_parent", F_ObjectSetParent, 2},
    {"object_event_clear", F_ObjectEventClear, 3},
    {"object_event_add", F_ObjectEventAdd, 4},
};

}  // namespace

void Object_RegisterBuiltins() {
  CodeRegisterBuiltins(kObjectBuiltins, std::size(kObjectBuiltins));
}
